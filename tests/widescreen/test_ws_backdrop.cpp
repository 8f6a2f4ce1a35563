// Backdrop verdicts, the backdrop value rewrite and the widescreen diagnostics: a 4:3
// picture of textured rectangles raises a verdict and a second one confirms it, one that
// covers the margins raises none; the adaptive margin; a retained scene's held decision;
// the exact UI and ring fragments;
// the census CSV and its dump before any recording.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "runtime/core/dirty_ram_tracking.h"
#include "runtime/core/hooks.h"
#include "runtime/core/machine.h"
#include "runtime/core/memory.h"
#include "runtime/gpu/gpu.h"
#include "runtime/gpu/gpu_hooks.h"
#include "runtime/gpu/gr_backend.h"
#include "runtime/widescreen/widescreen.h"
#include "runtime/widescreen/widescreen_prepass.h"
#include "runtime/widescreen/ws_backdrop.h"
#include "runtime/widescreen/gpu_ws_census.h"
#include "runtime/widescreen/ws_columns.h"
#include "runtime/widescreen/ws_cull.h"
#include "runtime/widescreen/ws_diag.h"
#include "runtime/widescreen/ws_view.h"
#include "tests/support/test_support.h"
#include "tests/widescreen/ws_display_test.h"

namespace {

class WsBackdrop : public WsDisplayTest {
 protected:
  void SetUp() override {
    WsDisplayTest::SetUp();
    widescreen_install();
    ws_backdrop_reset();
    widescreen_prepass_ui_reset();
    gpu_ws_set_full_2d(1);
    gpu_ws_configure(16, 9, 0, 0, 2);
  }
  void TearDown() override {
    WsDisplayTest::TearDown();
    gpu_ws_set_auto_hooks(0, 0);
    ws_backdrop_set_margin(0);
    ws_backdrop_reset();
  }
  // One frame: textured 64 x 64 tiles over [x0, x1) x [0, 256), then a triangle.
  static void frame(uint32_t f, int x0, int x1) {
    psx_machine_frame_set(f);
    for (int y = 0; y < 256; y += 64)
      for (int x = x0; x < x1; x += 64)
        for (uint32_t w : {0x64808080u, (uint32_t)(x & 0xFFFF) | (uint32_t)y << 16, 0u, 64u | 64u << 16})
          gpu_write_gp0(w);
    for (uint32_t w : {0x20000000u, 0u, 4u, 4u << 16}) gpu_write_gp0(w);
  }
};

}  // namespace

TEST_F(WsBackdrop, AFourByThreePictureRaisesAVerdictAndASecondConfirmsIt) {
  ASSERT_EQ(ws_nw_configured_offset(), 53);
  frame(100, 0, 320);
  WsBackdropVerdict v{};
  ws_backdrop_verdict(&v);
  EXPECT_EQ(v.centre_pct, 100);
  EXPECT_EQ(v.verdict, 1);
  EXPECT_EQ(v.left_pct, 0);
  EXPECT_EQ(v.fresh, 0) << "not yet confirmed";
  frame(103, 0, 320);
  ws_backdrop_verdict(&v);
  EXPECT_EQ(v.verdicts, 2u);
  EXPECT_EQ(v.fresh, 1);
  EXPECT_EQ(v.rects, 20u);
  // A picture that also covers the margins raises none.
  frame(200, -64, 384);
  ws_backdrop_verdict(&v);
  EXPECT_EQ(v.verdict, 0);
  EXPECT_EQ(v.left_pct, 100);
  EXPECT_EQ(v.right_pct, 100);
  EXPECT_EQ(v.min_x, -64);
}

