// input.ini: the reader, its default file, the source-list grammar and the button maps.
#include "runtime/config/input_config.h"

#include <cctype>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <unordered_map>

#include "runtime/config/config_text.h"
#include "runtime/config/keybinds.h"
#include "runtime/platform/plat_files.h"
#include "runtime/platform/sdl/plat_sdl_gamepad.h"
#include "runtime/platform/sdl/plat_sdl_input.h"
#include "runtime/support/log.h"

// The gamepad's stick deadzone (input.ini [controller] deadzone).
static struct {
  // Raw axis units, where 3277 is about a tenth of 32767. input_config_load resets the maps but
  // not this field, so it holds its last value until a deadzone line or the setter changes it.
  int32_t controller_deadzone = 3277;
} s_input_config;

int32_t input_config_deadzone() { return s_input_config.controller_deadzone; }
// Stores v as given. The range 0..32767 is enforced where input.ini is read, so other callers must
// keep to it themselves.
void input_config_set_deadzone(int32_t v) { s_input_config.controller_deadzone = v; }

namespace {

struct RowDefault {
  uint16_t psx_mask;
  const char *name;
  uint16_t digital_mask;
  const char *sources;
};

// One row per line, in the map's order.
// clang-format off
const RowDefault kRows[kButtonMapRows] = {
    {0x0010, "up", 0, "dpup"},
    {0x0040, "down", 0, "dpdown"},
    {0x0080, "left", 0, "dpleft"},
    {0x0020, "right", 0, "dpright"},
    {0x4000, "cross", 0, "a"},
    {0x2000, "circle", 0, "b"},
    {0x8000, "square", 0, "x"},
    {0x1000, "triangle", 0, "y"},
    {0x0400, "l1", 0, "leftshoulder"},
    {0x0800, "r1", 0, "rightshoulder"},
    {0x0100, "l2", 0, "lefttrigger"},
    {0x0200, "r2", 0, "righttrigger"},
    {0x0002, "l3", 0, "leftstick"},
    {0x0004, "r3", 0, "rightstick"},
    {0x0008, "start", 0, "start"},
    {0x0001, "select", 0, "back"},
    {0, "ls_up", 0x0010, "lefty-"},
    {0, "ls_down", 0x0040, "lefty+"},
    {0, "ls_left", 0x0080, "leftx-"},
    {0, "ls_right", 0x0020, "leftx+"},
    {0, "rs_up", 0, "righty-"},
    {0, "rs_down", 0, "righty+"},
    {0, "rs_left", 0, "rightx-"},
    {0, "rs_right", 0, "rightx+"},
};
// clang-format on

// The input.ini file is small; anything larger is not one.
constexpr uint64_t kInputIniCap = 1u << 20;

// Keys are lower case because read_file lowers the whole section name first. input_config_load
// empties this table, which ends the life of any map reference taken from it.
std::unordered_map<std::string, ButtonMap> s_maps_by_guid;

struct NamedSource {
  const char *name;
  ControllerSource source;
};

// Buttons (direction ignored), then the fixed stick directions.
const NamedSource kButtonNames[] = {
    {"a", {kSourceButton, 0}},
    {"b", {kSourceButton, 1}},
    {"x", {kSourceButton, 2}},
    {"y", {kSourceButton, 3}},
    {"back", {kSourceButton, 4}},
    {"view", {kSourceButton, 4}},
    {"select", {kSourceButton, 4}},
    {"guide", {kSourceButton, 5}},
    {"start", {kSourceButton, 6}},
    {"menu", {kSourceButton, 6}},
    {"leftstick", {kSourceButton, 7}},
    {"rightstick", {kSourceButton, 8}},
    {"leftshoulder", {kSourceButton, 9}},
    {"lb", {kSourceButton, 9}},
    {"l1", {kSourceButton, 9}},
    {"rightshoulder", {kSourceButton, 10}},
    {"rb", {kSourceButton, 10}},
    {"r1", {kSourceButton, 10}},
    {"dpup", {kSourceButton, 11}},
    {"dpadup", {kSourceButton, 11}},
    {"dpdown", {kSourceButton, 12}},
    {"dpaddown", {kSourceButton, 12}},
    {"dpleft", {kSourceButton, 13}},
    {"dpadleft", {kSourceButton, 13}},
    {"dpright", {kSourceButton, 14}},
    {"dpadright", {kSourceButton, 14}},
    {"lsright", {kSourceAxisPlus, 0}},
    {"lsleft", {kSourceAxisMinus, 0}},
    {"lsdown", {kSourceAxisPlus, 1}},
    {"lsup", {kSourceAxisMinus, 1}},
    {"rsright", {kSourceAxisPlus, 2}},
    {"rsleft", {kSourceAxisMinus, 2}},
    {"rsdown", {kSourceAxisPlus, 3}},
    {"rsup", {kSourceAxisMinus, 3}},
};

const struct {
  const char *name;
  uint32_t axis;
  bool needs_direction;  // the sticks; the triggers default to positive
} kAxisNames[] = {
    {"lefttrigger", 4, false}, {"lt", 4, false},   {"l2", 4, false},   {"righttrigger", 5, false}, {"rt", 5, false},
    {"r2", 5, false},          {"leftx", 0, true}, {"lefty", 1, true}, {"rightx", 2, true},        {"righty", 3, true},
};

// Turns one list entry into a source and leaves *out untouched when it returns false. "LeftX-" is
// lowered, loses its sign to direction = -1, matches "leftx" and gives {kSourceAxisMinus, 0}; "a+"
// matches "a" and its direction goes unused.
bool parse_token(std::string token, ControllerSource *out) {
  token = PSXVarnV4::ascii_lower(input_config_trim_copy(token));
  if (token.empty() || token == "none" || token == "disabled") return false;
  int direction = 0;
  // The minus sign U+2212 a capture may write, in UTF-8, reads as '-'.
  static const char kMinusSign[] = "\xE2\x88\x92";
  // The sign takes three bytes, so size 4 is the least that leaves a name before it. It has to
  // become '-' before the next test, which looks at the last byte alone.
  if (token.size() >= 4 && token.compare(token.size() - 3, 3, kMinusSign) == 0) token.replace(token.size() - 3, 3, "-");
  if (token.size() >= 2 && (token.back() == '+' || token.back() == '-')) {
    const unsigned char before = (unsigned char)token[token.size() - 2];
    // A sign counts only straight after a name character, so "leftx++" keeps both signs and
    // matches neither table. The unsigned char matters: isalnum is undefined for most negative
    // values.
    if (std::isalnum(before) || before == '_') {
      direction = token.back() == '+' ? 1 : -1;
      token.pop_back();
    }
  }
  for (const NamedSource &n : kButtonNames)
    if (token == n.name) {
      *out = n.source;
      return true;
    }
  for (const auto &a : kAxisNames)
    if (token == a.name) {
      // Returning here keeps a bare "leftx" from reaching SDL's axis names below, where a missing
      // direction is taken as positive.
      if (a.needs_direction && direction == 0) return false;
      *out = {direction < 0 ? kSourceAxisMinus : kSourceAxisPlus, a.axis};
      return true;
    }
  // SDL's own names; SDL answers only within its compiled counts.
  if (const int b = plat_sdl_gamepad_button_from_name(token.c_str()); b >= 0 && b < kPlatGamepadButtonCount) {
    *out = {kSourceButton, (uint32_t)b};
    return true;
  }
  if (const int a = plat_sdl_gamepad_axis_from_name(token.c_str()); a >= 0) {
    *out = {direction < 0 ? kSourceAxisMinus : kSourceAxisPlus, (uint32_t)a};
    return true;
  }
  return false;
}

// False when no row has the name.
bool replace_row(ButtonMap &map, const std::string &name, const std::string &value,
                 std::vector<std::string> *dropped = nullptr) {
  for (PsxButtonMap &row : map)
    if (name == row.name) {
      // The parsed list replaces the old one. "cross =" therefore leaves cross without sources,
      // and the last of several cross lines wins.
      row.sources = input_config_parse_source_list(value, dropped);
      return true;
    }
  return false;
}

// The reader's reports: the first few lines it drops, then how many more.
class Reports {
 public:
  explicit Reports(const std::string &path) : path_(path) {}
  ~Reports() {
    if (count_ > kShown) psx_log_err("%s: %d more lines with problems; not listed\n", path_.c_str(), count_ - kShown);
  }
  void line(int number, const std::string &what) {
    if (++count_ <= kShown) psx_log_err("%s line %d: %s\n", path_.c_str(), number, what.c_str());
  }

