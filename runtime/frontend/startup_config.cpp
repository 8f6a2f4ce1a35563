// Start-up configuration: the graphics preset, the game configuration's pass over the
// setters of the core, the devices, the GPU and the renderer, the settings take-over with
// its .bad rename, the reset of mod-owned values and the developer switches read last.
// Owns the run's quality state.
#include "runtime/frontend/startup_config.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>

#include "runtime/config/projection_scale.h"
#include "runtime/config/pad_mode_names.h"
#include "runtime/config/quality.h"
#include "runtime/config/user_settings.h"
#include "runtime/config/video_settings.h"
#include "runtime/core/dirty_ram_tracking.h"
#include "runtime/core/guest_cycle_scale.h"
#include "runtime/core/gte_projection.h"
#include "runtime/core/idle_skip.h"
#include "runtime/core/mod_patch_sites.h"
#include "runtime/core/memory.h"
#include "runtime/core/vsync_hle.h"
#include "runtime/devices/sio_pad.h"
#include "runtime/disc/disc_path.h"
#include "runtime/disc/runtime_paths.h"
#include "runtime/frontend/host_osd.h"
#include "runtime/frontend/player_input.h"
#include "runtime/frontend/rumble.h"
#include "runtime/frontend/settings_entry.h"
#include "runtime/gpu/gpu.h"
#include "runtime/gpu/gpu_hooks.h"
#include "runtime/mods/mod_netplay.h"
#include "runtime/mods/mod_provider.h"
#include "runtime/platform/launch_state.h"
#include "runtime/platform/sdl/plat_sdl_input.h"
#include "runtime/render_gl/gl_renderer.h"
#include "runtime/support/log.h"
#include "runtime/support/paths.h"
#include "runtime/support/psx_switch.h"
#include "runtime/support/launcher_message.h"
#include "runtime/widescreen/widescreen.h"
#include "runtime/widescreen/widescreen_prepass.h"
#include "runtime/widescreen/ws_backdrop.h"
#include "runtime/widescreen/ws_columns.h"
#include "runtime/widescreen/ws_cull.h"
#include "runtime/widescreen/ws_hud.h"
#include "runtime/widescreen/ws_view.h"

namespace fs = std::filesystem;
using PSXVarnV4::GameConfig;
using PSXVarnV4::RuntimeConfig;
using PSXVarnV4::UserSettings;
using PSXVarnV4::VideoSettings;

// Filled by startup_graphics_preset and read again by startup_take_over_settings, which needs the
// decided tier and the governed keys. The preset step must therefore run first; without it the
// take-over sees a default-constructed decision.
static StartupQuality s_quality;

// Hands out a reference to the static itself, so it stays valid for the whole run, but its
// contents change if startup_graphics_preset runs again.
const StartupQuality &startup_quality() { return s_quality; }

// ---- graphics preset ----------------------------------------------------------------------

// settings.toml as the start-up reads it. The reader's one exception (a table's name bound
// to something else) gives the defaults with *threw set: such a file is valid TOML, so it
// is neither set aside nor written over.
static UserSettings read_settings(const fs::path &path, bool *threw) {
  *threw = false;
  // The catch turns a throwing read into plain defaults, which look just like a file with nothing
  // set. Callers must test *threw as well as parse_error before they write to the path, or
  // defaults would replace the user's file.
  try {
    return PSXVarnV4::load_user_settings(path);
  } catch (const std::exception &) {
    *threw = true;
    return UserSettings();
  }
}

// Finds the game's preset for a tier by turning each preset's tier name back into a number and
// comparing that; the first match wins. The result is null for a tier without a name, for one at
// or past kQualityTierCount, and for one the game has no preset for. The pointer leads into
// s_quality.presets, so it is good until the next startup_graphics_preset resets that state.
static const PSXVarnV4::QualityPreset *quality_preset_for(int tier) {
  const char *name = psx_quality_name(tier);
  if (!name || tier >= kQualityTierCount) return nullptr;
  for (const PSXVarnV4::QualityPreset &p : s_quality.presets)
    if (psx_quality_from_name(p.tier.c_str()) == tier) return &p;
  return nullptr;
}

// Decides the graphics tier from the game's offer, the stored settings, the host probe and the
// switches, then puts the chosen preset's configuration in place of game.runtime. It has to run
// before startup_apply_game_config, which passes game.runtime on to the setters; a preset chosen
// later would reach none of them.
void startup_graphics_preset(GameConfig &game, const fs::path &settings_path) {
  // Starts from a fresh state so that the early return below leaves no decision from an earlier
  // call behind.
  s_quality = StartupQuality();
  s_quality.presets = game.quality_presets;
  s_quality.offered = psxq::offered_mask(game);
  s_quality.keys = psxq::governed_keys(game);
  // A game that offers no tier keeps its own runtime configuration: the host is not probed,
  // settings.toml is not read here and nothing is saved.
  if (!s_quality.offered) return;
  PsxHostInfo host;
  psx_quality_probe_host(&host);
  bool threw = false;
  UserSettings settings = read_settings(settings_path, &threw);
  // Either launch state is enough to turn detection off; the decision then reports no_detection,
  // which picks the first log line below.
  const bool no_detect = launch_headless() || launch_hidden_window();
  // The assignment yields s_quality.decision itself, so d is another name for the stored decision
  // and not a copy. What is logged, applied and recorded below is what startup_take_over_settings
  // sees later.
  const psxq::Decision &d = s_quality.decision =
      psxq::decide(s_quality.offered, settings, host, psx_switch_given(PSX_SW_QUALITY),
                   psx_switch_on(PSX_SW_QUALITY_REDETECT), quality_gl_probe, no_detect);
  // Uses base_tier and not tier, because Custom has no preset of its own and is built on another
  // tier. The whole runtime block is replaced, not merged, so a runtime value the preset's
  // configuration lacks does not survive from the game's block. With no matching preset,
  // game.runtime stays as it was.
  if (const PSXVarnV4::QualityPreset *preset = quality_preset_for(d.base_tier)) game.runtime = preset->config;

  const char *tier = psx_quality_name(d.tier);
  if (d.no_detection) {
    psx_log("graphics preset %s (headless / hidden window: no detection)\n",
            tier ? tier : "none, [video] as configured");
  } else if (d.classified) {
    psx_log("graphics preset detected: %s (%s; %s)%s\n", tier ? tier : "none", d.summary.c_str(), d.reason.c_str(),
            d.gl_probed ? "" : " [no GL probe: this run only, not saved]");
  } else {
    // Only Custom names the tier it came from, and only when that base tier has a name; in the
    // other cases the suffix is empty.
    const std::string base = d.tier == kQualityCustom && psx_quality_name(d.base_tier)
                                 ? std::string(" (from ") + psx_quality_name(d.base_tier) + ")"
                                 : std::string();
    psx_log("graphics preset %s%s%s\n", tier ? tier : "none", base.c_str(),
            d.this_run_only ? " (PSX_QUALITY, this run only)" : "");
  }
  if (d.new_hardware)
    psx_log(
        "new hardware since your graphics settings were made; your Custom settings are kept (Re-detect in Settings "
        "-> Display)\n");
  // A file that threw or failed to parse must not be written over. After a parse error the broken
  // text has to stay on disk, because startup_take_over_settings reads the same file later and
  // moves it aside for the user.
  if (d.should_record && !threw && !settings.parse_error) {
    // The decision is recorded into the settings just read and the whole set is saved, so the
    // user's other values go back with it. A failed save is logged and changes nothing for this
    // run, as the preset is already applied.
    psxq::record(settings, d);
    if (!PSXVarnV4::save_user_settings(settings_path, settings))
      psx_log_err("could not save the graphics preset to %s\n", settings_path.c_str());
  }
}

