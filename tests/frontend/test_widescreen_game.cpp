// The sample game drawn wide by the program: its game.toml configured as the program's
// entry does, the OpenGL renderer in a hidden window, the display aspect 16:9. The game
// is native wide (426 = 320 + 2 x 53 columns presented) and its beacons, which its screen
// test culls at the 4:3 edges, are drawn in the margins through the cull site that
// game.toml names; the centre is the 4:3 picture column for column. At 4:3 nothing
// changes: the beacons stay culled and the picture is the one without any widescreen
// configuration. The causeway, whose far corner the GTE clamps at its screen limit, is
// dropped by the game's facing test on the clamped winding; at 16:9 the exact-NCLIP site
// game.toml names lets the precise winding keep it, running into the right margin; the
// software presentation shows the wide surface as the OpenGL one does. Translated and
// interpreted runs draw the same wide picture. The game's
// HUD panels, named by game.toml as HUD packets, move to the wide edges at their own size
// and its full-width backdrop (sky, distant wall, ground) covers the margins. With only
// local views wide (own-view online play) the shared picture is not widened. The HUD's
// sprite tags keep its panels by their edges in a projected wide picture. The hills'
// strip, whose shown stretch the game works out from its camera, is recognised and
// widened to the whole width. The cloud layer's tile-column engine streams into the
// margins through its [widescreen.bg2d] sites, with the extra columns refilled and its
// column budget widened; a view following its camera reveals nothing past its end. A
// state saved and loaded through the slots goes on with the tags and pictures of the
// moment saved.
#include <gtest/gtest.h>
#include <xxhash.h>

#include <cstdlib>
#include <cstring>
#include <functional>
#include <vector>

#include "runtime/config/game_config.h"
#include "runtime/core/idle_skip.h"
#include "runtime/core/hooks.h"
#include "runtime/core/interp_internal.h"
#include "runtime/core/interp_internal.h"
#include "runtime/core/interpreter.h"
#include "runtime/core/interrupts.h"
#include "runtime/core/machine.h"
#include "runtime/core/memory.h"
#include "runtime/debug/debug_overrides.h"
#include "runtime/frontend/cadence.h"
#include "runtime/frontend/headless_boot.h"
#include "runtime/frontend/host_window.h"
#include "runtime/frontend/netplay_glue.h"
#include "runtime/frontend/present_ring.h"
#include "runtime/frontend/settings_entry.h"
#include "runtime/frontend/startup_config.h"
#include "runtime/frontend/state_glue.h"
#include "runtime/frontend/sw_present.h"
#include "runtime/gpu/gpu.h"
#include "runtime/gpu/gpu_hooks.h"
#include "runtime/gpu/gr_backend.h"
#include "runtime/platform/launch_state.h"
#include "runtime/render_gl/gl_renderer.h"
#include "runtime/state/boot_state.h"
#include "runtime/state/netplay_digests.h"
#include "runtime/state/savestate.h"
#include "runtime/state/savestate_slots.h"
#include "runtime/support/psx_switch.h"
#include "runtime/support/snap_io.h"
#include "runtime/widescreen/pgxp.h"
#include "runtime/widescreen/widescreen.h"
#include "runtime/widescreen/widescreen_prepass.h"
#include "runtime/widescreen/ws_backdrop.h"
#include "runtime/widescreen/ws_columns.h"
#include "runtime/widescreen/ws_cull.h"
#include "runtime/widescreen/gpu_ws_debug.h"
#include "runtime/widescreen/ws_hud.h"
#include "runtime/widescreen/ws_margins.h"
#include "runtime/widescreen/ws_tags.h"
#include "runtime/widescreen/ws_view.h"
#include "tests/frontend/window_session.h"
#include "tests/support/sample_session.h"
#include "tests/support/test_support.h"

namespace {

constexpr uint16_t kBeacon = 31 | 26 << 5 | 5 << 10;                          // RGB(250, 210, 40) as 15-bit
constexpr int kBeaconRow = 182;                                               // inside both beacons (rows 174-189)
constexpr uint16_t kHudBacking = 16 >> 3 | (24 >> 3) << 5 | (72 >> 3) << 10;  // guest/game/hud.h
constexpr int kHudRow = 199;                                                  // a backing row above the text
constexpr uint16_t kCauseway = 5 | 27 << 5 | 25 << 10;                        // RGB(40, 220, 200)
constexpr uint16_t kHills = 6 | 7 << 5 | 13 << 10;                            // guest/game/hills.h
constexpr int kHillsRow = 99;                                                 // every tile's bottom row
constexpr uint32_t kHillsLeftEnd = 0x8013F250, kHillsRightEnd = 0x8013F254;   // the ADDIUs of hills.S
constexpr uint32_t kHillsPackets = 0x8013A000;
constexpr uint16_t kTimerBacking = 72 >> 3 | (16 >> 3) << 5 | (24 >> 3) << 10;  // guest/game/split.h
constexpr int kTimerRow = 9;                                                   // above the timer's digits
constexpr int kSquareDown = 0xFFFF & ~0x8000;                                  // the two-view button
constexpr uint32_t kCloudCamera = 0x8013B000 + 10;  // the layer's x (guest/game/tiles.h)
constexpr int kCloudRows = 32;
// The layer camera's scroll bounds and active byte (guest/game/tiles.h).
constexpr uint32_t kCloudViewMin = 0x8013B080, kCloudViewMax = 0x8013B082, kCloudViewActive = 0x8013B084;

struct Picture {
  int w = 0, h = 0;
  std::vector<uint16_t> px;  // 15-bit
  uint16_t at(int x, int y) const { return px[(size_t)y * w + x]; }
};

class WidescreenGame : public ::testing::Test {
 protected:
  CPUState cpu{};
  // Applied to the game's configuration before the entry applies it (none: as shipped).
  std::function<void(PSXVarnV4::GameConfig &)> config_edit;
  // The game's configuration switches idle skip on for the process: put back after.
  const int idle_skip = psx_idle_skip_stats().enabled;
  void TearDown() override {
    psx_idle_skip_set_enabled(idle_skip);
    end_window_session();
    settings_video_set_display_aspect(4, 3);
    gpu_ws_configure(4, 3, 0, 0, 0);
    gpu_ws_set_nw_left_hud_packet_range(0, 0);
    gpu_ws_set_nw_backdrop(0);
    gpu_ws_set_auto_ui_squash(0);
    ws_backdrop_set_dbg_gate(0, 0, 0, 0);
    gpu_ws_set_local_view_only(0);
    ws_backdrop_set_margin(0);
    gpu_ws_vxq6_set_freshfix(1);
    gpu_ws_set_view_anchor(0, 0, 0, 0);
    ws_hud_set_tag_funcs(nullptr, 0);
    apply_netplay_local_viewport_aspect(false);
    gpu_ws_set_local_viewport_native_wide(0);
  }
  // Boots the sample game with its game.toml applied (or with no cull site, no HUD and
  // backdrop settings, no NCLIP site) at num:den, drawn by OpenGL or in software.
  bool boot(bool cull_sites, int num, int den, bool hud_and_backdrop = true, bool nclip_sites = true,
            bool opengl = true) {
    const char *d = std::getenv("DISPLAY");
    if (!d || !*d) return false;
    StartupConfig cfg;
    PSXVarnV4::GameConfig game = PSXVarnV4::load_game_config(psx_test_source_dir() + "/game.toml");
    if (config_edit) config_edit(game);
    startup_apply_game_config(game, &cfg);
    if (!cull_sites) gpu_ws_set_vxrange_cull_sites(nullptr, 0);
    if (!cull_sites || !nclip_sites) psx_mod_set_native_wide_nclip_sites(nullptr, nullptr, 0);
    if (!hud_and_backdrop) {
      gpu_ws_set_nw_left_hud_packet_range(0, 0);
      gpu_ws_set_nw_backdrop(0);
    }
    if (opengl) gl_renderer_install();
    launch_set_hidden_window(true);
    EXPECT_EQ(session_activate_bios(psx_test_sample_bios(), psx_test_build_dir()), 1);
    SessionSetup setup = psx_test_sample_setup(psx_test_sample_disc());
    setup.renderer = opengl ? 1 : 0;
    EXPECT_EQ(session_set_up(setup, nullptr), 1);
    EXPECT_EQ(host_set_up(HostSetup()), 1);
    session_start_cpu(&cpu);
    cadence_set_frame_period_ms(0.0);
    settings_video_set_display_aspect(num, den);
    return host_window_gl_active() == opengl;
  }
  // The displayed picture as presented: the wide surface when the game is drawn wide,
  // else the display area of VRAM as the renderer drew it.
  Picture picture() {
    GpuDisplayInfo info;
    gpu_get_display_info(&info);
    Picture p;
    p.h = (int)info.height;
    if (ws_nw_extra() > 0) {
      p.w = ws_nw_present_width();
      std::vector<uint32_t> argb((size_t)p.w * p.h);
      EXPECT_EQ(gr_render_wide_display(argb.data(), p.w * 4, (int)info.vram_x, (int)info.vram_y, p.h), p.w * p.h);
      for (uint32_t c : argb) p.px.push_back((uint16_t)((c >> 19 & 31) | (c >> 11 & 31) << 5 | (c >> 3 & 31) << 10));
      return p;
    }
    gl_renderer_sync_cpu();
    p.w = (int)info.width;
    for (int y = 0; y < p.h; y++)
      for (int x = 0; x < p.w; x++) p.px.push_back(gr_vram_read((int)info.vram_x + x, (int)info.vram_y + y) & 0x7FFF);
    return p;
  }
  Picture run(int frames) {
    EXPECT_EQ(headless_run_frames(&cpu, frames), (uint32_t)frames);
    return picture();
  }
};

std::vector<uint8_t> tag_image() {
  std::vector<uint8_t> image(ws_tags_snapshot_bytes());
  ws_tags_snapshot_write(image.data());
  return image;
}

// The offset of the section with `tag` in a state image (its header), or 0.
size_t find_section(const std::vector<uint8_t> &image, uint32_t tag) {
  const uint32_t count = snap_le32(image.data() + 28);
  size_t at = BOOT_STATE_HEADER_BYTES;
  for (uint32_t i = 0; i < count && at + BOOT_STATE_SECTION_HEADER_BYTES <= image.size(); i++) {
    if (snap_le32(image.data() + at) == tag) return at;
    at += BOOT_STATE_SECTION_HEADER_BYTES + (size_t)snap_le64(image.data() + at + 8);
  }
  return 0;
}

std::vector<uint8_t> read_slot(int slot) {
  uint8_t *data = nullptr;
  size_t len = 0;
  EXPECT_EQ(savestate_read_slot(slot, &data, &len), 1);
  std::vector<uint8_t> image(data, data + len);
  std::free(data);
  return image;
}

int count_in_row(const Picture &p, int y, int x0, int x1, uint16_t colour) {
  int n = 0;
  for (int x = x0; x < x1; x++) n += p.at(x, y) == colour;
  return n;
}

int count_in(const Picture &p, int x0, int x1, uint16_t colour) {
  int n = 0;
  for (int y = 0; y < p.h; y++) n += count_in_row(p, y, x0, x1, colour);
  return n;
}

// Within one 5-bit step per channel.
bool near(uint16_t a, uint16_t b) {
  for (int shift : {0, 5, 10})
    if (std::abs((a >> shift & 31) - (b >> shift & 31)) > 1) return false;
  return true;
}

}  // namespace