 private:
  static constexpr int kShown = 20;
  std::string path_;
  int count_ = 0;
};

// A text from the file for a report: bounded, anything unprintable as "?".
std::string shown(const std::string &text) {
  std::string out = text.substr(0, 64);
  for (char &c : out)
    if ((unsigned char)c < 0x20 || (unsigned char)c == 0x7F) c = '?';
  return out + (text.size() > 64 ? "..." : "");
}

bool parse_bool(std::string value, bool current) {
  value = PSXVarnV4::ascii_lower(value);
  if (value == "1" || value == "true" || value == "yes" || value == "on") return true;
  if (value == "0" || value == "false" || value == "no" || value == "off") return false;
  return current;
}

// Reads input.ini's text into the maps; answers whether the gamepad stays enabled.
bool read_file(const std::string &path, const std::string &text) {
  bool enabled = true;
  std::string section;
  ButtonMap *target = nullptr;  // the map [mapping] or [mapping.<guid>] edits
  Reports reports(path);
  int number = 0;
  // A last line without a newline ends at text.size(); pos then becomes size + 1 and the loop
  // stops. The \r of a CRLF file goes with the trim below.
  for (size_t pos = 0; pos < text.size();) {
    const size_t nl = text.find('\n', pos);
    const size_t stop = nl == std::string::npos ? text.size() : nl;
    std::string line = text.substr(pos, stop - pos);
    pos = stop + 1;
    number++;
    // The cut happens before any parsing, so neither character can be part of a key or value:
    // "cross = a ; jump" reads as "cross = a".
    const size_t comment = line.find_first_of("#;");
    if (comment != std::string::npos) line.erase(comment);
    line = input_config_trim_copy(line);
    if (line.empty()) continue;
    if (line.front() == '[') {
      if (line.back() != ']') {
        reports.line(number, "a section header without its closing bracket; ignored");
        continue;
      }
      section = PSXVarnV4::ascii_lower(input_config_trim_copy(line.substr(1, line.size() - 2)));
      // Cleared first, so keys under an unknown or refused section have no map to change and are
      // passed over without a report.
      target = nullptr;
      if (section == "mapping") {
        target = &controller_map;
      } else if (section.rfind("mapping.", 0) == 0 && section.size() > 8) {
        const std::string guid = section.substr(8);
        auto it = s_maps_by_guid.find(guid);
        // A section seen before goes on editing its map and is tested before the limits, so
        // reopening it works even when 64 maps exist.
        if (it != s_maps_by_guid.end()) {
          target = &it->second;
        } else if (guid.size() > kInputGuidMax) {
          reports.line(number, "a device GUID longer than " + std::to_string(kInputGuidMax) + " characters; section ignored");
        } else if (s_maps_by_guid.size() >= kInputDeviceMapsMax) {
          reports.line(number, "more than " + std::to_string(kInputDeviceMapsMax) + " device sections; section ignored");
        } else {
          // The new map starts as a copy of the global one as read so far. With "cross = b" under
          // [mapping] above this header the device inherits b; with it below, the device keeps the
          // default a.
          target = &s_maps_by_guid.emplace(guid, controller_map).first->second;
        }
      }
      continue;
    }
    const size_t eq = line.find('=');
    if (eq == std::string::npos) {
      reports.line(number, "neither a section nor a key = value line; ignored");
      continue;
    }
    const std::string key = PSXVarnV4::ascii_lower(input_config_trim_copy(line.substr(0, eq)));
    const std::string value = input_config_trim_copy(line.substr(eq + 1));
    if (section == "controller") {
      if (key == "enabled") enabled = parse_bool(value, enabled);
      if (key == "deadzone") {
        const int v = std::atoi(value.c_str());
        // Text that is no number gives 0 from atoi, and so a deadzone of 0; 40000 becomes 32767.
        s_input_config.controller_deadzone = v < 1 ? 0 : v > 32767 ? 32767 : v;
      }
    } else if (target) {
      // The launcher keeps each pad's deadzone and name flag in its own section; they are
      // its bookkeeping, not buttons.
      if (target != &controller_map && (key == "deadzone" || key == "name_custom" || key == "name")) continue;
      std::vector<std::string> dropped;
      if (!replace_row(*target, key, value, &dropped))
        reports.line(number, "no button is named \"" + shown(key) + "\"; ignored");
      for (const std::string &d : dropped) reports.line(number, "\"" + shown(d) + "\" names no gamepad input; dropped");
    }
  }
  return enabled;
}

}  // namespace

