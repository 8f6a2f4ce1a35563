// The launcher model's initialisation (every default, clamp and normalisation), its
// commit, the view switch and the small operations on players, paks and renderers.
#include "launcher/model/launcher_model.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>

#include "launcher/model/launcher_saves.h"
#include "launcher/stores/launcher_text.h"
#include "launcher/model/launcher_media.h"
#include "launcher/stores/launcher_sidecars.h"
#include "launcher/model/launcher_bios_status.h"
#include "launcher/model/launcher_mods.h"
#include "runtime/platform/plat_files.h"

namespace fs = std::filesystem;

// Turns any non-zero value, negative ones included, into 1, so that flags in the model are plain 0
// or 1.
static int flag(int32_t v) { return v != 0; }
static int clampi(int v, int lo, int hi) { return v < lo ? lo : v > hi ? hi : v; }
static bool one_of(int v, std::initializer_list<int> set) { return std::find(set.begin(), set.end(), v) != set.end(); }

// A list goes with its count only when both are there.
template <typename T>
static void take_list(T *&list, int32_t &count, T *from, int32_t from_count) {
  // A null list gets count 0 and a count of 0 or less gets a null list, so a loop up to the count
  // does not touch a null pointer.
  const bool ok = from && from_count > 0;
  list = ok ? from : nullptr;
  count = ok ? from_count : 0;
}

