#pragma once
// Whether anything opens some entries (named pipes, files) while a watch lasts. The kernel
// queues each open as it happens, so once the opener has finished the answer is complete; a
// look through an O_PATH descriptor is no open.
#include <string>
#include <vector>

namespace ravlo::test {

class OpenWatch {
 public:
  OpenWatch();
  ~OpenWatch();
  OpenWatch(const OpenWatch&) = delete;
  OpenWatch& operator=(const OpenWatch&) = delete;

  // Watches the entry at `path` itself (a link there is not followed).
  void add(const std::string& path);
  // The watched paths opened since they were added, each once, in the order first opened.
  std::vector<std::string> opened();

 private:
  int fd_;
  std::vector<std::pair<int, std::string>> watches_;
  std::vector<std::string> opened_;
};

}  // namespace ravlo::test
