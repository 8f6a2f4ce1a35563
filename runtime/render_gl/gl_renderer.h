// The OpenGL renderer: the GPU model's backend table on OpenGL 3.3, drawing VRAM at a
// raised internal scale, and what the program entry, the frontend and the debug tools
// call of it (context, settings, coherence and diagnostics).
#pragma once
#include <cstddef>
#include <cstdint>

#include "runtime/gpu/gpu_hooks.h"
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

// Textured batches drawn, and why a textured primitive did not join the queued batch:
// 0 texel source or drawn alone, 1 policy, 2 set-mask bit, 3 sampling code, 4 backdrop
// gate, 5 texture window, 6 capacity, 7 depth test.
struct GlBatchDiag {
  uint64_t flushes;
  uint64_t reasons[8];
};
void gl_renderer_batch_diag(GlBatchDiag *out);
// Primitives drawn, and the textured share of them (0 when none).
uint64_t gl_renderer_perf_prim_split(double *textured_fraction);
// The frame-timing aggregate (144 bytes, the sample count first): the renderer keeps
// none, so the record comes back zero and the answer is 0.
struct GlPerfAggregate {
  uint64_t samples;
  double values[17];
};
static_assert(sizeof(GlPerfAggregate) == 144, "the aggregate record is 144 bytes");
int gl_renderer_perf_aggregate(int selector, GlPerfAggregate *out);

// ---- Texture sources ----

// Texture LOD for precise primitives and the anisotropy limit (1..16).
void gl_renderer_set_texture_lod(int on, int anisotropy);
int gl_renderer_texture_lod();
int gl_renderer_anisotropy();
// Mod texture banks: whether they can be drawn from now, and the selection from the GPU
// command stream (low 16 bits of id, 0 for none); 1 when selected or cleared. The live-
// palette form reads the palette from VRAM instead of the bank.
int gl_renderer_texture_banks_supported();
int gl_renderer_select_texture_bank(uint32_t id);
int gl_renderer_select_texture_bank_live_clut(int id);
// The replacement-image cache the texture-replacement service asks and clears.
int gl_renderer_hd_texture_cached(uint64_t key, uint64_t generation, int32_t *width, int32_t *height);
void gl_renderer_clear_hd_texture_cache();
// Images resident and their bytes.
int gl_renderer_hd_cache_stats(uint64_t *bytes);

// The flush sites of the textured (flat 0) or flat batches in slot order: how often each
// request point asked a batch holding primitives out. Returns how many were copied.
int gl_renderer_batch_sites(int flat, int32_t sites[], uint64_t counts[], int max);

// ---- CPU and GPU VRAM coherence ----

void gl_renderer_sync_cpu();
void gl_renderer_flush_cpu_uploads();
int gl_renderer_set_cpu_auth_dual(int on);
int gl_renderer_cpu_auth_dual();
// HD-native authority (the texture-replacement service's mode): the CPU copy, drawn by the
// rasteriser in its faithful mode, is the truth and feeds the raw texture.
int gl_renderer_set_hd_texture_mode(int mode);
int gl_renderer_hd_texture_mode();
// After a state load: every pending change dropped, all of VRAM uploaded, the 24-bit mode
// taken up again; 1 when an authority mode is on.
int gl_renderer_restage_vram_after_savestate();
// A rectangle of the GL copy as halfwords (w x h, rows back to back); 1 on success, 0
// when refused (no raster, empty or outside VRAM). The deferred form gives the same
// answer: it never reports success with the buffer unfilled.
int gl_renderer_fbo_peek(int x, int y, int w, int h, uint16_t *out);
int gl_renderer_fbo_peek_deferred(int x, int y, int w, int h, uint16_t *out);
// A read of the GL copy for a reader that can wait a frame: started behind the drawing
// so far (1; 0 when refused, or the last one is not taken yet) and taken later as w x h
// halfwords with the start's tag (1; 0 when none is pending or it failed).
int gl_renderer_read_async_start(int x, int y, int w, int h, int tag);
int gl_renderer_read_async_take(uint16_t *out, uint64_t capacity, int *w, int *h, int *tag);
// The surface's pixels under a VRAM rectangle as BGRA words with row 0 at VRAM row y:
// rows of w x scale words (capacity in words), or rows `stride_bytes` apart falling back
// to the rasteriser's picture. The pixel count, 0 when refused.
int gl_renderer_read_display_hires(int x, int y, int w, int h, uint32_t *dst, uint64_t capacity, int *out_w,
                                   int *out_h);
