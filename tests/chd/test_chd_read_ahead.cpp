// The read-ahead of compressed CHD images: hunks decoded by the worker thread come back
// the same in any read order, a damaged hunk fails exactly the read that needs it, and
// closing while the worker decodes is clean. Also built under ThreadSanitizer.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <random>
#include <thread>

#include "runtime/disc/chd.h"
#include "runtime/disc/chd_sector.h"
#include "tests/chd/chd_test_image.h"
#include "tests/support/test_support.h"

namespace {

using Bytes = std::vector<uint8_t>;

// Hunk n: Mode 1 sectors (their ECC dropped by the packer) and patterned frames.
Bytes hunk_bytes(uint32_t n, uint32_t hunkbytes) {
  Bytes hunk(hunkbytes);
  for (uint32_t f = 0; f < hunkbytes / CD_FRAME_BYTES; f++) {
    uint8_t *frame = &hunk[size_t(f) * CD_FRAME_BYTES];
    if ((n + f) % 3 == 0) {
      const Bytes s = test_mode1_sector(n * 8 + f, n * 31 + f);
      std::copy(s.begin(), s.end(), frame);
    } else {
      for (uint32_t i = 0; i < CD_FRAME_BYTES; i++) frame[i] = uint8_t((n * 131 + f * 17 + i) ^ (i >> 5));
    }
  }
  return hunk;
}

struct Image {
  TempDir tmp;
  std::string path;
  std::vector<Bytes> hunks;
};

// Frames a hunk of the images read ahead: hunks of few frames (chdman's 8) decode faster
// than a worker's hand-off, and are read in place.
constexpr uint32_t kAheadFrames = 20;

// `count` cdzs hunks of `frames` frames; the hunk numbered `damaged` (if any) carries a
// wrong CRC.
void make_image(Image &img, uint32_t count, int64_t damaged = -1, uint32_t frames = kAheadFrames) {
  TestChdLayout layout;
  layout.hunkbytes = frames * CD_FRAME_BYTES;
  layout.compression[0] = CHD_CODEC_CD_ZSTD;
  for (uint32_t n = 0; n < count; n++) {
    img.hunks.push_back(hunk_bytes(n, layout.hunkbytes));
    TestHunk h = test_hunk_cdzs(img.hunks.back());
    if (int64_t(n) == damaged) h.crc ^= 0x0101;
    layout.hunks.push_back(h);
  }
  layout.meta = {{CDROM_TRACK_METADATA2_TAG, test_cht2(1, "MODE1_RAW", int(count * frames))}};
  img.path = img.tmp.file("ahead.chd");
  test_write_bytes(img.path, test_chd_bytes(layout));
}

chd_file *open_image(const Image &img) {
  chd_file *chd = nullptr;
  std::string why;
  EXPECT_EQ(chd_open(img.path.c_str(), CHD_OPEN_READ, nullptr, &chd, &why), CHDERR_NONE) << why;
  return chd;
}

TEST(ChdReadAhead, HunksComeBackTheSameInAnyOrder) {
  Image img;
  make_image(img, 24);
  std::vector<uint32_t> order;
  for (uint32_t n = 0; n < 24; n++) order.push_back(n);  // sequential
  for (uint32_t n = 24; n-- > 0;) order.push_back(n);    // backwards
  for (uint32_t n : {5u, 6u, 6u, 7u, 20u, 2u, 3u, 23u, 0u, 1u, 9u, 9u, 10u}) order.push_back(n);  // seeks, repeats
  std::mt19937 rng(3);
  for (int k = 0; k < 60; k++) order.push_back(rng() % 24);
  chd_file *chd = open_image(img);
  ASSERT_NE(chd, nullptr);
  Bytes got(img.hunks[0].size());
  for (uint32_t n : order) {
    ASSERT_EQ(chd_read(chd, n, got.data()), CHDERR_NONE) << "hunk " << n << ": " << chd_error_detail(chd);
    ASSERT_EQ(got, img.hunks[n]) << "hunk " << n;
  }
  chd_close(chd);
}

TEST(ChdReadAhead, ADamagedHunkFailsOnlyTheReadThatNeedsIt) {
  Image img;
  make_image(img, 12, 6);
  chd_file *chd = open_image(img);
  ASSERT_NE(chd, nullptr);
  Bytes got(img.hunks[0].size());
  for (int pass = 0; pass < 2; pass++) {
    for (uint32_t n = 0; n < 12; n++) {
      const chd_error err = chd_read(chd, n, got.data());
      if (n == 6) {
        EXPECT_EQ(err, CHDERR_DECOMPRESSION_ERROR);
        EXPECT_NE(std::string(chd_error_detail(chd)).find("hunk 6: CRC mismatch"), std::string::npos)
            << chd_error_detail(chd);
        continue;
      }
      ASSERT_EQ(err, CHDERR_NONE) << "hunk " << n << ": " << chd_error_detail(chd);
      EXPECT_EQ(got, img.hunks[n]) << "hunk " << n;
      EXPECT_STREQ(chd_error_detail(chd), "");
    }
  }
  chd_close(chd);
}

TEST(ChdReadAhead, ClosingWhileHunksAreDecodedAheadIsClean) {
  Image img;
  make_image(img, 8);
  Bytes got(img.hunks[0].size());
  for (uint32_t first = 0; first < 7; first++) {
    chd_file *chd = open_image(img);
    ASSERT_NE(chd, nullptr);
    for (uint32_t n : {first, first + 1}) {  // a run: the read-ahead starts
      ASSERT_EQ(chd_read(chd, n, got.data()), CHDERR_NONE);
      EXPECT_EQ(got, img.hunks[n]);
    }
    chd_close(chd);  // the worker may be decoding the next hunks
  }
}

size_t threads_now() {
  size_t n = 0;
  for (const auto &e : std::filesystem::directory_iterator("/proc/self/task")) n += !e.path().empty();
  return n;
}

// The thread count once it is `want`, or (with none) once it holds still for 50 ms: a
// joined thread may leave its task entry a moment later. The last count after two seconds.
size_t threads_settled(size_t want = 0) {
  size_t n = threads_now(), last = n, same = 0;
  for (int i = 0; i < 200 && (want ? n != want : same < 5); i++) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
    last = n, n = threads_now();
    same = n == last ? same + 1 : 0;
  }
  return n;
}

