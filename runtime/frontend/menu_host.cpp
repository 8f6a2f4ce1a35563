// The menu host: the video settings record with its live and restart split, applying
// and saving it, the table a menu provider calls (posting requests under one mutex for
// the pause service), the provider registration and attach, and the overlay draw hook.
#include "runtime/frontend/menu_host.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <thread>
#include <type_traits>

#include "runtime/config/quality_bridge.h"
#include "runtime/config/user_settings.h"
#include "runtime/devices/disc_tray.h"
#include "runtime/frontend/cadence.h"
#include "runtime/frontend/host_events.h"
#include "runtime/frontend/host_pause.h"
#include "runtime/frontend/host_window.h"
#include "runtime/frontend/launcher_handoff.h"
#include "runtime/frontend/player_input.h"
#include "runtime/frontend/present.h"
#include "runtime/frontend/present_smooth.h"
#include "runtime/frontend/settings_entry.h"
#include "runtime/frontend/startup_config.h"
#include "runtime/gpu/gr_backend.h"
#include "runtime/mods/mod_live_options.h"
#include "runtime/platform/plat_files.h"
#include "runtime/platform/sdl/plat_sdl_gl.h"
#include "runtime/render_gl/gl_renderer.h"
#include "runtime/state/netplay.h"
#include "runtime/support/log.h"
#include "runtime/support/psx_switch.h"

// The live video values that the frontend runs on. The accessors below touch them without a lock,
// while the menu's video_get reads a copy of them, s.current, taken under the mutex by
// mh_refresh_snapshot. The defaults hold until menu_host_take_over_video_settings replaces them.
static struct {
  int32_t video_texfilter = 0;
  int32_t video_fmv_filter = 0;
  int32_t video_scanlines = 0;
  float video_scanline_strength = 0.5f;
  int32_t video_dynres = 0;
  int32_t frame_generation = 0;
  int32_t video_renderer = 0;
  int32_t video_internal_res = 0;
  int32_t render_thread = 0;
  int32_t present_thread = 0;
  int32_t render_thread_frames = 2;
  int32_t present_thread_slots = 3;
  int32_t mod_texfilter = -1;
  int32_t ref_lines = 240, dynres_env = -1, dynres_min_env = 0;  // for the quality state
} s_menu_host;

void menu_host_set_video_texfilter(int32_t v) { s_menu_host.video_texfilter = v; }
int32_t menu_host_video_fmv_filter() { return s_menu_host.video_fmv_filter; }
void menu_host_set_video_fmv_filter(int32_t v) { s_menu_host.video_fmv_filter = v; }
int32_t menu_host_video_scanlines() { return s_menu_host.video_scanlines; }
void menu_host_set_video_scanlines(int32_t v) { s_menu_host.video_scanlines = v; }
float menu_host_video_scanline_strength() { return s_menu_host.video_scanline_strength; }
void menu_host_set_video_scanline_strength(float v) { s_menu_host.video_scanline_strength = v; }
int32_t menu_host_video_dynres() { return s_menu_host.video_dynres; }
void menu_host_set_video_dynres(int32_t v) { s_menu_host.video_dynres = v; }
int32_t menu_host_frame_generation() { return s_menu_host.frame_generation; }
void menu_host_set_frame_generation(int32_t v) { s_menu_host.frame_generation = v; }
int32_t menu_host_video_renderer() { return s_menu_host.video_renderer; }
void menu_host_set_video_renderer(int32_t v) { s_menu_host.video_renderer = v; }
int32_t menu_host_video_internal_res() { return s_menu_host.video_internal_res; }
int32_t menu_host_render_thread() { return s_menu_host.render_thread; }
void menu_host_set_render_thread(int32_t v) { s_menu_host.render_thread = v; }
int32_t menu_host_present_thread() { return s_menu_host.present_thread; }
void menu_host_set_present_thread(int32_t v) { s_menu_host.present_thread = v; }
int32_t menu_host_render_thread_frames() { return s_menu_host.render_thread_frames; }
void menu_host_set_render_thread_frames(int32_t v) { s_menu_host.render_thread_frames = v; }
int32_t menu_host_present_thread_slots() { return s_menu_host.present_thread_slots; }
void menu_host_set_present_thread_slots(int32_t v) { s_menu_host.present_thread_slots = v; }
int32_t menu_host_mod_texfilter() { return s_menu_host.mod_texfilter; }
void menu_host_set_mod_texfilter(int32_t v) { s_menu_host.mod_texfilter = v; }

