// Helpers for end-to-end tests that run programs: a temporary folder, a child
// process with its own environment and captured output, and a private D-Bus
// session daemon.
//
// Everything a test starts ends with its owner on every path. Each program
// runs in a process group of its own, which the destructor kills whole; and
// the kernel ends the program (the bus: its whole group) when the thread that
// started it dies, so a test killed at its timeout, or one a sanitizer halts,
// leaves nothing behind either. Start them from a thread that outlives them
// (the test's main thread): the kernel ties them to that thread, not to the
// process.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace testsupport {

// A fresh folder under the system's temporary folder, removed at the end.
class TempDir {
 public:
  explicit TempDir(const std::string& prefix);
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  const std::filesystem::path& path() const { return path_; }

 private:
  std::filesystem::path path_;
};

class ChildProcess {
 public:
  // Starts `argv` with the current environment plus `env`; standard output
  // and error go to `output_file`.
  ChildProcess(const std::vector<std::string>& argv, const std::map<std::string, std::string>& env,
               const std::filesystem::path& output_file);
  ~ChildProcess();  // kills the process and its group if it still runs
  ChildProcess(const ChildProcess&) = delete;
  ChildProcess& operator=(const ChildProcess&) = delete;

  // Waits for the process to end; its exit code (128 + signal when killed),
  // or nothing if it still runs after `limit`.
  std::optional<int> Wait(std::chrono::milliseconds limit);
  void Signal(int signal);
  bool Running();
  std::string Output() const;
  pid_t pid() const { return pid_; }

 private:
  pid_t pid_ = -1;
  std::optional<int> exit_code_;
  std::filesystem::path output_file_;
};

// A private session bus: dbus-daemon --session with its own XDG_DATA_HOME, so
// its bus activation reads the services registered below that folder. `env`
// is added to the daemon's environment, which the programs it activates
// inherit (give them the test's own XDG_RUNTIME_DIR, say, so they never meet
// the lock files of programs outside the test). The bus's socket and the
// daemon's log (its output and that of the programs it starts) are in
// `folder`. The programs the bus starts are in the daemon's process group and
// end with it.
class DBusDaemon {
 public:
  // `config_file`: the bus's configuration; empty: the standard session bus's.
  DBusDaemon(const std::filesystem::path& folder, const std::filesystem::path& data_home,
             const std::map<std::string, std::string>& env = {},
             const std::filesystem::path& config_file = {});
  ~DBusDaemon();
  DBusDaemon(const DBusDaemon&) = delete;
  DBusDaemon& operator=(const DBusDaemon&) = delete;

  const std::string& address() const { return address_; }  // empty when it failed to start
  std::string Log() const;

 private:
  pid_t pid_ = -1;  // the group's leader, which watches the daemon
  std::string address_;
  std::filesystem::path log_file_;
};

// Polls `done` every 10 ms until it holds or `limit` passes; returns done().
bool WaitUntil(const std::function<bool()>& done,
               std::chrono::milliseconds limit = std::chrono::seconds(20));

}  // namespace testsupport
