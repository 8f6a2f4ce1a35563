// The worker of name-keyed packs: decodes are queued once and answered later, leases
// outlive eviction, failures stay failed, a zero budget refuses, and destroying a pack
// with work queued is clean. Dumps are written once, named by the grammar, and read back
// bit-exact; a killed dump's temporary file goes at the next. Also run under
// ThreadSanitizer (scripts/test).
#include <sys/resource.h>

#include <chrono>
#include <csignal>
#include <cstring>
#include <filesystem>
#include <thread>

#include "runtime/content/keyed_pack_state.h"
#include "tests/content_textures/keyed_fixture.h"
#include "tests/content_textures/texture_fixture.h"
#include "tests/support/child_processes.h"

namespace fs = std::filesystem;

namespace {

int settle(KeyedTexturePack *pack, uint64_t entry) {
  for (int i = 0; i < 20000; i++) {
    const int r = keyed_texture_pack_request_decode(pack, entry);
    if (r != 0) return r;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return 0;
}

std::string c16_name(uint64_t hash) { return "texupload-C16-" + std::string(16 - std::to_string(hash).size(), '0') + std::to_string(hash) + "-64x64-0-0-4x4"; }

// A pack whose entries 1..n are real PNGs of w x h pixels (seed = entry - 1), then one
// file that is no image.
class DecodePack : public KeyedPack {
 public:
  DecodePack(int n, int w, int h) {
    fs::create_directories(dir().file("replacements"));
    for (int i = 0; i < n; i++) write_bytes(dir().file("replacements/" + c16_name((uint64_t)i + 1) + ".png"), png_bytes(w, h, (uint32_t)i));
    write_text(dir().file("replacements/" + c16_name(99) + ".png"), "not a png");
    open();
  }
};

uint8_t expand(uint32_t c) { return (uint8_t)((c * 255 + 15) / 31); }

std::vector<std::string> dumped(const KeyedPack &pack) {
  std::vector<std::string> names;
  std::error_code ec;
  for (const auto &e : fs::directory_iterator(pack.dir().file("dumps"), ec)) names.push_back(e.path().filename());
  std::sort(names.begin(), names.end());
  return names;
}

std::vector<uint8_t> read(const std::string &path) {
  std::ifstream in(path, std::ios::binary);
  return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), {});
}

// A P4 upload of 16 x 16 words at (640, 0) whose texels use indices 2..5, and its CLUT.
struct P4Scene {
  Vram vram;
  P4Scene() {
    for (uint32_t y = 0; y < 16; y++)
      for (uint32_t x = 0; x < 16; x++) {
        uint16_t w = 0;
        for (uint32_t i = 0; i < 4; i++) w |= (uint16_t)((2 + (x + y + i) % 4) << (i * 4));
        vram.at(640 + x, y) = w;
      }
    const uint16_t clut[16] = {0x1111, 0x2222, 0x0000, 0x801F, 0x7C00, 0x03E0, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16};
    for (uint32_t i = 0; i < 16; i++) vram.at(i, 480) = clut[i];
  }
  HdTextureDrawQuery draw() const { return vram.query(640, 0, 0, 0, 63, 0, 15, 0, 480); }
  uint64_t upload_hash() const { return keyed_texture_hash_rect(vram.words.data(), vram.words.size(), 640, 0, 16, 16); }
  std::string name(bool semi, uint32_t lo, uint32_t hi) const {
    KeyedTextureKey k{};
    k.hash = upload_hash(), k.source_width = 16, k.source_height = 16, k.width = 64, k.height = 16;
    k.semi_transparent = semi, k.palette_min = (uint8_t)lo, k.palette_max = (uint8_t)hi;
    k.palette_hash = keyed_texture_hash_rect(vram.words.data(), vram.words.size(), 0, 480, hi - lo + 1, 1);
    return name_of(k) + ".png";
  }
  // The RGBA the dump must hold.
  std::vector<uint8_t> pixels(bool semi) const {
    std::vector<uint8_t> out;
    for (uint32_t y = 0; y < 16; y++)
      for (uint32_t x = 0; x < 64; x++) {
        const uint16_t word = vram.words[(size_t)y * 1024 + 640 + x / 4];
        const uint16_t c = vram.words[(size_t)480 * 1024 + ((word >> ((x % 4) * 4)) & 15)];
        out.insert(out.end(), {expand(c & 31), expand(c >> 5 & 31), expand(c >> 10 & 31),
                               (uint8_t)(c == 0 ? 0 : (c & 0x8000) && semi ? 143 : 255)});
      }
    return out;
  }
  void track(KeyedTexturePack *pack) const {
    ASSERT_EQ(keyed_texture_pack_track_upload(pack, 640, 0, 16, 16, vram.words.data(), vram.words.size()), 1);
  }
};

}  // namespace