namespace {

// Holds the settings records, the requests a menu has posted and the provider pointers. Most posts
// are one-shot and are emptied by menu_host_take_posts; pause_wanted is a standing wish that
// outlives a take.
struct MenuHostState {
  std::mutex mu;  // guards everything below
  // current follows the globals at each mh_refresh_snapshot. boot is filled once and then stays
  // fixed, since it stands for what the process started with.
  PsxHostVideoSettings current{}, boot{};
  bool boot_valid = false;
  bool video_pending = false;
  PsxHostVideoSettings video_post{};
  bool pause_wanted = false, reload_binds = false;
  std::shared_ptr<VarnLauncherCSettings> launcher_post;  // a launcher record to apply
  // Zero means no request in both: exit holds the requested kind plus one, and disc numbers start
  // at 1.
  int exit = 0, disc = 0;
  std::vector<MenuHostModChange> mods;
  std::filesystem::path settings_path;
  std::string assets;
  // registered takes precedence over builtin when the overlay is set up. attached is the one
  // actually in use, and registering another provider later does not change it.
  const PsxMenuProvider *registered = nullptr;
  const PsxMenuProvider *builtin = nullptr;
  const PsxMenuProvider *attached = nullptr;
};
MenuHostState s;

// The draw registry: one record replaced atomically, the draws in progress, and whether
// this thread is inside one (a draw that replaces the hook must not wait for itself).
struct DrawRecord {
  // Callback and user data sit in one heap record so that a single pointer swap replaces both; a
  // drawing thread can never pair one hook's function with another hook's data.
  void (*callback)(int, int, void *);
  void *user;
};
// Owns the current record, null when no hook is set. Whoever exchanges it out takes over the old
// record and must delete it.
std::atomic<DrawRecord *> s_draw{nullptr};
std::atomic<int> s_draws_running{0};
thread_local bool t_in_draw = false;

// Flags are folded to 0 or 1 here because changed_bits compares plain integers: a global holding 2
// for "on" would otherwise count as a change against a record holding 1.
PsxHostVideoSettings from_globals() {
  PsxHostVideoSettings v{};
  v.fullscreen = host_window_fullscreen();
  v.texture_filter = s_menu_host.video_texfilter;
  v.fmv_filter = s_menu_host.video_fmv_filter;
  v.scanlines = s_menu_host.video_scanlines ? 1 : 0;
  // A strength of 0.5 becomes 50. Rounding rather than truncating makes a percent that
  // psx_video_apply_live stored as a hundredth come back as the same number, so it does not show
  // up as a change.
  v.scanline_strength = (int32_t)std::lround(s_menu_host.video_scanline_strength * 100.0f);
  v.antialiasing = host_window_video_aa() ? 1 : 0;
  v.dynamic_resolution = s_menu_host.video_dynres ? 1 : 0;
  v.frame_generation = s_menu_host.frame_generation ? 1 : 0;
  v.renderer = s_menu_host.video_renderer;
  v.internal_resolution = s_menu_host.video_internal_res;
  v.supersampling = host_window_video_scale();
  v.render_thread = s_menu_host.render_thread ? 1 : 0;
  v.present_thread = s_menu_host.present_thread ? 1 : 0;
  return v;
}

// Takes the boot record on the first snapshot of the process; caller holds the mutex.
PsxHostVideoSettings current_locked() {
  const PsxHostVideoSettings v = from_globals();
  // Whatever the globals hold at this moment becomes the reference for every later restart answer,
  // so they must have their start-up values before the first snapshot is taken.
  if (!s.boot_valid) {
    s.boot = v;
    s.boot_valid = true;
  }
  return v;
}

PsxHostVideoSettings boot_record() {
  std::lock_guard<std::mutex> lock(s.mu);
  // Called for its side effect: it fills s.boot if no snapshot has been taken yet. The returned
  // value is not needed.
  current_locked();
  return s.boot;
}

// The menu record's field table: each field's change bit (live, or needing a restart)
// and the setting it is saved as.
template <auto Has, auto Dst>
void save_field(PSXVarnV4::UserSettings &u, int32_t value) {
  u.*Has = true;
  // decltype of a member access through a pointer is a reference type, so the reference has to be
  // stripped or the comparison with bool would never match. Bool settings take "non-zero"; the
  // others take the number itself.
  if constexpr (std::is_same_v<std::remove_reference_t<decltype(u.*Dst)>, bool>)
    u.*Dst = value != 0;
  else
    u.*Dst = value;
}
// Needs its own function because the units differ: the record holds a percent and the settings
// file a fraction, so 50 is saved as 0.5.
void save_strength(PSXVarnV4::UserSettings &u, int32_t percent) {
  u.has_scanline_strength = true, u.scanline_strength = percent / 100.0;
}

using P = PsxHostVideoSettings;
using U = PSXVarnV4::UserSettings;
// One row of the table. Live and restart bits are numbered separately, so bit 0 is fullscreen in a
// live mask and renderer in a restart mask; a mask means nothing without knowing its kind.
struct MenuVideoField {
  int32_t P::*member;
  bool restart;  // the bit is a restart bit, else a live one
  int bit;
  void (*save)(U &, int32_t);
};
// Both comparing and saving walk this table, so a field added to PsxHostVideoSettings needs a row
// here, or its changes are neither noticed nor saved. Rows may share a bit: scanlines and
// scanline_strength are both live bit 3, because they are handed to the renderer together.
constexpr MenuVideoField kMenuVideoFields[] = {
    {&P::fullscreen, false, 0, save_field<&U::has_fullscreen, &U::fullscreen>},
    {&P::texture_filter, false, 1, save_field<&U::has_texture_filtering, &U::texture_filtering>},
    {&P::fmv_filter, false, 2, save_field<&U::has_fmv_filter, &U::fmv_filter>},
    {&P::scanlines, false, 3, save_field<&U::has_scanlines, &U::scanlines>},
    {&P::scanline_strength, false, 3, save_strength},
    {&P::antialiasing, false, 4, save_field<&U::has_antialiasing, &U::antialiasing>},
    {&P::dynamic_resolution, false, 5, save_field<&U::has_dynamic_resolution, &U::dynamic_resolution>},
    {&P::frame_generation, false, 6, save_field<&U::has_frame_generation, &U::frame_generation>},
    {&P::renderer, true, 0, save_field<&U::has_renderer, &U::renderer>},
    {&P::internal_resolution, true, 1, save_field<&U::has_internal_resolution, &U::internal_resolution>},
    {&P::supersampling, true, 1, save_field<&U::has_supersampling, &U::supersampling>},
    {&P::render_thread, true, 2, save_field<&U::has_render_thread, &U::render_thread>},
    {&P::present_thread, true, 2, save_field<&U::has_present_thread, &U::present_thread>},
};

// The change bits of one kind between two records.
uint32_t changed_bits(const P &a, const P &b, bool restart) {
  // For example, with texture_filter going from 0 to 1 and scanline_strength from 50 to 60, the
  // live mask is 1<<1 | 1<<3 = 10. Two changed fields with the same bit set it once.
  uint32_t bits = 0;
  for (const MenuVideoField &f : kMenuVideoFields)
    if (f.restart == restart && a.*f.member != b.*f.member) bits |= 1u << f.bit;
  return bits;
}

// Every field of the record into the user's settings, flagged as given.
void settings_from_record(PSXVarnV4::UserSettings &u, const PsxHostVideoSettings &v) {
  for (const MenuVideoField &f : kMenuVideoFields) f.save(u, v.*f.member);
}

// The settings file is rewritten only when it reads as TOML: one with a syntax error is
// the user's to fix, and writing the defaults over it would lose what they had.
void save_settings(const PsxHostVideoSettings &v) {
  // The path is copied under the mutex and the file work is done after releasing it, so menu
  // callbacks are not held up by the disk.
  std::filesystem::path path;
  {
    std::lock_guard<std::mutex> lock(s.mu);
    path = s.settings_path;
  }
  if (path.empty()) return;
  try {
    // The record is laid over the settings just loaded, so those it has no field for go back with
    // the values they were read with.
    PSXVarnV4::UserSettings u = PSXVarnV4::load_user_settings(path);
    if (u.parse_error) {
      psx_log_err("settings: %s does not read as TOML; the in-game menu's video settings are not saved\n",
                  path.string().c_str());
      return;
    }
    settings_from_record(u, v);
    // A preset the menu picked is settled against the file as the launcher's is, which
    // also names it there.
    const bool picked = psxq::run_state().edit != psxq::kEditNone;
    if (!(picked ? quality_save_user_settings(path, u) : PSXVarnV4::save_user_settings(path, u)))
      psx_log_err("settings: cannot write %s\n", path.string().c_str());
  } catch (const std::exception &e) {
    // A failure to load or save ends here as a log line. The live changes were made before the
    // save and stay in effect.
    psx_log_err("settings: %s: %s; the in-game menu's video settings are not saved\n", path.string().c_str(),
                e.what());
  }
}

// Answers 1 when the wish is noted and 0 when netplay refuses it. The wish lasts until the menu
// posts 0 or menu_host_withdraw_pause clears it.
int mh_set_paused(int paused) {
  if (psx_netplay_active()) return 0;
  std::lock_guard<std::mutex> lock(s.mu);
  s.pause_wanted = paused != 0;
  return 1;
}

// Gives the last snapshot, not the globals. Values just posted through mh_video_apply therefore do
// not appear here until they have been applied and the snapshot refreshed.
void mh_video_get(PsxHostVideoSettings *out) {
  if (!out) return;
  std::lock_guard<std::mutex> lock(s.mu);
  *out = s.current;
}

// A change back to the boot value needs no restart: the bits must differ from both.
uint32_t mh_video_apply(const PsxHostVideoSettings *v) {
  if (!v) return 0;
  std::lock_guard<std::mutex> lock(s.mu);
  // There is one slot, not a queue: a second record posted before the next take replaces the
  // first. Each record is complete, so nothing but the superseded choice is lost.
  s.video_post = *v;
  s.video_pending = true;
  // With boot and current both on renderer 0, asking for 1 gives 1 & 1 = 1. If current has moved
  // to 1 since boot, asking for 1 again gives 1 & 0 = 0, and going back to 0 gives 0 & 1 = 0.
  return psx_host_video_restart_bits(&s.boot, v) & psx_host_video_restart_bits(&s.current, v);
}

// The answer comes from the running plan now; the change itself waits for the service.
int mh_mod_set(const char *mod, const char *feature, const char *option, const char *value) {
  if (!mod || !feature || !value) return 0;
  // The strings are copied, so the menu may free its own as soon as this returns. A null option
  // means the feature itself is switched; has_option records that, since the stored option text is
  // empty in that case.
  MenuHostModChange c{mod, feature, option ? option : "", value, option != nullptr};
  {
    std::lock_guard<std::mutex> lock(s.mu);
    s.mods.push_back(c);
  }
  // Asked after the mutex is released, so it is not held during the call into the mod code.
  return option ? psx_mod_option_live_capable(mod, feature) : 0;
}

void mh_reload_bindings() {
  std::lock_guard<std::mutex> lock(s.mu);
  s.reload_binds = true;
}

void mh_request_exit(int kind) {
  if (kind < 0 || kind > 2) kind = 0;
  std::lock_guard<std::mutex> lock(s.mu);
  // Stored one higher so that kind 0 (quit) differs from "no request": restart, kind 2, is stored
  // as 3. A later request replaces an earlier one that has not been taken.
  s.exit = kind + 1;
}

int mh_disc_count() { return psx_disc_tray_disc_count(); }
int mh_disc_mounted() { return psx_disc_tray_mounted_disc(); }
const char *mh_disc_path(int index) { return psx_disc_tray_disc_path(index); }

int mh_disc_insert(int n) {
  // Discs count from 1: with two discs, 1 and 2 are accepted while 0 and 3 answer -1 and post
  // nothing.
  if (n < 1 || n > psx_disc_tray_disc_count()) return -1;
  std::lock_guard<std::mutex> lock(s.mu);
  s.disc = n;
  return 0;
}

int mh_netplay_active() { return psx_netplay_active(); }

int32_t mh_quality_redetect_slot() { return mh_quality_redetect(); }

void mh_launcher_game_info(VarnLauncherCGameInfo *out) {
  if (!out) return;
  *out = VarnLauncherCGameInfo{};
  launcher_game_info_common(out);
  launcher_game_info_quality(out, mh_quality_redetect(), mh_quality_redetect_slot);
}

void mh_launcher_settings_get(VarnLauncherCSettings *out) {
  if (!out) return;
  PsxHostVideoSettings v;
  {
    std::lock_guard<std::mutex> lock(s.mu);
    v = s.current;
  }
  *out = VarnLauncherCSettings{};
  out->fullscreen = v.fullscreen != 0;
  out->texture_filter = v.texture_filter;
  // The launcher record counts this filter from 1, so 0..3 here become 1..4 there; a value outside
  // that range is shown as 1. menu_host_video_from_launcher undoes the shift.
  out->fmv_filter = v.fmv_filter >= 0 && v.fmv_filter <= 3 ? v.fmv_filter + 1 : 1;
  out->scanlines = v.scanlines;
  out->scanline_strength = v.scanline_strength;
  out->antialiasing = v.antialiasing;
  out->dynamic_resolution = v.dynamic_resolution;
  out->frame_generation = v.frame_generation;
  out->renderer_index = v.renderer;
  // The setting may be 0, meaning that the scale decides. The launcher record carries lines, so
  // they are worked out from the supersampling factor in that case.
  out->internal_resolution =
      v.internal_resolution ? v.internal_resolution : quality_lines_for_scale(v.supersampling, s_menu_host.ref_lines);
  out->supersampling = v.supersampling;
  out->render_thread = v.render_thread;
  out->present_thread = v.present_thread;
  const psxq::Decision &d = psxq::run_state().decision;
  // Tiers are passed on one higher, with 0 for none: tier 2 becomes 3, and -1 or anything lower
  // becomes 0.
  out->quality_preset = std::max(0, d.tier + 1);
  out->quality_last_tier = std::max(0, d.base_tier + 1);
}

uint32_t mh_launcher_settings_apply(const VarnLauncherCSettings *in) {
  if (!in) return 0;
  std::lock_guard<std::mutex> lock(s.mu);
  // This translated record only serves to work out the answer. What gets posted is a copy of the
  // launcher's record itself, because it also carries the quality choice, which
  // PsxHostVideoSettings has no field for.
  const PsxHostVideoSettings v = menu_host_video_from_launcher(s.current, *in);
  s.launcher_post = std::make_shared<VarnLauncherCSettings>(*in);
  return psx_host_video_restart_bits(&s.boot, &v) & psx_host_video_restart_bits(&s.current, &v);
}

// The initialisers are positional and must follow the member order of PsxMenuHost. The table is
// not const because varn_overlay_setup fills in assets and builtin_provider before the provider is
// attached.
PsxMenuHost g_menu_host = {1,
                           mh_set_paused,
                           mh_netplay_active,
                           mh_video_get,
                           mh_video_apply,
                           mh_mod_set,
                           mh_reload_bindings,
                           mh_request_exit,
                           mh_disc_count,
                           mh_disc_mounted,
                           mh_disc_path,
                           mh_disc_insert,
                           mh_launcher_game_info,
                           mh_launcher_settings_get,
                           mh_launcher_settings_apply,
                           "",
                           0};

}  // namespace

