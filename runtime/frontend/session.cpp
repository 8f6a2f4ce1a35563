// Game session set-up: BIOS activation, the machine's devices in their order, the disc
// roster and what the tray tells the host, the read-ahead routes, the disc's region and
// speed, memory cards and exit handlers, and the processor's start.
#include "runtime/frontend/session.h"

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <vector>

#include "runtime/config/game_options_values.h"
#include "runtime/config/user_settings.h"
#include "runtime/core/bios_hle.h"
#include "runtime/core/bios_registry.h"
#include "runtime/core/icache.h"
#include "runtime/core/interrupts.h"
#include "runtime/core/machine.h"
#include "runtime/core/memory.h"
#include "runtime/core/mod_patch_sites.h"
#include "runtime/core/scheduler.h"
#include "runtime/core/segment_ledger.h"
#include "runtime/core/timing.h"
#include "runtime/debug/debug_install.h"
#include "runtime/debug/debug_server.h"
#include "runtime/devices/cdrom.h"
#include "runtime/devices/cdrom_config.h"
#include "runtime/devices/device_set.h"
#include "runtime/devices/disc_tray.h"
#include "runtime/devices/memcard.h"
#include "runtime/devices/sio_pad.h"
#include "runtime/disc/disc_identity.h"
#include "runtime/disc/disc_path.h"
#include "runtime/disc/runtime_paths.h"
#include "runtime/frontend/bios_select.h"
#include "runtime/frontend/dynres_session.h"
#include "runtime/frontend/hd_textures_host.h"
#include "runtime/frontend/host_osd.h"
#include "runtime/frontend/load_accel.h"
#include "runtime/frontend/mod_session.h"
#include "runtime/frontend/mod_pad.h"
#include "runtime/frontend/mod_settings.h"
#include "runtime/frontend/pad_ext.h"
#include "runtime/frontend/player_input.h"
#include "runtime/frontend/playtest_host.h"
#include "runtime/frontend/present.h"
#include "runtime/frontend/register_builtin_plugins.h"
#include "runtime/frontend/session_video.h"
#include "runtime/frontend/settings_entry.h"
#include "runtime/frontend/state_glue.h"
#include "runtime/frontend/text_guard.h"
#include "runtime/gpu/gpu.h"
#include "runtime/gpu/gr_backend.h"
#include "runtime/mods/mod_plugin_requests.h"
#include "runtime/mods/mod_plugins.h"
#include "runtime/mods/mod_runtime.h"
#include "runtime/mods/mod_services.h"
#include "runtime/mods/spu_banks.h"
#include "runtime/native/overlay_capture.h"
#include "runtime/platform/launch_state.h"
#include "runtime/platform/sdl/plat_sdl_window.h"
#include "runtime/render_gl/gl_renderer.h"
#include "runtime/render_passes/render_pass.h"
#include "runtime/state/netplay.h"
#include "runtime/state/rewind.h"
#include "runtime/state/savestate.h"
#include "runtime/state/savestate_slots.h"
#include "runtime/state/selfcheck.h"
#include "runtime/state/state_install.h"
#include "runtime/support/launcher_message.h"
#include "runtime/support/log.h"
#include "runtime/support/psx_switch.h"
#include "runtime/widescreen/pgxp.h"
#include "runtime/widescreen/projection.h"
#include "runtime/widescreen/widescreen.h"
#include "runtime/widescreen/widescreen_prepass.h"
#include "runtime/widescreen/ws_backdrop.h"
#include "runtime/widescreen/ws_view.h"

static int s_sessions = 0;  // sessions started by this process

// Whether the session lets a render pass run now: not while states are rewound, replayed
// or resimulated (4), nor while presentation fast-forwards (5).
static int render_pass_gate(int kind) {
  constexpr int kLocalView = 2;
  if (psx_rewind_is_open() || psx_selfcheck_resim_active() || psx_netplay_is_resimulating()) return 4;
  // A local view is one seat's view of an online session: without one there is none.
  if (kind == kLocalView ? !psx_netplay_active() : psx_netplay_active() && !render_pass_netplay_enabled()) return 4;
  if (load_accel_presentation_fast_forward()) return 5;
  return kind == kLocalView && psx_netplay_local_view_shed() ? 5 : 0;
}

