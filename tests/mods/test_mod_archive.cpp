// Installing packages from ZIP archives the test builds with libzip (stored and
// deflated entries): a good archive publishes installed/<id>/<version>; a truncated,
// corrupt or hostile one (names that escape, links, sizes no entry can have, entries that
// inflate past their size) gives its message and leaves no staging folder, no installed
// folder and no catalog entry behind; a killed install's staging folder goes at the next.
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zip.h>

#include <csignal>
#include <functional>

#include "runtime/platform/plat_files.h"
#include "runtime/support/crc32.h"
#include "tests/mods/mod_store_fixture.h"
#include "tests/support/child_processes.h"

using namespace PSXVarnV4;
using namespace mod_store_test;
namespace fs = std::filesystem;

namespace {

// One entry for make_zip. Tests fill it by position, so the field order matters: {"link",
// "/etc/passwd", ZIP_CM_STORE, false, true} is a stored link whose data is the link's target. A
// directory entry ignores data and method.
struct ZipItem {
  std::string name;
  std::string data;
  zip_int32_t method = ZIP_CM_DEFLATE;
  bool directory = false;
  bool link = false;
};

// The archive's bytes, made by libzip.
std::string make_zip(const std::vector<ZipItem> &items, const std::string &comment = "") {
  TempDir dir;
  const std::string path = dir.file("a.zip");
  int err = 0;
  zip_t *z = zip_open(path.c_str(), ZIP_CREATE | ZIP_TRUNCATE, &err);
  EXPECT_NE(z, nullptr);
  for (const ZipItem &it : items) {
    zip_int64_t index;
    if (it.directory) {
      index = zip_dir_add(z, it.name.c_str(), ZIP_FL_ENC_RAW);
    } else {
      // The final 0 leaves ownership of the buffer with the caller, and libzip reads it only in
      // zip_close, so the items must outlive that call.
      zip_source_t *s = zip_source_buffer(z, it.data.data(), it.data.size(), 0);
      index = zip_file_add(z, it.name.c_str(), s, ZIP_FL_ENC_RAW | ZIP_FL_OVERWRITE);
      EXPECT_GE(index, 0) << it.name;
      zip_set_file_compression(z, (zip_uint64_t)index, it.method, 0);
    }
    // UNIX archives keep the file mode in the high 16 bits of the external attributes: S_IFLNK |
    // 0777 is 0xA1FF, stored as 0xA1FF0000. Without these bits the entry would be an ordinary
    // file.
    if (it.link)
      zip_file_set_external_attributes(z, (zip_uint64_t)index, 0, ZIP_OPSYS_UNIX, (zip_uint32_t)(S_IFLNK | 0777) << 16);
  }
  // The format holds the comment's length in 16 bits, so 65535 bytes is the most that survives the
  // cast.
  if (!comment.empty()) zip_set_archive_comment(z, comment.data(), (zip_uint16_t)comment.size());
  // The entries are compressed and written here, so the file must not be read earlier. libzip
  // writes no file for an archive without entries, so make_zip cannot produce an empty one.
  EXPECT_EQ(zip_close(z), 0);
  const std::vector<uint8_t> bytes = psx_test_read_file(path);
  return std::string(bytes.begin(), bytes.end());
}

// Reads four little-endian bytes. The casts to uint8_t keep a char above 0x7F from spreading its
// sign over the other bytes. Nothing checks the range: at + 3 must lie inside b.
uint32_t get32(const std::string &b, size_t at) {
  return (uint8_t)b[at] | (uint8_t)b[at + 1] << 8 | (uint8_t)b[at + 2] << 16 | (uint32_t)(uint8_t)b[at + 3] << 24;
}
// Overwrites `width` bytes in place, lowest first: 4097 (0x1001) in width 2 becomes 01 10. The
// string never grows, so the field must already exist.
void put(std::string &b, size_t at, uint64_t value, int width) {
  for (int i = 0; i < width; i++) b[at + i] = (char)(value >> (8 * i));
}
// The offset of the central directory entry named `name` (the archive has no comment).
size_t central_entry(const std::string &b, const std::string &name) {
  // Without a comment the end record is the last 22 bytes, and its offset 16 holds where the
  // central directory starts.
  size_t p = get32(b, b.size() - 22 + 16);
  // The walk stops at the first record with another signature, which after the last entry is the
  // end record.
  while (get32(b, p) == 0x02014B50) {
    // The name's length is at offset 28 and the name follows the 46 fixed bytes. The comparison
    // covers all n bytes against the whole name, so a mere prefix does not match.
    const size_t n = (uint8_t)b[p + 28] | (uint8_t)b[p + 29] << 8;
    if (b.compare(p + 46, n, name) == 0) return p;
    // The extra field and the entry's comment, with lengths at 30 and 32, also lie before the next
    // entry.
    p += 46 + n + ((uint8_t)b[p + 30] | (uint8_t)b[p + 31] << 8) + ((uint8_t)b[p + 32] | (uint8_t)b[p + 33] << 8);
  }
  ADD_FAILURE() << "no entry " << name;
  return 0;
}

const std::string kManifest = package_text("zipped", "1.2.3", feature("f"));

// Gives every test its own store and manager. A test turns bytes into a package file with
// archive() and installs it, or hands them to refused(), which also checks that the store stayed
// empty.
class ModArchive : public ::testing::Test {
 protected:
  ModsRoot mods;
  ModPackageManager m;
  TempDir files;
  void SetUp() override { m.set_root(mods.root()); }
  // Every call rewrites the same file, so a returned path stands for the latest bytes only. The
  // name pkg.rodado is also what EachRefusal expects at the start of a manifest error.
  std::string archive(const std::string &bytes) const {
    const std::string path = files.file("pkg.rodado");
    psx_test_write_file(path, bytes);
    return path;
  }
  // The installation's message; the store must be as it was.
  std::string refused(const std::string &bytes) {
    // The preset value shows whether a failed install writes to the caller's id. One manager can
    // take many refusals in a row, because each must leave the catalog empty.
    std::string error, id = "untouched";
    EXPECT_FALSE(m.install_archive(archive(bytes), &id, nullptr, &error));
    EXPECT_EQ(id, "untouched");
    EXPECT_TRUE(psx_test_folder_entries(mods.root() + "/.staging").empty()) << error;
    EXPECT_FALSE(fs::exists(mods.root() + "/installed")) << error;
    EXPECT_TRUE(m.catalog.empty()) << error;
    return error;
  }
};

TEST_F(ModArchive, StoredAndDeflatedEntriesPublishTheVersion) {
  const std::string big(20000, 'z');
  // The name with a backslash is expected on disk as data/stored.bin, so a backslash has to count
  // as a folder separator.
  const std::string bytes = make_zip({{"manifest.toml", kManifest, ZIP_CM_DEFLATE},
                                      {"data/", "", ZIP_CM_STORE, true},
                                      {"data\\stored.bin", "stored bytes", ZIP_CM_STORE},
                                      {"data/deflated.bin", big, ZIP_CM_DEFLATE}});
  std::string id, version, error;
  ASSERT_TRUE(m.install_archive(archive(bytes), &id, &version, &error)) << error;
  EXPECT_EQ(id + " " + version, "zipped 1.2.3");
  const std::string dest = mods.root() + "/installed/zipped/1.2.3";
  EXPECT_EQ(psx_test_read_text(dest + "/manifest.toml"), kManifest);
  EXPECT_EQ(psx_test_read_text(dest + "/data/stored.bin"), "stored bytes");
  EXPECT_EQ(psx_test_read_text(dest + "/data/deflated.bin"), big);
  const ModPackage &p = m.catalog.at("zipped").at("1.2.3");
  EXPECT_EQ(p.root, fs::path(dest));
  EXPECT_EQ(p.origin, ModPackageOrigin::installed);
  EXPECT_TRUE(psx_test_folder_entries(mods.root() + "/.staging").empty());

  // Installed versions are never replaced; the second attempt leaves no staging behind.
  EXPECT_FALSE(m.install_archive(archive(bytes), nullptr, nullptr, &error));
  EXPECT_EQ(error, "package version is already installed");
  EXPECT_TRUE(psx_test_folder_entries(mods.root() + "/.staging").empty());

  ModPackageManager rescanned = mods.scanned();
  EXPECT_TRUE(rescanned.catalog.at("zipped").count("1.2.3"));
}

// The staging folder of an install at work is named and kept; one a killed install left
// goes at the next install (or start), which then succeeds.
TEST_F(ModArchive, StagingFoldersOfKilledInstallsGoAtTheNextInstall) {
  // The repeated letter deflates to a tiny archive, which matters below: the child rewrites the
  // package file under its 65536-byte limit, and only the unpacked 1 MiB big.bin may exceed that.
  const std::string bytes = make_zip({{"manifest.toml", kManifest}, {"big.bin", std::string(1 << 20, 'b')}});
  // The folder's name comes from the CRC-32 of the archive's bytes, so installing the same archive
  // again meets the same folder.
  const std::string staging =
      mods.root() + "/.staging/install-" + std::to_string(crc32_compute(bytes.data(), bytes.size()));
  fs::create_directories(mods.root() + "/.staging");
  std::string error;
  // The open descriptor plays the part of an install still at work; the folder counts as in use
  // until it is closed.
  const int held = plat_work_create(staging, true, &error);
  ASSERT_GE(held, 0) << error;
  EXPECT_FALSE(m.install_archive(archive(bytes), nullptr, nullptr, &error));
  EXPECT_EQ(error, "install staging path already exists; remove " + staging);
  ::close(held);
  fs::remove_all(staging);
  // Killed while it extracts: writing past its file size limit ends the process.
  const ChildResult killed = run_child([&] {
    // The limit is set in the child, so the test's own process can still write the full file
    // afterwards.
    const struct rlimit limit = {65536, 65536};
    setrlimit(RLIMIT_FSIZE, &limit);
    std::string why;
    m.install_archive(archive(bytes), nullptr, nullptr, &why);
  });
  ASSERT_TRUE(killed.signaled) << killed.err;
  EXPECT_EQ(killed.signal, SIGXFSZ);
  ASSERT_TRUE(fs::is_directory(staging)) << "the killed install left its staging folder";
  ASSERT_TRUE(m.install_archive(archive(bytes), nullptr, nullptr, &error)) << error;
  EXPECT_TRUE(psx_test_folder_entries(mods.root() + "/.staging").empty());
  // The full size shows that the file was extracted anew, not taken over from the killed install,
  // which could write at most 65536 bytes of it.
  EXPECT_EQ(psx_test_read_text(mods.root() + "/installed/zipped/1.2.3/big.bin").size(), 1u << 20);
}

TEST_F(ModArchive, EachRefusal) {
  const ZipItem manifest{"manifest.toml", kManifest, ZIP_CM_STORE};
  const std::string good = make_zip({manifest, {"payload.bin", "payload bytes", ZIP_CM_STORE}});
  const std::string zeros(1 << 20, '\0');
  // Changes one field of the central directory entry in a copy of the good archive; the local
  // header keeps its value. The offsets used are 8 for flags, 10 for method, 20 for compressed
  // size and 24 for expanded size.
  auto patched = [&](const std::string &entry, size_t field, uint64_t value, int width) {
    std::string b = good;
    put(b, central_entry(b, entry) + field, value, width);
    return b;
  };
  std::string bomb = make_zip({manifest, {"zeros.bin", zeros, ZIP_CM_DEFLATE}});
  put(bomb, central_entry(bomb, "zeros.bin") + 24, 200u << 20, 4);  // far beyond what deflate can expand
  std::string overrun = make_zip({manifest, {"zeros.bin", zeros, ZIP_CM_DEFLATE}});
  put(overrun, central_entry(overrun, "zeros.bin") + 24, 1000, 4);  // inflates past its declared size
  std::string corrupt = good;
  // Flipping one bit turns the stored 'p' (0x70) into 'P' (0x50). Every size still agrees, so only
  // the checksum can tell.
  corrupt[corrupt.find("payload bytes")] ^= 0x20;
  std::string many = good;
  // Offset 10 of the end record is the total entry count: it now claims 4097 where two entries
  // exist.
  put(many, many.size() - 22 + 10, 4097, 2);

  struct Case {
    const char *what;
    std::string bytes;
    std::string message;
  };
  // Some sizes sit on an edge. 65536 trailing bytes are one more than the longest comment, so the
  // end record is out of reach. The empty archive is a complete 22-byte end record (4 + 18) and
  // fails only for its missing manifest. The path a/./../../b enters a, returns to the root and
  // then leaves it. 0x10000001 is 256 MiB plus one byte.
  const std::vector<Case> cases = {
      {"tiny", "PK\x05\x06", "not a ZIP archive"},
      {"truncated", good.substr(0, good.size() / 2), "ZIP end record is missing"},
      {"trailing", good + std::string(65536, 'x'), "ZIP end record is missing"},
      {"empty", std::string("PK\x05\x06", 4) + std::string(18, '\0'), "archive root does not contain manifest.toml"},
      {"entries", many, "ZIP central directory is invalid"},
      {"encrypted", patched("payload.bin", 8, 1, 2), "encrypted ZIP entries are not supported"},
      {"bzip2", patched("payload.bin", 10, 12, 2), "ZIP compression method is not supported"},
      {"parent", make_zip({manifest, {"../evil.dll", "x"}}), "unsafe ZIP path: ../evil.dll"},
      {"absolute", make_zip({manifest, {"/abs", "x"}}), "unsafe ZIP path: /abs"},
      {"drive", make_zip({manifest, {"C:x", "x"}}), "unsafe ZIP path: C:x"},
      {"dots", make_zip({manifest, {"a/./../../b", "x"}}), "unsafe ZIP path: a/./../../b"},
      {"backslash parent", make_zip({manifest, {"..\\up", "x"}}), "unsafe ZIP path: ../up"},
      {"link", make_zip({manifest, {"link", "/etc/passwd", ZIP_CM_STORE, false, true}}), "unsafe ZIP path: link"},
      {"huge", patched("payload.bin", 24, 0x10000001u, 4), "expanded archive exceeds the size limit"},
      {"bomb", bomb, "cannot inflate ZIP entry: zeros.bin"},
      {"overrun", overrun, "cannot inflate ZIP entry: zeros.bin"},
      {"stored size", patched("payload.bin", 20, 5, 4), "stored ZIP entry has inconsistent size"},
      {"checksum", corrupt, "ZIP entry checksum failed: payload.bin"},
      {"no manifest", make_zip({{"Manifest.toml", kManifest}, {"a/b/manifest.toml", kManifest},
                                {"manifest.toml/", "", ZIP_CM_STORE, true}}),
       "archive root does not contain manifest.toml"},
      {"one folder too deep", make_zip({{"zipped/manifest.toml", kManifest}, {"zipped/payload.bin", "x"}}),
       "manifest.toml is in the archive's folder zipped/, not at its top: pack the files of the package's folder, "
       "not the folder"},
      {"two folders with manifests", make_zip({{"a/manifest.toml", kManifest}, {"b/manifest.toml", kManifest}}),
       "archive root does not contain manifest.toml"},
  };
  for (const Case &c : cases) EXPECT_EQ(refused(c.bytes), c.message) << c.what;

  const std::string bad = make_zip({{"manifest.toml", "format_version = 1\n"}});
  // Named by the user's archive, never by the folder it was unpacked into.
  const std::string error = refused(bad);
  EXPECT_EQ(error.find(".staging"), std::string::npos) << error;
  // Searching backwards from position 0 can match only at the start, so this tests a prefix.
  EXPECT_EQ(error.rfind("pkg.rodado: manifest.toml: ", 0), 0u) << error;
}

TEST_F(ModArchive, LongestCommentIsAccepted) {
  // The end record now starts 65535 + 22 = 65557 bytes before the end of the file, and the search
  // for it must reach back that far.
  const std::string bytes = make_zip({{"manifest.toml", kManifest}}, std::string(65535, 'c'));
  std::string error;
  EXPECT_TRUE(m.install_archive(archive(bytes), nullptr, nullptr, &error)) << error;
}

}  // namespace
