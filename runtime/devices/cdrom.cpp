// CD-ROM controller: the four byte registers, the parameter and response FIFOs, the status
// byte, the command set with its first and second responses, the delayed interrupt line,
// the command queue, the lid, reset and the scheduler's entry points. Owns g_cdrom and the
// open disc reader; the read stream is cdrom_stream.cpp, disc audio cdrom_audio.cpp, the
// snapshot cdrom_snapshot.cpp.
#include "runtime/devices/cdrom.h"

#include <cstring>

#include "runtime/audio/spu.h"
#include "runtime/core/device.h"
#include "runtime/core/interrupts.h"
#include "runtime/core/machine.h"
#include "runtime/core/timing.h"
#include "runtime/core/vsync_hle.h"
#include "runtime/support/event_ring.h"
#include "runtime/devices/cdrom_debug.h"
#include "runtime/devices/cdrom_internal.h"
#include "runtime/disc/iso_functions.h"

// Emulates the drive as a state machine around one shared state, driven from two sides: the game's
// register accesses and the scheduler's cdrom_advance. A command byte runs at once, or waits in a
// single slot while an interrupt is unacknowledged; running it writes a response and an interrupt
// number, and the line itself is raised later. Some commands also arm a second response, which
// goes out only when its time has come and the first has been acknowledged. Acknowledging and
// advancing both try the waiting work in the same order: second response first, queued command
// after it.
CdromState g_cdrom;
void *g_cdrom_iso;

// --- responses and interrupts

static void response_begin() { g_cdrom.response_read = g_cdrom.response_count = 0; }

// Bytes beyond the FIFO's capacity are dropped. The count only grows here, so a new response has
// to start with response_begin.
static void response_push(uint8_t byte) {
  if (g_cdrom.response_count < CD_FIFO_BYTES) g_cdrom.response_fifo[g_cdrom.response_count++] = byte;
}

// Sets the interrupt number of the response just written; the line follows later.
static void set_irq(uint8_t n) {
  ++g_cdrom.irq_generation;
  g_cdrom.irq_flag = n;
  // Clearing the latch lets present_cdrom_irq raise the line once more for this response, even if
  // the one before it was already raised.
  g_cdrom.intc_request_latched = 0;
  g_cdrom.irq_present_due = psx_get_cycle_count() + CD_IRQ_PRESENT_DELAY;
  event_ring_record_aux(PSX_EV_DEQ, CD_EV_IRQ_SET, n);
  cdrom_trace(CD_TR_IRQ_SET, 0, n, 0);
  // A number the enable mask blocks still occupies irq_flag, so it holds back queued commands and
  // second responses until it is acknowledged.
  if (!(n & g_cdrom.irq_enable)) cdrom_trace(CD_TR_IRQ_MASKED, 0, n, 0);
  cdrom_timing_int1_set(CD_NO_TIMING);
}

// Starting the FIFO over discards what the game left unread of the previous response.
void cdrom_respond_bytes(const uint8_t *bytes, int count, uint8_t n) {
  response_begin();
  for (int i = 0; i < count; ++i) response_push(bytes[i]);
  set_irq(n);
}

void cdrom_respond(uint8_t byte, uint8_t n) { cdrom_respond_bytes(&byte, 1, n); }

// The error answer [stat OR 01h, code] with INT5.
static void respond_error(uint8_t code) {
  // The error bit goes into the answer only; stat_reg itself keeps its value.
  const uint8_t r[2] = {(uint8_t)(g_cdrom.stat_reg | CD_STAT_ERROR), code};
  cdrom_respond_bytes(r, 2, 5);
}

// Raises the interrupt line once the response's presentation delay has passed.
static void present_cdrom_irq() {
  if (g_cdrom.irq_present_due && psx_get_cycle_count() < g_cdrom.irq_present_due) return;
  // The latch limits this to one raise per response. A response acknowledged before its delay has
  // passed leaves irq_flag clear and raises nothing.
  if ((g_cdrom.irq_flag & g_cdrom.irq_enable & 7) && !g_cdrom.intc_request_latched) {
    interrupts_irq_raise(PSX_IRQ_CDROM, g_cdrom.irq_flag);
    g_cdrom.intc_request_latched = 1;
    g_cdrom.intc_latched_generation = g_cdrom.irq_generation;
    event_ring_record(CD_EV_INTC, PSX_IRQ_CDROM);
    cdrom_trace(CD_TR_INTC, 0, g_cdrom.irq_flag, 0);
    cdrom_timing_irq_raised(g_cdrom.irq_flag);
  }
}

// --- disc state

int cdrom_image_replace(const char *path) {
  // The old disc is closed before the new one is opened, so an image that fails to open leaves the
  // drive empty and the result 0.
  iso_close(g_cdrom_iso);
  g_cdrom_iso = iso_open(path);
  return g_cdrom_iso != nullptr;
}

void cdrom_setloc_forget() { g_cdrom.setloc_lba = -1; }

// The reader stays open while the lid is up; commands that ask here see no disc until lid_service
// closes it.
int cdrom_has_disc() { return g_cdrom_iso && !g_cdrom.lid.open; }

