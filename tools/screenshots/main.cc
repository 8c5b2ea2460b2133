// screenshots DIR: renders every page of the main window, the popup menu,
// the login dialog and every tab of the broker views window into PNG files
// in DIR, so the program can be looked at without a desktop.
//
// The server is assembled as the program assembles it — controller,
// simulated brokerage, the Qt loop as the controller's window, the windows —
// on the offscreen platform, in a home folder of its own with the simulated
// brokerage's demo login. Time is a manual clock that starts at a fixed
// moment, so the pictures are the same on every run: the session logs in,
// the host starts order processing and streaming, places a few orders, some
// fill, and the positions follow.
#include <QApplication>
#include <QDir>
#include <QPixmap>
#include <QTemporaryDir>
#include <cstdio>
#include <fstream>
#include <functional>
#include <memory>
#include <string>

#include "automation/dbus/qt_loop.h"
#include "brokersim/simulator.h"
#include "controller/controller.h"
#include "hostfeed/host_callback.h"
#include "orders/order_codes.h"
#include "runtime/datetime.h"
#include "runtime/event_queue_thread.h"
#include "runtime/manual_clock.h"
#include "server/messages.h"
#include "session/internet_state.h"
#include "ui/qt_view.h"

namespace {

// The host's side: instances that take every notice and do nothing.
class SilentHost final : public hostfeed::HostCallbackFactory {
 public:
  std::unique_ptr<hostfeed::HostCallback> Create() override {
    struct Instance final : hostfeed::HostCallback {
      void Invoke(const std::string&, const std::vector<com::Variant>&,
                  hostfeed::NoticeReply reply) override {
        if (reply) reply(true);
      }
    };
    return std::make_unique<Instance>();
  }
};

class Renderer {
 public:
  explicit Renderer(QString folder) : folder_(std::move(folder)) {}

  bool Save(QWidget& widget, const QString& name) {
    widget.ensurePolished();
    const QString file = QDir(folder_).filePath(name + ".png");
    const bool ok = widget.grab().save(file, "PNG");
    std::fprintf(ok ? stdout : stderr, "%s %s\n", ok ? "wrote" : "could not write",
                 qPrintable(file));
    ok_ = ok_ && ok;
    return ok;
  }
  bool ok() const { return ok_; }

 private:
  QString folder_;
  bool ok_ = true;
};

QString FileName(int index, const QString& caption) {
  QString name = caption.toLower();
  name.replace(QLatin1Char(' '), QLatin1Char('-'));
  return QStringLiteral("%1-%2").arg(index, 2, 10, QLatin1Char('0')).arg(name);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: screenshots DIR\n");
    return 2;
  }
  // Never the user's display.
  qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication app(argc, argv);
  app.setQuitOnLastWindowClosed(false);
  const QString out = QString::fromLocal8Bit(argv[1]);
  if (!QDir().mkpath(out)) {
    std::fprintf(stderr, "screenshots: cannot make %s\n", argv[1]);
    return 1;
  }
  QTemporaryDir home;
  if (!home.isValid()) return 1;
  const std::string settings_file = QDir(home.path()).filePath("ORDERSERVER.INI").toStdString();
  std::ofstream(settings_file) << "Username=DEMOUSER\r\nPassword=demo\r\nAcceptOrders=1\r\n"
                                  "AutoConnect=1\r\nRoute=MBTX\r\nShowNavigator=1\r\n";

  // 14 Dec 2026, 10:15:00.
  runtime::ManualClock clock(1000,
                             runtime::EncodeDate(2026, 12, 14) + runtime::EncodeTime(10, 15, 0, 0));
  runtime::TasEventQueueBuffer pool(runtime::kEventObjectPoolCapacity);
  runtime::TasEventQueueThread* queue = runtime::TasEventQueueThread::Create(pool, clock);
  automation::QtMessageWindow window;
  SilentHost host;
  std::shared_ptr<brokersim::Simulator> sim = brokersim::Simulator::Create(clock, window);
  session::FunctionInternetState internet([&sim] { return sim->InternetConnected(); });
  auto view = std::make_unique<ui::QtView>([] {});
  controller::ControllerContext context{clock,
                                        *queue,
                                        nullptr,
                                        host,
                                        *view,
                                        nullptr,
                                        settings_file,
                                        nullptr,
                                        sim->ComMgrFactory(),
                                        &internet,
                                        [](runtime::TDateTime local) { return local; }};
  auto controller = std::make_unique<controller::Controller>(std::move(context), window);
  window.SetHandler([&controller](std::uint32_t msg, std::int32_t wparam, std::int32_t lparam) {
    if (controller) controller->HandleMessage(msg, wparam, lparam);
  });
  view->Attach(*controller);

