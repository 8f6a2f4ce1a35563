// Upload tracking of name-keyed packs: captures and their hashes, merging of adjacent
// uploads, splitting by partial overwrites, copies turned into writes, the snapshot
// budget, and moving tracking to a new pack.
#include "runtime/content/keyed_pack_state.h"
#include "tests/content_textures/keyed_fixture.h"

namespace {

// Keeps the pack's own order, so the tests that compare this list also pin the order in which
// uploads and split pieces are stored.
std::vector<keyed::Rect> rects(const KeyedTexturePack *pack) {
  std::vector<keyed::Rect> out;
  for (const keyed::Upload &u : pack->uploads) out.push_back(u.rect);
  return out;
}

}  // namespace

TEST(KeyedTracking, CaptureHashesTheUploadAndRefusesOutOfRange) {
  KeyedPack pack;
  Vram vram;
  vram.fill(640, 0, 64, 32, 1);
  ASSERT_EQ(keyed_texture_pack_track_upload(pack.get(), 640, 0, 64, 32, vram.words.data(), vram.words.size()), 1);
  ASSERT_EQ(pack.get()->uploads.size(), 1u);
  EXPECT_EQ(pack.get()->uploads[0].source->hash,
            keyed_texture_hash_rect(vram.words.data(), vram.words.size(), 640, 0, 64, 32));
  // A VRAM word is 2 bytes, so the snapshot costs 64 * 32 * 2 = 4096 bytes.
  EXPECT_EQ(pack.info().snapshot_bytes, 64u * 32 * 2);
  // Columns 1000..1029 run past the last column, 1023. A capture is refused there, while an
  // invalidation wraps.
  EXPECT_EQ(keyed_texture_pack_track_upload(pack.get(), 1000, 0, 30, 4, vram.words.data(), vram.words.size()), 0);
  // 0x7FFFF is one word short of 1024 x 512, so the buffer is refused although this rectangle lies
  // inside it.
  EXPECT_EQ(keyed_texture_pack_track_upload(pack.get(), 0, 0, 4, 4, vram.words.data(), 0x7FFFF), 0);
  // An invalidation wraps: columns 1000..1023 and 0..5.
  ASSERT_EQ(keyed_texture_pack_track_upload(pack.get(), 2, 100, 4, 4, vram.words.data(), vram.words.size()), 1);
  const uint64_t revision = keyed_texture_pack_revision(pack.get());
  // Only the wrapped part reaches the upload at columns 2..5, and touching one of its four rows is
  // enough to drop it whole.
  keyed_texture_pack_invalidate(pack.get(), 1000, 100, 30, 1);
  EXPECT_EQ(keyed_texture_pack_revision(pack.get()), revision + 1);
  EXPECT_EQ(pack.get()->uploads.size(), 1u);  // only the one at 640 is left
  // A width of zero covers nothing, so the revision must stay put.
  keyed_texture_pack_invalidate(pack.get(), 0, 0, 0, 10);
  EXPECT_EQ(keyed_texture_pack_revision(pack.get()), revision + 1);
  // 2048 is twice the row length. It must count as the full row, not wrap round to an empty span.
  keyed_texture_pack_invalidate(pack.get(), 0, 0, 2048, 1);
  EXPECT_TRUE(pack.get()->uploads.empty());
  EXPECT_EQ(pack.info().snapshot_bytes, 0u);
}

TEST(KeyedTracking, MergeCoalescesRowsUntilADrawSamplesThem) {
  KeyedPack pack({}, "MaxVRAMWriteCoalesceHeight: 1\n");
  Vram vram;
  vram.fill(512, 0, 16, 64, 2);
  for (uint32_t row = 0; row < 64; row++)
    ASSERT_EQ(keyed_texture_pack_track_upload(pack.get(), 512, row, 16, 1, vram.words.data(), vram.words.size()), 1);
  // The limit applies to the height of each incoming write, not to the merged result: 64 writes of
  // one row grow to a height of 64 under a limit of 1.
  ASSERT_EQ(rects(pack.get()), (std::vector<keyed::Rect>{{512, 0, 16, 64}}));
  // The merged upload is hashed as one rectangle, so it has the same hash as a single 16 x 64
  // upload.
  EXPECT_EQ(pack.get()->uploads[0].source->hash,
            keyed_texture_hash_rect(vram.words.data(), vram.words.size(), 512, 0, 16, 64));
  EXPECT_EQ(pack.get()->queue.size(), 1u);
  // Once sampled, the next row starts an upload of its own.
  KeyedTextureMatch parts[64];
  size_t count;
  const HdTextureDrawQuery q = vram.query(512, 0, 2, 0, 15, 0, 63);
  // No part matches, but the call is needed for its side effect: it marks the upload as sampled,
  // which closes it to merging.
  EXPECT_EQ(keyed_texture_pack_match_parts(pack.get(), &q, 0, parts, 64, &count), 0);
  ASSERT_EQ(keyed_texture_pack_track_upload(pack.get(), 512, 64, 16, 1, vram.words.data(), vram.words.size()), 1);
  EXPECT_EQ(pack.get()->uploads.size(), 2u);
  // Two rows at once exceed the limit.
  ASSERT_EQ(keyed_texture_pack_track_upload(pack.get(), 512, 65, 16, 2, vram.words.data(), vram.words.size()), 1);
  // The upload at row 64 was never sampled, so the height of the new write is all that keeps the
  // two apart.
  EXPECT_EQ(pack.get()->uploads.size(), 3u);
}