int32_t cdrom_get_setloc_lba() { return g_cdrom.setloc_lba; }
int32_t cdrom_get_delivered_lba() { return g_cdrom.last.lba; }
uint32_t cdrom_mounted_sector_count() { return g_cdrom_iso ? (uint32_t)iso_sector_count(g_cdrom_iso) : 0; }
uint32_t cdrom_mounted_track_count() { return g_cdrom_iso ? (uint32_t)iso_track_count(g_cdrom_iso) : 0; }

static void stop_read_and_audio() {
  cdrom_stop_read();
  cdrom_stop_audio();
}

// Stop (08h), Pause (09h), Init (0Ah), the seeks and the lid begin by halting everything.
static void halt_drive() {
  stop_read_and_audio();
  cdrom_xa_reset();
  spu_cd_audio_reset();
}

static void present_lid_open_irq_if_ready() {
  // The lid error waits for a clear irq_flag so that it does not overwrite a response the game has
  // yet to acknowledge. It is tried again on acknowledgement and from lid_service.
  if (!g_cdrom.lid_irq_pending || g_cdrom.irq_flag) return;
  g_cdrom.stat_reg = CD_STAT_LID_OPEN | CD_STAT_ERROR;
  const uint8_t r[2] = {g_cdrom.stat_reg, 0x08};
  cdrom_respond_bytes(r, 2, 5);
  g_cdrom.lid_irq_pending = 0;
}

void cdrom_lid_open() {
  halt_drive();
  g_cdrom.stat_reg = CD_STAT_LID_OPEN | CD_STAT_ERROR;
  g_cdrom.lid = {psx_get_cycle_count() + CD_LID_CLOSE_DELAY, 1, 1};
  g_cdrom.lid_irq_pending = 1;
  cdrom_trace(CD_TR_LID_OPEN, 0, (int32_t)CD_LID_CLOSE_DELAY, 0);
  present_lid_open_irq_if_ready();
}

void cdrom_debug_force_reinsert() { cdrom_lid_open(); }

static void lid_service() {
  present_lid_open_irq_if_ready();
  // The lid does not close before its interrupt has been delivered, even when the closing time is
  // long past; otherwise the game could miss the change.
  if (g_cdrom.lid_irq_pending || !g_cdrom.lid.open || psx_get_cycle_count() < g_cdrom.lid.close_due) return;
  g_cdrom.lid.open = 0;
  g_cdrom.lid.close_due = 0;
  // The lid bit stays set after closing, so that the next Getstat still reports it; that command
  // then clears it through the latch. Mask 0x0E drops the error, read, seek and play bits.
  g_cdrom.stat_reg = (uint8_t)((g_cdrom.stat_reg & 0x0E) | CD_STAT_LID_OPEN | (g_cdrom_iso ? CD_STAT_MOTOR : 0));
  cdrom_trace(CD_TR_LID_CLOSED, 0, g_cdrom_iso ? 1 : 0, 0);
}

// --- commands

// Delays of the motor and seek commands, shortened by the speed setting unless an XA
// stream plays.
static int32_t scaled_delay(int32_t d) { return g_cdrom.xa_stream_active ? d : cdrom_accelerated_delay(d); }

// Estimates how long a pause takes from the disc position: 5000 cycles with nothing running,
// otherwise a base plus a share that grows with the LBA, doubled at single speed. LBA 45000 gives
// 425960 + 1124584 = 1550544 cycles at double speed and 3101088 at single speed.
static int32_t pause_delay() {
  int32_t lba;
  if (g_cdrom.reading)
    lba = cdrom_read_lba();
  else if (g_cdrom.stat_reg & (CD_STAT_READING | CD_STAT_PLAYING))
    lba = g_cdrom.last.lba;
  else
    return 5000;
  int64_t d = (int64_t)(lba > 0 ? lba : 0) * 42596 / 4500 + 1124584;
  if (!(g_cdrom.mode_reg & CD_MODE_DOUBLE_SPEED)) d *= 2;
  return d > INT32_MAX ? INT32_MAX : (int32_t)d;
}

static void arm_second(uint8_t cmd, int32_t delay) { g_cdrom.pending = {cmd, 1, 1, psx_get_cycle_count() + (uint64_t)delay}; }

// A second response armed with a delay the timing statistics sum up.
static void arm_probed(uint8_t cmd, int32_t delay, CdProbe probe) {
  arm_second(cmd, delay);
  cdrom_probe_note(probe, delay);
}

// Absolute minute, second, sector of an LBA in BCD.
static void push_msf(int32_t lba) {
  int m, s, f;
  cd_lba_to_msf(lba, &m, &s, &f);
  response_push(cd_bcd(m));
  response_push(cd_bcd(s));
  response_push(cd_bcd(f));
}

// Comparing the whole byte with 0x99 covers the high digit: 0x1A fails on its low digit, 0xA0 on
// the bound.
static bool bcd_valid(uint8_t b) { return (b & 0x0F) <= 9 && b <= 0x99; }

