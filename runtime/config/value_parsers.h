// Value parsers shared by the game.toml and settings.toml readers: internal resolution
// names and line counts, "W:H" aspect ratios and numbers that may be integer or float.
#pragma once
#include <cstdint>
#include <string>

#include <toml.hpp>

// One named internal resolution: the word settings files use, the label shown, and the
// code (1 native, -1 match the display, else output lines).
struct PsxIrPreset {
  const char *key;
  const char *label;
  int32_t lines;
};
extern const PsxIrPreset k_psx_ir_presets[8];

// A preset key (any ASCII case) or a plain decimal line count 2..8640. Writes *out only
// on success; returns non-zero on success. A null text fails.
int psx_ir_parse(const char *text, int32_t *out);

namespace PSXVarnV4 {

// "W:H" with W and H in 1..99, not narrower than 4:3 nor wider than 32:9. Writes *w and
// *h only on success.
bool parse_aspect_ratio(const std::string &text, int32_t *w, int32_t *h);

// The key's value as a double: a float as it is, an integer converted; any other type
// throws the TOML library's type error. The caller has checked that the key exists.
double toml_number(const toml::value &table, const std::string &key);

}  // namespace PSXVarnV4
