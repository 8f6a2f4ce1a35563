// Start-up configuration: each game.toml table reaching the setter that owns its values,
// the developer switches that beat the file, the settings take-over with the rename of a
// broken settings.toml, the values mods own and the switches read last.
#include <fstream>
#include <functional>

#include "runtime/config/user_settings.h"
#include "runtime/core/dirty_ram_tracking.h"
#include "runtime/core/guest_cycle_scale.h"
#include "runtime/core/idle_skip.h"
#include "runtime/core/vsync_hle.h"
#include "runtime/devices/sio_pad.h"
#include "runtime/frontend/startup_config.h"
#include "runtime/platform/launch_state.h"
#include "runtime/render_gl/gl_renderer.h"
#include "runtime/widescreen/widescreen.h"
#include "runtime/widescreen/ws_cull.h"
#include "tests/config/game_toml_fixture.h"
#include "tests/frontend/program_tree.h"

namespace fs = std::filesystem;

namespace {

// Holds what a pass leaves behind locally. Many tables also write process-wide state (g_idle_skip,
// the serial pad, the renderer), which is not copied here, so a case's check has to run before the
// next pass.
struct PassOutput {
  StartupConfig cfg;
  std::string out, err;  // standard output and standard error of the pass
};

// The game configuration's pass over a game.toml with `tables` after the minimal one.
PassOutput run_pass(const GameTomlProject &p, const std::string &tables) {
  // The file is loaded before the capture starts, so out and err hold what
  // startup_apply_game_config prints and nothing from the loading.
  PassOutput r;
  const PSXVarnV4::GameConfig game = p.load(game_toml("", tables));
  // GoogleTest allows one capture per stream at a time. Each capture must be ended by its
  // GetCaptured call before another starts, so run_pass cannot be called while a caller is still
  // capturing.
  testing::internal::CaptureStdout();
  testing::internal::CaptureStderr();
  startup_apply_game_config(game, &r.cfg);
  r.out = testing::internal::GetCapturedStdout();
  r.err = testing::internal::GetCapturedStderr();
  return r;
}

// A plain substring test: it says nothing about order or repeats. Use appear_in_order or
// occurrences where those matter.
bool has(const std::string &text, const std::string &part) { return text.find(part) != std::string::npos; }

// The registered VSync-wait sites are checked through their counts in this JSON text.
std::string vsync_stats() {
  char json[1024];
  psx_vsync_query_hle_stats_json(json, sizeof json);
  return json;
}

}  // namespace

