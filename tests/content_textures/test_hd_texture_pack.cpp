// The hash-named pack's index: where the replacement folder and labels are found, what
// counts as a numeric PNG, counts and ambiguity, labels, identity and the CRCs.
#include <zlib.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>

#include "tests/content_textures/texture_fixture.h"

namespace fs = std::filesystem;

namespace {

// What one hd_texture_pack_create call gave. The test owns pack and destroys it; info holds bare
// string pointers, which the tests read before that.
struct Created {
  int answer;
  std::string error;
  HdTexturePackInfo info;
  HdTexturePack *pack;
};

Created create(const std::string &root) {
  Created c{};
  // Starts non-empty so that a successful create can be seen to clear the message.
  char err[256] = "stale";
  c.answer = hd_texture_pack_create(root.c_str(), &c.pack, err, sizeof err);
  c.error = err;
  // Also runs after a failed create, when pack is null, and relies on get_info accepting that.
  hd_texture_pack_get_info(c.pack, &c.info);
  return c;
}

// Creates missing parent folders, so a test can name a nested path directly. The default content
// is a real 2 x 2 PNG.
void touch(const std::string &path, const std::vector<uint8_t> &bytes = png_bytes(2, 2, 0)) {
  fs::create_directories(fs::path(path).parent_path());
  write_bytes(path, bytes);
}

void write_text(const std::string &path, const std::string &text) {
  touch(path, std::vector<uint8_t>(text.begin(), text.end()));
}

// The pack identity as documented: FNV-1a over the sorted keys, 8 bytes each, low first.
uint32_t expected_identity(std::vector<uint64_t> keys) {
  // Works on its own copy of the keys, so callers may pass them in any order. A key has the
  // texture CRC in the high half and the palette CRC in the low half.
  std::sort(keys.begin(), keys.end());
  uint32_t h = 0x811C9DC5u;
  for (uint64_t k : keys)
    for (int i = 0; i < 8; i++) h = (h ^ (uint8_t)(k >> (8 * i))) * 0x01000193u;
  // Zero is the identity of a null pack, so a hash that happens to be 0 becomes 1.
  return h ? h : 1;
}

}  // namespace

// A pack made from synthetic uploads: every PNG is named by the CRC of an upload's words.
TEST(HdTexturePack, IndexesPngsNamedByUploadCrcs) {
  TempDir root;
  std::vector<uint64_t> keys;
  for (uint32_t i = 0; i < 5; i++) {
    const std::vector<uint16_t> words = upload_words(16, 8, i);
    const uint32_t crc = hd_texture_crc32_words_le(words.data(), words.size());
    // Odd uploads get palette 0 and even ones a non-zero palette (0x1234567 for i = 0), so both
    // sorts of name are indexed.
    const uint32_t palette = i % 2 ? 0 : 0x1234567u * (i + 1);
    touch(root.file(key_file_name(crc, palette)));
    keys.push_back((uint64_t)crc << 32 | palette);
  }
  touch(root.file("notes.txt"));
  // These names look numeric but are not: three parts, an empty first part, and nine digits, more
  // than a 32-bit value can take. The file count of 5 below shows that none is indexed.
  touch(root.file("a-b-c.png"));
  touch(root.file("-1.png"));
  touch(root.file("123456789-1.png"));
  fs::create_directory(root.file("00000001-00000001.png"));  // a folder, not a file
  Created c = create(root.path());
  ASSERT_EQ(c.answer, 1) << c.error;
  EXPECT_EQ(c.error, "");
  EXPECT_STREQ(c.info.root, root.path().c_str());
  EXPECT_STREQ(c.info.replacement_dir, root.path().c_str());
  EXPECT_EQ(c.info.files, 5u);
  EXPECT_EQ(c.info.replacements, 5u);
  EXPECT_EQ(c.info.ambiguous, 0u);
  EXPECT_EQ(c.info.labels, 0u);
  EXPECT_EQ(hd_texture_pack_identity(c.pack), expected_identity(keys));
  for (uint64_t key : keys) {
    HdTextureEntry entry;
    // The key is split back into its halves: the high 32 bits are the texture, the low 32 the
    // palette.
    ASSERT_EQ(hd_texture_pack_lookup(c.pack, (uint32_t)(key >> 32), (uint32_t)key, &entry), 1);
    EXPECT_EQ(entry.texture_crc, (uint32_t)(key >> 32));
    EXPECT_EQ(entry.palette_crc, (uint32_t)key);
    EXPECT_EQ(std::string(entry.path), root.file(key_file_name(entry.texture_crc, entry.palette_crc)));
    EXPECT_STREQ(entry.label, "");
    EXPECT_EQ(hd_texture_pack_has_texture(c.pack, entry.texture_crc), 1);
  }
  // Filled beforehand so that a miss can be seen to clear the path instead of leaving the old one.
  HdTextureEntry entry{1, 1, "x", "y"};
  EXPECT_EQ(hd_texture_pack_lookup(c.pack, 1, 1, &entry), 0);
  EXPECT_EQ(entry.path, nullptr);
  EXPECT_EQ(hd_texture_pack_has_texture(c.pack, 1), 0);
  hd_texture_pack_destroy(c.pack);
}

