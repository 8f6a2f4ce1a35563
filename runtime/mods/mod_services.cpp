// Guest calls, RAM loads, VRAM uploads and the sound services for plugins. A guest call keeps the caller's
// register window intact (only v0 comes back); an uncharged call also keeps its timing
// fields, so a call that stays within its budget leaves no trace in guest time.
#include "runtime/mods/mod_services.h"

#include <cstring>

#include "psx_cpu.h"
#include "runtime/core/dispatch.h"
#include "runtime/core/interrupts.h"
#include "runtime/core/memory.h"
#include "runtime/core/timing.h"
#include "runtime/devices/dma.h"
#include "runtime/gpu/gpu.h"
#include "runtime/mods/mod_hooks.h"
#include "runtime/mods/mod_runtime.h"
#include "runtime/mods/spu_banks.h"

namespace {

// The last address of the uncached KSEG1 segment; what lies above it is KSEG2, which does not
// mirror main RAM.
constexpr uint32_t kLastMappedAddress = 0xBFFFFFFF;
// Strips the segment bits, so 0x80010000 and 0xA0010000 both become physical 0x00010000.
constexpr uint32_t kPhysicalMask = 0x1FFFFFFF;

// The registers a guest call may change and the caller must find as they were.
struct CallWindow {
  // Memory and the rest of CPUState are not part of the window, so what the guest function changes
  // there stays changed.
  uint32_t gpr[32], pc, hi, lo;
};

struct TimingFields {
  uint64_t hilo_ready_cycle, gte_ready_cycle;
  // Both copies below take their size from this load_slack, so it must match the array in
  // CPUState.
  uint8_t load_slack[33], load_slack_reg, load_last_reg, load_pending_reg;
  uint32_t load_pending_latency;
};

// Forms a pair with restore_timing: a field added to one must be added to the other, or an
// uncharged call leaves a trace in it.
TimingFields timing_of(const CPUState &c) {
  TimingFields t;
  t.hilo_ready_cycle = c.hilo_ready_cycle;
  t.gte_ready_cycle = c.gte_ready_cycle;
  std::memcpy(t.load_slack, c.load_slack, sizeof t.load_slack);
  t.load_slack_reg = c.load_slack_reg;
  t.load_last_reg = c.load_last_reg;
  t.load_pending_reg = c.load_pending_reg;
  t.load_pending_latency = c.load_pending_latency;
  return t;
}

void restore_timing(CPUState &c, const TimingFields &t) {
  c.hilo_ready_cycle = t.hilo_ready_cycle;
  c.gte_ready_cycle = t.gte_ready_cycle;
  std::memcpy(c.load_slack, t.load_slack, sizeof t.load_slack);
  c.load_slack_reg = t.load_slack_reg;
  c.load_last_reg = t.load_last_reg;
  c.load_pending_reg = t.load_pending_reg;
  c.load_pending_latency = t.load_pending_latency;
}

// A main-RAM range of `length` bytes at guest `address`.
bool in_main_ram(uint32_t address, uint64_t length) {
  if (address > kLastMappedAddress) return false;
  const uint32_t physical = address & kPhysicalMask;
  // Compares against the room left instead of adding, so a huge length cannot wrap around. With 2
  // MB of RAM, physical 0x1FFFFC leaves 4 bytes: length 4 passes and length 8 fails.
  return physical < memory_get_ram_bytes() && length <= memory_get_ram_bytes() - physical;
}

}  // namespace

