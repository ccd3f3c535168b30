#pragma once
// Files that ravlo opens by a fixed name in a folder that may come from someone else: used only
// when the descriptor opened holds a regular file. No open waits for the other end of a FIFO,
// no terminal becomes the controlling one, and a link at the last component is followed only
// where the path was the user's own choice.
#include <string>
#include <string_view>

#include "platform/fd.h"
#include "platform/result.h"

namespace ravlo::platform {

enum class LastLink { follow, refuse };

inline constexpr std::string_view kNotRegularFile = "not a regular file";

// Opens `path` with `flags` (an access mode, perhaps O_CREAT or O_APPEND; a created file gets
// 0666 less the umask). A link refused at the last component fails with the system's text for
// a link it must not follow; anything opened that is not a regular file fails kNotRegularFile.
Result<Fd> open_regular_file(const std::string& path, int flags, LastLink last_link);

}  // namespace ravlo::platform
