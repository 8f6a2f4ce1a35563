// CD-ROM load acceleration: the disc speed divisor that shortens the drive's delays once
// the game has started (the BIOS boot always runs at console speed) and the instant
// rate; the read-ahead routes from game.toml, whose matcher follows the game's Setlocs
// and, while one is followed, reads at the route's rate; the holds that keep a fast drive
// from running ahead of a guest that has not taken its sector; and the post-load boost
// that cuts pending delays after a save state is loaded. The guest still sees every
// interrupt in order; XA and filtered reads, XA streams and audio keep console speed.
#include <cstdio>

#include "runtime/core/timing.h"
#include "runtime/devices/cdrom_debug.h"
#include "runtime/devices/cdrom_internal.h"
#include "runtime/devices/dma.h"
#include "runtime/support/json_writer.h"
#include "runtime/support/psx_switch.h"

// Scales the drive's delays, which the rest of the drive passes through cdrom_accelerated_delay or
// cdrom_stream_delay, and decides when a sector must wait for the guest. The divisor in force
// lives in g_cdrom, while the routes, the matcher and the boost counter are private here. A Setloc
// to a route's arm address arms the matcher, a Setloc to its first entry activates it, and an
// active route overrides the divisor until the Setlocs leave its list. The boost works separately,
// capping deadlines that already run, once at arming and again at each vblank.
constexpr int kMaxRoutes = 16;
constexpr uint32_t kMaxRouteTargets = 64;
// About three seconds at 60 vblanks a second.
constexpr int32_t kBoostVblanks = 180;
constexpr int32_t kBoostDelayCap = 4096;

// Set ahead of time and copied to the drive only by cdrom_notify_game_started; a value below 1
// selects the instant rate.
static int32_t s_game_divisor = 1;
static int32_t s_instant_max_per_frame = 32;

// A list of addresses the game is expected to seek to in order, with the sectors per frame to read
// at meanwhile.
struct WarmRoute {
  int32_t arm_lba;
  uint32_t lbas[kMaxRouteTargets];
  int32_t count;
  int32_t rate;
};

// The routes and the matcher's state.
static struct {
  WarmRoute routes[kMaxRoutes];
  int32_t count;
  int32_t configured, enabled;
  uint8_t armed;
  int32_t armed_lba;
  uint8_t active;
  int32_t active_index;
  // next is the index of the entry expected next, and last_lba the Setloc accepted last.
  int32_t next, last_lba;
  // These totals outlive a dropped match; only cdrom_accel_reset clears them.
  uint64_t matches, mismatches, sectors, consumer_waits, consumer_wait_cycles;
} s_warm = {{}, 0, 0, 0, 0, -1, 0, -1, 0, -1, 0, 0, 0, 0, 0};

static int32_t s_savestate_cd_boost_vblanks;

// The lower bound of 1 matters because the rates are used as divisors.
static int32_t clamp_rate(int n) { return n < 1 ? 1 : n > 4096 ? 4096 : n; }

void cdrom_set_game_speed(int divisor) { s_game_divisor = divisor; }
int cdrom_game_speed() { return s_game_divisor; }

int cdrom_notify_game_started() {
  g_cdrom.disc_speed_divisor = s_game_divisor;
  return 1;
}

// Takes effect at once but leaves s_game_divisor alone, so a later game start replaces it.
void cdrom_set_speed(int divisor) { g_cdrom.disc_speed_divisor = divisor; }
void cdrom_set_instant_rate(int n) { s_instant_max_per_frame = clamp_rate(n); }
int cdrom_get_instant_rate() { return s_instant_max_per_frame; }

// ---- delays

static int32_t at_least_floor(int32_t r) { return r < CD_MIN_ACCEL_DELAY ? CD_MIN_ACCEL_DELAY : r; }

