// Precise geometry reached by the program: the sample game's turning cube, drawn by the
// OpenGL renderer at 4x internal resolution in a hidden window with geometry correction
// on, has no vertex wobble. Each drawn vertex is compared with the exact projection of the
// cube's corners, computed here from the game's own matrices as the GTE holds them: with
// precise geometry the error stays below 1/8 pixel, the integers the renderer would draw
// without it are off by about half a pixel. The software renderer's picture is the same
// with and without it.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <string>
#include <vector>

#include "runtime/core/gte_precision.h"
#include "runtime/core/interp_internal.h"
#include "runtime/core/interpreter.h"
#include "runtime/core/ls_lockstep.h"
#include "runtime/frontend/cadence.h"
#include "runtime/frontend/headless_boot.h"
#include "runtime/frontend/host_window.h"
#include "runtime/gpu/gpu_hooks.h"
#include "runtime/gpu/gr_backend.h"
#include "runtime/platform/launch_state.h"
#include "runtime/render_gl/gl_internal.h"
#include "runtime/render_gl/gl_renderer.h"
#include "runtime/support/psx_switch.h"
#include "runtime/widescreen/pgxp.h"
#include "tests/frontend/window_session.h"
#include "tests/support/sample_session.h"
#include "tests/support/test_support.h"

namespace {

// The GTE's transform of one frame: rotation (4.12), translation, screen offset (16.16)
// and projection distance, as its control registers hold them.
struct Transform {
  int32_t r[9];
  int32_t t[3];
  double ofx, ofy, h;
};

Transform transform_of(const CPUState &cpu) {
  Transform f{};
  for (int i = 0; i < 9; i++) {
    const uint32_t w = cpu.gte_ctrl[i / 2];
    f.r[i] = (int16_t)(i & 1 ? w >> 16 : w);
  }
  for (int i = 0; i < 3; i++) f.t[i] = (int32_t)cpu.gte_ctrl[5 + i];
  f.ofx = (int32_t)cpu.gte_ctrl[24] / 65536.0;
  f.ofy = (int32_t)cpu.gte_ctrl[25] / 65536.0;
  f.h = (uint16_t)cpu.gte_ctrl[26];
  return f;
}

// The exact screen position of cube corner c (bit 0 x, bit 1 y, bit 2 z; half size 200):
// the camera-space point the GTE's integer transform gives, divided without rounding.
void project(const Transform &f, int c, double *x, double *y) {
  const int64_t v[3] = {c & 1 ? 200 : -200, c & 2 ? 200 : -200, c & 4 ? 200 : -200};
  int64_t cam[3];
  for (int i = 0; i < 3; i++)
    cam[i] = ((int64_t)f.t[i] * 4096 + f.r[i * 3] * v[0] + f.r[i * 3 + 1] * v[1] + f.r[i * 3 + 2] * v[2]) >> 12;
  *x = f.ofx + f.h * (double)cam[0] / (double)cam[2];
  *y = f.ofy + f.h * (double)cam[1] / (double)cam[2];
}

struct Errors {
  double on_max = 0, on_sum = 0, off_max = 0, off_sum = 0;
  int n = 0, cube = 0, cube_found = 0;  // matched vertices; the cube's, found precise
};

// Matches each vertex of the triangles drawn since `seen` to the corner whose exact
// projection (in one of the candidate transforms) lies nearest its integer position.
void measure(const std::vector<Transform> &candidates, uint64_t *seen, Errors *e) {
  const PgxpTriangleDetail *ring = nullptr;
  uint32_t cap = 0;
  const uint64_t seq = pgxp_tri_ring(&ring, &cap);
  ASSERT_NE(ring, nullptr);
  for (uint64_t s = std::max(*seen, seq > cap ? seq - cap : 0); s < seq; s++) {
    const PgxpTriangleDetail &t = ring[s & (cap - 1)];
    for (int i = 0; i < 3; i++) {
      if ((t.opcode & 0xFC) != 0x2C) continue;  // the cube's faces are the only textured quads
      e->cube++, e->cube_found += t.found[i];
      if (!t.found[i]) continue;
      const int32_t rx = t.raw_x[i], ry = t.raw_y[i];
      // The drawing offset the GPU added, then the precise position in the GTE's space.
      const double dx = std::floor(t.precise_x[i] / 65536.0) - rx, dy = std::floor(t.precise_y[i] / 65536.0) - ry;
      const double px = t.precise_x[i] / 65536.0 - dx, py = t.precise_y[i] / 65536.0 - dy;
      double best = 1e9, ex = 0, ey = 0;
      for (const Transform &f : candidates)
        for (int c = 0; c < 8; c++) {
          double x, y;
          project(f, c, &x, &y);
          const double d = std::max(std::fabs(x - px), std::fabs(y - py));
          if (d < best) best = d, ex = x, ey = y;
        }
      if (best > 1.0) continue;  // not one of the cube's corners
      const double on = std::max(std::fabs(px - ex), std::fabs(py - ey));
      const double off = std::max(std::fabs(rx - ex), std::fabs(ry - ey));
      e->on_max = std::max(e->on_max, on), e->on_sum += on;
      e->off_max = std::max(e->off_max, off), e->off_sum += off;
      e->n++;
    }
  }
  *seen = seq;
}

class PreciseGeometry : public ::testing::Test {
 protected:
  CPUState cpu{};
  bool setup_cpu_mode = false;
  void TearDown() override {
    end_window_session();
    psx_pgxp_session_arm(PGXPSessionConfig());
  }
  bool boot(int renderer, bool geometry, int scale) {
    if (renderer == 1) {
      const char *d = std::getenv("DISPLAY");
      if (!d || !*d) return false;
      gl_renderer_install();
      launch_set_hidden_window(true);
    }
    EXPECT_EQ(session_activate_bios(psx_test_sample_bios(), psx_test_build_dir()), 1);
    SessionSetup setup = psx_test_sample_setup(psx_test_sample_disc());
    setup.renderer = renderer;
    setup.video.scale = scale;
    setup.video.geometry_correction = geometry;
    setup.video.pgxp_cpu_mode = setup_cpu_mode;
    // game.toml's tolerance: a vertex's exact position lies up to a pixel from the whole one.
    setup.video.pgxp_tolerance = 1.0f;
    setup.video.pgxp_tolerance_set = true;
    EXPECT_EQ(session_set_up(setup, nullptr), 1);
    EXPECT_EQ(host_set_up(HostSetup()), 1);
    session_start_cpu(&cpu);
    cadence_set_frame_period_ms(0.0);
    return renderer == 0 || host_window_gl_active();
  }
};

}  // namespace

