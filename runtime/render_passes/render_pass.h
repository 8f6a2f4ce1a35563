// Render-pass transactions: a span of guest code (the game's own drawing code) run again
// with the whole machine checkpointed, guest time frozen, its stores and device reads
// policed (render_pass_policy.h) and a watchdog armed, while the renderer's GL side captures what
// it drew; afterwards the machine is restored exactly. Stereo pairs are two such passes
// on one checkpoint; a capture is one pass read back into memory. Owns the admission,
// the checkpoint, the state hash, fault counting with the session-wide disable, the
// statistics and the plugin interface's psx_mod_render_* entry points. Emulation thread.
#pragma once

#include <cstdint>

struct CPUState;

// The request record a mod passes (its first field is its own size, at least 16).
struct RenderPassArgs {
  uint32_t struct_size;
  uint32_t argument;  // stereo: the pacing period in frames (1..8)
  uint16_t x, y, w, h;  // the pass rectangle in VRAM
};
// A pass callback: (context, user, argument) -> nonzero to keep the pass.
using RenderPassFn = int (*)(CPUState *cpu, void *user, uint32_t argument);

struct RenderPassAttempt {
  const char *reason;  // refusal or fault word, null when none
  uint64_t attempt, plan, guest_cycle;
  uint32_t status, alpha_q16, struct_size;
  uint16_t x, y, w, h;
  const char *gl_reason;  // the GL side's refusal word at its begin
};

struct RenderPassStats {
  uint64_t pass_attempts, argument_refused, status_refused, begin_refused, checkpoint_refused;
  RenderPassAttempt last_refusal;
  uint64_t passes;           // in-between and stereo passes kept
  uint64_t local_views;      // local views kept
  uint64_t local_attempts;   // local views asked for (psx_mod_render_local_view)
  uint64_t aborted;          // passes rolled back by a fault
  uint64_t discarded;        // callback returned 0
  uint64_t watchdog;         // watchdog overruns
  uint64_t vram_leaks;       // refused VRAM writes, summed over passes
  uint64_t device_reads;     // refused device reads
  uint32_t last_device_read, last_device_read_width;
  uint64_t verify_checks;    // passes whose restored state was verified
  uint64_t verify_mismatch;  // verified passes that did not restore the state they began from
  uint64_t spans, span_failures;
  uint64_t dropped_writes[6];  // by class: spu, cd, timer, dma, gpu, other
  double last_pass_ms, avg_pass_ms, avg_begin_ms, avg_guest_ms, avg_end_ms, avg_restore_ms;
  uint64_t guest_cycles_last;
  uint32_t disabled;
  // In-between frames: plans that got phases, phases planned, present times wanted and
  // plans refused although there were candidates.
  uint64_t plans, planned, wanted, plan_refused;
};

// The renderer's side of in-between frames: promotions of generations, presents of
// their images (blended ones among them), generations dropped for running out or not
// matching the next frame, the pass-cost estimate and the images held now.
struct RenderPassGenDiag {
  uint64_t promotions, pass_presents, blended_presents, expired, unmatched_flips, late_presents, cost_rewarms;
  uint64_t cost_us, frame_images, dumped;
  uint64_t early_presents;  // shown while the guest still ran its frame
};

// The renderer's last plan: the time the interval before it left idle and presenting,
// what passes took, the reserve for two presents, the spare time, the interval's length,
// the cost estimate and the budget (milliseconds), and the present times wanted and
// planned. Plans with candidates but no budget count as zero-credit refusals.
struct GlPassPlanDiag {
  uint64_t plans, frame, zero_credit_refusals;
  double idle_ms, present_ms, prior_pass_ms, present_reserve_ms, spare_ms, frame_ms, cost_ms, budget_ms;
  uint32_t wanted, planned;
};

