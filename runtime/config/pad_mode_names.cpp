// Pad mode names: one reading for game.toml and one for settings.toml, differing only
// in how they take "hybrid".
#include "runtime/config/pad_mode_names.h"

#include <stdexcept>

#include "runtime/config/config_text.h"

namespace PSXVarnV4 {

// 0 when the text is not one of the two selectable names.
static int32_t selectable_pad_mode(const std::string &lower) {
  if (lower == "digital") return kPadModeDigital;
  if (lower == "analog") return kPadModeAnalog;
  return 0;
}

int32_t pad_mode_from_string(const std::string &text, int32_t fallback) {
  std::string lower = ascii_lower(text);
  if (lower == "hybrid")
    throw std::runtime_error(
        "[controller] pad mode \"hybrid\" is not selectable. Hybrid is a game-owned mod policy, not a game.toml "
        "value. Use \"analog\" or \"digital\" here.");
  int32_t code = selectable_pad_mode(lower);
  return code ? code : fallback;
}

int32_t pad_mode_from_settings_string(const std::string &text, int32_t fallback) {
  std::string lower = ascii_lower(text);
  if (lower == "hybrid") return kPadModeAnalog;
  int32_t code = selectable_pad_mode(lower);
  return code ? code : fallback;
}

std::string pad_mode_to_string(int32_t code) { return code == kPadModeDigital ? "digital" : "analog"; }

}  // namespace PSXVarnV4
