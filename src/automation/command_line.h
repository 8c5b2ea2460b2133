// The program's command line: the automation switches ("REGSERVER",
// "UNREGSERVER", "AUTOMATION", "EMBEDDING", each after "/" or "-", in any
// case) and the program's own options (--home DIR, --headless, --sim-seed N,
// --help, --version).
//
// Functions without state; any thread. CheckHomeFolder looks at the file
// system.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "base/result.h"

namespace automation {

struct CommandLine {
  bool RegServer = false;
  bool UnregServer = false;
  bool Automation = false;  // started by the bus for a client ("AUTOMATION" or "EMBEDDING")
  bool Headless = false;
  bool Help = false;     // --help: print UsageText() and end
  bool Version = false;  // --version: print VersionText() and end
  std::string Home;      // empty: the program's own folder
  // The simulated brokerage's seed (--sim-seed N): the same seed, the same
  // market.
  std::uint64_t SimSeed = 1;
  std::vector<std::string> Errors;
};

// An empty --home value is an error: it would silently mean the program's
// own folder.
CommandLine ParseCommandLine(const std::vector<std::string>& args);

// Fails, saying why, unless `home` names an existing folder: the program
// reads its settings and data there and saves its settings there.
base::Status CheckHomeFolder(const std::string& home);

// The answer to --help: how to start the program, one option a line.
std::string UsageText();
// The answer to --version: the program's version and release date, one line.
std::string VersionText();

}  // namespace automation
