// input.ini: any text gives button maps whose every source is a gamepad button or axis
// SDL2 has, a deadzone within 0..32767, and the file left as it was.
#include <string>

#include "runtime/config/input_config.h"
#include "runtime/platform/sdl/plat_sdl_gamepad.h"
#include "tests/fuzz/fuzz_support.h"

static void check_map(const ButtonMap &map) {
  for (const PsxButtonMap &row : map)
    for (const ControllerSource &s : row.sources) {
      FUZZ_CHECK(s.kind >= kSourceButton && s.kind <= kSourceAxisMinus);
      FUZZ_CHECK(s.index < (uint32_t)(s.kind == kSourceButton ? kPlatGamepadButtonCount : kPlatGamepadAxisCount));
    }
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  const std::string path = fuzz_write("input/input.ini", data, size);
  input_config_load((fuzz_dir() + "/input/").c_str());
  FUZZ_CHECK(input_config_deadzone() >= 0 && input_config_deadzone() <= 32767);
  check_map(controller_map);
  // Per-device maps named in the text (any section header's GUID part).
  const std::string text(reinterpret_cast<const char *>(data), size);
  for (size_t at = text.find("mapping."); at != std::string::npos; at = text.find("mapping.", at + 1)) {
    const size_t end = text.find(']', at);
    if (end != std::string::npos) check_map(input_config_map_for(text.substr(at + 8, end - at - 8).c_str()));
  }
  FUZZ_CHECK(fuzz_read(path) == text);
  return 0;
}
