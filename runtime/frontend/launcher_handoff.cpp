// The launcher hand-off: the decision to show it, the two records filled from start-up's
// values (every pointer stored points at a static of this file or a constant table, so
// it stays valid while the launcher runs and after), the pre-checks of the proposed BIOS
// and disc, the call, and the take-over into settings.toml and the session's values.
// Owns the launcher slot the launcher library fills at start-up.
#include "runtime/frontend/launcher_handoff.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstring>
#include <vector>

#include "runtime/config/known_bios.h"
#include "runtime/config/quality_bridge.h"
#include "runtime/config/user_settings.h"
#include "runtime/config/user_settings_fields.h"
#include "runtime/core/bios_registry.h"
#include "runtime/disc/bios_paths.h"
#include "runtime/disc/validate_disc.h"
#include "runtime/disc/disc_path.h"
#include "runtime/disc/runtime_paths.h"
#include "runtime/frontend/ae_launch_checks.h"
#include "runtime/frontend/bios_select.h"
#include "runtime/frontend/game_codegen.h"
#include "runtime/frontend/host_osd.h"
#include "runtime/frontend/internal_res.h"
#include "runtime/frontend/relaunch.h"
#include "runtime/mods/mod_provider.h"
#include "runtime/native/bios_module.h"
#include "runtime/platform/plat_files.h"
#include "runtime/platform/sdl/plat_sdl_window.h"
#include "runtime/support/copy_text.h"
#include "runtime/support/launcher_boot_timing.h"
#include "runtime/support/log.h"
#include "runtime/support/paths.h"

namespace fs = std::filesystem;

// Carries start-up's configuration into the launcher's C records and brings the user's choices
// back. launcher_handoff_run drives it: launcher_handoff_fill builds the records, pre_check drops
// what cannot start, the registered entry runs the window, and take_over_record turns the result
// into a settings record. That step runs twice, on the record as opened and as returned, and
// save_settings writes just the differences, while take_over_session updates the configuration
// when the user plays. Until an entry is registered, s_entry is null and the launcher is reported
// as not shown.
static const LauncherEntry *s_entry;

void launcher_entry_register(const LauncherEntry *entry) { s_entry = entry; }
const LauncherEntry *launcher_entry() { return s_entry; }

// Tests run from strongest to weakest: a windowless run keeps the default decision, an explicit
// request shows the launcher even with a known disc or the skip setting, then the switches that
// hide it, then a known disc. What remains is a run without a disc, which shows it unless dialogs
// are off and no script drives the window.
LauncherDecision launcher_decide(const LauncherDecisionInputs &in) {
  LauncherDecision d;
  bool no_launcher = in.no_launcher_flag;
  // Game mode asks for full screen whether or not the launcher shows, and the note records which
  // way the disc and the flag sent it.
  if (in.game_mode && !in.windowless) {
    d.fullscreen = true;
    if ((in.disc_known && !in.requested) || no_launcher) {
      no_launcher = true;
      d.game_mode_note = "no launcher";
    } else {
      no_launcher = false;
      d.game_mode_note = "launcher first (no disc set up yet)";
    }
  }
  if (in.windowless) return d;
  if (in.requested) {
    d.show = true;
    return d;
  }
  if (in.psx_no_launcher || no_launcher || in.skip_setting) return d;
  // A disc that is set up plays at once; the launcher is where one is set up.
  if (in.disc_known) return d;
  // Nobody is there to answer a window a test opened without a script.
  d.show = !(in.dialogs_off && !in.scripted);
  return d;
}

// A configured region wins as it stands. Otherwise the serial's prefix decides, whatever its case:
// "sles-12345" gives "(Europe)". An identifier of two characters or fewer, or with an unlisted
// prefix, gives an empty text, which or_null later turns into a null pointer.
std::string launcher_region_label(const std::string &region, const std::string &id) {
  if (!region.empty()) return region;
  if (id.size() <= 2) return "";
  std::string up = id;
  // The cast to unsigned char is needed because toupper is undefined for negative char values.
  for (char &c : up) c = (char)std::toupper((unsigned char)c);
  auto starts = [&](const char *p) { return up.rfind(p, 0) == 0; };
  if (starts("SCUS") || starts("SLUS") || starts("LSP")) return "(USA)";
  if (starts("SCES") || starts("SLES")) return "(Europe)";
  if (starts("SCPS") || starts("SLPS") || starts("SLPM")) return "(Japan)";
  return "";
}

// A pad hotkey code the launcher may hand back: none, one button, a stick direction or a chord.
static bool pad_code_valid(int32_t c) { return c == 0 || (c >= 1 && c <= 26) || (c >= 100 && c <= 111) || c > 1000; }

// The launcher's source numbers: 0 none, 1 keyboard, 2 everything else, including a particular
// pad's identifier. take_over_record maps the same three numbers back.
static int32_t device_source(const std::string &device) {
  const std::string d = PSXVarnV4::normalize_launcher_device(device);
  if (d.empty() || d == "none") return 0;
  return d == "keyboard" ? 1 : 2;
}

// Texts and tables the game-information record points at.
static const char *const kPsxRendererLabels[] = {"Software", "OpenGL (Recommended)", "Vulkan"};
static const char *const kPsxTextureFilterLabels[] = {"Nearest", "Bilinear", "xBR"};
// Runs parallel to the labels, but the values are not the positions: the third label selects 3,
// not 2. Both tables and texture_filter_count must change together.
static const int32_t kPsxTextureFilterValues[] = {0, 1, 3};
static const char *const kPsxHostShortcutLabels[] = {"Rewind", "Save states", "Fast-forward", "Fast-forward toggle"};
// The shortcuts are the host hotkeys Rewind, SaveStateMenu, Turbo and TurboToggle of the
// key map the game reads (config.ini's [KeyMap]).
static const int32_t kPsxHostShortcutHotkeys[] = {14, 15, 4, 17};
static const char *const kPsxBiosPatterns[] = {"*.bin", "*.BIN", "*.rom"};
static int32_t s_key_defaults[8];
static int32_t s_pad_defaults[8] = {1272, 2040, 1528, 0};
static std::string s_title, s_region, s_keybinds, s_config_ini, s_icon, s_quality_summary, s_quality_reason;
static std::vector<std::string> s_language_labels, s_disc_paths;
static std::vector<const char *> s_language_ptrs;
static std::vector<VarnLauncherCDisc> s_discs;
// The ninth place is kept for a line count that is not in the table; launcher_handoff_fill fills
// it and raises the count from 8 to 9 when it is needed. Labels and values must stay in the same
// order.
static const char *s_ir_labels[9] = {"Native", "720p", "1080p", "1440p", "4K", "5K", "8K", "Match display", nullptr};
static int32_t s_ir_values[9] = {1, 720, 1080, 1440, 2160, 2880, 4320, -1, 0};
static char s_ir_custom_label[48];

// The pointer is good only as long as the string lives unchanged, so callers pass the statics
// above, never a temporary.
static const char *or_null(const std::string &s) { return s.empty() ? nullptr : s.c_str(); }

