// CD-ROM diagnostics: the register and event trace, the command and sector histories,
// the sector-timing records with the statistics of a measurement window, the read
// bursts, the probes of armed delays and the development logs. Owns those rings; the
// drive's files feed them and the debug tools read them (cdrom_debug.h). Recording is a
// few stores into preallocated rings and never changes what the drive does.
#include <cstdio>
#include <cstring>

#include "runtime/core/interrupts.h"
#include "runtime/core/machine.h"
#include "runtime/core/memory.h"
#include "runtime/core/timing.h"
#include "runtime/devices/cdrom_debug.h"
#include "runtime/devices/cdrom_internal.h"
#include "runtime/platform/plat_clock.h"
#include "runtime/support/diag_stamp.h"
#include "runtime/support/json_writer.h"
#include "runtime/support/ring.h"
#include "runtime/support/psx_switch.h"

// Keeps what the drive reports about itself in five rings and turns the timing ring into
// statistics on request. A sector's timing starts with a due cycle from cdrom_timing_schedule or
// cdrom_timing_resync; cdrom_timing_fire opens the record and returns its number, under which
// later calls add flags and the cycles at which INT1 was set and raised. cdrom_timing_stats_json
// then sums the records since the last cdrom_timing_reset. The trace and the sector history record
// only while diag_armed holds; commands, bursts and timing are recorded regardless.
static PsxRing<CdromTraceRecord, CDROM_TRACE_RECORDS> s_trace;
static PsxRing<CdromCommandRecord, CDROM_COMMAND_RECORDS> s_commands;
static PsxRing<CdromSectorRecord, CDROM_SECTOR_RECORDS> s_sectors;
static PsxRing<CdromTimingRecord, CDROM_TIMING_RECORDS> s_timing;
static PsxRing<CdromReadBurst, CDROM_BURST_RECORDS> s_bursts;

// The sector timing: when the next sector is due, the record whose INT1 is set and not
// yet raised, and the measurement window.
static struct {
  // Zero means that no due cycle is known.
  uint64_t due;
  // Set to the marker explicitly, because 0 can be the number of a real record.
  uint64_t int1_record = CD_NO_TIMING;
  // The window is just a starting sequence number and cycle; records before it stay in the ring.
  uint64_t window_first, window_start_cycle;
  uint64_t stream_starts;
  uint64_t probe_count[CD_PROBE_COUNT], probe_cycles[CD_PROBE_COUNT];
} s_tm;

// Gives 0 for a missing or past deadline and stops at 0x7FFFFFFF, so callers can cast the result
// to a signed 32-bit value.
static uint32_t cycles_until(uint64_t due) {
  const uint64_t now = psx_get_cycle_count();
  if (!due || due <= now) return 0;
  return due - now > 0x7FFFFFFF ? 0x7FFFFFFFu : (uint32_t)(due - now);
}

// ---- trace and histories

void cdrom_trace(uint8_t kind, int32_t value, int32_t val, uint8_t width) {
  // Leaves before taking a slot, so the sequence numbers show no gap for the time recording was
  // off.
  if (!diag_armed()) return;
  const CdromState &c = g_cdrom;
  uint64_t seq;
  CdromTraceRecord &r = s_trace.push(&seq);
  r.seq = seq;
  r.value = value;
  r.val = val;
  r.func = memory_current_function();
  r.store_pc = g_debug_last_store_pc;
  r.frame = psx_machine_frame();
  r.istat = i_stat;
  r.kind = kind;
  r.width = width;
  r.index_reg = c.index_reg;
  r.status = c.stat_reg;
  r.irq_enable = c.irq_enable;
  r.irq_flag = c.irq_flag;
  r.param_count = (uint8_t)c.param_count;
  r.response_read = (uint8_t)c.response_read;
  r.response_count = (uint8_t)c.response_count;
  // True only while unread bytes remain; a FIFO read to its end counts as empty.
  r.fifo_nonempty = c.fifo.size > 0 && c.fifo.pos < c.fifo.size;
  r.request_reg = c.request_reg;
  r.mode_reg = c.mode_reg;
  r.pending_cmd = c.pending.cmd;
  r.pending_active = (uint8_t)c.pending.active;
  r.reading = (uint8_t)c.reading;
  r.read_cmd = c.read_cmd;
  r.fifo_pos = c.fifo.pos;
  r.fifo_size = c.fifo.size;
  r.pending_second_cycles = c.pending.active ? (int32_t)cycles_until(c.pending.due) : 0;
  r.read_delay = c.read_delay;
}