static void cmd_setloc(const uint8_t *p, int n) {
  uint8_t stat = g_cdrom.stat_reg;
  // With fewer than three parameters the command is acknowledged and the old target stays.
  if (n < 3) return cdrom_respond(stat, 3);
  // Valid BCD bytes sort like the numbers they encode, so the limits of 59 seconds and 74 sectors
  // can be compared without converting first.
  if (!bcd_valid(p[0]) || !bcd_valid(p[1]) || !bcd_valid(p[2]) || p[1] > 0x59 || p[2] > 0x74)
    return respond_error(0x10);
  // Taken before the seek fields are overwritten: the last sector read or, when there is none, the
  // previous target. The distance below is measured from here.
  int32_t ref = g_cdrom.last.lba >= 0 ? g_cdrom.last.lba : cd_msf_to_lba(g_cdrom.seek_min, g_cdrom.seek_sec, g_cdrom.seek_sect);
  g_cdrom.seek_min = (uint8_t)cd_from_bcd(p[0]);
  g_cdrom.seek_sec = (uint8_t)cd_from_bcd(p[1]);
  g_cdrom.seek_sect = (uint8_t)cd_from_bcd(p[2]);
  g_cdrom.setloc_lba = cd_msf_to_lba(g_cdrom.seek_min, g_cdrom.seek_sec, g_cdrom.seek_sect);
  g_cdrom.setloc_pending = 1;
  int32_t distance = g_cdrom.setloc_lba - ref;
  // Up to 16 sectors either way counts as near, 17 as far. The seek commands choose their delay by
  // this flag.
  g_cdrom.setloc_seek_far = distance > 16 || distance < -16;
  cdrom_warm_route_on_setloc(g_cdrom.setloc_lba);
  cdrom_respond(stat, 3);
}

static void cmd_play(const uint8_t *p, int n) {
  if (!cdrom_has_disc()) return cdrom_respond(g_cdrom.stat_reg | CD_STAT_ERROR, 5);
  const int count = iso_cdda_track_count(g_cdrom_iso);
  int track = n >= 1 ? cd_from_bcd(p[0]) : 0;
  // Track 0 or no parameter means playing from the Setloc position, with the track worked out from
  // it.
  const bool explicit_track = track != 0;
  int32_t start;
  if (explicit_track) {
    start = (int32_t)iso_cdda_track_start_lba(g_cdrom_iso, track);
  } else {
    start = g_cdrom.setloc_lba != -1 ? g_cdrom.setloc_lba : cd_msf_to_lba(g_cdrom.seek_min, g_cdrom.seek_sec, g_cdrom.seek_sect);
    if (start < 0) start = 0;
    // The last track whose pregap begins at or before the position wins, so a position inside a
    // pregap belongs to the track that follows it.
    for (int t = 1; t <= count; ++t)
      if ((int64_t)iso_cdda_track_pregap_lba(g_cdrom_iso, t) <= start) track = t;
  }
  const bool valid = track >= 1 && track <= count && iso_cdda_track_is_audio(g_cdrom_iso, track);
  if (valid) {
    stop_read_and_audio();
    spu_cd_audio_reset();
    cdrom_audio_start(track, start);
  } else if (explicit_track) {
    // Only a track the game named itself is refused. A position outside the audio tracks ends the
    // data read, starts no audio and is still answered with the playing bit.
    return respond_error(0x10);
  } else {
    cdrom_stop_read();
  }
  g_cdrom.stat_reg = (uint8_t)((g_cdrom.stat_reg & 0x1D) | CD_STAT_PLAYING | CD_STAT_MOTOR);
  cdrom_respond(g_cdrom.stat_reg, 3);
}

static void cmd_read(uint8_t cmd) {
  if (!cdrom_has_disc()) return cdrom_respond(g_cdrom.stat_reg | CD_STAT_ERROR, 5);
  // A repeated read command does not restart a running stream, provided no new target is pending
  // or the target is the sector the stream has already reached. Restarting would lose the stream's
  // progress.
  const bool continues = g_cdrom.reading && (!g_cdrom.setloc_pending || cdrom_read_lba() == g_cdrom.setloc_lba);
  if (continues)
    g_cdrom.setloc_pending = 0;
  else
    cdrom_start_read_stream(cmd);
  cdrom_respond(g_cdrom.stat_reg, 3);
}

static void cmd_get_loc_l() {
  const CdromLastSector &l = g_cdrom.last;
  response_begin();
  // Before a first sector has been read there is no header to report, so the read position stands
  // in, with mode 2 in place of an unset mode.
  push_msf(l.lba >= 0 ? l.lba : cdrom_read_lba());
  response_push(l.raw_mode ? l.raw_mode : 2);
  response_push(l.xa_file);
  response_push(l.xa_channel);
  response_push(l.xa_submode);
  response_push(l.xa_coding);
  set_irq(3);
}

static void cmd_get_loc_p() {
  int track = 1;
  // Without CD audio the answer is track 1 counted from LBA 0, so relative and absolute position
  // start from the same sector number.
  int32_t position = cdrom_read_lba(), start = 0;
  if (g_cdrom.cdda_playing) {
    track = g_cdrom.cdda_track;
    position = g_cdrom.cdda_lba;
    start = (int32_t)iso_cdda_track_start_lba(g_cdrom_iso, track);
  }
  // Inside a pregap the position lies before the track's start; the relative time is then held at
  // zero. A difference of 4660 sectors is sent as 01:02:10.
  int32_t rel = position - start > 0 ? position - start : 0;
  response_begin();
  response_push(cd_bcd(track));
  response_push(0x01);
  response_push(cd_bcd(rel / 4500));
  response_push(cd_bcd(rel % 4500 / 75));
  response_push(cd_bcd(rel % 75));
  push_msf(position);
  set_irq(3);
}