struct RenderStereoStats {
  uint64_t attempts, pairs, refused, failed, shed, last_pair_id, last_guest_cycle;
  uint64_t eye_cycles[2], eye_hashes[2];
  int32_t eye_view[2][3];
  double last_pair_ms, avg_pair_ms;
  int32_t last_eye;  // -1 when idle
  const char *last_failure;
  uint64_t last_failed_attempt, retained_pair_id;
  int32_t last_failed_eye;
  const char *last_failed_reason;
};

// What the transaction asks of the renderer (filled by the OpenGL renderer while it has a
// context; empty slots make every pass unavailable).
struct RenderPassGl {
  int (*stereo_unavailable)();                          // 0, 1 no surface, 2 refused by a mode
  int (*stereo_begin)(int x, int y, int w, int h, int reusable);  // 1 when the pass is open
  const char *(*begin_reason)();                        // why the last begin refused
  int (*stereo_end)(int eye, int keep);                 // captures (keep) and restores; 1 on success
  void (*stereo_stage_reset)();
  int (*stereo_stage_readback)(int eye, int w, int h, uint8_t *rgba);
  int (*stereo_publish)(uint64_t pair_id, uint64_t cycle, const int32_t views[2][3]);
  void (*stereo_reset)();
  int (*stereo_set_presentation)(uint32_t mode);
  uint64_t (*leaks)();      // VRAM writes refused so far
  int (*verify_vram)();     // 1 when the last restore gave back what the begin saw
  void (*force_refuse)(int on);
  int (*stereo_dump_arm)(const char *folder, int count);
  int (*stereo_captures)(struct RenderStereoCapture *out, int capacity);
  // In-between passes: 0, 1 no frame blending over the guest's flips, 2 refused by a
  // mode, 6 no frame captured yet.
  int (*pass_unavailable)();
  // Opens an in-between pass (a new generation of images for its first pass of a plan).
  int (*pass_begin)(int x, int y, int w, int h, int new_generation, int period, int reusable);
  // Adds the pass's picture at phase alpha_q16 (keep) and restores.
  void (*pass_end)(uint32_t alpha_q16, int keep);
  int (*pass_plan)(uint32_t period, uint32_t offset, uint32_t *phases, uint32_t capacity, uint32_t *candidates);
  // A pass's cost is measured on pass_clock (frame blending's clock, the one its budget is
  // in) and handed to pass_note_cost.
  uint64_t (*pass_clock)();
  void (*pass_note_cost)(uint64_t ns);
  int (*pass_set_flip_shown)(int flag);
  int (*pass_dump_arm)(const char *folder, int count);
  void (*pass_diag)(RenderPassGenDiag *out);
  void (*pass_plan_diag)(GlPassPlanDiag *out);
  // After each in-between pass: the presents that fell due meanwhile.
  void (*pass_service_presents)();
  // The presented generation's phases (how many copied) and the position x in its
  // interval now; 0 when none is presented.
  uint32_t (*pass_current)(uint32_t *phases, uint32_t capacity, double *x);
};
void render_pass_set_gl(const RenderPassGl *gl);

// A stereo pair written out by an armed dump: its id, cycle, eye size and eye views.
struct RenderStereoCapture {
  uint64_t pair_id, guest_cycle;
  int32_t width, height;
  int32_t views[2][3];
};
// Debug: while on, the renderer refuses every pass (as PSX_RENDER_PASS_REFUSE does).
void render_pass_force_refuse(int on);
// Debug: the next count (1..100) published pairs are written as PNG files into folder
// ("p%06llu_left.png", "_right", "_sbs") and the capture records start empty; an empty
// folder or count below 1 disarms. The count stored; 0 without a renderer.
int render_stereo_dump_arm(const char *folder, int count);
// Debug: each image of the next count (1..100) promoted generations of in-between
// frames is written as a PNG file into folder ("g%03llu_%02u_a%05u.png": generation,
// image, phase in 1/65536); an empty folder or count below 1 disarms. The count stored.
int render_pass_dump_arm(const char *folder, int count);
void render_pass_gen_diag(RenderPassGenDiag *out);
void render_pass_plan_diag(GlPassPlanDiag *out);
// The presented generation of in-between images: its phases (at most 17) and where in
// its interval the present clock is now; how many phases, 0 when none is presented.
uint32_t render_pass_gen_current(uint32_t *phases, uint32_t capacity, double *x);
// The capture records of the dumps, oldest first (at most 100): how many were copied.
int render_stereo_captures(RenderStereoCapture *out, int capacity);

