// Card images and card files: blank cards, trailers, files of the wrong size, files
// that exist but cannot be used (never replaced), atomic write-back and the summary.
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>

#include "runtime/devices/memcard.h"
#include "tests/support/test_support.h"

namespace fs = std::filesystem;

namespace {

// Exercises card files from loading to write-back, using real files in a temporary folder. The
// helpers build an image, put it at a path and load it into slot 0; a test then writes a sector,
// flushes, and compares the result code with the bytes on disk. Slots, flush results and the
// extension codec are state that outlives a single call, so each test loads its own cards first. A
// flush result of 0 means written, -1 that the attempt failed, and -2 that the file was
// deliberately left alone.
void write_file(const std::string &path, const std::vector<uint8_t> &bytes) {
  std::ofstream f(path, std::ios::binary);
  f.write((const char *)bytes.data(), (std::streamsize)bytes.size());
}

// Formats the image first and grows it afterwards, so fill reaches only the extra bytes behind it.
// With extra at 0 the result is a plain blank card and fill has no effect.
std::vector<uint8_t> blank_with(size_t extra, uint8_t fill) {
  std::vector<uint8_t> b(MEMCARD_IMAGE_BYTES);
  memcard_format(b.data());
  b.resize(MEMCARD_IMAGE_BYTES + extra, fill);
  return b;
}

// Counts the direct entries of the folder, folders included, which is how a leftover temporary
// file is noticed.
int files_in(const std::string &dir) {
  int n = 0;
  for (auto &e : fs::directory_iterator(dir)) {
    (void)e;
    n++;
  }
  return n;
}

void init_one(const std::string &path) {
  // Slot 0 gets the path and slot 1 is not inserted, so the tests that use this can treat slot 1
  // as an empty slot.
  MemcardSlotConfig cfg = {{path.c_str(), nullptr}, {1, 0}};
  memcard_init_slots(nullptr, &cfg);
}

// The remaining bytes are zero. Byte 0 is 1 and byte 4 is 5, the two values the tests look for
// after a write.
const uint8_t SECTOR[128] = {1, 2, 3, 4, 5};

}  // namespace

TEST(Memcard, FreshFolderGetsTwoBlankCards) {
  TempDir t;
  std::string folder = t.file("cards/sub");
  memcard_init_slots(folder.c_str(), nullptr);
  for (const char *name : {"card1.mcd", "card2.mcd"}) {
    auto b = psx_test_read_file(folder + "/" + name);
    ASSERT_EQ(b.size(), 131072u) << name;
    EXPECT_EQ(b[0], 'M');
    EXPECT_EQ(b[1], 'C');
    // The last byte of a frame is the XOR of the others: 'M' 0x4D ^ 'C' 0x43 = 0x0E, the rest
    // being zero.
    EXPECT_EQ(b[127], 0x0E);
    // 8064 is 63 * 128, the last frame of the first block, which repeats the header.
    EXPECT_EQ(b[8064], 'M');
    EXPECT_EQ(b[8065], 'C');
    // Frame 1 is the first directory entry, and 0xA0 marks it free. Its checksum is 0xA0 as well,
    // because the two 0xFF bytes of its link field cancel out.
    EXPECT_EQ(b[128], 0xA0);
    EXPECT_EQ(b[255], 0xA0);
    EXPECT_EQ(b[128 + 8], 0xFF);
    // Frames 1 to 15 hold the directory and frames 16 to 35 the list of broken sectors, so 36 is
    // the first frame after that list.
    EXPECT_EQ(b[16 * 128], 0xFF);
    EXPECT_EQ(b[36 * 128], 0x00);
    // The first block is 64 frames of 128 bytes, so save data starts at 8192.
    for (size_t i = 8192; i < b.size(); i++) ASSERT_EQ(b[i], 0xFF) << i;
  }
  EXPECT_TRUE(memcard_is_present(0));
  EXPECT_TRUE(memcard_is_present(1));
  MemcardSummary s;
  ASSERT_EQ(memcard_summary_path((folder + "/card1.mcd").c_str(), &s), 0);
  EXPECT_TRUE(s.exists);
  EXPECT_TRUE(s.valid);
  EXPECT_EQ(s.used_entries, 0);
  EXPECT_EQ(s.size, 131072);
}