// Table-driven: each case adds its tables to the minimal game.toml, runs one pass and checks the
// cfg, the owning module's state or the printed line. All cases share one process, so what a pass
// sets can still be there when the next one begins, and the order of the cases carries meaning.
TEST(GameConfigPass, EachTableReachesItsSetter) {
  GameTomlProject p;
  const struct {
    const char *key;
    std::string tables;
    std::function<void(const PassOutput &)> check;
  } cases[] = {
      {"[runtime] idle_skip and its store-counter sites",
       "[runtime]\nidle_skip = true\nidle_skip_store_counters = true\n"
       "idle_skip_store_counter_sites = [\"80011000\", \"80011040\"]\n",
       [](const PassOutput &r) {
         EXPECT_EQ(g_idle_skip.enabled, 1);
         // Two separate flags: enabled comes from idle_skip, ext from idle_skip_store_counters.
         // The count in the message is the length of the site list, here two.
         EXPECT_EQ(g_idle_skip.ext, 1);
         EXPECT_TRUE(has(r.out, "psxvarn: idle_skip enabled\n")) << r.out;
         EXPECT_TRUE(has(r.out, "psxvarn: idle_skip store-counter loops on, 2 audited site(s)\n")) << r.out;
       }},
      {"[runtime] idle_skip off",
       "[runtime]\nidle_skip = false\n",
       [](const PassOutput &r) {
         EXPECT_EQ(g_idle_skip.enabled, 0);
         EXPECT_TRUE(has(r.out, "psxvarn: idle_skip disabled\n")) << r.out;
       }},
      {"[timing] guest cycle scale, its mod gate, batch and RAM gate",
       "[timing]\nguest_cycle_scale = 4\nguest_cycle_scale_gated = true\nguest_cycle_scale_batch = true\n"
       "guest_cycle_scale_gate = { addr = 4096, value = 1 }\n",
       [](const PassOutput &r) {
         EXPECT_EQ(psx_guest_cycle_scale_config(), 4u);
         EXPECT_EQ(guest_cycle_scale_batch(), 1);
         // This notice goes to standard error, while the idle_skip lines go to standard output.
         // The 1/4 is the scale of 4 written as a fraction, and the two gates are named because
         // both were configured.
         EXPECT_TRUE(has(r.err, "[timing] guest_cycle_scale 4, mod gate, RAM gate (instructions charge 1/4 of their "
                                "guest cycles; VBlank/timers/CD/SPU/DMA unchanged)\n"))
             << r.err;
       }},
      {"[timing] a scale of 1 says nothing",
       "[timing]\nguest_cycle_scale = 1\n",
       [](const PassOutput &r) {
         EXPECT_EQ(psx_guest_cycle_scale_config(), 1u);
         // Searching for the bare tag catches any timing notice, not just the one with the scale
         // in it.
         EXPECT_FALSE(has(r.err, "[timing]")) << r.err;
       }},
      {"[load_accel.vsync_query] VSync-wait sites",
       "[load_accel.vsync_query]\nfunc = \"80012000\"\ncounter_addr = \"80013000\"\ngpustat_ptr_addr = "
       "\"80013004\"\ntimer1_ptr_addr = \"80013008\"\ntimer1_cache_addr = \"8001300C\"\nevent_horizon_sites = "
       "[\"80014000\", \"80014010\"]\nevent_horizon_extra_sites = [\"80015000\"]\n",
       [](const PassOutput &) {
         // The quote before the name and the comma after the number are part of the test: without
         // the quote, extra_horizon_sites would match too, and without the comma a count of 20
         // would pass for 2.
         EXPECT_TRUE(has(vsync_stats(), "\"horizon_sites\":2,")) << vsync_stats();
         EXPECT_TRUE(has(vsync_stats(), "\"extra_horizon_sites\":1,")) << vsync_stats();
       }},
      {"[controller] multitap, legacy pad set-up and player 1",
       "[controller]\nmultitap_analog = false\nlegacy_pad_config = true\np1_device = "
       "\"gamepad\"\ndeadzone = 5000\nlock_mode = true\n",
       [](const PassOutput &r) {
         // The loop set multitap to 1 and legacy to 0 before this pass, so these opposite values
         // can only come from the file.
         EXPECT_EQ(sio_get_multitap_analog(), 0);
         EXPECT_EQ(sio_get_legacy_cfg(), 1);
         EXPECT_FALSE(r.cfg.multitap_analog);
         EXPECT_EQ(r.cfg.p1_device, "gamepad");
         EXPECT_TRUE(r.cfg.has_deadzone);
         // One key fills two fields: the deadzone in use and the launcher's own copy must agree
         // after the pass.
         EXPECT_EQ(r.cfg.deadzone, 5000);
         EXPECT_EQ(r.cfg.launcher_deadzone, 5000);
         EXPECT_TRUE(r.cfg.lock_mode);
       }},
      {"[controller] direct shortcut on a button SDL knows",
       "[controller]\ndirect_shortcut = \"rewind\"\ndirect_shortcut_button = \"a\"\n",
       [](const PassOutput &r) {
         EXPECT_EQ(r.cfg.video.direct_shortcut, 0);
         EXPECT_EQ(r.cfg.video.direct_button, 0);
         // A pad button is stored as 1000 plus a bit mask of SDL button numbers. Button a is
         // number 0, so the code is 1000 + 1 = 1001. The direct shortcut overwrites only the
         // hotkey it names; the save-state menu keeps its default 2040.
         EXPECT_EQ(r.cfg.video.hotkey_pad_rewind, 1000 + (1 << 0));
         EXPECT_EQ(r.cfg.video.hotkey_pad_save_state_menu, 2040);
       }},
      {"[controller] direct shortcut on the last button this SDL has",
       "[controller]\ndirect_shortcut = \"fast_forward_toggle\"\ndirect_shortcut_button = \"touchpad\"\n",
       [](const PassOutput &r) {
         // Touchpad is SDL button 20, so the code is 1000 + 1048576 = 1049576. The field has to be
         // wider than 16 bits to hold it.
         EXPECT_EQ(r.cfg.video.direct_button, 20);
         EXPECT_EQ(r.cfg.video.hotkey_pad_fast_forward_toggle, 1000 + (1 << 20));
       }},
      {"[controller] direct shortcut on a button SDL does not know",
       "[controller]\ndirect_shortcut = \"fast_forward\"\ndirect_shortcut_button = \"paddle9\"\n",
       [](const PassOutput &r) {
         // The shortcut and its button are taken together or not at all: fast_forward is a valid
         // name, but the unknown button drops the pair, leaving -1 for no shortcut and the default
         // hotkey 1528.
         EXPECT_EQ(r.cfg.video.direct_shortcut, -1);
         EXPECT_EQ(r.cfg.video.hotkey_pad_fast_forward, 1528);
         EXPECT_TRUE(has(r.err, "psxvarn: [controller] direct_shortcut 'fast_forward' / button 'paddle9' not "
                                "recognised; ignored\n"))
             << r.err;
       }},
      {"[video] presentation values and texture-window batching",
       "[video]\nsupersampling = 2\ntexture_window_batching = false\nwindow_width = 1280\nscanlines = true\nvsync = \"off\"\n"
       "fmv_skip_end_total = 0\n",
       [](const PassOutput &r) {
         EXPECT_EQ(r.cfg.video.scale, 2);
         // This value lives in the renderer rather than in cfg, so it is read back from there. The
         // loop switched it on beforehand, which makes 0 the file's doing.
         EXPECT_EQ(gl_renderer_get_texture_window_batching(), 0);
         EXPECT_EQ(r.cfg.video.win_w, 1280);
         EXPECT_TRUE(r.cfg.video.scanlines);
         EXPECT_EQ(r.cfg.video.vsync, 0);
         EXPECT_EQ(r.cfg.video.fmv_skip_end_total, 0);
       }},
      {"[audio] buffer and high-quality mix",
       "[audio]\nbuffer_ms = 60\nspu_hq = true\n",
       [](const PassOutput &r) {
         EXPECT_EQ(r.cfg.video.audio_buffer_ms, 60);
         EXPECT_TRUE(r.cfg.video.spu_hq);
       }},
      {"[runtime] window, cards, CD-ROM speed and the BIOS",
       "[runtime]\nwindow_title = \"Other\"\nmemcard_dir = \"state\"\ndisc_speed = \"2x\"\ninstant_max_per_frame = "
       "8\nhle_scheduler = false\nopenbios = false\nfast_boot = true\nbios_hle = false\n",
       [&p](const PassOutput &r) {
         EXPECT_EQ(r.cfg.window_title, "Other");
         // A relative memcard_dir is resolved against the folder of game.toml, not the working
         // directory.
         EXPECT_EQ(r.cfg.state_dir, (p.root() / "state").string());
         EXPECT_EQ(r.cfg.disc_speed, "2x");
         EXPECT_EQ(r.cfg.instant_rate, 8);
         EXPECT_FALSE(r.cfg.hle_scheduler);
         EXPECT_FALSE(r.cfg.openbios_allowed);
         EXPECT_TRUE(r.cfg.fast_boot);
         EXPECT_FALSE(r.cfg.bios_hle);
       }},
      {"[runtime] overlay region floor",
       "[runtime]\noverlay_region_floor = \"0x30000\"\n",
       [](const PassOutput &r) {
         EXPECT_EQ(dirty_ram_overlay_region_floor(), 0x30000u);
         // The expected text stops before the text_image_lo value, so this case does not depend on
         // it.
         EXPECT_TRUE(has(r.out, "psxvarn: overlay_region_floor = 0x30000 (game text end), text_image_lo = ")) << r.out;
       }},
      {"no floor: the game's text end",
       "",
       [](const PassOutput &) { EXPECT_EQ(dirty_ram_overlay_region_floor(), 0x11000u); }},
      {"[runtime] deprecated load acceleration keys",
       "[runtime]\nturbo_loads = true\noffer_turbo_loads = true\nturbo_audio_sink = true\n",
       [](const PassOutput &r) {
         EXPECT_TRUE(has(r.out, "psxvarn: game.toml [runtime] turbo_loads / offer_turbo_loads is DEPRECATED and "
                                "ignored; load acceleration is off unless the player enables the \"Fast Loading "
                                "(host pacing)\" mod. Remove the key from game.toml.\n"))
             << r.out;
         // Of the three keys only the two turbo_loads ones are ignored; turbo_audio_sink in the
         // same table still takes effect.
         EXPECT_TRUE(r.cfg.video.turbo_audio_sink);
         EXPECT_TRUE(has(r.out, "psxvarn: turbo_audio_sink enabled (opt-in)\n")) << r.out;
       }},
      {"[netplay] the split-screen viewport's width sites",
       "[netplay]\nlocal_viewport = \"vertical_split\"\nlocal_viewport_renderer = \"projection\"\n"
       "local_viewport_width_sites = [\"80016000\", \"A0016004\"]\n",
       [](const PassOutput &) {
         // Sites match by physical address, whatever segment they are written in: 80016000 in the
         // file is found as 0x00016000, and A0016004 as 0x80016004. The word after them,
         // 0x80016008, was not listed and must not match.
         EXPECT_EQ(psx_ws_is_local_viewport_width_site(0x00016000), 1);
         EXPECT_EQ(psx_ws_is_local_viewport_width_site(0x80016004), 1);
         EXPECT_EQ(psx_ws_is_local_viewport_width_site(0x80016008), 0);
       }},
      {"[widescreen] a fully mirrored wide surface takes the slow path",
       "[widescreen]\nnw_full_mirror = true\n", [](const PassOutput &) { EXPECT_EQ(gl_renderer_get_wide_fast(), 0); }},
      {"[widescreen.cull] more exact-NCLIP sites than the table holds",
       "[widescreen.cull]\nnclip_exact_sites = [" + [] {
         // The addresses are counted up in decimal, but the digits are read as hex: the first,
         // 80020000, is looked up below as 0x80020000. What matters is that the 300 strings, up to
         // 80021196, are all different, which puts the list 44 over the cap of 256.
         std::string list;
         for (int i = 0; i < 300; i++) list += (i ? ", \"" : "\"") + std::to_string(80020000 + i * 4) + "\"";
         return list;
       }() + "]\n",
       [](const PassOutput &r) {
         EXPECT_TRUE(has(r.err, "[widescreen] nclip_exact_sites: 300 sites exceed the cap of 256; sites past the cap "
                                "stay vanilla\n"))
             << r.err;
         // Going over the cap must cut the tail and not reject the list. A non-null result means
         // that the site is registered.
         EXPECT_NE(psx_mod_set_native_wide_nclip_previous_site(0x80020000, 0), nullptr) << "the first is kept";
       }},
      {"without nw_full_mirror the wide fast path", "",
       [](const PassOutput &) {
         // Earlier cases turned the fast path off and registered 0x80016000 as a width site. With
         // no tables at all both are back to normal, so the pass also resets what a game.toml
         // leaves out instead of keeping the last game's values.
         EXPECT_EQ(gl_renderer_get_wide_fast(), 1);
         EXPECT_EQ(psx_ws_is_local_viewport_width_site(0x80016000), 0);
       }},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.key);
    // Starting values for the process-wide state. The VSync statistics are cleared so that the
    // counts belong to this pass, and the three setters below get the opposite of what the cases
    // that test them write.
    psx_vsync_query_hle_reset();
    sio_set_multitap_analog(1);
    sio_set_legacy_cfg(0);
    gl_renderer_set_texture_window_batching(1);
    const PassOutput r = run_pass(p, c.tables);
    c.check(r);
    // The brackets hold the minimal file's name, T, and its empty id. The line is expected in
    // every case, whatever the tables.
    EXPECT_TRUE(has(r.out, "psxvarn: loaded game config " + p.config().string() + " (T, )\n")) << r.out;
  }
}

