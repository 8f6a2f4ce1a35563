// GTE projection controls: display-aspect and field-of-view scales, the widescreen
// far-depth and dome rules with their statistics and probe, the camera pose and view
// offset, the projection override, the projection command hook and the fov_scale reader.
#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <vector>

#include "runtime/config/projection_scale.h"
#include "runtime/core/gte_precision.h"
#include "runtime/core/gte_projection.h"
#include "runtime/core/hooks.h"
#include "runtime/core/machine.h"
#include "tests/gte/gte_test_util.h"
#include "tests/support/test_support.h"

namespace {

void reset_projection_controls() {
  const PsxRenderPose none = {};
  gte_render_pose_set(&none);
  gte_set_display_aspect(0, 0);
  gte_set_fov_scale(1, 1);
  gte_ws_set_suppress(0);
  gte_ws_set_far_threshold(900);
  gte_ws_set_dome_expand(0, 0, 0);
  gte_ws_configure_dome_sites(nullptr, 0);
  gte_dome_probe(0, 4000);
  gte_ws_get_sz_stats(nullptr, nullptr, nullptr, nullptr);
  g_psx_projection_command = nullptr;
}

class GteProjection : public testing::Test {
 protected:
  void SetUp() override { reset_projection_controls(); }
  void TearDown() override { reset_projection_controls(); }
};

struct Projected {
  int32_t sx, sy;
  uint32_t q;  // the quotient, read from MAC0 with DQA = 1
  uint32_t flag;
  CPUState cpu;
};

// RTPS of V0 = (vx, vy, depth) with RT = identity, sf = 1: SZ3 = depth.
Projected project(int32_t vx, int32_t vy, uint32_t depth, uint32_t h,
                  std::initializer_list<GteRegValue> extra = {}) {
  CPUState cpu = gte_test_cpu();
  gte_test_load(cpu, {{RT11RT12, 0x1000}, {RT22RT23, 0x1000}, {RT33, 0x1000}, {VXY0, gte_pair(vx, vy)},
                      {VZ0, depth}, {H, h}, {DQA, 1}});
  gte_test_load(cpu, extra);
  gte_execute(&cpu, gte_cmd(CMD_RTPS));
  const uint32_t sxy = gte_read_data(&cpu, SXY2);
  return {static_cast<int16_t>(sxy & 0xFFFF), static_cast<int16_t>(sxy >> 16), gte_read_data(&cpu, MAC0),
          gte_read_ctrl(&cpu, FLAG - kC), cpu};
}

// Screen X of IR1 * q scaled by num/den (truncating toward zero), then >> 16.
int32_t scaled_sx(int32_t ir1, uint32_t q, int64_t num, int64_t den) {
  return static_cast<int32_t>((int64_t{ir1} * q * num / den) >> 16);
}

TEST_F(GteProjection, DisplayAspectSetsTheHorizontalScale) {
  const Projected plain = project(0x100, 0x80, 0x100, 0x100);
  EXPECT_EQ(plain.sx, 0x100);
  EXPECT_EQ(gte_set_display_aspect(16, 9), 4);  // 3/4
  const Projected wide = project(0x100, 0x80, 0x100, 0x100);
  EXPECT_EQ(wide.sx, 0xC0);
  EXPECT_EQ(wide.sy, 0x80);
  EXPECT_EQ(gte_set_display_aspect(-300, 9), 0);  // back to 1/1
  EXPECT_EQ(project(-0x100, 0x80, 0x100, 0x100).sx, -0x100);
  EXPECT_EQ(gte_set_display_aspect(16, 10), 6);  // 40/48 = 5/6
  EXPECT_EQ(project(-0x100, 0x80, 0x100, 0x100).sx, scaled_sx(-0x100, 0x10000, 5, 6));
  EXPECT_EQ(gte_set_display_aspect(4, 3), 1);
  EXPECT_EQ(project(0x100, 0x80, 0x100, 0x100).sx, 0x100);
  EXPECT_EQ(gte_set_display_aspect(0, 9), 0);
  EXPECT_EQ(gte_set_display_aspect(16, 0), 1);
}

TEST_F(GteProjection, FieldOfViewScalesH) {
  EXPECT_EQ(gte_set_fov_scale(1000, 2000), 1);
  EXPECT_EQ(gte_effective_h(1), 1u);  // never 0 while H is not
  EXPECT_EQ(gte_effective_h(0), 0u);
  EXPECT_EQ(gte_effective_h(0x200), 0x100u);
  // H = 0x200 at depth 0x100 projects like H = 0x100: q = 1.0.
  EXPECT_EQ(project(0x40, 0, 0x100, 0x200).q, 0x10000u);
  gte_set_fov_scale(2000, 1000);
  EXPECT_EQ(gte_effective_h(0x9000), 0xFFFFu);
  EXPECT_EQ(gte_effective_h(0x100), 0x200u);
  gte_set_fov_scale(0, 5);
  EXPECT_EQ(gte_effective_h(0x1234), 0x1234u);
  gte_set_fov_scale(7, -1);
  EXPECT_EQ(gte_effective_h(0x1234), 0x1234u);
}

TEST_F(GteProjection, SuppressionLeavesFarGeometryUncompressed) {
  const Projected near_plain = project(0x300, 0, 899, 899);
  gte_set_display_aspect(16, 9);
  EXPECT_EQ(gte_ws_set_suppress(1), 1);
  const Projected near_wide = project(0x300, 0, 899, 899);
  EXPECT_EQ(near_wide.sx, scaled_sx(0x300, near_plain.q, 3, 4));
  // Exactly at the threshold: not compressed, counted as far, and the unarmed dome
  // rule leaves X alone.
  const Projected far = project(0x300, 0, 900, 900);
  EXPECT_EQ(far.sx, scaled_sx(0x300, far.q, 1, 1));
  int32_t mn = -1, mx = -1;
  uint32_t count = 0, far_count = 0;
  gte_ws_get_sz_stats(&mn, &mx, &count, &far_count);
  EXPECT_EQ(mn, 899);
  EXPECT_EQ(mx, 900);
  EXPECT_EQ(count, 2u);
  EXPECT_EQ(far_count, 1u);
  gte_ws_get_sz_stats(&mn, &mx, &count, &far_count);  // reading resets them
  EXPECT_EQ(mn, 0);
  EXPECT_EQ(mx, 0);
  EXPECT_EQ(count, 0u);
  EXPECT_EQ(far_count, 0u);
  gte_ws_set_far_threshold(2000);
  EXPECT_EQ(gte_ws_get_far_threshold(), 2000);
  EXPECT_EQ(project(0x300, 0, 900, 900).sx, scaled_sx(0x300, far.q, 3, 4));
}

TEST_F(GteProjection, DomeRuleExpandsFarVertices) {
  EXPECT_EQ(gte_ws_set_dome_expand(1, 4, 3), 1);  // not wider than 4:3: 1/1
  EXPECT_EQ(gte_ws_set_dome_expand(1, 16, 9), 48);  // 48/36, kept unreduced
  // Not wide (1/1): the dome rule decides and counts.
  const Projected far = project(0x200, 0, 1000, 1000);
  EXPECT_EQ(far.sx, scaled_sx(0x200, far.q, 48, 36));
  const Projected near = project(0x200, 0, 500, 500);
  EXPECT_EQ(near.sx, scaled_sx(0x200, near.q, 1, 1));
  uint32_t count = 0, far_count = 0;
  gte_ws_get_sz_stats(nullptr, nullptr, &count, &far_count);
  EXPECT_EQ(count, 2u);
  EXPECT_EQ(far_count, 1u);
  // Suppression with compression: far vertices take the dome ratio, counted once.
  gte_set_display_aspect(16, 9);
  gte_ws_set_suppress(1);
  EXPECT_EQ(project(0x200, 0, 1000, 1000).sx, scaled_sx(0x200, far.q, 48, 36));
  EXPECT_EQ(project(0x200, 0, 500, 500).sx, scaled_sx(0x200, near.q, 3, 4));
  gte_ws_get_sz_stats(nullptr, nullptr, &count, &far_count);
  EXPECT_EQ(count, 2u);
  EXPECT_EQ(far_count, 1u);
  // Switched off: compression only.
  gte_ws_set_dome_expand(0, 16, 9);
  EXPECT_EQ(project(0x200, 0, 1000, 1000).sx, scaled_sx(0x200, far.q, 1, 1));
}

TEST_F(GteProjection, ListedDomeSiteTakesTheDomeRuleDirectly) {
  gte_set_display_aspect(16, 9);
  gte_ws_set_dome_expand(1, 16, 9);
  const uint32_t sites[] = {0x80001000, 0xBFFFFFF8};  // stored as 29-bit addresses
  gte_ws_configure_dome_sites(sites, 2);
  const Projected near = project(0x200, 0, 500, 500);
  EXPECT_EQ(near.sx, scaled_sx(0x200, near.q, 1, 1));  // not compressed
  const Projected far = project(0x200, 0, 1000, 1000);
  EXPECT_EQ(far.sx, scaled_sx(0x200, far.q, 48, 36));
  const uint32_t other[] = {0x80001000};
  gte_ws_configure_dome_sites(other, 1);
  EXPECT_EQ(project(0x200, 0, 500, 500).sx, scaled_sx(0x200, near.q, 3, 4));
}

TEST_F(GteProjection, DomeProbeRecordsDeepProjections) {
  gte_dome_probe(1, 1000);
  project(0x10, 0, 1200, 0x100);
  project(0x10, 0, 1500, 0x100);
  project(0x10, 0, 999, 0x100);
  uint32_t sites[4], counts[4], largest[4];
  ASSERT_EQ(gte_dome_probe_dump(sites, counts, largest, 4), 1);
  EXPECT_EQ(sites[0], 0u);
  EXPECT_EQ(counts[0], 2u);
  EXPECT_EQ(largest[0], 1500u);
  EXPECT_EQ(gte_dome_probe_dump(sites, counts, largest, 0), 0);
  gte_dome_probe(1, 0);  // switching on clears; a threshold of 0 keeps 1000
  project(0x10, 0, 999, 0x100);
  EXPECT_EQ(gte_dome_probe_dump(sites, counts, largest, 4), 0);
  gte_dome_probe(0, 0);
  project(0x10, 0, 3000, 0x100);
  EXPECT_EQ(gte_dome_probe_dump(sites, counts, largest, 4), 0);
}

PsxRenderPose pose(std::initializer_list<int32_t> rotation, int32_t vx, int32_t vy, int32_t vz) {
  PsxRenderPose p = {};
  p.size = sizeof p;
  int k = 0;
  for (int32_t r : rotation) p.rotation[k++] = r;
  p.view_x = vx;
  p.view_y = vy;
  p.view_z = vz;
  return p;
}

TEST_F(GteProjection, PoseWithoutRotationOffsetsTheTranslation) {
  const PsxRenderPose identity = pose({4096, 0, 0, 0, 4096, 0, 0, 0, 4096}, 5, 0, -3);
  gte_render_pose_set(&identity);
  Projected p = project(0x10, 0x20, 0x100, 0);
  EXPECT_EQ(gte_read_data(&p.cpu, MAC1), 0x15u);
  EXPECT_EQ(gte_read_data(&p.cpu, MAC2), 0x20u);
  EXPECT_EQ(gte_read_data(&p.cpu, MAC3), 0xFDu);
}

TEST_F(GteProjection, RotatedPoseMapsTheSumsThenOffsets) {
  const PsxRenderPose swap_xy = pose({0, 4096, 0, 4096, 0, 0, 0, 0, 4096}, 5, 0, 0);
  gte_render_pose_set(&swap_xy);
  Projected p = project(0x10, 0x20, 0x100, 0);
  EXPECT_EQ(gte_read_data(&p.cpu, MAC1), 0x25u);
  EXPECT_EQ(gte_read_data(&p.cpu, MAC2), 0x10u);
  EXPECT_EQ(gte_read_data(&p.cpu, MAC3), 0x100u);
  // A record of size 0 does not rotate, but its view offset is in force.
  PsxRenderPose unsized = swap_xy;
  unsized.size = 0;
  gte_render_pose_set(&unsized);
  p = project(0x10, 0x20, 0x100, 0);
  EXPECT_EQ(gte_read_data(&p.cpu, MAC1), 0x15u);
  EXPECT_EQ(gte_read_data(&p.cpu, MAC2), 0x20u);
}

TEST_F(GteProjection, ViewOffsetSetterAndGetters) {
  const PsxRenderPose swap_xy = pose({0, 4096, 0, 4096, 0, 0, 0, 0, 4096}, 1, 2, 3);
  gte_render_pose_set(&swap_xy);
  const PsxRenderViewOffset view = {-7, 8, 9};
  gte_render_view_set(&view);
  PsxRenderViewOffset got = {};
  gte_render_view_get(&got);
  EXPECT_EQ(got.x, -7);
  EXPECT_EQ(got.y, 8);
  EXPECT_EQ(got.z, 9);
  PsxRenderPose stored = {};
  gte_render_pose_get(&stored);
  EXPECT_EQ(stored.view_x, -7);
  EXPECT_EQ(stored.view_z, 9);
  EXPECT_EQ(stored.rotation[1], 4096);
  // The rotation stays active: I' = H1 + view_x.
  Projected p = project(0x10, 0x20, 0x100, 0);
  EXPECT_EQ(static_cast<int32_t>(gte_read_data(&p.cpu, MAC1)), 0x20 - 7);
  gte_render_pose_set(nullptr);  // ignored
  gte_render_view_get(nullptr);
  gte_render_view_get(&got);
  EXPECT_EQ(got.x, -7);
}

TEST_F(GteProjection, OverrideReplacesTheScreenPosition) {
  PsxRenderPose o = pose({4096, 0, 0, 0, 4096, 0, 0, 0, 4096}, 0, 0, 0);
  o.projection_mode = 1;
  o.scale_x = 0x20000;
  o.scale_y = 0x10000;
  o.offset_x = 10 << 16;
  gte_render_pose_set(&o);
  const std::initializer_list<GteRegValue> offsets = {{OFX, 100 << 16}, {OFY, 50 << 16}};
  Projected p = project(0x100, 0x80, 0x200, 0x100, offsets);
  EXPECT_EQ(p.sx, 111);
  EXPECT_EQ(p.sy, 50);
  o.projection_divisor = 0x200;  // times Hs / divisor
  gte_render_pose_set(&o);
  p = project(0x100, 0x80, 0x200, 0x100, offsets);
  EXPECT_EQ(p.sx, 110);
  EXPECT_EQ(p.sy, 50);
  // The native division still runs: its overflow bit stays.
  p = project(0x100, 0x80, 0x200, 0x1000, offsets);
  EXPECT_EQ(p.flag & (1u << 17), 1u << 17);
  EXPECT_EQ(p.sx, 118);  // Hs / divisor = 8
  EXPECT_EQ(p.sy, 52);
  // Without a depth the override does not apply.
  p = project(0x100, 0x80, 0, 0x100, offsets);
  EXPECT_EQ(p.sx, (0x100 * 0x1FFFF + (100 << 16)) >> 16);
}

int s_hook_calls = 0;
int hook_rewrite_rt(CPUState *cpu, uint32_t) {
  s_hook_calls++;
  cpu->gte_ctrl[0] = 0x2000;  // RT11 = 2.0
  return 1;
}
int hook_rewrite_rt_keep(CPUState *cpu, uint32_t command) {
  hook_rewrite_rt(cpu, command);
  return 0;
}

TEST_F(GteProjection, CommandHookMayRewriteAndRestoreRtTr) {
  g_psx_projection_command = hook_rewrite_rt;
  Projected p = project(0x10, 0, 0x100, 0);
  EXPECT_EQ(gte_read_data(&p.cpu, MAC1), 0x20u);   // projected with the hook's RT
  EXPECT_EQ(p.cpu.gte_ctrl[0], 0x1000u);          // and RT put back
  EXPECT_EQ(s_hook_calls, 1);
  g_psx_projection_command = hook_rewrite_rt_keep;
  p = project(0x10, 0, 0x100, 0);
  EXPECT_EQ(p.cpu.gte_ctrl[0], 0x2000u);
  gte_execute(&p.cpu, gte_mvmva_cmd(1, 0, 0, 0));  // not a projection: no call
  gte_execute(&p.cpu, gte_cmd(CMD_RTPT));
  EXPECT_EQ(s_hook_calls, 3);
}

std::vector<std::string> s_geometry_calls;

void geometry_note(const char *what, uint32_t a, uint32_t b = 0) {
  s_geometry_calls.push_back(std::string(what) + " " + std::to_string(a) + " " + std::to_string(b));
}

// What precise geometry and the widescreen layer learn from the GTE, in order: precise
// geometry only while it tracks.
TEST_F(GteProjection, GeometryHooksSeeWritesProjectionsAndCommandEnds) {
  PsxGeometryHooks hooks = {};
  hooks.pgxp_gte_reg_written = [](uint32_t reg, uint32_t value) { geometry_note("written", reg, value); };
  hooks.pgxp_gte_op_end = [](uint32_t command) { geometry_note("end", command); };
  hooks.pgxp_gte_mvmva = [](const GteMvmvaRecord *r) { geometry_note("mvmva", r->mx, r->v); };
  hooks.ws_note_gte_project = [](int count) { geometry_note("projected", (uint32_t)count); };
  psx_hooks_set_geometry(&hooks);
  s_geometry_calls.clear();
  CPUState cpu = gte_test_cpu();
  gte_write_data(&cpu, IR1, 5);  // tracking off: only the projection count is told
  gte_execute(&cpu, gte_cmd(CMD_RTPS));
  psx_pgxp_set_active(1);  // as precise geometry sets it while it tracks
  gte_write_data(&cpu, IR1, 5);
  gte_write_data(&cpu, SXY1, 0x00100020);
  gte_execute(&cpu, gte_cmd(CMD_RTPT));
  gte_execute(&cpu, gte_mvmva_cmd(1, 1, 2, 0));
  psx_hooks_set_geometry(nullptr);
  gte_execute(&cpu, gte_cmd(CMD_RTPS));  // nothing installed: nothing told
  psx_pgxp_set_active(0);
  EXPECT_EQ(s_geometry_calls, (std::vector<std::string>{"projected 1 0", "written 9 5", "written 13 1048608",
                                                        "projected 3 0", "end 48 0", "mvmva 1 2", "end 18 0"}));
}

// ---- [video] fov_scale ----

struct FovCase {
  const char *toml;
  double expected;
  const char *message;  // expected text on standard error, or null for none
};

TEST(GteFovScaleConfig, ReadsAndChecksTheKey) {
  const FovCase cases[] = {
      {"[video]\nfov_scale = 8\n", 8.0, nullptr},
      {"[video]\nfov_scale = 1.25\n", 1.25, nullptr},
      {"[video]\nfov_scale = 2\n", 2.0, nullptr},
      {"[runtime]\nx = 1\n", 1.0, nullptr},
      {"[video]\ncrt_filter = true\n", 1.0, nullptr},
      {"[video]\nfov_scale = 8.0001\n", 1.0, "(must be > 0 and <= 8)"},
      {"[video]\nfov_scale = 0\n", 1.0, "(must be > 0 and <= 8)"},
      {"[video]\nfov_scale = -1\n", 1.0, "(must be > 0 and <= 8)"},
      {"[video]\nfov_scale = nan\n", 1.0, "(must be > 0 and <= 8)"},
      {"[video]\nfov_scale = inf\n", 1.0, "(must be > 0 and <= 8)"},
      {"[video]\nfov_scale = \"wide\"\n", 1.0, "(must be a number)"},
      {"[video]\nfov_scale = true\n", 1.0, "(must be a number)"},
      {"video = 5\n", 1.0, "fov_scale ignored ("},
      {"[video\nfov_scale = 2\n", 1.0, "fov_scale ignored ("},
  };
  TempDir dir;
  for (const FovCase &c : cases) {
    SCOPED_TRACE(c.toml);
    const std::string path = dir.file("game.toml");
    std::ofstream(path, std::ios::trunc) << c.toml;
    testing::internal::CaptureStderr();
    const double got = psx_projection_scale_load_config(path);
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_EQ(got, c.expected);
    if (c.message) {
      EXPECT_NE(err.find(c.message), std::string::npos) << err;
      EXPECT_EQ(err.rfind("psxvarn: [video] fov_scale ignored (", 0), 0u) << err;
      EXPECT_NE(err.find("); using 1.0 (faithful)\n"), std::string::npos) << err;
      EXPECT_EQ(err.find('\n'), err.size() - 1) << "one line: " << err;
    } else {
      EXPECT_EQ(err, "");
    }
  }
}

TEST(GteFovScaleConfig, UnreadableFilesFallBackWithAMessage) {
  TempDir dir;
  for (const std::string &path : {dir.file("missing.toml"), dir.path()}) {
    testing::internal::CaptureStderr();
    EXPECT_EQ(psx_projection_scale_load_config(path), 1.0);
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_EQ(err.rfind("psxvarn: [video] fov_scale ignored (", 0), 0u) << err;
  }
}

}  // namespace

