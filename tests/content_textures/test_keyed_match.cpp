// Matching draws against name-keyed packs: upload names through tracked uploads, page
// names through the VRAM under their placement, the palette test, the choice between
// parts, the bounds on an answer and the answer cache.
#include "runtime/content/keyed_pack_state.h"
#include "tests/content_textures/keyed_fixture.h"

namespace {

constexpr uint16_t kClutX = 0, kClutY = 480;

struct Scene {
  Vram vram;
  uint64_t upload_hash = 0;
  uint64_t palette = 0;
  Scene() {
    vram.fill(640, 0, 64, 64, 11);
    vram.fill(kClutX, kClutY, 16, 1, 12);
    upload_hash = keyed_texture_hash_rect(vram.words.data(), vram.words.size(), 640, 0, 64, 64);
    palette = keyed_texture_hash_rect(vram.words.data(), vram.words.size(), kClutX, kClutY, 16, 1);
  }
  KeyedTextureKey upload_key(uint8_t semi = 0) const {
    KeyedTextureKey k{};
    k.hash = upload_hash, k.palette_hash = palette, k.source_width = 64, k.source_height = 64;
    k.width = 256, k.height = 64, k.mode = 0, k.semi_transparent = semi, k.palette_max = 15;
    return k;
  }
  HdTextureDrawQuery draw() const { return vram.query(640, 0, 0, 0, 255, 0, 63, kClutX, kClutY); }
  void track(KeyedTexturePack *pack) const {
    ASSERT_EQ(keyed_texture_pack_track_upload(pack, 640, 0, 64, 64, vram.words.data(), vram.words.size()), 1);
  }
};

// A C16 page name over 2 x 1 words at column 2i of the page, over zero VRAM.
std::string c16_strip(uint32_t i) {
  KeyedTextureKey k{};
  const uint16_t zeros[2] = {};
  k.is_page = 1, k.mode = 2, k.source_width = 256, k.source_height = 256;
  k.hash = keyed_texture_hash_words_le(zeros, 2);
  k.x = (uint16_t)(2 * i), k.width = 2, k.height = 1;
  return name_of(k) + ".png";
}

std::vector<std::string> strips(uint32_t n) {
  std::vector<std::string> names;
  for (uint32_t i = 0; i < n; i++) names.push_back(c16_strip(i));
  return names;
}

}  // namespace

TEST(KeyedMatch, AnUploadNameCoversTheDraw) {
  const Scene s;
  KeyedPack pack({name_of(s.upload_key()) + ".png"});
  s.track(pack.get());
  KeyedTextureMatch parts[64];
  size_t count = 99;
  const HdTextureDrawQuery q = s.draw();
  ASSERT_EQ(keyed_texture_pack_match_parts(pack.get(), &q, 0, parts, 64, &count), 1);
  ASSERT_EQ(count, 1u);
  EXPECT_EQ(parts[0].entry, 1u);
  EXPECT_EQ(parts[0].origin_x, 0);
  EXPECT_EQ(parts[0].cover_u, 0);
  EXPECT_EQ(parts[0].covered_width, 256);
  EXPECT_EQ(parts[0].covered_height, 64);
  EXPECT_EQ(std::string(parts[0].path), pack.get()->entries[0].path);
  EXPECT_TRUE(pack.get()->uploads[0].source->used);
  KeyedTextureMatch one;
  EXPECT_EQ(keyed_texture_pack_match(pack.get(), &q, &one), 1);
  EXPECT_EQ(one.entry, 1u);
  // A different palette, a page y of 128 and bad arguments.
  HdTextureDrawQuery other = q;
  other.clut_y = 481;
  EXPECT_EQ(keyed_texture_pack_match_parts(pack.get(), &other, 0, parts, 64, &count), 0);
  other = q;
  other.page_y = 128;
  EXPECT_EQ(keyed_texture_pack_match_parts(pack.get(), &other, 0, parts, 64, &count), 0);
  EXPECT_EQ(keyed_texture_pack_match_parts(pack.get(), &q, 0, parts, 64, nullptr), -1);
  EXPECT_EQ(keyed_texture_pack_match_parts(pack.get(), &q, 0, nullptr, 1, &count), -1);
  EXPECT_EQ(keyed_texture_pack_match_parts(nullptr, &q, 0, parts, 64, &count), -1);
}

TEST(KeyedMatch, TheStMarkerFollowsTheDrawAndAmbiguityIsTwo) {
  const Scene s;
  KeyedPack pack({name_of(s.upload_key(0)) + ".png", name_of(s.upload_key(1)) + ".png"});
  s.track(pack.get());
  const HdTextureDrawQuery q = s.draw();
  for (const int semi : {0, 1}) {
    KeyedTextureMatch part;
    ASSERT_EQ(keyed_texture_pack_match_draw(pack.get(), &q, semi, &part), 1);
    EXPECT_EQ(part.key.semi_transparent, semi);
  }
  KeyedPack twice({"a/" + name_of(s.upload_key()) + ".png", "b/" + name_of(s.upload_key()) + ".png"});
  s.track(twice.get());
  KeyedTextureMatch parts[64];
  size_t count = 9;
  EXPECT_EQ(keyed_texture_pack_match_parts(twice.get(), &q, 0, parts, 64, &count), 2);
  EXPECT_EQ(count, 0u);
  EXPECT_EQ(keyed_texture_pack_request_decode(twice.get(), 1), -1);
}