static void cmd_get_td(const uint8_t *p, int n) {
  if (!cdrom_has_disc()) return respond_error(0x80);
  const uint8_t t = n >= 1 ? p[0] : 0;
  int32_t lba;
  // Track 0 and 0xAA both ask for the end of the disc, so they must be caught before the BCD
  // check, which 0xAA would fail.
  if (t == 0 || t == 0xAA) {
    lba = (int32_t)iso_cdda_sector_count(g_cdrom_iso);
  } else {
    // A track the disc does not have is refused rather than answered with some time.
    const int track = cd_from_bcd(t);
    if (!bcd_valid(t) || track > iso_cdda_track_count(g_cdrom_iso)) return respond_error(0x10);
    lba = (int32_t)iso_cdda_track_start_lba(g_cdrom_iso, track);
  }
  int m, s, f;
  cd_lba_to_msf(lba, &m, &s, &f);
  // The sector part is left out, which rounds the time down to a whole second.
  const uint8_t r[3] = {g_cdrom.stat_reg, cd_bcd(m), cd_bcd(s)};
  cdrom_respond_bytes(r, 3, 3);
}

static void exec_command(uint8_t cmd) {
  CdromState &c = g_cdrom;
  if (c.pending.active) cdrom_trace(CD_TR_DROPPED, 0, c.pending.cmd, 0);
  // A new command cancels a second response that has not gone out yet; only the trace shows that
  // it was dropped.
  c.pending.active = 0;
  uint8_t p[CD_FIFO_BYTES];
  const int n = c.param_count < CD_FIFO_BYTES ? c.param_count : CD_FIFO_BYTES;
  // Works on a copy of the parameters, with the count bounded by the FIFO size; the copy also
  // serves the command history after the count is cleared.
  std::memcpy(p, c.param_fifo, (size_t)n);
  event_ring_record_aux(PSX_EV_ENQ, CD_EV_COMMAND, cmd);
  cdrom_trace(CD_TR_COMMAND, 0, cmd, 0);

  switch (cmd) {
    case CD_CMD_GETSTAT:
      c.stat_reg |= cdrom_has_disc() ? CD_STAT_MOTOR : CD_STAT_LID_OPEN;
      cdrom_respond(c.stat_reg, 3);
      // Runs after the response is written, so this answer still carries the lid bit and the next
      // Getstat no longer does. While the lid is open the latch stays set.
      if (!c.lid.open && c.lid.latch) {
        c.lid.latch = 0;
        c.stat_reg &= (uint8_t)~CD_STAT_LID_OPEN;
      }
      break;
    case CD_CMD_SETLOC: cmd_setloc(p, n); break;
    case CD_CMD_PLAY: cmd_play(p, n); break;
    case CD_CMD_READN:
    case CD_CMD_READS:
      cmd_read(cmd);
      break;
    case CD_CMD_MOTOR_ON:
      // A motor that is already running is an error, with no second response armed.
      if (c.stat_reg & CD_STAT_MOTOR) {
        respond_error(0x20);
      } else {
        cdrom_respond(c.stat_reg, 3);
        arm_probed(cmd, scaled_delay(30000), CD_PROBE_MOTOR);
      }
      break;
    case CD_CMD_STOP:
      halt_drive();
      // Drops the read, seek and play bits now; the motor bit goes only with the second response.
      c.stat_reg &= 0x1F;
      cdrom_respond(c.stat_reg, 3);
      arm_probed(cmd, scaled_delay(30000), CD_PROBE_STOP);
      break;
    case CD_CMD_PAUSE: {
      // Has to be computed before halt_drive and the mask below, since it depends on the running
      // read and on the status bits they end.
      const int32_t delay = pause_delay();
      halt_drive();
      c.stat_reg &= 0x5F;
      cdrom_respond(c.stat_reg, 3);
      arm_probed(cmd, delay, CD_PROBE_PAUSE);
      break;
    }
    case CD_CMD_INIT:  // mode, filter and mute are kept
      halt_drive();
      // Status is rebuilt from the disc alone, so earlier error, read and seek bits are gone.
      c.stat_reg = cdrom_has_disc() ? CD_STAT_MOTOR : CD_STAT_LID_OPEN;
      cdrom_respond(c.stat_reg, 3);
      arm_second(cmd, 0x20000);
      break;
    case CD_CMD_MUTE:
    case CD_CMD_DEMUTE:
      c.cd_muted = cmd == CD_CMD_MUTE;
      cdrom_respond(c.stat_reg, 3);
      break;
    case CD_CMD_SETFILTER:
      if (n >= 2) {
        c.filter_file = p[0];
        c.filter_channel = p[1];
        // Sound still held from the former file and channel must not carry over into the new
        // selection.
        cdrom_xa_reset();
      }
      cdrom_respond(c.stat_reg, 3);
      break;
    case CD_CMD_SETMODE:
      if (n >= 1) {
        c.mode_reg = p[0];
        // Taking XA playback out of the mode also silences what is already buffered.
        if (!(c.mode_reg & CD_MODE_XA_ADPCM)) {
          cdrom_xa_reset();
          spu_cd_audio_reset();
        }
      }
      cdrom_respond(c.stat_reg, 3);
      break;
    case CD_CMD_GETPARAM: {
      const uint8_t r[5] = {c.stat_reg, c.mode_reg, 0, c.filter_file, c.filter_channel};
      cdrom_respond_bytes(r, 5, 3);
      break;
    }
    case CD_CMD_GETLOC_L: cmd_get_loc_l(); break;
    case CD_CMD_GETLOC_P: cmd_get_loc_p(); break;
    case CD_CMD_GET_TN: {
      int last = iso_cdda_track_count(g_cdrom_iso);
      // A disc without a track count is reported as having one track.
      const uint8_t r[3] = {c.stat_reg, 0x01, cd_bcd(last < 1 ? 1 : last)};
      cdrom_respond_bytes(r, 3, 3);
      break;
    }
    case CD_CMD_GET_TD: cmd_get_td(p, n); break;
    case CD_CMD_SEEK_L:
    case CD_CMD_SEEK_P:
      if (!cdrom_has_disc()) {
        cdrom_respond(c.stat_reg | CD_STAT_ERROR | CD_STAT_SEEK_ERROR, 5);
        break;
      }
      halt_drive();
      cdrom_seek_read_position();
      c.stat_reg = (uint8_t)((c.stat_reg & 0x3F) | CD_STAT_SEEKING);
      cdrom_respond(c.stat_reg, 3);
      // A far seek takes 1806336 cycles, a near one 2048, before the speed setting is applied. The
      // flag was set by Setloc and is cleared when the seek completes.
      arm_probed(cmd, scaled_delay(c.setloc_seek_far ? 0x1B9000 : 2048), CD_PROBE_SEEK);
      break;
    case CD_CMD_TEST:
      if (n >= 1 && p[0] == 0x20) {
        const uint8_t r[4] = {0x94, 0x09, 0x19, 0xC0};
        cdrom_respond_bytes(r, 4, 3);
      } else {
        cdrom_respond(c.stat_reg, 3);
      }
      break;
    case CD_CMD_GET_ID:
      cdrom_respond(c.stat_reg, 3);
      // About one millisecond at the console's 33.8688 MHz clock.
      arm_second(cmd, 33868);
      break;
    case CD_CMD_READ_TOC:
      cdrom_respond(c.stat_reg, 3);
      arm_second(cmd, 30000000);
      break;
    default: cdrom_respond(c.stat_reg | CD_STAT_ERROR, 5); break;
  }

  // Parameters belong to one command only; left in place, they would be prepended to those of the
  // next.
  c.param_count = 0;
  present_cdrom_irq();
  cdrom_record_command_history('C', cmd, p, n);
}

