// Quality presets of game.toml: one complete runtime record per tier, in tier order,
// with the tier's keys in file order.
#include "runtime/config/quality_decide.h"
#include "tests/config/game_toml_fixture.h"

using namespace PSXVarnV4;

// Presets are layered: a tier starts from the game's [video] values and overrides just the keys it
// names. The text lists ultra, high, low and medium, yet the result must run from low to ultra.
TEST(QualityPresets, TiersResolveInTierOrderWhateverTheFileOrder) {
  GameTomlProject p;
  GameConfig cfg = p.load(game_toml() +
                          "[video]\ntexture_filtering = \"bilinear\"\nbloom = 0.5\n"
                          "[quality.ultra]\ntexture_filtering = \"xbr\"\n"
                          "[quality.high]\ntexture_filtering = \"nearest\"\n"
                          "[quality]\nlow = {}\nmedium = { antialiasing = false }\n");
  // The checks below index up to 3, so a shorter list has to stop the test here.
  ASSERT_EQ(cfg.quality_presets.size(), 4u);
  const char *tiers[] = {"low", "medium", "high", "ultra"};
  for (int i = 0; i < 4; i++) EXPECT_EQ(cfg.quality_presets[i].tier, tiers[i]);
  // An empty tier is the game's own record.
  EXPECT_EQ(cfg.quality_presets[0].config, cfg.runtime);
  EXPECT_TRUE(cfg.quality_presets[0].keys.empty());
  // The medium tier names antialiasing alone, so this value is its own and the filtering checked
  // next is inherited.
  EXPECT_FALSE(cfg.quality_presets[1].config.antialiasing);
  EXPECT_EQ(cfg.quality_presets[1].config.texture_filtering, 1);  // the game's value stands
  EXPECT_EQ(cfg.quality_presets[2].config.texture_filtering, 0);  // the tier's value wins
  EXPECT_EQ(cfg.quality_presets[3].config.texture_filtering, 3);
  // Ultra does not mention bloom, so the 0.5 comes from [video]. That number is exact in binary,
  // which makes an equality test on a float sound.
  EXPECT_EQ(cfg.quality_presets[3].config.bloom, 0.5f);
  EXPECT_EQ(cfg.runtime.texture_filtering, 1);  // the game's record is untouched

  cfg = p.load(game_toml() + "[quality.high]\nbloom = 1.0\n[quality.low]\nbloom = 0.25\n");
  // Tiers that the file does not name get no entry, so an index is a position among the tiers
  // present: high is at 1 here and was at 2 above.
  ASSERT_EQ(cfg.quality_presets.size(), 2u);
  EXPECT_EQ(cfg.quality_presets[0].tier, "low");
  EXPECT_EQ(cfg.quality_presets[1].tier, "high");
}

// The presets are compared as whole records, so a member that differs by accident fails the test
// even if nobody thought to list it.
TEST(QualityPresets, TwoTiersDifferOnlyInTheirValue) {
  GameTomlProject p;
  GameConfig cfg = p.load(game_toml() +
                          "[quality.low]\nanisotropic_filtering = 2\n"
                          "[quality.high]\nanisotropic_filtering = 16\n");
  ASSERT_EQ(cfg.quality_presets.size(), 2u);
  RuntimeConfig low = cfg.quality_presets[0].config;
  EXPECT_EQ(low.anisotropic_filtering, 2);
  // The copy of low gets high's value for the one key that was set. If the records are now equal,
  // nothing else differed.
  low.anisotropic_filtering = 16;
  EXPECT_EQ(low, cfg.quality_presets[1].config);
  // Without any [video] table the tier's keys form one.
  EXPECT_EQ(cfg.runtime.anisotropic_filtering, 1);
}

