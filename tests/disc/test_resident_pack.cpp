// Resident packs: a pack prepared from the disc, verified from the cache on the second
// call without reading the disc or deriving, and a damaged or stale cache file refused
// with a reason and rebuilt; the queries by LBA and index; the request checks; strict
// and derive failures; pruning; and the status and read-event reports.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <regex>
#include <string>
#include <vector>

#include "runtime/disc/resident_pack.h"
#include "runtime/mods/mod_runtime.h"
#include "runtime/support/sha256.h"
#include "tests/support/disc_fixture.h"
#include "tests/support/test_support.h"

namespace fs = std::filesystem;

namespace {

// The mod runtime as the packs see it, with a committed plan's fingerprint.
struct Fake {
  // Part of what a cached pack is found by. Tests clear it to act as a session without a mod plan.
  std::string fingerprint = "plan-A";
  std::string disc;
  // Count the disc reads and derive calls. Tests set them to zero and call prepare again to prove
  // that a cached pack needs neither.
  int reads = 0, derives = 0;
  uint64_t frame = 0;
} fake;

std::string fingerprint() { return fake.fingerprint; }
// The pointer is into fake.disc and is good only until a test assigns another path.
const char *mounted() { return fake.disc.c_str(); }
// Counts the call and passes it on to the real runtime, so the packs hold data that was truly read
// from the built image.
bool read_file(const char *name, uint32_t limit, std::vector<uint8_t> *bytes, uint32_t *lba, uint32_t *size,
               std::string *error) {
  ++fake.reads;
  return PSXVarnV4::mod_runtime_read_disc_file_sectors(name, limit, *bytes, *lba, *size, error);
}
// Made-up guest memory in which each byte follows from its address: 0x80010000 gives 1 and 0x20
// gives 0x20 * 7 + 1 = 225. A digest over the wrong range therefore comes out different.
uint8_t guest_byte(uint32_t address) { return (uint8_t)(address * 7 + 1); }
uint64_t cycle() { return 1234; }
uint64_t frame() { return fake.frame; }

std::string sha_hex(const std::vector<uint8_t> &b) { return psx_test_sha256_hex(b.data(), b.size()); }

// Bytes padded with zeros to whole 2048-byte sectors.
std::vector<uint8_t> padded(std::vector<uint8_t> b) {
  // Rounds up: 5000 bytes become 3 sectors, 6144 bytes. A length that is already a multiple of
  // 2048, zero included, stays as it is.
  b.resize((b.size() + 2047) / 2048 * 2048, 0);
  return b;
}

std::vector<uint8_t> pattern(size_t n, int seed) {
  std::vector<uint8_t> b(n);
  // Seed 3 gives 3, 6, 9 and so on, modulo 256. Different seeds give the files different contents,
  // so their blobs cannot be merged by accident.
  for (size_t i = 0; i < n; i++) b[i] = (uint8_t)(i * seed + seed);
  return b;
}

// A derive that emits one blob per file: its first 16 bytes, tagged with the file index.
int derive_head(PSXResidentSink *sink, uint32_t file, const uint8_t *data, uint32_t size, int stock, void *user) {
  (void)stock;
  (void)user;
  ++fake.derives;
  uint8_t tag[16] = {};
  tag[0] = (uint8_t)file;
  // A file shorter than 16 bytes returns 0 without emitting, which reports the derive as failed;
  // otherwise the result of the emit decides.
  return size >= 16 && psx_resident_emit(sink, file, 7, tag, data, 16);
}

// Emits under the index of the file after the one it was given. A derive may name only its own
// file, so prepare must refuse this.
int derive_for_next_file(PSXResidentSink *sink, uint32_t file, const uint8_t *data, uint32_t, int, void *) {
  return psx_resident_emit(sink, file + 1, 1, nullptr, data, 16);
}

struct Discs {
  TempDir dir;
  DiscManifest a, b;
  std::vector<uint8_t> twin = pattern(5000, 3), other = pattern(3000, 5);
};

// Builds both discs on the first call and shares them for the rest of the process, as building is
// the slow part. Tests get them as const and may only choose which one is mounted.
const Discs &discs() {
  static Discs d;
  if (d.a.image.empty()) {
    psx_test_write_file(d.dir.file("twin.bin"), std::string(d.twin.begin(), d.twin.end()));
    psx_test_write_file(d.dir.file("other.bin"), std::string(d.other.begin(), d.other.end()));
    const std::vector<std::string> files = {"--file", "DATA/TWIN1.BIN=" + d.dir.file("twin.bin"),
                                            "--file", "DATA/TWIN2.BIN=" + d.dir.file("twin.bin"),
                                            "--file", "OTHER.BIN=" + d.dir.file("other.bin")};
    // Both discs carry the same three files. The extra argument for b shifts the layout, so the
    // contents agree and the LBAs do not.
    std::vector<std::string> a = {"image", d.dir.file("a.bin")}, b = {"image", d.dir.file("b.bin"), "--root-fill", "2"};
    a.insert(a.end(), files.begin(), files.end());
    b.insert(b.end(), files.begin(), files.end());
    psx_test_build_disc(a, &d.a);
    psx_test_build_disc(b, &d.b);
  }
  return d;
}

}  // namespace

