// The HD texture session over real packs in temporary folders and a VRAM image of the
// test's own: configuration and the layout it picks, draw lookups of every kind (a
// hash-named image, a single name-keyed image plain and semi-transparent, a composition
// of two name-keyed halves), the restage list's cap, and the residency blob refused
// when the pack or VRAM differs.
#include <gtest/gtest.h>
#include <stb_image_write.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "runtime/content/gpu_hd_textures.h"
#include "runtime/gpu/gpu_hooks.h"
#include "tests/content_textures/keyed_fixture.h"
#include "tests/content_textures/texture_fixture.h"

namespace {

// A solid-colour RGBA PNG.
std::vector<uint8_t> solid_png(int w, int h, uint32_t rgba) {
  // The top byte of rgba becomes red and the bottom byte alpha: c = 0 shifts by 24, c = 3 by 0, so
  // 0xFF00FFFF is stored as FF, 00, FF, FF.
  std::vector<uint8_t> px((size_t)w * h * 4);
  for (size_t i = 0; i < px.size(); i += 4)
    for (int c = 0; c < 4; c++) px[i + c] = (uint8_t)(rgba >> (24 - 8 * c));
  std::vector<uint8_t> out;
  // The writer calls back with pieces of the encoded file, possibly more than once, so the
  // callback appends. It is a plain C callback and cannot capture, hence out travels through the
  // context pointer.
  stbi_write_png_to_func(
      [](void *context, void *data, int size) {
        auto *bytes = (std::vector<uint8_t> *)context;
        bytes->insert(bytes->end(), (uint8_t *)data, (uint8_t *)data + size);
      },
      &out, w, h, 4, px.data(), w * 4);
  return out;
}

void put(const std::string &path, const std::vector<uint8_t> &bytes) {
  std::filesystem::create_directories(std::filesystem::path(path).parent_path());
  write_bytes(path, bytes);
}

// Packs the bytes the same way solid_png unpacks them, so a test can compare with the colour it
// wrote. Rows are stepped by stride, in bytes, not by width * 4. There is no bounds check, and the
// image must still be held, not released.
uint32_t pixel(const GpuHdTextureImage &image, uint32_t x, uint32_t y) {
  const uint8_t *p = image.pixels + (size_t)y * image.stride + (size_t)x * 4;
  return (uint32_t)p[0] << 24 | (uint32_t)p[1] << 16 | (uint32_t)p[2] << 8 | p[3];
}

// The texpage of a 4-bit page at (page_x, 0).
int texpage_p4(int page_x) { return page_x / 64; }

// The session is reached through free functions without a handle, so it is shared by the whole
// process and every test must leave it shut down. A typical test fills VRAM to learn the hashes,
// writes PNGs named by them, configures, and repeats the uploads so that the session tracks them.
class HdSession : public ::testing::Test {
 protected:
  Vram vram;
  TempDir dir;

