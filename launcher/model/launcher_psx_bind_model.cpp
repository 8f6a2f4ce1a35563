// The PlayStation bind model: the keyboard store on the game's keybinds.ini and the
// gamepad mapping store on the input.ini beside it, the labels of the player being
// configured, and the gamepads each player holds, kept attached to connected pads while
// the launcher runs and written out with their names and deadzones before the game starts.
#include "launcher/model/launcher_psx_bind_model.h"

#include <algorithm>
#include <cstring>
#include <string>

#include "launcher/model/launcher_bind_labels.h"
#include "launcher/model/launcher_controller_sources.h"
#include "launcher/model/launcher_model.h"
#include "launcher/stores/console_binds.h"
#include "launcher/stores/launcher_bind_files.h"
#include "launcher/stores/launcher_text.h"
#include "launcher/stores/psx_binds.h"
#include "launcher/model/launcher_saves.h"
#include "launcher/model/launcher_gamepad_info.h"

namespace {

const char *kb_path() { return launcher_bind_files_keys("psx"); }
const char *pad_path() { return launcher_bind_files_psx_pads(); }

// The bare word "Gamepad" counts as no name, just like null or empty text, so callers replace it
// with a stored name or a label made from the guid.
bool usable(const char *name) { return name && *name && std::strcmp(name, "Gamepad"); }

// Labels a pad that has no known name. A guid of eight or more characters is shown by its last
// eight, so 030000004c050000 ends in 4c050000; a shorter one is shown whole, and a null or empty
// one leaves plain "Controller".
std::string fallback_name(const char *guid) {
  const size_t n = guid ? std::strlen(guid) : 0;
  if (n >= 8) return std::string("Controller \xE2\x80\xA6") + (guid + n - 8);
  if (n) return std::string("Controller ") + guid;
  return "Controller";
}

std::string store_name(const char *guid) {
  char name[64];
  rui_psx_pad_binds_name(pad_path(), guid, name, sizeof name);
  return name;
}

// Players count from 1 here and in guid_of, while on_gamepad, claimed_by_other and attach take the
// array index 0 to 7. guid_of does no range check, so valid_player has to pass first.
bool valid_player(const LauncherModel *m, int player) { return m && player >= 1 && player <= 8; }
const char *guid_of(const LauncherModel *m, int player) { return m->settings.gamepad_guid[player - 1]; }
bool on_gamepad(const LauncherModel *m, int p) { return m->settings.source[p] == 2; }

// Only a slot whose source is a gamepad holds a claim; a guid left in the settings of another kind
// of player does not count. An empty guid is never claimed, which is why the pad search in the
// sync also tests guid[0].
bool claimed_by_other(const LauncherModel *m, int p, const char *guid) {
  if (!guid || !*guid) return false;
  for (int o = 0; o < 8; o++)
    if (o != p && on_gamepad(m, o) && !std::strcmp(m->settings.gamepad_guid[o], guid)) return true;
  return false;
}

// The result points into the caller's array, so it lasts no longer than that poll's list. A null
// list or an empty guid matches nothing.
const LauncherGamepadInfo *connected(const LauncherGamepadInfo *pads, int count, const char *guid) {
  for (int i = 0; pads && i < count; i++)
    if (guid && *guid && !std::strcmp(pads[i].guid, guid)) return &pads[i];
  return nullptr;
}

void attach(LauncherModel *m, int p, const LauncherGamepadInfo &pad) {
  launcher_model_set_source(m, p, 2, pad.instance_id, pad.name, pad.guid);
}

}  // namespace

// Both stores are set up before the names are hydrated, because hydration looks pad names up in
// the mapping store.
void launcher_psx_binds_load(LauncherModel *m) {
  rui_psx_binds_init(kb_path());
  rui_psx_pad_binds_init(pad_path());
  launcher_binds_hydrate_psx_pad_names(m);
}

void launcher_psx_binds_set_button_slot(LauncherModel *m, int player, int input, int slot, int code) {
  if (!valid_player(m, player) || input < 0 || input > 23) return;
  rui_psx_binds_set_slot(kb_path(), player - 1, input, slot, code);
  reload_player_display(m, player);
}

// Mappings are filed under the pad's guid, not the player number, so players holding the same guid
// share them and a player without a guid has nowhere to put one.
void launcher_psx_binds_set_pad_button(LauncherModel *m, int player, int input, int kind, int control, int direction) {
  if (!valid_player(m, player) || input < 0 || input > 23 || !guid_of(m, player)[0]) return;
  rui_psx_pad_binds_set(pad_path(), guid_of(m, player), input, kind, control, direction);
  rui_psx_pad_binds_remember(pad_path(), guid_of(m, player), m->pad_name[player - 1], -1);
  reload_player_display(m, player);
}

