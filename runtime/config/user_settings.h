// The user's settings.toml: its record, the tolerant reader, the writer, and the one
// in-place edit the program makes to the game's game.toml ([controller] booleans). How
// each setting is read and written is its row in the settings table
// (user_settings_fields.h).
#pragma once
#include <array>
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace PSXVarnV4 {

constexpr int kUserSettingsPlayers = 5;

// Every setting has a set-flag (has_<field>) that is true only when the file, or a later
// edit, supplied the value; the writer writes back only flagged values.
struct UserSettings {
  bool parse_error = false;  // a file exists but is not valid TOML; all else is default

  // [video]
  bool has_renderer = false;
  int32_t renderer = 1;  // 0 software, 1 opengl, 2 vulkan
  bool has_supersampling = false;
  int32_t supersampling = 1;
  bool has_internal_resolution = false;
  int32_t internal_resolution = 0;  // 0 not given, 1 native, -1 display, else lines
  bool has_dynamic_resolution = false;
  bool dynamic_resolution = false;
  bool has_dynamic_resolution_min = false;
  int32_t dynamic_resolution_min = 720;
  bool has_window_width = false;
  int32_t window_width = 1280;
  bool has_antialiasing = false;
  bool antialiasing = true;
  bool has_texture_filtering = false;
  int32_t texture_filtering = 0;  // 0 nearest, 1 bilinear, 3 xbr
  bool has_fmv_filter = false;
  int32_t fmv_filter = 0;  // 0 nearest, 1 bilinear, 2 sharp, 3 bicubic
  bool has_geometry_correction = false;
  bool geometry_correction = false;
  bool has_perspective_texturing = false;
  bool perspective_texturing = false;
  bool has_crt_filter = false;
  int32_t crt_filter = 0;  // 0 raw, 1 crt, 2 composite, 3 trinitron
  bool has_scanlines = false;
  bool scanlines = false;
  bool has_scanline_strength = false;
  double scanline_strength = 0.5;
  bool has_post_shader = false;  // a "pfx 1" post-effect preset; empty: none
  std::filesystem::path post_shader;
  bool has_fov_scale = false;
  double fov_scale = 1.0;
  bool has_auto_skip_fmv = false;
  bool auto_skip_fmv = false;
  bool has_turbo_loads = false;  // deprecated: read for a warning, never written
  bool turbo_loads = false;
  bool has_fast_boot = false;
  bool fast_boot = false;
  bool has_bios_hle = false;
  bool bios_hle = false;
  bool has_fullscreen = false;
  int32_t fullscreen = 0;  // 0 windowed, 1 borderless, 2 exclusive
  bool has_low_latency_input = false;
  bool low_latency_input = true;
  bool has_render_thread = false;
  bool render_thread = false;
  bool has_hd_textures = false;  // replacement textures from a texture pack
  bool hd_textures = false;
  bool has_hd_texture_dump = false;  // the game's textures written to the pack's dumps folder
  bool hd_texture_dump = false;
  bool has_hd_texture_pack = false;  // the pack folder; empty: mods/texture-packs/<game id, '.' made '_'>
  std::filesystem::path hd_texture_pack;
  bool has_present_thread = false;
  bool present_thread = false;
  bool has_frame_generation = false;
  bool frame_generation = false;
  bool has_vsync = false;
  int32_t vsync = 1;  // 0 immediate, 1 on, 2 vrr, -1 adaptive
  bool has_frame_interpolation = false;
  bool frame_interpolation = false;
  bool has_frame_interpolation_fps = false;
  int32_t frame_interpolation_fps = 0;
  bool has_quality_preset = false;
  std::string quality_preset;
  bool has_quality_base = false;
  std::string quality_base;
  bool has_quality_hardware = false;
  std::string quality_hardware;
  bool has_quality_detected = false;
  std::string quality_detected;

  // [launcher], [netplay]
  bool has_skip_launcher = false;
  bool skip_launcher = false;
  bool has_player_name = false;
  std::string player_name;
  bool has_lobby_url = false;
  std::string lobby_url;

  // [video], continued
  bool has_aspect_ratio = false;
  int32_t aspect_num = 4;
  int32_t aspect_den = 3;
  bool has_adaptive_view = false;
  bool adaptive_view = false;
  bool has_rewind = false;
  bool rewind = false;
  bool has_rewind_depth = false;
  int32_t rewind_depth = 50;
  bool has_rewind_interval = false;
  int32_t rewind_interval = 15;

  // [hotkeys]: 0 unbound, 1..26 a button with Back, 100..111 a stick direction with
  // Back, 1000 + a mask of buttons held together.
  bool has_rewind_pad = false;
  int32_t rewind_pad = 1272;
  bool has_save_state_menu_pad = false;
  int32_t save_state_menu_pad = 2040;
  bool has_fast_forward_pad = false;
  int32_t fast_forward_pad = 1528;
  bool has_fast_forward_toggle_pad = false;
  int32_t fast_forward_toggle_pad = 0;

  // [audio]
  bool has_spu_hq = false;
  bool spu_hq = false;
  bool has_frequency = false;
  int32_t frequency = 44100;
  bool has_volume = false;
  int32_t volume = 100;

  // [bios], [disc], [memcard]: paths as written (relative ones stay relative)
  bool has_bios_path = false;
  std::filesystem::path bios_path;
  bool has_disc_path = false;
  std::filesystem::path disc_path;
  bool has_disc_selected = false;
  int32_t disc_selected = 1;  // 1-based disc of a multi-disc set
  bool has_memcard_dir = false;
  std::filesystem::path memcard_dir;
  bool has_memcard_card1 = false;
  std::filesystem::path memcard_card1;
  bool has_memcard_card2 = false;
  std::filesystem::path memcard_card2;
  bool has_memcard_enable1 = false;
  bool memcard_enable1 = true;
  bool has_memcard_enable2 = false;
  bool memcard_enable2 = true;

  // [controller]
  std::array<bool, kUserSettingsPlayers> has_player_device{};
  std::array<std::string, kUserSettingsPlayers> player_device{"keyboard", "none", "none", "none", "none"};
  std::array<bool, kUserSettingsPlayers> has_player_mode{};
  std::array<int32_t, kUserSettingsPlayers> player_mode{1, 1, 1, 1, 1};  // 1 analog, 2 digital
  std::array<bool, kUserSettingsPlayers> has_player_deadzone{};
  std::array<int32_t, kUserSettingsPlayers> player_deadzone{3277, 3277, 3277, 3277, 3277};
  bool has_deadzone = false;
  int32_t deadzone = 3277;
  bool has_multitap = false;
  bool multitap = true;
  bool has_multitap_analog = false;
  bool multitap_analog = true;
  bool has_jogcon_force_feedback = false;
  bool jogcon_force_feedback = false;

  // [localization], [tembari_timing]
  bool has_language = false;
  std::string language = "en";
  bool has_tembari_mode = false;
  std::string tembari_mode = "stock";
  bool has_tembari_extra_early = false;
  int32_t tembari_extra_early = 0;
  bool has_tembari_extra_late = false;
  int32_t tembari_extra_late = 0;

  // Settings the file gives a value their rule does not take, as "[section] key", in the
  // order read: skipped here, left in the file by every save.
  std::vector<std::string> rejected;

  bool operator==(const UserSettings &) const = default;
};

// Key names of the per-player [controller] settings, shared by reader and writer.
extern const char *const kDevKeys[kUserSettingsPlayers];
extern const char *const kModeKeys[kUserSettingsPlayers];
extern const char *const kDzKeys[kUserSettingsPlayers];

// Reads settings.toml. A missing file or empty path gives the defaults; a file that
// cannot be read or parsed gives the defaults with parse_error set; a key of the wrong
// type or with an unaccepted value is skipped. The one exception thrown is the TOML
// library's type error when a section name is bound to something other than a table;
// callers treat it like parse_error but must not set the file aside.
UserSettings load_user_settings(const std::filesystem::path &file);
// The same reader over a text (parse_error when it is not TOML).
UserSettings parse_user_settings_text(const std::string &text);

// Writes the record over the file, replacing it atomically (the old file stays whole
// when anything fails). A new file (or one that is not TOML) holds every flagged setting
// in the fixed order. An existing one is edited in place: only the settings whose value
// or flag differs from the file's are set, added or removed, so the user's other keys,
// values the reader did not take, comments and layout stay byte for byte, and a record
// equal to the file's writes nothing. True when the file holds the record.
bool save_user_settings(const std::filesystem::path &file, const UserSettings &settings);

// The in-place edit on a text (see save_user_settings): the edited text, or false when
// the text cannot take the edit as a TOML document that reads back with those settings.
bool user_settings_edit(const std::string &text, const UserSettings &settings, const std::filesystem::path &folder,
                        std::string *out);

// The text save_user_settings writes; paths are stored relative to `folder` when inside it.
std::string user_settings_text(const UserSettings &settings, const std::filesystem::path &folder);

// Sets `key = true|false` in the [controller] table of a TOML file, keeping the rest of
// the file as it is. Creates the file only when it does not exist; an existing file that
// cannot be read or edited is left alone (false). False for a null or empty key or when
// the new file cannot be written.
bool upsert_game_toml_controller_bool(const std::filesystem::path &file, const char *key, bool value);

// The same edit on text, through the text's TOML layout (headers, keys and strings as
// TOML reads them), with LF line ends in the result. False, `out` untouched, when the
// text is not TOML or the edit cannot give the same document with only that key set
// (the key names a table, "controller" is not a table).
bool controller_bool_edit(const std::string &text, const std::string &key, bool value, std::string *out);

}  // namespace PSXVarnV4
