// The login dialog, shown by a connect attempt when no credentials are
// stored, with the real session and the simulated brokerage.
#include <QTimer>

#include "ui_fixture.h"

namespace uitest {
namespace {

// Runs `act` on the dialog as soon as it shows.
void WhenShown(ui::LoginDialog& dialog, std::function<void(ui::LoginDialog&)> act) {
  auto* timer = new QTimer;
  timer->setInterval(5);
  QObject::connect(timer, &QTimer::timeout, [timer, &dialog, act] {
    if (!dialog.isVisible()) return;
    timer->stop();
    timer->deleteLater();
    act(dialog);
  });
  timer->start();
}

void Type(QLineEdit* edit, const char* text) {
  edit->clear();
  QTest::keyClicks(edit, QString::fromLatin1(text));
}

using LoginDialogTest = UiTest;

// Cancel, "Connect" with a field left empty, and "Connect" with both: only
// the last logs in; with "Save User ID/Password" the credentials go to the
// Login page and, at the confirmed close, into the settings file.
TEST_F(LoginDialogTest, OnlyConnectWithBothFieldsLogsIn) {
  Make();
  ui::LoginDialog& dialog = *view_->login_dialog();
  EXPECT_EQ(dialog.windowTitle(), QStringLiteral("MB Trading Login"));
  EXPECT_FALSE(dialog.CB_SavePassword->isChecked());
  EXPECT_EQ(dialog.Edit_Password->echoMode(), QLineEdit::Password);

  struct Case {
    const char* name;
    const char* user;
    const char* password;
    bool cancel;
    int result_code;
    bool connected;
  };
  const Case cases[] = {
      {"cancelled with Escape", "demouser", "demo", true, ui::kLoginCancel, false},
      {"password left empty", "demouser", "  ", false, ui::kLoginConnect, false},
      {"both given", "  demouser ", "demo", false, ui::kLoginConnect, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    WhenShown(dialog, [&c](ui::LoginDialog& d) {
      Type(d.Edit_User, c.user);
      Type(d.Edit_Password, c.password);
      d.CB_SavePassword->setChecked(true);
      if (c.cancel) {
        QTest::keyClick(&d, Qt::Key_Escape);
      } else {
        d.BitBtn1->click();
      }
    });
    Handle(server::kMsgConnect);
    EXPECT_EQ(dialog.ResultCode(), c.result_code);
    EXPECT_FALSE(dialog.isVisible());
    EXPECT_EQ(controller_->modules().session.Connected(), c.connected);
  }
  // The fields keep what was typed last.
  EXPECT_EQ(dialog.Edit_User->text(), QStringLiteral("  demouser "));

  Handle(server::kMsgRefreshStatus);
  // Stored as typed (trimmed); upper-cased when the pages are read back.
  EXPECT_EQ(main().LoginPage->Edit_Account->text(), QStringLiteral("demouser"));
  EXPECT_EQ(main().LoginPage->Edit_Host->text(), QStringLiteral("demo"));
}

// While it waits, the dialog takes the focus back from the server's other
// windows about 200 ms after losing it.
TEST_F(LoginDialogTest, TheDialogTakesTheFocusBackWhileItWaits) {
  Make();
  ui::LoginDialog& dialog = *view_->login_dialog();
  bool lost = false;
  bool took_back = false;
  WhenShown(dialog, [&](ui::LoginDialog& d) {
    Until([&] { return d.isActiveWindow(); });
    view_->Activate();  // the main window comes to the front
    lost = Until([&] { return !d.isActiveWindow(); });
    took_back = Until([&] { return d.isActiveWindow(); });
    d.BitBtn2->click();
  });
  Handle(server::kMsgConnect);
  EXPECT_TRUE(lost);
  EXPECT_TRUE(took_back);
  EXPECT_EQ(dialog.ResultCode(), ui::kLoginCancel);
  EXPECT_FALSE(dialog.ReactivationPending());
}

}  // namespace
}  // namespace uitest
