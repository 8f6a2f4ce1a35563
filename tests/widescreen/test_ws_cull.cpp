// Widescreen modes and cull sites: the ratio, margin, offset and presented width each mode
// derives from the aspect, the guards and the override; the sorted site lists; the value
// rewrites at the margin of 16:9 (and their identity without one); the view cone's
// hysteresis and queue guard; the automatic recognition, rescanned when code changes; and
// the NCLIP branches that take the precise winding where the GTE clamped a vertex.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "runtime/core/dirty_ram_tracking.h"
#include "runtime/core/gte.h"
#include "runtime/core/gte_precision.h"
#include "runtime/core/gte_projection.h"
#include "runtime/core/memory.h"
#include "runtime/gpu/gpu.h"
#include "runtime/widescreen/pgxp.h"
#include "runtime/widescreen/widescreen.h"
#include "runtime/widescreen/ws_cull.h"

namespace {

class WsCull : public ::testing::Test {
 protected:
  void SetUp() override {
    gpu_write_gp1(0x08000001);  // a 320-column display
    reset();
  }
  void TearDown() override { reset(); }
  static void reset() {
    gpu_ws_configure(4, 3, 0, 0, 0);
    gpu_ws_set_full_2d(0);
    gpu_ws_set_margin_override(-1);
    gpu_ws_set_cull_guard_pixels(0);
    gpu_ws_set_activation_guard_pixels(0);
    gpu_ws_set_gameplay_state_gate(0, nullptr, 0);
    gpu_ws_set_local_view_only(0);
    gpu_ws_set_explicit_cull_sites(nullptr, 0, nullptr, 0, nullptr, 0);
    gpu_ws_set_bias_lower_cull_sites(nullptr, 0);
    gpu_ws_set_masked_reject_sites(nullptr, 0);
    gpu_ws_set_aspect_cone(nullptr, 0, WsAspectCone{});
    gpu_ws_set_auto_hooks(0, 0);
    psx_mod_set_native_wide_nclip_sites(nullptr, nullptr, 0);
    gpu_ws_set_precise_nclip(0);
  }
  // Widescreen eligible (full 2D) in `mode` at num:den.
  static void wide(int mode, int num, int den) {
    gpu_ws_set_full_2d(1);
    gpu_ws_configure(num, den, 0, 0, mode);
  }
};

}  // namespace

TEST_F(WsCull, ModesDeriveRatioMarginOffsetAndPresentedWidth) {
  struct Case {
    int mode, num, den, xnum, xden, margin, offset, present_w;
  } cases[] = {
      {1, 4, 3, 1, 1, 0, 0, 320},   {1, 16, 9, 3, 4, 53, 0, 320}, {1, 21, 9, 4, 7, 120, 0, 320},
      {2, 16, 9, 1, 1, 53, 53, 426}, {2, 4, 3, 1, 1, 0, 0, 320},   {0, 16, 9, 1, 1, 0, 0, 320},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(testing::Message() << "mode " << c.mode << " " << c.num << ":" << c.den);
    wide(c.mode, c.num, c.den);
    int xnum = 0, xden = 0;
    widescreen_ratio(&xnum, &xden);
    EXPECT_EQ(xnum, c.xnum);
    EXPECT_EQ(xden, c.xden);
    EXPECT_EQ(psx_ws_x_margin(), c.margin);
    EXPECT_EQ(ws_nw_configured_offset(), c.offset);
    EXPECT_EQ(ws_nw_present_width(), c.present_w);
    EXPECT_EQ(ws_nw_extra(), c.present_w - 320);
  }
  // Guards add to the margin; the override replaces it; 0 disables it, -1 restores it.
  wide(1, 16, 9);
  gpu_ws_set_cull_guard_pixels(10);
  gpu_ws_set_activation_guard_pixels(5);
  EXPECT_EQ(psx_ws_x_margin(), 63);
  EXPECT_EQ(psx_ws_activation_margin(), 68);
  gpu_ws_set_cull_guard_pixels(999);  // clamped to 256
  EXPECT_EQ(psx_ws_x_margin(), 53 + 256);
  gpu_ws_set_margin_override(0);
  EXPECT_EQ(psx_ws_x_margin(), 0);
  EXPECT_EQ(psx_ws_activation_margin(), 0);
  EXPECT_EQ(psx_ws_cull_bltz((uint32_t)-10), 1u) << "the plain BLTZ";
  gpu_ws_set_margin_override(-1);
  EXPECT_EQ(psx_ws_x_margin(), 53 + 256);
  gpu_ws_set_local_view_only(1);
  EXPECT_EQ(psx_ws_x_margin(), 0) << "outside a local-view scope";
}

