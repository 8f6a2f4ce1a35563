// settings.toml writer (a new file: fixed header, the settings table's section and key
// order, only flagged values; an existing one: edited in place, only the settings that
// changed) and the edit of one key of game.toml's [controller] table. All replace their
// file atomically: a crash or a full disk leaves the old file whole, never a
// half-written one.
#include <fmt/format.h>

#include <cctype>
#include <cmath>
#include <cstring>
#include <vector>

#include "runtime/config/toml_access.h"
#include "runtime/config/toml_layout.h"
#include "runtime/config/user_settings.h"
#include "runtime/config/user_settings_fields.h"
#include "runtime/config/value_parsers.h"
#include "runtime/platform/plat_files.h"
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


// ---- game.toml [controller] edit ----

// Equal TOML values; NaN equals NaN, so that a file holding one can still be edited.
static bool same_toml(const toml::value &a, const toml::value &b) {
  if (a.type() != b.type()) return false;
  switch (a.type()) {
    case toml::value_t::floating: {
      const double x = a.as_floating(), y = b.as_floating();
      return x == y || (std::isnan(x) && std::isnan(y));
    }
    case toml::value_t::array: {
      const toml::array &x = a.as_array(), &y = b.as_array();
      if (x.size() != y.size()) return false;
      for (size_t i = 0; i < x.size(); i++)
        if (!same_toml(x[i], y[i])) return false;
      return true;
    }
    case toml::value_t::table: {
      const toml::table &x = a.as_table(), &y = b.as_table();
      if (x.size() != y.size()) return false;
      for (const auto &[k, v] : x) {
        auto it = y.find(k);
        if (it == y.end() || !same_toml(v, it->second)) return false;
      }
      return true;
    }
    default:
      return a == b;
  }
}

// The key as TOML writes it: bare when it can be, else quoted.
static std::string toml_key(const std::string &key) {
  for (char c : key)
    if (!(std::isalnum((unsigned char)c) || c == '_' || c == '-')) return toml_quoted(key);
  return key;
}

// Where the new text goes: the edit's position in the text and what it puts there.
namespace {
struct TomlSplice {
  size_t at = 0, erase = 0;
  std::string text;
};
}  // namespace

// A line after the line holding `pos`.
static TomlSplice line_after(const std::string &text, size_t pos, const std::string &line) {
  size_t nl = text.find('\n', pos);
  if (nl == std::string::npos) return {text.size(), 0, "\n" + line};
  return {nl + 1, 0, line + "\n"};
}

// The last offset in [begin, end) holding anything but blanks and line ends, or npos.
static size_t last_filled(const std::string &text, size_t begin, size_t end) {
  while (end > begin) {
    const char c = text[--end];
    if (c != ' ' && c != '\t' && c != '\r' && c != '\n') return end;
  }
  return std::string::npos;
}

// Where `<table>.<key>` is set or added, by the form the file gives the table: the key's
// own statement (its whole line anew with the key as the file spells it, or only its
// value when `value_only`), a [table] header's body (`line` after its last line), dotted
// root keys, or an inline table; a new table at the end when the file defines none.
static TomlSplice key_splice(const std::string &text, const std::vector<TomlStatement> &layout,
                             const std::string &table_name, const std::string &key, const std::string &value,
                             const std::string &line, bool value_only) {
  using Kind = TomlStatement::Kind;
  const std::vector<std::string> table = {table_name}, target = {table_name, key};
  const std::string entry = toml_key(key) + " = " + value;
  size_t first_header = text.size();
  for (const TomlStatement &st : layout)
    if (st.kind == Kind::kTable || st.kind == Kind::kArrayTable) {
      first_header = st.line_begin;
      break;
    }
  for (const TomlStatement &st : layout)
    if (st.path == target && st.kind == Kind::kKeyValue && !value_only) {
      // The whole line anew, the key as the file spells it (indentation and comment go).
      return {st.line_begin, st.line_end - st.line_begin,
              text.substr(st.key_begin, st.key_end - st.key_begin) + " = " + value};
    } else if (st.path == target && (st.kind == Kind::kInlineMember || st.kind == Kind::kKeyValue)) {
      return {st.value_begin, st.value_end - st.value_begin, value};
    }
  for (size_t i = 0; i < layout.size(); i++) {
    const TomlStatement &st = layout[i];
    if (st.kind != Kind::kTable || st.path != table) continue;
    size_t body_end = text.size();
    for (size_t j = i + 1; j < layout.size(); j++)
      if (layout[j].kind == Kind::kTable || layout[j].kind == Kind::kArrayTable) {
        body_end = layout[j].line_begin;
        break;
      }
    size_t last = last_filled(text, st.line_end, body_end);
    return line_after(text, last == std::string::npos ? st.line_begin : last, line);
  }
  for (const TomlStatement &st : layout) {
    if (st.kind != Kind::kKeyValue || st.line_begin >= first_header || st.path[0] != table_name) continue;
    if (st.path.size() > 1)  // table.x = ... at the root
      return line_after(text, last_filled(text, 0, first_header), toml_key(table_name) + "." + entry);
    if (text[st.value_begin] != '{') break;
    // table = { ... }: after its last member, or as its only one.
    size_t last_member = std::string::npos;
    for (const TomlStatement &m : layout)
      if (m.kind == Kind::kInlineMember && m.value_end > st.value_begin && m.value_end < st.value_end &&
          (last_member == std::string::npos || m.value_end > last_member))
        last_member = m.value_end;
    if (last_member == std::string::npos) return {st.value_begin, st.value_end - st.value_begin, "{ " + entry + " }"};
    return {last_member, 0, ", " + entry};
  }
  std::string out = text.empty() || text.back() == '\n' ? std::string() : "\n";
  return {text.size(), 0, out + "\n[" + toml_key(table_name) + "]\n" + line + "\n"};
}

