// The mods' settings entry points: presentation and pacing choices a plugin makes for the
// running session (texture filter, display aspect, VBlank rate, frame interpolation,
// movie skipping, bezel, load acceleration, disc speed), its frame hooks, shortcut and
// title blocks. Each checks its arguments and keeps the value with the frontend's
// settings (settings_entry.h).
#include "runtime/frontend/mod_settings.h"

#include <cstdio>
#include <vector>

#include "runtime/frontend/cadence.h"
#include "runtime/frontend/host_events.h"
#include "runtime/frontend/host_window.h"
#include "runtime/frontend/menu_host.h"
#include "runtime/frontend/settings_entry.h"
#include "runtime/gpu/gr_backend.h"
#include "runtime/state/rewind.h"
#include "runtime/state/savestate.h"

// Plugin requests are checked first and then handed to the setters of the frontend, cadence and
// renderer modules, so a refused request returns 0 with no setting changed. The state kept here is
// the load release frame count and the list of frame hooks, which run when
// mod_settings_run_frame_hooks is called. Some requests write the same setting, so their order
// matters: the fixed and adaptive aspects share one switch, and the VBlank rate and frame
// interpolation both turn vsync off.
static int32_t s_load_release_frames = -1;
// Gives -1 until a load acceleration request is accepted, then that request's 0..60; 0 is
// therefore a real choice and not the unset value.
int32_t mod_settings_load_release_frames() { return s_load_release_frames; }

namespace {

// At least 4:3, each term 1..99.
bool aspect_ok(uint32_t num, uint32_t den) {
  // Cross-multiplying avoids a division, and the range tests come first so the products stay
  // small. 16:9 passes with 48 >= 36, 4:3 just passes with 12 >= 12, and 5:4 fails with 15 >= 16.
  return num >= 1 && num <= 99 && den >= 1 && den <= 99 && num * 3 >= den * 4;
}

int refuse(const char *text) {
  std::fputs(text, stderr);
  return 0;
}

// One of the frame interpolation's named choices (`what`: "blend" or "source").
int set_interpolation_choice(uint32_t mode, const char *const *names, uint32_t count, void (*store)(int32_t),
                             const char *what) {
  // This test also guards the names[mode] lookup below, so count must not exceed the length of
  // names.
  if (mode >= count) {
    std::fprintf(stderr, "psxvarn: mod rejected invalid frame-interpolation %s %u\n", what, mode);
    return 0;
  }
  store((int32_t)mode);
  std::printf("psxvarn: frame-interpolation %s = %s\n", what, names[mode]);
  return 1;
}

}  // namespace

