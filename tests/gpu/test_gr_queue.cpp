// The software rasteriser's worker: drawing handed to it lands exactly as drawn on the
// emulation thread, armed consumers keep it on the calling thread, and every reader and
// writer of VRAM outside the worker waits for it (each test holds the worker first, so a
// reader that did not wait would see VRAM from before the draw).
#include <chrono>
#include <cstdlib>
#include <thread>
#include <vector>

#include "runtime/gpu/gpu.h"
#include "runtime/gpu/gpu_vram_dirty.h"
#include "runtime/gpu/gr_backend.h"
#include "runtime/gpu/gr_queue.h"
#include "tests/gpu/queue_marker.h"
#include "tests/gpu/recording_backend.h"
#include "tests/support/test_support.h"

class GrQueue : public testing::Test {
 protected:
  void SetUp() override { start(1); }
  void TearDown() override {
    gr_set_worker(0);
    gpu_reset_state(1);
  }
  static void start(int worker) {
    gr_set_worker(0);
    gr_set_backend(GR_BACKEND_SOFTWARE);
    gpu_reset_state(1);
    gp0({0xE3000000, 0xE407FFFF, 0xE5000000});  // drawing area the whole of VRAM, no offset
    gr_set_worker(worker);
  }
};

// Holds the worker for a while: whatever is handed over next runs only after it.
static void hold_worker() {
  GrCommand *c = gr_queue_reserve();
  c->run = [](const GrCommand &) { std::this_thread::sleep_for(std::chrono::milliseconds(80)); };
  gr_queue_publish();
}

static void fill(int x, int y, int w, int h, uint32_t bgr) {
  gp0({0x02000000 | bgr, (uint32_t)(y << 16 | x), (uint32_t)(h << 16 | w)});
}

static uint16_t pixel(int x, int y) { return gpu_vram_for_read()[y * 1024 + x]; }

// A draw list of every kind the worker takes: fills, copies, flat, shaded and textured
// triangles and rectangles, lines, state changes, uploads and reads in between.
static void draw_list(uint32_t seed) {
  auto next = [&seed] { return seed = seed * 1664525u + 1013904223u; };
  auto xy = [&next] { return (next() >> 8 & 0xFF) << 16 | (next() >> 8 & 0x1FF); };
  for (int i = 0; i < 600; i++) {
    const uint32_t colour = next() >> 8 & 0xFFFFFF, semi = (next() >> 20 & 1) << 25;
    switch (next() >> 24 & 15) {
      case 0: fill((int)(next() >> 8 & 0x3F0), (int)(next() >> 8 & 0x1FF), 48, 32, colour); break;
      case 1: gp0({0x80000000, xy(), xy(), 0x00200040}); break;
      case 2: gp0({0x20000000 | semi | colour, xy(), xy(), xy()}); break;
      case 3: gp0({0x30000000 | semi | colour, xy(), next() >> 8, xy(), next() >> 8, xy()}); break;
      case 4:
        gp0({0x2C000000 | semi | colour, xy(), 0x78000000 | (next() >> 16), xy(), 0x01050000 | (next() >> 16), xy(),
             next() >> 16, xy(), next() >> 16});
        break;
      case 5: gp0({0x60000000 | semi | colour, xy(), 0x00400030}); break;
      case 6: gp0({0x64000000 | semi | colour, xy(), 0x78002010 | (next() >> 24), 0x00200020}); break;
      case 7: gp0({0x40000000 | colour, xy(), xy()}); break;
      case 8: gp0({0x50000000 | colour, xy(), next() >> 8, xy()}); break;
      case 9: gp0({0xE1000000 | (next() >> 20 & 0x7FF)}); break;
      case 10: gp0({0xE6000000 | (next() >> 24 & 3)}); break;
      case 11: gp0({0xE2000000 | (next() >> 12 & 0xFFFFF)}); break;
      case 12: gp0({0xA0000000, xy(), 0x00010002, next(), 0xC0000000, xy(), 0x00010002}), gpu_read_gpuread(); break;
      case 13: gp0({0xE3000000 | (next() >> 12 & 0x3FF), 0xE4000000 | 0x7FC00 | (next() >> 12 & 0x3FF)}); break;
      default: gp0({0x2A000000 | colour, xy(), xy(), xy(), xy()}); break;
    }
  }
}

static std::vector<uint16_t> vram_copy() {
  const uint16_t *v = gpu_vram_for_read();
  return std::vector<uint16_t>(v, v + 1024 * 512);
}

