// The sample game presented through the OpenGL renderer in a hidden window of the virtual
// X server: every overlay the software presentation draws (the save-state menu, notices,
// the rewind strip) reaches the window's picture; temporal frame blending shows a mixed
// picture between two guest frames; the render and present threads show the same
// pictures as the direct renderer; the CPU-present switch and 60 FPS smoothing reach the
// present path. Pictures are the renderer's present shots of the window.
#include <gtest/gtest.h>
#include <stb_image.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

#include "runtime/config/game_config.h"
#include "runtime/config/host_keymap.h"
#include "runtime/config/host_keymap.h"
#include "runtime/core/idle_skip.h"
#include "runtime/core/memory.h"
#include "runtime/core/video_timing.h"
#include "runtime/frontend/cadence.h"
#include "runtime/frontend/game_menu_host.h"
#include "runtime/frontend/headless_boot.h"
#include "runtime/frontend/host_events.h"
#include "runtime/frontend/host_osd.h"
#include "runtime/frontend/host_window.h"
#include "runtime/frontend/menu_host.h"
#include "runtime/frontend/present.h"
#include "runtime/frontend/present_shots.h"
#include "runtime/frontend/present_smooth.h"
#include "runtime/frontend/rewind_host.h"
#include "runtime/frontend/runtime_menu.h"
#include "runtime/frontend/savestate_host.h"
#include "runtime/frontend/session.h"
#include "runtime/frontend/session_run.h"
#include "runtime/frontend/settings_entry.h"
#include "runtime/frontend/startup_config.h"
#include "runtime/gpu/gpu.h"
#include "runtime/gpu/gr_backend.h"
#include "runtime/platform/host_clock.h"
#include "runtime/platform/launch_state.h"
#include "runtime/platform/sdl/plat_sdl_window.h"
#include "runtime/render_gl/gl_internal.h"
#include "runtime/support/psx_switch.h"
#include "runtime/render_gl/gl_renderer.h"
#include "runtime/render_gl/rt_ring.h"
#include "runtime/state/rewind.h"
#include "runtime/state/rewind_overlay.h"
#include "runtime/state/savestate.h"
#include "runtime/state/savestate_menu.h"
#include "runtime/state/savestate_slots.h"
#include "runtime/support/diag_stamp.h"
#include "runtime/widescreen/widescreen.h"
#include "runtime/widescreen/widescreen_prepass.h"
#include "runtime/widescreen/ws_hud.h"
#include "tests/frontend/program_tree.h"
#include "tests/frontend/window_session.h"
#include "tests/support/disc_fixture.h"
#include "tests/support/loopback_client.h"
#include "tests/support/sample_session.h"
#include "tests/support/test_support.h"

namespace {

// A window picture: RGB rows, top row first.
struct Shot {
  int w = 0, h = 0;
  std::vector<uint8_t> rgb;
  uint32_t at(int x, int y) const {
    const uint8_t *p = &rgb[((size_t)y * w + x) * 3];
    return (uint32_t)p[0] << 16 | (uint32_t)p[1] << 8 | p[2];
  }
};

// A PNG file as a shot; no pixels when it cannot be read.
Shot load_shot(const std::string &path) {
  Shot s;
  int n = 0;
  if (unsigned char *img = stbi_load(path.c_str(), &s.w, &s.h, &n, 3)) {
    s.rgb.assign(img, img + (size_t)s.w * s.h * 3);
    stbi_image_free(img);
  }
  return s;
}

class GlPresentation : public ::testing::Test {
 protected:
  CPUState cpu{};
  TempDir shots;
  int shot_n = 0;
  // The tests drawn wide apply the game's configuration, which switches idle skip on for
  // the process: put back after.
  const int idle_skip = psx_idle_skip_stats().enabled;

  // Boots the sample game with the OpenGL renderer in a hidden window, the render and
  // present threads as asked; false (the test skipped) without an OpenGL context.
  bool boot(bool render_thread = false, const std::vector<std::string> &roster = {},
            const std::function<void(PSXVarnV4::VideoSettings &)> &video = nullptr) {
    const char *d = std::getenv("DISPLAY");
    if (!d || !*d) return false;
    gl_renderer_install();  // as the program's main does
    launch_set_hidden_window(true);
    host_window_set_video_aa(0);
    EXPECT_EQ(session_activate_bios(psx_test_sample_bios(), psx_test_build_dir()), 1);
    SessionSetup setup;
    setup.renderer = 1;
    if (video) video(setup.video);
    setup.video.render_thread = setup.video.present_thread = render_thread;
    setup.disc = roster.empty() ? psx_test_sample_disc() : roster.back();
    setup.roster = roster;
    setup.expected_serial = "PLCT_000.01";
    setup.memcard_folder = psx_test_build_dir();
    setup.card_inserted[0] = setup.card_inserted[1] = false;
    setup.has_game_config = true;
    setup.game_exe = psx_test_sample_exe();
    setup.load_address = setup.game_entry = 0x80010000;
    EXPECT_EQ(session_set_up(setup, nullptr), 1);
    EXPECT_EQ(host_set_up(HostSetup()), 1);
    session_start_cpu(&cpu);
    psx_runtime_menu_init();  // as the program's entry does
    if (!host_window_gl_active()) return false;
    cadence_set_frame_period_ms(0.0);  // uncapped: the test need not wait for the wall clock
    g_video_timing_generation_seen = psx_video_timing_generation();
    gl_renderer_set_screenshot_dir(shots.path().c_str());
    return true;
  }
  void TearDown() override {
    if (savestate_menu_is_open()) savestate_menu_toggle(0);
    menu_host_set_present_thread(0);
    menu_host_set_render_thread(0);
    settings_video_set_display_aspect(4, 3);  // widescreen as a game without it has it
    gpu_ws_configure(4, 3, 0, 0, 0);
    gpu_ws_set_nw_left_hud_packet_range(0, 0);
    gpu_ws_set_nw_backdrop(0);
    gpu_ws_set_auto_ui_squash(0);
    settings_entry_set_frame_interpolation_fps(0);
    cadence_set_frame_interpolation(0);
    menu_host_set_frame_generation(0);
    present_set_gl_fbo_present(0);
    psx_smooth_60fps_set(0);
    psx_idle_skip_set_enabled(idle_skip);
    end_window_session();
  }
  // The window picture of the present `present` makes.
  template <typename F>
  Shot shot(F present) {
    const std::string name = "shot" + std::to_string(shot_n++) + ".png";
    const uint32_t seq = present_shot_seq();
    EXPECT_EQ(present_shot_request(name.c_str()), 1);
    present();
    EXPECT_EQ(present_shot_seq(), seq + 1) << "the present took the shot";
    Shot s = load_shot(shots.file(name));
    EXPECT_FALSE(s.rgb.empty()) << name;
    return s;
  }
  std::vector<std::pair<char, Shot>> burst(int n);
  Shot frame_shot() {
    return shot([&] { ASSERT_EQ(headless_run_frames(&cpu, 1), 1u); });
  }
};

}  // namespace

// F7 opens the save-state menu; its pause pass shows the menu's picture over the held
// frame in the OpenGL window, with the selected card lit; closing it, the next frame
// shows the game again.
TEST_F(GlPresentation, SaveStateMenuIsDrawnOverTheOpenGlPicture) {
  if (!boot()) GTEST_SKIP() << "no X display or no OpenGL context";
  ASSERT_EQ(headless_run_frames(&cpu, 60), 60u);
  const Shot game = frame_shot();
  ASSERT_EQ(game.w, 640);
  ASSERT_EQ(game.h, 480);
  host_keymap_load(nullptr);  // the default hotkeys: F7 opens the menu
  TempDir slots;
  savestate_configure(slots.path().c_str(), memory_get_bios_checksum(), 0x80010000, "openbios", 0);
  ASSERT_EQ(plat_sdl_push_key("F7", true, host_window()), 1);
  ASSERT_EQ(plat_sdl_push_key("F7", false, host_window()), 1);
  drain_host_events();
  ASSERT_EQ(savestate_menu_is_open(), 1);
  constexpr uint32_t kLit = 0x2B2830, kDim = 0x191D27, kHeader = 0x171B25;
  const Shot menu = shot([] { savestate_menu_pause_pass(); });
  ASSERT_EQ(menu.w, 640);
  EXPECT_EQ(menu.at(4, 4), kHeader);
  EXPECT_EQ(menu.at(31, 61), kLit) << "slot 1's card";
  EXPECT_EQ(menu.at(31, 61 + 114), kDim) << "slot 2's card";
  savestate_menu_toggle(0);
  const Shot after = frame_shot();
  EXPECT_NE(after.at(4, 4), kHeader) << "a closed menu does not stay on the screen";
  savestate_cancel_pending();
}