class ResidentPack : public ::testing::Test {
 protected:
  TempDir cache;
  // Declared after the cache folder and therefore destroyed before it, so the switch does not
  // outlive the folder it points to.
  std::unique_ptr<ScopedSwitch> cache_switch;
  const Discs &d = discs();
  // The spec keeps a bare pointer to this vector's data. Tests may change its elements, but adding
  // one could move the storage and leave spec.files dangling.
  std::vector<PSXResidentFileSpec> files;
  PSXResidentSpec spec = {};

  void SetUp() override {
    // Restores the default fingerprint and zeroes the counters, as the object is shared by all
    // tests in the process.
    fake = {};
    fake.disc = d.a.image;
    mod_runtime_set_mounted_disc_resolver(mounted);
    // Filled by position. The file lookup and the counters are the runtime's own; the fingerprint,
    // disc reads, guest memory, cycle and frame come from the fake.
    const PsxResidentHooks hooks = {fingerprint, psx_mod_disc_file_extent, read_file, psx_mod_counter_add,
                                    guest_byte,  cycle,                    frame};
    psx_resident_set_hooks(&hooks);
    cache_switch = std::make_unique<ScopedSwitch>(PSX_SW_RESIDENT_CACHE, cache.path().c_str());
    // The second name uses a backslash and lower case on purpose: it must still find
    // DATA/TWIN2.BIN.
    files = {{"DATA/TWIN1.BIN", 0, nullptr}, {"DATA\\twin2.bin", 0, nullptr}, {"OTHER.BIN", 0, nullptr}};
    spec.struct_size = sizeof spec;
    spec.title = "Pellacort";
    spec.format = "test-pack_1.0";
    spec.files = files.data();
    spec.file_count = (uint32_t)files.size();
    spec.derive = derive_head;
  }
  void TearDown() override {
    // Takes the hooks out again, so later tests do not run on this fixture's fake.
    psx_resident_set_hooks(nullptr);
    mod_runtime_set_mounted_disc_resolver(nullptr);
  }
  // Cuts one pack's object out of the JSON array: it finds the format, then goes back to the
  // nearest opening brace and on to the next closing one. This works only while an entry contains
  // no nested object and no brace in a text. An unknown format gives an empty string.
  static std::string status_of(const char *format) {
    std::vector<char> buf(1 << 16);
    EXPECT_EQ(psx_resident_status_json(buf.data(), (int)buf.size()), 1);
    std::string all(buf.data());
    const size_t at = all.find(std::string("\"format\":\"") + format + "\"");
    if (at == std::string::npos) return {};
    return all.substr(all.rfind('{', at), all.find('}', at) - all.rfind('{', at) + 1);
  }
  static std::string state_of(const char *format) {
    std::smatch m;
    const std::string s = status_of(format);
    return std::regex_search(s, m, std::regex("\"state\":\"([^\"]*)\"")) ? m[1].str() : "";
  }
  // Returns the first pack found below the cache folder, or an empty path. It is meant for tests
  // that leave a single pack there.
  fs::path pack_file() const {
    for (const auto &e : fs::recursive_directory_iterator(cache.path()))
      if (e.path().extension() == ".pack") return e.path();
    return {};
  }
  uint32_t lba_of(const DiscManifest &m, const char *name) const { return m.files.at(name).lba; }
};