// Precise NCLIP has the CPU tracked only while the mode, the aspect or the override can
// give the picture margins: at 4:3 the winding it keeps would decide nothing.
TEST_F(WsCull, PreciseNclipTracksOnlyWhereThePictureCanHaveMargins) {
  pgxp_install();
  struct Case {
    int mode, num, den, override_margin, nclip, tracked;
  } cases[] = {
      {2, 16, 9, -1, 1, 1}, {2, 4, 3, -1, 1, 0}, {1, 16, 9, -1, 1, 1}, {1, 4, 3, -1, 1, 0},
      {0, 16, 9, -1, 1, 0}, {2, 4, 3, 20, 1, 1}, {2, 4, 3, 0, 1, 0},   {2, 16, 9, -1, 0, 0},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(testing::Message() << "mode " << c.mode << " " << c.num << ":" << c.den << " override "
                                    << c.override_margin << " nclip " << c.nclip);
    gpu_ws_set_precise_nclip(c.nclip);
    wide(c.mode, c.num, c.den);
    gpu_ws_set_margin_override(c.override_margin);
    EXPECT_EQ(pgxp_active(), c.tracked);
    reset();
    EXPECT_EQ(pgxp_active(), 0);
  }
}

TEST_F(WsCull, AGameplayGateThatMatchesNoValueHoldsThePictureAt43) {
  const uint32_t gate = 0x80001F00;
  const int32_t values[] = {3, 7};
  psx_host_write_word(gate, 5);
  gpu_ws_set_gte_game_mode(1);
  gpu_ws_configure(16, 9, 0, 0, 1);
  gpu_ws_set_gameplay_state_gate(gate, values, 2);
  for (int i = 0; i < 4; i++) psx_ws_note_gte_project(3);  // 3D activity
  EXPECT_EQ(ws_game_mode(), 0);
  EXPECT_EQ(gpu_ws_present_native_43(), 1);
  EXPECT_EQ(psx_ws_x_margin(), 0);
  psx_host_write_word(gate, 7);
  EXPECT_EQ(ws_game_mode(), 1);
  EXPECT_EQ(gpu_ws_present_native_43(), 0);
  EXPECT_EQ(psx_ws_x_margin(), 53);
  gpu_ws_set_gte_game_mode(0);
}

TEST_F(WsCull, SiteListsAreSortedPhysicalAndCapped) {
  const uint32_t aliases[] = {0x80012340, 0xA0012340, 0x00012340, 0x80012300};
  EXPECT_EQ(gpu_ws_set_explicit_cull_sites(nullptr, 0, nullptr, 0, aliases, 4), 2);
  EXPECT_EQ(psx_ws_is_cull_range_site(0x00012340), 1);
  EXPECT_EQ(psx_ws_is_cull_range_site(0xA0012300), 1);
  EXPECT_EQ(psx_ws_is_cull_range_site(0x80012344), 0);
  const uint32_t descending[] = {0x80030000, 0x80020000, 0x80010000};
  EXPECT_EQ(gpu_ws_set_bias_lower_cull_sites(descending, 3), 3);
  for (uint32_t a : descending) EXPECT_EQ(psx_ws_is_cull_bias_lower_site(a), 1);
  std::vector<uint32_t> many;
  for (uint32_t i = 0; i < 300; i++) many.push_back(0x80100000 + (299 - i) * 4);
  testing::internal::CaptureStderr();
  EXPECT_EQ(gpu_ws_set_explicit_cull_sites(many.data(), 300, nullptr, 0, nullptr, 0), 0);
  const std::string err = testing::internal::GetCapturedStderr();
  EXPECT_EQ(err,
            "[widescreen] bias_sites: 300 sites exceed the interpreter cap of 256; sites past the cap stay vanilla in "
            "interpreted code\n");
  EXPECT_EQ(psx_ws_is_cull_bias_site(many[0]), 1);
  EXPECT_EQ(psx_ws_is_cull_bias_site(many[255]), 1);
  EXPECT_EQ(psx_ws_is_cull_bias_site(many[256]), 0) << "past the cap";
}

