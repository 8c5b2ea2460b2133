// SessionHost: what the broker session needs from the controller that
// assembles it — the settings pages, the login dialog, the request queue's
// state, whether the host processes orders, and the silent close.
//
// The controller implements it; tests implement it with a small fake.
// Main thread only.
#pragma once

#include <optional>
#include <string>

namespace session {

// What the login dialog returns when the user connects with both fields
// filled: the trimmed user and password, and whether "Save User ID/Password"
// was checked.
struct LoginAnswer {
  std::string User;
  std::string Password;
  bool SavePassword = false;
};

class SessionHost {
 public:
  virtual ~SessionHost() = default;

  // Copies the Login and Settings pages into the settings (the user name
  // trimmed and upper-cased, the password trimmed).
  virtual void PagesToSettings() = 0;
  // Shows the login dialog and waits for it. Nothing when it was cancelled or
  // a field was left empty.
  virtual std::optional<LoginAnswer> ShowLoginDialog() = 0;
  // Keeps credentials for the settings file: into the settings and into the
  // Login page's edits.
  virtual void StoreCredentials(const std::string& user, const std::string& password) = 0;
  // Sets the settings' user name (after a login without one).
  virtual void SetUsername(const std::string& user) = 0;
  // The Settings page's "Show MB Navigator on Startup" box.
  virtual bool ShowNavigatorOnStartup() = 0;
  // True when no host request waits in the request queue.
  virtual bool RequestQueueEmpty() = 0;
  // The host has order processing started.
  virtual bool OrderProcessingActive() = 0;
  // Closes the server without asking (the broker's critical shutdown).
  virtual void CloseSilently() = 0;
};

}  // namespace session