// Copies the drive's state as it is at the call, so the place of the call decides whether the
// record shows the state before or after the command.
void cdrom_record_command_history(uint8_t kind, uint8_t cmd, const uint8_t *params, int count) {
  const CdromState &c = g_cdrom;
  uint64_t seq;
  CdromCommandRecord &r = s_commands.push(&seq);
  // The slot may hold an older command; clearing it keeps bytes beyond the new parameter and
  // response counts at zero.
  r = {};
  r.seq = seq;
  r.cycle = psx_get_cycle_count();
  r.frame = psx_machine_frame();
  r.func = memory_current_function();
  r.store_pc = g_debug_last_store_pc;
  r.istat = i_stat;
  r.kind = kind;
  r.cmd = cmd;
  // Bounded to the 16-byte array before the copy: a count of 20 is stored as 16 and a negative one
  // as 0. With null params the count is kept and the bytes stay zero.
  r.param_count = (uint8_t)(count < 0 ? 0 : count > 16 ? 16 : count);
  if (params) std::memcpy(r.params, params, r.param_count);
  r.status = c.stat_reg;
  r.request_reg = c.request_reg;
  r.irq_enable = c.irq_enable;
  r.irq_flag = c.irq_flag;
  r.mode_reg = c.mode_reg;
  r.seek_minute = c.seek_min;
  r.seek_second = c.seek_sec;
  r.seek_sector = c.seek_sect;
  r.read_minute = (uint8_t)c.read_min;
  r.read_second = (uint8_t)c.read_sec;
  r.read_sector = (uint8_t)c.read_sect;
  r.read_cmd = c.read_cmd;
  r.reading = (uint8_t)c.reading;
  r.pending_cmd = c.pending.cmd;
  r.pending_active = (uint8_t)c.pending.active;
  r.queued_cmd = c.queued_cmd.cmd;
  r.queued_valid = (uint8_t)c.queued_cmd.valid;
  // Copied from the start of the response FIFO, whether or not the guest has already read some of
  // it.
  r.response_count = (uint8_t)(c.response_count > 16 ? 16 : c.response_count);
  std::memcpy(r.response, c.response_fifo, r.response_count);
}

// The mode and XA fields come from g_cdrom.last, so that must already describe this sector when
// the call is made.
void cdrom_diag_sector(int32_t lba, const uint8_t *data, int32_t size, bool delivered, bool decoded, bool realtime) {
  if (!diag_armed()) return;
  const CdromLastSector &l = g_cdrom.last;
  uint64_t seq;
  CdromSectorRecord &r = s_sectors.push(&seq);
  r.seq = seq;
  r.lba = lba;
  r.size = size;
  r.frame = psx_machine_frame();
  r.mode = l.mode;
  r.raw_available = l.have_raw;
  r.raw_mode = l.raw_mode;
  r.xa_file = l.xa_file;
  r.xa_channel = l.xa_channel;
  r.xa_submode = l.xa_submode;
  r.xa_coding = l.xa_coding;
  r.delivered = delivered;
  r.xa_decoded = decoded;
  r.realtime_audio = realtime;
  r.captured = CDROM_SECTOR_CAPTURE;
  // The copy has a fixed length whatever size says, so data must point to at least
  // CDROM_SECTOR_CAPTURE readable bytes.
  std::memcpy(r.data, data, CDROM_SECTOR_CAPTURE);
}

