// CD-ROM diagnostics for the debug tools: the register and event trace, the command and
// sector histories, the sector-timing records with their statistics, the read bursts and
// the read-ahead route state. Every ring is indexed by a 64-bit sequence number modulo
// its size and each record carries its own number, so a reader tells a live record from
// an overwritten one. None of it influences the drive.
#pragma once
#include <cstdint>

constexpr uint32_t CDROM_TRACE_RECORDS = 65536;
constexpr uint32_t CDROM_COMMAND_RECORDS = 8192;
constexpr uint32_t CDROM_SECTOR_RECORDS = 8192;
constexpr uint32_t CDROM_TIMING_RECORDS = 4096;
constexpr uint32_t CDROM_BURST_RECORDS = 128;
constexpr uint32_t CDROM_SECTOR_CAPTURE = 128;

// One register access or drive event; `kind` is an ASCII letter ('C' command issued,
// 'R' register read, 'S' sector fetched, ...), `value` and `val` depend on it.
struct CdromTraceRecord {
  uint64_t seq;
  int32_t value, val;
  uint32_t func, store_pc, frame, istat;
  uint8_t kind, width;
  uint8_t index_reg, status, irq_enable, irq_flag, param_count, response_read, response_count;
  uint8_t fifo_nonempty, request_reg, mode_reg, pending_cmd, pending_active, reading, read_cmd;
  int32_t fifo_pos, fifo_size;
  int32_t pending_second_cycles;  // cycles until the pending second response
  int32_t read_delay;
};

// A command as issued ('C', recorded after it ran: status and response are its first
// response) or queued ('Q').
struct CdromCommandRecord {
  uint64_t seq, cycle;
  uint32_t frame, func, store_pc, istat;
  uint8_t kind, cmd, param_count;
  uint8_t params[16];
  uint8_t status, request_reg, irq_enable, irq_flag, mode_reg;
  uint8_t seek_minute, seek_second, seek_sector;
  uint8_t read_minute, read_second, read_sector;
  uint8_t read_cmd, reading, pending_cmd, pending_active, queued_cmd, queued_valid;
  uint8_t response_count;
  uint8_t response[16];
};

// A fetched sector and the first bytes of what was delivered (or of its user data).
struct CdromSectorRecord {
  uint64_t seq;
  int32_t lba, size;
  uint32_t frame;
  uint8_t mode, raw_available, raw_mode;
  uint8_t xa_file, xa_channel, xa_submode, xa_coding;
  uint8_t delivered, xa_decoded, realtime_audio;
  uint16_t captured;
  uint8_t data[CDROM_SECTOR_CAPTURE];
};

// Flags of a sector-timing record.
enum : uint8_t {
  CDROM_TIMING_DATA = 0x01,          // a data sector was delivered
  CDROM_TIMING_DMA = 0x02,           // delivered while a DMA ran (no interrupt)
  CDROM_TIMING_HELD = 0x04,          // its data-ready was held back
  CDROM_TIMING_LOST = 0x08,          // its held data-ready was lost
  CDROM_TIMING_ARMED = 0x10,         // its INT1 was set (armed cycle valid)
  CDROM_TIMING_EXPOSED = 0x20,       // its INT1 reached the interrupt controller
};

// One sector countdown that reached zero.
struct CdromTimingRecord {
  uint64_t seq;
  uint64_t due;      // when the sector was scheduled (the fire cycle when it was not)
  uint64_t fire;     // when the countdown reached zero
  uint64_t armed;    // when its INT1 was set
  uint64_t exposed;  // when that INT1 was raised at the interrupt controller
  uint32_t frame;
  int32_t lba;
  uint8_t flags;
};

// A run of delivered sectors without a gap of more than 30 frames.
struct CdromReadBurst {
  uint32_t first_frame, last_frame;
  uint64_t first_tick, last_tick;  // host milliseconds
  uint32_t sectors;
  uint32_t rate;     // a route's rate, else the instant rate
  int32_t divisor;   // 0 under a route, else the disc speed divisor
};

// What cdrom_debug_copy_last_sector describes.
struct CdromLastSectorInfo {
  int32_t fifo_nonempty, fifo_pos, fifo_size;
  int32_t last_lba, last_size;
  uint32_t last_frame;
  uint8_t last_mode, raw_available;
};

// Each ring's address into *ring (when not null); the result is its sequence number.
uint64_t cdrom_debug_get_trace(const CdromTraceRecord **ring);
uint64_t cdrom_debug_get_command_history(const CdromCommandRecord **ring);
uint64_t cdrom_debug_get_sector_history(const CdromSectorRecord **ring);
void cdrom_debug_clear_trace();
void cdrom_debug_clear_command_history();
void cdrom_debug_clear_sector_history();

// Copies min(len, last size - off) bytes of the last sector from `off` into dst and fills
// `info` (when not null); 0 without dst, with an empty last sector or off beyond it.
uint32_t cdrom_debug_copy_last_sector(uint32_t off, uint32_t len, uint8_t *dst, CdromLastSectorInfo *info);

// Read bursts: min(n, 128) newest first; the bursts ever opened.
uint32_t cdrom_get_bursts(CdromReadBurst *out, uint32_t n);
uint64_t cdrom_get_burst_total();
// Data-ready interrupts delivered, directly or released after being held.
uint64_t cdrom_get_dataready_fires();

// Sector timing: a measurement window starts at cdrom_timing_reset; records by sequence
// (1 while it is below the total, at most 4,096 behind and still kept); the window's
// statistics and the read-ahead route state as JSON members without braces. The JSON
// writers write nothing for a null buffer or a size below 1.
void cdrom_timing_reset();
uint64_t cdrom_timing_total();
int cdrom_timing_record(uint64_t seq, CdromTimingRecord *out);
void cdrom_timing_stats_json(char *buf, int size);
void cdrom_warm_route_stats_json(char *buf, int size);