// In each case the switch asks for something the file does not. Values the switch cannot use leave
// the configured one standing: 0 and "two" both keep the scale of 2, and an overlay floor of
// 0x8000, below the game's text end at 0x11000, gives 0x11000, while 0x18000 is taken.
TEST(GameConfigPass, SwitchesBeatTheFile) {
  GameTomlProject p;
  const struct {
    PsxSwitch id;
    const char *value;
    std::string tables;
    std::function<void(const PassOutput &)> check;
  } cases[] = {
      {PSX_SW_IDLE_SKIP, "0", "[runtime]\nidle_skip = true\n",
       [](const PassOutput &r) {
         EXPECT_EQ(g_idle_skip.enabled, 0);
         EXPECT_TRUE(has(r.out, "psxvarn: idle_skip disabled (environment override)\n")) << r.out;
       }},
      {PSX_SW_IDLE_SKIP_EXT, "1", "[runtime]\nidle_skip = true\n",
       [](const PassOutput &r) {
         EXPECT_EQ(g_idle_skip.ext, 1);
         // The extension can be on with an empty site list. It then skips nothing, and the message
         // must say so.
         EXPECT_TRUE(has(r.out, "psxvarn: idle_skip store-counter loops on (environment override), 0 audited "
                                "site(s) -- none listed, so nothing is skipped\n"))
             << r.out;
       }},
      {PSX_SW_GUEST_CYCLE_SCALE, "8", "[timing]\nguest_cycle_scale = 2\n",
       [](const PassOutput &) { EXPECT_EQ(psx_guest_cycle_scale_config(), 8u); }},
      {PSX_SW_GUEST_CYCLE_SCALE, "0", "[timing]\nguest_cycle_scale = 2\n",
       [](const PassOutput &) { EXPECT_EQ(psx_guest_cycle_scale_config(), 2u); }},
      {PSX_SW_GUEST_CYCLE_SCALE, "two", "[timing]\nguest_cycle_scale = 2\n",
       [](const PassOutput &) { EXPECT_EQ(psx_guest_cycle_scale_config(), 2u); }},
      {PSX_SW_GCS_BATCH, "1", "[timing]\nguest_cycle_scale_batch = false\n",
       [](const PassOutput &) { EXPECT_EQ(guest_cycle_scale_batch(), 1); }},
      {PSX_SW_OVERLAY_REGION_FLOOR, "0x8000", "",
       [](const PassOutput &) { EXPECT_EQ(dirty_ram_overlay_region_floor(), 0x11000u); }},
      {PSX_SW_OVERLAY_REGION_FLOOR, "0x18000", "",
       [](const PassOutput &) { EXPECT_EQ(dirty_ram_overlay_region_floor(), 0x18000u); }},
      {PSX_SW_GL_FORCE_CPU_PRESENT, "1", "",
       [](const PassOutput &r) { EXPECT_TRUE(r.cfg.video.gl_fbo_present); }},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(std::string(psx_switch_info(c.id)->name) + "=" + c.value);
    // Must be declared before the pass runs and stay alive until the check is done, since the pass
    // reads the switch while it works.
    ScopedSwitch s(c.id, c.value);
    // The PassOutput temporary lives until the end of this whole expression, so handing it to the
    // check by reference is enough.
    c.check(run_pass(p, c.tables));
  }
}

