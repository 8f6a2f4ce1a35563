// ISO9660 lookups on discs built by tools/mkdisc.py: names, directories, file contents,
// directories over two sectors, and corrupt directory records.
#include <cstring>
#include <fstream>

#include "runtime/disc/iso_reader.h"
#include "tests/support/disc_fixture.h"
#include "tests/support/test_support.h"

namespace fs = std::filesystem;
using PS1::ISOFileEntry;
using PS1::ISOReader;

namespace {

// A 2048-byte image (easy to patch) of the sample file system.
class Iso9660Disc : public testing::Test {
 protected:
  // Members are destroyed in reverse order, so the reader goes before the folder that holds its
  // image.
  TempDir dir;
  DiscManifest m;
  ISOReader r;

  void SetUp() override {
    std::string err;
    // A fatal failure in SetUp keeps the test body from running, so the tests can rely on an open
    // reader and a filled manifest.
    ASSERT_TRUE(psx_test_mkdisc({"image", dir.file("game.iso"), "--format", "iso"}, &m, &err)) << err;
    ASSERT_TRUE(r.Open(m.image)) << r.LastError();
  }
  // Overwrites bytes of the image and reopens it.
  void patch(uint64_t offset, const void *bytes, size_t n) {
    // The reader lets go of the image before it is changed, and the Open at the end makes it parse
    // the new bytes instead of keeping what it read earlier.
    r.Close();
    // Opening for both input and output keeps the existing contents; output alone would truncate
    // the image.
    std::fstream f(m.image, std::ios::in | std::ios::out | std::ios::binary);
    f.seekp((std::streamoff)offset);
    f.write((const char *)bytes, (std::streamsize)n);
    // Closing flushes the bytes to the file before the reader opens it again.
    f.close();
    ASSERT_TRUE(r.Open(m.image)) << r.LastError();
  }
  std::string contents(const std::string &path, uint64_t max) {
    // The filler makes a wrong count visible: if ReadFile reported more bytes than it stored, 0xCC
    // would end up in the string and the hash would differ.
    std::vector<uint8_t> buf(max + 16, 0xCC);
    uint64_t n = r.ReadFile(path, buf.data(), max);
    return std::string((const char *)buf.data(), (size_t)n);
  }
};

}  // namespace

TEST_F(Iso9660Disc, VolumeDescriptorAndRoot) {
  EXPECT_EQ(r.GetVolumeID(), "PELLACORT");
  // Forty fill files make the root directory two sectors long.
  EXPECT_EQ(r.GetRootDirectory() >> 32, 4096u);
  // One 64-bit value carries both parts, the size in the upper half and the LBA in the lower:
  // (4096 << 32) | 20.
  EXPECT_EQ((uint32_t)r.GetRootDirectory(), 20u);
  std::vector<ISOFileEntry> root = r.ListFiles("");
  size_t want = 0;
  // The manifest is keyed by full path, so a key without a slash is an entry of the root.
  for (const auto &[path, f] : m.files)
    if (path.find('/') == std::string::npos) want++;
  EXPECT_EQ(root.size(), want);
  for (const auto &e : root) {
    EXPECT_NE(e.name, ".");
    EXPECT_NE(e.name, "..");
    // Checked first and fatally, because operator[] below would quietly insert an empty entry for
    // an unknown name.
    ASSERT_TRUE(m.files.count(e.name)) << e.name;
    EXPECT_EQ(e.lba, m.files[e.name].lba) << e.name;
    EXPECT_EQ(e.size, m.files[e.name].size) << e.name;
    // The manifest marks a directory by the word DIR in place of a hash.
    EXPECT_EQ(e.is_directory, m.files[e.name].sha256 == "DIR") << e.name;
  }
}

TEST_F(Iso9660Disc, FindFileRules) {
  ISOFileEntry e;
  EXPECT_TRUE(r.FindFile("system.cnf", &e));
  // The name comes from the record on the disc, not from the spelling that was asked for.
  EXPECT_EQ(e.name, "SYSTEM.CNF");
  // The version suffix is removed from stored names, so a query that includes it matches nothing.
  EXPECT_FALSE(r.FindFile("SYSTEM.CNF;1", &e));
  ASSERT_TRUE(r.FindFile("DATA\\FILE.EXE", &e));
  EXPECT_EQ(e.lba, m.files["DATA/FILE.EXE"].lba);
  ASSERT_TRUE(r.FindFile("data/file.exe", &e));
  EXPECT_EQ(e.size, 5000u);
  EXPECT_TRUE(r.FindFile("DATA", &e));
  EXPECT_TRUE(e.is_directory);
  EXPECT_FALSE(r.FindFile("A/B/C", &e));
  // A file in the middle of a path ends the search; its contents are not walked as a directory.
  EXPECT_FALSE(r.FindFile("DATA/FILE.EXE/X", &e));
  EXPECT_FALSE(r.FindFile("NOPE/FILE.EXE", &e));
  EXPECT_FALSE(r.FindFile("FILL39.DAT/", &e));
  EXPECT_TRUE(r.FindFile("FILL39.DAT", &e));  // a record in the root's second sector
  // The file exists, yet without a place for the result the call reports failure, so it cannot
  // serve as a bare existence test.
  EXPECT_FALSE(r.FindFile("SYSTEM.CNF", nullptr));
  EXPECT_EQ(r.ListFiles("data").size(), 2u);
  EXPECT_TRUE(r.ListFiles("SYSTEM.CNF").empty());  // a file is not a directory
  EXPECT_TRUE(r.ListFiles("MISSING").empty());
}