void session_release_cpu() {
  memory_set_sr_ptr(nullptr);
  interrupts_set_cause_ptr(nullptr);
  debug_server_set_cpu(nullptr);
}

int session_activate_bios(const std::string &bios_path, const std::string &exe_dir) {
  const char *rematch = s_sessions > 0 ? " (rematch)" : "";
  s_sessions++;
  std::printf("psxvarn runtime: loading BIOS from %s%s\n", bios_path.c_str(), rematch);
  std::fflush(stdout);
  session_release_cpu();
  debug_install();
  psx_netplay_cold_reset();
  gpu_vblank_clear_deferred_present();
  if (!bios_select_validate_for_launch(bios_path, exe_dir)) {
    psx_log_err("BIOS activate failed for %s%s\n", bios_path.c_str(), rematch);
    return 0;
  }
  if (*rematch) {
    const PsxBiosImage &img = psx_bios_active_image();
    psx_log("rematch BIOS activated id=%s bundled=%d deliver_event_ret=0x%x shell_entry=0x%x\n",
            img.image_id ? img.image_id : "?", (int)img.bundled, img.deliver_event_ret, img.shell_entry_phys);
  }
  memory_init(bios_path.c_str());
  return 1;
}

// The renderer backend: headless runs draw in software unless a hidden OpenGL context
// was asked for; Vulkan is not built and falls back to OpenGL. With OpenGL the scale is
// asked for before the context is made, so its surfaces are made at that size.
static void choose_renderer(const SessionSetup &s, int32_t *scale) {
  const PSXVarnV4::VideoSettings &v = s.video;
  int renderer = launch_headless_opengl() ? 1 : s.renderer;
  if (renderer == 2) {
    psx_log("Vulkan renderer is not available in this build (PSX_ENABLE_VULKAN=OFF); using OpenGL instead.\n");
    renderer = 1;
  }
  const bool gl = renderer == 1 && (!launch_headless() || launch_headless_opengl());
  const char *suffix = launch_headless_opengl() ? " (hidden context)" : launch_headless() && renderer != 0 ? " (headless)" : "";
  psx_log("renderer backend requested: %s%s\n", gl ? "opengl" : "software", suffix);
  // The renderer draws into the window's context: without one the GPU model keeps software.
  bool opened = false;
  if (gl) {
    // Matching the display needs its height, so the video subsystem starts here for it.
    if (session_video_internal_code(v) == -1 && !plat_sdl_was_init(true)) plat_sdl_init(true);
    *scale = session_video_scale(v, true, plat_sdl_window_display_pixel_height(nullptr));
    GL_BACKEND.set_scale(*scale);
    gl_renderer_set_dynamic_resolution(v.dynres_env >= 0 ? v.dynres_env != 0 : v.dynres);
    opened = present_open(launch_headless_opengl() || launch_hidden_window()) != 0;
  } else {
    present_close();
  }
  if (!opened) *scale = session_video_scale(v, false, 0);
  gr_set_backend(gl ? GR_BACKEND_OPENGL : GR_BACKEND_SOFTWARE);
  gr_set_worker(psx_switch_on(PSX_SW_SW_THREAD));
  gl_renderer_set_bloom(v.bloom);
  gl_renderer_set_post_aa(v.post_aa);
  gl_renderer_set_post_shader(v.post_shader.c_str());
  DynresConfig dynres;
  dynres.requested = gl && (v.dynres_env >= 0 ? v.dynres_env != 0 : v.dynres);
  dynres.floor_code = v.dynres_min_env != 0 ? v.dynres_min_env : v.dynres_min;
  dynres.internal_code = session_video_internal_code(v);
  dynres.ref_lines = v.ref_lines;
  dynres_setup(dynres);
}

// Player 1's device as the session chose it; the serial port's pad follows (the gamepad
// itself opens once the host's gamepad subsystem runs).
static void set_up_pad(const SessionPad &pad) {
  player_configure(0, pad.device.c_str(), pad.mode, pad.deadzone);
  player_input_refresh_devices();
}

// Console speed 1, "2x" 2, "4x" 4, "instant" 0.
static int speed_divisor(const std::string &text) {
  if (text == "instant") return 0;
  if (text == "4x") return 4;
  if (text == "2x") return 2;
  return 1;
}

