// Quality decisions over the user settings: which tiers a game offers and which keys its
// presets govern, the start-up decision, recording it in settings.toml, masking and
// copying governed entries, comparing the launcher's and menu's rows with a preset, and
// what is saved after the user edited settings.
#pragma once
#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "runtime/config/game_config.h"
#include "runtime/config/quality.h"
#include "runtime/config/user_settings.h"

namespace psxq {

struct Decision {
  int32_t tier = -1;           // 0..4, -1 none
  int32_t base_tier = -1;      // the preset whose values apply
  int32_t detected_tier = -1;  // classified now, else the stored one
  bool classified = false;
  bool should_record = false;
  bool this_run_only = false;  // forced from the environment; never saved
  bool new_hardware = false;   // custom kept although the fingerprint changed
  bool no_detection = false;
  bool gl_probed = false;
  std::string fingerprint;
  std::string summary;
  std::string reason;
};

// The twelve governed rows as the launcher and the in-game menu show them, in this order;
// fmv_filter counts from 1 and booleans are 0 or 1.
constexpr int kRowCount = 12;
extern const char *const kRowKeys[kRowCount];
using Rows = std::array<int32_t, kRowCount>;
// The row of a key, -1 for keys without one. The rowed keys are the ones a player may
// edit (PSXVarnV4::quality_key_player_editable answers from this list).
int row_index(const std::string &key);

struct MenuSelection {
  Rows rows{};
  uint32_t changed = 0;  // bit n: row n differs from the reference
  bool valid = false;
  void record(const Rows &chosen, const Rows &reference);
  Rows seed(const Rows &base) const;
};

enum Edit : int32_t { kEditNone = 0, kEditCustom = 1, kEditPick = 2 };

struct LauncherVerdict {
  Edit edit = kEditNone;
  int32_t tier = -1;
  bool custom = false;
  int32_t base = -1;
  bool base_changed = false;
};

// The frontend's live video settings that decide whether a live change was a governed edit.
struct LiveVideo {
  int32_t texture_filtering = 0;
  int32_t fmv_filter = 0;
  bool antialiasing = false;
  bool dynamic_resolution = false;
  bool frame_generation = false;
  int32_t internal_resolution = 0;  // compared together with supersampling
  int32_t supersampling = 1;
  bool render_thread = false;
  bool present_thread = false;
};

using GlProbe = int (*)(char *buf, size_t size);
using PresetRowsFn = bool (*)(int tier, Rows *out);

// Bit n for every preset of the game whose tier is tier n (0..3).
int offered_mask(const PSXVarnV4::GameConfig &config);
// The union of the presets' keys, in preset order and first-seen order within each.
std::vector<std::string> governed_keys(const PSXVarnV4::GameConfig &config);

// The tier of this run. `env_tier` is PSX_QUALITY's text or null; `probe` may be null.
Decision decide(int offered, const PSXVarnV4::UserSettings &settings, PsxHostInfo host, const char *env_tier,
                bool redetect, GlProbe probe, bool no_detect);

void mask_user_settings(PSXVarnV4::UserSettings &settings, const std::vector<std::string> &keys);
void record(PSXVarnV4::UserSettings &settings, const Decision &decision);
void copy_key(PSXVarnV4::UserSettings &dst, const PSXVarnV4::UserSettings &src, const std::string &key);
int live_edit(const LiveVideo &before, const LiveVideo &after, const std::vector<std::string> &keys);

// Rows of a runtime record's [video] values; the overrides replace dynamic resolution and
// its minimum when their flags are set.
Rows rows_from_runtime(const PSXVarnV4::RuntimeConfig &config, bool dynres_override, int32_t dynres,
                       bool min_override, int32_t dynres_min);
bool row_differs(const std::string &key, const Rows &a, const Rows &b);

// Launcher choices count from 1 (1..4 low..ultra, 5 custom).
LauncherVerdict classify_launcher(int choice, int base_choice, const Rows &rows, int decision_tier,
                                  int decision_base, const std::vector<std::string> &keys, PresetRowsFn preset_rows);

// Run just before settings.toml is written; true when the tier changed and the caller
// should announce it. Updates the decision's tier for a pick or a custom edit.
bool settle_save(PSXVarnV4::UserSettings &to_save, const PSXVarnV4::UserSettings &stored, Decision &decision,
                 Edit edit, int picked, const std::vector<std::string> &keys);

}  // namespace psxq