uint32_t psx_host_video_live_changes(const PsxHostVideoSettings *a, const PsxHostVideoSettings *b) {
  return a && b ? changed_bits(*a, *b, false) : 0;
}

uint32_t psx_host_video_restart_bits(const PsxHostVideoSettings *a, const PsxHostVideoSettings *b) {
  return a && b ? changed_bits(*a, *b, true) : 0;
}

// Takes no lock: mh_launcher_settings_apply calls it with the mutex already held, and std::mutex
// cannot be locked twice by one thread.
PsxHostVideoSettings menu_host_video_from_launcher(const PsxHostVideoSettings &now, const VarnLauncherCSettings &r) {
  PsxHostVideoSettings v = now;
  v.fullscreen = r.fullscreen ? (now.fullscreen ? now.fullscreen : 1) : 0;
  v.texture_filter = r.texture_filter > 3 || r.texture_filter < 0 ? 0 : r.texture_filter;
  // Shifts back to counting from 0: 3 becomes 2, while 0 or 5, being outside 1..4, falls back to
  // 0.
  v.fmv_filter = r.fmv_filter >= 1 && r.fmv_filter <= 4 ? r.fmv_filter - 1 : 0;
  v.scanlines = r.scanlines != 0;
  v.scanline_strength = r.scanline_strength;
  v.antialiasing = r.antialiasing != 0;
  v.dynamic_resolution = r.dynamic_resolution != 0;
  v.frame_generation = r.frame_generation != 0;
  v.renderer = r.renderer_index;
  // The record names the resolution in lines, the current one as set (0: from the scale):
  // the same picture is no change.
  const int32_t lines = now.internal_resolution ? now.internal_resolution
                                                : quality_lines_for_scale(now.supersampling, s_menu_host.ref_lines);
  // A record filled by mh_launcher_settings_get and handed back untouched names the lines derived
  // from the scale. Copying them regardless would turn an internal_resolution of 0 into a number
  // and report a restart for no change. Zero in the record also keeps the current value.
  if (r.internal_resolution && r.internal_resolution != lines) v.internal_resolution = r.internal_resolution;
  if (r.supersampling >= 1 && r.supersampling != now.supersampling) v.supersampling = r.supersampling;
  v.render_thread = r.render_thread != 0;
  v.present_thread = r.present_thread != 0;
  return v;
}