TEST_F(WsCull, RewritesAtTheMarginOf16By9) {
  wide(2, 16, 9);
  ASSERT_EQ(psx_ws_x_margin(), 53);
  EXPECT_EQ(psx_ws_cull_scale(1000, 160), 1331);
  EXPECT_EQ(psx_ws_cull_scale(2000000000, 160), INT32_MAX) << "saturates";
  EXPECT_EQ(psx_ws_cull_scale(-2000000000, 160), INT32_MIN);
  EXPECT_EQ(psx_ws_cull_scale(1000, 0), 1000);
  EXPECT_EQ(psx_ws_widen_angle_q12(512, 53), 604);
  EXPECT_EQ(psx_ws_widen_angle_q12(0, 53), 0);
  EXPECT_EQ(psx_ws_widen_angle_q12(2000, 53), 1023);
  EXPECT_EQ(psx_ws_widen_angle_q12(512, 0), 512);
  EXPECT_EQ(psx_ws_depth_bound(-5), -7) << "halves away from zero";
  EXPECT_EQ(psx_ws_depth_bound(300), 400);
  EXPECT_EQ(psx_ws_plane_nx(4000), 3000);
  EXPECT_EQ(psx_ws_cull_bltz((uint32_t)-53), 0u);
  EXPECT_EQ(psx_ws_cull_bltz((uint32_t)-54), 1u);
  EXPECT_EQ(psx_ws_cull_bgez((uint32_t)-53), 1u);
  EXPECT_EQ(psx_ws_cull_lui_hi(0xFF60), 0xFF2B0000u);  // -160 - 53
  EXPECT_EQ(psx_ws_cull_slti(372, 320), 1u);
  EXPECT_EQ(psx_ws_cull_slti(373, 320), 0u);
  EXPECT_EQ(psx_ws_cull_sltiu((uint32_t)-53, 320), 1u);
  EXPECT_EQ(psx_ws_cull_sltiu(373, 320), 0u);
  EXPECT_EQ(psx_ws_cull_vxrange((uint32_t)-31, 0x2C820140), 1u);
  EXPECT_EQ(psx_ws_cull_vxrange((uint32_t)-54, 0x2C820140), 0u);
  EXPECT_EQ(psx_ws_screen_x_bound(-160), -213);
  EXPECT_EQ(psx_ws_screen_x_bound(0), 0);
  EXPECT_EQ(psx_ws_player_x_bound(320), 426);
  EXPECT_EQ(psx_ws_clip_edge_x(0, 320), -53);
  EXPECT_EQ(psx_ws_clip_edge_x(320, 320), 373);
  EXPECT_EQ(psx_ws_clip_edge_x(100, 320), 100);
  EXPECT_EQ(psx_ws_xclip_bound(5), 0x7FFFFFFF);
  EXPECT_EQ(psx_ws_masked_reject(0x6, 0x1), 0u);
  EXPECT_EQ(psx_ws_cull_keep_result(1, 0), 0u);
  // Without a margin each is the plain instruction.
  gpu_ws_set_margin_override(0);
  EXPECT_EQ(psx_ws_cull_scale(1000, 160), 1000);
  EXPECT_EQ(psx_ws_depth_bound(-5), -5);
  EXPECT_EQ(psx_ws_screen_x_bound(-160), -160);
  EXPECT_EQ(psx_ws_cull_lui_hi(0xFF60), 0xFF600000u);
  EXPECT_EQ(psx_ws_xclip_bound(5), 5);
  EXPECT_EQ(psx_ws_masked_reject(0x6, 0x1), 1u);
  EXPECT_EQ(psx_ws_cull_keep_result(1, 0), 1u);
  EXPECT_EQ(psx_ws_cull_vxrange((uint32_t)-31, 0x2C820140), 0u) << "the 16-bit range test keeps its formula";
}