int gl_renderer_capture_display_hires(uint32_t *dst, int stride_bytes, int x, int y, int w, int h);
// Compares the GL copy with the CPU copy: the differing halfwords, their bounding box
// (x0, y0, x1, y1; 1024, 512, -1, -1 when none) and up to 8 samples ((x, y) and (GL, CPU)
// pairs). 1 + the samples kept, 0 without a raster.
int gl_renderer_vram_diff(uint32_t *count, int bbox[4], int sample_xy[16], uint16_t sample_values[16]);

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
  uint64_t flushes, rects, pixels, convert_ticks, upload_ticks, draw_ticks;  // ticks: nanoseconds
};
void gl_renderer_runtime_diag(GlRuntimeUploadDiag *out);

// ---- Presentation ----

// Where a present's picture came from (the present log's path).
enum GlPresentPath {
  GL_PRESENT_VRAM = 0,  // the display area of the VRAM surface
  GL_PRESENT_WIDE = 1,
  GL_PRESENT_CPU = 2,  // a frame the CPU rendered
  GL_PRESENT_BLANK = 3,
  GL_PRESENT_BLEND = 4,
  GL_PRESENT_STEREO = 5,
  GL_PRESENT_GENERATED = 6,  // an in-between picture of frame generation
};

// A frame the CPU rendered: width x height 32-bit BGRA words, row 0 on top. Letterboxed
// to 4:3 with force_4_3, else to the display aspect; a frame of fewer than 240 lines
// takes its share of a 240-line screen; 0 < crop_width < width shows only the left
// crop_width columns, left-aligned.
void gl_renderer_present(const uint32_t *pixels, int width, int height, int linear, int force_4_3, int crop_width);
// The display area (x, y, width, height in VRAM) of the VRAM surface. Skipped, nothing
// swapped, when the same rectangle was presented last, nothing under it changed, no
// presents are forced and neither the overlays nor vsync ask for one.
void gl_renderer_present_vram(int x, int y, int width, int height, int linear, int force_4_3);
// Before the pacer's wait (the direct renderer only): what the frame queued is drawn and
// handed to the GL at once, so a driver drawing on threads of its own (llvmpipe) draws it
// during the wait and the present after it has only itself to draw.
void gl_renderer_flush_frame();
// The wide surface of display base `base_x`, rows y .. y + height, shown whole at the
// display aspect (skipped under the same rule). 1 when presented, recorded or skipped; 0
// when no wide surface of that base exists or the renderer is not ready, so the caller
// shows the frame another way.
int gl_renderer_present_wide_fbo(int base_x, int y, int height, int linear);
void gl_renderer_present_blank();
// Shows the last presented picture (without overlays) again; 0 when none is held.
int gl_renderer_present_hold_last();
// Forgets what was presented: the next 8 presents are drawn whatever changed.
void gl_renderer_invalidate_present();
// The last display-area present's offset from the display origin and its size.
void gl_renderer_present_crop(int *dx, int *dy, int *w, int *h);

struct GlPresentEntry {
  uint32_t frame;                      // the frame counter at the present
  uint32_t ticks;                      // milliseconds
  uint8_t path;                        // GlPresentPath
  uint8_t window_rgb[3];               // the window pixel at the destination's centre (probing only)
  uint16_t gl_error;                   // probing only
  int16_t src_x, src_y, src_w, src_h;  // VRAM units (path 2: the frame)
  int16_t dst_x, dst_y, dst_w, dst_h;  // window pixels, y from the bottom
  uint8_t surface_rgb[3];              // the surface pixel at the source's centre (path 0, probing)
  uint8_t surface_valid;
};
uint64_t gl_renderer_pres_total();
int gl_renderer_pres_get(uint64_t i, GlPresentEntry *out);
void gl_renderer_present_probe_reset();
// Each counter given is stored and zeroed; forced gets the presents still forced.
void gl_renderer_present_probe_take(uint64_t *skips, uint64_t *swaps, uint64_t *dirty_marks, int *forced);
int gl_renderer_present_rect_dirty(int x, int y, int width, int height);
// Window copies made for the held picture so far.
uint64_t gl_renderer_present_hold_copies();