// ---- the game configuration's pass ---------------------------------------------------------

// Idle skip and its store-counter loops; each switch beats the file when it is given.
static void apply_idle_skip(const RuntimeConfig &rc) {
  // What counts is whether the switch was given, not whether it is on. A given switch with an off
  // value therefore turns idle skip off even when the file asks for it.
  const bool env = psx_switch_given(PSX_SW_IDLE_SKIP) != nullptr;
  const int enabled = env ? psx_switch_on(PSX_SW_IDLE_SKIP) : rc.idle_skip;
  psx_idle_skip_set_enabled(enabled);
  psx_log("idle_skip %s%s\n", enabled ? "enabled" : "disabled", env ? " (environment override)" : "");
  psx_idle_skip_set_host_writer(psx_host_write_word);
  memory_connect_idle_skip();
  // The store-counter part follows the same rule with its own switch, apart from the first. Its
  // flag and its sites are set even when idle skip itself is off; the log line below needs both to
  // be on.
  const bool ext_env = psx_switch_given(PSX_SW_IDLE_SKIP_EXT) != nullptr;
  const int ext = ext_env ? psx_switch_on(PSX_SW_IDLE_SKIP_EXT) : rc.idle_skip_store_counters;
  psx_idle_skip_set_ext(ext);
  const std::vector<uint32_t> &sites = rc.idle_skip_store_counter_sites;
  psx_idle_skip_set_store_counter_sites(sites.data(), (int)sites.size());
  if (enabled && ext)
    psx_log("idle_skip store-counter loops on%s, %zu audited site(s)%s\n", ext_env ? " (environment override)" : "",
            sites.size(), sites.empty() ? " -- none listed, so nothing is skipped" : "");
}

// Passes the file's vsync-query addresses through unchanged, then its event-horizon sites. The two
// site lists go to different setters, one address at a time, and must not be merged.
static void apply_vsync_query(const GameConfig &g) {
  psx_vsync_query_hle_configure(g.vsync_query_func, g.vsync_query_counter_addr, g.vsync_query_gpustat_ptr_addr,
                                g.vsync_query_timer1_ptr_addr, g.vsync_query_timer1_cache_addr);
  psx_vsync_query_hle_set_horizon_any(g.vsync_query_event_horizon_any);
  for (uint32_t ra : g.vsync_query_event_horizon_sites) psx_vsync_query_hle_add_event_horizon_site(ra);
  for (uint32_t ra : g.vsync_query_event_horizon_extra_sites) psx_vsync_query_hle_add_extra_event_horizon_site(ra);
}

// The record's game.toml share is the field table's; the rest here has effects or
// another source.
static void apply_video(const GameConfig &g, VideoSettings &v) {
  // video_settings_from_game fills the record first. The screen kind is read from v after that
  // call, and the adaptive view and field of view are assigned after it so that their own sources
  // win.
  const RuntimeConfig &rc = g.runtime;
  PSXVarnV4::video_settings_from_game(rc, v);
  gpu_set_screen_kind((uint32_t)v.screen);
  v.adaptive_view = g.ws_adaptive_view;
  // The field of view is read from the file itself: the quality tiers do not set it.
  v.fov_scale = psx_projection_scale_load_config(g.config_path);
  gl_renderer_set_texture_window_batching(rc.texture_window_batching);
}

// Sets up the gates before the scale: the mod gate flag, the batch mode, then the RAM predicates,
// and the scale itself last.
static void apply_guest_cycle_scale(const RuntimeConfig &rc) {
  psx_guest_cycle_scale_set_gated(rc.guest_cycle_scale_gated);
  guest_cycle_scale_set_batch(psx_switch_given(PSX_SW_GCS_BATCH) ? psx_switch_on(PSX_SW_GCS_BATCH)
                                                           : rc.guest_cycle_scale_batch);
  // Old predicates are dropped before this configuration's are added; without the clear, a second
  // pass would pile its conditions on top of the first.
  psx_guest_cycle_scale_ram_gate_clear();
  psx_guest_cycle_scale_set_ram_reader(guest_cycle_scale_gate_read_ram);
  for (const RuntimeConfig::GuestCycleScaleGatePred &p : rc.guest_cycle_scale_gate)
    psx_guest_cycle_scale_ram_gate_add(p.addr, p.size, p.mask, p.value);
  // The file's scale goes in first and a given switch above zero then replaces it, capped at 64.
  // With a file value of 2, a switch of 4 gives 4, a switch of 100 gives 64, and a switch of 0 or
  // below leaves 2.
  psx_guest_cycle_scale_set((uint32_t)rc.guest_cycle_scale);
  if (psx_switch_state(PSX_SW_GUEST_CYCLE_SCALE) == PSX_SWITCH_SET && psx_switch_int(PSX_SW_GUEST_CYCLE_SCALE) > 0)
    psx_guest_cycle_scale_set((uint32_t)std::min<int64_t>(psx_switch_int(PSX_SW_GUEST_CYCLE_SCALE), 64));
  // Reads the value back from the core, so the message reports what is in force and not what was
  // asked for. A scale of 1 leaves the charge per instruction as it is and prints nothing.
  const uint32_t scale = psx_guest_cycle_scale_config();
  if (scale != 1)
    std::fprintf(stderr,
                 "[timing] guest_cycle_scale %u%s%s (instructions charge 1/%u of their guest cycles; "
                 "VBlank/timers/CD/SPU/DMA unchanged)\n",
                 scale, rc.guest_cycle_scale_gated ? ", mod gate" : "",
                 rc.guest_cycle_scale_gate.empty() ? "" : ", RAM gate", scale);
}

// The game's widescreen configuration, in the order the widescreen layer takes it. The
// mode itself is the frontend's per-VBlank refresh (4:3 until the game has started).
// The split-screen local viewport of online play: its width sites, renderer and state gate.
static void apply_local_viewport(const GameConfig &g) {
  gpu_ws_set_local_viewport_width_sites(g.local_viewport_width_sites.data(), (int)g.local_viewport_width_sites.size());
  // Native wide needs both conditions: the vertical split layout, and a renderer other than
  // "projection". Any other layout name turns it off.
  gpu_ws_set_local_viewport_native_wide(g.local_viewport == "vertical_split" && g.local_viewport_renderer != "projection");
  std::vector<int32_t> gate(g.local_viewport_state_values.begin(), g.local_viewport_state_values.end());
  // An empty list of state values also zeroes the address, so a configured address without values
  // does not set up a gate.
  gpu_ws_set_local_viewport_state_gate(gate.empty() ? 0 : g.local_viewport_state_addr, gate.data(), (int)gate.size());
}

