// The [widescreen] family of game.toml as loaded: every member of a complete file, the
// defaults without the tables, and the edge values that are accepted.
#include <fmt/format.h>

#include "tests/config/full_game_toml.h"

using namespace PSXVarnV4;
using U = std::vector<uint32_t>;

// The base text comes from full_game_toml(), and many expected values differ from the defaults
// checked in the next test, so a key that is not read shows up as a default value. A member whose
// two values agree would prove nothing.
TEST(GameConfigWidescreen, CompleteFileFillsEveryMember) {
  GameTomlProject p;
  GameConfig c = p.load(full_game_toml());
  // The outer parentheses are needed: without them the preprocessor would split the braced list at
  // its comma and hand the macro too many arguments.
  EXPECT_EQ(c.ws_sprite_tag_funcs, (U{0x80017000, 0x80017100}));
  EXPECT_EQ(c.ws_sprite_anchor_addr, 0x800F1000u);
  EXPECT_TRUE(c.ws_hud_sprt_squash && c.ws_auto_ui_squash && c.ws_auto_ui_in_place && c.ws_auto_ui_proportional);
  EXPECT_TRUE(c.ws_full_2d && c.ws_gte_game_mode && c.ws_precise_nclip);
  EXPECT_EQ(c.ws_gameplay_state_addr, 0x800F2000u);
  EXPECT_EQ(c.ws_gameplay_state_values, (U{1, 2}));
  // False is the telling value here, and for ws_offer below, because both members are true when
  // the tables are absent.
  EXPECT_FALSE(c.ws_native_wide);
  EXPECT_TRUE(c.ws_nw_hud_corners && c.ws_nw_backdrop && c.ws_clear_reveal && c.ws_nw_flat_backdrop &&
              c.ws_nw_phase_backdrop && c.ws_nw_textured_edges && c.ws_nw_full_mirror);
  EXPECT_EQ(c.ws_nw_left_hud_packet_lo, 0x80100000u);
  EXPECT_EQ(c.ws_nw_left_hud_packet_hi, 0x80100004u);
  EXPECT_EQ(c.ws_nw_textured_edge_scale, 400);
  EXPECT_FALSE(c.ws_offer);
  EXPECT_TRUE(c.ws_offer_ultrawide && c.ws_adaptive_view);
  // ASSERT ends the test when the size is wrong, so the index that follows cannot read past the
  // end of the vector.
  ASSERT_EQ(c.ws_signed_x_bound.size(), 2u);
  EXPECT_EQ(c.ws_signed_x_bound[1], (WidescreenSignedBoundSite{0x80018004, 0x2401FF60}));

  EXPECT_EQ(c.ws_cull_bias_sites, (U{0x80019000, 0x80019004}));
  EXPECT_EQ(c.ws_cull_branch_keep_sites, (U{0x800190F0, 0x800190F4}));
  EXPECT_EQ(c.ws_cull_bgez_sites, (U{0x80019100, 0x80019104}));
  EXPECT_EQ(c.ws_cull_clip_edge_x_load_sites, (U{0x80019110, 0x80019114}));
  EXPECT_EQ(c.ws_cull_clip_edge_width, 1024u);
  EXPECT_EQ(c.ws_cull_guard_pixels, 256);
  EXPECT_EQ(c.ws_cull_activation_guard_pixels, 8);
  // The file's list replaces the default pair 0x140, 0x141 instead of being added to it, and its
  // order is kept: 0x200 stays ahead of the smaller 0x140.
  EXPECT_EQ(c.ws_cull_screen_w_imms, (U{0x200, 0x140}));
  EXPECT_TRUE(c.ws_cull_screen_h_imms.empty());
  EXPECT_TRUE(c.ws_cull_auto_screen_x && c.ws_cull_auto_backdrop);
  ASSERT_EQ(c.ws_cull_masked_reject.size(), 2u);
  EXPECT_EQ(c.ws_cull_masked_reject[1], (WidescreenMaskedRejectSite{0x8001A004, 0x14600003, 6}));
  ASSERT_EQ(c.ws_cull_keep.size(), 2u);
  EXPECT_EQ(c.ws_cull_keep[1], (WidescreenCullKeepSite{0x8001B002, 0x2841FFF0, 0}));
  ASSERT_EQ(c.ws_cull_scale.size(), 2u);
  EXPECT_EQ(c.ws_cull_scale[0], (WidescreenCullScaleSite{0x8001C000, 0x0041082A, 1, 1024}));
  EXPECT_EQ(c.ws_cull_scale[1], (WidescreenCullScaleSite{0x8001C004, 0x0041082B, 0, 1}));
  ASSERT_EQ(c.ws_cull_angle.size(), 2u);

  const WidescreenAspectCone &cone = c.ws_cull_aspect_cone;
  EXPECT_EQ(cone.forward_addr, 0x800F3000u);
  EXPECT_EQ(cone.object_type_offset, 65535u);
  EXPECT_EQ(cone.hysteresis_pixels, 256u);
  EXPECT_EQ(cone.queue_reserve, 4u);
  // The three arrays run in parallel, one slot per queue. The count addresses lie two bytes apart,
  // and the masks 3, 0xC and 0x30 share no bit.
  EXPECT_EQ(cone.queue_count_addrs, (std::array<uint32_t, 3>{0x800F3010, 0x800F3012, 0x800F3014}));
  EXPECT_EQ(cone.queue_capacities, (std::array<uint32_t, 3>{5, 6, 32767}));
  EXPECT_EQ(cone.queue_type_masks, (std::array<uint32_t, 3>{3, 0xC, 0x30}));
  ASSERT_EQ(cone.sites.size(), 2u);
  // The SLTI site takes its immediate as threshold and the cone's registers.
  EXPECT_EQ(cone.sites[0], (WidescreenAspectConeSite{0x8001E000, 0x28410100, 256, 4, 5, 6, 7, true}));
  // Here the threshold cannot come from the instruction word: the low half of 0x0041082A is
  // 0x082A, or 2090, while 1023 is expected. In the entry above, the low half 0x0100 does give the
  // expected 256.
  EXPECT_EQ(cone.sites[1], (WidescreenAspectConeSite{0x8001E004, 0x0041082A, 1023, 8, 9, 10, 31, false}));

  EXPECT_EQ(c.ws_bg2d_count_site, 0x8001F000u);
  EXPECT_EQ(c.ws_bg2d_cap_site, 0x8001F018u);
  EXPECT_EQ(c.ws_bg2d_layer_base, 0x80097000u);
  EXPECT_EQ(c.ws_bg2d_layer_stride_addr, 0x8008E000u);
  EXPECT_EQ(c.ws_bg2d_ring_cols, 128u);
  EXPECT_EQ(c.ws_bg2d_layer_count, 4u);
  EXPECT_EQ(c.ws_bg2d_layer_struct_stride, 96u);
  EXPECT_EQ(c.ws_bg2d_init_func, 0x8001F100u);
  // This is the largest 32-bit value, so the cap has to pass through the loader without being
  // clamped or refused as negative.
  EXPECT_EQ(c.ws_bg2d_packet_cap, 0xFFFFFFFFu);
  EXPECT_EQ(c.ws_bg2d_host_base, 0x80180000u);
  EXPECT_EQ(c.ws_bg2d_host_size, 4096u);
  EXPECT_EQ(c.ws_view_camera_addr, 0x800F4000u);
  EXPECT_EQ(c.ws_view_min_addr, 0x800F4002u);
  EXPECT_EQ(c.ws_view_max_addr, 0x800F4004u);
  EXPECT_EQ(c.ws_view_active_addr, 0x800F4006u);
  EXPECT_EQ(c.ws_backdrop_x_sites, (U{0x80020000, 0x80020004}));
  EXPECT_EQ(c.ws_backdrop_unsquash_funcs, (U{0x80020100, 0x80020200}));
  EXPECT_EQ(c.ws_dome_call_sites, (U{0x80021000, 0x80021004}));
}

