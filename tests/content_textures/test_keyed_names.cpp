// Replacement names of name-keyed packs: the grammar both ways, the validity rules and
// the XXH3 hashes the names carry; hostile names are refused before anything is read.
#include <xxhash.h>

#include <cstring>

#include "tests/content_textures/keyed_fixture.h"

namespace {

// Canonical spelling of a 4-bit upload key: upper-case hash digits and no extension. It is 69
// characters long, which the length arithmetic in FieldsAndLimits relies on.
const char *const kUploadP4 = "texupload-P4-0123456789ABCDEF-FEDCBA9876543210-64x64-0-0-256x64-P0-15";

// One row of the round-trip table: the text to parse, whether it must be accepted, and what
// formatting the parsed key must give back.
struct NameCase {
  const char *name;
  bool valid;
  const char *canonical;  // null: the name without its extension
};

}  // namespace

TEST(KeyedNames, TableRoundTrip) {
  // The rows keep c_str() pointers into these strings, so the strings have to be named locals that
  // outlive the table. The .b.png variant shows that extra text between the name and its image
  // extension is accepted and dropped from the canonical form.
  const std::string upload = kUploadP4, png = upload + ".png", caps = upload + ".PNG", webp = upload + ".Webp",
                    two = upload + ".b.png", png_txt = upload + ".png.txt", txt = upload + ".txt";
  // Bare counts in the row notes are fields between hyphens: P4 and P8 names have ten, C16 names
  // seven, because C16 carries no palette hash or range. Source sizes count 16-bit words while x
  // and width count texels, so x = 2 is one whole word in P8 but half a word in P4.
  const NameCase cases[] = {
      {kUploadP4, true, nullptr},
      {png.c_str(), true, kUploadP4},
      {caps.c_str(), true, kUploadP4},
      {webp.c_str(), true, kUploadP4},
      {two.c_str(), true, kUploadP4},
      {png_txt.c_str(), false, nullptr},
      {txt.c_str(), false, nullptr},
      {"texupload-P4-0123456789abcdef-fedcba9876543210-64x64-0-0-256x64-P0-15", true, kUploadP4},
      {"TEXUPLOAD-P4-0123456789ABCDEF-FEDCBA9876543210-64x64-0-0-256x64-P0-15", false, nullptr},
      {"texpage-STC16-00000000000000AA-256x256-0-0-16x16", true, nullptr},
      {"texpage-ST-00000000000000AA-256x256-0-0-16x16", false, nullptr},
      {"texupload-STP8-0000000000000001-0000000000000002-10x4-2-0-16x4-P3-200", true, nullptr},
      {"texupload-P4-0000000000000001-0000000000000002-64x64-2-0-4x4-P0-15", false, nullptr},   // x = 2
      {"texpage-P8-0000000000000001-0000000000000002-64x256-0-0-4x4-P0-15", false, nullptr},    // width 64
      {"texupload-P4-0000000000000001-0000000000000002-64x64-0-0-4x4-P0-16", false, nullptr},   // max 16
      {"texupload-P4-0000000000000001-0000000000000002-64x64-0-0-4x4-P3-2", false, nullptr},    // min > max
      {"texupload-P8-0000000000000001-0000000000000002-64x64-0-0-4x4-P0-256", false, nullptr},  // 256
      {"texupload-C16-0000000000000001-0000000000000002-64x64-0-0-4x4-P0-15", false, nullptr},  // 10 with C16
      {"texupload-P4-0000000000000001-64x64-0-0-4x4", false, nullptr},                         // 7 with P4
      {"texupload-C16-0000000000000001-00064x0064-0-0-4x4", true, "texupload-C16-0000000000000001-64x64-0-0-4x4"},
      {"texupload-C16-000000000000001-64x64-0-0-4x4", false, nullptr},  // 15 digits
      {"texupload-C16-0000000000000001-64X64-0-0-4x4", false, nullptr},
      {"texupload-C16-0000000000000001-64x64--0-4x4", false, nullptr},
      {"texupload-C16-0000000000000001-64x64-+1-0-4x4", false, nullptr},
      {"texupload-C16-0000000000000001-1025x1-0-0-1x1", false, nullptr},
      {"texupload-C16-0000000000000001-64x64-0-0-65x4", false, nullptr},
      // Hostile: separators, climbing, numbers past their range.
      {"../texupload-C16-0000000000000001-64x64-0-0-4x4", false, nullptr},
      {"sub/texupload-C16-0000000000000001-64x64-0-0-4x4", false, nullptr},
      {"texupload-C16-0000000000000001-64x64-0-0-4x4\\..\\x.png", false, nullptr},
      {"texupload-C16-0000000000000001-64x64-0-0-4x4/.png", false, nullptr},
      {"texupload-C16-0000000000000001-64x64-99999999999999999999999-0-4x4", false, nullptr},
      {"texupload-C16-0000000000000001-64x64-65536-0-4x4", false, nullptr},
      {"texupload-P8-0000000000000001-0000000000000002-64x64-0-0-4x4-P4294967296-1", false, nullptr},
      {"", false, nullptr},
  };
  for (const NameCase &c : cases) {
    KeyedTextureKey key;
    // A known byte pattern makes a write by a refused parse visible in the comparison below.
    std::memset(&key, 0xAB, sizeof key);
    const KeyedTextureKey before = key;
    ASSERT_EQ(keyed_texture_parse_name(c.name, &key), c.valid ? 1 : 0) << c.name;
    // Refusal must leave the caller's key as it was. There is then no key to format, so the round
    // trip is skipped.
    if (!c.valid) {
      EXPECT_EQ(std::memcmp(&key, &before, sizeof key), 0) << c.name;
      continue;
    }
    // With a null canonical the expected text is c.name exactly as given, so a row with an
    // extension, lower-case digits or leading zeros has to spell out its canonical form.
    std::string expected = c.canonical ? c.canonical : c.name;
    EXPECT_EQ(name_of(key), expected) << c.name;
    KeyedTextureKey again;
    ASSERT_EQ(keyed_texture_parse_name(name_of(key).c_str(), &again), 1);
    // This compares raw bytes, and the two keys started with different contents, so a successful
    // parse has to set the whole struct and not just the fields a mode uses.
    EXPECT_EQ(std::memcmp(&again, &key, sizeof key), 0) << c.name;
  }
}