TEST_F(PreciseGeometry, TurningCubeHasNoWobbleUnderOpenGlAt4x) {
  if (!boot(1, true, 4)) GTEST_SKIP() << "no X display or no OpenGL context";
  ASSERT_EQ(gr_backend(), GR_BACKEND_OPENGL);
  ASSERT_EQ(gr_scale(), 4);
  ASSERT_EQ(gte_geometry_correction_enabled(), 1);
  ASSERT_EQ(pgxp_active(), 1);
  ASSERT_EQ(headless_run_frames(&cpu, 60), 60u);
  PGXPStats before{};
  pgxp_get_stats(&before);
  uint64_t seen = pgxp_tri_ring(nullptr, nullptr);
  Errors e;
  std::vector<Transform> candidates{transform_of(cpu)};
  for (int f = 0; f < 90; f++) {
    ASSERT_EQ(headless_run_frames(&cpu, 1), 1u);
    candidates.push_back(transform_of(cpu));
    if (candidates.size() > 4) candidates.erase(candidates.begin());
    measure(candidates, &seen, &e);
  }
  PGXPStats after{};
  pgxp_get_stats(&after);
  EXPECT_GT(after.tri_precise, before.tri_precise) << "the renderer was handed precise triangles";
  EXPECT_EQ(e.cube_found, e.cube) << "every vertex of the cube was drawn at its precise position";
  ASSERT_GT(e.n, 1000) << "the cube's vertices were found";
  const double on_mean = e.on_sum / e.n, off_mean = e.off_sum / e.n;
  std::printf("precise geometry: %d cube vertices; error on: max %.4f mean %.4f px, off: max %.4f mean %.4f px\n",
              e.n, e.on_max, on_mean, e.off_max, off_mean);
  EXPECT_LT(e.on_max, 0.125);
  EXPECT_GE(off_mean, 0.4) << "integer vertices wobble by about half a pixel";
  EXPECT_GE(e.off_max, 0.9);
}

