// settings.toml writer (fixed header, section and key order, only flagged values) and
// the line edit of game.toml's [controller] table. Both replace their file atomically:
// a crash or a full disk leaves the old file whole, never a half-written one.
#include <sstream>
#include <vector>

#include "runtime/config/config_paths.h"
#include "runtime/support/paths.h"
#include "runtime/config/config_text.h"
#include "runtime/config/pad_mode_names.h"
#include "runtime/config/toml_access.h"
#include "runtime/config/user_settings.h"
#include "runtime/config/value_parsers.h"
#include "runtime/platform/files.h"

namespace fs = std::filesystem;

namespace PSXVarnV4 {

static std::string toml_quoted(const std::string &s) {
  static const char kHex[] = "0123456789ABCDEF";
  std::string out = "\"";
  for (unsigned char c : s) {
    switch (c) {
      case '"': out += "\\\""; break;
      case '\\': out += "\\\\"; break;
      case '\b': out += "\\b"; break;
      case '\t': out += "\\t"; break;
      case '\n': out += "\\n"; break;
      case '\f': out += "\\f"; break;
      case '\r': out += "\\r"; break;
      default:
        if (c < 0x20 || c == 0x7F) {
          out += "\\u00";
          out += kHex[c >> 4];
          out += kHex[c & 15];
        } else {
          out += (char)c;
        }
    }
  }
  return out + "\"";
}

static const char *word_of(int32_t v, std::initializer_list<std::pair<int32_t, const char *>> words,
                           const char *other) {
  for (const auto &w : words)
    if (w.first == v) return w.second;
  return other;
}

// The preset key for a named resolution, the bare number for other line counts, or
// empty when the value has no spelling (0 included).
static std::string ir_spelling(int32_t v) {
  for (const PsxIrPreset &p : k_psx_ir_presets)
    if (p.lines == v) return toml_quoted(p.key);
  if (v >= 2 && v <= 8640) return std::to_string(v);
  return std::string();
}

namespace {

class Writer {
 public:
  explicit Writer(const fs::path &folder) : folder_(folder) {}
  std::ostringstream out;

  void line(const char *text) { out << text << '\n'; }
  void section(const char *name) { out << "\n[" << name << "]\n"; }
  void boolean(bool flag, const char *key, bool v) {
    if (flag) out << key << (v ? "true" : "false") << '\n';
  }
  void integer(bool flag, const char *key, int32_t v) {
    if (flag) out << key << v << '\n';
  }
  void real(bool flag, const char *key, double v) {
    if (flag) out << key << v << '\n';
  }
  void text(bool flag, const char *key, const std::string &v) {
    if (flag) out << key << toml_quoted(v) << '\n';
  }
  void raw(bool flag, const char *key, const std::string &v) {
    if (flag && !v.empty()) out << key << v << '\n';
  }
  void path(bool flag, const char *key, const fs::path &p) {
    if (!flag) return;
    std::string s = relative_to_folder(p, folder_).string();
    for (char &c : s)
      if (c == '\\') c = '/';
    out << key << toml_quoted(s) << '\n';
  }