TEST(HdTexturePack, AmbiguousKeysKeepTheirFirstFileAndAnswerTwo) {
  TempDir root;
  // Three spellings of one key, (1, 2): zero-padded, short, and with an upper-case extension. The
  // last two are separate files only on a case-sensitive file system.
  touch(root.file("00000001-00000002.png"));
  touch(root.file("1-2.png"));
  touch(root.file("1-2.PNG"));
  touch(root.file("A-ff.PNG"));
  Created c = create(root.path());
  ASSERT_EQ(c.answer, 1) << c.error;
  // All four files count, but ambiguity is counted by key, so three files make one ambiguous key.
  // That leaves A-ff as the only usable replacement.
  EXPECT_EQ(c.info.files, 4u);
  EXPECT_EQ(c.info.ambiguous, 1u);
  EXPECT_EQ(c.info.replacements, 1u);
  HdTextureEntry entry{};
  // An ambiguous key answers 2 and gives no path, so a caller must test for 1 and not merely for
  // non-zero.
  EXPECT_EQ(hd_texture_pack_lookup(c.pack, 1, 2, &entry), 2);
  EXPECT_EQ(entry.path, nullptr);
  // Names are hexadecimal in either case: A-ff is the key (0xA, 0xFF).
  EXPECT_EQ(hd_texture_pack_lookup(c.pack, 0xA, 0xFF, &entry), 1);
  EXPECT_EQ(std::string(entry.path), root.file("A-ff.PNG"));
  EXPECT_EQ(hd_texture_pack_lookup(nullptr, 1, 2, &entry), -1);
  hd_texture_pack_destroy(c.pack);
}

TEST(HdTexturePack, LabelsComeFromHashesIni) {
  TempDir root;
  // Section headers do not limit the entries, and spaces, tabs and carriage returns around a label
  // are trimmed. Commented lines, an empty label, a three-part key and a line without an equals
  // sign add nothing; the empty 1-2= does not erase "stage sky". For A-ff the later line wins over
  // the earlier one.
  write_text(root.file("Hashes.ini"),
             "# comment\r\n[1-2]\n  1-2 = stage sky  \r\n#1-2=x\n1-2=\n1-2-3=x\nno equals\n"
             "[other section]\n0000000A-FF=later\nA-ff=title logo\n  9-9 =\tunused key\t\n");
  touch(root.file("pack-texture-replacements/00000001-00000002.png"));
  touch(root.file("pack-texture-replacements/a-ff.png"));
  Created c = create(root.path());
  ASSERT_EQ(c.answer, 1) << c.error;
  // Labels are counted by distinct key: 1-2, A-FF and 9-9. The last counts although no PNG has
  // that key.
  EXPECT_EQ(c.info.labels, 3u);
  EXPECT_EQ(std::string(c.info.replacement_dir), root.file("pack-texture-replacements"));
  HdTextureEntry entry{};
  ASSERT_EQ(hd_texture_pack_lookup(c.pack, 1, 2, &entry), 1);
  EXPECT_STREQ(entry.label, "stage sky");
  ASSERT_EQ(hd_texture_pack_lookup(c.pack, 0xA, 0xFF, &entry), 1);
  EXPECT_STREQ(entry.label, "title logo");
  hd_texture_pack_destroy(c.pack);
}