TEST_F(WsCull, AMaskedRejectSiteWhoseWordChangedNoLongerMatches) {
  wide(2, 16, 9);
  const uint32_t pc = 0x80002000, word = 0x14400003;  // bne v0, zero
  psx_host_write_word(pc, word);
  const WsMaskedRejectSite site = {pc, word, 0x1};
  gpu_ws_set_masked_reject_sites(&site, 1);
  EXPECT_EQ(psx_ws_masked_reject_site(pc, word, 0x6, 1), 0u);
  psx_host_write_word(pc, word + 1);
  EXPECT_EQ(psx_ws_masked_reject_site(pc, word, 0x6, 1), 1u);
}

TEST_F(WsCull, TheConeKeepsAVisibleObjectWithinItsHysteresisAndGuardsFullQueues) {
  wide(2, 16, 9);
  const uint32_t forward = 0x80003000, counter = 0x80003010, object = 0x80003100;
  psx_host_write_word(forward, 4096u << 16);  // forward (0, 4096, 0): depth along y
  psx_host_write_word(forward + 4, 0);
  psx_host_write_word(object, 5);  // type 5
  WsAspectConeSite site{0x80004000, 0, 724, 4, 5, 6, 7, 0};  // cos 45 degrees, no queue check
  WsAspectCone shared{forward, 0, 40, 0, {0, 0, 0}, {0, 0, 0}, {0, 0, 0}};
  gpu_ws_set_aspect_cone(&site, 1, shared);
  // At depth 1000 the 4:3 half-width is ~1000; the widened cone (margin 53) ~1331.
  EXPECT_EQ(psx_ws_aspect_cone_result(site.address, 1, object, 1200, 1000, 0), 0u) << "in the widened cone";
  EXPECT_EQ(psx_ws_aspect_cone_result(site.address, 1, object, 1400, 1000, 0), 0u)
      << "visible before: kept in the hysteresis band";
  EXPECT_EQ(psx_ws_aspect_cone_result(site.address, 1, object, 1600, 1000, 0), 1u) << "beyond the band";
  EXPECT_EQ(psx_ws_aspect_cone_result(site.address, 1, object, 1400, 1000, 0), 1u) << "not visible: no band";
  WsCullStats s{};
  ws_cull_stats(&s);
  EXPECT_EQ(s.cone[0], 4u);
  EXPECT_EQ(s.cone[5], 1u) << "one hysteresis keep";
  EXPECT_EQ(s.cone[6], 2u) << "two outside rejects";
  // A queue-checking site rejects an object in the guard band (inside the margin, outside
  // the margin less the cull guard) once its queue is full.
  gpu_ws_set_cull_guard_pixels(30);
  site.queue_check = 1;
  shared = WsAspectCone{forward, 0, 40, 2, {counter, 0, 0}, {10, 0, 0}, {1u << 5, 0, 0}};
  gpu_ws_set_aspect_cone(&site, 1, shared);
  psx_host_write_word(counter, 7);
  EXPECT_EQ(psx_ws_aspect_cone_result(site.address, 1, object, 1400, 1000, 0), 0u) << "7 < 10 - 2";
  psx_host_write_word(counter, 8);
  EXPECT_EQ(psx_ws_aspect_cone_result(site.address, 1, object, 1400, 1000, 0), 1u) << "8 >= 10 - 2";
  EXPECT_EQ(psx_ws_aspect_cone_result(site.address, 0, object, 1200, 1000, 0), 0u) << "the game keeps it";
  // Without a margin the game's result stands.
  gpu_ws_set_margin_override(0);
  EXPECT_EQ(psx_ws_aspect_cone_result(site.address, 1, object, 10, 1000, 0), 1u);
}