TEST_F(ResidentPack, PreparedThenVerifiedFromTheCache) {
  // Counters keep running from test to test, so the checks compare with the value before the call.
  const uint64_t prepared = psx_test_mod_counter("resident.prepared"),
                 verified = psx_test_mod_counter("resident.verified");
  const PSXResidentPack *p = psx_resident_prepare(&spec);
  ASSERT_NE(p, nullptr) << status_of(spec.format);
  EXPECT_EQ(state_of(spec.format), "prepared");
  EXPECT_EQ(fake.reads, 3);
  // Derive runs for each file, also for a twin whose contents were already stored; sharing happens
  // by blob.
  EXPECT_EQ(fake.derives, 3);
  EXPECT_EQ(psx_test_mod_counter("resident.prepared"), prepared + 1);
  // Two files with equal contents share one blob; the derived heads of the twins too.
  ASSERT_EQ(psx_resident_file_count(p), 3u);
  // The four blobs are the twins' contents, the other file and the two distinct 16-byte heads. All
  // three files count as modified because the spec gives no digest to compare them with.
  EXPECT_NE(status_of(spec.format).find("\"files\":3,\"modified\":3,\"derived\":3,\"blobs\":4"), std::string::npos)
      << status_of(spec.format);
  uint32_t bytes = 0, pad = 0;
  const uint8_t *twin = psx_resident_file(p, 0, &bytes, &pad);
  ASSERT_NE(twin, nullptr);
  EXPECT_EQ(bytes, 5000u);
  // The first size is the file's own length and the second the length padded to whole sectors, 3 *
  // 2048 = 6144. The bytes after 5000 are zeros and may be read.
  EXPECT_EQ(pad, 6144u);
  EXPECT_EQ(std::vector<uint8_t>(twin, twin + pad), padded(d.twin));
  EXPECT_EQ(psx_resident_file(p, 1, nullptr, nullptr), twin) << "one blob for equal contents";
  EXPECT_EQ(psx_resident_file_lba(p, 2), lba_of(d.a, "OTHER.BIN"));
  const fs::path file = pack_file();
  ASSERT_FALSE(file.empty());
  EXPECT_EQ(file.parent_path(), fs::path(cache.path()) / "Pellacort");
  // The folder is the title. The name is the format and 32 hex digits, which keeps packs made
  // under different plans side by side.
  EXPECT_TRUE(std::regex_match(file.filename().string(), std::regex("test-pack_1\\.0-[0-9a-f]{32}\\.pack")));
  EXPECT_NE(status_of(spec.format).find("\"path\":\"" + file.string() + "\""), std::string::npos);

  // Both counts start again at zero, so the next checks cover the second call alone.
  fake.reads = fake.derives = 0;
  p = psx_resident_prepare(&spec);
  ASSERT_NE(p, nullptr);
  EXPECT_EQ(state_of(spec.format), "verified");
  EXPECT_EQ(fake.reads, 0) << "nothing read from the disc";
  EXPECT_EQ(fake.derives, 0) << "nothing derived";
  EXPECT_EQ(psx_test_mod_counter("resident.verified"), verified + 1);
  EXPECT_EQ(std::vector<uint8_t>(psx_resident_file(p, 0, nullptr, nullptr), psx_resident_file(p, 0, nullptr, nullptr) + 6144),
            padded(d.twin));
  uint32_t f, kind, size;
  uint8_t tag[16];
  // This pack came from the cache, so kind, tag and owner of a derived blob must survive being
  // written and read back.
  const uint8_t *head = psx_resident_derived(p, 2, &f, &kind, tag, &size);
  ASSERT_NE(head, nullptr);
  EXPECT_EQ(f, 2u);
  EXPECT_EQ(kind, 7u);
  EXPECT_EQ(tag[0], 2);
  EXPECT_EQ(size, 16u);
  EXPECT_EQ(std::vector<uint8_t>(head, head + 16), std::vector<uint8_t>(d.other.begin(), d.other.begin() + 16));
}