// The timing ring and the measurement window are not touched, so a drive reset does not end a
// measurement.
void cdrom_diag_reset() {
  // Readers go by the counts, so the histories are emptied without rewriting their 6 MiB
  // of slots at every reset (the explicit clears below do zero them).
  s_trace.forget();
  s_commands.forget();
  s_sectors.forget();
  // A drive just reset has not been loading.
  s_bursts.clear();
}

int cdrom_diag_trace_dma_words() {
  // The switch is looked up at the first call only; a later change has no effect.
  static const int on = psx_switch_on(PSX_SW_CD_DMA_TRACE);
  return on;
}

// The total is also the number the next record will get, so the newest one is at total - 1, modulo
// the ring size.
uint64_t cdrom_debug_get_trace(const CdromTraceRecord **ring) {
  if (ring) *ring = s_trace.slots;
  return s_trace.total();
}

uint64_t cdrom_debug_get_command_history(const CdromCommandRecord **ring) {
  if (ring) *ring = s_commands.slots;
  return s_commands.total();
}

uint64_t cdrom_debug_get_sector_history(const CdromSectorRecord **ring) {
  if (ring) *ring = s_sectors.slots;
  return s_sectors.total();
}

void cdrom_debug_clear_trace() { s_trace.clear(); }
void cdrom_debug_clear_command_history() { s_commands.clear(); }
void cdrom_debug_clear_sector_history() { s_sectors.clear(); }

uint32_t cdrom_debug_copy_last_sector(uint32_t off, uint32_t len, uint8_t *dst, CdromLastSectorInfo *info) {
  const CdromState &c = g_cdrom;
  // Filled before the checks below, so the caller gets the description even when no bytes are
  // copied.
  if (info) {
    *info = {};
    info->fifo_nonempty = c.fifo.size > 0 && c.fifo.pos < c.fifo.size;
    info->fifo_pos = c.fifo.pos;
    info->fifo_size = c.fifo.size;
    info->last_lba = c.last.lba;
    info->last_size = c.last.size;
    info->last_frame = c.last.frame;
    info->last_mode = c.last.mode;
    info->raw_available = c.last.have_raw;
  }
  // A negative size becomes 0 here instead of a huge unsigned value.
  const uint32_t size = c.last.size > 0 ? (uint32_t)c.last.size : 0;
  if (!dst || !size || off >= size) return 0;
  // With a size of 2048, an offset of 2000 and a length of 100, 48 bytes are copied. The
  // subtraction cannot wrap because off is below size by now.
  const uint32_t n = len < size - off ? len : size - off;
  std::memcpy(dst, c.last.buffer + off, n);
  return n;
}

// ---- read bursts

void cdrom_burst_note() {
  const uint32_t frame = psx_machine_frame();
  const uint64_t tick = plat_monotonic_ns() / 1000000;
  uint32_t rate;
  int32_t divisor;
  cdrom_burst_pace(&rate, &divisor);
  // Extends the newest burst while it is recent. Rate and divisor are overwritten each time, so a
  // burst shows the pace of its latest sector.
  if (cdrom_burst_recent()) {
    CdromReadBurst &b = s_bursts.at(s_bursts.total() - 1);
    b.last_frame = frame;
    b.last_tick = tick;
    ++b.sectors;
    b.rate = rate;
    b.divisor = divisor;
    return;
  }
  // The values follow the field order of CdromReadBurst, so a change there must be repeated here.
  s_bursts.push() = {frame, frame, tick, tick, 1, rate, divisor};
}

int cdrom_burst_recent() {
  if (!s_bursts.total()) return 0;
  // After a last sector in frame 100, frame 130 still belongs to the burst and frame 131 does not.
  // The sum is made in 64 bits so that it cannot wrap at the top of the frame counter.
  return (uint64_t)s_bursts.at(s_bursts.total() - 1).last_frame + 30 >= psx_machine_frame();
}

