// tzgen: writes the zone files from a readable table of zone rules.
//
//   tzgen TABLE FOLDER          writes one file per table line into FOLDER
//   tzgen --check TABLE FOLDER  compares FOLDER's files with what it would
//                               write; exit status 1 on any difference
//
// The table format is described at the top of tools/tzgen/us_zones.table.
// Each file holds the 172-byte zone record and nothing else.
#include <array>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <iterator>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "timeutil/zone_record.h"

namespace {

using timeutil::SystemTime;
using timeutil::TimeZoneRecord;

// The name becomes the file name inside the output folder, and the record is what
// SerializeZoneRecord turns into that file's bytes.
struct ZoneFile {
  std::string name;
  TimeZoneRecord record;
};

// Strips spaces, tabs and carriage returns from both ends, so tables with CRLF line endings read
// the same. A line of only whitespace becomes empty, and ReadTable skips it.
std::string Trim(const std::string& s) {
  const auto first = s.find_first_not_of(" \t\r");
  if (first == std::string::npos) return "";
  return s.substr(first, s.find_last_not_of(" \t\r") - first + 1);
}

// A trailing '|' does not produce an empty last column, because getline fails when nothing is left
// to read. So "a|b|" gives 2 columns.
std::vector<std::string> SplitColumns(const std::string& line) {
  std::vector<std::string> columns;
  std::stringstream in(line);
  std::string column;
  while (std::getline(in, column, '|')) columns.push_back(Trim(column));
  return columns;
}

// Returns the position plus `base`: months count from 1 and weekdays from 0. An unknown word
// throws, and ReadTable prefixes the error with the file and line.
int IndexOf(const std::string& word, const std::vector<std::string>& words, int base) {
  for (std::size_t i = 0; i < words.size(); ++i) {
    if (words[i] == word) return static_cast<int>(i) + base;
  }
  throw std::runtime_error("unknown word \"" + word + "\"");
}

// "Mar 2nd Sun 02:00" -> day-in-month date; "-" -> all zero.
SystemTime ParseChange(const std::string& text) {
  SystemTime date;
  if (text == "-") return date;
  std::stringstream in(text);
  std::string month, nth, weekday, time;
  // The time must be exactly "HH:MM". Non-digits make stoi throw, which also reaches ReadTable's
  // handler. For example, "Mar 2nd Sun 02:00" gives Month 3, Day 2, DayOfWeek 0, Hour 2 and Minute
  // 0, and "last" gives Day 5.
  if (!(in >> month >> nth >> weekday >> time) || time.size() != 5 || time[2] != ':') {
    throw std::runtime_error("bad change \"" + text + "\"");
  }
  date.Month = static_cast<std::uint16_t>(IndexOf(
      month, {"Jan", "Feb", "Mar", "Apr", "May", "Jun", "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"},
      1));
  date.Day = static_cast<std::uint16_t>(IndexOf(nth, {"1st", "2nd", "3rd", "4th", "last"}, 1));
  date.DayOfWeek = static_cast<std::uint16_t>(
      IndexOf(weekday, {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"}, 0));
  date.Hour = static_cast<std::uint16_t>(std::stoi(time.substr(0, 2)));
  date.Minute = static_cast<std::uint16_t>(std::stoi(time.substr(3, 2)));
  return date;
}

std::vector<ZoneFile> ReadTable(const std::string& path) {
  std::ifstream in(path);
  if (!in) throw std::runtime_error("cannot read " + path);
  std::vector<ZoneFile> files;
  std::string line;
  int number = 0;
  while (std::getline(in, line)) {
    ++number;
    const std::string trimmed = Trim(line);
    if (trimmed.empty() || trimmed[0] == '#') continue;
    const std::vector<std::string> c = SplitColumns(trimmed);
    try {
      if (c.size() != 9) throw std::runtime_error("expected 9 columns");
      ZoneFile file;
      // A number in column 1 is appended in brackets after going through stoi, so "07" gives "NAME
      // [7]". A column that is not a number throws.
      file.name = c[1] == "-" ? c[0] : c[0] + " [" + std::to_string(std::stoi(c[1])) + "]";
      file.record.Bias = std::stoi(c[2]);
      file.record.StandardBias = std::stoi(c[3]);
      file.record.DaylightBias = std::stoi(c[4]);
      file.record.StandardName = timeutil::ZoneRecordName(c[5]);
      file.record.DaylightName = timeutil::ZoneRecordName(c[6]);
      file.record.DaylightDate = ParseChange(c[7]);
      file.record.StandardDate = ParseChange(c[8]);
      // Month 0 comes only from "-", so this rejects a zone that gives one change date without the
      // other.
      if ((file.record.DaylightDate.Month == 0) != (file.record.StandardDate.Month == 0)) {
        throw std::runtime_error("both changes or neither must be given");
      }
      files.push_back(file);
    } catch (const std::exception& e) {
      // Line numbers count comments and blank lines too, because `number` is incremented before
      // they are skipped.
      throw std::runtime_error(path + ":" + std::to_string(number) + ": " + e.what());
    }
  }
  return files;
}

int Write(const std::vector<ZoneFile>& files, const std::filesystem::path& folder) {
  std::filesystem::create_directories(folder);
  for (const ZoneFile& file : files) {
    const auto bytes = timeutil::SerializeZoneRecord(file.record);
    // Truncating replaces any earlier file. If two table lines produce the same name, the later
    // record is the one written.
    std::ofstream out(folder / file.name, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()),
              static_cast<std::streamsize>(bytes.size()));
    if (!out) throw std::runtime_error("cannot write " + (folder / file.name).string());
  }
  return 0;
}

int Check(const std::vector<ZoneFile>& files, const std::filesystem::path& folder) {
  int differences = 0;
  for (const ZoneFile& file : files) {
    const auto expected = timeutil::SerializeZoneRecord(file.record);
    std::ifstream in(folder / file.name, std::ios::binary);
    const std::string actual((std::istreambuf_iterator<char>(in)),
                             std::istreambuf_iterator<char>());
    // A missing file reads as empty, so it fails the size test and is reported together with files
    // whose bytes differ.
    if (actual.size() != expected.size() ||
        !std::equal(expected.begin(), expected.end(), actual.begin(),
                    [](std::uint8_t e, char a) { return e == static_cast<std::uint8_t>(a); })) {
      std::cerr << "differs or missing: " << (folder / file.name).string() << "\n";
      ++differences;
    }
  }
  // A second pass counts every entry in the folder that the table does not name, subfolders
  // included. If the folder does not exist, the iterator throws, and main exits with 2.
  for (const auto& entry : std::filesystem::directory_iterator(folder)) {
    bool listed = false;
    for (const ZoneFile& file : files) listed = listed || entry.path().filename() == file.name;
    if (!listed) {
      std::cerr << "not in the table: " << entry.path().string() << "\n";
      ++differences;
    }
  }
  return differences == 0 ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) {
  try {
    const std::vector<std::string> args(argv + 1, argv + argc);
    // Exit status 2 covers usage and read or parse errors, while 1 comes only from Check finding
    // differences.
    if (args.size() == 3 && args[0] == "--check") return Check(ReadTable(args[1]), args[2]);
    if (args.size() == 2) return Write(ReadTable(args[0]), args[1]);
    std::cerr << "usage: tzgen [--check] TABLE FOLDER\n";
    return 2;
  } catch (const std::exception& e) {
    std::cerr << "tzgen: " << e.what() << "\n";
    return 2;
  }
}
