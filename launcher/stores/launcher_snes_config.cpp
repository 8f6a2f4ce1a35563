// config.ini of the Super Nintendo profile: one table ties each file key to a member of the
// settings record with its kind, range and the offer it needs. Reading is forgiving (a value
// that does not parse leaves the member); writing goes key by key through the INI editor so
// the game's comments and its own keys survive byte for byte.
#include "launcher/stores/launcher_snes_config.h"

#include <cerrno>
#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "launcher/stores/ini_edit.h"
#include "launcher/stores/launcher_system_profiles.h"
#include "runtime/frontend/launcher_records.h"

namespace {

// How the game reads its settings file: names in any case, lines from 2047 bytes skipped.
constexpr IniMatch kGameLines{false, false, 2047};

// The kind picks how a row's text is read and written. kText is copied as it stands, kOutput,
// kVsync and kAspect have their own spellings, and anything without a case in parse_value and
// value_text is handled as a plain decimal, so a new kind needs one in both.
enum Kind { kInt, kBool, kText, kOutput, kVsync, kAspect };

// The offset and size reach a member without naming it, which lets load and save walk one table.
// The size bounds text members; min and max, both inclusive, apply to the other kinds.
struct SettingRow {
  const char *section, *key;
  size_t offset, size;
  int32_t VarnLauncherCGameInfo::*offer;  // null: always applies
  Kind kind;
  int min, max;
};

using S = VarnLauncherCSettings;
using G = VarnLauncherCGameInfo;
// Offset and size come from the member itself, so they follow a change to the record; sizeof does
// not evaluate its operand, so the null pointer is never read. A row that is not kText must name a
// 32-bit integer, because int_member moves four bytes whatever the size says.
#define ROW(sec, key, member, offer, kind, lo, hi) \
  {sec, key, offsetof(S, member), sizeof(((S *)nullptr)->member), offer, kind, lo, hi}

// No section and key pair appears twice, which load relies on when it stops at the first matching
// row.
const SettingRow kSettings[26] = {
    ROW("Graphics", "WindowScale", window_scale, nullptr, kInt, 1, 8),
    ROW("Graphics", "Fullscreen", fullscreen, nullptr, kInt, 0, 2),
    ROW("Graphics", "IgnoreAspectRatio", ignore_aspect_ratio, nullptr, kBool, 0, 1),
    ROW("Graphics", "LinearFiltering", linear_filtering, nullptr, kBool, 0, 1),
    ROW("Graphics", "OutputMethod", output_method, nullptr, kOutput, 0, 2),
    ROW("Graphics", "Shader", shader_path, &G::shader_offered, kText, 0, 0),
    ROW("Graphics", "DisplayAspect", aspect_ratio, &G::aspect_ratio_offered, kAspect, 0, 2),
    ROW("Graphics", "FrameBlend", frame_blend, &G::frame_blend_offered, kBool, 0, 1),
    ROW("Graphics", "VSync", vsync, &G::vsync_offered, kVsync, 1, 3),
    ROW("Graphics", "Renderer", renderer_id, &G::renderer_offered, kText, 0, 0),
    ROW("Sound", "EnableAudio", enable_audio, nullptr, kBool, 0, 1),
    ROW("Sound", "AudioFreq", frequency, nullptr, kInt, 8000, 96000),
    ROW("Sound", "Volume", volume, nullptr, kInt, 0, 100),
    ROW("Sound", "Msu1Enabled", msu1_enabled, &G::msu1_offered, kBool, 0, 1),
    ROW("Sound", "Msu1Dir", msu1_dir, &G::msu1_offered, kText, 0, 0),
    ROW("General", "SkipLauncher", skip_launcher, nullptr, kBool, 0, 1),
    ROW("General", "RunAhead", run_ahead, &G::run_ahead_offered, kInt, 0, 4),
    ROW("Rewind", "Enabled", rewind, &G::rewind_offered, kBool, 0, 1),
    ROW("Rewind", "Depth", rewind_depth, &G::rewind_offered, kInt, 1, 600),
    ROW("Rewind", "Interval", rewind_interval, &G::rewind_offered, kInt, 1, 60),
    ROW("Controller", "SourceP1", source[0], nullptr, kInt, 0, 2),
    ROW("Controller", "SourceP2", source[1], nullptr, kInt, 0, 2),
    ROW("GamepadMap", "Deadzone", deadzone[0], nullptr, kInt, 0, 100),
    ROW("GamepadMap", "DeadzoneP2", deadzone[1], nullptr, kInt, 0, 100),
    ROW("Controller", "GuidP1", gamepad_guid[0], nullptr, kText, 0, 0),
    ROW("Controller", "GuidP2", gamepad_guid[1], nullptr, kText, 0, 0),
};
#undef ROW

// The index is the stored value: "OpenGL" reads as 2, and 2 is written back as "OpenGL".
// Reordering the names would change the meaning of stored numbers.
const char *const kOutputNames[] = {"SDL", "SDL-Software", "OpenGL"};

// A row that is not offered is passed over by load and save alike, so the member keeps its value
// and the key in the file stays untouched.
bool applies(const SettingRow &r, const G *g) { return !r.offer || g->*(r.offer); }

int32_t *int_member(S *s, const SettingRow &r) { return reinterpret_cast<int32_t *>(reinterpret_cast<char *>(s) + r.offset); }
// Copying the bytes out keeps the read independent of the alignment and type behind the offset.
int32_t int_member(const S *s, const SettingRow &r) {
  int32_t v;
  std::memcpy(&v, reinterpret_cast<const char *>(s) + r.offset, sizeof v);
  return v;
}
const char *text_member(const S *s, const SettingRow &r) { return reinterpret_cast<const char *>(s) + r.offset; }

// The whole text must be one decimal number: "48000" passes, while "12px" and "0x10" stop at a
// letter and fail. Empty text is refused first, since strtol could pass it off as 0.
bool parse_decimal(const std::string &text, long *out) {
  if (text.empty()) return false;
  // strtol sets errno on overflow but does not clear it, so an older error would make a good
  // number fail.
  errno = 0;
  char *end = nullptr;
  const long v = std::strtol(text.c_str(), &end, 10);
  if (errno || *end) return false;
  *out = v;
  return true;
}

// The value of a non-text row, or false when it does not parse.
bool parse_value(const SettingRow &r, const std::string &v, long *out) {
  switch (r.kind) {
    case kBool:
      if (ini_eq_ci(v, "true")) return *out = 1, true;
      if (ini_eq_ci(v, "false")) return *out = 0, true;
      // Other numbers parse here too; "2" is dropped later by the row's range of 0 to 1.
      return parse_decimal(v, out);
    case kOutput:
      for (int i = 0; i < 3; i++)
        if (ini_eq_ci(v, kOutputNames[i])) return *out = i, true;
      return false;
    case kVsync:
      // The stored numbers differ from the file's: "0" in the file is 2 in the record, "1" is 1
      // and "adaptive" is 3.
      if (ini_eq_ci(v, "adaptive")) return *out = 3, true;
      if (v == "0" || ini_eq_ci(v, "false")) return *out = 2, true;
      if (v == "1" || ini_eq_ci(v, "true")) return *out = 1, true;
      return false;
    case kAspect:
      if (v == "4:3" || ini_eq_ci(v, "CRT") || v == "0") return *out = 0, true;
      if (v == "8:7" || ini_eq_ci(v, "SquarePixels") || v == "1") return *out = 1, true;
      if (v == "1:1" || ini_eq_ci(v, "SquareFrame") || v == "2") return *out = 2, true;
      return false;
    default:
      return parse_decimal(v, out);
  }
}

// The value must already be within the row's range, because kOutput uses it as an index into
// kOutputNames.
std::string value_text(const SettingRow &r, int32_t v) {
  switch (r.kind) {
    case kOutput:
      return kOutputNames[v];
    case kVsync:
      return v == 2 ? "0" : v == 3 ? "adaptive" : "1";
    case kAspect:
      return v == 0 ? "4:3" : v == 1 ? "8:7" : "1:1";
    default:
      return std::to_string(v);
  }
}

}  // namespace