void psx_video_current(PsxHostVideoSettings *out) {
  std::lock_guard<std::mutex> lock(s.mu);
  // Reads the globals afresh and leaves s.current alone. The boot record is taken even when out is
  // null.
  const PsxHostVideoSettings v = current_locked();
  if (out) *out = v;
}

uint32_t psx_video_apply_live(const PsxHostVideoSettings *v) {
  if (!v) return 0;
  PsxHostVideoSettings now;
  // Must come before any global is changed: the comparison needs the old values, and if no
  // snapshot exists yet, this call fixes the boot record, which would otherwise already contain
  // the change.
  psx_video_current(&now);
  const uint32_t live = psx_host_video_live_changes(&now, v);
  if (live & (1u << 0)) {
    // Without a window only the stored mode changes.
    if (SDL_Window *w = host_window()) plat_sdl_window_fullscreen_set(w, host_window_mode(), v->fullscreen);
    host_window_set_fullscreen(v->fullscreen);
  }
  if (live & (1u << 1)) {
    // Stored even while a mod has fixed the filter, so the menu shows the user's own choice. 3 is
    // the highest value kept; 4 becomes 0.
    s_menu_host.video_texfilter = v->texture_filter > 3 ? 0 : v->texture_filter;
    if (s_menu_host.mod_texfilter < 0) gr_set_texture_filter(s_menu_host.video_texfilter);  // a mod's choice stays
  }
  if (live & (1u << 2)) {
    s_menu_host.video_fmv_filter = v->fmv_filter;
    if (host_window_gl_active()) gl_renderer_set_fmv_filter(s_menu_host.video_fmv_filter);
  }
  if (live & (1u << 3)) {
    s_menu_host.video_scanlines = v->scanlines ? 1 : 0;
    // A percent outside 0..100 leaves the previous strength in place, while the on/off flag is
    // still taken. 75 is stored as 0.75.
    if (v->scanline_strength >= 0 && v->scanline_strength <= 100)
      s_menu_host.video_scanline_strength = (float)v->scanline_strength / 100.0f;
    if (host_window_gl_active()) gl_renderer_set_scanlines(s_menu_host.video_scanlines, s_menu_host.video_scanline_strength);
  }
  if (live & (1u << 4)) host_window_set_video_aa(v->antialiasing ? 1 : 0);
  if (live & (1u << 5)) s_menu_host.video_dynres = v->dynamic_resolution ? 1 : 0;
  // Unlike the other live fields, this one is not stored at all without an active OpenGL window,
  // so the snapshot goes on showing the old value.
  if ((live & (1u << 6)) && host_window_gl_active()) s_menu_host.frame_generation = v->frame_generation ? 1 : 0;
  // The renderer, the resolution and the threads take effect at the next start.
  save_settings(*v);
  // Has to follow the changes above, or the menu would go on reading the old live values. Restart
  // fields still show what is running.
  mh_refresh_snapshot();
  const PsxHostVideoSettings boot = boot_record();
  return psx_host_video_restart_bits(&boot, v);
}

