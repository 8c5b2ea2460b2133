// Base64 and the password cipher on any input: decoding never crashes or
// misreads memory, a decoded text encodes back to a text that decodes the
// same, and every byte string survives protection and its inverse.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "controller/cipher.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view input(reinterpret_cast<const char*>(data), size);

  if (const std::optional<std::string> decoded = controller::Base64Decode(input)) {
    if (controller::Base64Decode(controller::Base64Encode(*decoded)) != decoded) __builtin_trap();
  }
  if (controller::Base64Decode(controller::Base64Encode(input)) != std::string(input)) {
    __builtin_trap();
  }
  (void)controller::UnprotectPassword(input);
  const std::optional<std::string> back =
      controller::UnprotectPassword(controller::ProtectPassword(input));
  if (!back || *back != input) __builtin_trap();
  return 0;
}
