// The plugin interface: every flat function a built-in plugin may call to act on the
// running game, reached by including this one header. The functions live with the
// module that owns what they change (the mod runtime, guest memory, the frontend's
// settings, input, the renderer); this header gathers their declarations and adds the
// few that only forward to a layer the mod runtime sits below (widescreen and display
// queries, the HUD size, local views). Results: 1 (or a count, address
// or id) for success, 0 for refusal; texts are UTF-8. Emulation thread only.
#pragma once
#include <cstdint>

#include "runtime/core/guest_cycle_scale.h"
#include "runtime/core/memory.h"
#include "runtime/core/mod_memory.h"
#include "runtime/core/mod_patch_sites.h"
#include "runtime/frontend/local_mouse.h"
#include "runtime/frontend/pad_ext.h"
#include "runtime/frontend/player_input.h"
#include "runtime/frontend/rumble.h"
#include "runtime/frontend/settings_entry.h"
#include "runtime/gpu/gpu.h"
#include "runtime/gpu/gr_backend.h"
#include "runtime/mods/mod_disc_additions.h"
#include "runtime/mods/mod_hooks.h"
#include "runtime/mods/mod_live_options.h"
#include "runtime/mods/mod_netplay_profile.h"
#include "runtime/mods/mod_plugin_requests.h"
#include "runtime/mods/mod_plugins.h"
#include "runtime/mods/mod_runtime.h"
#include "runtime/mods/mod_services.h"
#include "runtime/render_gl/mod_openxr.h"
#include "runtime/render_passes/render_pass.h"
#include "runtime/widescreen/widescreen.h"
#include "runtime/widescreen/ws_backdrop.h"
#include "runtime/widescreen/ws_cull.h"
#include "runtime/widescreen/ws_tags.h"
#include "runtime/widescreen/ws_view.h"

extern "C" {
// The widescreen margin in 320-pixel units per side (0 while the picture is 4:3).
int psx_mod_widescreen_x_margin();
// The native-wide offset per side.
int psx_mod_widescreen_view_x_margin();
// 1 while the picture is drawn wide with views: a host background record's x shift and
// paddings apply (0 at 4:3, where its x is drawn as it is).
int psx_mod_widescreen_view_active();
// The widescreen host arena for the session: host background records there carry their
// own view (base 32-byte aligned, size at least 32: 1; else 0 and the game
// configuration's arena again).
int psx_mod_set_widescreen_host_arena(uint32_t base, uint32_t size);
// The displayed area's size in VRAM pixels and lines.
uint32_t psx_mod_display_width();
uint32_t psx_mod_display_height();
// 1 scales HUD items with the wide picture, 0 keeps their size; 0 for other values.
int psx_mod_set_widescreen_hud_size(int proportional);
// Nonzero while a render transaction draws a local view of split-screen online play.
int psx_mod_local_view_scope();
// Whether a local-view transaction may start: 0, else the reason (3 passes disabled for
// the session, 4 no online play, or as psx_mod_render_stereo_status).
int psx_mod_render_local_view_status();
// A local-view transaction over `view` (a rectangle inside VRAM); 0 when refused. Local
// views exist only in online play, so this build refuses every one.
int psx_mod_render_local_view(CPUState *cpu, const RenderPassArgs *view, RenderPassFn callback, void *user);

// The request of psx_mod_render_pass_frame (its first field is its own size, at least 20).
struct RenderPassFrameArgs {
  uint32_t struct_size;
  uint32_t period;  // guest frames the in-between images span (1..8)
  uint32_t offset;  // guest frames after the current interval they start (0..8)
  uint16_t x, y, w, h;  // the pass rectangle
};
// Plans the coming interval and runs one in-between pass per phase (the callback gets
// the phase): how many were kept. While passes are refused by a mode or disabled,
// frame blending blends on its own instead of holding.
int psx_mod_render_pass_frame(CPUState *cpu, const RenderPassFrameArgs *args, RenderPassFn callback, void *user);
// Frame blending at the rate a mod option names ("display" or presents per second),
// over the guest's frame flips, with in-between frames from render passes; flip_shown
// as psx_mod_set_render_pass_flip. 1 on success.
int psx_mod_activate_render_pass_rate(const char *package_id, const char *feature_id, const char *option_id,
                                      uint32_t flip_shown);
}
