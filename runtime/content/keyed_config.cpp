// config.yaml of a name-keyed pack: a one-level subset of YAML, read by its own small
// reader. Top-level "Key: value" lines set the settings below; nested lines under
// "Aliases" map a replacement name to an image inside the replacements folder. Anything
// else is not guessed at: it adds a warning to the pack's notes and is skipped, so a
// bad file never stops the pack from loading.
#include <cctype>
#include <fstream>
#include <system_error>

#include "runtime/content/keyed_pack_state.h"
#include "runtime/support/paths.h"

namespace fs = std::filesystem;

namespace {

using namespace keyed;

// read_config splits each line at its first colon and passes the cleaned key and value to
// top_level, or to alias for indented lines while the last unindented key was Aliases. alias
// shares the same stream and may consume one more line from it. Settings land in pack->config and
// the cache limits, while aliases are added as pack entries. pack->root and pack->replacements
// must be set beforehand, and a name already in name_index keeps its entry.
constexpr uint64_t kMaxConfigBytes = 1048576;
constexpr size_t kMaxLine = 4096;

// The result views the caller's characters, which must outlive it. The early return for a blank
// string matters, because substr throws when its start is npos.
std::string_view trim(std::string_view s) {
  const char *blank = " \t\r\n";
  const size_t first = s.find_first_not_of(blank);
  if (first == std::string_view::npos) return {};
  return s.substr(first, s.find_last_not_of(blank) - first + 1);
}

// Quotes are taken off whole; otherwise a trailing " #" comment is cut.
std::string unquote(std::string_view text) {
  std::string_view s = trim(text);
  // A quoted "a # b" keeps its # while a bare a # b becomes a; a#b stays whole, since the cut
  // needs the space.
  if (s.size() >= 2 && (s.front() == '"' || s.front() == '\'') && s.back() == s.front())
    return std::string(s.substr(1, s.size() - 2));
  const size_t comment = s.find(" #");
  if (comment != std::string_view::npos) s = trim(s.substr(0, comment));
  return std::string(s);
}

// Only a is lowered, so b must be given in lower case. The final test needs both strings to end
// together, which rejects "o" and "only" against "on".
bool same_ascii_case(std::string_view a, const char *b) {
  size_t i = 0;
  for (; i < a.size() && b[i]; i++)
    if (std::tolower((unsigned char)a[i]) != b[i]) return false;
  return i == a.size() && !b[i];
}

// Each row ties a key to a config member, so top_level handles a new setting once a row is added.
// The 16-bit field is why values are limited to 0xFFFF.
struct IntegerKey {
  const char *name;
  uint16_t KeyedTexturePackConfig::*field;
};
struct BoolKey {
  const char *name;
  uint8_t KeyedTexturePackConfig::*field;
};

const IntegerKey kIntegers[] = {
    {"MaxVRAMWriteSplits", &KeyedTexturePackConfig::max_vram_write_splits},
    {"MaxVRAMWriteCoalesceWidth", &KeyedTexturePackConfig::max_vram_write_coalesce_width},
    {"MaxVRAMWriteCoalesceHeight", &KeyedTexturePackConfig::max_vram_write_coalesce_height},
    {"DumpTextureWidthThreshold", &KeyedTexturePackConfig::dump_texture_width_threshold},
    {"DumpTextureHeightThreshold", &KeyedTexturePackConfig::dump_texture_height_threshold},
    {"DumpVRAMWriteWidthThreshold", &KeyedTexturePackConfig::dump_vram_write_width_threshold},
    {"DumpVRAMWriteHeightThreshold", &KeyedTexturePackConfig::dump_vram_write_height_threshold},
};
const BoolKey kBooleans[] = {
    {"DumpTexturePages", &KeyedTexturePackConfig::dump_texture_pages},
    {"DumpFullTexturePages", &KeyedTexturePackConfig::dump_full_texture_pages},
    {"DumpTextureForceAlphaChannel", &KeyedTexturePackConfig::dump_texture_force_alpha_channel},
    {"DumpVRAMWriteForceAlphaChannel", &KeyedTexturePackConfig::dump_vram_write_force_alpha_channel},
    {"DumpC16Textures", &KeyedTexturePackConfig::dump_c16_textures},
    {"ReducePaletteRange", &KeyedTexturePackConfig::reduce_palette_range},
    {"ConvertCopiesToWrites", &KeyedTexturePackConfig::convert_copies_to_writes},
    {"ReplacementScaleLinearFilter", &KeyedTexturePackConfig::replacement_scale_linear_filter},
};

// A cache limit in its unit, capped at the most the pack allows.
bool cache_limit(KeyedTexturePack *pack, const std::string &key, uint64_t value) {
  // A MaxHashCacheVRAMUsageMB of 10 is stored as 10 * kMiB, and one of 100 as 64 * kMiB.
  if (key == "MaxHashCacheEntries") pack->hash_cache_limit = std::min<uint64_t>(value, 4096);
  else if (key == "MaxHashCacheVRAMUsageMB") pack->snapshot_budget = std::min(value * kMiB, 64 * kMiB);
  else if (key == "MaxReplacementCacheVRAMUsage") pack->worker.budget = std::min(value * kMiB, 64 * kMiB);
  else return false;
  return true;
}

// Returns true for a known key even when its value is rejected with a note and the old setting
// stays, so read_config does not report the same line again as unsupported.
bool top_level(KeyedTexturePack *pack, const std::string &key, const std::string &value) {
  uint64_t n;
  for (const IntegerKey &k : kIntegers) {
    if (key != k.name) continue;
    if (number(value, 10, 0xFFFF, n)) pack->config.*k.field = (uint16_t)n;
    else note(pack, "invalid config.yaml integer: " + key);
    return true;
  }
  for (const BoolKey &k : kBooleans) {
    if (key != k.name) continue;
    if (same_ascii_case(value, "1") || same_ascii_case(value, "true") || same_ascii_case(value, "yes") ||
        same_ascii_case(value, "on"))
      pack->config.*k.field = 1;
    else if (same_ascii_case(value, "0") || same_ascii_case(value, "false") || same_ascii_case(value, "no") ||
             same_ascii_case(value, "off"))
      pack->config.*k.field = 0;
    else note(pack, "invalid config.yaml boolean: " + key);
    return true;
  }
  if (key != "MaxHashCacheEntries" && key != "MaxHashCacheVRAMUsageMB" && key != "MaxReplacementCacheVRAMUsage")
    return false;
  if (!number(value, 10, UINT32_MAX, n)) note(pack, "invalid config.yaml cache limit: " + key);
  else cache_limit(pack, key, n);
  return true;
}

// An alias path stays inside the replacements folder: relative, no "..", an image (and
// no link on it that leads out, checked once it is found).
bool alias_path_allowed(const fs::path &path) {
  // Joining a path that has a root name or root directory can discard the replacements folder, and
  // on Windows such a path need not be absolute, so each is tested.
  if (path.empty() || path.is_absolute() || path.has_root_name() || path.has_root_directory()) return false;
  // The comparison is by component: x/../y.png is refused while a..b.png passes.
  for (const fs::path &part : path)
    if (part == "..") return false;
  const std::string name = path.filename().string();
  const size_t dot = name.rfind('.');
  return dot != std::string::npos && image_extension(std::string_view(name).substr(dot));
}

void alias(KeyedTexturePack *pack, const std::string &key, std::string value, std::ifstream &in) {
  KeyedTextureKey parsed;
  if (!keyed_texture_parse_name(key.c_str(), &parsed)) {
    note(pack, "invalid alias key");
    return;
  }
  // After a block marker the path comes from the next line, which read_config then does not see.
  // That line needs an indent of at least 4 characters and is only trimmed, so quotes and # stay
  // in the path. A blank one gives an empty path, refused below.
  if (value == "|" || value == "|-" || value == ">" || value == ">-") {
    std::string next;
    if (!std::getline(in, next)) {
      note(pack, "unsupported alias block");
      return;
    }
    const size_t indent = next.find_first_not_of(" \t");
    const std::string_view trimmed = trim(next);
    if (!trimmed.empty() && indent < 4) {
      note(pack, "unsupported alias block");
      return;
    }
    value = std::string(trimmed);
  }
  const fs::path relative(value);
  if (!alias_path_allowed(relative)) {
    note(pack, "unsupported alias path");
    return;
  }
  const fs::path target = pack->replacements / relative;
  std::error_code ec;
  if (!fs::is_regular_file(target, ec)) {
    note(pack, "alias target missing");
    return;
  }
  // The path is relative and has no "..", but a link on it could still lead elsewhere.
  if (!PSXVarnV4::path_stays_inside(target, pack->replacements)) {
    note(pack, "alias target leaves the replacements folder");
    return;
  }
  // The first entry for a name wins; a later alias is dropped without a note.
  if (pack->name_index.count(stem(parsed))) return;
  add_entry(pack, parsed, target.string());
}

}  // namespace