// A 2D game (no full-2D switch; its gameplay state says widescreen applies) is shown at
// 4:3 until polygons overhang the 4:3 edges two frames running; a confirmed verdict of a
// 4:3 picture then sends it back to 4:3.
TEST_F(WsBackdrop, OverhangGoesWideAndAConfirmedVerdictReturnsTo43) {
  constexpr uint32_t kState = 0x80110000u;
  const int32_t playing = 7;
  psx_write_word(kState, 7);
  gpu_ws_set_full_2d(0);
  gpu_ws_set_gameplay_state_gate(kState, &playing, 1);
  psx_machine_frame_set(10);
  EXPECT_EQ(gpu_ws_present_native_43(), 1);
  for (uint32_t f : {10u, 11u}) {
    psx_machine_frame_set(f);
    for (int i = 0; i < 4; i++)
      for (uint32_t w : {0x20000000u, (uint32_t)(-40 & 0xFFFF), 10u, 10u << 16}) gpu_write_gp0(w);
  }
  EXPECT_EQ(ws_overhang_prev(), 4u);
  EXPECT_EQ(gpu_ws_present_native_43(), 0) << "a sustained overhang shows the margins";
  frame(12, 0, 320);
  EXPECT_EQ(gpu_ws_present_native_43(), 0) << "one verdict is not enough";
  frame(14, 0, 320);
  EXPECT_EQ(ws_backdrop_verdict_fresh(), 1);
  EXPECT_EQ(gpu_ws_present_native_43(), 1) << "the confirmed 4:3 picture";
  gpu_ws_set_gameplay_state_gate(0, nullptr, 0);
}

TEST_F(WsBackdrop, AdaptiveMarginMovesAnUpperBoundByTheScaledExtent) {
  EXPECT_EQ(psx_ws_backdrop_value(1000, 1, 100), 1000) << "automatic backdrop hooks off";
  gpu_ws_set_auto_hooks(0, 1);
  ws_backdrop_set_adaptive_preload();
  EXPECT_EQ(psx_ws_backdrop_value(1000, 1, 100), 1017);
  EXPECT_EQ(psx_ws_backdrop_value(1000, 0, -100), 983);
  EXPECT_EQ(psx_ws_backdrop_value(0x7FF0, 1, 100), 0x7FFF);
  ws_backdrop_set_margin(-1);
  EXPECT_EQ(psx_ws_backdrop_value(5, 0, 9), 0);
  ws_backdrop_set_margin(10);
  EXPECT_EQ(psx_ws_backdrop_value(5, 1, 9), 15);
  EXPECT_EQ(ws_backdrop_ring_seq(), 5u) << "every rewrite made is logged";
}

TEST_F(WsBackdrop, RingFragmentListsTheNewest512OldestFirst) {
  for (int i = 0; i < 600; i++) psx_ws_backdrop_ring_note(0x80010000u + 4 * i, 1, i, -1, 2, 3, 4, 5, 0x100, 0x200);
  std::vector<char> buf(1 << 20);
  const size_t n = psx_ws_backdrop_ring_json(buf.data(), buf.size());
  const std::string s(buf.data(), n);
  EXPECT_EQ(s.rfind("\"seq\":600,\"n\":512,\"ents\":[{\"f\":", 0), 0u) << s.substr(0, 60);
  EXPECT_NE(s.find("\"pc\":\"80010160\",\"k\":1,\"wc\":88,\"o\":-1,\"fin\":2,\"ext\":3,\"cam\":4,\"cnt\":5,"
                   "\"base\":\"00000100\",\"dl\":\"00000200\"}"),
            std::string::npos)
      << "event 88 first";
  EXPECT_EQ(s.find("\"wc\":87,"), std::string::npos);
  EXPECT_NE(s.find("\"wc\":599,"), std::string::npos);
  EXPECT_EQ(s.back(), ']');
  char small[300];
  const size_t m = psx_ws_backdrop_ring_json(small, sizeof small);
  EXPECT_LT(m, sizeof small);
  EXPECT_EQ(std::string(small, m).back(), ']');
}

TEST_F(WsBackdrop, UiFragmentHasTheFixedMembersAndEmptyListsWhenShort) {
  std::vector<char> buf(4096);
  const std::string s(buf.data(), psx_ws_ui_groups_json(buf.data(), buf.size()));
  EXPECT_EQ(s,
            "\"active\":0,\"squash\":0,\"dense\":0,\"rank\":-1,\"disp_x\":0,\"disp_w\":320,\"join_gap\":24,"
            "\"rejected\":{\"opcode\":0,\"not_axis\":0,\"degenerate\":0,\"too_big\":0,\"cap\":0,\"rank\":0,"
            "\"stale\":0},\"stale_why\":[0,0,0,0,0],\"stale_addr\":\"0x00000000\",\"backing_panels\":0,"
            "\"enclosed_parts\":0,\"n\":0,\"rank_dropped\":[],\"items\":[]");
  char tiny[40];
  const size_t n = psx_ws_ui_groups_json(tiny, sizeof tiny);
  EXPECT_LT(n, sizeof tiny) << "never past the end";
}