// Opening an image, a read and reads out of order start no threads: a hostile or damaged
// image is refused or read at the cost of what was asked; only a run of reads in order
// starts the workers.
TEST(ChdReadAhead, StartsOnlyOnReadsInOrder) {
  Image img;
  make_image(img, 8);
  Bytes got(img.hunks[0].size());
  {
    // One run of workers first: a sanitizer's runtime starts a thread of its own with the
    // process's first extra thread, which must not count against the reader.
    chd_file *warm = open_image(img);
    ASSERT_NE(warm, nullptr);
    for (uint32_t n : {0u, 1u, 2u}) ASSERT_EQ(chd_read(warm, n, got.data()), CHDERR_NONE);
    chd_close(warm);
  }
  const size_t before = threads_settled();
  chd_file *chd = open_image(img);
  ASSERT_NE(chd, nullptr);
  for (uint32_t n : {3u, 0u, 5u, 5u, 2u}) ASSERT_EQ(chd_read(chd, n, got.data()), CHDERR_NONE);
  EXPECT_EQ(threads_now(), before);
  ASSERT_EQ(chd_read(chd, 3, got.data()), CHDERR_NONE);
  EXPECT_GT(threads_now(), before);
  EXPECT_EQ(got, img.hunks[3]);
  chd_close(chd);
  EXPECT_EQ(threads_settled(before), before);
}

// Hunks of 8 frames (as chdman packs CD images) are read in place even in a long run of
// reads in order: no worker starts, and every hunk comes back as packed.
TEST(ChdReadAhead, SmallHunksAreReadInPlace) {
  Image img;
  make_image(img, 12, -1, 8);
  const size_t before = threads_settled();
  chd_file *chd = open_image(img);
  ASSERT_NE(chd, nullptr);
  Bytes got(img.hunks[0].size());
  for (uint32_t n = 0; n < 12; n++) {
    ASSERT_EQ(chd_read(chd, n, got.data()), CHDERR_NONE) << "hunk " << n;
    EXPECT_EQ(got, img.hunks[n]) << "hunk " << n;
  }
  EXPECT_EQ(threads_now(), before);
  chd_close(chd);
}

}  // namespace