static void apply_widescreen(const GameConfig &g) {
  // Reads the current settings, changes one member and writes them back, so that the other members
  // keep what they held.
  GpuWidescreenSettings ws = gpu_widescreen_settings();
  ws.flat_backdrop = g.ws_nw_flat_backdrop;
  gpu_set_widescreen_settings(ws);
  settings_entry_set_ws_anchor_addr(g.ws_sprite_anchor_addr);
  // The call returns a reference to the list kept by the settings entry, so this assignment
  // replaces that list in place.
  settings_entry_ws_sprite_tag_funcs() = g.ws_sprite_tag_funcs;
  // Tiled strips, margin fills and the 2D background functions are gathered into one list, because
  // ws_hud_set_tag_funcs takes them in a single call. A new kind of tagged function belongs in
  // this list and not in a second call.
  std::vector<WsTagFunc> tagging;
  for (const PSXVarnV4::WidescreenTiledStrip &s : g.ws_tiled_strips)
    tagging.push_back({s.func, WS_TAG_FUNC_STRIP, s.anchor, s.period, s.tile_width});
  for (const PSXVarnV4::WidescreenMarginFill &m : g.ws_margin_fills) {
    // The last branch is the catch-all: a kind that is none of the three names compared here, a
    // misspelt one included, becomes WS_TAG_FUNC_REVEAL_CLEAR without a message.
    const int kind = m.kind == "repeat"        ? WS_TAG_FUNC_REPEAT
                     : m.kind == "screen_mask" ? WS_TAG_FUNC_SCREEN_MASK
                     : m.kind == "feedback"    ? WS_TAG_FUNC_FEEDBACK
                                               : WS_TAG_FUNC_REVEAL_CLEAR;
    tagging.push_back({m.func, kind, 0, m.period, 0});
  }
  // These three are optional, and an address of 0 means the game does not name that function. Such
  // entries are left out below, so that no tag is placed on address 0.
  const std::pair<uint32_t, int> engine[] = {{g.ws_bg2d_init_func, WS_TAG_FUNC_BG_STAGE_INIT},
                                             {g.ws_bg2d_layer_begin_func, WS_TAG_FUNC_BG_LAYER_BEGIN},
                                             {g.ws_bg2d_layer_end_func, WS_TAG_FUNC_BG_LAYER_END}};
  for (const auto &[func, kind] : engine)
    if (func) tagging.push_back({func, kind, 0, 0, 0});
  ws_hud_set_tag_funcs(tagging.data(), (int)tagging.size());
  settings_entry_set_ws_hud_sprt(g.ws_hud_sprt_squash ? 1 : 0);
  gpu_ws_set_auto_ui_squash(g.ws_auto_ui_squash);
  widescreen_prepass_set_auto_ui_in_place(g.ws_auto_ui_in_place);
  widescreen_prepass_set_auto_ui_proportional(g.ws_auto_ui_proportional);
  gpu_ws_set_full_2d(g.ws_full_2d);
  gpu_ws_bg2d_configure(g.ws_bg2d_layer_base, g.ws_bg2d_ring_base, g.ws_bg2d_map_size_addr, g.ws_bg2d_layer_stride_addr,
                        g.ws_bg2d_ring_cols, g.ws_bg2d_layer_count, g.ws_bg2d_layer_struct_stride,
                        g.ws_bg2d_packet_cap);
  // The sites are passed by position in one brace list, so their order has to follow the members
  // of the type ws_bg2d_set_sites takes. Swapping two of them would still compile.
  ws_bg2d_set_sites({g.ws_bg2d_count_site, g.ws_bg2d_startcol_site, g.ws_bg2d_startx_site, g.ws_bg2d_stream_left_site,
                     g.ws_bg2d_stream_right_site, g.ws_bg2d_bufbase_site, g.ws_bg2d_cap_site});
  ws_view_bg2d_set_host_arena(g.ws_bg2d_host_base, g.ws_bg2d_host_size);
  gpu_ws_set_view_anchor(g.ws_view_camera_addr, g.ws_view_min_addr, g.ws_view_max_addr, g.ws_view_active_addr);
  gpu_ws_set_gte_game_mode(g.ws_gte_game_mode);
  gpu_ws_set_precise_nclip(g.ws_precise_nclip);
  std::vector<int32_t> gate(g.ws_gameplay_state_values.begin(), g.ws_gameplay_state_values.end());
  gpu_ws_set_gameplay_state_gate(g.ws_gameplay_state_addr, gate.data(), (int)gate.size());
  // Native wide is only handed to the settings entry as the game's wish here; the calls around it
  // configure the parts of the renderer that the wide mode uses.
  settings_entry_set_ws_native_wide(g.ws_native_wide ? 1 : 0);
  ws_hud_set_nw_corners(g.ws_nw_hud_corners);
  gpu_ws_set_nw_left_hud_packet_range(g.ws_nw_left_hud_packet_lo, g.ws_nw_left_hud_packet_hi);
  gpu_ws_set_nw_backdrop(g.ws_nw_backdrop);
  ws_backdrop_set_nw_phase(g.ws_nw_phase_backdrop);
  ws_backdrop_set_nw_textured_edges(g.ws_nw_textured_edges);
  // A fully mirrored wide surface is drawn whole, without the centre copied from VRAM.
  gl_renderer_set_wide_fast(g.ws_nw_full_mirror ? 0 : 1);
  // From here on, several site lists are copied field by field from the configuration's types into
  // the widescreen layer's own. The expected word travels with each address, so that the layer
  // knows which instruction the file meant at that place.
  std::vector<WsWordSite> bound;
  for (const PSXVarnV4::WidescreenSignedBoundSite &b : g.ws_signed_x_bound) bound.push_back({b.address, b.expected});
  gpu_ws_set_signed_x_bound_sites(bound.data(), (int)bound.size());
  gpu_ws_set_clear_reveal(g.ws_clear_reveal);
  gpu_ws_set_cull_guard_pixels(g.ws_cull_guard_pixels);
  gpu_ws_set_activation_guard_pixels(g.ws_cull_activation_guard_pixels);
  gpu_ws_set_explicit_cull_sites(g.ws_cull_bias_sites.data(), (int)g.ws_cull_bias_sites.size(),
                                 g.ws_cull_slti_sites.data(), (int)g.ws_cull_slti_sites.size(),
                                 g.ws_cull_range_sites.data(), (int)g.ws_cull_range_sites.size());
  gpu_ws_set_slti_lower_cull_sites(g.ws_cull_slti_lower_sites.data(), (int)g.ws_cull_slti_lower_sites.size());
  gpu_ws_set_bias_lower_cull_sites(g.ws_cull_bias_lower_sites.data(), (int)g.ws_cull_bias_lower_sites.size());
  gpu_ws_set_negsub_cull_sites(g.ws_cull_negsub_sites.data(), (int)g.ws_cull_negsub_sites.size());
  gpu_ws_set_vxrange_cull_sites(g.ws_cull_vxrange_sites.data(), (int)g.ws_cull_vxrange_sites.size());
  psx_ws_set_backdrop_sites(g.ws_backdrop_x_sites.data(), (int)g.ws_backdrop_x_sites.size());
  gpu_ws_set_depth_cull_sites(g.ws_cull_depth_sites.data(), (int)g.ws_cull_depth_sites.size());
  gpu_ws_set_plane_nx_sites(g.ws_cull_plane_nx_sites.data(), (int)g.ws_cull_plane_nx_sites.size());
  gpu_ws_set_xclip_load_sites(g.ws_cull_xclip_load_sites.data(), (int)g.ws_cull_xclip_load_sites.size());
  gpu_ws_set_branch_cull_sites(g.ws_cull_bltz_sites.data(), (int)g.ws_cull_bltz_sites.size(),
                               g.ws_cull_bgez_sites.data(), (int)g.ws_cull_bgez_sites.size(),
                               g.ws_cull_branch_keep_sites.data(), (int)g.ws_cull_branch_keep_sites.size());
  // Exact-NCLIP sites are named by address: the branch found there takes the precise sign.
  // The table holds 256; a longer list in the file is cut, not fatal.
  int nclip_n = (int)g.ws_cull_nclip_exact_sites.size();
  if (nclip_n > 256) {
    psx_log_err("[widescreen] nclip_exact_sites: %d sites exceed the cap of 256; sites past the cap stay vanilla\n",
                nclip_n);
    // The count is cut before the call, so the first 256 sites in file order are the ones kept. A
    // list of 300 loses its last 44.
    nclip_n = 256;
  }
  // The null second argument sits where a parallel array would go: these sites come as bare
  // addresses, without expected words.
  psx_mod_set_native_wide_nclip_sites(g.ws_cull_nclip_exact_sites.data(), nullptr, nclip_n);
  gpu_ws_set_clip_edge_x_load_sites(g.ws_cull_clip_edge_x_load_sites.data(),
                                    (int)g.ws_cull_clip_edge_x_load_sites.size(), (int)g.ws_cull_clip_edge_width);
  std::vector<WsCullKeepSite> keep;
  for (const PSXVarnV4::WidescreenCullKeepSite &k : g.ws_cull_keep) keep.push_back({k.address, k.expected, k.result});
  gpu_ws_set_cull_keep_sites(keep.data(), (int)keep.size());
  std::vector<WsMaskedRejectSite> masked;
  for (const PSXVarnV4::WidescreenMaskedRejectSite &m : g.ws_cull_masked_reject)
    masked.push_back({m.address, m.expected, m.reject_mask});
  gpu_ws_set_masked_reject_sites(masked.data(), (int)masked.size());
  std::vector<WsCullScaleSite> scale;
  for (const PSXVarnV4::WidescreenCullScaleSite &c : g.ws_cull_scale)
    scale.push_back({c.address, c.expected, (int32_t)c.operand, c.half_extent});
  gpu_ws_set_cull_scale_sites(scale.data(), (int)scale.size());
  std::vector<WsWordSite> angle;
  for (const PSXVarnV4::WidescreenAngleSite &a : g.ws_cull_angle) angle.push_back({a.address, a.expected});
  gpu_ws_set_angle_sites(angle.data(), (int)angle.size());
  const PSXVarnV4::WidescreenAspectCone &c = g.ws_cull_aspect_cone;
  std::vector<WsAspectConeSite> cone;
  // Register numbers and the queue flag are narrowed to bytes to fit the site type. The values
  // shared by all cone sites go separately in the record below.
  for (const PSXVarnV4::WidescreenAspectConeSite &s : c.sites)
    cone.push_back({s.address, s.expected, s.cosine_threshold, (uint8_t)s.object_reg, (uint8_t)s.x_reg,
                    (uint8_t)s.y_reg, (uint8_t)s.z_reg, (uint8_t)(s.queue_guard ? 1 : 0)});
  // The three empty braces zero the queue arrays, which the loop then fills for queues 0 to 2.
  // Counter, capacity and type mask with the same index belong to one queue.
  WsAspectCone shared{c.forward_addr, c.object_type_offset, (int32_t)c.hysteresis_pixels, (int32_t)c.queue_reserve,
                      {}, {}, {}};
  for (int q = 0; q < 3; q++) {
    shared.queue_counters[q] = c.queue_count_addrs[q];
    shared.queue_capacities[q] = (int32_t)c.queue_capacities[q];
    shared.queue_type_masks[q] = c.queue_type_masks[q];
  }
  gpu_ws_set_aspect_cone(cone.data(), (int)cone.size(), shared);
  gte_ws_configure_dome_sites(g.ws_dome_call_sites.data(), (int)g.ws_dome_call_sites.size());
  gpu_ws_set_auto_hooks(g.ws_cull_auto_screen_x, g.ws_cull_auto_backdrop);
  // The call is made when either list has entries, and it passes both. With two empty lists the
  // layer keeps the immediates it already has.
  if (!g.ws_cull_screen_w_imms.empty() || !g.ws_cull_screen_h_imms.empty())
    gpu_ws_set_cull_imms(g.ws_cull_screen_w_imms.data(), (int)g.ws_cull_screen_w_imms.size(),
                         g.ws_cull_screen_h_imms.data(), (int)g.ws_cull_screen_h_imms.size());
}