int gl_renderer_set_fmv_chroma_smoothing(int on);
int gl_renderer_fmv_chroma_smoothing();
uint64_t gl_renderer_fmv_chroma_frames();
// CPU frames presented with `linear`: 0 nearest, 1 bilinear, 2 sharp bilinear, 3 bicubic.
void gl_renderer_set_fmv_filter(int mode);
void gl_renderer_note_present_depth24(int on);
// A non-positive part gives 4:3; returns the numerator in force.
int gl_renderer_set_display_aspect(int num, int den);
void gl_renderer_set_scanlines(int on, float strength);
int gl_renderer_get_scanlines(float *out_strength);
// 0.5..3.0; within 0.005 of 1 it is 1; not finite is 1.
void gl_renderer_set_post_gamma(float gamma);
float gl_renderer_get_post_gamma();
int gl_renderer_has_bezel();

// ---- Post effects ----

// A "pfx 1" preset file run after the built-in bloom (null or empty: none). Shaders it
// names are read only from the preset's own folder. PSX_POST_SHADER, when given, wins
// and fixes the path for the run.
void gl_renderer_set_post_shader(const char *path);
int gl_renderer_post_shader_loaded();
// 0 off, 1 "fxaa", 2 "fxaa_hq"; other values are 0.
int gl_renderer_set_post_aa(int mode);
int gl_renderer_post_aa();
uint64_t gl_renderer_post_aa_passes();
double gl_renderer_post_aa_gpu_us();
// Bloom strength 0..2 (0 off) over 3D and additive primitives only; PSX_BLOOM wins.
void gl_renderer_set_bloom(float strength);
float gl_renderer_get_bloom();
struct BloomDebugStats {
  float strength, threshold;
  uint64_t passes, timed;
  double us_mean;
  uint64_t gen_timed;
  double gen_us_mean;
  uint64_t reused;
};
// A strength within 0..2 and a threshold above 0 are taken; the figures in force to out.
void gl_renderer_bloom_debug(float strength, float threshold, int time, BloomDebugStats *out);

// ---- The host at each present ----

// What the renderer asks the program's host while it finishes a present: overlay images
// (BGRA words, row 0 on top; 1 with the image, 0 for none), the present-shot requests
// (a bare file name written into the screenshots folder) and the telemetry. The frontend
// fills it at start-up; an empty slot means the feature is absent.
struct GlHostHooks {
  int (*osd_image)(const uint32_t **pixels, int *w, int *h);     // messages, status, diagnostics
  int (*volume_image)(const uint32_t **pixels, int *w, int *h);  // volume bar
  int (*rewind_image)(const uint32_t **pixels, int *w, int *h);  // rewind strip
  float (*rewind_slide)();                                       // its slide-in fraction 0..1
  int (*menu_image)(const uint32_t **pixels, int *w, int *h);    // in-game or save-state menu
  void (*overlay_draw)(int win_w, int win_h);                    // the host's own GL overlay
  int (*osd_needs_present)();                                    // the overlays change: a present may not be skipped
  void (*osd_present_done)();
  int (*vsync_owns_cadence)();  // vsync paces presentation: no present is skipped
  // A pending shot: the folder it goes into (empty: the screenshots folder) and its file
  // name, each cut to its size - 1; 1 when there was one.
  int (*shot_take)(char *folder, int folder_size, char *name, int name_size);
  void (*shot_done)(int ok);
  void (*telemetry_compose)(int kind, int scale, int src_w, int src_h, int win_w, int win_h, int dst_w, int dst_h);
  void (*telemetry_present)(int swap_ok);
};
void gl_renderer_set_host_hooks(const GlHostHooks *hooks);
// The folder present shots go into when the host names none (a shot only ever creates a
// new file, and only a bare file name is taken).
void gl_renderer_set_screenshot_dir(const char *dir);
const char *gl_renderer_screenshot_dir();
// Window swaps made.
uint64_t gl_renderer_swaps_total();

// ---- Dynamic resolution ----