// The cube's translated functions compared with the interpreter (lockstep replays each
// one again, GTE work included) at 4x: the replays run in the GTE's sandbox, so the
// cube's precise vertices are the ones of a run without them, and no vertex was handed
// to precise geometry twice.
TEST_F(PreciseGeometry, ReplayedCubeKeepsItsPreciseVerticesAt4x) {
  std::vector<PgxpTriangleDetail> runs[2];
  uint64_t produced[2] = {};
  for (int replayed = 0; replayed < 2; replayed++) {
    if (!boot(1, true, 4)) GTEST_SKIP() << "no X display or no OpenGL context";
    ls_reset();
    ASSERT_EQ(headless_run_frames(&cpu, 60), 60u);
    if (replayed) ls_func_set_window(0, 1000);  // each run of frames counts from 0
    PGXPStats before{}, after{};
    pgxp_get_stats(&before);
    const uint64_t first = pgxp_tri_ring(nullptr, nullptr);
    ASSERT_EQ(headless_run_frames(&cpu, 30), 30u);
    pgxp_get_stats(&after);
    produced[replayed] = after.produced - before.produced;
    const PgxpTriangleDetail *ring = nullptr;
    uint32_t cap = 0;
    const uint64_t last = pgxp_tri_ring(&ring, &cap);
    for (uint64_t q = first; q < last && runs[replayed].size() < 120; q++) {
      PgxpTriangleDetail t = ring[q & (cap - 1)];
      if ((t.opcode & 0xFC) != 0x2C) continue;  // the cube's quads
      t.reserved[0] = t.reserved[1] = 0, t.packet_address = 0;
      runs[replayed].push_back(t);
    }
    if (replayed) {
      LsDivergence div{};
      LsFuncCounts counts{};
      ls_func_divergence(&div, &counts);
      EXPECT_GT(counts.segments_checked, 100u) << "the game's functions were replayed ";
      EXPECT_EQ(div.found, 0u) << ls_func_kind_name(div.kind) << " at 0x" << std::hex << div.where;
    }
    ls_reset();
    end_window_session();
  }
  ASSERT_EQ(runs[0].size(), 120u);
  ASSERT_EQ(runs[1].size(), runs[0].size());
  EXPECT_EQ(produced[1], produced[0]) << "vertices handed to precise geometry";
  for (size_t i = 0; i < runs[0].size(); i++) {
    const PgxpTriangleDetail &a = runs[0][i], &b = runs[1][i];
    for (int v = 0; v < 3; v++) {
      SCOPED_TRACE(testing::Message() << "triangle " << i << " vertex " << v);
      ASSERT_EQ(a.word[v], b.word[v]);
      EXPECT_EQ(a.found[v], b.found[v]);
      EXPECT_EQ(a.precise_x[v], b.precise_x[v]);
      EXPECT_EQ(a.precise_y[v], b.precise_y[v]);
    }
  }
}

// Translated and interpreted runs leave the same shadows: the cube's first triangles, as
// the GPU model was handed them (packet words, precise positions, depths), agree field for
// field, with CPU mode following the game's arithmetic too.
TEST_F(PreciseGeometry, TranslatedAndInterpretedRunsGiveTheSameShadows) {
  PSX_TEST_NEED_DISPLAY();
  std::vector<PgxpTriangleDetail> runs[2];
  for (int interpreted = 0; interpreted < 2; interpreted++) {
    if (interpreted) psx_switch_override(PSX_SW_FORCE_INTERP, "1");
    setup_cpu_mode = true;
    ASSERT_TRUE(boot(0, true, 1));
    ASSERT_EQ(pgxp_cpu_mode(), 1);
    const uint64_t first = pgxp_tri_ring(nullptr, nullptr), interpreted_before = interp_insns_run();
    const uint64_t chains_before = g_interp_block_chains;
    ASSERT_EQ(headless_run_frames(&cpu, 90), 90u);
    if (interpreted) {
      EXPECT_GT(interp_insns_run() - interpreted_before, 200000u) << "the game ran interpreted";
      EXPECT_GT(g_interp_block_chains - chains_before, 1000u) << "in the engine's blocks, precise geometry following";
    }
    const PgxpTriangleDetail *ring = nullptr;
    uint32_t cap = 0;
    const uint64_t last = pgxp_tri_ring(&ring, &cap);
    for (uint64_t q = first; q < last && runs[interpreted].size() < 200; q++) {
      PgxpTriangleDetail t = ring[q & (cap - 1)];
      if ((t.opcode & 0xFC) != 0x2C) continue;  // the cube's quads
      t.reserved[0] = t.reserved[1] = 0, t.frame = 0, t.packet_address = 0;
      runs[interpreted].push_back(t);
    }
    end_window_session();
    psx_switch_restore(PSX_SW_FORCE_INTERP);
  }
  ASSERT_EQ(runs[0].size(), 200u);
  ASSERT_EQ(runs[1].size(), runs[0].size());
  for (size_t i = 0; i < runs[0].size(); i++) {
    const PgxpTriangleDetail &a = runs[0][i], &b = runs[1][i];
    for (int v = 0; v < 3; v++) {
      SCOPED_TRACE(testing::Message() << "triangle " << i << " vertex " << v);
      ASSERT_EQ(a.word[v], b.word[v]);
      EXPECT_EQ(a.found[v], b.found[v]);
      EXPECT_EQ(a.precise_x[v], b.precise_x[v]);
      EXPECT_EQ(a.precise_y[v], b.precise_y[v]);
      EXPECT_EQ(a.depth[v], b.depth[v]);
    }
  }
  EXPECT_EQ(runs[0][0].found[0], 1);
}

// Geometry correction changes nothing in the software renderer's picture.
TEST_F(PreciseGeometry, SoftwarePictureIsUnchanged) {
  PSX_TEST_NEED_DISPLAY();
  uint64_t hash[2];
  for (int on = 0; on < 2; on++) {
    ASSERT_TRUE(boot(0, on, 1));
    ASSERT_EQ(pgxp_active(), on);
    ASSERT_EQ(headless_run_frames(&cpu, 120), 120u);
    hash[on] = 1469598103934665603ull;
    for (int y = 0; y < 512; y++)
      for (int x = 0; x < 1024; x++) hash[on] = (hash[on] ^ gr_vram_read(x, y)) * 1099511628211ull;
    end_window_session();
  }
  EXPECT_EQ(hash[0], hash[1]);
}
