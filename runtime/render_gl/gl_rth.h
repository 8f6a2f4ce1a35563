// Render-thread mode inside the OpenGL renderer: the command opcodes, the hand-over the
// renderer's entry points call before touching GL, the recorders' question whether to
// record, the present recorder and the present thread's GL side. Renderer files only.
#pragma once
#include <cstdint>

#include "runtime/gpu/gpu_hooks.h"
#include "runtime/gpu/gr_backend.h"
#include "runtime/render_gl/rt_ring.h"

struct SDL_Window;

// Command opcodes (0 is the ring's own). 35 stays free; the executor ignores any value it
// does not know.
enum RthOpcode : uint16_t {
  RTH_OP_SET_SEMI_TRANSPARENCY = 1,
  RTH_OP_SET_MASK_BITS = 2,
  RTH_OP_SET_TEXTURE_WINDOW = 3,
  RTH_OP_SET_COLOR_MODULATION = 4,
  RTH_OP_SET_PRECISE_TRIANGLE = 5,
  RTH_OP_SET_PERSPECTIVE_TRIANGLE = 6,
  RTH_OP_FILL_RECT = 7,
  RTH_OP_COPY_RECT = 8,
  RTH_OP_DRAW_FLAT_TRIANGLE = 9,
  RTH_OP_DRAW_GOURAUD_TRIANGLE = 10,
  RTH_OP_DRAW_TEXTURED_TRIANGLE = 11,
  RTH_OP_DRAW_SHADED_TEXTURED_TRIANGLE = 12,
  RTH_OP_DRAW_FLAT_RECT = 13,
  RTH_OP_DRAW_TEXTURED_RECT = 14,
  RTH_OP_DRAW_TEXTURED_RECT_SCALED = 15,
  RTH_OP_DRAW_LINE = 16,
  RTH_OP_DRAW_SHADED_LINE = 17,
  RTH_OP_VRAM_WRITE = 18,
  RTH_OP_VRAM_TRANSFER_IN = 19,
  RTH_OP_SET_DRAW_AREA = 20,
  RTH_OP_SET_DRAW_OFFSET = 21,
  RTH_OP_WIDE_CONFIGURE = 22,
  RTH_OP_WIDE_SET_VIEW = 23,
  RTH_OP_WIDE_SET_TARGET = 24,
  RTH_OP_WIDE_DISABLE_TARGET = 25,
  RTH_OP_WIDE_CLEAR = 26,
  RTH_OP_WIDE_CLEAR_MARGINS = 27,
  RTH_OP_PROJECTED_TRIANGLE = 28,
  RTH_OP_WIDE_TRIANGLE_RECOVERY = 29,
  RTH_OP_SET_INTERP_SUSPENDED = 30,
  RTH_OP_PRESENT_VRAM = 31,
  RTH_OP_PRESENT_WIDE = 32,
  // The widescreen state of the draws that follow, in stream order with them: the
  // primitives' class (gr_set_prim_class: the stretch flags, factor and tolerance), the
  // split-screen local viewport width and whether the background needs a full composite.
  RTH_OP_WIDE_STATE = 33,
  RTH_OP_FBO_PEEK = 34,
  RTH_OP_DYNRES_STEP = 36,
  RTH_OP_FRAME_END = 37,
  RTH_OP_FG_SOURCE = 38,
  RTH_OP_SET_DEPTH_TRIANGLE = 39,
  RTH_OP_HD_TEXTURE_NOTE = 40,
  RTH_OP_SET_DITHER = 41,
  RTH_OP_WIDE_FEEDBACK_RECT = 42,
  RTH_OP_FLUSH_TEXTURE_CACHE = 43,
};

// The render-thread table of the GPU model.
extern const GrBackend GL_RT_BACKEND;

// The ring's callbacks.
void gl_rth_exec(void *user, const RtCmd *cmd, const void *payload);
void gl_rth_ctx(void *user, int make_current);

// Whether the caller must record rather than draw: the mode is on, the caller is not the
// render thread and the context is not held. A 24-bit display takes the context instead.
int rth_record_mode();
// Whether the caller's view of the renderer is the recorded one: the mode is on, the
// caller is not the render thread and the context is not held.
int gl_rth_mode_recording();
// A dynamic-resolution step for the render thread, with the display it must keep: 1 when
// recorded (or the level already recorded), 0 when the caller must step directly (the
// context is then the caller's).
int gl_rth_record_dynres_step(int level);
// Recorders of renderer entry points outside the backend table: 1 when recorded (the
// caller returns), 0 when the caller runs the operation itself. A projected triangle the
// ring refuses takes the context; a refused peek runs at once.
int gl_rth_record_projected(const GlProjectedVertex v[3], uint16_t texpage, uint16_t clut_x, uint16_t clut_y, int raw,
                            int semi, int perspective);