// Lets the internal scale move between 1x and the scale the context has (the ceiling).
// Before a context exists only the wish is stored; with one, switching on returns the
// ceiling (0 when refused: 1x or dual raster) and switching off returns to the ceiling
// after the next present.
int gl_renderer_set_dynamic_resolution(int on);
int gl_renderer_dynamic_resolution_ceiling();
// A level (clamped to 1..ceiling) applied after the next present; 0 without a ceiling.
int gl_renderer_request_internal_scale(int level);
// A level applied now; 1 when the renderer is at it afterwards. A grow whose surface
// cannot be allocated is refused and leaves everything as it was.
int gl_renderer_step_internal_scale_now(int level);
struct GlDynresStats {
  int32_t scale, ceiling, pending;
  uint64_t steps, deferred, refused;
  int32_t last_from, last_to;
  double last_ms, last_prep_ms, last_seed_ms, last_rects_ms, last_wide_ms;
  int32_t rects;  // rectangles carried over in the last step
  uint64_t hr_reallocs, wide_reallocs;
};
void gl_renderer_dynres_stats(GlDynresStats *out);
// Host time the dynamic-resolution controller must not count as the renderer's work, in
// monotonic nanoseconds, added to only while the feature is on.
struct GlHostLedger {
  uint64_t blend_wait_ticks;  // waiting for the temporal-blend pacing point
  uint64_t pass_ticks;        // render passes
  uint64_t blend_ticks;       // temporal-blend pair presents outside their swap
  uint64_t swap_ticks;        // swaps
  uint64_t blend_presents;    // temporal-blend pair presents
  uint64_t swaps;
};
void gl_renderer_host_ledger(GlHostLedger *out);

// ---- Temporal frame blending ----

// Fills a faster host's present slots with blends of the two newest guest frames.
// target_hz 0 means host_hz; guest_hz 1..1000 and a target up to 1000 turn it on. type
// 0 linear, 1 change-adaptive, 2 hold (the current frame).
void gl_renderer_set_interpolation(int on, double host_hz, double target_hz, double guest_hz, int type);
int gl_renderer_set_interpolation_blend(int mode);
// Off for now (24-bit or widescreen display, a held picture); the frontend sets it per present.
void gl_renderer_set_interpolation_suspended(int on);
// 1: only new guest frames (a changed display) start a blend.
void gl_renderer_set_interpolation_source(int source);
void gl_renderer_interpolation_source_diag(int *source, uint32_t *per_frame, uint64_t *captures, uint64_t *duplicates);
void gl_renderer_interpolation_diag(int *enabled, int *suspended, int *valid, double *host_hz, double *target_hz,
                                    uint64_t *swaps);
// Blending paces presentation: the frontend must not pace, nothing may be skipped.
int gl_renderer_interpolation_owns_cadence();

// ---- Frame generation ----

// Smooth motion by primitive replay: while on, every guest frame's drawing is recorded
// (by the direct table, or in render-thread mode by the render thread's executor) and
// each newly shown frame is preceded by an in-between picture of it and the frame shown
// before it. The frontend sets it per VBlank; switching parks the render thread.
void gl_renderer_set_frame_generation(int on);
// Whether frame generation records.
int gl_renderer_frame_generation();
// 1 depth reprojection (the newest real picture warped by the fitted camera motion, the
// replay where the fit or the warp refuses), else primitive replay. Switching parks the
// render thread and starts the history again.
void gl_renderer_set_frame_generation_method(int method);
int gl_renderer_frame_generation_method();
// The display's refresh (0 unknown: taken as twice the guest's) and the guest's frame rate
// (0: unpaced), per VBlank: a guest frame gets as many in-between pictures as the display
// shows between two of them (within the time budget and the ceiling), one refresh apart,
// the real frame a refresh after the last.
void gl_renderer_frame_gen_configure(double refresh_hz, double guest_hz);
// The camera source of the next triangle (the GPU model's hook): per vertex its model
// vertex hash, camera-space position and projection distance, and its screen position.
void gl_renderer_fg_source(const uint32_t hashes[3], const int32_t positions[3][3], const uint32_t distances[3],
                           const int32_t xs[3], const int32_t ys[3]);
