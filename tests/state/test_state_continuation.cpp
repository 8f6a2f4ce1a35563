// A whole-machine image saved at frame 60 of the sample boot continues exactly as the
// run it was taken from: the same displayed pictures, the same VRAM and the same sound
// for the next 300 frames, whether it is loaded later in the same run or into a freshly
// booted machine, compressed or raw; and taking the image does not disturb the run.
// The scene draws every frame; the sound comes from the host side at fixed frames (voices
// on ADPCM data, sweeps, noise, reverb, CD audio), replayed after a load like the
// scene's own frames.
#include <xxhash.h>

#include <random>
#include <string>
#include <vector>

#include "runtime/audio/spu.h"
#include "runtime/core/interrupts.h"
#include "runtime/frontend/headless_boot.h"
#include "runtime/gpu/gpu.h"
#include "tests/state/state_machine.h"
#include "tests/support/test_support.h"

namespace {

constexpr uint32_t kSaveFrame = 60, kFrames = 300, kEnd = kSaveFrame + kFrames;

struct FrameRecord {
  uint64_t picture, vram, sound;
  size_t sound_frames;
  bool operator==(const FrameRecord &o) const {
    return picture == o.picture && vram == o.vram && sound == o.sound && sound_frames == o.sound_frames;
  }
};

void spu_w(uint32_t offset, uint32_t value) { spu_write(0x1F801C00u + offset, value); }

// The host's sound at fixed frames: the same frame, the same writes, in every run.
void play_sound(uint32_t frame) {
  switch (frame) {
    case 5: {
      std::mt19937 rng(11);
      uint8_t *ram = spu_get_ram_ptr();
      for (int b = 0; b < 128; b++) {
        uint8_t *block = ram + 0x2000 + 16 * b;
        block[0] = (uint8_t)((rng() % 4) << 4 | rng() % 10);
        block[1] = b == 0 ? 0x04 : b == 127 ? 0x03 : 0;
        for (int i = 2; i < 16; i++) block[i] = (uint8_t)rng();
      }
      spu_w(0x180, 0x3FFF);
      spu_w(0x182, 0x3FFF);
      spu_w(0x184, 0x2800);
      spu_w(0x186, 0x2800);
      spu_w(0x1A2, 0xE000);
      for (int i = 0; i < 32; i++)
        spu_w(0x1C0 + 2 * i, i < 2 ? 0x00E3 : i < 10 ? 0x5000 - 0x400 * i : 0x0400 + 0x80 * i);
      spu_w(0x198, 0x0005);
      spu_w(0x194, 0x0020);
      spu_w(0x1B0, 0x3000);
      spu_w(0x1B2, 0x3000);
      for (int v = 0; v < 6; v++) {
        spu_w(16 * v + 0x0, v == 3 ? 0x8F10 : 0x1800 + 0x200 * v);
        spu_w(16 * v + 0x2, 0x2000 - 0x100 * v);
        spu_w(16 * v + 0x4, 0x0700 + 0x155 * v);
        spu_w(16 * v + 0x6, (0x2000 + 16 * 9 * v) / 8);
        spu_w(16 * v + 0x8, 0x8A00 | (uint32_t)(0x13 * v));
        spu_w(16 * v + 0xA, 0x4F80 + v);
      }
      spu_w(0x1AA, 0xC085);
      spu_w(0x188, 0x003F);
      break;
    }
    case 40:
    case 95: spu_w(0x18C, frame == 40 ? 0x0004 : 0x0001); break;  // releases
    case 120: {
      spu_w(16 * 2 + 0x4, 0x1234);
      spu_w(0x188, 0x0005);
      std::vector<int16_t> cd(2 * 4000);
      for (size_t i = 0; i < cd.size(); i++) cd[i] = (int16_t)((i * 2654435761u) >> 20) - 0x800;
      spu_cd_audio_push(cd.data(), 4000);
      break;
    }
    case 200: spu_w(0x182, 0x9F40); break;  // main right sweeps
    case 260: spu_w(0x198, 0x003F); break;
    default: break;
  }
}

FrameRecord record_frame() {
  FrameRecord r;
  FrontendPicture p;
  headless_capture_display(&p);
  r.picture = XXH3_64bits(p.argb.data(), p.argb.size() * sizeof p.argb[0]) ^ ((uint64_t)p.width << 48 | p.height);
  r.vram = XXH3_64bits(gpu_get_vram(), gpu_get_vram_bytes());
  spu_catch_up();
  std::vector<int16_t> sound(2 * (size_t)spu_output_available());
  r.sound_frames = (size_t)spu_output_pop(sound.data(), spu_output_available());
  r.sound = XXH3_64bits(sound.data(), r.sound_frames * 4);
  return r;
}

// The frames after the save point (frames kSaveFrame + 1 .. kEnd), as a run saw them.
using Frames = std::vector<FrameRecord>;

void record_into(Frames *frames, uint32_t frame) {
  if (frame > kSaveFrame && frame <= kEnd) (*frames)[frame - kSaveFrame - 1] = record_frame();
}

void expect_same_frames(const Frames &got, const Frames &want, const char *what) {
  size_t differing = 0, first = want.size();
  for (size_t i = 0; i < want.size(); i++)
    if (!(got[i] == want[i])) {
      differing++;
      first = std::min(first, i);
    }
  EXPECT_EQ(differing, 0u) << what << ": " << differing << " of " << want.size() << " frames differ, the first "
                           << "is frame " << kSaveFrame + 1 + first;
}

class StateContinuation : public ::testing::TestWithParam<bool> {};

TEST_P(StateContinuation, LoadedImageContinuesExactlyAsTheRunItWasTakenFrom) {
  const bool raw = GetParam();
  // The run without any save.
  Frames untouched(kFrames);
  sm_boot();
  sm_run([&](uint32_t frame) {
    play_sound(frame);
    record_into(&untouched, frame);
    return frame == kEnd;
  });

  // The same run saved at frame 60; at frame 360 the image is loaded, and the run goes
  // from frame 60 to 360 once more.
  Frames original(kFrames), reloaded(kFrames);
  int pass = 0;
  sm_boot();
  sm_run([&](uint32_t frame) {
    play_sound(frame);
    record_into(pass == 0 ? &original : &reloaded, frame);
    if (frame == kSaveFrame && pass == 0) sm_request_save(raw);
    if (frame != kEnd) return false;
    if (pass++ == 0) sm_request_load(sm_saved_image(), kSaveFrame);
    return pass > 1;
  });
  ASSERT_EQ(sm_saved_frame(), kSaveFrame);
  ASSERT_EQ(pass, 2);
  EXPECT_FALSE(sm_load_refused());
  const std::vector<uint8_t> image = sm_saved_image();
  // Taking the image changed nothing the guest or the player sees (the first frame's
  // sound began at the save point in the saved run).
  Frames compared = untouched;
  compared[0].sound = original[0].sound;
  compared[0].sound_frames = original[0].sound_frames;
  expect_same_frames(original, compared, "the saved run against the run without a save");
  EXPECT_GT(original[0].sound_frames, 0u);
  EXPECT_NE(original[kFrames - 1].sound, original[kFrames - 2].sound);
  expect_same_frames(reloaded, original, "loaded later in the same run");

  // Loaded into a freshly booted machine 25 frames into its own boot.
  Frames fresh(kFrames);
  sm_boot();
  sm_run([&](uint32_t frame) {
    play_sound(frame);
    record_into(&fresh, frame);
    if (frame == 25) sm_request_load(image, kSaveFrame);
    return frame == kEnd;
  });
  EXPECT_FALSE(sm_load_refused());
  expect_same_frames(fresh, original, "loaded into a fresh machine");
}

INSTANTIATE_TEST_SUITE_P(Images, StateContinuation, ::testing::Values(false, true),
                         [](const ::testing::TestParamInfo<bool> &p) { return p.param ? "Raw" : "Compressed"; });

}  // namespace
