// UiTest: the windows as the program assembles them — the controller with
// its modules, the simulated brokerage as a real engine, the Qt loop as the
// controller's window (automation::QtMessageWindow) and ui::QtView — in this
// process, on the offscreen platform. Time is a ManualClock: Advance() moves
// it, lets the delayed-message thread deliver what fell due, steps the
// broker and runs the Qt events that follow.
#pragma once

#include <gtest/gtest.h>

#include <QApplication>
#include <QTest>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <string>

#include "automation/dbus/qt_loop.h"
#include "brokersim/simulator.h"
#include "controller/controller.h"
#include "fake_host.h"
#include "runtime/datetime.h"
#include "runtime/event_queue_thread.h"
#include "runtime/manual_clock.h"
#include "server/messages.h"
#include "session/internet_state.h"
#include "ui/qt_view.h"

namespace uitest {

using namespace std::chrono_literals;

// 14 Dec 2026, 09:30:05 local time.
inline runtime::TDateTime StartTime() {
  return runtime::EncodeDate(2026, 12, 14) + runtime::EncodeTime(9, 30, 5, 0);
}

// Runs the Qt events until `done` (bounded in real time).
inline bool Until(const std::function<bool()>& done, int limit_ms = 10000) {
  return QTest::qWaitFor(done, limit_ms);
}

class UiTest : public ::testing::Test {
 protected:
  UiTest() {
    std::string name = ::testing::UnitTest::GetInstance()->current_test_info()->name();
    for (char& c : name) {
      if (c == '/') c = '_';
    }
    folder_ = std::filesystem::temp_directory_path() /
              ("ui_test_" + std::to_string(::getpid()) + "_" + name);
    std::filesystem::remove_all(folder_);
    std::filesystem::create_directories(folder_);
  }

  ~UiTest() override {
    controller_.reset();
    view_.reset();
    QCoreApplication::sendPostedEvents();
    queue_->Terminate();
    clock_.Release();
    EXPECT_TRUE(runtime::TasThread::WaitForLiveThreads(10s));
    std::filesystem::remove_all(folder_);
  }

  void WriteSettings(const std::string& text) {
    std::ofstream(folder_ / "ORDERSERVER.INI") << text;
  }
  std::string ReadSettings() {
    std::ifstream in(folder_ / "ORDERSERVER.INI");
    return std::string(std::istreambuf_iterator<char>(in), {});
  }

  // The assembled server; `broker_software` false: the broker's connection
  // manager cannot be made.
  controller::Controller& Make(bool broker_software = true) {
    view_ = MakeView();
    controller::ControllerContext context{clock_,
                                          *queue_,
                                          nullptr,
                                          host_,
                                          *view_,
                                          nullptr,
                                          folder_ / "ORDERSERVER.INI",
                                          nullptr,
                                          broker_software ? sim_->ComMgrFactory() : nullptr,
                                          &internet_,
                                          [](runtime::TDateTime local) { return local; }};
    controller_ = std::make_unique<controller::Controller>(std::move(context), window_);
    window_.SetHandler([this](std::uint32_t msg, std::int32_t wparam, std::int32_t lparam) {
      if (controller_) controller_->HandleMessage(msg, wparam, lparam);
    });
    view_->Attach(*controller_);
    EXPECT_TRUE(clock_.Settle());
    QCoreApplication::sendPostedEvents();
    return *controller_;
  }

  virtual std::unique_ptr<ui::QtView> MakeView() {
    return std::make_unique<ui::QtView>([this] { ++closed_; });
  }

  // Moves time on by `ms` in steps of 25 ms, as the program's loop does.
  void Advance(std::uint32_t ms) {
    for (std::uint32_t done = 0; done < ms; done += 25) {
      clock_.Advance(25);
      ASSERT_TRUE(clock_.Settle());
      sim_->Step();
      QCoreApplication::sendPostedEvents();
      QCoreApplication::processEvents();
    }
  }

  // Advances until `done` (at most `limit_ms` of clock time).
  bool AdvanceUntil(const std::function<bool()>& done, std::uint32_t limit_ms = 20000) {
    for (std::uint32_t spent = 0; spent <= limit_ms; spent += 25) {
      if (done()) return true;
      Advance(25);
    }
    return done();
  }

  void Handle(std::uint32_t msg, std::int32_t lparam = 0) {
    controller_->HandleMessage(msg, 0, lparam);
  }

  // Logs in with the credentials of the settings file and waits until the
  // broker's servers are up and every account has loaded. The internet check
  // the scheduler would run every 2.5 s runs once here (the fixture has no
  // scheduler thread).
  void LogIn() {
    Handle(server::kMsgConnect);
    ASSERT_TRUE(controller_->modules().session.Connected());
    ASSERT_TRUE(
        AdvanceUntil([this] { return controller_->modules().session.state().AccountsLoaded; }));
    Handle(server::kMsgInternetCheck);
    ASSERT_TRUE(controller_->modules().session.state().InternetOk);
  }

  ui::MainWindow& main() { return *view_->main_window(); }

  std::filesystem::path folder_;
  runtime::ManualClock clock_{1000, StartTime()};
  runtime::TasEventQueueBuffer pool_{200};
  runtime::TasEventQueueThread* queue_ = runtime::TasEventQueueThread::Create(pool_, clock_);
  automation::QtMessageWindow window_;
  testsupport::FakeHost host_;
  std::shared_ptr<brokersim::Simulator> sim_ = brokersim::Simulator::Create(clock_, window_);
  session::FunctionInternetState internet_{[this] { return sim_->InternetConnected(); }};
  std::unique_ptr<ui::QtView> view_;
  std::unique_ptr<controller::Controller> controller_;
  int closed_ = 0;
};

// The simulated brokerage's demo login, with host orders accepted and routed.
inline constexpr const char* kDemoLogin =
    "Username=DEMOUSER\r\nPassword=demo\r\nAcceptOrders=1\r\nRoute=MBTX\r\n";

}  // namespace uitest
