// The per-console constant rows of the launcher: pad inputs, player limits, panels, save
// kind, media kind and picker filters. One profile is chosen from the game's system name
// when the model is built; the launcher never writes a profile.
#pragma once
#include <cstdint>

struct VarnLauncherCGameInfo;
struct LauncherModel;
struct VarnLauncherCDiscVerify;

struct LauncherPadButton {
  const char *label;
  int32_t index;  // in the pad's input order
};

struct LauncherPadMode {
  int32_t id;
  const char *label;
  int32_t inputs;
};

struct LauncherSystemProfile {
  const char *id{};
  const LauncherPadButton *pad_buttons{};
  int32_t pad_button_count{};  // at most 24
  const char *pad_image{};
  const char *pad_image_analog{}, *pad_image_digital{};
  int32_t max_players{};
  int32_t key_slots{};
  const LauncherPadMode *pad_modes{};
  int32_t pad_mode_count{};
  int32_t gamepad_rebind{};
  const int32_t *gamepad_bind_order{};
  int32_t gamepad_bind_columns{}, gamepad_bind_rows{};
  int32_t per_port_paks{};
  int32_t save_kind{};  // 0 none, 1 battery file, 2 memory cards
  int32_t save_slots{};
  bool (*memcard_usage)(LauncherModel *model, int slot, int flag){};
  int32_t widescreen_cells{};
  int32_t media_kind{};  // 1 disc, 0 cartridge image
  bool (*disc_identity_check)(LauncherModel *model, VarnLauncherCDiscVerify *out){};
  uint32_t hotkey_mask{};
  const char *const *dashboard_panels{};  // each list ends with null
  const char *const *settings_panels{};
  const char *const *controller_panels{};
  const char *const *screen_kind_names{};
  int32_t screen_kind_count{};
  const char *const *picker_patterns{};
  int32_t picker_pattern_count{};
  const char *picker_description{};
  const char *const *renderer_labels{};
  int32_t fixed_audio_rate{};
  const char *brand_image{}, *wordmark_image{};
};

// The eleven profiles in the order of the name table.
extern const LauncherSystemProfile kSystemProfilePsx, kSystemProfileSnes, kSystemProfileN64, kSystemProfileGenesis,
    kSystemProfileGba, kSystemProfileNes, kSystemProfileGbc, kSystemProfileGb, kSystemProfileNds, kSystemProfileSmsgg,
    kSystemProfileVb;

// Equal texts, "A".."Z" matched to "a".."z" only; false when either is null.
bool lps_streq_ci(const char *a, const char *b);
// The profile the game's system name names; without a match the PlayStation's when the
// game offers a PlayStation-only row, else the Super Nintendo's (also without a record).
const LauncherSystemProfile *launcher_profile_choose(const VarnLauncherCGameInfo *game_info);
