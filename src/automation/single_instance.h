// The single-instance guard: an exclusive lock on a file named "PREVINST:"
// and the program's default title, in $XDG_RUNTIME_DIR (else /tmp). The lock
// is held until the process ends; a second process finds it taken. Only a
// plain file owned by the user counts (a link or another user's file in /tmp
// is ignored, and the bus name alone keeps a second server out).
#pragma once

#include <string>

namespace automation {

// The default title of a program file: its name without folder and without
// everything from its first ".", first character upper case, the rest lower
// case ("orderserver" gives "Orderserver").
std::string DefaultTitle(const std::string& program_path);

class SingleInstanceGuard {
 public:
  explicit SingleInstanceGuard(const std::string& title);
  ~SingleInstanceGuard();
  SingleInstanceGuard(const SingleInstanceGuard&) = delete;
  SingleInstanceGuard& operator=(const SingleInstanceGuard&) = delete;

  // True when this process holds the lock (no other instance runs).
  bool FirstInstance() const { return first_; }
  const std::string& path() const { return path_; }

 private:
  std::string path_;
  int fd_ = -1;
  bool first_ = false;
};

}  // namespace automation
