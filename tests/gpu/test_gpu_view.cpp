// The widescreen view on the GPU path: the view camera's reveal (the table of camera
// places against the scroll's bounds), the view each packet hands the renderer (HUD
// packets keep none), and host background records in a host arena, whose packets carry
// their own shift and paddings, read their x with 16 bits and have the displayed frame
// buffer's margins cleared once per frame.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "runtime/core/machine.h"
#include "runtime/core/memory.h"
#include "runtime/core/mod_memory.h"
#include "runtime/gpu/gpu.h"
#include "runtime/gpu/gpu_internal.h"
#include "runtime/widescreen/widescreen.h"
#include "runtime/widescreen/ws_columns.h"
#include "runtime/widescreen/ws_hud.h"
#include "runtime/widescreen/ws_view.h"
#include "tests/gpu/recording_backend.h"

namespace {

using Log = std::vector<std::string>;

constexpr uint32_t kCamera = 0x80100000, kMin = 0x80100002, kMax = 0x80100004, kActive = 0x80100006;
constexpr uint32_t kArena = 0x80100100;
constexpr uint32_t kHud = 0x80100400;

class GpuView : public ::testing::Test {
 protected:
  uint32_t saved_frame = 0;
  void SetUp() override {
    saved_frame = psx_machine_frame();
    gpu_test_reset();
    gpu_write_gp1(0x08000001);  // a 320 x 240 display at VRAM x 0
    g_gpu.ws_fb_base[0] = 0, g_gpu.ws_fb_n = 1;
    widescreen_install();
    gpu_ws_set_full_2d(1);
    gpu_ws_configure(16, 9, 0, 0, 2);
    camera(0, 0, 704, 1);
  }
  void TearDown() override {
    psx_machine_frame_set(saved_frame);
    gpu_ws_set_view_anchor(0, 0, 0, 0);
    ws_view_bg2d_set_host_arena(0, 0);
    ws_view_set_mod_arena(0, 0);
    gpu_ws_set_nw_left_hud_packet_range(0, 0);
    gpu_ws_set_full_2d(0);
    gpu_ws_configure(4, 3, 0, 0, 0);
    gpu_set_widescreen_hooks(nullptr);
    gpu_set_gp0_source(0xFFFFFFFF);
    g_gpu.ws_fb_n = 0;
    gpu_reset_state(1);
  }
  static void camera(int c, int lo, int hi, int active) {
    psx_write_half(kCamera, (uint32_t)c & 0xFFFF);
    psx_write_half(kMin, (uint32_t)lo & 0xFFFF);
    psx_write_half(kMax, (uint32_t)hi & 0xFFFF);
    psx_write_half(kActive, (uint32_t)active);
  }
  // A 16 x 16 flat rectangle at (x, 8) whose command word is at `address`.
  static void rect(uint32_t address, uint32_t x) {
    gpu_set_gp0_source(address);
    gp0({0x60FF0000, x | 8u << 16, 16u | 16u << 16});
  }
  // A host background record at kArena + 32 k: the rectangle's packet, then its x shift,
  // paddings and the magic (or the magic + 1, the shift then a halfword).
  static uint32_t record(int k, uint32_t x, uint32_t shift, int32_t pad_left, int32_t pad_right, uint32_t magic) {
    const uint32_t cmd = kArena + 32 * (uint32_t)k + 4;
    const uint32_t words[] = {0x03000000, 0x60FF0000,         x | 8u << 16,        16u | 16u << 16,
                              shift,      (uint32_t)pad_left, (uint32_t)pad_right, magic};
    for (int i = 0; i < 8; i++) psx_write_word(cmd - 4 + 4 * (uint32_t)i, words[i]);
    return cmd;
  }
};

}  // namespace