// The title's one-button pad shortcut: an action and a game-controller button this SDL
// knows (a name it does not know gives -1, which must not become a shift count).
static void apply_direct_shortcut(const RuntimeConfig &rc, VideoSettings &v) {
  // No shortcut in the file leaves the direct action, its button and the four hotkey slots
  // untouched.
  if (rc.direct_shortcut.empty()) return;
  // The position in this table is the action number stored in v.direct_shortcut, and it also picks
  // the entry of slots below. Both tables must keep the same order, or "rewind" would set another
  // action's hotkey.
  static const char *const kActions[] = {"rewind", "save_state_menu", "fast_forward", "fast_forward_toggle"};
  int action = -1;
  for (int i = 0; i < 4; i++)
    if (rc.direct_shortcut == kActions[i]) action = i;
  const int button = plat_sdl_gamepad_button_from_name(rc.direct_shortcut_button.c_str());
  // Everything is checked before the first write, so an unknown action or button leaves the record
  // as it was. The check against the button count also bounds the shift used for the hotkey code.
  if (action < 0 || button < 0 || button >= plat_sdl_gamepad_button_count()) {
    psx_log_err("[controller] direct_shortcut '%s' / button '%s' not recognised; ignored\n", rc.direct_shortcut.c_str(),
                rc.direct_shortcut_button.c_str());
    return;
  }
  v.direct_shortcut = action;
  v.direct_button = button;
  // A pad hotkey code above 1000 is 1000 plus a bit mask of buttons. Button 4 gives 1000 + 16 =
  // 1016, and button 0 gives 1001, the lowest such code pad_hotkey accepts. The user's own hotkey
  // is taken over later and replaces this one.
  int32_t *const slots[] = {&v.hotkey_pad_rewind, &v.hotkey_pad_save_state_menu, &v.hotkey_pad_fast_forward,
                            &v.hotkey_pad_fast_forward_toggle};
  *slots[action] = 1000 + (1 << button);
}

