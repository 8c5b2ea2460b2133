#include "automation/single_instance.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>

#include "base/ascii.h"

namespace automation {

std::string DefaultTitle(const std::string& program_path) {
  std::string name = program_path.substr(program_path.find_last_of('/') + 1);
  name = name.substr(0, name.find('.'));
  if (name.empty()) return name;
  return base::AsciiUpper(name[0]) + base::LowerAscii(std::string_view(name).substr(1));
}

SingleInstanceGuard::SingleInstanceGuard(const std::string& title) {
  const char* runtime_dir = std::getenv("XDG_RUNTIME_DIR");
  const std::string folder = runtime_dir && *runtime_dir ? runtime_dir : "/tmp";
  path_ = folder + "/PREVINST:" + title;
  fd_ = ::open(path_.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
  // In a folder others can write to (/tmp), only a plain file of this user's
  // own counts: a file planted by another user, or a link to one, would
  // otherwise let that user keep this user's server from starting.
  struct stat st {};
  if (fd_ >= 0 && (::fstat(fd_, &st) != 0 || !S_ISREG(st.st_mode) || st.st_uid != ::geteuid())) {
    ::close(fd_);
    fd_ = -1;
  }
  // Without a lock file to hold, the guard cannot tell; the bus name, which
  // only one process can own, still keeps a second server out.
  first_ = fd_ < 0 || ::flock(fd_, LOCK_EX | LOCK_NB) == 0;
}

SingleInstanceGuard::~SingleInstanceGuard() {
  if (fd_ >= 0) ::close(fd_);
}

}  // namespace automation