TEST_F(WidescreenGame, SixteenByNineDrawsTheBeaconsInTheMarginsAroundTheSameCentre) {
  if (!boot(true, 16, 9)) GTEST_SKIP() << "no X display or no OpenGL context";
  const uint64_t first = present_ring_total();
  const Picture wide = run(150);
  ASSERT_EQ(widescreen_mode(), 2) << "native wide once the game has started";
  EXPECT_EQ(ws_nw_configured_offset(), 53);
  EXPECT_EQ(ws_nw_present_width(), 426);
  EXPECT_EQ(psx_ws_x_margin(), 53);
  PresentRecord last{};
  ASSERT_EQ(present_ring_get(present_ring_total() - 1, &last), 1);
  EXPECT_GT(present_ring_total(), first);
  EXPECT_EQ(last.kind, PRESENT_WIDE);
  EXPECT_EQ(last.presented_w, 426);
  EXPECT_EQ(last.flags, 0) << "the wide surface was presented";
  ASSERT_EQ(wide.w, 426);
  // The same frame's 4:3 picture as VRAM holds it: the wide picture's centre.
  gl_renderer_sync_cpu();
  GpuDisplayInfo info;
  gpu_get_display_info(&info);
  int differing = 0;
  for (int y = 0; y < wide.h; y++)
    for (int x = 0; x < 320; x++)
      differing += wide.at(53 + x, y) != (gr_vram_read((int)info.vram_x + x, (int)info.vram_y + y) & 0x7FFF);
  EXPECT_EQ(differing, 0) << "the centre is the 4:3 picture, unscaled";
  // The beacons, 10 columns each about screen x -31 and 350: kept by the widened cull and
  // drawn unstretched in the margins (nowhere in the centre).
  EXPECT_EQ(count_in_row(wide, kBeaconRow, 0, 53, kBeacon), 10);
  EXPECT_EQ(count_in_row(wide, kBeaconRow, 373, 426, kBeacon), 10);
  EXPECT_EQ(count_in_row(wide, kBeaconRow, 53, 373, kBeacon), 0);
  EXPECT_EQ(wide.at(53 - 31, kBeaconRow), kBeacon);
  EXPECT_EQ(wide.at(53 + 350, kBeaconRow), kBeacon);
}

TEST_F(WidescreenGame, HudPanelsSitAtTheWideEdgesAndTheBackdropCoversTheMargins) {
  if (!boot(true, 16, 9)) GTEST_SKIP() << "no X display or no OpenGL context";
  const Picture wide = run(150);
  ASSERT_EQ(wide.w, 426);
  // The panels keep their size (96 and 64 columns) and their distance from the edge they
  // are nearer to: 4 columns from either edge of the wide picture.
  EXPECT_EQ(count_in_row(wide, kHudRow, 0, 426, kHudBacking), 96 + 64);
  EXPECT_EQ(count_in_row(wide, kHudRow, 4, 100, kHudBacking), 96);
  EXPECT_EQ(count_in_row(wide, kHudRow, 358, 422, kHudBacking), 64);
  EXPECT_NE(wide.at(3, kHudRow), kHudBacking);
  EXPECT_NE(wide.at(422, kHudRow), kHudBacking);
  // The sky and the ground go on into the margins: every margin pixel of those rows is
  // within one step per channel of the centre's pixel a whole number of dither patterns
  // away, and nothing there is black.
  int black = 0, unlike = 0;
  for (int y : {40, 60, 120, 150, 230})  // below the clouds' rows
    for (int x = 0; x < 53; x++) {
      black += wide.at(x, y) == 0 || wide.at(425 - x, y) == 0;
      if (y != 120 && y != 150) unlike += !near(wide.at(x, y), wide.at(x + 100, y));
    }
  EXPECT_EQ(black, 0) << "the backdrop covers the margins";
  EXPECT_EQ(unlike, 0) << "the sky's and the ground's rows continue their colours";
  // Text and all, each panel is the one the 4:3 picture shows (sprites in the margins
  // sample the font where they do in the centre).
  end_window_session();
  if (!boot(true, 4, 3)) GTEST_SKIP() << "no X display or no OpenGL context";
  const Picture narrow = run(150);
  ASSERT_EQ(narrow.w, 320);
  int differing = 0;
  for (int y = kHudRow - 1; y < kHudRow + 15; y++) {
    for (int x = 4; x < 100; x++) differing += wide.at(x, y) != narrow.at(x, y);
    for (int x = 252; x < 316; x++) differing += wide.at(x + 106, y) != narrow.at(x, y);
  }
  EXPECT_EQ(differing, 0);
}

