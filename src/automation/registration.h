// Registration of the automation server with the session bus: a service file
// ("VXOrderServerMB.OrderServer.service", Exec= the program with -AUTOMATION)
// so that bus activation starts the server when a host asks for it, and the
// interface description with the fixed GUIDs. Both live below
// $XDG_DATA_HOME/dbus-1 (default ~/.local/share/dbus-1).
#pragma once

#include <string>

namespace automation {

struct RegistrationPaths {
  std::string service_file;
  std::string interface_file;
};

RegistrationPaths DefaultRegistrationPaths();

// Writes both files. `home` is the --home folder to pass on (written as a
// full path), or empty.
// Returns false with `error` set when a file cannot be written.
bool RegisterServer(const RegistrationPaths& paths, const std::string& program,
                    const std::string& home, std::string* error);
// Removes both files; files that are not there are no error.
bool UnregisterServer(const RegistrationPaths& paths, std::string* error);

}  // namespace automation
