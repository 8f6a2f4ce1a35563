// Draw throughput of the OpenGL renderer on the host GL (Mesa's llvmpipe under xvfb-run in
// the project's runs) at internal scales 1, 2 and 4: a 256 x 240 area covered by flat,
// Gouraud and semi-transparent triangles in 32 x 30 cells, by 16 x 16 rectangles and by
// 64-pixel lines, then filled and copied whole; each iteration ends with the GPU idle.
// Counters: native megapixels and primitives per second.
#include <GL/gl.h>
#include <benchmark/benchmark.h>

#include <cstdlib>

#include "runtime/gpu/gpu.h"
#include "runtime/gpu/gr_backend.h"
#include "runtime/platform/sdl/plat_sdl_gl.h"
#include "runtime/render_gl/gl_internal.h"
#include "runtime/render_gl/gl_renderer.h"

static const int W = 256, H = 240;

static bool start(benchmark::State &state) {
  static SDL_Window *window =
      std::getenv("DISPLAY") ? plat_sdl_gl_create_hidden_window("psxvarn gl bench", 64, 64) : nullptr;
  if (!window) {
    state.SkipWithError("no X display: run under xvfb-run");
    return false;
  }
  GL_BACKEND.set_scale((int)state.range(0));
  if (!gl_renderer_init_context(window)) {
    state.SkipWithError("no OpenGL 3.3 context");
    return false;
  }
  gl_renderer_install();
  gr_set_backend(GR_BACKEND_OPENGL);
  gpu_reset_state(1);
  gr_set_draw_area(0, 0, 1023, 511);
  return true;
}

static void finish_frame() {
  gl_renderer_flush_cpu_uploads();  // flushes the batches first
  glFinish();
}

static void stop(benchmark::State &state, double pixels, double prims) {
  state.counters["Mpix/s"] = benchmark::Counter(state.iterations() * pixels / 1e6, benchmark::Counter::kIsRate);
  state.counters["prims/s"] = benchmark::Counter(state.iterations() * prims, benchmark::Counter::kIsRate);
  gr_set_backend(GR_BACKEND_SOFTWARE);
  gl_renderer_shutdown();
}

// Two triangles per 32 x 30 cell over the area; `draw` gets the cell's corner.
template <class Draw>
static void cells(Draw &&draw) {
  for (int y = 0; y < H; y += 30)
    for (int x = 0; x < W; x += 32) draw(x, y);
}

static void BM_FlatTriangles(benchmark::State &state) {
  if (!start(state)) return;
  for (auto _ : state) {
    cells([](int x, int y) {
      gr_draw_flat_triangle(x, y, x + 32, y, x, y + 30, 0x1234);
      gr_draw_flat_triangle(x + 32, y, x + 32, y + 30, x, y + 30, 0x4321);
    });
    finish_frame();
  }
  stop(state, W * H, 2.0 * (W / 32) * (H / 30));
}

static void BM_GouraudTriangles(benchmark::State &state) {
  if (!start(state)) return;
  for (auto _ : state) {
    cells([](int x, int y) {
      gr_draw_gouraud_triangle(x, y, 0x001F, x + 32, y, 0x03E0, x, y + 30, 0x7C00);
      gr_draw_gouraud_triangle(x + 32, y, 0x03E0, x + 32, y + 30, 0x7FFF, x, y + 30, 0x7C00);
    });
    finish_frame();
  }
  stop(state, W * H, 2.0 * (W / 32) * (H / 30));
}

// Alternating blend modes and a mask check: every triangle its own batch state.
static void BM_SemiTransparentTriangles(benchmark::State &state) {
  if (!start(state)) return;
  gr_set_mask_bits(0, 1);
  int mode = 0;
  for (auto _ : state) {
    cells([&](int x, int y) {
      gr_set_semi_transparency(1, mode++ & 3);
      gr_draw_flat_triangle(x, y, x + 32, y, x, y + 30, 0x1234);
      gr_draw_flat_triangle(x + 32, y, x + 32, y + 30, x, y + 30, 0x4321);
    });
    finish_frame();
  }
  stop(state, W * H, 2.0 * (W / 32) * (H / 30));
}

static void BM_Rects16(benchmark::State &state) {
  if (!start(state)) return;
  for (auto _ : state) {
    for (int y = 0; y < H; y += 16)
      for (int x = 0; x < W; x += 16) gr_draw_flat_rect(x, y, 16, 16, (uint16_t)(x ^ y));
    finish_frame();
  }
  stop(state, W * H, (W / 16) * (H / 16));
}

static void BM_Lines64(benchmark::State &state) {
  if (!start(state)) return;
  for (auto _ : state) {
    for (int i = 0; i < 240; i++) gr_draw_line(i, i, i + 64, i + (i % 48) - 24, 0x7FFF);
    finish_frame();
  }
  stop(state, 240.0 * 65, 240);
}

static void BM_Fill(benchmark::State &state) {
  if (!start(state)) return;
  for (auto _ : state) {
    gr_fill_rect(0, 0, W, H, 0x1234);
    finish_frame();
  }
  stop(state, W * H, 1);
}