TEST(Memcard, TrailerIsKeptByteForByte) {
  TempDir t;
  std::string path = t.file("card1.mcd");
  write_file(path, blank_with(100, 0x5A));
  init_one(path);
  ASSERT_TRUE(memcard_is_present(0));
  ASSERT_EQ(memcard_write_sector(0, 7, SECTOR), 0);
  memcard_flush(0);
  EXPECT_EQ(memcard_last_flush_result(0), 0);
  auto b = psx_test_read_file(path);
  // 131072 bytes of image plus the 100 bytes of trailer.
  ASSERT_EQ(b.size(), 131172u);
  EXPECT_EQ(b[7 * 128 + 4], 5);
  for (size_t i = 131072; i < b.size(); i++) ASSERT_EQ(b[i], 0x5A);
}

TEST(Memcard, OversizedTrailerMakesTheFileReadOnly) {
  TempDir t;
  std::string path = t.file("card1.mcd");
  // The trailer is one byte longer than a whole card image, which is more than the loader keeps.
  auto original = blank_with(131073, 0x11);
  write_file(path, original);
  ::testing::internal::CaptureStderr();
  init_one(path);
  std::string err = ::testing::internal::GetCapturedStderr();
  ASSERT_TRUE(memcard_is_present(0)) << "the guest can still use the card";
  EXPECT_NE(err.find("cannot be kept"), std::string::npos) << err;
  ASSERT_EQ(memcard_write_sector(0, 7, SECTOR), 0);
  memcard_flush(0);
  // Writing back would cut off the part of the trailer that was not kept, so the flush refuses and
  // the file stays as it was.
  EXPECT_EQ(memcard_last_flush_result(0), -2);
  EXPECT_EQ(psx_test_read_file(path), original);
  uint8_t out[128];
  // The refusal concerns the file alone; the image in memory has taken the sector.
  ASSERT_EQ(memcard_read_sector(0, 7, out), 0);
  EXPECT_EQ(out[4], 5);
}

TEST(Memcard, ShortFileLeavesTheSlotEmptyAndTheFileAlone) {
  TempDir t;
  std::string path = t.file("card1.mcd");
  auto original = blank_with(0, 0);
  // One byte short of an image, 131071 in all.
  original.pop_back();
  write_file(path, original);
  ::testing::internal::CaptureStderr();
  init_one(path);
  std::string err = ::testing::internal::GetCapturedStderr();
  EXPECT_FALSE(memcard_is_present(0));
  EXPECT_NE(err.find("shorter than a card image"), std::string::npos) << err;
  EXPECT_EQ(memcard_write_sector(0, 0, SECTOR), -1);
  memcard_flush_all();
  EXPECT_EQ(psx_test_read_file(path), original);
}

// Whatever already sits at a card path belongs to the user: a card that cannot be used
// leaves the slot empty, is reported, and is never replaced by a blank card.
TEST(Memcard, ExistingButUnusablePathsAreNeverReplaced) {
  TempDir t;
  struct Case {
    const char *name;
    std::function<void(const std::string &)> make;
    const char *report;
  };
  const Case cases[] = {
      {"a folder", [](const std::string &p) { fs::create_directory(p); }, "not a regular file"},
      // Opening a FIFO for reading would wait for a writer for ever.
      {"a FIFO", [](const std::string &p) { ASSERT_EQ(::mkfifo(p.c_str(), 0644), 0); }, "not a regular file"},
      {"a dangling link", [](const std::string &p) { fs::create_symlink(p + ".elsewhere", p); },
       "cannot be followed"},
      {"below a file",
       [](const std::string &p) {
         // Puts a regular file where the parent folder was, so looking up the card path fails with
         // an error other than a plain missing file.
         std::string parent = fs::path(p).parent_path().string();
         fs::remove(parent);
         write_file(parent, {1});
       },
       "cannot examine"},
  };
  int i = 0;
  for (const Case &c : cases) {
    std::string dir = t.file("case" + std::to_string(i++));
    fs::create_directory(dir);
    std::string path = dir + "/card1.mcd";
    c.make(path);
    ::testing::internal::CaptureStderr();
    init_one(path);
    std::string err = ::testing::internal::GetCapturedStderr();
    EXPECT_FALSE(memcard_is_present(0)) << c.name;
    EXPECT_NE(err.find(c.report), std::string::npos) << c.name << ": " << err;
    // The overload with an error code does not throw, which matters for the path that runs through
    // a regular file.
    std::error_code ec;
    EXPECT_FALSE(fs::is_regular_file(path, ec)) << c.name << ": no blank card was made";
  }
  // Index 2 is the dangling link; the link itself must still be there.
  EXPECT_TRUE(fs::is_symlink(t.file("case2/card1.mcd")));
}

