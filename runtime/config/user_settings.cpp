// settings.toml reader: tolerant by design. A key of the wrong type or with a value
// outside its rule is skipped silently so that one bad hand edit never costs the user
// the rest of the file; a file that is not TOML yields defaults with parse_error.
#include "runtime/config/user_settings.h"

#include <cstdint>
#include <cstdlib>

#include "runtime/config/config_text.h"
#include "runtime/config/pad_mode_names.h"
#include "runtime/config/toml_access.h"
#include "runtime/config/value_parsers.h"

namespace fs = std::filesystem;

namespace PSXVarnV4 {

const char *const kDevKeys[kUserSettingsPlayers] = {"p1_device", "p2_device", "p3_device", "p4_device", "p5_device"};
const char *const kModeKeys[kUserSettingsPlayers] = {"p1_mode", "p2_mode", "p3_mode", "p4_mode", "p5_mode"};
const char *const kDzKeys[kUserSettingsPlayers] = {"p1_deadzone", "p2_deadzone", "p3_deadzone", "p4_deadzone",
                                                   "p5_deadzone"};
static const char *const kAnalogKeys[kUserSettingsPlayers] = {"p1_analog", "p2_analog", "p3_analog", "p4_analog",
                                                              "p5_analog"};

namespace {

// One section of the document. A section bound to something other than a table makes
// the first lookup throw the library's type error, which reaches the caller on purpose.
class Section {
 public:
  explicit Section(const toml::value &table) : t_(table) {}

  const toml::value *get(const char *key) const { return t_.contains(key) ? &t_.at(key) : nullptr; }

  bool boolean(const char *key, bool *has, bool *out) const {
    const toml::value *v = get(key);
    if (!v || !v->is_boolean()) return false;
    *out = v->as_boolean();
    *has = true;
    return true;
  }
  bool integer(const char *key, int64_t *out) const {
    const toml::value *v = get(key);
    if (!v || !v->is_integer()) return false;
    *out = v->as_integer();
    return true;
  }
  bool string(const char *key, std::string *out) const {
    const toml::value *v = get(key);
    if (!v || !v->is_string()) return false;
    *out = v->as_string().str;
    return true;
  }
  void int_range(const char *key, int64_t lo, int64_t hi, bool *has, int32_t *out) const {
    int64_t v = 0;
    if (integer(key, &v) && v >= lo && v <= hi) {
      *out = (int32_t)v;
      *has = true;
    }
  }
  // Keys documented as 32-bit integers are narrowed before their rule is applied.
  bool int32(const char *key, int32_t *out) const {
    int64_t v = 0;
    if (!integer(key, &v)) return false;
    *out = (int32_t)v;
    return true;
  }
  void word(const char *key, std::span<const ConfigWord> words, bool *has, int32_t *out) const {
    std::string s;
    if (string(key, &s) && config_word(words, s, out)) *has = true;
  }
  void nonempty(const char *key, bool *has, std::string *out) const {
    std::string s;
    if (string(key, &s) && !s.empty()) {
      *out = s;
      *has = true;
    }
  }
  void path(const char *key, bool *has, fs::path *out) const {
    std::string s;
    if (string(key, &s) && !s.empty()) {
      *out = fs::path(s);
      *has = true;
    }
  }
  // Quality texts are stored as given; the flag says whether they say anything.
  void quality(const char *key, bool *has, std::string *out) const {
    if (string(key, out)) *has = !out->empty();
  }
  void internal_resolution(const char *key, bool *has, int32_t *out) const {
    const toml::value *v = get(key);
    if (v && toml_internal_resolution(*v, out)) *has = true;
  }
  void number(const char *key, bool *has, double *out) const {
    const toml::value *v = get(key);
    if (!v || !(v->is_integer() || v->is_floating())) return;
    *out = toml_number(t_, key);
    *has = true;
  }