// Besides the bare defaults, this checks that opening a table changes just the keys written in it.
// The one GameTomlProject serves several loads, and a value from an earlier text must not show up
// in a later result.
TEST(GameConfigWidescreen, DefaultsWithoutTheTables) {
  GameTomlProject p;
  GameConfig c = p.load(game_toml());
  EXPECT_TRUE(c.ws_native_wide);
  EXPECT_TRUE(c.ws_offer);
  EXPECT_EQ(c.ws_cull_screen_w_imms, (U{0x140, 0x141}));
  EXPECT_EQ(c.ws_bg2d_ring_cols, 64u);
  EXPECT_EQ(c.ws_bg2d_layer_count, 3u);
  EXPECT_EQ(c.ws_bg2d_layer_struct_stride, 84u);
  EXPECT_EQ(c.ws_bg2d_packet_cap, 1000u);
  EXPECT_EQ(c.ws_bg2d_layer_base, 0x800971F8u);
  EXPECT_EQ(c.ws_bg2d_ring_base, 0x800A21B8u);
  EXPECT_EQ(c.ws_bg2d_map_size_addr, 0x800CD338u);
  EXPECT_EQ(c.ws_bg2d_layer_stride_addr, 0x8008EC10u);
  EXPECT_EQ(c.ws_cull_aspect_cone, WidescreenAspectCone());
  // A cull table without the screen keys keeps the default immediates, too.
  c = p.load(game_toml() + "[widescreen.cull]\nbias_sites = []\n");
  EXPECT_EQ(c.ws_cull_screen_w_imms, (U{0x140, 0x141}));
  EXPECT_TRUE(c.ws_cull_bias_sites.empty());
  c = p.load(game_toml() + "[widescreen.bg2d]\ncount_site = \"1\"\n");
  // The bg2d table exists now, but its function addresses are optional and stay 0 when their keys
  // are missing.
  EXPECT_EQ(c.ws_bg2d_init_func, 0u);
  EXPECT_EQ(c.ws_bg2d_layer_begin_func, 0u);
  EXPECT_EQ(c.ws_bg2d_layer_end_func, 0u);
  c = p.load(game_toml() + "[widescreen.bg2d]\nlayer_begin_func = \"80013878\"\nlayer_end_func = \"80013880\"\n");
  // The addresses are quoted hex without a 0x prefix, and they are read as hex all the same.
  EXPECT_EQ(c.ws_bg2d_layer_begin_func, 0x80013878u);
  EXPECT_EQ(c.ws_bg2d_layer_end_func, 0x80013880u);
  // Setting the two layer functions leaves the other bg2d members at their defaults, here 64
  // columns.
  EXPECT_EQ(c.ws_bg2d_ring_cols, 64u);
}

