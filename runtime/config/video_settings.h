// The one video-settings record: presentation, audio-output and input values the run
// decides from game.toml and settings.toml, then hands by const reference to the window,
// the renderers, the presentation, the audio output, the hotkeys and the session's note.
// Which file key fills which member is a row of the video field table, so a new setting
// is a member and a row.
#pragma once
#include <cstdint>
#include <span>
#include <string>

#include "runtime/config/runtime_config.h"
#include "runtime/config/user_settings.h"

namespace PSXVarnV4 {

// Defaults are the program's own, which stand without a game.toml.
struct VideoSettings {
  int32_t scale = 1;  // supersampling
  int32_t depth24_trailing_margin = 8;
  int32_t internal_res = 0;
  int32_t ref_lines = 240;
  bool dynres = false;
  int32_t dynres_min = 720;
  // The video switches of session set-up that stand beside the settings rather than
  // replacing them: an internal-resolution code (0 none), dynamic resolution (-1 not
  // given) and its floor code (0 none).
  int32_t internal_res_env = 0;
  int32_t dynres_env = -1;
  int32_t dynres_min_env = 0;
  int32_t win_w = 0;  // 0: the built-in width
  bool aa = true;
  int32_t post_aa = 0;
  float bloom = 0.0f;
  std::string post_shader;  // UTF-8 text of the resolved path
  int32_t ss_milli = 1000;
  int32_t texfilter = 0;
  int32_t fmv_filter = 0;
  bool geometry_correction = false, perspective_texturing = false;
  bool pgxp_cpu_mode = false;
  float pgxp_tolerance = 0.5f;
  bool pgxp_tolerance_set = false;
  bool pgxp_position_fallback = true, pgxp_position_fallback_set = false;
  bool pgxp_preserve_projection = false, pgxp_mod_only = false, pgxp_depth_buffer = false;
  bool fmv_chroma = false;
  int32_t texture_lod = 0;
  int32_t aniso = 1;
  bool accurate_blending = true;
  int32_t dithering = 1;
  bool pgxp_color_correction = false;
  int32_t pgxp_seam = 0;
  float pgxp_depth_threshold = 4096.0f;
  int32_t renderer = 0;  // 0 software (without a game.toml), 1 OpenGL, 2 Vulkan
  int32_t screen = 0;    // crt_filter: 0 raw, 1 crt, 2 composite, 3 trinitron
  bool scanlines = false;
  float scanline_strength = 0.5f;
  float post_gamma = 1.0f;  // output gamma of the OpenGL picture (PSX_POST_GAMMA)
  int32_t aspect_num = 4, aspect_den = 3;
  bool adaptive_view = false;  // the display aspect follows the window's shape
  double fov_scale = 1.0;
  int32_t fullscreen = 0;
  bool low_latency_input = true;
  bool render_thread = false, present_thread = false;
  // HD textures: replacements and dumping, and the pack folder (empty: the game's default
  // folder under the mods folder).
  bool hd_textures = false, hd_texture_dump = false;
  std::string hd_texture_pack;
  int32_t render_thread_frames = 2, present_thread_slots = 3;  // frames in flight, image slots
  bool frame_generation = false;
  int32_t frame_generation_method = 0;
  int32_t vsync = 1;
  bool frame_interpolation = false;
  int32_t frame_interpolation_fps = 0;
  bool smooth_60fps = false;
  bool gl_fbo_present = false;  // present through the software path's frame buffer
  // audio
  bool spu_hq = false;
  int32_t audio_freq = 44100;
  int32_t audio_buffer_ms = 180;
  // movies
  bool auto_skip_fmv = false;
  bool turbo_audio_sink = false;
  int32_t fmv_skip_total_table = 0, fmv_skip_movie_id = 0, fmv_skip_end_total = 0;
  bool fmv_skip_no_xa = false;
  int32_t fmv_skip_no_xa_hold = 4;
  // rewind and the pad hotkeys (codes of the host hotkeys: 0 unbound)
  bool rewind = false;
  int32_t rewind_depth = 50, rewind_interval = 15;
  int32_t hotkey_pad_rewind = 1272, hotkey_pad_save_state_menu = 2040, hotkey_pad_fast_forward = 1528,
          hotkey_pad_fast_forward_toggle = 0;
  int32_t direct_shortcut = -1, direct_button = -1;  // the title's one-button shortcut
  // JogCon force feedback
  bool jogcon_ffb = false, jogcon_ffb_invert = false;
};

// One row of the video field table: the key it is read under, how game.toml's runtime
// record fills the member (null: game.toml does not), how settings.toml's record does
// when the file gave the key (null: settings.toml does not, or its value needs more than
// a copy and the caller takes it), and how the member goes back into a settings record
// the launcher is handed (null: the launch record does not carry it as it is).
struct VideoSettingsField {
  const char *section;
  const char *key;
  void (*from_game)(const RuntimeConfig &, VideoSettings &);
  void (*from_user)(const UserSettings &, VideoSettings &);
  void (*to_user)(const VideoSettings &, UserSettings &) = nullptr;
};

// Every row, in the order they are taken.
std::span<const VideoSettingsField> video_settings_fields();

// The members game.toml's runtime record gives, every row with a game side.
void video_settings_from_game(const RuntimeConfig &rc, VideoSettings &v);

// The members settings.toml gave, every row with a settings side whose key is set.
void video_settings_from_user(const UserSettings &s, VideoSettings &v);

// The members the launch record carries, each into its setting, flagged as given.
void video_settings_to_user(const VideoSettings &v, UserSettings &s);

}  // namespace PSXVarnV4
