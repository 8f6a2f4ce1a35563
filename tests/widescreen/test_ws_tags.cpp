// Widescreen tags, the display-list pre-pass and the HUD transforms: the packet guard, a
// tag's life of three frames, home-slot eviction, the game's sprite tags, the pre-pass
// node cap and its stale reasons, grouping, and the transforms of the HUD examples at 16:9.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <vector>

#include "runtime/core/hooks.h"
#include "runtime/core/machine.h"
#include "runtime/core/memory.h"
#include "runtime/gpu/gpu.h"
#include "runtime/gpu/gpu_hooks.h"
#include "runtime/gpu/gr_backend.h"
#include "runtime/widescreen/widescreen.h"
#include "runtime/widescreen/widescreen_prepass.h"
#include "runtime/widescreen/ws_cull.h"
#include "runtime/widescreen/ws_hud.h"
#include "runtime/widescreen/ws_tags.h"
#include "tests/widescreen/ws_display_test.h"

namespace {

constexpr uint32_t kNode = 0x80100000u;

class WsTags : public WsDisplayTest {
 protected:
  void SetUp() override {
    WsDisplayTest::SetUp();
    ws_tags_reset();
    widescreen_prepass_ui_reset();
  }
  void TearDown() override {
    gpu_ws_set_auto_ui_squash(0);
    ws_hud_set_nw_corners(0);
    WsDisplayTest::TearDown();
    ws_tags_reset();
  }
  static void wide(int mode) {
    gpu_ws_set_full_2d(1);
    gpu_ws_configure(16, 9, 0, 0, mode);
  }
  // A node at `node` holding one packet; returns its command word's address.
  static uint32_t put(uint32_t node, const std::vector<uint32_t> &words, uint32_t next = 0xFFFFFF) {
    psx_write_word(node, (uint32_t)words.size() << 24 | next);
    for (size_t i = 0; i < words.size(); i++) psx_write_word(node + 4 + 4 * (uint32_t)i, words[i]);
    return node + 4;
  }
  // Executes the packet at `node` through GP0 as the DMA walk would.
  static void draw(uint32_t node) {
    const uint32_t n = psx_read_word(node) >> 24;
    for (uint32_t i = 0; i < n; i++) {
      gpu_set_gp0_source((node + 4 + 4 * i) & 0x1FFFFFFF);
      gpu_write_gp0(psx_read_word(node + 4 + 4 * i));
    }
  }
  static WsPacketGuard guard_of(uint32_t node) {
    uint32_t w[16];
    const int n = ws_hud_command_words(node + 4, w);
    return ws_prepass_packet_guard(w, (uint32_t)n);
  }
};

const std::vector<uint32_t> kRect = {0x60204060u, 300 | 20u << 16, 20 | 10u << 16};  // flat, x 300 y 20, 20x10
const std::vector<uint32_t> kTile = {0x64808080u, 0, 0x7A400000u, 64 | 64u << 16};   // textured 64x64

}  // namespace

TEST_F(WsTags, GuardFoldsTheWordsBytesAndTheCount) {
  EXPECT_EQ(ws_prepass_packet_guard(nullptr, 0).hash, kWsEmptyGuardHash);
  const uint32_t a[2] = {1, 2}, b[2] = {2, 1};
  EXPECT_NE(ws_prepass_packet_guard(a, 2).hash, ws_prepass_packet_guard(b, 2).hash);
  EXPECT_NE(ws_prepass_packet_guard(a, 1).hash, ws_prepass_packet_guard(a, 2).hash);
  EXPECT_EQ(ws_prepass_packet_guard(a, 2).count, 2u);
}

