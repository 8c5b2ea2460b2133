// ReadFileText: the one way the program reads a file it is given (settings,
// time-server list, zone files, symbol files, system tables).
//
// Only a regular file is read, and only up to a size limit: a FIFO, a device
// (a link to /dev/zero, say) or a folder is refused without blocking, and so
// is a file larger than the limit, before any of it is kept in memory. The
// open itself never waits for a writer (O_NONBLOCK), and the size is checked
// again while reading, so a file that grows meanwhile is refused too.
//
// A plain function; any thread.
#pragma once

#include <cstddef>
#include <filesystem>
#include <string>

namespace base {

struct FileText {
  enum class Outcome {
    kRead,     // `text` holds the whole file
    kMissing,  // no such file (nor a dangling link's target)
    kRefused,  // it exists but was not read: `problem` says why
  };
  Outcome outcome = Outcome::kMissing;
  std::string text;
  // For kRefused: the file's path and the reason ("... is not a regular
  // file", "... is larger than 1048576 bytes", the system's message).
  std::string problem;

  bool ok() const { return outcome == Outcome::kRead; }
};

// Reads `file` whole when it is a regular file of at most `max_bytes` bytes.
FileText ReadFileText(const std::filesystem::path& file, std::size_t max_bytes);

}  // namespace base