TEST_F(WsCull, AutomaticRecognitionIsRescannedWhenTheCodeChanges) {
  const uint32_t pc = 0x80005000;
  const uint32_t code[] = {0x28820140,   // slti v0, a0, 320
                           0x10400002,   // beqz v0
                           0x28A200E0,   // slti v0, a1, 224
                           0x03E00008};  // jr ra
  for (int i = 0; i < 4; i++) psx_host_write_word(pc + 4 * i, code[i]);
  dirty_ram_mark_executable_range(pc & 0x1FFFFFFF, sizeof code);
  gpu_ws_set_auto_hooks(1, 0);
  EXPECT_EQ(psx_ws_func_has_screen_cull(code, 4), 1);
  EXPECT_EQ(ws_cull_site(pc), 1);
  // The height compare replaced in place: the word at pc is unchanged, but the code write
  // steps the code generation and the cached verdict is dropped.
  psx_host_write_word(pc + 8, 0);
  dirty_ram_mark_executable_range((pc + 8) & 0x1FFFFFFF, 4);
  EXPECT_EQ(ws_cull_site(pc), 0);
  // A changed word at the site itself also forces a rescan.
  psx_host_write_word(pc + 8, code[2]);
  psx_host_write_word(pc, 0x28820141);  // slti v0, a0, 321
  EXPECT_EQ(ws_cull_site(pc), 1);
  // BLTZ followed by a screen-width compare.
  const uint32_t bltz[] = {0x04800003, 0x28820140};
  EXPECT_EQ(psx_ws_cull_bltz_at(bltz, 2, 0), 1);
  EXPECT_EQ(psx_ws_cull_bltz_at(bltz, 2, 1), 0);
}

// The GTE asks the widescreen layer whether the frame is shown at 4:3: projection mode
// compresses x by 3/4 at 16:9 only while the game is widescreen-eligible.
TEST_F(WsCull, TheGteCompressesOnlyWhileTheFrameIsShownWide) {
  pgxp_install();
  gte_set_display_aspect(16, 9);
  gpu_ws_configure(16, 9, 0, 0, 1);
  GteRatio applied{};
  EXPECT_EQ(gte_projection_scale_x(1000, 100, &applied), 1000) << "not eligible: held at 4:3";
  EXPECT_EQ(applied.num, applied.den);
  gpu_ws_set_full_2d(1);
  EXPECT_EQ(gte_projection_scale_x(1000, 100, &applied), 750);
  EXPECT_EQ(applied.num, 3u);
  EXPECT_EQ(applied.den, 4u);
  gte_set_display_aspect(4, 3);
}

namespace {

// NCLIP of the causeway's three points as the GTE leaves them: (200, 40), (3000, 500)
// clamped to (1023, 500) and (360, 100), each with its precise position; the native
// winding (-24220) and the precise one (+94400 pixels squared) disagree.
int32_t causeway_nclip() {
  PSXVarn::GTE::GTEState s{};
  s.H = 300;
  const int32_t pts[3][3] = {{200, 40, 200}, {3000, 500, 1023}, {360, 100, 360}};
  for (int k = 0; k < 3; k++) {
    s.SXY[k] = (uint32_t)(uint16_t)pts[k][2] | (uint32_t)pts[k][1] << 16;
    s.SZ[k + 1] = 1500;
    pgxp_gte_push_sxy(pts[k][0] * 65536, pts[k][1] * 65536, 1500, s.SXY[k]);
  }
  const int32_t native = 200 * (500 - 100) + 1023 * (100 - 40) + 360 * (40 - 500);
  gte_nclip_note(s, native);
  return native;
}

// An NCLIP of points the GTE did not clamp.
void plain_nclip() {
  PSXVarn::GTE::GTEState s{};
  s.H = 300;
  for (int k = 0; k < 3; k++) {
    s.SXY[k] = (uint32_t)(100 + 10 * k) | (uint32_t)(50 + 7 * k * k) << 16;
    s.SZ[k + 1] = 1500;
    pgxp_gte_push_sxy((100 + 10 * k) * 65536, (50 + 7 * k * k) * 65536, 1500, s.SXY[k]);
  }
  gte_nclip_note(s, 140);
}

}  // namespace

