// The launcher's flat interface records: the game-information record the program entry
// fills and the launcher only reads, the settings record the launcher edits and hands
// back (fixed size), and their companions (disc roster entry, disc, BIOS and memory-card
// check results, known cartridge images, the online-play launch block and table). Texts
// are NUL-terminated UTF-8 that stay valid while the launcher runs; callback slots may be
// empty. The launcher library sits above the frontend, so the frontend reaches it only
// through the slot at the end of this file, which the launcher fills at start-up.
#pragma once
#include <cstddef>
#include <cstdint>

#include "runtime/mods/mod_provider.h"

extern "C" {

// One entry of the disc roster.
struct VarnLauncherCDisc {
  int32_t number;     // below 1: index + 1
  const char *label;  // null: "Disc %d"
  const char *path;   // the disc's default path
};

// A disc check's result, zeroed by the launcher before each call.
struct VarnLauncherCDiscVerify {
  char serial[16];
  char region[8];
  int32_t recognized;
  int32_t status;  // 0 not checked, 1 accepted, 2 accepted with a warning, 3 not accepted
  int32_t track_count;
  int32_t tracks_ok;
  char fingerprint[65];
  char message[160];
  char reserved[272 - 16 - 8 - 16 - 65 - 160];
};
static_assert(sizeof(VarnLauncherCDiscVerify) == 272, "the disc check record has a fixed size");

// A BIOS check's result, zeroed before each call.
struct VarnLauncherCBiosVerify {
  uint32_t usable;
  uint32_t crc_mismatch;  // the image is not the dump this build expects
  char message[160];
  uint32_t prepare_available;  // an action (preparing it, regenerating the build) can make it usable
  uint32_t reserved;
};
static_assert(sizeof(VarnLauncherCBiosVerify) == 176, "the BIOS check record has a fixed size");

// A memory card's summary, zeroed before the call.
struct VarnLauncherCMemcard {
  int32_t formatted;
  int32_t used_count;  // not read by the launcher
  uint8_t block_used[15];
  uint8_t reserved;
};
static_assert(sizeof(VarnLauncherCMemcard) == 24, "the memory-card record has a fixed size");

// One known cartridge image.
struct VarnLauncherCRomEntry {
  const char *name;
  const char *sha256;  // hexadecimal texts, each may be null
  const char *sha1;
  const char *crc32;
  int32_t required;  // counts as "the supported ROM"
  const char *note;
};

// An online-play session to start; a block the launcher zeroes, has filled and copies.
struct VarnLauncherCNetplayLaunch {
  int32_t valid;
  int32_t slot;
  uint8_t opaque[132];
  uint32_t session;  // at byte 140
  uint8_t tail[104];
};
static_assert(sizeof(VarnLauncherCNetplayLaunch) == 248 && offsetof(VarnLauncherCNetplayLaunch, session) == 140,
              "the launch block has a fixed layout");

// The records the online-play table fills for the launcher's lobby views.
struct VarnLauncherCNetplayLobbyEntry {
  char id[96];  // "lan:" + address for a LAN or direct lobby
  char name[96];
  int32_t room_size;
  int32_t password_protected;
  int32_t players, spectators, spectator_seats, latency_ms, latency_estimated, link_mode;
  char host_country[4];
};
struct VarnLauncherCNetplayAddress {
  char address[64];
  char label[64];
};
struct VarnLauncherCNetplayMember {
  int32_t slot;
  char name[64];
  char account_id[40];
  int32_t ready, host, latency_ms, local, bios_known, has_scph_dump, uses_openbios, spectator, card_capable, has_card,
      card_offered;
  char country[4];
  int32_t mod_state_known, missing_mods, missing_files;
  char files_needed[256];  // "package/feature" items separated by ";"
};
struct VarnLauncherCNetplayPlanEntry {
  char package_id[96];
  char version[32];
  char display_name[64];
  int32_t installed;
  char note[96];
  int32_t built_in;
  char host_runs[192];  // lines separated by line feeds
  char features[192];   // feature ids separated by ","
};
struct VarnLauncherCNetplayOnlinePlayer {
  char name[64];
  char account_id[40];
  char country[4];
  int32_t local;
  int32_t where;  // 0 browsing, 1 in a lobby, 2 hosting
};
struct VarnLauncherCNetplayMatchOffer {
  char opponent[64];
  char opponent_account[40];
  char country[4];
  char queue[64];
  int32_t latency_ms;    // negative: unknown
  int32_t seconds_left;  // until the offer declines itself
  int32_t accepted;      // this launcher accepted; waiting for the opponent
};
struct VarnLauncherCNetplayChatLine {
  char sender[64];
  char message_id[40];
  char account_id[40];
  char text[256];
  int32_t own, system, sequence;
};

struct VarnLauncherCSettings;

// The online-play table; this program passes none.
struct VarnLauncherCNetplayCallbacks {
  void *user;
  const char *(*account_label)(void *user);
  const char *(*default_player_name)(void *user);
  int32_t (*lobby_open)(void *user);
  void (*launch_accepted)(void *user);
  int32_t (*fill_launch)(void *user, VarnLauncherCNetplayLaunch *out);
  const char *(*last_error)(void *user);
  int32_t (*room_limit)(void *user);
  int32_t (*relay_available)(void *user);
  int32_t (*room_max_players)(void *user, int32_t flag);
  int32_t (*relay_preference)(void *user);
  int32_t (*accept_launch_record)(void *user, const char *record, char *error, size_t error_size);
  // The lobby browser and rooms (the launcher's online views): any slot may be null.
  const char *(*lobby_server_text)(void *user);
  void (*set_lobby_server)(void *user, const char *url);
  void (*lobby_connect)(void *user);
  int32_t (*lobby_is_connected)(void *user);
  int32_t (*lobby_is_connecting)(void *user);
  void (*poll)(void *user);
  void (*set_player_name)(void *user, const char *name);
  int32_t (*request_lobby_list)(void *user);
  int32_t (*lobby_count)(void *user);
  int32_t (*get_lobby_entry)(void *user, int32_t index, VarnLauncherCNetplayLobbyEntry *out);
  int32_t (*local_address)(void *user, char *buffer, size_t size);
  int32_t (*public_address)(void *user, char *buffer, size_t size);
  // 0 when the room was created (joined), other values a failure.
  // kind: 0 standard, 1 ZIV-Ivor (two linked consoles); spectators: seats on top of the players.
  int32_t (*host_lobby)(void *user, const char *name, const char *password, const char *bind, int32_t max_players,
                        int32_t kind, int32_t spectators);
  int32_t (*join_lobby)(void *user, const VarnLauncherCNetplayLobbyEntry *entry, const char *password,
                        const char *guest_bind);
  void (*leave_lobby)(void *user);
  int32_t (*in_lobby)(void *user);
  int32_t (*is_host)(void *user);
  int32_t (*member_count)(void *user);
  int32_t (*get_member)(void *user, int32_t index, VarnLauncherCNetplayMember *out);
  int32_t (*host_move_member)(void *user, int32_t from_slot, int32_t to_slot);
  int32_t (*start_match)(void *user, const VarnLauncherCSettings *settings);  // nonzero when started
  int32_t (*launch_requested)(void *user);
  void (*launch_consumed)(void *user);
  int32_t (*get_launch)(void *user, VarnLauncherCNetplayLaunch *out);
  int32_t (*enumerate_local_addresses)(void *user, int32_t index, VarnLauncherCNetplayAddress *out);
  int32_t (*kick_member)(void *user, int32_t slot);
  void (*clear_error)(void *user);
  int32_t (*input_delay)(void *user);
  void (*set_input_delay)(void *user, int32_t frames);
  int32_t (*room_seats)(void *user);  // player seats of the current room
  void (*set_rollback)(void *user, int32_t on);
  int32_t (*rollback_enabled)(void *user);
  void (*set_input_prediction_window)(void *user, int32_t prediction, int32_t window);
  int32_t (*input_prediction)(void *user);
  void (*set_input_prediction)(void *user, int32_t frames);
  int32_t (*multitap_analog)(void *user);
  void (*set_multitap_analog)(void *user, int32_t on);
  int32_t (*cancel_downloads_on_start)(void *user);
  void (*set_cancel_downloads_on_start)(void *user, int32_t on);
  void (*cancel_downloads)(void *user);
  int32_t (*download_all_progress)(void *user);
  int32_t (*transfer_error)(void *user, char *buffer, size_t size);
  int32_t (*link_mode)(void *user);
  int32_t (*link_mode_state)(void *user);
  void (*mods_changed)(void *user);
  int32_t (*plan_count)(void *user);
  int32_t (*get_plan_entry)(void *user, int32_t index, VarnLauncherCNetplayPlanEntry *out);
  int32_t (*plan_missing_count)(void *user);
  int32_t (*download_all)(void *user);
  int32_t (*downloads_supported)(void *user);
  int32_t (*download_entry)(void *user, int32_t index);
  int32_t (*entry_progress)(void *user, int32_t index);
  int32_t (*take_seat)(void *user, int32_t slot);
  int32_t (*request_swap)(void *user, int32_t slot);
  int32_t (*incoming_swap)(void *user, char *name, size_t size, int32_t *requester_slot);
  void (*answer_swap)(void *user, int32_t accept);
  int32_t (*swap_result)(void *user);
  void (*clear_swap_result)(void *user);
  int32_t (*spectators_enabled)(void *user);
  int32_t (*spectator_count)(void *user);
  int32_t (*spectator_base)(void *user, int32_t which);
  void (*set_local_card)(void *user, int32_t has_card, int32_t offer);
  int32_t (*guest_cards_allowed)(void *user);
  void (*set_guest_cards_allowed)(void *user, int32_t allow);
  int32_t (*chat_send)(void *user, const char *text);
  int32_t (*chat_count)(void *user);
  int32_t (*chat_get)(void *user, int32_t index, VarnLauncherCNetplayChatLine *out);
  int32_t (*host_spectate_allowed)(void *user);
  int32_t (*signin_state)(void *user);
  const char *(*account_name)(void *user);
  int32_t (*report_message)(void *user, const char *message_id, const char *reason, const char *note);  // 0 sent
  void (*set_blocked_list)(void *user, const char *ids);
  void (*lan_scan)(void *user, int32_t on);
  int32_t (*automatch_queue_count)(void *user);
  int32_t (*automatch_join)(void *user, const char *queue);
  void (*automatch_leave)(void *user);
  const char *(*matchmaking_status)(void *user);
  int32_t (*connection_type_count)(void *user);
  const char *(*connection_type_name)(void *user, int32_t index, int32_t *id);
  int32_t (*connection_type)(void *user);
  void (*set_connection_type)(void *user, int32_t id);
  int32_t (*match_relay_text)(void *user, char *buffer, size_t size);
  void (*set_local_ready)(void *user, int32_t ready);
  int32_t (*uses_ice)(void *user);
  int32_t (*online_player_count)(void *user);
  int32_t (*get_online_player)(void *user, int32_t index, VarnLauncherCNetplayOnlinePlayer *out);
  int32_t (*server_chat_send)(void *user, const char *text);
  int32_t (*server_chat_count)(void *user);
  int32_t (*server_chat_get)(void *user, int32_t index, VarnLauncherCNetplayChatLine *out);
  int32_t (*signin_offered)(void *user);
  int32_t (*start_signin)(void *user);  // nonzero when the browser was opened
  void (*signout)(void *user);
  const char *(*signin_error)(void *user);
  int32_t (*automatch_queued)(void *user);
  int32_t (*automatch_waiting)(void *user);
  int32_t (*automatch_queued_seconds)(void *user);
  int32_t (*automatch_queue)(void *user, int32_t index, char *name, size_t size, int32_t *held);
  int32_t (*match_offer)(void *user, VarnLauncherCNetplayMatchOffer *out);
  void (*match_accept)(void *user);
  void (*match_decline)(void *user);
};


struct VarnLauncherCSettings;

typedef void (*VarnLauncherProgress)(void *user, float fraction, const char *text);
typedef int32_t (*VarnLauncherJob)(const char *input, char *out, size_t out_size, char *error, size_t error_size,
                                   VarnLauncherProgress progress, void *user);

// What the launcher knows of the game. Flags are 0/1; a list goes with its count.
struct VarnLauncherCGameInfo {
  const char *title;
  const char *region;
  uint32_t rom_crc32;
  int32_t has_rom_crc32;
  const uint8_t (*rom_sha256)[32];
  int64_t rom_sha256_count;
  const char *const *rom_sha1;
  int64_t rom_sha1_count;
  int32_t widescreen_offered;
  int32_t max_players;  // 0: 2
  int32_t msu1_offered;
  const char *msu1_help;
  const char *msu1_patch_path;
  const char *sram_path;
  const char *system_name;
  const char *system_id;
  const char *config_path;
  const char *keybinds_path;
  int32_t pad_modes_offered;
  int32_t pad_mode_choice_offered;
  int32_t pad_mode_fixed;
  int32_t tpak_layout;
  int32_t aspect_mask;
  int32_t window_size_offered, renderer_offered, internal_resolution_offered, antialiasing_offered,
      texture_filter_offered, screen_kind_offered, frame_interpolation_offered, spu_hq_offered, skip_fmv_offered;
  int32_t uses_bios;
  int32_t deadzone_offered;
  const char *media_noun;
  const char *const *languages;
  int32_t language_count;
  int32_t (*disc_verify)(const char *path, VarnLauncherCDiscVerify *out);
  int32_t (*memcard_inspect)(const char *path, VarnLauncherCMemcard *out);
  const char *box_art_path;
  const char *const *aspect_labels;
  int32_t aspect_count;
  int32_t aspect_experimental;
  const char *const *audio_devices;
  int32_t audio_device_count;
  const char *const *renderer_labels;
  int32_t renderer_count;
  const char *const *renderer_ids;
  const char *renderer_note;
  int32_t pak_port_count;
  int32_t (*tpak_inspect)(const char *rom, const char *save, uint8_t result[152]);
  int32_t bindings_hidden;
  int32_t mouse_offered;
  int32_t integer_scale_offered, hd_pack_offered;
  const char *password_bin_path, *password_bin_label, *password_text_path, *password_text_label;
  int32_t password_record_offset, password_file_size;
  int32_t zapper_offered;
  int32_t solar_sensor_offered;
  int32_t adaptive_view_offered;
  int32_t netplay_offered;
  const VarnLauncherCNetplayCallbacks *netplay_callbacks;
  int32_t open_lobby_at_start;
  const char *lobby_join_target;
  int32_t setup_required;
  int32_t (*bios_verify)(const char *path, VarnLauncherCBiosVerify *out);
  VarnLauncherJob prepare_disc;
  const char *prepare_disc_label, *prepare_disc_note;
  const char *rom_sidecar_name;
  void (*persist_setup)(void *user, const char *media_path, const char *bios_path);
  void *setup_user;
  const VarnLauncherCModProvider *mod_provider;
  int32_t gyro_offered, scaling_filter_offered, affine_filter_offered;
  const char *const *display_layout_labels;
  int32_t display_layout_count;
  int32_t generate_offered;
  const char *generate_label, *generate_progress_text, *generate_done_text;
  VarnLauncherJob prepare_generate;
  VarnLauncherJob rebuild;
  int32_t rebuild_after_prepare, rebuild_relaunches;
  const char *rebuild_progress_text, *rebuild_done_text;
  VarnLauncherJob pgo_optimize;
  const char *pgo_progress_text, *pgo_done_text;
  VarnLauncherJob fmv_timing_optimize;
  const char *fmv_timing_progress_text, *fmv_timing_done_text;
  int32_t build_required;
  int32_t toolchain_offered;
  int32_t (*toolchain_is_ready)(void);
  int32_t (*ensure_toolchain)(int32_t mode, const char *archive, char *error, size_t error_size,
                              VarnLauncherProgress progress, void *user);
  int32_t perspective_texturing_offered, rewind_offered, vsync_offered;
  int32_t setup_host_present;
  int32_t (*toolchain_update_available)(char *installed, size_t installed_size, char *latest, size_t latest_size);
  const char *(*toolchain_repair_note)(void);
  const char *aspect_row_label, *aspect_row_tooltip;
  const VarnLauncherCSettings *settings_defaults;
  int32_t assist_global;
  const char *assist_note;
  const char *credits_text;
  int32_t binds_in_settings;
  const char *const *assist_labels;
  int32_t assist_count;
  int32_t identity_offered;
  const char *identity_note;
  int32_t shader_offered, fmv_filter_offered;
  const int32_t *assist_key_defaults, *assist_pad_defaults;  // 8 entries each
  // Per assist action: the host hotkey (0..17, the [KeyMap] keys' order) it is, -1 none;
  // the launcher then shows and binds that action's key in the one key map.
  const int32_t *assist_hotkeys;
  int32_t fast_forward_min, fast_forward_max;
  int32_t rom_patch_offered;
  const char *rom_patch_note, *rom_patch_cache_dir, *rom_patch_expected_sha1;
  const VarnLauncherCDisc *discs;
  int32_t disc_count;
  const char *window_icon_path;
  void (*persist_setup_discs)(void *user, const char *const *paths, int32_t count, const char *bios_path);
  int32_t virtual_stylus_offered;
  int32_t frame_blend_offered, run_ahead_offered;
  int32_t aspect_ratio_offered;
  int32_t in_game;
  int32_t hotkey_extra;
  int32_t scanlines_offered;
  const char *const *netplay_variants;
  int32_t netplay_variant_count;
  const char *const *picker_patterns;
  int32_t picker_pattern_count;
  const char *picker_description;
  const char *bios_name;
  const char *const *bios_picker_patterns;
  int32_t bios_picker_pattern_count;
  const char *bios_picker_description;
  int32_t (*bios_verify_for_media)(void *user, const char *bios_path, const char *media_path,
                                   VarnLauncherCBiosVerify *out);
  void *bios_verify_user;
  int32_t no_setup_files;
  const char *const *internal_resolution_labels;
  const int32_t *internal_resolution_values;
  int32_t internal_resolution_count;
  const char *internal_resolution_note;
  int32_t dynamic_resolution_offered, render_pipeline_offered;
  void (*netplay_view_changed)(int32_t entered, int32_t view, int32_t flag);
  int32_t (*bios_prepare)(const char *path, char *error, size_t error_size, VarnLauncherProgress progress, void *user);
  const char *bios_prepare_title, *bios_prepare_note, *bios_prepare_button, *bios_prepare_progress_text,
      *bios_prepare_done_text;
  int32_t assist_pad_player;  // 1-based; 0 none
  int32_t quality_mask, quality_detected;
  const char *quality_hardware_text, *quality_reason_text;
  int32_t (*quality_apply)(int32_t tier, VarnLauncherCSettings *settings);
  int32_t (*quality_redetect)(void);
  const char *const *texture_filter_labels;
  const int32_t *texture_filter_values;
  int32_t texture_filter_count;
  const VarnLauncherCRomEntry *accepted_roms;
  int32_t accepted_rom_count;
  const char *rom_mismatch_note;
  int32_t (*rom_lookup)(void *user, const uint8_t *data, size_t size, char *name, size_t name_size);
  void *rom_lookup_user;
};

// The settings the launcher edits: filled by the caller, copied back on return.
struct VarnLauncherCSettings {
  int32_t output_method;  // 0 plain window, 1 software, 2 OpenGL
  int32_t window_scale;
  int32_t fullscreen;  // 0 off, 1 borderless, 2 exclusive
  int32_t ignore_aspect_ratio, linear_filtering, widescreen;
  int32_t enable_audio, frequency, volume;
  int32_t source[8];  // 0 none, 1 keyboard, 2 gamepad
  int32_t deadzone[8];
  int32_t skip_launcher;
  int32_t msu1_enabled;
  char msu1_dir[512];
  int32_t pad_mode[8];
  int32_t aspect_ratio;
  int32_t window_width;
  int32_t renderer_index;
  int32_t supersampling, antialiasing, texture_filter, screen_kind;
  int32_t frame_interpolation, frame_interpolation_fps;
  int32_t spu_hq, auto_skip_fmv, turbo_loads, language;
  char bios_path[512];
  char memcard_path[2][512];
  int32_t memcard_inserted[2];  // negative: removed
  char audio_device[128];
  char tpak_rom[4][512], tpak_save[4][512];
  int32_t tpak_enabled[4];
  int32_t mouse_enabled;
  float mouse_sensitivity;
  int32_t mouse_invert_x, mouse_invert_y;
  int32_t mouse_bind[3];
  int32_t integer_scale;
  int32_t hdpack_enabled;
  char hdpack_dir[512];
  int32_t ws_cells;
  int32_t adaptive_view;
  char player_name[64];
  VarnLauncherCNetplayLaunch netplay_launch;
  char gamepad_guid[8][40];
  float gyro_sensitivity;
  int32_t sharp_fractional, affine_filter;
  char solar_zip[16];
  char solar_country[8];
  int32_t solar_source, solar_manual_step, solar_full_sun;
  int32_t display_layout, geometry_correction, perspective_texturing;
  int32_t multitap, multitap_analog;
  int32_t assist_tools_enabled;
  int32_t key_binds[8][24];
  int32_t pad_binds[8][24];
  int32_t fast_forward_speed;
  int32_t assist_key_binds[8], assist_pad_binds[8];
  int32_t rewind_depth, rewind_interval;
  char identity_name[64];
  char shader_path[512];
  int32_t fmv_filter, vsync;
  int32_t rom_patch_enabled;
  char rom_patch_path[512], rom_patch_source[512];
  char rom_patch_sha1[41];
  char rom_patch_crc32[9];
  int32_t rewind;
  int32_t disc_selected;  // the roster's disc number; 0 none
  int32_t virtual_stylus;
  int32_t frame_blend, run_ahead;
  char renderer_id[64];
  int32_t pad_instance[8];
  int32_t scanlines, scanline_strength;
  int32_t netplay_variant;
  int32_t internal_resolution;
  int32_t zapper_mouse, zapper_crosshair;
  int32_t dynamic_resolution, dynamic_resolution_min, render_thread, present_thread, frame_generation;
  int32_t quality_preset, quality_last_tier;
  int32_t reserved;
};
static_assert(sizeof(VarnLauncherCSettings) == 11196, "the settings record has a fixed size");

}  // extern "C"

// The launcher's entry points as the frontend reaches them; the launcher library fills
// the slot at start-up (the program's main does it), and an empty slot means a build
// without a launcher.
struct LauncherEntry {
  int (*run_window)(const char *title, VarnLauncherCSettings *settings, const VarnLauncherCGameInfo *game_info,
                    const char *reserved, const char *current_path, char *out_path, size_t out_size);
  void (*set_preserve_sdl)(int preserve);
  // The path the last visit that ended with 3 recorded for the relaunch: 1 with it in buffer.
  int (*relaunch_exe)(char *buffer, size_t size);
  // The settings of the last visit as the launcher opened on them, normalised as it
  // shows them: 1 with them in *out. What differs from them is what the user changed.
  int (*opened_settings)(VarnLauncherCSettings *out);
};
void launcher_entry_register(const LauncherEntry *entry);
const LauncherEntry *launcher_entry();
