// Driving the CD-ROM controller in tests: a reset drive and DMA at guest cycle 0, register access
// as the guest does it, a stand-in for the device scheduler that steps guest time event by
// event, the fixture discs (built once per run by tools/mkdisc.py and xa_disc.py), and a
// record of the audio the drive pushes into the SPU's CD-audio ring.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "runtime/core/interrupts.h"
#include "runtime/core/timing.h"
#include "runtime/devices/cdrom.h"
#include "tests/dma/dma_fixture.h"
#include "tests/support/disc_fixture.h"
#include "tests/support/test_support.h"

constexpr uint32_t CD_R0 = 0x1F801800, CD_R1 = 0x1F801801, CD_R2 = 0x1F801802, CD_R3 = 0x1F801803;
constexpr uint32_t CD_FIRST_SECTOR_1X = 903168, CD_PERIOD_1X = 451584, CD_PERIOD_2X = 225792;

struct XaSectorInfo {
  int32_t lba;
  uint8_t file, channel, submode, coding;
};

struct CdFixtures {
  std::string multi_cue;  // data track, audio tracks 2 (80 sectors) and 3 (40 sectors, 15 of pregap)
  DiscManifest multi;
  std::string iso_path;  // the data track alone in 2048-byte sectors
  DiscManifest iso;
  std::string xa_path;  // XA/MIX.XA interleaving streams (see xa_disc.py)
  std::vector<XaSectorInfo> xa;
};
// Built on first use; fails the current test when a tool fails.
const CdFixtures &cd_fixtures();

// What each scheduler step pushed into the SPU's CD-audio ring since the last clear, as
// interleaved stereo frames (a step moves the drive by at most one sector period).
std::vector<std::vector<int16_t>> &cd_audio_pushes();

struct CdAnswer {
  int irq;
  std::vector<uint8_t> bytes;
};

// A reset DMA controller and guest RAM (the DMA tests' set-up) with a reset drive.
class CdromTest : public DmaTest {
 protected:
  void SetUp() override;

  // Opens an image and resets the drive; fails the test unless a disc is then present.
  static void mount(const std::string &path);
  static void select(int index) { cdrom_write(CD_R0, (uint32_t)index); }
  static void command(uint8_t cmd, const std::vector<uint8_t> &params = {});
  static std::vector<uint8_t> response();
  static int irq();
  static void ack(uint8_t bits = 0x1F);
  // The interrupt flag and response, then acknowledged.
  static CdAnswer take();
  // The CD-ROM interrupt line at the interrupt controller.
  static bool line() { return (i_stat & (1u << PSX_IRQ_CDROM)) != 0; }
  static void clear_line() { i_stat &= ~(1u << PSX_IRQ_CDROM); }
  static CdromDebugSnapshot snap();

  // Guest time as the device scheduler runs it (CD-ROM, then DMA), in steps bounded by
  // both devices' next events and 0x4000 cycles.
  static void run(uint64_t cycles);
  // One scheduler step of any length, as when the scheduler comes late.
  static void step_once(uint64_t cycles);
  // Runs until the interrupt flag is set; the cycles that took (limit + 1 when it never was).
  static uint64_t run_until_irq(uint64_t limit);
  // Setloc to an LBA, its first response acknowledged.
  static void setloc(int32_t lba);
  // Reads n bytes from the data FIFO register after asking for the sector.
  static std::vector<uint8_t> read_fifo(size_t n);
};

// A drive with the multi-track fixture disc in it.
class CdromMountedTest : public CdromTest {
 protected:
  const CdFixtures &fx = cd_fixtures();
  // The first sector of the disc's executable file.
  int32_t file_lba() const { return (int32_t)fx.multi.files.at("SLUS_000.01").lba; }
  void SetUp() override {
    CdromTest::SetUp();
    mount(fx.multi_cue);
  }
};

uint8_t cd_test_bcd(int v);
// A member's number in a JSON text written without whitespace; -1 when it is absent.
long long cd_test_json_member(const std::string &json, const std::string &name);
