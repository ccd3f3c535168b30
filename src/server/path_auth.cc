/*
 * Decides whether a client's path lies inside the authorised roots. Each path is normalised, then
 * prefix-checked against roots gathered afresh on every call from the environment and the client
 * roots. open_authorized checks once more against where the opened entry really is, so a link
 * swapped in between the check and the open cannot reach outside. Nothing is kept between calls.
 */
#include "server/path_auth.h"

#include <fmt/format.h>

#include "platform/canonical.h"
#include "platform/env.h"
#include "platform/fs.h"
#include "platform/path.h"
#include "server/client_roots.h"

namespace ravlo::server {
namespace {

std::string with_trailing_slash(std::string_view path) {
  std::string out(path);
  if (out.empty() || out.back() != '/') out += '/';
  return out;
}

std::string denial(std::string_view path) {
  return fmt::format(
      "Access denied for path: {}. The path must be within the authorized workspace roots.", path);
}

Result<std::string> authorize_against(std::string_view path, const std::vector<std::string>& roots) {
  // A NUL is answered with the denial, quoting the path as sent, instead of normalisation's own
  // error.
  if (path.find('\0') != std::string_view::npos) return fail(denial(path));
  Result<std::string> norm = normalize_path(path);
  if (!norm) return norm;
  if (!is_inside_roots(*norm, roots)) return fail(denial(path));
  return norm;
}

void add_normalized(std::vector<std::string>& roots, std::string_view path) {
  // A root that cannot be normalised is dropped without a word.
  if (Result<std::string> root = normalize_path(path)) roots.push_back(std::move(*root));
}

}  // namespace

Result<std::string> normalize_path(std::string_view path) {
  if (path.find('\0') != std::string_view::npos) return fail("path holds a NUL byte");
  std::string joined;
  if (platform::is_absolute(path)) {
    joined = path;
  } else {
    Result<std::string> cwd = platform::current_dir();
    if (!cwd) return fail(cwd.error());
    joined = platform::join(*cwd, path);
  }
  if (std::optional<std::string> real = platform::canonicalize(joined)) return std::move(*real);
  // Not there (or not all of it): resolved all the same, so that ".." cannot climb out of a
  // root by way of a component that does not exist.
  return platform::canonicalize_missing(joined);
}

std::vector<std::string> split_root_list(std::string_view value) {
  // Starting with one empty entry means "" gives one empty entry and "a:" gives "a" and "".
  // "\"x:y\":z" gives "x:y" and "z". After an unclosed quote every separator is kept as text.
  std::vector<std::string> entries(1);
  bool quoted = false;
  for (char c : value) {
    if (c == '"') {
      quoted = !quoted;
    } else if (c == platform::kPathListSeparator && !quoted) {
      entries.emplace_back();
    } else {
      entries.back() += c;
    }
  }
  return entries;
}

std::vector<std::string> authorized_roots() {
  std::vector<std::string> roots;
  if (std::optional<std::string> listed = platform::env_var("PIPE_AUTHORIZED_ROOT");
      listed && !listed->empty())
    for (const std::string& entry : split_root_list(*listed)) add_normalized(roots, entry);
  for (std::string& root : client_roots()) roots.push_back(std::move(root));
  // The empty path is relative, so it is joined to the working directory. If that cannot be read,
  // nothing is added, roots stays empty, and every path is denied.
  if (roots.empty()) add_normalized(roots, "");
  return roots;
}

bool is_inside_roots(std::string_view normalized, const std::vector<std::string>& roots) {
  const std::string path = with_trailing_slash(normalized);
  // The slash on both sides makes "/a/bc" fall outside "/a/b" ("/a/bc/" does not start with
  // "/a/b/"), while "/a/b" itself matches.
  for (const std::string& root : roots)
    if (path.starts_with(with_trailing_slash(root))) return true;
  return false;
}

Result<std::string> authorize_path(std::string_view path) {
  return authorize_against(path, authorized_roots());
}

Result<platform::OpenedEntry> open_authorized(std::string_view path) {
  // Read once, so the name and the opened entry are checked against the same roots.
  const std::vector<std::string> roots = authorized_roots();
  Result<std::string> norm = authorize_against(path, roots);
  if (!norm) return fail(norm.error());
  Result<platform::OpenedEntry> entry = platform::open_entry(*norm);
  if (!entry) return entry;
  // The name was checked before the open; what the open reached may have moved since.
  if (!is_inside_roots(entry->real_path, roots)) return fail(denial(path));
  return entry;
}

}  // namespace ravlo::server
