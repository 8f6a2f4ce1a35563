// Launcher quality bridge over the run's quality state.
#include "runtime/config/quality_bridge.h"

#include "runtime/config/config_text.h"
#include "runtime/support/log.h"

namespace psxq {

// Holds the single quality state of the process and carries the launcher's choices through it. The
// launcher fills its record from a preset or asks for a new detection, then hands the record back;
// taking it notes the edit or pick but leaves the decision's tier alone. Saving settles that edit
// against the settings file, which is when the tier changes, and then clears it. The entry code
// has to fill the state first, since an empty offered mask makes both taking and settling do
// nothing.
RunState &run_state() {
  static RunState state;
  return state;
}

}  // namespace psxq

using psxq::run_state;

const PSXVarnV4::QualityPreset *quality_preset_for(int tier) {
  const char *name = psx_quality_name(tier);
  if (!name) return nullptr;
  // The comparison is exact and the first match wins. The pointer leads into the presets vector,
  // so it must not be kept across a change to that vector.
  for (const PSXVarnV4::QualityPreset &p : run_state().presets)
    if (p.tier == name) return &p;
  return nullptr;
}

bool quality_preset_rows(int tier, psxq::Rows *out) {
  const PSXVarnV4::QualityPreset *p = quality_preset_for(tier);
  if (!p) return false;
  // An override of 0 still counts for dynamic resolution and turns it off, whereas a minimum of 0
  // means no override.
  const psxq::RunState &s = run_state();
  *out = psxq::rows_from_runtime(p->config, s.dynres_env >= 0, s.dynres_env, s.dynres_min_env != 0, s.dynres_min_env);
  return true;
}

// Output lines for a supersampling scale: the named height whose scale over the guest's
// lines rounds up to it, else the plain multiple.
int32_t quality_lines_for_scale(int32_t scale, int ref_lines) {
  if (scale < 2) return 1;
  int64_t g = ref_lines > 0 ? ref_lines : 240;
  // With 240 guest lines, scale 3 gives 720 and scale 5 gives 1080 (4.5 rounded up). No named
  // height rounds to 4, so that scale falls through to 960.
  for (int64_t h : {720, 1080, 1440, 2160, 2880, 4320})
    if (h > g && (h + g - 1) / g == scale) return (int32_t)h;
  int64_t lines = g * scale;
  return (int32_t)(lines > 8640 ? 8640 : lines);
}

int quality_launcher_apply(int choice, psxq::LauncherQuality *record) {
  const PSXVarnV4::QualityPreset *p = quality_preset_for(choice - 1);
  if (p && record && quality_preset_rows(choice - 1, &record->rows)) {
    record->scale = p->config.supersampling;
    // A preset's explicit resolution wins; otherwise supersampling 3 over 240 lines becomes 720.
    record->internal_resolution = p->config.internal_resolution != 0
                                      ? p->config.internal_resolution
                                      : quality_lines_for_scale(p->config.supersampling, run_state().ref_lines);
  }
  return run_state().display_h;
}

int quality_launcher_redetect() {
  psxq::RunState &s = run_state();
  PsxHostInfo host{};
  if (s.probe_host) s.probe_host(&host);
  // Empty settings, no forced tier and the redetect flag make the answer depend on the hardware
  // and the offered tiers alone.
  psxq::Decision r = psxq::decide(s.offered, PSXVarnV4::UserSettings(), host, nullptr, true, s.gl_probe, false);
  if (r.tier < 0 || r.tier >= kQualityTierCount) return 0;
  // Only the detection facts are stored. Marking them as classified lets the next recorded save
  // write the new fingerprint.
  s.decision.detected_tier = r.detected_tier;
  s.decision.fingerprint = r.fingerprint;
  s.decision.summary = r.summary;
  s.decision.reason = r.reason;
  s.decision.classified = true;
  s.summary = r.summary;
  s.reason = r.reason;
  return r.tier + 1;
}

int mh_quality_redetect() { return run_state().menu_detected; }

static void apply_preset_video(int tier) {
  const PSXVarnV4::QualityPreset *p = quality_preset_for(tier);
  if (p && run_state().apply_live) run_state().apply_live(p->config);
}

void quality_take_launcher(const psxq::LauncherQuality &record, bool apply) {
  psxq::RunState &s = run_state();
  if (!s.offered) return;
  psxq::LauncherVerdict v = psxq::classify_launcher(record.preset_choice, record.base_choice, record.rows,
                                                    s.decision.tier, s.decision.base_tier, s.keys,
                                                    quality_preset_rows);
  if (v.edit == psxq::kEditNone && !v.custom) return;
  if (v.edit != psxq::kEditNone) {
    s.edit = v.edit;
    if (v.edit == psxq::kEditPick) {
      s.picked = v.tier;
      // A tier forced for this run stays on screen; the pick is still remembered for the save.
      if (apply && !s.decision.this_run_only) apply_preset_video(v.tier);
      // Choice 5 arrives here when its rows equal its base preset, which makes it a pick of that
      // preset; the message is left to the save.
      if (record.preset_choice != 5) psx_log("graphics preset %s\n", psx_quality_name(v.tier));
      return;
    }
  }
  if (v.custom) {
    // The base is updated at once, while the tier becomes custom only when the save settles the
    // edit.
    s.decision.base_tier = v.base;
    if (apply && v.base_changed) apply_preset_video(v.base);
  }
}

namespace PSXVarnV4 {

std::string normalize_launcher_device(const std::string &text) {
  return ascii_lower(trim_chars(text, " \t\n\v\f\r"));
}

}  // namespace PSXVarnV4

bool quality_save_user_settings(const std::filesystem::path &path, PSXVarnV4::UserSettings settings) {
  psxq::RunState &s = run_state();
  if (s.offered) {
    try {
      // The file is read again at this point because settling puts its current values back for the
      // keys the run must not overwrite.
      const PSXVarnV4::UserSettings stored = PSXVarnV4::load_user_settings(path);
      if (!stored.parse_error) {
        if (psxq::settle_save(settings, stored, s.decision, s.edit, s.picked, s.keys)) {
          const bool custom = s.decision.tier == kQualityCustom;
          psx_log("graphics preset %s%s%s%s\n", psx_quality_name(s.decision.tier), custom ? " (from " : "",
                  custom ? psx_quality_name(s.decision.base_tier) : "", custom ? ")" : "");
        } else if (s.decision.this_run_only && s.edit != psxq::kEditNone) {
          psx_log("graphics settings changed under PSX_QUALITY: this run only, not saved\n");
        }
      }
    } catch (const std::exception &) {
      // A file that does not read leaves the choice unsettled; the settings are still written.
    }
  }
  // The decision already carries a settled edit, so clearing it here keeps the next save from
  // applying it twice.
  s.edit = psxq::kEditNone;
  s.picked = -1;
  return PSXVarnV4::save_user_settings(path, settings);
}
