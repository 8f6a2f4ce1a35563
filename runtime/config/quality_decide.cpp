// Quality decisions over the user settings. A decision whose detection ran without a
// successful OpenGL probe is used for the run but not recorded, so the next start
// detects again with better facts.
#include "runtime/config/quality_decide.h"

#include <algorithm>
#include <cstdio>

#include "runtime/config/user_settings_fields.h"

using PSXVarnV4::UserSettings;
using PSXVarnV4::UserSettingsField;

namespace psxq {

// Chooses the tier for a run and works out what of it reaches the settings file. A decision is
// made from the saved choice, the hardware fingerprint, an optional probe and a forced tier; the
// launcher's answer is later compared with it and reduced to a pick, a custom edit or nothing.
// Settling a save then merges that edit into the decision and either restores the file's values or
// records new ones. Launcher rows are plain arrays in the order of this table, so the table and
// the function that builds rows must change together. The caller owns all state.
const char *const kRowKeys[kRowCount] = {
    "texture_filtering", "fmv_filter",          "antialiasing",  "dynamic_resolution",
    "dynamic_resolution_min", "frame_generation", "render_thread", "present_thread",
    "geometry_correction", "perspective_texturing", "frame_interpolation", "frame_interpolation_fps",
};

int row_index(const std::string &key) {
  for (int i = 0; i < kRowCount; i++)
    if (key == kRowKeys[i]) return i;
  return -1;
}

void MenuSelection::record(const Rows &chosen, const Rows &reference) {
  rows = chosen;
  changed = 0;
  // Bit i stands for row i: if only render_thread differs from the reference, changed becomes
  // 0x40.
  for (int i = 0; i < kRowCount; i++)
    if (chosen[i] != reference[i]) changed |= 1u << i;
  valid = true;
}

// Lays just the changed rows over another base, so untouched rows follow the new preset. Without a
// recorded selection the base comes back as it is.
Rows MenuSelection::seed(const Rows &base) const {
  Rows out = base;
  if (valid)
    for (int i = 0; i < kRowCount; i++)
      if (changed & (1u << i)) out[i] = rows[i];
  return out;
}

static bool is_preset_tier(int t) { return t >= 0 && t < kQualityTierCount; }

int offered_mask(const PSXVarnV4::GameConfig &config) {
  int mask = 0;
  for (const PSXVarnV4::QualityPreset &p : config.quality_presets) {
    int t = psx_quality_from_name(p.tier.c_str());
    // Low and ultra presets give 1 | 8 = 9; a preset named "custom" or with an unknown name adds
    // no bit.
    if (is_preset_tier(t)) mask |= 1 << t;
  }
  return mask;
}

std::vector<std::string> governed_keys(const PSXVarnV4::GameConfig &config) {
  std::vector<std::string> keys;
  for (const PSXVarnV4::QualityPreset &p : config.quality_presets)
    for (const std::string &k : p.keys)
      if (std::find(keys.begin(), keys.end(), k) == keys.end()) keys.push_back(k);
  return keys;
}

static int named_tier(bool flag, const std::string &name) { return flag ? psx_quality_from_name(name.c_str()) : -1; }

// The branches go by priority: a saved custom choice, a saved preset on the same hardware, no
// detection allowed, then detection. A redetect request skips the first two, and a forced tier is
// laid over whatever came out.
Decision decide(int offered, const UserSettings &s, PsxHostInfo host, const char *env_tier, bool redetect,
                GlProbe probe, bool no_detect) {
  Decision d;
  if ((offered & 0xF) == 0) return d;
  char fp[17];
  // This has to come before the probe, which fills in the GPU name. Taken afterwards, the
  // fingerprint would vary with the probe's success and the hardware would seem to have changed.
  psx_quality_fingerprint(&host, fp);
  d.fingerprint = fp;
  int saved = named_tier(s.has_quality_preset, s.quality_preset);
  // Settings without a stored fingerprint count as changed hardware, so a saved preset alone does
  // not prevent detection.
  bool changed = !(s.has_quality_hardware && s.quality_hardware == d.fingerprint);

  if (saved == kQualityCustom && !redetect) {
    d.tier = kQualityCustom;
    int base = named_tier(s.has_quality_base, s.quality_base);
    if (!is_preset_tier(base)) {
      int detected = named_tier(s.has_quality_detected, s.quality_detected);
      // Without a usable saved base, a detected tier of 0..2 serves; anything else, including no
      // detected tier, starts from ultra.
      base = detected >= 0 && detected <= 2 ? detected : 3;
    }
    d.base_tier = psx_quality_pick_offered(base, offered);
    // New hardware does not replace a custom choice, it is only reported.
    d.new_hardware = changed;
  } else if (is_preset_tier(saved) && !changed && !redetect) {
    d.tier = d.base_tier = psx_quality_pick_offered(saved, offered);
    // If ultra was saved but the game offers only low to high (mask 7), the tier becomes 2 and is
    // recorded in place of the saved one.
    d.should_record = d.tier != saved;
  } else if (no_detect) {
    d.no_detection = true;
    if (is_preset_tier(saved)) d.tier = d.base_tier = psx_quality_pick_offered(saved, offered);
  } else {
    if (probe) {
      char gpu[128] = "";
      if (probe(gpu, sizeof gpu) && gpu[0]) {
        // The host was passed by value, so the probed name serves the classification and the
        // summary below without reaching the caller's copy.
        std::snprintf(host.gpu_name, sizeof host.gpu_name, "%s", gpu);
        d.gl_probed = true;
      }
    }
    char reason[192];
    d.detected_tier = psx_quality_classify(&host, reason, sizeof reason);
    d.reason = reason;
    d.classified = true;
    d.should_record = d.gl_probed;
    d.tier = d.base_tier = psx_quality_pick_offered(d.detected_tier, offered);
  }
  // When nothing was classified this time, the earlier detection is carried along from the
  // settings.
  if (!d.classified && s.has_quality_detected) d.detected_tier = psx_quality_from_name(s.quality_detected.c_str());
  char summary[256];
  psx_quality_summary(&host, summary, sizeof summary);
  d.summary = summary;
  int forced = env_tier ? psx_quality_from_name(env_tier) : -1;
  // "custom" cannot be forced. The detection facts above stay in the decision, but a forced tier
  // must not be recorded.
  if (is_preset_tier(forced)) {
    d.tier = d.base_tier = psx_quality_pick_offered(forced, offered);
    d.should_record = false;
    d.this_run_only = true;
  }
  return d;
}

void record(UserSettings &s, const Decision &d) {
  if (d.tier < 0) return;
  s.quality_preset = psx_quality_name(d.tier);
  s.has_quality_preset = true;
  if (is_preset_tier(d.base_tier)) {
    s.quality_base = psx_quality_name(d.base_tier);
    s.has_quality_base = true;
  }
  // Without a detection in this run, a stored fingerprint is kept, so new hardware is still
  // noticed at the next start.
  if (!d.fingerprint.empty() && (d.classified || !s.has_quality_hardware)) {
    s.quality_hardware = d.fingerprint;
    s.has_quality_hardware = true;
  }
  if (is_preset_tier(d.detected_tier)) {
    s.quality_detected = psx_quality_name(d.detected_tier);
    s.has_quality_detected = true;
  }
}

namespace {

// The [video] settings a quality preset may govern besides the resolution pair.
const char *const kGovernedKeys[] = {"dynamic_resolution",    "dynamic_resolution_min", "antialiasing",
                                     "texture_filtering",     "fmv_filter",             "geometry_correction",
                                     "perspective_texturing", "render_thread",          "present_thread",
                                     "frame_generation",      "frame_interpolation",    "frame_interpolation_fps"};

const UserSettingsField *video_field(const char *key) { return PSXVarnV4::user_settings_field("video", key); }

// The settings a governed key stands for (none for other keys). supersampling and
// internal_resolution decide one resolution together, so each stands for both.
std::vector<const UserSettingsField *> governed(const std::string &key) {
  if (key == "supersampling" || key == "internal_resolution")
    return {video_field("supersampling"), video_field("internal_resolution")};
  for (const char *g : kGovernedKeys)
    if (key == g) return {video_field(g)};
  return {};
}

}  // namespace

// Either resolution key clears both settings of the pair; listing both merely clears them twice.
void mask_user_settings(UserSettings &s, const std::vector<std::string> &keys) {
  for (const std::string &k : keys)
    for (const UserSettingsField *f : governed(k)) PSXVarnV4::user_settings_clear(s, *f);
}

void copy_key(UserSettings &dst, const UserSettings &src, const std::string &key) {
  for (const UserSettingsField *f : governed(key)) PSXVarnV4::user_settings_copy(dst, src, *f);
}

static void copy_quality_entries(UserSettings &dst, const UserSettings &src) {
  // The field pointer is used without a null test, so each name here must be a known [video]
  // setting. The same holds for the governed keys.
  for (const char *k : {"quality_preset", "quality_base", "quality_hardware", "quality_detected"})
    PSXVarnV4::user_settings_copy(dst, src, *video_field(k));
}

// Governed keys without a branch here, such as geometry_correction or frame_interpolation, never
// count as a live edit.
int live_edit(const LiveVideo &a, const LiveVideo &b, const std::vector<std::string> &keys) {
  for (const std::string &k : keys) {
    bool differs = false;
    if (k == "texture_filtering")
      differs = a.texture_filtering != b.texture_filtering;
    else if (k == "fmv_filter")
      differs = a.fmv_filter != b.fmv_filter;
    else if (k == "antialiasing")
      differs = a.antialiasing != b.antialiasing;
    else if (k == "dynamic_resolution")
      differs = a.dynamic_resolution != b.dynamic_resolution;
    else if (k == "frame_generation")
      differs = a.frame_generation != b.frame_generation;
    else if (k == "render_thread")
      differs = a.render_thread != b.render_thread;
    else if (k == "present_thread")
      differs = a.present_thread != b.present_thread;
    else if (k == "supersampling" || k == "internal_resolution")
      differs = a.internal_resolution != b.internal_resolution || a.supersampling != b.supersampling;
    if (differs) return 1;
  }
  return 0;
}

Rows rows_from_runtime(const PSXVarnV4::RuntimeConfig &v, bool dynres_override, int32_t dynres, bool min_override,
                       int32_t dynres_min) {
  // The values stand in key table order. The FMV filter is shifted by one, so 0..3 become 1..4 and
  // anything outside that range becomes 1.
  return Rows{
      v.texture_filtering,
      v.fmv_filter >= 0 && v.fmv_filter <= 3 ? v.fmv_filter + 1 : 1,
      v.antialiasing,
      (dynres_override ? dynres : v.dynamic_resolution) != 0,
      min_override ? dynres_min : v.dynamic_resolution_min,
      v.frame_generation,
      v.render_thread,
      v.present_thread,
      v.geometry_correction,
      v.perspective_texturing,
      v.frame_interpolation,
      v.frame_interpolation_fps,
  };
}

bool row_differs(const std::string &key, const Rows &a, const Rows &b) {
  int i = row_index(key);
  if (i < 0) return false;
  // These four rows hold real values and are compared exactly. The rest are switches, so 1 and 2
  // both count as on, and a key without a row never differs.
  if (key == "texture_filtering" || key == "fmv_filter" || key == "dynamic_resolution_min" ||
      key == "frame_interpolation_fps")
    return a[i] != b[i];
  return (a[i] != 0) != (b[i] != 0);
}

LauncherVerdict classify_launcher(int choice, int base_choice, const Rows &rows, int dtier, int dbase,
                                  const std::vector<std::string> &keys, PresetRowsFn preset_rows) {
  LauncherVerdict v;
  if (choice < 1 || choice > 5) return v;
  if (choice <= 4) {
    // Choosing the tier already in use is no edit. In a custom run dtier is 4, so each of the four
    // presets counts as a pick.
    if (choice != dtier + 1) {
      v.edit = kEditPick;
      v.tier = choice - 1;
    }
    return v;
  }
  int b = base_choice - 1;
  Rows prows{};
  bool found = is_preset_tier(b) && preset_rows && preset_rows(b, &prows);
  // Outside a custom run, "custom" is taken at its word only if a governed row differs from its
  // base preset. With base choice 3, dtier 1 and equal rows, the verdict is a pick of tier 2.
  if (found && dtier != kQualityCustom) {
    for (const std::string &k : keys)
      if (row_differs(k, rows, prows)) {  // only player-editable keys have rows
        v.edit = kEditCustom;
        v.custom = true;
        v.base = b;
        v.base_changed = b != dbase;
        return v;
      }
    if (b != dtier) {
      v.edit = kEditPick;
      v.tier = b;
    }
    return v;
  }
  // Reached when the run is already custom or the base preset was not found. Rows are not compared
  // here: a custom run has an edit only if its base moved.
  v.base_changed = found && b != dbase;
  if (dtier != kQualityCustom || v.base_changed) v.edit = kEditCustom;
  // The custom flag is set only with a base that was found, so the caller never stores an invalid
  // one.
  if (found) {
    v.custom = true;
    v.base = b;
  }
  return v;
}

// Returns true only when the player's choice moved the run to another tier, which is what the
// caller announces.
bool settle_save(UserSettings &to_save, const UserSettings &stored, Decision &d, Edit edit, int picked,
                 const std::vector<std::string> &keys) {
  if (d.tier < 0) return false;
  // Puts the file's own values back into to_save, so what the run holds for those keys is not
  // written. It must run before record, whose quality entries it would otherwise overwrite.
  auto restore = [&](bool governed_too) {
    if (governed_too)
      for (const std::string &k : keys) copy_key(to_save, stored, k);
    copy_quality_entries(to_save, stored);
  };
  int previous = d.tier;
  if (d.this_run_only) {
    restore(true);
    return false;
  }
  if (edit == kEditPick && is_preset_tier(picked)) {
    d.tier = d.base_tier = picked;
    // The player's own values for governed keys stay in the file under the picked preset.
    restore(true);
    record(to_save, d);
    return picked != previous;
  }
  // With no edit and no custom run, the file keeps its values, apart from a decision that asked to
  // be recorded.
  if (edit != kEditCustom && previous != kQualityCustom) {
    restore(true);
    if (d.should_record) record(to_save, d);
    return false;
  }
  d.tier = kQualityCustom;
  // Here the governed keys in to_save are kept, because in a custom run they are the player's
  // settings and must reach the file.
  restore(false);
  record(to_save, d);
  return previous != kQualityCustom;
}

}  // namespace psxq