// The launcher's quality slots over the game's presets.
static int32_t quality_apply_slot(int32_t tier, VarnLauncherCSettings *s) {
  if (!s) return 0;
  psxq::LauncherQuality q;
  // Slot numbers are one above the preset numbers: slot 1 is preset 0. For a slot without a
  // preset, such as 0, the record's rows stay as the user set them and just the call's result is
  // returned.
  const int h = quality_launcher_apply(tier, &q);
  if (!quality_preset_for(tier - 1)) return h;
  // The row order is a contract with quality_of, which packs the same twelve fields in the same
  // places. A row added or moved in one must be moved in the other, or a preset would land in the
  // wrong settings.
  s->texture_filter = q.rows[0];
  s->fmv_filter = q.rows[1];
  s->antialiasing = q.rows[2];
  s->dynamic_resolution = q.rows[3];
  s->dynamic_resolution_min = q.rows[4];
  s->frame_generation = q.rows[5];
  s->render_thread = q.rows[6];
  s->present_thread = q.rows[7];
  s->geometry_correction = q.rows[8];
  s->perspective_texturing = q.rows[9];
  s->frame_interpolation = q.rows[10];
  s->frame_interpolation_fps = q.rows[11];
  s->supersampling = q.scale;
  s->internal_resolution = q.internal_resolution;
  return h;
}
static int32_t quality_redetect_slot() { return quality_launcher_redetect(); }

static psxq::LauncherQuality quality_of(const VarnLauncherCSettings &s) {
  psxq::LauncherQuality q;
  // Row order as in quality_apply_slot; the scale, the resolution and the two preset choices
  // travel outside the rows.
  q.rows = {s.texture_filter,         s.fmv_filter,
            s.antialiasing,           s.dynamic_resolution,
            s.dynamic_resolution_min, s.frame_generation,
            s.render_thread,          s.present_thread,
            s.geometry_correction,    s.perspective_texturing,
            s.frame_interpolation,    s.frame_interpolation_fps};
  q.scale = s.supersampling;
  q.internal_resolution = s.internal_resolution;
  q.preset_choice = s.quality_preset;
  q.base_choice = s.quality_last_tier;
  return q;
}

// Fits ae_prepare_disc to the launcher's slot type. The progress callback and its user pointer are
// dropped, so a conversion reports nothing until it ends.
static int32_t prepare_disc_slot(const char *input, char *out, size_t out_size, char *error, size_t error_size,
                                 VarnLauncherProgress, void *) {
  return ae_prepare_disc(input, out, out_size, error, error_size);
}
static int32_t bios_prepare_slot(const char *path, char *error, size_t error_size, VarnLauncherProgress progress,
                                 void *user) {
  return ae_bios_prepare(path, error, error_size, progress, user);
}

// A BIOS file can be chosen: the build runs more than its own BIOS, or the game refuses
// the built-in one (the image the build ships is then named as a file).
static bool bios_choice_available(const std::string &exe_dir, bool openbios_allowed) {
  return psx_bios_has_selectable() || psx_bios_registry_seeded_count() == 0 ||
         psx_bios_module_supported(exe_dir.c_str()) || !openbios_allowed;
}

// A retail BIOS image the user put near the program, adopted once (remembered in bios.cfg)
// when no BIOS was ever chosen: the first of the usual names in the usual folders, from
// the program's folder up to the root, that this build can run.
static std::string adopt_retail_bios(const LauncherHandoffRequest &r) {
  std::error_code ec;
  // An existing bios.cfg means that a choice was already remembered, so no search is made and the
  // file is not replaced.
  if (fs::exists(runtime_paths_sidecar_cfg(r.argv0, "bios.cfg"), ec)) return "";
  static const char *const kFolders[] = {"bios", ".", "system", "firmware", "psxvarn/bios", "psxvarn-v4/bios"};
  static const char *const kNames[] = {"SCPH1001.BIN", "scph1001.bin", "SCPH-1001.BIN", "scph-1001.bin"};
  const bool registry = psx_bios_registry_seeded_count() != 0;
  // Checks the folders at this level before going up, so an image close to the program wins over
  // one further up. The order of the two tables decides between several images in one place.
  for (fs::path dir = r.exe_dir;; dir = dir.parent_path()) {
    for (const char *folder : kFolders)
      for (const char *name : kNames) {
        const fs::path candidate = dir / folder / name;
        if (!fs::is_regular_file(candidate, ec)) continue;
        uint32_t crc = 0;
        uint64_t length = 0;
        const PsxBiosBackend *backend = bios_backend_for_file(candidate.string(), &crc, &length);
        // With seeded BIOS backends, the file must match one that is not the bundled BIOS. Without
        // them, its size and checksum must both equal those of the first known image, so a file
        // that merely has the right name is passed over.
        const bool runs = registry ? backend && backend != psx_bios_bundled()
                                   : length == kPsxKnownBiosImages[0].size && crc == kPsxKnownBiosImages[0].crc32;
        if (!runs) continue;
        fs::path adopted = fs::weakly_canonical(candidate, ec);
        // A path that cannot be made canonical is still usable, so it is remembered as it was
        // found.
        if (ec) adopted = candidate;
        runtime_paths_write_cached(r.argv0, "bios.cfg", adopted);
        psx_log_err("setup adopted retail BIOS %s\n", adopted.string().c_str());
        return adopted.string();
      }
    // The root is its own parent, which ends the climb; the test for an empty path ends it for a
    // relative folder.
    if (dir == dir.parent_path() || dir.empty()) return "";
  }
}

// The BIOS the launcher proposes: the one given on the command line or in settings.toml,
// else the one remembered in bios.cfg, when it exists; empty (the built-in BIOS) otherwise.
static std::string proposed_bios(const LauncherHandoffRequest &r, const StartupConfig &cfg) {
  if (!bios_choice_available(r.exe_dir.string(), cfg.openbios_allowed)) return "";
  const std::string named =
      cfg.bios_given && !cfg.bios_path.empty() ? cfg.bios_path : read_cached_path(r.argv0, "bios.cfg").string();
  // The search for a retail image runs only when nothing was named. A named file that is gone
  // gives the built-in BIOS instead, so a different image never takes its place unasked.
  if (named.empty()) return adopt_retail_bios(r);
  const fs::path found = bios_paths_resolve(named.c_str(), r.argv0);
  std::error_code ec;
  if (found.empty() || !fs::exists(found, ec)) return "";
  fs::path canonical = fs::weakly_canonical(found, ec);
  if (ec) canonical = PSXVarnV4::host_absolute(found, ec);
  return canonical.string();
}