  // Moves the clock on in the program's 25 ms steps.
  auto advance = [&](std::uint32_t ms) {
    for (std::uint32_t done = 0; done < ms; done += 25) {
      clock.Advance(25);
      clock.Settle();
      sim->Step();
      QCoreApplication::sendPostedEvents();
      QCoreApplication::processEvents();
    }
  };
  auto advance_until = [&](const std::function<bool()>& done, std::uint32_t limit_ms) {
    for (std::uint32_t spent = 0; spent < limit_ms && !done(); spent += 25) advance(25);
    return done();
  };

  // The session: logged in after the automatic connect, the accounts loaded,
  // the internet check done; the host processes orders and streams.
  if (!advance_until([&] { return controller->modules().session.state().AccountsLoaded; }, 30000)) {
    std::fprintf(stderr, "screenshots: the simulated brokerage did not log in\n");
  }
  controller->HandleMessage(server::kMsgInternetCheck, 0, 0);
  const controller::ServerModules modules = controller->modules();
  modules.order_processing.StartOrderProcessing();
  modules.streaming.StartStreaming();
  modules.controller.StampHostActivity();
  const com::Variant none;
  struct Order {
    const char* symbol;
    std::int32_t type;  // 0 buy, 1 sell
    std::int32_t modifier;
    std::int32_t size;
    double price;
  };
  const Order orders[] = {{"IBM", 0, orders::kModifierMarket, 100, 0},
                          {"MSFT", 0, orders::kModifierMarket, 50, 0},
                          {"GE", 1, orders::kModifierMarket, 200, 0},
                          {"AAPL", 0, orders::kModifierLimit, 10, 1.00},
                          {"INTC", 1, orders::kModifierLimit, 300, 999.00}};
  std::int32_t ref = 101;
  for (const Order& o : orders) {
    modules.orders.NewOrder(com::Variant(o.symbol), none, orders::kSymTypeStock, none, o.type,
                            orders::kTimeFrameDay, o.modifier, o.size, o.price, ref++, none);
    advance(400);
  }
  advance_until([&] { return modules.positions.PositionsGridRowCount() >= 3; }, 20000);
  advance(3000);
  for (std::uint32_t msg : {server::kMsgRefreshStatus, server::kMsgRefreshOrders,
                            server::kMsgRefreshPositions, server::kMsgRefreshLog}) {
    controller->HandleMessage(msg, 0, 0);
  }

  Renderer render(out);
  ui::MainWindow& main = *view->main_window();
  view->Activate();
  main.resize(780, 440);
  advance(100);
  int picture = 1;
  for (int i = 0; i < main.Pages->count(); ++i) {
    if (!main.Pages->isTabVisible(i)) continue;
    main.Pages->setCurrentIndex(i);
    QCoreApplication::processEvents();
    render.Save(main, FileName(picture++, QStringLiteral("main ") + main.Pages->tabText(i)));
  }

  ui::PopupMenu& menu = *view->popup_menu();
  menu.popup(main.geometry().center());
  QCoreApplication::processEvents();
  render.Save(menu, FileName(picture++, QStringLiteral("popup menu")));
  menu.hide();

  ui::LoginDialog& login = *view->login_dialog();
  login.Edit_User->setText(QStringLiteral("DEMOUSER"));
  login.Edit_Password->setText(QStringLiteral("demo"));
  login.adjustSize();
  login.show();
  QCoreApplication::processEvents();
  render.Save(login, FileName(picture++, QStringLiteral("login dialog")));
  login.hide();

  ui::BrokerViewsWindow& views = *view->broker_views();
  controller->HandleMessage(server::kMsgShowBrokerViews, 0, 0);
  advance(2000);
  for (int i = 0; i < views.tabs()->count(); ++i) {
    views.tabs()->setCurrentIndex(i);
    advance(500);
    views.RefreshCurrentTab();
    QCoreApplication::processEvents();
    render.Save(views,
                FileName(picture++, QStringLiteral("navigator ") + views.tabs()->tabText(i)));
  }

  window.SetHandler(nullptr);
  controller.reset();
  view.reset();
  QCoreApplication::sendPostedEvents();
  queue->Terminate();
  clock.Release();
  runtime::TasThread::WaitForLiveThreads(std::chrono::seconds(5));
  return render.ok() ? 0 : 1;
}
