// Value parsers shared by the game.toml and settings.toml readers.
#include "runtime/config/value_parsers.h"

#include <stdexcept>

#include "runtime/config/config_text.h"

// Keys stay in lower case because value_parsers_ir_parse lowers the input before comparing. The
// codes 1 and -1 can only come from this table, since the digit path refuses signs and values
// below 2.
const PsxIrPreset k_psx_ir_presets[8] = {
    {"native", "Native", 1}, {"720p", "720p", 720}, {"1080p", "1080p", 1080}, {"1440p", "1440p", 1440},
    {"4k", "4K", 2160},      {"5k", "5K", 2880},    {"8k", "8K", 4320},       {"display", "Match display", -1},
};

int value_parsers_ir_parse(const char *text, int32_t *out) {
  if (!text || !text[0]) return 0;
  const std::string lower = PSXVarnV4::ascii_lower(text);
  for (const PsxIrPreset &p : k_psx_ir_presets)
    if (lower == p.key) {
      *out = p.lines;
      return 1;
    }
  int32_t v = 0;
  for (const char *c = text; *c; c++) {
    if (*c < '0' || *c > '9') return 0;
    v = v * 10 + (*c - '0');
    // Testing after each digit keeps v from overflowing: it is at most 8640 before a step, so at
    // most 86409 after one.
    if (v > 8640) return 0;
  }
  if (v < 2) return 0;
  *out = v;
  return 1;
}

namespace PSXVarnV4 {

// One side of "W:H": a base-10 integer (leading blanks and a sign allowed) that fills
// the whole part.
static bool aspect_part(const std::string &part, int32_t &v) {
  try {
    size_t used = 0;
    v = std::stoi(part, &used, 10);
    // stoi stops at the first character that is not a digit, so "9x" uses 1 of 2 characters and
    // fails here.
    return used == part.size();
  } catch (const std::logic_error &) {
    // invalid_argument and out_of_range, the two exceptions stoi throws, both derive from
    // logic_error.
    return false;
  }
}

bool parse_aspect_ratio(const std::string &text, int32_t &w, int32_t &h) {
  size_t colon = text.find(':');
  if (colon == std::string::npos || colon == 0 || colon + 1 == text.size()) return false;
  int32_t W, H;
  if (!aspect_part(text.substr(0, colon), W) || !aspect_part(text.substr(colon + 1), H)) return false;
  // The ratios are cross-multiplied to stay in integers: 16:9 passes with 48 >= 36 and 144 <= 288,
  // while 5:4 fails with 15 < 16.
  if (W < 1 || W > 99 || H < 1 || H > 99 || 3 * W < 4 * H || 9 * W > 32 * H) return false;
  w = W;
  h = H;
  return true;
}

double toml_number(const toml::value &table, const std::string &key) {
  const toml::value &v = toml::find(table, key);
  if (v.is_integer()) return (double)v.as_integer();
  return v.as_floating();
}

bool toml_internal_resolution(const toml::value &value, int32_t *out) {
  if (value.is_integer()) {
    const int64_t lines = value.as_integer();
    // The range is tested in 64 bits, before the cast could cut a huge value down to a valid one.
    if (lines < 2 || lines > 8640) return false;
    *out = (int32_t)lines;
    return true;
  }
  // A text with a NUL inside is not the text before the NUL.
  return value.is_string() && value.as_string().str.find('\0') == std::string::npos &&
         value_parsers_ir_parse(value.as_string().str.c_str(), out);
}

double scanline_strength_limited(double strength) {
  // Not-a-number fails both comparisons and so falls through to 0.0.
  return strength > 1.0 ? 1.0 : strength >= 0.0 ? strength : 0.0;
}

bool word_value(const WordMap &map, const std::string &text, int32_t *out) {
  const std::string wanted = map.any_case ? ascii_lower(text) : text;
  for (const ConfigWord &w : map.words)
    if (wanted == w.text) {
      *out = w.value;
      return true;
    }
  return false;
}

const char *word_text(const WordMap &map, int32_t value) {
  for (const ConfigWord &w : map.words)
    if (w.value == value) return w.text;
  // With kVsyncWords, -2 gives "adaptive" and 7 gives "on".
  return value < 0 && map.negative ? map.negative : map.other;
}

}  // namespace PSXVarnV4