// Copies pointers, not the texts and lists behind them, so the host has to keep those alive as
// long as the model is used. It counts on the zeroed model from launcher_model_init: fields that
// it skips stay null or 0.
static void copy_game_info(LauncherModel *m, const VarnLauncherCGameInfo *g) {
  m->title = g->title ? g->title : "Unknown Game";
  m->region = g->region ? g->region : "";
  m->media_noun = g->media_noun ? g->media_noun : "ROM";
  m->system_name = g->system_name;
  m->system_id = g->system_id;
  m->rom_sidecar_name = g->rom_sidecar_name;
  m->box_art_path = g->box_art_path;
  m->widescreen_offered = flag(g->widescreen_offered);
  m->msu1_offered = flag(g->msu1_offered);
  m->msu1_help = g->msu1_help;
  m->msu1_patch_path = g->msu1_patch_path;
  m->solar_sensor_offered = flag(g->solar_sensor_offered);
  m->in_game = flag(g->in_game);
  m->hotkey_extra = flag(g->hotkey_extra);
  m->integer_scale_offered = flag(g->integer_scale_offered);
  m->hd_pack_offered = flag(g->hd_pack_offered);
  m->zapper_offered = flag(g->zapper_offered);
  m->has_sram = g->sram_path && *g->sram_path;
  m->sram_path = g->sram_path;
  // An empty path becomes null, so a single null test tells whether there is a password file.
  m->password_bin_path = g->password_bin_path && *g->password_bin_path ? g->password_bin_path : nullptr;
  m->password_text_path = g->password_text_path && *g->password_text_path ? g->password_text_path : nullptr;
  m->password_record_offset = std::max(0, g->password_record_offset);
  m->password_file_size = g->password_file_size > 0 ? g->password_file_size : 2048;
  // 0 stands for not stated and gives 2; other values are brought into 1 to 8, so -3 gives 1 and
  // 12 gives 8. launcher_model_init may lower the result to the profile's limit.
  m->max_players = g->max_players == 0 ? 2 : clampi(g->max_players, 1, 8);

  m->rom_crc32 = g->rom_crc32;
  m->has_rom_crc32 = flag(g->has_rom_crc32);
  m->rom_sha256 = g->rom_sha256_count > 0 ? g->rom_sha256 : nullptr;
  m->rom_sha256_count = m->rom_sha256 ? g->rom_sha256_count : 0;
  m->rom_sha1 = g->rom_sha1_count > 0 ? g->rom_sha1 : nullptr;
  m->rom_sha1_count = m->rom_sha1 ? g->rom_sha1_count : 0;
  take_list(m->accepted_roms, m->accepted_rom_count, g->accepted_roms, g->accepted_rom_count);
  m->rom_mismatch_note = g->rom_mismatch_note;
  m->rom_lookup = g->rom_lookup;
  m->rom_lookup_user = g->rom_lookup_user;
  take_list(m->picker_patterns, m->picker_pattern_count, g->picker_patterns, g->picker_pattern_count);
  m->picker_description = g->picker_description;
  take_list(m->bios_picker_patterns, m->bios_picker_pattern_count, g->bios_picker_patterns,
            g->bios_picker_pattern_count);
  m->bios_picker_description = g->bios_picker_description;
  m->bios_name = g->bios_name;
  // Labels, values and count are taken together or not at all. Without them the count stays 0, and
  // launcher_model_normalize_texture_filter treats the setting as a plain on or off.
  if (g->texture_filter_labels && g->texture_filter_values && g->texture_filter_count > 0) {
    m->texture_filter_labels = g->texture_filter_labels;
    m->texture_filter_values = g->texture_filter_values;
    m->texture_filter_count = g->texture_filter_count;
  }

  m->pad_modes_offered = flag(g->pad_modes_offered);
  m->pad_mode_choice_offered = flag(g->pad_mode_choice_offered);
  m->pad_mode_fixed = clampi(g->pad_mode_fixed, 0, 2);
  m->tpak_layout = flag(g->tpak_layout);
  m->aspect_mask = g->aspect_mask;
  m->window_size_offered = flag(g->window_size_offered);
  m->renderer_offered = flag(g->renderer_offered);
  m->internal_resolution_offered = flag(g->internal_resolution_offered);
  m->antialiasing_offered = flag(g->antialiasing_offered);
  m->texture_filter_offered = flag(g->texture_filter_offered);
  m->screen_kind_offered = flag(g->screen_kind_offered);
  m->frame_interpolation_offered = flag(g->frame_interpolation_offered);
  m->spu_hq_offered = flag(g->spu_hq_offered);
  m->skip_fmv_offered = flag(g->skip_fmv_offered);
  m->perspective_texturing_offered = flag(g->perspective_texturing_offered);
  m->rewind_offered = flag(g->rewind_offered);
  m->vsync_offered = flag(g->vsync_offered);
  m->uses_bios = flag(g->uses_bios);
  m->fmv_filter_offered = flag(g->fmv_filter_offered);
  m->scanlines_offered = flag(g->scanlines_offered);
  m->deadzone_offered = flag(g->deadzone_offered);
  m->identity_offered = flag(g->identity_offered);
  m->identity_note = g->identity_note;
  m->languages = g->languages;
  m->language_count = g->languages ? std::max(0, g->language_count) : 0;

  m->disc_verify = g->disc_verify;
  m->memcard_inspect = g->memcard_inspect;
  m->bios_verify = g->bios_verify;
  m->bios_verify_for_media = g->bios_verify_for_media;
  m->bios_verify_user = g->bios_verify_user;
  m->no_setup_files = flag(g->no_setup_files);
  m->persist_setup = g->persist_setup;
  m->persist_setup_discs = g->persist_setup_discs;
  m->setup_user = g->setup_user;

  m->pak_port_count = clampi(g->pak_port_count, 0, 4);
  m->tpak_inspect = g->tpak_inspect;
  m->audio_devices = g->audio_devices;
  m->audio_device_count = g->audio_devices ? std::max(0, g->audio_device_count) : 0;
  m->renderer_labels = g->renderer_labels;
  m->renderer_ids = g->renderer_ids;
  // The count is kept without looking at the lists, because either the ids or the labels can go
  // with it; launcher_model_apply_renderer_settings tests which of them is there.
  m->renderer_count = std::max(0, g->renderer_count);
  m->renderer_note = g->renderer_note;
  m->internal_resolution_labels = g->internal_resolution_labels;
  m->internal_resolution_values = g->internal_resolution_values;
  m->internal_resolution_count = std::max(0, g->internal_resolution_count);
  m->internal_resolution_note = g->internal_resolution_note;
  m->dynamic_resolution_offered = flag(g->dynamic_resolution_offered);
  m->render_pipeline_offered = flag(g->render_pipeline_offered);
  m->quality_mask = g->quality_mask;
  m->quality_detected = g->quality_detected;
  m->quality_hardware_text = g->quality_hardware_text;
  m->quality_reason_text = g->quality_reason_text;
  m->quality_apply = g->quality_apply;
  m->quality_redetect = g->quality_redetect;

  m->bindings_hidden = flag(g->bindings_hidden);
  m->mouse_offered = flag(g->mouse_offered);
  m->gyro_offered = flag(g->gyro_offered);
  m->scaling_filter_offered = flag(g->scaling_filter_offered);
  m->affine_filter_offered = flag(g->affine_filter_offered);
  m->frame_blend_offered = flag(g->frame_blend_offered);
  m->run_ahead_offered = flag(g->run_ahead_offered);
  m->shader_offered = flag(g->shader_offered);
  m->mod_provider = g->mod_provider;
  m->netplay_view_changed = g->netplay_view_changed;
  m->rom_patch_offered = flag(g->rom_patch_offered);
  m->rom_patch_note = g->rom_patch_note;
  m->rom_patch_cache_dir = g->rom_patch_cache_dir;
  m->rom_patch_expected_sha1 = g->rom_patch_expected_sha1;
  m->virtual_stylus_offered = flag(g->virtual_stylus_offered);

  m->aspect_labels = g->aspect_labels;
  // A count above 0 therefore promises labels. normalise_pads_and_display relies on it to choose
  // between this list and aspect_mask.
  m->aspect_count = g->aspect_labels ? std::max(0, g->aspect_count) : 0;
  m->aspect_row_label = g->aspect_row_label;
  m->aspect_row_tooltip = g->aspect_row_tooltip;
  m->aspect_experimental = flag(g->aspect_experimental);
  m->adaptive_view_offered = flag(g->adaptive_view_offered);
  m->display_layout_labels = g->display_layout_labels;
  m->display_layout_count = g->display_layout_labels ? std::max(0, g->display_layout_count) : 0;
  m->assist_global = flag(g->assist_global);
  m->assist_note = g->assist_note;
  m->credits_text = g->credits_text;
  m->binds_in_settings = flag(g->binds_in_settings);
  m->assist_labels = g->assist_labels;
  // Eight is the number of slots that the loop below fills, so the count must not go beyond it.
  m->assist_count = clampi(g->assist_count, 0, 8);
  // All eight slots are written, since the zero left by the cleared model would be a valid hotkey.
  // -1 marks a slot without one: a slot past assist_count, a missing table or a value outside 0 to
  // 17.
  for (int i = 0; i < 8; i++)
    m->assist_hotkeys[i] = g->assist_hotkeys && i < m->assist_count && g->assist_hotkeys[i] >= 0 &&
                                   g->assist_hotkeys[i] <= 17
                               ? g->assist_hotkeys[i]
                               : -1;
  // The host counts from one and the model from zero: with an assist_count of 4, 4 gives 3, while
  // 0 and 5 give -1 for none.
  m->assist_pad_index =
      g->assist_pad_player >= 1 && g->assist_pad_player <= m->assist_count ? g->assist_pad_player - 1 : -1;

  // The roster is its leading entries that name a default path.
  int discs = 0;
  // Counting stops at the first entry without a path, even if later ones have one: paths in
  // entries 0, 1 and 3 give a roster of two. Eight entries are the most it takes.
  if (g->discs)
    while (discs < std::min(8, g->disc_count) && g->discs[discs].path && *g->discs[discs].path) discs++;
  m->discs = discs ? g->discs : nullptr;
  m->disc_count = discs;

  m->setup_host_present = flag(g->setup_host_present);
  // Without a setup host these fields keep their zeroes, so the preparing and building steps are
  // absent however the host filled its record.
  if (m->setup_host_present) {
    m->prepare_disc = g->prepare_disc;
    m->prepare_generate = g->prepare_generate;
    m->bios_prepare = g->bios_prepare;
    m->bios_prepare_title = g->bios_prepare_title;
    m->bios_prepare_note = g->bios_prepare_note;
    m->bios_prepare_button = g->bios_prepare_button;
    m->bios_prepare_progress_text = g->bios_prepare_progress_text;
    m->bios_prepare_done_text = g->bios_prepare_done_text;
    m->rebuild = g->rebuild;
    m->prepare_disc_label = g->prepare_disc_label;
    m->prepare_disc_note = g->prepare_disc_note;
    m->generate_label = g->generate_label;
    m->generate_progress_text = g->generate_progress_text;
    m->generate_done_text = g->generate_done_text;
    m->rebuild_progress_text = g->rebuild_progress_text;
    m->rebuild_done_text = g->rebuild_done_text;
    m->generate_offered = flag(g->generate_offered);
    m->rebuild_after_prepare = flag(g->rebuild_after_prepare);
    m->rebuild_relaunches = flag(g->rebuild_relaunches);
    m->build_required = flag(g->build_required);
    m->toolchain_offered = flag(g->toolchain_offered);
    m->toolchain_is_ready = g->toolchain_is_ready;
    m->ensure_toolchain = g->ensure_toolchain;
    m->toolchain_update_available = g->toolchain_update_available;
  }
  m->pgo_optimize = g->pgo_optimize;
  m->pgo_progress_text = g->pgo_progress_text;
  m->pgo_done_text = g->pgo_done_text;
  m->fmv_timing_optimize = g->fmv_timing_optimize;
  m->fmv_timing_progress_text = g->fmv_timing_progress_text;
  m->fmv_timing_done_text = g->fmv_timing_done_text;

  // Netplay needs the offer and the callbacks together. From here on netplay_enabled implies that
  // netplay_callbacks is not null, which launcher_model_init uses when it opens the lobby.
  m->netplay_enabled = g->netplay_offered && g->netplay_callbacks;
  m->netplay_callbacks = m->netplay_enabled ? g->netplay_callbacks : nullptr;
  m->netplay_variants = g->netplay_variants;
  m->netplay_variant_count = m->netplay_enabled && g->netplay_variants ? clampi(g->netplay_variant_count, 0, 16) : 0;
  m->fast_forward_min = g->fast_forward_min > 0 ? g->fast_forward_min : 2;
  // The maximum is raised to the minimum if need be, because the later clamp needs an ordered
  // range: a minimum of 4 with a maximum of 3 gives 4 and 4.
  m->fast_forward_max = std::max(m->fast_forward_min, g->fast_forward_max);
  // Both tables are needed. The flag tells normalise_settings not to take the saved binds as
  // defaults in their place.
  if (g->assist_key_defaults && g->assist_pad_defaults) {
    std::memcpy(m->assist_key_defaults, g->assist_key_defaults, sizeof m->assist_key_defaults);
    std::memcpy(m->assist_pad_defaults, g->assist_pad_defaults, sizeof m->assist_pad_defaults);
    m->has_assist_defaults = 1;
  }
}