  // The session gets a raw pointer into the fixture's words. Tests later change those words in
  // place and expect the session to notice.
  void SetUp() override { gpu_hd_textures_set_vram(vram.words.data()); }
  // Shutdown comes before the pointer is withdrawn, so the session never outlives the VRAM it was
  // given. Some tests have already shut down by then, so a second shutdown has to be harmless.
  void TearDown() override {
    gpu_hd_textures_shutdown();
    gpu_hd_textures_set_vram(nullptr);
  }
  // A failed ASSERT inside a helper leaves only the helper; the calling test is marked as failed
  // but runs on.
  void configure(const std::string &root, int replacements = 1, int dumps = 0) {
    char err[512];
    ASSERT_EQ(gpu_hd_textures_configure(root.c_str(), replacements, dumps, err, sizeof err), 1) << err;
  }
  GpuHdTextureDiag diag() {
    GpuHdTextureDiag d;
    gpu_hd_textures_get_diag(&d);
    return d;
  }
  // An upload of w x h words at (x, y) the session is told about; its words.
  std::vector<uint16_t> upload(int x, int y, int w, int h, uint32_t seed) {
    // The words go into VRAM before the session hears of the upload. Called before configure, this
    // only serves to learn the words; the same seed gives the same words again afterwards.
    vram.fill(x, y, w, h, seed);
    gpu_hd_textures_begin_upload(x, y, w, h);
    gpu_hd_textures_track_upload(x, y, w, h);
    // Read back row by row, the order in which the hashes run over an upload.
    std::vector<uint16_t> words;
    for (int r = 0; r < h; r++)
      for (int c = 0; c < w; c++) words.push_back(vram.at(x + c, y + r));
    return words;
  }
  // Sixteen entries, the size of a 4-bit palette. The seed is fixed, and the session is not told
  // of this write. The range is taken by pointer, so it must not cross the right edge of VRAM.
  std::vector<uint16_t> palette(int x, int y) {
    vram.fill(x, y, 16, 1, 99);
    return std::vector<uint16_t>(&vram.at(x, y), &vram.at(x, y) + 16);
  }
  // The draw lookup until the decode worker has the image (it never blocks itself).
  int acquire(int texpage, int clut_x, int clut_y, std::vector<int32_t> uv, GpuHdTextureImage *image, int semi = 0) {
    // 500 tries with 4 ms between them give the decoder at least two seconds before the lookup
    // counts as failed. On 1 the caller holds the image and must release it.
    for (int i = 0; i < 500; i++) {
      if (gpu_hd_textures_acquire_draw(texpage, clut_x, clut_y, uv.data(), 0, semi, image)) return 1;
      std::this_thread::sleep_for(std::chrono::milliseconds(4));
    }
    return 0;
  }
  // A name-keyed replacement of a sub-rectangle of a 4-bit upload.
  void keyed_image(const std::vector<uint16_t> &words, int src_w, int src_h, const std::vector<uint16_t> &pal,
                   uint16_t x, uint16_t w, uint16_t h, uint32_t rgba, int scale, bool semi = false) {
    // Fields not set below stay zero, so the rectangle starts at row 0 of the upload.
    KeyedTextureKey key = {};
    // The hash covers the whole upload even when the replacement covers only part of it, so two
    // halves of one upload share it and differ in x.
    key.hash = keyed_texture_hash_words_le(words.data(), words.size());
    key.palette_hash = keyed_texture_hash_words_le(pal.data(), pal.size());
    // The source size is in VRAM words, while x, width and height are in texels. At 4 bits a word
    // holds four texels, so a source 16 words wide is 64 texels wide.
    key.source_width = (uint16_t)src_w;
    key.source_height = (uint16_t)src_h;
    key.x = x;
    key.width = w;
    key.height = h;
    key.palette_max = 15;
    key.semi_transparent = semi ? 1 : 0;
    put(dir.file("replacements/" + name_of(key) + ".png"), solid_png(w * scale, h * scale, rgba));
  }
};

TEST_F(HdSession, ConfigurePicksTheLayoutAndRefusesAnEmptyRootThatIsAskedToWork) {
  char err[256];
  // With replacements and dumps both off, an empty root is a valid way to say "nothing to do": the
  // call succeeds and the session stays inactive.
  EXPECT_EQ(gpu_hd_textures_configure("", 0, 0, err, sizeof err), 1);
  EXPECT_EQ(gpu_hd_textures_active(), 0);
  EXPECT_STREQ(diag().root, "");
  // Now dumps are on, which needs a folder, so the same empty root is refused.
  EXPECT_EQ(gpu_hd_textures_configure("", 0, 1, err, sizeof err), 0);
  EXPECT_STREQ(err, "Select an external texture-pack directory.");

  // A folder with Hashes.ini is hash-named (format 1); a plain folder is name-keyed and
  // gets its two folders.
  write_text(dir.file("indexed/Hashes.ini"), "");
  put(dir.file("indexed/0000abcd-00001234.png"), png_bytes(4, 4, 1));
  configure(dir.file("indexed"));
  EXPECT_EQ(diag().format, 1);
  EXPECT_EQ(diag().replacement_count, 1u);
  // Configuring again replaces the running session without a shutdown in between. The test never
  // creates this folder; configure does.
  configure(dir.file("keyed"));
  EXPECT_EQ(diag().format, 2);
  EXPECT_TRUE(std::filesystem::is_directory(dir.file("keyed/replacements")));
  EXPECT_TRUE(std::filesystem::is_directory(dir.file("keyed/dumps")));
  EXPECT_EQ(gpu_hd_textures_active(), 1);
  // Reload works on the configured root, so it succeeds here and is refused once the session is
  // gone.
  EXPECT_EQ(gpu_hd_textures_reload(err, sizeof err), 1) << err;
  gpu_hd_textures_shutdown();
  EXPECT_EQ(gpu_hd_textures_reload(err, sizeof err), 0);
  EXPECT_STREQ(err, "No texture-pack session is active.");
}

TEST_F(HdSession, AHashNamedReplacementIsKindOneOnceDecoded) {
  const std::vector<uint16_t> pal = palette(0, 480);
  // Needed before configure, because the PNG's name is made of the CRCs of these words and of the
  // palette.
  const std::vector<uint16_t> words = upload(640, 0, 16, 64, 5);
  put(dir.file(key_file_name(hd_texture_crc32_words_le(words.data(), words.size()),
                                     hd_texture_crc32_words_le(pal.data(), pal.size()))),
              solid_png(256, 256, 0xFF00FFFFu));
  // The root has a numeric PNG and no Hashes.ini, yet it is taken as hash-named, as kind 1 below
  // shows.
  configure(dir.path());
  upload(640, 0, 16, 64, 5);  // tracked by this session
  GpuHdTextureImage image;
  // The draw starts at texel (8, 4), but the image stands for the whole upload: origin (0, 0) and
  // 16 words * 4 = 64 texels across. The 256-pixel PNG is therefore 4x.
  ASSERT_EQ(acquire(texpage_p4(640), 0, 480, {8, 4, 63, 63}, &image), 1);
  EXPECT_EQ(image.kind, 1);
  EXPECT_EQ(image.width, 256u);
  EXPECT_EQ(image.extent_w, 64);
  EXPECT_EQ(image.extent_h, 64);
  EXPECT_EQ(image.origin_x, 0);
  EXPECT_EQ(image.origin_y, 0);
  EXPECT_EQ(pixel(image, 10, 10), 0xFF00FFFFu);
  gpu_hd_textures_release_image(&image);
  EXPECT_EQ(image.pixels, nullptr);
  const GpuHdTextureDiag d = diag();
  // Only a lower bound, since lookups made while the PNG was still being decoded may count as
  // matches too. Exactly one lookup returned an image.
  EXPECT_GE(d.matched_draws, 1u);
  EXPECT_EQ(d.ready_draws, 1u);
  // Overwritten, the texels no longer name the upload.
  gpu_hd_textures_invalidate(640, 0, 16, 64);
  EXPECT_EQ(gpu_hd_textures_acquire_draw(texpage_p4(640), 0, 480, std::vector<int32_t>{0, 0, 63, 63}.data(), 0, 0,
                                         &image),
            0);
}

// One name-keyed image covering the draw: kind 2, or 3 when its name carries the
// semi-transparency marker; several parts: a composition of kind 4.
TEST_F(HdSession, NameKeyedDrawsAreKindsTwoThreeAndFour) {
  const std::vector<uint16_t> pal = palette(0, 480);
  // The three uploads lie 64 words apart, so each starts its own texture page (10, 11 and 12) and
  // its draws begin at u = 0.
  const std::vector<uint16_t> whole = upload(640, 0, 16, 64, 5);
  const std::vector<uint16_t> halves = upload(704, 0, 16, 32, 6);
  const std::vector<uint16_t> semi = upload(768, 0, 16, 16, 7);
  keyed_image(whole, 16, 64, pal, 0, 64, 64, 0x00FFFFFFu, 4);
  keyed_image(halves, 16, 32, pal, 0, 32, 32, 0xFF0000FFu, 4);
  // The right half: same upload hash as the left one, but starting at texel 32.
  keyed_image(halves, 16, 32, pal, 32, 32, 32, 0x0000FFFFu, 4);
  keyed_image(semi, 16, 16, pal, 0, 64, 16, 0x80808080u, 2, true);
  configure(dir.path());
  upload(640, 0, 16, 64, 5);
  upload(704, 0, 16, 32, 6);
  upload(768, 0, 16, 16, 7);

  GpuHdTextureImage image;
  ASSERT_EQ(acquire(texpage_p4(640), 0, 480, {0, 0, 63, 63}, &image), 1);
  EXPECT_EQ(image.kind, 2);
  EXPECT_EQ(image.width, 256u);
  EXPECT_EQ(pixel(image, 100, 100), 0x00FFFFFFu);
  gpu_hd_textures_release_image(&image);

  // The last argument asks for a semi-transparent draw, matching the marker in the file's name.
  ASSERT_EQ(acquire(texpage_p4(768), 0, 480, {0, 0, 63, 15}, &image, 1), 1);
  EXPECT_EQ(image.kind, 3);
  gpu_hd_textures_release_image(&image);

  // Two halves of a 64 x 32 texel draw, each at 4x: a 256 x 128 image, each half its own.
  std::vector<int32_t> uv = {0, 0, 63, 31};
  // The acquire helper would stop at the first image returned, which may hold only one decoded
  // half. This loop goes on until a pixel from each half has its colour.
  bool both = false;
  for (int i = 0; i < 500 && !both; i++) {
    if (gpu_hd_textures_acquire_draw(texpage_p4(704), 0, 480, uv.data(), 0, 0, &image)) {
      both = pixel(image, 10, 10) == 0xFF0000FFu && pixel(image, 250, 120) == 0x0000FFFFu;
      // An incomplete image is given back before the next try; only the complete one stays held
      // for the checks below.
      if (!both) gpu_hd_textures_release_image(&image);
    }
    if (!both) std::this_thread::sleep_for(std::chrono::milliseconds(4));
  }
  ASSERT_TRUE(both);
  EXPECT_EQ(image.kind, 4);
  EXPECT_EQ(image.width, 256u);
  EXPECT_EQ(image.height, 128u);
  EXPECT_EQ(image.extent_w, 64);
  EXPECT_EQ(image.extent_h, 32);
  // At 4x the parts meet at texel 32, which is pixel 128, so 127 and 128 are the columns on either
  // side of the seam.
  EXPECT_EQ(pixel(image, 127, 64), 0xFF0000FFu) << "the left half is the left part";
  EXPECT_EQ(pixel(image, 128, 64), 0x0000FFFFu) << "the right half is the right part";
  // Compositions have the top bit of their key set.
  EXPECT_NE(image.key >> 63, 0u);
  const uint64_t key = image.key;
  gpu_hd_textures_release_image(&image);
  // A single call without polling is enough here, because both parts are decoded and the
  // composition is already built.
  ASSERT_EQ(gpu_hd_textures_acquire_draw(texpage_p4(704), 0, 480, uv.data(), 0, 0, &image), 1);
  EXPECT_EQ(image.key, key) << "the second draw takes the cached composition";
  gpu_hd_textures_release_image(&image);
  EXPECT_GE(diag().composition_hits, 1u);
}

TEST_F(HdSession, DrawsThatCannotBeLookedUpAnswerZeroAndStillCount) {
  configure(dir.path());
  GpuHdTextureImage image;
  // In turn: the right edge lies left of the left edge, u passes 255, and u is negative.
  const std::vector<std::vector<int32_t>> bad = {{10, 0, 5, 5}, {0, 0, 256, 5}, {-1, 0, 5, 5}};
  for (const std::vector<int32_t> &uv : bad)
    EXPECT_EQ(gpu_hd_textures_acquire_draw(texpage_p4(640), 0, 480, uv.data(), 0, 0, &image), 0);
  // Bits 7 and 8 of a texpage hold the colour depth, and 3 is not one of the three usable depths.
  // With the three draws above this makes the four queries counted below.
  EXPECT_EQ(gpu_hd_textures_acquire_draw(3 << 7, 0, 480, std::vector<int32_t>{0, 0, 5, 5}.data(), 0, 0, &image), 0);
  EXPECT_EQ(diag().draw_queries, 4u);
}

// The restage list keeps the 256 latest rectangles: after a state load the oldest upload
// is no longer re-read, the others are.
TEST_F(HdSession, RestageKeepsTheLatestTwoHundredFiftySixUploads) {
  const std::vector<uint16_t> pal = palette(0, 480);
  // Every rectangle gets the same sixteen words, so one PNG serves all 257 uploads and a draw's
  // answer depends only on whether its rectangle is tracked.
  std::vector<uint16_t> words(4 * 4, 0x1234);
  const uint32_t crc = hd_texture_crc32_words_le(words.data(), words.size());
  put(dir.file(key_file_name(crc, hd_texture_crc32_words_le(pal.data(), pal.size()))),
              solid_png(16, 16, 0xFFFFFFFFu));
  configure(dir.path());
  // Lays the 4 x 4 rectangles out 64 to a row from x = 256, without overlap: n = 1 is at (260, 0),
  // n = 64 at (256, 4) and n = 256 at (256, 16).
  auto place = [&](int n) { return std::pair<int, int>{(n % 64) * 4 + 256, (n / 64) * 4}; };
  for (int n = 0; n < 257; n++) {
    const auto [x, y] = place(n);
    for (int r = 0; r < 4; r++)
      for (int c = 0; c < 4; c++) vram.at(x + c, y + r) = 0x1234;
    gpu_hd_textures_track_upload(x, y, 4, 4);
  }
  // VRAM still holds all 257 rectangles intact, so a lookup that fails after this can only be due
  // to the list.
  gpu_hd_textures_restage();
  GpuHdTextureImage image;
  auto drawable = [&](int n) {
    const auto [x, y] = place(n);
    // The page starts at a multiple of 64 words and u counts four texels per word: n = 1 at x =
    // 260 gives page 256 and u = 16 to 31.
    const int page = x / 64 * 64;
    const int32_t u = (x - page) * 4;
    return acquire(texpage_p4(page), 0, 480, {u, y, u + 15, y + 3}, &image) && (gpu_hd_textures_release_image(&image), true);
  };
  EXPECT_TRUE(drawable(256));
  EXPECT_TRUE(drawable(1));
  // Asked last on purpose: the shared PNG was decoded for the draws above, so 0 from one call
  // means the rectangle is untracked, not that the image is pending.
  EXPECT_EQ(gpu_hd_textures_acquire_draw(texpage_p4(256), 0, 480, std::vector<int32_t>{0, 0, 15, 3}.data(), 0, 0,
                                         &image),
            0)
      << "the first upload fell off the list";
}

TEST_F(HdSession, ResidencyIsRefusedForAnotherPackOrChangedVram) {
  const std::vector<uint16_t> pal = palette(0, 480);
  const std::vector<uint16_t> words = upload(640, 0, 16, 64, 5);
  put(dir.file("a/" + key_file_name(hd_texture_crc32_words_le(words.data(), words.size()),
                                            hd_texture_crc32_words_le(pal.data(), pal.size()))),
              solid_png(64, 64, 0xFFFFFFFFu));
  put(dir.file("b/0000abcd-00001234.png"), png_bytes(4, 4, 1));
  configure(dir.file("a"));
  upload(640, 0, 16, 64, 5);
  uint8_t *blob = nullptr;
  size_t size = 0;
  ASSERT_EQ(gpu_hd_textures_residency_save(&blob, &size), 1);
  ASSERT_GT(size, 16u);
  EXPECT_EQ(std::memcmp(blob, "PHDR", 4), 0);
  // The blob is handed over to the caller, who frees it with free; the copy is what the rest of
  // the test loads and damages.
  const std::vector<uint8_t> saved(blob, blob + size);
  std::free(blob);

  // Drops the tracking, so that the draw below can only succeed through the loaded blob.
  gpu_hd_textures_reset_tracking();
  EXPECT_EQ(gpu_hd_textures_residency_load(saved.data(), saved.size()), 1);
  GpuHdTextureImage image;
  EXPECT_EQ(acquire(texpage_p4(640), 0, 480, {0, 0, 63, 63}, &image), 1) << "the tracking came back";
  gpu_hd_textures_release_image(&image);

  std::vector<uint8_t> bad_magic = saved;
  bad_magic[0] = 'X';
  EXPECT_EQ(gpu_hd_textures_residency_load(bad_magic.data(), bad_magic.size()), 0);
  EXPECT_EQ(gpu_hd_textures_residency_load(saved.data(), 15), 0);
  // One bit outside both the upload and the palette is enough: the blob is tied to VRAM beyond the
  // areas the draw uses.
  vram.at(0, 300) ^= 1;
  EXPECT_EQ(gpu_hd_textures_residency_load(saved.data(), saved.size()), 0) << "VRAM changed";
  // Flips the bit back, so that the next refusal is due to the pack alone.
  vram.at(0, 300) ^= 1;
  configure(dir.file("b"));
  EXPECT_EQ(gpu_hd_textures_residency_load(saved.data(), saved.size()), 0) << "another pack";
  gpu_hd_textures_shutdown();
  // blob still holds the address freed above; a refused save must overwrite it with null.
  EXPECT_EQ(gpu_hd_textures_residency_save(&blob, &size), 0);
  EXPECT_EQ(blob, nullptr);
}

}  // namespace
