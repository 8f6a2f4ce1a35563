// Determinism digests (see netplay_digests.h).
#include "runtime/state/netplay_digests.h"

#include <cstdio>
#include <cstring>
#include <initializer_list>
#include <new>
#include <vector>

#include "runtime/audio/spu.h"
#include "runtime/core/dirty_ram_tracking.h"
#include "runtime/core/device.h"
#include "runtime/core/interrupts.h"
#include "runtime/core/memory.h"
#include "runtime/core/timing.h"
#include "runtime/devices/sio.h"
#include "runtime/devices/timers.h"
#include "runtime/gpu/gpu.h"
#include "runtime/support/crc32.h"
#include "runtime/support/log.h"
#include "runtime/support/psx_switch.h"

namespace {

// Scratch buffers: grown as snapshots need, never shrunk, reused every frame.
std::vector<uint8_t> s_cdrom_buf, s_gpu_buf, s_sio_buf, s_sio_parts_buf, s_shared_buf;
bool s_regs_only_announced = false;

// Grows `buf` to `size`; false when memory runs out.
bool grow(std::vector<uint8_t> &buf, uint32_t size) {
  // The buffer may be longer than the image and still hold older bytes past it, so callers must
  // hash the size they were told, never buf.size().
  if (buf.size() >= size) return true;
  try {
    buf.resize(size);
  } catch (const std::bad_alloc &) {
    return false;
  }
  return true;
}

// Writes the named device's snapshot into `buf`; its size, 0 when there is none.
uint32_t snapshot_into(const char *device, std::vector<uint8_t> &buf) {
  // An unknown device, a missing callback, an empty image and a failed allocation all give 0, and
  // device_digest passes that 0 on as its digest. Two runs that both lack a device therefore
  // compare equal.
  const PsxDevice *d = psx_device_find(device);
  if (!d || !d->snapshot_bytes || !d->snapshot_write) return 0;
  const uint32_t size = d->snapshot_bytes();
  if (size == 0 || !grow(buf, size)) return 0;
  d->snapshot_write(buf.data());
  return size;
}

uint32_t device_digest(const char *device, std::vector<uint8_t> &buf) {
  const uint32_t size = snapshot_into(device, buf);
  return size ? crc32_compute(buf.data(), size) : 0;
}

// The order of the parts counts, and so does a part that is 0, since it still feeds four bytes.
// Splitting each word by shifts keeps the result independent of the host's byte order: 0x11223344
// goes in as 44 33 22 11.
uint32_t composite(std::initializer_list<uint32_t> parts) {
  uint32_t crc = 0xFFFFFFFFu;
  for (uint32_t p : parts) {
    const uint8_t le[4] = {(uint8_t)p, (uint8_t)(p >> 8), (uint8_t)(p >> 16), (uint8_t)(p >> 24)};
    crc = crc32_update(crc, le, 4);
  }
  return ~crc;
}

// A CRC run over little-endian words.
struct Run {
  uint32_t crc = 0xFFFFFFFFu;
  void bytes(const void *p, uint64_t n) { crc = crc32_update(crc, p, n); }
  void u16(uint16_t v) {
    const uint8_t le[2] = {(uint8_t)v, (uint8_t)(v >> 8)};
    bytes(le, 2);
  }
  void u32(uint32_t v) {
    const uint8_t le[4] = {(uint8_t)v, (uint8_t)(v >> 8), (uint8_t)(v >> 16), (uint8_t)(v >> 24)};
    bytes(le, 4);
  }
  void u64(uint64_t v) {
    u32((uint32_t)v);
    u32((uint32_t)(v >> 32));
  }
  // Does not change the running value. A run that was fed nothing gives 0.
  uint32_t done() const { return ~crc; }
};

bool spu_regs_only() {
  // Only the exact text "1" turns this on. Runs to be compared need the same setting, because it
  // changes what the SPU digest covers.
  const char *v = psx_switch_text(PSX_SW_RB_SPU_DIG_REGS_ONLY);
  if (!v || std::strcmp(v, "1") != 0) return false;
  if (!s_regs_only_announced) {
    s_regs_only_announced = true;
    std::fprintf(stderr, PSX_LOG_PREFIX
                 "rb SPU digest REGS-ONLY (PSX_RB_SPU_DIG_REGS_ONLY=1 \xE2\x80\x94 skip SPU RAM in spu/aux)\n");
    std::fflush(stderr);
  }
  return true;
}

}  // namespace