extern "C" {

int psx_mod_set_texture_filter(int mode) {
  if (mode < 0 || mode > 2) return 0;  // silently ignored
  menu_host_set_mod_texfilter(mode);
  gr_set_texture_filter(mode);
  return 1;
}

int psx_mod_set_fixed_display_aspect(uint32_t num, uint32_t den) {
  char text[96];
  if (!aspect_ok(num, den)) {
    std::snprintf(text, sizeof text, "psxvarn: mod rejected invalid display aspect %u:%u\n", num, den);
    return refuse(text);
  }
  host_window_set_video_aspect_num((int32_t)num);
  host_window_set_video_aspect_den((int32_t)den);
  // Ends an earlier adaptive choice; its stored maximum stays but the switch is off, so the later
  // of the two aspect calls wins.
  settings_entry_set_ws_adaptive_view(0);
  std::printf("psxvarn: mod selected fixed display aspect %u:%u\n", num, den);
  return 1;
}

int psx_mod_set_adaptive_display_aspect(uint32_t num, uint32_t den) {
  char text[96];
  // Only 0:0 means no upper limit. A single zero, as in 0:9, goes on to aspect_ok and is refused.
  const bool unlimited = num == 0 && den == 0;
  if (!unlimited && !aspect_ok(num, den)) {
    std::snprintf(text, sizeof text, "psxvarn: mod rejected invalid adaptive display aspect %u:%u\n", num, den);
    return refuse(text);
  }
  // The video aspect itself is not changed here and serves as the initial one. A mod that wants
  // another start sets the fixed aspect first, then calls this; the reverse order would switch
  // adaptive off again.
  settings_entry_set_ws_adaptive_view(1);
  settings_entry_set_ws_adaptive_max_num((int32_t)num);
  settings_entry_set_ws_adaptive_max_den((int32_t)den);
  if (unlimited)
    std::printf(
        "psxvarn: mod selected adaptive display aspect (initial %d:%d, fit to window, no upper aspect limit)\n",
        host_window_video_aspect_num(), host_window_video_aspect_den());
  else
    std::printf("psxvarn: mod selected adaptive display aspect (initial %d:%d, range 4:3 through %u:%u)\n",
                host_window_video_aspect_num(), host_window_video_aspect_den(), num, den);
  return 1;
}

int psx_mod_set_native_vblank_rate(uint32_t fps) {
  char text[96];
  // 0 selects uncapped pacing and 1..59 are refused.
  if (fps != 0 && (fps < 60 || fps > 1000)) {
    std::snprintf(text, sizeof text, "psxvarn: mod rejected invalid native VBlank rate %u FPS\n", fps);
    return refuse(text);
  }
  cadence_set_mod_native_vblank_rate(1);
  // 120 FPS gives 8.3333 ms. 0 is handled apart because the division would give infinity, while a
  // period of 0 stands for no cap.
  const double period = fps ? 1000.0 / fps : 0.0;
  cadence_set_frame_period_ms(period);
  cadence_set_guest_frame_period_ms(period);
  // Waiting for a 60 Hz display would hold a faster rate down. At exactly 60 the vsync setting is
  // left as it was.
  if (fps == 0 || fps > 60) cadence_set_video_vsync(0);
  if (fps == 0)
    std::printf("psxvarn: mod selected uncapped native guest VBlank pacing\n");
  else
    std::printf("psxvarn: mod selected native guest VBlank pacing at %u FPS (%.4f ms/frame)\n", fps, period);
  return 1;
}

// Unlike the native VBlank rate, this leaves both frame periods alone, so only presentation
// changes. An fps of 0 means the display's refresh and does not switch interpolation off.
// psx_mod_activate_render_pass_rate calls this last, after the source, flip and blend were
// accepted.
int psx_mod_set_frame_interpolation(uint32_t fps) {
  char text[96];
  if (fps != 0 && (fps < 60 || fps > 1000)) {
    std::snprintf(text, sizeof text, "psxvarn: mod rejected invalid interpolated frame rate %u FPS\n", fps);
    return refuse(text);
  }
  menu_host_set_video_renderer(1);
  cadence_set_video_vsync(0);
  cadence_set_frame_interpolation(1);
  settings_entry_set_frame_interpolation_fps((int32_t)fps);
  if (fps == 0)
    std::printf(
        "psxvarn: mod selected display-refresh presentation-only temporal blending; guest timing remains stock (no "
        "motion vectors)\n");
  else
    std::printf(
        "psxvarn: mod selected presentation-only temporal blending at %u presents/s; guest timing remains stock "
        "(no motion vectors)\n",
        fps);
  return 1;
}

// The names serve the log only; the number is what is stored. psx_mod_render_pass_frame moves
// between 1 and 2 as render passes become refused or available.
int psx_mod_set_frame_interpolation_blend(uint32_t mode) {
  static const char *const kNames[] = {"linear crossfade", "motion-adaptive clarity",
                                       "hold (render passes supply in-between frames)"};
  return set_interpolation_choice(mode, kNames, 3, settings_entry_set_frame_interpolation_blend, "blend");
}

int psx_mod_set_frame_interpolation_source(uint32_t mode) {
  static const char *const kNames[] = {"every guest VBlank", "guest frame flips"};
  return set_interpolation_choice(mode, kNames, 2, settings_entry_set_frame_interpolation_source, "source");
}

int psx_mod_set_auto_skip_fmv(int on) {
  char text[96];
  if (on != 0 && on != 1) {
    std::snprintf(text, sizeof text, "psxvarn: mod rejected invalid auto-skip-FMV value %d\n", on);
    return refuse(text);
  }
  load_accel_set_auto_skip_fmv(on);
  std::printf("psxvarn: mod %s automatic FMV skipping\n", on ? "enabled" : "disabled");
  return 1;
}

int psx_mod_set_bezel_artwork(const char *path) {
  // Null and empty paths are refused; whether the file exists is not checked here.
  if (!path || !*path) return refuse("psxvarn: mod rejected empty bezel artwork path\n");
  settings_entry_set_bezel_path(path);
  menu_host_set_video_renderer(1);
  std::printf("psxvarn: mod selected bezel artwork %s\n", path);
  return 1;
}

int psx_mod_set_load_acceleration(uint32_t wall_multiplier, uint32_t release_frames) {
  char text[128];
  // Both values are unsigned, so upper bounds are enough, and 1024 and 60 themselves are accepted.
  if (wall_multiplier > 1024 || release_frames > 60) {
    std::snprintf(text, sizeof text, "psxvarn: mod rejected load acceleration (multiplier %u, release frames %u)\n",
                  wall_multiplier, release_frames);
    return refuse(text);
  }
  settings_entry_set_mod_load_wall_multiplier((int32_t)wall_multiplier);
  s_load_release_frames = (int32_t)release_frames;
  return 1;
}

int psx_mod_set_disc_speed(uint32_t divisor, uint32_t instant_budget) {
  char text[128];
  // Two exclusive forms are accepted. Divisor 4 with any budget stores 4 and -1, the budget being
  // ignored; divisor 0 with budget 8 stores 0 and 8; 0 with 0 is refused.
  const bool divided = divisor >= 1 && divisor <= 1024;
  const bool instant = divisor == 0 && instant_budget >= 1 && instant_budget <= 256;
  if (!divided && !instant) {
    std::snprintf(text, sizeof text, "psxvarn: mod rejected disc speed (divisor %u, instant budget %u)\n", divisor,
                  instant_budget);
    return refuse(text);
  }
  settings_entry_set_mod_disc_speed_divisor((int32_t)divisor);
  settings_entry_set_mod_disc_instant_rate(divided ? -1 : (int32_t)instant_budget);
  return 1;
}
}

