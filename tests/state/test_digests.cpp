// Determinism digests on the sample machine a few seconds into its run: stable on an
// unchanged machine, and each change lands in the digests that cover it and no other.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "runtime/audio/spu.h"
#include "runtime/core/memory.h"
#include "runtime/devices/sio.h"
#include "runtime/gpu/gpu.h"
#include "runtime/state/netplay_digests.h"
#include "tests/state/state_machine.h"
#include "tests/support/test_support.h"

namespace {

// Every digest of the machine at one moment, so a test can compare a changed machine with the
// unchanged one field by field or as a whole.
struct All {
  NetplayCoreDigestParts core;
  NetplaySioDigestParts sio;
  uint32_t av, spu, spu_regs, mdec, aux, spad, dma, sio_digest, cdrom, ext, master;
};

All digests() {
  All a{};
  netplay_core_digest_parts(sm_cpu(), &a.core);
  netplay_sio_digest_parts(&a.sio);
  a.av = netplay_av_digest();
  a.spu = netplay_spu_digest();
  a.spu_regs = netplay_spu_regs_digest();
  a.mdec = netplay_mdec_digest();
  a.aux = netplay_aux_digest();
  a.spad = netplay_spad_digest();
  a.dma = netplay_dma_digest();
  a.sio_digest = netplay_sio_digest();
  a.cdrom = netplay_cdrom_digest();
  a.ext = netplay_baseline_ext_digest();
  a.master = netplay_master_digest(sm_cpu());
  return a;
}

// Compares raw bytes, so a digest added to All is covered here as soon as digests() fills it.
bool same(const All &a, const All &b) { return std::memcmp(&a, &b, sizeof a) == 0; }

TEST(Digests, StableAndEachChangeLandsWhereItBelongs) {
  sm_boot();
  sm_run([](uint32_t frame) {
    // The frames before 120 only let the guest run on. All checks happen inside the callback of
    // frame 120, while the guest is stopped, and the final true ends the run.
    if (frame < 120) return false;
    const All first = digests();
    EXPECT_TRUE(same(first, digests())) << "two calls on an unchanged machine";
    EXPECT_NE(first.core.ram, 0u);
    EXPECT_EQ(first.core.title, 0u) << "no title profile";
    EXPECT_EQ(netplay_core_digest(sm_cpu()), first.core.core);
    EXPECT_EQ(netplay_master_digest(nullptr), 0u);
    EXPECT_EQ(netplay_sio_digest_parts(nullptr), sio_snapshot_bytes());
    NetplayCoreDigestParts none;
    // Filled with a nonzero pattern first, so the zeros expected below must have been written by
    // the call with no CPU.
    std::memset(&none, 0x5A, sizeof none);
    netplay_core_digest_parts(nullptr, &none);
    EXPECT_EQ(none.core, 0u);
    EXPECT_EQ(none.cpu, 0u);

    // One byte of RAM.
    uint8_t *ram = memory_get_ram_ptr();
    // Offset 0x1F0000 lies 64 KiB below the end of the 2 MiB of RAM. An exclusive or is its own
    // inverse, so the same line later restores the byte.
    ram[0x1F0000] ^= 1;
    All changed = digests();
    EXPECT_NE(changed.core.ram, first.core.ram);
    EXPECT_NE(changed.core.core, first.core.core);
    EXPECT_NE(changed.master, first.master);
    EXPECT_EQ(changed.core.cpu, first.core.cpu);
    EXPECT_EQ(changed.av, first.av);
    EXPECT_EQ(changed.aux, first.aux);
    ram[0x1F0000] ^= 1;
    EXPECT_TRUE(same(first, digests())) << "changed back";

    // One VRAM pixel: av only.
    gpu_get_vram()[1024 * 511 + 1023] ^= 0x1F;
    // The pixel is the last of the 1024 x 512 picture (index 524,287), so a digest that stopped
    // short of the end would miss it.
    changed = digests();
    EXPECT_NE(changed.av, first.av);
    EXPECT_EQ(changed.core.core, first.core.core);
    gpu_get_vram()[1024 * 511 + 1023] ^= 0x1F;

    // Sound RAM: in the SPU and aux digests unless they are set to registers only.
    uint8_t *spu_ram = spu_get_ram_ptr();
    // 0x7FFFF is the last byte of the 512 KiB of sound RAM. It stays flipped until the end of the
    // switch checks below.
    spu_ram[0x7FFFF] ^= 0x80;
    changed = digests();
    EXPECT_NE(changed.spu, first.spu);
    EXPECT_NE(changed.aux, first.aux);
    EXPECT_NE(changed.ext, first.ext);
    EXPECT_EQ(changed.spu_regs, first.spu_regs);
    {
      ScopedSwitch regs_only(PSX_SW_RB_SPU_DIG_REGS_ONLY, "1");
      const uint32_t spu = netplay_spu_digest(), aux = netplay_aux_digest();
      // Puts the original byte back for a moment: with registers only, neither digest may notice.
      // The second flip returns to the state that changed was taken in, which the next block
      // compares with.
      spu_ram[0x7FFFF] ^= 0x80;
      EXPECT_EQ(netplay_spu_digest(), spu);
      EXPECT_EQ(netplay_aux_digest(), aux);
      spu_ram[0x7FFFF] ^= 0x80;
    }
    {
      // Only the exact value 1 selects registers only; 10 must still give the digest over sound
      // RAM.
      ScopedSwitch not_one(PSX_SW_RB_SPU_DIG_REGS_ONLY, "10");
      EXPECT_EQ(netplay_spu_digest(), changed.spu);
    }
    spu_ram[0x7FFFF] ^= 0x80;

    // Scratchpad: its own digest and the baseline extension.
    memory_get_scratchpad_ptr()[1023] ^= 1;
    changed = digests();
    EXPECT_NE(changed.spad, first.spad);
    EXPECT_NE(changed.ext, first.ext);
    EXPECT_EQ(changed.core.core, first.core.core);
    memory_get_scratchpad_ptr()[1023] ^= 1;
    // Also shows that the VRAM and sound RAM edits above were fully undone.
    EXPECT_TRUE(same(first, digests()));
    return true;
  });
}

// A void function because a failing ASSERT returns without a value, which the bool callback cannot
// do. It leaves the edited byte in the machine, so the caller ends the run afterwards.
void check_sio_tail() {
  NetplaySioDigestParts before;
  netplay_sio_digest_parts(&before);
  const uint32_t digest = netplay_sio_digest();
  SioSnapshotSections ends{};
  sio_snapshot_section_ends(&ends);
  // The remainder is the half-open range from end[3] to end[4]; an empty one would leave the
  // search below nothing to try.
  ASSERT_LT(ends.end[3], ends.end[4]) << "the snapshot has a trailing remainder";
  std::vector<uint8_t> image(sio_snapshot_bytes());
  sio_snapshot_write(image.data());
  // Find a byte of the remainder the reader accepts changed (a motor value, a flag).
  bool found = false;
  for (uint32_t at = ends.end[3]; at < ends.end[4] && !found; at++) {
    std::vector<uint8_t> edited = image;
    edited[at] ^= 1;
    if (sio_snapshot_read(edited.data(), (uint32_t)edited.size()) == 1) {
      std::vector<uint8_t> now(edited.size());
      sio_snapshot_write(now.data());
      // Being accepted is not enough: the edit must come back unchanged when written out, or the
      // reader dropped or adjusted it. In that case the original image is read back before the
      // next byte is tried.
      found = now == edited;
      if (!found) sio_snapshot_read(image.data(), (uint32_t)image.size());
    }
  }
  ASSERT_TRUE(found);
  NetplaySioDigestParts after;
  netplay_sio_digest_parts(&after);
  EXPECT_NE(after.tail, before.tail);
  EXPECT_EQ(after.regs, before.regs);
  EXPECT_EQ(after.pads, before.pads);
  EXPECT_EQ(after.memcard, before.memcard);
  EXPECT_EQ(after.pacing, before.pacing);
  EXPECT_EQ(netplay_sio_digest(), digest) << "the remainder is left out of the digest";
}

TEST(Digests, SerialPortTailIsOnlyInItsPart) {
  sm_boot();
  sm_run([](uint32_t frame) {
    if (frame < 30) return false;
    check_sio_tail();
    return true;
  });
}

}  // namespace