// ---- the disc roster and the tray

static std::string s_mounted_disc;  // the single disc's image, for the mod runtime
static std::string s_settings_file;

// The image the mod runtime reads disc files from: the roster's mounted disc, else the
// session's one.
static const char *mounted_disc_path() {
  if (disc_tray_roster_count() >= 2) return disc_tray_roster_path(disc_tray_selected());
  return s_mounted_disc.c_str();
}

// After the tray changed to another disc: settings.toml remembers it for the next start
// (a file that does not read is left alone), and the user is told.
static void disc_changed(void *, int32_t disc, const char *path) {
  if (!s_settings_file.empty()) {
    try {
      PSXVarnV4::UserSettings settings = PSXVarnV4::load_user_settings(s_settings_file);
      if (!settings.parse_error) {
        settings.has_disc_selected = true;
        settings.disc_selected = disc;
        settings.has_disc_path = true;
        settings.disc_path = path;
        if (!PSXVarnV4::save_user_settings(s_settings_file, settings))
          psx_log_err("cannot record the inserted disc in %s\n", s_settings_file.c_str());
      }
    } catch (const std::exception &) {
    }
  }
  psx_log("Disc %d inserted\n", (int)disc);
}

// A roster of two or more discs goes to the drive with the mounted one selected; the
// tray reports changes to the host and the mod runtime reads from the mounted disc.
static void set_up_disc_roster(const SessionSetup &s) {
  s_mounted_disc = s.disc;
  s_settings_file = s.settings_file;
  cdrom_disc_roster_set(nullptr, 0, 0);
  if (s.roster.size() >= 2) {
    std::vector<std::filesystem::path> paths;
    for (const std::string &d : s.roster) paths.push_back(disc_path_normalize_for_launch(d));
    const int32_t found = s.disc.empty() ? -1 : runtime_paths_roster_index_for_disc(paths, s.disc);
    std::vector<std::string> texts;
    for (const std::filesystem::path &p : paths) texts.push_back(p.string());
    std::vector<const char *> list;
    for (const std::string &t : texts) list.push_back(t.c_str());
    cdrom_disc_roster_set(list.data(), (uint32_t)list.size(), found >= 0 ? found + 1 : s.selected_disc);
  }
  // The disc number is told only when there is a roster to choose from.
  mod_runtime_set_mounted_disc_resolver(mounted_disc_path, s.roster.size() >= 2 ? disc_tray_selected : nullptr);
  psx_disc_tray_set_host_hook(disc_changed, nullptr);
}

// What the plan's built-in plugins asked for in their activation overrides the user's
// choice for this session: the disc speed (applied once the BIOS has run, as the user's)
// and the pace of turbo loads.
static void take_mod_requests(SessionReport &r) {
  if (settings_entry_mod_disc_speed_divisor() >= 0) {
    r.disc_speed = settings_entry_mod_disc_speed_divisor();
    cdrom_set_game_speed(r.disc_speed);
    if (settings_entry_mod_disc_instant_rate() >= 1) cdrom_set_instant_rate(settings_entry_mod_disc_instant_rate());
    psx_log("mod disc speed divisor=%d (applied post-BIOS, instant budget %d/frame)\n", r.disc_speed,
            cdrom_get_instant_rate());
  }
  if (settings_entry_mod_load_wall_multiplier() >= 0)
    load_accel_take_mod_request(settings_entry_mod_load_wall_multiplier(), mod_settings_load_release_frames());
}