struct GlFgStats {
  uint64_t frames_recorded;     // guest frames finished by the recorder
  uint64_t generated;           // in-between pictures drawn
  uint64_t generated_presents;  // of them presented
  uint64_t unpaired;            // new frames with no earlier frame of their size to move from
  uint64_t refused;             // the scratch transaction was refused (any reason)
  uint64_t refused_wide;        // of them because the frame is drawn on wide surfaces
  uint64_t refused_tiles;       // of them because high-resolution window tiles are active
  uint64_t not_planned;         // skipped in a paced run: too dear for the half frame
  uint64_t not_planned_held;    // skipped while a dynamic-resolution step's hold lasted
  uint64_t not_planned_breaker;  // skipped while the breaker was closed
  uint64_t trips_late;           // breaker trips: the guest was late after a recent picture
  uint64_t trips_backed_up;      // breaker trips: the producer ran ahead of a held real frame
  uint64_t ignored_late;         // late guest frames with no recent picture (no trip)
  uint64_t held_presents;        // real frames whose swap the render thread held until due
  uint64_t held_early;           // of them shown early: the producer ran ahead or a present came
  uint64_t sources;             // camera sources of triangles received (through the ring too)
  uint64_t moved_vertices;      // vertices moved in the last picture
  uint64_t last_triangles;      // triangles replayed in the last picture
  uint64_t last_sourced;        // of them with a camera source
  uint64_t generate_ns;         // time spent making the pictures (replay and transaction)
  uint64_t flushed;             // runs whose real frame was shown with pictures still due
  uint64_t real_presents;       // real frames presented while on
  uint64_t flips;               // presents that showed a new frame
  uint64_t dups;                // presents that showed the frame shown before again
  uint64_t gpu_measured;        // pictures whose GPU time was measured (timer queries)
  uint64_t fits_rejected;       // depth reprojection's camera fits rejected (the run replayed)
  uint64_t not_planned_stale;   // skipped: the present was stale (the ring backed up behind it)
  uint64_t trips_behind;        // ceiling trips: a stale present right after pictures were shown
  uint64_t ignored_bp;          // growths of the producer's ring waits that did not trip
  uint64_t cost_ns;             // the pictures' summed cost (the larger of CPU and GPU time each)
  uint64_t objects_replayed;    // reprojected pictures with what moves by itself drawn again over them
  uint64_t object_triangles;    // triangles those replays drew
  double gen_cpu_ms, gen_gpu_ms;  // the last measured picture's CPU and GPU time
  int32_t last_n;               // pictures planned for the last new frame (0 none)
  int32_t slots;                // display refreshes per guest frame at the last plan
  int32_t ceiling;              // the ceiling on pictures per frame at the last plan
  // Gaps between consecutive presents while on (under a second): count, sum, extremes and
  // the sum of squares in ms^2, for the pacing's spread.
  uint64_t gaps, gap_sum_ns, gap_min_ns, gap_max_ns;
  double gap_sq_ms;
};
void gl_renderer_fg_stats(GlFgStats *out);
// In-between pictures presented, those whose cost was measured on the GPU, and the summed
// cost of all pictures made (ns), read together; null pointers are skipped. Any thread.
void gl_renderer_frame_gen_costs(uint64_t *generated, uint64_t *measured, uint64_t *cost_ns);
// No in-between pictures for `seconds` (0.1 s when not above 0) after a dynamic-resolution
// event: kind 1 the frame was over budget, else the scale stepped down. A hold never
// shortens an earlier one; turning frame generation off ends it. Any thread.
void gl_renderer_frame_gen_hold(int kind, double seconds);
// A vertex of the last in-between picture, positions relative to each frame's drawing
// area: in the frame shown before, in the new frame, and where it was drawn between.
struct GlFgMove {
  uint32_t source;
  float other_x, other_y, base_x, base_y, x, y;
};
// Copies up to capacity moves; returns how many the last picture had.
int gl_renderer_fg_last_moves(GlFgMove *out, int capacity);
int gl_renderer_fg_json(char *buf, size_t size);

// ---- Render thread and present thread ----

