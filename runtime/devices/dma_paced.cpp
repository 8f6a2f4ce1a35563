// Transfers paced against their device: MDEC input and output move words only while the
// MDEC takes or gives them, the CD-ROM channel only while the data FIFO holds data, one
// word per granted cycle (14 per word for MDEC output). Also the host-side CD-style RAM
// write used by mods and the log that ties CD-ROM transfers to disc sectors.
#include <cstring>

#include "runtime/core/dirty_ram_tracking.h"
#include "runtime/core/dirty_ram_dispatch.h"
#include "runtime/core/memory.h"
#include "runtime/devices/cdrom.h"
#include "runtime/devices/dma_debug.h"
#include "runtime/devices/dma_internal.h"
#include "runtime/devices/mdec.h"

// The RAM size, read on hot paths: the reference is fetched once.
static const uint32_t &s_ram_bytes = memory_get_ram_bytes();

// Length is in bytes and address is a RAM offset, while the transfer records count words.
struct CdDmaLogEntry {
  uint32_t sector, address, length;
};
// Entries are stored at a 16-bit head that wraps from 65535 to 0 with no bounds check, and read
// back at index modulo DMA_CD_LOG_ENTRIES. The two agree only while the table size matches the
// head's range.
static CdDmaLogEntry cd_dma_log[DMA_CD_LOG_ENTRIES];
static uint16_t cd_dma_log_head;
static uint32_t cd_dma_log_total;

static void cd_dma_log_append(uint32_t sector, uint32_t address, uint32_t length) {
  cd_dma_log[cd_dma_log_head++] = {sector, address, length};
  ++cd_dma_log_total;
}

uint32_t dma_cd_log_total() { return cd_dma_log_total; }

// Indexes count appends since the start, so only the newest DMA_CD_LOG_ENTRIES of them can be
// read. For an index too old or not yet written, only the sector is set, to 0xFFFFFFFF; address
// and length keep the caller's values. Each out pointer may be null.
void dma_cd_log_entry(uint32_t index, uint32_t *sector, uint32_t *address, uint32_t *length) {
  bool live = index < cd_dma_log_total && cd_dma_log_total - index <= DMA_CD_LOG_ENTRIES;
  if (!live) {
    if (sector) *sector = 0xFFFFFFFF;
    return;
  }
  const CdDmaLogEntry &e = cd_dma_log[index % DMA_CD_LOG_ENTRIES];
  if (sector) *sector = e.sector;
  if (address) *address = e.address;
  if (length) *length = e.length;
}

static DmaCaptureHooks s_capture = {};

// The hook table is copied, so the caller's struct need not outlive the call. Null removes every
// hook.
void dma_set_capture_hooks(const DmaCaptureHooks *hooks) { s_capture = hooks ? *hooks : DmaCaptureHooks{}; }

// Before a transfer overwrites RAM: the capture keeps what it knows of the code there
// first, then what the interpreter knew it ran there no longer holds.
static void capture_before(uint32_t offset, uint32_t length) {
  if (s_capture.before_dma) s_capture.before_dma(offset, length);
  dirty_ram_exec_bitmaps_clear_range(offset, length);
}

static void capture_after(uint32_t offset, uint32_t length) {
  // The hook gets a pointer into live RAM, so this has to run after the last word is written.
  if (s_capture.on_dma) s_capture.on_dma(offset, length, memory_get_ram_ptr() + offset);
}

// Pins cycle credit at the maximum instead of wrapping: 0xFFFFFFF0 plus 0x20 would otherwise leave
// only 0x10.
static uint32_t saturating_add(uint32_t a, uint32_t b) { return a > 0xFFFFFFFF - b ? 0xFFFFFFFF : a + b; }

// Start must lie inside RAM or the room underflows. The product is 64-bit because 0x40000000 words
// would wrap to 0 bytes. With 0x40 bytes left in RAM, 0x100 words give 0x40, not 0x400.
static uint32_t bytes_to_ram_end(uint32_t start, uint32_t total_words) {
  uint64_t bytes = (uint64_t)total_words * 4;
  uint32_t room = s_ram_bytes - start;
  return bytes < room ? (uint32_t)bytes : room;
}

