// The HD texture session: the one active texture-pack session (a root folder, the
// "replacements" and "dumps" switches, a hash-named pack when the folder is one and a
// name-keyed pack always), fed with every VRAM change by the GPU model, asked per
// textured draw for a replacement image by the OpenGL renderer, composing several
// name-keyed parts over the native texels when one image does not cover a draw, and
// writing and reading the "PHDR" residency blob of save-state slots.
//
// Emulation thread, or the OpenGL render thread while it replays recorded commands; the
// operations that change the session as a whole park that thread first. Integer answers
// are 1 for success and 0 for failure unless stated; error texts go to a caller buffer,
// cut to fit (a null buffer or size 0 takes none).
#pragma once
#include <cstddef>
#include <cstdint>

struct GpuHdTextureImage;

// What the session asks of the renderer that draws replacements (the OpenGL renderer
// fills it at start-up; empty slots are skipped).
struct HdTextureRendererHooks {
  void (*set_texture_mode)(int on);
  void (*clear_texture_cache)();
  // Parks the render thread and takes the context back (no-op without one).
  void (*render_thread_sync)(const char *reason);
  // 1 and the size when the renderer holds the image of (key, generation).
  int (*texture_cached)(uint64_t key, uint64_t generation, int32_t *width, int32_t *height);
};
void gpu_hd_textures_set_renderer_hooks(const HdTextureRendererHooks *hooks);
// Fills the GPU model's content hooks with the session's notices and draw lookups.
void gpu_hd_textures_install();

// The session's state and counters, for the debug server and the tests.
struct GpuHdTextureDiag {
  const char *root;
  int32_t active;
  int32_t replacements;
  int32_t dump;
  int32_t format;  // 1 hash-named pack in use, 2 name-keyed
  uint64_t draw_queries;
  uint64_t matched_draws;
  uint64_t ready_draws;
  uint64_t applied_draws;
  uint64_t dumped_textures;
  uint64_t replacement_count;
  const char *diagnostic;
  uint64_t pending_dump_sources;
  uint64_t composition_hits;
  uint64_t composition_builds;
  uint64_t composition_pixels;
  uint64_t gl_uploads;
  uint64_t gl_evictions;
  uint64_t decoded_images;
  uint64_t decode_evictions;
  uint64_t decoded_bytes;
};

// ---- Configuration ----

// Creates, replaces or (empty root, both switches off) ends the session.
int gpu_hd_textures_configure(const char *root, int replacements, int dumps, char *err, size_t err_size);
int gpu_hd_textures_reload(char *err, size_t err_size);
void gpu_hd_textures_set_dump_enabled(int enabled);
void gpu_hd_textures_shutdown();
void gpu_hd_textures_reset_tracking();
int gpu_hd_textures_active();
int gpu_hd_textures_replacements_enabled();
int gpu_hd_textures_dump_enabled();
void gpu_hd_textures_get_diag(GpuHdTextureDiag *diag);

// ---- VRAM notices (VRAM pixels) ----

void gpu_hd_textures_set_vram(uint16_t *vram);
void gpu_hd_textures_bind_vram(uint16_t *vram);
void gpu_hd_textures_begin_upload(int x, int y, int w, int h);
void gpu_hd_textures_track_upload(int x, int y, int w, int h);
void gpu_hd_textures_invalidate(int x, int y, int w, int h);
void gpu_hd_textures_begin_copy(int sx, int sy, int dx, int dy, int w, int h);
void gpu_hd_textures_end_copy();
void gpu_hd_textures_restage();

// ---- Draws ----

// The replacement for a textured draw: texpage, palette position, inclusive texel
// rectangle (u_lo, v_lo, u_hi, v_hi), texture window (GP0(E2h) bits 0-19) and the
// semi-transparency value. 1 with `image` filled (release it), 0 with it zeroed. The GL
// variant first asks the renderer whether it already holds a single name-keyed image.
int gpu_hd_textures_acquire_gl_draw(int texpage, int clut_x, int clut_y, const int32_t uv[4], int texture_window,
                                    int semi, GpuHdTextureImage *image);
int gpu_hd_textures_acquire_draw(int texpage, int clut_x, int clut_y, const int32_t uv[4], int texture_window,
                                 int semi, GpuHdTextureImage *image);
void gpu_hd_textures_release_image(GpuHdTextureImage *image);
// Texture dumping of a draw the OpenGL path does not look up.
void gpu_hd_textures_observe_draw(int texpage, int clut_x, int clut_y, const int32_t uv[4], int texture_window,
                                  int semi);
void gpu_hd_textures_note_applied();
void gpu_hd_textures_note_gl_cache(int evicted);
void gpu_hd_textures_suppress_dumps(int flag);

// ---- Save states ----

// 1 with a malloc'd "PHDR" blob (the caller frees it) and its size; 0 with both cleared.
int gpu_hd_textures_residency_save(uint8_t **blob, size_t *size);
// 1 when the hash-named tracking was restored from the blob, else 0 and nothing changed.
int gpu_hd_textures_residency_load(const uint8_t *blob, size_t size);
