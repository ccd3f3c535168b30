/*
 * Gives the current directory as text through util::decode_lossy, or the empty text when the
 * directory cannot be read.
 */
#include "server/working_dir.h"

#include "platform/fs.h"
#include "util/utf8.h"

namespace ravlo::server {

std::string default_working_dir() {
  return util::decode_lossy(platform::current_dir().value_or(std::string()));
}

}  // namespace ravlo::server