TEST(Memcard, LinkedCardIsWrittenThroughToItsTarget) {
  TempDir t;
  std::string target = t.file("saves.mcd");
  std::string link = t.file("card1.mcd");
  write_file(target, blank_with(0, 0));
  // A write-back that renamed its temporary file over the link would turn the link into a regular
  // file and leave the target stale.
  fs::create_symlink(target, link);
  init_one(link);
  ASSERT_TRUE(memcard_is_present(0));
  memcard_write_sector(0, 9, SECTOR);
  memcard_flush(0);
  EXPECT_EQ(memcard_last_flush_result(0), 0);
  EXPECT_TRUE(fs::is_symlink(link));
  EXPECT_EQ(psx_test_read_file(target)[9 * 128], 1);
}

// A write-back killed part-way leaves its temporary file beside the card; the next start
// removes it and keeps the card.
TEST(Memcard, TemporaryFileOfAKilledWriteBackGoesAtTheNextStart) {
  TempDir t;
  write_file(t.file("card1.mcd"), blank_with(0, 0));
  write_file(t.file("card1.mcd.tmpK1ll3d"), {1, 2, 3});
  init_one(t.file("card1.mcd"));
  EXPECT_TRUE(memcard_is_present(0));
  EXPECT_FALSE(fs::exists(t.file("card1.mcd.tmpK1ll3d")));
  EXPECT_EQ(psx_test_read_file(t.file("card1.mcd")), blank_with(0, 0));
}

TEST(Memcard, SlotNotInsertedOrWithoutPathStaysEmpty) {
  TempDir t;
  // Slot 0 is not inserted. Slot 1 is inserted without a path of its own, so its card comes from
  // the folder.
  MemcardSlotConfig cfg = {{nullptr, nullptr}, {0, 1}};
  memcard_init_slots(t.path().c_str(), &cfg);
  EXPECT_FALSE(memcard_is_present(0));
  EXPECT_TRUE(memcard_is_present(1));
  EXPECT_FALSE(fs::exists(t.file("card1.mcd")));
  // With neither a folder nor a configuration there is nowhere to take a card from, and the card
  // that was in slot 1 goes too.
  memcard_init_slots(nullptr, nullptr);
  EXPECT_FALSE(memcard_is_present(0));
  EXPECT_FALSE(memcard_is_present(1));
}

TEST(Memcard, FailedWriteBackKeepsTheOldFileAndNoTemporaries) {
  TempDir t;
  std::string path = t.file("card1.mcd");
  // No file exists yet, so this creates the blank card that is read next.
  init_one(path);
  auto before = psx_test_read_file(path);
  // A folder in the way of the rename.
  std::string moved = t.path() + ".moved";
  // The folder moves aside and a new one takes its name, with a directory at the card's path. A
  // file cannot be renamed onto a directory, so the write-back gets as far as its last step and
  // fails there.
  fs::rename(t.path(), moved);
  fs::create_directory(t.path());
  fs::create_directory(path);
  memcard_write_sector(0, 3, SECTOR);
  ::testing::internal::CaptureStderr();
  memcard_flush(0);
  ::testing::internal::GetCapturedStderr();
  EXPECT_EQ(memcard_last_flush_result(0), -1);
  // The one entry left is the directory standing in the way.
  EXPECT_EQ(files_in(t.path()), 1) << "the temporary file is gone";
  fs::remove_all(t.path());
  fs::rename(moved, t.path());
  EXPECT_EQ(psx_test_read_file(path), before);
  // No sector is written between the two flushes, so the new bytes can come only from what the
  // failed one retained.
  memcard_flush(0);
  EXPECT_EQ(memcard_last_flush_result(0), 0) << "the card stayed dirty and is written now";
  EXPECT_EQ(psx_test_read_file(path)[3 * 128], 1);
  EXPECT_EQ(files_in(t.path()), 1);
}