int session_set_up(const SessionSetup &setup, SessionReport *report) {
  SessionReport r;
  SessionSetup s = setup;
  host_osd_end_notices();  // the session before this one's (the launcher's game before)
  session_video_read_switches(s.video);
  int32_t scale = 1;
  choose_renderer(s, &scale);
  r.backend = gr_backend();
  hd_textures_host_install(r.backend);
  game_options_set_ram_reader(psx_read_byte);
  psx_device_set_install();
  overlay_capture_install();
  widescreen_prepass_install();
  widescreen_install();
  pgxp_install();
  spu_banks_install();
  mod_runtime_install();
  state_install();
  state_glue_install();
  psx_disc_tray_reset_session();
  psx_machine_reset();
  mod_controller_source_reset();
  mod_texture_banks_session_reset();
  set_up_pad(s.pad);

  const std::string mounted = mod_session_mounted_image(s.disc);
  cdrom_init(mounted.c_str());
  if (!s.disc.empty() && !cdrom_has_disc()) {
    std::string text =
        "The disc image was found and verified, but the CD-ROM drive could not mount it, so the game would boot with "
        "an empty drive.\n\nSelected:\n" +
        s.disc;
    const PSXVarnV4::DiscPathResolution res = PSXVarnV4::resolve_disc_path(s.disc);
    if (res.mount_path != res.requested) text += "\nMounted as:\n" + res.mount_path.string();
    if (!res.note.empty()) text += "\n\n" + res.note;
    launcher_warning("Disc Could Not Be Mounted", text +
                                                      "\n\nIf this is a .cue, check that every FILE line it names "
                                                      "exists next to it; selecting the .bin directly also works.");
    return 0;
  }
  set_up_disc_roster(s);
  cdrom_register_config_routes(s.warm_routes);
  if (!s.disc.empty()) {
    const PSXVarnV4::DiscIdentity id = PSXVarnV4::identify_disc(s.disc, s.expected_serial, 0, false, false, nullptr);
    r.region = id.region;
    r.pal = id.region == "PAL";
    if (!id.region.empty()) psx_log("disc region %s (serial %s)\n", id.region.c_str(), id.boot_serial.c_str());
  }
  gpu_set_power_on_video_mode(r.pal);
  if (s.has_game_config) text_guard_arm_image(s.game_exe, s.load_address, s.disc);

  r.disc_speed = speed_divisor(s.disc_speed);
  cdrom_set_game_speed(r.disc_speed);
  if (s.instant_rate >= 1) cdrom_set_instant_rate(s.instant_rate);
  if (r.disc_speed != 1)
    psx_log("disc speed divisor=%d (applied post-BIOS, instant budget %d/frame)\n", r.disc_speed,
            cdrom_get_instant_rate());

  const MemcardSlotConfig cards = {{s.card_path[0].empty() ? nullptr : s.card_path[0].c_str(),
                                    s.card_path[1].empty() ? nullptr : s.card_path[1].c_str()},
                                   {s.card_inserted[0], s.card_inserted[1]}};
  memcard_init_slots(s.memcard_folder.c_str(), &cards);
  static bool s_exit_handlers = false;
  if (!s_exit_handlers) {
    s_exit_handlers = true;
    std::atexit(memcard_flush_all);
    std::atexit(game_options_save_now);
  }
  if (s.game_entry) segment_ledger_set_game_range(s.game_entry, 0);
  playtest_host_install();
  psx_projection_reset_session();  // no plugin finds a capture of an earlier session
  psx_mod_internal_resolution_reset();
  psx_mod_set_adaptive_backdrop_preload(0);
  ws_view_set_mod_arena(0, 0);  // the configured host arena until a plugin names one
  settings_entry_set_mod_load_wall_multiplier(-1);
  settings_entry_set_mod_disc_instant_rate(-1);
  settings_entry_set_mod_disc_speed_divisor(-1);
  psx_register_builtin_speed_plugins();
  psx_register_builtin_pgxp_plugin();
  psx_register_builtin_bezel_plugin();
  psx_register_builtin_ram_plugins();
  psx_register_builtin_hd_textures_plugin();
  psx_register_builtin_stereo_plugin();
  psx_register_builtin_motion_smoothing_plugin();
  psx_register_builtin_widescreen_hud_plugin();
  psx_register_builtin_widescreen_plugin();
  psx_register_builtin_panel_still_plugin();
  psx_register_builtin_adaptive_backdrop_plugin();
  psx_register_builtin_skyline_plugin();
  render_pass_install();
  render_pass_set_session_gate(render_pass_gate);
  render_pass_reset_session();
  // The patch sites' mod state starts from nothing; activation may set selectors.
  psx_mod_set_draw_distance_clamp(0);
  psx_mod_immediate_reset();
  psx_mod_immediate_begin_session(0);
  // What an earlier session's plugins asked of precise geometry and of the RAM size is
  // forgotten; this session's plugins ask again as they are activated.
  psx_pgxp_session_reset();
  psx_ram_reset_size_request();
  mod_runtime_activate_plugins(playtest_host_plan());
  // The picture's settings go now, after the machine's reset (which cleared the backend's
  // filter) and the plugins (a mod may have chosen the display aspect). Guest memory takes
  // the size the plugins asked for (8 MiB for the built-in RAM plugin), and precise
  // geometry is armed with their request.
  session_video_apply(s.video, scale);
  psx_ram_apply_size_request();
  session_video_arm_precise_geometry(s.video, scale);
  hd_textures_host_report();
  if (!psx_mod_immediate_session_valid()) psx_log_err("a mod changed an instruction site in an online session\n");
  take_mod_requests(r);
  mod_session_enable_disc_additions();
  hd_textures_host_start(s.video);
  if (report) *report = r;
  return 1;
}