TEST(KeyedMatch, SixtyFivePartsAreRefusedAndTheCacheKeepsTheTrueAnswer) {
  Vram vram;
  const HdTextureDrawQuery q = vram.query(0, 0, 2, 0, 255, 0, 0);
  KeyedTextureMatch parts[64];
  size_t count = 0;
  {
    KeyedPack pack(strips(65));
    EXPECT_EQ(keyed_texture_pack_match_parts(pack.get(), &q, 0, parts, 64, &count), -1);
    EXPECT_EQ(count, 0u);
  }
  KeyedPack pack(strips(64));
  ASSERT_EQ(keyed_texture_pack_match_parts(pack.get(), &q, 0, parts, 64, &count), 1);
  EXPECT_EQ(count, 64u);
  for (size_t i = 1; i < count; i++) EXPECT_LT(parts[i - 1].entry, parts[i].entry);  // equal areas: entry order
  // Nine parts do not fit eight; the cache still answers the next caller.
  const HdTextureDrawQuery nine = vram.query(0, 0, 2, 0, 17, 0, 0);
  EXPECT_EQ(keyed_texture_pack_match_parts(pack.get(), &nine, 0, parts, 8, &count), -1);
  const size_t answers = pack.get()->match_cache.size();
  ASSERT_EQ(keyed_texture_pack_match_parts(pack.get(), &nine, 0, parts, 64, &count), 1);
  EXPECT_EQ(count, 9u);
  EXPECT_EQ(pack.get()->match_cache.size(), answers);
  KeyedTextureMatch one;
  const HdTextureDrawQuery inside = vram.query(0, 0, 2, 0, 1, 0, 0);
  EXPECT_EQ(keyed_texture_pack_match(pack.get(), &inside, &one), 1);
  // The same query with VRAM changed underneath is answered from the caches until the
  // change is reported; the other semi-transparency is a new answer.
  vram.at(0, 0) = 1;
  const size_t before = pack.get()->match_cache.size();
  EXPECT_EQ(keyed_texture_pack_match(pack.get(), &inside, &one), 1);
  EXPECT_EQ(pack.get()->match_cache.size(), before);
  EXPECT_EQ(keyed_texture_pack_match_draw(pack.get(), &inside, 1, &one), 1);
  EXPECT_EQ(pack.get()->match_cache.size(), before + 1);
  keyed_texture_pack_invalidate(pack.get(), 0, 0, 1, 1);
  EXPECT_EQ(keyed_texture_pack_match(pack.get(), &inside, &one), 0);
}

TEST(KeyedMatch, CandidateChoicePagesFirstLargerFirst) {
  const Scene s;
  // A page name over the same texels as the upload, and a smaller page name inside it.
  KeyedTextureKey page{};
  page.is_page = 1, page.mode = 0, page.source_width = 64, page.source_height = 256;
  page.width = 256, page.height = 64, page.palette_hash = s.palette, page.palette_max = 15;
  page.hash = keyed_texture_hash_rect(s.vram.words.data(), s.vram.words.size(), 640, 0, 64, 64);
  KeyedTextureKey small = page;
  small.width = 16, small.height = 16;
  small.hash = keyed_texture_hash_rect(s.vram.words.data(), s.vram.words.size(), 640, 0, 4, 16);
  // Palette range 4..7 hashes the first four CLUT words.
  KeyedTextureKey ranged = small;
  ranged.x = 16, ranged.palette_min = 4, ranged.palette_max = 7;
  ranged.hash = keyed_texture_hash_rect(s.vram.words.data(), s.vram.words.size(), 644, 0, 4, 16);
  ranged.palette_hash = keyed_texture_hash_rect(s.vram.words.data(), s.vram.words.size(), kClutX, kClutY, 4, 1);
  KeyedPack pack({"1/" + name_of(s.upload_key()) + ".png", "2/" + name_of(small) + ".png",
                  "3/" + name_of(page) + ".png", "4/" + name_of(ranged) + ".png"});
  s.track(pack.get());
  KeyedTextureMatch parts[64];
  size_t count = 0;
  const HdTextureDrawQuery q = s.draw();
  ASSERT_EQ(keyed_texture_pack_match_parts(pack.get(), &q, 0, parts, 64, &count), 1);
  ASSERT_EQ(count, 4u);
  EXPECT_EQ(parts[0].entry, 3u);  // the whole page name
  EXPECT_EQ(parts[1].entry, 2u);  // equal small areas: entry order
  EXPECT_EQ(parts[2].entry, 4u);
  EXPECT_EQ(parts[2].cover_u, 16);
  EXPECT_EQ(parts[3].entry, 1u);  // the upload name last
  KeyedTextureMatch one;
  EXPECT_EQ(keyed_texture_pack_match(pack.get(), &q, &one), 2);  // two parts cover it whole
}
