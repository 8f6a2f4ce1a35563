// Render passes over the sample game in its OpenGL window (hidden, on the virtual X
// server): the built-in stereo plugin re-runs the game's scene function once per eye with
// the camera moved sideways and the pair is shown side by side; a capture reads one extra
// view of the scene into memory; and a game with passes running ends each frame in the
// very state of a game without them (RAM, VRAM, every device, by the state digests).
// Faults (a read of an uncheckpointed device) are rolled back and counted.
#include <gtest/gtest.h>
#include <stb_image.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "runtime/config/game_config.h"
#include "runtime/core/idle_skip.h"
#include "runtime/core/memory.h"
#include "runtime/core/timing.h"
#include "runtime/core/video_timing.h"
#include "runtime/frontend/cadence.h"
#include "runtime/frontend/headless_boot.h"
#include "runtime/frontend/host_osd.h"
#include "runtime/frontend/host_window.h"
#include "runtime/frontend/mod_plugin_api.h"
#include "runtime/frontend/present_shots.h"
#include "runtime/frontend/register_builtin_plugins.h"
#include "runtime/frontend/session.h"
#include "runtime/frontend/session_run.h"
#include "runtime/frontend/settings_entry.h"
#include "runtime/frontend/startup_config.h"
#include "runtime/gpu/gpu.h"
#include "runtime/gpu/gr_backend.h"
#include "runtime/mods/mod_hooks.h"
#include "runtime/mods/mod_plugins.h"
#include "runtime/mods/mod_runtime_state.h"
#include "runtime/mods/mod_services.h"
#include "runtime/platform/host_clock.h"
#include "runtime/platform/launch_state.h"
#include "runtime/render_gl/gl_internal.h"
#include "runtime/render_gl/gl_renderer.h"
#include "runtime/render_passes/render_pass.h"
#include "runtime/state/netplay_digests.h"
#include "runtime/support/psx_switch.h"
#include "runtime/widescreen/pgxp.h"
#include "runtime/widescreen/widescreen.h"
#include "runtime/widescreen/widescreen_prepass.h"
#include "runtime/widescreen/ws_hud.h"
#include "runtime/state/netplay_digests.h"
#include "runtime/support/psx_switch.h"
#include "tests/frontend/running_game.h"
#include "tests/frontend/window_session.h"
#include "tests/support/sample_session.h"
#include "tests/support/test_support.h"

using namespace PSXVarnV4;

