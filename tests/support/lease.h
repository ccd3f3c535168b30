#pragma once
// A read lease on a file, held by the test and let go as soon as someone asks to write it: an
// open that waits the break out gets through, one that does not wait fails.
#include <csignal>
#include <string>
#include <thread>

#include "platform/fd.h"

namespace ravlo::test {

class HeldLease {
 public:
  explicit HeldLease(const std::string& path);  // fails the test when no lease can be taken
  ~HeldLease();                                 // waits for the break (a minute at most)
  HeldLease(const HeldLease&) = delete;
  HeldLease& operator=(const HeldLease&) = delete;

 private:
  platform::Fd file_;
  void (*previous_)(int);
  std::thread holder_;
};

}  // namespace ravlo::test
