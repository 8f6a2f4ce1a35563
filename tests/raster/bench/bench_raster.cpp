// Fill rate of the software rasteriser at 1x, in pixels per second: flat, Gouraud, 8-bit
// and 4-bit textured triangles and 8-bit textured sprites, each over a 256 x 240 area drawn
// as two triangles (or one sprite) per iteration. And the GP0 decoder's rate on small
// primitives, where decoding rather than filling is the cost.
#include <benchmark/benchmark.h>

#include <vector>

#include "runtime/gpu/gpu.h"
#include "runtime/gpu/gr_backend.h"

static const int W = 256, H = 240;

static void setup() {
  gr_set_backend(GR_BACKEND_SOFTWARE);
  gr_set_scale(1);
  gpu_reset_state(1);
  gr_set_draw_area(0, 0, 1023, 511);
  // An 8-bit texture page at x 512 with a palette in row 480, no transparent texels.
  std::vector<uint16_t> page(128 * 256), clut(256);
  for (size_t i = 0; i < page.size(); i++) page[i] = (uint16_t)(i * 0x0101 + 0x0101);
  for (int i = 0; i < 256; i++) clut[i] = (uint16_t)(i * 129 + 1);
  gr_vram_transfer_in(512, 0, 128, 256, page.data());
  gr_vram_transfer_in(0, 480, 256, 1, clut.data());
  gr_set_color_modulation(128, 128, 128, 0);
}

static const int PAGE8 = 8 | 1 << 7, PAGE4 = 8;

static void finish(benchmark::State &state, int pixels = W * H) {
  state.counters["Mpix/s"] = benchmark::Counter((double)state.iterations() * pixels / 1e6, benchmark::Counter::kIsRate);
}

static void BM_FlatTriangles(benchmark::State &state) {
  setup();
  for (auto _ : state) {
    gr_draw_flat_triangle(0, 0, W, 0, 0, H, 0x1234);
    gr_draw_flat_triangle(W, 0, W, H, 0, H, 0x4321);
  }
  finish(state);
}

static void BM_GouraudTriangles(benchmark::State &state) {
  setup();
  for (auto _ : state) {
    gr_draw_gouraud_triangle(0, 0, 0x001F, W, 0, 0x03E0, 0, H, 0x7C00);
    gr_draw_gouraud_triangle(W, 0, 0x03E0, W, H, 0x7FFF, 0, H, 0x7C00);
  }
  finish(state);
}

static void BM_Textured8Triangles(benchmark::State &state) {
  setup();
  for (auto _ : state) {
    gr_draw_textured_triangle(0, 0, 0, 0, W, 0, 255, 0, 0, H, 0, 239, 0, 480, PAGE8);
    gr_draw_textured_triangle(W, 0, 255, 0, W, H, 255, 239, 0, H, 0, 239, 0, 480, PAGE8);
  }
  finish(state);
}

// 4-bit texels from a 64 x 64 area turned against the screen and modulated, as a game's
// models are drawn: no two neighbouring pixels read neighbouring texels of one row.
static void BM_Textured4Triangles(benchmark::State &state) {
  setup();
  gr_set_color_modulation(80, 128, 128, 0);
  for (auto _ : state) {
    gr_draw_textured_triangle(0, 0, 8, 0, W, 0, 63, 20, 0, H, 0, 55, 0, 480, PAGE4);
    gr_draw_textured_triangle(W, 0, 63, 20, W, H, 55, 63, 0, H, 0, 55, 0, 480, PAGE4);
  }
  finish(state);
}

static void BM_Textured8Sprites(benchmark::State &state) {
  setup();
  for (auto _ : state) gr_draw_textured_rect(0, 0, W, H, 0, 0, 0, 480, PAGE8);
  finish(state);
}

// The sample game's frame as its rectangles draw it: a 4-bit backdrop of 63 x 63 texels
// stretched over 320 x 70 pixels and modulated, a line of 8 x 8 4-bit text sprites and a
// 15-bit bar repeating 16 texels through a texture window.
static void BM_StretchedBackdrop(benchmark::State &state) {
  setup();
  gr_set_color_modulation(64, 80, 120, 0);
  for (auto _ : state) gr_draw_textured_rect_scaled(0, 100, 320, 70, 0, 0, 63, 63, 0, 480, PAGE4);
  finish(state, 320 * 70);
}