// What the session says about running a pass of `kind` (0 in-between, 1 stereo, 2 local
// view) now: 0, 4 (not allowed: rewind, self-check, netplay resimulation, online play
// without permission, or for a local view no online session) or 5 (presentation
// fast-forward, or a local view shed this frame). Installed by the frontend.
void render_pass_set_session_gate(int (*gate)(int kind));
// A split-screen local view over the rectangle of `view` (a local-view request is counted
// whether or not it runs): 1 when the view was kept. A request that does not fit VRAM,
// or with size below 16, is refused with "arguments".
int render_pass_local_view(CPUState *cpu, const RenderPassArgs *view, RenderPassFn callback, void *user);

// Plugin interface (1 = success, 0 = failure unless said).
extern "C" {
using RenderStereoEyeFn = int (*)(CPUState *cpu, void *user, uint32_t eye);
int psx_mod_render_stereo(CPUState *cpu, const RenderPassArgs *args, RenderStereoEyeFn eye_callback, void *user);
int psx_mod_render_stereo_status();
int psx_mod_set_stereo_presentation(uint32_t mode);
int psx_mod_render_capture_rgba(CPUState *cpu, const RenderPassArgs *args, RenderPassFn callback, void *user,
                                uint8_t *destination, uint32_t length);
int psx_mod_set_render_pass_netplay(int on);
// In-between frames. A pass at phase args->argument (1..65535 of the planned interval)
// kept as an image: 1 when kept.
int psx_mod_render_pass(CPUState *cpu, const RenderPassArgs *args, RenderPassFn callback, void *user);
int psx_mod_render_pass_status();
// The phases (each 1..65535) the display will present in the interval starting offset
// (0..8) guest frames after the current one ends and lasting period (1..8) frames: how
// many were written, 0 when refused or none fit.
int psx_mod_render_pass_plan(uint32_t period, uint32_t offset, uint32_t *phases, uint32_t capacity);
// 1: new frames are shown from another VRAM origin (the game flips buffers); 0 for
// the same; other values are refused.
int psx_mod_set_render_pass_flip(uint32_t flip_shown);
// Inside a pass only: interprets guest code from start until the pc reaches end.
int psx_mod_run_guest_span(CPUState *cpu, uint32_t start, uint32_t end);
// Inside a pass only: the GTE render pose (a PsxRenderPose, validated) or view offset.
int psx_mod_render_view(const void *pose);
int psx_mod_render_view_offset(int32_t x, int32_t y, int32_t z);
}

int render_pass_netplay_enabled();
// Status of a kind of pass (1 stereo and captures); see the codes in render_pass.cpp.
int render_pass_status(int kind);
void render_pass_get_stats(RenderPassStats *out);
void render_stereo_get_stats(RenderStereoStats *out);
// The emulated session (re)started: statistics, the disable and the pairs are forgotten.
void render_pass_reset_session();
// Whether PSX_RENDER_PASS_VERIFY is on (read at each session's reset).
int render_pass_verification_enabled();
// Guest cycles a pass may run (PSX_RENDER_PASS_WATCHDOG can only lower 8,000,000).
uint64_t render_pass_watchdog_cycles();
// 1 when a pair stamped `pair_cycle` is still fresh at `now` (at most 24 VBlanks old).
int render_pass_stereo_pair_fresh(uint64_t pair_cycle, uint64_t now, uint32_t cycles_per_vblank);
// The state hash a verified pass compares before and after (FNV-1a, seed 0x14650FB0739D0383).
uint64_t render_pass_state_hash(const CPUState *cpu);
// Installs the store and device-read policy in the core (the program's start-up).
void render_pass_install();