namespace {

// A program folder with settings.toml in it, and the take-over run over it.
struct TakeOver {
  // Each TakeOver has a folder of its own, so a settings.toml or .bad file from one case cannot be
  // seen by another.
  TempDir dir;
  StartupRequest request;
  // Kept between construction and run(), so a test can first fill it from a game configuration and
  // then let the settings go on top, as KeysReachTheirValues does.
  StartupConfig cfg;
  std::string out, err;

  TakeOver() {
    launch_set_headless(1);  // messages go to standard error only
    // The take-over looks for settings.toml in exe_dir; pointing it here keeps the test away from
    // any file beside the real test program.
    request.exe_dir = dir.path();
  }
  std::string settings() const { return dir.file("settings.toml"); }
  // Binary mode keeps the bytes exactly as given, which the byte comparison of the .bad file
  // relies on. The stream is a temporary, so the file is flushed and closed on return. A failed
  // write is not reported, and the folder must already exist.
  void write(const std::string &name, const std::string &text) const {
    std::ofstream(dir.file(name), std::ios::binary) << text;
  }
  // Writes the file, then captures only the take-over itself. A null game stands for a start
  // without a game configuration. Each call replaces out and err, and settings.toml is always
  // written, so the case without a file cannot use it.
  void run(const std::string &settings_text, const PSXVarnV4::GameConfig *game = nullptr) {
    write("settings.toml", settings_text);
    testing::internal::CaptureStdout();
    testing::internal::CaptureStderr();
    startup_take_over_settings(request, game, &cfg);
    out = testing::internal::GetCapturedStdout();
    err = testing::internal::GetCapturedStderr();
  }
};

}  // namespace

