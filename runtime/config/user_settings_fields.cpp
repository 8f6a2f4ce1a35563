// The settings table of settings.toml: one row per setting, in the writer's order, with
// the spelling the writer gives its key (the padding lines the values up in columns).
#include "runtime/config/user_settings_fields.h"

#include "runtime/config/pad_mode_names.h"

namespace PSXVarnV4 {

namespace {

using U = UserSettings;
using Players = std::array<bool, kUserSettingsPlayers>;

// Leaves `flags` and `values` null. SettingSlot tests `flag` and `value` for null to choose
// between a plain member and an array entry, so both must be set here. T, deduced from the value
// pointer, also decides which SettingRef alternative the row holds.
template <typename T>
SettingSlot<T> own(bool U::*flag, T U::*value) {
  SettingSlot<T> s;
  s.flag = flag;
  s.value = value;
  return s;
}

// Leaves `flag` and `value` null, which makes has() and get() index the arrays by `player`. The
// index is not checked anywhere, so it must be 0 to kUserSettingsPlayers - 1.
template <typename T>
SettingSlot<T> of_player(Players U::*flags, std::array<T, kUserSettingsPlayers> U::*values, int player) {
  SettingSlot<T> s;
  s.flags = flags;
  s.values = values;
  s.player = player;
  return s;
}

// `written` is the key, its padding and "= "; the key is the text before the padding.
UserSettingsField row(const char *section, const std::string &written, SettingRule rule, SettingRef ref) {
  UserSettingsField f;
  f.section = section;
  // "renderer          = " gives the key "renderer". Text with neither a blank nor "=" makes
  // find_first_of return npos, and substr then takes all of it as the key.
  f.key = written.substr(0, written.find_first_of(" ="));
  // Kept whole, trailing blank included, because the writer appends the value straight after it.
  f.written = written;
  f.rule = rule;
  f.ref = std::move(ref);
  return f;
}

// Takes the value before the flag, the reverse of own(). Both bounds are themselves accepted
// values.
UserSettingsField ranged(const char *section, const std::string &written, int32_t U::*value, bool U::*flag,
                         int64_t lo, int64_t hi) {
  UserSettingsField f = row(section, written, SettingRule::kInt, own(flag, value));
  f.lo = lo;
  f.hi = hi;
  return f;
}

UserSettingsField worded(const char *section, const std::string &written, SettingRule rule, SettingRef ref,
                         const WordMap &words) {
  UserSettingsField f = row(section, written, rule, std::move(ref));
  // Only the address is kept, so the word map must live as long as the table; pass one with static
  // storage, not a temporary.
  f.words = &words;
  return f;
}

UserSettingsField listed(const char *section, const std::string &written, SettingRule rule, int32_t U::*value,
                         bool U::*flag, std::span<const int32_t> allowed) {
  UserSettingsField f = row(section, written, rule, own(flag, value));
  // The span refers to the caller's array without copying it, so that array needs static storage
  // too.
  f.allowed = allowed;
  return f;
}

// Used with kNearest: a file value of 120 becomes 100, which is 20 away, rather than 150, which is
// 30 away.
constexpr int32_t kRewindDepths[] = {50, 100, 150, 200};
constexpr int32_t kRewindIntervals[] = {1, 4, 8, 12, 15};
// Used with kOneOf, so unlike the rewind lists a value between two entries is rejected, not
// snapped.
constexpr int32_t kFrequencies[] = {32000, 32040, 44100, 48000};
// 1000 plus a mask of the 21 gamepad buttons held together is the largest shortcut.
constexpr int64_t kMaxShortcut = 1000 + 2097151;
constexpr int64_t kMaxDeadzone = 32767;

// The record keeps the word, not the number beside it, because the row that uses this list has a
// string slot.
constexpr ConfigWord kTembariModeList[] = {{"off", 0},    {"easy", 1},   {"stock", 2},
                                           {"medium", 3}, {"custom", 4}, {"permissive", 5}};
constexpr WordMap kTembariModeWords{kTembariModeList, nullptr, nullptr, true};

// Row order is file order. The text writer starts a new [section] header whenever the section name
// changes, so the rows of one section must stay together: a split section would get its header
// twice, which TOML rejects. Each rule must also match its slot type, since setting_text fetches
// the slot with std::get, which throws on a mismatch.
std::vector<UserSettingsField> build_table() {
  using R = SettingRule;
  std::vector<UserSettingsField> t;
  // Flag first, then value. Both have the same type here, so swapped arguments would still
  // compile.
  auto boolean = [&](const char *section, const std::string &written, bool U::*flag, bool U::*value) {
    t.push_back(row(section, written, R::kBool, own(flag, value)));
  };
  // The rule is a parameter because string settings differ on empty input: kText skips an empty
  // string, while kQuality stores it without setting the flag.
  auto text = [&](const char *section, const std::string &written, R rule, bool U::*flag, std::string U::*value) {
    t.push_back(row(section, written, rule, own(flag, value)));
  };
  auto path = [&](const char *section, const std::string &written, bool U::*flag, std::filesystem::path U::*value) {
    t.push_back(row(section, written, R::kPath, own(flag, value)));
  };

  t.push_back(worded("video", "renderer          = ", R::kWord, own(&U::has_renderer, &U::renderer), kRendererWords));
  t.push_back(ranged("video", "supersampling     = ", &U::supersampling, &U::has_supersampling, 1, 32));
  // The default 0 has no spelling, so even a flagged 0 writes no line.
  t.push_back(row("video", "internal_resolution = ", R::kResolution,
                  own(&U::has_internal_resolution, &U::internal_resolution)));
  boolean("video", "dynamic_resolution = ", &U::has_dynamic_resolution, &U::dynamic_resolution);
  t.push_back(row("video", "dynamic_resolution_min = ", R::kResolution,
                  own(&U::has_dynamic_resolution_min, &U::dynamic_resolution_min)));
  t.push_back(ranged("video", "window_width      = ", &U::window_width, &U::has_window_width, 640, 7680));
  boolean("video", "antialiasing      = ", &U::has_antialiasing, &U::antialiasing);
  t.push_back(worded("video", "texture_filtering = ", R::kWord,
                     own(&U::has_texture_filtering, &U::texture_filtering), kTextureFilterWords));
  t.push_back(worded("video", "fmv_filter        = ", R::kWord, own(&U::has_fmv_filter, &U::fmv_filter),
                     kFmvFilterWords));
  boolean("video", "geometry_correction   = ", &U::has_geometry_correction, &U::geometry_correction);
  boolean("video", "perspective_texturing = ", &U::has_perspective_texturing, &U::perspective_texturing);
  t.push_back(worded("video", "crt_filter        = ", R::kWord, own(&U::has_crt_filter, &U::crt_filter),
                     kCrtFilterWords));
  boolean("video", "scanlines         = ", &U::has_scanlines, &U::scanlines);
  t.push_back(row("video", "scanline_strength = ", R::kReal, own(&U::has_scanline_strength, &U::scanline_strength)));
  // back() is the row just pushed, so an adjustment like this must directly follow its own push.
  t.back().limit = scanline_strength_limited;
  path("video", "post_shader       = ", &U::has_post_shader, &U::post_shader);
  // Reals are written with {:g}, which keeps six significant digits and turns 1.0 into "1"; that
  // reads back because kReal also takes integers.
  t.push_back(row("video", "fov_scale         = ", R::kReal, own(&U::has_fov_scale, &U::fov_scale)));
  boolean("video", "auto_skip_fmv     = ", &U::has_auto_skip_fmv, &U::auto_skip_fmv);
  // Deprecated: read so that start-up can warn about it, never written back.
  boolean("video", "turbo_loads", &U::has_turbo_loads, &U::turbo_loads);
  // Cleared only after row() has derived the key from it. The reader can still find the setting by
  // key, while the empty text makes setting_flagged return false.
  t.back().written.clear();
  boolean("video", "fast_boot         = ", &U::has_fast_boot, &U::fast_boot);
  boolean("video", "bios_hle          = ", &U::has_bios_hle, &U::bios_hle);
  // Written as a number even when the file used a boolean. An in-place save compares written
  // values, so a boolean in the file stays as it is until the setting changes.
  t.push_back(row("video", "fullscreen        = ", R::kFullscreen, own(&U::has_fullscreen, &U::fullscreen)));
  boolean("video", "low_latency_input = ", &U::has_low_latency_input, &U::low_latency_input);
  boolean("video", "render_thread = ", &U::has_render_thread, &U::render_thread);
  boolean("video", "hd_textures = ", &U::has_hd_textures, &U::hd_textures);
  boolean("video", "hd_texture_dump = ", &U::has_hd_texture_dump, &U::hd_texture_dump);
  path("video", "hd_texture_pack = ", &U::has_hd_texture_pack, &U::hd_texture_pack);
  boolean("video", "present_thread = ", &U::has_present_thread, &U::present_thread);
  boolean("video", "frame_generation = ", &U::has_frame_generation, &U::frame_generation);
  t.push_back(worded("video", "vsync             = ", R::kWord, own(&U::has_vsync, &U::vsync), kVsyncWords));
  boolean("video", "frame_interpolation = ", &U::has_frame_interpolation, &U::frame_interpolation);
  // A value from 1 to 89, such as 60, is not accepted and leaves the default 0 unflagged.
  t.push_back(row("video", "frame_interpolation_fps = ", R::kFps,
                  own(&U::has_frame_interpolation_fps, &U::frame_interpolation_fps)));
  text("video", "quality_preset    = ", R::kQuality, &U::has_quality_preset, &U::quality_preset);
  text("video", "quality_base      = ", R::kQuality, &U::has_quality_base, &U::quality_base);
  text("video", "quality_hardware  = ", R::kQuality, &U::has_quality_hardware, &U::quality_hardware);
  text("video", "quality_detected  = ", R::kQuality, &U::has_quality_detected, &U::quality_detected);
  t.push_back(row("video", "aspect_ratio      = ", R::kAspect, own(&U::has_aspect_ratio, &U::aspect_num)));
  // The slot holds only the width; setting_text reads the height through `second` to build "4:3",
  // so a kAspect row must set it.
  t.back().second = &U::aspect_den;
  boolean("video", "adaptive_view     = ", &U::has_adaptive_view, &U::adaptive_view);
  boolean("video", "rewind            = ", &U::has_rewind, &U::rewind);
  t.push_back(listed("video", "rewind_depth      = ", R::kNearest, &U::rewind_depth, &U::has_rewind_depth,
                     kRewindDepths));
  t.push_back(listed("video", "rewind_interval   = ", R::kNearest, &U::rewind_interval, &U::has_rewind_interval,
                     kRewindIntervals));

  t.push_back(listed("audio", "frequency = ", R::kOneOf, &U::frequency, &U::has_frequency, kFrequencies));
  boolean("audio", "spu_hq = ", &U::has_spu_hq, &U::spu_hq);
  t.push_back(ranged("audio", "volume = ", &U::volume, &U::has_volume, 0, 100));

  // The default 1272 is 1000 plus the mask 272 (256 + 16), that is, two buttons held together.
  t.push_back(ranged("hotkeys", "rewind_pad = ", &U::rewind_pad, &U::has_rewind_pad, 0, kMaxShortcut));
  t.push_back(ranged("hotkeys", "save_state_menu_pad = ", &U::save_state_menu_pad, &U::has_save_state_menu_pad, 0,
                     kMaxShortcut));
  t.push_back(
      ranged("hotkeys", "fast_forward_pad = ", &U::fast_forward_pad, &U::has_fast_forward_pad, 0, kMaxShortcut));
  t.push_back(ranged("hotkeys", "fast_forward_toggle_pad = ", &U::fast_forward_toggle_pad,
                     &U::has_fast_forward_toggle_pad, 0, kMaxShortcut));

  boolean("launcher", "skip_launcher = ", &U::has_skip_launcher, &U::skip_launcher);

  text("netplay", "player_name = ", R::kText, &U::has_player_name, &U::player_name);
  // Emptying the name therefore makes an in-place save remove the key's line instead of writing
  // "".
  t.back().omit_empty = true;
  text("netplay", "lobby_url = ", R::kText, &U::has_lobby_url, &U::lobby_url);
  t.back().omit_empty = true;

  path("bios", "path = ", &U::has_bios_path, &U::bios_path);

  // [bios] has a `path` key as well, so a key identifies a setting only together with its section.
  path("disc", "path = ", &U::has_disc_path, &U::disc_path);
  t.push_back(row("disc", "selected = ", R::kDiscNumber, own(&U::has_disc_selected, &U::disc_selected)));

  path("memcard", "dir     = ", &U::has_memcard_dir, &U::memcard_dir);
  path("memcard", "card1   = ", &U::has_memcard_card1, &U::memcard_card1);
  path("memcard", "card2   = ", &U::has_memcard_card2, &U::memcard_card2);
  boolean("memcard", "enable1 = ", &U::has_memcard_enable1, &U::memcard_enable1);
  boolean("memcard", "enable2 = ", &U::has_memcard_enable2, &U::memcard_enable2);

  // Rows are grouped by player, so the file lists one player's device, mode and deadzone before
  // the next player's.
  for (int p = 0; p < kUserSettingsPlayers; p++) {
    t.push_back(row("controller", std::string(kDevKeys[p]) + " = ", R::kText,
                    of_player(&U::has_player_device, &U::player_device, p)));
    // Three spaces line the mode up with the device above it.
    t.push_back(worded("controller", std::string(kModeKeys[p]) + "   = ", R::kPadMode,
                       of_player(&U::has_player_mode, &U::player_mode, p), kPadModeWords));
    t.push_back(row("controller", std::string(kDzKeys[p]) + " = ", R::kInt,
                    of_player(&U::has_player_deadzone, &U::player_deadzone, p)));
    // `lo` keeps its default of 0, so the accepted range is 0 to 32767.
    t.back().hi = kMaxDeadzone;
  }
  boolean("controller", "multitap  = ", &U::has_multitap, &U::multitap);
  boolean("controller", "multitap_analog = ", &U::has_multitap_analog, &U::multitap_analog);
  boolean("controller", "jogcon_force_feedback = ", &U::has_jogcon_force_feedback, &U::jogcon_force_feedback);
  // This row can write a line without its own flag: if only player 1's deadzone is flagged, at
  // 5000, the line holds 5000.
  t.push_back(row("controller", "deadzone  = ", R::kDeadzone, own(&U::has_deadzone, &U::deadzone)));
  t.back().hi = kMaxDeadzone;

  text("localization", "language = ", R::kText, &U::has_language, &U::language);

  // The word is written as stored, so setting_text does not look it up in the map again.
  t.push_back(worded("tembari_timing", "mode = ", R::kChoice, own(&U::has_tembari_mode, &U::tembari_mode),
                     kTembariModeWords));
  t.push_back(ranged("tembari_timing", "extra_early = ", &U::tembari_extra_early, &U::has_tembari_extra_early, 0, 60));
  t.push_back(ranged("tembari_timing", "extra_late = ", &U::tembari_extra_late, &U::has_tembari_extra_late, 0, 60));
  return t;
}

}  // namespace

const std::vector<UserSettingsField> &user_settings_fields() {
  // Built once, on the first call, and not changed afterwards, so pointers to its rows stay valid;
  // user_settings_field returns such pointers and user_settings_edit collects them.
  static const std::vector<UserSettingsField> table = build_table();
  return table;
}

const UserSettingsField *user_settings_field(const std::string &section, const std::string &key) {
  // Compares the text of both names, and gives null when no row matches.
  for (const UserSettingsField &f : user_settings_fields())
    if (section == f.section && key == f.key) return &f;
  return nullptr;
}

// The value stays in the record, so two records can still compare unequal after the same flag is
// cleared in both. Clearing `deadzone` does not stop its line while player 1's deadzone is
// flagged.
void user_settings_clear(UserSettings &u, const UserSettingsField &field) {
  std::visit([&](const auto &slot) { slot.has(u) = false; }, field.ref);
}

void user_settings_copy(UserSettings &dst, const UserSettings &src, const UserSettingsField &field) {
  std::visit(
      [&](const auto &slot) {
        // The value is copied even when the source flag is clear, so `dst` then takes over the
        // source's unflagged value as well.
        slot.has(dst) = slot.has(src);
        slot.get(dst) = slot.get(src);
      },
      field.ref);
  // The aspect height lies outside the slot. Without this step, copying 16:9 over 4:3 would leave
  // 16:3.
  if (field.second) dst.*field.second = src.*field.second;
}

}  // namespace PSXVarnV4