namespace {

constexpr uint32_t kScene = 0x80011100u;  // geometry_draw_cube (game.toml's entry-hook list)
constexpr const char *kCapturePlugin = "test.capture-view";

struct Picture {
  int w = 0, h = 0;
  std::vector<uint8_t> rgb;
  const uint8_t *at(int x, int y) const { return &rgb[((size_t)y * w + x) * 3]; }
};

Picture load_picture(const std::string &path) {
  Picture p;
  int n = 0;
  if (unsigned char *img = stbi_load(path.c_str(), &p.w, &p.h, &n, 3)) {
    p.rgb.assign(img, img + (size_t)p.w * p.h * 3);
    stbi_image_free(img);
  }
  return p;
}

// The state a run ends in: its digests and the whole VRAM as the renderer holds it.
struct EndState {
  uint32_t master = 0;
  NetplayCoreDigestParts core = {};
  uint32_t dma = 0, gpu_spu = 0, sio = 0;
  std::vector<uint16_t> vram;
  std::vector<uint8_t> ram;
};

// The capture plugin: at the scene's entry, one extra view of it from a camera moved
// by `g_capture_shift`, read into `g_capture` (and, when asked, a read of the CD-ROM's
// status register inside the pass, which no checkpoint holds).
std::vector<uint8_t> g_capture;
int32_t g_capture_shift = 0;
bool g_capture_reads_cd = false;
// When set, the pass also streams a texture upload through GP0 outside its rectangle.
bool g_capture_uploads = false;
int g_captures = 0;
int g_capture_mode = 2;  // 0 nothing drawn, 1 the scene linked only, 2 drawn
// The scene's turn: frames past the game's own, and the phase toward the next one.
uint32_t g_capture_frames = 0, g_capture_phase = 0;
// When not empty: each frame, one view per (frames, phase) turn into g_turn_views.
std::vector<std::pair<uint32_t, uint32_t>> g_capture_turns;
std::vector<std::vector<uint8_t>> g_turn_views;

int capture_draw(CPUState *cpu, void *user, uint32_t) {
  const auto *rect = static_cast<const RenderPassArgs *>(user);
  if (!psx_mod_render_view_offset(g_capture_shift, 0, 0)) return 0;
  if (g_capture_mode == 0) return 1;
  psx_mod_call_guest(cpu, kScene, cpu->gpr[31], cpu->gpr[4] + g_capture_frames, g_capture_phase, 0, 0);
  if (g_capture_mode == 1) return 1;
  if (g_capture_reads_cd) psx_read_byte(0x1F801800u);
  if (g_capture_uploads) {  // 8 x 4 texels at (992, 480), two a word, as a game's list sends them
    psx_write_word(0x1F801810u, 0xA0000000u);
    psx_write_word(0x1F801810u, 992u | 480u << 16);
    psx_write_word(0x1F801810u, 8u | 4u << 16);
    for (uint32_t i = 0; i < 16; i++) psx_write_word(0x1F801810u, 0x7C1F0000u | (0x03E0u + i));
  }
  psx_write_word(0x1F801810u, 0xE3000000u | rect->x | (uint32_t)rect->y << 10);
  psx_write_word(0x1F801810u, 0xE4000000u | (rect->x + rect->w - 1u) | (uint32_t)(rect->y + rect->h - 1) << 10);
  psx_write_word(0x1F801810u, 0xE5000000u | rect->x | (uint32_t)rect->y << 11);
  psx_write_word(0x1F8010A0u, psx_read_word(0x1F8010E0u) & 0xFFFFFF);
  psx_write_word(0x1F8010A4u, 0);
  psx_write_word(0x1F8010A8u, 0x01000401u);
  return 1;
}

// With `g_shadow_check` set, the image of precise geometry's live shadows is taken just
// before each pass and just after it: passes whose images differ are counted.
bool g_shadow_check = false;
int g_shadow_checked = 0, g_shadow_changed = 0;
std::vector<uint8_t> shadow_image() {
  std::vector<uint8_t> image(pgxp_snapshot_bytes());
  pgxp_snapshot_write(image.data());
  return image;
}

void capture_entry(CPUState *cpu, uint32_t) {
  // The scene function runs again inside the pass: its entry there is not a new frame.
  if (g_psx_render_pass_active) return;
  GpuDisplayInfo d;
  gpu_get_display_info(&d);
  const RenderPassArgs args = {16, 0, (uint16_t)d.vram_x, (uint16_t)d.vram_y, (uint16_t)d.width, (uint16_t)d.height};
  g_capture.assign((size_t)d.width * d.height * 4, 0);
  if (!g_capture_turns.empty()) {
    g_turn_views.assign(g_capture_turns.size(), g_capture);
    for (size_t i = 0; i < g_capture_turns.size(); i++) {
      g_capture_frames = g_capture_turns[i].first, g_capture_phase = g_capture_turns[i].second;
      g_captures += psx_mod_render_capture_rgba(cpu, &args, capture_draw, const_cast<RenderPassArgs *>(&args),
                                                g_turn_views[i].data(), (uint32_t)g_turn_views[i].size());
    }
    g_capture_frames = g_capture_phase = 0;
    return;
  }
  const std::vector<uint8_t> before = g_shadow_check ? shadow_image() : std::vector<uint8_t>();
  const int captured = psx_mod_render_capture_rgba(cpu, &args, capture_draw, const_cast<RenderPassArgs *>(&args),
                                                   g_capture.data(), (uint32_t)g_capture.size());
  g_captures += captured;
  if (g_shadow_check && captured) {
    g_shadow_checked++;
    g_shadow_changed += shadow_image() != before;
  }
}

// Pixels whose colour differs by more than a little.
size_t pixels_apart(const std::vector<uint8_t> &a, const std::vector<uint8_t> &b) {
  size_t n = 0;
  for (size_t i = 0; i + 3 < a.size() && i + 3 < b.size(); i += 4)
    n += std::abs(a[i] - b[i]) + std::abs(a[i + 1] - b[i + 1]) + std::abs(a[i + 2] - b[i + 2]) > 30;
  return n;
}

class RenderPasses : public ::testing::Test {
 protected:
  TempDir dir;
  CPUState cpu{};
  int runs = 0;
  bool frame_generation = false;  // the session's video setting
  bool wide = false;              // the game's widescreen set-up at 16:9
  bool precise = false;           // geometry correction (precise geometry) on

  void SetUp() override {
    const char *d = std::getenv("DISPLAY");
    if (!d || !*d) GTEST_SKIP() << "no X display (the test command runs these under xvfb-run)";
    psx_register_builtin_stereo_plugin();
    psx_mod_register_function_entry_plugin(kCapturePlugin, kScene, capture_entry);
  }

