// CD-ROM disc speed: the divisor that shortens the drive's delays once the game has
// started (the BIOS boot always runs at console speed), the instant rate, and the hold
// that keeps a fast drive from running ahead of a guest that has not taken its sector.
#include "runtime/devices/cdrom_internal.h"
#include "runtime/devices/dma.h"

static int32_t s_game_divisor = 1;
static int32_t s_instant_max_per_frame = 32;

static int32_t clamp_rate(int n) { return n < 1 ? 1 : n > 4096 ? 4096 : n; }

void cdrom_set_game_speed(int divisor) { s_game_divisor = divisor; }
int cdrom_game_speed() { return s_game_divisor; }

int cdrom_notify_game_started() {
  g_cdrom.disc_speed_divisor = s_game_divisor;
  return 1;
}

void cdrom_set_speed(int divisor) { g_cdrom.disc_speed_divisor = divisor; }
void cdrom_set_instant_rate(int n) { s_instant_max_per_frame = clamp_rate(n); }
int cdrom_get_instant_rate() { return s_instant_max_per_frame; }

int32_t cd_accelerated_delay(int32_t d) {
  const int32_t k = g_cdrom.disc_speed_divisor;
  const int32_t r = k >= 1 ? d / k : CD_FRAME_CYCLES / s_instant_max_per_frame;
  return r < CD_MIN_ACCEL_DELAY ? CD_MIN_ACCEL_DELAY : r;
}

int cd_consumer_hold(uint32_t cycles) {
  CdromState &c = g_cdrom;
  if (c.disc_speed_divisor == 1 || c.xa_stream_active ||
      (c.mode_reg & (CD_MODE_XA_FILTER | CD_MODE_WHOLE_SECTOR | CD_MODE_XA_ADPCM)))
    return 0;
  const bool consumer_behind = c.pending_dataready || (c.irq_flag && !dma_cdrom_transfer_active());
  // The wait lasts at most one console sector period; then the sector comes regardless.
  const int32_t budget = (c.mode_reg & CD_MODE_DOUBLE_SPEED) ? CD_SECTOR_PERIOD_2X : CD_SECTOR_PERIOD_1X;
  if (!consumer_behind || c.accel_block_accum >= budget) return 0;
  const int64_t accum = (int64_t)c.accel_block_accum + cycles;
  c.accel_block_accum = accum > INT32_MAX ? INT32_MAX : (int32_t)accum;
  ++c.accel_consumer_waits;
  c.accel_consumer_wait_cycles += cycles;
  return 1;
}