// Brings the saved settings into the ranges that copy_game_info has just established, so it has to
// run after it. m->profile is not chosen yet at this point; what depends on it is done in
// normalise_pads_and_display.
static void normalise_settings(LauncherModel *m, const VarnLauncherCGameInfo *g) {
  VarnLauncherCSettings &s = m->settings;
  if (s.netplay_variant < 0 || s.netplay_variant >= m->netplay_variant_count) s.netplay_variant = 0;
  // The saved value counts from one and the index from zero: with three discs a saved 0 or 1 gives
  // index 0 and a saved 9 gives 2. Without a roster the index is -1.
  m->disc_selected = m->disc_count > 0 ? clampi(s.disc_selected, 1, m->disc_count) - 1 : -1;
  // A value outside the set goes to a fixed default, not to the nearest member: 120 gives 50.
  if (!one_of(s.rewind_depth, {50, 100, 150, 200})) s.rewind_depth = 50;
  if (!one_of(s.rewind_interval, {1, 4, 8, 12, 15})) s.rewind_interval = 15;
  if (m->rom_patch_offered) {
    // The patch stays on only while there is a path to go with it.
    s.rom_patch_enabled = s.rom_patch_enabled && s.rom_patch_path[0];
  } else {
    s.rom_patch_enabled = 0;
    s.rom_patch_path[0] = 0;
  }
  if (s.fast_forward_speed <= 0) s.fast_forward_speed = m->fast_forward_min;
  s.fast_forward_speed = clampi(s.fast_forward_speed, m->fast_forward_min, m->fast_forward_max);
  // These describe a patch handled in an earlier run and are not carried over into this one.
  s.rom_patch_source[0] = s.rom_patch_sha1[0] = s.rom_patch_crc32[0] = 0;
  // Without defaults from the host the saved binds serve as defaults. They have to be taken before
  // the loop below fills the empty ones.
  if (!m->has_assist_defaults) {
    std::memcpy(m->assist_key_defaults, s.assist_key_binds, sizeof m->assist_key_defaults);
    std::memcpy(m->assist_pad_defaults, s.assist_pad_binds, sizeof m->assist_pad_defaults);
  }
  for (int i = 0; i < m->assist_count; i++) {
    // A zero bind counts as unset and takes the default; other values are left as the user had
    // them.
    if (!s.assist_key_binds[i]) s.assist_key_binds[i] = m->assist_key_defaults[i];
    if (!s.assist_pad_binds[i]) s.assist_pad_binds[i] = m->assist_pad_defaults[i];
  }
  if (m->scaling_filter_offered) {
    s.linear_filtering = flag(s.linear_filtering);
    // The two filters exclude each other, and linear filtering wins when both were saved.
    s.sharp_fractional = s.sharp_fractional && !s.linear_filtering;
  }
  if (m->frame_blend_offered) s.frame_blend = flag(s.frame_blend);
  if (m->run_ahead_offered) s.run_ahead = clampi(s.run_ahead, 0, 4);
  // A launch request left in the saved settings must not start a match in this run.
  s.netplay_launch = VarnLauncherCNetplayLaunch{};

  const VarnLauncherCNetplayCallbacks *np = m->netplay_callbacks;
  // The callbacks are asked for a name when none was saved. The lobby's name and title are made
  // from the result, so this line has to come before them.
  if (!s.player_name[0] && np && np->default_player_name) lm_copy(s.player_name, np->default_player_name(np->user));
  lm_copy(m->lobby.player_name, s.player_name);
  lm_copy(m->lobby.account_label, np && np->account_label ? np->account_label(np->user) : "");
  if (s.player_name[0]) std::snprintf(m->lobby.lobby_title, sizeof m->lobby.lobby_title, "%s's Lobby", s.player_name);
  lm_copy(m->lobby.port, "7777");
  lm_copy(m->lobby.host_address, "Detecting...");
  lm_copy(m->lobby.direct_address, "127.0.0.1");
  lm_copy(m->lobby.direct_port, "7777");
  m->lobby.selected_lobby = -1;
  m->lobby.input_delay = 4;
  m->lobby.input_prediction = 8;
  m->lobby.rollback = true;
  // The defaults are copied as the host gives them, without the clamping that the live settings
  // get here.
  if (g && g->settings_defaults) {
    m->defaults = *g->settings_defaults;
    m->defaults_available = 1;
  }
  s.adaptive_view = m->adaptive_view_offered ? flag(s.adaptive_view) : 0;
  for (int32_t &inserted : s.memcard_inserted) inserted = inserted >= 0 ? 1 : 0;
}