// Writes the globals directly and refreshes no snapshot. It belongs before the first snapshot: if
// the boot record already exists, it keeps the older values and later restart answers are judged
// against those.
void menu_host_take_over_video_settings(const PSXVarnV4::VideoSettings &v, int renderer) {
  s_menu_host.video_texfilter = v.texfilter;
  s_menu_host.video_fmv_filter = v.fmv_filter;
  s_menu_host.video_scanlines = v.scanlines ? 1 : 0;
  s_menu_host.video_scanline_strength = v.scanline_strength;
  s_menu_host.video_dynres = v.dynres ? 1 : 0;
  s_menu_host.frame_generation = v.frame_generation ? 1 : 0;
  s_menu_host.video_renderer = renderer;
  s_menu_host.video_internal_res = v.internal_res;
  s_menu_host.render_thread = v.render_thread ? 1 : 0;
  s_menu_host.present_thread = v.present_thread ? 1 : 0;
  // A scale below 1 is raised to 1, the smallest factor passed on.
  host_window_set_video_scale(v.scale < 1 ? 1 : v.scale);
  host_window_set_video_aa(v.aa ? 1 : 0);
  host_window_set_video_win_w(v.win_w);
  host_window_set_fullscreen(v.fullscreen);
  host_window_set_video_aspect_num(v.aspect_num);
  host_window_set_video_aspect_den(v.aspect_den);
  settings_entry_set_ws_adaptive_view(v.adaptive_view ? 1 : 0);
  settings_entry_set_fov_scale(v.fov_scale);
  cadence_set_video_vsync(v.vsync);
  cadence_set_frame_interpolation(v.frame_interpolation ? 1 : 0);
  settings_entry_set_frame_interpolation_fps(v.frame_interpolation_fps);
  present_smooth_set_video_depth24_trailing_margin(v.depth24_trailing_margin);
  s_menu_host.ref_lines = v.ref_lines;
  s_menu_host.dynres_env = v.dynres_env;
  s_menu_host.dynres_min_env = v.dynres_min_env;
  s_menu_host.render_thread_frames = v.render_thread_frames;
  s_menu_host.present_thread_slots = v.present_thread_slots;
  psx_smooth_60fps_set(v.smooth_60fps ? 1 : 0);
  present_set_gl_fbo_present(v.gl_fbo_present ? 1 : 0);
}

