// The "HDT1" tracking blob: saved, loaded and saved again byte for byte; every malformed
// blob refused without touching the pack.
#include "tests/content_textures/texture_fixture.h"
#include "tests/content_textures/tracking_blob.h"

namespace {

// The upload has id 4 and next_id is 5, since a valid blob needs every id below the next one.
// Tests pass only the fragments or size they want to distort.
BlobState one_upload(std::vector<BlobFragment> fragments, uint16_t w = 64, uint16_t h = 16) {
  BlobState s;
  s.next_id = 5;
  s.uploads = {{4, 0x12345678, w, h, std::move(fragments)}};
  return s;
}

}  // namespace

TEST(HdTrackingState, EmptyTrackingIsAHeader) {
  TestPack a({{1, 0}}), b({{1, 0}});
  const auto words = upload_words(8, 8, 1);
  for (int i = 0; i < 3; i++)
    ASSERT_EQ(hd_texture_pack_track_upload(a.get(), i * 8, 0, 8, 8, words.data(), words.size(), nullptr), 1);
  // Forgets the uploads but not the id counter: the three uploads took ids 1 to 3, so the saved
  // next id is 4.
  hd_texture_pack_reset_tracking(a.get());
  const std::vector<uint8_t> blob = saved_blob(a.get());
  ASSERT_EQ(blob.size(), 24u);
  EXPECT_EQ(blob_le(blob, 8, 8), 4u);
  EXPECT_EQ(blob_le(blob, 16, 4), 0u);
  // Gives b an upload of its own, so that the load can be seen to replace the tracking and not add
  // to it.
  ASSERT_EQ(hd_texture_pack_track_upload(b.get(), 0, 0, 8, 8, words.data(), words.size(), nullptr), 1);
  ASSERT_EQ(hd_texture_pack_tracking_state_load(b.get(), blob.data(), blob.size()), 1);
  EXPECT_EQ(hd_texture_pack_tracking_upload_count(b.get()), 0u);
  EXPECT_EQ(saved_blob(b.get()), blob);
  // A null pack saves the header of a fresh one.
  const std::vector<uint8_t> none = saved_blob(nullptr);
  ASSERT_EQ(none.size(), 24u);
  EXPECT_EQ(blob_le(none, 8, 8), 1u);
  // Starts as a bogus non-null pointer. The save is refused for want of a size pointer and must
  // still set it to null.
  uint8_t *out = (uint8_t *)1;
  EXPECT_EQ(hd_texture_pack_tracking_state_save(a.get(), &out, nullptr), 0);
  EXPECT_EQ(out, nullptr);
}