TEST_F(WsTags, AHudTagLivesThreeFramesAndAnswersMismatchWhenTheWordsChange) {
  wide(2);
  put(kNode, kRect);
  psx_machine_frame_set(1000);
  ws_tag_hud_prim(kNode, 5);
  const uint32_t k = mod_memory_gpu_packet_key(kNode + 4);
  ASSERT_NE(k, 0u);
  const WsPacketGuard g = guard_of(kNode);
  struct Case {
    int32_t frame;
    int result;
  } cases[] = {{1000, 1}, {1001, 1}, {1002, 1}, {1003, -1}, {999, -1}};
  for (const Case &c : cases) {
    int side = 0;
    EXPECT_EQ(ws_hud_anchor_lookup_result(WS_TAG_HUD, k, g, c.frame, &side), c.result) << c.frame;
    if (c.result == 1) {
      EXPECT_EQ(side, 1) << "the sign of 5";
    }
  }
  psx_write_word(kNode + 8, 301 | 20u << 16);
  EXPECT_EQ(ws_hud_anchor_lookup_result(WS_TAG_HUD, k, guard_of(kNode), 1001, nullptr), -2);
  EXPECT_EQ(ws_hud_anchor_lookup_result(WS_TAG_HUD, k + 0x4000, g, 1001, nullptr), 0);
  WsTagStats hud{};
  ws_tags_get_stats(&hud, nullptr);
  EXPECT_EQ(hud.tag_calls, 1u);
  EXPECT_EQ(hud.rejected, 0u);
}

TEST_F(WsTags, NinePacketsOnOneHomeSlotEvictTheFarthestStaleEntryElseTheHome) {
  wide(2);
  // Nodes 16 KiB apart share the home slot (key >> 2 & 0xFFF).
  auto node = [](int i) { return kNode + (uint32_t)i * 0x4000u; };
  for (int i = 0; i < 9; i++) put(node(i), kTile);
  psx_machine_frame_set(500);
  for (int i = 0; i < 8; i++) ws_tag_background_prim(node(i));
  const WsPacketGuard g = guard_of(node(0));
  auto found = [&](int i, int32_t f) {
    return ws_hud_anchor_lookup_result(WS_TAG_BACKGROUND, mod_memory_gpu_packet_key(node(i) + 4), g, f, nullptr);
  };
  ws_tag_background_prim(node(8));  // all current: the home slot goes
  EXPECT_EQ(found(8, 500), 1);
  EXPECT_EQ(found(0, 500), 0);
  for (int i = 1; i < 8; i++) EXPECT_EQ(found(i, 500), 1) << i;
  psx_machine_frame_set(510);
  for (int i = 1; i < 7; i++) ws_tag_background_prim(node(i));  // slot of node 7 (the farthest) is stale
  ws_tag_background_prim(node(0));
  EXPECT_EQ(found(0, 510), 1);
  EXPECT_EQ(found(7, 510), 0) << "the farthest stale entry was replaced";
  EXPECT_EQ(found(8, 510), -1) << "the home entry stays, stale";
}

TEST_F(WsTags, BadTilesAndRadialParametersTagNothing) {
  wide(2);
  const std::vector<uint32_t> quad = {0x28000000u, 0, 320, 240u << 16, 320 | 240u << 16};
  put(kNode, quad);
  for (float p : {0.5f, 65.0f, NAN}) ws_tag_radial_screen_mask_quad(kNode, p);
  float got = 0;
  draw(kNode);
  EXPECT_EQ(ws_radial_mask_param(&got), 0);
  ws_tag_radial_screen_mask_quad(kNode, 2.0f);
  EXPECT_EQ(ws_radial_mask_param(&got), 1);
  EXPECT_EQ(got, 2.0f);
}

