// Disc roster and disc tray. The drive's side holds the roster of up to eight disc image
// paths and the mounted disc, and changes discs through the lid sequence, so that the
// game notices the swap as it would on the console: the lid opens, the guest sees the
// lid interrupt, the drive reports no disc, and the lid closes two seconds of guest time
// later on the new disc. The tray's side is what asks for a change (menu, hotkey, debug
// commands, a mod's disc request): it checks the request, tells the host and the save
// states, and keeps a log of the newest 32 requests.
#include "runtime/devices/disc_tray.h"

#include <cstring>

#include "runtime/core/timing.h"
#include "runtime/devices/cdrom_internal.h"
#include "runtime/disc/iso_functions.h"
#include "runtime/support/ring.h"

constexpr int32_t kRosterSlots = 8;
constexpr size_t kRosterPathBytes = 1024;

// ---- the drive's side

static char s_disc_roster[kRosterSlots][kRosterPathBytes];
static int32_t s_disc_roster_count;
static int32_t s_disc_selected;

void cdrom_disc_roster_set(const char *const *paths, uint32_t count, int32_t selected) {
  s_disc_roster_count = 0;
  s_disc_selected = 0;
  const uint32_t n = count < (uint32_t)kRosterSlots ? count : (uint32_t)kRosterSlots;
  for (uint32_t i = 0; paths && i < n; ++i) {
    if (!paths[i] || std::strlen(paths[i]) >= kRosterPathBytes) continue;
    std::strcpy(s_disc_roster[s_disc_roster_count++], paths[i]);
  }
  if (selected >= 1 && selected <= s_disc_roster_count) s_disc_selected = selected;
}

int32_t disc_tray_roster_count() { return s_disc_roster_count; }
int32_t disc_tray_selected() { return s_disc_selected; }

const char *disc_tray_roster_path(int32_t n) {
  return n >= 1 && n <= s_disc_roster_count ? s_disc_roster[n - 1] : nullptr;
}

static DiscTrayStateHooks s_state = {};

void psx_disc_tray_set_state_hooks(const DiscTrayStateHooks *hooks) { s_state = hooks ? *hooks : DiscTrayStateHooks{}; }

int disc_tray_select(int32_t n) {
  const char *path = disc_tray_roster_path(n);
  if (!path || !path[0]) return 0;
  cdrom_lid_open();
  if (!cdrom_image_replace(path)) {
    s_disc_selected = 0;
    return 0;
  }
  cdrom_forget_sectors();
  cdrom_setloc_forget();
  cdrom_routes_drop_matcher();
  s_disc_selected = n;
  if (s_state.savestate_set_disc_scope) s_state.savestate_set_disc_scope(s_disc_roster_count >= 2 ? n : 0);
  cdrom_trace(CD_TR_DISC_CHANGED, n, 1, 0);
  return 1;
}

// ---- the tray's side

static DiscTrayHostHook s_hook;
static void *s_hook_ctx;
static uint8_t s_attempted;
static int32_t s_episode_disc;
static PsxRing<DiscTrayLogEntry, DISC_TRAY_LOG_ENTRIES> s_log;

static_assert(sizeof(DiscTrayLogEntry) == 40, "a tray log entry is 40 bytes");

void psx_disc_tray_set_host_hook(DiscTrayHostHook hook, void *context) {
  s_hook = hook;
  s_hook_ctx = hook ? context : nullptr;
}

static bool multi_disc() { return s_disc_roster_count >= 2; }

int32_t psx_disc_tray_disc_count() { return multi_disc() ? s_disc_roster_count : 0; }
int32_t psx_disc_tray_mounted_disc() { return multi_disc() ? s_disc_selected : 0; }
const char *psx_disc_tray_disc_path(int32_t n) { return multi_disc() ? disc_tray_roster_path(n) : nullptr; }

static int32_t carry_out(int32_t n, int32_t before, int32_t *after, int32_t *discarded) {
  *after = before;
  if (!multi_disc() && n != 0) return DISC_TRAY_NO_ROSTER;
  if (n < 0 || n > psx_disc_tray_disc_count()) return DISC_TRAY_OUT_OF_RANGE;
  if (s_state.netplay_active && s_state.netplay_active()) return DISC_TRAY_NETPLAY;
  if (n == 0) {
    cdrom_debug_force_reinsert();
    return DISC_TRAY_OK;
  }
  const int ok = disc_tray_select(n);
  *after = s_disc_selected;
  // The rewind history belongs to the disc it was taken with.
  if (!(ok && n == before) && s_state.rewind_discard_history) *discarded = s_state.rewind_discard_history();
  if (!ok) return DISC_TRAY_OPEN_FAILED;
  if (s_state.savestate_slots_changed) s_state.savestate_slots_changed();
  if (n != before && s_hook) s_hook(s_hook_ctx, n, disc_tray_roster_path(n));
  return DISC_TRAY_OK;
}

int32_t psx_disc_tray_cycle(int32_t n, int32_t origin) {
  const int32_t before = multi_disc() ? s_disc_selected : 0;
  int32_t after = before, discarded = 0;
  const int32_t result = carry_out(n, before, &after, &discarded);
  uint64_t seq;
  DiscTrayLogEntry &e = s_log.push(&seq);
  e = {seq, psx_get_cycle_count(), origin, n, before, after, result, discarded};
  return result;
}

int32_t psx_disc_tray_auto_poll(int32_t requested, int allowed) {
  if (requested != s_episode_disc) {
    s_episode_disc = requested;
    s_attempted = 0;
  }
  if (requested <= 0 || !allowed || s_attempted || (multi_disc() && requested == s_disc_selected)) return -1;
  s_attempted = 1;
  return psx_disc_tray_cycle(requested, DISC_TRAY_AUTO);
}

void psx_disc_tray_reset_session() {
  s_attempted = 0;
  s_episode_disc = 0;
}

const char *psx_disc_tray_result_name(int32_t code) {
  static const char *const names[] = {"ok", "no_roster", "out_of_range", "netplay", "open_failed"};
  return code >= 0 && code <= 4 ? names[code] : "unknown";
}

const char *psx_disc_tray_origin_name(int32_t origin) {
  static const char *const names[] = {"menu", "hotkey_reinsert", "debug_select", "debug_reinsert", "debug_menu", "auto"};
  return origin >= 1 && origin <= 6 ? names[origin - 1] : "unknown";
}

uint64_t psx_disc_tray_log(const DiscTrayLogEntry **out) {
  if (out) *out = s_log.slots;
  return s_log.total();
}
