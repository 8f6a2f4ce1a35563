// The SNES gamepad layouts and per-pad profiles inside the launcher settings file, in the
// form the SNES runtime reads. Every change is one key through the INI editor, so the rest
// of the game's settings file stays as it was. The players' pads and names are the SNES
// bind model's (launcher_snes_bind_model.cpp).
#include "launcher/stores/snes_pad_profiles.h"

#include <cstdlib>
#include <cstring>
#include <vector>

#include "launcher/stores/ini_edit.h"
#include "launcher/stores/launcher_bind_files.h"
#include "launcher/stores/launcher_text.h"

namespace {

// Reads and writes SNES gamepad layouts and per-pad settings as keys of one INI file. Reading goes
// through config_lines, which loads the whole file afresh on each call, so nothing is cached here
// and a getter sees what is on disk at that moment. A layout is 12 tokens in config order, while
// the controller view numbers the same buttons differently, and kSnesUiToGamepadConfig translates
// between the two. Changing one button therefore reads all 12 tokens, replaces one and writes the
// joined line back.
const char *const kDefaultTokens[12] = {"DpadUp", "DpadDown", "DpadLeft", "DpadRight", "Back", "Start",
                                        "B",      "A",        "Y",        "X",         "Lb",   "Rb"};
// Indexed by view input, gives the config position. View 4 to 9 (A B X Y L R) sit two places later
// in the config, view 10 (Start) is config 5 and view 11 (Select) is config 4.
const int kSnesUiToGamepadConfig[12] = {0, 1, 2, 3, 6, 7, 8, 9, 10, 11, 5, 4};

// The lines of the settings file as the runtime's reader sees them: trimmed, blank lines gone.
std::vector<std::string> config_lines() {
  std::string text;
  std::vector<std::string> out;
  // A file that cannot be read counts as an empty one, so layouts come out as the defaults and
  // profile keys as empty.
  if (!ini_read_whole(launcher_binds_config_path(), &text)) return out;
  for (const std::string &raw : ini_split_lines(text)) {
    const std::string l = ini_trim(raw);
    if (!l.empty()) out.push_back(l);
  }
  return out;
}

std::string join(const std::string tokens[12]) {
  std::string v;
  for (int i = 0; i < 12; i++) v += (i ? ", " : "") + tokens[i];
  // Twelve tokens of 47 characters, the longest the reader takes from the file, plus 11 separators
  // make 586 characters, so only a longer token handed in by a caller can reach this cut.
  return v.substr(0, 767);
}

std::string profile_section(const char *guid) { return std::string("Controller.") + guid; }

}  // namespace

static bool token_eq(const std::string &a, const std::string &b) { return ini_eq_ci(a, b); }

void snes_gamepad_read_config_order(int player, std::string out[12]) {
  // The defaults go in first, so a missing key or a list of fewer than 12 entries leaves the
  // remaining positions at their default tokens.
  for (int i = 0; i < 12; i++) out[i] = kDefaultTokens[i];
  const char *key = player ? "ControlsP2" : "Controls";
  // The key's last line counts, as for every reader of the file (and its one editor).
  const std::string *last = nullptr;
  bool in = false;
  // The pointer to the last match points into this vector, which must stay alive and unchanged
  // until the value has been copied out.
  const std::vector<std::string> lines = config_lines();
  for (const std::string &l : lines) {
    if (l[0] == '#') continue;
    if (l[0] == '[') {
      in = ini_eq_ci(ini_section_name(l), "GamepadMap");
      continue;
    }
    const size_t eq = l.find('=');
    if (in && eq != std::string::npos && ini_eq_ci(ini_trim(l.substr(0, eq)), key)) last = &l;
  }
  if (!last) return;
  std::string value = last->substr(last->find('=') + 1);
  const size_t hash = value.find('#');
  if (hash != std::string::npos) value.resize(hash);
  size_t at = 0;
  for (int i = 0; i < 12; i++) {
    const size_t comma = value.find(',', at);
    // Empty text between commas is kept as an empty, unbound token: "A, , B" gives "A", "" and
    // "B", with defaults from position 3 on. Entries past the twelfth are ignored.
    out[i] = ini_trim(value.substr(at, comma == std::string::npos ? std::string::npos : comma - at)).substr(0, 47);
    if (comma == std::string::npos) break;
    at = comma + 1;
  }
}

