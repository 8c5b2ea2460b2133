// ActivityLog: the operator-visible log, kept in memory.
//
// Lines are appended from the main thread and read by the window; one lock
// guards them. The log keeps up to 1,000,000 lines; at the limit it drops the
// oldest 100,000 at once and says so in a line of its own, so a server that
// runs for months cannot exhaust memory through its log.
#pragma once

#include <cstddef>
#include <deque>
#include <string>
#include <vector>

#include "base/thread_annotations.h"
#include "runtime/datetime.h"

namespace server {

// The platform's default short date and long time of a local time, for the
// " @ " endings of log lines.
std::string FormatLogTime(runtime::TDateTime local);

class ActivityLog {
 public:
  static constexpr std::size_t kMaxLines = 1000000;
  static constexpr std::size_t kDropLines = 100000;

  explicit ActivityLog(std::size_t max_lines = kMaxLines, std::size_t drop_lines = kDropLines)
      : max_lines_(max_lines), drop_lines_(drop_lines) {}

  void Append(std::string line);
  std::size_t LineCount();
  // Line n, oldest first; empty when out of range.
  std::string Line(std::size_t index);
  std::vector<std::string> Lines();

 private:
  const std::size_t max_lines_;
  const std::size_t drop_lines_;
  base::Mutex log_lock_;
  std::deque<std::string> lines_ GUARDED_BY(log_lock_);
};

}  // namespace server