// The settings record from a configuration; `propose_bios` chooses the BIOS the user
// would start with (which may adopt a retail image beside the program and remember it),
// else the record names the built-in one.
static void fill_settings(const LauncherHandoffRequest &r, const StartupConfig &cfg, VarnLauncherCSettings *s,
                          bool propose_bios) {
  *s = VarnLauncherCSettings{};
  const PSXVarnV4::VideoSettings &v = cfg.video;
  const int32_t win_w = v.win_w > 0 ? v.win_w : 1280;
  const int32_t ref = v.ref_lines > 0 ? v.ref_lines : 240;
  // Cross-multiplied so that any pair of the same ratio counts without rounding: 1280 by 720 gives
  // 11520 on both sides and is 16:9.
  const bool wide = v.aspect_num * 9 == v.aspect_den * 16;
  s->output_method = 2;
  // Steps of 320 pixels, at least 1: a width of 960 gives 3 and one of 200 gives 1. From 1280 on
  // the scale stays 4, and window_width carries the exact size.
  s->window_scale = win_w < 1280 ? std::max(1, win_w / 320) : 4;
  s->fullscreen = v.fullscreen;
  s->linear_filtering = v.texfilter != 0;
  s->widescreen = s->ignore_aspect_ratio = wide;
  s->enable_audio = 1;
  s->frequency = v.audio_freq;
  s->volume = host_volume_get();
  s->source[0] = device_source(cfg.p1_device);
  const std::string dev = PSXVarnV4::normalize_launcher_device(cfg.p1_device);
  // Only a particular pad's name is copied. The general words are left out, so that the empty text
  // tells take_over_record that no single pad was picked.
  if (s->source[0] == 2 && dev != "auto" && dev != "gamepad" && dev != "controller")
    psx_copy_text(s->gamepad_guid[0], 40, cfg.p1_device.c_str());
  // Raw stick units become percent, rounded to the nearest: 8000 gives 24. The way back gives
  // 7864, so the trip is not exact; the comparison in launcher_handoff_run allows for that by
  // converting both records.
  s->deadzone[0] = (cfg.launcher_deadzone * 100 + 16383) / 32767;
  s->pad_mode[0] = cfg.pad_mode;
  s->skip_launcher = cfg.skip_launcher;
  if (cfg.has_player_name) psx_copy_text(s->player_name, sizeof s->player_name, cfg.player_name.c_str());
  s->aspect_ratio = wide ? 1 : v.aspect_num * 9 == v.aspect_den * 21 ? 2 : 0;
  s->window_width = win_w;
  // The highest renderer index on offer. It has to agree with renderer_count in
  // launcher_handoff_fill, which is one more.
  const int32_t highest = cfg.offer_vulkan ? 2 : 1;
  // An index out of range becomes 1, and so does 0 when no configuration named it: the software
  // renderer shows as chosen only if somebody asked for it.
  s->renderer_index = v.renderer > highest || v.renderer < 0   ? 1
                      : v.renderer == 0 && !cfg.renderer_named ? 1
                                                               : v.renderer;
  s->supersampling = v.scale;
  s->internal_resolution = v.internal_res ? v.internal_res : quality_lines_for_scale(v.scale, ref);
  // The environment's values come before the configured ones. For the switch a negative number
  // means not set, because 0 is a real answer there; for the minimum it is 0 that means not set.
  s->dynamic_resolution = v.dynres_env >= 0 ? v.dynres_env != 0 : v.dynres;
  s->dynamic_resolution_min = v.dynres_min_env ? v.dynres_min_env : v.dynres_min;
  s->render_thread = v.render_thread;
  s->present_thread = v.present_thread;
  s->frame_generation = v.frame_generation;
  const StartupQuality &quality = startup_quality();
  if (quality.offered) {
    // Shifted by one so that 0 can say "no preset": tier -1 becomes 0 and tier 2 becomes 3.
    // quality_apply_slot undoes the shift.
    s->quality_preset = std::max(0, quality.decision.tier + 1);
    s->quality_last_tier = std::max(0, quality.decision.base_tier + 1);
  }
  s->antialiasing = v.aa;
  s->texture_filter = v.texfilter;
  // The launcher counts these filters from 1, so 0 to 3 become 1 to 4 and a value outside that
  // range becomes 1. take_over_record subtracts the one again.
  s->fmv_filter = v.fmv_filter >= 0 && v.fmv_filter <= 3 ? v.fmv_filter + 1 : 1;
  s->geometry_correction = v.geometry_correction;
  s->perspective_texturing = v.perspective_texturing;
  s->screen_kind = v.screen;
  s->scanlines = v.scanlines;
  // A fraction becomes whole percent; the added half rounds it, so 0.35 gives 35 even if the
  // product falls just below.
  s->scanline_strength = (int32_t)(v.scanline_strength * 100 + 0.5);
  psx_copy_text(s->shader_path, sizeof s->shader_path, v.post_shader.c_str());
  // The launcher's codes: 0 becomes 2, -1 becomes 3, and the rest become 1. The setting 2 is
  // therefore shown as 1, and take_over_record needs the configuration to restore it.
  s->vsync = v.vsync == 0 ? 2 : v.vsync == -1 ? 3 : 1;
  s->frame_interpolation = v.frame_interpolation;
  s->frame_interpolation_fps = v.frame_interpolation_fps;
  s->spu_hq = v.spu_hq;
  s->rewind = v.rewind;
  s->rewind_depth = v.rewind_depth > 0 ? v.rewind_depth : 50;
  s->rewind_interval = v.rewind_interval > 0 ? v.rewind_interval : 15;
  const int32_t pads[4] = {v.hotkey_pad_rewind, v.hotkey_pad_save_state_menu, v.hotkey_pad_fast_forward,
                           v.hotkey_pad_fast_forward_toggle};
  // A configured code that pad_code_valid refuses is replaced by the default for that shortcut, so
  // the launcher is never given one it would have to reject.
  for (int i = 0; i < 4; i++) s->assist_pad_binds[i] = pad_code_valid(pads[i]) ? pads[i] : s_pad_defaults[i];
  s->auto_skip_fmv = v.auto_skip_fmv;
  // The record holds a position in the list, not the language code. A code missing from the list
  // leaves position 0, the first language.
  for (size_t i = 0; i < cfg.languages.size(); i++)
    if (cfg.languages[i].code == cfg.language) s->language = (int32_t)i;
  if (propose_bios) psx_copy_text(s->bios_path, sizeof s->bios_path, proposed_bios(r, cfg).c_str());
  for (int c = 0; c < 2; c++) {
    // A card without a configured path is shown at its usual name in the state folder, so the user
    // sees where it would be.
    const std::string card =
        !cfg.card_path[c].empty() ? cfg.card_path[c] : (r.state_dir / (c ? "card2.mcd" : "card1.mcd")).string();
    psx_copy_text(s->memcard_path[c], 512, card.c_str());
    // A disabled card is -1 rather than 0; the way back counts everything below 1 as disabled.
    s->memcard_inserted[c] = cfg.card_enabled[c] ? 1 : -1;
  }
  s->disc_selected = cfg.selected_disc;
  s->multitap = cfg.multitap;
  s->multitap_analog = cfg.multitap_analog;
}

