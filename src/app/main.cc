// orderserver: the program. Wires the runtime threads, the Qt loop, the
// controller and the automation server on the session bus, then runs the loop.
//
// --help and --version answer on standard output and end before anything
// starts. Start-up order: single-instance guard, event queue, scheduler, Qt
// application, (second instance: ask the first to show itself, end),
// registration with the bus, the controller window, the simulated brokerage
// (stepped every 25 ms on the main loop), the controller (which reads the
// symbol files of the home folder, else of the program's), the symbol lookup
// page in the runtime folder, the automation objects and the simulator's
// control object, the bus name, the loop. A close request (the window or
// its menu) runs the controller's close decision; message 4045, SIGTERM,
// SIGINT and SIGHUP close the same way without asking;
// started by the bus for a client, the program also ends as soon as the last
// instance is released, without that sequence.
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <QApplication>
#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusServiceWatcher>
#include <QSocketNotifier>
#include <QTimer>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <initializer_list>
#include <memory>
#include <string>
#include <vector>

#include "automation/command_line.h"
#include "automation/dbus/dbus_host_callback.h"
#include "automation/dbus/order_server_bus.h"
#include "automation/dbus/qt_loop.h"
#include "automation/dbus/simulator_bus.h"
#include "automation/registration.h"
#include "automation/single_instance.h"
#include "base/result.h"
#include "base/swallowed_failure.h"
#include "brokersim/simulator.h"
#include "controller/controller.h"
#include "controller/settings_file.h"
#include "hostfeed/host_feed.h"
#include "marketdata/market_data.h"
#include "protocol/bus_names.h"
#include "runtime/clock.h"
#include "runtime/event_queue_thread.h"
#include "runtime/scheduler_thread.h"
#include "runtime/terminating.h"
#include "server/messages.h"
#include "session/internet_state.h"
#include "timeutil/reference_time.h"
#include "timeutil/time_tools.h"
#include "ui/qt_view.h"

namespace {

int g_signal_pipe[2] = {-1, -1};

void OnSignal(int) {
  const char byte = 1;
  [[maybe_unused]] ssize_t n = ::write(g_signal_pipe[1], &byte, 1);
}

std::string ProgramPath(const char* argv0) {
  std::error_code ec;
  auto path = std::filesystem::read_symlink("/proc/self/exe", ec);
  return ec ? std::string(argv0) : path.string();
}

// The reference clock as the controller uses it.
class ReferenceClock final : public server::ReferenceTime {
 public:
  explicit ReferenceClock(timeutil::TNTPForm& form) : form_(form) {}
  void Start() override { form_.StartReferenceTime(); }
  runtime::TDateTime Now() override { return form_.ReferenceNow(); }

 private:
  timeutil::TNTPForm& form_;
};

// Without windows the activity log goes to standard output as it grows, one
// "log: " line each, so an operator (and the demo) can follow the server.
class ConsoleView final : public controller::HeadlessView {
 public:
  using HeadlessView::HeadlessView;
  void Attach(server::ActivityLog& log) { log_ = &log; }
  void RefreshLog() override {
    if (log_ == nullptr) return;
    const std::size_t line_count = log_->LineCount();
    if (printed_ > line_count) printed_ = line_count;  // the oldest lines were dropped
    for (; printed_ < line_count; ++printed_) {
      std::fprintf(stdout, "log: %s\n", log_->Line(printed_).c_str());
    }
    std::fflush(stdout);
  }