TEST(SettingsTakeOver, EachResultOfReadingTheFile) {
  // The start shared by both syntax-error messages. What follows depends on whether the rename
  // worked.
  const std::string kIgnored =
      "Settings file ignored: settings.toml has a TOML syntax error, so ALL settings in it were ignored this run "
      "(renderer, BIOS/disc paths, everything).\n\n";
  {  // read: its values stand
    TakeOver t;
    t.run("[video]\nrenderer = \"opengl\"\n");
    // OpenGL is renderer 1 and the default is 0, so the value shows that the file was read.
    EXPECT_EQ(t.cfg.video.renderer, 1);
    EXPECT_TRUE(fs::exists(t.settings()));
    EXPECT_FALSE(has(t.err, "Settings file ignored")) << t.err;
  }
  {  // not TOML: set aside as settings.toml.bad (an older one gives way), defaults stand
    TakeOver t;
    t.write("settings.toml.bad", "older");
    const std::string broken = "[video\nrenderer = \"opengl\"\n";
    t.run(broken);
    // The broken text also asks for opengl, so 0 rather than 1 shows that nothing was salvaged
    // from it.
    EXPECT_EQ(t.cfg.video.renderer, 0);
    EXPECT_FALSE(fs::exists(t.settings()));
    // Comparing the bytes proves two things: the earlier "older" file was replaced, and the user's
    // text was moved unchanged, ready to be repaired.
    EXPECT_EQ(psx_test_read_file(t.settings() + ".bad"), std::vector<uint8_t>(broken.begin(), broken.end()));
    EXPECT_TRUE(has(t.err, kIgnored + "The broken file was preserved as:\n" + t.settings() +
                               ".bad\n\nFix the syntax error and restore the file, or set your options again from "
                               "the launcher (a fresh settings.toml will be written).\n"))
        << t.err;
  }
  {  // not TOML, and the rename fails: both stay where they were and the message says so
    TakeOver t;
    // A file cannot be renamed over a folder, and this one is not even empty, so the rename fails
    // for any user, root included.
    fs::create_directories(t.dir.file("settings.toml.bad/keep"));
    t.run("renderer = = 1\n");
    EXPECT_TRUE(fs::exists(t.settings()));
    EXPECT_TRUE(fs::exists(t.dir.file("settings.toml.bad/keep")));
    EXPECT_TRUE(has(t.err, kIgnored + "The broken file was left at:\n" + t.settings() + "\n\n")) << t.err;
  }
  {  // valid TOML the reader cannot use (a table's name bound to a number): defaults, nothing renamed
    TakeOver t;
    // The syntax is valid, so this must not be treated as a broken file: the user's copy stays in
    // place and no .bad appears.
    t.run("video = 3\n");
    EXPECT_TRUE(fs::exists(t.settings()));
    EXPECT_FALSE(fs::exists(t.settings() + ".bad"));
    EXPECT_TRUE(has(t.err, "psxvarn: settings.toml beside the program could not be used; using the defaults\n"))
        << t.err;
  }
  {  // no file at all: the defaults, silently
    // Calls the take-over directly because run() would create the file. The error stream must be
    // wholly empty, as a first start without settings is normal.
    TakeOver t;
    testing::internal::CaptureStderr();
    startup_take_over_settings(t.request, nullptr, &t.cfg);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
    EXPECT_FALSE(fs::exists(t.settings() + ".bad"));
  }
}