TEST_F(Iso9660Disc, ReadFileContents) {
  for (const char *path : {"SYSTEM.CNF", "DATA/FILE.EXE", "DATA/NESTED.BIN", "SLUS_000.01", "FILL07.DAT"}) {
    std::string c = contents(path, 1 << 20);
    EXPECT_EQ(c.size(), m.files[path].size) << path;
    EXPECT_EQ(psx_test_sha256_hex(c.data(), c.size()), m.files[path].sha256) << path;
  }
  // The file is 5000 bytes long. A limit of 3000 takes one full sector of 2048 and 952 bytes of
  // the next, so a cut inside a sector is covered.
  EXPECT_EQ(contents("DATA/FILE.EXE", 3000), contents("DATA/FILE.EXE", 1 << 20).substr(0, 3000));
  EXPECT_EQ(contents("DATA/FILE.EXE", 2048).size(), 2048u);
  // rfind with position 0 can match only at the start, which makes this a prefix test.
  EXPECT_EQ(contents("SYSTEM.CNF", 1 << 20).rfind("BOOT = cdrom:\\SLUS_000.01;1\r\n", 0), 0u);
  EXPECT_EQ(r.GetFileSize("EMPTY.DAT"), 0u);
  // Same answer as for the empty file above. Telling the two apart takes FindFile.
  EXPECT_EQ(r.GetFileSize("MISSING.DAT"), 0u);
  EXPECT_EQ(r.GetFileSize("data/nested.bin"), 2048u);
  // The pointer leads to a string literal, which must not be written, so a read of an empty file
  // has to leave the buffer alone.
  EXPECT_EQ(r.ReadFile("EMPTY.DAT", (uint8_t *)"", 10), 0u);
  EXPECT_EQ(r.ReadFile("SYSTEM.CNF", nullptr, 10), 0u);
}

TEST_F(Iso9660Disc, DirectoryWithZeroLengthIsOneSector) {
  // The DATA record in the root: set its data length to 0.
  std::vector<uint8_t> root(4096);
  ASSERT_TRUE(r.ReadSector(20, root.data()) && r.ReadSector(21, root.data() + 2048));
  size_t pos = 0;
  // The first byte of a record is its length and leads to the next one. The check for 0 stops a
  // walk that would otherwise stay in place for ever.
  for (;; pos += root[pos]) {
    ASSERT_LT(pos, 2048u);
    ASSERT_NE(root[pos], 0);
    if (root[pos + 32] == 4 && std::memcmp(&root[pos + 33], "DATA", 4) == 0) break;
  }
  const uint8_t zero[4] = {0, 0, 0, 0};
  // The data length is at byte 10 of a record, low byte first. The high-byte-first copy behind it
  // keeps its old value, so this also shows which half the reader uses.
  ASSERT_NO_FATAL_FAILURE(patch(20 * 2048 + pos + 10, zero, 4));
  ISOFileEntry e;
  ASSERT_TRUE(r.FindFile("DATA", &e));
  // The size is reported as stored, 0, while the listing below still reads one sector.
  EXPECT_EQ(e.size, 0u);
  EXPECT_EQ(r.ListFiles("DATA").size(), 2u);
  EXPECT_TRUE(r.FindFile("DATA/NESTED.BIN", &e));
}