// With widescreen off and nothing watching the packets, the GPU is handed no gate to call;
// each switch that needs one brings it back, and the census records through it.
TEST_F(WsBackdrop, PacketGateIsInstalledOnlyWhileSomethingWatchesThePackets) {
  const auto gate = [] { return gpu_widescreen_hooks().packet_gate != nullptr; };
  gpu_ws_set_view_anchor(0, 0, 0, 0);
  ws_view_bg2d_set_host_arena(0, 0);
  ws_view_set_mod_arena(0, 0);
  gpu_ws_census_set(0);
  EXPECT_TRUE(gate()) << "widescreen on";
  gpu_ws_configure(4, 3, 0, 0, 0);
  EXPECT_FALSE(gate()) << "nothing to do per packet";
  widescreen_install();
  EXPECT_FALSE(gate()) << "the same after a fresh install";

  ASSERT_EQ(gpu_ws_census_set(1), 1);
  EXPECT_TRUE(gate()) << "census";
  const uint64_t before = gpu_ws_census_seq();
  gpu_set_gp0_source(0x00100004);
  for (uint32_t w : {0x60112233u, 7u << 16, 10u | 10u << 16}) gpu_write_gp0(w);
  EXPECT_EQ(gpu_ws_census_seq(), before + 1) << "the census saw the packet with widescreen off";
  gpu_ws_census_set(0);
  EXPECT_FALSE(gate());

  gpu_ws_set_view_anchor(0x80100000u, 0x80100002u, 0x80100004u, 0x80100006u);
  EXPECT_TRUE(gate()) << "camera";
  gpu_ws_set_view_anchor(0, 0, 0, 0);
  EXPECT_FALSE(gate());
  ws_view_bg2d_set_host_arena(0x80110000u, 64);
  EXPECT_TRUE(gate()) << "arena";
  ws_view_bg2d_set_host_arena(0, 0);
  EXPECT_FALSE(gate());
  gpu_ws_configure(16, 9, 0, 0, 2);
  EXPECT_TRUE(gate()) << "native wide";
}

TEST_F(WsBackdrop, CensusDumpsNothingBeforeRecordingThenTheRowsAsCsv) {
  TempDir dir;
  const std::string path = dir.file("census.csv");
  if (gpu_ws_census_seq() == 0) {
    EXPECT_EQ(gpu_ws_census_dump(0, 1000, path.c_str()), 0);
    EXPECT_FALSE(std::filesystem::exists(path)) << "no file";
  }
  // The census reads the camera from the scratchpad, which earlier tests may have left set.
  psx_write_half(0x1F800176, 0);
  psx_write_half(0x1F800186, 0);
  ASSERT_EQ(gpu_ws_census_set(1), 1);
  const uint64_t before = gpu_ws_census_seq();
  psx_machine_frame_set(4242);
  gpu_set_gp0_source(0x00100004);
  for (uint32_t w : {0x60112233u, (uint32_t)(-5 & 0xFFFF) | 7u << 16, 10u | 10u << 16}) gpu_write_gp0(w);
  gpu_ws_census_set(0);
  EXPECT_EQ(gpu_ws_census_seq(), before + 1);
  EXPECT_EQ(gpu_ws_census_dump(4242, 4242, path.c_str()), 1);
  std::ifstream in(path);
  std::stringstream text;
  text << in.rdbuf();
  EXPECT_EQ(text.str(),
            "frame,src_addr,cam_x,cam_y,x,y,xmin,xmax,base_x,opcode,tagged\n"
            "4242,0x00100004,0,0,-5,7,-5,-5,0,0x60,0\n");
  EXPECT_EQ(gpu_ws_census_dump(0, 1, "/nonexistent-dir/x.csv"), -1);
}

