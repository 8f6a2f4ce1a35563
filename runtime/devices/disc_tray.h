// The disc tray: the one way the in-game menu, the host's re-insert hotkey, the debug
// commands and the mod runtime's disc requests change or re-insert the disc. A change
// plays the console's lid sequence (disc_tray_select), tells the
// host which disc is mounted, and keeps a small log of requests. The roster counts as
// multi-disc only with two or more entries.
#pragma once
#include <cstdint>

// Result codes.
enum DiscTrayResult : int32_t {
  DISC_TRAY_OK = 0,
  DISC_TRAY_NO_ROSTER = 1,
  DISC_TRAY_OUT_OF_RANGE = 2,
  DISC_TRAY_NETPLAY = 3,
  DISC_TRAY_OPEN_FAILED = 4,
};
// Who asked.
enum DiscTrayOrigin : int32_t {
  DISC_TRAY_MENU = 1,
  DISC_TRAY_HOTKEY_REINSERT = 2,
  DISC_TRAY_DEBUG_SELECT = 3,
  DISC_TRAY_DEBUG_REINSERT = 4,
  DISC_TRAY_DEBUG_MENU = 5,
  DISC_TRAY_AUTO = 6,
};

// One request (40 bytes; the log keeps the newest 32, entry n at n % 32).
struct DiscTrayLogEntry {
  uint64_t seq, cycle;
  int32_t origin, requested, before, after, result;
  int32_t discarded;  // rewind snapshots dropped
};
constexpr uint32_t DISC_TRAY_LOG_ENTRIES = 32;

// What the tray needs of the save states, rewind and online play (the state library
// fills it). Empty slots: no rewind history (0 dropped), no slot menu, no per-disc slot
// names, online play inactive.
struct DiscTrayStateHooks {
  int (*rewind_discard_history)();        // snapshots dropped
  void (*savestate_slots_changed)();      // the slot menu must scan again
  void (*savestate_set_disc_scope)(int);  // per-disc slot names (0 none)
  int (*netplay_active)();
};
void psx_disc_tray_set_state_hooks(const DiscTrayStateHooks *hooks);

// The host is told after a successful change to another disc (number, image path).
typedef void (*DiscTrayHostHook)(void *context, int32_t disc, const char *path);
// Installs the hook; a null hook also clears the context.
void psx_disc_tray_set_host_hook(DiscTrayHostHook hook, void *context);

// The roster count when >= 2, else 0; the mounted disc and the path of disc n likewise
// (0 and null for a single-disc game).
int32_t psx_disc_tray_disc_count();
int32_t psx_disc_tray_mounted_disc();
const char *psx_disc_tray_disc_path(int32_t n);

// Asks for disc n (0: re-insert the mounted disc); a result code. Changing to another
// disc drops the rewind history; every request is logged.
int32_t psx_disc_tray_cycle(int32_t n, int32_t origin);
// The frontend's once-per-frame automatic request for the disc a mod asks for (0 or less:
// none): tried once per requested disc and session; -1 when nothing was done, else the
// result of the request.
int32_t psx_disc_tray_auto_poll(int32_t requested, int allowed);
// A new game session: the automatic request may be tried again.
void psx_disc_tray_reset_session();

// "ok", "no_roster", "out_of_range", "netplay", "open_failed"; "menu", "hotkey_reinsert",
// "debug_select", "debug_reinsert", "debug_menu", "auto"; "unknown" for other values.
const char *psx_disc_tray_result_name(int32_t code);
const char *psx_disc_tray_origin_name(int32_t origin);

// The log ring's address into *out (when not null); the requests ever logged.
uint64_t psx_disc_tray_log(const DiscTrayLogEntry **out);