TEST(KeyedNames, FieldsAndLimits) {
  KeyedTextureKey key;
  ASSERT_EQ(keyed_texture_parse_name("texupload-STP8-0000000000000001-0000000000000002-10x4-2-0-16x4-P3-200", &key), 1);
  EXPECT_EQ(key.is_page, 0);
  EXPECT_EQ(key.mode, 1);
  EXPECT_EQ(key.semi_transparent, 1);
  EXPECT_EQ(key.hash, 1u);
  EXPECT_EQ(key.palette_hash, 2u);
  // Ten words hold 20 texels at 8 bits, so x 2 plus width 16 ends at 18 and still fits the source.
  EXPECT_EQ(key.source_width, 10);
  EXPECT_EQ(key.x, 2);
  EXPECT_EQ(key.width, 16);
  EXPECT_EQ(key.palette_min, 3);
  EXPECT_EQ(key.palette_max, 200);
  // 69 characters, 4 for the extension and 192 - 69 - 3 = 120 of padding make 193, one more than
  // 192.
  const std::string long_name = std::string(kUploadP4) + ".png" + std::string(192 - std::strlen(kUploadP4) - 3, 'g');
  ASSERT_EQ(long_name.size(), 193u);
  EXPECT_EQ(keyed_texture_parse_name(long_name.c_str(), &key), 0);
  EXPECT_EQ(keyed_texture_parse_name(nullptr, &key), 0);
  EXPECT_EQ(keyed_texture_parse_name(kUploadP4, nullptr), 0);
  // Formatting refuses invalid keys and a buffer the name does not fit.
  char small[16];
  // The refused parses above left the key alone, so it still holds the valid STP8 key and the
  // 16-byte buffer is what makes this fail.
  EXPECT_EQ(keyed_texture_format_name(&key, small, sizeof small), 0);
  KeyedTextureKey bad = key;
  bad.mode = 3;
  EXPECT_EQ(name_of(bad), "");
  EXPECT_EQ(keyed_texture_format_name(nullptr, small, sizeof small), 0);
}

// A hash of 0 stands for refused input in these checks, while an empty input has the ordinary XXH3
// value of zero bytes.
TEST(KeyedNames, HashesAreXxh3OfTheLittleEndianWords) {
  std::vector<uint16_t> words(3000);
  // The multiplier is odd, so the low 16 bits differ for each of the 3000 words and a skipped or
  // swapped word changes the input.
  for (size_t i = 0; i < words.size(); i++) words[i] = (uint16_t)(i * 40503u);
  std::vector<uint8_t> bytes;
  // Low byte first, built by shifting, so the expected bytes do not depend on the host's byte
  // order.
  for (uint16_t w : words) bytes.insert(bytes.end(), {(uint8_t)w, (uint8_t)(w >> 8)});
  EXPECT_EQ(keyed_texture_hash_words_le(words.data(), words.size()), XXH3_64bits(bytes.data(), bytes.size()));
  EXPECT_EQ(keyed_texture_hash_words_le(nullptr, 0), XXH3_64bits(nullptr, 0));
  EXPECT_EQ(keyed_texture_hash_words_le(nullptr, 1), 0u);
  // 0x80000 is the word count of the whole VRAM, 1024 x 512. One more must be refused before any
  // read, as the vector holds just 3000 words.
  EXPECT_EQ(keyed_texture_hash_words_le(words.data(), 0x80001), 0u);

  Vram vram;
  // The rectangle ends exactly on both edges, 1000 + 24 = 1024 and 500 + 12 = 512, the largest
  // that fits from this corner.
  vram.fill(1000, 500, 24, 12, 3);
  std::vector<uint16_t> rect;
  for (uint32_t y = 500; y < 512; y++)
    for (uint32_t x = 1000; x < 1024; x++) rect.push_back(vram.at(x, y));
  EXPECT_EQ(keyed_texture_hash_rect(vram.words.data(), vram.words.size(), 1000, 500, 24, 12),
            keyed_texture_hash_words_le(rect.data(), rect.size()));
  // Rectangles do not wrap here, unlike tracked uploads: 1000 + 30 passes column 1024, and in the
  // next check 500 + 13 passes row 512.
  EXPECT_EQ(keyed_texture_hash_rect(vram.words.data(), vram.words.size(), 1000, 0, 30, 1), 0u);
  EXPECT_EQ(keyed_texture_hash_rect(vram.words.data(), vram.words.size(), 0, 500, 1, 13), 0u);
  // One word short of a full VRAM is refused even though a 1 x 1 rectangle at the origin would
  // read only the first word.
  EXPECT_EQ(keyed_texture_hash_rect(vram.words.data(), 0x7FFFF, 0, 0, 1, 1), 0u);
  EXPECT_EQ(keyed_texture_hash_rect(vram.words.data(), vram.words.size(), 0, 0, 0, 1), 0u);
}
