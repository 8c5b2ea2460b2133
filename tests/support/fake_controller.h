// FakeController: what the controller does for modules
// (server::ControllerServices), for module tests. It answers Initialized as
// the test sets it, counts the host-activity stamps and silent closes,
// answers the login dialog as the test sets it (running `while_dialog_open`
// meanwhile), and stores credentials into the settings it was given.
// Main thread only.
#pragma once

#include <functional>
#include <optional>
#include <string>

#include "server/controller_services.h"
#include "server/settings.h"

namespace testsupport {

class FakeController final : public server::ControllerServices {
 public:
  explicit FakeController(server::ControllerSettings& settings) : settings_(settings) {}

  bool Initialized() override { return initialized; }
  void StampHostActivity() override { ++stamps; }
  void CloseSilently() override { ++silent_closes; }
  void PagesToSettings() override {}
  std::optional<server::LoginAnswer> ShowLoginDialog() override {
    ++dialogs;
    if (while_dialog_open) while_dialog_open();
    return answer;
  }
  void StoreCredentials(const std::string& user, const std::string& password) override {
    settings_.Username = user;
    settings_.Password = password;
    ++stored;
  }
  void SetUsername(const std::string& user) override { settings_.Username = user; }
  bool ShowNavigatorOnStartup() override { return navigator; }

  bool initialized = true;
  std::optional<server::LoginAnswer> answer;
  std::function<void()> while_dialog_open;
  bool navigator = false;
  int stamps = 0;
  int silent_closes = 0;
  int dialogs = 0;
  int stored = 0;

 private:
  server::ControllerSettings& settings_;
};

}  // namespace testsupport