static ButtonMap default_map() {
  ButtonMap map;
  for (int r = 0; r < kButtonMapRows; r++)
    map[r] = {kRows[r].psx_mask, kRows[r].name, input_config_parse_source_list(kRows[r].sources), kRows[r].digital_mask};
  return map;
}

// Built during static initialisation. Every default name is in the two name tables above, so
// parse_token answers without asking SDL at that point; a new default row needs a name from them
// to keep it that way.
ButtonMap controller_map = default_map();

std::string input_config_trim_copy(const std::string &text) { return PSXVarnV4::trim_chars(text, " \t\n\v\f\r"); }

// Walks the text comma by comma, with one pass even for empty text. "a, foo" gives button 0 and
// drops "foo"; "a,,b" gives two sources, the blank passed over in silence.
std::vector<ControllerSource> input_config_parse_source_list(const std::string &text, std::vector<std::string> *dropped) {
  std::vector<ControllerSource> out;
  size_t pos = 0;
  for (;;) {
    const size_t comma = text.find(',', pos);
    const std::string token = text.substr(pos, comma == std::string::npos ? std::string::npos : comma - pos);
    ControllerSource s;
    // With 16 sources stored, a valid seventeenth also takes the else branch and is reported as
    // dropped. A repeated source is kept and uses up a place.
    if (parse_token(token, &s) && out.size() < kInputRowSourcesMax) {
      out.push_back(s);
    } else if (dropped) {
      // parse_token answers false for blanks and mistakes alike, so they are told apart here; the
      // report gets the token in its own spelling, not lowered.
      const std::string t = PSXVarnV4::ascii_lower(input_config_trim_copy(token));
      if (!t.empty() && t != "none" && t != "disabled") dropped->push_back(input_config_trim_copy(token));
    }
    if (comma == std::string::npos) break;
    pos = comma + 1;
  }
  return out;
}

