// The SNES gamepad layouts and per-pad profiles inside the launcher settings file, in the
// form the SNES runtime reads. Every change is one key through the INI editor, so the rest
// of the game's settings file stays as it was.
#include "launcher/launcher_snes_pad_profiles.h"

#include <cstdlib>
#include <cstring>
#include <vector>

#include "launcher/launcher_console_bind_model.h"
#include "launcher/launcher_controller_sources.h"
#include "launcher/launcher_gamepad_info.h"
#include "launcher/ini_edit.h"
#include "launcher/launcher_model.h"
#include "launcher/launcher_text.h"

namespace {

const char *const kDefaultTokens[12] = {"DpadUp", "DpadDown", "DpadLeft", "DpadRight", "Back", "Start",
                                        "B",      "A",        "Y",        "X",         "Lb",   "Rb"};
const int kSnesUiToGamepadConfig[12] = {0, 1, 2, 3, 6, 7, 8, 9, 10, 11, 5, 4};
const char *const kButtonTokens[15] = {"A",  "B",  "X",  "Y",  "Back",   "Guide",    "Start",    "L3",
                                       "R3", "Lb", "Rb", "DpadUp", "DpadDown", "DpadLeft", "DpadRight"};

bool is_snes(const LauncherModel *m) { return m && m->profile && m->profile->id && !std::strcmp(m->profile->id, "snes"); }

// The lines of the settings file as the runtime's reader sees them: trimmed, blank lines gone.
std::vector<std::string> config_lines() {
  std::string text;
  std::vector<std::string> out;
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
  return v.substr(0, 767);
}

const char *guid_of(const LauncherModel *m, int player) { return m->settings.gamepad_guid[player - 1]; }

bool has_pad(const LauncherModel *m, int player) {
  return is_snes(m) && (player == 1 || player == 2) && guid_of(m, player)[0];
}

std::string profile_section(const char *guid) { return std::string("Controller.") + guid; }

}  // namespace

static bool token_eq(const std::string &a, const std::string &b) { return ini_eq_ci(a, b); }

void snes_gamepad_read_config_order(int player, std::string out[12]) {
  for (int i = 0; i < 12; i++) out[i] = kDefaultTokens[i];
  const char *key = player ? "ControlsP2" : "Controls";
  // The key's last line counts, as for every reader of the file (and its one editor).
  const std::string *last = nullptr;
  bool in = false;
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
  for (const auto &l : kLabels)
    if (token_eq(t, l.token)) return l.label;
  return t.substr(0, 31);
}

int snes_profile_get(const char *guid, const char *key, char *out, size_t size) {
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
    const size_t eq = l.find('=');
    // The key's last line counts.
    if (in && eq != std::string::npos && ini_eq_ci(ini_trim(l.substr(0, eq)), ini_trim(key)))
      lm_copy(out, size, ini_trim(l.substr(eq + 1)).c_str());
  }
  return out[0] != 0;
}

void launcher_binds_snes_set_pad_button(LauncherModel *m, int player, int input, int kind, int control,
                                        int direction) {
  if (!is_snes(m) || player < 1 || player > 2 || input < 0 || input > 11) return;
  std::string token;
  if (kind == 1) {
    if (control < 0 || control > 14) return;
    token = kButtonTokens[control];
  } else if (kind == 2) {
    if (direction < 0 || (control != 4 && control != 5)) return;
    token = control == 4 ? "L2" : "R2";
  } else if (kind != 0) {
    return;
  }
  std::string tokens[12];
  snes_gamepad_read_config_order(player - 1, tokens);
  tokens[kSnesUiToGamepadConfig[input]] = token;
  snes_gamepad_write_config_order(player - 1, tokens);
  if (m->config_player == player - 1) lm_copy(m->pad_label[input], snes_gamepad_label(token).c_str());
}

int launcher_binds_snes_profile_exists(LauncherModel *m, int player) {
  if (!has_pad(m, player)) return 0;
  char value[768];
  return snes_profile_get(guid_of(m, player), "Controls", value, sizeof value) ||
         snes_profile_get(guid_of(m, player), "Name", value, sizeof value);
}

