// CD-ROM read stream: one sector per sector period once ReadN/ReadS has started, fetched
// through the disc reader and either delivered as data (the eight-slot sector ring, the
// data FIFO the guest and DMA channel 3 read, the data-ready interrupt, held while the
// guest has not acknowledged the previous one) or handed to the XA decoder.
#include <cstring>

#include "runtime/audio/spu.h"
#include "runtime/core/machine.h"
#include "runtime/core/timing.h"
#include "runtime/support/event_ring.h"
#include "runtime/devices/cdrom_debug.h"
#include "runtime/devices/cdrom_internal.h"
#include "runtime/devices/dma.h"
#include "runtime/disc/iso_functions.h"
#include "runtime/support/log.h"

// The sector-timing record of the held data-ready.
static uint64_t s_held_timing = CD_NO_TIMING;

// Reads past the end of the mounted image: a dump cut short shows no error of its own,
// the game just gets zeros (and often a black screen), so the first one is said aloud.
static uint64_t s_past_end_reads = 0;
static int32_t s_past_end_first = -1;

void cdrom_past_end_reset() {
  s_past_end_reads = 0;
  s_past_end_first = -1;
}

uint64_t cdrom_reads_past_end() { return s_past_end_reads; }
int32_t cdrom_first_read_past_end() { return s_past_end_first; }

static void note_unread_sector(int32_t lba) {
  const uint32_t count = iso_sector_count(g_cdrom_iso);
  if (lba < 0 || (uint32_t)lba < count) return;
  if (s_past_end_reads++ == 0) {
    s_past_end_first = lba;
    psx_log_err(
        "the drive was asked for sector %d, past the end of the disc image (%u sectors): the image is cut short, "
        "and what is missing reads as empty sectors\n",
        (int)lba, count);
  }
}

int32_t cdrom_read_lba() { return cd_msf_to_lba(g_cdrom.read_min, g_cdrom.read_sec, g_cdrom.read_sect); }

void cdrom_seek_read_position() {
  g_cdrom.read_min = g_cdrom.seek_min;
  g_cdrom.read_sec = g_cdrom.seek_sec;
  g_cdrom.read_sect = g_cdrom.seek_sect;
}

static void advance_read_position() {
  CdromState &c = g_cdrom;
  if (++c.read_sect < 75) return;
  c.read_sect = 0;
  if (++c.read_sec < 60) return;
  c.read_sec = 0;
  ++c.read_min;
}

static void drop_held_dataready() {
  g_cdrom.pending_dataready = 0;
  g_cdrom.pending_dataready_stat = 0;
  g_cdrom.pending_present_due = 0;
  s_held_timing = CD_NO_TIMING;
}

void cdrom_stop_read() {
  g_cdrom.reading = 0;
  g_cdrom.read_cmd = 0;
  g_cdrom.read_delay = 0;
  cdrom_timing_schedule(0);
  drop_held_dataready();
}

// --- the data FIFO

static bool fifo_holds(int bytes) {
  const CdromDataFifo &f = g_cdrom.fifo;
  return f.size > 0 && f.pos < f.size && f.pos + bytes <= f.size;
}

static bool slot_unconsumed(const CdromSlot &s) { return s.size > 0 && s.consumed < s.size; }

// Diagnostics: the host found the FIFO empty while a newer sector waited in the ring.
static void note_starvation() {
  if (g_cdrom.ring_read != g_cdrom.ring_write) ++g_cdrom.ring_starved;
}

void cdrom_load_data_fifo(int force) {
  CdromState &c = g_cdrom;
  if (!(c.request_reg & 0x80) || fifo_holds(1)) return;
  CdromSlot &slot = c.ring[c.ring_read];
  if (!force && !slot_unconsumed(slot)) return;
  std::memcpy(c.fifo.data, slot.data, sizeof c.fifo.data);
  c.fifo.size = slot.size;
  c.fifo.pos = 0;
  slot.consumed = slot.size;
}

uint8_t cdrom_data_fifo_read_byte() {
  CdromState &c = g_cdrom;
  if ((c.request_reg & 0x80) && fifo_holds(1)) return c.fifo.data[c.fifo.pos++];
  if (!fifo_holds(1)) note_starvation();
  return 0;
}