TEST_F(GrQueue, DrawListLandsAsOnTheCallingThread) {
  for (uint32_t seed : {1u, 77u, 2026u}) {
    start(0);
    draw_list(seed);
    const std::vector<uint16_t> here = vram_copy();
    start(1);
    const uint64_t before = gr_queue_commands();
    draw_list(seed);
    EXPECT_GT(gr_queue_commands() - before, 300u) << seed;
    EXPECT_TRUE(vram_copy() == here) << seed;
  }
}

TEST_F(GrQueue, GpureadWaitsForTheWorker) {
  const uint64_t waits = gr_queue_waits();
  hold_worker();
  fill(0, 0, 16, 16, 0x0000F8);
  gp0({0xC0000000, 0x00000000, 0x00010002});
  EXPECT_EQ(gpu_read_gpuread(), 0x001F001Fu);
  EXPECT_EQ(gr_queue_waits(), waits + 1);
}

TEST_F(GrQueue, DirectReadersWaitForTheWorker) {
  hold_worker();
  fill(32, 8, 8, 8, 0x00F800);
  EXPECT_EQ(gpu_vram_peek(33, 9), 0x03E0);
  hold_worker();
  fill(64, 8, 8, 8, 0xF80000);
  EXPECT_EQ(gpu_vram_for_read()[9 * 1024 + 65], 0x7C00);
  hold_worker();
  fill(96, 8, 8, 8, 0x0000F8);
  uint16_t out[2] = {};
  gr_vram_transfer_out(96, 8, 2, 1, out);  // what a saved state reads
  EXPECT_EQ(out[1], 0x001F);
  hold_worker();
  fill(128, 8, 8, 8, 0x00F800);
  uint32_t shown[4] = {};
  EXPECT_EQ(gr_render_display(shown, 16, 128, 8, 4, 1), 4);
  EXPECT_EQ(shown[3] & 0xFF00FF, 0u);
  EXPECT_NE(shown[3] & 0x00FF00, 0u);
}

TEST_F(GrQueue, UploadsAndResetsWaitForTheWorker) {
  hold_worker();
  fill(0, 0, 16, 16, 0x0000F8);
  gp0({0xA0000000, 0x00000000, 0x00010002, 0x12341234});  // its words land on this thread
  EXPECT_EQ(pixel(0, 0), 0x1234);
  EXPECT_EQ(pixel(2, 0), 0x001F);
  hold_worker();
  fill(0, 0, 16, 16, 0x0000F8);
  gpu_reset_state(1);
  EXPECT_EQ(pixel(5, 5), 0);
}

// A VBlank hands the frame's drawing to the worker, short of a whole batch as it is (a
// game writing GP0 itself has no list end): it is drawn without anyone syncing.
TEST_F(GrQueue, VblankHandsTheFramesDrawingToTheWorker) {
  queue_marker_post();
  gpu_vblank_tick();
  EXPECT_EQ(queue_marker_wait(), 1) << "the frame's drawing waited for a sync";
}

TEST_F(GrQueue, ArmedConsumersKeepDrawingOnTheCallingThread) {
  gpu_vram_dirty_set_tracking(1);
  const uint64_t before = gr_queue_commands();
  fill(0, 0, 16, 16, 0x0000F8);
  EXPECT_EQ(gr_queue_commands(), before);
  gpu_vram_dirty_set_tracking(0);
  fill(0, 0, 16, 16, 0x0000F8);
  EXPECT_EQ(gr_queue_commands(), before + 1);
}

TEST_F(GrQueue, WorkerFollowsTheSessionAndTheBackend) {
  EXPECT_EQ(gr_queue_running(), 1);
  gr_install_backend(RecordingBackend::table());
  EXPECT_EQ(gr_queue_running(), 0);
  gr_set_backend(GR_BACKEND_SOFTWARE);
  EXPECT_EQ(gr_queue_running(), 1);
  gr_set_worker(0);
  EXPECT_EQ(gr_queue_running(), 0);
  const uint64_t before = gr_queue_commands();
  fill(0, 0, 16, 16, 0x0000F8);
  EXPECT_EQ(gr_queue_commands(), before);
  EXPECT_EQ(pixel(0, 0), 0x001F);
}