TEST(Memcard, SectorAccessBounds) {
  TempDir t;
  init_one(t.file("card1.mcd"));
  uint8_t out[128];
  EXPECT_EQ(memcard_read_sector(0, 1023, out), 0);
  // 131072 / 128 gives 1024 sectors, so 1023 is the last valid number.
  EXPECT_EQ(memcard_read_sector(0, 1024, out), -1);
  EXPECT_EQ(memcard_write_sector(0, 1024, SECTOR), -1);
  EXPECT_EQ(memcard_read_sector(2, 0, out), -1);
  EXPECT_EQ(memcard_read_sector(-1, 0, out), -1);
  EXPECT_EQ(memcard_last_flush_result(2), -1);
  std::vector<uint8_t> image(MEMCARD_IMAGE_BYTES);
  EXPECT_EQ(memcard_export_raw(0, image.data()), 0);
  EXPECT_EQ(image[0], 'M');
  EXPECT_EQ(memcard_export_raw(1, image.data()), -1);
  EXPECT_EQ(memcard_export_raw(0, nullptr), -1);
  uint8_t buf[16];
  // 16 bytes from 131064 would end at 131080, so the read is cut to the 8 bytes before 131072.
  EXPECT_EQ(memcard_debug_read_buffer(0, 131064, 16, buf), 8u);
  EXPECT_EQ(memcard_debug_read_buffer(0, 131072, 16, buf), 0u);
  EXPECT_EQ(memcard_debug_read_buffer(1, 0, 16, buf), 0u);
  const char *p = nullptr;
  uint8_t header[2];
  // Both start at the opposite of the expected answer, so a call that left them alone would fail
  // the checks.
  int present = 0, dirty = 1;
  EXPECT_EQ(memcard_debug_info(0, &p, header, &present, &dirty), 0);
  EXPECT_EQ(std::string(p), t.file("card1.mcd"));
  EXPECT_EQ(header[1], 'C');
  EXPECT_EQ(present, 1);
  EXPECT_EQ(dirty, 0);
  EXPECT_EQ(memcard_debug_info(2, nullptr, nullptr, nullptr, nullptr), -1);
}

TEST(Memcard, SummaryOfACardWithTwoSaves) {
  TempDir t;
  auto b = blank_with(0, 0);
  // Directory frame n describes block n, so frames 1 and 3 appear as used[0] and used[2]. The
  // frames' checksums are not updated here, and the entries count all the same.
  b[1 * 128] = 0x51;
  b[3 * 128] = 0x51;
  write_file(t.file("c.mcd"), b);
  MemcardSummary s;
  ASSERT_EQ(memcard_summary_path(t.file("c.mcd").c_str(), &s), 0);
  EXPECT_TRUE(s.valid);
  EXPECT_EQ(s.entries, 15);
  EXPECT_EQ(s.used_entries, 2);
  EXPECT_EQ(s.used[0], 1);
  EXPECT_EQ(s.used[1], 0);
  EXPECT_EQ(s.used[2], 1);
  EXPECT_GT(s.mtime, 0);

  // Both saves are still marked in the directory, but without a valid header none of them is
  // counted.
  b[0] = 'X';
  write_file(t.file("bad.mcd"), b);
  ASSERT_EQ(memcard_summary_path(t.file("bad.mcd").c_str(), &s), 0);
  EXPECT_TRUE(s.exists);
  EXPECT_FALSE(s.valid);
  EXPECT_EQ(s.used_entries, 0);
  // A missing file is an answer and not an error: the call succeeds and reports exists as false.
  // The folder and the FIFO below are answered the same way.
  ASSERT_EQ(memcard_summary_path(t.file("none.mcd").c_str(), &s), 0);
  EXPECT_FALSE(s.exists);
  EXPECT_EQ(s.entries, 15);
  EXPECT_EQ(memcard_summary_path(t.path().c_str(), &s), 0);
  EXPECT_FALSE(s.exists);
  // A FIFO is refused before it is opened (the open would wait for a writer).
  ASSERT_EQ(::mkfifo(t.file("fifo.mcd").c_str(), 0644), 0);
  EXPECT_EQ(memcard_summary_path(t.file("fifo.mcd").c_str(), &s), 0);
  EXPECT_FALSE(s.exists);
  EXPECT_EQ(memcard_summary_path("x", nullptr), -1);
}