extern "C" uint32_t psx_mod_call_guest(CPUState *cpu, uint32_t function, uint32_t return_address, uint32_t a0,
                                       uint32_t a1, uint32_t a2, uint32_t a3) {
  // The refusal returns 0, which a caller cannot tell from a guest function that returned 0.
  if (!cpu || psx_mod_host_output_scope()) return 0;
  CallWindow saved;
  std::memcpy(saved.gpr, cpu->gpr, sizeof saved.gpr);
  saved.pc = cpu->pc;
  saved.hi = cpu->hi;
  saved.lo = cpu->lo;
  // The MIPS calling convention: registers 4 to 7 carry the first four arguments and 31 the return
  // address. The stack pointer is not moved, so the function runs on the caller's stack.
  cpu->gpr[4] = a0;
  cpu->gpr[5] = a1;
  cpu->gpr[6] = a2;
  cpu->gpr[7] = a3;
  cpu->gpr[31] = return_address;
  psx_snapshot_host_call_begin();
  psx_dispatch_call(cpu, function, return_address);
  // v0 has to be read before the saved registers are copied back over it.
  const uint32_t result = cpu->gpr[2];
  std::memcpy(cpu->gpr, saved.gpr, sizeof saved.gpr);
  cpu->pc = saved.pc;
  cpu->hi = saved.hi;
  cpu->lo = saved.lo;
  // Closes the bracket opened before the dispatch, once the caller's registers are back. A return
  // added in between would leave it open.
  psx_snapshot_host_call_end();
  return result;
}

extern "C" uint32_t psx_mod_call_guest_uncharged_counted(CPUState *cpu, uint32_t function, uint32_t return_address,
                                                         uint32_t a0, uint32_t a1, uint32_t a2, uint32_t a3,
                                                         uint32_t budget, int *charged, uint64_t *counted) {
  if (charged) *charged = 0;
  if (counted) *counted = 0;
  if (!cpu || psx_mod_host_output_scope()) return 0;
  // Taken before the call, since the guest code changes these fields as it runs.
  const TimingFields timing = timing_of(*cpu);
  PsxCycleWindowRecord window{};
  // If no window was opened, the call still runs, but the function returns with both outputs at 0
  // and must not end a window it does not own.
  const bool own = psx_cycle_uncharged_begin(&window, budget) != 0;
  const uint32_t result = psx_mod_call_guest(cpu, function, return_address, a0, a1, a2, a3);
  if (!own) return result;
  // Read while the window is still open, before the end call below closes it.
  if (counted) *counted = psx_cycle_uncharged_counted();
  // A nonzero result means the call stayed uncharged, so its timing fields are undone too.
  // Otherwise they stay as the call left them, in step with the time charged, and the caller is
  // told through charged.
  if (psx_cycle_uncharged_end(&window)) {
    restore_timing(*cpu, timing);
  } else if (charged) {
    *charged = 1;
  }
  return result;
}

extern "C" uint32_t psx_mod_call_guest_uncharged(CPUState *cpu, uint32_t function, uint32_t return_address,
                                                 uint32_t a0, uint32_t a1, uint32_t a2, uint32_t a3, uint32_t budget,
                                                 int *charged) {
  return psx_mod_call_guest_uncharged_counted(cpu, function, return_address, a0, a1, a2, a3, budget, charged,
                                              nullptr);
}

extern "C" int psx_mod_host_write_ram(uint32_t address, const void *data, uint32_t length) {
  // Null data is accepted for a zero length. The whole range is checked first, so a refused write
  // changes nothing.
  if (psx_mod_host_output_scope() || (!data && length) || !in_main_ram(address, length)) return 0;
  const uint8_t *bytes = static_cast<const uint8_t *>(data);
  uint32_t i = 0;
  // Single bytes up to a word boundary, then whole words, then the remaining bytes. For address
  // 0x80010003 and length 6 that is one byte, one word at 0x80010004 and one byte at 0x80010008.
  for (; i < length && ((address + i) & 3); i++) psx_host_write_byte(address + i, bytes[i]);
  for (; i + 4 <= length; i += 4) {
    uint32_t word;
    // memcpy because the plugin's data need not be aligned for a word read.
    std::memcpy(&word, bytes + i, 4);
    psx_host_write_word(address + i, word);
  }
  for (; i < length; i++) psx_host_write_byte(address + i, bytes[i]);
  return 1;
}