 private:
  server::ActivityLog* log_ = nullptr;
  std::size_t printed_ = 0;
};

// The folder that holds a set of data files: the home folder when it has any
// of `names` (a name ending in "/" must be a folder there), else the
// program's own folder, where the build puts them.
std::string DataFolder(const std::string& home, const std::string& program_folder,
                       std::initializer_list<const char*> names) {
  for (const char* name : names) {
    std::error_code ec;
    if (std::filesystem::exists(std::filesystem::path(home) / name, ec)) return home;
  }
  return program_folder;
}

// Windows unless told --headless or there is no display to show them on
// (no display server named and no Qt platform chosen).
bool ShowWindows(const automation::CommandLine& line) {
  if (line.Headless) return false;
  for (const char* name : {"QT_QPA_PLATFORM", "DISPLAY", "WAYLAND_DISPLAY"}) {
    const char* value = std::getenv(name);
    if (value != nullptr && *value != '\0') return true;
  }
  return false;
}

// Asks the running instance to show itself. When it cannot be reached (no
// bus, no server on it: the lock may be held by another process), says so on
// standard error, since this process ends without having started anything.
// True when the running server took the request; otherwise says why on
// standard error.
bool AskFirstInstanceToShow(const std::string& lock_path) {
  QDBusConnection bus = QDBusConnection::sessionBus();
  QString failure;
  if (!bus.isConnected()) {
    failure = QStringLiteral("no session bus: ") + bus.lastError().message();
  } else {
    QDBusMessage call = QDBusMessage::createMethodCall(
        QString::fromLatin1(protocol::kServiceName), QString::fromLatin1(protocol::kFactoryPath),
        QString::fromLatin1(protocol::kWindowInterface), QStringLiteral("Activate"));
    // Only a running server is asked: the bus must not start one for this.
    call.setAutoStartService(false);
    const QDBusMessage reply = bus.call(call, QDBus::Block, 2000);
    if (reply.type() == QDBusMessage::ReplyMessage) return true;
    failure = reply.errorName() + QStringLiteral(": ") + reply.errorMessage();
  }
  std::fprintf(stderr,
               "orderserver: another process holds the lock %s, but no running server could be "
               "reached (%s); not starting\n",
               lock_path.c_str(), qPrintable(failure));
  return false;
}

}  // namespace