// Delivers the second response once it is due and the first has been acknowledged.
static void process_pending() {
  CdromState &c = g_cdrom;
  // Waiting for a clear irq_flag keeps the second response from replacing the first one before the
  // game has acknowledged it.
  if (!c.pending.active || psx_get_cycle_count() < c.pending.due || c.irq_flag) return;
  c.pending.active = 0;
  response_begin();
  switch (c.pending.cmd) {
    case CD_CMD_MOTOR_ON: c.stat_reg |= CD_STAT_MOTOR; break;
    case CD_CMD_STOP: c.stat_reg &= 0x1D; break;
    case CD_CMD_PAUSE: c.stat_reg &= 0xDF; break;
    case CD_CMD_SEEK_L:
    case CD_CMD_SEEK_P:
      // The reading bit is set although no read has been started. A Pause that follows therefore
      // takes its delay from the last sector's LBA and not the 5000-cycle shortcut.
      c.stat_reg = (uint8_t)((c.stat_reg & 0x9F) | CD_STAT_READING);
      c.setloc_seek_far = 0;
      c.setloc_pending = 0;
      break;
    case CD_CMD_INIT:
    case CD_CMD_READ_TOC: break;
    case CD_CMD_GET_ID: {
      if (!cdrom_has_disc()) {
        const uint8_t r[2] = {(uint8_t)(c.stat_reg | CD_STAT_ID_ERROR), 0x80};
        // Without a disc the second answer is the error interrupt 5, not the completion interrupt
        // 2.
        return cdrom_respond_bytes(r, 2, 5);
      }
      // A licensed data disc of the American region.
      const uint8_t r[8] = {c.stat_reg, 0x00, 0x20, 0x00, 'S', 'C', 'E', 'A'};
      return cdrom_respond_bytes(r, 8, 2);
    }
    default: return;
  }
  cdrom_respond(c.stat_reg, 2);
}

static void run_queued() {
  CdromState &c = g_cdrom;
  // A response still unacknowledged would be overwritten by the first response of this command.
  if (!c.queued_cmd.valid || c.irq_flag) return;
  c.queued_cmd.valid = 0;
  // Brings back the parameters saved with the command, replacing those the game may have written
  // since.
  std::memcpy(c.param_fifo, c.queued_cmd.params, sizeof c.param_fifo);
  c.param_count = c.queued_cmd.len;
  exec_command(c.queued_cmd.cmd);
}

