// "PHDR" residency files beside save-state slots, as the HD texture session reads them: a
// refused file leaves the session's tracking as it was; inputs built on the session's
// own header reach the tracking blob's reader.
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "runtime/content/gpu_hd_textures.h"
#include "tests/fuzz/fuzz_support.h"

namespace {

std::vector<uint16_t> s_vram(0x80000, 0);

std::vector<uint8_t> save() {
  uint8_t *blob = nullptr;
  size_t size = 0;
  FUZZ_CHECK(gpu_hd_textures_residency_save(&blob, &size) == 1);
  std::vector<uint8_t> out(blob, blob + size);
  std::free(blob);
  return out;
}

// A session on a one-image hash-named pack with one tracked upload; its saved header.
const std::vector<uint8_t> &session() {
  static const std::vector<uint8_t> header = [] {
    fuzz_write("pack/1-0.png", std::string("\x89PNG"));
    gpu_hd_textures_set_vram(s_vram.data());
    FUZZ_CHECK(gpu_hd_textures_configure((fuzz_dir() + "/pack").c_str(), 1, 0, nullptr, 0) == 1);
    gpu_hd_textures_track_upload(1020, 510, 4, 4);
    const std::vector<uint8_t> blob = save();
    return std::vector<uint8_t>(blob.begin(), blob.begin() + 16);
  }();
  return header;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  const std::vector<uint8_t> &header = session();
  // Every input ends with the session put back as it was, so its image is taken once.
  static const std::vector<uint8_t> before = save();
  // An input whose first byte is odd is the rest after the session's own header, so the
  // tracking blob's reader is reached; others are whole files.
  std::vector<uint8_t> input(data, data + size);
  if (size && (data[0] & 1)) {
    input.assign(header.begin(), header.end());
    input.insert(input.end(), data + 1, data + size);
  }
  const int loaded = gpu_hd_textures_residency_load(input.data(), input.size());
  FUZZ_CHECK(loaded == 0 || loaded == 1);
  // A refused file left the session as it was, so only a taken one needs putting back.
  if (!loaded) FUZZ_CHECK(save() == before);
  else FUZZ_CHECK(gpu_hd_textures_residency_load(before.data(), before.size()) == 1);
  return 0;
}
