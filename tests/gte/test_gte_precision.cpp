// GTE precision tracking: the geometry-correction cache (each RTPS records its precise
// position under the whole one; two vertices at one pixel make it ambiguous, an
// invalidation stale, edge values are never recorded), its checkpoints (a rollback puts
// back every entry changed inside, however many), the replay sandbox (the GTE's results
// without any trace outside its registers), speculative windows (no lookups, precise
// geometry suppressed, invalidations deferred) and the projection record RTPS hands to
// precise geometry.
#include <gtest/gtest.h>

#include <vector>

#include "runtime/core/gte_precision.h"
#include "runtime/core/hooks.h"
#include "runtime/core/machine.h"
#include "tests/gte/gte_test_util.h"

namespace {

// What the GTE handed to precise geometry, seen through the hook record.
struct Seen {
  int pushes = 0, suppress = 0, projections = 0, invalidations = 0;
  float projection[4] = {};
};
Seen g_seen;

// A precise-geometry stand-in: it counts what the GTE hands over; the cache records
// only while position fallback answers 1.
class GtePrecision : public testing::Test {
 protected:
  PsxGeometryHooks saved_ = psx_hooks_geometry();
  void SetUp() override {
    g_seen = Seen{};
    PsxGeometryHooks h{};
    h.pgxp_gte_push_sxy = [](int32_t, int32_t, uint16_t, uint32_t) { g_seen.pushes++; };
    h.pgxp_position_fallback = [] { return 1; };
    h.pgxp_projection_tracking = [] { return 1; };
    h.pgxp_gte_set_projection = [](const float r[4]) {
      g_seen.projections++;
      for (int i = 0; i < 4; i++) g_seen.projection[i] = r[i];
    };
    h.pgxp_suppress_begin = [] {
      g_seen.suppress++;
      psx_pgxp_set_active(0);
    };
    h.pgxp_suppress_end = [] {
      if (--g_seen.suppress == 0) psx_pgxp_set_active(1);
      return g_seen.suppress;
    };
    h.pgxp_invalidate_all = [] { g_seen.invalidations++; };
    psx_hooks_set_geometry(&h);
    psx_pgxp_set_active(1);
    gte_geometry_correction_set(1);
  }
  void TearDown() override {
    gte_geometry_correction_set(0);
    psx_pgxp_set_active(0);
    psx_hooks_set_geometry(&saved_);
  }
};

// RTPS of V0 = (vx, vy, depth) with RT = identity, H = depth (one screen pixel per unit),
// the screen offset (ofx, ofy) in 16.16: the packed SXY2 and the context after it.
uint32_t project(int32_t vx, int32_t vy, uint32_t depth, int32_t ofx = 0, int32_t ofy = 0, CPUState *out = nullptr,
                 uint32_t command = gte_cmd(CMD_RTPS)) {
  CPUState cpu = gte_test_cpu();
  gte_test_load(cpu, {{RT11RT12, 0x1000}, {RT22RT23, 0x1000}, {RT33, 0x1000}, {VXY0, gte_pair(vx, vy)},
                      {VZ0, depth}, {H, depth}, {OFX, (uint32_t)ofx}, {OFY, (uint32_t)ofy}});
  gte_execute(&cpu, command);
  if (out) *out = cpu;
  return gte_read_data(&cpu, SXY2);
}

uint32_t stats_of(int which) {
  uint32_t v[4] = {};
  gte_geometry_correction_stats(&v[0], &v[1], &v[2], &v[3]);
  return v[which];
}

}  // namespace