 private:
  fs::path folder_;
};

}  // namespace

std::string user_settings_text(const UserSettings &u, const fs::path &folder) {
  Writer w(folder);
  w.line("# psxvarn user settings - written by the launcher. Safe to hand-edit.");
  w.line("# Overrides the bundled game.toml; the command line overrides this file.");
  w.line("");
  w.line("[video]");
  w.raw(u.has_renderer, "renderer          = ",
        toml_quoted(word_of(u.renderer, {{2, "vulkan"}, {1, "opengl"}}, "software")));
  w.integer(u.has_supersampling, "supersampling     = ", u.supersampling);
  w.raw(u.has_internal_resolution, "internal_resolution = ", ir_spelling(u.internal_resolution));
  w.boolean(u.has_dynamic_resolution, "dynamic_resolution = ", u.dynamic_resolution);
  w.raw(u.has_dynamic_resolution_min, "dynamic_resolution_min = ", ir_spelling(u.dynamic_resolution_min));
  w.integer(u.has_window_width, "window_width      = ", u.window_width);
  w.boolean(u.has_antialiasing, "antialiasing      = ", u.antialiasing);
  w.raw(u.has_texture_filtering, "texture_filtering = ",
        toml_quoted(word_of(u.texture_filtering, {{3, "xbr"}, {0, "nearest"}}, "bilinear")));
  w.raw(u.has_fmv_filter, "fmv_filter        = ",
        toml_quoted(word_of(u.fmv_filter, {{0, "nearest"}, {1, "bilinear"}, {2, "sharp"}}, "bicubic")));
  w.boolean(u.has_geometry_correction, "geometry_correction   = ", u.geometry_correction);
  w.boolean(u.has_perspective_texturing, "perspective_texturing = ", u.perspective_texturing);
  w.raw(u.has_crt_filter, "crt_filter        = ",
        toml_quoted(word_of(u.crt_filter, {{1, "crt"}, {2, "composite"}, {3, "trinitron"}}, "raw")));
  w.boolean(u.has_scanlines, "scanlines         = ", u.scanlines);
  w.real(u.has_scanline_strength, "scanline_strength = ", u.scanline_strength);
  w.real(u.has_fov_scale, "fov_scale         = ", u.fov_scale);
  w.boolean(u.has_auto_skip_fmv, "auto_skip_fmv     = ", u.auto_skip_fmv);
  w.boolean(u.has_fast_boot, "fast_boot         = ", u.fast_boot);
  w.boolean(u.has_bios_hle, "bios_hle          = ", u.bios_hle);
  w.integer(u.has_fullscreen, "fullscreen        = ", u.fullscreen);
  w.boolean(u.has_low_latency_input, "low_latency_input = ", u.low_latency_input);
  w.boolean(u.has_render_thread, "render_thread = ", u.render_thread);
  w.boolean(u.has_present_thread, "present_thread = ", u.present_thread);
  w.boolean(u.has_frame_generation, "frame_generation = ", u.frame_generation);
  w.raw(u.has_vsync, "vsync             = ",
        toml_quoted(u.vsync < 0 ? "adaptive" : word_of(u.vsync, {{0, "immediate"}, {2, "vrr"}}, "on")));
  w.boolean(u.has_frame_interpolation, "frame_interpolation = ", u.frame_interpolation);
  w.integer(u.has_frame_interpolation_fps, "frame_interpolation_fps = ", u.frame_interpolation_fps);
  w.text(u.has_quality_preset, "quality_preset    = ", u.quality_preset);
  w.text(u.has_quality_base, "quality_base      = ", u.quality_base);
  w.text(u.has_quality_hardware, "quality_hardware  = ", u.quality_hardware);
  w.text(u.has_quality_detected, "quality_detected  = ", u.quality_detected);
  w.text(u.has_aspect_ratio, "aspect_ratio      = ",
         std::to_string(u.aspect_num) + ":" + std::to_string(u.aspect_den));
  w.boolean(u.has_adaptive_view, "adaptive_view     = ", u.adaptive_view);
  w.boolean(u.has_rewind, "rewind            = ", u.rewind);
  w.integer(u.has_rewind_depth, "rewind_depth      = ", u.rewind_depth);
  w.integer(u.has_rewind_interval, "rewind_interval   = ", u.rewind_interval);

  w.section("audio");
  w.integer(u.has_frequency, "frequency = ", u.frequency);
  w.boolean(u.has_spu_hq, "spu_hq = ", u.spu_hq);

  if (u.has_rewind_pad || u.has_save_state_menu_pad || u.has_fast_forward_pad || u.has_fast_forward_toggle_pad) {
    w.section("hotkeys");
    w.integer(u.has_rewind_pad, "rewind_pad = ", u.rewind_pad);
    w.integer(u.has_save_state_menu_pad, "save_state_menu_pad = ", u.save_state_menu_pad);
    w.integer(u.has_fast_forward_pad, "fast_forward_pad = ", u.fast_forward_pad);
    w.integer(u.has_fast_forward_toggle_pad, "fast_forward_toggle_pad = ", u.fast_forward_toggle_pad);
  }
  if (u.has_skip_launcher) {
    w.section("launcher");
    w.boolean(true, "skip_launcher = ", u.skip_launcher);
  }
  bool name = u.has_player_name && !u.player_name.empty();
  bool lobby = u.has_lobby_url && !u.lobby_url.empty();
  if (name || lobby) {
    w.section("netplay");
    w.text(name, "player_name = ", u.player_name);
    w.text(lobby, "lobby_url = ", u.lobby_url);
  }
  if (u.has_bios_path) {
    w.section("bios");
    w.path(true, "path = ", u.bios_path);
  }
  if (u.has_disc_path || u.has_disc_selected) {
    w.section("disc");
    w.path(u.has_disc_path, "path = ", u.disc_path);
    w.integer(u.has_disc_selected, "selected = ", u.disc_selected);
  }
  if (u.has_memcard_dir || u.has_memcard_card1 || u.has_memcard_card2 || u.has_memcard_enable1 ||
      u.has_memcard_enable2) {
    w.section("memcard");
    w.path(u.has_memcard_dir, "dir     = ", u.memcard_dir);
    w.path(u.has_memcard_card1, "card1   = ", u.memcard_card1);
    w.path(u.has_memcard_card2, "card2   = ", u.memcard_card2);
    w.boolean(u.has_memcard_enable1, "enable1 = ", u.memcard_enable1);
    w.boolean(u.has_memcard_enable2, "enable2 = ", u.memcard_enable2);
  }
  bool any_player = false;
  for (int p = 0; p < kUserSettingsPlayers; p++)
    any_player |= u.has_player_device[p] || u.has_player_mode[p] || u.has_player_deadzone[p];
  if (any_player || u.has_deadzone || u.has_multitap || u.has_multitap_analog || u.has_jogcon_force_feedback) {
    w.section("controller");
    for (int p = 0; p < kUserSettingsPlayers; p++) {
      w.text(u.has_player_device[p], (std::string(kDevKeys[p]) + " = ").c_str(), u.player_device[p]);
      w.text(u.has_player_mode[p], (std::string(kModeKeys[p]) + "   = ").c_str(),
             pad_mode_to_string(u.player_mode[p]));
      w.integer(u.has_player_deadzone[p], (std::string(kDzKeys[p]) + " = ").c_str(), u.player_deadzone[p]);
    }
    w.boolean(u.has_multitap, "multitap  = ", u.multitap);
    w.boolean(u.has_multitap_analog, "multitap_analog = ", u.multitap_analog);
    w.boolean(u.has_jogcon_force_feedback, "jogcon_force_feedback = ", u.jogcon_force_feedback);
    w.integer(u.has_deadzone || u.has_player_deadzone[0], "deadzone  = ",
              u.has_player_deadzone[0] ? u.player_deadzone[0] : u.deadzone);
  }
  if (u.has_language) {
    w.section("localization");
    w.text(true, "language = ", u.language);
  }
  if (u.has_tembari_mode || u.has_tembari_extra_early || u.has_tembari_extra_late) {
    w.section("tembari_timing");
    w.text(u.has_tembari_mode, "mode = ", u.tembari_mode);
    w.integer(u.has_tembari_extra_early, "extra_early = ", u.tembari_extra_early);
    w.integer(u.has_tembari_extra_late, "extra_late = ", u.tembari_extra_late);
  }
  return w.out.str();
}

bool save_user_settings(const fs::path &file, const UserSettings &settings) {
  std::error_code ec;
  if (!file.parent_path().empty()) fs::create_directories(file.parent_path(), ec);
  std::string text = user_settings_text(settings, file.parent_path());
  return plat_write_file_atomic(file.string(), text, nullptr) != 0;
}

// ---- game.toml [controller] edit ----

static size_t first_nonblank(const std::string &line) {
  size_t i = 0;
  while (i < line.size() && (line[i] == ' ' || line[i] == '\t')) i++;
  return i;
}

static bool starts_table(const std::string &line) {
  size_t i = first_nonblank(line);
  return i < line.size() && line[i] == '[';
}

static bool is_controller_header(const std::string &line) {
  if (!starts_table(line)) return false;
  size_t open = line.find('['), close = line.find(']');
  return close != std::string::npos && close > open && line.compare(open + 1, close - open - 1, "controller") == 0;
}

static bool assigns_key(const std::string &line, const std::string &key) {
  size_t i = first_nonblank(line);
  if (line.compare(i, key.size(), key) != 0) return false;
  i += key.size();
  while (i < line.size() && (line[i] == ' ' || line[i] == '\t')) i++;
  return i < line.size() && line[i] == '=';
}

std::string controller_bool_edit(const std::string &text, const std::string &key, bool value) {
  std::string entry = key + " = " + (value ? "true" : "false");
  std::vector<std::string> lines = text_lines(text);

  size_t header = 0;
  while (header < lines.size() && !is_controller_header(lines[header])) header++;
  if (header == lines.size()) {
    std::string out = text;
    if (!out.empty() && out.back() != '\n') out += '\n';
    return out + "\n[controller]\n" + entry + "\n";
  }

  size_t end = header + 1;
  while (end < lines.size() && !starts_table(lines[end])) end++;
  size_t insert_at = header + 1;
  bool replaced = false;
  for (size_t i = header + 1; i < end; i++) {
    size_t nb = first_nonblank(lines[i]);
    if (nb < lines[i].size()) insert_at = i + 1;
    if (nb < lines[i].size() && lines[i][nb] == '#') continue;
    if (assigns_key(lines[i], key)) {
      lines[i] = entry;
      replaced = true;
      break;
    }
  }
  if (!replaced) lines.insert(lines.begin() + (std::ptrdiff_t)insert_at, entry);

  std::string out;
  for (size_t i = 0; i < lines.size(); i++) {
    if (i) out += '\n';
    out += lines[i];
  }
  if (!text.empty() && text.back() == '\n') out += '\n';
  return out;
}

bool upsert_game_toml_controller_bool(const fs::path &file, const char *key, bool value) {
  if (!key || !*key) return false;
  std::error_code ec;
  fs::file_type type = fs::status(file, ec).type();
  std::string text;
  if (type != fs::file_type::not_found) {
    // An existing file that cannot be read must not be replaced by a file holding only
    // the one table: that would wipe the game's configuration. Anything but a regular
    // file is refused before it is opened (opening a FIFO would block), and so is a
    // file larger than the game configuration loader reads.
    std::vector<uint8_t> bytes;
    if (type != fs::file_type::regular || !plat_read_file(file.string(), &bytes, nullptr, kTomlMaxFileBytes))
      return false;
    text.assign(bytes.begin(), bytes.end());
  }
  return plat_write_file_atomic(file.string(), controller_bool_edit(text, key, value), nullptr) != 0;
}

}  // namespace PSXVarnV4
