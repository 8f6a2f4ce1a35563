// State and operations shared by the CD-ROM controller's files (cdrom*.cpp); nobody else
// includes this. The drive's guest-visible state is the one record g_cdrom.
#pragma once
#include <cstdint>

#include "runtime/devices/cdrom.h"

// Guest cycles of the drive's fixed delays.
constexpr uint32_t CD_IRQ_PRESENT_DELAY = 5000;      // response visible -> interrupt line
constexpr uint32_t CD_HELD_DATAREADY_DELAY = 500;    // acknowledge -> held data-ready released
constexpr int32_t CD_SECTOR_PERIOD_1X = 451584;      // 1/75 s
constexpr int32_t CD_SECTOR_PERIOD_2X = 225792;
constexpr int32_t CD_FRAME_CYCLES = 564480;          // 1/60 s
constexpr uint32_t CD_LID_CLOSE_DELAY = 67737600;    // two seconds
constexpr int32_t CD_MIN_ACCEL_DELAY = 500;

// Guest event ring: commands and read starts as queue entries, interrupts set as
// departures, and the line raised at the interrupt controller.
constexpr uint8_t CD_EV_COMMAND = 17, CD_EV_READ_START = 18, CD_EV_IRQ_SET = 19;
constexpr uint16_t CD_EV_INTC = 3;

constexpr int CD_RING_SLOTS = 8;
constexpr int CD_SLOT_BYTES = 2340;
constexpr int CD_RAW_BYTES = 2352;
constexpr int CD_USER_BYTES = 2048;
constexpr int CD_FIFO_BYTES = 16;

// Status byte bits.
constexpr uint8_t CD_STAT_ERROR = 0x01, CD_STAT_MOTOR = 0x02, CD_STAT_SEEK_ERROR = 0x04, CD_STAT_ID_ERROR = 0x08,
                  CD_STAT_LID_OPEN = 0x10, CD_STAT_READING = 0x20, CD_STAT_SEEKING = 0x40, CD_STAT_PLAYING = 0x80;
// Mode byte bits.
constexpr uint8_t CD_MODE_AUTOPAUSE = 0x02, CD_MODE_REPORT = 0x04, CD_MODE_XA_FILTER = 0x08,
                  CD_MODE_WHOLE_SECTOR = 0x20, CD_MODE_XA_ADPCM = 0x40, CD_MODE_DOUBLE_SPEED = 0x80;
// XA subheader submode bits.
constexpr uint8_t CD_SUBMODE_AUDIO = 0x04, CD_SUBMODE_REALTIME = 0x40, CD_SUBMODE_EOF = 0x80;

struct CdromSlot {
  uint8_t data[CD_SLOT_BYTES];
  int32_t size;      // bytes valid; 0 = empty
  int32_t consumed;  // size once the slot has been loaded into the data FIFO
};

struct CdromDataFifo {
  uint8_t data[CD_SLOT_BYTES];
  int32_t size, pos;
};

// The awaited second response.
struct CdromPending {
  uint8_t cmd;
  int32_t active, second;
  uint64_t due;
};

// A command written while an interrupt was unacknowledged.
struct CdromQueued {
  uint8_t cmd;
  uint8_t params[CD_FIFO_BYTES];
  int32_t len, valid;
};

// The drive's commands, by the byte the guest writes to the command register.
enum CdCommand : uint8_t {
  CD_CMD_GETSTAT = 0x01, CD_CMD_SETLOC = 0x02, CD_CMD_PLAY = 0x03, CD_CMD_READN = 0x06, CD_CMD_MOTOR_ON = 0x07,
  CD_CMD_STOP = 0x08, CD_CMD_PAUSE = 0x09, CD_CMD_INIT = 0x0A, CD_CMD_MUTE = 0x0B, CD_CMD_DEMUTE = 0x0C,
  CD_CMD_SETFILTER = 0x0D, CD_CMD_SETMODE = 0x0E, CD_CMD_GETPARAM = 0x0F, CD_CMD_GETLOC_L = 0x10,
  CD_CMD_GETLOC_P = 0x11, CD_CMD_GET_TN = 0x13, CD_CMD_GET_TD = 0x14, CD_CMD_SEEK_L = 0x15, CD_CMD_SEEK_P = 0x16,
  CD_CMD_TEST = 0x19, CD_CMD_GET_ID = 0x1A, CD_CMD_READS = 0x1B, CD_CMD_READ_TOC = 0x1E
};

struct CdromLid {
  uint64_t close_due;
  uint8_t open;
  uint8_t latch;  // the lid bit of the status is cleared by the next Getstat
};

// What the last fetched sector looked like (Getloc and diagnostics).
struct CdromLastSector {
  uint8_t buffer[CD_SLOT_BYTES];
  int32_t lba, size;
  uint32_t frame;
  uint8_t mode, have_raw, raw_mode, xa_file, xa_channel, xa_submode, xa_coding;
};

