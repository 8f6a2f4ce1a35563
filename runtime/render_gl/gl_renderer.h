// The OpenGL renderer: the GPU model's backend table on OpenGL 3.3, drawing VRAM at a
// raised internal scale, and what the program entry, the frontend and the debug tools
// call of it (context, settings, coherence and diagnostics).
#pragma once
#include <cstdint>

#include "runtime/gpu/gr_backend.h"

struct SDL_Window;
struct PlatGlHost;

// Registers the table getter with the GPU model; the program entry calls it once.
void gl_renderer_install();

// The table while a context exists, else null (the GPU model then keeps software).
const GrBackend *gl_backend_get();
// The direct table itself, for settings made before a context exists (set_scale).
extern const GrBackend GL_BACKEND;

// How the renderer reaches the host's GL (null: SDL's). Tests bring their own context or
// wrap entry points through it; takes effect at the next set-up.
void gl_renderer_set_host(const PlatGlHost *host);

// Creates the context on the window and everything the renderer draws with; 1 on
// success, 0 with nothing left behind.
int gl_renderer_init_context(SDL_Window *window);
// Brings the CPU copy of VRAM up to date and destroys the context.
void gl_renderer_shutdown();

void gl_renderer_set_swap_interval(int interval);
int gl_renderer_get_swap_interval();

struct GlScaleInfo {
  int32_t requested_scale, effective_scale, gl_max_scale, gl_max_dim, gl_clamp_reason, gl_alloc_retries, gl_budget_mib,
      fbo_w, fbo_h, drawable_w, drawable_h, hr_scale, windowed, hires_window_x, hires_window_w, hires_fbo_w,
      hires_fbo_h, hires_window_grows, hires_window_tiles, hires_window_mib, alloc_scale;
};
int gl_renderer_scale_info(GlScaleInfo *out);
// Tightly packed RGBA8 rows; null or an empty size removes the bezel.
int gl_renderer_set_bezel(const uint8_t *rgba, int w, int h);

// ---- Drawing settings ----

void gl_renderer_set_accurate_blending(int on);
int gl_renderer_accurate_blending();
// 0 off, 1 in native pixels, 2 in output pixels; other values mean 0.
void gl_renderer_set_dithering(int mode);
int gl_renderer_dithering();
int gl_renderer_set_texture_window_batching(int on);
int gl_renderer_get_texture_window_batching();

// Textured batch policy: low 32 bits the batch's semi value (-1 opaque, 0..3, 4 mixed),
// bit 32 set when the primitive must be drawn by itself.
uint64_t gl_batch_policy_lle(int semi, int mask_check, int batchable);
uint64_t gl_batch_classify(int semi, int mask_check, int batchable);
const char *gl_batch_policy_name();

// The flush sites of the textured (flat 0) or flat batches in slot order: how often each
// request point asked a batch holding primitives out. Returns how many were copied.
int gl_renderer_batch_sites(int flat, int32_t sites[], uint64_t counts[], int max);

// ---- CPU and GPU VRAM coherence ----

void gl_renderer_sync_cpu();
void gl_renderer_flush_cpu_uploads();
int gl_renderer_set_cpu_auth_dual(int on);
int gl_renderer_cpu_auth_dual();

struct GlCoherenceEntry {
  uint32_t frame;
  uint8_t kind;
  int16_t x0, y0, x1, y1;
};
uint64_t gl_renderer_coh_total();
int gl_renderer_coh_get(uint64_t i, GlCoherenceEntry *out);
// uploads: the pending count and the bounding box x0, y0, x1, y1 of the pending
// rectangles (zeros when none); pack: flag, x0, y0, x1, y1. Each output may be null.
void gl_renderer_diag(int *gpu_dirty, int uploads[5], int pack[5]);
struct GlRuntimeUploadDiag {
  uint64_t flushes, rects, pixels, convert_ticks, upload_ticks;
};
void gl_renderer_runtime_diag(GlRuntimeUploadDiag *out);
