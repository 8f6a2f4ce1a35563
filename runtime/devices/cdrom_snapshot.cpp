// CD-ROM snapshot image: one field walk in three forms, the 4,935-byte base form, the
// base with the sector-ring extension "CDF2" (23,739 bytes) and the full form with the
// "CDF3" extension (23,744 bytes), which the writer always produces. Due times travel as
// distances from the current cycle. The base form's reserved bytes carry the CD audio
// volume matrices under the mark "CDV1" (zero in images that lack them), so a load plays
// the disc's audio at the volumes the guest set. An image is decoded into a copy of the
// drive's record and checked whole before it becomes live.
#include <cstring>
#include <initializer_list>

#include "runtime/core/timing.h"
#include "runtime/devices/cdrom_internal.h"
#include "runtime/support/log.h"
#include "runtime/support/snap_io.h"

static constexpr uint32_t kBaseBytes = 4935, kRingBytes = 23739, kFullBytes = 23744;
static constexpr uint32_t kMagicRing = 0x32464443, kMagicFull = 0x33464443, kMagicVolumes = 0x31564443;
enum CdromSnapForm { CD_FORM_BASE = 0, CD_FORM_RING = 1, CD_FORM_FULL = 2 };

// The image's fields that are not the record's own: distances, marks, the speed settings
// and what the reader ignores.
struct CdromSnapExtras {
  uint32_t irq_present_in = 0;  // cycles until the line may be raised; 0 none or passed
  uint32_t fifo_nonempty = 0;   // written, ignored on reading
  uint32_t volumes_mark = 0;
  uint32_t reserved = 0;
  uint32_t last_frame = 0;  // written as 0
  int32_t game_divisor = 1, instant_rate = 32;
  uint32_t pending_in = 0;  // cycles until the second response; 0 when not active
  uint32_t ring_mark = kMagicRing;
  uint32_t held_presentation = 0;  // 0 none, 1 due, else cycles until due + 1
  uint32_t full_mark = kMagicFull;
  uint8_t setloc_pending = 0;
};

// The whole image in order; `form` says how far.
template <class Io, class S, class X>
static void cdrom_snap_emit(Io &io, S &c, X &x, int form) {
  io.field(c.index_reg);
  io.field(c.stat_reg);
  io.field(c.request_reg);
  io.field(c.irq_enable);
  io.field(c.irq_flag);
  io.field(c.intc_request_latched);
  io.field(c.irq_generation);
  io.field(c.intc_latched_generation);
  io.field(x.irq_present_in);
  io.array(c.param_fifo);
  io.field(c.param_count);
  io.array(c.response_fifo);
  io.field(c.response_read);
  io.field(c.response_count);
  io.array(c.fifo.data);
  io.field(c.fifo.pos);
  io.field(x.fifo_nonempty);
  io.field(c.fifo.size);
  io.array(c.last.buffer);
  io.field(c.last.lba);
  io.field(c.last.size);
  io.field(x.volumes_mark);
  io.array(c.decode_vol);
  io.array(c.pending_vol);
  io.field(x.reserved);
  io.field(x.last_frame);
  io.field(c.last.mode);
  io.field(c.last.have_raw);
  io.field(c.last.raw_mode);
  io.field(c.last.xa_file);
  io.field(c.last.xa_channel);
  io.field(c.last.xa_submode);
  io.field(c.last.xa_coding);
  io.field(c.seek_min);
  io.field(c.seek_sec);
  io.field(c.seek_sect);
  io.field(c.setloc_lba);
  io.field(c.setloc_seek_far);
  io.field(c.reading);
  io.field(c.read_min);
  io.field(c.read_sec);
  io.field(c.read_sect);
  io.field(c.mode_reg);
  io.field(c.read_cmd);
  io.field(c.read_delay);
  io.field(c.filter_file);
  io.field(c.filter_channel);
  io.field(c.cd_muted);
  io.field(c.cdda_playing);
  io.field(c.cdda_track);
  io.field(c.cdda_lba);
  io.field(c.cdda_delay);
  io.field(c.cdda_data_end_pending);
  io.field(c.xa_data_end_pending);
  io.field(c.cdda_sectors_played);
  io.array(c.xa_hist_l);
  io.array(c.xa_hist_r);
  io.field(c.xa_stream_file);
  io.field(c.xa_stream_channel);
  io.field(c.xa_stream_coding);
  io.field(c.xa_stream_active);
  io.field(c.disc_speed_divisor);
  io.field(x.game_divisor);
  io.field(x.instant_rate);
  io.field(c.pending.cmd);
  io.field(c.pending.active);
  io.field(x.pending_in);
  io.field(c.pending.second);
  io.field(c.queued_cmd.cmd);
  io.array(c.queued_cmd.params);
  io.field(c.queued_cmd.len);
  io.field(c.queued_cmd.valid);
  io.field(c.pending_dataready);
  io.field(c.pending_dataready_stat);
  if (form < CD_FORM_RING) return;
  io.field(x.ring_mark);
  io.field(c.ring_read);
  io.field(c.ring_write);
  io.field(c.pending_dataready_slot);
  io.field(x.held_presentation);
  for (auto &slot : c.ring) {
    io.array(slot.data);
    io.field(slot.consumed);
    io.field(slot.size);
  }
  if (form < CD_FORM_FULL) return;
  io.field(x.full_mark);
  io.field(x.setloc_pending);
}

