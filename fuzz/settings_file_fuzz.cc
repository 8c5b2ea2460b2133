// The settings file's reader on any text: it must neither crash nor misread
// memory, and what it reads must be written so that it reads back the same.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "controller/settings_file.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  server::ControllerSettings settings;
  controller::ApplySettingsText(std::string_view(reinterpret_cast<const char*>(data), size),
                                settings, [](const std::string&) {});
  const std::string written = controller::FormatSettings(settings);
  server::ControllerSettings again;
  controller::ApplySettingsText(written, again, {});
  if (controller::FormatSettings(again) != written) __builtin_trap();
  return 0;
}