// A layer of the tile-map engine at x 40, pages 0-3, with a map of tile indexes and
// tiles whose first texel row encodes the tile: the refill writes the native columns
// and the widened ones, and the check then finds every native cell as the maps say.
TEST_F(WsBackdrop, ColumnRefillWritesTheWidenedColumnsFromTheTileMaps) {
  constexpr uint32_t kLayers = 0x80120000u, kRing = 0x80121000u, kMapSize = 0x80122000u, kStride = 0x80122010u;
  constexpr uint32_t kMap = 0x80123000u, kTiles = 0x80124000u;
  gpu_ws_bg2d_configure(kLayers, kRing, kMapSize, kStride, 64, 1, 84, 1000);
  for (uint32_t a = kLayers; a < kLayers + 84; a += 4) psx_write_word(a, 0);
  psx_write_half(kLayers + 10, 40);    // x
  psx_write_half(kLayers + 14, 0);     // y
  psx_write_byte(kLayers + 77, 0);     // first page
  psx_write_byte(kLayers + 78, 3);     // last page
  psx_write_byte(kLayers + 82, 0x80);  // active, no parent
  psx_write_byte(kMapSize, 64);
  psx_write_half(kStride, 0);
  for (uint32_t i = 0; i < 64 * 20; i++) psx_write_byte(kMap + i, (uint8_t)(i % 7));
  for (uint32_t t = 0; t < 7; t++)
    for (uint32_t x = 0; x < 16; x++) psx_write_half(kTiles + t * 512 + 2 * x, 0x100 * (t + 1) + x);
  psx_write_word(0x1F800004, kMap);
  psx_write_word(0x1F800008, kTiles);
  psx_machine_frame_set(77);
  EXPECT_EQ(psx_ws_vxq6_bg_cols(21), 21u + 4 + 4) << "53 columns of reveal: four more each side";
  EXPECT_EQ(psx_ws_vxq6_bg_startcol(2), (2u - 4) & 63);
  EXPECT_EQ(psx_ws_bg2d_stream_right(100), 164);
  EXPECT_EQ(gpu_ws_vxq6_refill_cols(), 21u + 4 + 2) << "columns left of x 0 are cleared, not filled";
  uint32_t bad = 99;
  EXPECT_EQ(gpu_ws_vxq6_validate(&bad), 21u * 18);
  EXPECT_EQ(bad, 0u);
  psx_write_half(kRing + 2 * (40 / 16), 0xDEAD);
  gpu_ws_vxq6_validate(&bad);
  EXPECT_EQ(bad, 1u);
  gpu_ws_configure(4, 3, 0, 0, 0);
  EXPECT_EQ(psx_ws_vxq6_bg_cols(21), 21u) << "the identity at 4:3";
}

// A backdrop's stored x widens with the picture: about the centre by 426/320 in native
// wide, by the squash in projection mode, not at all at 4:3.
TEST_F(WsBackdrop, BackdropXStretchesAboutTheCentreWithThePicture) {
  struct Case {
    int num, den, mode;
    int16_t x;
    int32_t widened;
  };
  const Case cases[] = {
      {16, 9, 2, 0, -53},  {16, 9, 2, 320, 373}, {16, 9, 2, 160, 160}, {16, 9, 2, 100, 80},
      {16, 9, 1, 0, 40},   {16, 9, 1, 300, 265}, {4, 3, 0, 0, 0},       {4, 3, 0, -16, -16},
  };
  for (const Case &c : cases) {
    gpu_ws_configure(c.num, c.den, 0, 0, c.mode);
    EXPECT_EQ(psx_ws_backdrop_x(c.x), c.widened) << c.mode << " " << c.x;
  }
}

// The debug match gate classes what its rule matches as backdrop and counts it; the
// counts are latched once per presented frame.
TEST_F(WsBackdrop, DebugGateClassesItsMatchesAsBackdrop) {
  // The primitive is drawn with the gate off, then a frame starts: only the checks below
  // count, whatever hooks an earlier test left on the drawing path.
  for (uint32_t w : {0x28000000u, 0u, 8u, 8u << 16, 8u | 8u << 16}) gpu_write_gp0(w);
  psx_ws_dbg_gate_frame_snapshot();
  ws_backdrop_set_dbg_gate(7, 0, 0, 0);
  EXPECT_EQ(psx_ws_prim_in_backdrop(), 1) << "mode 7: everything";
  ws_backdrop_set_dbg_gate(6, 0, 0, 0);
  EXPECT_EQ(psx_ws_prim_in_backdrop(), 0) << "mode 6: textured only";
  ws_backdrop_set_dbg_gate(8, 0, 0, 0);
  EXPECT_EQ(psx_ws_prim_in_backdrop(), 1) << "mode 8: untextured";
  psx_ws_dbg_gate_frame_snapshot();
  WsDbgGate g{};
  ws_backdrop_get_dbg_gate(&g);
  EXPECT_EQ(g.mode, 8);
  EXPECT_EQ(g.matched, 2u);
  psx_ws_dbg_gate_frame_snapshot();
  ws_backdrop_get_dbg_gate(&g);
  EXPECT_EQ(g.matched, 0u) << "a frame without matches";
  ws_backdrop_set_dbg_gate(0, 0, 0, 0);
}