TEST(HdTexturePack, LabelFileBesideARootOfPngs) {
  TempDir parent;
  write_text(parent.file("Hashes.ini"), "1-2=from parent\n");
  touch(parent.file("pngs/1-2.png"));
  // The trailing slash must be dropped before the parent is looked for; as a path, the parent of
  // "pngs/" is "pngs" itself. The root below is reported without the slash.
  Created c = create(parent.file("pngs/"));
  ASSERT_EQ(c.answer, 1) << c.error;
  EXPECT_STREQ(c.info.root, parent.file("pngs").c_str());
  HdTextureEntry entry{};
  ASSERT_EQ(hd_texture_pack_lookup(c.pack, 1, 2, &entry), 1);
  EXPECT_STREQ(entry.label, "from parent");
  hd_texture_pack_destroy(c.pack);
  // A label file in the root itself wins over the parent's.
  write_text(parent.file("pngs/Hashes.ini"), "1-2=from root\n");
  // Labels are read when a pack is created, so the new file needs a new pack. The first one was
  // destroyed above, before c is overwritten.
  c = create(parent.file("pngs"));
  ASSERT_EQ(hd_texture_pack_lookup(c.pack, 1, 2, &entry), 1);
  EXPECT_STREQ(entry.label, "from root");
  hd_texture_pack_destroy(c.pack);
}

TEST(HdTexturePack, RefusedRootsSayWhy) {
  TempDir root;
  const std::string empty_dir = root.file("empty");
  fs::create_directories(empty_dir);
  const std::string two = root.file("two");
  // An empty Hashes.ini is enough for a root to be searched for a replacement folder.
  write_text(two + "/Hashes.ini", "");
  touch(two + "/a-texture-replacements/1-2.png");
  // Counts as a second replacement folder because the suffix is matched without regard to case.
  touch(two + "/B-TEXTURE-REPLACEMENTS/3-4.png");
  const std::string bare = root.file("bare");
  write_text(bare + "/Hashes.ini", "");
  fs::create_directories(bare + "/x-texture-replacements");
  // A PNG, but not one named by two numbers, so the folder counts as empty of replacements.
  touch(bare + "/x-texture-replacements/readme.png");
  struct Case {
    std::string root, error;
  } cases[] = {
      {root.file("missing"), "HD asset root is not a directory"},
      {root.file("file.png"), "HD asset root is not a directory"},
      {empty_dir, "no numeric PNGs or Hashes.ini + replacement directory found"},
      {two, "pack root must contain exactly one *-texture-replacements directory"},
      {bare, "replacement directory has no numeric PNGs"},
  };
  // The table holds only path strings, so the file may be made after it, as long as it exists
  // before the loop. It is there but is no directory.
  touch(root.file("file.png"));
  for (const Case &k : cases) {
    Created c = create(k.root);
    EXPECT_EQ(c.answer, 0) << k.root;
    EXPECT_EQ(c.pack, nullptr);
    EXPECT_EQ(c.error, k.error) << k.root;
  }
  // With only the second folder left, the pack loads from it.
  fs::remove_all(two + "/a-texture-replacements");
  Created c = create(two);
  ASSERT_EQ(c.answer, 1) << c.error;
  EXPECT_EQ(std::string(c.info.replacement_dir), two + "/B-TEXTURE-REPLACEMENTS");
  EXPECT_EQ(hd_texture_pack_has_texture(c.pack, 3), 1);
  hd_texture_pack_destroy(c.pack);

  // Room for seven characters and the terminator. The folder itself would also be refused, so this
  // message shows that the null output pointer is checked first.
  char err[8];
  EXPECT_EQ(hd_texture_pack_create(empty_dir.c_str(), nullptr, err, sizeof err), 0);
  EXPECT_STREQ(err, "out_pac");  // cut to the buffer
}

TEST(HdTexturePack, EmptyRootFallsBackToTheEnvironment) {
  TempDir root;
  touch(root.file("0a1b2c3d-00000000.png"));
  const char *old = std::getenv("PSXVARN_HD_TEXTURE_ROOT");
  // Copied at once, since changing the environment may invalidate the pointer from getenv.
  // Afterwards old serves only to tell whether the variable was set.
  const std::string saved = old ? old : "";
  unsetenv("PSXVARN_HD_TEXTURE_ROOT");
  Created c = create("");
  EXPECT_EQ(c.answer, 0);
  EXPECT_EQ(c.error, "HD asset root is unset (PSXVARN_HD_TEXTURE_ROOT)");
  setenv("PSXVARN_HD_TEXTURE_ROOT", root.path().c_str(), 1);
  c = create("");
  EXPECT_EQ(c.answer, 1) << c.error;
  EXPECT_EQ(c.info.replacements, 1u);
  EXPECT_EQ(hd_texture_pack_has_texture(c.pack, 0x0a1b2c3d), 1);
  hd_texture_pack_destroy(c.pack);
  // The environment belongs to the whole process, so it is put back for later tests. The checks
  // above are EXPECTs, which do not return early, so this is reached even when one fails.
  if (old)
    setenv("PSXVARN_HD_TEXTURE_ROOT", saved.c_str(), 1);
  else
    unsetenv("PSXVARN_HD_TEXTURE_ROOT");
}