void launcher_handoff_fill(const LauncherHandoffRequest &r, const StartupConfig &cfg, VarnLauncherCSettings *s,
                           VarnLauncherCGameInfo *g) {
  fill_settings(r, cfg, s, true);
  *g = VarnLauncherCGameInfo{};
  const PSXVarnV4::VideoSettings &v = cfg.video;
  const int32_t ref = v.ref_lines > 0 ? v.ref_lines : 240;
  const StartupQuality &quality = startup_quality();
  // The record gets pointers into these strings. Another call assigns them anew, so a record
  // filled earlier must not be read after a later fill.
  s_title = cfg.game_name;
  s_region = launcher_region_label(cfg.game_region, cfg.game_id);
  s_keybinds = (r.exe_dir / "keybinds.ini").string();
  s_config_ini = (r.exe_dir / "config.ini").string();
  g->title = or_null(s_title);
  g->region = or_null(s_region);
  g->keybinds_path = s_keybinds.c_str();
  g->config_path = s_config_ini.c_str();
  g->max_players = cfg.players;
  // BIOS choice also counts as available when the build can be generated again, even if this build
  // could not run another image.
  g->uses_bios = bios_choice_available(r.exe_dir.string(), cfg.openbios_allowed) || r.can_regen;
  g->pad_modes_offered = 1;
  g->pad_mode_choice_offered = !cfg.lock_mode;
  // Mode 2 stays 2 and every other configured mode becomes 1, so the launcher gets one of two
  // values.
  g->pad_mode_fixed = cfg.pad_mode == 2 ? 2 : 1;
  g->window_size_offered = g->renderer_offered = g->internal_resolution_offered = g->antialiasing_offered = 1;
  g->texture_filter_offered = g->screen_kind_offered = g->scanlines_offered = g->fmv_filter_offered = 1;
  g->dynamic_resolution_offered = g->render_pipeline_offered = g->spu_hq_offered = g->rewind_offered = 1;
  g->vsync_offered = g->frame_interpolation_offered = 1;
  g->shader_offered = 1;  // the presets in assets/shaders beside the program, or a file of one's own
  g->aspect_mask = 0x6;  // 16:9 and 21:9 beside the native 4:3
  g->perspective_texturing_offered = !v.pgxp_mod_only;
  g->renderer_labels = kPsxRendererLabels;
  // The count alone hides the third label, Vulkan, when it is not offered; the label table itself
  // does not change.
  g->renderer_count = cfg.offer_vulkan ? 3 : 2;
  g->assist_labels = kPsxHostShortcutLabels;
  g->assist_count = 4;
  g->assist_key_defaults = s_key_defaults;
  g->assist_hotkeys = kPsxHostShortcutHotkeys;
  // A direct button of the game replaces the default of shortcut 0 to 3. Button 4 gives 1000 + 16
  // = 1016; even button 0 gives 1001, which pad_code_valid accepts because it is above 1000.
  if (v.direct_shortcut >= 0 && v.direct_shortcut <= 3 && v.direct_button >= 0)
    s_pad_defaults[v.direct_shortcut] = 1000 + (1 << v.direct_button);
  g->assist_pad_defaults = s_pad_defaults;
  launcher_game_info_common(g);
  int ir_count = 8;
  const int32_t current = v.internal_res ? v.internal_res : quality_lines_for_scale(v.scale, ref);
  // Searches the eight fixed entries only, so a custom entry left by an earlier call is not taken
  // for a standard one. With 240 reference lines, 960 is not found and is offered as "4x (960
  // lines)". Codes below 2 need no entry of their own.
  if (current >= 2 && std::find(s_ir_values, s_ir_values + 8, current) == s_ir_values + 8) {
    std::snprintf(s_ir_custom_label, sizeof s_ir_custom_label, "%dx (%d lines)",
                  current > ref ? (current + ref - 1) / ref : 1, current);
    s_ir_labels[8] = s_ir_custom_label;
    s_ir_values[8] = current;
    ir_count = 9;
  }
  g->internal_resolution_labels = s_ir_labels;
  g->internal_resolution_values = s_ir_values;
  g->internal_resolution_count = ir_count;
  g->internal_resolution_note =
      "Above 4x: OpenGL only. Past 16x on Apple GPUs only the displayed frame is kept at full resolution.";
  // Detected tiers 0 to 3 become 1 to 4 in the launcher's count; 0 says that none was detected.
  launcher_game_info_quality(g,
                             quality.decision.detected_tier >= 0 && quality.decision.detected_tier <= 3
                                 ? quality.decision.detected_tier + 1
                                 : 0,
                             quality_redetect_slot);
  s_language_labels.clear();
  s_language_ptrs.clear();
  for (const auto &l : cfg.languages) s_language_labels.push_back(l.label);
  // Runs only after all labels are stored. Taking the pointers while s_language_labels still grows
  // would leave them dangling, because growth moves the strings. The disc paths below are filled
  // in two passes for the same reason.
  for (const std::string &l : s_language_labels) s_language_ptrs.push_back(l.c_str());
  g->languages = s_language_ptrs.empty() ? nullptr : s_language_ptrs.data();
  g->language_count = (int32_t)s_language_ptrs.size();
  s_discs.clear();
  s_disc_paths.clear();
  // A single disc needs no list, so the table stays empty and its pointer null. With two or more,
  // the entries are numbered from 1, which is what disc_selected holds.
  if (cfg.discs.size() >= 2) {
    for (const std::string &d : cfg.discs) s_disc_paths.push_back(disc_path_normalize_for_launch(d).string());
    for (size_t i = 0; i < s_disc_paths.size(); i++)
      s_discs.push_back({(int32_t)i + 1, nullptr, s_disc_paths[i].c_str()});
  }
  g->discs = s_discs.empty() ? nullptr : s_discs.data();
  g->disc_count = (int32_t)s_discs.size();
  g->disc_verify = ae_disc_verify;
  g->memcard_inspect = ae_memcard_inspect;
  g->bios_verify = ae_bios_verify;
  g->bios_name = bios_select_expected_label();
  g->bios_picker_patterns = kPsxBiosPatterns;
  g->bios_picker_pattern_count = 3;
  g->bios_picker_description = "PlayStation BIOS image";
  // The conversion slot is set only when the script is really there beside the program; otherwise
  // the slot and its texts keep their empty defaults.
  if (plat_is_regular_file((r.exe_dir / "tools" / "prepare_disc.py").string())) {
    g->prepare_disc = prepare_disc_slot;
    g->prepare_disc_label = "Convert 2448-byte dump…";
    g->prepare_disc_note =
        "If you have a 2448-byte/sector Zelb ISO dump, convert it to a MODE2/2352 .bin/.cue under zelb/ (same as "
        "tools/prepare_disc.py).";
  }
  if (psx_bios_module_supported(r.exe_dir.string().c_str())) {
    g->bios_prepare = bios_prepare_slot;
    g->bios_prepare_title = "Prepare this BIOS";
    g->bios_prepare_note =
        "This BIOS is not part of the build yet. Preparing it compiles a backend from your own image on this "
        "machine, once (about a minute); no disc or rebuild is needed. Or use OpenBIOS to play now.";
    g->bios_prepare_button = "Prepare BIOS";
    g->bios_prepare_progress_text = "Compiling your BIOS for this build…";
    g->bios_prepare_done_text = "BIOS ready — continue to the launcher.";
  }
  s_icon = relaunch_window_icon_path(r.argv0);
  g->window_icon_path = or_null(s_icon);
}

