#pragma once
// Which paths a client may have read: those inside an authorised root folder.
#include <string>
#include <string_view>
#include <vector>

#include "platform/opened_entry.h"
#include "util/result.h"

namespace ravlo::server {

// The path made absolute (joined to the working directory when relative) and canonical: links
// followed and "." and ".." resolved, also through components that do not exist. Fails with
// the system's text when the working directory is needed and cannot be read and when more
// links would be followed than the system follows, and for a path holding a NUL byte (the
// system would read a shorter one).
Result<std::string> normalize_path(std::string_view path);

// PIPE_AUTHORIZED_ROOT's entries: separated by ':', where a stretch between double quotes may
// hold ':' and the quotes are removed. An empty entry stays (it stands for the working
// directory).
std::vector<std::string> split_root_list(std::string_view value);

// The roots in order: PIPE_AUTHORIZED_ROOT's entries (when set and not empty), the client
// roots, and only when those give none, the working directory; each normalised, and those
// that cannot be normalised left out.
std::vector<std::string> authorized_roots();

// `normalized` when it is one of `roots` or lies inside one, comparing whole components.
bool is_inside_roots(std::string_view normalized, const std::vector<std::string>& roots);

// The normalised path when it lies inside an authorised root; else the denial text, which
// quotes `path` as sent, or the normalisation's error.
Result<std::string> authorize_path(std::string_view path);

// The entry at `path`, held when both its name and where the held entry really is lie inside an
// authorised root: a path that changes underneath is refused or reached inside the roots, never
// outside. Errors: those of `authorize_path`, the system's text of the open, the denial text.
Result<platform::OpenedEntry> open_authorized(std::string_view path);

}  // namespace ravlo::server
