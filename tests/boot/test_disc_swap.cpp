// A change of disc as a guest program sees it: the sample BIOS's machine runs a program
// of ours (guest/tests/cd_lid_swap.c) that reads the volume identifier of the disc in
// the drive, then polls the drive's status; at a VBlank the host asks the disc tray for
// disc 2, as the in-game menu does; the program sees the console's lid sequence through
// the drive's registers and reads the new disc's identifier.
#include <cstring>
#include <string>
#include <vector>

#include "runtime/core/dirty_ram_tracking.h"
#include "runtime/core/machine.h"
#include "runtime/core/memory.h"
#include "runtime/devices/cdrom.h"
#include "runtime/devices/disc_tray.h"
#include "runtime/gpu/gpu.h"
#include "tests/boot/boot_fixture.h"
#include "tests/support/disc_fixture.h"

namespace {

constexpr uint32_t kResults = 0x180000;  // the program's result words (physical)
constexpr uint32_t kPhasePolling = 1, kPhaseDone = 2;

uint32_t ram_word(uint32_t phys) {
  uint32_t v;
  std::memcpy(&v, memory_get_ram_ptr() + phys, 4);
  return v;
}

std::string ram_text(uint32_t phys, size_t n) { return std::string((const char *)memory_get_ram_ptr() + phys, n); }

// The VBlank callback: counts frames and, a few frames into the program's polling, asks
// the tray for disc 2 once.
struct Swap {
  uint32_t frames = 0, polling_since = 0;
  int32_t result = -1;
  std::vector<std::pair<int32_t, std::string>> host;
} swap;

void on_vblank() {
  psx_machine_frame_advance();
  ++swap.frames;
  if (ram_word(kResults) != kPhasePolling || swap.result >= 0) return;
  if (!swap.polling_since) swap.polling_since = swap.frames;
  if (swap.frames - swap.polling_since >= 3) swap.result = psx_disc_tray_cycle(2, DISC_TRAY_MENU);
}

void on_disc_changed(void *, int32_t disc, const char *path) { swap.host.push_back({disc, path}); }

}  // namespace

class DiscSwap : public KernelTest {
 protected:
  TempDir dir;
  DiscManifest one, two;
  void SetUp() override {
    KernelTest::SetUp();
    psx_test_build_disc({"image", dir.file("disc1.bin"), "--volume-id", "DISC_ONE"}, &one);
    psx_test_build_disc({"image", dir.file("disc2.bin"), "--volume-id", "DISC_TWO", "--root-fill", "3"}, &two);
    swap = {};
    cdrom_init(one.image.c_str());
    const char *paths[] = {one.image.c_str(), two.image.c_str()};
    cdrom_disc_roster_set(paths, 2, 1);
    psx_disc_tray_set_host_hook(on_disc_changed, nullptr);
    gpu_set_vblank_callback(on_vblank);
  }
  void TearDown() override {
    gpu_set_vblank_callback(nullptr);
    psx_disc_tray_set_host_hook(nullptr, nullptr);
    cdrom_disc_roster_set(nullptr, 0, 0);
    KernelTest::TearDown();
  }
};

TEST_F(DiscSwap, GuestSeesTheLidSequenceAndReadsTheNewDisc) {
  const uint32_t entry = boot_load_exe("cd_lid_swap");
  ASSERT_NE(entry, 0u);
  EXPECT_EQ(call(entry), kPhaseDone) << std::hex << "phase 0x" << ram_word(kResults);
  EXPECT_EQ(swap.result, DISC_TRAY_OK);
  EXPECT_EQ(ram_text(kResults + 0x100, 8), "DISC_ONE");
  EXPECT_EQ(ram_text(kResults + 0x108, 8), "DISC_TWO");
  // Every distinct answer to the program's Getstat polling, in order: the drive with its
  // motor on; the lid opening (INT5 11h 08h); no disc while the lid is open; the lid
  // closed on the new disc, its bit shown once; the drive ready again.
  const uint32_t count = ram_word(kResults + 4);
  std::vector<std::string> seen;
  for (uint32_t i = 0; i < count && i < 32; ++i) {
    const uint32_t e = ram_word(kResults + 8 + 4 * i);
    const uint32_t bytes = (e >> 8) & 0xFF;
    char line[32];
    std::snprintf(line, sizeof line, "INT%u %02X", e & 0xFF, (e >> 16) & 0xFF);
    seen.push_back(line);
    if (bytes == 2) std::snprintf(line, sizeof line, " %02X", e >> 24), seen.back() += line;
    if (bytes > 2) seen.back() += " ...";
  }
  EXPECT_EQ(seen, (std::vector<std::string>{"INT3 02", "INT5 11 08", "INT3 11", "INT3 12", "INT3 02"}));
  EXPECT_EQ(swap.host, (std::vector<std::pair<int32_t, std::string>>{{2, two.image}}));
  EXPECT_EQ(psx_disc_tray_mounted_disc(), 2);
  // The lid stayed open two seconds of guest time: 120 frames at least.
  EXPECT_GE(swap.frames - swap.polling_since, 120u);
}