TEST(KeyedWorker, DecodesOnceAndLeasesOutliveEviction) {
  DecodePack pack(3, 24, 10);
  KeyedTexturePixels px;
  EXPECT_EQ(keyed_texture_pack_acquire_decoded(pack.get(), 1, &px), 0);
  EXPECT_EQ(px.rgba, nullptr);
  EXPECT_EQ(keyed_texture_pack_request_decode(pack.get(), 1), 0);
  // The worker may already have finished the tiny image; a second request never queues it again.
  EXPECT_GE(keyed_texture_pack_request_decode(pack.get(), 1), 0);
  ASSERT_EQ(settle(pack.get(), 1), 1);
  ASSERT_EQ(keyed_texture_pack_acquire_decoded(pack.get(), 1, &px), 1);
  EXPECT_EQ(px.width, 24u);
  EXPECT_EQ(px.stride, 96u);
  const std::vector<uint8_t> expected = image_pixels(24, 10, 0);
  // The budget falls to nothing: the image leaves the cache, the lease keeps it.
  keyed_texture_pack_set_decode_budget(pack.get(), 0);
  EXPECT_EQ(keyed_texture_pack_acquire_decoded(pack.get(), 2, nullptr), -1);
  EXPECT_EQ(std::memcmp(px.rgba, expected.data(), expected.size()), 0);
  keyed_texture_pixels_release(&px);
  EXPECT_EQ(px.lease, nullptr);
  keyed_texture_pixels_release(nullptr);
  EXPECT_EQ(keyed_texture_pack_request_decode(pack.get(), 2), -1);  // budget 0
  keyed_texture_pack_set_decode_budget(pack.get(), 24 * 10 * 4 - 1);
  ASSERT_EQ(settle(pack.get(), 2), -1);  // larger than the whole budget
  EXPECT_EQ(keyed_texture_pack_request_decode(pack.get(), 2), -1);
  keyed_texture_pack_set_decode_budget(pack.get(), 1 << 20);
  EXPECT_EQ(settle(pack.get(), 4), -1);  // not an image
  EXPECT_EQ(keyed_texture_pack_request_decode(pack.get(), 0), -1);
  EXPECT_EQ(keyed_texture_pack_request_decode(pack.get(), 5), -1);
  const KeyedTexturePackInfo info = pack.info();
  EXPECT_EQ(info.decoded_images, 1u);
  EXPECT_EQ(info.decode_evictions, 1u);
}

TEST(KeyedWorker, DestroyingWithRequestsQueuedIsClean) {
  DecodePack pack(40, 64, 64);
  for (uint64_t e = 1; e <= 40; e++) EXPECT_EQ(keyed_texture_pack_request_decode(pack.get(), e), 0);
  // At most 32 wait at a time; the pack goes with requests still queued.
  std::lock_guard<std::mutex> lock(pack.get()->worker.mutex);
  EXPECT_LE(pack.get()->worker.decode_queue.size(), 32u);
}