TEST(Memcard, LauncherFormatsANewCard) {
  TempDir t;
  std::string path = t.file("new.mcd");
  // Formatting is an explicit request, so unlike loading it replaces a file of the wrong size.
  write_file(path, {1, 2, 3});
  EXPECT_EQ(varnui_memcard_format_file(path.c_str()), 0);
  auto b = psx_test_read_file(path);
  ASSERT_EQ(b.size(), 131072u);
  EXPECT_EQ(b[0], 'M');
  EXPECT_EQ(varnui_memcard_format_file(""), -1);
  EXPECT_EQ(varnui_memcard_format_file(nullptr), -1);
  ::testing::internal::CaptureStderr();
  EXPECT_EQ(varnui_memcard_format_file(t.file("no/such/new.mcd").c_str()), -1);
  ::testing::internal::GetCapturedStderr();
}

namespace {
int g_loads = 0;
// Refuses a trailer of exactly one byte and accepts the rest; the count shows when a load asks the
// codec.
int codec_load(uint32_t, const uint8_t *, const uint8_t *, uint32_t length) {
  g_loads++;
  return length == 1 ? -1 : 0;
}
// The return value is the trailer's length, so a flush with this codec gives a file of 131072 + 2
// bytes.
uint32_t codec_save(uint32_t, const uint8_t *image, uint8_t *out, uint32_t) {
  out[0] = image[0];
  out[1] = 0xEE;
  return 2;
}
// Claims one byte more than the buffer holds without writing any, which tests the length check by
// itself.
uint32_t codec_save_too_long(uint32_t, const uint8_t *, uint8_t *, uint32_t capacity) { return capacity + 1; }
}  // namespace

TEST(Memcard, ExtensionCodec) {
  TempDir t;
  g_loads = 0;
  std::string path = t.file("card1.mcd");
  write_file(path, blank_with(3, 0x77));
  init_one(path);
  // Installing a codec over loaded cards: their extra data was never decoded.
  memcard_set_extension_codec(codec_load, codec_save);
  EXPECT_EQ(memcard_extension_codec_active(), 1);
  memcard_write_sector(0, 1, SECTOR);
  memcard_flush(0);
  EXPECT_EQ(memcard_last_flush_result(0), -2);
  // Loaded with the codec in place, the trailer comes from the codec.
  init_one(path);
  // One call in total: installing the codec did not decode the card that was already loaded.
  EXPECT_EQ(g_loads, 1);
  memcard_write_sector(0, 1, SECTOR);
  memcard_flush(0);
  EXPECT_EQ(memcard_last_flush_result(0), 0);
  auto b = psx_test_read_file(path);
  // The codec's two bytes have replaced the three that were in the file.
  ASSERT_EQ(b.size(), 131074u);
  EXPECT_EQ(b[131073], 0xEE);
  memcard_set_extension_codec(codec_load, codec_save_too_long);
  // A codec needs both functions; a load without a save counts as no codec at all.
  memcard_set_extension_codec(codec_load, nullptr);
  EXPECT_EQ(memcard_extension_codec_active(), 0);
  memcard_write_sector(0, 1, SECTOR);
  memcard_flush(0);
  EXPECT_EQ(memcard_last_flush_result(0), 0) << "clearing the codec clears the marks";
  // A codec that overflows its buffer gets nothing written.
  memcard_set_extension_codec(codec_load, codec_save_too_long);
  init_one(path);
  memcard_write_sector(0, 1, SECTOR);
  memcard_flush(0);
  EXPECT_EQ(memcard_last_flush_result(0), -2);
  // A trailer the codec refuses keeps the file as it is.
  memcard_set_extension_codec(codec_load, codec_save);
  // A one-byte trailer, the length codec_load refuses.
  write_file(path, blank_with(1, 0x33));
  init_one(path);
  memcard_write_sector(0, 1, SECTOR);
  memcard_flush(0);
  EXPECT_EQ(memcard_last_flush_result(0), -2);
  EXPECT_EQ(psx_test_read_file(path).size(), 131073u);
  // The codec stays installed across card loads, so it is removed here to keep it out of later
  // tests.
  memcard_set_extension_codec(nullptr, nullptr);
}
