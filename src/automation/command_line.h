// The program's command line: the automation switches ("REGSERVER",
// "UNREGSERVER", "AUTOMATION", "EMBEDDING", each after "/" or "-", in any
// case) and the program's own options (--home DIR, --headless).
#pragma once

#include <string>
#include <vector>

namespace automation {

struct CommandLine {
  bool RegServer = false;
  bool UnregServer = false;
  bool Automation = false;  // started by the bus for a client ("AUTOMATION" or "EMBEDDING")
  bool Headless = false;
  std::string Home;  // empty: the program's own folder
  std::vector<std::string> Errors;
};

CommandLine ParseCommandLine(const std::vector<std::string>& args);

}  // namespace automation
