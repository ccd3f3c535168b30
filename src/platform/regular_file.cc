#include "platform/regular_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "platform/fs.h"

namespace ravlo::platform {

Result<Fd> open_regular_file(const std::string& path, int flags, LastLink last_link) {
  flags |= O_NONBLOCK | O_NOCTTY | O_CLOEXEC;
  if (last_link == LastLink::refuse) flags |= O_NOFOLLOW;
  Fd fd(::open(path.c_str(), flags, 0666));
  if (!fd) return fail(os_error(errno));
  struct stat st {};
  if (::fstat(fd.get(), &st) != 0) return fail(os_error(errno));
  if (!S_ISREG(st.st_mode)) return fail(std::string(kNotRegularFile));
  return fd;
}

Result<std::string> read_regular_text_file(const std::string& path, LastLink last_link) {
  Result<Fd> fd = open_regular_file(path, O_RDONLY, last_link);
  if (!fd) return fail(fd.error());
  return read_text_from(fd->get());
}

Result<void> write_regular_file(const std::string& path, std::string_view data,
                                LastLink last_link) {
  Result<Fd> fd = open_regular_file(path, O_WRONLY | O_CREAT, last_link);
  if (!fd) return fail(fd.error());
  if (::ftruncate(fd->get(), 0) != 0) return fail(os_error(errno));
  return write_all(fd->get(), data);
}

}  // namespace ravlo::platform
