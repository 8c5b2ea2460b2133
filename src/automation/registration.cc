#include "automation/registration.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>

#include "automation/type_library.h"

namespace automation {
namespace {

namespace fs = std::filesystem;

std::string DataHome() {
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

bool WriteFile(const std::string& path, const std::string& text, std::string* error) {
  std::error_code ec;
  fs::create_directories(fs::path(path).parent_path(), ec);
  const std::string temp = path + ".tmp";
  {
    std::ofstream out(temp, std::ios::binary | std::ios::trunc);
    out << text;
    if (!out.good()) {
      if (error) *error = "cannot write " + temp + ": " + std::strerror(errno);
      return false;
    }
  }
  fs::rename(temp, path, ec);
  if (ec) {
    if (error) *error = "cannot write " + path + ": " + ec.message();
    fs::remove(temp, ec);
    return false;
  }
  return true;
}

}  // namespace

RegistrationPaths DefaultRegistrationPaths() {
  const std::string base = DataHome() + "/dbus-1";
  return {base + "/services/" + kServiceName + ".service",
          base + "/interfaces/" + kOrderServerInterface + ".xml"};
}

bool RegisterServer(const RegistrationPaths& paths, const std::string& program,
                    const std::string& home, std::string* error) {
  std::string exec = ExecArg(program) + " -AUTOMATION";
  // The bus starts the program from a folder of its own: name the home
  // folder by its full path.
  if (!home.empty()) {
    std::error_code ec;
    const fs::path absolute = fs::absolute(home, ec);
    exec += " --home " + ExecArg(ec ? home : absolute.lexically_normal().string());
  }
  const std::string service = std::string("[D-BUS Service]\nName=") + kServiceName +
                              "\nExec=" + exec + "\n";
  return WriteFile(paths.service_file, service, error) &&
         WriteFile(paths.interface_file, TypeLibraryDocument(), error);
}

bool UnregisterServer(const RegistrationPaths& paths, std::string* error) {
  std::error_code ec;
  bool ok = true;
  for (const std::string& file : {paths.service_file, paths.interface_file}) {
    fs::remove(file, ec);
    if (ec) {
      ok = false;
      if (error) *error = "cannot remove " + file + ": " + ec.message();
    }
  }
  return ok;
}

}  // namespace automation
