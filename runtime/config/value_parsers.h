// Value parsers shared by the game.toml and settings.toml readers: internal resolution
// names and line counts, "W:H" aspect ratios, numbers that may be integer or float, and
// the words of the [video] settings both files share.
#pragma once
#include <cstdint>
#include <span>
#include <string>
#include <toml.hpp>

// One named internal resolution: the word configuration files use, the label shown, and
// the code (1 native, -1 match the display, else output lines).
struct PsxIrPreset {
  const char *key;
  const char *label;
  int32_t lines;
};
extern const PsxIrPreset k_psx_ir_presets[8];

// A preset key of any ASCII letter case, or a plain decimal line count 2..8640. Writes
// *out and returns non-zero on success; a null or empty text fails.
int value_parsers_ir_parse(const char *text, int32_t *out);

namespace PSXVarnV4 {

// "W:H" with W and H in 1..99, no narrower than 4:3 and no wider than 32:9. Writes w and
// h only on success.
bool parse_aspect_ratio(const std::string &text, int32_t &w, int32_t &h);

// The key's value as a double: a float as it is, an integer converted; any other type
// throws the TOML library's type error. The caller has checked that the key exists.
double toml_number(const toml::value &table, const std::string &key);

// An internal resolution value (internal_resolution, dynamic_resolution_min): an integer
// 2..8640 or a text value_parsers_ir_parse accepts. Writes *out only on success.
bool toml_internal_resolution(const toml::value &value, int32_t *out);

// A scanline strength limited into 0.0..1.0; not-a-number takes the lower limit.
double scanline_strength_limited(double strength);

// A word of an enumerated setting and the number stored for it.
struct ConfigWord {
  const char *text;
  int32_t value;
};

// The words of one enumerated setting, read and written through the same table. The
// readers take any listed word, exactly or, with `any_case` (words listed in lower
// case), in any ASCII letter case; the writer writes the first word listed for a value,
// `negative` for a negative value that has no word of its own (when given), and `other`
// for any other value without one.
struct WordMap {
  std::span<const ConfigWord> words;
  const char *other = nullptr;
  const char *negative = nullptr;
  bool any_case = false;
};

// The number of `text` in `map`. Writes *out only when found.
bool word_value(const WordMap &map, const std::string &text, int32_t *out);
// The word written for `value` (null only for a map without `other`).
const char *word_text(const WordMap &map, int32_t value);

// The words of the [video] settings that game.toml and settings.toml share.
inline constexpr ConfigWord kRendererWordList[] = {{"software", 0}, {"opengl", 1}, {"vulkan", 2}};
inline constexpr WordMap kRendererWords{kRendererWordList, "software"};
inline constexpr ConfigWord kTextureFilterWordList[] = {{"nearest", 0}, {"bilinear", 1}, {"xbr", 3}};
inline constexpr WordMap kTextureFilterWords{kTextureFilterWordList, "bilinear"};
inline constexpr ConfigWord kFmvFilterWordList[] = {{"nearest", 0}, {"bilinear", 1}, {"sharp", 2}, {"bicubic", 3}};
inline constexpr WordMap kFmvFilterWords{kFmvFilterWordList, "bicubic"};
inline constexpr ConfigWord kCrtFilterWordList[] = {{"raw", 0}, {"crt", 1}, {"composite", 2}, {"trinitron", 3}};
inline constexpr WordMap kCrtFilterWords{kCrtFilterWordList, "raw"};
// "immediate" and "on" come first: they are the spellings written for 0 and 1.
inline constexpr ConfigWord kVsyncWordList[] = {{"immediate", 0}, {"off", 0},      {"on", 1},
                                                {"vsync", 1},     {"adaptive", -1}, {"vrr", 2}};
inline constexpr WordMap kVsyncWords{kVsyncWordList, "on", "adaptive"};

}  // namespace PSXVarnV4