// Does the part that depends on the system profile, so m->profile has to be set before the call.
static void normalise_pads_and_display(LauncherModel *m) {
  VarnLauncherCSettings &s = m->settings;
  const LauncherSystemProfile *p = m->profile;
  if (m->pad_modes_offered) {
    for (int i = 0; i < 8; i++) {
      if (!m->pad_mode_choice_offered) {
        // Where the user has no choice, the game's fixed mode replaces whatever was saved.
        s.pad_mode[i] = m->pad_mode_fixed;
        continue;
      }
      if (p->pad_modes) {
        bool known = false;
        // A saved mode has to be in the profile's list, or the first one of the list is taken.
        for (int k = 0; k < p->pad_mode_count; k++) known = known || p->pad_modes[k].id == s.pad_mode[i];
        if (!known) s.pad_mode[i] = p->pad_modes[0].id;
      } else if (s.pad_mode[i] == 0) {
        s.pad_mode[i] = 1;
      }
      if (s.source[i] == 1 && !p->pad_modes) s.pad_mode[i] = 2;
    }
  }
  for (int port = 0; port < launcher_model_pak_ports(m); port++) launcher_inspect_tpak(m, port);

  // A list of named aspects takes precedence over the mask, and the setting is then an index into
  // that list.
  if (m->aspect_count > 0) {
    s.aspect_ratio = clampi(s.aspect_ratio, 0, m->aspect_count - 1);
  } else if (m->aspect_mask) {
    if (s.aspect_ratio > 0) s.aspect_ratio = clampi(s.aspect_ratio, 1, 2);
    // Bit n of the mask allows ratio n. A saved 2 under mask 2 finds bit 2 missing and falls back
    // to 1, whose bit is set; a saved 1 under mask 4 falls back to 0.
    if (!(s.aspect_ratio > 0 && (m->aspect_mask & (1 << s.aspect_ratio)))) {
      if (s.aspect_ratio == 2)
        s.aspect_ratio = (m->aspect_mask & 2) ? 1 : 0;
      else
        s.aspect_ratio = 0;
    }
  }
  s.display_layout = m->display_layout_count > 0 ? clampi(s.display_layout, 0, m->display_layout_count - 1) : 0;
  if (m->window_size_offered && !one_of(s.window_width, {960, 1280, 1600, 1920})) s.window_width = 960;
  if (m->internal_resolution_offered) {
    if (s.supersampling == 0) s.supersampling = 1;
    s.supersampling = clampi(s.supersampling, 1, 4);
    launcher_model_apply_internal_resolution_settings(m);
  }
  if (m->screen_kind_offered)
    s.screen_kind = clampi(s.screen_kind, 0, (p->screen_kind_names ? p->screen_kind_count : 4) - 1);
  if (m->texture_filter_offered)
    s.texture_filter = launcher_model_normalize_texture_filter(m, (unsigned)s.texture_filter);
  if (m->fmv_filter_offered && (s.fmv_filter < 1 || s.fmv_filter > 4)) s.fmv_filter = 4;
  launcher_model_apply_renderer_settings(m);
  if (m->frame_interpolation_offered && !one_of(s.frame_interpolation_fps, {0, 90, 120, 144, 165, 240}))
    s.frame_interpolation_fps = 0;
  if (m->vsync_offered && (s.vsync < 1 || s.vsync > 3)) s.vsync = 1;
  if (m->language_count > 0) s.language = clampi(s.language, 0, m->language_count - 1);
  if (m->deadzone_offered) {
    // Rounds down to a step of five and then limits: 23 gives 20, and 58 gives 55 and then 50. The
    // second value follows the first, so both are equal from here on.
    s.deadzone[0] = clampi(5 * (s.deadzone[0] / 5), 0, 50);
    s.deadzone[1] = s.deadzone[0];
  }
  if (m->mouse_offered) {
    // A sensitivity of 0 or less is taken as a sign that the mouse was not set up yet. The whole
    // group then gets its defaults, the first player's source included; otherwise the sensitivity
    // alone is brought into range.
    if (s.mouse_sensitivity <= 0.0f) {
      s.source[0] = 1;
      s.mouse_enabled = 1;
      s.mouse_sensitivity = 0.06f;
      s.mouse_invert_x = 0;
      s.mouse_invert_y = 1;
      s.mouse_bind[0] = 0;
      s.mouse_bind[1] = 2;
      s.mouse_bind[2] = -1;
    } else {
      s.mouse_sensitivity = std::clamp(s.mouse_sensitivity, 0.01f, 0.5f);
    }
  }
  if (m->gyro_offered)
    s.gyro_sensitivity = s.gyro_sensitivity > 0.0f ? std::clamp(s.gyro_sensitivity, 0.25f, 4.0f) : 1.0f;
  if (p->widescreen_cells) s.ws_cells = s.ws_cells == 0 ? 8 : clampi(s.ws_cells, 1, 16);
}