static void write_command(uint8_t cmd) {
  CdromState &c = g_cdrom;
  if (!c.irq_flag) return exec_command(cmd);
  // There is one slot: a further command written before the acknowledgement replaces the one
  // waiting.
  c.queued_cmd.cmd = cmd;
  std::memcpy(c.queued_cmd.params, c.param_fifo, sizeof c.param_fifo);
  c.queued_cmd.len = c.param_count;
  c.queued_cmd.valid = 1;
  // The parameters now travel with the queued command, and the FIFO is free for the next set.
  c.param_count = 0;
  cdrom_trace(CD_TR_QUEUED, 0, cmd, 0);
  cdrom_record_command_history('Q', cmd, c.queued_cmd.params, c.queued_cmd.len);
}

static void acknowledge(uint8_t v) {
  CdromState &c = g_cdrom;
  const uint8_t old = c.irq_flag;
  // Each 1 bit written clears that bit of the low five. With flag 3, writing 0x1F gives 0, while
  // writing 1 leaves 2, which still counts as unacknowledged.
  c.irq_flag &= (uint8_t)(~v | 0xE0);
  if ((old & 0x1F) && !(c.irq_flag & 0x1F)) {
    c.intc_request_latched = 0;
    // A waiting lid error goes first. It sets irq_flag again, which makes the two calls at the end
    // of this function wait their turn.
    present_lid_open_irq_if_ready();
  }
  if (v & 0x40) c.param_count = 0;
  if (c.pending_dataready && !c.pending_present_due) c.pending_present_due = psx_get_cycle_count() + CD_HELD_DATAREADY_DELAY;
  // Must come before run_queued: executing a command cancels the pending second response, so the
  // other order would lose a response that is already due. Once delivered, it sets irq_flag and
  // the queued command waits for the next acknowledgement.
  process_pending();
  run_queued();
}

// --- register window

static uint32_t register_read(uint32_t address) {
  CdromState &c = g_cdrom;
  switch (address & 3) {
    case 0: {
      // Index in the low bits, then parameter FIFO empty, parameter FIFO not full, response
      // waiting, data waiting. Bit 7, busy, shows only while a command is queued, because others
      // run within the write itself.
      uint8_t v = c.index_reg;
      if (c.param_count == 0) v |= 0x08;
      if (c.param_count < CD_FIFO_BYTES) v |= 0x10;
      if (c.response_read < c.response_count) v |= 0x20;
      if ((c.request_reg & 0x80) && c.fifo.size > 0 && c.fifo.pos < c.fifo.size) v |= 0x40;
      if (c.queued_cmd.valid) v |= 0x80;
      return v;
    }
    // Each read takes one byte out; an exhausted response reads as 0.
    case 1: return c.response_read < c.response_count ? c.response_fifo[c.response_read++] : 0;
    case 2: return cdrom_data_fifo_read_byte();
    // Odd indexes show the interrupt flag with the top three bits set, even ones the enable mask.
    default: return (c.index_reg & 1) ? (uint32_t)(c.irq_flag | 0xE0) : c.irq_enable;
  }
}

uint32_t cdrom_read(uint32_t address) {
  const uint32_t v = register_read(address);
  cdrom_trace(CD_TR_READ, (int32_t)address, (int32_t)v, 1);
  return v;
}

void cdrom_write(uint32_t address, uint32_t value) {
  CdromState &c = g_cdrom;
  const uint8_t v = (uint8_t)value;
  const int index = c.index_reg;
  cdrom_trace(CD_TR_WRITE, (int32_t)address, v, 1);
  switch (address & 3) {
    case 0: c.index_reg = v & 3; break;
    case 1:
      if (index == 0) write_command(v);
      else if (index == 3) c.pending_vol[3] = v;
      break;
    case 2:
      if (index == 0) {
        if (c.param_count < CD_FIFO_BYTES) c.param_fifo[c.param_count++] = v;
      } else if (index == 1) {
        c.irq_enable = v & 0x1F;
      } else {
        // The four volume bytes are only collected here. They take effect together when bit 5 is
        // written to the last register under index 3, so the mix does not change halfway through
        // an update.
        c.pending_vol[index == 2 ? 0 : 2] = v;
      }
      break;
    default:
      if (index == 0) {
        c.request_reg = v;
        // Setting bit 7 asks for the sector data; clearing it discards what is left in the FIFO.
        if (v & 0x80) {
          cdrom_load_data_fifo(1);
        } else {
          c.fifo.size = c.fifo.pos = 0;
        }
      } else if (index == 1) {
        acknowledge(v);
      } else if (index == 2) {
        c.pending_vol[1] = v;
      } else if (v & 0x20) {
        std::memcpy(c.decode_vol, c.pending_vol, sizeof c.decode_vol);
      }
      break;
  }
}

// --- reset and scheduling

void cdrom_init(const char *path) {
  CdromState fresh;
  // The volumes are carried into the fresh state, so a reset does not change the mix the game has
  // set.
  std::memcpy(fresh.pending_vol, g_cdrom.pending_vol, sizeof fresh.pending_vol);
  std::memcpy(fresh.decode_vol, g_cdrom.decode_vol, sizeof fresh.decode_vol);
  g_cdrom = fresh;
  cdrom_xa_reset();
  spu_cd_audio_reset();
  cdrom_accel_reset();
  cdrom_timing_schedule(0);
  cdrom_diag_reset();
  // A null path keeps the disc that is open, which is how the device reset uses it.
  if (path) {
    iso_close(g_cdrom_iso);
    g_cdrom_iso = iso_open(path);
    cdrom_past_end_reset();
  }
  // Comes after the image is opened, so that the status reflects the new disc.
  g_cdrom.stat_reg = cdrom_has_disc() ? CD_STAT_MOTOR : CD_STAT_LID_OPEN;
  cdrom_trace(CD_TR_RESET, 0, cdrom_has_disc(), 0);
}