TEST_F(GpuView, TheCameraRevealsNoFurtherThanTheScrollsEnds) {
  struct Case {
    int c, lo, hi, active;
    WsView view;
  };
  const Case cases[] = {
      {100, 0, 704, 1, {53, 53, 0, 0, 0}},   // mid-scroll: the plain wide view
      {0, 0, 704, 1, {0, 106, -53, 0, 0}},   // at the left end: all the reveal on the right
      {20, 0, 704, 1, {20, 86, -33, 0, 0}},  // near it: only what lies past the end is kept back
      {704, 0, 704, 1, {106, 0, 53, 0, 0}},  // at the right end
      {0, 0, 60, 1, {0, 60, -30, 23, 23}},   // a scroll narrower than the wide picture: padded
      {0, 0, 704, 0, {53, 53, 0, 0, 0}},     // an inactive camera
      {-5, 0, 704, 1, {53, 53, 0, 0, 0}},    // outside its bounds
  };
  gpu_ws_set_view_anchor(kCamera, kMin, kMax, kActive);
  for (const Case &t : cases) {
    camera(t.c, t.lo, t.hi, t.active);
    const WsView v = ws_view_sample();
    EXPECT_EQ(std::vector<int32_t>({v.left, v.right, v.shift, v.pad_left, v.pad_right}),
              std::vector<int32_t>({t.view.left, t.view.right, t.view.shift, t.view.pad_left, t.view.pad_right}))
        << t.c << " in [" << t.lo << ", " << t.hi << "] active " << t.active;
  }
  EXPECT_EQ(psx_ws_x_margin(), 106) << "a camera may move the picture a whole margin: twice the offset";
  gpu_ws_set_view_anchor(0, 0, 0, 0);
  const WsView v = ws_view_current();
  EXPECT_EQ(std::vector<int32_t>({v.left, v.right, v.shift, v.pad_left, v.pad_right}),
            std::vector<int32_t>({53, 53, 0, 0, 0}));
  EXPECT_EQ(psx_ws_x_margin(), 53);
}

TEST_F(GpuView, EachPacketHandsItsViewToTheRenderer) {
  gpu_ws_set_view_anchor(kCamera, kMin, kMax, kActive);
  gpu_ws_set_nw_left_hud_packet_range(kHud, kHud + 0x100);
  psx_machine_frame_set(10);
  RecordingBackend::clear();
  rect(0x80100200, 0);
  rect(kHud, 0);  // a HUD packet is not moved with the scroll
  EXPECT_EQ(RecordingBackend::calls({"wide_set_view", "wide_clear_margins"}),
            (Log{"wide_set_view(1,-53,0,0)", "wide_set_view(1,0,0,0)"}));
  gpu_ws_configure(4, 3, 0, 0, 0);
  RecordingBackend::clear();
  rect(0x80100200, 0);
  EXPECT_EQ(RecordingBackend::calls({"wide_set_view"}), Log{"wide_set_view(0,0,0,0)"}) << "at 4:3 no view";
}

TEST_F(GpuView, AHostRecordCarriesItsOwnViewAndWideX) {
  ws_view_bg2d_set_host_arena(kArena + 16, 64);
  EXPECT_EQ(ws_bg2d_host_arena(), 0) << "not 32-byte aligned";
  ws_view_bg2d_set_host_arena(kArena, 16);
  EXPECT_EQ(ws_bg2d_host_arena(), 0) << "smaller than one record";
  ws_view_bg2d_set_host_arena(kArena, 64);
  ASSERT_EQ(ws_bg2d_host_arena(), 1);
  gpu_ws_set_view_anchor(kCamera, kMin, kMax, kActive);
  camera(100, 0, 704, 1);
  psx_machine_frame_set(20);
  const uint32_t a = record(0, 0x07F0, 40, 5, 7, kWsHostRecordMagic);
  const uint32_t b = record(1, 0x07F0, 0x1234FFF6, 0, 0, kWsHostRecordMagic + 1);
  RecordingBackend::clear();
  rect(a, 0x07F0);
  rect(b, 0x07F0);
  rect(0x80100200, 0x07F0);  // an ordinary packet: the camera's view, 11-bit x
  EXPECT_EQ(RecordingBackend::calls({"wide_set_view", "wide_clear_margins", "draw_flat"}),
            (Log{"wide_clear_margins(0,0,512,0x0,3)", "wide_set_view(1,40,5,7)", "wide_set_view(1,-10,0,0)",
                 "wide_set_view(1,0,0,0)", "draw_flat_rect(-16,8,16,16,0x7c00)"}))
      << "the margins cleared once in the frame; the records' x is 2032, past the wide picture, the "
         "ordinary packet's 11-bit x -16";
  // Words out of all reason are held to +-8192 (the GPU path adds them to coordinates).
  record(0, 0, 0x7FFFFFFF, INT32_MIN, 0, kWsHostRecordMagic);
  RecordingBackend::clear();
  rect(a, 0);
  EXPECT_EQ(RecordingBackend::calls({"wide_set_view"}), Log{"wide_set_view(1,8192,-8192,0)"});
  psx_write_word(a + 24, 0);  // no magic: not a host record
  psx_machine_frame_set(21);
  RecordingBackend::clear();
  rect(a, 0x07F0);
  EXPECT_EQ(RecordingBackend::calls({"wide_set_view", "wide_clear_margins", "draw_flat"}),
            (Log{"wide_clear_margins(0,0,512,0x0,3)", "wide_set_view(1,0,0,0)", "draw_flat_rect(-16,8,16,16,0x7c00)"}));
}