// The file-name part of a name, compared to a fixed name ignoring case.
static bool file_name_is(const char *name, const char *fixed) {
  // Takes the later of the two separators, so "a/b\rom.cfg" compares as "rom.cfg"; with neither,
  // the whole name is compared.
  const char *slash = std::max(std::strrchr(name, '/'), std::strrchr(name, '\\'));
  return lps_streq_ci(slash ? slash + 1 : name, fixed);
}

// Looks for the media in a fixed order: the path handed in if it opens, then the files remembered
// in the sidecars, the game's own sidecar first.
static void choose_initial_media(LauncherModel *m, const char *current_path) {
  if (current_path && *current_path && lm_opens(current_path)) return launcher_model_set_rom(m, current_path);
  const char *sidecar = m->rom_sidecar_name && *m->rom_sidecar_name ? m->rom_sidecar_name : "rom.cfg";
  // A fixed name that equals the game's sidecar becomes null, so it is not looked up twice: with
  // "disc.cfg" as the sidecar, "rom.cfg" is the one left to try.
  const char *names[3] = {sidecar, file_name_is(sidecar, "rom.cfg") ? nullptr : "rom.cfg",
                          file_name_is(sidecar, "disc.cfg") ? nullptr : "disc.cfg"};
  char found[1024];
  for (const char *name : names)
    if (name && lm_try_cached_rom_name(name, found)) return launcher_model_set_rom(m, found);
  // Reached when nothing opens. The given path is set even so, which makes the model show its
  // name; an empty one leaves the model without media.
  launcher_model_set_rom(m, current_path);
}