uint32_t cdrom_get_bursts(CdromReadBurst *out, uint32_t n) {
  if (!out) return 0;
  const uint64_t total = s_bursts.total();
  uint32_t copied = 0;
  // seq runs one above the record it reads, which lets the loop reach record 0 without an unsigned
  // wrap. It stops at the first record the ring no longer holds.
  for (uint64_t seq = total; seq > 0 && copied < n && s_bursts.holds(seq - 1); --seq) out[copied++] = s_bursts.at(seq - 1);
  return copied;
}

uint64_t cdrom_get_burst_total() { return s_bursts.total(); }
uint64_t cdrom_get_dataready_fires() { return g_cdrom.dataready_fires; }

// ---- sector timing

void cdrom_timing_schedule(uint64_t due) { s_tm.due = due; }

// Derives the due cycle from the remaining read delay, for use when the cycle counter or the drive
// state has been replaced. Without a running countdown it becomes 0.
void cdrom_timing_resync() {
  const CdromState &c = g_cdrom;
  s_tm.due = c.reading && c.read_delay > 0 ? psx_get_cycle_count() + (uint64_t)c.read_delay : 0;
}

// Opens the record and returns the number that the caller passes to the flag and INT1 calls. The
// due cycle is left set, so it has to be scheduled anew for the next sector.
uint64_t cdrom_timing_fire(int32_t lba) {
  const uint64_t now = psx_get_cycle_count();
  uint64_t seq;
  CdromTimingRecord &r = s_timing.push(&seq);
  r = {};
  r.seq = seq;
  // A sector without a due cycle takes its own fire cycle and so counts as exactly on time.
  r.due = s_tm.due ? s_tm.due : now;
  r.fire = now;
  r.frame = psx_machine_frame();
  r.lba = lba;
  return seq;
}

void cdrom_timing_flag(uint64_t seq, uint8_t flags) {
  // A number whose record has been overwritten is ignored, so a sector held for long cannot mark a
  // newer one.
  if (seq != CD_NO_TIMING && s_timing.holds(seq)) s_timing.at(seq).flags |= flags;
}

void cdrom_timing_int1_set(uint64_t seq) {
  // Cleared before the check, so an INT1 without a record cannot pass its exposure time to an
  // earlier sector.
  s_tm.int1_record = CD_NO_TIMING;
  if (seq == CD_NO_TIMING || !s_timing.holds(seq)) return;
  CdromTimingRecord &r = s_timing.at(seq);
  r.flags |= CDROM_TIMING_ARMED;
  r.armed = psx_get_cycle_count();
  s_tm.int1_record = seq;
}

void cdrom_timing_irq_raised(uint8_t irq) {
  const uint64_t seq = s_tm.int1_record;
  // Any raised interrupt uses up the remembered record, but only INT1 stamps it.
  s_tm.int1_record = CD_NO_TIMING;
  if (irq != 1 || seq == CD_NO_TIMING || !s_timing.holds(seq)) return;
  CdromTimingRecord &r = s_timing.at(seq);
  r.flags |= CDROM_TIMING_EXPOSED;
  r.exposed = psx_get_cycle_count();
}

void cdrom_probe_note(CdProbe probe, int32_t delay) {
  ++s_tm.probe_count[probe];
  // A delay of zero or less is still counted but adds no cycles; cast directly, a negative one
  // would add an enormous number.
  s_tm.probe_cycles[probe] += delay > 0 ? (uint64_t)delay : 0;
}