TEST(KeyedWorker, DumpsAreWrittenOnceNamedByTheGrammarAndReadBackExactly) {
  const P4Scene s;
  KeyedPack pack;
  s.track(pack.get());
  HdTextureDrawQuery q = s.draw();
  char err[128] = "";
  EXPECT_EQ(keyed_texture_pack_dump_draw(pack.get(), &q, 0, err, sizeof err), 1) << err;
  EXPECT_EQ(keyed_texture_pack_dump_draw(pack.get(), &q, 0, err, sizeof err), 0);
  ASSERT_EQ(keyed_texture_pack_flush_dumps(pack.get(), err, sizeof err), 1) << err;
  const std::string name = s.name(false, 2, 5);
  ASSERT_EQ(dumped(pack), std::vector<std::string>{name});
  std::vector<uint8_t> png = read(pack.dir().file("dumps/" + name));
  DecodedTextureImage image;
  std::string why;
  ASSERT_TRUE(texture_image_decode(png.data(), png.size(), 1 << 20, image, why)) << why;
  EXPECT_EQ(image.width, 64u);
  EXPECT_EQ(image.height, 16u);
  EXPECT_EQ(image.pixels, s.pixels(false));
  // Drawing it again writes nothing; after a reset the existing file is left as it is.
  EXPECT_EQ(keyed_texture_pack_dump_draw(pack.get(), &q, 0, err, sizeof err), 1);  // a new observation
  EXPECT_EQ(keyed_texture_pack_flush_dumps(pack.get(), err, sizeof err), 1);
  write_text(pack.dir().file("dumps/" + name), "kept");
  keyed_texture_pack_reset_dump(pack.get());
  EXPECT_EQ(keyed_texture_pack_dump_draw(pack.get(), &q, 0, err, sizeof err), 1);
  EXPECT_EQ(keyed_texture_pack_flush_dumps(pack.get(), err, sizeof err), 1) << err;
  EXPECT_EQ(read(pack.dir().file("dumps/" + name)), std::vector<uint8_t>({'k', 'e', 'p', 't'}));
  EXPECT_EQ(dumped(pack).size(), 1u);
  EXPECT_EQ(pack.info().dumps_queued, 2u);
  // A semi-transparent draw: the ST marker and alpha 143 where bit 15 is set.
  EXPECT_EQ(keyed_texture_pack_dump_draw(pack.get(), &q, 1, err, sizeof err), 1);
  EXPECT_EQ(keyed_texture_pack_flush_dumps(pack.get(), err, sizeof err), 1) << err;
  png = read(pack.dir().file("dumps/" + s.name(true, 2, 5)));
  ASSERT_TRUE(texture_image_decode(png.data(), png.size(), 1 << 20, image, why)) << why;
  EXPECT_EQ(image.pixels, s.pixels(true));
}

// A dump killed while it writes leaves its temporary file, never the name; the next dump
// into the folder removes that file.
TEST(KeyedWorker, AKilledDumpsTemporaryFileGoesAtTheNextDump) {
  const P4Scene s;
  KeyedPack pack;
  const ChildResult killed = run_child([&] {
    KeyedTexturePack *mine = nullptr;
    char err[128] = "";
    if (!keyed_texture_pack_create(pack.dir().path().c_str(), &mine, err, sizeof err)) return;
    s.track(mine);
    HdTextureDrawQuery q = s.draw();
    const struct rlimit limit = {1024, 1024};  // the PNG is larger: writing it ends the process
    setrlimit(RLIMIT_FSIZE, &limit);
    keyed_texture_pack_dump_draw(mine, &q, 0, err, sizeof err);
    keyed_texture_pack_flush_dumps(mine, err, sizeof err);
  });
  ASSERT_TRUE(killed.signaled) << killed.err;
  EXPECT_EQ(killed.signal, SIGXFSZ);
  const std::vector<std::string> left = dumped(pack);
  ASSERT_EQ(left.size(), 1u);
  EXPECT_EQ(left[0].rfind(s.name(false, 2, 5) + ".tmp", 0), 0u) << left[0];
  s.track(pack.get());
  HdTextureDrawQuery q = s.draw();
  char err[128] = "";
  EXPECT_EQ(keyed_texture_pack_dump_draw(pack.get(), &q, 1, err, sizeof err), 1) << err;
  ASSERT_EQ(keyed_texture_pack_flush_dumps(pack.get(), err, sizeof err), 1) << err;
  EXPECT_EQ(dumped(pack), std::vector<std::string>{s.name(true, 2, 5)});
}