static void BM_Copy(benchmark::State &state) {
  if (!start(state)) return;
  for (auto _ : state) {
    gr_copy_rect(0, 0, 320, 0, W, H);
    finish_frame();
  }
  stop(state, W * H, 1);
}

// A frame's worth of triangles, then the CPU copy read back (display read-out).
static void BM_DrawAndReadBack(benchmark::State &state) {
  if (!start(state)) return;
  for (auto _ : state) {
    cells([](int x, int y) { gr_draw_flat_triangle(x, y, x + 32, y, x, y + 30, 0x1234); });
    gr_vram_read(0, 0);
  }
  stop(state, W * H / 2.0, (W / 32) * (H / 30));
}

// A whole frame as a game draws one (a fill, triangles, shaded and semi-transparent ones,
// textured rectangles, a copy) and its present, drawn directly (mode 0) or recorded for
// the render thread (mode 1), which runs it beside the next frame's recording with two
// frames in flight. Time per frame is the emulation thread's: what the guest waits for.
// The third argument 1 draws the frame native-wide (into a wide surface with 32-column
// margins as well) and presents that surface.
static void BM_Frame(benchmark::State &state) {
  if (!start(state)) return;
  const bool threaded = state.range(1) != 0, wide = state.range(2) != 0;
  gl_renderer_set_swap_interval(0);  // no vertical-blank wait in the figure
  if (threaded && !gl_renderer_render_thread_start(2)) {
    state.SkipWithError("render thread refused");
    stop(state, 0, 0);
    return;
  }
  uint16_t texels[64 * 64];
  for (int i = 0; i < 64 * 64; i++) texels[i] = (uint16_t)(i * 37 | 0x0421);
  gr_vram_transfer_in(640, 0, 64, 64, texels);
  if (wide) gr_wide_configure(W + 64, 32);
  for (auto _ : state) {
    if (wide) {
      gr_wide_set_target(0);
      gr_wide_clear(0, 0, H, 0x0842);
    }
    gr_fill_rect(0, 0, W, H, 0x0842);
    cells([](int x, int y) {
      gr_draw_gouraud_triangle(x, y, 0x001F, x + 32, y, 0x03E0, x, y + 30, 0x7C00);
      gr_draw_flat_triangle(x + 32, y, x, y + 30, x + 32, y + 30, 0x1234);
    });
    gr_set_semi_transparency(1, 1);
    cells([](int x, int y) { gr_draw_flat_triangle(x, y, x + 32, y + 15, x + 8, y + 30, 0x4210); });
    gr_set_semi_transparency(0, 0);
    gr_set_color_modulation(128, 128, 128, 1);
    for (int y = 0; y < H; y += 16)
      for (int x = 0; x < W; x += 16) gr_draw_textured_rect(x, y, 16, 16, x & 63, y & 63, 0, 0, 10 | 2 << 7);
    gr_copy_rect(0, 0, 0, 256, W, H);
    gl_renderer_invalidate_present();  // every frame presented, none skipped
    if (!wide) {
      gl_renderer_present_vram(0, 256, W, H, 0, 0);
    } else {
      gr_wide_disable_target();
      if (!gl_renderer_present_wide_fbo(0, 0, H, 0)) {
        state.SkipWithError("no wide surface to present");
        break;
      }
    }
    if (threaded)
      gl_renderer_render_thread_frame_boundary();
    else
      finish_frame();
  }
  if (threaded) gl_renderer_render_thread_stop();
  state.counters["frames/s"] = benchmark::Counter((double)state.iterations(), benchmark::Counter::kIsRate);
  stop(state, W * H, 2.0 * (W / 32) * (H / 30) * 1.5 + (W / 16) * (H / 16));
}

