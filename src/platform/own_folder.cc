#include "platform/own_folder.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <cerrno>

#include "platform/fs.h"
#include "platform/reach.h"

namespace ravlo::platform {

Result<Fd> hold_own_folder(const std::string& path, Missing missing) {
  for (bool made = false;; made = true) {
    auto reached = reach(AT_FDCWD, path, Owner::trusted);
    if (reached) {
      if (!S_ISDIR(reached->st.st_mode)) return fail(os_error(ENOTDIR));
      return std::move(reached->entry);
    }
    // Only a missing entry at the name itself is made: never a dangling link's target.
    if (reached.error().text != os_error(ENOENT) || missing == Missing::leave || made)
      return fail(reached.error().text);
    if (::mkdirat(AT_FDCWD, path.c_str(), 0777) != 0 && errno != EEXIST)
      return fail(os_error(errno));
  }
}

}  // namespace ravlo::platform