TEST_F(ResidentPack, DamagedCacheFilesAreRefusedAndRebuilt) {
  ASSERT_NE(psx_resident_prepare(&spec), nullptr);
  const fs::path file = pack_file();
  const std::vector<uint8_t> good = psx_test_read_file(file.string());
  // Makes sure the file is longer than the offsets damaged below.
  ASSERT_GT(good.size(), 96u + 20 * 3);
  uint64_t store_bytes = 0;  // the header's store size
  // Reads the 64-bit little-endian size at bytes 56 to 63, highest byte first. Bytes 00 30
  // followed by zeros give 0x3000.
  for (int i = 7; i >= 0; i--) store_bytes = store_bytes << 8 | good[56 + i];
  // The blob store is the last part of the file, so its start is found from the end.
  const size_t store_start = good.size() - store_bytes;
  struct Damage {
    const char *what;
    std::vector<uint8_t> bytes;
    const char *reason;
  };
  auto changed = [&](size_t at) {
    std::vector<uint8_t> b = good;
    // Flipping a bit changes the byte whatever its value was, which writing a fixed value would
    // not guarantee.
    b[at] ^= 0x40;
    return b;
  };
  std::vector<uint8_t> longer = good;
  longer.push_back(0);
  const std::vector<Damage> damages = {
      {"63 bytes", std::vector<uint8_t>(good.begin(), good.begin() + 63), "file size out of range"},
      {"version 2", [&] {
         std::vector<uint8_t> b = good;
         b[8] = 2;
         return b;
       }(), "unknown version"},
      {"another file count", changed(12), "another number of files"},
      {"a byte of a table", changed(64 + 4), "tables damaged"},
      {"a byte of a blob", changed(good.size() - 100), "blob damaged"},
      {"a byte of the store's first blob", changed(store_start + 1), "blob damaged"},
      {"one byte longer", longer, "sizes do not add up"},
      {"not a pack at all", std::vector<uint8_t>(200, 'x'), "not a resident pack"},
  };
  // Each pass overwrites the cached pack, prepares again and expects one warning, one more
  // rejection and a rebuilt file. A damaged cache costs time but does not make prepare fail.
  for (const Damage &dmg : damages) {
    SCOPED_TRACE(dmg.what);
    psx_test_write_file(file.string(), std::string(dmg.bytes.begin(), dmg.bytes.end()));
    const uint64_t rejected = psx_test_mod_counter("resident.cache_rejected");
    fake.reads = 0;
    testing::internal::CaptureStderr();
    const PSXResidentPack *p = psx_resident_prepare(&spec);
    // Capture ends before the first check; otherwise an early return would leave stderr captured
    // and hide later output.
    const std::string said = testing::internal::GetCapturedStderr();
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(said, "psxvarn: resident pack " + file.string() + " refused (" + dmg.reason +
                        "); rebuilding it from the disc\n");
    EXPECT_EQ(state_of(spec.format), "prepared") << "rebuilt from the disc";
    EXPECT_EQ(fake.reads, 3);
    EXPECT_EQ(psx_test_mod_counter("resident.cache_rejected"), rejected + 1);
    // The rebuilt file is the same byte for byte, so a pack must contain nothing that varies
    // between runs, such as a time.
    EXPECT_EQ(psx_test_read_file(file.string()), good) << "the file was replaced";
  }
  EXPECT_NE(psx_resident_prepare(&spec), nullptr);
  EXPECT_EQ(state_of(spec.format), "verified");
}

TEST_F(ResidentPack, ACachedPackOfAnotherDiscLayoutIsRebuilt) {
  // Without different LBAs the cached pack would be right for both discs and the test would prove
  // nothing.
  ASSERT_NE(lba_of(d.a, "OTHER.BIN"), lba_of(d.b, "OTHER.BIN"));
  ASSERT_NE(psx_resident_prepare(&spec), nullptr);
  const fs::path file = pack_file();
  // Only the disc changes and the fingerprint stays, so the same file name is looked up. The
  // stored LBAs then have to give the old pack away.
  fake.disc = d.b.image;
  const uint64_t rejected = psx_test_mod_counter("resident.cache_rejected");
  const PSXResidentPack *p = psx_resident_prepare(&spec);
  ASSERT_NE(p, nullptr);
  EXPECT_EQ(state_of(spec.format), "prepared");
  EXPECT_EQ(psx_test_mod_counter("resident.cache_rejected"), rejected + 1);
  EXPECT_EQ(psx_resident_file_lba(p, 2), lba_of(d.b, "OTHER.BIN"));
  EXPECT_EQ(pack_file(), file) << "replaced under the same name";
}

TEST_F(ResidentPack, WithoutAModPlanNothingIsCached) {
  // With no plan to name the pack after, it is neither written nor looked up, and each call reads
  // the disc again.
  fake.fingerprint.clear();
  ASSERT_NE(psx_resident_prepare(&spec), nullptr);
  EXPECT_EQ(state_of(spec.format), "prepared (uncached: no mod plan)");
  EXPECT_NE(status_of(spec.format).find("\"path\":\"\""), std::string::npos);
  EXPECT_TRUE(pack_file().empty());
  ASSERT_NE(psx_resident_prepare(&spec), nullptr);
  EXPECT_EQ(state_of(spec.format), "prepared (uncached: no mod plan)") << "nothing read from a cache either";
}