TEST_F(GtePrecision, CacheRecordsLooksUpAndMisses) {
  // x = 100 + 0.25 screen pixels: the offset carries the fraction.
  const uint32_t sxy = project(100, 40, 500, 0x4000, 0x8000);
  ASSERT_EQ(sxy, gte_pair(100, 40));
  int32_t x = 0, y = 0;
  ASSERT_EQ(gte_geometry_correction_lookup(sxy, &x, &y), 1);
  EXPECT_EQ(x, 100 * 65536 + 0x4000);
  EXPECT_EQ(y, 40 * 65536 + 0x8000);
  EXPECT_EQ(gte_geometry_correction_lookup_probe(sxy, nullptr, nullptr), 1);
  EXPECT_EQ(stats_of(0), 1u) << "the probe counts nothing";
  EXPECT_EQ(stats_of(1), 1u);

  // Another vertex on the same pixel at another sub-pixel position: ambiguous.
  ASSERT_EQ(project(100, 40, 500, 0x6000, 0x8000), sxy);
  EXPECT_EQ(gte_geometry_correction_lookup(sxy, &x, &y), 0);
  EXPECT_EQ(stats_of(3), 1u);
  // After an invalidation the entry still holds data but is stale.
  const uint32_t other = project(-300, 20, 500, 0x1000, 0);
  gte_precision_timeline_invalidate();
  EXPECT_EQ(g_seen.invalidations, 1);
  EXPECT_EQ(gte_geometry_correction_lookup(other, &x, &y), 0);
  EXPECT_EQ(stats_of(2), 1u);

  // A vertex clamped at the right edge (SX 1023) is not recorded; a lookup there still
  // reads the entry.
  const uint32_t edge = project(3000, 60, 500);
  ASSERT_EQ(edge & 0xFFFF, 1023u);
  const uint32_t lookups = stats_of(0);
  EXPECT_EQ(gte_geometry_correction_lookup(edge, &x, &y), 0);
  EXPECT_EQ(stats_of(0), lookups + 1);
  EXPECT_EQ(gte_geometry_correction_lookup(gte_pair(1024, 0), &x, &y), 0) << "outside the cache";
  EXPECT_EQ(stats_of(0), lookups + 1);
  EXPECT_EQ(g_seen.pushes, 4) << "precise geometry had every vertex";
}

// A rollback after 20,000 changed entries (the log has grown past its first 16,384
// records) puts every one back, the overwritten one with its earlier position, and the
// generation returns to the one of the begin.
TEST_F(GtePrecision, RollbackPutsBackEveryEntryChangedInside) {
  const uint32_t kept = project(10, 10, 500, 0x2000, 0);
  gte_precision_timeline_invalidate();  // `kept` stale...
  const uint32_t before = project(12, 10, 500, 0x3000, 0);
  const uint32_t generation = gte_precision_generation();
  gte_precision_checkpoint_begin();
  for (int i = 0; i < 20000; i++) project(-1000 + (i % 200) * 10, -500 + (i / 200) * 10, 500, 0x1000, 0);
  gte_precision_timeline_invalidate();  // ...and inside the pass, `before` too...
  EXPECT_EQ(project(12, 10, 500, 0x5000, 0), before);  // ...then overwritten
  int32_t x = 0;
  EXPECT_EQ(gte_geometry_correction_lookup(before, &x, nullptr), 1);
  EXPECT_EQ(x, 12 * 65536 + 0x5000);
  gte_precision_checkpoint_rollback();
  EXPECT_EQ(gte_precision_generation(), generation);
  EXPECT_EQ(gte_geometry_correction_lookup(before, &x, nullptr), 1);
  EXPECT_EQ(x, 12 * 65536 + 0x3000) << "the entry as it was at the begin";
  EXPECT_EQ(gte_geometry_correction_lookup(kept, &x, nullptr), 0) << "stale before the pass, stale after it";
  for (int i = 0; i < 20000; i += 997)
    EXPECT_EQ(gte_geometry_correction_lookup(gte_pair(-1000 + (i % 200) * 10, -500 + (i / 200) * 10), &x, nullptr), 0)
        << "entry " << i << " was not there before the pass";
  // Nested levels: only the outermost acts.
  gte_precision_checkpoint_begin();
  gte_precision_checkpoint_begin();
  const uint32_t inner = project(30, 30, 500, 0x1000, 0);
  gte_precision_checkpoint_rollback();
  EXPECT_EQ(gte_geometry_correction_lookup(inner, &x, nullptr), 1) << "the inner rollback changes nothing";
  gte_precision_checkpoint_rollback();
  EXPECT_EQ(gte_geometry_correction_lookup(inner, &x, nullptr), 0);
}