bool controller_bool_edit(const std::string &original, const std::string &key, bool value, std::string *out) {
  std::string text;
  text.reserve(original.size());
  // Line ends become "\n", and so does "\r\r\n": dropping one CR of such a run would leave
  // a CRLF that a second edit drops again, so the same edit would not give the same text.
  for (size_t i = 0; i < original.size(); i++) {
    size_t j = i;
    while (j < original.size() && original[j] == '\r') j++;
    if (j > i && j < original.size() && original[j] == '\n') i = j;
    text += original[i];
  }
  try {
    toml::value want = toml_parse_text(text, "game.toml");
    const std::string v = value ? "true" : "false";
    TomlSplice splice = key_splice(text, toml_layout(text), "controller", key, v, toml_key(key) + " = " + v, false);
    std::string edited = text;
    edited.replace(splice.at, splice.erase, splice.text);
    // The edit must give the same document with only the one key set: anything else
    // (a [controller] that is not a table, the key naming a table) leaves the file alone.
    toml::value got = toml_parse_text(edited, "game.toml");
    if (!want.is_table()) return false;
    toml::value &controller = want.as_table()["controller"];
    if (controller.is_uninitialized()) controller = toml::table();
    if (!controller.is_table()) return false;
    controller.as_table()[key] = value;
    if (!same_toml(want, got)) return false;
    *out = std::move(edited);
    return true;
  } catch (const std::exception &) {
    return false;
  }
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
  std::string edited;
  if (!controller_bool_edit(text, key, value, &edited)) return false;
  return plat_write_file_atomic(file.string(), edited, nullptr) != 0;
}

// ---- settings.toml edited in place ----

// The value text a setting writes, or empty when it writes no line.
static std::string written_value(const UserSettingsField &f, const UserSettings &u, const fs::path &folder) {
  return setting_flagged(f, u) ? setting_text(f, u, folder) : std::string();
}

// Removes the statement that sets `table.key`; false when the file sets it inside an
// inline table (no line of its own to remove).
static bool remove_key(std::string &text, const std::string &table, const std::string &key) {
  const std::vector<std::string> target = {table, key};
  for (const TomlStatement &st : toml_layout(text)) {
    if (st.path != target) continue;
    if (st.kind != TomlStatement::Kind::kKeyValue) return false;
    text.erase(st.line_begin, (st.line_end < text.size() ? st.line_end + 1 : st.line_end) - st.line_begin);
    return true;
  }
  return true;
}

bool user_settings_edit(const std::string &text, const UserSettings &u, const fs::path &folder, std::string *out) {
  try {
    const UserSettings before = parse_user_settings_text(text);
    if (before.parse_error) return false;
    std::string edited = text;
    std::vector<const UserSettingsField *> changed;
    for (const UserSettingsField &f : user_settings_fields()) {
      const std::string now = written_value(f, u, folder);
      if (f.written.empty() || now == written_value(f, before, folder)) continue;
      changed.push_back(&f);
      if (now.empty()) {
        if (!remove_key(edited, f.section, f.key)) return false;
        continue;
      }
      // A key the file has keeps its spelling, spacing and comment: only its value changes.
      const TomlSplice splice = key_splice(edited, toml_layout(edited), f.section, f.key, now, f.written + now, true);
      edited.replace(splice.at, splice.erase, splice.text);
    }
    // The deprecated key goes with the first save that writes anything.
    if (!changed.empty() && !remove_key(edited, "video", "turbo_loads")) return false;
    // The edit must read back as the record asks for every setting it touched.
    const UserSettings back = parse_user_settings_text(edited);
    if (back.parse_error) return false;
    for (const UserSettingsField *f : changed)
      if (written_value(*f, back, folder) != written_value(*f, u, folder)) return false;
    *out = std::move(edited);
    return true;
  } catch (const std::exception &) {
    return false;  // a section bound to something other than a table
  }
}

bool save_user_settings(const fs::path &file, const UserSettings &settings) {
  std::error_code ec;
  if (!file.parent_path().empty()) fs::create_directories(file.parent_path(), ec);
  std::vector<uint8_t> bytes;
  if (fs::status(file, ec).type() == fs::file_type::regular &&
      plat_read_file(file.string(), &bytes, nullptr, kTomlMaxFileBytes)) {
    const std::string text(bytes.begin(), bytes.end());
    std::string edited;
    if (user_settings_edit(text, settings, file.parent_path(), &edited))
      return edited == text || plat_write_file_atomic(file.string(), edited, nullptr) != 0;
  }
  return plat_write_file_atomic(file.string(), user_settings_text(settings, file.parent_path()), nullptr) != 0;
}

}  // namespace PSXVarnV4