struct CdromState {
  // Register file and FIFOs.
  uint8_t index_reg = 0, request_reg = 0, irq_enable = 0x1F, irq_flag = 0;
  uint8_t param_fifo[CD_FIFO_BYTES] = {};
  int32_t param_count = 0;
  uint8_t response_fifo[CD_FIFO_BYTES] = {};
  int32_t response_read = 0, response_count = 0;
  uint8_t stat_reg = CD_STAT_LID_OPEN, mode_reg = 0;
  uint8_t filter_file = 0, filter_channel = 0, cd_muted = 0;
  CdromPending pending = {};
  CdromQueued queued_cmd = {};

  // Seek target and read position, as plain minute/second/sector numbers.
  uint8_t seek_min = 0, seek_sec = 0, seek_sect = 0;
  int32_t setloc_lba = -1, setloc_pending = 0, setloc_seek_far = 0;
  int32_t read_min = 0, read_sec = 0, read_sect = 0;
  int32_t reading = 0;
  uint8_t read_cmd = 0;
  int32_t read_delay = 0;  // cycles until the next sector

  // Interrupt delivery.
  uint32_t irq_generation = 0;
  int32_t intc_request_latched = 0;
  uint32_t intc_latched_generation = 0;
  uint64_t irq_present_due = 0;  // 0 = at once

  CdromLid lid = {};
  uint8_t lid_irq_pending = 0;

  // CD audio volume matrix (L-L, L-R, R-L, R-R): being written, and in force.
  uint8_t pending_vol[4] = {0x80, 0, 0, 0x80};
  uint8_t decode_vol[4] = {0x80, 0, 0, 0x80};

  // A data-ready interrupt held back while another was unacknowledged.
  uint8_t pending_dataready = 0, pending_dataready_stat = 0;
  int32_t pending_dataready_slot = 0;
  uint64_t pending_present_due = 0;

  // Sector ring and the data FIFO loaded from it.
  CdromSlot ring[CD_RING_SLOTS] = {};
  int32_t ring_read = 0, ring_write = 0;
  CdromDataFifo fifo = {};
  CdromLastSector last = {{}, -1, 0, 0, 0, 0, 0, 0, 0, 0, 0};

  // XA-ADPCM decoder.
  int32_t xa_hist_l[2] = {}, xa_hist_r[2] = {};
  uint8_t xa_stream_file = 0xFF, xa_stream_channel = 0xFF, xa_stream_coding = 0xFF;
  int32_t xa_stream_active = 0, xa_data_end_pending = 0;

  // CD-DA play.
  int32_t cdda_playing = 0, cdda_track = 0, cdda_lba = 0, cdda_delay = 0, cdda_data_end_pending = 0;
  uint64_t cdda_sectors_played = 0;

  // Read pacing.
  int32_t disc_speed_divisor = 1;  // 0 = instant
  int32_t accel_block_accum = 0;

  // Counters.
  uint64_t int1_pended = 0, int1_lost = 0, ring_starved = 0, ring_dropped = 0;
  uint64_t accel_consumer_waits = 0, accel_consumer_wait_cycles = 0, dataready_fires = 0;
};
extern CdromState g_cdrom;

// The open disc reader, or null.
extern void *g_cdrom_iso;

// --- cdrom.cpp: responses and interrupts
// A response of `count` bytes with interrupt n, and the one-byte response [byte].
void cdrom_respond_bytes(const uint8_t *bytes, int count, uint8_t n);
void cdrom_respond(uint8_t byte, uint8_t n);

// Opens the lid: read and audio stop, the lid interrupt follows once nothing is
// unacknowledged, and the lid closes by itself two seconds of guest time later.
void cdrom_lid_open();
// The mounted image closed and the one at `path` opened in its place; 0 when it cannot be
// opened (no disc is mounted then).
int cdrom_image_replace(const char *path);
// No Setloc target is pending (another disc went in).
void cdrom_setloc_forget();

// --- cdrom_stream.cpp: the read stream, the sector ring and the data FIFO
void cdrom_start_read_stream(uint8_t cmd);
void cdrom_stream_advance(uint32_t cycles);
// Read and audio stop: reading, the sector timing, the held data-ready and CD-DA play.
void cdrom_stop_read();
// The data FIFO and every ring slot emptied, request bit 7 cleared, no last sector
// (another disc went in).
void cdrom_forget_sectors();
void cdrom_load_data_fifo(int force);
uint8_t cdrom_data_fifo_read_byte();
void cdrom_deliver_held_dataready();
void cdrom_deliver_xa_data_end();
int32_t cdrom_read_lba();
// The read position becomes the seek target.
void cdrom_seek_read_position();

// --- cdrom_audio.cpp: XA-ADPCM and CD-DA
void cdrom_xa_reset();
// Decodes one real-time XA sector (raw 2352 bytes) and pushes it into the CD-audio ring.
// 0 when its coding is not one the decoder plays.
int cdrom_xa_play_sector(const uint8_t *raw, int32_t lba);
void cdrom_audio_start(int32_t track, int32_t lba);
// Audio play stops (the status loses its playing bit).
void cdrom_stop_audio();
void cdrom_audio_advance(uint32_t cycles);
void cdrom_deliver_cdda_data_end();