TEST_F(Iso9660Disc, CorruptDirectoriesListAsEmptyOrSkipRecords) {
  // A root that claims 4 GiB: refused before allocating, nothing listed.
  const uint8_t huge[4] = {0xFF, 0xFF, 0xFF, 0xFF};
  // The root's record sits at byte 156 of the descriptor in sector 16. Its length is therefore at
  // 156 + 10 = 166 and its start LBA at 156 + 2 = 158.
  ASSERT_NO_FATAL_FAILURE(patch(16 * 2048 + 166, huge, 4));
  EXPECT_TRUE(r.ListFiles("").empty());
  ISOFileEntry e;
  EXPECT_FALSE(r.FindFile("SYSTEM.CNF", &e));
  // A root that starts beyond the disc.
  const uint8_t size[4] = {0x00, 0x10, 0, 0}, far[4] = {0xF0, 0xFF, 0xFF, 0x7F};
  // The length goes back to 0x1000 = 4096 first, so that the start LBA, 0x7FFFFFF0, is the one
  // thing wrong in the next check.
  ASSERT_NO_FATAL_FAILURE(patch(16 * 2048 + 166, size, 4));
  ASSERT_NO_FATAL_FAILURE(patch(16 * 2048 + 158, far, 4));
  EXPECT_TRUE(r.ListFiles("").empty());
  EXPECT_EQ(r.ListFilesByLBA(0, 2048).size(), 0u);
  // A length of 0 given directly lists nothing, unlike a directory found by path whose record says
  // 0.
  EXPECT_EQ(r.ListFilesByLBA(20, 0).size(), 0u);
  // A record whose identifier runs past the record is skipped; the walk goes on.
  const uint8_t root_lba[4] = {20, 0, 0, 0};
  ASSERT_NO_FATAL_FAILURE(patch(16 * 2048 + 158, root_lba, 4));
  size_t before = r.ListFiles("").size();
  std::vector<uint8_t> sec(2048);
  ASSERT_TRUE(r.ReadSector(20, sec.data()));
  // The first byte is the length of ".", and the byte at that offset is the length of "..". If
  // both are 34 bytes, the third record starts at 68.
  size_t third = sec[0] + sec[sec[0]];  // after "." and ".."
  const uint8_t long_id = 200;
  // Only the identifier length at byte 32 changes. The record length stays intact, so the walk can
  // still step over the record.
  ASSERT_NO_FATAL_FAILURE(patch(20 * 2048 + third + 32, &long_id, 1));
  EXPECT_EQ(r.ListFiles("").size(), before - 1);
}

TEST_F(Iso9660Disc, MissingVolumeDescriptor) {
  ASSERT_NO_FATAL_FAILURE(patch(16 * 2048 + 1, "CD002", 5));
  // Opening does not depend on a file system; only the lookups below come back empty.
  EXPECT_TRUE(r.IsOpen());
  EXPECT_EQ(r.GetVolumeID(), "");
  EXPECT_EQ(r.GetRootDirectory(), 0u);
  EXPECT_FALSE(r.ParseVolumeDescriptor());
  EXPECT_NE(r.LastError().find("CD001"), std::string::npos) << r.LastError();
  ISOFileEntry e;
  EXPECT_FALSE(r.FindFile("SYSTEM.CNF", &e));
  EXPECT_TRUE(r.ListFiles("").empty());
}

TEST(Iso9660, RecordDecoding) {
  uint8_t rec[48] = {};
  rec[0] = 48;
  rec[2] = 0x34;
  rec[3] = 0x12;
  rec[10] = 0x00;
  rec[11] = 0x08;
  // Bit 0x02 of the flags byte marks a directory.
  rec[25] = 0x02;
  rec[32] = 1;
  // A one-byte identifier of 0 stands for the directory itself, and 1 for its parent.
  rec[33] = 0;
  ISOFileEntry e;
  ASSERT_TRUE(ISOReader::ParseDirectoryRecord(rec, sizeof rec, &e));
  EXPECT_EQ(e.name, ".");
  EXPECT_EQ(e.lba, 0x1234u);
  EXPECT_EQ(e.size, 0x800u);
  EXPECT_TRUE(e.is_directory);
  rec[33] = 1;
  ASSERT_TRUE(ISOReader::ParseDirectoryRecord(rec, sizeof rec, &e));
  EXPECT_EQ(e.name, "..");
  rec[25] = 0;
  rec[32] = 8;
  std::memcpy(rec + 33, "A.TXT;12", 8);
  ASSERT_TRUE(ISOReader::ParseDirectoryRecord(rec, sizeof rec, &e));
  EXPECT_EQ(e.name, "A.TXT");
  EXPECT_FALSE(e.is_directory);
  // The identifier starts at byte 33 and is 8 long, so it ends at 41, one byte past the 40 given.
  EXPECT_FALSE(ISOReader::ParseDirectoryRecord(rec, 40, &e));  // identifier past the record
  rec[32] = 0;
  EXPECT_FALSE(ISOReader::ParseDirectoryRecord(rec, sizeof rec, &e));
  const uint8_t both[8] = {0x78, 0x56, 0x34, 0x12, 0x12, 0x34, 0x56, 0x78};
  // Both halves hold the same number, low byte first and then high byte first.
  EXPECT_EQ(ISOReader::Read733(both), 0x12345678u);
}
