/*
 * Shows the broker login dialog without blocking the rest of the program and turns the user's
 * answer into a login answer. Ask() shows it and runs a local event loop until Finish() emits
 * finished (from Connect, Cancel, Escape or the close box) or the application is about to quit.
 * Every answer goes through Finish, which accepts only the first one while the result code is
 * still open. While Ask waits, window deactivation and application state changes queue a one-shot
 * timer that brings the dialog back to the front.
 */
#include "ui/login_dialog.h"

#include <QApplication>
#include <QCloseEvent>
#include <QEventLoop>
#include <QGridLayout>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QScreen>

#include "ui/settings_page_widgets.h"

namespace ui {

LoginDialog::LoginDialog(QWidget* parent) : QDialog(parent) {
  setWindowTitle(QStringLiteral("MB Trading Login"));
  // On top of other windows, without border icons.
  setWindowFlags(Qt::Dialog | Qt::WindowStaysOnTopHint | Qt::CustomizeWindowHint |
                 Qt::WindowTitleHint);
  setModal(false);
  auto* layout = new QGridLayout(this);
  Edit_User = new QLineEdit;
  Edit_Password = new QLineEdit;
  Edit_Password->setEchoMode(QLineEdit::Password);
  Edit_Password->setStyleSheet(QString::fromLatin1(kMaskedWithStars));
  layout->addWidget(new QLabel(QStringLiteral("User ID")), 0, 0);
  layout->addWidget(Edit_User, 0, 1);
  layout->addWidget(new QLabel(QStringLiteral("Password")), 1, 0);
  layout->addWidget(Edit_Password, 1, 1);
  CB_SavePassword = new QCheckBox(QStringLiteral("Save User ID/Password"));
  layout->addWidget(CB_SavePassword, 2, 1);
  BitBtn1 = new QPushButton(QStringLiteral("Connect"));
  BitBtn2 = new QPushButton(QStringLiteral("Cancel"));
  BitBtn1->setDefault(true);
  BitBtn1->setAutoDefault(true);
  BitBtn2->setAutoDefault(false);
  auto* buttons = new QHBoxLayout;
  buttons->addStretch();
  buttons->addWidget(BitBtn1);
  buttons->addWidget(BitBtn2);
  layout->addLayout(buttons, 3, 0, 1, 2);
  // Both buttons answer through Finish, so a second click after the first answer is ignored.
  connect(BitBtn1, &QPushButton::clicked, this, [this] { Finish(kLoginConnect); });
  connect(BitBtn2, &QPushButton::clicked, this, [this] { Finish(kLoginCancel); });

  // Single-shot: each start gives one delayed Reactivate, and isActive() tells
  // QueueReactivationIfNeeded whether one is already pending.
  reactivate_.setSingleShot(true);
  reactivate_.setInterval(kLoginReactivateDelayMs);
  connect(&reactivate_, &QTimer::timeout, this, [this] { Reactivate(); });
  connect(qApp, &QGuiApplication::applicationStateChanged, this,
          [this](Qt::ApplicationState) { QueueReactivationIfNeeded(); });
}

std::optional<server::LoginAnswer> LoginDialog::Ask() {
  // Reset first, because the dialog is reused and keeps the code from the last answer.
  result_code_ = kLoginOpen;
  adjustSize();
  if (QScreen* screen = QGuiApplication::primaryScreen()) {
    move(screen->availableGeometry().center() - rect().center());
  }
  show();
  raise();
  activateWindow();
  QEventLoop wait;
  // Each connection ends the loop. They are removed below so later answers or quits cannot reach
  // this local loop once Ask returns.
  QMetaObject::Connection finished =
      connect(this, &QDialog::finished, &wait, [&wait] { wait.quit(); });
  QMetaObject::Connection quitting =
      connect(qApp, &QCoreApplication::aboutToQuit, &wait, [&wait] { wait.quit(); });
  // Reactivation is queued only while this flag is set, so deactivations outside Ask start no
  // timer.
  waiting_ = true;
  // A quit of the application ends every running loop, this one included.
  if (result_code_ == kLoginOpen && !QCoreApplication::closingDown()) wait.exec();
  waiting_ = false;
  disconnect(finished);
  disconnect(quitting);
  // Drops any pending re-activation so the hidden dialog is not shown again.
  reactivate_.stop();
  hide();
  if (result_code_ != kLoginConnect) return std::nullopt;
  server::LoginAnswer answer;
  answer.User = Edit_User->text().trimmed().toStdString();
  answer.Password = Edit_Password->text().trimmed().toStdString();
  answer.SavePassword = CB_SavePassword->isChecked();
  // After Connect with an empty user or password, the result code stays 1 but no answer is
  // returned.
  if (answer.User.empty() || answer.Password.empty()) return std::nullopt;
  return answer;
}

void LoginDialog::Finish(int code) {
  // Only the first answer counts; later calls leave the code and emit nothing.
  if (result_code_ != kLoginOpen) return;
  result_code_ = code;
  emit finished(code);
}

void LoginDialog::reject() { Finish(kLoginCancel); }

void LoginDialog::closeEvent(QCloseEvent* event) {
  // Closing the window is an answer too: Cancel.
  event->ignore();
  Finish(kLoginCancel);
}

bool LoginDialog::event(QEvent* event) {
  if (event->type() == QEvent::WindowDeactivate) QueueReactivationIfNeeded();
  return QDialog::event(event);
}

void LoginDialog::QueueReactivationIfNeeded() {
  // The guard keeps at most one timer pending at a time.
  if (!waiting_ || result_code_ != kLoginOpen || reactivate_.isActive()) return;
  if (QGuiApplication::applicationState() == Qt::ApplicationActive && !isActiveWindow()) {
    reactivate_.start();
  }
}

void LoginDialog::Reactivate() {
  // The state is checked again because the answer may have come during the 200 ms delay.
  if (result_code_ != kLoginOpen || !waiting_) return;
  show();
  raise();
  activateWindow();
}

}  // namespace ui
