/*
 * Turns the program's argument list into a CommandLine, checks a home folder on disk, and builds
 * the texts printed for --help and --version. ParseCommandLine reads the arguments left to right
 * and never stops on a bad option. Each problem is appended to Errors, so the caller must look at
 * Errors before trusting the other fields. A later option of the same kind overwrites an earlier
 * one.
 */
#include "automation/command_line.h"

#include <charconv>
#include <filesystem>
#include <system_error>

#include "base/ascii.h"
#include "protocol/bus_names.h"
#include "server/server_state.h"

namespace automation {

CommandLine ParseCommandLine(const std::vector<std::string>& args) {
  CommandLine line;
  for (std::size_t i = 0; i < args.size(); ++i) {
    const std::string& arg = args[i];
    // Both spellings are accepted: "--home /data" takes the next argument, and "--home=/data"
    // takes the text after the 7-character prefix, giving "/data". The next argument is taken even
    // when it looks like another option.
    if (arg == "--home" || arg.rfind("--home=", 0) == 0) {
      const bool separate = arg == "--home";
      if (separate && i + 1 >= args.size()) {
        line.Errors.push_back("--home needs a folder");
        continue;
      }
      line.Home = separate ? args[++i] : arg.substr(7);
      // An empty value would silently mean the program's own folder.
      if (line.Home.empty()) line.Errors.push_back("--home needs a folder, not an empty name");
      continue;
    }
    if (arg == "--sim-seed" || arg.rfind("--sim-seed=", 0) == 0) {
      std::string value;
      if (arg != "--sim-seed") {
        value = arg.substr(11);
      } else if (i + 1 < args.size()) {
        value = args[++i];
      }
      const char* begin = value.data();
      // from_chars takes only digits here, with no sign or spaces, so "--sim-seed=42" yields 42.
      // "4x" parses 4 but leaves end at "x", so it is reported, yet SimSeed has already become 4.
      // On out-of-range or non-numeric text SimSeed keeps its earlier value.
      const auto [end, error] = std::from_chars(begin, begin + value.size(), line.SimSeed);
      if (value.empty() || error != std::errc() || end != begin + value.size()) {
        line.Errors.push_back("--sim-seed needs a whole number from 0 to 18446744073709551615");
      }
      continue;
    }
    if (arg == "--headless") {
      line.Headless = true;
      continue;
    }
    if (arg == "--help") {
      line.Help = true;
      continue;
    }
    if (arg == "--version") {
      line.Version = true;
      continue;
    }
    // Unrecognised "--" options also land here with a name beginning with "-"; they match nothing
    // and are ignored. A lone "-" or "/" fails the size test and is skipped.
    if (arg.size() > 1 && (arg[0] == '/' || arg[0] == '-')) {
      const std::string name = arg.substr(1);
      if (base::EqualsNoCase(name, "REGSERVER")) {
        line.RegServer = true;
      } else if (base::EqualsNoCase(name, "UNREGSERVER")) {
        line.UnregServer = true;
      } else if (base::EqualsNoCase(name, "AUTOMATION") || base::EqualsNoCase(name, "EMBEDDING")) {
        line.Automation = true;
      }
      // Other switches are the platform's business and are ignored.
    }
  }
  return line;
}

base::Status CheckHomeFolder(const std::string& home) {
  std::error_code ec;
  // The error_code overload does not throw. A missing folder is told apart first so it gets its
  // own message instead of the generic one below.
  const std::filesystem::file_status status = std::filesystem::status(home, ec);
  if (status.type() == std::filesystem::file_type::not_found) {
    return base::Error("the home folder " + home + " does not exist");
  }
  if (ec) return base::Error("the home folder " + home + " cannot be reached: " + ec.message());
  if (!std::filesystem::is_directory(status)) {
    return base::Error("the home " + home + " is not a folder");
  }
  return base::Status::Ok();
}

std::string UsageText() {
  // The first literal is wrapped in std::string so that + joins text rather than adding pointers.
  return std::string(
             "usage: orderserver [--home DIR] [--headless] [--sim-seed N] [-REGSERVER | "
             "-UNREGSERVER | -AUTOMATION]\n"
             "       orderserver --help | --version\n"
             "\n"
             "Serves ") +
         protocol::kServiceName +
         " on the session bus.\n"
         "\n"
         "  --home DIR     folder of the settings and data files (default: the program's folder)\n"
         "  --headless     run without a window\n"
         "  --sim-seed N   seed of the simulated brokerage's market (default 1)\n"
         "  -REGSERVER     register for bus activation, then end\n"
         "  -UNREGSERVER   remove that registration, then end\n"
         "  -AUTOMATION    started by the bus for a host (also -EMBEDDING): end when the last\n"
         "                 host instance is released\n"
         "  --help         show this text, then end\n"
         "  --version      show the version, then end\n"
         "\n"
         "The switches may also start with \"/\", in any letter case.\n";
}

std::string VersionText() {
  return std::string("orderserver ") + server::kVersionText + ", " + server::kReleaseDateText +
         "\n";
}

}  // namespace automation
