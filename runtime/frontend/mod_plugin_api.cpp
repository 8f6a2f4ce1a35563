// The plugin interface's forwarding functions: widescreen and display queries, the HUD
// size and local views, answered by the layers above the mod runtime.
#include "runtime/frontend/mod_plugin_api.h"

#include "runtime/state/netplay.h"
#include "runtime/widescreen/widescreen_prepass.h"

extern "C" int psx_mod_widescreen_x_margin() { return psx_ws_x_margin(); }

extern "C" int psx_mod_widescreen_view_x_margin() { return gpu_ws_configured_x_reveal(); }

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
  gpu_ws_set_auto_ui_proportional(proportional);
  return 1;
}

extern "C" int psx_mod_local_view_scope() { return gpu_ws_local_view_scope(); }

extern "C" int psx_mod_render_local_view_status() {
  constexpr int kLocalView = 2;
  const int status = render_pass_status(kLocalView);
  if (status == 3) return 3;
  return psx_netplay_active() ? status : 4;
}

extern "C" int psx_mod_render_local_view(CPUState *cpu, const RenderPassArgs *view, RenderPassFn callback, void *) {
  const bool fits =
      view && view->struct_size > 15 && view->w && view->h && view->x + view->w <= 1024 && view->y + view->h <= 512;
  // No renderer side draws local views in this build: a request that passes its checks is
  // refused by its status.
  psx_mod_counter_add(
      cpu && callback && fits ? "render_local_view.refused_status" : "render_local_view.refused_arguments", 1);
  return 0;
}