TEST(KeyedTracking, SplitKeepsFourPiecesOnceThenDrops) {
  Vram vram;
  vram.fill(0, 0, 64, 64, 3);
  {
    KeyedPack pack;
    ASSERT_EQ(keyed_texture_pack_track_upload(pack.get(), 0, 0, 64, 64, vram.words.data(), vram.words.size()), 1);
    // With default settings no split is allowed, so an 8 x 8 hole costs the whole upload.
    keyed_texture_pack_invalidate(pack.get(), 16, 16, 8, 8);
    EXPECT_TRUE(pack.get()->uploads.empty());
  }
  KeyedPack pack({}, "MaxVRAMWriteSplits: 1\n");
  ASSERT_EQ(keyed_texture_pack_track_upload(pack.get(), 0, 0, 64, 64, vram.words.data(), vram.words.size()), 1);
  keyed_texture_pack_invalidate(pack.get(), 16, 16, 8, 8);
  // The order is above, below, left, right. The first two keep the full width, and the side pieces
  // cover just rows 16..23. Together they hold 4096 - 64 = 4032 words.
  EXPECT_EQ(rects(pack.get()),
            (std::vector<keyed::Rect>{{0, 0, 64, 16}, {0, 24, 64, 40}, {0, 16, 16, 8}, {24, 16, 40, 8}}));
  for (const keyed::Upload &u : pack.get()->uploads) EXPECT_EQ(u.splits, 1);
  EXPECT_EQ(pack.get()->queue.size(), 1u);  // one source shared by the pieces
  // One word hits the top strip, whose single split is already spent, so that strip is dropped and
  // the other three stay.
  keyed_texture_pack_invalidate(pack.get(), 0, 0, 1, 1);
  EXPECT_EQ(rects(pack.get()), (std::vector<keyed::Rect>{{0, 24, 64, 40}, {0, 16, 16, 8}, {24, 16, 40, 8}}));
}

TEST(KeyedTracking, CopiesIntoAnUploadBecomeANewWrite) {
  for (const bool convert : {false, true}) {
    Vram vram;
    vram.fill(0, 0, 64, 64, 4);
    vram.fill(200, 0, 8, 8, 5);
    KeyedPack pack({}, convert ? "ConvertCopiesToWrites: 1\n" : "");
    // Ending a copy that was never begun reports 0.
    EXPECT_EQ(keyed_texture_pack_end_copy(pack.get(), vram.words.data(), vram.words.size()), 0);
    ASSERT_EQ(keyed_texture_pack_track_upload(pack.get(), 0, 0, 64, 64, vram.words.data(), vram.words.size()), 1);
    const uint64_t old_hash = pack.get()->uploads[0].source->hash;
    ASSERT_EQ(keyed_texture_pack_begin_copy(pack.get(), 200, 0, 8, 8, 8, 8, vram.words.data(), vram.words.size()), 1);
    // The words must move between begin and end, because the new hash is taken from VRAM as
    // end_copy finds it.
    for (uint32_t y = 0; y < 8; y++)
      for (uint32_t x = 0; x < 8; x++) vram.at(8 + x, 8 + y) = vram.at(200 + x, y);
    const uint64_t revision = keyed_texture_pack_revision(pack.get());
    EXPECT_EQ(keyed_texture_pack_end_copy(pack.get(), vram.words.data(), vram.words.size()), 1);
    EXPECT_EQ(keyed_texture_pack_revision(pack.get()), revision + 1);
    // The first end used up the pending copy, so a second one finds nothing to do.
    EXPECT_EQ(keyed_texture_pack_end_copy(pack.get(), vram.words.data(), vram.words.size()), 0);
    if (!convert) {
      EXPECT_TRUE(pack.get()->uploads.empty());
      continue;
    }
    ASSERT_EQ(rects(pack.get()), (std::vector<keyed::Rect>{{0, 0, 64, 64}}));
    EXPECT_NE(pack.get()->uploads[0].source->hash, old_hash);
    EXPECT_EQ(pack.get()->uploads[0].source->hash,
              keyed_texture_hash_rect(vram.words.data(), vram.words.size(), 0, 0, 64, 64));
    // A copy that straddles the upload's edge only invalidates what it covers.
    ASSERT_EQ(keyed_texture_pack_begin_copy(pack.get(), 200, 0, 60, 0, 8, 8, vram.words.data(), vram.words.size()), 1);
    EXPECT_EQ(keyed_texture_pack_end_copy(pack.get(), vram.words.data(), vram.words.size()), 1);
    // Columns 60..67 overlap the upload in 60..63 only. The copy is not contained in it, so
    // nothing is converted, and with no splits allowed the whole upload goes.
    EXPECT_TRUE(pack.get()->uploads.empty());
  }
}