// A null name does nothing; null sources are read as an empty list and unbind the row.
void input_config_apply_sources_to_map(ButtonMap &map, const char *name, const char *sources) {
  if (name) replace_row(map, name, sources ? sources : "");
}

std::string input_config_default_text() {
  std::string t =
      "; PSXVarn input mapping. PSX buttons are active when any listed source is pressed.\n"
      "; Sources use SDL/Xbox names: a,b,x,y,back,start,leftshoulder,rightshoulder,\n"
      "; lefttrigger[/+],righttrigger[/+],leftstick,rightstick (stick clicks -> L3/R3),\n"
      "; dpup,dpdown,dpleft,dpright,leftx-/leftx+/lefty-/lefty+.\n"
      "; Axis capture may append +/\xE2\x88\x92; both forms are accepted. PSX slots are digital.\n"
      "; Optional per-device overrides: [mapping.<sdl-guid>].\n"
      "\n"
      "[controller]\n"
      "enabled = true\n"
      "device = 0\n"
      "deadzone = 3277\n"
      "\n"
      "[mapping]\n";
  // Written from the rows default_map parses, such as "up = dpup", so the fresh file reads back as
  // the built-in map.
  for (const RowDefault &r : kRows) t += std::string(r.name) + " = " + r.sources + "\n";
  return t;
}

// The lookup is exact and the stored keys are lower case, so a GUID with capitals falls back to
// the global map. Use the reference only until the next input_config_load, which rewrites or
// destroys what it names.
const ButtonMap &input_config_map_for(const char *guid) {
  if (!guid || !*guid) return controller_map;
  auto it = s_maps_by_guid.find(guid);
  return it == s_maps_by_guid.end() ? controller_map : it->second;
}

void input_config_load(const char *base) {
  // Both resets come first: a line deleted from the file must lose its effect on a reload, and an
  // unreadable file leaves the defaults in place.
  controller_map = default_map();
  s_maps_by_guid.clear();
  const std::string path = PSXVarnV4::file_beside(base, "input.ini");
  std::error_code ec;
  if (std::filesystem::exists(path, ec)) {
    std::vector<uint8_t> bytes;
    std::string err;
    if (!plat_read_file(path, &bytes, &err, kInputIniCap)) {
      psx_log_err("cannot read %s: %s\n", path.c_str(), err.c_str());
    } else if (!read_file(path, std::string(bytes.begin(), bytes.end()))) {
      // Disabled: no gamepad input reaches the pad through any map.
      for (PsxButtonMap &row : controller_map) row.sources.clear();
      // These must be emptied too, as input_config_map_for prefers them to the global map. The
      // rows themselves stay, with names and masks.
      for (auto &[guid, map] : s_maps_by_guid)
        for (PsxButtonMap &row : map) row.sources.clear();
    }
  } else {
    // A failed write is not fatal: the maps already hold the same defaults.
    plat_write_file_atomic(path, input_config_default_text(), nullptr);
  }
  psx_keybinds_init(base);
}