// The frame-generation map: each RTPS notes which model vertex, called from where and
// under which camera, landed at its screen position; a lookup there finds it for four
// frames. Two vertices at one position are both kept, a third makes it ambiguous.
TEST(GteFgSources, NotesEachProjectionWhereItLanded) {
  struct Off {
    ~Off() { gte_fg_source_set(0); }
  } off;
  const uint32_t frame = psx_machine_frame();
  gte_fg_source_set(1);
  ASSERT_EQ(gte_fg_source_enabled(), 1);
  // Camera: translated by (10, -20, 400) from the model, no rotation; H 200.
  auto project_at = [](int16_t vx, int16_t vy, int16_t vz, uint32_t ra) {
    CPUState cpu = gte_test_cpu();
    cpu.gpr[31] = ra;
    gte_test_load(cpu, {{RT11RT12, 0x1000}, {RT22RT23, 0x1000}, {RT33, 0x1000}, {TRX, 10}, {TRY, (uint32_t)-20},
                        {TRZ, 400}, {H, 200}, {VXY0, gte_pair(vx, vy)}, {VZ0, (uint16_t)vz}});
    gte_execute(&cpu, gte_cmd(CMD_RTPS));
    return gte_read_data(&cpu, SXY2);
  };
  const uint32_t sxy = project_at(100, 40, 0, 0x80012344u);
  GteFgSource out[2] = {};
  ASSERT_EQ(gte_fg_source_lookup(sxy, out), 1);
  EXPECT_EQ(out[0].site, 0x00012344u);
  EXPECT_NE(out[0].key, 0u);
  EXPECT_EQ(out[0].x, 110);
  EXPECT_EQ(out[0].y, 20);
  EXPECT_EQ(out[0].z, 400);
  EXPECT_EQ(out[0].h, 200u);
  const uint32_t key = out[0].key;
  // The same model vertex from the same site has the same key in a later frame.
  psx_machine_frame_set(frame + 1);
  EXPECT_EQ(project_at(100, 40, 0, 0x80012344u), sxy);
  ASSERT_EQ(gte_fg_source_lookup(sxy, out), 1);
  EXPECT_EQ(out[0].key, key);
  // Another vertex far in depth landing on the same pixel is the second record; a third
  // makes the position ambiguous.
  EXPECT_EQ(project_at(210, 60, 400, 0x80012344u), sxy);
  EXPECT_EQ(gte_fg_source_lookup(sxy, out), 2);
  EXPECT_EQ(project_at(320, 80, 800, 0x80012344u), sxy);
  EXPECT_EQ(gte_fg_source_lookup(sxy, out), 0) << "ambiguous";
  // Older than four frames: gone.
  const uint32_t other = project_at(-50, 10, 0, 0x80012000u);
  EXPECT_EQ(gte_fg_source_lookup(other, out), 1);
  psx_machine_frame_set(frame + 6);
  EXPECT_EQ(gte_fg_source_lookup(other, out), 0);
  EXPECT_EQ(gte_fg_source_lookup(0x7FFF7FFFu, out), 0) << "outside the map";
  psx_machine_frame_set(frame);
  gte_fg_source_set(0);
  EXPECT_EQ(gte_fg_source_enabled(), 0);
  EXPECT_EQ(gte_fg_source_lookup(other, out), 0);
}