// ---- Writing ----

static uint32_t cycles_until(uint64_t due, uint64_t now) {
  if (!due || due <= now) return 0;
  return due - now > 0x7FFFFFFF ? 0x7FFFFFFFu : (uint32_t)(due - now);
}

static CdromSnapExtras extras_of(const CdromState &c) {
  const uint64_t now = psx_get_cycle_count();
  CdromSnapExtras x;
  x.irq_present_in = cycles_until(c.irq_present_due, now);
  x.fifo_nonempty = c.fifo.size > 0 && c.fifo.pos < c.fifo.size;
  x.volumes_mark = kMagicVolumes;
  x.game_divisor = cdrom_game_speed();
  x.instant_rate = cdrom_get_instant_rate();
  x.pending_in = c.pending.active ? cycles_until(c.pending.due, now) : 0;
  if (c.pending_present_due) {
    const uint64_t until = c.pending_present_due > now ? c.pending_present_due - now : 0;
    x.held_presentation = until >= 0x7FFFFFFF ? 0x80000000u : (uint32_t)until + 1;
  }
  x.setloc_pending = (uint8_t)c.setloc_pending;
  return x;
}

uint32_t cdrom_snapshot_bytes() {
  SnapCursor cursor;
  CdromSnapExtras x;
  cdrom_snap_emit(cursor, static_cast<const CdromState &>(g_cdrom), x, CD_FORM_FULL);
  return cursor.count;
}

void cdrom_snapshot_write(uint8_t *buf) {
  if (!buf) return;
  SnapCursor cursor(buf, kFullBytes);
  const CdromSnapExtras x = extras_of(g_cdrom);
  cdrom_snap_emit(cursor, static_cast<const CdromState &>(g_cdrom), x, CD_FORM_FULL);
}

// ---- Reading ----

static const char *slot_problem(const CdromSlot &s) {
  if ((uint32_t)s.size > CD_SLOT_BYTES) return "sector ring slot larger than a sector";
  if (s.consumed < 0 || s.consumed > s.size) return "sector ring slot consumed past its size";
  return nullptr;
}

// What in a decoded image the drive could not run with, or null.
static const char *cdrom_state_problem(const CdromState &c, const CdromSnapExtras &x, int form) {
  if (form >= CD_FORM_RING) {
    if (x.ring_mark != kMagicRing) return "sector-ring extension without its mark";
    if ((uint32_t)c.ring_read > 7 || (uint32_t)c.ring_write > 7 || (uint32_t)c.pending_dataready_slot > 7)
      return "sector ring index beyond the ring";
    if (x.held_presentation > CD_HELD_DATAREADY_DELAY + 1) return "held data-ready later than its delay";
    for (const CdromSlot &s : c.ring)
      if (const char *why = slot_problem(s)) return why;
  }
  if (form >= CD_FORM_FULL) {
    if (x.full_mark != kMagicFull) return "last extension without its mark";
    if (x.setloc_pending > 1) return "Setloc flag other than 0 or 1";
  }
  if (x.volumes_mark != kMagicVolumes) {
    const bool empty = x.volumes_mark == 0 && x.reserved == 0 && !std::memcmp(c.decode_vol, "\0\0\0\0", 4) &&
                       !std::memcmp(c.pending_vol, "\0\0\0\0", 4);
    if (!empty) return "reserved bytes that are neither zero nor the volume matrices";
  } else if (x.reserved != 0) {
    return "reserved bytes after the volume matrices";
  }
  if (c.index_reg > 3) return "register index beyond 3";
  if ((uint32_t)c.param_count > CD_FIFO_BYTES || (uint32_t)c.response_read > CD_FIFO_BYTES ||
      (uint32_t)c.response_count > CD_FIFO_BYTES || (uint32_t)c.queued_cmd.len > CD_FIFO_BYTES)
    return "FIFO count beyond the FIFO";
  const int32_t flags[] = {c.intc_request_latched,  c.setloc_seek_far,     c.reading,          c.cdda_playing,
                           c.cdda_data_end_pending, c.xa_data_end_pending, c.xa_stream_active, c.pending.active,
                           c.pending.second,        c.queued_cmd.valid,    c.pending_dataready};
  for (int32_t f : flags)
    if (f < 0 || f > 1) return "flag other than 0 or 1";
  if ((uint32_t)c.last.size > CD_SLOT_BYTES) return "last sector larger than a sector";
  if ((uint32_t)c.read_min > 0xFF || (uint32_t)c.read_sec > 59 || (uint32_t)c.read_sect > 74)
    return "read position beyond minutes, seconds and sectors";
  if (c.cdda_track < 0 || c.cdda_track > 99 || c.cdda_lba < -150 || c.cdda_lba > 0x800000)
    return "audio play position beyond any disc";
  for (int32_t h : {c.xa_hist_l[0], c.xa_hist_l[1], c.xa_hist_r[0], c.xa_hist_r[1]})
    if (h < -32768 || h > 32767) return "XA decoder history beyond 16 bits";
  if ((uint32_t)c.disc_speed_divisor > 64 || (uint32_t)x.game_divisor > 64) return "unknown disc speed";
  if (x.instant_rate < 1 || x.instant_rate > 4096) return "instant rate outside 1-4096";
  return nullptr;
}