// The rewind browser's pause present under OpenGL: the held frame with the browser's
// strip along the bottom of the window, pixel for pixel its panel image.
TEST_F(GlPresentation, RewindStripIsDrawnOverTheHeldFrame) {
  if (!boot()) GTEST_SKIP() << "no X display or no OpenGL context";
  ASSERT_EQ(headless_run_frames(&cpu, 60), 60u);
  RewindBrowser *b = psx_rewind_browser();
  const RewindBrowser was = *b;
  b->slide = 1.0f;  // shown whole, still
  b->anim_dir = 0;
  b->panel_valid = 0;
  const Shot held = shot([] { rewind_pause_present(); });
  const uint32_t *panel = nullptr;
  int w = 0, h = 0;
  ASSERT_EQ(psx_rewind_overlay_image(&panel, &w, &h), 1);
  *b = was;
  b->panel_valid = 0;
  ASSERT_EQ(held.w, w);
  const int top = held.h - h;  // a 176-row strip in a 480-row window keeps its size
  int differ = 0;
  for (int y = 0; y < h; y++)
    for (int x = 0; x < w; x++) differ += held.at(x, top + y) != (panel[(size_t)y * w + x] & 0xFFFFFFu);
  EXPECT_EQ(differ, 0);
  EXPECT_NE(held.at(320, top / 2), 0u) << "the held frame above it";
}

// A two-disc game: the OpenLauncher key (F10) opens the Game menu; its loop holds the
// game and shows the menu's picture in the OpenGL window until Escape closes it.
TEST_F(GlPresentation, GameMenuOpensByItsKeyAndIsDrawnUntilClosed) {
  std::vector<std::string> discs;
  for (int i = 0; i < 2; i++) {
    discs.push_back(shots.file(i ? "GAME (Disc 2).bin" : "GAME (Disc 1).bin"));
    DiscManifest m;
    psx_test_build_disc({"image", discs.back(), "--no-samples"}, &m);
  }
  if (!boot(false, discs)) GTEST_SKIP() << "no X display or no OpenGL context";
  host_keymap_load(nullptr);
  ASSERT_EQ(headless_run_frames(&cpu, 10), 10u);
  ASSERT_EQ(plat_sdl_push_key("F10", true, host_window()), 1);
  ASSERT_EQ(plat_sdl_push_key("F10", false, host_window()), 1);
  drain_host_events();
  ASSERT_EQ(psx_runtime_menu_is_open(), 1);
  const uint32_t *px = nullptr;
  int w = 0, h = 0;
  ASSERT_EQ(psx_runtime_menu_overlay_image(&px, &w, &h), 1);
  const std::vector<uint32_t> menu(px, px + (size_t)w * h);
  const uint32_t seq = present_shot_seq();
  ASSERT_EQ(present_shot_request("menu.png"), 1);
  // Escape once the loop has presented the menu.
  std::thread closer([&] {
    for (int i = 0; i < 5000 && present_shot_seq() == seq; i++) psx_host_sleep_ms(1);
    plat_sdl_push_key("Escape", true, host_window());
  });
  game_menu_host_loop();
  closer.join();
  EXPECT_EQ(psx_runtime_menu_is_open(), 0);
  ASSERT_EQ(present_shot_seq(), seq + 1);
  const Shot s = load_shot(shots.file("menu.png"));
  ASSERT_FALSE(s.rgb.empty());
  ASSERT_EQ(s.w, w);
  ASSERT_EQ(s.h, h);
  int differ = 0;
  for (int y = 0; y < h; y++)
    for (int x = 0; x < w; x++) differ += s.at(x, y) != (menu[(size_t)y * w + x] & 0xFFFFFFu);
  EXPECT_EQ(differ, 0) << "the window shows the Game menu";
}

// The notices' clock, set by the test: notices of earlier tests have long expired by it.
static uint64_t s_osd_ms = 1000000000000ull;
static uint64_t osd_now() { return s_osd_ms; }

// A notice pushed during play is drawn over the next presented frames at the top-left
// margin (its dark box), and is gone once it expired.
TEST_F(GlPresentation, NoticesAreDrawnOverPresentedFrames) {
  host_osd_set_clock(osd_now);
  struct ClockBack {
    ~ClockBack() { host_osd_set_clock(nullptr); }
  } clock_back;
  if (!boot()) GTEST_SKIP() << "no X display or no OpenGL context";
  ASSERT_EQ(headless_run_frames(&cpu, 60), 60u);
  const Shot before = frame_shot();
  host_osd_push("Saved to slot 1", 1000);
  const Shot with = frame_shot();
  const Shot again = frame_shot();  // the game's next frame keeps it
  s_osd_ms += 1001;
  frame_shot();  // the frame that clears it
  const Shot gone = frame_shot();
  // The box's background at 8 + 3 pixels in (scale 1 in a 480-line window).
  EXPECT_NE(before.at(11, 11), 0x202020u);
  EXPECT_EQ(with.at(11, 11), 0x202020u);
  EXPECT_EQ(again.at(11, 11), 0x202020u);
  EXPECT_NE(gone.at(11, 11), 0x202020u);
}

// Blending's own clock, moved by its waits alone: every interval's slots are presented at
// their weights however busy the machine is.
static uint64_t s_blend_clock = 1000000000;
static uint64_t blend_now() { return s_blend_clock += 1000; }
static void blend_sleep(uint64_t ns) { s_blend_clock += ns; }

// With blending on at 120 presents a second from the sample game's 59.94 frames, each
// guest frame gives a blended present between two full ones; at a pixel where the two
// guest frames differ the blended picture lies between them.
TEST_F(GlPresentation, TemporalBlendingShowsAMixedPicture) {
  gl_interp_set_clock(blend_now, blend_sleep);
  struct ClockBack {
    ~ClockBack() { gl_interp_set_clock(nullptr, nullptr); }
  } clock_back;
  cadence_set_frame_interpolation(1);
  settings_entry_set_frame_interpolation_fps(120);
  if (!boot()) GTEST_SKIP() << "no X display or no OpenGL context";
  int enabled = 0;
  double target = 0;
  gl_renderer_interpolation_diag(&enabled, nullptr, nullptr, nullptr, &target, nullptr);
  ASSERT_EQ(enabled, 1) << "the session switched blending on";
  EXPECT_EQ(target, 120.0);
  ASSERT_EQ(headless_run_frames(&cpu, 90), 90u);
  // Each present of the interval is one shot: a burst of six consecutive presents.
  {
    ScopedSwitch burst(PSX_SW_PRESENT_SHOT_BURST, "6");
    const uint32_t seq = present_shot_seq();
    ASSERT_EQ(present_shot_request("burst"), 1);
    for (int i = 0; i < 30 && present_shot_seq() == seq; i++) ASSERT_EQ(headless_run_frames(&cpu, 1), 1u);
    ASSERT_EQ(present_shot_seq(), seq + 1);
  }
  std::vector<Shot> b(6);
  for (int i = 0; i < 6; i++) {
    const std::string f = shots.file("burst_0" + std::to_string(i) + "_r_f0.png");
    b[i] = load_shot(f);
    ASSERT_FALSE(b[i].rgb.empty()) << f;
  }
  // A present between two others that differ, whose pixels are mixes of both.
  int mixed = 0, differing = 0;
  for (int i = 1; i + 1 < 6; i++) {
    for (size_t p = 0; p + 2 < b[i].rgb.size(); p += 3) {
      bool differ = false, between = true, own = true;
      for (int c = 0; c < 3; c++) {
        const int lo = b[i - 1].rgb[p + c], hi = b[i + 1].rgb[p + c], m = b[i].rgb[p + c];
        if (std::abs(hi - lo) < 64) continue;
        differ = true;
        between = between && m > std::min(lo, hi) + 8 && m < std::max(lo, hi) - 8;
        own = own && (m == lo || m == hi);
      }
      if (!differ) continue;
      differing++;
      mixed += between && !own;
    }
  }
  EXPECT_GT(differing, 0) << "the game moved between the presents";
  EXPECT_GT(mixed, differing / 4) << "a present blends the two guest frames";
  GlPresentEntry e;
  bool blend = false;
  for (uint64_t i = gl_renderer_pres_total() - 6; i < gl_renderer_pres_total(); i++)
    blend = blend || (gl_renderer_pres_get(i, &e) && e.path == GL_PRESENT_BLEND);
  EXPECT_TRUE(blend) << "the presents went the blend path";
}

