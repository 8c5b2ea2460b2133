/*
 * Gives the zone tests a uniquely named temporary folder with a TimeZone sub-folder, writes
 * serialized zone records into it at a chosen length, and removes the whole tree on destruction.
 */
#include "zone_test_support.h"

#include <unistd.h>

#include <fstream>
#include <stdexcept>
#include <vector>

namespace timeutil::testing {

ZoneFolder::ZoneFolder() {
  std::string pattern = (std::filesystem::temp_directory_path() / "zones-XXXXXX").string();
  std::vector<char> buffer(pattern.begin(), pattern.end());
  buffer.push_back('\0');
  // mkdtemp replaces the XXXXXX in place, so it needs a writable, NUL-terminated copy of the
  // pattern.
  if (!mkdtemp(buffer.data())) throw std::runtime_error("mkdtemp failed");
  root_ = buffer.data();
  std::filesystem::create_directory(root_ / "TimeZone");
}

ZoneFolder::~ZoneFolder() {
  std::error_code ec;
  std::filesystem::remove_all(root_, ec);
}

void ZoneFolder::Write(const std::string& file_name, const TimeZoneRecord& record,
                       std::size_t size) {
  const auto bytes = SerializeZoneRecord(record);
  std::ofstream out(root_ / "TimeZone" / file_name, std::ios::binary);
  // A size above the record's length pads with 'x'; a smaller one cuts the record short.
  for (std::size_t i = 0; i < size; ++i)
    out.put(i < bytes.size() ? static_cast<char>(bytes[i]) : 'x');
}

}  // namespace timeutil::testing
