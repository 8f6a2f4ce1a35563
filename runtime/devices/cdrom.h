// CD-ROM controller: registers, commands, the read stream and disc audio.
#pragma once
#include <cstdint>

// Resets the controller; with a path, closes the open disc and opens that image instead.
void cdrom_init(const char *path);
// Registers the controller in the core's device table (window 0x1F801800-0x1F801803; its
// reset keeps the open disc, the game's start applies the game's disc speed).
void cdrom_device_register();
// Register window 0x1F801800-0x1F801803, one byte per access.
uint32_t cdrom_read(uint32_t address);
void cdrom_write(uint32_t address, uint32_t value);
// Device scheduler: guest cycles elapsed since the previous call; cycles until the drive
// next needs service (0xFFFFFFFF for none) for the given I_MASK.
void cdrom_advance(uint32_t cycles);
void cdrom_tick();
uint32_t cdrom_cycles_to_irq(uint32_t imask);
// 1 when a disc is open and the lid is closed.
int cdrom_has_disc();
// Plays the lid sequence (open, lid interrupt, closed two seconds later) on the same disc.
void cdrom_debug_force_reinsert();

// What the drive is doing, for the frontend, rewind and diagnostics.
int cdrom_load_in_progress();
int cdrom_xa_stream_active();
int cdrom_fmv_stream_pending();
int cdrom_data_read_active();
// Reads of sectors past the end of the mounted image since it was mounted (an image cut
// short: the drive hands the game zeros there), and the first such LBA (-1 for none).
uint64_t cdrom_reads_past_end();
int32_t cdrom_first_read_past_end();

// Disc speed: the divisor applied once the game starts (1 console speed, 2, 4, 0 instant),
// the divisor in force, and the instant rate in sectors per 1/60 s (clamped to 1-4096).
void cdrom_set_game_speed(int divisor);
int cdrom_game_speed();
int cdrom_notify_game_started();
void cdrom_set_speed(int divisor);
void cdrom_set_instant_rate(int n);
int cdrom_get_instant_rate();

// Read-ahead routes: known sequences of seek targets, armed by a Setloc to arm_lba and
// followed while the game's Setlocs match them, read at `rate` sectors per 1/60 s
// (clamped to 1-4096). At most 16 routes of 1-64 targets; a route of another shape, a
// negative arm_lba or null targets is refused (0) and nothing changes. cdrom_init
// removes every route (and ends the post-load boost below). Switching them off drops the matcher's state; the new flag.
int cdrom_register_warm_route(int32_t arm_lba, const uint32_t *lbas, uint32_t count, int32_t rate);
int cdrom_warm_route_set_enabled(int on);

// After a save state was loaded or the game rewound: pending drive delays are cut to
// 4,096 cycles now and at each of the next 180 VBlanks, so the game does not sit waiting
// for an operation begun before the save.
void cdrom_accelerate_after_savestate();
// The cuts themselves (verbose: each one is printed).
void cdrom_apply_savestate_delay_caps(int verbose);
// Once per VBlank from the frontend.
void cdrom_savestate_boost_vblank();
// 1 while the boost runs and the game waits for a second response or a data read.
int cdrom_savestate_cd_wait_active();
int cdrom_savestate_boost_vblanks_remaining();
// The sector timing's due time again from the read countdown, and the lid state cleared.
void cdrom_resync_deadlines_after_restore();

// The disc roster of a game on several discs: up to 8 image paths (under 1,024
// characters; others are skipped and the rest close up) and the disc mounted (1-based,
// 0 none). Set once at start-up; cdrom_init keeps it.
void cdrom_disc_roster_set(const char *const *paths, uint32_t count, int32_t selected);
int32_t disc_tray_roster_count();
int32_t disc_tray_selected();
// The path of disc n, or null when n is not 1..count.
const char *disc_tray_roster_path(int32_t n);
// Changes to disc n through the lid sequence (the drive sees no disc for two seconds of
// guest time): 1 when the new image opened; 0 for a disc not in the roster (nothing
// changes) or an image that does not open (the drive stays empty).
int disc_tray_select(int32_t n);

// The drive's snapshot image: 23,744 bytes written; the older 4,935- and 23,739-byte
// forms are read too. Validate answers 1 for an image the drive can run with; read
// restores it (0: refused, nothing changed).
uint32_t cdrom_snapshot_bytes();
void cdrom_snapshot_write(uint8_t *buf);
int cdrom_snapshot_validate(const uint8_t *data, uint32_t size);
int cdrom_snapshot_read(const uint8_t *data, uint32_t size);

// DMA channel 3's view of the data FIFO.
int cdrom_dma_ready();
uint32_t cdrom_dma_read();
uint32_t cdrom_dma_sector_word_count();
// LBA of the last Setloc target (read by the DMA's sector log); negative when none.
int32_t cdrom_get_setloc_lba();
// LBA of the last sector read, -1 after reset.
int32_t cdrom_get_delivered_lba();
// Sectors and tracks of the open disc, 0 without one.
uint32_t cdrom_mounted_sector_count();
uint32_t cdrom_mounted_track_count();

// The controller's registers, read state and counters for diagnostics.
struct CdromDebugSnapshot {
  uint64_t trace_seq;
  uint8_t index_reg, status, request_reg, irq_enable, irq_flag, mode_reg;
  uint8_t seek_minute, seek_second, seek_sector;
  uint8_t pending_cmd, queued_cmd, queued_valid, queued_len;
  uint32_t disc_present, param_count, response_read, response_count;
  uint32_t data_fifo_pos, data_fifo_nonempty, data_fifo_size, reading;
  uint32_t read_minute, read_second, read_sector;
  uint8_t read_cmd, filter_file, filter_channel, mute;
  uint32_t read_delay, irq_delay_cycles, pending_active, pending_second_cycles, pending_second;
  uint32_t speed_divisor, istat, last_lba, last_size, last_frame;
  uint8_t last_mode, raw_available;
  uint64_t held_data_ready, lost_data_ready, fifo_starvations, ring_overwrites;
  uint64_t consumer_hold_waits, consumer_hold_cycles;
  uint8_t held_data_ready_flag;
};
// Fills `out` (zeroed first); nothing for null.
void cdrom_debug_snapshot(CdromDebugSnapshot *out);