void launcher_game_info_quality(VarnLauncherCGameInfo *g, int32_t detected, int32_t (*redetect)()) {
  const StartupQuality &quality = startup_quality();
  // Without offered presets the record is left as it is, so the caller must have initialised it.
  if (!quality.offered) return;
  // Copied into statics because the record stores bare pointers, which must outlast this call.
  s_quality_summary = quality.decision.summary;
  s_quality_reason = quality.decision.reason;
  g->quality_mask = quality.offered;
  g->quality_detected = detected;
  g->quality_hardware_text = s_quality_summary.c_str();
  g->quality_reason_text = s_quality_reason.c_str();
  g->quality_apply = quality_apply_slot;
  g->quality_redetect = redetect;
}

void launcher_quality_take(const VarnLauncherCSettings &s, bool apply) { quality_take_launcher(quality_of(s), apply); }

// Copies start-up's quality decision into the run state that the slot functions and the later
// take-over work on, so it must run before the launcher opens. The reference lines fall back to
// 240, as they do in the records.
void launcher_quality_take_startup(int32_t ref_lines, int32_t dynres_env, int32_t dynres_min_env) {
  const StartupQuality &quality = startup_quality();
  psxq::RunState &run = psxq::run_state();
  run.decision = quality.decision;
  run.offered = quality.offered;
  run.keys = quality.keys;
  run.presets = quality.presets;
  run.summary = quality.decision.summary;
  run.reason = quality.decision.reason;
  run.ref_lines = ref_lines > 0 ? ref_lines : 240;
  run.dynres_env = dynres_env;
  run.dynres_min_env = dynres_min_env;
}

void launcher_game_info_common(VarnLauncherCGameInfo *g) {
  g->system_name = "PLAYSTATION";
  g->system_id = "psx";
  g->media_noun = "Disc";
  g->texture_filter_labels = kPsxTextureFilterLabels;
  g->texture_filter_values = kPsxTextureFilterValues;
  g->texture_filter_count = 3;
  g->mod_provider = PSXVarnV4::mod_runtime_launcher_provider();
}

// Pre-checks: a proposed BIOS the check refuses is dropped; a disc that is missing or
// fails its checks is not proposed; either sends the launcher to its set-up first.
static void pre_check(const LauncherHandoffRequest &r, VarnLauncherCSettings *s, VarnLauncherCGameInfo *g,
                      std::string *disc) {
  VarnLauncherCBiosVerify bios{};
  bool bios_good = false;
  // Order matters: ae_bios_verify judges the proposed file first, and the path is made canonical
  // only for one that passed. If the path cannot be resolved, the text stays as proposed.
  if (s->bios_path[0] && ae_bios_verify(s->bios_path, &bios) && bios.usable) {
    const fs::path found = bios_paths_resolve(s->bios_path, r.argv0);
    std::error_code ec;
    if (!found.empty() && fs::exists(found, ec)) {
      fs::path canonical = fs::weakly_canonical(found, ec);
      if (ec) canonical = PSXVarnV4::host_absolute(found, ec);
      psx_copy_text(s->bios_path, sizeof s->bios_path, canonical.string().c_str());
    }
    bios_good = true;
  } else {
    s->bios_path[0] = 0;
    // An empty path asks about the built-in BIOS. A refused proposal therefore does not force the
    // set-up by itself; it is needed only if the built-in one is not usable either.
    bios_good = ae_bios_verify("", &bios) && bios.usable;
  }
  bool disc_good = false;
  std::error_code ec;
  if (!disc->empty() && fs::exists(*disc, ec)) {
    // Three things must hold: the image reads, it has a header, and its serial fits the game. With
    // no game given, the check gets an empty identifier.
    const DiscCheck check = validate_disc_image(*disc, r.game ? r.game->id : std::string());
    disc_good = check.readable && check.has_header && check.serial_ok;
  }
  // Clears just the caller's copy of the path; the configured disc in the configuration stays.
  if (!disc_good) disc->clear();
  g->setup_required = !(bios_good && disc_good);
}

// Whether the launcher handed a setting back otherwise than it was shown: another
// value, or a setting it cleared (no BIOS chosen).
static bool launcher_changed(const PSXVarnV4::UserSettingsField &f, const PSXVarnV4::UserSettings &shown,
                             const PSXVarnV4::UserSettings &chosen) {
  const bool value = std::visit([&](const auto &slot) { return slot.get(shown) != slot.get(chosen); }, f.ref);
  // A cleared setting may read back the same value as before, so comparing values is not enough;
  // the loss of its mark counts as a change too.
  const bool cleared = std::visit([&](const auto &slot) { return slot.has(shown) && !slot.has(chosen); }, f.ref);
  // Some settings keep their value in two members; a change in the second alone must count as
  // well.
  return value || cleared || (f.second && shown.*f.second != chosen.*f.second);
}

// settings.toml after the visit: the file as it is, with only the settings the user
// changed in the launcher set to their new values. Every other key (those the launcher
// does not show, those it shows unchanged, keys this build does not know, values the
// reader did not take) stays as the user wrote it, and a visit that changes nothing
// leaves the file untouched. A file that does not read is not written.
static void save_settings(const fs::path &exe_dir, const PSXVarnV4::UserSettings &shown,
                          const PSXVarnV4::UserSettings &chosen) {
  const fs::path path = exe_dir / "settings.toml";
  PSXVarnV4::UserSettings stored;
  try {
    // Starts from the file rather than from the record in force. Saving the whole record would
    // also write values that came from the game, the environment or the command line, as if the
    // user had chosen them.
    stored = PSXVarnV4::load_user_settings(path);
  } catch (const std::exception &e) {
    psx_log_err("settings: %s: %s; the launcher's choices are not saved\n", path.c_str(), e.what());
    return;
  }
  // Stops here because a partly read file, written back, would lose the lines the parser could not
  // take.
  if (stored.parse_error) {
    psx_log_err("settings: %s does not read as TOML; the launcher's choices are not saved\n", path.c_str());
    return;
  }
  // `shown` and `chosen` must have gone through the same conversions; otherwise a rounding
  // difference would look like a user's change and be written.
  for (const PSXVarnV4::UserSettingsField &f : PSXVarnV4::user_settings_fields())
    if (launcher_changed(f, shown, chosen)) PSXVarnV4::user_settings_copy(stored, chosen, f);
  if (!quality_save_user_settings(path, stored)) psx_log_err("cannot write %s\n", path.c_str());
}

// Sets a settings.toml value and its mark, so that it is written.
template <typename T, typename V>
static void set(bool &has, T &field, V value) {
  has = true;
  field = value;
}

