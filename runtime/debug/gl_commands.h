// The debug commands that read and tune the presentation path and the OpenGL renderer:
// the capture mark, the present image ring, the render thread, frame blending, the GL
// coherence and present logs, the GPU timeline, batch-flush sites, the render settings
// and post effects, and raw reads of guest memory, VRAM and the GL VRAM surface. The
// renderer and the frontend sit above the diagnostics, so they register what they offer
// here at start-up; a command whose slot is empty answers that it is unavailable (the GL
// readers that find no context answer as the renderer does without one).
#pragma once
#include <cstddef>
#include <cstdint>

// One coherence-log entry: the VRAM rectangle (inclusive corners) an event touched.
struct DebugGlCohEntry {
  uint32_t frame;
  uint8_t kind;  // 1 flush .. 11 diff
  int16_t x0, y0, x1, y1;
};
// One present-log entry.
struct DebugGlPresentEntry {
  uint32_t frame, ticks;
  uint8_t path;  // 0 vram, 1 wide, 2 cpu, 3 blank, 4 interp, 5 stereo, 6 generated
  uint8_t window_rgb[3];
  uint16_t gl_error;
  int16_t src[4], dst[4];
  uint8_t surface_rgb[3], surface_valid;
};
// The blending figures gl_interp reports.
struct DebugGlInterp {
  int enabled, suspended, history, source;
  double host_hz, target_hz;
  uint64_t swaps, captures, duplicates;
  uint32_t flip_period;
};
struct DebugGlBloom {
  float strength, threshold;
  uint64_t passes, reused;
};

struct DebugGlPgxpDepth {
  int on;
  uint64_t tris, clears, seams, reasons[5];
};
// The renderer's backdrop stretching so far: batches drawn stretched, primitives gated as
// backdrop, and the surface of its last stretched pass.
struct DebugGlBackdrop {
  uint64_t stretched_batches, gated_prims;
  int32_t wide_cur, base, wide_w, off;
};
struct DebugGlHooks {
  // Takes the GL context from the render thread (reason for its log).
  void (*render_thread_sync)(const char *reason);
  // Members without braces; the length written (0 or less: nothing).
  int (*render_thread_json)(char *buf, size_t size);
  int (*frame_gen_json)(char *buf, size_t size);
  void (*interp)(DebugGlInterp *out);
  uint64_t (*coh_total)();
  int (*coh_get)(uint64_t seq, DebugGlCohEntry *out);
  uint64_t (*present_total)();
  int (*present_get)(uint64_t seq, DebugGlPresentEntry *out);
  // The non-empty flush sites of the textured (flat 0) or flat batch table.
  int (*batch_sites)(int flat, int32_t sites[], uint64_t counts[], int max);
  // VRAM surface reads: 0 when the GL pipeline is not active (or the rectangle is outside).
  int (*fbo_peek)(int x, int y, int w, int h, uint16_t *out);
  int (*vram_diff)(uint32_t *count, int bbox[4], int sample_xy[16], uint16_t sample_values[16]);
  void (*diag)(int *gpu_dirty, int uploads[5], int pack[5]);
  // Render settings: each setter applies a value and the getter reads it back.
  int (*set_post_aa)(int mode);
  int (*post_aa)();
  uint64_t (*post_aa_passes)();
  int (*set_fmv_chroma)(int on);
  int (*fmv_chroma)();
  uint64_t (*fmv_chroma_frames)();
  void (*set_texture_lod)(int on, int aniso);
  int (*texture_lod)();
  int (*anisotropy)();
  void (*set_accurate_blending)(int on);
  int (*accurate_blending)();
  // A strength within 0..2 and a threshold above 0 are taken (negative: left alone).
  void (*bloom)(float strength, float threshold, DebugGlBloom *out);
  void (*set_dithering)(int mode);
  int (*dithering)();
  int (*set_ws_ablate)(int mode);
  int (*ws_ablate)();
  int (*set_wide_fast)(int on);
  int (*wide_fast)();
  int (*set_texwin_batch)(int on);
  int (*texwin_batch)();
  // The frontend's scanline setting (strength 0..1).
  int (*set_scanlines)(int on, float strength);
  int (*scanlines)(float *strength);
  // The precise-geometry depth buffer: on or off, its triangles, clears and seam
  // triangles, and the clears by reason (setting, drawing area, fill, depth jump, present).
  void (*pgxp_depth)(DebugGlPgxpDepth *out);
  void (*backdrop)(DebugGlBackdrop *out);
  // Wide-surface triangles rebuilt from precision data.
  int (*wide_triangle_recoveries)();
  // The mod interface's headset switches, which take the GL context and refuse while a
  // render pass or a headset frame is open: enable (1 on success) and recentre.
  int (*openxr_enable)(int on);
  uint64_t (*openxr_recenter)();
  // The renderer's frame-timing aggregate: its sample count (0: none kept).
  uint64_t (*frame_perf_samples)();
};
// Null empties it.
void handle_present_set_gl_hooks(const DebugGlHooks *hooks);
// What is registered (every slot null before).
const DebugGlHooks &handle_present_gl_hooks();

// Presentation and GL diagnostics.
void handle_capture_mark(int id, const char *line);
void handle_present_image_ring_stats(int id, const char *line);
void handle_present_image_ring_get(int id, const char *line);
void handle_render_thread(int id, const char *line);
void handle_frame_gen(int id, const char *line);
void handle_gl_interp(int id, const char *line);
void handle_gl_coh_ring(int id, const char *line);
void handle_gl_present_ring(int id, const char *line);
void handle_gpu_timeline(int id, const char *line);
void handle_frame_perf(int id, const char *line);
void handle_batch_sites(int id, const char *line);

// Render settings and post effects.
void handle_post_aa(int id, const char *line);
void handle_fmv_chroma(int id, const char *line);
void handle_texture_lod(int id, const char *line);
void handle_accurate_blending(int id, const char *line);
void handle_texture_filter(int id, const char *line);
void handle_bloom(int id, const char *line);
void handle_dithering(int id, const char *line);
void handle_scanline(int id, const char *line);
void handle_gl_ws_ablate(int id, const char *line);
void handle_gl_wide_fast(int id, const char *line);
void handle_gl_texwin_batch(int id, const char *line);

// Guest memory, VRAM and the GL VRAM surface.
void handle_mem_words(int id, const char *line);
void handle_vram_peek(int id, const char *line);
void handle_gl_fbo_peek(int id, const char *line);
void handle_gl_vram_diff(int id, const char *line);