// A plugin's arena in the GPU-DMA arena stands in for the configured one until it is
// cleared; its records' views reach the renderer without a view camera, while every
// other packet keeps the plain view. At 4:3 no view applies.
TEST_F(GpuView, APluginsArenaInTheGpuDmaArenaNeedsNoCamera) {
  gpu_ws_set_view_anchor(0, 0, 0, 0);
  ws_view_bg2d_set_host_arena(kArena, 64);
  psx_mod_memory_reset();
  const uint32_t arena = psx_mod_gpu_dma_memory_alloc(64, 32);
  ASSERT_EQ(arena, 0x80800000u);
  EXPECT_EQ(ws_view_set_mod_arena(arena + 4, 64), 0) << "not 32-byte aligned";
  ASSERT_EQ(ws_view_set_mod_arena(arena, 64), 1);
  const uint32_t words[] = {0x03000000, 0x60FF0000, 0x0500u | 8u << 16, 16u | 16u << 16, (uint32_t)-1240,
                            21,         21,         kWsHostRecordMagic};
  for (int i = 0; i < 8; i++) psx_write_word(arena + 4 * (uint32_t)i, words[i]);
  for (int i = 0; i < 8; i++) psx_write_word(kArena + 4 * (uint32_t)i, words[i]);
  psx_machine_frame_set(70);
  RecordingBackend::clear();
  rect(arena + 4, 0x0500);
  rect(kArena + 4, 0x0500);  // the configured arena's record is not one now
  EXPECT_EQ(RecordingBackend::calls({"wide_set_view", "wide_clear_margins", "draw_flat"}),
            (Log{"wide_clear_margins(0,0,512,0x0,3)", "wide_set_view(1,-1240,21,21)",
                 "draw_flat_rect(1280,8,16,16,0x7c00)", "wide_set_view(1,0,0,0)"}))
      << "the plugin's record: x 1280 with 16 bits, its own view; the other 11-bit x -768, outside";
  ws_view_set_mod_arena(0, 0);
  psx_machine_frame_set(71);
  RecordingBackend::clear();
  rect(arena + 4, 0x0500);
  rect(kArena + 4, 0x0500);
  EXPECT_EQ(RecordingBackend::calls({"wide_set_view", "draw_flat"}),
            (Log{"wide_set_view(1,0,0,0)", "wide_set_view(1,-1240,21,21)", "draw_flat_rect(1280,8,16,16,0x7c00)"}))
      << "cleared: the configured arena again";
  gpu_ws_configure(4, 3, 0, 0, 0);
  RecordingBackend::clear();
  rect(kArena + 4, 0x0500);
  EXPECT_EQ(RecordingBackend::calls({"wide_set_view"}), Log{"wide_set_view(0,-1240,21,21)"})
      << "handed on, not applied";
  psx_mod_memory_reset();
}

namespace {

constexpr uint32_t kLayers = 0x80100800;

// Layer `i`'s record (84 bytes apiece): its x, its first and last page and its flags.
void layer(uint32_t i, int x, int p0, int p1, bool active) {
  const uint32_t r = kLayers + 84 * i;
  psx_write_half(r + 10, (uint32_t)x & 0xFFFF);
  psx_write_half(r + 14, 0);
  psx_write_byte(r + 77, (uint32_t)p0);
  psx_write_byte(r + 78, (uint32_t)p1);
  psx_write_byte(r + 82, active ? 0x80 : 0x7F);
}

}  // namespace

