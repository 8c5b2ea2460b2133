/*
 * Writes and removes the per-user bus registration of the automation server. The first file is a
 * service file whose Exec line starts the program with -AUTOMATION, plus --home when a home folder
 * is given. The second holds the interface description from protocol::TypeLibraryDocument. Both
 * paths sit under XDG_DATA_HOME, or under HOME/.local/share when it is unset or empty. Each file
 * is written to a .tmp sibling and then renamed into place.
 */
#include "automation/registration.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>

#include "protocol/bus_names.h"
#include "protocol/introspection.h"

namespace automation {
namespace {

namespace fs = std::filesystem;

std::string DataHome() {
  // For example, with XDG_DATA_HOME unset and HOME=/home/u, the result is /home/u/.local/share.
  // With neither set, it is ./.local/share.
  if (const char* xdg = std::getenv("XDG_DATA_HOME"); xdg && *xdg) return xdg;
  const char* home = std::getenv("HOME");
  return std::string(home && *home ? home : ".") + "/.local/share";
}

// Quotes an Exec= argument when it holds characters the service file reads specially.
std::string ExecArg(const std::string& arg) {
  if (arg.find_first_of(" \t\"\\'") == std::string::npos) return arg;
  std::string quoted = "\"";
  for (char c : arg) {
    if (c == '"' || c == '\\') quoted += '\\';
    quoted += c;
  }
  return quoted + "\"";
}

base::Status WriteFile(const std::string& path, const std::string& text) {
  std::error_code ec;
  // A failure here is ignored; it shows up when the temporary file cannot be opened or written.
  fs::create_directories(fs::path(path).parent_path(), ec);
  const std::string temp = path + ".tmp";
  {
    std::ofstream out(temp, std::ios::binary | std::ios::trunc);
    out << text;
    if (!out.good()) return base::Error("cannot write " + temp + ": " + std::strerror(errno));
  }
  // The rename runs after the stream is closed, so the target is replaced only by a fully written
  // file. On failure, the temporary file is removed.
  fs::rename(temp, path, ec);
  if (ec) {
    base::Error error("cannot write " + path + ": " + ec.message());
    fs::remove(temp, ec);
    return error;
  }
  return base::Status::Ok();
}

}  // namespace

RegistrationPaths DefaultRegistrationPaths() {
  const std::string base = DataHome() + "/dbus-1";
  return {base + "/services/" + protocol::kServiceName + ".service",
          base + "/interfaces/" + protocol::kOrderServerInterface + ".xml"};
}

base::Status RegisterServer(const RegistrationPaths& paths, const std::string& program,
                            const std::string& home) {
  std::string exec = ExecArg(program) + " -AUTOMATION";
  // The bus starts the program from a folder of its own: name the home
  // folder by its full path.
  if (!home.empty()) {
    std::error_code ec;
    const fs::path absolute = fs::absolute(home, ec);
    // If the absolute path cannot be formed, the home folder is written as given.
    exec += " --home " + ExecArg(ec ? home : absolute.lexically_normal().string());
  }
  const std::string service =
      std::string("[D-BUS Service]\nName=") + protocol::kServiceName + "\nExec=" + exec + "\n";
  // If the service file fails, the interface file is not written.
  if (base::Status written = WriteFile(paths.service_file, service); !written.ok()) return written;
  return WriteFile(paths.interface_file, protocol::TypeLibraryDocument());
}

base::Status UnregisterServer(const RegistrationPaths& paths) {
  base::Status status;
  // Both removals are attempted even after a failure, and only the first error is reported. A file
  // that is already absent is not an error.
  for (const std::string& file : {paths.service_file, paths.interface_file}) {
    std::error_code ec;
    fs::remove(file, ec);
    if (ec && status.ok()) status = base::Error("cannot remove " + file + ": " + ec.message());
  }
  return status;
}

}  // namespace automation