TEST_F(ResidentPack, ACacheThatCannotBeWrittenKeepsThePackInMemory) {
  // A plain file where the cache folder should be, so creating a folder below it fails whatever
  // rights the user has.
  const std::string blocker = cache.file("not-a-folder");
  psx_test_write_file(blocker, "x");
  // Replaces the fixture's setting for the rest of this test and goes out of scope before the
  // fixture's own switch does.
  ScopedSwitch into_a_file(PSX_SW_RESIDENT_CACHE, blocker.c_str());
  const uint64_t failed = psx_test_mod_counter("resident.cache_write_failed"), prepared = psx_test_mod_counter("resident.prepared");
  ASSERT_NE(psx_resident_prepare(&spec), nullptr);
  // Only the beginning is compared, as the path and the system's own message follow. The pack is
  // complete in memory and still counts as prepared.
  EXPECT_EQ(state_of(spec.format).rfind("prepared (memory only: cannot create ", 0), 0u) << state_of(spec.format);
  EXPECT_EQ(psx_test_mod_counter("resident.cache_write_failed"), failed + 1);
  EXPECT_EQ(psx_test_mod_counter("resident.prepared"), prepared + 1);
}

// A malformed request is turned away before any disc read and gets no status entry; the counter is
// its only trace.
TEST_F(ResidentPack, InvalidRequestsOnlyCount) {
  const uint64_t invalid = psx_test_mod_counter("resident.invalid_spec");
  const std::string sha63(63, 'a');
  struct Case {
    const char *what;
    // A plain function pointer, which a lambda without captures converts to. That is why the short
    // digest is passed in as an argument.
    void (*change)(PSXResidentSpec &, std::vector<PSXResidentFileSpec> &, const std::string &);
  } cases[] = {
      {"struct_size 71", [](PSXResidentSpec &s, auto &, auto &) { s.struct_size = 71; }},
      {"a format with a space", [](PSXResidentSpec &s, auto &, auto &) { s.format = "bad format"; }},
      {"a title with a full stop", [](PSXResidentSpec &s, auto &, auto &) { s.title = "Pella.cort"; }},
      {"a title with a slash", [](PSXResidentSpec &s, auto &, auto &) { s.title = "a/b"; }},
      {"no files", [](PSXResidentSpec &s, auto &, auto &) { s.file_count = 0; }},
      {"strict 2", [](PSXResidentSpec &s, auto &, auto &) { s.strict = 2; }},
      {"a digest of 63 characters", [](PSXResidentSpec &, auto &f, auto &sha) { f[1].expected_sha256 = sha.c_str(); }},
      {"an empty file name", [](PSXResidentSpec &, auto &f, auto &) { f[0].name = ""; }},
  };
  for (const Case &c : cases) {
    PSXResidentSpec s = spec;
    std::vector<PSXResidentFileSpec> f = files;
    // The copied spec still points to the fixture's files. Without this line the changes made to f
    // would not reach the call.
    s.files = f.data();
    c.change(s, f, sha63);
    EXPECT_EQ(psx_resident_prepare(&s), nullptr) << c.what;
  }
  EXPECT_EQ(psx_resident_prepare(nullptr), nullptr);
  // One count for each of the eight cases and one for the null spec.
  EXPECT_EQ(psx_test_mod_counter("resident.invalid_spec"), invalid + std::size(cases) + 1);
  EXPECT_EQ(fake.reads, 0);
  EXPECT_EQ(state_of("bad format"), "");
}