// Decodes an image of any accepted form over a copy of the live record and applies the
// rules for what it lacks; 1 with `c` ready to become live, else 0 with the reason.
static int cdrom_snapshot_decode(const uint8_t *data, uint32_t size, CdromState *c, CdromSnapExtras *x,
                                 const char **why) {
  *why = nullptr;
  const int form = size == kBaseBytes ? CD_FORM_BASE : size == kRingBytes ? CD_FORM_RING : CD_FORM_FULL;
  if (!data || (size != kBaseBytes && size != kRingBytes && size != kFullBytes)) {
    *why = data ? "unknown image size" : "no image";
    return 0;
  }
  SnapReader r(data, size);
  cdrom_snap_emit(r, *c, *x, form);
  if (!r.short_read) *why = cdrom_state_problem(*c, *x, form);
  if (*why) return 0;

  if ((uint32_t)c->fifo.size > CD_SLOT_BYTES) c->fifo.size = 0;
  if (c->fifo.pos < 0 || c->fifo.pos > c->fifo.size) c->fifo.pos = 0;
  if (form == CD_FORM_BASE) {
    // An older image kept one sector: the FIFO's, in slot 0.
    for (CdromSlot &s : c->ring) s.size = s.consumed = 0;
    std::memcpy(c->ring[0].data, c->fifo.data, sizeof c->ring[0].data);
    c->ring[0].size = c->fifo.size;
    c->ring[0].consumed = c->fifo.pos;
    c->ring_read = c->ring_write = c->pending_dataready_slot = 0;
    x->held_presentation = 0;
  }
  c->setloc_pending = form == CD_FORM_FULL ? x->setloc_pending : 0;
  if (x->volumes_mark != kMagicVolumes) {
    std::memcpy(c->decode_vol, g_cdrom.decode_vol, sizeof c->decode_vol);
    std::memcpy(c->pending_vol, g_cdrom.pending_vol, sizeof c->pending_vol);
  }

  const uint64_t now = psx_get_cycle_count();
  c->irq_present_due = x->irq_present_in ? now + x->irq_present_in : 0;
  c->pending.due = c->pending.active ? now + x->pending_in : 0;
  c->pending_present_due = x->held_presentation ? now + x->held_presentation - 1 : 0;
  // The lid: a state taken with the lid open opens it again for the full two seconds.
  c->lid = {};
  c->lid_irq_pending = 0;
  if (g_cdrom_iso && (c->stat_reg & (CD_STAT_LID_OPEN | CD_STAT_ERROR)) == (CD_STAT_LID_OPEN | CD_STAT_ERROR))
    c->lid = {now + CD_LID_CLOSE_DELAY, 1, 1};
  else if (g_cdrom_iso && (c->stat_reg & CD_STAT_LID_OPEN))
    c->lid.latch = 1;
  return 1;
}

int cdrom_snapshot_validate(const uint8_t *data, uint32_t size) {
  CdromState c = g_cdrom;
  CdromSnapExtras x;
  const char *why;
  return cdrom_snapshot_decode(data, size, &c, &x, &why);
}

int cdrom_snapshot_read(const uint8_t *data, uint32_t size) {
  CdromState c = g_cdrom;
  CdromSnapExtras x;
  const char *why;
  if (!cdrom_snapshot_decode(data, size, &c, &x, &why)) {
    psx_log_err("CD-ROM state refused (%u bytes): %s\n", size, why);
    return 0;
  }
  g_cdrom = c;
  cdrom_timing_resync();
  cdrom_set_game_speed(x.game_divisor);
  cdrom_set_instant_rate(x.instant_rate);
  return 1;
}