uint32_t cdrom_dma_read() {
  CdromState &c = g_cdrom;
  if (!(c.request_reg & 0x80) || !fifo_holds(4)) return 0;
  const uint8_t *p = c.fifo.data + c.fifo.pos;
  c.fifo.pos += 4;
  const uint32_t word = (uint32_t)p[0] | (uint32_t)p[1] << 8 | (uint32_t)p[2] << 16 | (uint32_t)p[3] << 24;
  if (cdrom_diag_trace_dma_words()) cdrom_trace(CD_TR_DMA_WORD, 0, (int32_t)word, 4);
  return word;
}

int cdrom_dma_ready() {
  if (!(g_cdrom.request_reg & 0x80)) return 0;
  // A running transfer takes the next sector as soon as the FIFO runs dry.
  if (dma_cdrom_transfer_active()) cdrom_load_data_fifo(0);
  if (fifo_holds(4)) return 1;
  note_starvation();
  return 0;
}

uint32_t cdrom_dma_sector_word_count() {
  const int32_t size = g_cdrom.fifo.size ? g_cdrom.fifo.size : (g_cdrom.mode_reg & CD_MODE_WHOLE_SECTOR) ? CD_SLOT_BYTES : CD_USER_BYTES;
  return ((uint32_t)size + 3) / 4;
}

// --- starting and pacing the stream

static void empty_fifo_and_ring() {
  CdromState &c = g_cdrom;
  c.fifo.size = c.fifo.pos = 0;
  for (CdromSlot &s : c.ring) s.size = s.consumed = 0;
  c.request_reg &= 0x7F;
  c.ring_read = c.ring_write = 0;
}

void cdrom_forget_sectors() {
  empty_fifo_and_ring();
  g_cdrom.last.lba = -1;
  g_cdrom.last.size = 0;
}

void cdrom_start_read_stream(uint8_t cmd) {
  CdromState &c = g_cdrom;
  cdrom_stop_audio();
  empty_fifo_and_ring();
  drop_held_dataready();
  if (c.mode_reg & CD_MODE_XA_ADPCM) {
    cdrom_xa_reset();
    spu_cd_audio_reset();
  }
  if (c.setloc_pending) {
    cdrom_seek_read_position();
    c.setloc_pending = 0;
  }
  c.read_cmd = cmd;
  int32_t delay = (c.mode_reg & CD_MODE_DOUBLE_SPEED) ? 2 * CD_SECTOR_PERIOD_2X : 2 * CD_SECTOR_PERIOD_1X;
  if (!c.xa_stream_active && !(c.mode_reg & (CD_MODE_XA_FILTER | CD_MODE_XA_ADPCM))) delay = cdrom_stream_delay(delay);
  c.read_delay = delay;
  cdrom_timing_schedule(psx_get_cycle_count() + (uint64_t)delay);
  event_ring_record_aux(PSX_EV_ENQ, CD_EV_READ_START, (uint32_t)delay);
  cdrom_diag_read_start(delay);
  c.reading = 1;
  c.stat_reg |= CD_STAT_READING;
}

// Puts a fetched sector into the next ring slot as the host will see it.
static void deliver_to_ring(int32_t lba, const uint8_t *raw, const uint8_t *user) {
  CdromState &c = g_cdrom;
  const int slot_index = (c.ring_write + 1) % CD_RING_SLOTS;
  CdromSlot &slot = c.ring[slot_index];
  if (slot_unconsumed(slot)) ++c.ring_dropped;
  std::memset(slot.data, 0, sizeof slot.data);
  if (!(c.mode_reg & CD_MODE_WHOLE_SECTOR)) {
    std::memcpy(slot.data, user, CD_USER_BYTES);
    slot.size = CD_USER_BYTES;
  } else if (raw) {
    std::memcpy(slot.data, raw + 12, CD_SLOT_BYTES);
    slot.size = CD_SLOT_BYTES;
  } else {
    // No raw sector: a header of the sector's address and mode 2, then the user data.
    int m, s, f;
    cd_lba_to_msf(lba, &m, &s, &f);
    slot.data[0] = cd_bcd(m);
    slot.data[1] = cd_bcd(s);
    slot.data[2] = cd_bcd(f);
    slot.data[3] = 2;
    std::memcpy(slot.data + 12, user, CD_USER_BYTES);
    slot.size = 12 + CD_USER_BYTES;
  }
  slot.consumed = 0;
  c.ring_write = slot_index;
  std::memcpy(c.last.buffer, slot.data, sizeof c.last.buffer);
  c.last.size = slot.size;
  cdrom_burst_note();
  cdrom_route_note_sector();
}