uint32_t netplay_cdrom_digest() { return device_digest("cdrom", s_cdrom_buf); }
// This digest and the two below can share one buffer because device_digest has finished hashing
// before it returns. No caller may keep the buffer's content across another digest call.
uint32_t netplay_spu_regs_digest() { return device_digest("spu", s_shared_buf); }
uint32_t netplay_mdec_digest() { return device_digest("mdec", s_shared_buf); }
uint32_t netplay_dma_digest() { return device_digest("dma", s_shared_buf); }

uint32_t netplay_av_digest() {
  Run run;
  // Tells a machine with neither a GPU image nor video memory, which gives 0, from one where at
  // least one of them was hashed.
  bool any = false;
  const PsxDevice *gpu = psx_device_find("gpu");
  const uint32_t size = gpu && gpu->snapshot_bytes ? gpu->snapshot_bytes() : 0;
  if (size) {
    if (!grow(s_gpu_buf, size)) return 0;
    gpu->snapshot_write(s_gpu_buf.data());
    // The image ends with the 24-bit display's presentation bookkeeping, which follows
    // the host's presents, not the game.
    if (size >= 12) std::memset(s_gpu_buf.data() + size - 12, 0, 12);
    run.bytes(s_gpu_buf.data(), size);
    any = true;
  }
  if (const uint16_t *vram = gpu_vram_for_read()) {
    // Video memory is 1024 by 512 pixels of 16 bits, 1,048,576 bytes, hashed as it lies in memory.
    run.bytes(vram, 1024 * 512 * 2);
    any = true;
  }
  return any ? run.done() : 0;
}

uint32_t netplay_spu_digest() {
  const uint32_t regs = netplay_spu_regs_digest();
  Run run;
  // The register digest goes in as one word, ahead of the RAM. With the registers-only switch on,
  // the result is the CRC of those four bytes, so it is not the same number as
  // netplay_spu_regs_digest.
  run.u32(regs);
  if (!spu_regs_only()) {
    const uint8_t *ram = spu_get_ram_ptr();
    if (ram && spu_get_ram_bytes()) run.bytes(ram, spu_get_ram_bytes());
  }
  return run.done();
}

uint32_t netplay_aux_digest() {
  const uint32_t spu = netplay_spu_digest();
  return composite({spu, netplay_mdec_digest()});
}

uint32_t netplay_spad_digest() {
  const uint8_t *spad = memory_get_scratchpad_ptr();
  return spad ? crc32_compute(spad, 1024) : 0;
}

uint32_t netplay_sio_digest() {
  const uint32_t size = snapshot_into("sio", s_sio_buf);
  if (!size) return 0;
  SioSnapshotSections ends{};
  sio_snapshot_section_ends(&ends);
  // The trailing remainder (pending interrupt details, rumble and wheel state) follows
  // the host's devices; leave it out when the sections are consistent.
  if (ends.end[4] == size && ends.end[3] <= size) return crc32_compute(s_sio_buf.data(), ends.end[3]);
  // The section ends did not fit this image, so a fresh image is hashed whole, including the part
  // that follows the host's devices.
  const uint32_t again = snapshot_into("sio", s_shared_buf);
  return again ? crc32_compute(s_shared_buf.data(), again) : 0;
}

uint32_t netplay_sio_digest_parts(NetplaySioDigestParts *out) {
  // With a null `out` the call is a size query. With a record it returns 0 whether or not it
  // succeeded, and a failure shows only as five zero parts.
  if (!out) {
    const PsxDevice *d = psx_device_find("sio");
    return d && d->snapshot_bytes ? d->snapshot_bytes() : 0;
  }
  *out = NetplaySioDigestParts{};
  const uint32_t size = snapshot_into("sio", s_sio_parts_buf);
  if (!size) return 0;
  SioSnapshotSections e{};
  sio_snapshot_section_ends(&e);
  // The ends must rise and the last must equal the image size. Otherwise the unsigned subtractions
  // below could wrap and hash far beyond the buffer.
  if (e.end[4] != size || e.end[0] > e.end[1] || e.end[1] > e.end[2] || e.end[2] > e.end[3] || e.end[3] > size) {
    return 0;
  }
  const uint8_t *b = s_sio_parts_buf.data();
  // Each section runs from the previous end to its own. With ends 10, 30, 50, 60 and 64, `pads`
  // covers bytes 10 to 29 and `tail` bytes 60 to 63.
  out->regs = crc32_compute(b, e.end[0]);
  out->pads = crc32_compute(b + e.end[0], e.end[1] - e.end[0]);
  out->memcard = crc32_compute(b + e.end[1], e.end[2] - e.end[1]);
  out->pacing = crc32_compute(b + e.end[2], e.end[3] - e.end[2]);
  out->tail = crc32_compute(b + e.end[3], size - e.end[3]);
  return 0;
}