TEST_F(WsTags, ProjectionHudRectangleAnchoredRightKeepsItsSizeAtTheEdge) {
  wide(1);
  put(kNode, kRect);
  ws_tag_hud_prim(kNode, 1);
  draw(kNode);
  int32_t x = 300, y = 20, w = 20, h = 10;
  ASSERT_EQ(ws_auto_ui_transform_rect(&x, &y, &w, &h), 1);
  EXPECT_EQ(x, 305);
  EXPECT_EQ(w, 15);
  EXPECT_EQ(ws_auto_ui_size(), 1.0) << "no proportional sizing";
  widescreen_prepass_set_auto_ui_proportional(1);
  EXPECT_EQ(ws_auto_ui_size(), 1.0) << "16:9 needs no shrink";
  gpu_ws_configure(21, 9, 0, 0, 1);
  EXPECT_NEAR(ws_auto_ui_size(), std::sqrt(16.0 / 21.0), 1e-9);
  widescreen_prepass_set_auto_ui_proportional(0);
}

TEST_F(WsTags, NativeWideCornerRuleShiftsEdgeItemsOnly) {
  wide(2);
  ws_hud_set_nw_corners(1);
  put(kNode, kRect);
  draw(kNode);
  EXPECT_EQ(ws_nw_hud_shift(150, 20), 0) << "centred at 160";
  EXPECT_EQ(ws_nw_hud_shift(10, 20), -53);
  EXPECT_EQ(ws_nw_hud_shift(290, 20), 53);
  ws_hud_set_nw_corners(0);
  EXPECT_EQ(ws_nw_hud_shift(10, 20), 0) << "off without the corner rule or the HUD range";
  gpu_ws_set_nw_left_hud_packet_range(kNode, kNode + 0x100);
  EXPECT_EQ(ws_nw_hud_shift(10, 20), -53);
  gpu_ws_set_nw_left_hud_packet_range(0, 0);
  gpu_ws_configure(4, 3, 0, 0, 0);
  EXPECT_EQ(ws_nw_hud_shift(10, 20), 0) << "identity at 4:3";
}

TEST_F(WsTags, FullWidthBackdropQuadStretchesToTheWideEdges) {
  wide(2);
  gpu_ws_set_nw_backdrop(1);
  int32_t xs[4] = {0, 320, 0, 320}, ys[4] = {0, 0, 170, 170};
  ws_nw_backdrop_stretch_quad(xs, ys);
  EXPECT_EQ(xs[0], -53);
  EXPECT_EQ(xs[1], 373);
  int32_t small[4] = {100, 200, 100, 200}, sy[4] = {0, 0, 170, 170};
  ws_nw_backdrop_stretch_quad(small, sy);
  EXPECT_EQ(small[0], 100);
  gpu_ws_set_nw_backdrop(0);
}

TEST_F(WsTags, PrepassStopsAtTheNodeCapAndGoesStaleWhenANodeChanges) {
  wide(1);
  gpu_ws_set_auto_ui_squash(1);
  // 9,000 empty nodes: the cap.
  for (uint32_t i = 0; i < 9000; i++) psx_write_word(kNode + 4 * i, (kNode + 4 * (i + 1)) & 0xFFFFFF);
  psx_write_word(kNode + 4 * 9000, 0x00FFFFFF);
  widescreen_prepass_linked_list(kNode);
  WsUiPrepassView v{};
  widescreen_prepass_ui_view(&v);
  EXPECT_EQ(v.reject[4], 1u) << "cap";
  EXPECT_EQ(v.count, 0u);
  EXPECT_EQ(v.node_count, 0u);
  // An empty node (rank 0), then a HUD digit node.
  const uint32_t digit = kNode + 0x100;
  psx_write_word(kNode, digit & 0xFFFFFF);
  put(digit, {0x74808080u, 8 | 200u << 16, 0x7A400000u});
  widescreen_prepass_linked_list(kNode);
  widescreen_prepass_ui_view(&v);
  ASSERT_EQ(v.count, 1u);
  EXPECT_EQ(v.rank, 0);
  EXPECT_EQ(v.items[0].anchor_x, 0) << "left third";
  widescreen_prepass_validate_linked_list_header(kNode, psx_read_word(kNode));
  widescreen_prepass_validate_linked_list_node(digit, 3);
  widescreen_prepass_ui_view(&v);
  EXPECT_EQ(v.count, 1u) << "unchanged list";
  psx_write_word(digit + 8, 9 | 200u << 16);
  widescreen_prepass_validate_linked_list_node(digit, 3);
  widescreen_prepass_ui_view(&v);
  EXPECT_EQ(v.count, 0u);
  EXPECT_EQ(v.stale_why[4], 1u) << "reason 5: the node's words changed";
  EXPECT_EQ(v.reject[6], 1u);
}

