// The plugin interface's forwarding functions: widescreen and display queries, the HUD
// size and local views, answered by the layers above the mod runtime.
#include "runtime/frontend/mod_plugin_api.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "runtime/state/netplay.h"
#include "runtime/widescreen/widescreen_prepass.h"

extern "C" int psx_mod_widescreen_x_margin() { return psx_ws_x_margin(); }

extern "C" int psx_mod_widescreen_view_x_margin() { return gpu_ws_configured_x_reveal(); }

extern "C" int psx_mod_widescreen_view_active() { return ws_view_applies(); }

extern "C" int psx_mod_set_widescreen_host_arena(uint32_t base, uint32_t size) {
  return ws_view_set_mod_arena(base, size);
}

extern "C" uint32_t psx_mod_display_width() {
  GpuDisplayInfo info{};
  gpu_get_display_info(&info);
  return info.width;
}

extern "C" uint32_t psx_mod_display_height() {
  GpuDisplayInfo info{};
  gpu_get_display_info(&info);
  return info.height;
}

extern "C" int psx_mod_set_widescreen_hud_size(int proportional) {
  if (proportional != 0 && proportional != 1) return 0;
  widescreen_prepass_set_auto_ui_proportional(proportional);
  return 1;
}

extern "C" int psx_mod_local_view_scope() { return widescreen_local_view_scope(); }

extern "C" int psx_mod_render_local_view_status() {
  constexpr int kLocalView = 2;
  return render_pass_status(kLocalView);
}

// No renderer side draws local views in this build: a request that passes its checks is
// refused by its status (no online session, or no GL side for it).
extern "C" int psx_mod_render_local_view(CPUState *cpu, const RenderPassArgs *view, RenderPassFn callback, void *user) {
  return render_pass_local_view(cpu, view, callback, user);
}

namespace {
// Which blend frame blending was last told to use by the frame driver: -1 none yet
// (passes available), else the mode set.
int s_blend_follow = -1;
}  // namespace

extern "C" int psx_mod_render_pass_frame(CPUState *cpu, const RenderPassFrameArgs *args, RenderPassFn callback,
                                         void *user) {
  const int status = psx_mod_render_pass_status();
  const int blend = status == 2 || status == 3 ? 1 : 2;  // motion-adaptive, or hold for the passes' images
  if (blend != (s_blend_follow < 0 ? 2 : s_blend_follow)) {
    psx_mod_set_frame_interpolation_blend((uint32_t)blend);
    s_blend_follow = blend;
  }
  if (!cpu || !args || !callback || args->struct_size < 20 || !args->period || !args->w || !args->h) return 0;
  uint32_t phases[16];
  const int n = psx_mod_render_pass_plan(args->period, args->offset, phases, 16);
  int kept = 0;
  for (int i = 0; i < n; i++) {
    const RenderPassArgs pass = {16, phases[i], args->x, args->y, args->w, args->h};
    kept += psx_mod_render_pass(cpu, &pass, callback, user) ? 1 : 0;
  }
  return kept;
}

extern "C" int psx_mod_activate_render_pass_rate(const char *package_id, const char *feature_id,
                                                 const char *option_id, uint32_t flip_shown) {
  char value[16] = {};
  uint32_t target = 0;  // the display's refresh
  if (psx_mod_option_value(package_id, feature_id, option_id, value, sizeof value) && std::strcmp(value, "display")) {
    char *end = nullptr;
    errno = 0;
    const unsigned long v = std::strtoul(value, &end, 10);
    if (end != value && !*end && value[0] != '-' && errno != ERANGE && v <= UINT32_MAX) target = (uint32_t)v;
  }
  s_blend_follow = -1;
  return psx_mod_set_frame_interpolation_source(1) && psx_mod_set_render_pass_flip(flip_shown) &&
                 psx_mod_set_frame_interpolation_blend(2)
             ? psx_mod_set_frame_interpolation(target)
             : 0;
}