// Builds the model from scratch. It has to come before the other operations, as several of them
// read m->profile without a test. The steps depend on their order: game data, settings, profile,
// what rests on the profile, media, BIOS status and at the end the decision about the setup.
void launcher_model_init(LauncherModel *m, const VarnLauncherCSettings *settings, const VarnLauncherCGameInfo *g,
                         const char *current_path) {
  if (!m) return;
  // Whatever the model held is overwritten, and the rest of the code relies on this zero state for
  // the fields it does not set.
  std::memset(static_cast<void *>(m), 0, sizeof *m);
  if (g) {
    copy_game_info(m, g);
  } else {
    m->title = "Unknown Game";
    m->region = "";
    m->max_players = 2;
    m->media_noun = "ROM";
    m->assist_pad_index = -1;
    m->fast_forward_min = m->fast_forward_max = 2;
    m->disc_selected = -1;
  }
  // The model works on a copy; the host's record is untouched, and launcher_model_commit hands the
  // result back.
  if (settings) m->settings = *settings;
  normalise_settings(m, g);

  m->profile = launcher_profile_choose(g);
  // The profile can lower the number of players but not raise it: 8 with a limit of 4 gives 4, and
  // 2 stays 2.
  if (m->profile->max_players > 0)
    m->max_players = m->max_players <= 0 ? 1 : std::min(m->max_players, m->profile->max_players);
  m->relay_flag = 1;
  // Worked out after the profile's limit has been applied, since max_players is its starting
  // value.
  m->room_max_players = launcher_model_netplay_room_max_players(m, 0);
  const VarnLauncherCNetplayCallbacks *np = m->netplay_callbacks;
  if (np && np->relay_preference) {
    const int32_t preference = np->relay_preference(np->user);
    // A negative answer means no preference and leaves the default of 1 in place.
    if (preference >= 0) m->relay_flag = preference != 0;
  }
  normalise_pads_and_display(m);
  launcher_model_refresh_mods(m);
  choose_initial_media(m, current_path);
  lm_inspect_memcard(m, 0);
  lm_inspect_memcard(m, 1);

  m->view = m->action = m->config_player = 0;
  m->setup_active = 0;
  m->setup_step = 1;
  m->toolchain_auto_download = 1;
  m->job_progress = -1.0f;
  // copy_game_info takes these hooks over whenever there is a setup host. Without the offer they
  // are withdrawn again, so that a hook alone does not bring in the toolchain.
  if (!g || !g->toolchain_offered) {
    m->toolchain_offered = 0;
    m->toolchain_is_ready = nullptr;
    m->ensure_toolchain = nullptr;
    m->toolchain_update_available = nullptr;
  }
  // Has to come before the decision below, which reads bios_ok and bios_needs_prepare.
  launcher_model_refresh_bios_status(m);
  if (g && g->open_lobby_at_start && m->netplay_enabled) {
    launcher_model_set_view(m, 3);
    if (np->lobby_open) m->lobby.connected = np->lobby_open(np->user) != 0;
  }
  if (m->setup_host_present)
    m->setup_active = (g && g->setup_required) || !m->media_loaded || !std::strcmp(m->size_text, "--") ||
                      (m->uses_bios && !m->bios_ok && !m->bios_needs_prepare);
  else  // without a setup host the wizard opens on a first run: nothing here can prepare a BIOS
    m->setup_active = g && g->setup_required && !m->bios_needs_prepare;
  // A non-zero offer means that g is not null, as the test above has cleared the flag otherwise; g
  // is used below on that ground.
  if (m->toolchain_offered) {
    m->toolchain_ready = m->toolchain_is_ready ? m->toolchain_is_ready() != 0 : 0;
    if (!m->toolchain_ready && g->toolchain_repair_note)
      if (const char *note = g->toolchain_repair_note()) lm_copy(m->job_message, note);
    // Updates are asked for once a toolchain is ready. The buffers start empty, so a version that
    // the callback leaves out does not replace the stored text.
    if (m->toolchain_ready && m->toolchain_update_available) {
      char installed[64] = {}, latest[64] = {};
      m->toolchain_update_pending = m->toolchain_update_available(installed, 64, latest, 64) != 0;
      if (installed[0]) lm_copy(m->toolchain_installed_version, installed);
      if (latest[0]) lm_copy(m->toolchain_latest_version, latest);
    }
    // Step 0 is for the toolchain and is shown if the setup is open and the toolchain is missing
    // or has an update waiting; otherwise the setup starts at step 1.
    m->setup_step = !m->setup_active || (m->toolchain_ready && !m->toolchain_update_pending) ? 1 : 0;
  } else {
    m->toolchain_ready = 1;
    m->setup_step = 1;
  }
  static const char *const kKeys[12] = {"Up", "Down", "Left", "Right", "X", "Z", "S", "A", "D", "C", "Enter", "RShift"};
  // The button count is held to 24 label rows. The first twelve get a default key, and the rest
  // start unbound, as do the second key and the pad.
  const int inputs = std::min(m->profile->pad_button_count, 24);
  for (int i = 0; i < inputs; i++) {
    lm_copy(m->key_label[i][0], i < 12 ? kKeys[i] : "(unbound)");
    lm_copy(m->key_label[i][1], "(unbound)");
    lm_copy(m->pad_label[i], "(unbound)");
  }
}

