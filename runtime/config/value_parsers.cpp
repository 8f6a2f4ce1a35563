// Value parsers shared by the game.toml and settings.toml readers.
#include "runtime/config/value_parsers.h"

#include <stdexcept>

const PsxIrPreset k_psx_ir_presets[8] = {
    {"native", "Native", 1}, {"720p", "720p", 720}, {"1080p", "1080p", 1080}, {"1440p", "1440p", 1440},
    {"4k", "4K", 2160},      {"5k", "5K", 2880},    {"8k", "8K", 4320},       {"display", "Match display", -1},
};

static bool ascii_ieq(const char *a, const char *b) {
  for (; *a && *b; a++, b++) {
    char x = (*a >= 'A' && *a <= 'Z') ? (char)(*a - 'A' + 'a') : *a;
    char y = (*b >= 'A' && *b <= 'Z') ? (char)(*b - 'A' + 'a') : *b;
    if (x != y) return false;
  }
  return *a == *b;
}

int psx_ir_parse(const char *text, int32_t *out) {
  if (!text || !*text) return 0;
  for (const PsxIrPreset &p : k_psx_ir_presets)
    if (ascii_ieq(text, p.key)) {
      *out = p.lines;
      return 1;
    }
  int32_t v = 0;
  for (const char *c = text; *c; c++) {
    if (*c < '0' || *c > '9') return 0;
    v = v * 10 + (*c - '0');
    if (v > 8640) return 0;
  }
  if (v < 2) return 0;
  *out = v;
  return 1;
}

namespace PSXVarnV4 {

// std::stoi over the whole part: leading blanks and a sign are fine, trailing text is not.
static bool whole_int(const std::string &part, int *out) {
  try {
    size_t used = 0;
    int v = std::stoi(part, &used, 10);
    if (used != part.size()) return false;
    *out = v;
    return true;
  } catch (const std::exception &) {
    return false;
  }
}

bool parse_aspect_ratio(const std::string &text, int32_t *w, int32_t *h) {
  size_t colon = text.find(':');
  if (colon == std::string::npos || colon == 0 || colon + 1 == text.size()) return false;
  int a = 0, b = 0;
  if (!whole_int(text.substr(0, colon), &a) || !whole_int(text.substr(colon + 1), &b)) return false;
  if (a < 1 || a > 99 || b < 1 || b > 99) return false;
  if (3 * a < 4 * b || 9 * a > 32 * b) return false;
  *w = a;
  *h = b;
  return true;
}

double toml_number(const toml::value &table, const std::string &key) {
  const toml::value &v = toml::find(table, key);
  if (v.is_integer()) return (double)v.as_integer();
  return v.as_floating();
}

}  // namespace PSXVarnV4