TEST(KeyedWorker, DumpSettingsNameAndSkip) {
  const P4Scene s;
  char err[128] = "";
  {
    KeyedPack pack({}, "ReducePaletteRange: false\n");
    s.track(pack.get());
    const HdTextureDrawQuery q = s.draw();
    EXPECT_EQ(keyed_texture_pack_dump_draw(pack.get(), &q, 0, err, sizeof err), 1);
    EXPECT_EQ(keyed_texture_pack_flush_dumps(pack.get(), err, sizeof err), 1);
    EXPECT_EQ(dumped(pack), std::vector<std::string>{s.name(false, 0, 15)});
  }
  {
    // 12 x 64 texels are narrower than the default 16.
    KeyedPack pack;
    s.track(pack.get());
    const HdTextureDrawQuery q = s.vram.query(640, 0, 0, 0, 11, 0, 15, 0, 480);
    EXPECT_EQ(keyed_texture_pack_dump_draw(pack.get(), &q, 0, err, sizeof err), 1);
    EXPECT_EQ(keyed_texture_pack_flush_dumps(pack.get(), err, sizeof err), 1);
    EXPECT_TRUE(dumped(pack).empty());
  }
  {
    // Forced alpha: opaque everywhere and no marker.
    KeyedPack pack({}, "DumpTextureForceAlphaChannel: on\n");
    s.track(pack.get());
    const HdTextureDrawQuery q = s.draw();
    EXPECT_EQ(keyed_texture_pack_dump_draw(pack.get(), &q, 1, err, sizeof err), 1);
    EXPECT_EQ(keyed_texture_pack_flush_dumps(pack.get(), err, sizeof err), 1);
    ASSERT_EQ(dumped(pack), std::vector<std::string>{s.name(false, 2, 5)});
    const std::vector<uint8_t> png = read(pack.dir().file("dumps/" + s.name(false, 2, 5)));
    DecodedTextureImage image;
    std::string why;
    ASSERT_TRUE(texture_image_decode(png.data(), png.size(), 1 << 20, image, why));
    for (size_t i = 3; i < image.pixels.size(); i += 4) ASSERT_EQ(image.pixels[i], 255);
  }
  {
    // Page dumps: the page source is captured whole and the sub-rectangle hashed.
    KeyedPack pack({}, "DumpTexturePages: yes\n");
    const HdTextureDrawQuery q = s.draw();
    EXPECT_EQ(keyed_texture_pack_dump_draw(pack.get(), &q, 0, err, sizeof err), 1);
    EXPECT_EQ(keyed_texture_pack_flush_dumps(pack.get(), err, sizeof err), 1);
    const std::vector<std::string> names = dumped(pack);
    ASSERT_EQ(names.size(), 1u);
    KeyedTextureKey key;
    ASSERT_EQ(keyed_texture_parse_name(names[0].c_str(), &key), 1);
    EXPECT_EQ(key.is_page, 1);
    EXPECT_EQ(key.source_width, 64);
    EXPECT_EQ(key.hash, s.upload_hash());
  }
  EXPECT_EQ(keyed_texture_pack_dump_draw(nullptr, nullptr, 0, err, sizeof err), -1);
  EXPECT_EQ(keyed_texture_pack_flush_dumps(nullptr, err, sizeof err), -1);
}

TEST(KeyedWorker, DumpsAndDecodesTogether) {
  const P4Scene s;
  DecodePack pack(8, 32, 32);
  s.track(pack.get());
  const HdTextureDrawQuery q = s.draw();
  char err[128] = "";
  for (int round = 0; round < 4; round++) {
    for (uint64_t e = 1; e <= 8; e++) keyed_texture_pack_request_decode(pack.get(), e);
    EXPECT_GE(keyed_texture_pack_dump_draw(pack.get(), &q, round & 1, err, sizeof err), 0) << err;
    KeyedTexturePackInfo info;
    keyed_texture_pack_get_info(pack.get(), &info);
  }
  EXPECT_EQ(keyed_texture_pack_flush_dumps(pack.get(), err, sizeof err), 1) << err;
  for (uint64_t e = 1; e <= 8; e++) EXPECT_EQ(settle(pack.get(), e), 1);
  // The draws of one source absorb each other: one file, semi-transparent.
  EXPECT_EQ(dumped(pack), std::vector<std::string>{s.name(true, 2, 5)});
}

TEST(KeyedWorker, CheckpointsWriteWithoutForgettingAndMovedSourcesDumpAgain) {
  const P4Scene s;
  KeyedPack pack;
  s.track(pack.get());
  const HdTextureDrawQuery q = s.draw();
  char err[128] = "";
  std::this_thread::sleep_for(std::chrono::milliseconds(1100));
  for (int i = 0; i < 256; i++) ASSERT_GE(keyed_texture_pack_dump_draw(pack.get(), &q, 0, err, sizeof err), 0) << err;
  // The 256th draw after a second ran a checkpoint: the file is queued, the observation kept.
  EXPECT_EQ(pack.info().dumps_queued, 1u);
  EXPECT_EQ(pack.info().pending_observations, 1u);
  // A pack at another root takes the tracking over and writes the texture into its own dumps.
  KeyedPack other;
  ASSERT_EQ(keyed_texture_pack_copy_tracking(other.get(), pack.get()), 1);
  EXPECT_EQ(other.info().pending_dump_sources, 1u);
  ASSERT_EQ(keyed_texture_pack_flush_dumps(other.get(), err, sizeof err), 1) << err;
  EXPECT_EQ(dumped(other), std::vector<std::string>{s.name(false, 2, 5)});
  ASSERT_EQ(keyed_texture_pack_flush_dumps(pack.get(), err, sizeof err), 1) << err;
  EXPECT_EQ(dumped(pack), std::vector<std::string>{s.name(false, 2, 5)});
  EXPECT_EQ(pack.info().dumps_queued, 1u);  // the history kept it from a second write
}
