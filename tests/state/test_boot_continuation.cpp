// Whole-machine images taken while the BIOS is still booting the sample disc (from the
// reset vector to the game's first frames) load into a fresh machine and continue
// exactly as the run they were taken from: the same displayed pictures, VRAM and RAM at
// every following frame. The BIOS is then stopped inside its own code, wherever a safe
// point fell, not at the start of one of its functions.
#include <xxhash.h>

#include <map>
#include <string>
#include <vector>

#include "runtime/core/memory.h"
#include "runtime/frontend/headless_boot.h"
#include "runtime/gpu/gpu.h"
#include "tests/state/state_machine.h"
#include "tests/support/test_support.h"

namespace {

constexpr uint32_t kEnd = 60;
// Frames into the boot: the kernel set up, the disc's first reads, the game loaded.
constexpr uint32_t kSaveFrames[] = {2, 5, 8, 10, 12, 15, 20, 25, 30, 40};

struct FrameRecord {
  uint64_t picture, vram, ram;
  bool operator==(const FrameRecord &o) const { return picture == o.picture && vram == o.vram && ram == o.ram; }
};

FrameRecord record_frame() {
  FrontendPicture p;
  headless_capture_display(&p);
  return {XXH3_64bits(p.argb.data(), p.argb.size() * sizeof p.argb[0]) ^ ((uint64_t)p.width << 48 | p.height),
          XXH3_64bits(gpu_get_vram(), gpu_get_vram_bytes()), XXH3_64bits(memory_get_ram_ptr(), 2u << 20)};
}

// Frames 1 .. kEnd as a run saw them (index = frame - 1).
using Frames = std::vector<FrameRecord>;

TEST(BootContinuation, ImagesSavedDuringTheBiosBootContinueExactly) {
  Frames untouched(kEnd);
  sm_boot();
  sm_run([&](uint32_t frame) {
    untouched[frame - 1] = record_frame();
    return frame == kEnd;
  });

  // One run that saves at each of the frames; each image is kept the frame after.
  std::map<uint32_t, std::vector<uint8_t>> images;
  sm_boot();
  sm_run([&](uint32_t frame) {
    if (frame > 1 && !sm_saved_image().empty() && sm_saved_frame() == frame - 1) images[frame - 1] = sm_saved_image();
    for (uint32_t s : kSaveFrames)
      if (frame == s) sm_request_save(false);
    return frame == kEnd;
  });
  for (uint32_t s : kSaveFrames) ASSERT_EQ(images.count(s), 1u) << "no image saved at frame " << s;

  for (uint32_t s : kSaveFrames) {
    SCOPED_TRACE("saved at frame " + std::to_string(s));
    Frames loaded(kEnd);
    bool requested = false;
    sm_boot();
    sm_run([&](uint32_t frame) {
      if (requested) loaded[frame - 1] = record_frame();
      if (!requested && frame == 1) {
        sm_request_load(images[s], s);
        requested = true;
      }
      return frame == kEnd || sm_load_refused();
    });
    ASSERT_FALSE(sm_load_refused());
    ASSERT_EQ(sm_frame(), kEnd);
    size_t differing = 0;
    uint32_t first = 0;
    for (uint32_t f = s + 1; f <= kEnd; f++)
      if (!(loaded[f - 1] == untouched[f - 1]) && differing++ == 0) first = f;
    EXPECT_EQ(differing, 0u) << differing << " of " << kEnd - s << " frames differ, the first is frame " << first;
  }
}

}  // namespace