// The extent of the cube's yellow face in a window picture: left, top, right, bottom.
static std::array<int, 4> face_extent(const Shot &s) {
  std::array<int, 4> e = {s.w, s.h, -1, -1};
  for (int y = 0; y < s.h; y++)
    for (int x = 0; x < s.w; x++) {
      const uint32_t c = s.at(x, y);
      const int r = (int)(c >> 16), g = (int)(c >> 8 & 0xFF), b = (int)(c & 0xFF);
      if (r < 120 || g < 100 || r < b + 60) continue;
      e[0] = std::min(e[0], x), e[1] = std::min(e[1], y), e[2] = std::max(e[2], x), e[3] = std::max(e[3], y);
    }
  return e;
}

// A burst of consecutive presents, each with its kind ('g' generated, 'r' real).
std::vector<std::pair<char, Shot>> GlPresentation::burst(int n) {
  {
    ScopedSwitch burst(PSX_SW_PRESENT_SHOT_BURST, std::to_string(n).c_str());
    // A render thread runs each frame before the next (none dropped as stale): the burst
    // holds the frames the direct renderer shows.
    rt_drain();
    const uint32_t seq = present_shot_seq();
    EXPECT_EQ(present_shot_request(("burst" + std::to_string(shot_n)).c_str()), 1);
    for (int i = 0; i < 30 && present_shot_seq() == seq; i++) {
      EXPECT_EQ(headless_run_frames(&cpu, 1), 1u);
      rt_drain();
    }
    EXPECT_EQ(present_shot_seq(), seq + 1);
  }
  std::vector<std::pair<char, Shot>> out;
  for (int i = 0; i < n; i++)
    for (char kind : {'g', 'r'}) {
      char name[64];
      std::snprintf(name, sizeof name, "burst%d_%02d_%c_f0.png", shot_n, i, kind);
      Shot s = load_shot(shots.file(name));
      if (!s.rgb.empty()) out.emplace_back(kind, std::move(s));
    }
  shot_n++;
  return out;
}

// Smooth motion by primitive replay: each new guest frame of the sample game is preceded
// by an in-between picture, and the cube's corners in it lie halfway between where they
// are in the two real frames around it, in the replayed geometry and in the picture
// (within one guest pixel, two window pixels at this window's scale). Off, only real
// frames are presented. The same with the render and present threads: the render thread
// records, replays and presents, its triangles' camera sources coming through the ring.
TEST_F(GlPresentation, FrameGenerationPresentsAnInBetweenFrame) {
  for (const bool render_thread : {false, true}) {
    SCOPED_TRACE(render_thread ? "render thread" : "direct");
    if (!boot(render_thread)) GTEST_SKIP() << "no X display or no OpenGL context";
    // 61: the bursts below see the cube at the turns this test's tolerance was set for.
    ASSERT_EQ(headless_run_frames(&cpu, 61), 61u);
    ASSERT_EQ(gl_renderer_render_thread_active(), render_thread ? 1 : 0);
    EXPECT_EQ(gl_renderer_frame_generation(), 0);
    for (const auto &[kind, shot] : burst(4)) EXPECT_EQ(kind, 'r') << "frame generation is off";
    // A shot asked to show a generated frame waits for the first one.
    const std::string generated_name = "generated" + std::to_string(render_thread) + ".png";
    const uint32_t generated_seq = present_shot_seq();
    {
      ScopedSwitch generated_only(PSX_SW_PRESENT_SHOT_GENERATED, "1");
      ASSERT_EQ(present_shot_request(generated_name.c_str()), 1);
      EXPECT_EQ(headless_run_frames(&cpu, 4), 4u);
      rt_drain();
      EXPECT_EQ(present_shot_seq(), generated_seq) << "no generated frame yet";

      menu_host_set_frame_generation(1);
      ASSERT_EQ(headless_run_frames(&cpu, 26), 26u);  // with the 4 above, the 30 the bursts below expect
      rt_drain();
    }
    ASSERT_EQ(gl_renderer_frame_generation(), 1) << "the VBlank switched the recorder on";
    EXPECT_EQ(present_shot_seq(), generated_seq + 1) << "taken at a generated frame";
    EXPECT_FALSE(load_shot(shots.file(generated_name)).rgb.empty());
    GlFgStats before = {};
    gl_renderer_fg_stats(&before);
    const std::vector<std::pair<char, Shot>> b = burst(6);
    ASSERT_EQ(b.size(), 6u);
    for (size_t i = 0; i < b.size(); i++) EXPECT_EQ(b[i].first, i % 2 ? 'r' : 'g') << "present " << i;
    for (size_t i = 2; i + 1 < b.size(); i += 2) {
      const std::array<int, 4> before = face_extent(b[i - 1].second), between = face_extent(b[i].second),
                               after = face_extent(b[i + 1].second);
      EXPECT_NE(before, after) << "the cube turned between the real frames";
      EXPECT_NE(b[i].second.rgb, b[i - 1].second.rgb);
      EXPECT_NE(b[i].second.rgb, b[i + 1].second.rgb);
      for (int k = 0; k < 4; k++)
        EXPECT_LE(std::abs(2 * between[k] - before[k] - after[k]), 4) << "present " << i << " edge " << k;
    }
    GlFgStats st = {};
    gl_renderer_fg_stats(&st);
    EXPECT_GE(st.generated_presents - before.generated_presents, 3u);
    EXPECT_GE(st.last_sourced, 2u) << "the cube's faces have camera sources";
    EXPECT_LT(st.last_sourced, st.last_triangles) << "the backdrop has none";
    // The cube's corners, and the ground's, which move only when its camera steps.
    std::vector<GlFgMove> moves(512);
    const int n = gl_renderer_fg_last_moves(moves.data(), 512);
    ASSERT_EQ(n, (int)st.moved_vertices);
    ASSERT_LE(n, 512);
    int moved = 0;
    for (int i = 0; i < n; i++) {
      const GlFgMove &m = moves[(size_t)i];
      moved += std::abs(m.base_x - m.other_x) + std::abs(m.base_y - m.other_y) > 0.5f;
      EXPECT_NEAR(m.x, (m.other_x + m.base_x) / 2, 0.5f) << "corner " << i;
      EXPECT_NEAR(m.y, (m.other_y + m.base_y) / 2, 0.5f) << "corner " << i;
    }
    EXPECT_GE(moved, 6) << "the corners of the cube's triangles moved";
    GlPresentEntry e;
    int generated = 0;
    for (uint64_t i = gl_renderer_pres_total() - 6; i < gl_renderer_pres_total(); i++)
      generated += gl_renderer_pres_get(i, &e) && e.path == GL_PRESENT_GENERATED;
    EXPECT_EQ(generated, 3);
    if (render_thread) {
      RtStats rs;
      rt_get_stats(&rs);
      EXPECT_LT(rs.acquires, 10u) << "the frames were recorded and replayed on the render thread";
    }

    menu_host_set_frame_generation(0);
    ASSERT_EQ(headless_run_frames(&cpu, 2), 2u);
    EXPECT_EQ(gl_renderer_frame_generation(), 0);
    for (const auto &[kind, shot] : burst(4)) EXPECT_EQ(kind, 'r') << "frame generation is off again";
    end_window_session();
  }
}

// The session's pictures at frames 61 to 64 of the sample game: each present's window
// shot, waiting for a render thread to have presented it.
static std::vector<Shot> session_pictures(CPUState *cpu, const std::function<Shot()> &take) {
  std::vector<Shot> out;
  EXPECT_EQ(headless_run_frames(cpu, 60), 60u);
  for (int i = 0; i < 4; i++) out.push_back(take());
  return out;
}