// Carries the game's pad defaults into the start-up record and the pad device. Values with a has_
// flag are written only when the file names them, so an earlier default survives;
// take_over_controller may replace most of these with the player's choice afterwards.
static void apply_controller(const RuntimeConfig &rc, StartupConfig &o) {
  o.pad_mode = rc.p1_mode;
  if (rc.has_p1_device) o.p1_device = rc.p1_device;
  if (rc.has_deadzone) {
    // The file's one dead zone fills both the launcher's value and the run's. In the user settings
    // these are two separate values.
    o.launcher_deadzone = rc.deadzone;
    o.has_deadzone = true;
    o.deadzone = rc.deadzone;
  }
  o.lock_mode = rc.lock_mode;
  o.lock_device = rc.lock_device;
  // The setter takes a yes or no for the second port, so a configured port other than 2 means the
  // first one.
  if (rc.has_multitap_port) sio_set_multitap_port(rc.multitap_port == 2);
  if (rc.has_multitap_analog) {
    o.multitap_analog = rc.multitap_analog;
    sio_set_multitap_analog(rc.multitap_analog);
  }
  sio_set_legacy_cfg(rc.legacy_pad_config);
}

// The overlay region starts where the game's text ends, unless the file or the switch
// moves it (addresses are physical).
static void apply_overlay_floor(const GameConfig &g) {
  // The mask keeps the low 29 bits, which turns a KSEG0 or KSEG1 address into a physical one. A
  // load address of 0x80018000 with 0x80000 bytes of text ends at physical 0x98000.
  const uint32_t text_end = (g.load_address + g.text_size) & 0x1FFFFFFF;
  const uint32_t load = g.load_address & 0x1FFFFFFF;
  if (text_end > 0x10000) dirty_ram_set_overlay_region_floor(text_end);
  // Compared with the floor just set from the text's end, so this must run before the file or the
  // switch moves the floor. A load address of 0x80018000 becomes 0x18000 and is stored; one of
  // exactly 0x80010000 fails the first test and leaves the current value.
  if (load >= 0x10001 && load < dirty_ram_overlay_region_floor()) dirty_ram_set_text_image_lo(load);
  if (g.runtime.has_overlay_region_floor && (g.runtime.overlay_region_floor & 0x1FFFFFFF) >= 0x10000)
    dirty_ram_set_overlay_region_floor(g.runtime.overlay_region_floor & 0x1FFFFFFF);
  // Read after the file's value so that the switch wins. Base 0 accepts 0x-prefixed hexadecimal as
  // well as decimal, and a leading 0 means octal.
  if (const char *text = psx_switch_given(PSX_SW_OVERLAY_REGION_FLOOR)) {
    char *end = nullptr;
    errno = 0;
    const unsigned long long v = std::strtoull(text, &end, 0);
    // The whole text must be one number that fits 32 bits and is at least 0x10000 once masked;
    // otherwise the floor from above stays. strtoull accepts a minus sign and wraps, so "-1"
    // becomes a huge value, which the 32-bit limit turns away.
    if (!errno && end != text && !*end && (v & 0x1FFFFFFF) >= 0x10000 && v <= 0xFFFFFFFFull)
      dirty_ram_set_overlay_region_floor((uint32_t)v & 0x1FFFFFFF);
  }
  psx_log("overlay_region_floor = 0x%05X (game text end), text_image_lo = 0x%05X\n", dirty_ram_overlay_region_floor(),
          dirty_ram_text_image_lo());
}

// The game's patch sites go to the core once, before the guest runs.
static void install_patch_sites(const GameConfig &g) {
  // The clamp and immediate sites are converted to the core's own types, and each list is handed
  // over whole in one call.
  std::vector<PsxDrawDistanceClampSite> clamps;
  for (const PSXVarnV4::DrawDistanceClampSite &c : g.draw_distance_clamps)
    clamps.push_back({c.address, c.expected, (uint32_t)c.reg, c.max});
  mod_patch_sites_set_clamp_sites(clamps.data(), (int)clamps.size());
  std::vector<PsxModImmediateSite> imms;
  for (const PSXVarnV4::ModImmediateSite &m : g.mod_immediate_sites) {
    PsxModImmediateSite site{m.address, m.expected, (uint32_t)m.group, (uint32_t)m.values.size(), {}};
    for (size_t i = 0; i < m.values.size() && i < 15; i++) site.values[i] = m.values[i];
    imms.push_back(site);
  }
  psx_mod_immediate_set_sites(imms.data(), (int)imms.size());
}

// Appends languages by code to the list in the record and skips those already there, so labels
// from game.toml win over the ones below. It must run after startup_apply_game_config, which
// assigns the whole list and would drop these additions.
void startup_add_table_languages(const std::vector<std::string> &codes, StartupConfig *o) {
  // Labels are UTF-8 written as byte escapes. The French one is split into two literals because a
  // hex escape takes every hex digit that follows: without the break, the "a" of "ais" would be
  // read as part of \xA7.
  static const char *const kNames[][2] = {{"en", "English"},    {"fr", "Fran\xC3\xA7" "ais"}, {"de", "Deutsch"},
                                          {"es", "Espa\xC3\xB1ol"}, {"it", "Italiano"},       {"pt", "Portugu\xC3\xAAs"},
                                          {"nl", "Nederlands"}, {"ja", "Japanese"},          {"ko", "Korean"}};
  for (const std::string &code : codes) {
    bool listed = false;
    // Looks through the growing list, so a code that appears twice in codes is added once.
    for (const RuntimeConfig::LanguageOption &l : o->languages) listed |= l.code == code;
    if (listed) continue;
    // The code doubles as the label until the table supplies a name, so a language missing from
    // the table still shows up, under its code.
    RuntimeConfig::LanguageOption option{code, code};
    for (const auto &n : kNames)
      if (code == n[0]) option.label = n[1];
    o->languages.push_back(option);
  }
}