// The identity follows the set of keys only: not file order, spelling or labels.
TEST(HdTexturePack, IdentityDependsOnlyOnTheKeys) {
  // Packs a and b hold the same two keys with different spelling, creation order and labels. Pack
  // c differs from them in one palette number, 5 instead of 4.
  TempDir a, b, c;
  touch(a.file("1-2.png"));
  touch(a.file("3-4.png"));
  touch(b.file("00000003-00000004.PNG"));
  touch(b.file("00000001-00000002.png"));
  write_text(b.file("Hashes.ini"), "1-2=labelled\n");
  touch(c.file("1-2.png"));
  touch(c.file("3-5.png"));
  Created pa = create(a.path()), pb = create(b.path()), pc = create(c.path());
  EXPECT_EQ(hd_texture_pack_identity(pa.pack), hd_texture_pack_identity(pb.pack));
  EXPECT_EQ(hd_texture_pack_identity(pa.pack), expected_identity({1ull << 32 | 2, 3ull << 32 | 4}));
  EXPECT_NE(hd_texture_pack_identity(pa.pack), hd_texture_pack_identity(pc.pack));
  EXPECT_EQ(hd_texture_pack_identity(nullptr), 0u);
  for (HdTexturePack *p : {pa.pack, pb.pack, pc.pack}) hd_texture_pack_destroy(p);
}

TEST(HdTexturePack, NullPackAnswersNothing) {
  // Every field starts non-zero, so the call can be seen to clear the struct for a null pack.
  HdTexturePackInfo info{"x", "y", 1, 2, 3, 4};
  hd_texture_pack_get_info(nullptr, &info);
  EXPECT_EQ(info.root, nullptr);
  EXPECT_EQ(info.files, 0u);
  hd_texture_pack_get_info(nullptr, nullptr);
  EXPECT_EQ(hd_texture_pack_has_texture(nullptr, 0), 0);
  hd_texture_pack_destroy(nullptr);
}

TEST(HdTexturePack, CrcsMatchZlib) {
  const uint16_t zero = 0;
  const uint8_t two_zero_bytes[2] = {0, 0};
  EXPECT_EQ(hd_texture_crc32_words_le(&zero, 1), crc32(0, two_zero_bytes, 2));
  // No words give 0, as zlib does for no bytes; a null pointer gives 0 even with a non-zero count.
  EXPECT_EQ(hd_texture_crc32_words_le(&zero, 0), 0u);
  EXPECT_EQ(hd_texture_crc32_words_le(nullptr, 4), 0u);
  const std::vector<uint16_t> words = upload_words(300, 7, 3);
  std::vector<uint8_t> bytes;
  // Low byte first, whatever the byte order of the machine: the word 0x1234 is hashed as 34, 12.
  for (uint16_t w : words) bytes.insert(bytes.end(), {(uint8_t)w, (uint8_t)(w >> 8)});
  EXPECT_EQ(hd_texture_crc32_words_le(words.data(), words.size()), crc32(0, bytes.data(), (uInt)bytes.size()));
}

TEST(HdTexturePack, PaletteCrcWrapsAtTheRightEdge) {
  std::vector<uint16_t> vram = upload_words(1024, 512, 9);
  std::vector<uint16_t> palette;
  // Row 600 wraps to 600 - 512 = 88. From column 1020 only four entries fit, and the other twelve
  // come from column 0 of the same row, not of the next one.
  for (int x : {1020, 1021, 1022, 1023})
    palette.push_back(vram[600 % 512 * 1024 + x]);
  for (int x = 0; x < 12; x++) palette.push_back(vram[600 % 512 * 1024 + x]);
  EXPECT_EQ(hd_texture_hash_clut(vram.data(), vram.size(), 1020, 600, 0),
            hd_texture_crc32_words_le(palette.data(), palette.size()));
  // Mode 1 takes 256 entries where mode 0 took 16. Mode 2 has no palette, and its hash is 0.
  EXPECT_EQ(hd_texture_hash_clut(vram.data(), vram.size(), 0, 3, 1),
            hd_texture_crc32_words_le(&vram[3 * 1024], 256));
  EXPECT_EQ(hd_texture_hash_clut(vram.data(), vram.size(), 0, 3, 2), 0u);
  // VRAM one word short is refused outright, although row 3 lies well inside it.
  EXPECT_EQ(hd_texture_hash_clut(vram.data(), vram.size() - 1, 0, 3, 0), 0u);
  EXPECT_EQ(hd_texture_hash_clut(nullptr, vram.size(), 0, 3, 0), 0u);
}