TEST_F(WsCull, NclipBranchesTakeThePreciseWindingOfClampedPoints) {
  pgxp_install();
  wide(2, 16, 9);
  gpu_ws_set_precise_nclip(1);
  pgxp_set_enabled(1);
  ASSERT_EQ(gpu_ws_precise_nclip_enabled(), 1);
  const int32_t native = causeway_nclip();
  int32_t sign = 0;
  ASSERT_EQ(gte_nclip_native_wide_sign(native, &sign), 1);
  EXPECT_EQ(sign, 1);
  EXPECT_EQ(gte_nclip_native_wide_sign(native + 1, &sign), 0) << "made for another result";
  // BLEZ, BGTZ, BLTZ, BGEZ on v0 and one site named by address alone.
  const uint32_t at[5] = {0x8013F10C, 0x8013F110, 0x8013F114, 0x8013F118, 0xA013F11C};
  const uint32_t words[5] = {0x18400003, 0x1C400003, 0x04400003, 0x04410003, 0};
  psx_mod_set_native_wide_nclip_sites(at, words, 5);
  struct Case {
    uint32_t pc, word, taken, expect;
  } cases[] = {
      {at[0], words[0], 1, 0}, {at[1], words[1], 0, 1}, {at[2], words[2], 1, 0}, {at[3], words[3], 0, 1},
      {0x8013F11C, 0x18400003, 1, 0},  // the BLEZ found at an address-only site
      {at[0], 0x18600003, 1, 1},       // another register: not the configured word
      {at[0] + 0x20, words[0], 1, 1},  // no site
      {at[4], 0x14400003, 1, 1},       // BNE is no NCLIP branch
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(testing::Message() << std::hex << c.pc << " " << c.word);
    EXPECT_EQ(psx_ws_nclip_branch(c.pc, c.word, (uint32_t)native, c.taken), c.expect);
  }
  EXPECT_EQ(gpu_ws_native_wide_nclip_rescues(), 5u);
  // A later NCLIP of unclamped points has no wide sign; a site marked "previous" asks the
  // one before it.
  plain_nclip();
  EXPECT_EQ(psx_ws_nclip_branch(at[0], words[0], (uint32_t)native, 1), 1u);
  EXPECT_EQ(psx_mod_set_native_wide_nclip_previous_site(at[0], words[0])[0], 1);
  EXPECT_EQ(psx_ws_nclip_branch(at[0], words[0], (uint32_t)native, 1), 0u);
  // A state load moves the precision timeline on: the signs were made in another one.
  CPUState loaded{};
  gte_canonicalize_cpu_state(&loaded);
  EXPECT_EQ(gte_nclip_native_wide_previous_sign(native, &sign), 0);
  EXPECT_EQ(psx_ws_nclip_branch(at[0], words[0], (uint32_t)native, 1), 1u);
  causeway_nclip();
  plain_nclip();
  // Without a margin (or at 4:3) the outcome stands.
  gpu_ws_set_margin_override(0);
  EXPECT_EQ(psx_ws_nclip_branch(at[0], words[0], (uint32_t)native, 1), 1u);
  gpu_ws_set_margin_override(-1);
  gpu_ws_set_precise_nclip(0);
  EXPECT_EQ(psx_ws_nclip_branch(at[0], words[0], (uint32_t)native, 1), 1u);
  // Precise hits and their disagreement with the native sign are counted.
  uint64_t hits = 0, fallbacks = 0, disagreements = 0;
  gte_nclip_precise_stats(&hits, &fallbacks, &disagreements);
  EXPECT_GE(hits, 2u);
  EXPECT_GE(disagreements, 1u);
  pgxp_set_enabled(0);
}

TEST_F(WsCull, NclipSitesMustBeNclipBranches) {
  const uint32_t at = 0x8013F10C, bne = 0x14400003;
  EXPECT_DEATH(psx_mod_set_native_wide_nclip_sites(&at, &bne, 1), "invalid native-wide NCLIP site");
  std::vector<uint32_t> many(257, at);
  EXPECT_DEATH(psx_mod_set_native_wide_nclip_sites(many.data(), nullptr, 257), "invalid native-wide NCLIP site");
  EXPECT_DEATH(psx_mod_set_native_wide_nclip_previous_site(at, 0), "is not configured");
}