// The launch settings record from the values in force (before the launcher opened).
static PSXVarnV4::UserSettings launch_record(const StartupConfig &cfg, const fs::path &state_dir) {
  PSXVarnV4::UserSettings u;
  const PSXVarnV4::VideoSettings &v = cfg.video;
  set(u.has_renderer, u.renderer, v.renderer);
  set(u.has_supersampling, u.supersampling, v.scale);
  set(u.has_internal_resolution, u.internal_resolution,
      v.internal_res ? v.internal_res : quality_lines_for_scale(v.scale, v.ref_lines));
  set(u.has_dynamic_resolution, u.dynamic_resolution, v.dynres_env >= 0 ? v.dynres_env != 0 : v.dynres);
  set(u.has_dynamic_resolution_min, u.dynamic_resolution_min, v.dynres_min_env ? v.dynres_min_env : v.dynres_min);
  // Values only: take_over_record later sets the marks of these three, in both records alike.
  u.render_thread = v.render_thread;
  u.present_thread = v.present_thread;
  u.frame_generation = v.frame_generation;
  PSXVarnV4::video_settings_to_user(v, u);
  u.auto_skip_fmv = v.auto_skip_fmv;
  set(u.has_fast_boot, u.fast_boot, cfg.fast_boot);
  set(u.has_bios_hle, u.bios_hle, cfg.bios_hle);
  set(u.has_volume, u.volume, host_volume_get());
  set(u.has_rewind_pad, u.rewind_pad, v.hotkey_pad_rewind);
  set(u.has_save_state_menu_pad, u.save_state_menu_pad, v.hotkey_pad_save_state_menu);
  set(u.has_fast_forward_pad, u.fast_forward_pad, v.hotkey_pad_fast_forward);
  set(u.has_fast_forward_toggle_pad, u.fast_forward_toggle_pad, v.hotkey_pad_fast_forward_toggle);
  // From here on, optional settings are marked only when they have a value, so that an empty text
  // or path is not recorded as a choice.
  if (cfg.skip_launcher) set(u.has_skip_launcher, u.skip_launcher, true);
  if (cfg.has_player_name) set(u.has_player_name, u.player_name, cfg.player_name);
  if (!cfg.lobby_url.empty()) set(u.has_lobby_url, u.lobby_url, cfg.lobby_url);
  if (!cfg.bios_path.empty()) set(u.has_bios_path, u.bios_path, fs::path(cfg.bios_path));
  if (!cfg.configured_disc.empty()) set(u.has_disc_path, u.disc_path, fs::path(cfg.configured_disc));
  set(u.has_memcard_dir, u.memcard_dir, state_dir);
  set(u.has_memcard_enable1, u.memcard_enable1, cfg.card_enabled[0]);
  set(u.has_memcard_enable2, u.memcard_enable2, cfg.card_enabled[1]);
  if (!cfg.card_path[0].empty()) set(u.has_memcard_card1, u.memcard_card1, fs::path(cfg.card_path[0]));
  if (!cfg.card_path[1].empty()) set(u.has_memcard_card2, u.memcard_card2, fs::path(cfg.card_path[1]));
  set(u.has_multitap, u.multitap, cfg.multitap);
  set(u.has_multitap_analog, u.multitap_analog, cfg.multitap_analog);
  set(u.has_language, u.language, cfg.language);
  set(u.has_player_device[0], u.player_device[0], cfg.p1_device);
  set(u.has_player_mode[0], u.player_mode[0], cfg.pad_mode);
  set(u.has_player_deadzone[0], u.player_deadzone[0], cfg.launcher_deadzone);
  set(u.has_deadzone, u.deadzone, cfg.launcher_deadzone);
  set(u.has_window_width, u.window_width, v.win_w > 0 ? v.win_w : 1280);
  return u;
}

