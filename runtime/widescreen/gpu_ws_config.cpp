// The widescreen configuration's setters: the mode and aspect, the scene gates and
// predicates, the local viewport of split-screen online play and the margin guards,
// written into the layer's mode record (widescreen.cpp answers the queries).
#include <algorithm>
#include <numeric>

#include "runtime/gpu/gpu_hooks.h"
#include "runtime/widescreen/widescreen.h"
#include "runtime/widescreen/widescreen_internal.h"
#include "runtime/widescreen/ws_cull_internal.h"
#include "runtime/widescreen/ws_backdrop.h"

namespace {

// Stores the widescreen settings in the shared mode record and tells the parts that depend on
// them. Each setter changes the record first and then notifies: push_gpu_settings copies the GPU's
// share, ws_cull_rearm follows a change of mode or width sites, and ws_nw_sync_target follows a
// new mode or local viewport. A notification sent before the store would pass on the old value.
// The state gates go through set_gate, where a null list or a count of zero or less leaves an
// empty gate with address 0, and values past kGateValues are dropped.
void set_gate(WsGate *g, uint32_t address, const int32_t *values, int count) {
  count = values ? std::clamp(count, 0, kGateValues) : 0;
  g->address = count ? address : 0;
  g->count = count;
  for (int i = 0; i < count; i++) g->values[i] = values[i];
}

// Reads the GPU's settings, replaces three fields and stores the whole back, so the settings other
// code put there survive.
void push_gpu_settings() {
  WsState &ws = widescreen_state();
  GpuWidescreenSettings g = gpu_widescreen_settings();
  g.mode = ws.mode;
  g.clear_reveal = ws.clear_reveal;
  // Precise NCLIP reads tracked vertices only while the picture can have margins: at
  // 4:3 the tracking (a report per guest instruction) would feed nothing.
  g.precise_nclip = ws.precise_nclip && widescreen_margin_possible();
  gpu_set_widescreen_settings(g);
}

}  // namespace

void gpu_ws_configure(int num, int den, uint32_t anchor_addr, int hud_sprt, int mode) {
  WsState &ws = widescreen_state();
  // Each half falls back by itself, so 16 with a den of 0 becomes 16:3.
  if (num <= 0) num = 4;
  if (den <= 0) den = 3;
  ws.cfg_num = num, ws.cfg_den = den;
  const int was = ws.mode;
  ws.mode = std::clamp(mode, 0, 2);
  if (ws.mode != was) ws_cull_rearm();  // the automatic backdrop's sites follow the mode
  ws.anchor_addr = anchor_addr;
  ws.hud_sprt = hud_sprt != 0;
  // The squash is 4:3 divided by the configured aspect, in lowest terms: 16:9 gives 36/48, which
  // reduces by 12 to 3/4. The products are 64-bit so that large arguments cannot overflow, and a
  // reduced ratio too big for an int leaves 1/1. Modes 0 and 2 also keep 1/1.
  ws.xnum = ws.xden = 1;
  if (ws.mode == 1) {
    const int64_t a = 4 * (int64_t)den, b = 3 * (int64_t)num, g = std::gcd(a, b);
    if (a / g <= INT32_MAX && b / g <= INT32_MAX) ws.xnum = (int)(a / g), ws.xden = (int)(b / g);
  }
  push_gpu_settings();
  ws_nw_sync_target();
  ws_backdrop_rearm_gate();
}

void gpu_ws_set_full_2d(int on) { widescreen_state().full_2d = on != 0; }
void gpu_ws_set_gte_game_mode(int on) { widescreen_state().gte_game_mode = on != 0; }
void gpu_ws_set_precise_nclip(int on) {
  widescreen_state().precise_nclip = on != 0;
  gpu_pgxp_rederive_enable();
}
void gpu_ws_set_clear_reveal(int on) {
  widescreen_state().clear_reveal = on != 0;
  push_gpu_settings();
}
// Evaluates the precise NCLIP setting again, because it depends on whether a margin is possible as
// well as on the switch.
void gpu_pgxp_rederive_enable() { push_gpu_settings(); }
int gpu_ws_precise_nclip_enabled() { return widescreen_state().precise_nclip && psx_ws_x_margin() > 0; }

void gpu_ws_set_gameplay_state_gate(uint32_t address, const int32_t *values, int count) {
  set_gate(&widescreen_state().gameplay, address, values, count);
}
void gpu_ws_set_local_viewport_state_gate(uint32_t address, const int32_t *values, int count) {
  set_gate(&widescreen_state().local_viewport, address, values, count);
}
void gpu_ws_set_local_viewport_width_sites(const uint32_t *addresses, int count) {
  WsState &ws = widescreen_state();
  // A null list clears the sites, and addresses past kWidthSites are dropped. The mask removes the
  // segment bits, so 0x80012340 is stored as 0x00012340.
  count = addresses ? std::clamp(count, 0, kWidthSites) : 0;
  for (int i = 0; i < count; i++) ws.width_sites[i] = addresses[i] & 0x1FFFFFFF;
  ws.width_site_count = count;
  ws_cull_rearm();  // the engine's blocks ask the sites again
}
void gpu_ws_set_local_viewport_native_wide(int on) { widescreen_state().local_viewport_native = on != 0; }
void gpu_ws_set_netplay_local_viewport(int on, int slot) {
  WsState &ws = widescreen_state();
  ws.local_viewport_cfg = on != 0;
  // Slot 1 selects the second view; every other value counts as slot 0.
  ws.local_viewport_slot = slot == 1;
  ws_nw_sync_target();
}
void gpu_ws_set_local_view_only(int on) { widescreen_state().local_view_only = on != 0; }
int gpu_ws_local_view_only() { return widescreen_state().local_view_only; }
void gpu_ws_set_local_view_scope(int on) { widescreen_state().local_view_scope = on != 0; }
void gpu_ws_set_cull_guard_pixels(int pixels) { widescreen_state().cull_guard = std::clamp(pixels, 0, 256); }
void gpu_ws_set_activation_guard_pixels(int pixels) { widescreen_state().activation_guard = std::clamp(pixels, 0, 256); }
void gpu_ws_set_margin_override(int margin) {
  // Every negative margin is stored as -1, so -5 and -1 mean the same.
  widescreen_state().margin_override = margin < 0 ? -1 : margin;
  push_gpu_settings();
}
void gpu_ws_set_native_scene_predicate(int (*predicate)()) { widescreen_state().native_scene = predicate; }

// The GPU's and the renderers' names for the layer's queries.
int gpu_ws_display_width() { return ws_disp_w(); }
int gpu_ws_configured_x_reveal() { return ws_nw_configured_offset(); }
// Gives 0 when there is no local viewport layout, so a 0 alone does not tell that case from a
// viewport starting at the left edge.
int gpu_ws_netplay_local_viewport_base_x() {
  int x = 0;
  return ws_local_viewport_layout(&x, nullptr, nullptr, nullptr) ? x : 0;
}
int gpu_ws_netplay_local_viewport_width() {
  int w = 0;
  return ws_local_viewport_layout(nullptr, &w, nullptr, nullptr) ? w : 0;
}