void dma_finish_async_mdec_transfer(int ch, uint32_t end_address, uint32_t total) {
  if (ch == DMA_MDEC_IN)
    mdec_debug_dma_in_end(end_address, total);
  else
    mdec_debug_dma_out_end(end_address, total);
  // Both records are emptied before completion is raised, so nothing the completion sets up gets
  // wiped here.
  g_dma.mdec_async[ch] = {};
  g_dma.delayed_complete[ch] = {};
  dma_complete_transfer(ch);
}

// Incrementing input hands contiguous RAM to the MDEC, one call per run of words up to the
// end of RAM; returns the words taken.
static uint32_t mdec_in_bulk(DmaAsyncTransfer &t, uint32_t *position, uint32_t allowed) {
  uint8_t *ram = memory_get_ram_ptr();
  uint32_t moved = 0;
  while (t.remaining && mdec_dma_write_ready()) {
    uint32_t n = t.remaining;
    if (allowed - moved < n) n = allowed - moved;
    // With 16 words remaining, 10 allowed and 4 before the end of RAM, the first call offers 4
    // words and the next, from the wrapped position, at most 6.
    uint32_t to_end = (s_ram_bytes - *position) / 4;
    if (to_end < n) n = to_end;
    uint32_t took = mdec_dma_write_words(reinterpret_cast<const uint32_t *>(ram + *position), n);
    if (took > n) took = n;
    moved += took;
    t.remaining -= took;
    *position = dma_ram_address(*position + 4 * took);
    // A call that takes nothing ends the loop, which could otherwise spin while the MDEC still
    // reports ready.
    if (took == 0 || t.remaining == 0 || moved == allowed) break;
  }
  return moved;
}

// Readiness is asked before every word, so the loop can stop short of the allowance. The caller
// charges only for the count returned.
static uint32_t mdec_word_by_word(int ch, DmaAsyncTransfer &t, uint32_t *position, uint32_t allowed, uint32_t chcr) {
  uint32_t moved = 0;
  while (t.remaining && moved < allowed) {
    if (ch == DMA_MDEC_OUT) {
      if (!mdec_dma_read_ready()) break;
      memory_set_dma_madr(*position);
      psx_write_word(*position, mdec_dma_read_word());
    } else {
      if (!mdec_dma_write_ready()) break;
      mdec_dma_write_word(psx_read_word(*position));
    }
    ++moved;
    --t.remaining;
    *position = dma_next_address(*position, chcr);
  }
  return moved;
}

void dma_advance_mdec_channel(int ch, uint32_t cycles) {
  DmaAsyncTransfer &t = g_dma.mdec_async[ch];
  DmaChannelRegs &r = g_dma.channels[ch];
  if (!t.active || !dma_channel_running(ch)) return;
  uint32_t position = dma_ram_address(r.madr);
  bool from_ram = r.chcr & CHCR_FROM_RAM;
  // Input must read from RAM and output must not, so the two tests have to agree.
  if ((ch == DMA_MDEC_IN) != from_ram) {  // the wrong direction for this channel ends it
    dma_finish_async_mdec_transfer(ch, position, t.total);
    return;
  }
  if (!(ch == DMA_MDEC_IN ? mdec_dma_write_ready() : mdec_dma_read_ready())) return;  // no cycles accrue
  t.accumulated = saturating_add(t.accumulated, cycles);
  const uint32_t cost = dma_paced_cycles_per_word(ch);
  // At 14 cycles per word, 30 cycles of credit allow 2 words; 28 are charged below and 2 carry
  // over to the next call.
  uint32_t allowed = t.accumulated / cost;
  if (allowed == 0) return;
  uint32_t moved;
  if (ch == DMA_MDEC_IN && !(r.chcr & CHCR_DECREMENT)) {
    moved = mdec_in_bulk(t, &position, allowed);
  } else if (ch == DMA_MDEC_OUT) {
    DmaContextScope context(DMA_MDEC_OUT, position, r.bcr);
    moved = mdec_word_by_word(ch, t, &position, allowed, r.chcr);
  } else {
    moved = mdec_word_by_word(ch, t, &position, allowed, r.chcr);
  }
  t.accumulated -= moved * cost;
  // Credit left when the device stalls midway is capped, so a long wait can't turn into an
  // unlimited burst later.
  if (t.accumulated > dma_paced_credit_cap(t, ch)) t.accumulated = dma_paced_credit_cap(t, ch);
  // The address is stored before finishing, so the register already shows the end position when
  // completion is raised.
  r.madr = position;
  if (t.remaining == 0) dma_finish_async_mdec_transfer(ch, position, t.total);
}