// Asked by the settings, the session starts the render thread and its present thread at
// its first VBlank; they show the sample game's frames pixel for pixel as the direct
// renderer shows them, and stop when the session ends: at 1x, at 4x, at 4x with precise
// geometry and its depth buffer (depth-tested triangles going through the ring), and at
// 4x drawn native-wide by its game.toml at 16:9 (wide surfaces, projected triangles and
// the wide surface's present through the ring, no hand-back of the context). Both show
// each frame from the renderer's own surface, the wide one whole. One case runs on SDL's
// EGL video driver, where a surface is bound in one thread at a time: the present
// thread still takes the window (the main context draws on a surface of its own).
TEST_F(GlPresentation, RenderAndPresentThreadsShowTheDirectRenderersPictures) {
  struct Case {
    const char *what;
    int scale;
    bool depth, wide;
    const char *video_driver;  // SDL's choice when null
  } cases[] = {{"1x", 1, false, false, nullptr},
               {"4x", 4, false, false, nullptr},
               {"4x with precise depth", 4, true, false, nullptr},
               {"1x on EGL surfaces", 1, false, false, "offscreen"},
               {"4x native-wide", 4, false, true, nullptr}};
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    struct VideoDriver {  // SDL reads it at each session's video start
      bool set;
      explicit VideoDriver(const char *name) : set(name != nullptr) {
        if (set) setenv("SDL_VIDEODRIVER", name, 1);
      }
      ~VideoDriver() {
        if (set) unsetenv("SDL_VIDEODRIVER");
      }
    } driver(c.video_driver);
    auto video = [&](PSXVarnV4::VideoSettings &v) {
      v.scale = c.scale;
      v.geometry_correction = v.pgxp_depth_buffer = c.depth;
    };
    auto wide_boot = [&](bool render_thread) {
      if (c.wide) {
        StartupConfig cfg;
        startup_apply_game_config(PSXVarnV4::load_game_config(psx_test_source_dir() + "/game.toml"), &cfg);
      }
      if (!boot(render_thread, {}, video)) return false;
      if (c.wide) settings_video_set_display_aspect(16, 9);
      return true;
    };
    if (!wide_boot(false)) {
      if (c.video_driver) GTEST_SKIP() << "no OpenGL context on SDL's " << c.video_driver << " driver";
      GTEST_SKIP() << "no X display or no OpenGL context";
    }
    ASSERT_EQ(gl_renderer_render_thread_active(), 0);
    const std::vector<Shot> direct = session_pictures(&cpu, [&] { return frame_shot(); });
    EXPECT_EQ(gl_renderer_render_thread_active(), 0);
    GlScaleInfo si{};
    gl_renderer_scale_info(&si);
    EXPECT_EQ(si.effective_scale, c.scale);
    uint64_t depth_tris = 0, depth_clears = 0, seams = 0;
    gl_renderer_pgxp_render_stats(&depth_tris, &depth_clears, &seams);
    if (c.depth) {
      EXPECT_GT(depth_tris, 0u) << "the game drew depth-tested triangles";
    }
    GlPresentEntry last{};
    ASSERT_EQ(gl_renderer_pres_get(gl_renderer_pres_total() - 1, &last), 1);
    EXPECT_EQ(last.path, c.wide ? GL_PRESENT_WIDE : GL_PRESENT_VRAM) << "shown from the renderer's own surface";
    if (c.wide) {
      GlWideStats ws{};
      gl_wide_stats(&ws);
      EXPECT_GT(ws.creations, 0u) << "the game drew into wide surfaces";
      EXPECT_EQ(last.src_w, 426) << "the whole wide width";
    }
    end_window_session();

    ASSERT_TRUE(wide_boot(true));
    const std::vector<Shot> threaded = session_pictures(&cpu, [&] {
      rt_drain();  // the shot is the next frame's, not one still queued
      const std::string name = "rt" + std::to_string(shot_n++) + ".png";
      const uint32_t seq = present_shot_seq();
      EXPECT_EQ(present_shot_request(name.c_str()), 1);
      EXPECT_EQ(headless_run_frames(&cpu, 1), 1u);
      for (int i = 0; i < 2000 && present_shot_seq() == seq; i++) psx_host_sleep_ms(1);
      EXPECT_EQ(present_shot_seq(), seq + 1) << "the render thread presented the frame";
      Shot s = load_shot(shots.file(name));
      EXPECT_FALSE(s.rgb.empty()) << name;
      return s;
    });
    EXPECT_EQ(gl_renderer_render_thread_active(), 1);
    EXPECT_EQ(gl_renderer_present_thread_active(), 1);
    RtStats stats;
    rt_get_stats(&stats);
    EXPECT_GE(stats.frames_consumed, 60u) << "the render thread ran the frames";
    EXPECT_GE(stats.records, 5u * 60) << "every frame's drawing went through the ring";
    EXPECT_LT(stats.acquires, 10u) << "the frames were drawn and presented on the render thread, not handed back";
    ASSERT_EQ(gl_renderer_pres_get(gl_renderer_pres_total() - 1, &last), 1);
    EXPECT_EQ(last.path, c.wide ? GL_PRESENT_WIDE : GL_PRESENT_VRAM);
    ASSERT_EQ(threaded.size(), direct.size());
    for (size_t i = 0; i < direct.size(); i++) {
      ASSERT_EQ(threaded[i].w, direct[i].w);
      ASSERT_EQ(threaded[i].h, direct[i].h);
      EXPECT_TRUE(threaded[i].rgb == direct[i].rgb) << "frame " << 61 + i;
    }
    EXPECT_NE(direct[0].rgb, direct[1].rgb) << "the game moves";
    end_window_session();
    EXPECT_EQ(gl_renderer_render_thread_active(), 0) << "the session's end stopped it";
    EXPECT_EQ(rt_running(), 0);
  }
}

// The sample game drawn native-wide by its game.toml at 16:9: each batch's second draw
// into the wide surface goes through the draw queue (replayed in order before anything
// reads or changes what it uses), and the pictures are those of the wide draws made at
// once (PSX_GL_WIDE_QUEUE off), pixel for pixel, at 1x and at 4x.
TEST_F(GlPresentation, QueuedWideDrawsShowTheSamePicturesAsDrawsMadeAtOnce) {
  for (const int scale : {1, 4}) {
    SCOPED_TRACE(std::to_string(scale) + "x");
    std::vector<Shot> pictures[2];
    for (const bool queued : {false, true}) {
      psx_switch_override(PSX_SW_GL_WIDE_QUEUE, queued ? "1" : "0");
      StartupConfig cfg;
      startup_apply_game_config(PSXVarnV4::load_game_config(psx_test_source_dir() + "/game.toml"), &cfg);
      const bool up = boot(false, {}, [&](PSXVarnV4::VideoSettings &v) { v.scale = scale; });
      psx_switch_restore(PSX_SW_GL_WIDE_QUEUE);
      if (!up) GTEST_SKIP() << "no X display or no OpenGL context";
      settings_video_set_display_aspect(16, 9);
      GlHiwStats before{};
      hiw_stats(&before);
      pictures[queued] = session_pictures(&cpu, [&] { return frame_shot(); });
      GlHiwStats after{};
      hiw_stats(&after);
      GlPresentEntry last{};
      ASSERT_EQ(gl_renderer_pres_get(gl_renderer_pres_total() - 1, &last), 1);
      EXPECT_EQ(last.path, GL_PRESENT_WIDE);
      if (queued) {
        EXPECT_GT(after.queued, before.queued + 60) << "the wide draws went through the queue";
        EXPECT_GT(after.replays, before.replays);
      } else {
        EXPECT_EQ(after.queued, before.queued) << "no tiles and no queued wide draws";
      }
      end_window_session();
    }
    ASSERT_EQ(pictures[0].size(), pictures[1].size());
    for (size_t i = 0; i < pictures[0].size(); i++)
      EXPECT_TRUE(pictures[0][i].rgb == pictures[1][i].rgb) << "frame " << 61 + i;
  }
}

