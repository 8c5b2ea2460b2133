// A private session bus for end-to-end tests, with a thread that serves a
// D-Bus object on its own connection (so the test's main thread can make
// blocking calls that end in calls back to that object).
#pragma once

#include <QDBusConnection>
#include <QDBusVirtualObject>
#include <QThread>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "child_process.h"
#include "host_component.h"

namespace e2e {

// Runs a host component on its own thread and connection, recording every
// line it reports.
class HostThread : public QThread {
 public:
  explicit HostThread(std::string address) : address_(std::move(address)) {}
  ~HostThread() override;

  // Starts the thread and waits until the component owns its bus name.
  bool StartAndPublish();
  // Waits until a line containing `text` was reported.
  bool WaitForLine(const std::string& text,
                   std::chrono::milliseconds limit = std::chrono::seconds(20));
  bool HasLine(const std::string& text);
  std::vector<std::string> Lines();

 protected:
  void run() override;

 private:
  std::string address_;
  std::mutex mutex_;
  std::condition_variable changed_;
  std::vector<std::string> lines_;  // guarded by mutex_
  int published_ = 0;               // 0 pending, 1 ok, -1 failed; guarded by mutex_
};

// The environment of one test: a folder with home/, data/ and run/, a private
// bus, and the variables that point programs at them.
class BusEnvironment {
 public:
  // Who may connect to the bus: its own user only (a session bus's default),
  // or every user (a bus configured to admit others; its socket is open to
  // all).
  enum class Users { kOwn, kEvery };

  explicit BusEnvironment(Users users = Users::kOwn);
  const std::filesystem::path& root() const { return dir_.path(); }
  std::filesystem::path home() const { return root() / "home"; }
  std::filesystem::path data() const { return root() / "data"; }
  const std::string& address() const { return daemon_->address(); }
  // What the bus daemon and the programs it started wrote.
  std::string DaemonLog() const { return daemon_->Log(); }
  std::map<std::string, std::string> Env() const;
  // A fresh connection of the test's main thread to the private bus.
  QDBusConnection Connect(const QString& name);

 private:
  testsupport::TempDir dir_{"orderserver_e2e"};
  std::unique_ptr<testsupport::DBusDaemon> daemon_;
};

}  // namespace e2e