TEST(SettingsTakeOver, KeysReachTheirValues) {
  GameTomlProject p;
  // Two discs give the disc cases a roster, and the digital p1_mode gives the lock case something
  // to enforce.
  const PSXVarnV4::GameConfig game =
      p.load(game_toml("discs = [\"d1.cue\", \"d2.cue\"]\n", "[controller]\np1_mode = \"digital\"\n"));
  const struct {
    const char *what;
    std::string settings;
    std::function<void(const TakeOver &)> check;
  } cases[] = {
      {"supersampling alone resets the internal resolution", "[video]\nsupersampling = 3\n",
       [](const TakeOver &t) {
         EXPECT_EQ(t.cfg.video.scale, 3);
         EXPECT_EQ(t.cfg.video.internal_res, 0);
       }},
      {"internal_resolution wins over supersampling", "[video]\nsupersampling = 3\ninternal_resolution = 4\n",
       [](const TakeOver &t) { EXPECT_EQ(t.cfg.video.internal_res, 4); }},
      {"Vulkan for a game that does not offer it", "[video]\nrenderer = \"vulkan\"\n",
       [](const TakeOver &t) {
         // Falls back to 1, the number that opengl gives, and not to the default 0.
         EXPECT_EQ(t.cfg.video.renderer, 1);
         EXPECT_TRUE(has(t.out, "psxvarn: settings requested Vulkan, but this game does not offer Vulkan in the "
                                "launcher; using OpenGL.\n"))
             << t.out;
       }},
      {"pad hotkey codes", "[hotkeys]\nrewind_pad = 0\nsave_state_menu_pad = 50\nfast_forward_pad = 1000\n"
                           "fast_forward_toggle_pad = 1004\n",
       [](const TakeOver &t) {
         // Codes follow the 1000-plus-mask form. 0 is kept as it is; 50 lies below 1000 and gives
         // way to the default 2040; 1000 has an empty mask, so the default 1528 returns; 1004 is
         // 1000 + (1 << 2), button 2, and is kept.
         EXPECT_EQ(t.cfg.video.hotkey_pad_rewind, 0);
         EXPECT_EQ(t.cfg.video.hotkey_pad_save_state_menu, 2040);
         EXPECT_EQ(t.cfg.video.hotkey_pad_fast_forward, 1528);
         EXPECT_EQ(t.cfg.video.hotkey_pad_fast_forward_toggle, 1004);
       }},
      {"fov_scale out of range", "[video]\nfov_scale = 9.0\n",
       [](const TakeOver &t) {
         // An out-of-range value is dropped and not clamped: 9 becomes the default 1.0, not the
         // upper limit 8.
         EXPECT_EQ(t.cfg.video.fov_scale, 1.0);
         EXPECT_TRUE(has(t.err, "psxvarn: settings.toml [video] fov_scale 9 ignored (must be > 0 and <= 8)\n"))
             << t.err;
       }},
      {"fov_scale in range", "[video]\nfov_scale = 1.5\n",
       [](const TakeOver &t) { EXPECT_EQ(t.cfg.video.fov_scale, 1.5); }},
      {"BIOS and cards made absolute against the program's folder",
       "[bios]\npath = \"bios/x.bin\"\n[memcard]\ncard1 = \"c/one.mcd\"\nenable2 = false\n",
       [](const TakeOver &t) {
         EXPECT_EQ(t.cfg.bios_path, t.dir.file("bios/x.bin"));
         EXPECT_TRUE(t.cfg.bios_given);
         // Only the second card is switched off. The first has no enable key here and stays on.
         EXPECT_EQ(t.cfg.card_path[0], t.dir.file("c/one.mcd"));
         EXPECT_TRUE(t.cfg.card_enabled[0]);
         EXPECT_FALSE(t.cfg.card_enabled[1]);
       }},
      {"an empty BIOS path is the built-in BIOS", "[bios]\npath = \"\"\n",
       [](const TakeOver &t) {
         EXPECT_FALSE(t.cfg.bios_given);
         // This is the text of the request's cli_bios, still relative, unlike the path in the case
         // above, which was made absolute.
         EXPECT_EQ(t.cfg.bios_path, "bios/openbios.bin");
       }},
      {"the disc number picks the disc", "[disc]\nselected = 2\n",
       [&p](const TakeOver &t) {
         // Disc numbers count from 1, so 2 is d2.cue, resolved against the folder of game.toml and
         // not the program's. The next case asks for 7 and gets 2, the last of the two discs.
         EXPECT_EQ(t.cfg.selected_disc, 2);
         EXPECT_EQ(t.cfg.configured_disc, (p.root() / "d2.cue").string());
       }},
      {"a disc number past the roster is clamped", "[disc]\nselected = 7\n",
       [](const TakeOver &t) { EXPECT_EQ(t.cfg.selected_disc, 2); }},
      {"the game locks the pad to digital", "[controller]\np1_mode = \"analog\"\nmultitap_analog = true\n",
       [](const TakeOver &t) {
         // The settings ask for analog on both counts and lose both: the locked game keeps the pad
         // at mode 2, digital, and multitap analog goes off in cfg as well as in the pad
         // emulation, which must agree.
         EXPECT_EQ(t.cfg.pad_mode, 2);
         EXPECT_TRUE(t.cfg.pad_locked_digital);
         EXPECT_FALSE(t.cfg.multitap_analog);
         EXPECT_EQ(sio_get_multitap_analog(), 0);
       }},
      // Whether the launcher will open or not: the launcher then shows the reset values.
      {"values mods own are reset", "[video]\nauto_skip_fmv = true\naspect_ratio = \"16:9\"\nframe_interpolation = true\n",
       [](const TakeOver &t) {
         // All three were asked for in the file, and each is put back with its own line, so a user
         // can see why the setting has no effect.
         EXPECT_FALSE(t.cfg.video.auto_skip_fmv);
         EXPECT_FALSE(t.cfg.video.frame_interpolation);
         EXPECT_EQ(t.cfg.video.aspect_num, 4);
         EXPECT_EQ(t.cfg.video.aspect_den, 3);
         EXPECT_TRUE(appear_in_order(t.out, {"psxvarn: Skip FMVs is mod-owned on PSX; ignoring the legacy Settings "
                                             "value\n",
                                             "psxvarn: Frame interpolation is mod-owned for this title; ignoring the "
                                             "legacy Settings value\n",
                                             "psxvarn: widescreen is mod-owned on PSX; clamping display aspect 16:9 "
                                             "-> 4:3\n"}));
       }},
      {"a value the reader refuses is named once", "[video]\nwindow_width = 5\n[audio]\nfrequency = \"fast\"\n",
       [](const TakeOver &t) {
         EXPECT_NE(t.cfg.video.win_w, 5);
         // The second message concerns another table, so one refused value does not stop the rest
         // of the file from being read.
         EXPECT_TRUE(appear_in_order(t.err, {"psxvarn: settings.toml [video] window_width ignored: the value is not one "
                                             "it takes (the file keeps it)\n",
                                             "psxvarn: settings.toml [audio] frequency ignored: the value is not one "
                                             "it takes (the file keeps it)\n"}))
             << t.err;
         // appear_in_order would also accept a repeated message, so the count is checked
         // separately.
         EXPECT_EQ(occurrences(t.err, "window_width ignored"), 1u);
       }},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.what);
    TakeOver t;
    t.request.cli_bios = "bios/openbios.bin";
    // A copy, because the shared game is const and the lock is set in code. Both steps below must
    // get this same configuration.
    PSXVarnV4::GameConfig locked = game;
    locked.runtime.lock_mode = true;
    testing::internal::CaptureStdout();
    // Same layering as a real start: the game's values first, then settings.toml over them. The
    // pass's standard output is captured and thrown away to keep it out of t.out, and that capture
    // must end before run() opens its own.
    startup_apply_game_config(locked, &t.cfg);
    testing::internal::GetCapturedStdout();
    t.run(c.settings, &locked);
    c.check(t);
  }
}