static void snes_gamepad_write_config_order(int player, const std::string tokens[12]) {
  launcher_ini_kv_write(launcher_binds_config_path(), "GamepadMap", player ? "ControlsP2" : "Controls",
                        join(tokens).c_str());
}

void snes_gamepad_read_controls(int player, std::string out[12]) {
  std::string order[12];
  snes_gamepad_read_config_order(player, order);
  for (int i = 0; i < 12; i++) out[i] = order[kSnesUiToGamepadConfig[i]];
}

void snes_gamepad_reset_player(int player) {
  std::string tokens[12];
  for (int i = 0; i < 12; i++) tokens[i] = kDefaultTokens[i];
  snes_gamepad_write_config_order(player, tokens);
}

std::string snes_gamepad_label(const std::string &t) {
  static const struct {
    const char *token, *label;
  } kLabels[] = {{"DpadUp", "D-Pad Up"},     {"DpadDown", "D-Pad Down"}, {"DpadLeft", "D-Pad Left"},
                 {"DpadRight", "D-Pad Right"}, {"Back", "Back"},        {"Guide", "Guide"},
                 {"Start", "Start"},          {"L1", "L1"},              {"Lb", "L1"},
                 {"R1", "R1"},                {"Rb", "R1"},              {"L2", "L2"},
                 {"R2", "R2"},                {"L3", "L3"},              {"R3", "R3"}};
  if (t.empty()) return "(unbound)";
  // Lb and L1 share one label, as do Rb and R1. A token without a row, such as the face button
  // "A", is shown as its own text.
  for (const auto &l : kLabels)
    if (token_eq(t, l.token)) return l.label;
  return t.substr(0, 31);
}

int snes_profile_get(const char *guid, const char *key, char *out, size_t size) {
  // Cleared before the other arguments are checked, so a caller with a usable buffer gets an empty
  // string on failure too.
  if (out && size) out[0] = 0;
  if (!guid || !*guid || !key || !out || !size) return 0;
  const std::string section = profile_section(guid);
  bool in = false;
  for (const std::string &l : config_lines()) {
    if (l[0] == '#' || l[0] == ';') continue;
    if (l[0] == '[') {
      in = ini_eq_ci(ini_section_name(l), section);
      continue;
    }
    // Unlike the layout reader, this one does not end the value at '#', so a pad name containing
    // that character comes back whole.
    const size_t eq = l.find('=');
    // The key's last line counts.
    if (in && eq != std::string::npos && ini_eq_ci(ini_trim(l.substr(0, eq)), ini_trim(key)))
      lm_copy(out, size, ini_trim(l.substr(eq + 1)).c_str());
  }
  return out[0] != 0;
}

void snes_gamepad_set_control(int player, int input, const std::string &token) {
  if (input < 0 || input > 11) return;
  std::string tokens[12];
  snes_gamepad_read_config_order(player, tokens);
  tokens[kSnesUiToGamepadConfig[input]] = token;
  snes_gamepad_write_config_order(player, tokens);
}

// The text is stored without being parsed or shortened; the reader sorts out short lists and empty
// entries the next time the layout is read.
void snes_gamepad_write_layout_text(int player, const char *text) {
  launcher_ini_kv_write(launcher_binds_config_path(), "GamepadMap", player ? "ControlsP2" : "Controls", text);
}

std::string snes_gamepad_layout_text(int player) {
  std::string tokens[12];
  snes_gamepad_read_config_order(player, tokens);
  return join(tokens);
}

void snes_profile_set(const char *guid, const char *key, const char *value) {
  if (!guid || !*guid) return;
  launcher_ini_kv_write(launcher_binds_config_path(), profile_section(guid).c_str(), key, value);
}
