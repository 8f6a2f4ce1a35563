// Widescreen presentation in its neutral form: off, so nothing is counted or decided.
// Installs what it has into the GPU model's widescreen hooks.
#include "runtime/widescreen/widescreen.h"

#include "runtime/gpu/gpu_hooks.h"

void psx_ws_note_gte_project(int) {}

int gpu_ws_present_native_43() { return 0; }

void widescreen_install() {
  GpuWidescreenHooks hooks = {};
  hooks.present_native_43 = gpu_ws_present_native_43;
  gpu_set_widescreen_hooks(&hooks);
}