TEST_F(WsTags, GroupingJoinsNeighboursOfOneFamilyAndTheThirdsRuleAnchors) {
  WsUiItem items[3] = {};
  const int xs[3] = {10, 38, 76};  // gaps 20 then 30
  for (int i = 0; i < 3; i++) items[i].x = xs[i], items[i].w = 8, items[i].y = 10, items[i].h = 8;
  items[0].family = items[1].family = 7;
  items[2].family = 9;
  widescreen_prepass_ui_group_assign(items, 3, 320, 0, 0);
  EXPECT_EQ(items[0].group, items[1].group);
  EXPECT_NE(items[2].group, items[0].group);
  EXPECT_EQ(widescreen_prepass_ui_anchor_for_bounds(10, 20, 320), 0);
  EXPECT_EQ(widescreen_prepass_ui_anchor_for_bounds(150, 20, 320), 160);
  EXPECT_EQ(widescreen_prepass_ui_anchor_for_bounds(290, 20, 320), 320);
  widescreen_prepass_ui_group_assign(items, 3, 320, 1, 0);
  for (const WsUiItem &it : items) EXPECT_EQ(it.anchor_x, 160) << "dense frames anchor at the centre";
}

// Through the plugins' entry points: within a frame a packet may carry both roles; from
// frame to frame the latest role wins.
TEST_F(WsTags, RolesOfOneFrameAddUpAndTheLatestFrameWins) {
  wide(2);
  put(kNode, kRect);
  psx_machine_frame_set(300);
  psx_mod_tag_world_primitive(kNode, 1);
  psx_mod_tag_hud_primitive(kNode, -4);
  draw(kNode);
  EXPECT_EQ(ws_tagged_world_primitive(), 1);
  EXPECT_EQ(ws_role_hud_side(), -1);
  psx_machine_frame_set(301);
  psx_mod_tag_hud_primitive(kNode, 1);
  EXPECT_EQ(ws_tagged_world_primitive(), 0) << "retagged as HUD in a later frame";
  EXPECT_EQ(ws_role_hud_side(), 1);
  psx_machine_frame_set(304);
  EXPECT_EQ(ws_role_hud_side(), 0) << "older than 2 frames";
}

// The game's sprite-submission hook: a0 names the node, the anchor word's signed low half
// the anchor; nothing while widescreen is off or no anchor word is configured. The tag has
// no guard (the game fills the packet after submitting it), and native modules reach the
// same function as service 14.
TEST_F(WsTags, ASpriteTagAnchorsThePacketInA0AtTheAnchorWord) {
  constexpr uint32_t kAnchorWord = 0x80101000u;
  using Tag = void (*)(CPUState *);
  ws_cull_offer_native_services();
  ASSERT_EQ(psx_hooks_native_service(14), (void *)psx_ws_sprite_tag);
  const struct {
    int mode;
    uint32_t anchor_addr;
    bool tagged;
  } cases[] = {{1, kAnchorWord, true}, {0, kAnchorWord, false}, {1, 0, false}};
  for (const auto &c : cases) {
    ws_tags_reset();
    gpu_ws_set_full_2d(1);
    gpu_ws_configure(16, 9, c.anchor_addr, 0, c.mode);
    psx_write_word(kAnchorWord, 0xABCD0000u | 320);
    CPUState cpu{};
    cpu.read_word = psx_read_word;
    cpu.gpr[4] = kNode;
    ((Tag)psx_hooks_native_service(14))(&cpu);
    put(kNode, kRect);  // filled after the submission
    draw(kNode);
    EXPECT_EQ(psx_ws_prim_is_tagged(), c.tagged ? 1 : 0) << c.mode << " " << c.anchor_addr;
    int32_t anchor = 0;
    EXPECT_EQ(ws_tagged_anchor(&anchor), c.tagged ? 1 : 0);
    EXPECT_EQ(anchor, c.tagged ? 320 : 0);
  }
  // A negative half is a negative anchor.
  gpu_ws_configure(16, 9, kAnchorWord, 0, 1);
  psx_write_word(kAnchorWord, 0xFFF0u);
  CPUState cpu{};
  cpu.read_word = psx_read_word;
  cpu.gpr[4] = kNode;
  psx_ws_sprite_tag(&cpu);
  int32_t anchor = 0;
  ASSERT_EQ(ws_tagged_anchor(&anchor), 1);
  EXPECT_EQ(anchor, -16);
}