// Hands out the settings first, so they reach the caller even where the rest is skipped. The rest
// remembers the path of a cartridge for choose_initial_media to find at the next start.
void launcher_model_commit(LauncherModel *m, VarnLauncherCSettings *out) {
  if (!m) return;
  if (out) *out = m->settings;
  if (m->setup_host_present || m->disc_count > 1 || m->profile->media_kind == 1 || !m->media_path[0]) return;
  if (!lm_opens(m->media_path)) return;
  // A ROM that failed its check is not remembered, or it would come back at each start. Where
  // there is nothing to check against, being able to open it is enough.
  if (launcher_model_rom_check_available(m) && !launcher_model_rom_verified(m)) return;
  std::error_code ec;
  // The path is made absolute because the next start may have another working directory. The
  // length limit keeps it within the 1024 characters of the buffer in choose_initial_media.
  const std::string full = fs::absolute(m->media_path, ec).string();
  if (ec || full.size() >= 1023) return;
  const char *name = m->rom_sidecar_name && *m->rom_sidecar_name ? m->rom_sidecar_name : "rom.cfg";
  char at[1100];
  // Written to two places, the cache location if there is one and the program's own directory; a
  // failure of the first does not stop the second.
  if (lm_cache_candidate_path(nullptr, name, at, sizeof at)) plat_write_file_atomic(at, full + "\n", nullptr);
  lm_write_sidecar_in_dir(plat_exe_dir().c_str(), name, full.c_str());
}