// A layer keeps its own view when its bit is in the independent mask: one that fills the
// wide picture reveals nothing past either end; one narrower than it (with a host arena)
// is centred between equal paddings; otherwise the camera's view (32 into the scroll).
TEST_F(GpuView, AnIndependentLayerRevealsNothingPastItsEnds) {
  gpu_ws_bg2d_configure(kLayers, 0x80101000, 0x80100F00, 0x80100F04, 64, 2, 84, 1000);
  gpu_ws_set_view_anchor(kCamera, kMin, kMax, kActive);
  camera(32, 0, 704, 1);
  struct Case {
    int x, p0, p1;
    bool active;
    uint32_t mask;
    bool arena;
    WsView view;
  } cases[] = {
      {0, 0, 1, true, 2, false, {0, 106, -53, 0, 0}},     // at its left end
      {150, 0, 1, true, 2, false, {64, 42, 11, 0, 0}},    // near its right end
      {100, 0, 1, true, 2, false, {32, 74, -21, 0, 0}},   // inside: the camera's
      {0, 0, 1, true, 1, false, {32, 74, -21, 0, 0}},     // not independent
      {0, 0, 1, false, 2, false, {32, 74, -21, 0, 0}},    // not active
      {0, 0, 0, true, 2, false, {32, 74, -21, 0, 0}},     // narrower, no arena
      {0, 0, 0, true, 2, true, {0, -64, 32, 85, 85}},     // narrower: centred
  };
  uint32_t frame = 30;
  for (const Case &c : cases) {
    ws_view_bg2d_set_host_arena(c.arena ? kArena : 0, c.arena ? 64 : 0);
    layer(1, c.x, c.p0, c.p1, c.active);
    psx_machine_frame_set(frame++);
    const uint64_t generation = ws_bg2d_host_generation();
    ws_view_bg2d_begin_layer(0, 0x80100300, c.mask);
    ws_view_bg2d_end_layer(0, 0x80100300);
    ws_view_bg2d_begin_layer(1, 0x80100300, c.mask);
    ws_view_bg2d_end_layer(1, 0x80100340);
    EXPECT_EQ(ws_bg2d_host_generation(), generation + 1) << "layer 0 begins a generation";
    WsView v{};
    ASSERT_EQ(ws_view_bg2d_get(1, &v), 1);
    const WsView &e = c.view;
    EXPECT_EQ(std::vector<int32_t>({v.left, v.right, v.shift, v.pad_left, v.pad_right}),
              std::vector<int32_t>({e.left, e.right, e.shift, e.pad_left, e.pad_right}))
        << "layer at " << c.x << " pages " << c.p0 << "-" << c.p1 << " mask " << c.mask;
  }
  // The packets between the brackets take the layer's view; the others the camera's.
  ws_view_bg2d_set_host_arena(0, 0);
  layer(1, 0, 0, 1, true);
  psx_machine_frame_set(50);
  ws_view_bg2d_begin_layer(1, 0x80100300, 2);
  ws_view_bg2d_end_layer(1, 0x80100340);
  RecordingBackend::clear();
  rect(0x80100304, 0);
  rect(0x80100344, 0);
  EXPECT_EQ(RecordingBackend::calls({"wide_set_view"}), (Log{"wide_set_view(1,-53,0,0)", "wide_set_view(1,-21,0,0)"}));
  psx_machine_frame_set(52);  // two frames on, the bracket is stale
  WsView v{};
  EXPECT_EQ(ws_view_bg2d_get(1, &v), 0);
  EXPECT_EQ(v.shift, -21);
  gpu_ws_bg2d_configure(0x800971F8, 0x800A21B8, 0x800CD338, 0x8008EC10, 64, 3, 84, 1000);
}

// The engine's stage start with clear_reveal in native-wide mode: once a frame, every
// known frame buffer's margins cleared (none with a host arena, whose records clear their
// own bands); nothing without clear_reveal.
TEST_F(GpuView, TheStageStartClearsEveryFrameBuffersMarginsOnceAFrame) {
  g_gpu.ws_fb_base[1] = 320, g_gpu.ws_fb_n = 2;
  psx_machine_frame_set(60);
  RecordingBackend::clear();
  psx_ws_vxq6_bg_stage_init();
  EXPECT_TRUE(RecordingBackend::calls({"wide_clear_margins"}).empty()) << "no clear_reveal";
  gpu_ws_set_clear_reveal(1);
  psx_ws_vxq6_bg_stage_init();
  psx_ws_vxq6_bg_stage_init();
  EXPECT_EQ(RecordingBackend::calls({"wide_clear_margins"}),
            (Log{"wide_clear_margins(0,0,512,0x0,3)", "wide_clear_margins(320,0,512,0x0,3)"}));
  ws_view_bg2d_set_host_arena(kArena, 64);
  psx_machine_frame_set(61);
  RecordingBackend::clear();
  psx_ws_vxq6_bg_stage_init();
  EXPECT_TRUE(RecordingBackend::calls({"wide_clear_margins"}).empty()) << "a host arena's records clear their own";
  gpu_ws_set_clear_reveal(0);
}