int gl_rth_record_fbo_peek(int x, int y, int w, int h, uint16_t *out);
// Whether draws go to a wide surface, as the render thread will have it.
int gl_rth_wide_target_current();
// Whether the render thread will have a wide surface for display base `base`.
int gl_rth_wide_base_recorded(int base);
// A one-word command.
int gl_rth_record_word(uint16_t opcode, int32_t value);
// The scale the render thread will be at once it has run everything recorded.
int gl_rth_recorded_scale();
// Takes the GL context from the render thread (nothing when the mode is off, on the
// render thread or already held); the reason names the operation for the log.
void gl_rth_acquire(const char *reason);
// Mirrors of the render thread's state for the emulation thread's queries, refreshed from
// the live state at start and whenever the context goes back to the render thread.
void gl_rth_mirrors_refresh();
// While recording with wide surfaces: the widescreen queries the render thread reads
// (local viewport width, full background composite) sent with command 33 when they changed.
void gl_rth_wide_state_note();
// The VRAM buffer the GPU model gave at its last reset becomes the public copy.
void gl_rth_set_public_vram(uint16_t *vram);
// Whether a GP0(A0h) transfer is open (the upload window of the backend table).
int gl_rth_upload_open();
// Runs a recorded present on the render thread (stale presents under back-pressure are
// skipped).
void gl_rth_exec_present(const RtCmd *cmd, const void *payload);

// The host's overlay images at one moment (OSD, volume, rewind strip, menu), absent ones
// null with sizes 0.
struct GlOverlaySet {
  const uint32_t *px[4];
  int w[4], h[4];
  float slide;
  int needs_present;
};
void gl_overlays_gather(GlOverlaySet *out);
// While set on a thread, that thread's swaps draw these images instead of asking the host
// (whose images belong to the emulation thread); null ends it.
void gl_overlays_use_snapshot(const GlOverlaySet *set);
// The images set on this thread, null when none.
const GlOverlaySet *gl_overlays_snapshot();
void gl_host_osd_present_done();
void gl_host_telemetry_present(int ok);

// Records a present of the display area (x, y, w, h, linear, force_4_3) with the overlay
// images of this moment; 1 when recorded, 0 when refused by the ring.
int gl_rth_record_present(uint16_t opcode, int words, const int32_t *args);
// Defers a present to the render thread: 1 when recorded (the caller returns), 0 when the
// caller draws it itself (then the context is the caller's).
int gl_rth_defer_present(uint16_t opcode, int words, const int32_t *args);

// ---- Frame-cost measurement (gl_rth_cost.cpp), render thread unless said ----

// Whether frames are measured (any thread).
int gl_rth_cost_wanted();
// Every command the executor runs: any but the frame end opens a measured frame.
void gl_rth_cost_command(uint16_t opcode);
// The frame-end command: closes the frame and collects finished GPU times.
void gl_rth_cost_frame_end();
// The context leaves the render thread: an open frame is no longer its own work.
void gl_rth_cost_taint();
// Time the render thread spent in a swap (not its frame's work).
void gl_rth_cost_note_swap(uint64_t ns);
// Whether a frame's GPU time query is running now (time queries do not nest).
int gl_rth_cost_query_running();
// The render thread has stopped and the context is the caller's: frees the query objects
// (the totals stay).
void gl_rth_cost_stop();

// ---- Present thread, GL side (gl_present_thread.cpp) ----

// Starts the present thread when wanted (the render thread's start, the main context
// current); every failure leaves the swaps where they were.
void gl_present_thread_begin();
// Stops it and frees its GL objects (its surface only off the render thread: the mode's
// stop calls this again).
void gl_present_thread_end();
// The surface the main context is made current on: while the present thread runs, one
// of its own, since the window's is the present thread's.
SDL_Window *gl_main_surface();
// The swap of a finished frame: fence, queue, and wait (GPU side) for the next slot's
// release fence. 1 when the present thread took the frame.
int gl_present_thread_swap();