// In the sandbox RTPS computes as ever but hands nothing over and records nothing;
// precise geometry is suppressed while it is open.
TEST_F(GtePrecision, SandboxLeavesOnlyTheRegisters) {
  CPUState plain, boxed;
  const uint32_t sxy = project(200, 80, 500, 0x4000, 0, &plain);
  const int pushes = g_seen.pushes;
  gte_precision_timeline_invalidate();
  ASSERT_EQ(gte_replay_side_effects_begin(), 1);
  EXPECT_EQ(gte_replay_side_effects_begin(), 0) << "one at a time";
  EXPECT_EQ(g_pgxp.active, 0);
  EXPECT_EQ(project(200, 80, 500, 0x4000, 0, &boxed), sxy);
  EXPECT_TRUE(gte_replay_sandbox_open());
  gte_replay_side_effects_end();
  EXPECT_EQ(g_pgxp.active, 1);
  EXPECT_EQ(g_seen.pushes, pushes);
  EXPECT_EQ(gte_geometry_correction_lookup(sxy, nullptr, nullptr), 0) << "nothing recorded";
  for (int r = 0; r < 32; r++) {
    EXPECT_EQ(boxed.gte_data[r], plain.gte_data[r]) << "data register " << r;
    EXPECT_EQ(boxed.gte_ctrl[r], plain.gte_ctrl[r]) << "control register " << r;
  }
}

// Inside a speculative window lookups answer none, nothing is recorded, and an
// invalidation waits for the outermost end.
TEST_F(GtePrecision, SpeculativeWindowDefersAndRecordsNothing) {
  const uint32_t sxy = project(-40, 90, 500, 0x4000, 0);
  const uint32_t generation = gte_precision_generation();
  gte_precision_speculative_begin();
  gte_precision_speculative_begin();
  EXPECT_EQ(g_seen.suppress, 2);
  EXPECT_EQ(gte_geometry_correction_lookup(sxy, nullptr, nullptr), 0);
  const uint32_t inside = project(60, 90, 500, 0x4000, 0);
  gte_precision_timeline_invalidate();
  EXPECT_EQ(gte_precision_generation(), generation) << "deferred";
  gte_precision_speculative_end();
  EXPECT_EQ(gte_precision_generation(), generation);
  gte_precision_speculative_end();
  EXPECT_EQ(g_seen.suppress, 0);
  EXPECT_EQ(gte_precision_generation(), generation + 1) << "at the outermost end";
  EXPECT_EQ(gte_geometry_correction_lookup(inside, nullptr, nullptr), 0);
  gte_precision_speculative_end();  // unbalanced: ignored
  EXPECT_EQ(g_seen.suppress, 0);
}

// RTPS with sf = 1 and lm = 0 hands precise geometry the vertex's homogeneous screen
// position: x = depth * OFX + H * MAC1, y likewise, w = depth, and H / 2.
TEST_F(GtePrecision, ProjectionRecordOfRtps) {
  CPUState cpu;
  project(100, -30, 400, 160 << 16, 120 << 16, &cpu);
  ASSERT_EQ(g_seen.projections, 1);
  EXPECT_FLOAT_EQ(g_seen.projection[2], 400.0f);
  EXPECT_FLOAT_EQ(g_seen.projection[0], 400.0f * 160 + 400.0f * 100);
  EXPECT_FLOAT_EQ(g_seen.projection[1], 400.0f * 120 + 400.0f * -30);
  EXPECT_FLOAT_EQ(g_seen.projection[3], 200.0f);
  EXPECT_FLOAT_EQ(g_seen.projection[0] / g_seen.projection[2], (float)(int16_t)gte_read_data(&cpu, SXY2));
  project(100, -30, 400, 0, 0, nullptr, gte_cmd(CMD_RTPS, 1, 1));
  project(100, -30, 400, 0, 0, nullptr, gte_cmd(CMD_RTPS, 0, 0));
  EXPECT_EQ(g_seen.projections, 1) << "lm = 1 or sf = 0: no record";
}