void dma_cdrom_advance(uint32_t cycles) {
  DmaAsyncTransfer &t = g_dma.cdrom_async;
  DmaChannelRegs &r = g_dma.channels[DMA_CDROM];
  if (!t.active || !dma_channel_running(DMA_CDROM) || (r.chcr & CHCR_FROM_RAM) || !cdrom_dma_ready()) return;
  t.accumulated = saturating_add(t.accumulated, cycles);
  // For this channel last_word holds the transfer's start address. It stays fixed while madr
  // advances, and the capture and log ranges below are built from it.
  uint32_t start = t.last_word;
  bool captured = !dma_in_capture_exempt_window(start);
  // Remaining equals total only until the first word moves, so the capture sees the old RAM
  // contents before any are overwritten.
  if (t.remaining == t.total && captured) capture_before(start, bytes_to_ram_end(start, t.total));

  uint32_t position = dma_ram_address(r.madr);
  uint32_t moved = 0;
  {
    DmaContextScope context(DMA_CDROM, position, r.bcr);
    // A word costs one cycle here, so the credit is compared with the word count directly. The
    // FIFO is checked again for each word because every read may empty it.
    while (t.remaining && moved < t.accumulated && cdrom_dma_ready()) {
      uint32_t word = cdrom_dma_read();
      memory_set_dma_madr(position);
      psx_write_word(position, word);
      dma_cd_history_word(word);
      dirty_ram_mark_executable_range(position, 4);
      --t.remaining;
      ++moved;
      position = dma_next_address(position, r.chcr);
    }
  }
  t.accumulated -= moved;
  if (t.accumulated > dma_paced_credit_cap(t, DMA_CDROM)) t.accumulated = dma_paced_credit_cap(t, DMA_CDROM);
  r.madr = position;
  if (t.remaining) return;

  dma_cd_history_close(1);
  // The range runs upward from the start address, which describes the written bytes only when the
  // channel increments; decrementing transfers are neither logged nor reported.
  if (t.total && !(r.chcr & CHCR_DECREMENT) && captured) {
    uint32_t length = bytes_to_ram_end(start, t.total);
    int32_t lba = cdrom_get_setloc_lba();
    // A negative LBA skips only the log entry; the capture hook still runs.
    if (lba >= 0) cd_dma_log_append((uint32_t)lba, start, length);
    capture_after(start, length);
  }
  t = {};
  g_dma.delayed_complete[DMA_CDROM] = {};
  dma_complete_transfer(DMA_CDROM);
}

// Writes the whole block at once, without pacing or channel registers, but with the same capture,
// logging and executable marking as a paced transfer. Returns 1 on success and 0 if refused, in
// which case RAM is untouched.
int dma_host_cdrom_write(uint32_t address, const void *data, uint32_t length, int32_t sector) {
  if ((address & 3) || (length & 3)) return 0;
  if (!data && length) return 0;
  uint32_t position = dma_ram_address(address);
  // An empty write succeeds without side effects if its address is in RAM, even with null data.
  if (length == 0) return position < s_ram_bytes;
  // Comparing against the room left avoids the overflow that position plus length could produce.
  // Blocks crossing the end of RAM are refused, not wrapped.
  if (position >= s_ram_bytes || length > s_ram_bytes - position) return 0;

  DmaContextScope context(DMA_CDROM, position, length / 4);
  bool captured = !dma_in_capture_exempt_window(position);
  if (captured) capture_before(position, length);
  const uint8_t *bytes = static_cast<const uint8_t *>(data);
  for (uint32_t offset = 0; offset < length; offset += 4) {
    uint32_t word;
    // The host buffer may have any alignment, so each word is copied out rather than read through
    // a cast pointer.
    std::memcpy(&word, bytes + offset, 4);
    memory_set_dma_madr(position + offset);
    psx_write_word(position + offset, word);
  }
  dirty_ram_mark_executable_range(position, length);
  if (captured) {
    if (sector >= 0) cd_dma_log_append((uint32_t)sector, position, length);
    capture_after(position, length);
  }
  return 1;
}
