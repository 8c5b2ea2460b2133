// TasTryCriticalSection: a busy flag that marks an operation as in progress.
//
// TryEnter sets the flag and returns true when it was clear, false otherwise;
// Enter retries every 10 ms until it gets it. The flag has no owner: any
// thread may clear it with Leave, and a thread that holds it and tries again
// fails (it is not re-entrant). Thread-safe.
#pragma once

#include <mutex>

namespace runtime {

class TasTryCriticalSection {
 public:
  TasTryCriticalSection() = default;
  TasTryCriticalSection(const TasTryCriticalSection&) = delete;
  TasTryCriticalSection& operator=(const TasTryCriticalSection&) = delete;

  bool TryEnter();
  void Enter();
  void Leave();
  bool IsBusy();

 private:
  std::mutex flag_lock_;
  bool busy_ = false;  // guarded by flag_lock_
};

}  // namespace runtime