  // Boots the sample game in a hidden OpenGL window with `plugins` enabled, runs `frames`
  // frames (the state `end` holds) and, with `shot`, takes the picture of the next frame
  // that made a stereo pair. False without OpenGL.
  bool run(const std::vector<std::string> &plugins, int frames, EndState *end, Picture *shot = nullptr,
           int presentation = -1) {
    gl_renderer_install();
    launch_set_hidden_window(true);
    // The game's configuration switches idle skip on for the process: put back after.
    const int idle_skip = psx_idle_skip_stats().enabled;
    if (wide) {
      StartupConfig cfg;
      startup_apply_game_config(PSXVarnV4::load_game_config(psx_test_source_dir() + "/game.toml"), &cfg);
    }
    psx_test_boot_sample_with(&cpu, psx_test_sample_disc(), [&](SessionSetup &setup) {
      setup.renderer = 1;
      setup.memcard_folder = dir.path();
      setup.video.frame_generation = frame_generation;
      setup.has_game_config = wide;
      setup.video.geometry_correction = precise;
    });
    if (wide) settings_video_set_display_aspect(16, 9);
    host_osd_set_clock([] { return psx_host_mono_ms() + 3600000; });
    EXPECT_EQ(host_set_up(HostSetup()), 1);
    const bool gl = host_window_gl_active();
    if (gl) {
      RuntimeMods &s = mod_runtime_state();
      s.initialized = true;
      s.plan = ModResolution();
      s.plan.ok = true;
      for (const std::string &id : plugins) {
        ModResolution::Plugin p;
        p.id = id;
        s.plan.plugins.push_back(p);
      }
      mod_runtime_activate_plugins(plugins);
      if (presentation >= 0) psx_mod_set_stereo_presentation((uint32_t)presentation);
      cadence_set_frame_period_ms(0.0);
      g_video_timing_generation_seen = psx_video_timing_generation();
      gl_renderer_set_screenshot_dir(dir.path().c_str());
      EXPECT_EQ(headless_run_frames(&cpu, (uint64_t)frames), (uint64_t)frames);
      if (end) {
        end->master = netplay_master_digest(&cpu);
        netplay_core_digest_parts(&cpu, &end->core);
        end->dma = netplay_dma_digest();
        end->gpu_spu = netplay_av_digest();
        end->sio = netplay_sio_digest();
        end->vram.resize(1024 * 512);
        for (int y = 0; y < 512; y++)
          for (int x = 0; x < 1024; x++) end->vram[(size_t)y * 1024 + x] = gr_vram_read(x, y);
        end->ram.assign(memory_get_ram_ptr(), memory_get_ram_ptr() + memory_get_ram_bytes());
      }
      if (shot) {
        // The picture of a frame whose pair was just made (a loaded machine sheds pairs).
        RenderStereoStats so;
        render_stereo_get_stats(&so);
        const uint64_t pairs = so.pairs;
        for (int i = 0; i < 300 && so.pairs == pairs && !plugins.empty(); i++) {
          EXPECT_EQ(headless_run_frames(&cpu, 1), 1u);
          render_stereo_get_stats(&so);
        }
        const std::string name = "shot" + std::to_string(runs++) + ".png";
        const uint32_t seq = present_shot_seq();
        EXPECT_EQ(present_shot_request(name.c_str()), 1);
        EXPECT_EQ(headless_run_frames(&cpu, 1), 1u);
        EXPECT_EQ(present_shot_seq(), seq + 1) << "the frame was presented";
        *shot = load_picture(dir.file(name));
      }
      mod_runtime_activate_plugins({});
      mod_runtime_state().plan = ModResolution();
      mod_runtime_state().initialized = false;
    }
    if (wide) {
      settings_video_set_display_aspect(4, 3);
      gpu_ws_configure(4, 3, 0, 0, 0);
      gpu_ws_set_nw_left_hud_packet_range(0, 0);
      gpu_ws_set_nw_backdrop(0);
      gpu_ws_set_auto_ui_squash(0);
      psx_idle_skip_set_enabled(idle_skip);
    }
    end_window_session();
    host_osd_set_clock(nullptr);
    return gl;
  }
};

void expect_same(const EndState &a, const EndState &b) {
  EXPECT_EQ(a.core.cpu, b.core.cpu);
  EXPECT_EQ(a.core.clk, b.core.clk);
  EXPECT_EQ(a.core.tim, b.core.tim);
  EXPECT_EQ(a.core.ram, b.core.ram);
  EXPECT_EQ(a.core.dirty, b.core.dirty);
  EXPECT_EQ(a.dma, b.dma);
  EXPECT_EQ(a.gpu_spu, b.gpu_spu);
  EXPECT_EQ(a.sio, b.sio);
  EXPECT_EQ(a.master, b.master);
  EXPECT_TRUE(a.ram == b.ram) << "RAM differs";
  size_t diff = 0;
  for (size_t i = 0; i < a.vram.size() && i < b.vram.size(); i++) diff += a.vram[i] != b.vram[i];
  EXPECT_EQ(diff, 0u) << "VRAM pixels that differ";
}

}  // namespace

TEST_F(RenderPasses, StereoPairsShowSideBySideAndLeaveNoTrace) {
  EndState plain, stereo;
  if (!run({}, 90, &plain)) GTEST_SKIP() << "no OpenGL context";
  psx_switch_override(PSX_SW_RENDER_PASS_VERIFY, "1");
  Picture shot;
  ASSERT_TRUE(run({"psx.stereo"}, 90, &stereo, &shot));
  psx_switch_restore(PSX_SW_RENDER_PASS_VERIFY);
  RenderStereoStats so;
  render_stereo_get_stats(&so);
  RenderPassStats st;
  render_pass_get_stats(&st);
  EXPECT_GE(so.pairs, 2u) << so.avg_pair_ms << " ms a pair";
  EXPECT_EQ(so.attempts, so.pairs + so.shed) << "a pair at each drawn frame, or shed while pairs are slow";
  EXPECT_EQ(so.failed, 0u) << (so.last_failed_reason ? so.last_failed_reason : "");
  EXPECT_EQ(st.aborted, 0u);
  EXPECT_EQ(st.passes, 2 * so.pairs);
  EXPECT_EQ(so.eye_view[0][0], -20);
  EXPECT_EQ(so.eye_view[1][0], 20);
  expect_same(plain, stereo);

  // Side by side: each half of the window holds the scene, the cube seen from its eye.
  ASSERT_GT(shot.w, 0);
  size_t differ = 0, lit_left = 0, lit_right = 0;
  const int half = shot.w / 2;
  for (int y = 0; y < shot.h; y++)
    for (int x = 0; x < half; x++) {
      const uint8_t *l = shot.at(x, y), *r = shot.at(x + half, y);
      lit_left += l[0] + l[1] + l[2] > 60;
      lit_right += r[0] + r[1] + r[2] > 60;
      differ += std::abs(l[0] - r[0]) + std::abs(l[1] - r[1]) + std::abs(l[2] - r[2]) > 60;
    }
  const size_t area = (size_t)half * shot.h;
  EXPECT_GT(lit_left, area / 4) << "the left eye's scene";
  EXPECT_GT(lit_right, area / 4) << "the right eye's scene";
  EXPECT_GT(differ, area / 200) << "the eyes see the cube from different places";
  EXPECT_LT(differ, area / 4) << "and the same scene";
}

