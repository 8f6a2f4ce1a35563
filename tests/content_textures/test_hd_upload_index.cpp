// Upload tracking and the draw matcher: which VRAM fragments keep an upload's words after
// later uploads and overwrites, and which upload (hence key) a draw's texels come from.
#include "tests/content_textures/texture_fixture.h"
#include "tests/content_textures/tracking_blob.h"

namespace {

// VRAM with uploads written into it, tracked by a pack whose files are named after them.
struct Vram {
  std::vector<uint16_t> words = std::vector<uint16_t>(1024 * 512, 0);

  // Writes the upload's words (wrapping at the edges) and answers its CRC.
  uint32_t write(int x, int y, int w, int h, const std::vector<uint16_t> &data) {
    for (int j = 0; j < h; j++)
      for (int i = 0; i < w; i++) words[(size_t)((y + j) % 512) * 1024 + (x + i) % 1024] = data[(size_t)j * w + i];
    return hd_texture_crc32_words_le(data.data(), data.size());
  }
};

uint32_t crc_of(const std::vector<uint16_t> &w) { return hd_texture_crc32_words_le(w.data(), w.size()); }

uint32_t track(HdTexturePack *pack, Vram *vram, int x, int y, int w, int h, const std::vector<uint16_t> &data) {
  vram->write(x, y, w, h, data);
  uint32_t crc = 0;
  EXPECT_EQ(hd_texture_pack_track_upload(pack, x, y, w, h, data.data(), data.size(), &crc), 1);
  EXPECT_EQ(crc, crc_of(data));
  return crc;
}

// A 15-bit draw on page (px, py) sampling words u0..u1, rows v0..v1 of it.
HdTextureDrawQuery direct(const Vram &vram, int px, int py, int u0, int u1, int v0, int v1) {
  HdTextureDrawQuery q{};
  q.page_x = (uint16_t)px;
  q.page_y = (uint16_t)py;
  q.mode = 2;
  q.u_min = (uint8_t)u0;
  q.u_max = (uint8_t)u1;
  q.v_min = (uint8_t)v0;
  q.v_max = (uint8_t)v1;
  q.vram = vram.words.data();
  q.vram_words = vram.words.size();
  return q;
}

const auto kA = upload_words(64, 64, 1);
const auto kB = upload_words(64, 64, 2);

}  // namespace

TEST(HdUploadIndex, UploadAtTheRightEdgeSplitsInTwo) {
  TestPack pack({{1, 0}});
  Vram vram;
  const auto words = upload_words(64, 16, 5);
  track(pack.get(), &vram, 1000, 0, 64, 16, words);
  const BlobState s = tracked(pack.get());
  ASSERT_EQ(s.uploads.size(), 1u);
  EXPECT_EQ(s.uploads[0].fragments,
            (std::vector<BlobFragment>{{1000, 0, 24, 16, 0, 0}, {0, 0, 40, 16, 24, 0}}));
  EXPECT_EQ(s.uploads[0].width, 64);
  EXPECT_EQ(s.next_id, 2u);
  // Refused uploads are not tracked and report CRC 0.
  uint32_t crc = 7;
  EXPECT_EQ(hd_texture_pack_track_upload(pack.get(), 0, 0, 0, 4, words.data(), words.size(), &crc), 0);
  EXPECT_EQ(crc, 0u);
  EXPECT_EQ(hd_texture_pack_track_upload(pack.get(), 0, 0, 1025, 1, words.data(), 2000, &crc), 0);
  EXPECT_EQ(hd_texture_pack_track_upload(pack.get(), 0, 0, 64, 17, words.data(), words.size(), &crc), 0);
  EXPECT_EQ(hd_texture_pack_track_upload(pack.get(), 0, 0, 4, 4, nullptr, 16, &crc), 0);
  EXPECT_EQ(hd_texture_pack_track_upload(nullptr, 0, 0, 4, 4, words.data(), 16, &crc), 0);
  EXPECT_EQ(hd_texture_pack_tracking_upload_count(pack.get()), 1u);
}

TEST(HdUploadIndex, LaterUploadCutsTheEarlierOne) {
  TestPack pack({{crc_of(kA), 0}});
  Vram vram;
  track(pack.get(), &vram, 0, 0, 64, 64, kA);
  track(pack.get(), &vram, 32, 0, 64, 64, kB);
  const BlobState s = tracked(pack.get());
  ASSERT_EQ(s.uploads.size(), 2u);
  EXPECT_EQ(s.uploads[0].fragments, (std::vector<BlobFragment>{{0, 0, 32, 64, 0, 0}}));
  HdTextureMatch m;
  HdTextureDrawQuery q = direct(vram, 0, 0, 0, 31, 0, 63);
  ASSERT_EQ(hd_texture_pack_match(pack.get(), &q, &m), 1);
  EXPECT_EQ(m.texture_crc, crc_of(kA));
  EXPECT_EQ(m.palette_crc, 0u);
  EXPECT_EQ(m.upload_id, 1u);
  EXPECT_EQ(m.upload_width, 64);
  EXPECT_EQ(m.upload_height, 64);
  EXPECT_NE(m.path, nullptr);
  q = direct(vram, 0, 0, 0, 63, 0, 63);
  EXPECT_EQ(hd_texture_pack_match(pack.get(), &q, &m), 0);
  EXPECT_EQ(m.path, nullptr);
}