TEST(KeyedTracking, BudgetRefusesOrEvictsTheOldest) {
  Vram vram;
  {
    KeyedPack pack({}, "MaxHashCacheVRAMUsageMB: 0\n");
    EXPECT_EQ(keyed_texture_pack_track_upload(pack.get(), 0, 0, 4, 4, vram.words.data(), vram.words.size()), 0);
    EXPECT_EQ(pack.notes(), "upload snapshot exceeds bounded authoring budget");
  }
  // Sources still referenced fill the budget: the next capture evicts the oldest, and the
  // pieces that referred to it leave tracking.
  KeyedPack pack({}, "MaxHashCacheVRAMUsageMB: 1\nMaxVRAMWriteSplits: 1\n");
  ASSERT_EQ(keyed_texture_pack_track_upload(pack.get(), 0, 0, 512, 512, vram.words.data(), vram.words.size()), 1);
  // The four pieces share one source, so the full 512 * 512 * 2 = 524288 bytes stay charged.
  keyed_texture_pack_invalidate(pack.get(), 100, 100, 16, 16);
  EXPECT_EQ(pack.get()->uploads.size(), 4u);
  ASSERT_EQ(keyed_texture_pack_track_upload(pack.get(), 512, 0, 512, 512, vram.words.data(), vram.words.size()), 1);
  // This rectangle fits exactly in the hole cut above and overlaps no piece, so the pieces can
  // only disappear through eviction of their source.
  ASSERT_EQ(keyed_texture_pack_track_upload(pack.get(), 100, 100, 16, 16, vram.words.data(), vram.words.size()), 1);
  EXPECT_EQ(rects(pack.get()), (std::vector<keyed::Rect>{{512, 0, 512, 512}, {100, 100, 16, 16}}));
  EXPECT_EQ(pack.info().snapshot_bytes, 512u * 512 * 2 + 16 * 16 * 2);
}

TEST(KeyedTracking, MovingTrackingKeepsTheSourcesAndTheHistory) {
  Vram vram;
  vram.fill(0, 0, 32, 32, 6);
  KeyedPack old_pack, other;
  ASSERT_EQ(keyed_texture_pack_track_upload(old_pack.get(), 0, 0, 32, 32, vram.words.data(), vram.words.size()), 1);
  KeyedTexturePack *fresh = nullptr;
  // Created on the same folder as old_pack, whereas other has a folder of its own; the history
  // checks below depend on that difference.
  ASSERT_EQ(keyed_texture_pack_create(old_pack.dir().path().c_str(), &fresh, nullptr, 0), 1);
  const uint64_t revision = keyed_texture_pack_revision(fresh);
  ASSERT_EQ(keyed_texture_pack_copy_tracking(fresh, old_pack.get()), 1);
  EXPECT_EQ(keyed_texture_pack_revision(fresh), revision + 1);
  ASSERT_EQ(fresh->uploads.size(), 1u);
  // Sources are duplicated rather than shared, since each one names the pack that owns it.
  EXPECT_NE(fresh->uploads[0].source, old_pack.get()->uploads[0].source);
  EXPECT_EQ(fresh->uploads[0].source->owner, fresh);
  EXPECT_EQ(fresh->uploads[0].source->hash, old_pack.get()->uploads[0].source->hash);
  EXPECT_EQ(fresh->history, old_pack.get()->history);
  EXPECT_EQ(keyed_texture_pack_copy_tracking(fresh, fresh), 1);
  EXPECT_EQ(keyed_texture_pack_copy_tracking(nullptr, fresh), 0);
  ASSERT_EQ(keyed_texture_pack_copy_tracking(other.get(), old_pack.get()), 1);
  // A pack on another folder must not take over the history, or it would skip dumps its own folder
  // does not hold yet.
  EXPECT_NE(other.get()->history, old_pack.get()->history);
  // This pack came from the plain create call, not the fixture, so the test has to destroy it
  // itself.
  keyed_texture_pack_destroy(fresh);
}