// Fetches the sector at the read position and decodes or delivers it; 1 when it went
// into the ring as data.
static int read_sector_at(int m, int s, int f) {
  CdromState &c = g_cdrom;
  const int32_t lba = cd_msf_to_lba(m, s, f);
  cdrom_trace(CD_TR_SECTOR, 0, lba, 0);
  if (c.fifo.size > 0 && c.fifo.pos < c.fifo.size) cdrom_trace(CD_TR_FIFO_UNREAD, 0, c.fifo.pos, 0);
  uint8_t raw[CD_RAW_BYTES];
  uint8_t user_copy[CD_USER_BYTES];
  const uint8_t *user = user_copy;
  bool have_raw = false;
  uint8_t mode = 0, sub[4] = {0, 0, 0, 0};
  if (g_cdrom_iso && iso_read_raw_sector(g_cdrom_iso, lba, raw, CD_RAW_BYTES)) {
    have_raw = true;
    mode = raw[15];
    // Mode 1 sectors carry no subheader: their user data start right after the header.
    user = raw + (mode == 1 ? 16 : 24);
    if (mode == 2) std::memcpy(sub, raw + 16, 4);
  } else if (!g_cdrom_iso || !iso_read_sector(g_cdrom_iso, lba, user_copy, CD_USER_BYTES)) {
    std::memset(user_copy, 0, sizeof user_copy);
    if (g_cdrom_iso) note_unread_sector(lba);
  }

  const uint8_t submode = sub[2];
  const bool realtime_audio = mode == 2 && (submode & (CD_SUBMODE_AUDIO | CD_SUBMODE_REALTIME)) ==
                                               (CD_SUBMODE_AUDIO | CD_SUBMODE_REALTIME);
  const bool filtering = c.mode_reg & CD_MODE_XA_FILTER;
  const bool in_filter = !filtering || (sub[0] == c.filter_file && sub[1] == c.filter_channel);
  const bool decoded = realtime_audio && (c.mode_reg & CD_MODE_XA_ADPCM) && !c.cd_muted && in_filter &&
                       cdrom_xa_play_sector(raw, lba);
  // Real-time audio under the filter never reaches the host, played or not.
  const bool delivered = !decoded && !(realtime_audio && filtering);
  if (realtime_audio && (c.mode_reg & CD_MODE_XA_ADPCM) && !in_filter)
    cdrom_trace(CD_TR_XA_FILTERED, 0, sub[0] << 16 | sub[1] << 8 | sub[3], 0);
  if (!delivered) cdrom_trace(CD_TR_NOT_DELIVERED, 0, sub[0] << 24 | sub[1] << 16 | sub[2] << 8 | sub[3], 0);

  if ((submode & (CD_SUBMODE_EOF | CD_SUBMODE_AUDIO)) == (CD_SUBMODE_EOF | CD_SUBMODE_AUDIO) && in_filter) {
    c.xa_data_end_pending = 1;
    if (c.mode_reg & CD_MODE_AUTOPAUSE) {
      c.reading = 0;
      drop_held_dataready();
    }
  }

  if (delivered) {
    deliver_to_ring(lba, have_raw ? raw : nullptr, user);
  } else {
    std::memcpy(c.last.buffer, user, CD_USER_BYTES);
    std::memset(c.last.buffer + CD_USER_BYTES, 0, sizeof c.last.buffer - CD_USER_BYTES);
    c.last.size = CD_USER_BYTES;
  }
  c.last.lba = lba;
  c.last.frame = (uint32_t)psx_machine_frame();
  c.last.mode = c.mode_reg;
  c.last.have_raw = have_raw;
  c.last.raw_mode = mode;
  c.last.xa_file = sub[0];
  c.last.xa_channel = sub[1];
  c.last.xa_submode = sub[2];
  c.last.xa_coding = sub[3];
  cdrom_diag_sector(lba, delivered ? c.last.buffer : user, c.last.size, delivered, decoded, realtime_audio);
  return delivered;
}