// BIOS emulation as start-up and the switches ask for it, and the lines that report the choice.
static void configure_bios_emulation(const SessionStart &start) {
  const PsxBiosImage &bios = psx_bios_active_image();
  const char *image = bios.image_id ? bios.image_id : "?";
  const int call = psx_switch_given(PSX_SW_BIOS_HLE) ? psx_switch_on(PSX_SW_BIOS_HLE) : start.bios_hle;
  BiosHlePlanInput input = {(uint32_t)call,
                            psx_switch_on(PSX_SW_BIOS_HLE_KEEP_INTRO),
                            start.fast_boot,
                            bios.deliver_event_ret != 0,
                            bios.shell_entry_phys != 0,
                            1};
  BiosHlePlan plan;
  psx_bios_hle_plan(&plan, &input);
  if (plan.call_unavailable)
    psx_log("bios_hle kernel-call tier unavailable on %s (no DeliverEvent anchor); kernel calls stay LLE\n", image);
  if (plan.boot_skip_unavailable)
    psx_log("BIOS boot-skip unavailable on %s (no shell entry anchor); playing the real intro\n", image);
  psx_bios_hle_configure(plan.call_on, plan.boot_skip_on);
  psx_log("bios_backend=%s  bios_boot=%s  image=%s\n", psx_bios_hle_backend_name(),
          plan.boot_skip_on ? "HLE (shell skipped)" : "LLE (real intro)", image);
}

// The slots (per BIOS folder, disc and entry), rewind from the settings, and a load the
// environment asks for at start-up.
static void set_up_save_states(const SessionStart &start) {
  const uint32_t bios = memory_get_bios_checksum();
  const bool builtin = psx_bios_active_image().bundled != 0;
  savestate_set_disc_scope(start.disc_scope);
  savestate_configure(start.state_dir.c_str(), bios, start.game_entry, builtin ? "openbios" : "scph1001",
                      builtin ? psx_bios_active_image().image_wordsum : 0);
  psx_rewind_set_enabled(start.rewind);
  psx_rewind_set_depth(start.rewind_depth);
  psx_rewind_set_interval(start.rewind_interval);
  psx_rewind_configure(bios, start.game_entry);
  const int64_t slot = psx_switch_int(PSX_SW_LOAD_SLOT);
  if (slot >= 0 && slot < SAVESTATE_SLOTS && savestate_request_load((int)slot))
    std::printf("psxvarn: PSX_LOAD_SLOT=%d staged\n", (int)slot);
}

void session_start_cpu(CPUState *cpu, const SessionStart &start) {
  scheduler_hle_set_default(start.hle_scheduler);
  psx_cpu_power_on(cpu);
  psx_icache_reset();
  configure_bios_emulation(start);
  if (start.game_entry) set_up_save_states(start);
  memory_set_sr_ptr(&cpu->cop0[PSX_COP0_SR]);
  interrupts_set_cause_ptr(&cpu->cop0[PSX_COP0_CAUSE]);
  debug_server_set_cpu(cpu);
  psx_netplay_bind_cpu(cpu);
  psx_selfcheck_init(cpu, memory_get_bios_checksum(), start.game_entry);
  std::printf("psxvarn runtime: executing from PC=0x%08X\n", cpu->pc);
  psx_log("thread scheduler = %s (PSX_HLE_SCHEDULER)\n", psx_scheduler_hle_label());
}