// Whether no step of cdrom_advance has anything to do: the lid closed and quiet, no
// response, command, held data-ready or end-of-data report waiting, no read or CD audio
// running, and no interrupt left to raise. Most catch-ups find the drive so.
static bool drive_idle() {
  const CdromState &c = g_cdrom;
  if (c.lid.open | c.lid_irq_pending | c.pending.active | c.queued_cmd.valid | c.reading | c.cdda_playing |
      c.cdda_data_end_pending | c.xa_data_end_pending)
    return false;
  // An interrupt that was raised but not acknowledged counts as idle, since the next move is the
  // game's. One whose line is still to be raised does not.
  return !c.pending_present_due && (c.intc_request_latched || !(c.irq_flag & c.irq_enable & 7));
}

void cdrom_advance(uint32_t cycles) {
  if (drive_idle()) return;
  // The lid and the interrupt line are served at both ends: first for work left from before, then
  // again for responses the steps in between have written. Second responses go before queued
  // commands, as in acknowledge.
  lid_service();
  present_cdrom_irq();
  process_pending();
  run_queued();
  cdrom_deliver_held_dataready();
  cdrom_stream_advance(cycles);
  cdrom_audio_advance(cycles);
  cdrom_deliver_cdda_data_end();
  cdrom_deliver_xa_data_end();
  lid_service();
  present_cdrom_irq();
}

void cdrom_tick() { cdrom_advance(33868); }

// ---- device record

// One byte per register: halfword accesses are not answered; a word write passes whole.
static int cdrom_bus_read(uint32_t address, uint32_t width, uint32_t *value) {
  // Returns 0 without touching a register, so an unanswered access takes no byte from a FIFO.
  if (width == 2) return 0;
  *value = cdrom_read(address);
  return 1;
}

static int cdrom_bus_write(uint32_t address, uint32_t value, uint32_t width) {
  if (width == 2) return 0;
  cdrom_write(address, width == 4 ? value : value & 0xFF);
  return 1;
}

// Whether every change the next steps make to the drive is one of its reported events;
// a lid in motion, CD audio, a consumer hold and work due at the very next step are not.
static bool changes_only_at_events() {
  const CdromState &c = g_cdrom;
  if (c.lid.open || c.lid_irq_pending || c.cdda_playing) return false;
  // A countdown at zero or below means a sector is due at the next step, so the drive cannot fall
  // behind here.
  if (c.reading && (c.read_delay <= 0 || cdrom_consumer_behind())) return false;
  // While irq_flag is set, queued commands and end-of-data reports wait for the game to
  // acknowledge, so they cannot change anything on their own.
  return c.irq_flag || !(c.queued_cmd.valid || c.cdda_data_end_pending || c.xa_data_end_pending);
}

// The status and interrupt-flag reads and a write of the index it already has.
static int cdrom_poll_quiet(uint32_t address, uint32_t width, int write, uint32_t value) {
  if (width == 2 || !changes_only_at_events()) return 0;
  const uint32_t r = address & 3;
  if (write) return r == 0 && (value & 3) == g_cdrom.index_reg;
  // Registers 1 and 2 are left out because reading them takes bytes out of the response and data
  // FIFOs.
  return r == 0 || r == 3;
}

static void cdrom_reset() { cdrom_init(nullptr); }
static int cdrom_may_lag() { return changes_only_at_events(); }
// Mask 0xFF contains the CD-ROM bit, so the answer does not depend on which interrupts the game
// has enabled.
static uint32_t cdrom_cycles_to_event() { return cdrom_cycles_to_irq(0xFF); }
static void cdrom_on_game_started() { cdrom_notify_game_started(); }

void cdrom_device_register() {
  // Static, so the record outlives this call.
  static PsxDevice d = {};
  d.name = "cdrom";
  d.first = 0x1F801800;
  d.last = 0x1F801803;
  d.reset = cdrom_reset;
  d.read = cdrom_bus_read;
  d.write = cdrom_bus_write;
  d.poll_quiet = cdrom_poll_quiet;
  d.advance = cdrom_advance;
  d.may_lag = cdrom_may_lag;
  d.cycles_to_event = cdrom_cycles_to_event;
  d.cycles_to_irq = cdrom_cycles_to_irq;
  d.game_started = cdrom_on_game_started;
  d.snapshot_bytes = cdrom_snapshot_bytes;
  d.snapshot_write = cdrom_snapshot_write;
  d.snapshot_validate = cdrom_snapshot_validate;
  d.snapshot_read = cdrom_snapshot_read;
  psx_device_register(&d);
  // The VSync-wait emulation skips ahead only while the game waits for a load.
  static const PsxVsyncLoadHooks load = {cdrom_load_in_progress, cdrom_cycles_to_irq};
  psx_vsync_query_hle_set_load_hooks(&load);
}