// A render pass rolled back to its checkpoint finds the tags and the sprite-tag stamp as
// they were when it was taken; a loaded save state starts from none, as a reset does.
TEST_F(WsTags, ACheckpointKeepsTheTagsAndALoadedStateStartsWithout) {
  constexpr uint32_t kAnchorWord = 0x80101000u, kOther = 0x80100400u;
  widescreen_install();
  gpu_ws_set_full_2d(1);
  gpu_ws_configure(16, 9, kAnchorWord, 0, 1);
  psx_write_word(kAnchorWord, 320);
  CPUState cpu{};
  cpu.read_word = psx_read_word;
  const auto tag = [&](uint32_t node) {
    cpu.gpr[4] = node;
    psx_ws_sprite_tag(&cpu);
    put(node, kRect);
  };
  const auto tagged = [](uint32_t node) {
    draw(node);
    return psx_ws_prim_is_tagged();
  };
  tag(kNode);
  const int32_t stamp = widescreen_last_sprite_tag_stamp();
  ASSERT_EQ(gpu_pass_checkpoint_save(), 1);
  psx_machine_frame_set(psx_machine_frame() + 1);
  ws_tags_reset();
  tag(kOther);  // the pass's own frame
  ASSERT_EQ(tagged(kNode), 0);
  gpu_pass_checkpoint_restore();
  psx_machine_frame_set(psx_machine_frame() - 1);
  EXPECT_EQ(tagged(kNode), 1);
  EXPECT_EQ(tagged(kOther), 0) << "the pass's tag went with it";
  EXPECT_EQ(widescreen_last_sprite_tag_stamp(), stamp);
  std::vector<uint8_t> state(gpu_snapshot_bytes());
  gpu_snapshot_write(state.data());
  ASSERT_EQ(gpu_snapshot_read(state.data(), (uint32_t)state.size()), 1);
  EXPECT_EQ(tagged(kNode), 0);
  EXPECT_EQ(widescreen_last_sprite_tag_stamp(), (int32_t)psx_machine_frame() - 1000);
}

