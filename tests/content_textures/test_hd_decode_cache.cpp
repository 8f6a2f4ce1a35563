// The pack's decode cache and worker: the first request queues and answers 0, a later
// one finds the image; leases outlive eviction; failures stay failed; least recently
// used images go first. Also run under ThreadSanitizer (scripts/test).
#include <chrono>
#include <cstring>
#include <thread>

#include "runtime/content/hd_texture_pack_state.h"
#include "tests/content_textures/texture_fixture.h"

namespace {

// Asks until the key is no longer pending; the answer then (1 ready, -1 failed).
int settle(HdTexturePack *pack, uint32_t texture_crc, uint32_t palette_crc) {
  for (int i = 0; i < 20000; i++) {
    const int r = hd_texture_pack_request_decode(pack, texture_crc, palette_crc);
    if (r != 0) return r;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return 0;
}

}  // namespace

TEST(HdDecodeCache, FirstRequestQueuesThenTheImageIsReady) {
  TestPack pack({{1, 2, 24, 10}});
  HdTexturePixels px;
  EXPECT_EQ(hd_texture_pack_acquire_decoded(pack.get(), 1, 2, &px), 0);  // not asked yet
  EXPECT_EQ(hd_texture_pack_request_decode(pack.get(), 1, 2), 0);
  ASSERT_EQ(settle(pack.get(), 1, 2), 1);
  ASSERT_EQ(hd_texture_pack_acquire_decoded(pack.get(), 1, 2, &px), 1);
  EXPECT_EQ(px.width, 24u);
  EXPECT_EQ(px.height, 10u);
  EXPECT_EQ(px.stride, 24u * 4);
  const std::vector<uint8_t> expected = image_pixels(24, 10, 0);
  EXPECT_EQ(std::memcmp(px.pixels, expected.data(), expected.size()), 0);
  hd_texture_pixels_release(&px);
  EXPECT_EQ(px.pixels, nullptr);
  EXPECT_EQ(px.handle, nullptr);
  hd_texture_pixels_release(nullptr);
  // Keys without an entry, and a null pack, are refused.
  EXPECT_EQ(hd_texture_pack_request_decode(pack.get(), 1, 3), -1);
  EXPECT_EQ(hd_texture_pack_request_decode(nullptr, 1, 2), -1);
  EXPECT_EQ(hd_texture_pack_acquire_decoded(nullptr, 1, 2, &px), -1);
  EXPECT_EQ(hd_texture_pack_acquire_decoded(pack.get(), 1, 2, nullptr), -1);
}

TEST(HdDecodeCache, UndecodableFilesStayFailed) {
  TempDir dir;
  write_bytes(dir.file("1-0.png"), {});
  write_bytes(dir.file("2-0.png"), {'n', 'o', 't', ' ', 'a', 'n', ' ', 'i', 'm', 'a', 'g', 'e'});
  std::vector<uint8_t> cut = png_bytes(32, 32, 1);
  cut.resize(cut.size() / 2);
  write_bytes(dir.file("3-0.png"), cut);
  write_bytes(dir.file("4-0.png"), png_bytes(64, 64, 2));  // 16 KiB decoded, over the budget
  write_bytes(dir.file("5-0.png"), png_bytes(8, 8, 3));
  HdTexturePack *pack = nullptr;
  ASSERT_EQ(hd_texture_pack_create(dir.path().c_str(), &pack, nullptr, 0), 1);
  hd_texture_pack_set_decode_budget(pack, 8192);
  for (uint32_t key : {1u, 2u, 3u, 4u}) {
    EXPECT_EQ(hd_texture_pack_request_decode(pack, key, 0), 0) << key;
    EXPECT_EQ(settle(pack, key, 0), -1) << key;
    HdTexturePixels px;
    EXPECT_EQ(hd_texture_pack_acquire_decoded(pack, key, 0, &px), -1) << key;
  }
  EXPECT_EQ(settle(pack, 5, 0), 1);
  // A budget of 0 drops every ready image and refuses keys not asked for yet.
  hd_texture_pack_set_decode_budget(pack, 0);
  HdTexturePixels px;
  EXPECT_EQ(hd_texture_pack_acquire_decoded(pack, 5, 0, &px), 0);
  EXPECT_EQ(hd_texture_pack_request_decode(pack, 5, 0), -1);
  EXPECT_EQ(hd_texture_pack_request_decode(pack, 1, 0), -1);
  hd_texture_pack_destroy(pack);
}

// Two images of 40 KiB under a 64 KiB budget: the second evicts the first, whose lease
// keeps its pixels; asked again, the first is decoded again.
TEST(HdDecodeCache, EvictionKeepsLeasedPixels) {
  TestPack pack({{1, 0, 100, 100}, {2, 0, 100, 100}});
  hd_texture_pack_set_decode_budget(pack.get(), 64 * 1024);
  ASSERT_EQ(settle(pack.get(), 1, 0), 1);
  HdTexturePixels first;
  ASSERT_EQ(hd_texture_pack_acquire_decoded(pack.get(), 1, 0, &first), 1);
  ASSERT_EQ(settle(pack.get(), 2, 0), 1);
  HdTexturePixels again;
  EXPECT_EQ(hd_texture_pack_acquire_decoded(pack.get(), 1, 0, &again), 0);  // evicted
  const std::vector<uint8_t> expected = image_pixels(100, 100, 0);
  EXPECT_EQ(std::memcmp(first.pixels, expected.data(), expected.size()), 0);
  hd_texture_pixels_release(&first);
  EXPECT_EQ(hd_texture_pack_request_decode(pack.get(), 1, 0), 0);  // queued again
  EXPECT_EQ(settle(pack.get(), 1, 0), 1);
  EXPECT_EQ(hd_texture_pack_acquire_decoded(pack.get(), 2, 0, &again), 0);
}

// Use refreshes an image: with room for two of three, the one least recently asked for
// goes when the third arrives.
TEST(HdDecodeCache, LeastRecentlyUsedGoesFirst) {
  TestPack pack({{1, 0, 50, 50}, {2, 0, 50, 50}, {3, 0, 50, 50}});
  hd_texture_pack_set_decode_budget(pack.get(), 2 * 50 * 50 * 4 + 100);
  ASSERT_EQ(settle(pack.get(), 1, 0), 1);
  ASSERT_EQ(settle(pack.get(), 2, 0), 1);
  ASSERT_EQ(hd_texture_pack_request_decode(pack.get(), 1, 0), 1);  // 2 is now the oldest
  ASSERT_EQ(settle(pack.get(), 3, 0), 1);
  HdTexturePixels px;
  EXPECT_EQ(hd_texture_pack_acquire_decoded(pack.get(), 1, 0, &px), 1);
  hd_texture_pixels_release(&px);
  EXPECT_EQ(hd_texture_pack_acquire_decoded(pack.get(), 2, 0, &px), 0);
  EXPECT_EQ(hd_texture_pack_acquire_decoded(pack.get(), 3, 0, &px), 1);
  hd_texture_pixels_release(&px);
}

TEST(HdDecodeCache, LeaseOutlivesThePack) {
  auto *pack = new TestPack({{1, 0, 16, 16}});
  ASSERT_EQ(settle(pack->get(), 1, 0), 1);
  HdTexturePixels px;
  ASSERT_EQ(hd_texture_pack_acquire_decoded(pack->get(), 1, 0, &px), 1);
  delete pack;
  const std::vector<uint8_t> expected = image_pixels(16, 16, 0);
  EXPECT_EQ(std::memcmp(px.pixels, expected.data(), expected.size()), 0);
  hd_texture_pixels_release(&px);
}

// At most 32 keys wait: with the worker held back (marked started before any request, so
// none is made), a 33rd key is refused with 0 and not queued. Destroying the pack then
// leaves the 32 undecoded.
TEST(HdDecodeCache, QueueHoldsThirtyTwoKeys) {
  std::vector<TestPack::Key> keys;
  for (uint32_t i = 1; i <= 33; i++) keys.push_back({i, 0, 2, 2});
  TestPack pack(keys);
  HdDecodeCache &cache = pack.get()->decode;
  cache.started = true;
  for (uint32_t i = 1; i <= 33; i++) EXPECT_EQ(hd_texture_pack_request_decode(pack.get(), i, 0), 0) << i;
  EXPECT_EQ(cache.queue.size(), 32u);
  EXPECT_EQ(cache.items.count(hd_texture_key(33, 0)), 0u);
  EXPECT_EQ(hd_texture_pack_request_decode(pack.get(), 33, 0), 0);
  EXPECT_EQ(cache.queue.size(), 32u);
  HdTexturePixels px;
  EXPECT_EQ(hd_texture_pack_acquire_decoded(pack.get(), 1, 0, &px), 0);  // queued, not ready
}

// Destroying a pack with keys still queued ends its worker without decoding them all.
TEST(HdDecodeCache, DestroyWithKeysQueued) {
  std::vector<TestPack::Key> keys;
  for (uint32_t i = 1; i <= 40; i++) keys.push_back({i, 0, 64, 64});
  TestPack pack(keys);
  int queued = 0;
  for (uint32_t i = 1; i <= 40; i++) queued += hd_texture_pack_request_decode(pack.get(), i, 0) == 0;
  EXPECT_EQ(queued, 40);
  // The pack goes with the fixture; another thread asking meanwhile is safe.
  std::thread asker([&] {
    for (int round = 0; round < 50; round++)
      for (uint32_t i = 1; i <= 40; i++) {
        HdTexturePixels px;
        if (hd_texture_pack_acquire_decoded(pack.get(), i, 0, &px) == 1) hd_texture_pixels_release(&px);
      }
  });
  asker.join();
}