// A player with a guid has that pad's mapping reset and the keyboard binds left alone; the
// keyboard slot is reset only when there is no guid.
void launcher_psx_binds_reset_player(LauncherModel *m, int player) {
  if (!valid_player(m, player)) return;
  if (guid_of(m, player)[0])
    rui_psx_pad_binds_reset(pad_path(), guid_of(m, player));
  else
    rui_psx_binds_reset(kb_path(), player - 1);
  reload_player_display(m, player);
}

void launcher_binds_sync_psx_pad_sources(LauncherModel *m, const LauncherGamepadInfo *pads, int count) {
  if (!m || !m->profile || std::strcmp(m->profile->id, "psx")) return;
  const int visible = launcher_model_visible_player_count(m);
  for (int p = 0; p < visible && p < 8; p++) {
    if (!on_gamepad(m, p)) continue;
    if (!m->settings.gamepad_guid[p][0]) {
      if (count > 0) {
        // The first pad is the fallback when no free one is found: with a single pad already
        // claimed by player 1, player 2 is attached to that same pad rather than left without one.
        const LauncherGamepadInfo *pick = &pads[0];
        for (int i = 0; i < count; i++)
          if (pads[i].guid[0] && !claimed_by_other(m, p, pads[i].guid)) {
            pick = &pads[i];
            break;
          }
        attach(m, p, *pick);
      } else {
        char guid[40], name[64];
        // With nothing connected, the first remembered pad that no other player holds is taken,
        // with instance id 0. There is no shared fallback here, so the slot can stay empty.
        for (int n = 0; rui_psx_pad_binds_known_at(pad_path(), n, guid, sizeof guid, name, sizeof name); n++)
          if (!claimed_by_other(m, p, guid)) {
            launcher_model_set_source(m, p, 2, 0, name, guid);
            break;
          }
      }
      // Tested again because neither branch guarantees a guid: the picked pad may report an empty
      // one, and the store may have no free entry.
      if (!m->settings.gamepad_guid[p][0]) continue;
    }
    const char *guid = m->settings.gamepad_guid[p];
    const LauncherGamepadInfo *pad = connected(pads, count, guid);
    if (!pad) {
      // The guid stays while the instance id drops to 0, so a later call finds the same pad again
      // once it is reconnected.
      m->pad_instance_id[p] = 0;
      const std::string stored = store_name(guid);
      if (usable(stored.c_str()))
        lm_copy(m->pad_name[p], stored.c_str());
      else if (!usable(m->pad_name[p]))
        lm_copy(m->pad_name[p], fallback_name(guid).c_str());
      continue;
    }
    m->pad_instance_id[p] = pad->instance_id;
    // A name the user chose wins over the one the device reports. Otherwise the store is told only
    // when the reported name differs from the model's, so repeated polls of an unchanged pad do
    // not reach it.
    if (rui_psx_pad_binds_name_is_custom(pad_path(), guid)) {
      const std::string stored = store_name(guid);
      if (!stored.empty()) lm_copy(m->pad_name[p], stored.c_str());
    } else if (usable(pad->name) && std::strcmp(m->pad_name[p], pad->name)) {
      lm_copy(m->pad_name[p], pad->name);
      rui_psx_pad_binds_remember(pad_path(), guid, pad->name, -1);
    }
  }
}

// Covers all eight slots, including those the sync skips as not visible, and saves a profile for
// each gamepad player that ends up with a guid.
void launcher_binds_prepare_psx_launch(LauncherModel *m, const LauncherGamepadInfo *pads, int count) {
  if (!m || !m->profile || std::strcmp(m->profile->id, "psx")) return;
  for (int p = 0; p < 8; p++) {
    if (!on_gamepad(m, p)) continue;
    if (!m->settings.gamepad_guid[p][0] && count > 0) {
      const LauncherGamepadInfo *pick = &pads[0];
      for (int i = 0; i < count; i++) {
        bool held = false;
        // When every connected pad is held by a lower slot, pick stays on the first pad, so the
        // player still starts with one.
        for (int o = 0; o < p; o++) held |= on_gamepad(m, o) && !std::strcmp(m->settings.gamepad_guid[o], pads[i].guid);
        if (!held) {
          pick = &pads[i];
          break;
        }
      }
      attach(m, p, *pick);
    }
    const char *guid = m->settings.gamepad_guid[p];
    if (!guid[0]) continue;
    // The flag is handed back unchanged when the profile is saved, so a device name is not
    // recorded as the user's choice. Without a custom name the order is the connected pad's own
    // name, then a usable model name, then the guid label.
    const int custom = rui_psx_pad_binds_name_is_custom(pad_path(), guid);
    std::string name;
    if (custom) {
      name = store_name(guid);
      if (name.empty()) name = fallback_name(guid);
    } else {
      name = usable(m->pad_name[p]) ? m->pad_name[p] : fallback_name(guid);
      if (const LauncherGamepadInfo *pad = connected(pads, count, guid); pad && pad->name[0]) {
        name = pad->name;
        lm_copy(m->pad_name[p], pad->name);
        m->pad_instance_id[p] = pad->instance_id;
      }
    }
    rui_psx_pad_binds_save_profile(pad_path(), guid, name.c_str(), custom, std::clamp(m->settings.deadzone[p], 0, 100));
  }
}