TEST(GameConfigWidescreen, AcceptedEdges) {
  GameTomlProject p;
  // Each call builds a new document from the base text plus one snippet. TOML forbids defining the
  // same table twice, so snippets that open [widescreen] again could not share one document.
  auto ws = [&](const std::string &s) { return p.load(game_toml() + s + "\n"); };
  EXPECT_EQ(ws("[widescreen]\nsprite_anchor_addr = \"800F0000\"").ws_sprite_anchor_addr, 0x800F0000u);
  const GameConfig strips = ws("[[widescreen.tiled_strip]]\nfunc = \"80012E00\"\nanchor = 160\nperiod = 16\n"
                               "tile_width = 16\n[[widescreen.tiled_strip]]\nfunc = \"80013000\"\nanchor = 0\n"
                               "period = 4096\ntile_width = 256");
  using S = PSXVarnV4::WidescreenTiledStrip;
  // Records come out in file order. The second one pairs anchor 0 with a period of 4096 and a tile
  // width of 256, to show that a zero anchor is a real value and not a missing one.
  EXPECT_EQ(strips.ws_tiled_strips, (std::vector<S>{{0x80012E00, 160, 16, 16}, {0x80013000, 0, 4096, 256}}));
  const GameConfig fills = ws("[[widescreen.margin_fill]]\nfunc = \"80012E00\"\nkind = \"repeat\"\nperiod = 16\n"
                              "[[widescreen.margin_fill]]\nfunc = \"80013000\"\nkind = \"screen_mask\"");
  using F = PSXVarnV4::WidescreenMarginFill;
  // A "screen_mask" entry may leave out the period, which then loads as 0, while the "repeat"
  // entry carries its 16.
  EXPECT_EQ(fills.ws_margin_fills, (std::vector<F>{{0x80012E00, "repeat", 16}, {0x80013000, "screen_mask", 0}}));
  for (int scale : {0, 100, 400})
    EXPECT_EQ(ws("[widescreen]\nnw_textured_edge_scale = " + std::to_string(scale)).ws_nw_textured_edge_scale, scale);
  EXPECT_EQ(ws("[widescreen]\nauto_ui_anchor = \"edges\"\nauto_ui_size = \"original\"").ws_auto_ui_in_place, false);
  GameConfig c =
      ws("[widescreen.cull]\nbias_sites = [\"80012340\", \"0x80012340\"]\nclip_edge_width = 1\n"
         "[[widescreen.cull.keep]]\naddress = \"80012340\"\nexpected = \"0041082A\"\nresult = 1\n"
         "[[widescreen.cull.scale]]\naddress = \"80012340\"\nexpected = \"0041082B\"\noperand = \"rs\"\n"
         "half_extent = 4");
  // Both spellings, with and without 0x, give the same number, and the list is not reduced to
  // distinct addresses.
  EXPECT_EQ(c.ws_cull_bias_sites, (U{0x80012340, 0x80012340}));  // repeats stand
  EXPECT_EQ(c.ws_cull_clip_edge_width, 1u);
  EXPECT_EQ(c.ws_cull_keep.size(), 1u);  // one address may be a keep and a scale site
  EXPECT_EQ(c.ws_cull_scale.size(), 1u);
  std::string sites;
  // The addresses step by 4 from 0x80010000 to 0x800103FC, so all 256 differ. The hex literal is
  // too large for int and therefore unsigned, which makes the sum unsigned too and lets it print
  // as eight plain digits.
  for (int i = 0; i < 256; i++)
    sites += "[[widescreen.cull.masked_reject]]\naddress = \"" + fmt::format("{:08X}", 0x80010000 + 4 * i) +
             "\"\nexpected = \"14400003\"\nreject_mask = \"1\"\n";
  // A list of 256 sites must load whole, with none dropped.
  EXPECT_EQ(ws("[widescreen.cull]\n" + sites).ws_cull_masked_reject.size(), 256u);
}