int main(int argc, char** argv) {
  std::vector<std::string> args(argv + 1, argv + argc);
  const automation::CommandLine line = automation::ParseCommandLine(args);
  // Answered before anything else starts: no lock, no bus, no files.
  if (line.Help || line.Version) {
    const std::string text = line.Help ? automation::UsageText() : automation::VersionText();
    std::fputs(text.c_str(), stdout);
    return std::fflush(stdout) == 0 ? 0 : 1;
  }
  for (const auto& error : line.Errors) std::fprintf(stderr, "orderserver: %s\n", error.c_str());
  if (!line.Errors.empty()) return 2;

  if (!line.Home.empty()) {
    if (const base::Status home = automation::CheckHomeFolder(line.Home); !home.ok()) {
      std::fprintf(stderr, "orderserver: %s\n", home.error().c_str());
      return 2;
    }
  }

  const std::string program = ProgramPath(argv[0]);
  const std::string program_folder = std::filesystem::path(program).parent_path().string();
  const std::string home = line.Home.empty() ? program_folder : line.Home;

  // Module initialisation.
  automation::SingleInstanceGuard guard(automation::DefaultTitle(program));
  runtime::Clock& clock = runtime::SystemClock::Instance();
  // The pool and the threads live until the process ends.
  static runtime::TasEventQueueBuffer event_pool(runtime::kEventObjectPoolCapacity);
  runtime::TasEventQueueThread* event_queue =
      runtime::TasEventQueueThread::Create(event_pool, clock);
  runtime::TasSchedulerThread* scheduler = runtime::TasSchedulerThread::Create(clock, event_queue);
  // The channel of market data to the host: each delivery thread opens its
  // own connection to the session bus.
  automation::DBusHostDataCallbackFactory data_factory;
  auto host_feed = std::make_unique<hostfeed::HostFeed>(clock, &data_factory);
  auto finish = [&](int code) {
    // Terminate first: once the application flag is set the threads may end
    // and free themselves at any moment.
    host_feed.reset();
    scheduler->Terminate();
    event_queue->Terminate();
    runtime::SetApplicationTerminating();
    runtime::TasThread::WaitForLiveThreads(std::chrono::seconds(3));
    return code;
  };

  const bool windows = ShowWindows(line);
  std::unique_ptr<QCoreApplication> app;
  if (windows) {
    auto gui = std::make_unique<QApplication>(argc, argv);
    // The windows hide to the notification icon: closing the last one is
    // not the end of the program.
    gui->setQuitOnLastWindowClosed(false);
    app = std::move(gui);
  } else {
    app = std::make_unique<QCoreApplication>(argc, argv);
  }

  if (!guard.FirstInstance()) {
    // Not starting is the end of the job only when the running server heard.
    return finish(AskFirstInstanceToShow(guard.path()) ? 0 : 1);
  }

  const automation::RegistrationPaths paths = automation::DefaultRegistrationPaths();
  if (line.UnregServer) {
    const base::Status unregistered = automation::UnregisterServer(paths);
    if (!unregistered.ok()) {
      std::fprintf(stderr, "orderserver: %s\n", unregistered.error().c_str());
      return finish(1);
    }
    return finish(0);
  }
  const base::Status registered = automation::RegisterServer(paths, program, line.Home);
  if (line.RegServer) {
    if (!registered.ok()) std::fprintf(stderr, "orderserver: %s\n", registered.error().c_str());
    return finish(registered.ok() ? 0 : 1);
  }
  // Serving goes on without the files; bus activation just cannot start it.
  if (!registered.ok()) base::RecordFailure("registration at start", registered.error());

  QDBusConnection bus = QDBusConnection::sessionBus();
  if (!bus.isConnected()) {
    std::fprintf(stderr, "orderserver: no session bus: %s\n",
                 qPrintable(bus.lastError().message()));
    return finish(1);
  }

  // Controller module: the time zone tool, then the reference clock.
  timeutil::InitializeTimeTools(DataFolder(home, program_folder, {"TimeZone/"}),
                                runtime::DecodeDateTime(clock.Now()).year);
  timeutil::TNTPForm reference_form(home, clock);
  ReferenceClock reference_clock(reference_form);

  automation::QtMessageWindow window;
  automation::DBusHostCallbackFactory host_factory(bus);

  // The broker: the simulated brokerage, its events delivered on the main
  // loop, its time moved on every 25 ms.
  brokersim::SimulatorConfig sim_config;
  sim_config.seed = line.SimSeed;
  std::shared_ptr<brokersim::Simulator> sim =
      brokersim::Simulator::Create(clock, window, std::move(sim_config));
  QTimer sim_timer;
  sim_timer.setTimerType(Qt::PreciseTimer);
  QObject::connect(&sim_timer, &QTimer::timeout, [&sim] { sim->Step(); });
  sim_timer.start(static_cast<int>(runtime::kSchedulerTickMs));
  session::FunctionInternetState sim_internet([&sim] { return sim->InternetConnected(); });
  ConsoleView console_view([] { QCoreApplication::quit(); });
  std::unique_ptr<ui::QtView> window_view;
  // exit(), not quit(): a quit first asks every window to close, and the main
  // window answers a close request with the close question.
  if (windows) window_view = std::make_unique<ui::QtView>([] { QCoreApplication::exit(0); });
  controller::ControllerView& view =
      window_view ? static_cast<controller::ControllerView&>(*window_view) : console_view;
  std::unique_ptr<automation::OrderServerBus> server;

  controller::ControllerContext context{clock,
                                        *event_queue,
                                        scheduler,
                                        host_factory,
                                        view,
                                        &reference_clock,
                                        controller::SettingsFileName(home, program),
                                        nullptr,
                                        sim->ComMgrFactory(),
                                        &sim_internet,
                                        {}};
  context.release_all_instances = [&server] {
    if (server) server->ReleaseAllInstances();
  };
  context.host_feed = host_feed.get();
  context.symbol_folder = DataFolder(
      home, program_folder,
      {marketdata::kTranslationFile, marketdata::kFutureRootFile, marketdata::kFutureFile});
  controller::Controller controller(std::move(context), window);
  if (window_view) {
    window_view->Attach(controller);
  } else {
    console_view.Attach(controller.log());
  }

  // The symbol lookup page lists the simulated brokerage's symbols; it goes
  // beside the single-instance lock, in the runtime folder.
  std::vector<marketdata::LookupEntry> lookup;
  for (const auto& definition : sim->config().symbols) {
    lookup.push_back({definition.symbol, definition.description});
  }
  const base::Status page = controller.modules().market_data.PublishSymbolLookupPage(
      marketdata::SymbolLookupPageFile(std::filesystem::path(guard.path()).parent_path(),
                                       automation::DefaultTitle(program)),
      lookup);
  if (!page.ok()) base::RecordFailure("writing the symbol lookup page", page.error());
  window.SetHandler([&controller](std::uint32_t msg, std::int32_t wparam, std::int32_t lparam) {
    controller.HandleMessage(msg, wparam, lparam);
  });

  // SIGTERM, SIGINT and SIGHUP close without asking (nobody may be there to
  // answer the windows' question), handled on the main thread; the
  // handlers are in place before the bus name shows that the server runs. The
  // handler's end never blocks: signals that arrive while the loop is busy or
  // has ended (a supervisor that signals until the process is gone fills the
  // pair within a few hundred) are dropped instead of stopping the thread
  // that took them.
  if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0, g_signal_pipe) == 0) {
    struct sigaction action {};
    action.sa_handler = OnSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    sigaction(SIGTERM, &action, nullptr);
    sigaction(SIGINT, &action, nullptr);
    // A closed terminal ends the server the same way, with its settings saved.
    sigaction(SIGHUP, &action, nullptr);
  }
  std::unique_ptr<QSocketNotifier> signal_notifier;
  if (g_signal_pipe[0] >= 0) {
    signal_notifier = std::make_unique<QSocketNotifier>(g_signal_pipe[0], QSocketNotifier::Read);
    QObject::connect(signal_notifier.get(), &QSocketNotifier::activated, [&controller] {
      char byte = 0;
      if (::read(g_signal_pipe[0], &byte, 1) == 1) {
        controller.HandleMessage(server::kMsgCloseSilently, 0, 0);
      }
    });
  }

  automation::OrderServerBus::Hooks hooks;
  hooks.activate = [&view] { view.Activate(); };
  hooks.on_last_release = [automation_start = line.Automation] {
    if (automation_start) QCoreApplication::exit(0);  // at once, without the close question
  };
  server = std::make_unique<automation::OrderServerBus>(bus, controller.modules(), window, hooks);
  if (const base::Status published = server->RegisterObjects(); !published.ok()) {
    std::fprintf(stderr, "orderserver: cannot publish the server objects: %s\n",
                 published.error().c_str());
    return finish(1);
  }
  // The host's component on the bus again after it was gone (a new owner of
  // its name): a stream in progress starts over with it.
  QDBusServiceWatcher host_watcher(QString::fromLatin1(protocol::kHostServiceName), bus,
                                   QDBusServiceWatcher::WatchForOwnerChange);
  QObject::connect(&host_watcher, &QDBusServiceWatcher::serviceOwnerChanged,
                   [&controller](const QString&, const QString&, const QString& owner) {
                     if (!owner.isEmpty()) controller.modules().streaming.HostReturned();
                   });
  automation::SimulatorBus sim_control(bus, *sim);
  if (const base::Status published = sim_control.RegisterObject(); !published.ok()) {
    std::fprintf(stderr, "orderserver: cannot publish the simulator's control object: %s\n",
                 published.error().c_str());
    return finish(1);
  }
  const auto reply = bus.interface()->registerService(
      QString::fromLatin1(protocol::kServiceName), QDBusConnectionInterface::DontQueueService,
      QDBusConnectionInterface::DontAllowReplacement);
  if (!reply.isValid() || reply.value() != QDBusConnectionInterface::ServiceRegistered) {
    std::fprintf(stderr, "orderserver: the bus name %s is taken\n", protocol::kServiceName);
    return finish(1);
  }

  std::fprintf(stdout, "orderserver: serving %s (home %s)\n", protocol::kServiceName, home.c_str());
  std::fflush(stdout);
  if (window_view) {
    window_view->ShowAtStart();
    std::fprintf(stdout, "orderserver: windows on the %s platform\n",
                 qPrintable(QGuiApplication::platformName()));
    std::fflush(stdout);
  }
  app->exec();

  // A call to the bus: its answer also means that every host notice sent
  // before it (they go out without waiting for replies) has reached the bus.
  bus.unregisterService(QString::fromLatin1(protocol::kServiceName));
  server.reset();
  const int code = finish(0);
  timeutil::FinalizeTimeTools();
  return code;
}
