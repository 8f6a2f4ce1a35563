// The game side of the launcher's quality controls: the game's preset for a tier, a
// preset turned into the launcher's rows and resolution, re-detection on request, and
// taking the launcher's choice back into the run's decision and live video settings.
#pragma once
#include <filesystem>
#include <string>
#include <vector>

#include "runtime/config/quality_decide.h"

namespace psxq {

// The launcher settings record's quality fields.
struct LauncherQuality {
  Rows rows{};                      // the twelve governed rows (fmv_filter from 1)
  int32_t scale = 1;                // supersampling
  int32_t internal_resolution = 0;  // lines, 1 native
  int32_t preset_choice = 0;        // 1..4 low..ultra, 5 custom
  int32_t base_choice = 0;          // the preset a custom choice started from, same numbering
};

// The run's quality state, filled by the program's entry at start-up.
struct RunState {
  Decision decision;
  int offered = 0;
  std::vector<std::string> keys;  // governed keys
  std::vector<PSXVarnV4::QualityPreset> presets;  // the game configuration's quality_presets
  std::string summary, reason;  // texts the launcher shows
  Edit edit = kEditNone;        // since the last save
  int picked = -1;
  int menu_detected = 0;  // detected tier + 1 recorded when the in-game menu was set up
  int display_h = 0;      // primary display height recorded at the same time
  int ref_lines = 240;    // guest line count for resolution arithmetic (240 when not positive)
  int dynres_env = -1;    // dynamic-resolution override, used when 0 or more
  int dynres_min_env = 0;  // its minimum override, used when not 0
  // Where a preset's video values go when the launcher applies one (the frontend's live
  // settings take them from the preset's runtime record); and the host probes,
  // replaceable for tests.
  void (*apply_live)(const PSXVarnV4::RuntimeConfig &) = nullptr;
  void (*probe_host)(PsxHostInfo *) = psx_quality_probe_host;
  GlProbe gl_probe = quality_gl_probe;
};

RunState &run_state();

}  // namespace psxq

// The game's preset for a tier (exact name), or null.
const PSXVarnV4::QualityPreset *quality_preset_for(int tier);
// The launcher rows of that preset with the run's dynamic-resolution overrides.
bool quality_preset_rows(int tier, psxq::Rows *out);
// Fills the record's rows, scale and internal resolution from the preset of tier
// choice-1; returns the recorded display height.
int quality_launcher_apply(int choice, psxq::LauncherQuality *record);
// Output lines for a supersampling scale over the guest's lines (240 when not positive):
// the named height whose scale rounds up to it, else the plain multiple (at most 8640);
// 1 (native) below scale 2.
int32_t quality_lines_for_scale(int32_t scale, int ref_lines);
// Re-detects the host's tier for the launcher: tier + 1, or 0. The run's chosen tier
// stays until the launcher applies the result.
int quality_launcher_redetect();
// The tier + 1 detected when the in-game menu was set up (no new detection).
int mh_quality_redetect();
// Takes the launcher's quality choice back into the run's state.
void quality_take_launcher(const psxq::LauncherQuality &record, bool apply);

// Writes the user's settings after the quality choice settled which governed keys to keep
// against the file as it is (a pick, a custom edit, a run forced by PSX_QUALITY), and
// says a newly chosen preset; true when the file was written.
bool quality_save_user_settings(const std::filesystem::path &path, PSXVarnV4::UserSettings settings);

namespace PSXVarnV4 {
// The text without surrounding white space, lower-cased.
std::string normalize_launcher_device(const std::string &text);
}
