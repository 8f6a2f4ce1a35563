// Controller pad mode names of game.toml and settings.toml and their codes.
#pragma once
#include <cstdint>
#include <string>

#include "runtime/config/value_parsers.h"

namespace PSXVarnV4 {

constexpr int32_t kPadModeAnalog = 1;
constexpr int32_t kPadModeDigital = 2;

// The pad mode words, in any letter case; "hybrid" reads as analog where it is accepted,
// and every code but digital is written "analog".
extern const WordMap kPadModeWords;

// game.toml's reading: "digital" 2, "analog" 1 (any letter case), anything else the
// fallback; "hybrid" throws std::runtime_error (it is the game's mod policy, not a value).
int32_t pad_mode_from_string(const std::string &text, int32_t fallback);
// settings.toml's reading: the same, except that "hybrid" reads as analog.
int32_t pad_mode_from_settings_string(const std::string &text, int32_t fallback);
// "digital" for 2, "analog" for every other code.
std::string pad_mode_to_string(int32_t code);

}  // namespace PSXVarnV4
