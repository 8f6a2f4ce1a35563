// Fill rate of the software rasteriser at 1x, in pixels per second: flat, Gouraud and
// 8-bit textured triangles and 8-bit textured sprites, each over a 256 x 240 area drawn
// as two triangles (or one sprite) per iteration.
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

static const int PAGE8 = 8 | 1 << 7;

static void finish(benchmark::State &state) {
  state.counters["Mpix/s"] =
      benchmark::Counter((double)state.iterations() * W * H / 1e6, benchmark::Counter::kIsRate);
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

static void BM_Textured8Sprites(benchmark::State &state) {
  setup();
  for (auto _ : state) gr_draw_textured_rect(0, 0, W, H, 0, 0, 0, 480, PAGE8);
  finish(state);
}

BENCHMARK(BM_FlatTriangles);
BENCHMARK(BM_GouraudTriangles);
BENCHMARK(BM_Textured8Triangles);
BENCHMARK(BM_Textured8Sprites);
// Fixed workloads for instruction counts (callgrind), free of the timing's trial runs.
BENCHMARK(BM_GouraudTriangles)->Iterations(100);
BENCHMARK(BM_Textured8Triangles)->Iterations(100);
BENCHMARK(BM_Textured8Sprites)->Iterations(100);
BENCHMARK_MAIN();