// Pushes the game's configuration into the core, devices, GPU and renderer, and fills the start-up
// record with the game's defaults. startup_take_over_settings comes after it and lays the user's
// choices on top; it relies on values set here, such as offer_vulkan and the default video record.
void startup_apply_game_config(const GameConfig &g, StartupConfig *o) {
  install_patch_sites(g);
  const RuntimeConfig &rc = g.runtime;
  VideoSettings &v = o->video;
  o->game_name = g.name;
  o->game_id = g.id;
  o->game_region = g.region;
  o->players = g.players;
  // A file that says nothing about the multitap leaves it on.
  o->multitap = rc.has_multitap ? rc.multitap : true;
  o->discs.clear();
  for (const fs::path &d : g.discs) o->discs.push_back(d.string());
  o->disc_serials = g.disc_serials;
  // The first disc of the roster is the default image. With an empty roster, an image already in
  // the record stays.
  if (!o->discs.empty()) o->configured_disc = o->discs.front();
  if (rc.has_memcard_dir) o->state_dir = rc.memcard_dir.string();
  if (rc.has_window_title) o->window_title = rc.window_title;
  o->language = rc.language;
  o->languages = rc.languages;
  if (rc.has_disc_speed) o->disc_speed = rc.disc_speed;
  o->instant_rate = rc.has_instant_max_per_frame ? rc.instant_max_per_frame : 0;
  o->warm_routes = rc.warm_cd_routes;
  // The old keys have no effect beyond this message; the separators are chosen so that it names
  // one key or both.
  if (rc.has_turbo_loads || rc.has_offer_turbo_loads)
    psx_log(
        "game.toml [runtime] %s%s%s is DEPRECATED and ignored; load acceleration is off unless the player enables the "
        "\"Fast Loading (host pacing)\" mod. Remove the key from game.toml.\n",
        rc.has_turbo_loads ? "turbo_loads" : "", rc.has_turbo_loads && rc.has_offer_turbo_loads ? " / " : "",
        rc.has_offer_turbo_loads ? "offer_turbo_loads" : "");
  if (rc.turbo_audio_sink) {
    v.turbo_audio_sink = true;
    psx_log("turbo_audio_sink enabled (opt-in)\n");
  }
  apply_idle_skip(rc);
  apply_vsync_query(g);
  apply_video(g, v);
  apply_guest_cycle_scale(rc);
  apply_local_viewport(g);
  apply_widescreen(g);
  PSXVarnV4::mod_runtime_set_hide_hidden_features(rc.hide_hidden_mod_features);
  // A title whose profile names a settings package always negotiates those settings.
  const RODAdoNetplayProfile *profile = psx_mod_netplay_profile();
  // The profile pointer is tested before use, so a null one simply leaves the decision to the
  // game's own content_negotiation.
  PSXVarnV4::mod_runtime_set_netplay_content_negotiation(g.content_negotiation ||
                                                         (profile && profile->settings_package));
  if (v.jogcon_ffb)
    psx_log(
        "EXPERIMENTAL JogCon force feedback on by the title's default (wheels only; the player setting overrides)\n");
  apply_direct_shortcut(rc, v);
  apply_controller(rc, *o);
  // This switch can force the option on but not off: without it, the value from the configuration
  // stands. It comes after apply_video, which fills the record.
  if (psx_switch_on(PSX_SW_GL_FORCE_CPU_PRESENT)) v.gl_fbo_present = true;
  o->entry_pc = g.entry_pc;
  o->fast_boot = rc.fast_boot;
  o->bios_hle = rc.bios_hle;
  o->bios_hle_keep_intro = rc.bios_hle_keep_intro;
  o->openbios_allowed = rc.openbios;
  o->hle_scheduler = rc.hle_scheduler;
  o->exe = g.exe.string();
  o->load_address = g.load_address;
  o->offer_vulkan = g.offer_vulkan;
  // Works from g directly and not from the record, since the overlay floor lives in the RAM
  // tracking and has no member in the record.
  apply_overlay_floor(g);
  psx_log("loaded game config %s (%s, %s)\n", g.config_path.c_str(), g.name.c_str(), g.id.c_str());
}

// ---- settings take-over --------------------------------------------------------------------

// A broken settings.toml moved aside (an older settings.toml.bad gives way), with the
// warning; the run goes on with the defaults. The rename replaces the older file in one
// step, so a rename that fails loses neither of them.
static void set_aside(const fs::path &path) {
  fs::path bad = path;
  // Appends to the full name, giving settings.toml.bad; replacing the extension would drop the
  // .toml. The rename below reports through ec and does not throw, and the message then tells the
  // user which of the two paths holds the file.
  bad += ".bad";
  std::error_code ec;
  fs::rename(path, bad, ec);
  const std::string where =
      ec ? "The broken file was left at:\n" + path.string() : "The broken file was preserved as:\n" + bad.string();
  launcher_warning("Settings file ignored",
                   "settings.toml has a TOML syntax error, so ALL settings in it were ignored this run (renderer, "
                   "BIOS/disc paths, everything).\n\n" +
                       where +
                       "\n\nFix the syntax error and restore the file, or set your options again from the launcher "
                       "(a fresh settings.toml will be written).");
}

// A pad hotkey code the host hotkeys know, else the slot's default.
static int32_t pad_hotkey(int32_t code, int32_t fallback) {
  // Accepted are 0, 1 to 26, 100 to 111, and anything above 1000. A code of 27, a negative one or
  // exactly 1000, which would be a button mask with no button in it, gives the fallback.
  const bool known = code == 0 || (code >= 1 && code <= 26) || (code >= 100 && code <= 111) || code > 1000;
  return known ? code : fallback;
}

// Makes a stored path independent of the current directory: a relative one is taken from the
// program's folder, an absolute one is kept. The cleanup is purely textual, so the file need not
// exist; "saves/../cards/a.mcd" becomes "cards/a.mcd" under that folder.
static std::string anchored(const fs::path &p, const fs::path &exe_dir) {
  return (PSXVarnV4::host_path_is_absolute(p) ? p : exe_dir / p).lexically_normal().string();
}