// A backdrop x site installs the interpreter's store slot, which widens the half an SH
// there stores (the upper half of the register is left alone) and nothing elsewhere.
TEST_F(WsBackdrop, BackdropXSitesRewriteTheStoredHalf) {
  const uint32_t sites[] = {0x8013F200};
  ASSERT_EQ(psx_ws_set_backdrop_sites(sites, 1), 1);
  ASSERT_NE(psx_hooks_cull().store, nullptr);
  const uint32_t sh = 0xA4850000;  // sh a1, 0(a0)
  EXPECT_EQ(psx_hooks_cull().store(0x0013F200, sh, 0xABCD0000u), 0xABCDFFCBu) << "x 0 becomes -53 at 16:9";
  EXPECT_EQ(psx_hooks_cull().store(0x8013F204, sh, 0), 0u) << "not a site";
  EXPECT_EQ(psx_ws_is_backdrop_site(0xA013F200), 1);
  psx_ws_set_backdrop_sites(nullptr, 0);
  EXPECT_EQ(psx_ws_is_backdrop_site(0x8013F200), 0);
}

namespace {
int s_retained_answer = 0;
int retained_scene() { return s_retained_answer; }
}  // namespace

// A retained scene keeps the decision it was first shown with while it answers 1, and
// while it answers 2 as long as the display base stays the latched one; video always
// shows at 4:3, with or without the predicate.
TEST_F(WsBackdrop, ARetainedSceneHoldsItsDecisionUntilTheDisplayBaseMoves) {
  constexpr uint32_t kState = 0x80110000u;
  const int32_t playing = 7;
  psx_write_word(kState, 0);
  psx_machine_frame_set(20);
  EXPECT_EQ(gpu_ws_present_native_43(), 0) << "full 2D: wide";
  psx_mod_set_retained_scene_predicate(retained_scene);
  s_retained_answer = 1;
  EXPECT_EQ(gpu_ws_present_native_43(), 0) << "held wide, base latched";
  gpu_ws_set_full_2d(0);
  gpu_ws_set_gameplay_state_gate(kState, &playing, 1);  // not playing: the frame's own decision is 4:3
  EXPECT_EQ(gpu_ws_present_native_43(), 0) << "still the held decision";
  s_retained_answer = 2;
  EXPECT_EQ(gpu_ws_present_native_43(), 0) << "same display base";
  gpu_write_gp1(0x05000000u | 320);  // the display base moves
  EXPECT_EQ(gpu_ws_present_native_43(), 1) << "a new base: the frame's own decision";
  s_retained_answer = 1;
  gpu_ws_set_gameplay_state_gate(0, nullptr, 0);
  gpu_ws_set_full_2d(1);  // the frame's own decision is wide again
  EXPECT_EQ(gpu_ws_present_native_43(), 1) << "held 4:3";
  s_retained_answer = 0;
  EXPECT_EQ(gpu_ws_present_native_43(), 0) << "no retained scene: wide again";
  gpu_write_gp1(0x08000011u);  // 24-bit colour: video
  psx_machine_frame_set(21);
  EXPECT_EQ(gpu_ws_present_native_43(), 1);
  psx_mod_set_retained_scene_predicate(nullptr);
  psx_machine_frame_set(22);
  EXPECT_EQ(gpu_ws_present_native_43(), 1) << "video without the predicate";
  gpu_write_gp1(0x08000001u);
  psx_machine_frame_set(23);
  EXPECT_EQ(gpu_ws_present_native_43(), 0);
}

