// LoginDialog: "MB Trading Login", asked for the broker's user id and
// password when none are stored.
//
// Ask() shows the dialog (not modally), keeps the main loop running until
// the user answers or the application quits, hides it and returns the
// trimmed user and password — nothing after Cancel (or Escape, or closing
// the window), after "Connect" with a field left empty, or when the
// application quits meanwhile. The result code is 0 while the dialog is
// open, 1 after "Connect", 2 after Cancel. "Save User ID/Password" starts
// unchecked; the dialog is made once and reused, so its fields keep what was
// typed last.
//
// While it waits, whenever the server is the active application but the
// dialog is not its active window, a re-activation (message 6025) is queued
// for 200 ms later — at most one at a time — and brings the dialog to the
// front again while it is still open.
//
// GUI thread only.
#pragma once

#include <QCheckBox>
#include <QDialog>
#include <QLineEdit>
#include <QPushButton>
#include <QTimer>
#include <optional>

#include "server/controller_services.h"

namespace ui {

inline constexpr int kLoginReactivateMessage = 6025;
inline constexpr int kLoginReactivateDelayMs = 200;

enum LoginResult { kLoginOpen = 0, kLoginConnect = 1, kLoginCancel = 2 };

class LoginDialog final : public QDialog {
 public:
  explicit LoginDialog(QWidget* parent = nullptr);

  std::optional<server::LoginAnswer> Ask();
  int ResultCode() const { return result_code_; }
  // The re-activation message's handler: when still open, activates the
  // dialog and shows it again.
  void Reactivate();
  bool ReactivationPending() const { return reactivate_.isActive(); }

  QLineEdit* Edit_User = nullptr;
  QLineEdit* Edit_Password = nullptr;
  QPushButton* BitBtn1 = nullptr;  // "Connect"
  QPushButton* BitBtn2 = nullptr;  // "Cancel"
  QCheckBox* CB_SavePassword = nullptr;

 protected:
  bool event(QEvent* event) override;
  void reject() override;
  void closeEvent(QCloseEvent* event) override;

 private:
  void Finish(int code);
  void QueueReactivationIfNeeded();

  int result_code_ = kLoginOpen;
  QTimer reactivate_;
  bool waiting_ = false;
};

}  // namespace ui
