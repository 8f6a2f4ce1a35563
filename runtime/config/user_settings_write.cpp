// settings.toml writer (fixed header, the settings table's section and key order, only
// flagged values) and the line edit of game.toml's [controller] table. Both replace
// their file atomically: a crash or a full disk leaves the old file whole, never a
// half-written one.
#include <fmt/format.h>

#include <cstring>
#include <vector>

#include "runtime/config/config_text.h"
#include "runtime/config/toml_access.h"
#include "runtime/config/user_settings.h"
#include "runtime/config/user_settings_fields.h"
#include "runtime/config/value_parsers.h"
#include "runtime/platform/files.h"
#include "runtime/support/paths.h"

namespace fs = std::filesystem;

namespace PSXVarnV4 {

static std::string toml_quoted(const std::string &s) {
  static const char kHex[] = "0123456789ABCDEF";
  std::string out = "\"";
  for (unsigned char c : s) {
    switch (c) {
      case '"': out += "\\\""; break;
      case '\\': out += "\\\\"; break;
      case '\b': out += "\\b"; break;
      case '\t': out += "\\t"; break;
      case '\n': out += "\\n"; break;
      case '\f': out += "\\f"; break;
      case '\r': out += "\\r"; break;
      default:
        if (c < 0x20 || c == 0x7F) {
          out += "\\u00";
          out += kHex[c >> 4];
          out += kHex[c & 15];
        } else {
          out += (char)c;
        }
    }
  }
  return out + "\"";
}

// The preset key for a named resolution, the bare number for other line counts, or
// empty when the value has no spelling (0 included).
static std::string ir_spelling(int32_t v) {
  for (const PsxIrPreset &p : k_psx_ir_presets)
    if (p.lines == v) return toml_quoted(p.key);
  if (v >= 2 && v <= 8640) return std::to_string(v);
  return std::string();
}

static std::string stored_path(const fs::path &p, const fs::path &folder) {
  std::string s = relative_to_folder(p, folder).string();
  for (char &c : s)
    if (c == '\\') c = '/';
  return toml_quoted(s);
}

// The written value of a flagged setting; empty when the setting writes no line.
static std::string setting_text(const UserSettingsField &f, const UserSettings &u, const fs::path &folder) {
  auto number = [&] { return std::to_string(std::get<SettingSlot<int32_t>>(f.ref).get(u)); };
  auto text = [&] { return std::get<SettingSlot<std::string>>(f.ref).get(u); };
  switch (f.rule) {
    case SettingRule::kBool:
      return std::get<SettingSlot<bool>>(f.ref).get(u) ? "true" : "false";
    case SettingRule::kInt:
    case SettingRule::kOneOf:
    case SettingRule::kNearest:
    case SettingRule::kFps:
    case SettingRule::kDiscNumber:
    case SettingRule::kFullscreen:
      return number();
    case SettingRule::kDeadzone:
      // Player 1's deadzone stands in for a global one the record does not set, for
      // readers that know only this key.
      return std::to_string(u.has_deadzone ? u.deadzone : u.player_deadzone[0]);
    case SettingRule::kWord:
    case SettingRule::kPadMode:
      return toml_quoted(word_text(*f.words, std::get<SettingSlot<int32_t>>(f.ref).get(u)));
    case SettingRule::kResolution:
      return ir_spelling(std::get<SettingSlot<int32_t>>(f.ref).get(u));
    case SettingRule::kReal:
      return fmt::format("{:g}", std::get<SettingSlot<double>>(f.ref).get(u));
    case SettingRule::kText:
    case SettingRule::kQuality:
    case SettingRule::kChoice:
      return f.omit_empty && text().empty() ? std::string() : toml_quoted(text());
    case SettingRule::kPath:
      return stored_path(std::get<SettingSlot<fs::path>>(f.ref).get(u), folder);
    case SettingRule::kAspect:
      return toml_quoted(number() + ":" + std::to_string(u.*f.second));
  }
  return std::string();
}

// Whether the setting writes a line: its flag, or for the deadzone player 1's too.
static bool setting_flagged(const UserSettingsField &f, const UserSettings &u) {
  if (f.written.empty()) return false;
  if (f.rule == SettingRule::kDeadzone && u.has_player_deadzone[0]) return true;
  return std::visit([&](const auto &slot) { return slot.has(u); }, f.ref);
}

std::string user_settings_text(const UserSettings &u, const fs::path &folder) {
  std::string out =
      "# psxvarn user settings - written by the launcher. Safe to hand-edit.\n"
      "# Overrides the bundled game.toml; the command line overrides this file.\n"
      "\n";
  const char *section = nullptr;
  std::string lines;
  bool first = true;
  // A section is written when it has a line, [video] and [audio] always.
  auto close_section = [&] {
    if (!section) return;
    bool always = std::strcmp(section, "video") == 0 || std::strcmp(section, "audio") == 0;
    if (always || !lines.empty()) {
      out += std::string(first ? "" : "\n") + "[" + section + "]\n" + lines;
      first = false;
    }
    lines.clear();
  };
  for (const UserSettingsField &f : user_settings_fields()) {
    if (!section || std::strcmp(section, f.section) != 0) {
      close_section();
      section = f.section;
    }
    if (!setting_flagged(f, u)) continue;
    std::string value = setting_text(f, u, folder);
    if (!value.empty()) lines += f.written + value + "\n";
  }
  close_section();
  return out;
}

bool save_user_settings(const fs::path &file, const UserSettings &settings) {
  std::error_code ec;
  if (!file.parent_path().empty()) fs::create_directories(file.parent_path(), ec);
  std::string text = user_settings_text(settings, file.parent_path());
  return plat_write_file_atomic(file.string(), text, nullptr) != 0;
}

// ---- game.toml [controller] edit ----

static size_t first_nonblank(const std::string &line) {
  size_t i = 0;
  while (i < line.size() && (line[i] == ' ' || line[i] == '\t')) i++;
  return i;
}

static bool starts_table(const std::string &line) {
  size_t i = first_nonblank(line);
  return i < line.size() && line[i] == '[';
}

static bool is_controller_header(const std::string &line) {
  if (!starts_table(line)) return false;
  size_t open = line.find('['), close = line.find(']');
  return close != std::string::npos && close > open && line.compare(open + 1, close - open - 1, "controller") == 0;
}

static bool assigns_key(const std::string &line, const std::string &key) {
  size_t i = first_nonblank(line);
  if (line.compare(i, key.size(), key) != 0) return false;
  i += key.size();
  while (i < line.size() && (line[i] == ' ' || line[i] == '\t')) i++;
  return i < line.size() && line[i] == '=';
}

std::string controller_bool_edit(const std::string &text, const std::string &key, bool value) {
  std::string entry = key + " = " + (value ? "true" : "false");
  std::vector<std::string> lines = text_lines(text);

  size_t header = 0;
  while (header < lines.size() && !is_controller_header(lines[header])) header++;
  if (header == lines.size()) {
    std::string out = text;
    if (!out.empty() && out.back() != '\n') out += '\n';
    return out + "\n[controller]\n" + entry + "\n";
  }

  size_t end = header + 1;
  while (end < lines.size() && !starts_table(lines[end])) end++;
  size_t insert_at = header + 1;
  bool replaced = false;
  for (size_t i = header + 1; i < end; i++) {
    size_t nb = first_nonblank(lines[i]);
    if (nb < lines[i].size()) insert_at = i + 1;
    if (nb < lines[i].size() && lines[i][nb] == '#') continue;
    if (assigns_key(lines[i], key)) {
      lines[i] = entry;
      replaced = true;
      break;
    }
  }
  if (!replaced) lines.insert(lines.begin() + (std::ptrdiff_t)insert_at, entry);

  std::string out;
  for (size_t i = 0; i < lines.size(); i++) {
    if (i) out += '\n';
    out += lines[i];
  }
  if (!text.empty() && text.back() == '\n') out += '\n';
  return out;
}

bool upsert_game_toml_controller_bool(const fs::path &file, const char *key, bool value) {
  if (!key || !*key) return false;
  std::error_code ec;
  fs::file_type type = fs::status(file, ec).type();
  std::string text;
  if (type != fs::file_type::not_found) {
    // An existing file that cannot be read must not be replaced by a file holding only
    // the one table: that would wipe the game's configuration. Anything but a regular
    // file is refused before it is opened (opening a FIFO would block), and so is a
    // file larger than the game configuration loader reads.
    std::vector<uint8_t> bytes;
    if (type != fs::file_type::regular || !plat_read_file(file.string(), &bytes, nullptr, kTomlMaxFileBytes))
      return false;
    text.assign(bytes.begin(), bytes.end());
  }
  return plat_write_file_atomic(file.string(), controller_bool_edit(text, key, value), nullptr) != 0;
}

}  // namespace PSXVarnV4