// A pass that tags more packets than its checkpoint notes, or evicts a live tag from its
// home slot, still leaves the tags of the checkpoint's frame as they were.
TEST_F(WsTags, ACheckpointOutlastsAPassThatTagsThousandsOfPackets) {
  constexpr uint32_t kAnchorWord = 0x80101000u, kMany = 0x80140000u, kSameHome = 4 * 4096;
  widescreen_install();
  gpu_ws_set_full_2d(1);
  gpu_ws_configure(16, 9, kAnchorWord, 0, 1);
  psx_write_word(kAnchorWord, 320);
  CPUState cpu{};
  cpu.read_word = psx_read_word;
  const auto tag = [&](uint32_t node) {
    put(node, kRect);
    cpu.gpr[4] = node;
    psx_ws_sprite_tag(&cpu);
  };
  const auto tagged = [](uint32_t node) {
    draw(node);
    return psx_ws_prim_is_tagged();
  };
  for (int passes : {0, 3000}) {
    ws_tags_reset();
    tag(kNode);
    ASSERT_EQ(gpu_pass_checkpoint_save(), 1);
    for (int i = 0; i < passes; i++) tag(kMany + 16u * (uint32_t)i);
    for (uint32_t k = 1; k <= 8; k++) tag(kNode + k * kSameHome);  // eight probes full: the home slot goes
    ASSERT_EQ(tagged(kNode), 0) << passes << ": evicted in the pass";
    ASSERT_EQ(tagged(kNode + kSameHome), 1) << passes;
    gpu_pass_checkpoint_restore();
    gpu_pass_checkpoint_restore();
    EXPECT_EQ(tagged(kNode), 1) << passes;
    EXPECT_EQ(tagged(kNode + kSameHome), 0) << passes;
    if (passes) {
      EXPECT_EQ(tagged(kMany + 16u * (uint32_t)(passes - 1)), 0) << passes;
    }
  }
}

// A tiled strip at 16:9: a bar over the whole 320 columns with 16-column tiles repeated
// about the centre becomes 28 tiles of 12 columns from -8 to 328, each ending where the
// next begins; the texture x moves the tiling (x - u) and becomes 0. Tiles of 2 columns
// would be too many (the rectangle goes on as a plain one, tile adjustments made); an
// untagged rectangle or one at 4:3 is not a strip.
TEST_F(WsTags, TiledStripRepeatsItsTilesAcrossTheWidenedView) {
  const std::vector<uint32_t> bar = {0x65808080u, 24u << 16, 0, 320 | 8u << 16};
  struct Case {
    int ratio_num, period, tile_w;
    bool tag;
    int32_t x, u;
    int want, tiles, first_x, pitch;
    int32_t x_after, u_after, w_after;
  } cases[] = {
      {16, 16, 16, true, 0, 0, 1, 28, -8, 12, 0, 0, 16},
      {16, 16, 16, true, 40, 8, 1, 28, -8, 12, 32, 0, 16},
      {16, 2, 2, true, 10, 4, 0, 0, 0, 0, 6, 0, 2},
      {16, 16, 16, false, 0, 0, 0, 0, 0, 0, 0, 0, 320},
      {4, 16, 16, true, 0, 0, 0, 0, 0, 0, 0, 0, 320},
  };
  for (const Case &c : cases) {
    ws_tags_reset();
    gpu_ws_set_full_2d(1);
    gpu_ws_configure(c.ratio_num, c.ratio_num == 16 ? 9 : 3, 0, 0, c.ratio_num == 16 ? 1 : 0);
    put(kNode, bar);
    if (c.tag) ws_tag_tiled_strip(kNode, 160, c.period, c.tile_w);
    draw(kNode);
    int32_t x = c.x, w = 320, u = c.u;
    GpuStripTile tiles[kGpuStripTilesMax];
    int n = -1;
    ASSERT_EQ(ws_tiled_strip(&x, &w, &u, 8, tiles, &n), c.want) << c.period << " " << c.x;
    EXPECT_EQ(x, c.x_after) << c.period << " " << c.x;
    EXPECT_EQ(u, c.u_after) << c.period << " " << c.x;
    EXPECT_EQ(w, c.w_after) << c.period << " " << c.x;
    if (!c.want) continue;
    ASSERT_EQ(n, c.tiles);
    for (int i = 0; i < n; i++) {
      EXPECT_EQ(tiles[i].x, c.first_x + i * c.pitch) << i;
      EXPECT_EQ(tiles[i].w, c.pitch) << i;
    }
  }
}