TEST_F(ResidentPack, StrictRequestsAndFailedDerivesProduceNoPack) {
  // Leaves a good pack in memory and in the cache, so the checks below show that neither is handed
  // out once a strict request fails.
  ASSERT_NE(psx_resident_prepare(&spec), nullptr);
  // The right digest for the twins, a wrong one for the other file.
  const std::string twin_sha = sha_hex(padded(d.twin)), wrong(64, '0');
  files[0].expected_sha256 = twin_sha.c_str();
  files[1].expected_sha256 = twin_sha.c_str();
  files[2].expected_sha256 = wrong.c_str();
  // In strict mode one file that differs fails the whole pack, although both twins match.
  spec.strict = 1;
  const uint64_t failed = psx_test_mod_counter("resident.prepare_failed");
  EXPECT_EQ(psx_resident_prepare(&spec), nullptr);
  EXPECT_EQ(state_of(spec.format), "failed");
  const std::string st = status_of(spec.format);
  EXPECT_NE(st.find("\"error\":\"OTHER.BIN: differs from the original disc\""), std::string::npos) << st;
  EXPECT_NE(st.find("\"files\":0,\"modified\":0,\"derived\":0,\"blobs\":0,\"bytes\":0"), std::string::npos)
      << "the previous pack is gone";
  EXPECT_EQ(psx_test_mod_counter("resident.prepare_failed"), failed + 1);

  // Not strict: the file is kept and counted as modified; a wrong size counts too.
  spec.strict = 0;
  // The digest of this file is right and its size is off by one, so it no longer counts as stock.
  // The first twin keeps an expected size of 0, which is not checked.
  files[1].expected_size = 4999;
  const PSXResidentPack *p = psx_resident_prepare(&spec);
  ASSERT_NE(p, nullptr);
  EXPECT_EQ(psx_resident_file_stock(p, 0), 1u);
  EXPECT_EQ(psx_resident_file_stock(p, 1), 0u);
  EXPECT_EQ(psx_resident_file_stock(p, 2), 0u);
  // Files 1 and 2: the wrong size and the wrong digest.
  EXPECT_EQ(psx_resident_modified_files(p), 2u);

  fake.fingerprint.clear();  // no cache: derive runs whatever was cached before
  spec.derive = derive_for_next_file;
  EXPECT_EQ(psx_resident_prepare(&spec), nullptr);
  EXPECT_NE(status_of(spec.format).find("\"error\":\"DATA/TWIN1.BIN: derived blob names another file\""),
            std::string::npos);
  // The good derive is put back as well, so the unknown name is the only thing left to fail.
  files[0].name = "NOWHERE.BIN";
  spec.derive = derive_head;
  EXPECT_EQ(psx_resident_prepare(&spec), nullptr);
  EXPECT_NE(status_of(spec.format).find("\"error\":\"NOWHERE.BIN: not found on the disc\""), std::string::npos);
}

TEST_F(ResidentPack, QueriesByLba) {
  const PSXResidentPack *p = psx_resident_prepare(&spec);
  ASSERT_NE(p, nullptr);
  const uint32_t other = lba_of(d.a, "OTHER.BIN");  // 3,000 bytes: two sectors
  const uint32_t lowest = std::min({other, lba_of(d.a, "DATA/TWIN1.BIN"), lba_of(d.a, "DATA/TWIN2.BIN")});
  // A value that is no file index, which shows that a failed lookup leaves the output alone.
  uint32_t file = 99;
  EXPECT_EQ(psx_resident_find_lba(p, lowest - 1, 0, &file), nullptr) << "before every file of the pack";
  EXPECT_EQ(file, 99u);
  const uint8_t *first = psx_resident_find_lba(p, other, 2048, &file);
  ASSERT_NE(first, nullptr);
  EXPECT_EQ(file, 2u);
  EXPECT_EQ(first, psx_resident_file(p, 2, nullptr, nullptr));
  // Consecutive LBAs are 2048 bytes apart in the padded blob.
  EXPECT_EQ(psx_resident_find_lba(p, other + 1, 2048, nullptr), first + 2048);
  // The file has 4096 padded bytes. Starting at 2048 and asking for 4096 would end at 6144, and a
  // read may not run past its file.
  EXPECT_EQ(psx_resident_find_lba(p, other + 1, 4096, nullptr), nullptr) << "past the last padded sector";
  // If a twin starts right after this file, that LBA belongs to the twin and the next check would
  // not hold. The layout is the tool's choice, so the test asks the manifest.
  const bool followed = lba_of(d.a, "DATA/TWIN1.BIN") == other + 2 || lba_of(d.a, "DATA/TWIN2.BIN") == other + 2;
  if (!followed) {
    EXPECT_EQ(psx_resident_find_lba(p, other + 2, 0, nullptr), first + 4096) << "an empty read at the end";
  }
  EXPECT_EQ(psx_resident_find_lba(nullptr, other, 2048, nullptr), nullptr);
  // Indexes run from 0 to 2. The first one past them gives null or 0, and null output pointers are
  // accepted.
  EXPECT_EQ(psx_resident_file(p, 3, nullptr, nullptr), nullptr);
  EXPECT_EQ(psx_resident_file_lba(p, 3), 0u);
  EXPECT_EQ(psx_resident_derived(p, 3, nullptr, nullptr, nullptr, nullptr), nullptr);
  EXPECT_EQ(psx_resident_file_count(nullptr), 0u);
  EXPECT_EQ(psx_resident_derived_count(p), 3u);
}

