#include "automation/command_line.h"

#include "runtime/fast_lookup_table.h"

namespace automation {

CommandLine ParseCommandLine(const std::vector<std::string>& args) {
  CommandLine line;
  for (std::size_t i = 0; i < args.size(); ++i) {
    const std::string& arg = args[i];
    if (arg == "--home") {
      if (i + 1 < args.size()) {
        line.Home = args[++i];
      } else {
        line.Errors.push_back("--home needs a folder");
      }
      continue;
    }
    if (arg.rfind("--home=", 0) == 0) {
      line.Home = arg.substr(7);
      continue;
    }
    if (arg == "--headless") {
      line.Headless = true;
      continue;
    }
    if (arg.size() > 1 && (arg[0] == '/' || arg[0] == '-')) {
      const std::string name = arg.substr(1);
      if (runtime::CompareTextNoCase(name, "REGSERVER") == 0) {
        line.RegServer = true;
      } else if (runtime::CompareTextNoCase(name, "UNREGSERVER") == 0) {
        line.UnregServer = true;
      } else if (runtime::CompareTextNoCase(name, "AUTOMATION") == 0 ||
                 runtime::CompareTextNoCase(name, "EMBEDDING") == 0) {
        line.Automation = true;
      }
      // Other switches are the platform's business and are ignored.
    }
  }
  return line;
}

}  // namespace automation