// Data-ready for the newest sector: [stat] INT1 with the FIFO loaded from it; `timing`
// is the sector's timing record.
static void signal_dataready(uint8_t stat, int32_t slot, uint64_t timing) {
  cdrom_respond(stat, 1);
  cdrom_timing_int1_set(timing);
  g_cdrom.ring_read = slot;
  cdrom_load_data_fifo(0);
  ++g_cdrom.dataready_fires;
}

void cdrom_deliver_held_dataready() {
  CdromState &c = g_cdrom;
  if (!c.pending_present_due || psx_get_cycle_count() < c.pending_present_due) return;
  c.pending_present_due = 0;
  if (!c.pending_dataready || c.irq_flag) return;
  const uint64_t timing = s_held_timing;
  c.pending_dataready = 0;
  s_held_timing = CD_NO_TIMING;
  signal_dataready(c.pending_dataready_stat, c.pending_dataready_slot, timing);
}

void cdrom_deliver_xa_data_end() {
  if (!g_cdrom.xa_data_end_pending || g_cdrom.irq_flag) return;
  g_cdrom.xa_data_end_pending = 0;
  cdrom_respond(g_cdrom.stat_reg, 4);
}

// A held data-ready replaced by the newer sector `lba` before it was released.
static void lose_held_dataready(int32_t lba) {
  ++g_cdrom.int1_lost;
  cdrom_timing_flag(s_held_timing, CDROM_TIMING_LOST);
  cdrom_trace(CD_TR_HELD_LOST, 0, lba, 0);
}

static int32_t minus_cycles(int32_t delay, uint32_t cycles) {
  const int64_t d = (int64_t)delay - cycles;
  return d < INT32_MIN ? INT32_MIN : (int32_t)d;
}

void cdrom_stream_advance(uint32_t cycles) {
  CdromState &c = g_cdrom;
  if (!c.reading || cdrom_consumer_hold(cycles)) return;
  c.read_delay = minus_cycles(c.read_delay, cycles);
  if (c.read_delay > 0) return;

  const bool unacknowledged = c.irq_flag != 0;
  const int32_t lba = cdrom_read_lba();
  const uint64_t timing = cdrom_timing_fire(lba);
  const int delivered = read_sector_at(c.read_min, c.read_sec, c.read_sect);
  advance_read_position();
  if (delivered) cdrom_timing_flag(timing, CDROM_TIMING_DATA);
  if (unacknowledged) {
    if (delivered && dma_cdrom_transfer_active()) {
      c.ring_read = c.ring_write;
      cdrom_load_data_fifo(0);
      cdrom_timing_flag(timing, CDROM_TIMING_DMA);
    } else if (delivered) {
      if (c.pending_dataready) lose_held_dataready(lba);
      c.pending_dataready = 1;
      c.pending_dataready_stat = c.stat_reg;
      c.pending_dataready_slot = c.ring_write;
      s_held_timing = timing;
      cdrom_timing_flag(timing, CDROM_TIMING_HELD);
      ++c.int1_pended;
    }
  } else if (c.xa_data_end_pending) {
    c.xa_data_end_pending = 0;
    cdrom_respond(c.stat_reg, 4);
  } else if (delivered) {
    // An older sector still held back would otherwise be signalled after this newer one.
    if (c.pending_dataready) {
      lose_held_dataready(lba);
      drop_held_dataready();
    }
    signal_dataready(c.stat_reg, c.ring_write, timing);
  }
  c.accel_block_accum = 0;

  int32_t period = (c.mode_reg & CD_MODE_DOUBLE_SPEED) ? CD_SECTOR_PERIOD_2X : CD_SECTOR_PERIOD_1X;
  if (!c.xa_stream_active && !(c.mode_reg & (CD_MODE_XA_FILTER | CD_MODE_XA_ADPCM))) period = cdrom_stream_delay(period);
  // Lateness is taken from the next period.
  const int64_t next = (int64_t)c.read_delay + period;
  c.read_delay = next == 0 || next > INT32_MAX ? period : (int32_t)next;
  cdrom_timing_schedule(c.reading ? psx_get_cycle_count() + (uint64_t)c.read_delay : 0);
}
