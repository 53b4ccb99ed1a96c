// A second process for share tests: it runs a step when told to and reports
// back over pipes, so a test can hold a file open in another process.
#pragma once

#include <functional>
#include <string>

namespace plvtest {

class Child {
 public:
  // Forks; the child runs `hold` (its result goes back as one byte), waits
  // for Release(), runs `release`, reports again and exits. The child ends
  // itself after 60 s so a broken test cannot leave it behind.
  Child(std::function<int()> hold, std::function<int()> release = [] { return 0; });
  ~Child();
  Child(const Child&) = delete;
  Child& operator=(const Child&) = delete;

  // The byte `hold` returned, or -1 when none came within 20 s.
  int HoldResult();
  // Lets the child run `release`; its result, or -1.
  int Release();

 private:
  int Await();
  int pid_ = -1;
  int to_child_ = -1, from_child_ = -1;
  bool released_ = false;
  bool hold_read_ = false;
};

}  // namespace plvtest
