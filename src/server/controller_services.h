// ControllerServices: what the controller itself does for the domain modules
// — its lifecycle (whether the creation steps are done, the silent close),
// the host-activity stamp it shows in its window, and the login steps that
// need its settings pages and its login dialog.
//
// This is the only way a module reaches the controller: through its
// ModuleContext (ModuleContext::controller()). A module reaches another
// module through the reference to it (or to the narrow interface it
// implements) that its constructor takes; never through the controller.
//
// The controller implements it; module tests give a small fake. Main thread
// only.
#pragma once

#include <optional>
#include <string>

namespace server {

// What the login dialog returns when the user connects with both fields
// filled: the trimmed user and password, and whether "Save User ID/Password"
// was checked.
struct LoginAnswer {
  std::string User;
  std::string Password;
  bool SavePassword = false;
};

class ControllerServices {
 public:
  virtual ~ControllerServices() = default;

  // The controller finished its creation steps (message 4044).
  virtual bool Initialized() = 0;
  // The host called the server now: the window shows when it last did.
  virtual void StampHostActivity() = 0;
  // Closes the server without asking (the broker's critical shutdown).
  virtual void CloseSilently() = 0;

  // Copies the Login and Settings pages into the settings (the user name
  // trimmed and upper-cased, the password trimmed).
  virtual void PagesToSettings() = 0;
  // Shows the login dialog and waits for it. Nothing when it was cancelled or
  // a field was left empty (and always nothing without windows).
  virtual std::optional<LoginAnswer> ShowLoginDialog() = 0;
  // Keeps credentials for the settings file: into the settings and into the
  // Login page's edits.
  virtual void StoreCredentials(const std::string& user, const std::string& password) = 0;
  // Sets the settings' user name (after a login without one).
  virtual void SetUsername(const std::string& user) = 0;
  // The Settings page's "Show MB Navigator on Startup" box.
  virtual bool ShowNavigatorOnStartup() = 0;
};

}  // namespace server