TEST(HdUploadIndex, InvalidationRemovesWhatItCoversWhole) {
  TestPack pack({{crc_of(kA), 0}});
  Vram vram;
  track(pack.get(), &vram, 0, 0, 64, 64, kA);
  track(pack.get(), &vram, 512, 256, 64, 64, kB);
  hd_texture_pack_invalidate(pack.get(), 0, 0, 0, 64);      // empty: nothing
  hd_texture_pack_invalidate(pack.get(), 0, 0, 64, 513);    // too tall: nothing
  hd_texture_pack_invalidate(pack.get(), 700, 100, 8, 8);   // far from both
  EXPECT_EQ(hd_texture_pack_tracking_upload_count(pack.get()), 2u);
  hd_texture_pack_invalidate(pack.get(), 0, 0, 64, 64);
  EXPECT_EQ(hd_texture_pack_tracking_upload_count(pack.get()), 1u);
  const BlobState s = tracked(pack.get());
  EXPECT_EQ(s.next_id, 3u);
  EXPECT_EQ(s.uploads[0].id, 2u);
  // A wrapping rectangle reaches the part past the edge: (1000, 500) to (20, 20) cuts the
  // upload's corner at (0..19, 0..19) only when it is tracked there.
  track(pack.get(), &vram, 0, 0, 64, 64, kA);
  hd_texture_pack_invalidate(pack.get(), 1000, 500, 44, 32);
  const BlobState t = tracked(pack.get());
  ASSERT_EQ(t.uploads.size(), 2u);
  EXPECT_EQ(t.uploads[1].fragments,
            (std::vector<BlobFragment>{{0, 20, 64, 44, 0, 20}, {20, 0, 44, 20, 20, 0}}));
  hd_texture_pack_reset_tracking(pack.get());
  EXPECT_EQ(hd_texture_pack_tracking_upload_count(pack.get()), 0u);
  EXPECT_EQ(tracked(pack.get()).next_id, 4u);
}

TEST(HdUploadIndex, FourBitDrawSamplesQuarterWords) {
  const auto words = upload_words(2, 1, 3);
  Vram vram;
  // A palette at (0, 480) that the key names.
  const auto palette = upload_words(16, 1, 4);
  vram.write(0, 480, 16, 1, palette);
  const uint32_t palette_crc = crc_of(palette);
  TestPack pack({{crc_of(words), palette_crc}});
  track(pack.get(), &vram, 130, 0, 2, 1, words);
  HdTextureMatch m;
  // texpage 2 = page x 128, 4-bit: u 8..15 is words 130 and 131.
  EXPECT_EQ(hd_texture_pack_match_draw(pack.get(), 2, 0, 480, 8, 15, 0, 0, vram.words.data(), vram.words.size(), &m), 1);
  EXPECT_EQ(m.palette_crc, palette_crc);
  EXPECT_EQ(m.offset_x, 0);
  EXPECT_EQ(hd_texture_pack_match_draw(pack.get(), 2, 0, 480, 12, 15, 0, 0, vram.words.data(), vram.words.size(), &m), 1);
  EXPECT_EQ(m.offset_x, 1);
  // u 8..16 reaches word 132, which the upload does not hold.
  EXPECT_EQ(hd_texture_pack_match_draw(pack.get(), 2, 0, 480, 8, 16, 0, 0, vram.words.data(), vram.words.size(), &m), 0);
  // Another palette is another key.
  EXPECT_EQ(hd_texture_pack_match_draw(pack.get(), 2, 16, 480, 8, 15, 0, 0, vram.words.data(), vram.words.size(), &m), 0);
  // Mode 3, a short VRAM, null pack or query: -1.
  EXPECT_EQ(hd_texture_pack_match_draw(pack.get(), 2 | 3 << 7, 0, 480, 8, 15, 0, 0, vram.words.data(),
                                       vram.words.size(), &m), -1);
  EXPECT_EQ(hd_texture_pack_match_draw(pack.get(), 2, 0, 480, 8, 15, 0, 0, vram.words.data(), 1000, &m), -1);
  EXPECT_EQ(hd_texture_pack_match_draw(nullptr, 2, 0, 480, 8, 15, 0, 0, vram.words.data(), vram.words.size(), &m), -1);
  EXPECT_EQ(hd_texture_pack_match(pack.get(), nullptr, &m), -1);
}