static bool netplay_view(int v) { return v == 3 || v == 7 || v == 8 || v == 9; }

// Tells the host when the user enters netplay and when they are back at view 0. Going 0, 3, 7, 2,
// 0 sends one start, with view 3, and one end; the steps between send nothing.
void launcher_model_set_view(LauncherModel *m, int view) {
  if (!m || view < 0 || view > 9) return;
  if (netplay_view(view) && m->netplay_enabled && !m->netplay_view_notified) {
    // The flag is set before the callback, so a callback that changes the view itself does not
    // cause a second notice.
    m->netplay_view_notified = 1;
    if (m->netplay_view_changed) m->netplay_view_changed(1, view, 0);
  } else if (view == 0 && m->netplay_view_notified) {
    m->netplay_view_notified = 0;
    if (m->netplay_view_changed) m->netplay_view_changed(0, 0, 0);
  }
  // The connected state belongs to view 3 and is dropped on leaving it, even for another netplay
  // view.
  if (m->view == 3 && view != 3) m->lobby.connected = 0;
  m->view = view;
}

void launcher_model_open_config(LauncherModel *m, int player) {
  if (!m) return;
  // A player out of range opens the nearest one: 8 gives 7.
  m->config_player = clampi(player, 0, 7);
  m->view = 2;
}

// Starts from the game's own number of players and lets the callback replace it. An answer below 2
// is ignored, and the result stays within 2 to 8, so a game for one player still gets a room for
// two.
int launcher_model_netplay_room_max_players(LauncherModel *m, int f) {
  if (!m) return 2;
  int value = m->max_players > 0 ? m->max_players : 2;
  const VarnLauncherCNetplayCallbacks *np = m->netplay_callbacks;
  if (m->netplay_enabled && np && np->room_max_players) {
    const int32_t limit = np->room_max_players(np->user, f != 0);
    if (limit >= 2) value = limit;
  }
  return clampi(value, 2, 8);
}

void launcher_model_apply_internal_resolution_settings(LauncherModel *m) {
  if (!m || !m->internal_resolution_offered || !m->internal_resolution_values || m->internal_resolution_count <= 0)
    return;
  // A saved value stays if the host lists it; otherwise the first listed value takes its place.
  for (int i = 0; i < m->internal_resolution_count; i++)
    if (m->internal_resolution_values[i] == m->settings.internal_resolution) return;
  m->settings.internal_resolution = m->internal_resolution_values[0];
}

int launcher_model_normalize_texture_filter(LauncherModel *m, unsigned value) {
  // Without a list of values the filter is a plain switch, so 3 gives 1.
  if (!m || m->texture_filter_count <= 0) return value != 0;
  for (int i = 0; i < m->texture_filter_count; i++)
    if ((unsigned)m->texture_filter_values[i] == value) return (int)value;
  return m->texture_filter_values[0];
}

void launcher_model_apply_renderer_settings(LauncherModel *m) {
  if (!m || !m->renderer_offered) return;
  VarnLauncherCSettings &s = m->settings;
  if (m->renderer_ids && m->renderer_count > 0) {
    // The saved id decides, not the saved index, so the choice survives a list in another order.
    // An empty or unknown id gives entry 0, and index and id are then both rewritten to agree.
    int index = 0;
    for (int i = 0; i < m->renderer_count; i++)
      if (s.renderer_id[0] && m->renderer_ids[i] && !std::strcmp(m->renderer_ids[i], s.renderer_id)) {
        index = i;
        break;
      }
    s.renderer_index = index;
    lm_copy(s.renderer_id, m->renderer_ids[index]);
  } else if (m->renderer_labels && m->renderer_count > 0) {
    // With labels alone the index is the one thing to go by, so a valid one is kept. Otherwise the
    // first label that contains "OpenGL" is chosen, or entry 0 if there is none.
    if (s.renderer_index >= 0 && s.renderer_index < m->renderer_count) return;
    s.renderer_index = 0;
    for (int i = 0; i < m->renderer_count; i++)
      if (m->renderer_labels[i] && std::strstr(m->renderer_labels[i], "OpenGL")) {
        s.renderer_index = i;
        break;
      }
  } else {
    s.renderer_index = flag(s.renderer_index);
  }
}
