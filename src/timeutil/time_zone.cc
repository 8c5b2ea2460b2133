/*
 * Builds zone rules from zone files and says which rule is in force at a given moment.
 * LoadZoneFiles lists the regular files of the TimeZone folder in sorted order and parses each
 * record, dropping records whose dates are unusable. It splits each file name into zone name and
 * first year and hands the rule to the zone that the TimeZoneList finds or creates for that name.
 * InsertRule keeps each zone's rules newest first, and RuleForDate and RuleForYear rely on that
 * order. TransitionDate turns a rule's date field into a moment of a given year.
 */
#include "timeutil/time_zone.h"

#include <algorithm>
#include <charconv>
#include <filesystem>
#include <span>
#include <stdexcept>

#include "base/file_text.h"
#include "base/swallowed_failure.h"
#include "runtime/fast_lookup_table.h"

namespace timeutil {
namespace {

// Offsets are kept in days, the unit of TDateTime, so a bias of 300 minutes becomes 300 / 1440 =
// 0.2083 days.
constexpr double kMinutesPerDay = 1440.0;

// Strips every byte up to 0x20 from both ends; the unsigned cast keeps bytes above 0x7F from
// reading as negative and being stripped as well.
std::string_view TrimBlanks(std::string_view s) {
  while (!s.empty() && static_cast<unsigned char>(s.front()) <= ' ') s.remove_prefix(1);
  while (!s.empty() && static_cast<unsigned char>(s.back()) <= ' ') s.remove_suffix(1);
  return s;
}

// Changes only a..z, so non-ASCII bytes pass unchanged and the length of the text never changes.
char AsciiUpper(char c) { return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c; }

// Day of week as the zone records count it: 0 = Sunday .. 6 = Saturday.
int RecordDayOfWeek(TDateTime day) { return runtime::DayOfWeek(day) - 1; }

}  // namespace

// FirstDate is left 0 for a year EncodeDate cannot take (only 1..9999 is encoded), a yearless rule
// included.
TasTimeZone::TasTimeZone(const TimeZoneRecord& record, std::int32_t first_year)
    : Record(record),
      FirstYear(first_year),
      FirstDate(first_year >= 1 && first_year <= 9999
                    ? static_cast<std::int32_t>(runtime::EncodeDate(first_year, 1, 1))
                    : 0),
      // Summed as doubles: a zone file may hold any 32-bit biases, and their
      // sum must not overflow.
      StandardOffset((static_cast<double>(record.Bias) + record.StandardBias) / kMinutesPerDay),
      DaylightOffset((static_cast<double>(record.Bias) + record.DaylightBias) / kMinutesPerDay),
      BaseOffset(record.Bias / kMinutesPerDay),
      HasDaylight(record.StandardDate.Month != 0) {}

// Runs the same checks as HasUsableDates, so a record that never passed that test throws here
// instead of encoding a bad date.
TDateTime TransitionDate(const SystemTime& f, int year) {
  if (f.Month < 1 || f.Month > 12 || f.Hour > 23 || f.Minute > 59 || f.Second > 59 ||
      f.Milliseconds > 999) {
    throw std::invalid_argument("zone rule date has no valid month or time of day");
  }
  const TDateTime time_of_day = runtime::EncodeTime(f.Hour, f.Minute, f.Second, f.Milliseconds);
  if (f.Year != 0) {
    if (f.Year > 9999 || f.Day < 1 || f.Day > runtime::DaysInMonth(f.Year, f.Month)) {
      throw std::invalid_argument("zone rule date is not a calendar date");
    }
    return runtime::EncodeDate(f.Year, f.Month, f.Day) + time_of_day;
  }
  if (f.Day < 1 || f.Day > 5 || f.DayOfWeek > 6) {
    throw std::invalid_argument("zone rule date names no weekday of the month");
  }
  // Checked only after the absolute form has returned, so an absolute date is answered for any
  // `year`.
  if (year < 1 || year > 9999) throw std::invalid_argument("year out of range");
  TDateTime day;
  // Day 5 means the last such weekday, found by walking back from the month's last day: for the
  // last Sunday of October 2023, 31 October is a Tuesday, so two steps back give 29 October.
  if (f.Day == 5) {
    day = runtime::EncodeDate(year, f.Month, runtime::DaysInMonth(year, f.Month));
    while (RecordDayOfWeek(day) != f.DayOfWeek) day -= 1;
  } else {
    // Walks forward to the first such weekday, which falls by the 7th, then adds whole weeks, so
    // Day 4 lands by the 28th: for the second Sunday of March 2024, 1 March is a Friday, two steps
    // give 3 March, and one week more gives 10 March.
    day = runtime::EncodeDate(year, f.Month, 1);
    while (RecordDayOfWeek(day) != f.DayOfWeek) day += 1;
    day += (f.Day - 1) * 7;
  }
  return day + time_of_day;
}

// Keeps Rules in descending FirstYear: the new rule goes before the first rule that is not newer,
// or replaces it when the years are equal; with rules [2007, 1987], a 1990 rule goes between them
// and a second 2007 rule replaces the first.
void TasTimeZoneInformation::InsertRule(std::unique_ptr<TasTimeZone> rule) {
  // A yearless rule is taken only into an empty zone; in any other case it is dropped.
  if (rule->FirstYear == 0) {
    if (Rules.empty()) Rules.push_back(std::move(rule));
    return;
  }
  for (auto it = Rules.begin(); it != Rules.end(); ++it) {
    if ((*it)->FirstYear > rule->FirstYear) continue;
    if ((*it)->FirstYear == rule->FirstYear) {
      *it = std::move(rule);
    } else {
      Rules.insert(it, std::move(rule));
    }
    return;
  }
  Rules.push_back(std::move(rule));
}

// Because the rules run newest first, the first rule whose FirstDate is not after t is the newest
// that has begun; a lone rule answers every t, even one before its own start.
const TasTimeZone& TasTimeZoneInformation::RuleForDate(TDateTime t) const {
  if (Rules.size() == 1) return *Rules.front();
  for (const auto& rule : Rules) {
    if (rule->FirstDate <= t) return *rule;
  }
  return *Rules.back();
}

const TasTimeZone& TasTimeZoneInformation::RuleForYear(int year) const {
  if (Rules.size() == 1) return *Rules.front();
  for (const auto& rule : Rules) {
    if (rule->FirstYear <= year) return *rule;
  }
  return *Rules.back();
}

// Together with is_transparent, this lets Find look up a string_view without building a
// std::string.
bool TimeZoneList::NoCaseLess::operator()(std::string_view a, std::string_view b) const {
  return runtime::CompareTextNoCase(a, b) < 0;
}

TasTimeZoneInformation* TimeZoneList::Find(std::string_view name) const {
  auto it = zones_.find(name);
  return it == zones_.end() ? nullptr : it->second.get();
}

// Looking up first means "NEW YORK" and "New York" share one zone, which keeps the spelling it was
// first added with.
TasTimeZoneInformation& TimeZoneList::FindOrAdd(const std::string& name) {
  if (TasTimeZoneInformation* zone = Find(name)) return *zone;
  return Add(std::make_unique<TasTimeZoneInformation>(name));
}

// The old entry must be erased first because emplace leaves an existing key's value in place;
// erasing destroys that zone and its rules, so references taken to it earlier no longer hold.
TasTimeZoneInformation& TimeZoneList::Add(std::unique_ptr<TasTimeZoneInformation> zone) {
  auto it = zones_.find(zone->Name);
  if (it != zones_.end()) zones_.erase(it);
  std::string key = zone->Name;
  return *zones_.emplace(std::move(key), std::move(zone)).first->second;
}

// Splits at the first '[' and the next ']'. Without both, the whole name, untrimmed, is the zone
// with year 0. Otherwise the trimmed text before '[' is the zone, and the year is set only when
// the bracket text is an integer that fills it, so "Chicago [x]" gives year 0.
ZoneFileName ParseZoneFileName(std::string_view file_name) {
  const auto open = file_name.find('[');
  const auto close = open == std::string_view::npos ? open : file_name.find(']', open + 1);
  if (close == std::string_view::npos) return {std::string(file_name), 0};
  ZoneFileName parsed{std::string(TrimBlanks(file_name.substr(0, open))), 0};
  const std::string_view digits = TrimBlanks(file_name.substr(open + 1, close - open - 1));
  std::int32_t year = 0;
  auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), year);
  if (ec == std::errc() && end == digits.data() + digits.size()) parsed.FirstYear = year;
  return parsed;
}