TEST_F(RenderPasses, ACaptureReadsAnExtraViewAndAFaultLeavesNoTrace) {
  EndState plain, other;
  if (!run({}, 60, &plain)) GTEST_SKIP() << "no OpenGL context";
  std::vector<uint8_t> views[2];
  for (int k = 0; k < 2; k++) {
    g_capture_shift = k ? 150 : 0;
    g_captures = 0;
    ASSERT_TRUE(run({kCapturePlugin}, 60, &other));
    SCOPED_TRACE(k);
    EXPECT_GT(g_captures, 8) << "one extra view a drawn frame";
    expect_same(plain, other);
    views[k] = g_capture;
  }
  ASSERT_EQ(views[0].size(), (size_t)320 * 240 * 4);
  size_t lit = 0, differ = 0;
  for (size_t i = 0; i < views[0].size(); i += 4) {
    lit += views[1][i] + views[1][i + 1] + views[1][i + 2] > 60;
    differ += std::abs(views[0][i] - views[1][i]) + std::abs(views[0][i + 1] - views[1][i + 1]) > 60;
  }
  EXPECT_GT(lit, views[0].size() / 16) << "the scene is in the view";
  EXPECT_GT(differ, (size_t)500) << "the camera moved: the cube is elsewhere";

  // A read of the CD-ROM drive inside the pass: rolled back, counted, and still no trace.
  g_capture_reads_cd = true;
  g_capture_shift = 0;
  g_captures = 0;
  ASSERT_TRUE(run({kCapturePlugin}, 60, &other));
  g_capture_reads_cd = false;
  RenderPassStats st;
  render_pass_get_stats(&st);
  EXPECT_EQ(g_captures, 0);
  EXPECT_EQ(st.device_reads, 8u) << "the eighth fault disables passes for the session";
  EXPECT_EQ(st.aborted, 8u);
  EXPECT_EQ(st.disabled, 1u);
  EXPECT_EQ(st.last_device_read, 0x1F801800u);
  EXPECT_EQ(render_pass_status(1), 3);
  expect_same(plain, other);
}

// With precise geometry following the game, a pass re-runs the scene's GTE work from
// another camera (new precise vertices, shadows of its packet words), and its rollback
// leaves every precise shadow as it was before it.
TEST_F(RenderPasses, APassRolledBackLeavesThePreciseShadowsAsBefore) {
  precise = true;
  g_capture_shift = 150;
  g_captures = g_shadow_checked = g_shadow_changed = 0;
  g_shadow_check = true;
  EndState end;
  const bool gl = run({kCapturePlugin}, 60, &end);
  g_shadow_check = false;
  g_capture_shift = 0;
  if (!gl) GTEST_SKIP() << "no OpenGL context";
  PGXPStats st{};
  pgxp_get_stats(&st);
  EXPECT_GT(st.produced, 0u) << "precise geometry followed the game";
  EXPECT_GT(g_shadow_checked, 8);
  EXPECT_EQ(g_shadow_changed, 0) << "passes of " << g_shadow_checked << " that left other shadows";
}

// The scene function's phase: a view of the scene half of the way to the next frame shows
// the cube between where this frame and the next one show it.
// A pass whose drawing uploads texels outside its rectangle (the words land in VRAM as
// they arrive): the upload is undone with the pass, and the restore's check agrees.
TEST_F(RenderPasses, AnUploadStreamedDuringAPassIsUndoneWithIt) {
  EndState plain, other;
  if (!run({}, 60, &plain)) GTEST_SKIP() << "no OpenGL context";
  psx_switch_override(PSX_SW_RENDER_PASS_VERIFY, "1");
  g_capture_uploads = true;
  g_captures = 0;
  ASSERT_TRUE(run({kCapturePlugin}, 60, &other));
  g_capture_uploads = false;
  psx_switch_restore(PSX_SW_RENDER_PASS_VERIFY);
  RenderPassStats st;
  render_pass_get_stats(&st);
  EXPECT_GT(g_captures, 8) << "one extra view a drawn frame";
  EXPECT_GE(st.verify_checks, (uint64_t)g_captures);
  EXPECT_EQ(st.verify_mismatch, 0u);
  EXPECT_EQ(st.vram_leaks, 0u);
  expect_same(plain, other);
}

TEST_F(RenderPasses, TheSceneTurnsPartOfTheWayAtAPhase) {
  g_capture_turns = {{0, 0}, {0, 32768}, {1, 0}};
  g_captures = 0;
  const bool gl = run({kCapturePlugin}, 60, nullptr);
  g_capture_turns.clear();
  if (!gl) GTEST_SKIP() << "no OpenGL context";
  ASSERT_GT(g_captures, 8);
  ASSERT_EQ(g_turn_views.size(), 3u);
  const size_t to_half = pixels_apart(g_turn_views[0], g_turn_views[1]),
               half_to_next = pixels_apart(g_turn_views[1], g_turn_views[2]),
               to_next = pixels_apart(g_turn_views[0], g_turn_views[2]);
  EXPECT_GT(to_half, 50u) << "the cube turned on by half a frame";
  EXPECT_GT(half_to_next, 50u) << "and not the whole way";
  EXPECT_LT(to_half, to_next) << "nearer this frame's picture than the next one is";
  EXPECT_LT(half_to_next, to_next) << "nearer the next frame's picture than this one is";
}