// Frame generation's in-between picture against the real frame it comes between: a
// guest frame of a camera-sourced mesh (33 x 25 points at depth 400, two triangles per
// 8 x 10 pixel cell: 1,536 triangles) drawn into the buffer at `top` with the camera
// moved by 4 units a frame, and the other buffer presented. Second arg: 0 frame
// generation off, 1 replay, 2 depth reprojection, 3 depth reprojection with a small
// textured square in front moving 40 units a frame on its own (redrawn over the warp).
// Third arg 1: native wide, the mesh drawn across a wide surface of 43-column margins
// and presented from it (the replay refuses wide frames: no pictures).
// "picture_ms" is an in-between picture's average cost as the renderer measures it
// ("reprojected" how many were warped, "objects" how many had the square redrawn), the
// iteration time a whole frame's with the GPU idle at its end (its picture included).
static void BM_FrameGenerationPicture(benchmark::State &state) {
  if (!start(state)) return;
  const int mode = (int)state.range(1);
  const bool wide = state.range(2) != 0;
  constexpr int kMargin = 43;
  if (wide) gr_wide_configure(W + 2 * kMargin, kMargin);
  gl_renderer_set_swap_interval(0);
  gl_renderer_set_frame_generation(mode ? 1 : 0);
  gl_renderer_set_frame_generation_method(mode >= 2 ? 1 : 0);
  uint16_t texels[64 * 64];
  for (int i = 0; i < 64 * 64; i++) texels[i] = (uint16_t)(i * 37 | 0x0421);
  gr_vram_transfer_in(640, 0, 64, 64, texels);
  GlFgStats before = {}, after = {};
  gl_renderer_fg_stats(&before);
  const uint64_t warped = gl_fg_rp_stats().frames;
  int top = 0, cam_x = 0;
  for (auto _ : state) {
    if (wide) gr_wide_set_target(0);
    gr_set_draw_area(0, top, W - 1, top + H - 1);
    gr_set_draw_offset(0, top);
    gr_fill_rect(0, top, W, H, 0x0842);
    if (wide) gr_wide_clear_margins(0, top, H, 0x0842, 3);
    for (int j = 0; j < 24; j++)
      for (int i = 0; i < 32; i++) {
        const int tris[2][3][2] = {{{i, j}, {i + 1, j}, {i, j + 1}}, {{i + 1, j}, {i + 1, j + 1}, {i, j + 1}}};
        for (const auto &t : tris) {
          uint32_t src[3], h[3] = {200, 200, 200};
          int32_t pos[3][3], xs[3], ys[3];
          for (int k = 0; k < 3; k++) {
            src[k] = 1u + (uint32_t)(t[k][1] * 33 + t[k][0]);
            pos[k][0] = 16 * t[k][0] - 256 + cam_x, pos[k][1] = 20 * t[k][1] - 240, pos[k][2] = 400;
            xs[k] = pos[k][0] / 2 + W / 2, ys[k] = top + pos[k][1] / 2 + H / 2;
          }
          gl_renderer_fg_source(src, pos, h, xs, ys);
          gr_draw_flat_triangle(xs[0], ys[0], xs[1], ys[1], xs[2], ys[2], (uint16_t)(0x0421 * (1 + (i + j) % 30)));
        }
      }
    if (mode == 3) {
      const int ox = cam_x * 10 - 320;
      const int32_t c[4][2] = {{ox - 20, -20}, {ox + 20, -20}, {ox - 20, 20}, {ox + 20, 20}};
      const int quad[2][3] = {{0, 1, 2}, {1, 3, 2}};
      for (const auto &t : quad) {
        uint32_t src[3], h[3] = {200, 200, 200};
        int32_t pos[3][3], xs[3], ys[3];
        for (int k = 0; k < 3; k++) {
          src[k] = 5000u + (uint32_t)t[k];
          pos[k][0] = c[t[k]][0], pos[k][1] = c[t[k]][1], pos[k][2] = 200;
          xs[k] = pos[k][0] + W / 2, ys[k] = top + pos[k][1] + H / 2;
        }
        gl_renderer_fg_source(src, pos, h, xs, ys);
        gr_draw_textured_triangle(xs[0], ys[0], 0, 0, xs[1], ys[1], 32, 0, xs[2], ys[2], 0, 32, 0, 0, 10 | 2 << 7);
      }
    }
    if (!wide) {
      gl_renderer_present_vram(0, top ^ 256, W, H, 0, 0);
    } else if (!gl_renderer_present_wide_fbo(0, top ^ 256, H, 0)) {
      state.SkipWithError("no wide surface to present");
      break;
    }
    finish_frame();
    top ^= 256, cam_x = (cam_x + 4) % 64;
  }
  gl_renderer_fg_stats(&after);
  const double made = (double)(after.generated - before.generated);
  state.counters["pictures"] = benchmark::Counter(made, benchmark::Counter::kAvgIterations);
  state.counters["picture_ms"] = made > 0 ? (double)(after.generate_ns - before.generate_ns) / 1e6 / made : 0.0;
  state.counters["reprojected"] = (double)(gl_fg_rp_stats().frames - warped);
  state.counters["objects"] = (double)(after.objects_replayed - before.objects_replayed);
  gl_renderer_set_frame_generation_method(0);
  gl_renderer_set_frame_generation(0);
  stop(state, W * H, 1536.0);
}

#define SCALES ->Arg(1)->Arg(2)->Arg(4)->UseRealTime()->Unit(benchmark::kMicrosecond)
BENCHMARK(BM_FlatTriangles) SCALES;
BENCHMARK(BM_GouraudTriangles) SCALES;
BENCHMARK(BM_SemiTransparentTriangles) SCALES;
BENCHMARK(BM_Rects16) SCALES;
BENCHMARK(BM_Lines64) SCALES;
BENCHMARK(BM_Fill) SCALES;
BENCHMARK(BM_Copy) SCALES;
BENCHMARK(BM_DrawAndReadBack) SCALES;
BENCHMARK(BM_Frame)->ArgsProduct({{1, 4}, {0, 1}, {0, 1}})->UseRealTime()->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_FrameGenerationPicture)
    ->ArgsProduct({{1, 4}, {0, 1, 2, 3}, {0, 1}})
    ->UseRealTime()
    ->Unit(benchmark::kMillisecond);
BENCHMARK_MAIN();