// Lays the user's video choices over the game's defaults, member by member, so an option missing
// from the settings keeps the game's value.
static void take_over_video(const UserSettings &s, StartupConfig &o) {
  VideoSettings &v = o.video;
  if (s.has_renderer) {
    o.renderer_named = true;
    v.renderer = s.renderer;
    // Falls back to OpenGL when the game does not offer Vulkan. renderer_named stays set, since
    // the user did name a renderer. offer_vulkan comes from the game's configuration, which must
    // already be applied.
    if (s.renderer == 2 && !o.offer_vulkan) {
      v.renderer = 1;
      psx_log("settings requested Vulkan, but this game does not offer Vulkan in the launcher; using OpenGL.\n");
    }
  }
  if (s.has_player_name && !s.player_name.empty()) {
    o.player_name = s.player_name;
    o.has_player_name = true;
  }
  if (s.has_lobby_url && !s.lobby_url.empty()) o.lobby_url = s.lobby_url;
  // The stored factor takes over from an internal resolution set by the game, which is zeroed.
  // This happens before video_settings_from_user, so a value that call writes is the one that
  // stands.
  if (s.has_supersampling) {
    v.scale = s.supersampling;
    v.internal_res = 0;
  }
  PSXVarnV4::video_settings_from_user(s, v);
  // apply_video has already given the GPU the game's screen kind, so a user's choice must be sent
  // again; changing the record alone would not reach the GPU.
  if (s.has_crt_filter) gpu_set_screen_kind((uint32_t)v.screen);
  if (s.has_fov_scale) {
    // An infinite, NaN, zero, negative or too large scale is refused and the game's value stays.
    // Exactly 8 is still accepted.
    if (std::isfinite(s.fov_scale) && s.fov_scale > 0 && s.fov_scale <= 8)
      v.fov_scale = s.fov_scale;
    else
      psx_log_err("settings.toml [video] fov_scale %g ignored (must be > 0 and <= 8)\n", s.fov_scale);
  }
  if (s.has_turbo_loads && s.turbo_loads)
    psx_log(
        "settings.toml [video] turbo_loads = true is DEPRECATED and ignored; enable the \"Fast Loading (host "
        "pacing)\" mod instead. The stale key is dropped on the next settings save.\n");
  if (s.has_fast_boot) o.fast_boot = s.fast_boot;
  if (s.has_bios_hle) o.bios_hle = s.bios_hle;
  if (s.has_volume) host_volume_set(s.volume);
  // The fallbacks use the same code form as the direct shortcut: 1272 is 1000 + 256 + 16, buttons
  // 8 and 4 together, while 2040 pairs buttons 10 and 4 and 1528 pairs 9 and 4. They replace an
  // unknown stored code; a missing one leaves the slot alone.
  if (s.has_rewind_pad) v.hotkey_pad_rewind = pad_hotkey(s.rewind_pad, 1272);
  if (s.has_save_state_menu_pad) v.hotkey_pad_save_state_menu = pad_hotkey(s.save_state_menu_pad, 2040);
  if (s.has_fast_forward_pad) v.hotkey_pad_fast_forward = pad_hotkey(s.fast_forward_pad, 1528);
  if (s.has_fast_forward_toggle_pad) v.hotkey_pad_fast_forward_toggle = pad_hotkey(s.fast_forward_toggle_pad, 0);
}

static void take_over_media(const UserSettings &s, const StartupRequest &r, const GameConfig *game, StartupConfig &o) {
  // An empty path is the user's "none": the built-in BIOS, the game's own disc. Anchored,
  // it would name the program's folder instead.
  if (!r.cli_bios_given && s.has_bios_path && !s.bios_path.empty()) {
    o.bios_path = anchored(s.bios_path, r.exe_dir);
    o.bios_given = true;
  }
  // A disc named on the command line wins over the stored one. Without it, the stored path
  // replaces the roster's first disc, and choose_among_discs may still change it.
  if (!r.cli_disc && s.has_disc_path && !s.disc_path.empty())
    o.configured_disc = disc_path_normalize_for_launch(anchored(s.disc_path, r.exe_dir)).string();
  // The number counts from 1 and is clamped into the roster: with two discs, a stored 5 becomes 2
  // and a 0 becomes 1. The test for a non-empty roster is needed, because std::clamp is undefined
  // when its upper bound, here 0, lies below the lower one.
  if (game && !game->discs.empty() && s.has_disc_selected)
    o.selected_disc = std::clamp<int32_t>(s.disc_selected, 1, (int32_t)game->discs.size());
  if (s.has_memcard_dir && !s.memcard_dir.empty()) o.state_dir = anchored(s.memcard_dir, r.exe_dir);
  // A shader preset saved inside the program's folder is written relative to it.
  if (s.has_post_shader && !s.post_shader.empty()) o.video.post_shader = anchored(s.post_shader, r.exe_dir);
  if (s.has_memcard_card1 && !s.memcard_card1.empty()) o.card_path[0] = anchored(s.memcard_card1, r.exe_dir);
  if (s.has_memcard_card2 && !s.memcard_card2.empty()) o.card_path[1] = anchored(s.memcard_card2, r.exe_dir);
  // Both memory cards count as enabled unless the settings say otherwise.
  o.card_enabled[0] = s.has_memcard_enable1 ? s.memcard_enable1 : true;
  o.card_enabled[1] = s.has_memcard_enable2 ? s.memcard_enable2 : true;
}

static void take_over_controller(const UserSettings &s, StartupConfig &o) {
  VideoSettings &v = o.video;
  if (s.has_multitap) o.multitap = s.multitap;
  // Acts only on a real change, so an unchanged setting neither stops an effect nor logs. The
  // comparison and the stop need the old value, which is why the record is updated after them.
  if (s.has_jogcon_force_feedback && s.jogcon_force_feedback != v.jogcon_ffb) {
    // Turned off while on: player 1's running effect, when one is held, stops.
    if (v.jogcon_ffb) rumble_ffb_stop(&player_input_slot(0).jogcon_haptic);
    v.jogcon_ffb = s.jogcon_force_feedback;
    psx_log("EXPERIMENTAL JogCon wheel force feedback %s (player setting)\n", v.jogcon_ffb ? "on" : "off");
  }
  if (s.has_multitap_analog) {
    o.multitap_analog = s.multitap_analog;
    sio_set_multitap_analog(s.multitap_analog);
  }
  if (s.has_language) o.language = s.language;
  // Index 0 is player 1, the one player whose device and mode this record carries.
  if (s.has_player_device[0]) o.p1_device = s.player_device[0];
  if (s.has_player_mode[0]) o.pad_mode = s.player_mode[0];
  // The player's dead zone goes to the launcher's value alone; the general one below sets the
  // value for the run. Either may be present without the other.
  if (s.has_player_deadzone[0]) o.launcher_deadzone = s.player_deadzone[0];
  if (s.has_deadzone) {
    o.has_deadzone = true;
    o.deadzone = s.deadzone;
  }
}

// PSX_GTE_FOV_SCALE: a whole number text > 0 and <= 8 (white space around it allowed).
static void fov_scale_switch(VideoSettings &v) {
  const char *text = psx_switch_given(PSX_SW_GTE_FOV_SCALE);
  if (!text) return;
  char *end = nullptr;
  // strtod reports overflow only through errno, so it has to be cleared first or an older error
  // would be taken for this one.
  errno = 0;
  const double value = std::strtod(text, &end);
  // strtod also reads "inf" and "nan", hence the finite test. It skips leading white space itself,
  // and the loop below checks what follows the number: "1.5 " passes, "1.5x" does not.
  bool ok = end != text && errno != ERANGE && std::isfinite(value) && value > 0 && value <= 8;
  for (const char *p = end; ok && *p; p++) ok = std::isspace((unsigned char)*p) != 0;
  if (ok)
    v.fov_scale = value;
  else
    psx_log_err("PSX_GTE_FOV_SCALE=\"%s\" ignored (must be a number > 0 and <= 8)\n", text);
}