namespace keyed {

void read_config(KeyedTexturePack *pack) {
  const fs::path path = fs::path(pack->root) / "config.yaml";
  std::error_code ec;
  // A missing file, or one whose existence cannot be determined, ends here without a note.
  if (!fs::exists(path, ec)) return;
  const uintmax_t size = fs::file_size(path, ec);
  if (ec || size > kMaxConfigBytes) {
    note(pack, "config.yaml exceeds 1 MiB");
    return;
  }
  // Binary mode can leave carriage returns at line ends; trim removes them.
  std::ifstream in(path, std::ios::binary);
  bool aliases = false;
  std::string raw;
  while (std::getline(in, raw)) {
    const std::string_view line = trim(raw);
    if (line.empty() || line[0] == '#') continue;
    if (raw.size() > kMaxLine) {
      note(pack, "oversized config.yaml line");
      continue;
    }
    const size_t colon = line.find(':');
    if (colon == std::string_view::npos) {
      note(pack, "unsupported config.yaml syntax");
      continue;
    }
    const std::string key = unquote(line.substr(0, colon));
    const std::string value = unquote(line.substr(colon + 1));
    // Indentation is read from raw because line is already trimmed.
    if (raw[0] == ' ' || raw[0] == '\t') {
      if (aliases) alias(pack, key, value, in);
      else note(pack, "unsupported nested config.yaml option: " + key);
      continue;
    }
    // Any other unindented key ends the alias section; blank lines, comments and lines without a
    // colon do not, as they are skipped earlier.
    aliases = key == "Aliases";
    if (!aliases && !top_level(pack, key, value)) note(pack, "unsupported config.yaml option: " + key);
  }
}

}  // namespace keyed