void menu_host_set_settings_path(const std::filesystem::path &path) {
  std::lock_guard<std::mutex> lock(s.mu);
  s.settings_path = path;
}

const PsxMenuHost *psx_menu_host() { return &g_menu_host; }

int psx_menu_set_provider(const PsxMenuProvider *provider) {
  // Null skips the version check, which is how a registration is cleared.
  if (provider && provider->version != 1) return 0;
  std::lock_guard<std::mutex> lock(s.mu);
  // Only the pointer is kept, so the provider must stay alive for as long as it is registered or
  // attached.
  s.registered = provider;
  return 1;
}

const PsxMenuProvider *psx_menu_provider() {
  std::lock_guard<std::mutex> lock(s.mu);
  return s.registered;
}

void psx_menu_set_builtin_provider(const PsxMenuProvider *provider) {
  std::lock_guard<std::mutex> lock(s.mu);
  s.builtin = provider;
}

void mh_refresh_snapshot() {
  std::lock_guard<std::mutex> lock(s.mu);
  s.current = current_locked();
}

MenuHostPosts menu_host_take_posts() {
  // Reading and clearing happen under one lock, so a request posted meanwhile lands either in this
  // take or in the next, and is not wiped unseen.
  std::lock_guard<std::mutex> lock(s.mu);
  MenuHostPosts p;
  p.has_video = s.video_pending;
  // Copied even when nothing was posted; has_video says whether it counts.
  p.video = s.video_post;
  p.reload_binds = s.reload_binds;
  p.exit_kind = s.exit;
  p.disc = s.disc;
  // Passed on but not cleared below, unlike the other posts, since the pause should last while the
  // menu wants it.
  p.pause_wanted = s.pause_wanted;
  // Swapping with the empty vector moves the queued changes out in order and leaves the queue
  // empty.
  p.mods.swap(s.mods);
  p.launcher_settings = std::move(s.launcher_post);
  p.has_launcher_settings = p.launcher_settings != nullptr;
  s.launcher_post.reset();
  s.video_pending = s.reload_binds = false;
  s.exit = s.disc = 0;
  return p;
}

