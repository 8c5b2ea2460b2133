#include "child_process.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cctype>
#include <fstream>
#include <random>
#include <sstream>
#include <thread>

namespace testsupport {
namespace {

int ExitCodeOf(int status) {
  if (WIFEXITED(status)) return WEXITSTATUS(status);
  if (WIFSIGNALED(status)) return 128 + WTERMSIG(status);
  return -1;
}

// Runs in a freshly forked child: makes it the leader of a process group of
// its own and has the kernel send it `death_signal` when the thread that
// forked it dies, however it dies. False when the parent is already gone.
bool OwnGroupEndingWithParent(pid_t parent, int death_signal) {
  ::setpgid(0, 0);
  if (death_signal != SIGKILL) ::signal(death_signal, SIG_DFL);  // the test may ignore it
  sigset_t none;
  sigemptyset(&none);
  ::sigprocmask(SIG_SETMASK, &none, nullptr);
  if (::prctl(PR_SET_PDEATHSIG, death_signal) != 0) return false;
  return ::getppid() == parent;
}

// `path` as the value of a D-Bus address: bytes outside the plain set as %XX.
std::string EscapeAddressValue(const std::string& path) {
  static constexpr char kHex[] = "0123456789abcdef";
  std::string escaped;
  for (const unsigned char c : path) {
    if (std::isalnum(c) || c == '-' || c == '_' || c == '/' || c == '.' || c == '\\' || c == '*') {
      escaped += static_cast<char>(c);
    } else {
      escaped += '%';
      escaped += kHex[c >> 4];
      escaped += kHex[c & 0xf];
    }
  }
  return escaped;
}

// The daemon's watcher, the leader of the bus's process group: it starts the
// daemon, and when the daemon ends or the watcher is told to end (SIGTERM,
// which the kernel sends when the test's thread dies), it kills the whole
// group, taking along every program the bus started.
constexpr char kBusWatcher[] =
    "trap 'kill -9 0' TERM\n"
    "dbus-daemon \"$2\" --nofork --address=\"$1\" --print-address=3 &\n"
    "exec 3>&-\n"
    "wait $!\n"
    "kill -9 0\n";

}  // namespace

TempDir::TempDir(const std::string& prefix) {
  std::random_device random;
  path_ = std::filesystem::temp_directory_path() /
          (prefix + "_" + std::to_string(::getpid()) + "_" + std::to_string(random()));
  std::filesystem::create_directories(path_);
}

TempDir::~TempDir() {
  std::error_code ec;
  std::filesystem::remove_all(path_, ec);
}

ChildProcess::ChildProcess(const std::vector<std::string>& argv,
                           const std::map<std::string, std::string>& env,
                           const std::filesystem::path& output_file)
    : output_file_(output_file) {
  const pid_t parent = ::getpid();
  pid_ = ::fork();
  if (pid_ == 0) {
    if (!OwnGroupEndingWithParent(parent, SIGKILL)) ::_exit(127);
    for (const auto& [name, value] : env) ::setenv(name.c_str(), value.c_str(), 1);
    const int out = ::open(output_file.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (out >= 0) {
      ::dup2(out, STDOUT_FILENO);
      ::dup2(out, STDERR_FILENO);
    }
    const int null_in = ::open("/dev/null", O_RDONLY);
    if (null_in >= 0) ::dup2(null_in, STDIN_FILENO);
    std::vector<char*> args;
    for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    ::execv(args[0], args.data());
    ::_exit(127);
  }
  // Also made here, so the group exists before anyone signals it.
  if (pid_ > 0) ::setpgid(pid_, pid_);
}

ChildProcess::~ChildProcess() {
  if (Running()) {
    ::kill(-pid_, SIGKILL);
    Wait(std::chrono::seconds(10));
  }
}

std::optional<int> ChildProcess::Wait(std::chrono::milliseconds limit) {
  if (exit_code_ || pid_ <= 0) return exit_code_;
  const auto deadline = std::chrono::steady_clock::now() + limit;
  while (true) {
    int status = 0;
    const pid_t r = ::waitpid(pid_, &status, WNOHANG);
    if (r == pid_) {
      exit_code_ = ExitCodeOf(status);
      return exit_code_;
    }
    if (std::chrono::steady_clock::now() >= deadline) return std::nullopt;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
}

void ChildProcess::Signal(int signal) {
  if (Running()) ::kill(pid_, signal);
}

bool ChildProcess::Running() { return pid_ > 0 && !Wait(std::chrono::milliseconds(0)); }

std::string ChildProcess::Output() const {
  std::ifstream in(output_file_);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

DBusDaemon::DBusDaemon(const std::filesystem::path& folder, const std::filesystem::path& data_home,
                       const std::map<std::string, std::string>& env,
                       const std::filesystem::path& config_file)
    : log_file_(folder / "dbus-daemon.log") {
  const std::string config =
      config_file.empty() ? std::string("--session") : "--config-file=" + config_file.string();
  const std::string address = "unix:path=" + EscapeAddressValue((folder / "bus").string());
  int pipe_fds[2];
  if (::pipe(pipe_fds) != 0) return;
  const pid_t parent = ::getpid();
  pid_ = ::fork();
  if (pid_ == 0) {
    ::close(pipe_fds[0]);
    if (!OwnGroupEndingWithParent(parent, SIGTERM)) ::_exit(127);
    for (const auto& [name, value] : env) ::setenv(name.c_str(), value.c_str(), 1);
    ::setenv("XDG_DATA_HOME", data_home.c_str(), 1);
    // The output goes to the log, never to the test's own: a pipe that a
    // test runner reads must close when the test ends.
    const int out = ::open(log_file_.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (out >= 0) {
      ::dup2(out, STDOUT_FILENO);
      ::dup2(out, STDERR_FILENO);
    }
    const int null_in = ::open("/dev/null", O_RDONLY);
    if (null_in >= 0) ::dup2(null_in, STDIN_FILENO);
    if (pipe_fds[1] != 3) {
      ::dup2(pipe_fds[1], 3);
      ::close(pipe_fds[1]);
    }
    ::execl("/bin/sh", "sh", "-c", kBusWatcher, "sh", address.c_str(), config.c_str(),
            static_cast<char*>(nullptr));
    ::_exit(127);
  }
  ::close(pipe_fds[1]);
  if (pid_ < 0) {
    ::close(pipe_fds[0]);
    return;
  }
  ::setpgid(pid_, pid_);
  pollfd pfd{pipe_fds[0], POLLIN, 0};
  std::string line;
  while (line.find('\n') == std::string::npos && ::poll(&pfd, 1, 10000) > 0) {
    char buffer[256];
    const ssize_t n = ::read(pipe_fds[0], buffer, sizeof buffer);
    if (n <= 0) break;
    line.append(buffer, static_cast<std::size_t>(n));
  }
  ::close(pipe_fds[0]);
  if (auto nl = line.find('\n'); nl != std::string::npos) address_ = line.substr(0, nl);
}

DBusDaemon::~DBusDaemon() {
  if (pid_ > 0) {
    // The watcher, the daemon and every program the bus started.
    ::kill(-pid_, SIGKILL);
    int status = 0;
    ::waitpid(pid_, &status, 0);
  }
}

std::string DBusDaemon::Log() const {
  std::ifstream in(log_file_);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

bool WaitUntil(const std::function<bool()>& done, std::chrono::milliseconds limit) {
  const auto deadline = std::chrono::steady_clock::now() + limit;
  while (!done()) {
    if (std::chrono::steady_clock::now() >= deadline) return done();
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return true;
}

}  // namespace testsupport