extern "C" int psx_mod_psyq_load_image(uint32_t x, uint32_t y, uint32_t width, uint32_t height, uint32_t address) {
  if (psx_mod_host_output_scope() || (address & 3) || x >= 1024 || width < 1 || width > 1024 || y >= 512 ||
      height < 1 || height > 512)
    return 0;
  // Two 16-bit pixels fill a word and an odd count rounds up: 3 by 3 is 9 pixels, so 5 words or 20
  // bytes of RAM are needed.
  const uint32_t words = (width * height + 1) / 2;
  if (!in_main_ram(address, (uint64_t)words * 4)) return 0;
  gpu_set_gp0_source(address);
  gpu_write_gp1(0x04000000);  // DMA direction off
  gpu_write_gp0(0x01000000);  // clear the texture cache
  gpu_write_gp0(0xA0000000);  // copy rectangle to VRAM
  gpu_write_gp0(x | y << 16);
  gpu_write_gp0(width | height << 16);
  for (uint32_t i = 0; i < words; i++) {
    // Set again for every word, so that each GP0 write is tied to the address its data came from.
    gpu_set_gp0_source(address + i * 4);
    gpu_write_gp0(psx_mod_read_word(address + i * 4));
  }
  // 6 by 5 is 30 pixels and leaves the direction off; 31 pixels or more switch it on.
  if (width * height > 30) gpu_write_gp1(0x04000002);  // DMA direction CPU to GP0
  return 1;
}

extern "C" int psx_mod_dma_write_ram(uint32_t address, const void *data, uint32_t length, int32_t source_lba) {
  if (psx_mod_host_output_scope()) return 0;
  // The range is not checked here; dma_host_cdrom_write decides, and its answer is reduced to 1 or
  // 0.
  return dma_host_cdrom_write(address, data, length, source_lba) ? 1 : 0;
}

extern "C" int psx_mod_spu_sample_bank(uint32_t bank, const void *data, uint32_t length) {
  return psx_mod_host_output_scope() ? 0 : spu_register_sample_bank(bank, static_cast<const uint8_t *>(data), length);
}
extern "C" int psx_mod_spu_bind_voice_bank(uint32_t voice, uint32_t bank) {
  return psx_mod_host_output_scope() ? 0 : spu_bind_next_voice_bank(voice, bank);
}
extern "C" int psx_mod_spu_private_voice_play(uint32_t voice, uint32_t bank, const uint16_t *registers, uint32_t mode) {
  // A null register block is refused here, before the sound code is called.
  return psx_mod_host_output_scope() || !registers ? 0 : spu_private_voice_play(voice, bank, registers, mode);
}
extern "C" void psx_mod_spu_private_voice_stop(uint32_t mask) {
  if (!psx_mod_host_output_scope()) spu_private_voice_stop(mask);
}
extern "C" int psx_mod_spu_private_voice_volume(uint32_t voice, uint16_t left, uint16_t right) {
  return psx_mod_host_output_scope() ? 0 : spu_private_voice_volume(voice, left, right);
}
// Has no scope test, unlike the calls above, so it also answers while the host output scope is
// active.
extern "C" uint32_t psx_mod_spu_private_voice_active() { return spu_private_voice_active(); }

extern "C" int psx_mod_spu_upload(uint32_t spu_address, uint32_t address, uint32_t length, int stop) {
  constexpr uint32_t kTransferAddress = 0x1F801DA6, kControl = 0x1F801DAA, kTransferMode = 0x30;
  if (psx_mod_host_output_scope() || (address & 3) || (spu_address & 7) || spu_address > 0x7FFFF || (length & 3) ||
      length > 0x80000 || !in_main_ram(address, length))
    return 0;
  // The register counts in units of 8 bytes, hence the alignment test above: address 0x1000 is
  // written as 0x200.
  spu_write(kTransferAddress, spu_address / 8);
  const uint32_t control = spu_read(kControl);
  // Replaces just the two transfer mode bits and keeps the others: 0xC010 becomes 0xC020.
  spu_write(kControl, (control & ~kTransferMode) | 0x20);  // DMA write
  for (uint32_t i = 0; i < length; i += 4) spu_dma_write(psx_mod_read_word(address + i));
  // Reads the register afresh and clears the mode bits, which stops the transfer. With stop at 0
  // the SPU is left in DMA write mode.
  if (stop) spu_write(kControl, spu_read(kControl) & ~kTransferMode);
  return 1;
}