// Projection mode with automatic UI squash: the world is squeezed by 3/4 into the 4:3
// picture that is then stretched to 16:9, while the display-list pre-pass, run by the
// DMA walk, finds the HUD on the ordering table's front layer, groups each panel with
// its text and re-expands it about the nearer screen edge, so it keeps its own size once
// stretched: 72 and 48 columns in VRAM for the 96- and 64-column panels.
// What the widescreen layer classes as backdrop the renderer stretches about the 4:3
// picture's centre across the wide picture: here the debug gate (the ws_dbg_stretch
// command's) classes the HUD's packets as backdrop, so its panels, left where the game put
// them, widen by 426/320 about the centre.
TEST_F(WidescreenGame, AClassifiedBackdropIsStretchedAcrossTheWidePicture) {
  for (int renderer : {1, 0}) {
    if (!boot(true, 16, 9, false, true, renderer == 1)) GTEST_SKIP() << "no X display or no OpenGL context";
    const Picture plain = run(150);
    ASSERT_EQ(plain.w, 426);
    EXPECT_EQ(count_in_row(plain, kHudRow, 53 + 4, 53 + 100, kHudBacking), 96) << "unstretched, inside the 4:3 part";
    ws_backdrop_set_dbg_gate(1, 0x80138000, 0x80139000, 0);  // the HUD's packet buffer (guest/game/hud.h)
    const Picture wide = run(10);
    WsDbgGate gate{};
    ws_backdrop_get_dbg_gate(&gate);
    EXPECT_GT(gate.matched, 0u) << renderer;
    // The left panel, 4..100 about 160, becomes -48..80: columns 5..133 of the wide picture;
    // the right one, 252..316, becomes 282..368: columns 335..421.
    const int left = count_in_row(wide, kHudRow, 0, 213, kHudBacking);
    const int right = count_in_row(wide, kHudRow, 213, 426, kHudBacking);
    EXPECT_NEAR(left, 128, 2) << renderer;
    EXPECT_NEAR(right, 85, 2) << renderer;
    EXPECT_EQ(wide.at(8, kHudRow), kHudBacking) << "reaches into the left margin";
    EXPECT_EQ(wide.at(418, kHudRow), kHudBacking) << "and into the right one";
    ws_backdrop_set_dbg_gate(0, 0, 0, 0);
    end_window_session();
  }
}

TEST_F(WidescreenGame, ProjectionModeKeepsTheHudPanelsAtTheirSizeByTheEdges) {
  if (!boot(true, 16, 9)) GTEST_SKIP() << "no X display or no OpenGL context";
  settings_entry_set_ws_native_wide(0);
  gpu_ws_set_auto_ui_squash(1);
  const Picture p = run(150);
  ASSERT_EQ(widescreen_mode(), 1);
  ASSERT_EQ(p.w, 320);
  WsUiPrepassView ui{};
  widescreen_prepass_ui_view(&ui);
  EXPECT_GT(ui.count, 2u) << "the HUD's panels and text are UI items";
  EXPECT_GT(ui.reject[5], 0u) << "the scene behind them is not";
  EXPECT_EQ(ui.stale_why[0] + ui.stale_why[1] + ui.stale_why[2] + ui.stale_why[3] + ui.stale_why[4], 0u)
      << "the DMA walk found the list as scanned";
  EXPECT_EQ(count_in_row(p, kHudRow, 3, 75, kHudBacking), 72);
  EXPECT_EQ(count_in_row(p, kHudRow, 269, 317, kHudBacking), 48);
  EXPECT_EQ(count_in_row(p, kHudRow, 0, 320, kHudBacking), 72 + 48);
  gpu_ws_set_auto_ui_squash(0);
}

// The HUD's submission function, named by game.toml with its anchor word, tags every HUD
// packet, translated or interpreted: projected wide, each panel keeps its size (3/4 of it
// in the frame buffer the present stretches) by the edge its anchor names. Without the
// tags the panels are drawn as at 4:3 and the present widens them.
TEST_F(WidescreenGame, TheHudsSpriteTagsKeepItsPanelsByTheirEdgesWhenProjected) {
  for (int run_as : {0, 1, 2}) {  // translated, interpreted, translated without the hooks
    if (run_as == 1) psx_switch_override(PSX_SW_FORCE_INTERP, "1");
    if (!boot(true, 16, 9)) GTEST_SKIP() << "no X display or no OpenGL context";
    if (run_as == 2) settings_entry_ws_sprite_tag_funcs().clear();
    settings_entry_set_ws_native_wide(0);
    const Picture p = run(150);
    psx_switch_restore(PSX_SW_FORCE_INTERP);
    ASSERT_EQ(widescreen_mode(), 1);
    ASSERT_EQ(p.w, 320);
    GpuWsDebugInfo d{};
    gpu_ws_get_debug(&d);
    if (run_as == 2) {
      EXPECT_LT((int32_t)d.last_tag_frame, 0) << "the machine's reset dropped the earlier run's stamp";
      EXPECT_EQ(count_in_row(p, kHudRow, 0, 320, kHudBacking), 96 + 64);
    } else {
      EXPECT_GE((int64_t)(int32_t)d.last_tag_frame, (int64_t)d.frame - 2) << run_as << ": tagged this frame";
      EXPECT_EQ(count_in_row(p, kHudRow, 3, 75, kHudBacking), 72) << run_as;
      EXPECT_EQ(count_in_row(p, kHudRow, 269, 317, kHudBacking), 48) << run_as;
      EXPECT_EQ(count_in_row(p, kHudRow, 0, 320, kHudBacking), 72 + 48) << run_as;
    }
    end_window_session();
  }
}

// An online session whose kept plugins draw only this player's own view: the shared
// picture gets no projection widening (mode 0, no margin) until local views are no longer
// the only wide ones.
TEST_F(WidescreenGame, OnlyLocalViewsWideLeavesTheSharedPictureUnwidened) {
  if (!boot(true, 16, 9)) GTEST_SKIP() << "no X display or no OpenGL context";
  settings_entry_set_ws_native_wide(0);
  gpu_ws_set_local_view_only(1);
  const Picture p = run(150);
  EXPECT_EQ(widescreen_mode(), 0);
  EXPECT_EQ(psx_ws_x_margin(), 0);
  EXPECT_EQ(p.w, 320);
  gpu_ws_set_local_view_only(0);
  run(2);
  EXPECT_EQ(widescreen_mode(), 1);
  EXPECT_GT(psx_ws_x_margin(), 0);
}

TEST_F(WidescreenGame, FourByThreeIsThePictureWithoutWidescreen) {
  Picture pictures[3];
  for (int sites = 0; sites < 3; sites++) {
    if (!boot(sites != 0, 4, 3, sites != 2)) GTEST_SKIP() << "no X display or no OpenGL context";
    pictures[sites] = run(150);
    EXPECT_EQ(widescreen_mode(), 0);
    EXPECT_EQ(psx_ws_x_margin(), 0);
    EXPECT_EQ(ws_nw_extra(), 0);
    EXPECT_EQ(g_psx_mod_function_entry_hooks, 0u) << "no sprite-tag hook while nothing can be tagged";
    end_window_session();
  }
  ASSERT_EQ(pictures[0].w, 320);
  EXPECT_TRUE(pictures[0].px == pictures[1].px) << "cull sites change nothing at 4:3";
  EXPECT_TRUE(pictures[2].px == pictures[1].px) << "HUD and backdrop settings change nothing at 4:3";
  EXPECT_EQ(count_in_row(pictures[1], kHudRow, 4, 100, kHudBacking), 96) << "the HUD where the game puts it";
  EXPECT_EQ(count_in_row(pictures[1], kBeaconRow, 0, 320, kBeacon), 0) << "the beacons stay culled";
  EXPECT_EQ(count_in(pictures[1], 0, 320, kCauseway), 0) << "the causeway stays dropped";
  EXPECT_EQ(gpu_ws_native_wide_nclip_rescues(), 0u);
}

// With backdrop stretching off (the debug server's ws_backdrop_stretch) nothing but the
// fast path's copy from VRAM fills the wide surface's 4:3 centre: the batches that lie
// inside it are not drawn there a second time, and the picture's centre is still the 4:3
// picture, its margins still drawn. With stretching on (as shipped) every batch is.
TEST_F(WidescreenGame, BatchesInsideTheCentreAreDrawnOnce) {
  uint64_t skipped[2] = {}, passes[2] = {};
  for (int stretch = 0; stretch < 2; stretch++) {
    if (!boot(true, 16, 9)) GTEST_SKIP() << "no X display or no OpenGL context";
    if (!stretch) ws_backdrop_set_stretch(0, -1, -1, -1);
    GlWideStats before{}, after{};
    gl_wide_stats(&before);
    const Picture wide = run(150);
    gl_wide_stats(&after);
    skipped[stretch] = after.centre_skips - before.centre_skips;
    passes[stretch] = after.passes - before.passes;
    ASSERT_EQ(wide.w, 426);
    gl_renderer_sync_cpu();
    GpuDisplayInfo info;
    gpu_get_display_info(&info);
    int differing = 0;
    for (int y = 0; y < wide.h; y++)
      for (int x = 0; x < 320; x++)
        differing += wide.at(53 + x, y) != (gr_vram_read((int)info.vram_x + x, (int)info.vram_y + y) & 0x7FFF);
    EXPECT_EQ(differing, 0) << "the centre is the 4:3 picture (stretch " << stretch << ")";
    EXPECT_EQ(count_in_row(wide, kBeaconRow, 0, 53, kBeacon), 10) << "the margins are drawn";
    ws_backdrop_set_stretch(1, -1, -1, -1);
    end_window_session();
  }
  EXPECT_GT(skipped[0], 100u) << "batches inside the centre left to the copy";
  EXPECT_GT(passes[0], 100u);
  EXPECT_EQ(skipped[1], 0u) << "a stretched backdrop keeps a centre of its own";
  EXPECT_GT(passes[1], passes[0]);
}