static void BM_TextSprites(benchmark::State &state) {
  setup();
  for (auto _ : state)
    for (int i = 0; i < 40; i++) gr_draw_textured_rect(8 * i, 202, 8, 8, (i * 40) & 127, (i & 1) * 8, 0, 480, PAGE4);
  finish(state, 40 * 64);
}

static void BM_WindowedBar(benchmark::State &state) {
  setup();
  gr_set_texture_window(0xE2000000u | 0x1Eu);
  gr_set_color_modulation(128, 128, 128, 1);
  for (auto _ : state) gr_draw_textured_rect(0, 24, 320, 8, 0, 0, 0, 480, 8 | 2 << 7);
  gr_set_texture_window(0xE2000000u);
  finish(state, 320 * 8);
}

// And its small flat triangles (12 x 6 pixels), where a triangle's setup and rows cost
// more than its pixels.
static void BM_SmallFlatTriangles(benchmark::State &state) {
  setup();
  for (auto _ : state)
    for (int i = 0; i < 64; i++) gr_draw_flat_triangle(4 * i, 34, 4 * i + 12, 34, 4 * i + 6, 40, 0x7586);
  finish(state, 64 * 36);
}

// One of each kind of drawing packet a frame is made of, 8 x 8 pixels each, with the
// environment commands between them: what the decoder costs per packet.
static const uint32_t kPackets[] = {
    0xE1000208,                                                       // draw mode: page 8
    0xE5000000,                                                       // drawing offset
    0x20123456, 0x00000000, 0x00000008, 0x00080000,                   // flat triangle
    0x28123456, 0x00100000, 0x00100008, 0x00180000, 0x00180008,       // flat quad
    0x30FF0000, 0x00000020, 0x0000FF00, 0x00000028, 0x000000FF, 0x00080020,  // gouraud triangle
    0x2C808080, 0x00000030, 0x78000000, 0x00000038, 0x00880008,       // textured quad
    0x00080030, 0x00000800, 0x00080038, 0x00000808,
    0x38FF0000, 0x00000040, 0x0000FF00, 0x00000048, 0x000000FF,       // gouraud quad
    0x00080040, 0x00FFFFFF, 0x00080048,
    0x74808080, 0x00000050, 0x78000000,                               // 8 x 8 sprite
    0x60123456, 0x00000060, 0x00080008,                               // flat rectangle
    0x40FFFFFF, 0x00000070, 0x00080078,                               // line
};

static void BM_Gp0Packets(benchmark::State &state) {
  setup();
  for (auto _ : state)
    for (uint32_t word : kPackets) gpu_write_gp0(word);
  state.counters["packets/s"] = benchmark::Counter((double)state.iterations() * 8, benchmark::Counter::kIsRate);
}

BENCHMARK(BM_FlatTriangles);
BENCHMARK(BM_GouraudTriangles);
BENCHMARK(BM_Textured8Triangles);
BENCHMARK(BM_Textured4Triangles);
BENCHMARK(BM_Textured8Sprites);
BENCHMARK(BM_StretchedBackdrop);
BENCHMARK(BM_TextSprites);
BENCHMARK(BM_WindowedBar);
BENCHMARK(BM_SmallFlatTriangles);
BENCHMARK(BM_Gp0Packets);
// Fixed workloads for instruction counts (callgrind), free of the timing's trial runs.
BENCHMARK(BM_GouraudTriangles)->Iterations(100);
BENCHMARK(BM_Textured8Triangles)->Iterations(100);
BENCHMARK(BM_Textured4Triangles)->Iterations(100);
BENCHMARK(BM_Textured8Sprites)->Iterations(100);
BENCHMARK(BM_StretchedBackdrop)->Iterations(100);
BENCHMARK(BM_TextSprites)->Iterations(100);
BENCHMARK(BM_WindowedBar)->Iterations(100);
BENCHMARK(BM_SmallFlatTriangles)->Iterations(100);
BENCHMARK_MAIN();