TEST_F(ResidentPack, GuestRangesMatchTheirDigest) {
  // Ranges exclude their end, so equal start and end means no bytes. Such a range is valid and is
  // hashed as empty input.
  const PSXResidentGuestRange empty[] = {{0x1000, 0x1000}};
  uint8_t d0[32];
  psx_sha256_compute("", 0, d0);
  const std::string none = psx_test_hex(d0, 32);
  EXPECT_EQ(psx_resident_guest_ranges_match(empty, 1, none.c_str()), 1) << "no bytes: the empty input's digest";
  std::vector<uint8_t> bytes;
  for (uint32_t a = 0x80010000; a < 0x80010300; a++) bytes.push_back(guest_byte(a));
  // The second range adds one byte to the 768 of the first. One digest covers all 769 bytes in the
  // order the ranges are listed.
  for (uint32_t a = 0x20; a < 0x21; a++) bytes.push_back(guest_byte(a));
  const PSXResidentGuestRange two[] = {{0x80010000, 0x80010300}, {0x20, 0x21}};
  std::string want = sha_hex(bytes);
  EXPECT_EQ(psx_resident_guest_ranges_match(two, 2, want.c_str()), 1);
  for (char &c : want) c = (char)std::toupper(c);
  EXPECT_EQ(psx_resident_guest_ranges_match(two, 2, want.c_str()), 0) << "upper case never matches";
  // Paired with the digest of no bytes, so a reversed range that was quietly treated as empty
  // would match and fail the test.
  const PSXResidentGuestRange backwards[] = {{0x21, 0x20}};
  EXPECT_EQ(psx_resident_guest_ranges_match(backwards, 1, none.c_str()), 0);
  EXPECT_EQ(psx_resident_guest_ranges_match(nullptr, 1, none.c_str()), 0);
  // A list of zero ranges is refused even with the digest of no bytes, unlike the one empty range
  // above.
  EXPECT_EQ(psx_resident_guest_ranges_match(empty, 0, none.c_str()), 0);
  EXPECT_EQ(psx_resident_guest_ranges_match(empty, 1, nullptr), 0);
}

TEST_F(ResidentPack, PruningKeepsTheMostRecentlyUsedPacks) {
  const fs::path folder = fs::path(cache.path()) / "Pellacort";
  fs::create_directories(folder);
  const auto now = fs::file_time_type::clock::now();
  std::vector<fs::path> old;
  for (int i = 0; i < 4; i++) {
    old.push_back(folder / ("test-pack_1.0-old" + std::to_string(i) + ".pack"));
    psx_test_write_file(old.back().string(), "old");
    // Gives old0 an age of 10 hours and old3 one of 7, so the order of last use is known however
    // fast the files are created.
    fs::last_write_time(old.back(), now - std::chrono::hours(10 - i));
  }
  // It lies in the same folder and has the same extension; only the format at the start of its
  // name sets it apart.
  const fs::path foreign = folder / "another-format-x.pack";
  psx_test_write_file(foreign.string(), "keep");
  // One older pack survives beside the pack just prepared, so the pack in use does not take up the
  // limit.
  spec.keep_packs = 1;
  ASSERT_NE(psx_resident_prepare(&spec), nullptr);
  EXPECT_FALSE(fs::exists(old[0]));
  EXPECT_FALSE(fs::exists(old[1]));
  EXPECT_FALSE(fs::exists(old[2]));
  EXPECT_TRUE(fs::exists(old[3])) << "the newest older pack is kept";
  EXPECT_TRUE(fs::exists(foreign)) << "other formats are untouched";
}

TEST_F(ResidentPack, StatusReportEscapesTextsAndFitsItsBuffer) {
  spec.title = "Quote\"and\nnewline";
  spec.format = "escape-test";
  // Without a plan the pack is not cached, so this title is not needed as a folder name.
  fake.fingerprint.clear();
  ASSERT_NE(psx_resident_prepare(&spec), nullptr);
  const std::string st = status_of("escape-test");
  EXPECT_NE(st.find("\"title\":\"Quote\\\"and\\u000anewline\""), std::string::npos) << st;
  EXPECT_TRUE(std::regex_search(st, std::regex("\"ms\":[0-9]+\\.[0-9]\\}$"))) << st;
  std::vector<char> buf(1 << 16);
  ASSERT_EQ(psx_resident_status_json(buf.data(), (int)buf.size()), 1);
  // The room needed includes the terminating zero. One byte less must be refused as a whole, and
  // exactly this size must succeed.
  const size_t need = std::strlen(buf.data()) + 1;
  std::vector<char> small(need - 1, '#');
  EXPECT_EQ(psx_resident_status_json(small.data(), (int)small.size()), 0);
  EXPECT_EQ(small[0], '#') << "not written";
  EXPECT_EQ(psx_resident_status_json(buf.data(), (int)need), 1);
  EXPECT_EQ(psx_resident_status_json(nullptr, 100), 0);
}