 private:
  const toml::value &t_;
};

}  // namespace

// The allowed value nearest to v; a larger one wins only when strictly closer.
template <size_t N>
static int32_t snap(int32_t v, const int32_t (&allowed)[N]) {
  int32_t best = allowed[0];
  for (int32_t a : allowed)
    if (std::llabs((int64_t)v - a) < std::llabs((int64_t)v - best)) best = a;
  return best;
}

static void read_video(const Section &s, UserSettings &u) {
  static const int32_t kDepths[] = {50, 100, 150, 200};
  static const int32_t kIntervals[] = {1, 4, 8, 12, 15};

  s.word("renderer", kRendererWords, &u.has_renderer, &u.renderer);
  s.int_range("supersampling", 1, 32, &u.has_supersampling, &u.supersampling);
  s.internal_resolution("internal_resolution", &u.has_internal_resolution, &u.internal_resolution);
  s.boolean("dynamic_resolution", &u.has_dynamic_resolution, &u.dynamic_resolution);
  s.internal_resolution("dynamic_resolution_min", &u.has_dynamic_resolution_min, &u.dynamic_resolution_min);
  s.int_range("window_width", 640, 7680, &u.has_window_width, &u.window_width);
  s.boolean("antialiasing", &u.has_antialiasing, &u.antialiasing);
  s.word("texture_filtering", kTextureFilterWords, &u.has_texture_filtering, &u.texture_filtering);
  s.word("fmv_filter", kFmvFilterWords, &u.has_fmv_filter, &u.fmv_filter);
  s.boolean("geometry_correction", &u.has_geometry_correction, &u.geometry_correction);
  s.boolean("perspective_texturing", &u.has_perspective_texturing, &u.perspective_texturing);
  s.word("crt_filter", kCrtFilterWords, &u.has_crt_filter, &u.crt_filter);
  s.boolean("scanlines", &u.has_scanlines, &u.scanlines);
  s.number("scanline_strength", &u.has_scanline_strength, &u.scanline_strength);
  u.scanline_strength = scanline_strength_limited(u.scanline_strength);
  s.number("fov_scale", &u.has_fov_scale, &u.fov_scale);
  s.boolean("auto_skip_fmv", &u.has_auto_skip_fmv, &u.auto_skip_fmv);
  s.boolean("turbo_loads", &u.has_turbo_loads, &u.turbo_loads);
  s.boolean("fast_boot", &u.has_fast_boot, &u.fast_boot);
  s.boolean("bios_hle", &u.has_bios_hle, &u.bios_hle);
  if (const toml::value *v = s.get("fullscreen"); v && (v->is_integer() || v->is_boolean())) {
    int64_t mode = v->is_integer() ? v->as_integer() : (v->as_boolean() ? 1 : 0);
    mode = (int32_t)mode;
    u.fullscreen = (mode >= 0 && mode <= 2) ? (int32_t)mode : 0;
    u.has_fullscreen = true;
  }
  s.boolean("low_latency_input", &u.has_low_latency_input, &u.low_latency_input);
  s.boolean("render_thread", &u.has_render_thread, &u.render_thread);
  s.boolean("present_thread", &u.has_present_thread, &u.present_thread);
  s.boolean("frame_generation", &u.has_frame_generation, &u.frame_generation);
  s.word("vsync", kVsyncWords, &u.has_vsync, &u.vsync);
  s.boolean("frame_interpolation", &u.has_frame_interpolation, &u.frame_interpolation);
  int32_t fps = 0;
  if (s.int32("frame_interpolation_fps", &fps) && (fps == 0 || fps >= 90)) {
    u.frame_interpolation_fps = fps;
    u.has_frame_interpolation_fps = true;
  }
  s.quality("quality_preset", &u.has_quality_preset, &u.quality_preset);
  s.quality("quality_base", &u.has_quality_base, &u.quality_base);
  s.quality("quality_hardware", &u.has_quality_hardware, &u.quality_hardware);
  s.quality("quality_detected", &u.has_quality_detected, &u.quality_detected);
  std::string aspect;
  if (s.string("aspect_ratio", &aspect) && parse_aspect_ratio(aspect, u.aspect_num, u.aspect_den))
    u.has_aspect_ratio = true;
  s.boolean("adaptive_view", &u.has_adaptive_view, &u.adaptive_view);
  s.boolean("rewind", &u.has_rewind, &u.rewind);
  int32_t v = 0;
  if (s.int32("rewind_depth", &v)) {
    u.rewind_depth = snap(v, kDepths);
    u.has_rewind_depth = true;
  }
  if (s.int32("rewind_interval", &v)) {
    u.rewind_interval = snap(v, kIntervals);
    u.has_rewind_interval = true;
  }
}

static void read_audio(const Section &s, UserSettings &u) {
  int64_t f = 0;
  if (s.integer("frequency", &f) && (f == 32000 || f == 32040 || f == 44100 || f == 48000)) {
    u.frequency = (int32_t)f;
    u.has_frequency = true;
  }
  s.boolean("spu_hq", &u.has_spu_hq, &u.spu_hq);
}

static void read_hotkeys(const Section &s, UserSettings &u) {
  constexpr int64_t kMaxShortcut = 1000 + 2097151;
  s.int_range("rewind_pad", 0, kMaxShortcut, &u.has_rewind_pad, &u.rewind_pad);
  s.int_range("save_state_menu_pad", 0, kMaxShortcut, &u.has_save_state_menu_pad, &u.save_state_menu_pad);
  s.int_range("fast_forward_pad", 0, kMaxShortcut, &u.has_fast_forward_pad, &u.fast_forward_pad);
  s.int_range("fast_forward_toggle_pad", 0, kMaxShortcut, &u.has_fast_forward_toggle_pad,
              &u.fast_forward_toggle_pad);
}

static void read_disc(const Section &s, UserSettings &u) {
  s.path("path", &u.has_disc_path, &u.disc_path);
  int32_t sel = 0;
  if (s.int32("selected", &sel)) {
    u.disc_selected = sel < 2 ? 1 : sel;
    u.has_disc_selected = true;
  }
}

static void read_memcard(const Section &s, UserSettings &u) {
  s.path("dir", &u.has_memcard_dir, &u.memcard_dir);
  s.path("card1", &u.has_memcard_card1, &u.memcard_card1);
  s.path("card2", &u.has_memcard_card2, &u.memcard_card2);
  s.boolean("enable1", &u.has_memcard_enable1, &u.memcard_enable1);
  s.boolean("enable2", &u.has_memcard_enable2, &u.memcard_enable2);
}

static void read_tembari(const Section &s, UserSettings &u) {
  std::string mode;
  if (s.string("mode", &mode)) {
    mode = ascii_lower(mode);
    for (const char *w : {"off", "easy", "stock", "medium", "custom", "permissive"})
      if (mode == w) {
        u.tembari_mode = mode;
        u.has_tembari_mode = true;
      }
  }
  s.int_range("extra_early", 0, 60, &u.has_tembari_extra_early, &u.tembari_extra_early);
  s.int_range("extra_late", 0, 60, &u.has_tembari_extra_late, &u.tembari_extra_late);
}

static void read_controller(const Section &s, UserSettings &u) {
  for (int p = 0; p < kUserSettingsPlayers; p++) {
    s.nonempty(kDevKeys[p], &u.has_player_device[p], &u.player_device[p]);
    bool analog = true, has_analog = false;
    if (s.boolean(kAnalogKeys[p], &has_analog, &analog)) {
      u.player_mode[p] = analog ? kPadModeAnalog : kPadModeDigital;
      u.has_player_mode[p] = true;
    }
    std::string mode;
    if (s.string(kModeKeys[p], &mode)) {
      u.player_mode[p] = pad_mode_from_settings_string(mode, kPadModeAnalog);
      u.has_player_mode[p] = true;
    }
    s.int_range(kDzKeys[p], 0, 32767, &u.has_player_deadzone[p], &u.player_deadzone[p]);
  }
  s.boolean("multitap", &u.has_multitap, &u.multitap);
  s.boolean("multitap_analog", &u.has_multitap_analog, &u.multitap_analog);
  s.boolean("jogcon_force_feedback", &u.has_jogcon_force_feedback, &u.jogcon_force_feedback);
  s.int_range("deadzone", 0, 32767, &u.has_deadzone, &u.deadzone);
  if (u.has_deadzone)
    for (int p = 0; p < kUserSettingsPlayers; p++)
      if (!u.has_player_deadzone[p]) {
        u.player_deadzone[p] = u.deadzone;
        u.has_player_deadzone[p] = true;
      }
}

UserSettings load_user_settings(const fs::path &file) {
  UserSettings u;
  if (file.empty()) return u;
  std::error_code ec;
  if (fs::status(file, ec).type() == fs::file_type::not_found) return u;

  toml::value doc;
  try {
    doc = toml_parse_file(file);  // anything but a readable regular file throws too
  } catch (const std::exception &) {
    u.parse_error = true;
    return u;
  }

  auto section = [&](const char *name, void (*read)(const Section &, UserSettings &)) {
    if (doc.contains(name)) read(Section(doc.at(name)), u);
  };
  section("video", read_video);
  section("audio", read_audio);
  section("hotkeys", read_hotkeys);
  section("launcher", [](const Section &s, UserSettings &r) {
    s.boolean("skip_launcher", &r.has_skip_launcher, &r.skip_launcher);
  });
  section("netplay", [](const Section &s, UserSettings &r) {
    s.nonempty("player_name", &r.has_player_name, &r.player_name);
    s.nonempty("lobby_url", &r.has_lobby_url, &r.lobby_url);
  });
  section("bios", [](const Section &s, UserSettings &r) { s.path("path", &r.has_bios_path, &r.bios_path); });
  section("disc", read_disc);
  section("memcard", read_memcard);
  section("localization",
          [](const Section &s, UserSettings &r) { s.nonempty("language", &r.has_language, &r.language); });
  section("tembari_timing", read_tembari);
  section("controller", read_controller);
  return u;
}

}  // namespace PSXVarnV4