TEST_F(WidescreenGame, SixteenByNineKeepsTheCausewayTheClampedWindingWouldDrop) {
  Picture pictures[2];
  uint64_t rescues[2] = {};
  for (int site = 0; site < 2; site++) {
    if (!boot(true, 16, 9, true, site != 0)) GTEST_SKIP() << "no X display or no OpenGL context";
    pictures[site] = run(150);
    rescues[site] = gpu_ws_native_wide_nclip_rescues();
    end_window_session();
  }
  ASSERT_EQ(pictures[1].w, 426);
  EXPECT_EQ(count_in(pictures[0], 0, 426, kCauseway), 0) << "without the site the stock test drops it";
  EXPECT_EQ(rescues[0], 0u);
  // One rescue a frame once the game draws its scene; the causeway reaches from screen x
  // 200 into the right margin (wide columns 373 up), nothing of it left of its near end.
  EXPECT_GT(rescues[1], 100u);
  EXPECT_GT(count_in(pictures[1], 53 + 200, 373, kCauseway), 1000);
  EXPECT_GT(count_in(pictures[1], 373, 426, kCauseway), 500);
  EXPECT_EQ(count_in(pictures[1], 0, 53 + 199, kCauseway), 0);
  // Elsewhere the two pictures agree.
  int differing = 0;
  for (size_t i = 0; i < pictures[1].px.size(); i++)
    differing += pictures[0].px[i] != pictures[1].px[i] && pictures[1].px[i] != kCauseway;
  EXPECT_EQ(differing, 0);
}

TEST_F(WidescreenGame, TheSoftwarePresentationShowsTheWideSurfaceToo) {
  if (!boot(true, 16, 9, true, true, false)) GTEST_SKIP() << "no X display";
  EXPECT_EQ(headless_run_frames(&cpu, 150), 150u);
  ASSERT_EQ(widescreen_mode(), 2);
  PresentRecord last{};
  ASSERT_EQ(present_ring_get(present_ring_total() - 1, &last), 1);
  EXPECT_EQ(last.kind, PRESENT_WIDE);
  EXPECT_EQ(last.presented_w, 426);
  EXPECT_EQ(last.flags, 0) << "the wide surface was presented, not the 4:3 fallback";
  // The picture the presentation staged: 426 columns, the 4:3 centre as VRAM holds it,
  // the beacons and the causeway in the margins.
  ASSERT_EQ(gr_scale(), 1);
  GpuDisplayInfo info;
  gpu_get_display_info(&info);
  Picture p;
  p.w = 426, p.h = (int)info.height;
  for (int i = 0; i < p.w * p.h; i++) {
    const uint32_t c = sw_present_pixels()[i];
    p.px.push_back((uint16_t)((c >> 19 & 31) | (c >> 11 & 31) << 5 | (c >> 3 & 31) << 10));
  }
  int differing = 0;
  for (int y = 0; y < p.h; y++)
    for (int x = 0; x < 320; x++)
      differing += p.at(53 + x, y) != (gr_vram_read((int)info.vram_x + x, (int)info.vram_y + y) & 0x7FFF);
  EXPECT_EQ(differing, 0);
  EXPECT_EQ(count_in_row(p, kBeaconRow, 0, 53, kBeacon), 10);
  EXPECT_EQ(count_in_row(p, kBeaconRow, 373, 426, kBeacon), 10);
  EXPECT_GT(count_in(p, 373, 426, kCauseway), 500);
}

TEST_F(WidescreenGame, TranslatedAndInterpretedRunsDrawTheSameWidePicture) {
  Picture pictures[2];
  for (int interpreted = 0; interpreted < 2; interpreted++) {
    if (interpreted) psx_switch_override(PSX_SW_FORCE_INTERP, "1");
    if (!boot(true, 16, 9)) GTEST_SKIP() << "no X display or no OpenGL context";
    const uint64_t before = interp_insns_run(), chains_before = g_interp_block_chains;
    pictures[interpreted] = run(120);
    if (interpreted) {
      EXPECT_GT(interp_insns_run() - before, 200000u) << "the game ran interpreted";
      EXPECT_GT(g_interp_block_chains - chains_before, 1000u) << "in the engine's blocks, the cull sites' hooks on";
    }
    end_window_session();
    psx_switch_restore(PSX_SW_FORCE_INTERP);
  }
  ASSERT_EQ(pictures[0].w, 426);
  ASSERT_EQ(pictures[1].w, 426);
  EXPECT_TRUE(pictures[0].px == pictures[1].px);
  EXPECT_EQ(count_in_row(pictures[1], kBeaconRow, 0, 53, kBeacon), 10);
  EXPECT_GT(count_in(pictures[1], 373, 426, kCauseway), 500) << "the precise winding decided in both";
}

// The hills' strip works out the stretch of the strip the screen shows from the
// scratchpad camera with the game's fixed-point idiom, which game.toml's auto_backdrop has
// recognised in the interpreted code. With the adaptive backdrop margin a plugin asks for,
// the stretch's ends widen by the margin and the hills run across the whole wide picture;
// without it the game's own stretch leaves the margins to the sky. At 4:3 nothing changes.
TEST_F(WidescreenGame, TheRecognisedHillsStretchCoversTheWholeWidth) {
  Picture pictures[3];
  for (int run_as : {0, 1, 2}) {  // 16:9 adaptive, 16:9 without a margin, 4:3 adaptive
    // Without the exact-NCLIP site: the causeway would stand in front of the right margin.
    if (!boot(true, run_as == 2 ? 4 : 16, run_as == 2 ? 3 : 9, true, false)) GTEST_SKIP() << "no X display or no OpenGL context";
    ws_backdrop_set_margin(0);
    if (run_as != 1) psx_mod_set_adaptive_backdrop_preload(1);
    const uint32_t seq = ws_backdrop_ring_seq();
    pictures[run_as] = run(150);
    EXPECT_EQ(psx_ws_backdrop_preload(), run_as == 2 ? 0 : 1) << run_as;
    int32_t param = 0;
    if (run_as == 2) {
      EXPECT_EQ(ws_backdrop_ring_seq(), seq) << "nothing rewritten at 4:3";
    } else {
      EXPECT_EQ(ws_backdrop_classify(kHillsLeftEnd, &param), 1);
      EXPECT_EQ(param, 320);
      EXPECT_EQ(ws_backdrop_classify(kHillsRightEnd, &param), 2);
      EXPECT_EQ(ws_backdrop_classify(kHillsRightEnd + 4, &param), 0);
      ASSERT_GE(ws_backdrop_ring_seq(), seq + 200) << "both ends, every frame";
      const WsBackdropEvent &e = ws_backdrop_ring_at(ws_backdrop_ring_seq() - 1);
      EXPECT_EQ(e.pc, kHillsRightEnd);
      EXPECT_EQ(e.kind, 2);
      EXPECT_EQ(e.extent, 320);
      EXPECT_EQ(e.result - e.input, run_as == 0 ? 53 : 0) << "ceil(53 x 320 / 320)";
      EXPECT_EQ(e.count, 40) << "the tile count in s7";
      EXPECT_EQ(e.base, kHillsPackets);
      EXPECT_GE(e.camera, 20000);
      uint32_t lo = 0, hi = 0;
      ws_backdrop_range(&lo, &hi);
      EXPECT_EQ(lo, kHillsPackets);
      EXPECT_EQ(hi, kHillsPackets + 41 * 4 + 40 * 16 + 1024) << "the packets after the table, and 1 KiB";
    }
    end_window_session();
  }
  // The cube stands in front of the strip's middle (4:3 columns 100-230).
  ASSERT_EQ(pictures[2].w, 320);
  EXPECT_EQ(count_in_row(pictures[2], kHillsRow, 0, 100, kHills), 100);
  EXPECT_EQ(count_in_row(pictures[2], kHillsRow, 230, 320, kHills), 90);
  ASSERT_EQ(pictures[0].w, 426);
  EXPECT_EQ(count_in_row(pictures[0], kHillsRow, 0, 53 + 100, kHills), 53 + 100) << "the hills run on to the left edge";
  EXPECT_EQ(count_in_row(pictures[0], kHillsRow, 53 + 230, 426, kHills), 90 + 53) << "and to the right one";
  ASSERT_EQ(pictures[1].w, 426);
  EXPECT_EQ(count_in_row(pictures[1], kHillsRow, 53, 53 + 100, kHills), 100);
  EXPECT_LT(count_in_row(pictures[1], kHillsRow, 0, 53, kHills), 16) << "the game's stretch ends at the 4:3 edge";
  EXPECT_LT(count_in_row(pictures[1], kHillsRow, 373, 426, kHills), 16);
}