// The third layer: switches over settings.toml. For the interpolation rate, 60 is stored as 0 and
// 120 as itself. The field-of-view switch tolerates spaces around the number, so " 2 " gives 2.0.
TEST(SettingsTakeOver, SwitchesReadLastBeatEverything) {
  const struct {
    PsxSwitch id;
    const char *value;
    std::function<void(const TakeOver &)> check;
  } cases[] = {
      {PSX_SW_FRAME_INTERPOLATION, "1", [](const TakeOver &t) { EXPECT_TRUE(t.cfg.video.frame_interpolation); }},
      {PSX_SW_FRAME_INTERPOLATION_FPS, "60", [](const TakeOver &t) { EXPECT_EQ(t.cfg.video.frame_interpolation_fps, 0); }},
      {PSX_SW_FRAME_INTERPOLATION_FPS, "120", [](const TakeOver &t) { EXPECT_EQ(t.cfg.video.frame_interpolation_fps, 120); }},
      {PSX_SW_VSYNC, "0", [](const TakeOver &t) { EXPECT_EQ(t.cfg.video.vsync, 0); }},
      {PSX_SW_LOW_LATENCY_INPUT, "0", [](const TakeOver &t) { EXPECT_FALSE(t.cfg.video.low_latency_input); }},
      {PSX_SW_SMOOTH_60FPS, "1", [](const TakeOver &t) { EXPECT_TRUE(t.cfg.video.smooth_60fps); }},
      {PSX_SW_GTE_FOV_SCALE, " 2 ", [](const TakeOver &t) { EXPECT_EQ(t.cfg.video.fov_scale, 2.0); }},
      {PSX_SW_GTE_FOV_SCALE, "2x",
       [](const TakeOver &t) {
         // The whole text must be a number: "2x" is not cut down to 2, and the file's 1.5 stays
         // instead of the default 1.0.
         EXPECT_EQ(t.cfg.video.fov_scale, 1.5);
         EXPECT_TRUE(has(t.err, "psxvarn: PSX_GTE_FOV_SCALE=\"2x\" ignored (must be a number > 0 and <= 8)\n"))
             << t.err;
       }},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(std::string(psx_switch_info(c.id)->name) + "=" + c.value);
    ScopedSwitch s(c.id, c.value);
    TakeOver t;
    // One file serves all cases; its vsync, latency and fov_scale values differ from what the
    // switches ask for, so a switch that was not read would show.
    t.run("[video]\nframe_interpolation = true\nvsync = 1\nfov_scale = 1.5\nlow_latency_input = true\n");
    c.check(t);
  }
}

