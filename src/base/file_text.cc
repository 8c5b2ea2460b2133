/*
 * Reads a file whole through one descriptor. It opens the file, checks with fstat that it is a
 * regular file within the limit, then reads to end of file while growing the buffer. A missing
 * file gives a default FileText; other failures give kRefused, whose problem is the path, a space
 * and the reason.
 */
#include "base/file_text.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstring>

namespace base {
namespace {

FileText Refused(const std::filesystem::path& file, const std::string& reason) {
  FileText result;
  result.outcome = FileText::Outcome::kRefused;
  result.problem = file.string() + " " + reason;
  return result;
}

std::string SystemReason(int error) {
  return std::string("cannot be read: ") + std::strerror(error);
}

std::string TooLarge(std::size_t max_bytes) {
  return "is larger than " + std::to_string(max_bytes) + " bytes";
}

// Closes the descriptor on every path.
class FileDescriptor {
 public:
  explicit FileDescriptor(int fd) : fd_(fd) {}
  ~FileDescriptor() {
    if (fd_ >= 0) ::close(fd_);
  }
  FileDescriptor(const FileDescriptor&) = delete;
  FileDescriptor& operator=(const FileDescriptor&) = delete;
  int get() const { return fd_; }

 private:
  int fd_;
};

}  // namespace

FileText ReadFileText(const std::filesystem::path& file, std::size_t max_bytes) {
  // O_NONBLOCK: opening a FIFO without a writer would otherwise wait for one.
  const FileDescriptor fd(::open(file.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK));
  if (fd.get() < 0) {
    const int error = errno;
    // These errors mean nothing is there, so the kMissing default is returned instead of a
    // refusal.
    if (error == ENOENT || error == ENOTDIR) return FileText{};
    return Refused(file, SystemReason(error));
  }
  struct stat st {};
  if (::fstat(fd.get(), &st) != 0) return Refused(file, SystemReason(errno));
  if (!S_ISREG(st.st_mode)) return Refused(file, "is not a regular file");
  if (st.st_size < 0 || static_cast<std::uintmax_t>(st.st_size) > max_bytes) {
    return Refused(file, TooLarge(max_bytes));
  }

  FileText result;
  // Files of the system tables (/proc) report size 0 and are read to their end.
  result.text.resize(std::min<std::size_t>(static_cast<std::size_t>(st.st_size), max_bytes) + 1);
  std::size_t used = 0;
  for (;;) {
    if (used == result.text.size()) {
      if (used > max_bytes) return Refused(file, TooLarge(max_bytes));
      // The buffer doubles, with a floor of 4096 and a cap of max_bytes+1: a used count of 1 gives
      // 4096, then 8192. Once max_bytes+1 bytes are held, the next pass refuses the file.
      result.text.resize(std::min(max_bytes + 1, std::max<std::size_t>(used * 2, 4096)));
    }
    const ssize_t n = ::read(fd.get(), result.text.data() + used, result.text.size() - used);
    if (n < 0) {
      if (errno == EINTR) continue;
      return Refused(file, SystemReason(errno));
    }
    if (n == 0) break;
    used += static_cast<std::size_t>(n);
  }
  if (used > max_bytes) return Refused(file, TooLarge(max_bytes));
  result.text.resize(used);
  result.outcome = FileText::Outcome::kRead;
  return result;
}

}  // namespace base