namespace {

// The cloud pixels (white and the two greys) in columns [x0, x1) of the cloud rows.
int clouds_in(const Picture &p, int x0, int x1) {
  int n = 0;
  for (int y = 0; y < kCloudRows; y++)
    for (int x = x0; x < x1; x++) {
      const uint16_t c = p.at(x, y);
      n += (c & 31) >= 16 && (c >> 5 & 31) >= 18 && (c >> 10 & 31) >= 26;
    }
  return n;
}

// The cloud layer's camera x.
int cloud_camera() {
  uint32_t word = 0;
  psx_peek_word(kCloudCamera - 2, &word);
  return (int16_t)(word >> 16);
}

}  // namespace

// The cloud layer's engine streams its tile columns into a ring and draws the columns a
// 320 screen shows; game.toml names its column arithmetic as [widescreen.bg2d] sites. At
// 16:9 the count, start column and x and the stream positions widen, the extra columns
// are refilled into the ring from the map each frame, so the ring matches the map column
// for column and both margins show clouds; where the layer ends (its camera near the
// left bound) the margin stays sky. Without the refill the ring keeps columns the engine
// never streamed. At 4:3 nothing changes: the same clouds in the same place.
TEST_F(WidescreenGame, TheCloudLayerStreamsItsColumnsIntoTheMargins) {
  // At its left bound: the layer's first columns reach into the left margin.
  if (!boot(true, 16, 9)) GTEST_SKIP() << "no X display or no OpenGL context";
  const Picture start = run(60);
  const int at = cloud_camera();
  ASSERT_LT(at, 40) << "the camera has just set off";
  EXPECT_EQ(clouds_in(start, 0, 53 - at), 0) << "nothing left of the layer's end";
  EXPECT_GT(clouds_in(start, 53, 373), 500);
  end_window_session();
  Picture pictures[2];
  for (int wide : {1, 0}) {
    if (!boot(true, wide ? 16 : 4, wide ? 9 : 3)) GTEST_SKIP() << "no X display or no OpenGL context";
    pictures[wide] = run(300);
    ASSERT_GE(cloud_camera(), 80) << "far enough from the layer's end";
    uint32_t bad = 99;
    EXPECT_GE(gpu_ws_vxq6_validate(&bad), 21u * 18u);
    EXPECT_EQ(bad, 0u) << "the ring holds the map's columns";
    if (wide) {
      EXPECT_EQ(gpu_ws_vxq6_refill_cols(), 29u) << "21 + 4 + 4 columns";
      EXPECT_GT(clouds_in(pictures[1], 0, 53), 500);
      EXPECT_GT(clouds_in(pictures[1], 373, 426), 500);
    } else {
      EXPECT_EQ(psx_ws_bg2d_cols(21), 21u);
    }
    end_window_session();
  }
  ASSERT_EQ(pictures[1].w, 426);
  ASSERT_EQ(pictures[0].w, 320);
  int differing = 0;
  for (int y = 0; y < kCloudRows; y++)
    for (int x = 0; x < 320; x++) differing += pictures[1].at(53 + x, y) != pictures[0].at(x, y);
  EXPECT_EQ(differing, 0) << "the 4:3 clouds are the wide picture's centre";
  // The refill switched off (the debug server's switch): the columns between the engine's
  // first fill and its right stream position were never streamed.
  if (!boot(true, 16, 9)) GTEST_SKIP() << "no X display or no OpenGL context";
  gpu_ws_vxq6_set_freshfix(0);
  run(300);
  uint32_t bad = 0;
  gpu_ws_vxq6_validate(&bad);
  EXPECT_GT(bad, 0u);
}

// The cloud engine draws no more columns than its budget of 24, which game.toml names as
// its cap site (and its ring base as its buffer-base site). At 16:9 the 29 widened columns
// fit the packet cap game.toml gives: both margins show clouds. Without the cap site the
// engine's own budget cuts the columns at the 4:3 right edge: the right margin is sky.
TEST_F(WidescreenGame, TheCloudEnginesBudgetGrowsWithItsColumns) {
  for (int cap : {1, 0}) {
    if (!cap)
      config_edit = [](PSXVarnV4::GameConfig &g) { g.ws_bg2d_cap_site = 0; };
    if (!boot(true, 16, 9)) GTEST_SKIP() << "no X display or no OpenGL context";
    const Picture p = run(300);
    ASSERT_EQ(p.w, 426);
    EXPECT_EQ(psx_ws_bg2d_cols(21), 29u);
    EXPECT_GT(clouds_in(p, 0, 53), 500) << cap;
    if (cap)
      EXPECT_GT(clouds_in(p, 373, 426), 500);
    else
      EXPECT_EQ(clouds_in(p, 320 + 53, 426), 0) << "columns 25 to 29 cut by the engine's budget";
    end_window_session();
  }
}

// A view that follows the cloud layer's camera (the four view keys set to the addresses
// the game keeps): near the layer's left end the wide picture reveals nothing past it and
// shows the rest on the right. The whole picture moves with the view, so the clouds meet
// the left edge and the picture is the plain wide one shifted by the view's shift.
TEST_F(WidescreenGame, AViewFollowingTheCloudCameraRevealsNothingPastTheLayersEnd) {
  Picture pictures[2];
  int32_t shift = 0;
  for (int view : {0, 1}) {
    if (view)
      config_edit = [](PSXVarnV4::GameConfig &g) {
        g.ws_view_camera_addr = kCloudCamera, g.ws_view_min_addr = kCloudViewMin;
        g.ws_view_max_addr = kCloudViewMax, g.ws_view_active_addr = kCloudViewActive;
      };
    if (!boot(true, 16, 9)) GTEST_SKIP() << "no X display or no OpenGL context";
    // Halfway between two of the camera's steps: the picture shown (drawn a frame before)
    // and the camera read after it agree.
    pictures[view] = run(65);
    ASSERT_EQ(pictures[view].w, 426);
    const int at = cloud_camera();
    ASSERT_GT(at, 0);
    ASSERT_LT(at, 53) << "the camera is within a margin of the layer's left end";
    GpuWsDebugInfo d{};
    gpu_ws_get_debug(&d);
    EXPECT_EQ(d.view_applies, view);
    if (view) {
      EXPECT_EQ(d.view_left, at) << "no reveal past the layer's end";
      EXPECT_EQ(d.view_right, 106 - at);
      EXPECT_EQ(d.view_shift, at - 53);
      EXPECT_EQ(d.x_margin, 106);
      shift = d.view_shift;
    } else {
      EXPECT_EQ(d.view_left, 53);
      EXPECT_EQ(clouds_in(pictures[0], 0, 53 - at), 0) << "sky left of the layer's end";
    }
    end_window_session();
  }
  ASSERT_LT(shift, 0);
  EXPECT_GT(clouds_in(pictures[1], 0, -shift), 0) << "the layer's end at the picture's left edge";
  // Within one step of each channel: the dither pattern does not move with the picture.
  const auto near = [](uint16_t a, uint16_t b) {
    for (int s = 0; s < 15; s += 5)
      if (std::abs((a >> s & 31) - (b >> s & 31)) > 1) return false;
    return true;
  };
  int differing = 0;
  for (int y = 0; y < kCloudRows; y++)
    for (int x = 0; x < 426 + shift; x++) differing += !near(pictures[1].at(x, y), pictures[0].at(x - shift, y));
  EXPECT_EQ(differing, 0) << "the wide picture moved by the view's shift";
}

