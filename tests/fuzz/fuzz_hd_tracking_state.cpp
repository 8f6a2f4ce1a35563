// "HDT1" texture tracking blobs, as a save-state slot carries them: check and load agree,
// a refused blob leaves the pack as it was, and a loaded blob saves back byte for byte.
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "runtime/content/hd_texture_pack.h"
#include "tests/fuzz/fuzz_support.h"

namespace {

std::vector<uint8_t> save(const HdTexturePack *pack) {
  uint8_t *blob = nullptr;
  size_t size = 0;
  FUZZ_CHECK(hd_texture_pack_tracking_state_save(pack, &blob, &size) == 1);
  std::vector<uint8_t> out(blob, blob + size);
  std::free(blob);
  return out;
}

HdTexturePack *pack() {
  static HdTexturePack *p = [] {
    fuzz_write("pack/1-0.png", std::string("\x89PNG"));
    HdTexturePack *made = nullptr;
    FUZZ_CHECK(hd_texture_pack_create((fuzz_dir() + "/pack").c_str(), &made, nullptr, 0) == 1);
    const uint16_t words[16] = {1, 2, 3};
    FUZZ_CHECK(hd_texture_pack_track_upload(made, 1020, 510, 4, 4, words, 16, nullptr) == 1);
    return made;
  }();
  return p;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  HdTexturePack *p = pack();
  const std::vector<uint8_t> before = save(p);
  const int valid = hd_texture_pack_tracking_state_check(data, size);
  FUZZ_CHECK(hd_texture_pack_tracking_state_load(nullptr, data, size) == valid);
  FUZZ_CHECK(hd_texture_pack_tracking_state_load(p, data, size) == valid);
  if (!valid) {
    FUZZ_CHECK(save(p) == before);
    return 0;
  }
  FUZZ_CHECK(save(p) == std::vector<uint8_t>(data, data + size));
  // Matching and tracking work on whatever was loaded; then the pack is put back.
  std::vector<uint16_t> vram(0x80000, 0);
  HdTextureMatch match;
  FUZZ_CHECK(hd_texture_pack_match_draw(p, 0x100, 0, 0, 0, 255, 0, 255, vram.data(), vram.size(), &match) >= 0);
  hd_texture_pack_invalidate(p, size % 1024, size % 512, 300, 200);
  FUZZ_CHECK(hd_texture_pack_tracking_state_load(p, before.data(), before.size()) == 1);
  return 0;
}