void netplay_core_digest_parts(const CPUState *cpu, NetplayCoreDigestParts *out) {
  NetplayCoreDigestParts parts{};
  // Without a CPU every part stays 0, even those that do not need it, such as RAM and the timers.
  if (cpu) {
    Run c;
    for (uint32_t r : cpu->gpr) c.u32(r);
    // Of the cop0 registers only 12, 13 and 14 (SR, CAUSE and EPC) take part. A difference in
    // another one does not show in this digest.
    for (uint32_t v : {cpu->pc, cpu->hi, cpu->lo, cpu->cop0[12], cpu->cop0[13], cpu->cop0[14]}) c.u32(v);
    for (uint32_t r : cpu->gte_data) c.u32(r);
    for (uint32_t r : cpu->gte_ctrl) c.u32(r);
    parts.cpu = c.done();

    Run k;
    k.u64(psx_cycle_count);
    k.u32(i_stat);
    k.u32(i_mask);
    k.u32(interrupts_get_cycles_since_vblank());
    for (uint32_t tag : g_psx_icache_tv) k.u32(tag);
    parts.clk = k.done();

    uint16_t counters[3], targets[3];
    uint32_t modes[3], toggles[3], fractions[3];
    timers_get_snapshot(counters, modes, targets, toggles, fractions);
    Run t;
    // Counters and targets go in as two bytes each and the rest as four, 48 bytes for the three
    // timers. Changing a width or the order changes every timer digest, so earlier recorded values
    // would no longer match.
    for (uint16_t v : counters) t.u16(v);
    for (uint32_t v : modes) t.u32(v);
    for (uint16_t v : targets) t.u16(v);
    for (uint32_t v : toggles) t.u32(v);
    for (uint32_t v : fractions) t.u32(v);
    parts.tim = t.done();

    // Without a RAM pointer the part stays 0 and still counts as a word in the composite.
    if (const uint8_t *ram = memory_get_ram_ptr()) parts.ram = crc32_compute(ram, memory_get_ram_bytes());
    const uint32_t words = dirty_ram_get_bitmap_word_count();
    if (words) {
      Run d;
      for (uint32_t i = 0; i < words; i++) d.u32(dirty_ram_get_bitmap_word(i));
      parts.dirty = d.done();
    }
    // No title profile supplies a digest of its own in this system: `title` stays 0
    // and the core composite has the five machine parts.
    parts.core = composite({parts.cpu, parts.clk, parts.tim, parts.ram, parts.dirty});
  }
  if (out) *out = parts;
}

uint32_t netplay_core_digest(const CPUState *cpu) {
  NetplayCoreDigestParts parts;
  netplay_core_digest_parts(cpu, &parts);
  return parts.core;
}

uint32_t netplay_baseline_ext_digest() {
  const uint32_t aux = netplay_aux_digest();
  const uint32_t cdrom = netplay_cdrom_digest();
  const uint32_t spad = netplay_spad_digest();
  const uint32_t dma = netplay_dma_digest();
  return composite({aux, cdrom, spad, dma, netplay_sio_digest()});
}

uint32_t netplay_master_digest(const CPUState *cpu) {
  if (!cpu) return 0;
  const uint32_t core = netplay_core_digest(cpu);
  // Covers the core parts and the CD-ROM only. A difference confined to the GPU, SPU, MDEC, DMA,
  // scratchpad or serial port does not show here; netplay_baseline_ext_digest covers those except
  // the GPU.
  return composite({core, netplay_cdrom_digest()});
}
