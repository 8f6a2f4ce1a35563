// The labels the controller view shows for the player being configured (keyboard keys,
// pad controls) and for the NES camera keys, read afresh from the stores of the active
// profile after every load and every change; every bind operation ends here.
#include "launcher/model/launcher_bind_labels.h"

#include <SDL.h>

#include <cstdio>
#include <string>

#include "launcher/model/launcher_model.h"
#include "launcher/stores/console_binds.h"
#include "launcher/stores/launcher_bind_files.h"
#include "launcher/stores/snes_pad_profiles.h"
#include "launcher/stores/launcher_text.h"
#include "launcher/stores/psx_binds.h"

namespace {

// Fills the fixed 32-character label arrays of the model by asking the active profile's bind store
// for each input and turning the answer into text. The arrays hold one player at a time, the one
// given by config_player, and launcher_binds_refresh reloads that player and then the camera keys.
// The profile id selects the store, and a missing model, profile or id counts as the empty id.
std::string id_of(const LauncherModel *m) { return m && m->profile && m->profile->id ? m->profile->id : ""; }

// The profiles whose keyboard binds are the generic two-player store's.
bool generic_profile(const std::string &id) {
  // The empty id and "snes" both count as generic. The listed ids must stay excluded because some
  // of them can fall through their own branch in reload_player_display: a second "gb" player, for
  // instance, matches nothing and keeps "(unbound)" throughout.
  return id != "psx" && id != "n64" && id != "nes" && id != "genesis" && id != "gb" && id != "gbc";
}

void set_label(char out[32], const char *text) { lm_copy(out, 32, text); }

// Kind 2 is an axis and gets a sign: the left stick's X axis with direction -1 gives "leftx-", and
// direction 0 counts as plus. SDL returns null for a control it does not know, hence the fallback
// texts.
void genesis_pad_label(int kind, int control, int direction, char out[32]) {
  if (kind == 2) {
    const char *n = SDL_GameControllerGetStringForAxis((SDL_GameControllerAxis)control);
    std::snprintf(out, 32, "%s%s", n ? n : "axis", direction >= 0 ? "+" : "-");
  } else if (kind == 1) {
    const char *n = SDL_GameControllerGetStringForButton((SDL_GameControllerButton)control);
    lm_copy(out, 32, n ? n : "(unbound)");
  } else {
    lm_copy(out, 32, "(unbound)");
  }
}

}  // namespace

void reload_player_display(LauncherModel *m, int player) {
  // config_player is 0-based and player 1-based, so config_player 0 lets only player 1 through.
  // Below this line p equals config_player.
  if (!m || player != m->config_player + 1) return;
  const std::string id = id_of(m);
  const char *path = launcher_bind_files_keys(id.c_str());
  const int p = player - 1;
  // All 24 rows are cleared first because most branches fill fewer, such as 8 for NES or 18 for
  // N64. Without this, rows past the end would keep the text of the profile or player shown
  // before.
  for (int i = 0; i < 24; i++) {
    set_label(m->key_label[i][0], "(unbound)");
    set_label(m->key_label[i][1], "(unbound)");
    set_label(m->pad_label[i], "(unbound)");
  }
  if (id == "psx") {
    // Five keyboard players, a primary and an alternate key per input; the pad's own
    // mapping (or the base one) from the store beside them.
    for (int i = 0; i < 24; i++) {
      // From the sixth player on, scancode 0 (SDL's unknown key) is labelled without asking the
      // store, while the pad label is still read.
      set_label(m->key_label[i][0], scancode_label(p < 5 ? rui_psx_binds_get_slot(path, p, i, 0) : 0));
      set_label(m->key_label[i][1], scancode_label(p < 5 ? rui_psx_binds_get_slot(path, p, i, 1) : 0));
      rui_psx_pad_binds_label(launcher_bind_files_psx_pads(), m->settings.gamepad_guid[p], i, m->pad_label[i], 32);
    }
  } else if (id == "nes" && !m->binds_in_settings) {
    for (int i = 0; i < 8; i++) set_label(m->key_label[i][0], scancode_label(rui_nes_binds_get(path, p, i)));
  } else if (id == "genesis" && p < 4) {
    for (int i = 0; i < 12; i++) {
      set_label(m->key_label[i][0], scancode_label(rui_genesis_binds_get_key(path, p, i)));
      int kind, control, direction;
      rui_genesis_binds_get_pad(path, p, i, &kind, &control, &direction);
      genesis_pad_label(kind, control, direction, m->pad_label[i]);
    }
  } else if ((id == "gb" || id == "gbc") && p == 0) {
    for (int i = 0; i < 8; i++) {
      set_label(m->key_label[i][0], scancode_label(rui_gb_binds_get_slot(path, i, 0)));
      set_label(m->key_label[i][1], scancode_label(rui_gb_binds_get_slot(path, i, 1)));
    }
  } else if (id == "n64") {
    for (int i = 0; i < 18; i++) {
      int kind, value;
      rui_n64_binds_get(path, 0, i, 0, &kind, &value);
      rui_n64_binds_label(kind, value, m->key_label[i][0], 32);
      rui_n64_pad_binds_source(launcher_bind_files_n64_pads(), m->settings.gamepad_guid[p], i, m->pad_label[i], 32);
    }
  } else if (generic_profile(id) && p < 2) {
    // i is a position in the profile's own view, which view_index translates to the store's button
    // number. This store is asked with the 1-based player, unlike the others here.
    for (int i = 0; i < varnui_keybinds_view_count(id.c_str()); i++)
      set_label(m->key_label[i][0],
                scancode_label(varnui_keybinds_get_button(player, varnui_keybinds_view_index(id.c_str(), i))));
    if (id == "snes") {
      std::string tokens[12];
      snes_gamepad_read_controls(p, tokens);
      for (int i = 0; i < 12; i++) set_label(m->pad_label[i], snes_gamepad_label(tokens[i]).c_str());
    }
  }
}

void launcher_binds_refresh(LauncherModel *m) {
  if (!m) return;
  reload_player_display(m, m->config_player + 1);
  launcher_binds_refresh_camera(m);
}

static bool nes_camera(const LauncherModel *m) { return id_of(m) == "nes" && !m->binds_in_settings; }

// For other profiles the camera labels are left as they were, not cleared. A null model is caught
// too, since its id is empty.
void launcher_binds_refresh_camera(LauncherModel *m) {
  if (!nes_camera(m)) return;
  for (int i = 0; i < 12; i++) set_label(m->camera_label[i], scancode_label(rui_nes_camera_bind_get(launcher_bind_files_keys("nes"), i)));
}

