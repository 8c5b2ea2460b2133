// TasTryCriticalSection: a busy flag that marks an operation as in progress.
//
// TryEnter sets the flag and returns true when it was clear, false otherwise;
// Enter retries every 10 ms until it gets it. The flag has no owner: any
// thread may clear it with Leave, and a thread that holds it and tries again
// fails (it is not re-entrant). Thread-safe.
#pragma once

#include "base/thread_annotations.h"

namespace runtime {

class TasTryCriticalSection {
 public:
  TasTryCriticalSection() = default;
  TasTryCriticalSection(const TasTryCriticalSection&) = delete;
  TasTryCriticalSection& operator=(const TasTryCriticalSection&) = delete;

  bool TryEnter() EXCLUDES(flag_lock_);
  void Enter() EXCLUDES(flag_lock_);
  void Leave() EXCLUDES(flag_lock_);
  bool IsBusy() EXCLUDES(flag_lock_);

 private:
  // The flag's own lock, held only to read or write it.
  base::Mutex flag_lock_;
  bool busy_ GUARDED_BY(flag_lock_) = false;
};

}  // namespace runtime
