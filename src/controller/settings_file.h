// The settings file: one plain text file of "key=value" lines ended by CR LF,
// without sections or comments, read over the built-in defaults once at start
// and written once at a confirmed close.
//
// Reading: a line's key is the text before its first "=", compared without
// regard to ASCII case; its value is everything after that "="; the first
// matching line wins and a missing key reads as an empty value. Each key then
// has its own rule for empty and malformed values (see settings_file.cc).
//
// Writing: Booleans as "1" or "0", integers in decimal, times of day with 10
// decimals right-aligned in 12 characters, strings as they are; a key whose
// value text is empty gets no line. The broker password is stored encrypted
// under "ProtectedPassword"; a legacy plain "Password" line is read but never
// written. The file is replaced atomically and readable by its owner only.
//
// The functions are called on the main thread; they touch only the file and
// the settings passed in.
#pragma once

#include <cstddef>
#include <filesystem>
#include <functional>
#include <string>
#include <string_view>

#include "base/result.h"
#include "server/settings.h"

namespace controller {

// Receives operator-visible lines about the file (never the password).
using SettingsLogFunction = std::function<void(const std::string&)>;

// `folder`, then the program file's name upper-cased and cut before its first
// ".", then ".INI": ("/opt/x", "orderserver") gives /opt/x/ORDERSERVER.INI,
// "OrderServer.exe" gives ORDERSERVER.INI and "a.b.exe" gives A.INI.
// `program_file` may be a path; only its last component counts.
std::filesystem::path SettingsFileName(const std::filesystem::path& folder,
                                       std::string_view program_file);

// The largest settings file that is read; a larger one is refused.
inline constexpr std::size_t kMaxSettingsFileBytes = 1 << 20;

// What LoadSettings found.
enum class SettingsFileState {
  kRead,
  kMissing,
  // The file exists but could not be read (no permission, an I/O error, not a
  // regular file, larger than kMaxSettingsFileBytes). It holds the user's
  // settings all the same, so it must not be replaced by the defaults.
  kUnreadable,
};

// Reads `file` over `settings` and recomputes the forex session. A missing or
// unreadable file leaves `settings` untouched; an unreadable one is reported
// through `log` with the reason. A stored password that cannot be decoded is
// reported through `log` (with the decoder's message), leaves the password
// empty and changes nothing else.
SettingsFileState LoadSettings(const std::filesystem::path& file,
                               server::ControllerSettings& settings,
                               const SettingsLogFunction& log);

// Reads the text of a settings file over `settings` and recomputes the forex
// session (what LoadSettings does once the file is read).
void ApplySettingsText(std::string_view text, server::ControllerSettings& settings,
                       const SettingsLogFunction& log);

// The complete file text for `settings`, lines in key order, each ended by
// CR LF. The MBHost keys take the members as they are: the caller copies the
// broker views window's placement into them first.
std::string FormatSettings(const server::ControllerSettings& settings);

// Replaces `file` with FormatSettings(settings), mode 0600, through a
// temporary file in the same folder and a rename, so that a failure leaves the
// old file whole. Fails, with the system's reason, when the file could not be
// written.
base::Status SaveSettings(const std::filesystem::path& file,
                          const server::ControllerSettings& settings);

}  // namespace controller
