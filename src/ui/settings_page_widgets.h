// The Login, Settings and Internet pages of the main window, bound to the
// controller's settings pages model (controller::SettingsPages): every edit
// the user makes is written into the model at once, and Load() shows what the
// model holds (after the controller changed it, for example when the login
// dialog stored credentials). The model, not the widgets, is what the
// controller reads at a connect attempt and at a confirmed close.
//
// GUI thread only. REQUIRES: the pages outlive the widgets.
#pragma once

#include <QCheckBox>
#include <QLineEdit>
#include <QTimeEdit>
#include <QWidget>
#include <functional>
#include <vector>

#include "controller/settings_pages.h"

namespace ui {

// A password edit's style: each character shown as '*'.
inline constexpr const char* kMaskedWithStars = "lineedit-password-character: 42";

// The bindings of one page: each knows how to show the model's value in its
// control without disturbing a control that already shows it.
class BoundPage : public QWidget {
 public:
  BoundPage(controller::SettingsPages& pages, QWidget* parent);
  // Shows the model's values in every control of the page.
  void Load();

 protected:
  QLineEdit* BindEdit(std::string controller::SettingsPages::*member, bool masked = false);
  QCheckBox* BindCheck(const QString& caption, bool controller::SettingsPages::*member);
  QTimeEdit* BindTime(runtime::TDateTime controller::SettingsPages::*member);

  controller::SettingsPages& pages_;

 private:
  std::vector<std::function<void()>> loaders_;
};

class LoginPageWidget final : public BoundPage {
 public:
  LoginPageWidget(controller::SettingsPages& pages, QWidget* parent = nullptr);
  QLineEdit* Edit_Account = nullptr;
  QLineEdit* Edit_Host = nullptr;
};

class SettingsPageWidget final : public BoundPage {
 public:
  SettingsPageWidget(controller::SettingsPages& pages, QWidget* parent = nullptr);
  QLineEdit* Edit_Route = nullptr;
  QCheckBox* CB_MBNavigator = nullptr;
};

class InternetPageWidget final : public BoundPage {
 public:
  InternetPageWidget(controller::SettingsPages& pages, QWidget* parent = nullptr);
};

}  // namespace ui
