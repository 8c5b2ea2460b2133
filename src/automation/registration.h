// Registration of the automation server with the session bus: a service file
// ("VXOrderServerMB.OrderServer.service", Exec= the program with -AUTOMATION)
// so that bus activation starts the server when a host asks for it, and the
// interface description with the fixed GUIDs. Both live below
// $XDG_DATA_HOME/dbus-1 (default ~/.local/share/dbus-1).
//
// Plain file operations; called at start-up on the main thread.
#pragma once

#include <string>

#include "base/result.h"

namespace automation {

struct RegistrationPaths {
  std::string service_file;
  std::string interface_file;
};

RegistrationPaths DefaultRegistrationPaths();

// Writes both files. `home` is the --home folder to pass on (written as a
// full path), or empty. Fails when a file cannot be written.
base::Status RegisterServer(const RegistrationPaths& paths, const std::string& program,
                            const std::string& home);
// Removes both files; files that are not there are no error. Fails when a
// file stays, after trying both.
base::Status UnregisterServer(const RegistrationPaths& paths);

}  // namespace automation
