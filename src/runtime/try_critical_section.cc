/*
 * Every operation holds flag_lock_ only while it tests or changes busy_, so Enter never holds the
 * lock while it sleeps between its retries.
 */
#include "runtime/try_critical_section.h"

#include <chrono>
#include <thread>

namespace runtime {

bool TasTryCriticalSection::TryEnter() {
  base::MutexLock lock(flag_lock_);
  if (busy_) return false;
  busy_ = true;
  return true;
}

void TasTryCriticalSection::Enter() {
  while (!TryEnter()) std::this_thread::sleep_for(std::chrono::milliseconds(10));
}

void TasTryCriticalSection::Leave() {
  base::MutexLock lock(flag_lock_);
  busy_ = false;
}

bool TasTryCriticalSection::IsBusy() {
  base::MutexLock lock(flag_lock_);
  return busy_;
}

}  // namespace runtime