// Frame blending's own clock for the slow-pass plugin: moved by blending's waits and by
// each pass, which takes 10 ms of it, so presents fall due while the guest runs.
uint64_t g_blend_clock = 1000000000;
uint64_t blend_now() { return g_blend_clock += 1000; }
void blend_sleep(uint64_t ns) { g_blend_clock += ns; }
constexpr const char *kSlowPlugin = "test.slow-passes";

uint64_t g_pass_takes_ns = 10000000;
int g_pass_grow_w = 0, g_pass_grow_h = 0;  // the pass rectangle against the displayed one

int slow_pass(CPUState *, void *, uint32_t) {
  g_blend_clock += g_pass_takes_ns;
  return 1;
}

void slow_entry(CPUState *cpu, uint32_t) {
  if (g_psx_render_pass_active) return;
  GpuDisplayInfo d;
  gpu_get_display_info(&d);
  const RenderPassFrameArgs frame = {sizeof(RenderPassFrameArgs), 1, 0, (uint16_t)d.vram_x, (uint16_t)d.vram_y,
                                     (uint16_t)(d.width + g_pass_grow_w), (uint16_t)(d.height + g_pass_grow_h)};
  psx_mod_render_pass_frame(cpu, &frame, slow_pass, nullptr);
}

// Runs the sample game with the slow-pass plugin under frame blending at 120 presents a
// second on blending's own clock: the gen diagnostics over the run and the statistics.
bool run_slow_passes(std::function<bool()> run, RenderPassGenDiag *diag, RenderPassStats *st) {
  psx_mod_register_function_entry_plugin(kSlowPlugin, kScene, slow_entry);
  gl_interp_set_clock(blend_now, blend_sleep);
  cadence_set_frame_interpolation(1);
  settings_entry_set_frame_interpolation_fps(120);
  settings_entry_set_frame_interpolation_source(1);
  settings_entry_set_frame_interpolation_blend(2);
  RenderPassGenDiag before = {};
  render_pass_gen_diag(&before);
  const bool gl = run();
  render_pass_gen_diag(diag);
  render_pass_get_stats(st);
  diag->promotions -= before.promotions, diag->early_presents -= before.early_presents;
  diag->pass_presents -= before.pass_presents;
  cadence_set_frame_interpolation(0);
  settings_entry_set_frame_interpolation_fps(0);
  settings_entry_set_frame_interpolation_source(0);
  settings_entry_set_frame_interpolation_blend(0);
  gl_interp_set_clock(nullptr, nullptr);
  return gl;
}

// A pass that outlasts a present slot: the slot is shown right after it, from the
// presented generation, before the guest's frame ends.
TEST_F(RenderPasses, PresentsThatFallDueDuringAPassAreShownAtOnce) {
  RenderPassGenDiag after = {};
  RenderPassStats st;
  if (!run_slow_passes([&] { return run({kSlowPlugin}, 90, nullptr); }, &after, &st))
    GTEST_SKIP() << "no OpenGL context";
  const RenderPassGenDiag before = {};
  // The budget weighs what passes cost on this machine (host time) against the frames'
  // idle time (blending's clock): on a loaded machine fewer frames get a pass.
  EXPECT_GE(st.passes, 8u) << st.plans << " plans, " << st.plan_refused << " refused";
  EXPECT_GE(after.promotions - before.promotions, 8u);
  EXPECT_GE(after.early_presents - before.early_presents, 8u) << "a present fell due in the slow passes";
  EXPECT_GE(after.pass_presents - before.pass_presents, after.early_presents - before.early_presents);
}

// A pass rectangle larger than the displayed picture: its images are what the display
// shows of it, the present's crop of the rectangle. One smaller than the picture cannot
// hold it and is refused.
TEST_F(RenderPasses, InBetweenImagesAreTheDisplayedPartOfThePassRectangle) {
  g_pass_takes_ns = 0;
  struct Back {
    ~Back() { g_pass_takes_ns = 10000000, g_pass_grow_w = g_pass_grow_h = 0; }
  } back;
  g_pass_grow_w = 16, g_pass_grow_h = 8;
  RenderPassGenDiag diag = {};
  RenderPassStats st;
  if (!run_slow_passes([&] { return run({kSlowPlugin}, 90, nullptr); }, &diag, &st))
    GTEST_SKIP() << "no OpenGL context";
  EXPECT_GE(st.passes, 8u) << (st.last_refusal.reason ? st.last_refusal.reason : "");
  EXPECT_EQ(st.begin_refused, 0u) << (st.last_refusal.reason ? st.last_refusal.reason : "");
  EXPECT_GE(diag.promotions, 8u) << "the generations match the displayed frames";
  EXPECT_GE(diag.pass_presents, 8u);

  g_pass_grow_w = -16, g_pass_grow_h = 0;
  ASSERT_TRUE(run_slow_passes([&] { return run({kSlowPlugin}, 90, nullptr); }, &diag, &st));
  EXPECT_EQ(st.passes, 0u);
  EXPECT_GE(st.begin_refused, 8u);
  EXPECT_STREQ(st.last_refusal.reason, "present_crop");
  EXPECT_EQ(diag.promotions, 0u);
}