// What the launcher hands back, into the launch record (results 0 and 1). It changes
// nothing else, so that the record of the launcher as it opened tells which settings
// the user changed.
static void take_over_record(const VarnLauncherCSettings &s, int code, const std::string &out_path,
                             const StartupConfig &cfg, const char *argv0, const fs::path &exe_dir,
                             PSXVarnV4::UserSettings *u) {
  // A disc is taken only when the user starts the game; closing the launcher keeps the one the
  // record already had.
  if (code == 0 && !out_path.empty()) set(u->has_disc_path, u->disc_path, fs::path(out_path));
  if (code == 0 && cfg.discs.size() >= 2 && s.disc_selected >= 1)
    set(u->has_disc_selected, u->disc_selected, s.disc_selected);
  set(u->has_fullscreen, u->fullscreen, s.fullscreen);
  set(u->has_skip_launcher, u->skip_launcher, s.skip_launcher != 0);
  u->has_aspect_ratio = true;
  // Index 1 is 16:9, 2 is 21:9, and any other is 4:3. An unusual configured ratio is shown as
  // index 0 and so comes back as 4:3, in both records, which keeps it from being saved as a
  // change.
  u->aspect_num = s.aspect_ratio == 1 ? 16 : s.aspect_ratio == 2 ? 21 : 4;
  u->aspect_den = s.aspect_ratio == 1 ? 9 : s.aspect_ratio == 2 ? 9 : 3;
  set(u->has_texture_filtering, u->texture_filtering, s.texture_filter);
  set(u->has_fmv_filter, u->fmv_filter, s.fmv_filter - 1 >= 0 && s.fmv_filter - 1 <= 3 ? s.fmv_filter - 1 : 0);
  std::string device = u->player_device[0];
  if (s.source[0] == 0) {
    device = "none";
  } else if (s.source[0] == 1) {
    device = "keyboard";
  } else if (s.gamepad_guid[0][0]) {
    // The length is bounded by the 40-byte field, so a name that fills it without a terminator is
    // not read past its end.
    device = std::string(s.gamepad_guid[0], strnlen(s.gamepad_guid[0], 40));
  } else {
    const std::string n = PSXVarnV4::normalize_launcher_device(device);
    // A device that already means any gamepad keeps its own spelling; another one, such as
    // "keyboard", becomes "gamepad".
    if (n != "gamepad") device = "gamepad";
  }
  set(u->has_player_device[0], u->player_device[0], device);
  set(u->has_player_mode[0], u->player_mode[0], cfg.lock_mode ? cfg.pad_mode : s.pad_mode[0]);
  set(u->has_player_deadzone[0], u->player_deadzone[0], s.deadzone[0] * 32767 / 100);
  set(u->has_deadzone, u->deadzone, s.deadzone[0] * 32767 / 100);
  set(u->has_window_width, u->window_width, s.window_width);
  set(u->has_renderer, u->renderer, s.renderer_index);
  set(u->has_supersampling, u->supersampling, s.supersampling);
  set(u->has_dynamic_resolution, u->dynamic_resolution, s.dynamic_resolution != 0);
  set(u->has_dynamic_resolution_min, u->dynamic_resolution_min, s.dynamic_resolution_min);
  set(u->has_render_thread, u->render_thread, s.render_thread != 0);
  set(u->has_present_thread, u->present_thread, s.present_thread != 0);
  set(u->has_frame_generation, u->frame_generation, s.frame_generation != 0);
  set(u->has_antialiasing, u->antialiasing, s.antialiasing != 0);
  set(u->has_geometry_correction, u->geometry_correction, s.geometry_correction != 0);
  set(u->has_perspective_texturing, u->perspective_texturing, s.perspective_texturing != 0);
  set(u->has_crt_filter, u->crt_filter, s.screen_kind);
  set(u->has_scanlines, u->scanlines, s.scanlines != 0);
  // Percent back to a fraction: 35 gives 0.35. A negative number is not a strength, and the value
  // already in the record stays.
  if (s.scanline_strength >= 0) set(u->has_scanline_strength, u->scanline_strength, s.scanline_strength / 100.0);
  // The shader preset the launcher shows, kept as an absolute path (it names presets
  // relative to the working folder); an empty one is written only to clear one the run had.
  const std::string shader(s.shader_path, strnlen(s.shader_path, sizeof s.shader_path));
  if (!shader.empty() || u->has_post_shader || !cfg.video.post_shader.empty()) {
    std::error_code ec;
    const fs::path absolute = shader.empty() ? fs::path() : fs::absolute(fs::path(shader), ec);
    set(u->has_post_shader, u->post_shader, ec ? fs::path(shader) : absolute.lexically_normal());
  }
  // Reverses the launcher's codes. Code 1 stands for both 1 and 2, so a run that started with 2
  // keeps it; an unknown code changes nothing.
  if (s.vsync == 2)
    set(u->has_vsync, u->vsync, 0);
  else if (s.vsync == 3)
    set(u->has_vsync, u->vsync, -1);
  else if (s.vsync == 1)
    set(u->has_vsync, u->vsync, cfg.video.vsync == 2 ? 2 : 1);
  set(u->has_frame_interpolation, u->frame_interpolation, s.frame_interpolation != 0);
  set(u->has_frame_interpolation_fps, u->frame_interpolation_fps, s.frame_interpolation_fps);
  set(u->has_frequency, u->frequency, s.frequency);
  set(u->has_spu_hq, u->spu_hq, s.spu_hq != 0);
  set(u->has_rewind, u->rewind, s.rewind != 0);
  set(u->has_rewind_depth, u->rewind_depth, s.rewind_depth < 1 ? 50 : s.rewind_depth);
  set(u->has_rewind_interval, u->rewind_interval, s.rewind_interval < 1 ? 15 : s.rewind_interval);
  int32_t *pads[4] = {&u->rewind_pad, &u->save_state_menu_pad, &u->fast_forward_pad, &u->fast_forward_toggle_pad};
  bool *has_pads[4] = {&u->has_rewind_pad, &u->has_save_state_menu_pad, &u->has_fast_forward_pad,
                       &u->has_fast_forward_toggle_pad};
  static const int32_t kPadFallback[4] = {1272, 2040, 1528, 0};
  // The launcher's codes are checked again on return, and one that is not valid is replaced by its
  // fallback, so neither the session nor the file gets it.
  for (int i = 0; i < 4; i++)
    set(*has_pads[i], *pads[i], pad_code_valid(s.assist_pad_binds[i]) ? s.assist_pad_binds[i] : kPadFallback[i]);
  u->auto_skip_fmv = s.auto_skip_fmv != 0;
  u->has_auto_skip_fmv = false;
  set(u->has_volume, u->volume, std::clamp(s.volume, 0, 100));
  const std::string bios(s.bios_path, strnlen(s.bios_path, sizeof s.bios_path));
  if (!bios.empty()) {
    fs::path stored = bios;
    // The path is resolved and made canonical only where a BIOS file can be chosen and the file
    // exists; in other cases it is recorded as the launcher gave it.
    if (bios_choice_available(exe_dir.string(), cfg.openbios_allowed)) {
      const fs::path found = bios_paths_resolve(bios.c_str(), argv0);
      std::error_code ec;
      if (!found.empty() && fs::exists(found, ec)) {
        stored = fs::weakly_canonical(found, ec);
        if (ec) stored = PSXVarnV4::host_absolute(found, ec);
      }
    }
    set(u->has_bios_path, u->bios_path, stored);
  } else {
    // Both the mark and the value go, which launcher_changed sees as a cleared setting, so the old
    // path is also removed from the stored settings.
    u->has_bios_path = false;
    u->bios_path.clear();
  }
  set(u->has_memcard_enable1, u->memcard_enable1, s.memcard_inserted[0] >= 1);
  set(u->has_memcard_enable2, u->memcard_enable2, s.memcard_inserted[1] >= 1);
  set(u->has_multitap, u->multitap, s.multitap != 0);
  set(u->has_multitap_analog, u->multitap_analog, s.multitap_analog != 0 && !cfg.pad_locked_digital);
  // An empty path leaves the card's earlier path in the record; it does not clear it.
  if (s.memcard_path[0][0]) set(u->has_memcard_card1, u->memcard_card1, fs::path(s.memcard_path[0]));
  if (s.memcard_path[1][0]) set(u->has_memcard_card2, u->memcard_card2, fs::path(s.memcard_path[1]));
  // The position is checked against the list before use, so a negative or too large one, or an
  // empty list, keeps the language in force.
  if (s.language >= 0 && (size_t)s.language < cfg.languages.size())
    set(u->has_language, u->language, cfg.languages[(size_t)s.language].code);
}

// The launcher's choices become this session's values (result 0).
// The internal resolution chosen goes into the record too, so that settings.toml keeps
// what the session runs with.
static void take_over_session(PSXVarnV4::UserSettings &u, const VarnLauncherCSettings &s, const char *argv0,
                              StartupConfig *cfg) {
  PSXVarnV4::VideoSettings &v = cfg->video;
  v.renderer = u.renderer;
  PsxIrChoice ir{};
  // OpenGL may scale up to 32 times, the other renderers up to 4. With 240 reference lines a
  // choice of 2160 gives 9 on OpenGL and 4 elsewhere, while the chosen code stays 2160 for both.
  internal_res_adopt_launcher(&ir, v.internal_res, s.supersampling, s.internal_resolution, v.ref_lines, (int32_t)0,
                        u.renderer == 1 ? 32 : 4);
  v.internal_res = ir.code;
  v.scale = u.renderer == 1 ? ir.gl_scale : ir.software_scale;
  // The record takes the scale worked out here, not the one the launcher returned, so that it
  // agrees with the resolution code stored beside it.
  u.supersampling = v.scale;
  if (ir.code) set(u.has_internal_resolution, u.internal_resolution, ir.code);
  v.dynres = u.dynamic_resolution;
  v.dynres_min = u.dynamic_resolution_min;
  v.render_thread = u.render_thread;
  v.present_thread = u.present_thread;
  v.frame_generation = u.frame_generation;
  v.aa = u.antialiasing;
  v.texfilter = u.texture_filtering;
  v.fmv_filter = u.fmv_filter;
  v.geometry_correction = u.geometry_correction;
  v.perspective_texturing = u.perspective_texturing;
  v.screen = u.crt_filter;
  v.scanlines = u.scanlines;
  v.scanline_strength = (float)u.scanline_strength;
  // Without the mark the record holds no choice, and the session keeps the value it started with.
  if (u.has_post_shader) v.post_shader = u.post_shader.string();
  if (u.has_vsync) v.vsync = u.vsync;
  v.auto_skip_fmv = false;
  v.fullscreen = u.fullscreen;
  v.frame_interpolation = u.frame_interpolation;
  v.frame_interpolation_fps = u.frame_interpolation_fps;
  v.aspect_num = u.aspect_num;
  v.aspect_den = u.aspect_den;
  v.audio_freq = u.frequency;
  v.spu_hq = u.spu_hq;
  v.rewind = u.rewind;
  v.rewind_depth = u.rewind_depth < 1 ? 50 : u.rewind_depth;
  v.rewind_interval = u.rewind_interval < 1 ? 15 : u.rewind_interval;
  v.hotkey_pad_rewind = u.rewind_pad;
  v.hotkey_pad_save_state_menu = u.save_state_menu_pad;
  v.hotkey_pad_fast_forward = u.fast_forward_pad;
  v.hotkey_pad_fast_forward_toggle = u.fast_forward_toggle_pad;
  // The remembered path, the configuration's path and bios_given change together. proposed_bios
  // reads all three next time, so leaving one behind would bring back an earlier choice.
  if (u.has_bios_path) {
    runtime_paths_write_cached(argv0, "bios.cfg", u.bios_path);
    cfg->bios_path = u.bios_path.string();
    cfg->bios_given = true;
  } else {
    runtime_paths_write_cached(argv0, "bios.cfg", fs::path());
    cfg->bios_path = "bios/openbios.bin";
    cfg->bios_given = false;
  }
  if (u.has_disc_path) {
    // The normalised path goes to both the session and disc.cfg, so the next start finds the same
    // file that this one plays.
    const fs::path disc = disc_path_normalize_for_launch(u.disc_path);
    cfg->configured_disc = disc.string();
    runtime_paths_write_cached(argv0, "disc.cfg", disc);
  }
  if (u.has_disc_selected) cfg->selected_disc = u.disc_selected;
  cfg->card_enabled[0] = u.memcard_enable1;
  cfg->card_enabled[1] = u.memcard_enable2;
  // A relative card path is taken from the program's folder, not from the working folder, so it
  // means the same card wherever the program is started.
  if (u.has_memcard_card1) cfg->card_path[0] = runtime_paths_anchor_on_exe_dir(argv0, u.memcard_card1).string();
  if (u.has_memcard_card2) cfg->card_path[1] = runtime_paths_anchor_on_exe_dir(argv0, u.memcard_card2).string();
  cfg->language = u.language;
  cfg->multitap = u.multitap;
  cfg->multitap_analog = u.multitap_analog;
  cfg->p1_device = u.player_device[0];
  cfg->pad_mode = u.player_mode[0];
  cfg->launcher_deadzone = u.player_deadzone[0];
  // Marks the deadzone as given, because the launcher has always returned one by this point, even
  // when the configuration had none.
  cfg->has_deadzone = true;
  cfg->deadzone = u.deadzone;
  v.win_w = u.window_width;
}