// The key list has to follow the text and not the iteration order of a parsed table, which need
// not match it. The chosen order is not alphabetical, so sorting the keys would fail as well.
TEST(QualityPresets, KeysKeepFileOrder) {
  GameTomlProject p;
  std::vector<std::string> order = {"texture_filtering", "pgxp_seam",     "antialiasing",    "bloom",
                                    "fmv_filter",        "render_thread", "present_thread",  "dithering",
                                    "supersample",       "texture_lod",   "frame_generation"};
  std::string tier =
      "[quality.medium]\ntexture_filtering = \"bilinear\"\npgxp_seam = \"fine\"\nantialiasing = true\n"
      "bloom = 1.0\nfmv_filter = \"sharp\"\nrender_thread = true\npresent_thread = true\n"
      "dithering = \"off\"\nsupersample = 2\ntexture_lod = \"mipmap\"\nframe_generation = true\n";
  GameConfig cfg = p.load(game_toml() + tier);
  ASSERT_EQ(cfg.quality_presets.size(), 1u);
  EXPECT_EQ(cfg.quality_presets[0].keys, order);
  const RuntimeConfig &c = cfg.quality_presets[0].config;
  EXPECT_EQ(c.pgxp_seam, 1);
  // The stored number is the position of the name among nearest, bilinear, sharp and bicubic,
  // counted from 0.
  EXPECT_EQ(c.fmv_filter, 2);
  EXPECT_EQ(c.dithering, 0);
  // The factor is stored in thousandths, so 2 becomes 2000.
  EXPECT_EQ(c.supersample_milli, 2000);
  EXPECT_EQ(c.texture_lod, 1);
  // Written as inline tables and dotted keys, the order is still the file's.
  cfg = p.load("quality.low.render_thread = true\nquality.low.bloom = 0.5\nquality.low.antialiasing = false\n" +
               game_toml());
  // The dotted keys stand ahead of game_toml() because, after a table header, they would belong to
  // that table.
  EXPECT_EQ(cfg.quality_presets[0].keys, (std::vector<std::string>{"render_thread", "bloom", "antialiasing"}));
  cfg = p.load(game_toml() + "[quality]\nhigh = { present_thread = true, bloom = 0.5, fmv_filter = \"sharp\" }\n");
  EXPECT_EQ(cfg.quality_presets[0].keys, (std::vector<std::string>{"present_thread", "bloom", "fmv_filter"}));
}

// Two questions are asked of each key: may a tier set it, and may a player change it. The three
// lists cover yes to both, a tier only, and neither.
TEST(QualityPresets, PresetKeys) {
  for (const char *k :
       {"texture_filtering", "fmv_filter", "antialiasing", "dynamic_resolution", "dynamic_resolution_min",
        "frame_generation", "render_thread", "present_thread", "geometry_correction", "perspective_texturing",
        "frame_interpolation", "frame_interpolation_fps"}) {
    EXPECT_TRUE(quality_key_player_editable(k)) << k;
    EXPECT_TRUE(quality_key_supported(k)) << k;
  }
  for (const char *k : {"supersample", "texture_lod", "anisotropic_filtering", "fmv_chroma_smoothing", "bloom",
                        "dithering", "pgxp_depth_buffer", "pgxp_color_correction", "pgxp_seam"}) {
    EXPECT_FALSE(quality_key_player_editable(k)) << k;
    EXPECT_TRUE(quality_key_supported(k)) << k;
  }
  // "Bloom" shows that the match is case-sensitive. "internal_resolution", "supersampling" and
  // "vsync" are real [video] keys, but a tier may not set them.
  for (const char *k : {"internal_resolution", "supersampling", "Bloom", "", "vsync"}) {
    EXPECT_FALSE(quality_key_player_editable(k)) << k;
    EXPECT_FALSE(quality_key_supported(k)) << k;
  }
}

TEST(QualityPresets, OfferVulkan) {
  GameTomlProject p;
  EXPECT_FALSE(p.load(game_toml()).offer_vulkan);
  GameConfig cfg = p.load(game_toml() + "[video]\noffer_vulkan = true\n");
  EXPECT_TRUE(cfg.offer_vulkan);
  // The flag is held twice, in the game's config and in its runtime record, and one key has to
  // fill both.
  EXPECT_TRUE(cfg.runtime.offer_vulkan);
}

TEST(QualityPresets, QualityDecisionsReadTheLoadedPresets) {
  // The sample game's own presets, as the start-up decision and the launcher see them.
  GameTomlProject p;
  const std::vector<uint8_t> sample = psx_test_read_file(psx_test_source_dir() + "/game.toml");
  GameConfig cfg = p.load(std::string(sample.begin(), sample.end()));
  // The mask 0xF has four bits set, one for each of the four tiers.
  EXPECT_EQ(psxq::offered_mask(cfg), 0xF);
  EXPECT_EQ(psxq::governed_keys(cfg),
            (std::vector<std::string>{"texture_filtering", "antialiasing", "render_thread", "supersample",
                                      "anisotropic_filtering", "dithering"}));
  // Index 2 means high only because the sample offers all four tiers.
  const psxq::Rows high = psxq::rows_from_runtime(cfg.quality_presets[2].config, false, 0, false, 0);
  EXPECT_EQ(high[0], 3);  // xbr
  EXPECT_EQ(high[2], 1);  // antialiasing
  // No tier of the sample sets fmv_filter, as the governed keys above show, so high keeps the
  // game's value. This row is shifted by one, unlike the texture filtering row, where xbr is 3 in
  // both forms.
  EXPECT_EQ(high[1], cfg.runtime.fmv_filter + 1);
  // Every row is a key a player may edit, and nothing else is.
  for (const char *key : psxq::kRowKeys) EXPECT_TRUE(quality_key_player_editable(key)) << key;
  // A negative row index means the key has no row. A governed key such as supersample must be
  // neither editable nor a row, while texture_filtering must be both.
  for (const std::string &key : psxq::governed_keys(cfg))
    EXPECT_EQ(quality_key_player_editable(key), psxq::row_index(key) >= 0) << key;
}