// With the wide picture, in-between images are the pass's rows of the wide surface across
// its whole width, and the pass leaves no trace there or anywhere in the machine.
TEST_F(RenderPasses, InBetweenImagesOfTheWidePicture) {
  g_pass_takes_ns = 0;
  struct Back {
    ~Back() { g_pass_takes_ns = 10000000; }
  } back;
  wide = true;
  EndState plain, passes;
  RenderPassGenDiag diag = {};
  RenderPassStats st;
  if (!run_slow_passes([&] { return run({}, 90, &plain); }, &diag, &st)) GTEST_SKIP() << "no OpenGL context";
  render_pass_dump_arm(dir.path().c_str(), 1);
  ASSERT_TRUE(run_slow_passes([&] { return run({kSlowPlugin}, 90, &passes); }, &diag, &st));
  render_pass_dump_arm("", 0);
  wide = false;
  EXPECT_GE(st.passes, 8u) << st.begin_refused << " " << (st.last_refusal.reason ? st.last_refusal.reason : "");
  EXPECT_EQ(st.begin_refused, 0u) << (st.last_refusal.reason ? st.last_refusal.reason : "");
  EXPECT_GE(diag.promotions, 8u);
  EXPECT_GE(diag.pass_presents, 8u);
  expect_same(plain, passes);
  // The dumped generation: its images are as wide as the wide surface.
  std::vector<std::string> names;
  for (const auto &f : std::filesystem::directory_iterator(dir.path()))
    if (f.path().filename().string().rfind("g000_", 0) == 0) names.push_back(f.path().string());
  ASSERT_GE(names.size(), 2u);
  const Picture image = load_picture(names[0]);
  EXPECT_EQ(image.w, 426) << names[0];
  EXPECT_EQ(image.h, 240) << names[0];
}