TEST(GraphicsPreset, TierValuesReplaceTheGamesAndTheDecisionIsSaid) {
  launch_set_headless(1);
  GameTomlProject p;
  TempDir program;
  const fs::path settings = fs::path(program.path()) / "settings.toml";
  // Only high and low are defined. The plain bloom of 0.5 is what remains when no tier applies.
  // All three numbers are exact in binary, so comparing floats with EXPECT_EQ works.
  const std::string tiers = "[video]\nbloom = 0.5\n[quality.high]\nbloom = 1.0\n[quality.low]\nbloom = 0.25\n";
  const struct {
    const char *quality;
    const char *line;
    float bloom;
  } cases[] = {
      {nullptr, "psxvarn: graphics preset none, [video] as configured (headless / hidden window: no detection)\n",
       0.5f},
      {"high", "psxvarn: graphics preset high (headless / hidden window: no detection)\n", 1.0f},
      {"low", "psxvarn: graphics preset low (headless / hidden window: no detection)\n", 0.25f},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.quality ? c.quality : "unset");
    // A null value stands for the switch being unset, the case that the trace calls so.
    ScopedSwitch q(PSX_SW_QUALITY, c.quality);
    // Loaded afresh for each case because the preset writes the tier's values into the game
    // configuration itself; a reused one would carry over the previous tier's bloom.
    PSXVarnV4::GameConfig game = p.load(game_toml("", tiers));
    testing::internal::CaptureStdout();
    startup_graphics_preset(game, settings);
    const std::string out = testing::internal::GetCapturedStdout();
    EXPECT_EQ(out, c.line);
    EXPECT_EQ(game.runtime.bloom, c.bloom);
    // A bit mask of the tiers that the game defines: two tiers, two bits. It is the same in all
    // three cases, as it does not depend on which tier was chosen.
    EXPECT_EQ(startup_quality().offered, 0b0101);
    EXPECT_FALSE(fs::exists(settings));  // a forced tier is never saved
  }
  // A game without tiers: its own values, nothing said.
  PSXVarnV4::GameConfig game = p.load(game_toml("", "[video]\nbloom = 0.5\n"));
  testing::internal::CaptureStdout();
  startup_graphics_preset(game, settings);
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
  EXPECT_EQ(startup_quality().offered, 0);
  // The loop ended with low forced. A tier of -1 means none was decided, so the call must clear
  // the earlier result even for a game that has no tiers.
  EXPECT_EQ(startup_quality().decision.tier, -1);
}
