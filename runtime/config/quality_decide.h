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

#include "runtime/config/quality.h"
#include "runtime/config/user_settings.h"

namespace psxq {

// The [video] values of a game's runtime record that the quality code reads, named and
// typed as in the record (fill one with video_values_of).
struct VideoValues {
  int32_t supersampling = 1;
  int32_t internal_resolution = 0;
  bool dynamic_resolution = false;
  int32_t dynamic_resolution_min = 720;
  bool antialiasing = true;
  int32_t antialiasing_mode = 0;
  float bloom = 0.0f;
  int32_t supersample_milli = 1000;
  int32_t texture_filtering = 0;
  int32_t fmv_filter = 0;
  bool geometry_correction = false;
  bool perspective_texturing = false;
  double pgxp_tolerance = 0.5;
  bool pgxp_position_fallback = true;
  bool pgxp_preserve_projection = false;
  bool pgxp_depth_buffer = false;
  bool fmv_chroma_smoothing = false;
  int32_t texture_lod = 0;
  int32_t anisotropic_filtering = 1;
  int32_t dithering = 1;
  bool pgxp_color_correction = false;
  int32_t pgxp_seam = 0;
  double pgxp_depth_threshold = 4096.0;
  bool render_thread = false;
  bool present_thread = false;
  bool frame_generation = false;
  int32_t frame_generation_method = 0;
  bool frame_interpolation = false;
  int32_t frame_interpolation_fps = 0;
};

// The same-named members of any runtime record (the game configuration's RuntimeConfig).
template <class Runtime>
VideoValues video_values_of(const Runtime &r) {
  VideoValues v;
  v.supersampling = r.supersampling;
  v.internal_resolution = r.internal_resolution;
  v.dynamic_resolution = r.dynamic_resolution;
  v.dynamic_resolution_min = r.dynamic_resolution_min;
  v.antialiasing = r.antialiasing;
  v.antialiasing_mode = r.antialiasing_mode;
  v.bloom = r.bloom;
  v.supersample_milli = r.supersample_milli;
  v.texture_filtering = r.texture_filtering;
  v.fmv_filter = r.fmv_filter;
  v.geometry_correction = r.geometry_correction;
  v.perspective_texturing = r.perspective_texturing;
  v.pgxp_tolerance = r.pgxp_tolerance;
  v.pgxp_position_fallback = r.pgxp_position_fallback;
  v.pgxp_preserve_projection = r.pgxp_preserve_projection;
  v.pgxp_depth_buffer = r.pgxp_depth_buffer;
  v.fmv_chroma_smoothing = r.fmv_chroma_smoothing;
  v.texture_lod = r.texture_lod;
  v.anisotropic_filtering = r.anisotropic_filtering;
  v.dithering = r.dithering;
  v.pgxp_color_correction = r.pgxp_color_correction;
  v.pgxp_seam = r.pgxp_seam;
  v.pgxp_depth_threshold = r.pgxp_depth_threshold;
  v.render_thread = r.render_thread;
  v.present_thread = r.present_thread;
  v.frame_generation = r.frame_generation;
  v.frame_generation_method = r.frame_generation_method;
  v.frame_interpolation = r.frame_interpolation;
  v.frame_interpolation_fps = r.frame_interpolation_fps;
  return v;
}

// One [quality.<tier>] preset of the game as the quality code needs it.
struct Preset {
  std::string tier;               // "low", "medium", "high" or "ultra"
  std::vector<std::string> keys;  // the keys the preset sets, each once
  VideoValues video;              // the preset's runtime record's [video] values
};

// The presets of a game configuration (its quality_presets list of tier, keys, config).
template <class GameConfig>
std::vector<Preset> presets_of(const GameConfig &config) {
  std::vector<Preset> out;
  for (const auto &p : config.quality_presets) out.push_back(Preset{p.tier, p.keys, video_values_of(p.config)});
  return out;
}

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
// The row of a key, -1 for keys without one. The rowed keys are the ones a player may edit.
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

int offered_mask(const std::vector<Preset> &presets);
std::vector<std::string> governed_keys(const std::vector<Preset> &presets);

// The tier of this run. `env_tier` is PSX_QUALITY's text or null; `probe` may be null.
Decision decide(int offered, const PSXVarnV4::UserSettings &settings, PsxHostInfo host, const char *env_tier,
                bool redetect, GlProbe probe, bool no_detect);

void mask_user_settings(PSXVarnV4::UserSettings &settings, const std::vector<std::string> &keys);
void record(PSXVarnV4::UserSettings &settings, const Decision &decision);
void copy_key(PSXVarnV4::UserSettings &dst, const PSXVarnV4::UserSettings &src, const std::string &key);
int live_edit(const LiveVideo &before, const LiveVideo &after, const std::vector<std::string> &keys);

// Rows of a runtime record's [video] values; the overrides replace dynamic resolution and
// its minimum when their flags are set.
Rows rows_from_runtime(const VideoValues &video, bool dynres_override, int32_t dynres, bool min_override,
                       int32_t dynres_min);
bool row_differs(const std::string &key, const Rows &a, const Rows &b);

// Launcher choices count from 1 (1..4 low..ultra, 5 custom).
LauncherVerdict classify_launcher(int choice, int base_choice, const Rows &rows, int decision_tier,
                                  int decision_base, const std::vector<std::string> &keys, PresetRowsFn preset_rows);

// Run just before settings.toml is written; true when the tier changed and the caller
// should announce it. Updates the decision's tier for a pick or a custom edit.
bool settle_save(PSXVarnV4::UserSettings &to_save, const PSXVarnV4::UserSettings &stored, Decision &decision,
                 Edit edit, int picked, const std::vector<std::string> &keys);

}  // namespace psxq
