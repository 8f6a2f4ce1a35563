// The launcher's whole state for one visit: what the game offers (copied from the
// game-information record), the chosen console profile, the live settings record being
// edited, the chosen media and its identity, the BIOS and setup state and the views. The
// entry builds it with launcher_model_init and ends the visit with launcher_model_commit;
// the screens change it only through these operations. Every operation does nothing (or
// answers 0 or an empty text) for a null model.
#pragma once
#include <cstddef>
#include <cstdint>

#include "launcher/model/launcher_online_state.h"
#include "launcher/stores/launcher_system_profiles.h"
#include "runtime/frontend/launcher_records.h"

struct LauncherModel {
  // game texts and offers
  const char *title;
  const char *region;
  const char *system_name;
  const char *rom_sidecar_name;
  const char *media_noun;
  const char *system_id;
  const char *box_art_path;
  int32_t widescreen_offered, msu1_offered, solar_sensor_offered, in_game, hotkey_extra, integer_scale_offered,
      hd_pack_offered, zapper_offered;
  const char *msu1_help, *msu1_patch_path;
  int32_t msu1_offer_shown, msu1_offer_handled;
  int32_t has_sram;
  const char *sram_path;
  // the game password of a sibling port
  const char *password_bin_path, *password_text_path;
  int32_t password_record_offset, password_file_size;
  char password_text[128];
  // memory cards
  struct {
    uint16_t used_mask;
    int32_t formatted, inspected, created;
  } memcard[2];
  // game callbacks
  int32_t (*disc_verify)(const char *, VarnLauncherCDiscVerify *);
  int32_t (*memcard_inspect)(const char *, VarnLauncherCMemcard *);
  int32_t (*bios_verify)(const char *, VarnLauncherCBiosVerify *);
  int32_t (*bios_verify_for_media)(void *, const char *, const char *, VarnLauncherCBiosVerify *);
  void *bios_verify_user;
  int32_t no_setup_files;
  void (*persist_setup)(void *, const char *, const char *);
  void (*persist_setup_discs)(void *, const char *const *, int32_t, const char *);
  void *setup_user;
  // setup and jobs
  VarnLauncherJob prepare_disc, prepare_generate, rebuild, pgo_optimize, fmv_timing_optimize;
  int32_t (*bios_prepare)(const char *, char *, size_t, VarnLauncherProgress, void *);
  const char *bios_prepare_title, *bios_prepare_note, *bios_prepare_button, *bios_prepare_progress_text,
      *bios_prepare_done_text;
  const char *prepare_disc_label, *prepare_disc_note, *generate_label, *generate_progress_text, *generate_done_text;
  const char *rebuild_progress_text, *rebuild_done_text, *pgo_progress_text, *pgo_done_text, *fmv_timing_progress_text,
      *fmv_timing_done_text;
  int32_t generate_offered, rebuild_after_prepare, rebuild_relaunches, build_required, toolchain_offered;
  int32_t (*toolchain_is_ready)(void);
  int32_t (*ensure_toolchain)(int32_t, const char *, char *, size_t, VarnLauncherProgress, void *);
  int32_t (*toolchain_update_available)(char *, size_t, char *, size_t);
  char relaunch_exe[512];
  // accessory paks
  int32_t pak_port_count;
  int32_t (*tpak_inspect)(const char *, const char *, uint8_t[152]);
  uint8_t tpak_result[4][152];
  int32_t tpak_valid[4];
  // game option lists
  const char *const *audio_devices;
  int32_t audio_device_count;
  const char *const *renderer_labels;
  int32_t renderer_count;
  const char *const *renderer_ids;
  const char *renderer_note;
  const char *const *internal_resolution_labels;
  const int32_t *internal_resolution_values;
  int32_t internal_resolution_count;
  const char *internal_resolution_note;
  int32_t dynamic_resolution_offered, render_pipeline_offered;
  int32_t quality_mask, quality_detected;
  const char *quality_hardware_text, *quality_reason_text;
  int32_t (*quality_apply)(int32_t, VarnLauncherCSettings *);
  int32_t (*quality_redetect)(void);
  // online play and mods
  int32_t bindings_hidden, mouse_offered, gyro_offered, scaling_filter_offered, affine_filter_offered,
      frame_blend_offered, run_ahead_offered, shader_offered;
  int32_t netplay_enabled, netplay_view_notified;
  void (*netplay_view_changed)(int32_t, int32_t, int32_t);
  const char *const *netplay_variants;
  int32_t netplay_variant_count;
  int32_t setup_host_present;
  const VarnLauncherCNetplayCallbacks *netplay_callbacks;
  const VarnLauncherCModProvider *mod_provider;
  // The provider's records as last fetched (launcher_model_refresh_mods): the counts the
  // provider reported and as many records as the arrays hold.
  struct {
    int32_t package_count, feature_count, kept_packages, kept_features;
    VarnLauncherCModPackage packages[32];
    VarnLauncherCModFeature features[64];
  } mods;
  char status_line[256];
  // the mods view: its search text, the selected package and feature, the page (0
  // features, 1 installed packages)
  char mods_search[96];
  int32_t mods_selected_package, mods_selected_feature, mods_page;
  int32_t rom_patch_offered;
  const char *rom_patch_note, *rom_patch_cache_dir, *rom_patch_expected_sha1;
  int32_t relay_flag;
  int32_t room_max_players;
  // offered options
  const char *const *aspect_labels;
  int32_t aspect_count;
  const char *aspect_row_label, *aspect_row_tooltip;
  int32_t aspect_experimental;
  int32_t adaptive_view_offered;
  const char *const *display_layout_labels;
  int32_t display_layout_count;
  int32_t assist_global;
  const char *assist_note, *credits_text;
  int32_t binds_in_settings;
  const char *const *assist_labels;
  int32_t assist_count;
  int32_t assist_pad_index;  // -1 none
  int32_t assist_key_defaults[8], assist_pad_defaults[8];
  int32_t has_assist_defaults;
  int32_t fast_forward_min, fast_forward_max;
  int32_t virtual_stylus_offered;
  int32_t max_players;  // 1..8
  uint32_t rom_crc32;
  int32_t has_rom_crc32;
  const uint8_t (*rom_sha256)[32];
  int64_t rom_sha256_count;
  const char *const *rom_sha1;
  int64_t rom_sha1_count;
  const VarnLauncherCRomEntry *accepted_roms;
  int32_t accepted_rom_count;
  const char *rom_mismatch_note;
  int32_t (*rom_lookup)(void *, const uint8_t *, size_t, char *, size_t);
  void *rom_lookup_user;
  int32_t pad_modes_offered, pad_mode_choice_offered, pad_mode_fixed, tpak_layout, aspect_mask;
  int32_t window_size_offered, renderer_offered, internal_resolution_offered, antialiasing_offered,
      texture_filter_offered, screen_kind_offered, frame_interpolation_offered, spu_hq_offered, skip_fmv_offered,
      perspective_texturing_offered, rewind_offered, vsync_offered, uses_bios;
  const char *const *texture_filter_labels;
  const int32_t *texture_filter_values;
  int32_t texture_filter_count;
  int32_t fmv_filter_offered, scanlines_offered, deadzone_offered, identity_offered;
  const char *identity_note;
  const char *const *picker_patterns;
  int32_t picker_pattern_count;
  const char *picker_description;
  const char *bios_name;
  const char *const *bios_picker_patterns;
  int32_t bios_picker_pattern_count;
  const char *bios_picker_description;
  const char *const *languages;
  int32_t language_count;
  const LauncherSystemProfile *profile;
  // media
  int32_t media_loaded;
  char media_path[512];
  char media_sha1[41];
  char file_name[128];
  char size_text[48];
  int32_t crc_match, sha256_match, sha1_match;
  int32_t identity_status;  // 0..6, see launcher_model_rom_headline
  char sha256_text[65];
  char crc32_text[9];
  char identified_as[128];
  char identity_message[1024];
  char effective_path[512];  // the prepared patched ROM in the cache, when one is
  char effective_sha1[41];
  char patch_status[256];  // the outcome of the last patch step
  char notice[1024];  // room for a message that names a long path
  // discs
  const VarnLauncherCDisc *discs;
  int32_t disc_count;     // 0..8
  int32_t disc_selected;  // -1 none
  char disc_path[8][512];
  char disc_label[8][32];
  VarnLauncherCDiscVerify disc_identity;
  // Why the disc check's verdict does not do for online play ("" when it does, or when
  // no disc has been checked).
  char netplay_disc_refusal[160];
  // settings
  VarnLauncherCSettings settings;
  VarnLauncherCSettings defaults;
  int32_t defaults_available;
  int32_t settings_file_supported;
  int32_t restore_prompt, skip_prompt;
  VarnLauncherCSettings quality_snapshot;
  int32_t quality_snapshot_taken;
  // views
  int32_t view;    // 0..9
  int32_t action;  // 1 play, 2 closed, 3 play after relaunch
  int32_t config_player;
  // BIOS and setup
  int32_t setup_active, setup_step, setup_job_done;
  int32_t toolchain_ready, toolchain_update_pending, toolchain_update_skipped;
  char toolchain_installed_version[64], toolchain_latest_version[64];
  int32_t toolchain_auto_download;
  char toolchain_zip_path[512];
  int32_t bios_ok, bios_recognized, bios_needs_prepare, bios_built_in, bios_rejected;
  char bios_message[256];
  int32_t bios_confirm_prompt, bios_provisional, regen_from_setup, bios_play_prompt;
  char pending_bios_path[512], previous_bios_path[512];
  // background job
  int32_t job_running;
  int32_t pgo_prompt, fmv_timing_prompt;
  float job_phase, job_progress;
  char job_title[128];
  char job_message[256];
  // online-play view state (dormant: no online-play table in this program)
  LauncherOnlineState lobby;
  // bind texts
  char key_label[24][2][32];
  char pad_label[24][32];
  char hotkey_label[18][32];
  char pad_name[8][64];  // the display name of each player's gamepad
  // controller sources and the bind capture (controller_sources.h)
  uint32_t pad_instance_id[8];  // each player's gamepad instance, 0 none
  int32_t capture_active, capture_index, capture_slot, capture_from_pad, capture_assist, capture_mouse_ok;
  int32_t map_all_active, map_all_step, map_all_from_pad;
  int32_t hotkey_capture_active, hotkey_capture_index;
  int32_t camera_capture_active, camera_capture_index;
  char camera_label[12][32];  // the NES camera keys
  int32_t zapper_mouse_on, zapper_crosshair_on;  // the NES light gun: aimed with the mouse, crosshair drawn
  // The host hotkey (0..17) each assist action is, -1 for none: the controller view's
  // keyboard column and the hotkeys panel then show and bind the one key map.
  int32_t assist_hotkeys[8];
};

void launcher_model_init(LauncherModel *model, const VarnLauncherCSettings *settings,
                         const VarnLauncherCGameInfo *game_info, const char *current_path);
// Copies the live settings into `out` (when given) and remembers the media.
void launcher_model_commit(LauncherModel *model, VarnLauncherCSettings *out);
void launcher_model_set_view(LauncherModel *model, int view);
void launcher_model_open_config(LauncherModel *model, int player);
int launcher_model_netplay_room_max_players(LauncherModel *model, int flag);
void launcher_model_apply_internal_resolution_settings(LauncherModel *model);
int launcher_model_normalize_texture_filter(LauncherModel *model, unsigned value);
void launcher_model_apply_renderer_settings(LauncherModel *model);
