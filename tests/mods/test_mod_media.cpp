// Donor media checked by size and SHA-256 in their canonical form: a cartridge ROM in
// any of its three byte orders gives one buffer, a donor disc gives its data track's
// 2048-byte sectors whether it is a raw BIN with audio tracks or a 2048-byte ISO, and
// every refusal has its own text with nothing published.
#include <gtest/gtest.h>

#include <fstream>

#include "runtime/disc/iso_reader.h"
#include "runtime/mods/mod_media.h"
#include "tests/support/disc_fixture.h"
#include "tests/support/test_support.h"

using namespace PSXVarnV4;

namespace {

using Buffer = std::shared_ptr<const std::vector<uint8_t>>;

// Returns "ok" or the refusal text, so each case is one string comparison. It also checks on every
// call that the returned flag and a non-null buffer agree.
std::string load(const std::string &path, const std::string &format, int64_t size, const std::string &sha,
                 Buffer *out = nullptr) {
  // Both outputs start dirty: a refusal that leaves this buffer in place fails the check below,
  // and one that writes no text comes back as "stale".
  Buffer buffer = std::make_shared<const std::vector<uint8_t>>(1, 0);
  std::string error = "stale";
  const bool ok = load_mod_media(path, format, size, sha, buffer, &error);
  EXPECT_EQ(ok, buffer != nullptr);
  if (out) *out = buffer;
  return ok ? "ok" : error;
}

}  // namespace

TEST(ModMedia, CartridgeRomsOfEveryByteOrderGiveOneBuffer) {
  TempDir dir;
  std::string big = "\x80\x37\x12\x40";
  // From offset 4 on, each byte equals its own index, so a misplaced byte shows up in the
  // comparison.
  for (int i = 4; i < 128; i++) big += (char)i;
  std::string swapped = big, little = big;
  // The header 80 37 12 40 becomes 37 80 40 12 here, and 40 12 37 80 in the word-reversed copy
  // below.
  for (size_t i = 0; i < big.size(); i += 2) std::swap(swapped[i], swapped[i + 1]);
  for (size_t i = 0; i < big.size(); i += 4) std::swap(little[i], little[i + 3]), std::swap(little[i + 1], little[i + 2]);
  // Only the big-endian digest is declared, so the other two dumps pass only if they are reordered
  // before hashing.
  const std::string sha = fingerprint_text(big);
  for (const std::string &dump : {big, swapped, little}) {
    psx_test_write_file(dir.file("rom.z64"), dump);
    Buffer out;
    EXPECT_EQ(load(dir.file("rom.z64"), "n64-rom", 128, sha, &out), "ok");
    ASSERT_TRUE(out);
    EXPECT_EQ(std::string(out->begin(), out->end()), big);
  }
  // Length still matches the declared 128, and the digest no longer does, so the expected text
  // also shows that byte order is judged before the digest.
  psx_test_write_file(dir.file("rom.z64"), "\x01\x02\x03\x04" + big.substr(4));
  EXPECT_EQ(load(dir.file("rom.z64"), "n64-rom", 128, sha), "unrecognized N64 ROM byte order");
  // 62 bytes is 15 words and two bytes over. The declared size agrees with the file, so a mismatch
  // cannot be the reason for refusal.
  psx_test_write_file(dir.file("odd.z64"), big.substr(0, 62));
  EXPECT_EQ(load(dir.file("odd.z64"), "n64-rom", 62, sha), "invalid N64 ROM size");
}

TEST(ModMedia, FilesAreCheckedBySizeAndDigest) {
  TempDir dir;
  psx_test_write_file(dir.file("donor.bin"), "0123456789");
  const std::string sha = fingerprint_text(std::string("0123456789"));
  std::string upper = sha;
  for (char &c : upper) c = (char)std::toupper((unsigned char)c);
  // Order of checks matters here: the uppercase digest is paired with a file that does not exist,
  // so its text proves the arguments are refused before the file is opened. 0x20000001 is one byte
  // over 512 MiB.
  const struct {
    std::string path, format;
    int64_t size;
    std::string sha, result;
  } cases[] = {
      {dir.file("donor.bin"), "file", 10, sha, "ok"},
      {dir.file("none.bin"), "file", 10, upper, "invalid donor size or SHA-256"},
      {dir.file("donor.bin"), "file", 0, sha, "invalid donor size or SHA-256"},
      {dir.file("donor.bin"), "file", 0x20000001, sha, "invalid donor size or SHA-256"},
      {dir.file("donor.bin"), "file", 9, sha, "donor file size does not match"},
      {dir.file("donor.bin"), "file", 10, std::string(64, 'f'), "donor SHA-256 does not match"},
      {dir.file("donor.bin"), "tape", 10, sha, "unsupported donor media format"},
  };
  for (const auto &c : cases) EXPECT_EQ(load(c.path, c.format, c.size, c.sha), c.result) << c.format << c.size;
  // With valid arguments the open itself fails. Only the file name is looked for, since the
  // system's wording varies by platform.
  EXPECT_NE(load(dir.file("none.bin"), "file", 10, sha).find("none.bin"), std::string::npos)
      << "the file system's own message";
}

TEST(ModMedia, ADonorDiscIsItsDataTrackInUserSectors) {
  TempDir dir;
  DiscManifest bin, iso;
  psx_test_build_disc({"disc", dir.file("bin"), "--audio", "2"}, &bin);
  psx_test_build_disc({"image", dir.file("donor.iso"), "--format", "iso"}, &iso);
  // Track 1's pregap begins where the data track ends, so its LBA serves as the data track's
  // sector count.
  const uint32_t data_sectors = bin.tracks[1].pregap_lba;
  std::string user;
  {
    PS1::ISOReader reader;
    ASSERT_TRUE(reader.Open(iso.image));
    ASSERT_EQ(reader.GetSectorCount(), data_sectors) << "both images hold the same data track";
  }
  Buffer from_iso;
  // Widened before multiplying, so the byte count cannot wrap at 32 bits.
  const int64_t size = (int64_t)data_sectors * 2048;
  const std::string any = std::string(64, '0');
  // The declared digest is the ISO's whole file.
  std::string iso_sha;
  {
    std::ifstream in(iso.image, std::ios::binary);
    iso_sha = fingerprint_text(std::string(std::istreambuf_iterator<char>(in), {}));
  }
  EXPECT_EQ(load(iso.image, "psx-disc", size, iso_sha, &from_iso), "ok");
  Buffer from_bin;
  // Passing with the ISO's digest means the raw sectors were reduced to the same user data.
  EXPECT_EQ(load(bin.cue, "psx-disc", size, iso_sha, &from_bin), "ok") << "the audio tracks are left out";
  EXPECT_EQ(load(bin.cue, "psx-disc", size + 2048, iso_sha), "donor data-track size does not match");
  // A disc whose sector 16 is no primary volume descriptor.
  std::string bytes;
  {
    std::ifstream in(iso.image, std::ios::binary);
    bytes = std::string(std::istreambuf_iterator<char>(in), {});
  }
  // Sector 16 starts at byte 32768, and its first byte is the descriptor type, 1 for a primary
  // volume. Overwriting it keeps the file length, so the size still matches.
  bytes[16 * 2048] = 0;
  psx_test_write_file(dir.file("broken.iso"), bytes);
  EXPECT_EQ(load(dir.file("broken.iso"), "psx-disc", size, any), "donor disc is not a 2048-byte ISO9660 volume");
  EXPECT_EQ(load(dir.file("nothing.cue"), "psx-disc", size, any), "cannot open donor disc");
}
