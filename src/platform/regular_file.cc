#include "platform/regular_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace ravlo::platform {

Result<Fd> open_regular_file(const std::string& path, int flags, LastLink last_link) {
  flags |= O_NONBLOCK | O_NOCTTY | O_CLOEXEC;
  if (last_link == LastLink::refuse) flags |= O_NOFOLLOW;
  Fd fd(::open(path.c_str(), flags, 0666));
  if (!fd) return fail(std::strerror(errno));
  struct stat st {};
  if (::fstat(fd.get(), &st) != 0) return fail(std::strerror(errno));
  if (!S_ISREG(st.st_mode)) return fail(std::string(kNotRegularFile));
  return fd;
}

}  // namespace ravlo::platform