void menu_host_withdraw_pause() {
  std::lock_guard<std::mutex> lock(s.mu);
  s.pause_wanted = false;
}

// The quality state the menu's quality slots work on, and the tier detected at start-up
// that its re-detection answers (it never probes the machine under a running game).
static void take_quality_for_menu() {
  if (s.attached || !startup_quality().offered) return;
  launcher_quality_take_startup(s_menu_host.ref_lines, s_menu_host.dynres_env, s_menu_host.dynres_min_env);
  psxq::RunState &run = psxq::run_state();
  const int detected = run.decision.detected_tier;
  // Tiers 0..3 are kept as 1..4, and anything else as 0: tier 2 becomes 3, while -1 becomes 0.
  run.menu_detected = detected >= 0 && detected <= 3 ? detected + 1 : 0;
  mh_refresh_snapshot();
}

// Without a registered provider the built-in one is used, and told so through the table.
int varn_overlay_setup(const char *argv0) {
  take_quality_for_menu();
  const PsxMenuProvider *p = psx_menu_provider();
  // Reset first, so that a later set-up with a registered provider does not keep the 1 left by an
  // earlier set-up with the built-in one.
  g_menu_host.builtin_provider = 0;
  if (!p) {
    // The mutex is taken again here because psx_menu_provider has already locked and released it;
    // holding it across that call would deadlock.
    std::lock_guard<std::mutex> lock(s.mu);
    p = s.builtin;
    g_menu_host.builtin_provider = p ? 1 : 0;
  }
  if (!p || s.attached || !host_window_gl_active() || !host_window()) return 0;
  const char *env = psx_switch_given(PSX_SW_OVERLAY);
  if (env && env[0] == '0') return 0;
  std::filesystem::path dir = plat_exe_dir();
  std::error_code ec;
  // Falls back to the directory of argv0. The error_code overload reports failure instead of
  // throwing; if dir stays empty, the path below is just "assets", relative to the working
  // directory.
  if (dir.empty() && argv0 && *argv0) dir = std::filesystem::absolute(argv0, ec).parent_path();
  s.assets = (dir / "assets").string();
  // Points into s.assets, so that string must be set first and left unchanged while a provider may
  // read the table.
  g_menu_host.assets = s.assets.c_str();
  return menu_host_attach(p, host_window(), plat_sdl_gl_current_context());
}

// The provider's slots take its user data first.
static void provider_draw(int width, int height, void *user) {
  // The hook's user pointer is the provider itself, as menu_host_attach registered it; the
  // provider's own user data is then taken from it.
  const PsxMenuProvider *p = static_cast<const PsxMenuProvider *>(user);
  p->draw(p->user, width, height);
}

static int provider_event(const PlatEvent *event, void *user) {
  const PsxMenuProvider *p = static_cast<const PsxMenuProvider *>(user);
  return p->event(p->user, event);
}