namespace {

// The instructions of the game's backdrop arithmetic (register numbers as MIPS names them).
enum : uint32_t { kT0 = 8, kT1 = 9, kT2 = 10, kT3 = 11, kT4 = 12, kT5 = 13, kA0 = 4, kA1 = 5, kS1 = 17 };
uint32_t lui(uint32_t rt, uint32_t imm) { return 0x0Fu << 26 | rt << 16 | imm; }
uint32_t ori(uint32_t rt, uint32_t rs, uint32_t imm) { return 0x0Du << 26 | rs << 21 | rt << 16 | imm; }
uint32_t addiu(uint32_t rt, uint32_t rs, int imm) { return 0x09u << 26 | rs << 21 | rt << 16 | ((uint32_t)imm & 0xFFFF); }
uint32_t lh(uint32_t rt, uint32_t offset, uint32_t base) { return 0x21u << 26 | base << 21 | rt << 16 | offset; }
uint32_t mult(uint32_t rs, uint32_t rt) { return rs << 21 | rt << 16 | 0x18; }
uint32_t mfhi(uint32_t rd) { return rd << 11 | 0x10; }
uint32_t sra(uint32_t rd, uint32_t rt, uint32_t sa) { return rt << 16 | rd << 11 | sa << 6 | 3; }
uint32_t sll(uint32_t rd, uint32_t rt, uint32_t sa) { return rt << 16 | rd << 11 | sa << 6; }
uint32_t addu(uint32_t rd, uint32_t rs, uint32_t rt) { return rs << 21 | rt << 16 | rd << 11 | 0x21; }
uint32_t bgez(uint32_t rs, uint32_t offset) { return 1u << 26 | rs << 21 | 1u << 16 | offset; }
constexpr uint32_t kJal = 3u << 26 | 0x4000, kBeq = 4u << 26 | 2;

struct IdiomCase {
  const char *what;
  std::vector<uint32_t> words;
  std::vector<WsBackdropSite> sites;
};

}  // namespace

// The recognition finds the camera's scroll worked out with 0x66666667, MFHI and SRA 5, and
// the two bounds added to it: the larger immediate is the upper bound, the extent their
// difference; anything that breaks the proof of the constant or the camera finds nothing.
TEST_F(WsBackdrop, TheBackdropIdiomYieldsItsBoundsAndNothingElseDoes) {
  const std::vector<uint32_t> camera = {lui(kT0, 0x1F80), lh(kT1, 0x176, kT0)};
  const std::vector<uint32_t> constant = {lui(kT2, 0x6666), ori(kT2, kT2, 0x6667)};
  const std::vector<uint32_t> scroll = {mult(kT1, kT2), mfhi(kT3), sra(kT4, kT3, 5)};
  const std::vector<uint32_t> bounds = {addiu(kA0, kT4, -160), addiu(kA1, kT4, 160)};
  const std::vector<uint32_t> clamp = {addu(kT5, kT4, 0), sll(kT4, kT4, 16), bgez(kT4, 3), addiu(kT4, kT5, 0),
                                       addu(kT5, 0, 0), addiu(kT4, kT5, 0)};
  auto join = [](std::initializer_list<std::vector<uint32_t>> parts) {
    std::vector<uint32_t> w;
    for (const auto &p : parts) w.insert(w.end(), p.begin(), p.end());
    return w;
  };
  const uint32_t w0 = 0x3F200;
  const std::vector<IdiomCase> cases = {
      {"the idiom", join({camera, constant, scroll, bounds}), {{w0 + 28, 1, 320}, {w0 + 32, 2, 320}}},
      {"with the clamp of a negative scroll", join({camera, constant, scroll, clamp, bounds}),
       {{w0 + 52, 1, 320}, {w0 + 56, 2, 320}}},
      {"operands the other way", join({camera, constant, {mult(kT2, kT1)}, {scroll[1], scroll[2]}, bounds}),
       {{w0 + 28, 1, 320}, {w0 + 32, 2, 320}}},
      {"a copy is a bound of 0", join({camera, constant, scroll, {addu(kA0, kT4, 0), addiu(kA1, kT4, 100)}}),
       {{w0 + 28, 1, 100}, {w0 + 32, 2, 100}}},
      {"another constant", join({camera, {lui(kT2, 0x6666), ori(kT2, kT2, 0x6668)}, scroll, bounds}), {}},
      {"another scratchpad word", join({{lui(kT0, 0x1F80), lh(kT1, 0x174, kT0)}, constant, scroll, bounds}), {}},
      {"a branch before the shift", join({camera, constant, {scroll[0], scroll[1], kBeq, scroll[2]}, bounds}), {}},
      {"a call between the constant and its use", join({camera, constant, {kJal, 0}, scroll, bounds}), {}},
      {"a call keeps an s register", join({{lui(kS1, 0x6666), ori(kS1, kS1, 0x6667), kJal, 0}, camera,
                                            {mult(kT1, kS1)}, {scroll[1], scroll[2]}, bounds}),
       {{w0 + 36, 1, 320}, {w0 + 40, 2, 320}}},
      {"equal immediates", join({camera, constant, scroll, {addiu(kA0, kT4, 8), addiu(kA1, kT4, 8)}}), {}},
  };
  for (const IdiomCase &c : cases) {
    WsBackdropSite out[32];
    const int n = ws_backdrop_scan(c.words.data(), (int)c.words.size(), w0, out);
    ASSERT_EQ(n, (int)c.sites.size()) << c.what;
    for (int i = 0; i < n; i++) {
      EXPECT_EQ(out[i].address, c.sites[i].address) << c.what << " " << i;
      EXPECT_EQ(out[i].kind, c.sites[i].kind) << c.what << " " << i;
      EXPECT_EQ(out[i].param, c.sites[i].param) << c.what << " " << i;
    }
  }
}