// With divisor 4 a delay of 400000 becomes 100000. With a divisor below 1 the delay passed in is
// ignored and one frame is split into s_instant_max_per_frame parts. The floor applies in both
// cases.
int32_t cdrom_accelerated_delay(int32_t d) {
  const int32_t k = g_cdrom.disc_speed_divisor;
  return at_least_floor(k >= 1 ? d / k : CD_FRAME_CYCLES / s_instant_max_per_frame);
}

static int32_t active_route_rate() {
  const int32_t i = s_warm.active_index;
  return i >= 0 && i < s_warm.count ? s_warm.routes[i].rate : 32;
}

// An active route sets the pace alone: neither the delay passed in nor the divisor counts.
int32_t cdrom_stream_delay(int32_t d) {
  if (s_warm.active) return at_least_floor(CD_FRAME_CYCLES / active_route_rate());
  return cdrom_accelerated_delay(d);
}

// ---- consumer holds

int cdrom_consumer_behind() { return g_cdrom.pending_dataready || (g_cdrom.irq_flag && !dma_cdrom_transfer_active()); }

int cdrom_route_hold_in_force() { return s_warm.active && cdrom_consumer_behind(); }

// Returns 1 when the sector must wait. A route's hold has no time limit and lasts as long as the
// guest is behind; without a route the wait is charged to accel_block_accum and ends when the
// budget is used up.
int cdrom_consumer_hold(uint32_t cycles) {
  CdromState &c = g_cdrom;
  if (cdrom_route_hold_in_force()) {
    ++s_warm.consumer_waits;
    s_warm.consumer_wait_cycles += cycles;
    return 1;
  }
  if (s_warm.active || c.disc_speed_divisor == 1 || c.xa_stream_active ||
      (c.mode_reg & (CD_MODE_XA_FILTER | CD_MODE_WHOLE_SECTOR | CD_MODE_XA_ADPCM)))
    return 0;
  // The wait lasts at most one console sector period; then the sector comes regardless.
  const int32_t budget = (c.mode_reg & CD_MODE_DOUBLE_SPEED) ? CD_SECTOR_PERIOD_2X : CD_SECTOR_PERIOD_1X;
  if (!cdrom_consumer_behind() || c.accel_block_accum >= budget) return 0;
  // Added in 64 bits and saturated, because a large cycle count could overflow the 32-bit
  // accumulator and make the spent budget look unused.
  const int64_t accum = (int64_t)c.accel_block_accum + cycles;
  c.accel_block_accum = accum > INT32_MAX ? INT32_MAX : (int32_t)accum;
  ++c.accel_consumer_waits;
  c.accel_consumer_wait_cycles += cycles;
  return 1;
}

// ---- read-ahead routes

void cdrom_routes_drop_matcher() {
  // Returns the matcher to idle; the routes, the enabled switch and the totals stay.
  s_warm.armed = 0;
  s_warm.armed_lba = -1;
  s_warm.active = 0;
  s_warm.active_index = -1;
  s_warm.next = 0;
  s_warm.last_lba = -1;
}

// The count of 0 hides the old routes, so they must be registered again after a reset. The
// divisors and the instant rate are kept.
void cdrom_accel_reset() {
  s_savestate_cd_boost_vblanks = 0;  // a reset drive has no delay begun before a load
  s_warm.count = 0;
  s_warm.configured = s_warm.enabled = 0;
  s_warm.matches = s_warm.mismatches = s_warm.sectors = 0;
  s_warm.consumer_waits = s_warm.consumer_wait_cycles = 0;
  cdrom_routes_drop_matcher();
}

int cdrom_register_warm_route(int32_t arm_lba, const uint32_t *lbas, uint32_t count, int32_t rate) {
  // A refusal changes nothing. At least one entry is required because the matcher reads lbas[0]
  // unchecked.
  if (s_warm.count >= kMaxRoutes || count < 1 || count > kMaxRouteTargets || arm_lba < 0 || !lbas) return 0;
  WarmRoute &r = s_warm.routes[s_warm.count++];
  r.arm_lba = arm_lba;
  for (uint32_t i = 0; i < count; ++i) r.lbas[i] = lbas[i];
  r.count = (int32_t)count;
  r.rate = clamp_rate(rate);
  // Registering also switches routes back on after a disable and ends any match in progress.
  s_warm.configured = s_warm.enabled = 1;
  cdrom_routes_drop_matcher();
  return 1;
}