// --- cdrom_accel.cpp: disc speed, read-ahead routes, the post-load boost
// The delay d as the speed setting shortens it (at least 500 cycles); for the read
// stream an active route's rate replaces the setting.
int32_t cdrom_accelerated_delay(int32_t d);
int32_t cdrom_stream_delay(int32_t d);
// 1 when the stream must wait for its consumer this advance (the cycles are counted).
int cdrom_consumer_hold(uint32_t cycles);
// 1 while an active route holds the stream for its consumer (no side effects).
int cdrom_route_hold_in_force();
// The reader waits for the guest to take what it delivered (a hold may set in).
int cdrom_consumer_behind();
// The route matcher, told of every Setloc target.
void cdrom_warm_route_on_setloc(int32_t lba);
// Every route removed and its counters zeroed, and the post-load boost ended
// (cdrom_init); the matcher's armed and active state dropped (disc change).
void cdrom_accel_reset();
void cdrom_routes_drop_matcher();
// A delivered data sector: counted for an active route. The rate and divisor a read
// burst records (a route's rate and 0, or the instant rate and the divisor).
void cdrom_route_note_sector();
void cdrom_burst_pace(uint32_t *rate, int32_t *divisor);

// --- cdrom_diag.cpp: diagnostics (cdrom_debug.h); nothing here changes the drive
constexpr uint64_t CD_NO_TIMING = ~0ull;
// Trace kinds.
enum : uint8_t {
  CD_TR_XA_DECODED = 'A', CD_TR_COMMAND = 'C', CD_TR_DMA_WORD = 'D', CD_TR_INTC = 'F', CD_TR_IRQ_SET = 'I',
  CD_TR_DISC_CHANGED = 'M', CD_TR_RESET = 'N', CD_TR_LID_OPEN = 'O', CD_TR_FIFO_UNREAD = 'O', CD_TR_HELD_LOST = 'P',
  CD_TR_QUEUED = 'Q',
  CD_TR_READ = 'R', CD_TR_SECTOR = 'S', CD_TR_WRITE = 'W', CD_TR_DROPPED = 'X', CD_TR_XA_FILTERED = 'a',
  CD_TR_AUDIO_SECTOR = 'd', CD_TR_IRQ_MASKED = 'f', CD_TR_NOT_DELIVERED = 's', CD_TR_LID_CLOSED = 'w'
};
void cdrom_trace(uint8_t kind, int32_t value, int32_t val, uint8_t width);
// 'C' after the command ran, 'Q' when it was queued.
void cdrom_record_command_history(uint8_t kind, uint8_t cmd, const uint8_t *params, int count);
void cdrom_diag_sector(int32_t lba, const uint8_t *data, int32_t size, bool delivered, bool decoded, bool realtime);
// Trace, command and sector histories and the read bursts cleared (cdrom_init).
void cdrom_diag_reset();
// 1 when PSX_CD_DMA_TRACE asks for every DMA word in the trace.
int cdrom_diag_trace_dma_words();
// The sector timing: the due time of the next sector (0 none); a countdown that reached
// zero opens a record (its sequence); flags of a record; the data-ready INT1 of a record
// set, and raised at the interrupt controller.
void cdrom_timing_schedule(uint64_t due);
void cdrom_timing_resync();
uint64_t cdrom_timing_fire(int32_t lba);
void cdrom_timing_flag(uint64_t seq, uint8_t flags);
void cdrom_timing_int1_set(uint64_t seq);
void cdrom_timing_irq_raised(uint8_t irq);
// Probes: the delays armed by read starts, 09h, 15h/16h, 07h and 08h.
enum CdProbe { CD_PROBE_READ_START, CD_PROBE_PAUSE, CD_PROBE_SEEK, CD_PROBE_MOTOR, CD_PROBE_STOP, CD_PROBE_COUNT };
void cdrom_probe_note(CdProbe probe, int32_t delay);
// A read start, for the stream statistics and PSX_RB_CD_BISECT.
void cdrom_diag_read_start(int32_t delay);
// A delivered data sector extends the newest read burst or opens one.
void cdrom_burst_note();
// 1 while the newest burst ended at most 30 frames ago.
int cdrom_burst_recent();

// Conversions.
inline int32_t cd_msf_to_lba(int m, int s, int f) { return (m * 60 + s) * 75 + f - 150; }
inline void cd_lba_to_msf(int32_t lba, int *m, int *s, int *f) {
  int32_t a = lba < -149 ? 0 : lba + 150;
  *m = a / 4500;
  *s = (a % 4500) / 75;
  *f = a % 75;
}
inline uint8_t cd_bcd(int v) { return (uint8_t)((v / 10) * 16 + v % 10); }
inline int cd_from_bcd(uint8_t b) { return b - (b >> 4) * 6; }

// Forgets the reads past the end of the image (a new image is mounted).
void cdrom_past_end_reset();