// Counts the start twice over, as a stream start and as a probe with its delay; the log line below
// appears only with the switch on.
void cdrom_diag_read_start(int32_t delay) {
  ++s_tm.stream_starts;
  cdrom_probe_note(CD_PROBE_READ_START, delay);
  static const int bisect = psx_switch_on(PSX_SW_RB_CD_BISECT);
  if (!bisect) return;
  const CdromState &c = g_cdrom;
  std::fprintf(stderr,
               "psxvarn: rb cd-bisect ReadN-arm cyc=%llu csv=%u rd0=%d mode=%02x div=%d cmd=%02x lba=%d "
               "seek=%02d:%02d:%02d irq_f=%02x present_d=%d\n",
               (unsigned long long)psx_get_cycle_count(), interrupts_get_cycles_since_vblank(), delay, c.mode_reg,
               c.disc_speed_divisor, c.read_cmd, cdrom_read_lba(), c.seek_min, c.seek_sec, c.seek_sect, c.irq_flag,
               (int)cycles_until(c.irq_present_due));
  std::fflush(stderr);
}

// The due cycle and the remembered INT1 record survive, so a sector under way across the reset is
// still timed correctly.
void cdrom_timing_reset() {
  s_tm.window_first = s_timing.total();
  s_tm.window_start_cycle = psx_get_cycle_count();
  s_tm.stream_starts = 0;
  for (int p = 0; p < CD_PROBE_COUNT; ++p) s_tm.probe_count[p] = s_tm.probe_cycles[p] = 0;
}

uint64_t cdrom_timing_total() { return s_timing.total(); }

int cdrom_timing_record(uint64_t seq, CdromTimingRecord *out) {
  if (!out) return 0;
  // Fails for a number that is not in the ring, whether already overwritten or not yet issued.
  return s_timing.get(seq, out) ? 1 : 0;
}

// Sums over the window's kept data-sector records.
struct TimingStats {
  // records counts every countdown in the window, dropped those no longer in the ring, and
  // data_sectors the kept ones that delivered data; the sums below cover only the last group.
  uint64_t records, dropped, data_sectors;
  uint64_t exact, early, late, late_sum, late_max, late_bins[5];
  uint64_t armed, arm_sum, arm_max;
  uint64_t exposed, exposure_sum, exposure_max, exposure_over;
  uint64_t pended, lost, dma_refills;
  uint64_t min_due, max_fire;
};

static void add_record(TimingStats &t, const CdromTimingRecord &r) {
  ++t.data_sectors;
  // Early sectors stay out of the lateness sums, where the unsigned difference would wrap.
  if (r.fire < r.due) {
    ++t.early;
  } else {
    const uint64_t late = r.fire - r.due;
    late ? ++t.late : ++t.exact;
    t.late_sum += late;
    if (late > t.late_max) t.late_max = late;
    // The bins are exact, up to 64, up to 1024, up to 5000 and above: 500 cycles late falls into
    // bin 2 and 6000 into bin 4.
    ++t.late_bins[late == 0 ? 0 : late <= 64 ? 1 : late <= 1024 ? 2 : late <= 5000 ? 3 : 4];
  }
  if (r.flags & CDROM_TIMING_ARMED) {
    const uint64_t d = r.armed - r.fire;
    ++t.armed;
    t.arm_sum += d;
    if (d > t.arm_max) t.arm_max = d;
  }
  if (r.flags & CDROM_TIMING_EXPOSED) {
    // Measured from the end of the countdown, not from the setting of INT1, so it includes any
    // time the interrupt was held back.
    const uint64_t d = r.exposed - r.fire;
    ++t.exposed;
    t.exposure_sum += d;
    if (d > t.exposure_max) t.exposure_max = d;
    // The limit is the single-speed period whatever speed the drive is running at.
    if (d > (uint64_t)CD_SECTOR_PERIOD_1X) ++t.exposure_over;
  }
  if (r.flags & CDROM_TIMING_HELD) ++t.pended;
  if (r.flags & CDROM_TIMING_LOST) ++t.lost;
  if (r.flags & CDROM_TIMING_DMA) ++t.dma_refills;
  // The first record must set the minimum, since the zero that t starts with would otherwise never
  // be replaced.
  if (t.data_sectors == 1 || r.due < t.min_due) t.min_due = r.due;
  if (r.fire > t.max_fire) t.max_fire = r.fire;
}

static uint64_t average(uint64_t sum, uint64_t n) { return n ? sum / n : 0; }