// Switching off forgets the match, so after switching on again the game must seek to an arm
// address first.
int cdrom_warm_route_set_enabled(int on) {
  s_warm.enabled = on ? 1 : 0;
  if (!on) cdrom_routes_drop_matcher();
  return s_warm.enabled;
}

static void count_mismatch() {
  cdrom_routes_drop_matcher();
  ++s_warm.mismatches;
}

// With arm address 100 and entries 200 and 300, Setloc 100 arms, 200 activates with next at 1, and
// 300 moves next to 2. A Setloc to 400 then drops the route and counts a mismatch.
void cdrom_warm_route_on_setloc(int32_t lba) {
  if (!s_warm.configured || !s_warm.enabled) return;
  // Arm addresses are tested first, even under an active route, so one of them always restarts the
  // matcher and counts no mismatch.
  for (int i = 0; i < s_warm.count; ++i) {
    if (s_warm.routes[i].arm_lba != lba) continue;
    cdrom_routes_drop_matcher();
    s_warm.armed = 1;
    s_warm.armed_lba = lba;
    s_warm.last_lba = lba;
    return;
  }
  if (s_warm.active) {
    const WarmRoute &r = s_warm.routes[s_warm.active_index];
    // A repeated seek to the same place neither advances the route nor breaks it.
    if (lba == s_warm.last_lba) return;
    // After the last entry next equals count and the route stays active, so later sectors keep its
    // rate until a different Setloc ends it.
    if (s_warm.next < r.count && (uint32_t)lba == r.lbas[s_warm.next]) {
      s_warm.last_lba = lba;
      ++s_warm.next;
      return;
    }
    return count_mismatch();
  }
  if (!s_warm.armed) return;
  // Routes may share an arm address; their first entries tell them apart, and the one registered
  // first wins a tie.
  for (int i = 0; i < s_warm.count; ++i) {
    const WarmRoute &r = s_warm.routes[i];
    if (r.arm_lba != s_warm.armed_lba || r.lbas[0] != (uint32_t)lba) continue;
    s_warm.armed = 0;
    s_warm.armed_lba = -1;
    s_warm.active = 1;
    s_warm.active_index = i;
    // Entry 0 has just been matched.
    s_warm.next = 1;
    s_warm.last_lba = lba;
    ++s_warm.matches;
    return;
  }
  count_mismatch();
}

void cdrom_route_note_sector() {
  if (s_warm.active) ++s_warm.sectors;
}

void cdrom_burst_pace(uint32_t *rate, int32_t *divisor) {
  *rate = (uint32_t)(s_warm.active ? active_route_rate() : s_instant_max_per_frame);
  *divisor = s_warm.active ? 0 : g_cdrom.disc_speed_divisor;
}

void cdrom_warm_route_stats_json(char *buf, int size) {
  if (!buf || size <= 0) return;
  // Without an active route the first one is described, and active_route reports -1 to show the
  // difference.
  const int index = s_warm.active ? s_warm.active_index : s_warm.count ? 0 : -1;
  const WarmRoute *r = index >= 0 ? &s_warm.routes[index] : nullptr;
  PsxJsonWriter w(buf, (size_t)size);
  w.add("\"configured\":%d,\"enabled\":%d,\"armed\":%d,\"active\":%d,\"routes\":%d,\"active_route\":%d,",
        s_warm.configured, s_warm.enabled, s_warm.armed, s_warm.active, s_warm.count,
        s_warm.active ? s_warm.active_index : -1);
  w.add("\"arm_lba\":%d,\"route_entries\":%d,\"next_entry\":%d,\"rate\":%d,", r ? r->arm_lba : -1, r ? r->count : 0,
        s_warm.next, r ? r->rate : 0);
  w.add("\"matches\":%llu,\"mismatches\":%llu,\"sectors\":%llu,\"consumer_waits\":%llu,\"consumer_wait_cycles\":%llu",
        (unsigned long long)s_warm.matches, (unsigned long long)s_warm.mismatches,
        (unsigned long long)s_warm.sectors, (unsigned long long)s_warm.consumer_waits,
        (unsigned long long)s_warm.consumer_wait_cycles);
}

