#pragma once
// A read lease on a file, held by the test. Its holder lets go as soon as someone asks to write
// the file, so an open that waits the break out gets through and one that does not wait fails;
// or, taking it straight back each time, wins against anyone who only asks again.
#include <atomic>
#include <csignal>
#include <string>
#include <thread>

#include "platform/fd.h"

namespace ravlo::test {

class HeldLease {
 public:
  enum class Holder { lets_go, takes_it_back };

  // Fails the test when no lease can be taken.
  explicit HeldLease(const std::string& path, Holder holder = Holder::lets_go);
  // Waits for the break (a minute at most), or stops taking the lease back.
  ~HeldLease();
  HeldLease(const HeldLease&) = delete;
  HeldLease& operator=(const HeldLease&) = delete;

 private:
  platform::Fd file_;
  void (*previous_)(int);
  std::atomic<bool> stop_{false};
  std::thread holder_;
};

}  // namespace ravlo::test
