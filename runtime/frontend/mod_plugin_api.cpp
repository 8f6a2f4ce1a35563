// The plugin interface's forwarding functions: widescreen and display queries answered
// by the layers above the mod runtime.
#include "runtime/frontend/mod_plugin_api.h"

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