// ---- the post-load boost

static uint64_t capped_due(uint64_t due, uint64_t now) {
  // At cycle 10000 a deadline of 20000 becomes 14096, while one of 12000 stays.
  return due > now + (uint64_t)kBoostDelayCap ? now + (uint64_t)kBoostDelayCap : due;
}

// Only ever shortens a delay, so it can be repeated at each vblank without pushing a deadline
// back.
void cdrom_apply_savestate_delay_caps(int verbose) {
  CdromState &c = g_cdrom;
  const uint64_t now = psx_get_cycle_count();
  if (c.pending.active && c.pending.due > now + (uint64_t)kBoostDelayCap) {
    if (verbose)
      std::printf("cdrom: savestate clamped pending cmd=0x%02X delay %d -> %d\n", c.pending.cmd,
                  (int)(c.pending.due - now > INT32_MAX ? INT32_MAX : c.pending.due - now), kBoostDelayCap);
    c.pending.due = now + kBoostDelayCap;
  }
  c.irq_present_due = c.irq_present_due ? capped_due(c.irq_present_due, now) : 0;
  if (c.reading && !c.xa_stream_active && c.read_delay > kBoostDelayCap) {
    if (verbose) std::printf("cdrom: savestate clamped read_delay %d -> %d\n", c.read_delay, kBoostDelayCap);
    c.read_delay = kBoostDelayCap;
    // The recorded due time moves with the countdown; otherwise the sector would be counted as
    // early in the timing statistics.
    cdrom_timing_schedule(now + kBoostDelayCap);
  }
}

void cdrom_accelerate_after_savestate() {
  s_savestate_cd_boost_vblanks = kBoostVblanks;
  const char *probe = psx_switch_given(PSX_SW_POST_LOAD_PROBE);
  // The clamp messages need the switch to be exactly "1"; the line below is printed for any given
  // value.
  cdrom_apply_savestate_delay_caps(probe && probe[0] == '1' && !probe[1]);
  if (probe)
    std::printf("cdrom: savestate boost armed for %d vblanks (delay cap %d)\n", kBoostVblanks, kBoostDelayCap);
}

void cdrom_savestate_boost_vblank() {
  if (s_savestate_cd_boost_vblanks <= 0) return;
  // Capped again each vblank, since commands and reads begun after the load bring new full-length
  // delays.
  cdrom_apply_savestate_delay_caps(0);
  --s_savestate_cd_boost_vblanks;
}

// Tells whether, during the boost, a response is still to come due or a read other than an XA
// stream is running.
int cdrom_savestate_cd_wait_active() {
  if (s_savestate_cd_boost_vblanks <= 0) return 0;
  const CdromState &c = g_cdrom;
  return (c.pending.active && psx_get_cycle_count() < c.pending.due) || (c.reading && !c.xa_stream_active);
}

int cdrom_savestate_boost_vblanks_remaining() { return s_savestate_cd_boost_vblanks; }

// Recomputes the sector's due time from the read delay now in g_cdrom, and clears the lid state so
// that none of it carries over.
void cdrom_resync_deadlines_after_restore() {
  cdrom_timing_resync();
  g_cdrom.lid = {};
  g_cdrom.lid_irq_pending = 0;
}