void launcher_binds_hydrate_psx_pad_names(LauncherModel *m) {
  if (!m) return;
  for (int p = 0; p < 8; p++) {
    const char *guid = m->settings.gamepad_guid[p];
    // Fills gaps only: a usable name already in the model is kept, even if the store holds
    // another.
    if (!on_gamepad(m, p) || !guid[0] || usable(m->pad_name[p])) continue;
    const std::string stored = store_name(guid);
    lm_copy(m->pad_name[p], usable(stored.c_str()) ? stored.c_str() : fallback_name(guid).c_str());
  }
}

// The index counts from 0 and is clamped, so 9 acts on the last slot; the display reload wants the
// player number, hence p + 1 there. The deadzone is taken from the store even when no usable name
// is found.
void launcher_binds_apply_psx_pad_profile(LauncherModel *m, int player_index) {
  if (!m) return;
  const int p = std::clamp(player_index, 0, 7);
  const char *guid = m->settings.gamepad_guid[p];
  if (!on_gamepad(m, p) || !guid[0]) return;
  const std::string stored = store_name(guid);
  if (usable(stored.c_str())) lm_copy(m->pad_name[p], stored.c_str());
  m->settings.deadzone[p] = rui_psx_pad_binds_deadzone(pad_path(), guid);
  reload_player_display(m, p + 1);
}

void launcher_binds_save_psx_gamepad(LauncherModel *m, int player) {
  if (!valid_player(m, player) || !on_gamepad(m, player - 1) || !guid_of(m, player)[0]) return;
  const int p = player - 1;
  const char *guid = guid_of(m, player);
  const std::string name = usable(m->pad_name[p]) ? m->pad_name[p] : fallback_name(guid);
  rui_psx_pad_binds_save_profile(pad_path(), guid, name.c_str(), rui_psx_pad_binds_name_is_custom(pad_path(), guid),
                                 std::clamp(m->settings.deadzone[p], 0, 100));
  lm_copy(m->pad_name[p], name.c_str());
  reload_player_display(m, player);
}

void launcher_binds_rename_psx_gamepad(LauncherModel *m, int player, const char *name) {
  if (!valid_player(m, player) || !name || !*name || !guid_of(m, player)[0]) return;
  rui_psx_pad_binds_rename(pad_path(), guid_of(m, player), name);
  lm_copy(m->pad_name[player - 1], name);
}

void launcher_binds_delete_psx_gamepad(LauncherModel *m, int player) {
  if (!valid_player(m, player) || !guid_of(m, player)[0]) return;
  // Copied because guid_of points into m->settings, and the loop below hands the model to
  // launcher_model_set_source while it still compares against this guid.
  const std::string guid = guid_of(m, player);
  rui_psx_pad_binds_delete(pad_path(), guid.c_str());
  // The pad may be held by several players, so each one that has it is moved off, not just the
  // player named in the call.
  for (int p = 0; p < 8; p++)
    if (on_gamepad(m, p) && guid == m->settings.gamepad_guid[p])
      launcher_model_set_source(m, p, 1, 0, nullptr, nullptr);
  // config_player counts from 0. The display reloaded is that of the player being configured, who
  // need not be the one passed in.
  reload_player_display(m, m->config_player + 1);
}

void launcher_binds_save_psx_keyboard(LauncherModel *m, int player) {
  if (!valid_player(m, player)) return;
  rui_psx_binds_save(kb_path());
  reload_player_display(m, player);
}

int launcher_binds_psx_known_count() { return rui_psx_pad_binds_known_count(pad_path()); }
int launcher_binds_psx_known_at(int n, char *guid, int guid_size, char *name, int name_size) {
  return rui_psx_pad_binds_known_at(pad_path(), n, guid, guid_size, name, name_size);
}
int launcher_binds_psx_name_is_custom(const char *guid) { return rui_psx_pad_binds_name_is_custom(pad_path(), guid); }