// The bunting, a second layer of the cloud engine whose packets go up between the layer
// brackets game.toml names, its camera half the clouds': with a view that follows the cloud
// camera near the world's left end, the layer takes a view of its own, so its left end meets
// the picture's left edge as the clouds' does and nothing past it is revealed. Without the
// brackets it shares the clouds' view, which shows sky left of its end; at 16:9 without a
// view its rope starts where the wide picture puts the world's left end.
TEST_F(WidescreenGame, TheBuntingIsALayerOfItsOwnThatRevealsNothingPastItsEnds) {
  constexpr uint16_t kRope = 96 >> 3 | (64 >> 3) << 5 | (32 >> 3) << 10;  // guest/game/bunting.c
  constexpr int kRopeRow = 32;                                            // BUNTING_ROPE_Y
  struct Case {
    bool view, brackets;
  } cases[] = {{true, true}, {true, false}, {false, true}};
  for (const Case &c : cases) {
    SCOPED_TRACE(c.view);
    SCOPED_TRACE(c.brackets);
    config_edit = [c](PSXVarnV4::GameConfig &g) {
      if (c.view) {
        g.ws_view_camera_addr = kCloudCamera, g.ws_view_min_addr = kCloudViewMin;
        g.ws_view_max_addr = kCloudViewMax, g.ws_view_active_addr = kCloudViewActive;
      }
      if (!c.brackets) g.ws_bg2d_layer_begin_func = g.ws_bg2d_layer_end_func = 0;
    };
    if (!boot(true, 16, 9)) GTEST_SKIP() << "no X display or no OpenGL context";
    const Picture p = run(65);  // as the clouds' view test: the camera near the left end
    ASSERT_EQ(p.w, 426);
    const int at = cloud_camera(), bunting = at / 2;
    ASSERT_GT(bunting, 0);
    ASSERT_LT(at, 53);
    int first = -1;
    for (int x = 0; x < p.w && first < 0; x++)
      if (p.at(x, kRopeRow) == kRope) first = x;
    const int want = !c.view ? 53 - bunting : c.brackets ? 0 : at - bunting;
    EXPECT_EQ(first, want) << "the layer's left end";
    EXPECT_GT(count_in_row(p, kRopeRow, want, p.w, kRope), 350) << "the rope on from there";
    end_window_session();
  }
}

// The tag tables as the frontend's notices of a save (0) and a load (1) find them: at the
// save's safe point, and after the load before the machine goes on.
std::vector<uint8_t> g_tags_at_notice[2];
SavestateFrontendHooks g_program_hooks;
void note_tags(int load, int slot, int ok) {
  g_program_hooks.notify(load, slot, ok);
  g_tags_at_notice[load != 0] = tag_image();
}

// A state saved at 16:9 through the frontend's slot path carries the widescreen tags: a
// load goes on with the tags of the moment it was saved at, and the next pictures are the
// uninterrupted run's. A state saved without them (an older build) loads with the tags
// cleared; one whose tag section is damaged is refused with the reason, changing nothing.
TEST_F(WidescreenGame, ALoadedStateGoesOnWithTheTagsOfItsFrameAndTheSamePicture) {
  const auto serve = [this] {
    for (int i = 0; i < 60 && savestate_pending(); i++) run(1);
    ASSERT_EQ(savestate_pending(), 0);
  };
  for (int native : {1, 0}) {
    SCOPED_TRACE(native);
    if (!boot(true, 16, 9)) GTEST_SKIP() << "no X display or no OpenGL context";
    settings_entry_set_ws_native_wide(native);
    TempDir slots;
    savestate_configure(slots.path().c_str(), memory_get_bios_checksum(), 0x80010000, "openbios", 0);
    g_program_hooks = savestate_frontend_hooks();
    SavestateFrontendHooks noting = g_program_hooks;
    noting.notify = note_tags;
    savestate_set_frontend_hooks(&noting);
    run(90);
    // The save happens at the first safe point the polls find: the frames after the one
    // it happened in are the ones a load goes on with.
    ASSERT_EQ(savestate_request_save(3), 1);
    serve();
    ASSERT_EQ(savestate_take_save_failed(), 0);
    const std::vector<uint8_t> tags_saved = g_tags_at_notice[0];
    const Picture saved_next = run(1);
    const Picture saved_after = run(1);
    const std::vector<uint8_t> tags_after = tag_image();
    const std::vector<uint8_t> image = read_slot(3);
    ASSERT_GT(image.size(), (size_t)BOOT_STATE_HEADER_BYTES);
    const size_t section = find_section(image, BS_TAG_WS_TAGS);
    ASSERT_NE(section, 0u) << "the slot's image holds the tags";
    EXPECT_GT(tags_saved.size(), 4u + 9 * 4 + 2 * 48 + 8) << "the game's sprite tags are live";
    run(40);

    ASSERT_EQ(savestate_request_load(3), 1);
    serve();
    EXPECT_EQ(savestate_take_load_completed(), 1);
    EXPECT_EQ(g_tags_at_notice[1], tags_saved) << "the same tags, as current";
    const Picture loaded_next = run(1);
    const Picture loaded_after = run(1);
    ASSERT_EQ(loaded_next.w, native ? 426 : 320);
    EXPECT_EQ(loaded_next.px, saved_next.px) << "the next picture is the uninterrupted run's";
    EXPECT_EQ(loaded_after.px, saved_after.px);
    EXPECT_EQ(tag_image(), tags_after);

    // Saved without the section: it loads, with no tag left.
    boot_state_set_section_hooks(BS_LIB_WS_TAGS, nullptr);
    ASSERT_EQ(savestate_request_save(4), 1);
    serve();
    const std::vector<uint8_t> bare = read_slot(4);
    ASSERT_GT(bare.size(), (size_t)BOOT_STATE_HEADER_BYTES);
    EXPECT_EQ(find_section(bare, BS_TAG_WS_TAGS), 0u);
    const BootStateSectionHooks hooks{ws_tags_in_use, ws_tags_snapshot_bytes, ws_tags_snapshot_write,
                                      ws_tags_snapshot_problem, ws_tags_snapshot_read};
    boot_state_set_section_hooks(BS_LIB_WS_TAGS, &hooks);
    run(1);
    ASSERT_EQ(savestate_request_load(4), 1);
    serve();
    EXPECT_EQ(savestate_take_load_completed(), 1);
    ws_tags_reset();
    EXPECT_EQ(g_tags_at_notice[1], tag_image()) << "as a reset leaves them";

    // A damaged tag section (its version) in a raw image, its check made to match: refused.
    run(1);
    uint32_t bios = 0, entry = 0;
    savestate_get_integrity(&bios, &entry);
    uint8_t *raw = nullptr;
    size_t raw_len = 0;
    ASSERT_EQ(boot_state_save_buffer_raw(&cpu, bios, entry, &raw, &raw_len), 1);
    std::vector<uint8_t> bad(raw, raw + raw_len);
    std::free(raw);
    const size_t at = find_section(bad, BS_TAG_WS_TAGS);
    ASSERT_NE(at, 0u);
    ASSERT_EQ(snap_le32(bad.data() + at + 4), 0u) << "a raw section";
    snap_put_le32(bad.data() + at + BOOT_STATE_SECTION_HEADER_BYTES, 77);
    const size_t check = bad.size() - BOOT_STATE_SECTION_HEADER_BYTES - 8;
    snap_put_le64(bad.data() + check + BOOT_STATE_SECTION_HEADER_BYTES, XXH3_64bits(bad.data(), check));
    const std::vector<uint8_t> tags_before = tag_image();
    const uint32_t machine_before = netplay_core_digest(&cpu);
    CPUState into = cpu;
    EXPECT_EQ(boot_state_load_buffer(bad.data(), bad.size(), bios, entry, &into), 0);
    EXPECT_NE(std::strstr(boot_state_last_reject(), "(tag 23, widescreen tags): unknown version"), nullptr)
        << boot_state_last_reject();
    EXPECT_EQ(tag_image(), tags_before);
    EXPECT_EQ(netplay_core_digest(&cpu), machine_before);
    savestate_set_frontend_hooks(&g_program_hooks);
    end_window_session();
  }
}