void cdrom_timing_stats_json(char *buf, int size) {
  if (!buf || size < 1) return;
  TimingStats t = {};
  const uint64_t total = s_timing.total();
  t.records = total - s_tm.window_first;
  t.dropped = t.records >= CDROM_TIMING_RECORDS ? t.records - CDROM_TIMING_RECORDS : 0;
  // With window_first at 1000 and a total of 6000 there are 5000 records; 904 are dropped and the
  // sum starts at 1904.
  const uint64_t first = total - (t.records < CDROM_TIMING_RECORDS ? t.records : CDROM_TIMING_RECORDS);
  for (uint64_t seq = first; seq < total; ++seq) {
    const CdromTimingRecord &r = s_timing.at(seq);
    // Records that delivered no data are skipped here, though they remain in the records count.
    if (s_timing.holds(seq) && r.seq == seq && (r.flags & CDROM_TIMING_DATA)) add_record(t, r);
  }
  // Runs from the earliest due cycle to the latest fire cycle, and is 0 when no data sector was
  // kept.
  const uint64_t span = t.data_sectors && t.max_fire > t.min_due ? t.max_fire - t.min_due : 0;
  uint64_t latency = 0;
  for (int p = 0; p < CD_PROBE_COUNT; ++p) latency += s_tm.probe_cycles[p];
  using ull = unsigned long long;
  PsxJsonWriter w(buf, (size_t)size);
  w.add("\"stream_starts\":%llu,\"records\":%llu,\"dropped\":%llu,\"data_sectors\":%llu,", (ull)s_tm.stream_starts,
        (ull)t.records, (ull)t.dropped, (ull)t.data_sectors);
  // The average is taken over the late sectors alone; exact ones do not lower it.
  w.add("\"schedule_exact\":%llu,\"schedule_early\":%llu,\"schedule_late\":%llu,\"late_cycles_avg\":%llu,"
        "\"late_cycles_max\":%llu,",
        (ull)t.exact, (ull)t.early, (ull)t.late, (ull)average(t.late_sum, t.late), (ull)t.late_max);
  w.add("\"late_bins\":[%llu,%llu,%llu,%llu,%llu],", (ull)t.late_bins[0], (ull)t.late_bins[1], (ull)t.late_bins[2],
        (ull)t.late_bins[3], (ull)t.late_bins[4]);
  w.add("\"irq_armed\":%llu,\"arm_delay_avg\":%llu,\"arm_delay_max\":%llu,", (ull)t.armed,
        (ull)average(t.arm_sum, t.armed), (ull)t.arm_max);
  w.add("\"intc_exposed\":%llu,\"exposure_delay_avg\":%llu,\"exposure_delay_max\":%llu,"
        "\"exposure_over_1x_sector\":%llu,",
        (ull)t.exposed, (ull)average(t.exposure_sum, t.exposed), (ull)t.exposure_max, (ull)t.exposure_over);
  w.add("\"pended\":%llu,\"lost\":%llu,\"dma_refills\":%llu,\"data_span_cycles\":%llu,\"window_cycles\":%llu,",
        (ull)t.pended, (ull)t.lost, (ull)t.dma_refills, (ull)span, (ull)(psx_get_cycle_count() - s_tm.window_start_cycle));
  // Indexed by CdProbe, so the names must stay in the order of its enumerators.
  static const char *const kProbeNames[CD_PROBE_COUNT] = {"read_start", "pause", "seek", "motor", "stop"};
  for (int p = 0; p < CD_PROBE_COUNT; ++p)
    w.add("\"%s_count\":%llu,\"%s_cycles\":%llu,", kProbeNames[p], (ull)s_tm.probe_count[p], kProbeNames[p],
          (ull)s_tm.probe_cycles[p]);
  // The only member group without a trailing comma, so it must remain last for the caller's braces
  // to close valid JSON.
  w.add("\"latency_upper_cycles\":%llu", (ull)latency);
}
