// The game's own configuration (game.toml) as one plain value record, its loader, the
// instruction-site rules the loader applies, the quality preset keys and the
// code-generation configuration fingerprint.
#pragma once
#include <array>
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "runtime/config/runtime_config.h"

namespace PSXVarnV4 {

// One instruction correction of [[varniler.patch]], applied before code generation.
struct DadaveraPatch {
  std::string id;
  uint32_t address = 0;  // as written; a multiple of 4
  uint32_t expected = 0;
  uint32_t replacement = 0;
  std::string note;
  bool operator==(const DadaveraPatch &) const = default;
};

// An ALU instruction reading a draw distance from `reg`, clamped to `max` when enabled.
struct DrawDistanceClampSite {
  uint32_t address = 0;
  uint32_t expected = 0;
  int32_t reg = 0;
  int32_t max = 0;
  bool operator==(const DrawDistanceClampSite &) const = default;
};

// An instruction whose 16-bit immediate mods may replace by one of `values`.
struct ModImmediateSite {
  uint32_t address = 0;
  uint32_t expected = 0;
  int32_t group = 0;
  std::vector<uint16_t> values;  // 1..15
  bool operator==(const ModImmediateSite &) const = default;
};

// A tier of [quality]: the game's runtime record with the tier's [video] keys over it.
struct QualityPreset {
  std::string tier;  // "low", "medium", "high" or "ultra"
  RuntimeConfig config;
  std::vector<std::string> keys;  // in file order
  bool operator==(const QualityPreset &) const = default;
};

struct WidescreenSignedBoundSite {
  uint32_t address = 0;
  uint32_t expected = 0;
  bool operator==(const WidescreenSignedBoundSite &) const = default;
};

// A HUD strip's submission function: the packet whose node header it is handed in a0 is
// repeated as tiles `period` apart (each `tile_width` wide) across the widened view about
// screen x `anchor`.
struct WidescreenTiledStrip {
  uint32_t func = 0;
  int32_t anchor = 0, period = 0, tile_width = 0;
  bool operator==(const WidescreenTiledStrip &) const = default;
};

// A margin-filling submission function: its packet's rectangle clears ("reveal_clear"),
// repeats every `period` columns into ("repeat"), or its screen mask's colour fills
// ("screen_mask") the native-wide margins beside it; or its rectangle, a copy of the
// shown picture, copies the shown picture's margins beside it too ("feedback").
struct WidescreenMarginFill {
  uint32_t func = 0;
  std::string kind;
  int32_t period = 0;
  bool operator==(const WidescreenMarginFill &) const = default;
};

struct WidescreenCullKeepSite {
  uint32_t address = 0;
  uint32_t expected = 0;
  int32_t result = 0;
  bool operator==(const WidescreenCullKeepSite &) const = default;
};

struct WidescreenCullScaleSite {
  uint32_t address = 0;
  uint32_t expected = 0;
  uint32_t operand = 0;  // 0 rs, 1 rt
  int32_t half_extent = 0;
  bool operator==(const WidescreenCullScaleSite &) const = default;
};

struct WidescreenAngleSite {
  uint32_t address = 0;
  uint32_t expected = 0;
  bool operator==(const WidescreenAngleSite &) const = default;
};

struct WidescreenMaskedRejectSite {
  uint32_t address = 0;
  uint32_t expected = 0;
  uint32_t reject_mask = 0;
  bool operator==(const WidescreenMaskedRejectSite &) const = default;
};

struct WidescreenAspectConeSite {
  uint32_t address = 0;
  uint32_t expected = 0;
  int32_t cosine_threshold = 0;
  uint32_t object_reg = 0;
  uint32_t x_reg = 0;
  uint32_t z_reg = 0;
  uint32_t y_reg = 0;
  bool queue_guard = true;
  bool operator==(const WidescreenAspectConeSite &) const = default;
};

struct WidescreenAspectCone {
  std::vector<WidescreenAspectConeSite> sites;
  uint32_t forward_addr = 0;
  uint32_t object_type_offset = 0;
  uint32_t object_reg = 0;
  uint32_t x_reg = 0;
  uint32_t z_reg = 0;
  uint32_t y_reg = 0;
  uint32_t hysteresis_pixels = 0;
  uint32_t queue_reserve = 0;
  std::array<uint32_t, 3> queue_count_addrs = {};
  std::array<uint32_t, 3> queue_capacities = {};
  std::array<uint32_t, 3> queue_type_masks = {};
  bool operator==(const WidescreenAspectCone &) const = default;
};

// game.toml as loaded. Defaults are what a file without the key means.
struct GameConfig {
  // location
  std::filesystem::path config_path;
  std::filesystem::path project_root;
  // identity and executable
  std::string name, id, region;
  int32_t players = 1;
  std::filesystem::path exe;
  uint32_t load_address = 0, entry_pc = 0, text_size = 0, stack_base = 0x801FFFF0;
  std::vector<std::filesystem::path> discs;
  std::vector<std::string> disc_serials;
  bool has_disc_crc = false;
  uint32_t disc_crc = 0;
  std::string disc_sha1;
  // disc expectations of online play
  bool require_cue = false;
  int32_t required_tracks = 0;
  bool has_required_leadout_lba = false;
  int32_t required_leadout_lba = 0;
  std::string required_disc_fp;
  std::vector<std::string> required_disc_fps;
  // split-screen local viewport
  std::string local_viewport, local_viewport_aspect, local_viewport_renderer;
  std::vector<uint32_t> local_viewport_width_sites;
  uint32_t local_viewport_state_addr = 0;
  std::vector<uint32_t> local_viewport_state_values;
  bool content_negotiation = false;
  // code generation
  std::filesystem::path seeds, bios_thunks, bios_config, out_dir;
  bool strict = true;
  std::string discovery = "whole-image";
  std::string out_stem;
  std::vector<DadaveraPatch> patches;
  // runtime
  RuntimeConfig runtime;
  // widescreen, first group
  std::vector<uint32_t> ws_sprite_tag_funcs;
  uint32_t ws_sprite_anchor_addr = 0;
  std::vector<WidescreenTiledStrip> ws_tiled_strips;
  std::vector<WidescreenMarginFill> ws_margin_fills;
  bool ws_hud_sprt_squash = false, ws_auto_ui_squash = false, ws_auto_ui_in_place = false,
       ws_auto_ui_proportional = false;
  // code-generation lists
  std::vector<uint32_t> data_shard_funcs, mod_function_entry_funcs, mod_instruction_sites, hot_funcs;
  std::vector<std::string> hot_blocks;  // "FUNCTION+OFFSET" as written (the generator resolves them)
  bool load_charge_batch = false;
  std::vector<uint32_t> load_charge_batch_funcs;
  // VSync-wait query
  uint32_t vsync_query_func = 0, vsync_query_counter_addr = 0, vsync_query_gpustat_ptr_addr = 0,
           vsync_query_timer1_ptr_addr = 0, vsync_query_timer1_cache_addr = 0;
  std::vector<uint32_t> vsync_query_event_horizon_sites, vsync_query_event_horizon_extra_sites;
  bool vsync_query_event_horizon_any = false;
  // widescreen, second group
  std::vector<uint32_t> ws_cull_bias_sites, ws_cull_bias_lower_sites, ws_cull_range_sites, ws_cull_a1_sites,
      ws_cull_screen_x_sites, ws_cull_slti_sites, ws_cull_slti_lower_sites, ws_cull_bltz_sites, ws_cull_negsub_sites,
      ws_cull_vxrange_sites, ws_cull_depth_sites, ws_cull_plane_nx_sites, ws_cull_xclip_load_sites,
      ws_cull_nclip_keep_sites, ws_cull_nclip_exact_sites, ws_cull_branch_keep_sites;
  std::vector<WidescreenCullKeepSite> ws_cull_keep;
  std::vector<WidescreenCullScaleSite> ws_cull_scale;
  std::vector<WidescreenAngleSite> ws_cull_angle;
  WidescreenAspectCone ws_cull_aspect_cone;
  int32_t ws_cull_guard_pixels = 0, ws_cull_activation_guard_pixels = 0;
  std::vector<uint32_t> ws_cull_screen_w_imms = {0x140, 0x141};
  std::vector<uint32_t> ws_cull_screen_h_imms = {0xE0, 0xF1};
  std::vector<uint32_t> ws_backdrop_x_sites, ws_backdrop_unsquash_funcs, ws_dome_call_sites;
  bool ws_cull_auto_screen_x = false, ws_cull_auto_backdrop = false;
  bool ws_full_2d = false, ws_gte_game_mode = false, ws_precise_nclip = false;
  uint32_t ws_gameplay_state_addr = 0;
  std::vector<uint32_t> ws_gameplay_state_values;
  bool ws_native_wide = true, ws_nw_hud_corners = false;
  uint32_t ws_nw_left_hud_packet_lo = 0, ws_nw_left_hud_packet_hi = 0;
  bool ws_nw_backdrop = false, ws_clear_reveal = false, ws_nw_flat_backdrop = false, ws_nw_phase_backdrop = false,
       ws_nw_textured_edges = false;
  int32_t ws_nw_textured_edge_scale = 0;
  bool ws_nw_full_mirror = false;
  std::vector<WidescreenSignedBoundSite> ws_signed_x_bound;
  bool ws_offer = true;
  bool offer_vulkan = false;
  bool ws_adaptive_view = false, ws_offer_ultrawide = false;
  uint32_t ws_bg2d_count_site = 0, ws_bg2d_startcol_site = 0, ws_bg2d_startx_site = 0, ws_bg2d_stream_left_site = 0,
           ws_bg2d_stream_right_site = 0, ws_bg2d_bufbase_site = 0, ws_bg2d_cap_site = 0;
  uint32_t ws_bg2d_layer_base = 0x800971F8, ws_bg2d_ring_base = 0x800A21B8, ws_bg2d_map_size_addr = 0x800CD338,
           ws_bg2d_layer_stride_addr = 0x8008EC10;
  uint32_t ws_bg2d_ring_cols = 64, ws_bg2d_layer_count = 3, ws_bg2d_layer_struct_stride = 84, ws_bg2d_init_func = 0,
           ws_bg2d_packet_cap = 1000;
  // The host arena of host background records (base 32-byte aligned, 0 none).
  uint32_t ws_bg2d_host_base = 0, ws_bg2d_host_size = 0;
  // The engine's layer brackets (guest functions; 0 none): begin (a0 the layer, a1 its
  // first packet, a2 the independent-layer mask) and end (a0 the layer, a1 past its last).
  uint32_t ws_bg2d_layer_begin_func = 0, ws_bg2d_layer_end_func = 0;
  // The view camera: its x, the scroll's minimum and maximum, its active byte (all or none).
  uint32_t ws_view_camera_addr = 0, ws_view_min_addr = 0, ws_view_max_addr = 0, ws_view_active_addr = 0;
  std::vector<uint32_t> ws_cull_bgez_sites, ws_cull_clip_edge_x_load_sites;
  uint32_t ws_cull_clip_edge_width = 0;
  std::vector<WidescreenMaskedRejectSite> ws_cull_masked_reject;
  // instruction-site tables
  std::vector<DrawDistanceClampSite> draw_distance_clamps;
  std::vector<QualityPreset> quality_presets;
  std::vector<ModImmediateSite> mod_immediate_sites;

  bool operator==(const GameConfig &) const = default;
};

// Reads game.toml once, validating as it reads: a complete record, or a thrown
// std::exception whose text names the file, the table and the key. Writes nothing.
GameConfig load_game_config(const std::filesystem::path &path);

// Whether `word` is an ALU instruction that reads register `reg` (1..31).
bool draw_distance_clamp_reads(uint32_t word, uint32_t reg);
// Empty for a valid mod immediate site, else what is wrong with it.
std::string mod_immediate_site_error(const ModImmediateSite &site);

// The preset keys a player may also edit, and all keys a preset may set.
bool quality_key_player_editable(const std::string &key);
bool quality_key_supported(const std::string &key);

// Fingerprint of everything in the record that changes generated native code; the
// order of list entries in game.toml does not change it.
uint32_t overlay_codegen_config_hash(const GameConfig &config);

}  // namespace PSXVarnV4
