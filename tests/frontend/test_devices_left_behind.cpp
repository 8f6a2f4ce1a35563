// Devices left behind at quiet deadlines, on the whole machine: the sample game with a
// profiler sample point every few hundred cycles (deadlines that are no device's event,
// where every device that may stay behind does) against the same game with every device
// caught up at every deadline. Each frame the devices are caught up and what the guest
// and the devices hold is compared: guest time, RAM, and every device's own snapshot
// image. A device that says it may stay behind when its steps depend on where a stretch
// is cut, or when something sees it move before the next catch-up, parts the two runs.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "runtime/core/device.h"
#include "runtime/core/memory.h"
#include "runtime/core/timing.h"
#include "runtime/devices/cdrom.h"
#include "runtime/frontend/headless_boot.h"
#include "runtime/frontend/session.h"
#include "tests/support/sample_session.h"
#include "tests/support/test_support.h"

namespace {

// What one frame left, caught up: guest time and hashes of RAM and of each device's image.
struct FrameSeen {
  uint64_t cycles = 0, ram = 0;
  std::vector<uint64_t> devices;
  bool operator==(const FrameSeen &o) const { return cycles == o.cycles && ram == o.ram && devices == o.devices; }
};

uint64_t hash_bytes(const uint8_t *p, size_t n) {
  uint64_t h = 1469598103934665603ull;
  for (size_t i = 0; i < n; i++) h = (h ^ p[i]) * 1099511628211ull;
  return h;
}

FrameSeen frame_seen() {
  timing_devices_mmio_sync();  // the catch-up a register access would make here
  FrameSeen f;
  f.cycles = psx_get_cycle_count();
  f.ram = hash_bytes(memory_get_ram_ptr(), memory_get_ram_bytes());
  std::vector<uint8_t> image;
  for (uint32_t i = 0; i < psx_device_count(); i++) {
    const PsxDevice *d = psx_device_at(i);
    if (!d->snapshot_bytes || !d->snapshot_write) {
      f.devices.push_back(0);
      continue;
    }
    image.assign(d->snapshot_bytes(), 0);
    d->snapshot_write(image.data());
    f.devices.push_back(hash_bytes(image.data(), image.size()));
  }
  return f;
}

// The sample points, and those the devices were behind at (left behind by the deadline).
uint64_t s_samples = 0, s_behind = 0;
void note_sample(uint64_t cycle, uint32_t) {
  s_samples++;
  s_behind += timing_devices_synced_cycle() < cycle;
}

// How the run treats the devices' answers at the deadlines.
enum class Lag { kAsTheyAnswer, kNever };

struct GameSeen {
  std::vector<FrameSeen> frames;
  uint64_t samples = 0, behind = 0;
};

// The sample game for `frames` frames; with kNever one device's record stands in without
// its answer, which makes every deadline a catch-up of them all.
GameSeen run_game(Lag lag, uint64_t frames) {
  static CPUState cpu;
  psx_test_boot_sample(&cpu, psx_test_sample_disc());
  const PsxDevice *timers = psx_device_find("timers");
  EXPECT_TRUE(timers && timers->advance && timers->may_lag);
  PsxDevice never_behind = *timers;
  never_behind.may_lag = nullptr;
  if (lag == Lag::kNever) psx_device_register(&never_behind);
  EXPECT_EQ(psx_device_walks().never_lags, lag == Lag::kNever);
  s_samples = s_behind = 0;
  timing_set_sample_hook(331, note_sample);
  GameSeen seen;
  for (uint64_t i = 0; i < frames; i++) {
    if (i == 100) cdrom_debug_force_reinsert();  // the lid's two seconds of motion
    EXPECT_EQ(headless_run_frames(&cpu, 1), 1u);
    seen.frames.push_back(frame_seen());
  }
  seen.samples = s_samples;
  seen.behind = s_behind;
  timing_set_sample_hook(0, nullptr);
  psx_device_register(timers);
  session_release_cpu();
  return seen;
}

}  // namespace

// Long enough for the drive's reads, the pads' exchanges, sound, the game's drawing and a
// lid opened and closed by the host.
TEST(DevicesLeftBehind, TheGameAndItsDevicesGoOnAsWithEveryDeviceCaughtUp) {
  PSX_TEST_NEED_DISPLAY();
  const uint64_t kFrames = 240;
  const GameSeen caught_up = run_game(Lag::kNever, kFrames);
  const GameSeen lagging = run_game(Lag::kAsTheyAnswer, kFrames);
  ASSERT_EQ(caught_up.frames.size(), kFrames);
  ASSERT_EQ(lagging.frames.size(), kFrames);
  EXPECT_GT(lagging.samples, kFrames * 1000) << "the deadlines the profiler's samples set";
  EXPECT_EQ(caught_up.behind, 0u);
  EXPECT_GT(lagging.behind, lagging.samples / 10) << "devices were left behind";
  for (uint64_t i = 0; i < kFrames; i++) {
    const FrameSeen &a = caught_up.frames[i], &b = lagging.frames[i];
    if (a == b) continue;
    std::string which;
    for (size_t d = 0; d < a.devices.size() && d < b.devices.size(); d++)
      if (a.devices[d] != b.devices[d]) which += std::string(" ") + psx_device_at((uint32_t)d)->name;
    ADD_FAILURE() << "frame " << i << " parts: cycles " << a.cycles << " / " << b.cycles
                  << (a.ram != b.ram ? ", RAM" : "") << (which.empty() ? "" : ", devices:") << which;
    break;
  }
}
