// Registration points of the GPU model: owns the hook records the upper modules install
// (copied, so a caller's record need not outlive the call) and the widescreen settings.
#include "runtime/gpu/gpu_internal.h"
#include "runtime/gpu/gr_queue.h"

GpuHooks g_gpu_hooks = {};

// A copy of the record, or the empty record for null.
template <typename T>
static void install(T *slot, const T *hooks) {
  *slot = hooks ? *hooks : T{};
}

void gpu_set_widescreen_hooks(const GpuWidescreenHooks *hooks) { install(&g_gpu_hooks.ws, hooks); }
const GpuWidescreenHooks &gpu_widescreen_hooks() { return g_gpu_hooks.ws; }

void gpu_set_widescreen_settings(const GpuWidescreenSettings &settings) {
  g_gpu.ws = settings;
  gpu_rederive_precise_tracking();  // precise NCLIP needs precise vertices
}
const GpuWidescreenSettings &gpu_widescreen_settings() { return g_gpu.ws; }

void gpu_set_pgxp_hooks(const GpuPgxpHooks *hooks) {
  install(&g_gpu_hooks.pgxp, hooks);
  gpu_hook(g_gpu_hooks.pgxp.set_projection_tracking, g_gpu.s_native_wide_projection_correction);
  gpu_rederive_precise_tracking();
}

void gpu_set_content_hooks(const GpuContentHooks *hooks) {
  gr_sync();
  install(&g_gpu_hooks.content, hooks);
  gpu_hook(g_gpu_hooks.content.hd_set_vram, vram);  // otherwise bound at the next reset
}
const GpuContentHooks &gpu_content_hooks() { return g_gpu_hooks.content; }
void gpu_set_mod_hooks(const GpuModHooks *hooks) { install(&g_gpu_hooks.mods, hooks); }
const GpuModHooks &gpu_mod_hooks() { return g_gpu_hooks.mods; }
void gpu_set_gl_hooks(const GpuGlHooks *hooks) { install(&g_gpu_hooks.gl, hooks); }
const GpuGlHooks &gpu_gl_hooks() { return g_gpu_hooks.gl; }