const char *launcher_settings_path(const G *g) {
  return g && g->config_path && *g->config_path ? g->config_path : "config.ini";
}

bool launcher_settings_supported(const G *g) {
  return g && g->system_name && lps_streq_ci(g->system_name, "SUPER NINTENDO");
}

// Values are stored as the lines are met, so a later line for a key wins, but one that does not
// parse or is out of range leaves the earlier value standing. Without a readable file the record
// stays as it came.
void launcher_settings_load(S *s, const G *g) {
  if (!s || !launcher_settings_supported(g)) return;
  std::string text;
  if (!ini_read_whole(launcher_settings_path(g), &text)) return;
  std::string section;
  for (const std::string &raw : ini_split_lines(text)) {
    if (raw.size() >= kGameLines.skipped_from) continue;  // longer than the game's own line buffer
    const std::string line = ini_trim(raw);
    if (ini_blank_or_comment(line)) continue;
    if (line[0] == '[') {
      const size_t close = line.find(']');
      // In "[Sound]" the bracket closes at index 6, giving the five characters between. A header
      // without "]" empties the section, so the lines below it are ignored until the next header.
      section = close == std::string::npos ? "" : line.substr(1, close - 1).substr(0, 63);
      continue;
    }
    // Only the first "=" splits the line, so a value may hold more of them.
    const size_t eq = line.find('=');
    if (eq == std::string::npos || section.empty()) continue;
    const std::string key = ini_trim(line.substr(0, eq));
    std::string value = ini_trim(line.substr(eq + 1));
    for (const SettingRow &r : kSettings) {
      if (!ini_eq_ci(r.section, section) || !ini_eq_ci(r.key, key) || !applies(r, g)) continue;
      if (r.kind == kText) {
        // The strict comparison leaves room for the ending zero; a text that is too long is
        // ignored, not cut. Text keeps any "#" or ";", which a path may contain.
        if (value.size() < r.size) std::memcpy(reinterpret_cast<char *>(s) + r.offset, value.c_str(), value.size() + 1);
        break;
      }
      // For the other kinds a remark after the value is cut off: "80 ; quiet" is read as "80".
      const size_t cut = value.find_first_of("#;");
      const std::string v = ini_trim(cut == std::string::npos ? value : value.substr(0, cut));
      long parsed;
      // The range is tested before narrowing to 32 bits, so a huge number cannot wrap round into
      // an allowed one.
      if (parse_value(r, v, &parsed) && parsed >= r.min && parsed <= r.max) *int_member(s, r) = (int32_t)parsed;
      break;
    }
  }
}