// With two or more discs and no --disc: the chosen disc number and the configured image
// agree (the number picks the image when they differ; without a number the image's place
// in the roster is the number).
static void choose_among_discs(const UserSettings &s, const StartupRequest &r, const GameConfig *game,
                               StartupConfig &o) {
  if (r.cli_disc || !game || game->discs.size() < 2) return;
  const int32_t count = (int32_t)game->discs.size();
  if (s.has_disc_selected) {
    // take_over_media has already clamped this number to the roster, so it must run first.
    const int32_t k = o.selected_disc;
    if (k < 1 || k > count) return;
    const fs::path &disc = game->discs[(size_t)k - 1];
    // Compares file names without folder and extension, ignoring case. A stored "game (disc
    // 2).cue" therefore agrees with "Game (Disc 2).bin" in the roster and the user's own path is
    // kept; a different name gives way to the roster's image.
    if (PSXVarnV4::upper_c(fs::path(o.configured_disc).stem().string()) != PSXVarnV4::upper_c(disc.stem().string()))
      o.configured_disc = disc_path_normalize_for_launch(disc).string();
    return;
  }
  // The index counts from 0 and the disc number from 1, so the second image gives 2. A negative
  // index means the image is not in the roster, and the number stays as it was.
  const int32_t at = runtime_paths_roster_index_for_disc(game->discs, o.configured_disc);
  if (at >= 0) o.selected_disc = at + 1;
}

// A game that locks the pad mode: its mode stands (digital turns multitap analog off).
static void lock_pad_mode(const GameConfig *game, StartupConfig &o) {
  o.pad_locked_digital = false;
  if (!game || !game->runtime.lock_mode) return;
  o.pad_mode = game->runtime.p1_mode;
  if (o.pad_mode != PSXVarnV4::kPadModeDigital) return;
  // The device and the record both hold this value, so both are turned off; changing one would
  // leave them in disagreement.
  sio_set_multitap_analog(0);
  o.multitap_analog = false;
  o.pad_locked_digital = true;
}

// Values mods own on this console: the legacy settings are reset, with a word each,
// whether or not the launcher opens (it then shows the reset values, and what the user
// picks there is the session's). A wide picture and frame blending come from a mod, or
// from the launcher for its session; the developer switches read next may still turn
// frame blending on.
static void reset_mod_owned(VideoSettings &v) {
  if (v.auto_skip_fmv) {
    psx_log("Skip FMVs is mod-owned on PSX; ignoring the legacy Settings value\n");
    v.auto_skip_fmv = false;
  }
  if (v.frame_interpolation || v.frame_interpolation_fps) {
    psx_log("Frame interpolation is mod-owned for this title; ignoring the legacy Settings value\n");
    v.frame_interpolation = false;
    v.frame_interpolation_fps = 0;
  }
  // Cross-multiplying compares the ratio without division: 16:9 gives 48 against 36 and is reset,
  // while 8:6 gives 24 on both sides and stays. The test for a zero denominator catches 0:0, which
  // would otherwise count as equal.
  if (v.aspect_num * 3 != v.aspect_den * 4 || v.aspect_den == 0) {
    psx_log("widescreen is mod-owned on PSX; clamping display aspect %d:%d -> 4:3\n", v.aspect_num, v.aspect_den);
    v.aspect_num = 4;
    v.aspect_den = 3;
  }
}

// The developer switches read last, each only when it was given.
static void late_switches(VideoSettings &v) {
  // Asks for the SET state, so a switch in any other state leaves the value from the settings or
  // the game.
  auto given = [](PsxSwitch id) { return psx_switch_state(id) == PSX_SWITCH_SET; };
  if (given(PSX_SW_LOW_LATENCY_INPUT)) v.low_latency_input = psx_switch_int(PSX_SW_LOW_LATENCY_INPUT) != 0;
  if (given(PSX_SW_VSYNC)) v.vsync = (int32_t)psx_switch_int(PSX_SW_VSYNC);
  if (given(PSX_SW_RENDER_THREAD)) v.render_thread = psx_switch_on(PSX_SW_RENDER_THREAD);
  if (given(PSX_SW_PRESENT_THREAD)) v.present_thread = psx_switch_on(PSX_SW_PRESENT_THREAD);
  if (given(PSX_SW_RENDER_THREAD_FRAMES)) {
    const int64_t n = psx_switch_int(PSX_SW_RENDER_THREAD_FRAMES);
    // A count below 1 becomes 2 and a huge one is limited to what 32 bits hold; the slots below do
    // the same with 3 as their substitute.
    v.render_thread_frames = n < 1 ? 2 : (int32_t)std::min<int64_t>(n, INT32_MAX);
  }
  if (given(PSX_SW_PRESENT_THREAD_SLOTS)) {
    const int64_t n = psx_switch_int(PSX_SW_PRESENT_THREAD_SLOTS);
    v.present_thread_slots = n < 1 ? 3 : (int32_t)std::min<int64_t>(n, INT32_MAX);
  }
  if (given(PSX_SW_SMOOTH_60FPS)) v.smooth_60fps = psx_switch_int(PSX_SW_SMOOTH_60FPS) != 0;
  if (given(PSX_SW_FRAME_INTERPOLATION)) v.frame_interpolation = psx_switch_int(PSX_SW_FRAME_INTERPOLATION) != 0;
  if (given(PSX_SW_FRAME_INTERPOLATION_FPS)) {
    const int64_t fps = psx_switch_int(PSX_SW_FRAME_INTERPOLATION_FPS);
    // Accepts 0 or a rate of at least 90. A value such as 60 is ignored, which leaves the 0 that
    // reset_mod_owned put there just before.
    if (fps == 0 || (fps >= 90 && fps <= INT32_MAX)) v.frame_interpolation_fps = (int32_t)fps;
  }
}

// Runs the layers in order of rising priority: command line and game values are in the record, the
// user's settings go over them, then come the locks and resets, and the switches last. Moving
// reset_mod_owned after late_switches would wipe a frame blending switch the developer gave.
void startup_take_over_settings(const StartupRequest &r, const GameConfig *game, StartupConfig *o) {
  // Starts from the command line's BIOS; take_over_media replaces it with the stored path only
  // when none was given there.
  o->bios_path = r.cli_bios;
  o->bios_given = r.cli_bios_given;
  const fs::path path = r.exe_dir / "settings.toml";
  bool threw = false;
  UserSettings s = read_settings(path, &threw);
  if (threw) psx_log_err("settings.toml beside the program could not be used; using the defaults\n");
  // Said once, here: the graphics preset's read of the same file keeps quiet.
  for (const std::string &key : s.rejected)
    psx_log_err("settings.toml %s ignored: the value is not one it takes (the file keeps it)\n", key.c_str());
  const int tier = s_quality.decision.tier;
  // With a named tier in force, the preset owns its governed keys, so the user's stored values for
  // them are masked before anything is taken over. Under Custom, or without a tier, they stay and
  // win over the game's. Masking later would be too late, as the values would already be in the
  // record.
  if (tier >= 0 && tier < kQualityTierCount) psxq::mask_user_settings(s, s_quality.keys);
  if (s.parse_error) {
    set_aside(path);
    // What was read from a broken file is thrown away whole, so no half-read value reaches the
    // steps below.
    s = UserSettings();
  }
  o->skip_launcher = s.has_skip_launcher && s.skip_launcher;
  take_over_video(s, *o);
  take_over_media(s, r, game, *o);
  take_over_controller(s, *o);
  fov_scale_switch(o->video);
  choose_among_discs(s, r, game, *o);
  lock_pad_mode(game, *o);
  reset_mod_owned(o->video);
  late_switches(o->video);
}