// PSX_GL_FORCE_CPU_PRESENT's switch sends the OpenGL frames the CPU path: read out of
// VRAM and shown as CPU frames, the same pictures as from the renderer's surface.
TEST_F(GlPresentation, CpuPresentSwitchShowsTheSamePicturesAsCpuFrames) {
  if (!boot()) GTEST_SKIP() << "no X display or no OpenGL context";
  const std::vector<Shot> surface = session_pictures(&cpu, [&] { return frame_shot(); });
  GlPresentEntry e;
  ASSERT_EQ(gl_renderer_pres_get(gl_renderer_pres_total() - 1, &e), 1);
  EXPECT_EQ(e.path, GL_PRESENT_VRAM);
  end_window_session();

  ASSERT_TRUE(boot());
  present_set_gl_fbo_present(1);
  const std::vector<Shot> cpu_frames = session_pictures(&cpu, [&] { return frame_shot(); });
  ASSERT_EQ(gl_renderer_pres_get(gl_renderer_pres_total() - 1, &e), 1);
  EXPECT_EQ(e.path, GL_PRESENT_CPU);
  EXPECT_EQ(e.src_w, 320);
  for (size_t i = 0; i < surface.size(); i++) EXPECT_TRUE(cpu_frames[i].rgb == surface[i].rgb) << "frame " << 61 + i;
}

// Presents of the running game leave the CPU copy of VRAM stale: nothing reads VRAM back
// unless a reader asks. The thumbnail ring, when on while the diagnostics are armed,
// reads the display area asynchronously, once a present; a direct reader of the CPU copy
// then brings it up to what GL drew with one read-back.
TEST_F(GlPresentation, PresentsReadVramBackOnlyForAReader) {
  const struct {
    const char *ring, *armed;
    bool async_reads;
  } cases[] = {{"off", "1", false}, {"on", "1", true}, {"on", "0", false}};
  for (const auto &c : cases) {
    SCOPED_TRACE(std::string(c.ring) + " armed " + c.armed);
    psx_switch_override(PSX_SW_PRESENT_IMAGE_RING, c.ring);
    psx_switch_override(PSX_SW_DIAG_RECORD, c.armed);
    diag_read_switch();
    if (!boot()) {
      psx_switch_restore(PSX_SW_PRESENT_IMAGE_RING);
      psx_switch_restore(PSX_SW_DIAG_RECORD);
      diag_read_switch();
      GTEST_SKIP() << "no X display or no OpenGL context";
    }
    ASSERT_EQ(headless_run_frames(&cpu, 90), 90u);
    const uint64_t from = gl_renderer_coh_total();
    ASSERT_EQ(headless_run_frames(&cpu, 30), 30u);
    std::array<int, 16> kinds{};
    for (uint64_t i = from; i < gl_renderer_coh_total(); i++) {
      GlCoherenceEntry e;
      if (gl_renderer_coh_get(i, &e) && e.kind < kinds.size()) kinds[e.kind]++;
    }
    EXPECT_GT(kinds[COH_PRESENT], 0) << "the game presented";
    EXPECT_GT(kinds[COH_DRAW], 0) << "the game drew";
    EXPECT_EQ(kinds[COH_READBACK], 0) << "no reader, no read-back";
    if (c.async_reads)
      EXPECT_EQ(kinds[COH_READ_ASYNC], kinds[COH_PRESENT]);
    else
      EXPECT_EQ(kinds[COH_READ_ASYNC], 0);

    const uint64_t before_read = gl_renderer_coh_total();
    ASSERT_NE(gpu_vram_for_read(), nullptr);
    uint32_t differ = 1;
    int box[4] = {};
    ASSERT_GE(gl_renderer_vram_diff(&differ, box, nullptr, nullptr), 1);
    EXPECT_EQ(differ, 0u) << "the CPU copy holds what GL drew";
    int readbacks = 0;
    for (uint64_t i = before_read; i < gl_renderer_coh_total(); i++) {
      GlCoherenceEntry e;
      if (gl_renderer_coh_get(i, &e) && e.kind == COH_READBACK) readbacks++;
    }
    EXPECT_EQ(readbacks, 1);
    end_window_session();
    psx_switch_restore(PSX_SW_PRESENT_IMAGE_RING);
    psx_switch_restore(PSX_SW_DIAG_RECORD);
    diag_read_switch();
  }
}

// The renderer skips presenting an unchanged frame unless the driver's VSync paces the game:
// it asks the frontend's rule, which answers for a panel matching the game's rate.
TEST_F(GlPresentation, TheRendererAsksWhetherVsyncOwnsTheCadence) {
  psx_switch_override(PSX_SW_HOST_REFRESH_HZ, "60");
  if (!boot()) {
    psx_switch_restore(PSX_SW_HOST_REFRESH_HZ);
    GTEST_SKIP() << "no X display or no OpenGL context";
  }
  const struct {
    double period;
    int owns;
  } cases[] = {{kNtscFramePeriodMs, 1}, {0.0, 0}};
  for (const auto &c : cases) {
    SCOPED_TRACE(c.period);
    cadence_set_frame_period_ms(c.period);
    ASSERT_EQ(cadence_present_vsync_owns(), c.owns);
    EXPECT_EQ(gl_host_vsync_owns_cadence(), c.owns);
  }
  cadence_set_frame_period_ms(0.0);
  psx_switch_restore(PSX_SW_HOST_REFRESH_HZ);
}

// 60 FPS smoothing is applied in the software presentation's present path (the frame it
// stores is the presented one) and left alone for OpenGL frames.
TEST(GlPresentationSmoothing, SoftwareFramesAreSmoothedOpenGlFramesAreNot) {
  const char *d = std::getenv("DISPLAY");
  if (!d || !*d) GTEST_SKIP() << "no X display (the test command runs these under xvfb-run)";
  for (int renderer : {0, 1}) {
    SCOPED_TRACE(renderer ? "OpenGL" : "software");
    static CPUState cpu;
    gl_renderer_install();
    launch_set_hidden_window(true);
    ASSERT_EQ(session_activate_bios(psx_test_sample_bios(), psx_test_build_dir()), 1);
    SessionSetup setup;
    setup.renderer = renderer;
    setup.disc = psx_test_sample_disc();
    setup.card_inserted[0] = setup.card_inserted[1] = false;
    ASSERT_EQ(session_set_up(setup, nullptr), 1);
    ASSERT_EQ(host_set_up(HostSetup()), 1);
    session_start_cpu(&cpu);
    cadence_set_frame_period_ms(0.0);
    psx_smooth_60fps_set(1);
    ASSERT_EQ(headless_run_frames(&cpu, 30), 30u);
    if (renderer == 0 || host_window_gl_active()) {
      EXPECT_EQ(present_smooth_state().valid, renderer == 0 ? 1 : 0);
      if (renderer == 0) {
        EXPECT_EQ(present_smooth_state().width, 320u);
      }
    }
    psx_smooth_60fps_set(0);
    end_window_session();
  }
}

