// The video field table: for each member of the video-settings record, the game.toml
// value and the settings.toml value that fill it. Owns nothing at run time.
#include "runtime/config/video_settings.h"

#include <filesystem>
#include <type_traits>

namespace PSXVarnV4 {

namespace {

using R = RuntimeConfig;
using U = UserSettings;
using V = VideoSettings;

// Copies one value between records whose members may differ in type, and serves both directions:
// into VideoSettings and back into UserSettings. The cast makes any conversion explicit, so a pair
// of types that cannot be converted stops the build at the row that names them.
template <typename D, typename S>
void put(D &dst, const S &src) {
  // The choice is made at compile time, per pair of types. The branch not taken is discarded,
  // which lets numbers and flags through here although they have no string() member.
  if constexpr (std::is_same_v<S, std::filesystem::path>)
    dst = src.string();
  else
    dst = static_cast<D>(src);
}

// The members are template arguments rather than run-time ones, so each instantiation is an
// ordinary function whose address fits the plain from_game pointer of a row. For example,
// game<&R::renderer, &V::renderer> copies rc.renderer into v.renderer. There is no "was given"
// test: whatever rc holds replaces what v held.
template <auto Src, auto Dst>
void game(const RuntimeConfig &rc, VideoSettings &v) {
  put(v.*Dst, rc.*Src);
}

// Has names the flag in UserSettings that tells whether the file gave the key. While it is false
// the member of v keeps its earlier value, be that the default or the one from game.toml.
template <auto Has, auto Src, auto Dst>
void user(const UserSettings &s, VideoSettings &v) {
  if (s.*Has) put(v.*Dst, s.*Src);
}

// The reverse of user, with the template arguments in the same order: Src is still the settings
// member and Dst still the video member, although the data now flows from Dst to Src. That lets
// carried pass one set of three arguments to both.
template <auto Has, auto Src, auto Dst>
void back(const VideoSettings &v, UserSettings &s) {
  // The flag is raised whatever the value is, so even an untouched default counts as given when
  // the record is read again by video_settings_from_user.
  s.*Has = true;
  put(s.*Src, v.*Dst);
}

// A row whose setting also goes back into the launch record.
template <auto Has, auto Src, auto Dst>
constexpr VideoSettingsField carried(const char *section, const char *key,
                                     void (*from_game)(const RuntimeConfig &, VideoSettings &)) {
  // Both directions come from one set of members, so reading and writing back cannot drift apart.
  // from_game stays a separate argument because some carried settings, such as fullscreen and
  // rewind, have no game.toml side and pass null. Rows written with plain braces leave to_user at
  // its null default.
  return {section, key, from_game, user<Has, Src, Dst>, back<Has, Src, Dst>};
}

// A key may own several rows, so section and key do not identify one row. aspect_ratio fills
// aspect_num and aspect_den from two rows under the same flag, and pgxp_tolerance has one row for
// the number and one for whether it was given. Member names need not match the key either:
// supersampling fills scale, and crt_filter fills screen.
constexpr VideoSettingsField kFields[] = {
    {"video", "supersampling", game<&R::supersampling, &V::scale>, nullptr},
    {"video", "depth24_trailing_margin", game<&R::depth24_trailing_margin, &V::depth24_trailing_margin>, nullptr},
    {"video", "internal_resolution", game<&R::internal_resolution, &V::internal_res>,
     user<&U::has_internal_resolution, &U::internal_resolution, &V::internal_res>},
    {"video", "resolution_reference_lines", game<&R::resolution_reference_lines, &V::ref_lines>, nullptr},
    {"video", "dynamic_resolution", game<&R::dynamic_resolution, &V::dynres>,
     user<&U::has_dynamic_resolution, &U::dynamic_resolution, &V::dynres>},
    {"video", "dynamic_resolution_min", game<&R::dynamic_resolution_min, &V::dynres_min>,
     user<&U::has_dynamic_resolution_min, &U::dynamic_resolution_min, &V::dynres_min>},
    // game.toml's width stands only when it names one (0 keeps the built-in width).
    {"video", "window_width", nullptr, user<&U::has_window_width, &U::window_width, &V::win_w>},
    carried<&U::has_antialiasing, &U::antialiasing, &V::aa>("video", "antialiasing", game<&R::antialiasing, &V::aa>),
    {"video", "antialiasing_mode", game<&R::antialiasing_mode, &V::post_aa>, nullptr},
    {"video", "bloom", game<&R::bloom, &V::bloom>, nullptr},
    {"video", "post_shader", game<&R::post_shader, &V::post_shader>,
     user<&U::has_post_shader, &U::post_shader, &V::post_shader>},
    {"video", "supersample", game<&R::supersample_milli, &V::ss_milli>, nullptr},
    carried<&U::has_texture_filtering, &U::texture_filtering, &V::texfilter>(
        "video", "texture_filtering", game<&R::texture_filtering, &V::texfilter>),
    carried<&U::has_fmv_filter, &U::fmv_filter, &V::fmv_filter>("video", "fmv_filter",
                                                                game<&R::fmv_filter, &V::fmv_filter>),
    carried<&U::has_geometry_correction, &U::geometry_correction, &V::geometry_correction>(
        "video", "geometry_correction", game<&R::geometry_correction, &V::geometry_correction>),
    carried<&U::has_perspective_texturing, &U::perspective_texturing, &V::perspective_texturing>(
        "video", "perspective_texturing", game<&R::perspective_texturing, &V::perspective_texturing>),
    {"video", "pgxp_cpu_mode", game<&R::pgxp_cpu_mode, &V::pgxp_cpu_mode>, nullptr},
    {"video", "pgxp_tolerance", game<&R::pgxp_tolerance, &V::pgxp_tolerance>, nullptr},
    {"video", "pgxp_tolerance", game<&R::has_pgxp_tolerance, &V::pgxp_tolerance_set>, nullptr},
    {"video", "pgxp_position_fallback", game<&R::pgxp_position_fallback, &V::pgxp_position_fallback>, nullptr},
    {"video", "pgxp_position_fallback", game<&R::has_pgxp_position_fallback, &V::pgxp_position_fallback_set>, nullptr},
    {"video", "pgxp_preserve_projection", game<&R::pgxp_preserve_projection, &V::pgxp_preserve_projection>, nullptr},
    {"video", "pgxp_mod_only", game<&R::pgxp_mod_only, &V::pgxp_mod_only>, nullptr},
    {"video", "pgxp_depth_buffer", game<&R::pgxp_depth_buffer, &V::pgxp_depth_buffer>, nullptr},
    {"video", "fmv_chroma_smoothing", game<&R::fmv_chroma_smoothing, &V::fmv_chroma>, nullptr},
    {"video", "texture_lod", game<&R::texture_lod, &V::texture_lod>, nullptr},
    {"video", "anisotropic_filtering", game<&R::anisotropic_filtering, &V::aniso>, nullptr},
    {"video", "accurate_blending", game<&R::accurate_blending, &V::accurate_blending>, nullptr},
    {"video", "dithering", game<&R::dithering, &V::dithering>, nullptr},
    {"video", "pgxp_color_correction", game<&R::pgxp_color_correction, &V::pgxp_color_correction>, nullptr},
    {"video", "pgxp_seam", game<&R::pgxp_seam, &V::pgxp_seam>, nullptr},
    {"video", "pgxp_depth_threshold", game<&R::pgxp_depth_threshold, &V::pgxp_depth_threshold>, nullptr},
    // settings.toml's renderer and supersampling need more than a copy: the caller takes them.
    {"video", "renderer", game<&R::renderer, &V::renderer>, nullptr},
    carried<&U::has_crt_filter, &U::crt_filter, &V::screen>("video", "crt_filter", game<&R::crt_filter, &V::screen>),
    carried<&U::has_scanlines, &U::scanlines, &V::scanlines>("video", "scanlines", game<&R::scanlines, &V::scanlines>),
    carried<&U::has_scanline_strength, &U::scanline_strength, &V::scanline_strength>(
        "video", "scanline_strength", game<&R::scanline_strength, &V::scanline_strength>),
    carried<&U::has_aspect_ratio, &U::aspect_num, &V::aspect_num>("video", "aspect_ratio",
                                                                  game<&R::aspect_num, &V::aspect_num>),
    carried<&U::has_aspect_ratio, &U::aspect_den, &V::aspect_den>("video", "aspect_ratio",
                                                                  game<&R::aspect_den, &V::aspect_den>),
    {"video", "adaptive_view", nullptr, user<&U::has_adaptive_view, &U::adaptive_view, &V::adaptive_view>},
    carried<&U::has_fullscreen, &U::fullscreen, &V::fullscreen>("video", "fullscreen", nullptr),
    {"video", "low_latency_input", game<&R::low_latency_input, &V::low_latency_input>,
     user<&U::has_low_latency_input, &U::low_latency_input, &V::low_latency_input>},
    {"video", "render_thread", game<&R::render_thread, &V::render_thread>,
     user<&U::has_render_thread, &U::render_thread, &V::render_thread>},
    {"video", "hd_textures", game<&R::hd_textures, &V::hd_textures>,
     user<&U::has_hd_textures, &U::hd_textures, &V::hd_textures>},
    {"video", "hd_texture_dump", nullptr, user<&U::has_hd_texture_dump, &U::hd_texture_dump, &V::hd_texture_dump>},
    {"video", "hd_texture_pack", nullptr, user<&U::has_hd_texture_pack, &U::hd_texture_pack, &V::hd_texture_pack>},
    {"video", "frame_generation", game<&R::frame_generation, &V::frame_generation>,
     user<&U::has_frame_generation, &U::frame_generation, &V::frame_generation>},
    {"video", "frame_generation_method", game<&R::frame_generation_method, &V::frame_generation_method>, nullptr},
    {"video", "present_thread", game<&R::present_thread, &V::present_thread>,
     user<&U::has_present_thread, &U::present_thread, &V::present_thread>},
    {"video", "vsync", game<&R::vsync, &V::vsync>, user<&U::has_vsync, &U::vsync, &V::vsync>},
    carried<&U::has_frame_interpolation, &U::frame_interpolation, &V::frame_interpolation>(
        "video", "frame_interpolation", game<&R::frame_interpolation, &V::frame_interpolation>),
    carried<&U::has_frame_interpolation_fps, &U::frame_interpolation_fps, &V::frame_interpolation_fps>(
        "video", "frame_interpolation_fps", game<&R::frame_interpolation_fps, &V::frame_interpolation_fps>),
    {"video", "auto_skip_fmv", game<&R::auto_skip_fmv, &V::auto_skip_fmv>,
     user<&U::has_auto_skip_fmv, &U::auto_skip_fmv, &V::auto_skip_fmv>},
    {"video", "fmv_skip_total_table", game<&R::fmv_skip_total_table, &V::fmv_skip_total_table>, nullptr},
    {"video", "fmv_skip_movie_id", game<&R::fmv_skip_movie_id, &V::fmv_skip_movie_id>, nullptr},
    {"video", "fmv_skip_no_xa", game<&R::fmv_skip_no_xa, &V::fmv_skip_no_xa>, nullptr},
    {"video", "fmv_skip_no_xa_hold", game<&R::fmv_skip_no_xa_hold, &V::fmv_skip_no_xa_hold>, nullptr},
    carried<&U::has_rewind, &U::rewind, &V::rewind>("video", "rewind", nullptr),
    carried<&U::has_rewind_depth, &U::rewind_depth, &V::rewind_depth>("video", "rewind_depth", nullptr),
    carried<&U::has_rewind_interval, &U::rewind_interval, &V::rewind_interval>("video", "rewind_interval", nullptr),
    {"audio", "buffer_ms", game<&R::buffer_ms, &V::audio_buffer_ms>, nullptr},
    carried<&U::has_spu_hq, &U::spu_hq, &V::spu_hq>("audio", "spu_hq", game<&R::spu_hq, &V::spu_hq>),
    carried<&U::has_frequency, &U::frequency, &V::audio_freq>("audio", "frequency", nullptr),
    // settings.toml's force feedback is taken with its line by the caller.
    {"controller", "experimental_jogcon_force_feedback", game<&R::experimental_jogcon_force_feedback, &V::jogcon_ffb>,
     nullptr},
    {"controller", "experimental_jogcon_force_feedback_invert",
     game<&R::experimental_jogcon_force_feedback_invert, &V::jogcon_ffb_invert>, nullptr},
};

}  // namespace

// The span views a constant array with static lifetime, so callers may keep it and nothing is
// copied.
std::span<const VideoSettingsField> video_settings_fields() { return kFields; }

// Call this before video_settings_from_user. In the other order, rows with both sides would
// overwrite the player's values with those of game.toml.
void video_settings_from_game(const RuntimeConfig &rc, VideoSettings &v) {
  for (const VideoSettingsField &f : video_settings_fields())
    if (f.from_game) f.from_game(rc, v);
  // This is done outside the table because game<> copies without a test: a width of 0 would wipe
  // the one already in v. With rc.window_width at 0, a win_w of 1280 stays 1280; at 960 it becomes
  // 960.
  if (rc.window_width >= 1) v.win_w = rc.window_width;
  // This member has no row in the table, so it is filled here, and zero leaves the earlier value
  // standing.
  if (rc.fmv_skip_end_total != 0) v.fmv_skip_end_total = rc.fmv_skip_end_total;
}

// Takes effect key by key on top of what v already holds. If game.toml gave vsync 1 and
// settings.toml gave 0 with its flag set, v.vsync ends as 0; with the flag clear it stays 1.
void video_settings_from_user(const UserSettings &s, VideoSettings &v) {
  for (const VideoSettingsField &f : video_settings_fields())
    if (f.from_user) f.from_user(s, v);
}

// Only rows built with carried write here. Settings without a way back, such as vsync or
// internal_resolution, keep the value and flag that s came in with, so the caller's record is
// updated in part and not rebuilt.
void video_settings_to_user(const VideoSettings &v, UserSettings &s) {
  // The two aspect_ratio rows raise the same flag twice, and both must run for the numerator and
  // denominator to belong together.
  for (const VideoSettingsField &f : video_settings_fields())
    if (f.to_user) f.to_user(v, s);
}

}  // namespace PSXVarnV4
