/*
 * Reads and writes the controller's settings file, a list of key=value lines. Reading splits the
 * text into lines and looks each known key up with ASCII case ignored, then applies it over the
 * settings already held; the password is handled apart and the forex session is recomputed last.
 * Writing formats the same key table in order and replaces the file through a temporary file in
 * the same folder, so a save that fails leaves the old file whole. One table entry carries both
 * how a key is read and how it is written.
 */
#include "controller/settings_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <exception>
#include <optional>
#include <system_error>
#include <utility>
#include <vector>

#include "base/ascii.h"
#include "base/file_text.h"
#include "controller/cipher.h"
#include "controller/setting_values.h"
#include "runtime/fast_lookup_table.h"

namespace controller {

namespace {

// The lines of the file as (key, value) pairs, in file order.
class SettingLines {
 public:
  // The stored views point into `text`, so the caller's text must outlive this object. A line ends
  // at "\r\n", "\r" or "\n". A line without '=' is skipped, and the value is everything after the
  // first '=': "a=b=c" gives key "a" and value "b=c". Neither keys nor values are trimmed.
  explicit SettingLines(std::string_view text) {
    // A byte order mark written by some editors is not part of the first key.
    if (text.starts_with("\xEF\xBB\xBF")) text.remove_prefix(3);
    while (!text.empty()) {
      const std::size_t end = text.find_first_of("\r\n");
      std::string_view line = text.substr(0, end);
      if (end == std::string_view::npos) {
        text = {};
      } else {
        const std::size_t next = text.compare(end, 2, "\r\n") == 0 ? end + 2 : end + 1;
        text.remove_prefix(next);
      }
      const std::size_t eq = line.find('=');
      if (eq != std::string_view::npos) {
        entries_.emplace_back(line.substr(0, eq), line.substr(eq + 1));
      }
    }
  }

  // The value of the first line whose key is `key` (ASCII case ignored);
  // empty when there is none.
  std::string_view Value(std::string_view key) const {
    // Later lines with the same key are ignored. A missing key and an empty value both give empty,
    // so every read rule treats them alike.
    for (const auto& [name, value] : entries_) {
      if (runtime::CompareTextNoCase(name, key) == 0) return value;
    }
    return {};
  }