void launcher_binds_apply_snes_pad_profile(LauncherModel *m, int player) {
  if (!has_pad(m, player)) return;
  const char *guid = guid_of(m, player);
  char value[768];
  if (snes_profile_get(guid, "Controls", value, sizeof value))
    launcher_ini_kv_write(launcher_binds_config_path(), "GamepadMap", player == 2 ? "ControlsP2" : "Controls", value);
  int deadzone = 10;
  if (snes_profile_get(guid, "Deadzone", value, sizeof value)) {
    const long v = std::strtol(value, nullptr, 10);
    deadzone = v < 0 ? 0 : v > 100 ? 100 : (int)v;
  }
  m->settings.deadzone[player - 1] = deadzone;
  if (snes_profile_get(guid, "Name", value, sizeof value)) lm_copy(m->pad_name[player - 1], value);
  reload_player_display(m, player);
}

void launcher_binds_save_snes_gamepad(LauncherModel *m, int player) {
  if (!has_pad(m, player)) return;
  const std::string section = profile_section(guid_of(m, player));
  const char *path = launcher_binds_config_path();
  std::string tokens[12];
  snes_gamepad_read_config_order(player - 1, tokens);
  launcher_ini_kv_write(path, section.c_str(), "Controls", join(tokens).c_str());
  const int dz = m->settings.deadzone[player - 1];
  launcher_ini_kv_write(path, section.c_str(), "Deadzone", std::to_string(dz < 0 ? 0 : dz > 100 ? 100 : dz).c_str());
  if (m->pad_name[player - 1][0]) launcher_ini_kv_write(path, section.c_str(), "Name", m->pad_name[player - 1]);
}

void launcher_binds_rename_snes_gamepad(LauncherModel *m, int player, const char *name) {
  if (!has_pad(m, player) || !name || !*name) return;
  const std::string section = profile_section(guid_of(m, player));
  launcher_ini_kv_write(launcher_binds_config_path(), section.c_str(), "Name", name);
  launcher_ini_kv_write(launcher_binds_config_path(), section.c_str(), "NameCustom", "1");
  lm_copy(m->pad_name[player - 1], name);
}

void launcher_binds_delete_snes_gamepad(LauncherModel *m, int player) {
  if (!has_pad(m, player)) return;
  const std::string section = profile_section(guid_of(m, player));
  const char *path = launcher_binds_config_path();
  for (const char *key : {"Controls", "Name", "Deadzone"}) launcher_ini_kv_write(path, section.c_str(), key, "");
  launcher_ini_kv_write(path, section.c_str(), "NameCustom", "0");
}

void launcher_binds_hydrate_snes_pad_names(LauncherModel *m, const LauncherGamepadInfo *pads, int count) {
  if (!is_snes(m)) return;
  VarnLauncherCSettings &s = m->settings;
  if (pads && count > 0)
    for (int p = 0; p < 2; p++) {
      if (s.source[p] != 2 || s.gamepad_guid[p][0]) continue;
      const int other = 1 - p;
      const char *taken = s.source[other] == 2 ? s.gamepad_guid[other] : "";
      for (int k = 0; k < count; k++)
        if (pads[k].guid[0] && std::strcmp(pads[k].guid, taken)) {
          launcher_model_set_source(m, p, 2, pads[k].instance_id, pads[k].name, pads[k].guid);
          launcher_binds_apply_snes_pad_profile(m, p + 1);
          break;
        }
    }
  for (int p = 0; p < 2; p++) {
    if (!has_pad(m, p + 1)) continue;
    char name[64];
    if (snes_profile_get(s.gamepad_guid[p], "Name", name, sizeof name)) {
      lm_copy(m->pad_name[p], name);
      continue;
    }
    for (int k = 0; pads && k < count; k++)
      if (!std::strcmp(pads[k].guid, s.gamepad_guid[p])) {
        lm_copy(m->pad_name[p], pads[k].name);
        m->pad_instance_id[p] = pads[k].instance_id;
      }
  }
}