// Needs a process in which no pack was prepared, so it runs as a death test whose exit code
// carries the result.
TEST(ResidentReport, StatusIsEmptyBeforeAnyPack) {
  // This style starts the test program afresh for the child. A plain fork would inherit the packs
  // that earlier tests left behind.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(
      {
        char buf[8];
        const int ok = psx_resident_status_json(buf, sizeof buf);
        std::exit(ok == 1 && std::string(buf) == "[]" ? 0 : 1);
      },
      ::testing::ExitedWithCode(0), "");
}

TEST_F(ResidentPack, ReadEventsReportTheNewestInTheirFrames) {
  std::vector<char> buf(1 << 20);
  auto report = [&](uint64_t first, uint64_t last, uint32_t max) {
    EXPECT_EQ(psx_resident_events_json(buf.data(), (int)buf.size(), first, last, max), 1);
    return std::string(buf.data());
  };
  // Earlier tests may have recorded events already. A report limited to 0 entries still states the
  // total, from which the numbers below are counted.
  const uint64_t total0 = [&] {
    std::smatch m;
    const std::string r = report(0, 0, 0);
    std::regex_search(r, m, std::regex("\"total\":(\\d+)"));
    return std::stoull(m[1]);
  }();
  fake.frame = 1000000;
  // Eight more than the 8192 the log holds, so the oldest eight are overwritten. Numbers continue
  // from total0, which makes the first event kept number total0 + 8, the one with LBA 8.
  for (int i = 0; i < 8200; i++) psx_resident_record("read", 1, (uint32_t)i, 2048, 1);
  const std::string all = report(0, ~0ull, 100000);
  EXPECT_EQ(all.rfind("{\"total\":" + std::to_string(total0 + 8200) + ",\"capacity\":8192,\"entries\":[", 0), 0u);
  size_t entries = 0;
  for (size_t at = all.find("\"seq\":"); at != std::string::npos; at = all.find("\"seq\":", at + 1)) entries++;
  EXPECT_EQ(entries, 8192u);
  EXPECT_NE(all.find("{\"seq\":" + std::to_string(total0 + 8) + ",\"frame\":1000000,\"cycle\":1234,\"op\":\"read\","
                     "\"file\":1,\"lba\":8,\"bytes\":2048,\"served\":1},"),
            std::string::npos);
  EXPECT_EQ(all.substr(all.size() - 3), "}]}");

  for (uint64_t f = 10; f <= 13; f++) {
    fake.frame = f;
    // The return value repeats the served flag. Frame 11 is recorded with a null operation and not
    // served, and the report must show it as a question mark.
    EXPECT_EQ(psx_resident_record(f == 11 ? nullptr : "serve", -1, (uint32_t)f, 16, f != 11), f == 11 ? 0 : 1);
  }
  // Both ends of the frame range are included, so 10, 11 and 12 are listed and 13 is not. The 8192
  // events of frame 1000000 fall outside it.
  std::string r = report(10, 12, 100);
  EXPECT_NE(r.find("\"entries\":[{\"seq\":" + std::to_string(total0 + 8200)), std::string::npos) << r;
  EXPECT_NE(r.find("\"op\":\"?\",\"file\":-1,\"lba\":11,\"bytes\":16,\"served\":0}"), std::string::npos) << r;
  EXPECT_EQ(r.find("\"lba\":13"), std::string::npos);
  // The limit drops the oldest matches, leaving frames 11 and 12, which are still listed oldest
  // first.
  r = report(10, 12, 2);
  EXPECT_EQ(r.find("\"lba\":10,"), std::string::npos) << "the newest two";
  EXPECT_LT(r.find("\"lba\":11,"), r.find("\"lba\":12,")) << "oldest first";
  EXPECT_EQ(report(10, 12, 0).find("\"seq\""), std::string::npos);
  // Too small for any report, so the call must return 0 and leave the buffer as it was rather than
  // write a cut-off text.
  char tiny[4] = "##";
  EXPECT_EQ(psx_resident_events_json(tiny, sizeof tiny, 0, 100, 10), 0);
  EXPECT_EQ(tiny[0], '#');
}