int menu_host_attach(const PsxMenuProvider *p, SDL_Window *window, void *gl_context) {
  if (!p || s.attached) return 0;
  // Done before the provider's attach, so that it can already read current settings through the
  // table.
  mh_refresh_snapshot();
  if (!p->attach || !p->attach(p->user, window, gl_context, &g_menu_host)) return 0;
  // Set only after the provider has accepted. The event and draw hooks come later still, so a
  // provider that refuses receives neither, and each hook is installed only if its slot is filled.
  s.attached = p;
  if (p->event) psx_host_set_input_sink(provider_event, const_cast<PsxMenuProvider *>(p));
  if (p->draw) menu_host_overlay_set_draw_cb(provider_draw, const_cast<PsxMenuProvider *>(p));
  std::printf("psxvarn: in-game menu ready (%s)\n", p->name ? p->name : "provider");
  return 1;
}

const PsxMenuProvider *menu_host_attached() { return s.attached; }

int menu_host_menu_open() { return s.attached && s.attached->is_open ? s.attached->is_open(s.attached->user) : 0; }

void menu_host_detach() {
  // The draw hook goes first. Removing it waits for draws in progress, unless this thread is
  // itself inside one, so the provider's detach does not free things that another thread is still
  // drawing with.
  menu_host_overlay_set_draw_cb(nullptr, nullptr);
  if (s.attached) {
    psx_host_set_input_sink(nullptr, nullptr);
    psx_host_set_ui_capture(0);
  }
  // Called while s.attached is still set and after the input sink is gone, so no more events reach
  // the provider during its teardown.
  if (s.attached && s.attached->detach) s.attached->detach(s.attached->user);
  s.attached = nullptr;
}

void menu_host_overlay_set_draw_cb(void (*callback)(int, int, void *), void *user) {
  DrawRecord *next = callback ? new DrawRecord{callback, user} : nullptr;
  // The new record is in place before any waiting starts, so draws that begin from now on use it
  // and only earlier ones can still hold the old one.
  DrawRecord *old = s_draw.exchange(next);
  if (!old) return;
  // A draw still running may hold the old record; a draw replacing its own hook must not
  // wait for itself.
  if (!t_in_draw)
    while (s_draws_running.load() > 0) std::this_thread::yield();
  // Also reached when a draw replaces its own hook. menu_host_overlay_draw has read the callback
  // and user from the record before calling and does not look at it again afterwards.
  delete old;
}

void menu_host_overlay_draw(int width, int height) {
  if (width < 1 || height < 1) return;
  // Must come before the pointer is loaded. A replacer that swaps the pointer and then sees a
  // count of zero knows that any later draw will load the new record; with the order reversed, a
  // draw could hold the old record uncounted while it is deleted.
  s_draws_running.fetch_add(1);
  t_in_draw = true;
  if (DrawRecord *r = s_draw.load()) r->callback(width, height, r->user);
  t_in_draw = false;
  // Lowered only after the callback has returned, because this is what lets a waiting replacer go
  // on to delete the record.
  s_draws_running.fetch_sub(1);
}

int psx_debug_menu_host_json(char *buffer, size_t size) {
  PsxHostVideoSettings v;
  const PsxMenuProvider *shown;
  {
    std::lock_guard<std::mutex> lock(s.mu);
    v = s.current;
    // The attached provider is named first, otherwise the registered one; a built-in provider that
    // is not attached gives an empty name.
    shown = s.attached ? s.attached : s.registered;
  }
  // Formatted after the mutex is released, because menu_host_menu_open calls into the provider,
  // which may call back through the table and lock it. A result of size or more means the text was
  // cut short. "present_linear" carries the antialiasing field and "default_selection" the
  // built-in flag.
  return std::snprintf(buffer, size,
                       "\"provider\":\"%s\",\"attached\":%d,\"default_selection\":%d,\"open\":%d,\"paused\":%d,"
                       "\"pause_depth\":%d,\"ui_capture\":%d,\"netplay\":%d,\"texture_filter\":%d,\"fmv_filter\":%d,"
                       "\"present_linear\":%d,\"fullscreen\":%d,\"render_thread\":%d,\"frame_generation\":%d,"
                       "\"disc_count\":%d,\"disc_mounted\":%d",
                       shown && shown->name ? shown->name : "", s.attached ? 1 : 0, (int)g_menu_host.builtin_provider,
                       menu_host_menu_open(), host_pause_overlay_held(),
                       psx_host_pause_depth(), player_input_ui_capture_active(), psx_netplay_active(), v.texture_filter, v.fmv_filter, v.antialiasing,
                       v.fullscreen, v.render_thread, v.frame_generation, (int)psx_disc_tray_disc_count(),
                       (int)psx_disc_tray_mounted_disc());
}