// The program itself: the bundled stereo package, enabled in the mods folder's state,
// makes pairs in the game's OpenGL window, and the debug server reports them.
TEST(RenderPassesProgram, TheStereoPackageMakesPairsInTheRunningGame) {
  const char *d = std::getenv("DISPLAY");
  if (!d || !*d) GTEST_SKIP() << "no X display (the test command runs these under xvfb-run)";
  RunningGame game({psx_test_sample_disc()}, "--hidden-window", "", {}, {}, "", [](const ProgramTree &tree) {
    const std::string folder = "mods/bundled/psx.enhancement.stereo/1.0.0";
    std::filesystem::create_directories(tree.file(folder));
    std::filesystem::copy_file(psx_test_build_dir() + "/" + folder + "/manifest.toml", tree.file(folder + "/manifest.toml"));
    tree.write("mods/state.toml",
               "format_version = 2\n[[package]]\nid = \"psx.enhancement.stereo\"\n[[feature]]\npackage_id = "
               "\"psx.enhancement.stereo\"\nid = \"stereo\"\nenabled = true\n[feature.values]\nseparation = \"60\"\n");
  });
  ASSERT_TRUE(game.ready()) << game.output();
  if (game.output().find("renderer = opengl") == std::string::npos) GTEST_SKIP() << "no OpenGL context";
  std::string stereo;
  for (int i = 0; i < 300 && number_of(stereo, "pairs") < 2; i++) {
    stereo = game.ask("\"cmd\":\"stereo_stats\",\"id\":1");
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  EXPECT_GE(number_of(stereo, "pairs"), 2) << stereo;
  EXPECT_EQ(number_of(stereo, "failed"), 0) << stereo;
  EXPECT_NE(stereo.find("\"eye_view\":[[-30,0,0],[30,0,0]]"), std::string::npos) << stereo;
  const std::string passes = game.ask("\"cmd\":\"render_pass_stats\",\"id\":2");
  EXPECT_GE(number_of(passes, "passes"), 4) << passes;
  EXPECT_EQ(number_of(passes, "aborted"), 0) << passes;

  // Two pairs dumped into the diagnostics folder: each eye and the side-by-side picture,
  // and their capture records.
  EXPECT_NE(game.ask("\"cmd\":\"stereo_dump\",\"id\":3,\"path\":\"pairs\",\"count\":2").find("\"count\":2}"),
            std::string::npos);
  for (int i = 0; i < 300 && count_of(stereo, "\"pair_id\"") < 2; i++) {
    stereo = game.ask("\"cmd\":\"stereo_stats\",\"id\":4");
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  ASSERT_EQ(count_of(stereo, "\"pair_id\""), 2u) << stereo;
  EXPECT_NE(stereo.find("\"left_eye\":0,\"right_eye\":1,\"view_offset\":[[-30,0,0],[30,0,0]]}"), std::string::npos)
      << stereo;
  size_t sbs = 0;
  for (const auto &f : std::filesystem::directory_iterator(game.tree().file("diagnostics/pairs"))) {
    const std::string name = f.path().filename().string();
    if (name.size() < 8 || name[0] != 'p' || name.substr(name.size() - 8) != "_sbs.png") continue;
    const Picture both = load_picture(f.path().string()),
                  left = load_picture(f.path().string().substr(0, f.path().string().size() - 8) + "_left.png");
    EXPECT_GT(left.w, 0) << name;
    EXPECT_EQ(both.w, 2 * left.w) << name;
    EXPECT_EQ(both.h, left.h) << name;
    sbs++;
  }
  EXPECT_EQ(sbs, 2u) << "two pairs, then the dump disarmed";

  // Refused by the renderer, no pair is made until the refusal ends.
  EXPECT_NE(game.ask("\"cmd\":\"render_pass_refuse\",\"id\":5,\"on\":1").find("\"on\":1,\"status\":2}"),
            std::string::npos);
  stereo = game.ask("\"cmd\":\"stereo_stats\",\"id\":6");
  const long long refused = number_of(stereo, "refused");
  for (int i = 0; i < 300 && number_of(stereo, "refused") < refused + 2; i++) {
    stereo = game.ask("\"cmd\":\"stereo_stats\",\"id\":7");
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  EXPECT_GE(number_of(stereo, "refused"), refused + 2) << stereo;
  EXPECT_NE(game.ask("\"cmd\":\"render_pass_refuse\",\"id\":8,\"on\":0").find("\"on\":0,"), std::string::npos);
  const long long pairs = number_of(stereo, "pairs");
  for (int i = 0; i < 300 && number_of(stereo, "pairs") < pairs + 1; i++) {
    stereo = game.ask("\"cmd\":\"stereo_stats\",\"id\":9");
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  EXPECT_GE(number_of(stereo, "pairs"), pairs + 1) << stereo;
  game.stop();
  EXPECT_NE(game.output().find("psxvarn: mods:   psx.enhancement.stereo 1.0.0 (stereo)\n"), std::string::npos)
      << game.output();
}

// Frame generation replays each frame inside a scratch transaction: a game with it on
// ends in the very state of one without it, with verification checking every restore.
TEST_F(RenderPasses, FrameGenerationLeavesNoTrace) {
  EndState plain, generated;
  if (!run({}, 90, &plain)) GTEST_SKIP() << "no OpenGL context";
  psx_switch_override(PSX_SW_RENDER_PASS_VERIFY, "1");
  frame_generation = true;
  GlFgStats before = {};
  gl_renderer_fg_stats(&before);
  ASSERT_TRUE(run({}, 90, &generated));
  frame_generation = false;
  psx_switch_restore(PSX_SW_RENDER_PASS_VERIFY);
  GlFgStats after = {};
  gl_renderer_fg_stats(&after);
  EXPECT_GE(after.generated_presents - before.generated_presents, 20u) << "in-between frames were presented";
  EXPECT_EQ(after.refused, before.refused);
  expect_same(plain, generated);
}

// Whether the planner went without passes because the frames left it no idle time (on a
// machine busy elsewhere, or a slow one, passes that fit are too few to wait for).
static bool starved(const std::string &stats) {
  return number_of(stats, "zero_credit_refusals") > 20 * number_of(stats, "plans");
}

// The program itself: the bundled motion-smoothing package, enabled in the mods folder's
// state, draws an in-between image of the scene once per guest frame by a render pass
// (each checked to restore the state it began from); frame blending shows the images
// between the game's frames, and the debug server reports them and dumps a generation.
TEST(RenderPassesProgram, MotionSmoothingDrawsInBetweenFramesInTheRunningGame) {
  const char *d = std::getenv("DISPLAY");
  if (!d || !*d) GTEST_SKIP() << "no X display (the test command runs these under xvfb-run)";
  RunningGame game({psx_test_sample_disc()}, "--hidden-window", "", {}, {"PSX_RENDER_PASS_VERIFY=1"},
                   "", [](const ProgramTree &tree) {
                     const std::string folder = "mods/bundled/psx.enhancement.motion-smoothing/1.0.0";
                     std::filesystem::create_directories(tree.file(folder));
                     std::filesystem::copy_file(psx_test_build_dir() + "/" + folder + "/manifest.toml",
                                                tree.file(folder + "/manifest.toml"));
                     tree.write("mods/state.toml",
                                "format_version = 2\n[[package]]\nid = \"psx.enhancement.motion-smoothing\"\n"
                                "[[feature]]\npackage_id = \"psx.enhancement.motion-smoothing\"\nid = "
                                "\"motion-smoothing\"\nenabled = true\n[feature.values]\nrate = \"120\"\n");
                   });
  ASSERT_TRUE(game.ready()) << game.output();
  if (game.output().find("renderer = opengl") == std::string::npos) GTEST_SKIP() << "no OpenGL context";
  // How many passes fit depends on what a pass costs on this machine against the time
  // the frames leave idle (the planner's budget): on a loaded machine that budget is
  // near zero and a minute brings only a few, so two are enough here.
  std::string stats;
  for (int i = 0; i < 1500 && number_of(stats, "pass_presents") < 2; i++) {
    stats = game.ask("\"cmd\":\"render_pass_stats\",\"id\":1");
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  if (number_of(stats, "pass_presents") < 2 && starved(stats)) GTEST_SKIP() << "no idle time for passes: " << stats;
  EXPECT_GE(number_of(stats, "plans"), 2) << stats;
  EXPECT_GE(number_of(stats, "passes"), 2) << stats;
  EXPECT_GE(number_of(stats, "promotions"), 2) << stats;
  EXPECT_GE(number_of(stats, "pass_presents"), 2) << stats;
  EXPECT_EQ(number_of(stats, "aborted"), 0) << stats;
  EXPECT_EQ(number_of(stats, "status"), 0) << stats;
  EXPECT_EQ(number_of(stats, "verify_mismatch"), 0) << stats;
  EXPECT_GE(number_of(stats, "verify_checks"), number_of(stats, "passes")) << stats;
  const std::string blend = game.ask("\"cmd\":\"gl_interp\",\"id\":7");
  EXPECT_NE(blend.find("\"source\":\"flip\""), std::string::npos) << blend;

  // The dump goes into the diagnostics folder only.
  EXPECT_NE(game.ask("\"cmd\":\"render_pass_dump\",\"id\":2,\"path\":\"../out\",\"count\":1").find("refused path"),
            std::string::npos);
  EXPECT_NE(game.ask("\"cmd\":\"render_pass_dump\",\"id\":3,\"path\":\"/tmp/out\",\"count\":1").find("refused path"),
            std::string::npos);
  EXPECT_NE(game.ask("\"cmd\":\"render_pass_dump\",\"id\":4,\"path\":\"gens\",\"count\":1").find("\"count\":1}"),
            std::string::npos);
  for (int i = 0; i < 1500 && number_of(stats, "dumped") < 2; i++) {
    stats = game.ask("\"cmd\":\"render_pass_stats\",\"id\":5");
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  if (number_of(stats, "dumped") < 2 && starved(stats)) GTEST_SKIP() << "no idle time for passes: " << stats;
  ASSERT_GE(number_of(stats, "dumped"), 2) << stats;
  game.stop();
  // One generation: its base frame (phase 0) and the images between it and the next (one
  // for each present the planner found time for in the interval: mostly one, at times two).
  std::vector<std::string> names;
  for (const auto &f : std::filesystem::directory_iterator(game.tree().file("diagnostics/gens")))
    names.push_back(f.path().filename().string());
  std::sort(names.begin(), names.end());
  ASSERT_GE(names.size(), 2u);
  EXPECT_EQ(names[0], "g000_00_a00000.png");
  for (size_t i = 1; i < names.size(); i++) {
    char image[32];
    std::snprintf(image, sizeof image, "g000_%02u_a", (unsigned)i);
    EXPECT_EQ(names[i].substr(0, 9), image);
    const long phase = std::strtol(names[i].substr(9, 5).c_str(), nullptr, 10);
    // Where in the interval the 120 presents a second fall drifts against the game's
    // 59.94 frames; never on the base frame.
    EXPECT_GE(phase, 1024) << names[i];
    EXPECT_LE(phase, 65535) << names[i];
  }
  const Picture base = load_picture(game.tree().file("diagnostics/gens/" + names[0])),
                between = load_picture(game.tree().file("diagnostics/gens/" + names[1]));
  ASSERT_GT(base.w, 0);
  EXPECT_EQ(between.w, base.w);
  EXPECT_EQ(between.h, base.h);
  size_t differ = 0;
  for (size_t i = 0; i < base.rgb.size() && between.rgb.size() == base.rgb.size(); i++)
    differ += base.rgb[i] != between.rgb[i];
  EXPECT_GT(differ, 0u) << "the cube turned on between the frames";
  EXPECT_LT(differ, base.rgb.size() / 4) << "the rest of the picture stayed";
  EXPECT_NE(game.output().find("psxvarn: mods:   psx.enhancement.motion-smoothing 1.0.0 (motion-smoothing)\n"),
            std::string::npos)
      << game.output();
}

// Render passes with the OpenGL render thread on (stereo pairs: frame blending, which
// in-between frames need, keeps the renderer on the emulation thread): each eye's pass
// takes the context from the render thread and gives it back.
TEST(RenderPassesProgram, StereoPassesRunWithTheRenderThread) {
  const char *d = std::getenv("DISPLAY");
  if (!d || !*d) GTEST_SKIP() << "no X display (the test command runs these under xvfb-run)";
  RunningGame game({psx_test_sample_disc()}, "--hidden-window", "", {}, {"PSX_RENDER_THREAD=1"}, "",
                   [](const ProgramTree &tree) {
                     const std::string folder = "mods/bundled/psx.enhancement.stereo/1.0.0";
                     std::filesystem::create_directories(tree.file(folder));
                     std::filesystem::copy_file(psx_test_build_dir() + "/" + folder + "/manifest.toml",
                                                tree.file(folder + "/manifest.toml"));
                     tree.write("mods/state.toml",
                                "format_version = 2\n[[package]]\nid = \"psx.enhancement.stereo\"\n[[feature]]\n"
                                "package_id = \"psx.enhancement.stereo\"\nid = \"stereo\"\nenabled = true\n");
                   });
  ASSERT_TRUE(game.ready()) << game.output();
  if (game.output().find("renderer = opengl") == std::string::npos) GTEST_SKIP() << "no OpenGL context";
  std::string stereo;
  for (int i = 0; i < 1500 && number_of(stereo, "pairs") < 2; i++) {
    stereo = game.ask("\"cmd\":\"stereo_stats\",\"id\":1");
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  EXPECT_GE(number_of(stereo, "pairs"), 2) << stereo;
  const std::string thread = game.ask("\"cmd\":\"render_thread\",\"id\":2");
  EXPECT_EQ(number_of(thread, "active"), 1) << thread;
  EXPECT_GE(number_of(thread, "acquires"), 4) << thread;
  const std::string passes = game.ask("\"cmd\":\"render_pass_stats\",\"id\":3");
  EXPECT_GE(number_of(passes, "passes"), 4) << passes;
  EXPECT_EQ(number_of(passes, "aborted"), 0) << passes;
}