// The HUD's top bar, one rectangle over a texture window of 16-column tiles that game.toml
// names as a tiled strip: projected at 16:9 it goes on across the whole width as one
// strip, every tile 12 columns in the frame buffer (16 once the present widens it), no
// gap and no tile over another, the tiles' edges where the game's tiling about the centre
// puts them. Without the tag its 20 tiles are widened with the picture; at 4:3 they are
// as the game drew them.
TEST_F(WidescreenGame, TheTopBarRunsAcrossTheWideViewAsOneStrip) {
  constexpr uint16_t kEdge = 6 | 4 << 5 | 2 << 10, kBody = 28 | 22 << 5 | 8 << 10;  // guest/game/hud_bar.h
  constexpr int kBarRow = 27;
  struct Case {
    int num, den;
    bool tagged;
    int first_edge, pitch, edge_w, edges;
  } cases[] = {{16, 9, true, 4, 12, 3, 27}, {16, 9, false, 0, 16, 4, 20}, {4, 3, true, 0, 16, 4, 20}};
  for (const Case &c : cases) {
    if (!boot(true, c.num, c.den)) GTEST_SKIP() << "no X display or no OpenGL context";
    if (!c.tagged) ws_hud_set_tag_funcs(nullptr, 0);
    settings_entry_set_ws_native_wide(0);
    const Picture p = run(150);
    ASSERT_EQ(p.w, 320);
    EXPECT_EQ(widescreen_mode(), c.num == 16 ? 1 : 0);
    int other = 0, edges = 0, misplaced = 0;
    for (int x = 0; x < 320; x++) {
      const uint16_t px = p.at(x, kBarRow);
      other += px != kEdge && px != kBody;
      const bool want_edge = (x - c.first_edge + c.pitch) % c.pitch < c.edge_w;
      misplaced += (px == kEdge) != want_edge;
      edges += px == kEdge && (x == 0 || p.at(x - 1, kBarRow) != kEdge);
    }
    EXPECT_EQ(other, 0) << c.num << ":" << c.den << " " << c.tagged << ": the bar spans the frame buffer";
    EXPECT_EQ(misplaced, 0) << c.num << ":" << c.den << " " << c.tagged;
    EXPECT_EQ(edges, c.edges) << c.num << ":" << c.den << " " << c.tagged;
    end_window_session();
  }
}

// The game's edge elements, each submitted through a function game.toml names with its
// margin fill, carried on into the native-wide margins at 16:9: the bottom band's colour
// fills the margins beside it, the tiles at either edge repeat on into them every 16
// columns, the margins beside the reveal-clear tile are cleared to black over its rows,
// and the feedback strip (the shown picture's bottom band copied up) copies the shown
// picture's margins of the band too. Without the tags the margins there show the backdrop.
TEST_F(WidescreenGame, EdgeElementsFillTheMarginsAsGameTomlSays) {
  constexpr uint16_t kBand = 40 >> 3 | (16 >> 3) << 5 | (24 >> 3) << 10;  // guest/game/margins.h
  constexpr uint16_t kEdge = 6 | 4 << 5 | 2 << 10, kBody = 28 | 22 << 5 | 8 << 10;
  constexpr int kBandRow = 238, kRepeatRow = 48, kRevealRow = 56, kFeedbackRow = 65, kMargin = 53;  // feedback.h
  Picture pictures[2];
  for (int tagged : {1, 0}) {
    if (!boot(true, 16, 9)) GTEST_SKIP() << "no X display or no OpenGL context";
    if (!tagged) ws_hud_set_tag_funcs(nullptr, 0);
    pictures[tagged] = run(150);
    ASSERT_EQ(widescreen_mode(), 2);
    ASSERT_EQ(pictures[tagged].w, 426);
    end_window_session();
  }
  struct Mode {
    const char *what;
    int row;
    std::function<uint16_t(int)> want;  // the margin pixel at wide column c
  } modes[] = {
      {"screen mask", kBandRow, [](int) { return kBand; }},
      {"repeat", kRepeatRow,
       [](int c) { return (uint16_t)((((c - kMargin) % 16 + 16) % 16) < 4 ? kEdge : kBody); }},
      {"reveal clear", kRevealRow, [](int) { return (uint16_t)0; }},
      {"feedback", kFeedbackRow, [](int) { return kBand; }},
  };
  for (const Mode &m : modes) {
    int filled = 0, untagged_like = 0;
    for (int i = 0; i < kMargin; i++)
      for (int c : {i, 425 - i}) {
        filled += pictures[1].at(c, m.row) == m.want(c);
        untagged_like += pictures[0].at(c, m.row) == m.want(c);
      }
    EXPECT_EQ(filled, 2 * kMargin) << m.what;
    EXPECT_LT(untagged_like, kMargin / 4) << m.what << ": without the tag the backdrop shows there";
  }
  // The display's own columns are the game's either way.
  int differing = 0;
  for (int row : {kBandRow, kRepeatRow, kRevealRow, kFeedbackRow})
    for (int c = kMargin; c < 426 - kMargin; c++) differing += pictures[1].at(c, row) != pictures[0].at(c, row);
  EXPECT_EQ(differing, 0);
}

namespace {

// The safe-point poll as the test sees it: while a window is set, a pending save waits for
// a poll whose resume point lies inside it (the game's drawing code, mid-frame).
struct PollWindow {
  uint32_t lo = 0, hi = 0;
  uint32_t at = 0;  // where the last save was taken
  void (*next)(CPUState *, uint32_t) = nullptr;
} g_window;
void windowed_poll(CPUState *cpu, uint32_t pc) {
  if (savestate_pending() && g_window.hi && !(pc >= g_window.lo && pc < g_window.hi)) return;
  if (savestate_pending()) g_window.at = pc;
  g_window.next(cpu, pc);
}

}  // namespace

