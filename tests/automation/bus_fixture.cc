#include "bus_fixture.h"

#include <fstream>

#include <QCoreApplication>

namespace e2e {

HostThread::~HostThread() {
  quit();
  wait();
  // wait() orders the thread's end before this point through a lock inside
  // Qt, which ThreadSanitizer does not see; taking mutex_ once more orders
  // the thread's last writes of lines_ before their destruction for it too.
  std::lock_guard lock(mutex_);
}

bool HostThread::StartAndPublish() {
  start();
  std::unique_lock lock(mutex_);
  changed_.wait_for(lock, std::chrono::seconds(20), [this] { return published_ != 0; });
  return published_ == 1;
}

void HostThread::run() {
  QDBusConnection bus = QDBusConnection::connectToBus(QString::fromStdString(address_),
                                                      QStringLiteral("host-thread"));
  {
    vxhost::HostComponent host(bus, [this](const QString& line) {
      std::lock_guard lock(mutex_);
      lines_.push_back(line.toStdString());
      changed_.notify_all();
    });
    const bool ok = bus.isConnected() && host.Publish().ok();
    {
      std::lock_guard lock(mutex_);
      published_ = ok ? 1 : -1;
      changed_.notify_all();
    }
    if (ok) exec();
  }
  QDBusConnection::disconnectFromBus(QStringLiteral("host-thread"));
}

bool HostThread::WaitForLine(const std::string& text, std::chrono::milliseconds limit) {
  std::unique_lock lock(mutex_);
  return changed_.wait_for(lock, limit, [&] {
    for (const auto& line : lines_) {
      if (line.find(text) != std::string::npos) return true;
    }
    return false;
  });
}

bool HostThread::HasLine(const std::string& text) {
  return WaitForLine(text, std::chrono::milliseconds(0));
}

std::vector<std::string> HostThread::Lines() {
  std::lock_guard lock(mutex_);
  return lines_;
}

BusEnvironment::BusEnvironment(Users users) {
  std::filesystem::create_directories(home());
  std::filesystem::create_directories(data());
  std::filesystem::create_directories(root() / "run");
  std::filesystem::path config;
  if (users == Users::kEvery) {
    config = root() / "every-user.conf";
    std::ofstream(config) << "<!DOCTYPE busconfig PUBLIC "
                             "\"-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN\"\n"
                             " \"http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd\">\n"
                             "<busconfig>\n"
                             "  <type>session</type>\n"
                             // The daemon is given its address; a listen
                             // element is required all the same.
                             "  <listen>unix:tmpdir=/tmp</listen>\n"
                             "  <auth>EXTERNAL</auth>\n"
                             "  <standard_session_servicedirs/>\n"
                             "  <policy context=\"default\">\n"
                             "    <allow user=\"*\"/>\n"
                             "    <allow send_destination=\"*\" eavesdrop=\"true\"/>\n"
                             "    <allow eavesdrop=\"true\"/>\n"
                             "    <allow own=\"*\"/>\n"
                             "  </policy>\n"
                             "</busconfig>\n";
  }
  // Programs the bus starts get the test's runtime folder, so their
  // single-instance lock is the test's own and not one shared with programs
  // outside the test.
  daemon_ = std::make_unique<testsupport::DBusDaemon>(
      root(), data(),
      std::map<std::string, std::string>{{"XDG_RUNTIME_DIR", (root() / "run").string()},
                                         {"QT_QPA_PLATFORM", "offscreen"}},
      config);
  if (users == Users::kEvery) {
    std::error_code ec;
    std::filesystem::permissions(root(), std::filesystem::perms(0755), ec);
    std::filesystem::permissions(root() / "bus", std::filesystem::perms(0777), ec);
  }
}

std::map<std::string, std::string> BusEnvironment::Env() const {
  return {{"DBUS_SESSION_BUS_ADDRESS", address()},
          {"XDG_DATA_HOME", data().string()},
          {"XDG_RUNTIME_DIR", (root() / "run").string()},
          {"QT_QPA_PLATFORM", "offscreen"}};
}

QDBusConnection BusEnvironment::Connect(const QString& name) {
  return QDBusConnection::connectToBus(QString::fromStdString(address()), name);
}

}  // namespace e2e