std::string TimeZoneFolder(const std::string& program_folder) {
  static constexpr std::string_view kMarker = "RIRORUZE";
  std::string upper(program_folder);
  std::transform(upper.begin(), upper.end(), upper.begin(), AsciiUpper);
  // Upper-casing keeps the length, so the index found in `upper` is also valid in the original
  // spelling.
  const auto at = upper.find(kMarker);
  if (at == std::string::npos) return program_folder;
  // Only the marker is matched without case; the rest of the path keeps its
  // own spelling, because this file system tells case apart.
  return program_folder.substr(0, at) + "CONFIG";
}

int LoadZoneFiles(const std::string& folder, TimeZoneList& list) {
  namespace fs = std::filesystem;
  std::error_code ec;
  const fs::path zone_folder = fs::path(folder) / "TimeZone";
  if (!fs::is_directory(zone_folder, ec)) return 0;

  std::vector<fs::path> files;
  // Failures to list the folder go to ec instead of throwing; a failure stops the listing, and the
  // files already seen are still loaded.
  for (fs::directory_iterator it(zone_folder, ec), end; !ec && it != end; it.increment(ec)) {
    if (it->is_regular_file(ec)) files.push_back(it->path());
  }
  // The fixed order decides conflicts: of two files with the same zone and year, the later one
  // replaces the earlier.
  std::sort(files.begin(), files.end(), [](const fs::path& a, const fs::path& b) {
    return runtime::CompareTextNoCase(a.native(), b.native()) < 0;
  });

  int loaded = 0;
  for (const fs::path& file : files) {
    const base::FileText content = base::ReadFileText(file, kMaxZoneFileBytes);
    // Only a refused read is recorded; text shorter than a record is parsed to nullopt and skipped
    // without a record.
    if (content.outcome == base::FileText::Outcome::kRefused) {
      base::RecordFailure("zone file", content.problem);
      continue;
    }
    const std::optional<TimeZoneRecord> record = ParseZoneRecord(
        std::span(reinterpret_cast<const std::uint8_t*>(content.text.data()), content.text.size()));
    // A rule whose transitions cannot be computed would fail at every
    // conversion; it is left out like an unreadable file.
    if (!record || !HasUsableDates(*record)) continue;
    const ZoneFileName name = ParseZoneFileName(file.filename().string());
    list.FindOrAdd(name.Zone).InsertRule(std::make_unique<TasTimeZone>(*record, name.FirstYear));
    // Counts every rule handed to InsertRule, including rules it drops or replaces.
    ++loaded;
  }
  return loaded;
}

}  // namespace timeutil
