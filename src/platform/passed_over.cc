/*
 * Deduplicates lines written to standard error across the whole process.
 */
#include "platform/passed_over.h"

#include <unistd.h>

#include <mutex>
#include <set>

#include "platform/stream_io.h"
#include "util/shown_text.h"

namespace ravlo::platform {

void say_once(const std::string& line) {
  static std::mutex mutex;
  static std::set<std::string> said;
  std::lock_guard lock(mutex);
  // The whole line text is the key, so the same path with another reason is still said; a failed
  // write is ignored.
  if (said.insert(line).second) (void)write_all(STDERR_FILENO, line);
}

void say_passed_over(const FileError& error, std::string_view option) {
  std::string line = "ravlo: passing over " + util::shown_text(error.path) + ": " +
                     (error.refusal == Refusal::theirs ? "it is " : "") + describe(error);
  if (!option.empty())
    line += "; to use it, name it with " + std::string(option) + util::shell_word(error.path);
  say_once(line + "\n");
}

}  // namespace ravlo::platform