TEST(HdUploadIndex, EqualUploadsAtTwoPlacesMatchIndependently) {
  TestPack pack({{crc_of(kA), 0}});
  Vram vram;
  track(pack.get(), &vram, 0, 0, 64, 64, kA);
  track(pack.get(), &vram, 256, 256, 64, 64, kA);
  HdTextureMatch m;
  HdTextureDrawQuery q = direct(vram, 0, 0, 10, 20, 5, 9);
  ASSERT_EQ(hd_texture_pack_match(pack.get(), &q, &m), 1);
  EXPECT_EQ(m.upload_id, 1u);
  EXPECT_EQ(m.offset_x, 10);
  EXPECT_EQ(m.offset_y, 5);
  q = direct(vram, 256, 256, 30, 40, 50, 60);
  ASSERT_EQ(hd_texture_pack_match(pack.get(), &q, &m), 1);
  EXPECT_EQ(m.upload_id, 2u);
  EXPECT_EQ(m.offset_x, 30);
  EXPECT_EQ(m.offset_y, 50);
}

TEST(HdUploadIndex, DrawWrappingPastTheRightEdgeMatchesBothPieces) {
  const auto words = upload_words(64, 16, 8);
  TestPack pack({{crc_of(words), 0}});
  Vram vram;
  track(pack.get(), &vram, 1000, 0, 64, 16, words);
  HdTextureMatch m;
  // texpage 15 = page x 960; words 1000..1060 wrap to 1000..1023 and 0..36.
  HdTextureDrawQuery q = direct(vram, 960, 0, 40, 100, 0, 15);
  ASSERT_EQ(hd_texture_pack_match(pack.get(), &q, &m), 1);
  EXPECT_EQ(m.offset_x, 0);
  q = direct(vram, 960, 0, 70, 100, 2, 15);  // starts at word 1030 = column 6
  ASSERT_EQ(hd_texture_pack_match(pack.get(), &q, &m), 1);
  EXPECT_EQ(m.offset_x, 30);
  EXPECT_EQ(m.offset_y, 2);
  // Overwriting column 10 breaks the second piece.
  hd_texture_pack_invalidate(pack.get(), 10, 4, 1, 1);
  EXPECT_EQ(hd_texture_pack_match(pack.get(), &q, &m), 0);
  q = direct(vram, 960, 0, 40, 60, 0, 15);  // the first piece alone still matches
  EXPECT_EQ(hd_texture_pack_match(pack.get(), &q, &m), 1);
}

TEST(HdUploadIndex, WindowWrappingUvRangesCoverBothEnds) {
  const auto words = upload_words(256, 4, 9);
  TestPack pack({{crc_of(words), 0}});
  Vram vram;
  track(pack.get(), &vram, 0, 0, 256, 4, words);
  HdTextureMatch m;
  // u_max < u_min: columns 250..255 and 0..3 of the page.
  HdTextureDrawQuery q = direct(vram, 0, 0, 250, 3, 0, 3);
  ASSERT_EQ(hd_texture_pack_match(pack.get(), &q, &m), 1);
  EXPECT_EQ(m.offset_x, 250);
  hd_texture_pack_invalidate(pack.get(), 2, 0, 1, 1);
  EXPECT_EQ(hd_texture_pack_match(pack.get(), &q, &m), 0);
}

TEST(HdUploadIndex, TwoCoveringUploadsOrAnAmbiguousEntryAnswerTwo) {
  // Two uploads holding the same VRAM can only come from a loaded state.
  const auto c = upload_words(8, 8, 10), d = upload_words(8, 8, 11);
  TestPack pack({{crc_of(c), 0}, {crc_of(d), 0}});
  BlobState s;
  s.next_id = 3;
  s.uploads = {{1, crc_of(c), 8, 8, {{0, 0, 8, 8, 0, 0}}}, {2, crc_of(d), 8, 8, {{0, 0, 8, 8, 0, 0}}}};
  const auto blob = make_blob(s);
  ASSERT_EQ(hd_texture_pack_tracking_state_load(pack.get(), blob.data(), blob.size()), 1);
  Vram vram;
  HdTextureMatch m;
  HdTextureDrawQuery q = direct(vram, 0, 0, 0, 7, 0, 7);
  EXPECT_EQ(hd_texture_pack_match(pack.get(), &q, &m), 2);
  EXPECT_EQ(m.path, nullptr);

  TempDir dir;
  write_bytes(dir.file(key_file_name(crc_of(c), 0)), png_bytes(2, 2, 0));
  char name[32];  // the same key spelt another way
  std::snprintf(name, sizeof name, "%x-0.png", crc_of(c));
  write_bytes(dir.file(name), png_bytes(2, 2, 1));
  HdTexturePack *ambiguous = nullptr;
  ASSERT_EQ(hd_texture_pack_create(dir.path().c_str(), &ambiguous, nullptr, 0), 1);
  Vram v2;
  track(ambiguous, &v2, 0, 0, 8, 8, c);
  q = direct(v2, 0, 0, 0, 7, 0, 7);
  EXPECT_EQ(hd_texture_pack_match(ambiguous, &q, &m), 2);
  hd_texture_pack_destroy(ambiguous);
}