 private:
  std::vector<std::pair<std::string_view, std::string_view>> entries_;
};

using runtime::EncodeTime;
using runtime::TDateTime;

bool IsOne(std::string_view v) { return v == "1"; }
// A missing key reads as true here, since the empty value is not "0"; IsOne reads it as false.
bool IsNotZero(std::string_view v) { return v != "0"; }
// Empty reads as true, any other text is true only when it is "1".
bool IsOneOrEmpty(std::string_view v) { return v.empty() || v == "1"; }

// Missing or malformed text, such as "abc" or "5.0", gives the fallback.
std::int32_t IntegerOr(std::string_view v, std::int32_t fallback) {
  return ParseSettingInteger(v).value_or(fallback);
}

// Only the time of day is kept: "1.5" reads as noon, 0.5.
TDateTime TimeOfDayOr(std::string_view v, TDateTime fallback) {
  const std::optional<double> number = ParseSettingNumber(v);
  return number ? TimeOfDay(*number) : fallback;
}

std::string Flag(bool b) { return b ? "1" : "0"; }
std::string Integer(std::int32_t n) { return std::to_string(n); }

// One key of the file: how it is read over the settings and the value text it
// is written with (empty: no line). Keys are listed in the order they are
// written.
struct KeyRule {
  std::string_view key;
  // Null means the loop in ApplySettingsText skips the key; ProtectedPassword is read by
  // ReadPassword instead.
  void (*read)(std::string_view value, server::ControllerSettings& s);
  std::string (*write)(const server::ControllerSettings& s);
};

using S = server::ControllerSettings;
using V = std::string_view;

// Every read rule but PingSite assigns its field whether or not the key is present, so a missing
// key sets the rule's fallback rather than keeping the value held. Username is stored upper-cased.
const KeyRule kKeyRules[] = {
    {"Username", [](V v, S& s) { s.Username = base::UpperAscii(v); },
     [](const S& s) { return s.Username; }},
    // The password ("Password", then "ProtectedPassword") is read by ReadPassword.
    {"ProtectedPassword", nullptr, [](const S& s) { return ProtectPassword(s.Password); }},
    {"ReconnectTimer", [](V v, S& s) { s.ReconnectTimer = IntegerOr(v, 5); },
     [](const S& s) { return Integer(s.ReconnectTimer); }},
    {"ReconnectExceptionStart",
     [](V v, S& s) { s.ReconnectExceptionStart = TimeOfDayOr(v, EncodeTime(23, 50, 0, 0)); },
     [](const S& s) { return FormatTimeOfDay(s.ReconnectExceptionStart); }},
    {"ReconnectExceptionEnd",
     [](V v, S& s) { s.ReconnectExceptionEnd = TimeOfDayOr(v, EncodeTime(0, 10, 0, 0)); },
     [](const S& s) { return FormatTimeOfDay(s.ReconnectExceptionEnd); }},
    {"ReconnectPermExceptionStart",
     [](V v, S& s) { s.ReconnectPermExceptionStart = TimeOfDayOr(v, EncodeTime(5, 45, 0, 0)); },
     [](const S& s) { return FormatTimeOfDay(s.ReconnectPermExceptionStart); }},
    {"ReconnectPermExceptionEnd",
     [](V v, S& s) { s.ReconnectPermExceptionEnd = TimeOfDayOr(v, EncodeTime(7, 30, 0, 0)); },
     [](const S& s) { return FormatTimeOfDay(s.ReconnectPermExceptionEnd); }},
    {"AcceptOrders", [](V v, S& s) { s.AcceptOrders = IsOne(v); },
     [](const S& s) { return Flag(s.AcceptOrders); }},
    {"AutoConnect", [](V v, S& s) { s.AutoConnect = IsOne(v); },
     [](const S& s) { return Flag(s.AutoConnect); }},
    {"UsePing", [](V v, S& s) { s.UsePing = IsOne(v); },
     [](const S& s) { return Flag(s.UsePing); }},
    {"PingSite",
     [](V v, S& s) {
       // An empty or missing PingSite leaves the site already held.
       if (!v.empty()) s.PingSite = v;
     },
     [](const S& s) { return s.PingSite; }},
    {"ForceReconnectPermServer", [](V v, S& s) { s.ForceReconnectPermServer = IsNotZero(v); },
     [](const S& s) { return Flag(s.ForceReconnectPermServer); }},
    {"ForceReconnectOrderServer", [](V v, S& s) { s.ForceReconnectOrderServer = IsNotZero(v); },
     [](const S& s) { return Flag(s.ForceReconnectOrderServer); }},
    {"ForceReconnectQuoteServer", [](V v, S& s) { s.ForceReconnectQuoteServer = IsNotZero(v); },
     [](const S& s) { return Flag(s.ForceReconnectQuoteServer); }},
    {"StopToStopLimit", [](V v, S& s) { s.StopToStopLimit = IsOne(v); },
     [](const S& s) { return Flag(s.StopToStopLimit); }},
    {"Route", [](V v, S& s) { s.Route = v; }, [](const S& s) { return s.Route; }},
    {"ShowNavigator", [](V v, S& s) { s.ShowNavigator = IsOneOrEmpty(v); },
     [](const S& s) { return Flag(s.ShowNavigator); }},
    {"UsePCTimestamp", [](V v, S& s) { s.UsePCTimestamp = IsOneOrEmpty(v); },
     [](const S& s) { return Flag(s.UsePCTimestamp); }},
    {"MBForexStartTimeHour", [](V v, S& s) { s.MBForexStartTimeHour = IntegerOr(v, 16); },
     [](const S& s) { return Integer(s.MBForexStartTimeHour); }},
    {"MBForexStartTimeMinute", [](V v, S& s) { s.MBForexStartTimeMinute = IntegerOr(v, 30); },
     [](const S& s) { return Integer(s.MBForexStartTimeMinute); }},
    {"MBForexEndTimeHour", [](V v, S& s) { s.MBForexEndTimeHour = IntegerOr(v, 18); },
     [](const S& s) { return Integer(s.MBForexEndTimeHour); }},
    {"MBForexEndTimeMinute", [](V v, S& s) { s.MBForexEndTimeMinute = IntegerOr(v, 30); },
     [](const S& s) { return Integer(s.MBForexEndTimeMinute); }},
    {"MBForexTIFAuto", [](V v, S& s) { s.MBForexTIFAuto = IsNotZero(v); },
     [](const S& s) { return Flag(s.MBForexTIFAuto); }},
    {"MBOrdersOnHoldDuringDisconnect",
     [](V v, S& s) { s.MBOrdersOnHoldDuringDisconnect = IsNotZero(v); },
     [](const S& s) { return Flag(s.MBOrdersOnHoldDuringDisconnect); }},
    {"MBForexAutoPriceFilter", [](V v, S& s) { s.MBForexAutoPriceFilter = IsNotZero(v); },
     [](const S& s) { return Flag(s.MBForexAutoPriceFilter); }},
    {"MBHostTop", [](V v, S& s) { s.MBHostTop = IntegerOr(v, 0); },
     [](const S& s) { return Integer(s.MBHostTop); }},
    {"MBHostLeft", [](V v, S& s) { s.MBHostLeft = IntegerOr(v, 0); },
     [](const S& s) { return Integer(s.MBHostLeft); }},
    {"MBHostWidth", [](V v, S& s) { s.MBHostWidth = IntegerOr(v, 0); },
     [](const S& s) { return Integer(s.MBHostWidth); }},
    {"MBHostHeight", [](V v, S& s) { s.MBHostHeight = IntegerOr(v, 0); },
     [](const S& s) { return Integer(s.MBHostHeight); }},
    {"UseInternetReferenceTime", [](V v, S& s) { s.UseInternetReferenceTime = IsOneOrEmpty(v); },
     [](const S& s) { return Flag(s.UseInternetReferenceTime); }},
};

// A non-empty plain "Password" line wins; otherwise "ProtectedPassword" is
// decoded. A stored value that cannot be decoded leaves the password empty
// and is reported with the decoder's message, never with the value.
void ReadPassword(const SettingLines& lines, server::ControllerSettings& s,
                  const SettingsLogFunction& log) {
  const std::string_view plain = lines.Value("Password");
  if (!plain.empty()) {
    s.Password = plain;
    return;
  }
  std::string failure;
  try {
    std::optional<std::string> password = UnprotectPassword(lines.Value("ProtectedPassword"));
    if (password) {
      s.Password = std::move(*password);
      return;
    }
    // A decoder that answers nothing is reported with the fixed base64 format message, since it
    // gives no message of its own.
    failure = kBase64FormatError;
  } catch (const std::exception& e) {
    failure = e.what();
  }
  // Clearing matters because `s` may already hold a password; without it, a failed decode would
  // keep the old one.
  s.Password.clear();
  if (log) log(failure);
}

// Repeats write until every byte is out, because write may take only part of the data. A call
// interrupted by a signal is retried, and any other error returns false with errno left set for
// the caller.
bool WriteAll(int fd, std::string_view data) {
  while (!data.empty()) {
    const ssize_t n = ::write(fd, data.data(), data.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    data.remove_prefix(static_cast<std::size_t>(n));
  }
  return true;
}

}  // namespace

std::filesystem::path SettingsFileName(const std::filesystem::path& folder,
                                       std::string_view program_file) {
  // Takes the program file's name up to its first '.', upper-cased, plus ".INI":
  // "/opt/app/server.bin" with folder "/etc" gives "/etc/SERVER.INI". A name with no '.' is used
  // whole.
  std::string name = std::filesystem::path(program_file).filename().string();
  name = base::UpperAscii(name.substr(0, name.find('.')));
  return folder / (name + ".INI");
}

SettingsFileState LoadSettings(const std::filesystem::path& file,
                               server::ControllerSettings& settings,
                               const SettingsLogFunction& log) {
  // The read is capped at kMaxSettingsFileBytes. A missing file returns without logging, and on
  // every failure `settings` is left as it was.
  const base::FileText read = base::ReadFileText(file, kMaxSettingsFileBytes);
  if (read.outcome == base::FileText::Outcome::kMissing) return SettingsFileState::kMissing;
  if (!read.ok()) {
    if (log) {
      log("The settings file " + read.problem +
          "; the defaults are used and the file is left as it is");
    }
    return SettingsFileState::kUnreadable;
  }
  ApplySettingsText(read.text, settings, log);
  return SettingsFileState::kRead;
}

void ApplySettingsText(std::string_view text, server::ControllerSettings& settings,
                       const SettingsLogFunction& log) {
  const SettingLines lines(text);
  // The password is read before the table, which has no read rule for it.
  ReadPassword(lines, settings, log);
  for (const KeyRule& rule : kKeyRules) {
    if (rule.read) rule.read(lines.Value(rule.key), settings);
  }
  // Runs after every key is read, so it sees the forex hour and minute values just applied.
  settings.RecomputeForexSession();
}

std::string FormatSettings(const server::ControllerSettings& settings) {
  std::string text;
  for (const KeyRule& rule : kKeyRules) {
    const std::string value = rule.write(settings);
    // An empty value writes no line, so an empty Route or Username is absent from the file and
    // reads back empty.
    if (value.empty()) continue;
    text.append(rule.key).append("=").append(value).append("\r\n");
  }
  return text;
}

base::Status SaveSettings(const std::filesystem::path& file,
                          const server::ControllerSettings& settings) {
  const std::string text = FormatSettings(settings);
  // The temporary file sits in the target's folder, so the final rename stays within one
  // filesystem and replaces the file in one step. mkstemp fills in "XXXXXX" and writes the chosen
  // name back into `temp`, which the rename and unlink then use.
  std::string temp = (file.parent_path() / ("." + file.filename().string() + ".XXXXXX")).string();
  // mkstemp creates the file with mode 0600 whatever the umask; the explicit
  // fchmod keeps that true should the call ever change.
  const int fd = ::mkstemp(temp.data());
  if (fd < 0) return base::Error(std::strerror(errno));
  // The data is flushed to disk before the rename, so the file's name never points at a partly
  // written file. errno is captured at once, before close can change it, and a close error counts
  // only when nothing failed earlier.
  bool ok = ::fchmod(fd, S_IRUSR | S_IWUSR) == 0 && WriteAll(fd, text) && ::fsync(fd) == 0;
  int error = ok ? 0 : errno;
  if (::close(fd) != 0 && ok) {
    ok = false;
    error = errno;
  }
  if (ok && ::rename(temp.c_str(), file.c_str()) != 0) {
    ok = false;
    error = errno;
  }
  // On any failure the temporary file is removed and the existing settings file is untouched.
  if (!ok) {
    ::unlink(temp.c_str());
    return base::Error(std::strerror(error));
  }
  // Make the rename itself durable; a failure here loses nothing already written.
  const std::string folder = file.parent_path().empty() ? "." : file.parent_path().string();
  const int dir = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dir >= 0) {
    ::fsync(dir);
    ::close(dir);
  }
  return base::Status::Ok();
}

}  // namespace controller
