// The time-server list ("NIST.ini") on any text: every server named is a
// non-empty text without surrounding blanks and without a ",".
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "timeutil/reference_time.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  for (const std::string& server :
       timeutil::ParseServerList(std::string_view(reinterpret_cast<const char*>(data), size))) {
    if (server.empty() || server.find(',') != std::string::npos ||
        static_cast<unsigned char>(server.front()) <= ' ' ||
        static_cast<unsigned char>(server.back()) <= ' ') {
      __builtin_trap();
    }
  }
  return 0;
}