// Moves the renderer's GL work onto a render thread fed by a command ring, the producer
// running at most frames_ahead (1..8) guest frames ahead. 1 when on (also when it already
// was), 0 when refused (no raster, an authority mode, a 24-bit display, another backend)
// or failed; direct rendering then stays.
int gl_renderer_render_thread_start(int frames_ahead);
// Runs everything recorded, ends the thread and takes the context back.
void gl_renderer_render_thread_stop();
int gl_renderer_render_thread_active();
// Once per guest frame: gives a context taken during the frame back to the render thread
// (or keeps it while the mode is not eligible) and applies the frames-ahead limit.
void gl_renderer_render_thread_frame_boundary();
// Takes the GL context from the render thread until the next frame boundary; the reason
// names the caller in the hand-over log.
void gl_renderer_render_thread_sync(const char *reason);
// Whether the render thread measures what each guest frame costs it (CPU time, and GPU
// time where the driver has timer queries); returns the previous setting.
int gl_renderer_render_thread_measure(int on);
// The measurement's totals: frames measured, cost ns (per frame the larger of CPU and GPU
// time), CPU ns, GPU ns, frames with a GPU time, frames dropped because a hand-over cut
// into them. Nothing for null.
enum { GL_RTH_COSTS = 6 };
void gl_renderer_render_thread_costs(uint64_t out[GL_RTH_COSTS]);
// Diagnostics fragments (no braces); the length snprintf reports.
int gl_renderer_render_thread_json(char *buf, size_t size);
// Whether the next render-thread start also starts a present thread that swaps (with 2 to
// 4 image slots).
void gl_renderer_set_present_thread(int want, int slots);
int gl_renderer_present_thread_active();
int gl_renderer_present_thread_json(char *buf, size_t size);
// ---- Widescreen surfaces ----
// The fast wide path fills each wide surface's centre from VRAM instead of drawing it twice.
int gl_renderer_set_wide_fast(int on);
int gl_renderer_get_wide_fast();
// Debug ablation 0..3 (0 normal, 1 no wide drawing, 2 wide passes set up but not drawn,
// 3 wide passes drawn into whatever is bound); other values store 0.
int gl_renderer_set_ws_ablate(int mode);
int gl_renderer_get_ws_ablate();
void gl_renderer_note_wide_triangle_recovery(int n);
int gl_renderer_wide_triangle_recovery_count();
// Backdrop stretching so far: batches drawn stretched, primitives gated as backdrop, and
// the surface of the last stretched pass (a wide target current, its base, width, offset).
struct GlBackdropStats {
  uint64_t stretched_batches, gated_prims;
  int32_t wide_cur, base, wide_w, off;
};
void gl_renderer_backdrop_stats(GlBackdropStats *out);
// Narrows num:den to the widest surface the GPU limit holds for a picture base_width
// columns wide; 1 when it changed them.
int gl_renderer_fit_wide_aspect(int base_width, int *num, int *den);
// The same with the limit and scale given.
int gl_wide_fit_aspect(int base_width, int *num, int *den, int max_dim, int scale);
struct GlWideStats {
  int width, offset, slots;
  uint64_t configures, targets, clears, creations;
  double ms;
  // Batches drawn (or queued) into a wide surface, and batches inside the 4:3 centre left
  // to the fast path's copy from VRAM.
  uint64_t passes, centre_skips;
};
void gl_wide_stats(GlWideStats *out);
// ---- Precise depth, seams and projected triangles ----
// Each setter returns whether precise data is wanted for rendering.
int gl_renderer_set_pgxp_depth(int on);
int gl_renderer_get_pgxp_depth();
int gl_renderer_set_pgxp_color_perspective(int on);
int gl_renderer_get_pgxp_color_perspective();
// 0 off, 1 fine (PSX_PGXP_SEAM_PX output pixels), 2 half a native pixel; clamped.
int gl_renderer_set_pgxp_seam(int mode);
int gl_renderer_get_pgxp_seam();
// The jump in average depth that forces a clear; 0 or less turns that rule off.
void gl_renderer_set_pgxp_depth_threshold(float threshold);
int gl_renderer_pgxp_render_wanted();
// Clears by reason: setting, drawing area, fill, depth jump, present.
void gl_renderer_pgxp_depth_clear_reasons(uint64_t out[5]);
void gl_renderer_pgxp_render_stats(uint64_t *tris, uint64_t *clears, uint64_t *seams);
int gl_renderer_projective_supported();
void gl_renderer_draw_projected_triangle(const GlProjectedVertex v[3], uint16_t texpage, uint16_t clut_x,
                                         uint16_t clut_y, int raw, int semi, int perspective);
// ---- High-resolution window tiles ----
struct GlHiwStats {
  bool on;
  int tiles;
  uint32_t grows;
  int last_x0, last_x1;
  uint64_t bytes;
  uint64_t queued, replays;  // draws queued (for the tiles, for wide surfaces), replays of the queue
};
void hiw_stats(GlHiwStats *out);