// Results 0 and 1 go through the take-over and are saved; only 0 also changes the session. Result
// 3 asks for a new start after a build, and everything else, including the 2 set at the beginning,
// means that the launcher did not show. The caller gets the raw result through `code` and its
// meaning through the return value.
LauncherOutcome launcher_handoff_run(const LauncherHandoffRequest &r, StartupConfig *cfg, int *code) {
  *code = 2;
  const LauncherEntry *entry = launcher_entry();
  launcher_boot_timing_mark("host:before_sdl_init");
  // Start-up of SDL is tried only if it is not running yet. Without an entry the test ends first,
  // so SDL is not started for nothing.
  if (!entry || (!plat_sdl_was_init(true) && !plat_sdl_init(true))) return kLauncherNotShown;
  launcher_boot_timing_mark("host:after_sdl_init");
  entry->set_preserve_sdl(1);

  // The launcher's quality slots and the take-over work on the run's quality state.
  launcher_quality_take_startup(cfg->video.ref_lines, cfg->video.dynres_env, cfg->video.dynres_min_env);
  // Static because the information record holds a pointer to `defaults`, and the pointers in both
  // must stay good for as long as the launcher may use them.
  static VarnLauncherCSettings settings, defaults;
  static VarnLauncherCGameInfo info;
  launcher_handoff_fill(r, *cfg, &settings, &info);
  if (r.defaults) {
    fill_settings(r, *r.defaults, &defaults, false);
    defaults.volume = PSXVarnV4::UserSettings{}.volume;  // the host's volume is the user's, not the game's
    info.settings_defaults = &defaults;
  }
  // A working copy: pre_check may empty it without losing the configured disc.
  std::string disc = cfg->configured_disc;
  pre_check(r, &settings, &info, &disc);
  // Copied after pre_check, so that a BIOS dropped there is part of what the user was shown and is
  // not mistaken for the user's own change.
  VarnLauncherCSettings opened = settings;
  psx_game_codegen_setup_apply(&info);
  const std::string title = (cfg->game_name.empty() ? std::string("PSX") : cfg->game_name) + " - Launcher";
  const std::string exe_folder = r.exe_dir.string();
  launcher_boot_timing_mark("host:setup_checks_done");
  char out_path[1024] = {};
  launcher_boot_timing_mark("host:before_run_window");
  *code =
      entry->run_window(title.c_str(), &settings, &info, exe_folder.c_str(), disc.c_str(), out_path, sizeof out_path);
  launcher_boot_timing_mark("host:after_run_window");
  if (*code == 3) {
    psx_log("relaunch after generate/rebuild\n");
    // The disc the launcher returned is carried over to the new start, or else the one proposed.
    // This path returns before the take-over, so settings.toml is not written.
    cfg->configured_disc = out_path[0] ? out_path : disc;
    return kLauncherRelaunch;
  }
  // An unexpected result leaves before the volume, the session values and settings.toml are
  // touched.
  if (*code != 0 && *code != 1) return kLauncherNotShown;
  // Must come before the second take-over, so that whatever the entry stores in `opened` counts as
  // shown.
  if (entry->opened_settings) entry->opened_settings(&opened);
  // The launcher's choices, and the same take-over of the launcher as it opened: what
  // differs between the two is what the user changed there.
  PSXVarnV4::UserSettings record = launch_record(*cfg, r.state_dir), shown = record;
  // Both calls start from equal records and get the same result code, so conversions that lose
  // precision cancel out. A deadzone of 8000 becomes 7864 in both; it is not seen as a change, and
  // the file keeps 8000.
  take_over_record(settings, *code, out_path, *cfg, r.argv0, r.exe_dir, &record);
  take_over_record(opened, *code, disc, *cfg, r.argv0, r.exe_dir, &shown);
  launcher_quality_take(settings, true);
  host_volume_set(settings.volume);
  // The game keeps the multitap's analog choice in its own game.toml; it is edited only
  // when the choice changed.
  if (r.game && !cfg->pad_locked_digital && record.multitap_analog != cfg->multitap_analog &&
      !PSXVarnV4::upsert_game_toml_controller_bool(r.game->config_path, "multitap_analog", record.multitap_analog))
    psx_log_err("cannot record multitap_analog in %s\n", r.game->config_path.c_str());
  // Has to follow the multitap check above, which compares with the configuration's old value that
  // this call overwrites. It also has to come before save_settings, because it puts the resolved
  // internal resolution and scale into the record.
  if (*code == 0) take_over_session(record, settings, r.argv0, cfg);
  // Runs for result 1 too, so changes made before closing the launcher are kept even though no
  // game starts.
  save_settings(r.exe_dir, shown, record);
  if (*code == 1) {
    psx_log("launcher closed; exiting.\n");
    // SDL is shut down only when the program is about to end; for play it stays up for the game.
    plat_sdl_quit();
    return kLauncherClosed;
  }
  return kLauncherPlay;
}