// Tracking that went through uploads, cuts and wrapping survives a save and a load into a
// fresh pack of the same files, byte for byte, and still matches.
TEST(HdTrackingState, RoundTripIsByteForByte) {
  const auto big = upload_words(128, 64, 1), wide = upload_words(64, 16, 2), small = upload_words(16, 16, 3);
  // Only the big and the wide upload have a PNG. The small one is tracked as well, which is why
  // three uploads are expected below.
  const std::vector<TestPack::Key> keys = {{hd_texture_crc32_words_le(big.data(), big.size()), 0},
                                           {hd_texture_crc32_words_le(wide.data(), wide.size()), 0}};
  TestPack first(keys), second(keys);
  HdTexturePack *p = first.get();
  ASSERT_EQ(hd_texture_pack_track_upload(p, 0, 0, 128, 64, big.data(), big.size(), nullptr), 1);
  // Wraps at both edges: 24 columns fit before 1024 and 40 go on from 0, 12 rows fit before 512
  // and 4 go on from 0. That makes 2 * 2 = 4 pieces.
  ASSERT_EQ(hd_texture_pack_track_upload(p, 1000, 500, 64, 16, wide.data(), wide.size(), nullptr), 1);
  // Cuts columns 40 to 55 of rows 20 to 35 out of the big upload.
  ASSERT_EQ(hd_texture_pack_track_upload(p, 40, 20, 16, 16, small.data(), small.size(), nullptr), 1);
  // Cuts columns 100 to 107 over the full height of VRAM.
  hd_texture_pack_invalidate(p, 100, 0, 8, 512);
  const std::vector<uint8_t> blob = saved_blob(p);
  const BlobState state = tracked(p);
  ASSERT_EQ(state.uploads.size(), 3u);
  EXPECT_EQ(state.uploads[1].fragments.size(), 4u);  // wraps both ways
  EXPECT_EQ(hd_texture_pack_tracking_state_check(blob.data(), blob.size()), 1);
  ASSERT_EQ(hd_texture_pack_tracking_state_load(second.get(), blob.data(), blob.size()), 1);
  EXPECT_EQ(saved_blob(second.get()), blob);
  // The loaded tracking matches as the original does: the big upload's words 0..39 of
  // rows 4..63 are intact (rows 0..3 took the wrapped upload), its column 100 is not.
  std::vector<uint16_t> vram(0x80000, 0);
  HdTextureMatch m;
  // Bit 8 alone selects 16-bit colour, where one texel is one word, so u 0 to 39 are exactly the
  // columns still whole. The draw starts at row 4 of the upload, hence offset_y.
  EXPECT_EQ(hd_texture_pack_match_draw(second.get(), 1u << 8, 0, 0, 0, 39, 4, 63, vram.data(), vram.size(), &m), 1);
  EXPECT_EQ(m.upload_id, 1u);
  EXPECT_EQ(m.offset_y, 4);
  EXPECT_EQ(hd_texture_pack_match_draw(second.get(), 1u << 8, 0, 0, 0, 127, 4, 63, vram.data(), vram.size(), &m), 0);
  // The right-edge upload saved as pieces ending at 1024 and starting at 0 loads unchanged.
  const BlobState edge = one_upload({{1000, 0, 24, 16, 0, 0}, {0, 0, 40, 16, 24, 0}});
  // The pieces are 24 and 40 words wide and the second starts at source column 24, so together
  // they cover the width of 64.
  const auto edge_blob = make_blob(edge);
  ASSERT_EQ(hd_texture_pack_tracking_state_load(second.get(), edge_blob.data(), edge_blob.size()), 1);
  EXPECT_EQ(saved_blob(second.get()), edge_blob);
}

