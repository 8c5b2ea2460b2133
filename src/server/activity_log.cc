/*
 * Every method holds log_lock_ throughout; Lines returns a copy, so the window can read it without
 * holding the lock.
 */
#include "server/activity_log.h"

#include <algorithm>
#include <ctime>

namespace server {

std::string FormatLogTime(runtime::TDateTime local) {
  const std::tm tm = runtime::ToBrokenDownTime(local);
  char text[128];
  // strftime returns 0 when the text would overflow the 128 bytes, so the result is then empty.
  const std::size_t n = std::strftime(text, sizeof text, "%x %X", &tm);
  return std::string(text, n);
}

void ActivityLog::Append(std::string line) {
  base::MutexLock lock(log_lock_);
  // At the default limit this leaves 900,000 lines, then adds the notice and the new line: 900,002
  // in all.
  if (lines_.size() >= max_lines_) {
    const std::size_t drop = std::min(drop_lines_, lines_.size());
    lines_.erase(lines_.begin(), lines_.begin() + static_cast<std::ptrdiff_t>(drop));
    lines_.push_back("Log full: the oldest " + std::to_string(drop) + " lines were dropped");
  }
  lines_.push_back(std::move(line));
}

std::size_t ActivityLog::LineCount() {
  base::MutexLock lock(log_lock_);
  return lines_.size();
}

std::string ActivityLog::Line(std::size_t index) {
  base::MutexLock lock(log_lock_);
  return index < lines_.size() ? lines_[index] : std::string();
}

std::vector<std::string> ActivityLog::Lines() {
  base::MutexLock lock(log_lock_);
  return {lines_.begin(), lines_.end()};
}

}  // namespace server