TEST_F(WsTags, TiledStripTagRefusesBadTileShapes) {
  wide(1);
  put(kNode, kTile);
  const std::pair<int, int> shapes[] = {{5000, 16}, {8, 16}, {300, 300}, {16, 0}};  // period, tile width
  for (const auto &[period, tile_w] : shapes) {
    ws_tags_reset();
    ws_tag_tiled_strip(kNode, 160, period, tile_w);
    draw(kNode);
    EXPECT_EQ(ws_screen_tag(), nullptr) << period << " " << tile_w;
  }
  ws_tag_tiled_strip(kNode, 160, 16, 16);
  draw(kNode);
  ASSERT_NE(ws_screen_tag(), nullptr);
  EXPECT_EQ(ws_screen_tag()->tile_period, 16);
}

// The tables' save-state image: tags written at frame 500 and read back at frame 9000
// are exactly as current (a HUD tag found, its side kept, stale three frames on), the
// statistics come back, and the image is written again byte for byte. A damaged image is
// refused with its reason and leaves the tables as they were.
TEST_F(WsTags, TheTablesImageKeepsTheTagsAsCurrentAtAnotherFrame) {
  wide(2);
  put(kNode, kRect);
  psx_machine_frame_set(500);
  EXPECT_EQ(ws_tags_in_use(), 0) << "a state of a reset machine needs no tables";
  ws_tag_hud_prim(kNode, 5);
  ws_tag_hud_prim(0x80100003u, 1);  // rejected: counted
  psx_mod_tag_world_primitive(kNode, 1);
  std::vector<uint8_t> image(ws_tags_snapshot_bytes());
  ws_tags_snapshot_write(image.data());
  // The version, nine tables (one HUD tag of 30 bytes, one role of 12), the statistics.
  EXPECT_EQ(image.size(), 4u + 9 * 4 + 30 + 12 + 2 * 48 + 8);
  EXPECT_EQ(ws_tags_in_use(), 1);

  ws_tags_reset();
  psx_machine_frame_set(9000);
  EXPECT_EQ(ws_tags_snapshot_problem(image.data(), (uint32_t)image.size()), nullptr);
  ASSERT_EQ(ws_tags_snapshot_read(image.data(), (uint32_t)image.size()), 1);
  WsTagStats hud{};
  ws_tags_get_stats(&hud, nullptr);
  EXPECT_EQ(hud.tag_calls, 2u);
  EXPECT_EQ(hud.rejected, 1u);
  EXPECT_EQ(hud.last_tag_frame, 9000);
  EXPECT_EQ(hud.last_hit_frame, -1) << "never stays never";
  std::vector<uint8_t> again(ws_tags_snapshot_bytes());
  ws_tags_snapshot_write(again.data());
  EXPECT_EQ(again, image);
  int side = 0;
  EXPECT_EQ(ws_hud_anchor_lookup_result(WS_TAG_HUD, mod_memory_gpu_packet_key(kNode + 4), guard_of(kNode), 9002, &side), 1);
  EXPECT_EQ(side, 1) << "the sign of 5";
  EXPECT_EQ(ws_hud_anchor_lookup_result(WS_TAG_HUD, mod_memory_gpu_packet_key(kNode + 4), guard_of(kNode), 9003, &side), -1);

  const size_t hud_entry = 4 + 4 + 4;  // version, screen count, HUD count: then the slot
  const struct {
    const char *what;
    size_t at;
    uint32_t value;
    int width;
    size_t cut;
    const char *reason;
  } cases[] = {
      {"version", 0, 2, 4, 0, "unknown version"},
      {"a count beyond the slots", 8, 0x10000, 4, 0, "more entries than the table has slots"},
      {"a slot away from its key", hud_entry, 0x55, 2, 0, "entry beyond its key's probes"},
      {"a key of 0", hud_entry + 2 + 4, 0, 4, 0, "entry without a key"},
      {"a side of 2", hud_entry + 2 + 12, 2, 4, 0, "packet tag of an impossible side or guard"},
      {"cut short", 0, 1, 4, 3, "image ends inside the statistics"},
  };
  std::vector<uint8_t> before(ws_tags_snapshot_bytes());
  ws_tags_snapshot_write(before.data());
  for (const auto &c : cases) {
    std::vector<uint8_t> bad = image;
    for (int b = 0; b < c.width; b++) bad[c.at + b] = (uint8_t)(c.value >> (8 * b));
    bad.resize(bad.size() - c.cut);
    const char *why = ws_tags_snapshot_problem(bad.data(), (uint32_t)bad.size());
    EXPECT_STREQ(why ? why : "", c.reason) << c.what;
    EXPECT_EQ(ws_tags_snapshot_read(bad.data(), (uint32_t)bad.size()), 0) << c.what;
    ws_tags_snapshot_write(again.data());
    EXPECT_EQ(again, before) << c.what << ": the tables stay as they were";
  }
  draw(kNode);
  EXPECT_EQ(ws_tagged_world_primitive(), 1);
}