TEST(HdTrackingState, MalformedBlobsAreRefused) {
  const BlobState good = one_upload({{0, 0, 64, 16, 0, 0}});
  // Each case starts from the valid blob and carries a name that is printed when it is wrongly
  // accepted.
  std::vector<std::pair<const char *, std::vector<uint8_t>>> cases;
  std::vector<uint8_t> b = make_blob(good);
  // One byte less than the 24-byte header.
  cases.push_back({"23 bytes", std::vector<uint8_t>(b.begin(), b.begin() + 23)});
  cases.push_back({"version 2", make_blob(good, 2)});
  cases.push_back({"reserved", make_blob(good, 1, 1)});
  b.push_back(0);
  cases.push_back({"trailing byte", b});
  b = make_blob(good);
  b.pop_back();
  cases.push_back({"short fragment", b});
  b = make_blob(good);
  b[0] = 'X';
  cases.push_back({"magic", b});
  BlobState s = good;
  s.next_id = 4;
  cases.push_back({"id equal to next id", make_blob(s)});
  s = good;
  s.next_id = 0;
  cases.push_back({"next id 0", make_blob(s)});
  s = good;
  s.uploads[0].id = 0;
  cases.push_back({"id 0", make_blob(s)});
  s = good;
  s.uploads.push_back(s.uploads[0]);
  // Moves the copy to row 100, clear of the first upload's rows 0 to 15, so the fragments do not
  // overlap and the repeated id is what is wrong.
  s.uploads[1].fragments[0].y = 100;
  cases.push_back({"duplicate id", make_blob(s)});
  // The first piece covers columns 0 to 31 and the second starts at 31, so they share one column.
  // Both stay within the source width, as 31 + 33 = 64.
  cases.push_back({"overlap", make_blob(one_upload({{0, 0, 32, 16, 0, 0}, {31, 0, 33, 16, 31, 0}}))});
  // Source column 1 plus 64 words ends at 65, one past the upload's width.
  cases.push_back({"src beyond width", make_blob(one_upload({{0, 0, 64, 16, 1, 0}}))});
  // 1000 + 25 = 1025, one column past VRAM. A fragment may not wrap; a wrapped upload is stored as
  // separate pieces.
  cases.push_back({"past the right edge", make_blob(one_upload({{1000, 0, 25, 16, 0, 0}}))});
  cases.push_back({"no fragments", make_blob(one_upload({}))});
  cases.push_back({"zero width", make_blob(one_upload({{0, 0, 1, 1, 0, 0}}, 0))});
  cases.push_back({"height 513", make_blob(one_upload({{0, 0, 1, 1, 0, 0}}, 64, 513))});
  s = good;
  s.uploads.assign(8193, good.uploads[0]);
  cases.push_back({"8193 uploads", make_blob(s)});

  // The pack tracks something of its own, so a refused load that cleared or changed it would show
  // in the comparison with before.
  TestPack pack({{1, 0}});
  const auto words = upload_words(8, 8, 1);
  ASSERT_EQ(hd_texture_pack_track_upload(pack.get(), 0, 0, 8, 8, words.data(), words.size(), nullptr), 1);
  const std::vector<uint8_t> before = saved_blob(pack.get());
  const std::vector<uint8_t> ok = make_blob(good);
  // The undamaged blob passes, so the refusals below come from the damage.
  EXPECT_EQ(hd_texture_pack_tracking_state_check(ok.data(), ok.size()), 1);
  for (const auto &[name, blob] : cases) {
    EXPECT_EQ(hd_texture_pack_tracking_state_check(blob.data(), blob.size()), 0) << name;
    EXPECT_EQ(hd_texture_pack_tracking_state_load(pack.get(), blob.data(), blob.size()), 0) << name;
    EXPECT_EQ(saved_blob(pack.get()), before) << name;
  }
  EXPECT_EQ(hd_texture_pack_tracking_state_check(nullptr, 24), 0);
  // A null pack has nothing to load into, yet a valid blob is still answered with 1.
  EXPECT_EQ(hd_texture_pack_tracking_state_load(nullptr, ok.data(), ok.size()), 1);
}

// A large upload's overlap check stays cheap: many fragments, one overlapping pair at
// the end.
TEST(HdTrackingState, ManyFragmentsAreCheckedForOverlap) {
  // 512 rows of 16 pieces, each 64 words wide and one row high: 8192 fragments that tile VRAM
  // exactly. Neighbours touch without overlapping and must be accepted.
  std::vector<BlobFragment> fragments;
  for (uint16_t y = 0; y < 512; y++)
    for (uint16_t x = 0; x < 1024; x += 64) fragments.push_back({x, y, 64, 1, x, y});
  BlobState s;
  s.next_id = 2;
  s.uploads = {{1, 7, 1024, 512, fragments}};
  auto blob = make_blob(s);
  EXPECT_EQ(hd_texture_pack_tracking_state_check(blob.data(), blob.size()), 1);
  s.uploads[0].fragments.back().x = 1;  // now overlaps the row's first piece
  // The source column moves along with x, so the piece still lies inside the upload and the
  // overlap is what gets the blob refused.
  s.uploads[0].fragments.back().src_x = 1;
  blob = make_blob(s);
  EXPECT_EQ(hd_texture_pack_tracking_state_check(blob.data(), blob.size()), 0);
}