// States saved through the slots while the game is halfway through drawing a frame (its
// ground, or wherever the poll finds it): the pictures after the load are the
// uninterrupted run's, byte for byte, projected and native wide, because the widescreen
// frame history and precise geometry's live shadows travel in the state (without the
// history the projected picture after the load is shown at 4:3). In native wide the first
// picture shows the buffer drawn before the save, whose margins only the renderer's wide
// surface holds: they travel too, so that picture is the saved run's whole. The rewind's
// raw images carry the same sections; a state without them still loads.
TEST_F(WidescreenGame, AStateSavedMidFrameLoadsIntoTheSamePictures) {
  struct Moment {
    const char *what;
    uint32_t lo, hi;  // terrain_draw in guest/game/terrain.c (pellacort.elf); none: any poll
  } moments[] = {{"the ground", 0x800133F0, 0x80013620}, {"anywhere", 0, 0}};
  const auto serve = [this](int frames) {
    for (int i = 0; i < frames && savestate_pending(); i++) run(1);
    ASSERT_EQ(savestate_pending(), 0);
  };
  const auto differing = [](const Picture &a, const Picture &b, int x0, int x1) {
    int n = 0;
    for (int y = 0; y < a.h && y < b.h; y++)
      for (int x = x0; x < x1; x++) n += a.at(x, y) != b.at(x, y);
    return n;
  };
  for (int native : {1, 0}) {
    SCOPED_TRACE(native);
    if (!boot(true, 16, 9)) GTEST_SKIP() << "no X display or no OpenGL context";
    settings_entry_set_ws_native_wide(native);
    TempDir slots;
    savestate_configure(slots.path().c_str(), memory_get_bios_checksum(), 0x80010000, "openbios", 0);
    PsxStateHooks h = psx_hooks_state();
    g_window.next = h.savestate_poll;
    h.savestate_poll = windowed_poll;
    psx_hooks_set_state(&h);
    run(90);
    ASSERT_EQ(pgxp_active(), 1) << "the game's geometry is drawn precisely";
    // Without the margins' section (the ground only, native wide) the first picture's
    // margins are those of the moment left, not of the moment saved.
    for (const Moment &m : moments)
      for (bool margins : {true, false}) {
        if (!margins && (!native || !m.hi)) continue;
        SCOPED_TRACE(m.what);
        SCOPED_TRACE(margins);
        if (!margins) boot_state_set_section_hooks(BS_LIB_WS_MARGINS, nullptr);
        g_window.lo = m.lo, g_window.hi = m.hi;
        ASSERT_EQ(savestate_request_save(2), 1);
        serve(600);
        ASSERT_EQ(savestate_take_save_failed(), 0);
        if (m.hi) {
          EXPECT_TRUE(g_window.at >= m.lo && g_window.at < m.hi) << std::hex << g_window.at;
        }
        const std::vector<uint8_t> image = read_slot(2);
        EXPECT_NE(find_section(image, BS_TAG_WS_FRAME), 0u);
        EXPECT_NE(find_section(image, BS_TAG_PGXP), 0u);
        EXPECT_EQ(find_section(image, BS_TAG_WS_MARGINS) != 0, native && margins);
        const Picture saved_first = picture(), saved_next = run(1), saved_after = run(1);
        run(7);
        g_window.hi = 0;
        ASSERT_EQ(savestate_request_load(2), 1);
        serve(60);
        EXPECT_EQ(savestate_take_load_completed(), 1);
        const Picture loaded_first = picture(), loaded_next = run(1), loaded_after = run(1);
        state_glue_install();
        ASSERT_EQ(loaded_first.w, native ? 426 : 320);
        const int margin = native ? 53 : 0;
        EXPECT_EQ(differing(loaded_first, saved_first, margin, loaded_first.w - margin), 0)
            << "the first picture's 4:3 columns are the uninterrupted run's";
        const int in_margins = differing(loaded_first, saved_first, 0, margin) +
                               differing(loaded_first, saved_first, loaded_first.w - margin, loaded_first.w);
        if (margins) {
          EXPECT_EQ(in_margins, 0) << "and so are its margins";
          EXPECT_EQ(loaded_first.px, saved_first.px);
        } else {
          EXPECT_GT(in_margins, 100) << "the margins of the moment left";
        }
        EXPECT_EQ(loaded_next.px, saved_next.px);
        EXPECT_EQ(loaded_after.px, saved_after.px);
      }
    uint32_t bios = 0, entry = 0;
    savestate_get_integrity(&bios, &entry);
    uint8_t *raw = nullptr;
    size_t raw_len = 0;
    ASSERT_EQ(boot_state_save_buffer_raw(&cpu, bios, entry, &raw, &raw_len), 1);
    const std::vector<uint8_t> rewind_image(raw, raw + raw_len);
    std::free(raw);
    EXPECT_NE(find_section(rewind_image, BS_TAG_WS_FRAME), 0u) << "the rewind's images too";
    EXPECT_NE(find_section(rewind_image, BS_TAG_PGXP), 0u);
    EXPECT_EQ(find_section(rewind_image, BS_TAG_WS_MARGINS) != 0, native != 0);

    // Saved as a build without the sections saves: it loads.
    boot_state_set_section_hooks(BS_LIB_WS_FRAME, nullptr);
    boot_state_set_section_hooks(BS_LIB_PGXP, nullptr);
    boot_state_set_section_hooks(BS_LIB_WS_MARGINS, nullptr);
    ASSERT_EQ(savestate_request_save(3), 1);
    serve(60);
    const std::vector<uint8_t> bare = read_slot(3);
    EXPECT_EQ(find_section(bare, BS_TAG_WS_FRAME), 0u);
    EXPECT_EQ(find_section(bare, BS_TAG_PGXP), 0u);
    EXPECT_EQ(find_section(bare, BS_TAG_WS_MARGINS), 0u);
    state_glue_install();
    run(3);
    ASSERT_EQ(savestate_request_load(3), 1);
    serve(60);
    EXPECT_EQ(savestate_take_load_completed(), 1);
    h.savestate_poll = g_window.next;
    psx_hooks_set_state(&h);
    g_window = PollWindow{};
    end_window_session();
  }
  gpu_ws_configure(4, 3, 0, 0, 0);
  EXPECT_EQ(widescreen_frame_in_use(), 0) << "a 4:3 machine writes the image it always did";
  EXPECT_EQ(ws_margins_in_use(), 0);
}

// Online play's local viewport as the sample game.toml asks for it (the vertical split).
static void configure_local_viewport_from_game_toml() {
  const PSXVarnV4::GameConfig game = PSXVarnV4::load_game_config(psx_test_source_dir() + "/game.toml");
  NetplayGlueConfig np;
  np.local_viewport = game.local_viewport;
  np.local_viewport_aspect = game.local_viewport_aspect;
  netplay_glue_configure(np);
}

// The game's two views at 16:9 in projection mode, as online play's split view shows
// them: the netplay glue, configured from game.toml's [netplay] keys, switches the local
// viewport on. The timer both players share is one panel across the centre line in the
// game's frame; with the split seen and the game's view-count word matching, the
// display-list pre-pass marks it shared and it is drawn once in each half, about that
// half's centre, at the size the squeeze gives every UI item (36 of its 48 columns,
// stretched back to 48 on a 16:9 screen). Without the local viewport it stays one panel
// about the centre. The divider is no UI item and stays on the centre line.
TEST_F(WidescreenGame, TwoViewsDrawTheSharedTimerOnceInEachHalf) {
  if (!boot(true, 16, 9)) GTEST_SKIP() << "no X display or no OpenGL context";
  settings_entry_set_ws_native_wide(0);
  gpu_ws_set_auto_ui_squash(1);
  configure_local_viewport_from_game_toml();
  run(150);
  debug_override_set_input(0, kSquareDown, 3);
  const Picture one = run(20);
  ASSERT_EQ(widescreen_mode(), 1);
  ASSERT_EQ(one.w, 320);
  EXPECT_EQ(gpu_last_frame_vertical_split_screen(), 1) << "both halves drawn, the view-count word matching";
  EXPECT_EQ(count_in_row(one, kTimerRow, 142, 178, kTimerBacking), 36) << "136..184 squeezed about 160";
  EXPECT_EQ(count_in_row(one, kTimerRow, 0, 320, kTimerBacking), 36);

  apply_netplay_local_viewport_aspect(true);
  const Picture two = run(10);
  ASSERT_EQ(two.w, 320);
  EXPECT_EQ(count_in_row(two, kTimerRow, 62, 98, kTimerBacking), 36) << "the left half's copy, about 80";
  EXPECT_EQ(count_in_row(two, kTimerRow, 222, 258, kTimerBacking), 36) << "the right half's, about 240";
  EXPECT_EQ(count_in_row(two, kTimerRow, 0, 320, kTimerBacking), 72) << "and nothing across the centre";
  WsUiPrepassView ui{};
  widescreen_prepass_ui_view(&ui);
  int shared = 0;
  for (uint32_t i = 0; i < ui.count; i++) shared += ui.items[i].shared != 0;
  EXPECT_EQ(shared, 2) << "the backing and its bar";
  int divider = 0;
  for (int y = 30; y < 200; y++) divider += two.at(159, y) == 0 && two.at(160, y) == 0;
  EXPECT_EQ(divider, 170);

  // Back to one view: the split ages out and the timer is gone.
  debug_override_set_input(0, kSquareDown, 3);
  const Picture back = run(20);
  EXPECT_EQ(gpu_last_frame_vertical_split_screen(), 0);
  EXPECT_EQ(count_in_row(back, kTimerRow, 0, 320, kTimerBacking), 0);
  gpu_ws_set_auto_ui_squash(0);
}

// The same two views with the native-wide split renderer: the local viewport (the left
// half here, the local port being none) is the wide surface's 4:3 part, widened by 133
// columns a side, and the world goes on into them. The divider on the centre line is
// drawn at once into the frame buffer, without the wide target: the two black columns
// are there and nowhere in the local view's surface.
TEST_F(WidescreenGame, TwoViewsNativeWideWidenTheLocalHalf) {
  if (!boot(true, 16, 9)) GTEST_SKIP() << "no X display or no OpenGL context";
  configure_local_viewport_from_game_toml();
  gpu_ws_set_local_viewport_native_wide(1);
  run(150);
  debug_override_set_input(0, kSquareDown, 3);
  run(20);
  apply_netplay_local_viewport_aspect(true);
  const Picture p = run(10);
  ASSERT_EQ(widescreen_mode(), 2);
  EXPECT_EQ(gpu_ws_netplay_local_viewport_width(), 160);
  EXPECT_EQ(gpu_ws_netplay_local_viewport_base_x(), 0);
  EXPECT_EQ(ws_nw_configured_offset(), 133);
  ASSERT_EQ(p.w, ws_nw_present_width());
  int black = 0, wall = 0;
  for (int x = 0; x < p.w; x++) black += p.at(x, 120) == 0;
  for (int x = 0; x < 133; x++) wall += p.at(x, 110) != 0;
  EXPECT_EQ(black, 0) << "the divider is not drawn into the local view's wide surface";
  EXPECT_EQ(wall, 133) << "the distant wall goes on left of the local half";
  gl_renderer_sync_cpu();
  EXPECT_EQ(gr_vram_read(159, 120) & 0x7FFF, 0) << "the divider is in the frame buffer";
  EXPECT_EQ(gr_vram_read(160, 120) & 0x7FFF, 0);
}