// Only members that differ between the two records are written, each by its own call to the INI
// editor. With no difference the file is neither touched nor created.
void launcher_settings_save(const S *live, const S *base, const G *g) {
  if (!live || !base || !launcher_settings_supported(g)) return;
  const char *path = launcher_settings_path(g);
  for (const SettingRow &r : kSettings) {
    if (!applies(r, g)) continue;
    if (r.kind == kText) {
      const char *a = text_member(live, r), *b = text_member(base, r);
      // Both buffers must hold an ending zero before strcmp may read them, so the memchr tests
      // come first. A line end in the text would break the one-line format, so such a value is not
      // written.
      if (!std::memchr(a, 0, r.size) || !std::memchr(b, 0, r.size) || !std::strcmp(a, b) || std::strpbrk(a, "\r\n"))
        continue;
      launcher_ini_kv_write(path, r.section, r.key, a, kGameLines);
      continue;
    }
    const int32_t v = int_member(live, r);
    // The range test also protects the name lookup in value_text, and a VSync of 0, below its
    // minimum of 1, is never written.
    if (v != int_member(base, r) && v >= r.min && v <= r.max)
      launcher_ini_kv_write(path, r.section, r.key, value_text(r, v).c_str(), kGameLines);
  }
  // This switch has no row in the table: it is derived from the source, true for 2 and false for
  // anything else, and is written only when the source changed.
  if (live->source[0] != base->source[0])
    launcher_ini_kv_write(path, "GamepadMap", "EnableGamepad1", live->source[0] == 2 ? "true" : "false");
  if (live->source[1] != base->source[1])
    launcher_ini_kv_write(path, "GamepadMap", "EnableGamepad2", live->source[1] == 2 ? "true" : "false");
}
