// Pad mode names: one word table for reading and writing, and the two readings of
// game.toml and settings.toml, which differ only in how they take "hybrid".
#include "runtime/config/pad_mode_names.h"

#include <stdexcept>

#include "runtime/config/config_text.h"

namespace PSXVarnV4 {

static constexpr ConfigWord kPadModeWordList[] = {{"analog", kPadModeAnalog}, {"digital", kPadModeDigital},
                                                  {"hybrid", kPadModeAnalog}};
const WordMap kPadModeWords{kPadModeWordList, "analog", nullptr, true};

int32_t pad_mode_from_string(const std::string &text, int32_t fallback) {
  if (ascii_lower(text) == "hybrid")
    throw std::runtime_error(
        "[controller] pad mode \"hybrid\" is not selectable. Hybrid is a game-owned mod policy, not a game.toml "
        "value. Use \"analog\" or \"digital\" here.");
  return pad_mode_from_settings_string(text, fallback);
}

int32_t pad_mode_from_settings_string(const std::string &text, int32_t fallback) {
  int32_t code = fallback;
  word_value(kPadModeWords, text, &code);
  return code;
}

std::string pad_mode_to_string(int32_t code) { return word_text(kPadModeWords, code); }

}  // namespace PSXVarnV4