// The constant's proof follows LUI, ORI, ADDIU and moves within its budget of steps.
TEST_F(WsBackdrop, TheConstantProofFollowsItsChainWithinItsBudget) {
  const uint32_t w[] = {lui(kT0, 0x1234), ori(kT0, kT0, 0x5678), addiu(kT0, kT0, 1), addu(kT1, kT0, 0), 0};
  uint32_t v = 0;
  ASSERT_EQ(psx_ws_bd_constant(w, 5, 4, 0, kT1, 4, &v), 1);
  EXPECT_EQ(v, 0x12345679u);
  EXPECT_EQ(psx_ws_bd_constant(w, 5, 4, 0, kT1, 3, &v), 0) << "four steps";
  EXPECT_EQ(psx_ws_bd_constant(w, 5, 4, 2, kT1, 4, &v), 0) << "the LUI below the window's lower bound";
  EXPECT_EQ(psx_ws_bd_constant(w, 5, 4, 0, 0, 0, &v), 1);
  EXPECT_EQ(v, 0u) << "register 0";
}

// The cull record's answer to which instructions may be sites (the interpreter runs only
// blocks holding one with the hooks): the automatic backdrop's bounds count only in
// native-wide mode, and configuring another mode installs the record anew, so the blocks
// ask again.
TEST_F(WsBackdrop, TheAutomaticBackdropsBoundsAreSitesOnlyInNativeWideMode) {
  const std::vector<uint32_t> words = {lui(kT0, 0x1F80),         lh(kT1, 0x176, kT0),     lui(kT2, 0x6666),
                                       ori(kT2, kT2, 0x6667),    mult(kT1, kT2),          mfhi(kT3),
                                       sra(kT4, kT3, 5),         addiu(kA0, kT4, -160),   addiu(kA1, kT4, 160)};
  const uint32_t at = 0x8003F200;
  for (size_t i = 0; i < words.size(); i++) psx_host_write_word(at + 4 * (uint32_t)i, words[i]);
  dirty_ram_mark_executable_range(at & 0x1FFFFFFF, 4 * (uint32_t)words.size());
  gpu_ws_set_auto_hooks(0, 1);
  const PsxCullHooks &cull = psx_hooks_cull();
  ASSERT_NE(cull.site, nullptr);
  const auto bound_is_site = [&] { return cull.site(at + 28, words[7]) && cull.site(at + 32, words[8]); };
  EXPECT_TRUE(bound_is_site()) << "native-wide";
  EXPECT_EQ(cull.site(at + 24, words[6]), 0) << "the shift is no site";
  for (const int mode : {0, 2}) {
    SCOPED_TRACE(mode);
    const uint32_t generation = psx_hooks_cull_generation();
    gpu_ws_configure(16, 9, 0, 0, mode);
    EXPECT_NE(psx_hooks_cull_generation(), generation) << "the blocks ask again";
    EXPECT_EQ(bound_is_site(), mode == 2);
  }
}