// Split screen in projection at 16:9 (both halves drawn with their own drawing areas): a
// small interface item across the centre line, drawn with the full-width drawing area, is
// marked shared by the pre-pass and drawn once in each half, scaled about the line and
// moved by a quarter of the display (x 150, width 20: at 152 - 80 and 152 + 80, 15 wide).
// Without the split it is drawn once, at 152.
TEST_F(WsTags, ASharedItemOfASplitScreenIsDrawnInBothHalves) {
  constexpr uint32_t kHead = 0x80100800u, kColour = 0x0000F8u;  // red
  constexpr uint16_t kRed = 31;
  widescreen_install();
  gpu_write_gp1(0x03000000);  // the display on
  GpuDisplayInfo info{};
  gpu_get_display_info(&info);
  ASSERT_EQ(info.width, 320u);
  ASSERT_GE(info.height, 128u);
  for (int split : {1, 0}) {
    SCOPED_TRACE(split);
    wide(1);
    gpu_ws_set_auto_ui_squash(1);
    gpu_ws_set_netplay_local_viewport(split, 0);
    gpu_write_gp0(0x02000000);  // clear the display area
    gpu_write_gp0(0);
    gpu_write_gp0(240u << 16 | 320);
    for (int frame = 0; frame < 2; frame++) {
      for (const uint32_t left : {0u, 160u}) {  // each half with its own drawing area
        gpu_write_gp0(0xE3000000u | left);
        gpu_write_gp0(0xE4000000u | 239u << 10 | (left + 159));
      }
      gpu_vblank_tick();
    }
    gpu_write_gp0(0xE3000000u);
    gpu_write_gp0(0xE4000000u | 239u << 10 | 319);
    ASSERT_EQ(gpu_last_frame_vertical_split_screen(), 1);
    EXPECT_EQ(widescreen_projected_split_active(), split);
    put(kHead, {}, kNode & 0xFFFFFF);  // the list's front layer begins
    put(kNode, {0x60000000u | kColour, 150 | 10u << 16, 20 | 10u << 16});
    widescreen_prepass_linked_list(kHead);
    WsUiPrepassView pp{};
    widescreen_prepass_ui_view(&pp);
    ASSERT_EQ(pp.count, 1u);
    EXPECT_EQ(pp.items[0].shared, split);
    EXPECT_EQ(pp.items[0].anchor_x, 160);
    draw(kNode);
    EXPECT_EQ(ws_shared_ui_delta(), 0) << "back to normal after the packet";
    const auto red_in_row = [&](int x0, int x1) {
      int n = 0;
      for (int x = x0; x < x1; x++) n += (gr_vram_read(x, 15) & 0x7FFF) == kRed;
      return n;
    };
    if (split) {
      EXPECT_EQ(red_in_row(72, 87), 15);
      EXPECT_EQ(red_in_row(232, 247), 15);
      EXPECT_EQ(red_in_row(0, 320), 30);
    } else {
      EXPECT_EQ(red_in_row(152, 167), 15);
      EXPECT_EQ(red_in_row(0, 320), 15);
    }
  }
  gpu_ws_set_netplay_local_viewport(0, 0);
}