// The program in a window asked for the render and present threads, by settings.toml and
// by the switches: they start at the first VBlank and the run's picture is the direct
// renderer's, pixel for pixel.
TEST(GlPresentationProgram, RenderThreadFromSettingsAndSwitchesDrawsTheSamePicture) {
  const char *d = std::getenv("DISPLAY");
  if (!d || !*d) GTEST_SKIP() << "no X display (the test command runs these under xvfb-run)";
  auto picture = [](const ProgramTree &tree) {
    std::ifstream f(tree.file("frame.png"), std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
  };
  const std::vector<std::string> frames = {"PSX_FRAME_LIMIT=90"};
  ProgramTree direct;
  direct.write_game_toml({{psx_test_sample_disc()}});
  std::string out;
  ASSERT_EQ(direct.run({"--hidden-window"}, &out, frames), 0) << out;
  if (out.find("renderer = opengl") == std::string::npos) GTEST_SKIP() << "no OpenGL context:\n" << out;
  EXPECT_EQ(out.find("render thread"), std::string::npos) << out;
  const std::string want = picture(direct);
  ASSERT_FALSE(want.empty());

  ProgramTree by_settings;
  by_settings.write_game_toml({{psx_test_sample_disc()}});
  by_settings.write("settings.toml", "[video]\nrender_thread = true\npresent_thread = true\n");
  ASSERT_EQ(by_settings.run({"--hidden-window"}, &out, frames), 0) << out;
  EXPECT_TRUE(appear_in_order(out, {"psxvarn: present thread on (3 slots)\n",
                                    "psxvarn: render thread on (OpenGL, 2 frame(s) in flight)\n"}));
  EXPECT_TRUE(picture(by_settings) == want) << "the render thread's picture is the direct renderer's";

  ProgramTree by_switch;
  by_switch.write_game_toml({{psx_test_sample_disc()}});
  ASSERT_EQ(by_switch.run({"--hidden-window"}, &out,
                          {"PSX_FRAME_LIMIT=90", "PSX_RENDER_THREAD=1", "PSX_RENDER_THREAD_FRAMES=3",
                           "PSX_PRESENT_THREAD=1", "PSX_PRESENT_THREAD_SLOTS=2"}),
            0)
      << out;
  EXPECT_TRUE(appear_in_order(out, {"psxvarn: present thread on (2 slots)\n",
                                    "psxvarn: render thread on (OpenGL, 3 frame(s) in flight)\n"}));
  EXPECT_TRUE(picture(by_switch) == want);

  // At 4x by the settings too, with precise geometry and its depth buffer.
  const std::string at4x = "[video]\nsupersampling = 4\ngeometry_correction = true\n";
  ProgramTree direct4;
  direct4.write_game_toml({{psx_test_sample_disc()}});
  direct4.write("settings.toml", at4x);
  ASSERT_EQ(direct4.run({"--hidden-window"}, &out, {"PSX_FRAME_LIMIT=90", "PSX_PGXP_DEPTH=1"}), 0) << out;
  EXPECT_NE(out.find("psxvarn: GL GPU pipeline ready (internal scale 4x"), std::string::npos) << out;
  const std::string want4 = picture(direct4);
  ASSERT_FALSE(want4.empty());
  EXPECT_NE(want4, want);
  ProgramTree threaded4;
  threaded4.write_game_toml({{psx_test_sample_disc()}});
  threaded4.write("settings.toml", at4x + "render_thread = true\n");
  ASSERT_EQ(threaded4.run({"--hidden-window"}, &out, {"PSX_FRAME_LIMIT=90", "PSX_PGXP_DEPTH=1"}), 0) << out;
  EXPECT_NE(out.find("psxvarn: render thread on (OpenGL, 2 frame(s) in flight)\n"), std::string::npos) << out;
  EXPECT_TRUE(picture(threaded4) == want4) << "the render thread's 4x picture is the direct renderer's";

  // Temporal blending needs the presents on this thread: the render thread is refused.
  ProgramTree refused;
  refused.write_game_toml({{psx_test_sample_disc()}});
  ASSERT_EQ(refused.run({"--hidden-window"}, &out,
                        {"PSX_FRAME_LIMIT=30", "PSX_RENDER_THREAD=1", "PSX_FRAME_INTERPOLATION=1"}),
            0)
      << out;
  EXPECT_NE(out.find("psxvarn: render thread requested but not started (needs the OpenGL backend without netplay, "
                     "frame interpolation or a 24-bit display)\n"),
            std::string::npos)
      << out;
  EXPECT_NE(out.find("psxvarn: GL temporal frame blending enabled"), std::string::npos) << out;
}

// The program in its OpenGL window, driven through its debug server as a tool would: held
// by a host pause, F7 opens the save-state menu and the next presented picture shows it;
// F7 again closes it and the next picture shows the "Save states closed" notice.
TEST(GlPresentationProgram, SaveStateMenuAndNoticeInTheProgramsWindow) {
  const char *d = std::getenv("DISPLAY");
  if (!d || !*d) GTEST_SKIP() << "no X display (the test command runs these under xvfb-run)";
  ProgramTree tree;
  tree.write_game_toml({{psx_test_sample_disc()}});
  // A run the test cannot drive (no token, a lost quit) ends by its frame limit, well
  // within the test's time.
  DebugRun run(tree, {"--hidden-window"}, {"PSX_FRAME_LIMIT=7200"});
  auto ask = [&](const std::string &members) { return run.ask(members); };
  // The shot of the next present, once the presenter wrote it (a loaded machine may take
  // seconds).
  auto shot = [&](const std::string &name) {
    const std::string staged = ask("\"cmd\":\"present_shot\",\"path\":\"" + name + "\"");
    EXPECT_NE(staged.find("\"staged\":true"), std::string::npos) << staged;
    Shot s;
    for (int i = 0; i < 6000 && s.rgb.empty(); i++) {
      s = load_shot(tree.file("diagnostics/" + name));
      if (s.rgb.empty()) psx_host_sleep_ms(10);
    }
    return s;
  };
  if (run.connected()) {
    EXPECT_NE(ask("\"cmd\":\"host_pause\",\"on\":1").find("\"depth\":1"), std::string::npos);
    EXPECT_NE(ask("\"cmd\":\"host_key\",\"name\":\"F7\"").find("\"ok\":true"), std::string::npos);
    const Shot menu = shot("menu.png");
    EXPECT_EQ(menu.w, 640);
    if (menu.w == 640) {
      EXPECT_EQ(menu.at(4, 4), 0x171B25u) << "the menu's header";
      EXPECT_EQ(menu.at(31, 61), 0x2B2830u) << "slot 1's card, selected";
      EXPECT_EQ(menu.at(31, 61 + 114), 0x191D27u) << "slot 2's card";
    }
    EXPECT_NE(ask("\"cmd\":\"host_key\",\"name\":\"F7\"").find("\"ok\":true"), std::string::npos);
    const Shot closed = shot("closed.png");
    EXPECT_EQ(closed.w, 640);
    if (closed.w == 640) {
      EXPECT_EQ(closed.at(11, 11), 0x202020u) << "the notice's box";
      EXPECT_NE(closed.at(4, 40), 0x171B25u) << "the menu is gone";
    }
    ask("\"cmd\":\"host_pause\",\"on\":0");
    ask("\"cmd\":\"quit\"");
  } else {
    ADD_FAILURE() << "no debug token";
  }
  std::string out;
  EXPECT_EQ(run.finish(&out), 0) << out;
  if (out.find("renderer = opengl") == std::string::npos) GTEST_SKIP() << "no OpenGL context:\n" << out;
}

// A count in a frame-generation report (0 when it is not there).
static uint64_t report_count(const std::string &report, const std::string &key) {
  const size_t at = report.find("\"" + key + "\":");
  return at == std::string::npos ? 0 : std::strtoull(report.c_str() + at + key.size() + 3, nullptr, 10);
}

// The frame-generation report once its `key` counts `n` (or the last one asked).
static std::string frame_gen_report_once(const DebugRun &run, const std::string &key, uint64_t n) {
  std::string report;
  for (int i = 0; i < 3000 && report_count(report, key) < n; i++) {
    report = run.ask("\"cmd\":\"frame_gen\"");
    psx_host_sleep_ms(10);
  }
  return report;
}

// A burst of 24 presents shot through the debug server under `name`, in order, each
// marked 'g' (generated) or 'r' (real).
static std::vector<std::pair<char, Shot>> present_shot_burst(const DebugRun &run, const ProgramTree &tree,
                                                             const std::string &name) {
  const std::string staged = run.ask("\"cmd\":\"present_shot\",\"path\":\"" + name + "\"");
  EXPECT_NE(staged.find("\"staged\":true"), std::string::npos) << staged;
  const uint64_t seq = report_count(staged, "seq");
  for (int i = 0; i < 3000 && report_count(run.ask("\"cmd\":\"present_shot_seq\""), "seq") == seq; i++)
    psx_host_sleep_ms(10);
  std::vector<std::pair<char, Shot>> b;
  for (int i = 0; i < 24; i++)
    for (char kind : {'g', 'r'}) {
      char file[64];
      std::snprintf(file, sizeof file, "diagnostics/%s_%02d_%c_f0.png", name.c_str(), i, kind);
      Shot s = load_shot(tree.file(file));
      if (!s.rgb.empty()) b.emplace_back(kind, std::move(s));
    }
  return b;
}

// The centre (x, y) of the ground field's marked cell in a window picture, and its pixel
// count.
static std::array<double, 3> mark_centre(const Shot &s) {
  double sx = 0, sy = 0, n = 0;
  for (int y = s.h * 2 / 3; y < s.h; y++)
    for (int x = 0; x < s.w; x++) {
      const uint32_t c = s.at(x, y);
      const int r = (int)(c >> 16), g = (int)(c >> 8 & 0xFF), b = (int)(c & 0xFF);
      if (b < 200 || r > 90 || g > 110) continue;
      sx += x, sy += y, n++;
    }
  return {n ? sx / n : 0.0, n ? sy / n : 0.0, n};
}

// Whether a window pixel is the kite's: the sample game tints its stones rust red, a red
// nothing else below the bunting's flags has.
static bool kite_red(uint32_t c) {
  const int r = (int)(c >> 16), g = (int)(c >> 8 & 0xFF), b = (int)(c & 0xFF);
  return r > 150 && g < 80 && b < 80;
}

// The centre (x, y) of the kite's pixels in a window picture, their count, and the
// farthest of them from the centre; pixels that are the kite's in `besides` too are left
// out. The kite circles below row 44 of the game's 240, the bunting hangs above it.
static std::array<double, 4> kite_centre(const Shot &s, const Shot *besides = nullptr) {
  const auto counted = [&](int x, int y) {
    return y >= s.h * 44 / 240 && kite_red(s.at(x, y)) &&
           !(besides && besides->w == s.w && besides->h == s.h && kite_red(besides->at(x, y)));
  };
  double sx = 0, sy = 0, n = 0;
  for (int y = 0; y < s.h; y++)
    for (int x = 0; x < s.w; x++)
      if (counted(x, y)) sx += x, sy += y, n++;
  if (!n) return {0.0, 0.0, 0.0, 0.0};
  const double cx = sx / n, cy = sy / n;
  double far = 0;
  for (int y = 0; y < s.h; y++)
    for (int x = 0; x < s.w; x++)
      if (counted(x, y)) far = std::max(far, std::hypot(x - cx, y - cy));
  return {cx, cy, n, far};
}

// The program in a window with Smooth motion on by settings.toml, asked through its debug
// server: an in-between frame is presented for each new guest frame, the present log
// names them and the frame-generation report counts them. With the render thread on as
// well, the render thread makes them, and at the game's own pace it holds each real
// frame until half a guest frame after its in-between picture. There the display is said
// to refresh at 120 Hz, twice the guest's rate: the plan has two slots per guest frame.
TEST(GlPresentationProgram, FrameGenerationFromSettingsPresentsInBetweenFrames) {
  const char *d = std::getenv("DISPLAY");
  if (!d || !*d) GTEST_SKIP() << "no X display (the test command runs these under xvfb-run)";
  for (const bool render_thread : {false, true}) {
    SCOPED_TRACE(render_thread ? "render thread" : "direct");
    ProgramTree tree;
    tree.write_game_toml({{psx_test_sample_disc()}});
    tree.write("settings.toml",
               std::string("[video]\nframe_generation = true\n") + (render_thread ? "render_thread = true\n" : ""));
    std::vector<std::string> env = {"PSX_FRAME_LIMIT=7200"};
    if (render_thread) env.push_back("PSX_HOST_REFRESH_HZ=120");
    DebugRun run(tree, {"--hidden-window"}, env);
    if (run.connected()) {
      std::string report;
      for (int i = 0; i < 3000; i++) {  // a loaded machine's late frames close the breaker for a while
        report = run.ask("\"cmd\":\"frame_gen\"");
        const bool made = report.find("\"generated_presents\":0,") == std::string::npos &&
                          report.find("\"generated_presents\"") != std::string::npos;
        const bool held = report.find("\"held_presents\":0,") == std::string::npos;
        if (made && (held || !render_thread)) break;
        psx_host_sleep_ms(10);
      }
      EXPECT_NE(report.find("\"enabled\":1"), std::string::npos) << report;
      EXPECT_EQ(report.find("\"generated_presents\":0,"), std::string::npos) << report;
      EXPECT_EQ(report.find("\"src_triangles\":0,"), std::string::npos) << "the triangles' camera sources came";
      if (render_thread) {
        EXPECT_EQ(report.find("\"held_presents\":0,"), std::string::npos) << report;
        EXPECT_NE(report.find("\"slots\":2,\"refresh_hz\":120.0,"), std::string::npos) << report;
        const std::string rt = run.ask("\"cmd\":\"render_thread\"");
        EXPECT_NE(rt.find("\"active\":1"), std::string::npos) << rt;
      } else {
        EXPECT_NE(report.find("\"held_presents\":0,"), std::string::npos) << "the direct renderer waits instead";
      }
      const std::string ring = run.ask("\"cmd\":\"gl_present_ring\",\"n\":8");
      EXPECT_NE(ring.find("\"generated\""), std::string::npos) << ring;
      run.ask("\"cmd\":\"quit\"");
    } else {
      ADD_FAILURE() << "no debug token";
    }
    std::string out;
    EXPECT_EQ(run.finish(&out), 0) << out;
    if (out.find("renderer = opengl") == std::string::npos) GTEST_SKIP() << "no OpenGL context:\n" << out;
    EXPECT_NE(out.find("psxvarn: Smooth motion (frame generation) on: an in-between frame per guest frame\n"),
              std::string::npos)
        << out;
    if (render_thread) {
      EXPECT_NE(out.find("psxvarn: render thread on (OpenGL, 2 frame(s) in flight)\n"), std::string::npos) << out;
      EXPECT_NE(out.find("psxvarn: Smooth motion: 120.0 Hz display, up to 1 in-between frame(s) per guest frame\n"),
                std::string::npos)
          << out;
    }
  }

  // Depth reprojection asked for by game.toml: the run says so and its report names the
  // method. The ground's field, projected from the swaying camera (a step every ten
  // frames), gives each fit its camera: the fits are accepted and the in-between pictures
  // are the real picture warped, the field's marked cell halfway between where it is in
  // the real frames around.
  ProgramTree reprojection;
  reprojection.write_game_toml(
      {{psx_test_sample_disc()}, true, "PLCT_000.01", "\n[video]\nframe_generation_method = \"reprojection\"\n"});
  reprojection.write("settings.toml", "[video]\nframe_generation = true\n");
  // Forced: software GL warps too slowly for the plan to let each frame have its picture.
  DebugRun run(reprojection, {"--hidden-window"},
               {"PSX_FRAME_LIMIT=7200", "PSX_PRESENT_SHOT_BURST=24", "PSX_FRAME_GEN_FORCE=1"});
  if (run.connected()) {
    const std::string report = frame_gen_report_once(run, "reprojected", 4);
    EXPECT_NE(report.find("\"reproject\":1,"), std::string::npos) << report;
    EXPECT_GE(report_count(report, "reprojected"), 4u) << report;
    EXPECT_GE(report_count(report, "pairs"), 32u) << "the field's corners pair up: " << report;
    int checked = 0, moved = 0;
    for (int attempt = 0; attempt < 5 && !moved; attempt++) {
      const std::string name = "rp" + std::to_string(attempt);
      const std::vector<std::pair<char, Shot>> b = present_shot_burst(run, reprojection, name);
      for (size_t i = 1; i + 1 < b.size(); i++) {
        if (b[i].first != 'g' || b[i - 1].first != 'r' || b[i + 1].first != 'r') continue;
        const std::array<double, 3> before = mark_centre(b[i - 1].second), between = mark_centre(b[i].second),
                                    after = mark_centre(b[i + 1].second);
        if (before[2] < 50 || between[2] < 50 || after[2] < 50) continue;  // the cell is in all three
        checked++;
        moved += std::abs(after[0] - before[0]) >= 3.0;
        for (int k = 0; k < 2; k++)
          EXPECT_LE(std::abs(2 * between[k] - before[k] - after[k]), 4.0) << "present " << i << " axis " << k;
      }
    }
    // Once the field is up, nearly every fit is accepted.
    const std::string later = run.ask("\"cmd\":\"frame_gen\"");
    const uint64_t accepted = report_count(later, "reprojected") - report_count(report, "reprojected");
    EXPECT_GE(accepted, 4u) << later;
    EXPECT_LE(10 * (report_count(later, "rejected") - report_count(report, "rejected")), accepted) << later;
    EXPECT_GE(checked, 2) << "in-between pictures between two real ones";
    EXPECT_GE(moved, 1) << "the camera moved the field between real frames";
    run.ask("\"cmd\":\"quit\"");
  } else {
    ADD_FAILURE() << "no debug token";
  }
  std::string out;
  EXPECT_EQ(run.finish(&out), 0) << out;
  if (out.find("renderer = opengl") == std::string::npos) GTEST_SKIP() << "no OpenGL context:\n" << out;
  EXPECT_TRUE(appear_in_order(out, {"psxvarn: Smooth motion (frame generation) on: an in-between frame per guest frame\n",
                                    "psxvarn: Smooth motion: depth reprojection (the real picture warped by the camera "
                                    "motion; redrawn where the motion does not fit)\n"}))
      << out;
}

// Triangle held on pad 1 sends the sample game's kite round its circle over the field,
// far faster than the swaying camera moves anything. With depth reprojection (game.toml)
// and Smooth motion (settings.toml) each in-between picture is the real picture warped by
// the camera with the kite drawn again over it, whole, halfway along its path between the
// real frames around, and nothing of it smeared anywhere else. The newer frame's kite can
// stay where that frame has it (the warp leaves what moves by itself alone): its pixels
// are not counted.
TEST(GlPresentationProgram, AKiteHeldOnTriangleIsRedrawnHalfwayInTheReprojectedPictures) {
  const char *d = std::getenv("DISPLAY");
  if (!d || !*d) GTEST_SKIP() << "no X display (the test command runs these under xvfb-run)";
  ProgramTree tree;
  tree.write_game_toml(
      {{psx_test_sample_disc()}, true, "PLCT_000.01", "\n[video]\nframe_generation_method = \"reprojection\"\n"});
  tree.write("settings.toml", "[video]\nframe_generation = true\n");
  // Forced: software GL warps too slowly for the plan to let each frame have its picture.
  DebugRun run(tree, {"--hidden-window"},
               {"PSX_FRAME_LIMIT=7200", "PSX_PRESENT_SHOT_BURST=24", "PSX_FRAME_GEN_FORCE=1", "PSX_HOLD_PADS=EFFF"});
  if (run.connected()) {
    const std::string report = frame_gen_report_once(run, "objects_replayed", 4);
    EXPECT_NE(report.find("\"reproject\":1,"), std::string::npos) << report;
    EXPECT_GE(report_count(report, "objects_replayed"), 4u) << report;
    EXPECT_GE(report_count(report, "object_triangles"), 2 * report_count(report, "objects_replayed"))
        << "both of the kite's triangles drawn again: " << report;
    int checked = 0;
    for (int attempt = 0; attempt < 6 && checked < 3; attempt++) {
      const std::string name = "kite" + std::to_string(attempt);
      const std::vector<std::pair<char, Shot>> b = present_shot_burst(run, tree, name);
      for (size_t i = 1; i + 1 < b.size(); i++) {
        if (b[i].first != 'g' || b[i - 1].first != 'r' || b[i + 1].first != 'r') continue;
        const std::array<double, 4> before = kite_centre(b[i - 1].second), after = kite_centre(b[i + 1].second);
        // The whole kite in both real frames, moved by more than its size.
        if (before[2] < 60 || std::abs(after[2] - before[2]) > 0.15 * before[2]) continue;
        if (std::hypot(after[0] - before[0], after[1] - before[1]) < 2.5 * before[3]) continue;
        SCOPED_TRACE("present " + std::to_string(i) + " of " + name);
        const std::array<double, 4> between = kite_centre(b[i].second, &b[i + 1].second);
        checked++;
        EXPECT_NEAR(between[2], before[2], 0.2 * before[2]) << "the kite drawn whole";
        EXPECT_LE(between[3], 1.25 * std::max(before[3], after[3]) + 1.0) << "nothing of it smeared elsewhere";
        for (int k = 0; k < 2; k++)
          EXPECT_LE(std::abs(2 * between[k] - before[k] - after[k]), 4.0) << "halfway, axis " << k;
      }
    }
    EXPECT_GE(checked, 3) << "in-between pictures of the kite between two real ones";
    run.ask("\"cmd\":\"quit\"");
  } else {
    ADD_FAILURE() << "no debug token";
  }
  std::string out;
  EXPECT_EQ(run.finish(&out), 0) << out;
  if (out.find("renderer = opengl") == std::string::npos) GTEST_SKIP() << "no OpenGL context:\n" << out;
  EXPECT_NE(out.find("psxvarn: PSX_HOLD_PADS 1 port(s)\n"), std::string::npos) << out;
}

// Native wide at 16:9 (the bundled widescreen package) with depth reprojection asked for by game.toml: the in-between pictures are
// the real wide picture warped, none refused as wide, and each is as wide as the real
// ones, in a window of the picture's shape: in a column of either margin every pixel of an in-between
// picture lies between the real pictures' around it (the margins hold the sample game's
// backdrops), and the ground field's marked cell in the centre lies halfway.
TEST(GlPresentationProgram, WideFrameGenerationByReprojectionWarpsTheWidePicture) {
  const char *d = std::getenv("DISPLAY");
  if (!d || !*d) GTEST_SKIP() << "no X display (the test command runs these under xvfb-run)";
  ProgramTree tree;
  tree.write_game_toml({{psx_test_sample_disc()},
                        true,
                        "PLCT_000.01",
                        "\n[video]\nframe_generation_method = \"reprojection\"\n"
                        "\n[widescreen]\noffer = true\nnative_wide = true\ngte_game_mode = true\nnw_backdrop = true\n"});
  tree.write("settings.toml", "[video]\nframe_generation = true\n");
  tree.enable_wide_picture();
  // Forced: software GL warps too slowly for the plan to let each frame have its picture.
  DebugRun run(tree, {"--hidden-window"},
               {"PSX_FRAME_LIMIT=7200", "PSX_PRESENT_SHOT_BURST=24", "PSX_FRAME_GEN_FORCE=1"});
  if (run.connected()) {
    const std::string report = frame_gen_report_once(run, "reprojected", 4);
    EXPECT_GE(report_count(report, "reprojected"), 4u) << report;
    int triples = 0, checked = 0, moved = 0;
    for (int attempt = 0; attempt < 5 && !moved; attempt++) {
      const std::string name = "wide" + std::to_string(attempt);
      const std::vector<std::pair<char, Shot>> b = present_shot_burst(run, tree, name);
      for (size_t i = 1; i + 1 < b.size(); i++) {
        if (b[i].first != 'g' || b[i - 1].first != 'r' || b[i + 1].first != 'r') continue;
        const Shot &g = b[i].second, &r0 = b[i - 1].second, &r1 = b[i + 1].second;
        ASSERT_EQ(g.w, r0.w);
        ASSERT_EQ(g.h, r0.h);
        triples++;
        // The 16:9 picture's rows in the window, and a column in each margin (53 of 426).
        const int top = (g.h - g.w * 9 / 16) / 2, bottom = g.h - top;
        for (const int x : {g.w * 20 / 426, g.w - 1 - g.w * 20 / 426}) {
          int lit = 0;
          for (int y = top; y < bottom; y++) {
            const uint32_t p = g.at(x, y), a = r0.at(x, y), c = r1.at(x, y);
            lit += p != 0;
            for (int sh : {0, 8, 16}) {
              const int v = (int)(p >> sh & 0xFF), lo = (int)std::min(a >> sh & 0xFF, c >> sh & 0xFF),
                        hi = (int)std::max(a >> sh & 0xFF, c >> sh & 0xFF);
              EXPECT_TRUE(v >= lo - 8 && v <= hi + 8) << "present " << i << " column " << x << " row " << y;
            }
          }
          EXPECT_GT(lit, (bottom - top) * 3 / 4) << "the margin holds the wide picture: column " << x;
        }
        // The window has the session's shape: the wide picture fills it, no bars.
        EXPECT_EQ(top, 0) << g.w << "x" << g.h;
        const std::array<double, 3> before = mark_centre(r0), between = mark_centre(g), after = mark_centre(r1);
        if (before[2] < 50 || between[2] < 50 || after[2] < 50) continue;  // the cell is in all three
        checked++;
        moved += std::abs(after[0] - before[0]) >= 3.0;
        for (int k = 0; k < 2; k++)
          EXPECT_LE(std::abs(2 * between[k] - before[k] - after[k]), 4.0) << "present " << i << " axis " << k;
      }
    }
    const std::string later = run.ask("\"cmd\":\"frame_gen\"");
    EXPECT_NE(later.find("\"refused_wide\":0,"), std::string::npos) << later;
    EXPECT_NE(later.find("\"refused\":0,"), std::string::npos) << later;
    EXPECT_GE(triples, 4) << "in-between pictures between two real ones";
    EXPECT_GE(checked, 2);
    EXPECT_GE(moved, 1) << "the camera moved the field between real frames";
    run.ask("\"cmd\":\"quit\"");
  } else {
    ADD_FAILURE() << "no debug token";
  }
  std::string out;
  EXPECT_EQ(run.finish(&out), 0) << out;
  if (out.find("renderer = opengl") == std::string::npos) GTEST_SKIP() << "no OpenGL context:\n" << out;
  EXPECT_NE(out.find("psxvarn: widescreen 16:9 (native-wide"), std::string::npos) << out;
}