// The list is built on first use, so a plugin may register a hook during static initialisation,
// whatever order the source files are initialised in.
static std::vector<void (*)()> &frame_hooks() {
  static std::vector<void (*)()> hooks;
  return hooks;
}

// A registration can make the vector move its storage, which would break an iterator but not an
// index. With two hooks, n stays 2 even if the first adds a third.
void mod_settings_run_frame_hooks() {
  // By index: a hook may register another, which runs from the next VBlank on.
  for (size_t i = 0, n = frame_hooks().size(); i < n; i++) frame_hooks()[i]();
}

// A null hook is ignored. Duplicates are kept, so a hook registered twice runs twice per pass, in
// registration order.
extern "C" void mod_register_frame_hook(void (*hook)()) {
  if (hook) frame_hooks().push_back(hook);
}

extern "C" int psx_mod_allow_direct_shortcut(int slot) {
  if (slot < 0 || slot > 3) return 0;
  // Slots add up in a bit mask: with slot 0 already allowed (1), slot 2 gives 5. The range check
  // above keeps the shift within bits 0..3.
  host_events_set_direct_shortcut_allowed(host_events_direct_shortcut_allowed() | (1u << slot));
  return 1;
}

// Any nonzero value counts as 1, and no value is refused.
extern "C" int psx_mod_set_rewind_blocked(int blocked) {
  psx_rewind_set_title_blocked(blocked ? 1 : 0);
  return 1;
}

extern "C" int psx_mod_set_savestate_blocked(int blocked) {
  savestate_set_title_blocked(blocked ? 1 : 0);
  return 1;
}