TEST_F(GrQueue, AForkedChildDrawsOnItsOwnThread) {
  testing::FLAGS_gtest_death_test_style = "fast";  // fork: the worker stays in the parent
  fill(0, 0, 16, 16, 0x0000F8);
  EXPECT_EXIT(
      {
        fill(16, 0, 16, 16, 0x00F800);
        std::_Exit(pixel(0, 0) == 0x001F && pixel(16, 0) == 0x03E0 ? 3 : 4);
      },
      testing::ExitedWithCode(3), "");
  EXPECT_EQ(pixel(16, 0), 0);
}

// A state setter handed over again with the same arguments is not: one command for both.
TEST_F(GrQueue, RepeatedStateIsHandedOverOnce) {
  const uint64_t before = gr_queue_commands();
  gr_set_semi_transparency(1, 2);
  gr_set_semi_transparency(1, 2);
  gr_set_color_modulation(10, 20, 30, 0);
  gr_set_color_modulation(10, 20, 30, 0);
  gr_set_precise_triangle(0, 0, 0, 0, 0, 0, 0);
  gr_set_precise_triangle(0, 0, 0, 0, 0, 0, 0);
  gr_set_perspective_triangle(0, 0, 0, 0);
  gr_set_perspective_triangle(0, 0, 0, 0);
  EXPECT_EQ(gr_queue_commands() - before, 4u);
  gr_set_semi_transparency(1, 3);
  gr_set_color_modulation(10, 20, 30, 1);
  EXPECT_EQ(gr_queue_commands() - before, 6u);
  // Armed inputs, then disarmed: both handed over.
  gr_set_precise_triangle(1, 1, 2, 3, 4, 5, 6);
  gr_set_precise_triangle(0, 0, 0, 0, 0, 0, 0);
  gr_set_perspective_triangle(1, 1.0f, 0.5f, 0.25f);
  gr_set_perspective_triangle(0, 0, 0, 0);
  EXPECT_EQ(gr_queue_commands() - before, 10u);
}

// What the worker was last handed is forgotten once a call ran on this thread (it may
// have changed the rasteriser's state), and a triangle's armed inputs are disarmed again
// before it draws; the pictures match those drawn without the worker.
static void state_list() {
  fill(0, 0, 64, 64, 0x0000F8);
  gp0({0xE1000000});                                          // semi-transparency mode 0
  gp0({0x62F80000, 0x00000000, 0x00080008});                  // blended rectangle
  gpu_vram_dirty_set_tracking(1);                             // the next draw runs here
  gp0({0x6000F800, 0x00000020, 0x00080008});                  // opaque: blending off
  gpu_vram_dirty_set_tracking(0);
  gp0({0x62F80000, 0x00080008, 0x00080008});                  // blended again
  gr_set_precise_triangle(0, 0, 0, 0, 0, 0, 0);
  gr_set_precise_triangle(1, 40 << 16, 40 << 16, 60 << 16, 40 << 16, 40 << 16, 60 << 16);
  gr_set_precise_triangle(0, 0, 0, 0, 0, 0, 0);
  gr_draw_flat_triangle(16, 16, 30, 16, 16, 30, 0x03E0);
  gr_set_perspective_triangle(1, 1.0f, 0.25f, 0.5f);
  gr_set_perspective_triangle(0, 0, 0, 0);
  gr_draw_textured_triangle(0, 32, 0, 0, 30, 32, 30, 0, 0, 62, 0, 30, 0, 0, 0x100);  // 15-bit texels
}

TEST_F(GrQueue, ForgottenStateIsHandedOverAgain) {
  start(0);
  state_list();
  const std::vector<uint16_t> here = vram_copy();
  start(1);
  state_list();
  EXPECT_TRUE(vram_copy() == here);
  EXPECT_EQ(pixel(9, 9), here[9 * 1024 + 9]);
  EXPECT_EQ(pixel(8, 40), here[40 * 1024 + 8]);
}

// What the worker was handed says nothing of another table: it is handed every setter.
TEST_F(GrQueue, AnotherTableIsHandedEverySetter) {
  gr_set_semi_transparency(1, 2);
  gr_set_precise_triangle(0, 0, 0, 0, 0, 0, 0);
  gr_install_backend(RecordingBackend::table());
  RecordingBackend::clear();
  gr_set_semi_transparency(1, 2);
  gr_set_precise_triangle(0, 0, 0, 0, 0, 0, 0);
  EXPECT_EQ(RecordingBackend::calls({"set_"}).size(), 2u);
  gr_set_backend(GR_BACKEND_SOFTWARE);
}