static uint32_t cycles_until(uint64_t due) {
  const uint64_t now = psx_get_cycle_count();
  if (!due || due <= now) return 0;
  // Long waits are capped at 0x7FFFFFFF, which keeps them apart from 0xFFFFFFFF, the value for no
  // event.
  return due - now > 0x7FFFFFFF ? 0x7FFFFFFFu : (uint32_t)(due - now);
}

uint32_t cdrom_cycles_to_irq(uint32_t imask) {
  const CdromState &c = g_cdrom;
  if (!(imask & (1u << PSX_IRQ_CDROM))) return 0xFFFFFFFF;
  uint32_t r = 0xFFFFFFFF;
  // Once raised, an unacknowledged interrupt needs no further service.
  if ((c.irq_flag & c.irq_enable & 7) && !c.intc_request_latched) r = cycles_until(c.irq_present_due);
  if (c.pending.active) {
    const uint32_t d = cycles_until(c.pending.due);
    // A second response that is due but blocked by an unacknowledged interrupt is left out: it
    // would report zero cycles again and again while nothing could happen before the game acts.
    if (d > 0 || !c.irq_flag) r = d < r ? d : r;
  }
  if (c.pending_present_due) {
    const uint32_t d = cycles_until(c.pending_present_due);
    r = d < r ? d : r;
  }
  // The nearest event wins: with the line due in 500 cycles and the next sector in 300, the result
  // is 300. A read under a route hold does not count.
  if (c.reading && !cdrom_route_hold_in_force() && c.read_delay > 0 && (uint32_t)c.read_delay < r)
    r = (uint32_t)c.read_delay;
  return r;
}

// --- queries

int cdrom_xa_stream_active() { return g_cdrom.xa_stream_active; }

// Also true for a plain read whose mode has the XA filter, whole-sector or XA playback bit set, so
// a movie is recognised before its first XA sector arrives.
int cdrom_fmv_stream_pending() {
  return g_cdrom.xa_stream_active ||
         (g_cdrom.reading && (g_cdrom.mode_reg & (CD_MODE_XA_FILTER | CD_MODE_WHOLE_SECTOR | CD_MODE_XA_ADPCM)));
}

int cdrom_data_read_active() { return g_cdrom.reading && !g_cdrom.xa_stream_active; }

int cdrom_load_in_progress() {
  // Streaming keeps the read running as well, so it is ruled out first; otherwise a movie would
  // pass for a load.
  if (g_cdrom.xa_stream_active) return 0;
  return g_cdrom.reading || cdrom_burst_recent();
}

void cdrom_debug_snapshot(CdromDebugSnapshot *out) {
  if (!out) return;
  std::memset(out, 0, sizeof *out);
  const CdromState &c = g_cdrom;
  out->index_reg = c.index_reg;
  out->status = c.stat_reg;
  out->request_reg = c.request_reg;
  out->irq_enable = c.irq_enable;
  out->irq_flag = c.irq_flag;
  out->mode_reg = c.mode_reg;
  out->seek_minute = c.seek_min;
  out->seek_second = c.seek_sec;
  out->seek_sector = c.seek_sect;
  out->pending_cmd = c.pending.cmd;
  out->queued_cmd = c.queued_cmd.cmd;
  out->queued_valid = (uint8_t)c.queued_cmd.valid;
  out->queued_len = (uint8_t)c.queued_cmd.len;
  out->disc_present = (uint32_t)cdrom_has_disc();
  out->param_count = (uint32_t)c.param_count;
  out->response_read = (uint32_t)c.response_read;
  out->response_count = (uint32_t)c.response_count;
  out->data_fifo_pos = (uint32_t)c.fifo.pos;
  out->data_fifo_nonempty = c.fifo.size > 0 && c.fifo.pos < c.fifo.size;
  out->data_fifo_size = (uint32_t)c.fifo.size;
  out->reading = (uint32_t)c.reading;
  out->read_minute = (uint32_t)c.read_min;
  out->read_second = (uint32_t)c.read_sec;
  out->read_sector = (uint32_t)c.read_sect;
  out->read_cmd = c.read_cmd;
  out->filter_file = c.filter_file;
  out->filter_channel = c.filter_channel;
  out->mute = c.cd_muted;
  out->read_delay = (uint32_t)c.read_delay;
  out->irq_delay_cycles = cycles_until(c.irq_present_due);
  out->pending_active = (uint32_t)c.pending.active;
  // The due time stays in the record after delivery, so it is reported only while a response is
  // pending.
  out->pending_second_cycles = c.pending.active ? cycles_until(c.pending.due) : 0;
  out->pending_second = (uint32_t)c.pending.second;
  out->speed_divisor = (uint32_t)c.disc_speed_divisor;
  out->istat = i_stat;
  out->last_lba = (uint32_t)c.last.lba;
  out->last_size = (uint32_t)c.last.size;
  out->last_frame = c.last.frame;
  out->last_mode = c.last.mode;
  out->raw_available = c.last.have_raw;
  out->held_data_ready = c.int1_pended;
  out->lost_data_ready = c.int1_lost;
  out->fifo_starvations = c.ring_starved;
  out->ring_overwrites = c.ring_dropped;
  out->consumer_hold_waits = c.accel_consumer_waits;
  out->consumer_hold_cycles = c.accel_consumer_wait_cycles;
  out->held_data_ready_flag = c.pending_dataready;
}
