// The runtime record's [video], [audio] and [controller] tables.
#include <fmt/format.h>

#include <stdexcept>
#include <utility>

#include "runtime/config/pad_mode_names.h"
#include "runtime/config/runtime_config_reader.h"
#include "runtime/config/toml_access.h"
#include "runtime/config/value_parsers.h"
#include "runtime/disc/runtime_paths.h"

namespace fs = std::filesystem;

namespace PSXVarnV4 {

// The attribute is needed by read_resolution, which ends on this call without returning a value.
[[noreturn]] static void fail(const std::string &msg) { throw std::runtime_error(msg); }

// An integer key in lo..hi; `msg` is a format with one placeholder for the value.
static int32_t read_int_in(const toml::value &t, const char *key, int64_t lo, int64_t hi, const char *msg) {
  // Read and compared in 64 bits, so a huge number is refused instead of wrapping into the range.
  // Callers test for the key first, as an absent one is an error here.
  int64_t v = toml_int(t, key);
  if (v < lo || v > hi) fail(fmt::format(fmt::runtime(msg), v));
  return (int32_t)v;
}

// A word key, compared exactly; `msg` may quote the text through one placeholder.
static int32_t read_word(const toml::value &t, const char *key, const WordMap &words, const char *msg) {
  // No case folding takes place, so "Bilinear" is refused where "bilinear" is listed. The messages
  // are run-time strings, hence fmt::runtime, and one without a placeholder simply ignores the
  // text passed.
  std::string text = toml_string(t, key);
  int32_t value = 0;
  if (!word_value(words, text, &value)) fail(fmt::format(fmt::runtime(msg), text));
  return value;
}

// Words only game.toml has.
static constexpr ConfigWord kAntialiasingModeList[] = {{"off", 0}, {"fxaa", 1}, {"fxaa_hq", 2}};
// The numbers are what the runtime record stores, so changing one alters what existing game files
// select; this applies to the word lists below too.
static constexpr WordMap kAntialiasingModeWords{kAntialiasingModeList};
static constexpr ConfigWord kTextureLodList[] = {{"off", 0}, {"mipmap", 1}};
static constexpr WordMap kTextureLodWords{kTextureLodList};
static constexpr ConfigWord kDitheringList[] = {{"off", 0}, {"on", 1}, {"scaled", 1}, {"fine", 2}};
// "on" and "scaled" are two spellings of 1. The record does not keep which was written, and the
// error message lists only "on".
static constexpr WordMap kDitheringWords{kDitheringList};
static constexpr ConfigWord kPgxpSeamList[] = {{"off", 0}, {"fine", 1}, {"wide", 2}};
static constexpr WordMap kPgxpSeamWords{kPgxpSeamList};
static constexpr ConfigWord kFrameGenerationMethodList[] = {{"redraw", 0}, {"reprojection", 1}};
// "redraw" is 0, which is also the record's default, so leaving the key out and writing "redraw"
// give the same record.
static constexpr WordMap kFrameGenerationMethodWords{kFrameGenerationMethodList};

// internal_resolution and dynamic_resolution_min: lines 2..8640 or a preset word; any
// other value or type gets the key's own message.
static int32_t read_resolution(const toml::value &t, const char *key) {
  // A word and a number of lines both end up as one integer, so the record does not show which
  // form the file used.
  int32_t lines = 0;
  if (toml_internal_resolution(toml::find(t, key), &lines)) return lines;
  fail(fmt::format("[video] {} must be native, 720p, 1080p, 1440p, 4k, 5k, 8k, display, or a number of lines", key));
}

// A real in lo..hi (an integer is taken as a real; not-a-number fails).
static double read_real_in(const toml::value &t, const char *key, double lo, double hi, const char *msg) {
  double v = toml_number(t, key);
  // Written as a negated "in range" because comparisons with not-a-number are false: testing v <
  // lo || v > hi would let it through.
  if (!(v >= lo && v <= hi)) fail(fmt::format(fmt::runtime(msg), v));
  return v;
}

// A guest word written as a TOML integer: either a signed or an unsigned 32-bit value,
// kept as its 32 bits; anything wider is refused rather than cut.
static int32_t read_word32(const toml::value &t, const char *key) {
  int64_t v = toml_int(t, key);
  // The lower bound admits the negative spelling and the upper one the unsigned spelling of the
  // same word: -2147418112 and 0x80010000 are both accepted.
  if (v < INT32_MIN || v > 0xFFFFFFFFLL) fail(fmt::format("[video] {} must be a 32-bit integer: {}", key, v));
  // Goes through uint32_t to keep the low 32 bits, so both spellings give the same stored value.
  return (int32_t)(uint32_t)v;
}

// Each key is optional and leaves the field alone when absent, so the defaults in RuntimeConfig
// apply. Each field is written from one key, which leaves the order of the reads free except for
// which error is reported first.
void runtime_read_video(const toml::value &t, const fs::path &project_root, RuntimeConfig &rc) {
  // Guards the reads that demand their key; the toml_opt calls need no guard.
  auto has = [&](const char *key) { return t.contains(key); };
  if (has("supersampling"))
    rc.supersampling = read_int_in(t, "supersampling", 1, 32, "[video] supersampling out of range (1..32): {}");
  if (has("depth24_trailing_margin"))
    rc.depth24_trailing_margin =
        read_int_in(t, "depth24_trailing_margin", 0, 64, "[video] depth24_trailing_margin out of range (0..64): {}");
  if (has("internal_resolution")) rc.internal_resolution = read_resolution(t, "internal_resolution");
  toml_opt(t, "dynamic_resolution", rc.dynamic_resolution);
  // Takes the same words and line counts as internal_resolution. The two are not compared here, so
  // a minimum above the main resolution is passed on as given.
  if (has("dynamic_resolution_min")) rc.dynamic_resolution_min = read_resolution(t, "dynamic_resolution_min");
  if (has("resolution_reference_lines"))
    rc.resolution_reference_lines = read_int_in(t, "resolution_reference_lines", 120, 1024,
                                                "[video] resolution_reference_lines out of range (120..1024): {}");
  if (has("window_width"))
    rc.window_width = read_int_in(t, "window_width", 640, 7680, "[video] window_width out of range (640..7680): {}");
  toml_opt(t, "antialiasing", rc.antialiasing);
  if (has("antialiasing_mode"))
    rc.antialiasing_mode = read_word(t, "antialiasing_mode", kAntialiasingModeWords,
                                     "[video] antialiasing_mode must be \"off\", \"fxaa\" or \"fxaa_hq\": {}");
  // Range-checked as a double, then narrowed; both limits are exact in float, so the stored value
  // stays within 0..2.
  if (has("bloom")) rc.bloom = (float)read_real_in(t, "bloom", 0.0, 2.0, "[video] bloom out of range (0.0..2.0): {}");
  if (has("post_shader")) {
    std::string shader = toml_string(t, "post_shader");
    // An empty text means no shader. Skipping it leaves post_shader an empty path instead of one
    // resolved against the project root.
    if (!shader.empty()) rc.post_shader = host_resolve(project_root, fs::path(shader));
  }
  // Adding 0.5 before the cast rounds to the nearest thousandth: 1.2346 gives 1235.1, stored as
  // 1235, where plain truncation would give 1234.
  if (has("supersample"))
    rc.supersample_milli =
        (int32_t)(read_real_in(t, "supersample", 1.0, 4.0, "[video] supersample out of range (1.0..4.0): {}") * 1000.0 +
                  0.5);
  if (has("texture_filtering"))
    rc.texture_filtering = read_word(t, "texture_filtering", kTextureFilterWords,
                                     "[video] texture_filtering must be \"nearest\", \"bilinear\" or \"xbr\": {}");
  // Stored as the word table's number, which is separate from the menu row of the same name, where
  // counting starts at 1.
  if (has("fmv_filter"))
    rc.fmv_filter = read_word(t, "fmv_filter", kFmvFilterWords,
                              "[video] fmv_filter must be \"nearest\", \"bilinear\", \"sharp\" or \"bicubic\": {}");
  if (has("renderer"))
    rc.renderer = read_word(t, "renderer", kRendererWords,
                            "[video] renderer must be \"software\", \"opengl\" or \"vulkan\": {}");
  toml_opt(t, "offer_vulkan", rc.offer_vulkan);
  toml_opt(t, "geometry_correction", rc.geometry_correction);
  toml_opt(t, "perspective_texturing", rc.perspective_texturing);
  toml_opt(t, "pgxp_cpu_mode", rc.pgxp_cpu_mode);
  // The flag separates a written 0.5 from the default 0.5. The number is taken without a range
  // check.
  if (has("pgxp_tolerance")) {
    rc.pgxp_tolerance = toml_number(t, "pgxp_tolerance");
    rc.has_pgxp_tolerance = true;
  }
  // Read with its flag because the default is true: the value alone cannot tell a written true
  // from an absent key.
  if (has("pgxp_position_fallback")) {
    rc.pgxp_position_fallback = toml_bool(t, "pgxp_position_fallback");
    rc.has_pgxp_position_fallback = true;
  }
  toml_opt(t, "pgxp_preserve_projection", rc.pgxp_preserve_projection);
  toml_opt(t, "fmv_chroma_smoothing", rc.fmv_chroma_smoothing);
  if (has("texture_lod"))
    rc.texture_lod = read_word(t, "texture_lod", kTextureLodWords,
                               "[video] texture_lod must be \"off\" or \"mipmap\": {}");
  // Every whole number from 1 to 16 is accepted, not only powers of two; 1 is the default.
  if (has("anisotropic_filtering"))
    rc.anisotropic_filtering =
        read_int_in(t, "anisotropic_filtering", 1, 16, "[video] anisotropic_filtering must be 1..16: {}");
  toml_opt(t, "accurate_blending", rc.accurate_blending);
  if (has("dithering"))
    rc.dithering = read_word(t, "dithering", kDitheringWords,
                             "[video] dithering must be \"on\", \"fine\" or \"off\": {}");
  toml_opt(t, "pgxp_depth_buffer", rc.pgxp_depth_buffer);
  toml_opt(t, "pgxp_color_correction", rc.pgxp_color_correction);
  if (has("pgxp_depth_threshold")) rc.pgxp_depth_threshold = toml_number(t, "pgxp_depth_threshold");
  // This message has no placeholder, so the refused word does not appear in it.
  if (has("pgxp_seam"))
    rc.pgxp_seam = read_word(t, "pgxp_seam", kPgxpSeamWords,
                             "[video] pgxp_seam must be \"off\", \"fine\" or \"wide\"");
  toml_opt(t, "pgxp_mod_only", rc.pgxp_mod_only);
  if (has("crt_filter"))
    rc.crt_filter = read_word(t, "crt_filter", kCrtFilterWords,
                              "[video] crt_filter must be \"raw\"|\"crt\"|\"composite\"|\"trinitron\": {}");
  toml_opt(t, "scanlines", rc.scanlines);
  // Limited, not refused.
  if (has("scanline_strength")) rc.scanline_strength = scanline_strength_limited(toml_number(t, "scanline_strength"));
  toml_opt(t, "auto_skip_fmv", rc.auto_skip_fmv);
  toml_opt(t, "offer_skip_fmv", rc.offer_skip_fmv);
  // These three may hold guest addresses above 0x7FFFFFFF, which the plain int32 range check would
  // refuse, hence read_word32.
  if (has("fmv_skip_total_table")) rc.fmv_skip_total_table = read_word32(t, "fmv_skip_total_table");
  if (has("fmv_skip_movie_id")) rc.fmv_skip_movie_id = read_word32(t, "fmv_skip_movie_id");
  if (has("fmv_skip_end_total")) rc.fmv_skip_end_total = read_word32(t, "fmv_skip_end_total");
  toml_opt(t, "fmv_skip_no_xa", rc.fmv_skip_no_xa);
  // The lower limit equals the default of 4, so the file can lengthen the hold but not shorten it.
  if (has("fmv_skip_no_xa_hold"))
    rc.fmv_skip_no_xa_hold = read_int_in(t, "fmv_skip_no_xa_hold", 4, 3600,
                                         "[video] fmv_skip_no_xa_hold must be between 4 and 3600 vblanks");
  toml_opt(t, "low_latency_input", rc.low_latency_input);
  toml_opt(t, "texture_window_batching", rc.texture_window_batching);
  toml_opt(t, "hd_textures", rc.hd_textures);
  toml_opt(t, "render_thread", rc.render_thread);
  toml_opt(t, "present_thread", rc.present_thread);
  toml_opt(t, "frame_generation", rc.frame_generation);
  if (has("frame_generation_method"))
    rc.frame_generation_method = read_word(t, "frame_generation_method", kFrameGenerationMethodWords,
                                           "[video] frame_generation_method must be \"redraw\"|\"reprojection\": {}");
  if (has("vsync"))
    rc.vsync =
        read_word(t, "vsync", kVsyncWords,
                  "[video] vsync must be \"on\"|\"off\"|\"immediate\"|\"adaptive\"|\"vrr\": {}");
  toml_opt(t, "frame_interpolation", rc.frame_interpolation);
  if (has("frame_interpolation_fps")) {
    int64_t fps = toml_int(t, "frame_interpolation_fps");
    // 0 is let through apart from the range, so 60 is refused while 0 and 90 pass. The INT32_MAX
    // bound protects the cast below.
    if (fps != 0 && (fps < 90 || fps > INT32_MAX)) fail("[video] frame_interpolation_fps must be 0 (display) or >= 90");
    rc.frame_interpolation_fps = (int32_t)fps;
  }
  toml_opt(t, "offer_frame_interpolation", rc.offer_frame_interpolation);
  if (has("aspect_ratio")) {
    std::string text = toml_string(t, "aspect_ratio");
    // Numerator and denominator are handed over together, and a refusal throws, so the caller does
    // not receive a record with a ratio that failed to parse.
    if (!parse_aspect_ratio(text, rc.aspect_num, rc.aspect_den))
      fail(
          fmt::format("[video] aspect_ratio must be \"W:H\", no narrower than 4:3 and no wider than 32:9 (e.g. "
                      "\"4:3\", \"16:9\"): {}",
                      text));
  }
}

// Both keys are optional; without them the record keeps 180 ms and spu_hq off.
void runtime_read_audio(const toml::value &t, RuntimeConfig &rc) {
  if (t.contains("buffer_ms"))
    rc.buffer_ms = read_int_in(t, "buffer_ms", 30, 500, "[audio] buffer_ms out of range (30..500): {}");
  toml_opt(t, "spu_hq", rc.spu_hq);
}

// For the pad modes the order of the calls is the precedence, as later keys overwrite earlier
// ones; the other keys are independent of each other.
void runtime_read_controller(const toml::value &t, RuntimeConfig &rc) {
  // Writes one mode to one or two ports; `b` is null for the keys of a single port. An absent key
  // returns early, so it neither resets a mode set by an earlier key nor raises the flag.
  auto analog_flag = [&](const char *key, int32_t *a, int32_t *b) {
    if (!t.contains(key)) return;
    int32_t mode = toml_bool(t, key) ? kPadModeAnalog : kPadModeDigital;
    *a = mode;
    if (b) *b = mode;
    rc.has_pad_mode = true;
  };
  // Same shape as analog_flag, but for keys that name the mode as a word instead of a boolean.
  auto mode_word = [&](const char *key, int32_t *a, int32_t *b) {
    if (!t.contains(key)) return;
    int32_t mode = pad_mode_from_string(toml_string(t, key), kPadModeAnalog);
    *a = mode;
    if (b) *b = mode;
    rc.has_pad_mode = true;
  };
  // From weakest to strongest: booleans before words, and within each the shared default before
  // the single port. With default_analog = true and p2_analog = false, port 1 is analog and port 2
  // digital. A default_mode beside them replaces both, even the port-specific p2_analog; only
  // p1_mode or p2_mode overrides it.
  analog_flag("default_analog", &rc.p1_mode, &rc.p2_mode);
  analog_flag("p1_analog", &rc.p1_mode, nullptr);
  analog_flag("p2_analog", &rc.p2_mode, nullptr);
  mode_word("default_mode", &rc.p1_mode, &rc.p2_mode);
  mode_word("p1_mode", &rc.p1_mode, nullptr);
  mode_word("p2_mode", &rc.p2_mode, nullptr);
  toml_opt(t, "p1_device", rc.p1_device);
  // An empty device name counts as not given, since the flag follows the text and not the key;
  // port 2 works the same way.
  rc.has_p1_device = !rc.p1_device.empty();
  toml_opt(t, "p2_device", rc.p2_device);
  rc.has_p2_device = !rc.p2_device.empty();
  toml_opt(t, "lock_mode", rc.lock_mode);
  toml_opt(t, "lock_device", rc.lock_device);
  if (t.contains("deadzone")) {
    // 32767 is the largest signed 16-bit value. The flag is needed because 0 is both the default
    // and a valid setting.
    rc.deadzone = read_int_in(t, "deadzone", 0, 32767, "[controller] deadzone out of range (0..32767): {}");
    rc.has_deadzone = true;
  }
  if (t.contains("multitap_port")) {
    rc.multitap_port = read_int_in(t, "multitap_port", 1, 2, "[controller] multitap_port must be 1 or 2, got {}");
    rc.has_multitap_port = true;
  }
  // Presence is kept apart from the value because the default is true: multitap = false gives a
  // true flag with a false setting. multitap_analog follows the same pattern.
  rc.has_multitap = t.contains("multitap");
  toml_opt(t, "multitap", rc.multitap);
  rc.has_multitap_analog = t.contains("multitap_analog");
  toml_opt(t, "multitap_analog", rc.multitap_analog);
  toml_opt(t, "legacy_pad_config", rc.legacy_pad_config);
  if (t.contains("direct_shortcut")) {
    std::string s = toml_string(t, "direct_shortcut");
    // Compared exactly, without lower-casing. A new shortcut name has to be added both to this
    // test and to the message.
    if (s != "rewind" && s != "save_state_menu" && s != "fast_forward" && s != "fast_forward_toggle")
      fail(
          fmt::format("[controller] direct_shortcut must be rewind, save_state_menu, fast_forward or "
                      "fast_forward_toggle, got '{}'",
                      s));
    rc.direct_shortcut = s;
    // A shortcut without a button is an error, so a non-empty direct_shortcut comes with a button
    // key that was present. The button's text is stored here without a check of its name.
    if (!t.contains("direct_shortcut_button")) fail("[controller] direct_shortcut needs direct_shortcut_button");
    rc.direct_shortcut_button = toml_string(t, "direct_shortcut_button");
  }
  toml_opt(t, "experimental_jogcon_force_feedback", rc.experimental_jogcon_force_feedback);
  toml_opt(t, "experimental_jogcon_force_feedback_invert", rc.experimental_jogcon_force_feedback_invert);
  // Independent of deadzone: either may be given alone, and the two values are not compared with
  // each other.
  if (t.contains("anti_deadzone")) {
    rc.anti_deadzone =
        read_int_in(t, "anti_deadzone", 0, 32767, "[controller] anti_deadzone out of range (0..32767): {}");
    rc.has_anti_deadzone = true;
  }
}

}  // namespace PSXVarnV4
