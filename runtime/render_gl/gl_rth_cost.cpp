// What each guest frame costs the render thread: its CPU time between the first command
// of the frame and the frame-end command, less the time it sat idle or swapping, and,
// where the driver has timer queries, the GPU time of the same commands. Results of GPU
// queries are collected once available (at most 8 frames late), never waited for. A frame
// into which a hand-over cut is not a frame of the render thread's work: it is dropped
// and counted. The measurement runs on the render thread; the totals are read from the
// emulation thread as 64-bit loads; the query objects live from the first measured frame
// of a render-thread run to its stop.
#include <algorithm>
#include <atomic>

#include "runtime/platform/plat_clock.h"
#include "runtime/render_gl/gl_internal.h"
#include "runtime/render_gl/gl_renderer.h"
#include "runtime/render_gl/gl_rth.h"
#include "runtime/support/psx_switch.h"

enum { SLOTS = 8 };

static struct {
  std::atomic<int> want{0};
  // Render thread only.
  bool open = false, tainted = false, has_slot = false, query_running = false;
  uint64_t start_ns = 0, idle_at_start = 0, swap_at_start = 0, swap_ns = 0;
  int queries_ok = -1;  // -1 not decided yet, 0 CPU time only, 1 timer queries
  GLuint query[SLOTS] = {};
  uint64_t slot_cpu[SLOTS] = {};
  int head = 0, tail = 0;
  // Totals (written on the render thread).
  std::atomic<uint64_t> frames{0}, cost_ns{0}, cpu_ns{0}, gpu_ns{0}, gpu_frames{0}, dropped{0};
} C;

int gl_renderer_render_thread_measure(int on) { return C.want.exchange(on ? 1 : 0); }

void gl_renderer_render_thread_costs(uint64_t out[GL_RTH_COSTS]) {
  if (!out) return;
  out[0] = C.frames.load(), out[1] = C.cost_ns.load(), out[2] = C.cpu_ns.load();
  out[3] = C.gpu_ns.load(), out[4] = C.gpu_frames.load(), out[5] = C.dropped.load();
}

int gl_rth_cost_wanted() { return C.want.load(std::memory_order_relaxed); }

void gl_rth_cost_note_swap(uint64_t ns) { C.swap_ns += ns; }

int gl_rth_cost_query_running() { return C.query_running ? 1 : 0; }

static void decide_queries() {
  const bool have = gl.GenQueries && gl.DeleteQueries && gl.BeginQuery && gl.EndQuery && gl.GetQueryObjectui64v &&
                    gl.GetQueryObjectiv;
  const char *v = psx_switch_given(PSX_SW_DYNRES_GPU_TIMER);
  C.queries_ok = have && !(v && v[0] == '0');
  if (C.queries_ok) gl.GenQueries(SLOTS, C.query);
}

void gl_rth_cost_command(uint16_t opcode) {
  if (opcode == RTH_OP_FRAME_END || C.open || !gl_rth_cost_wanted()) return;
  if (C.queries_ok < 0) decide_queries();
  C.open = true;
  C.tainted = false;
  C.start_ns = plat_monotonic_ns();
  C.idle_at_start = rt_render_idle_ns();
  C.swap_at_start = C.swap_ns;
  C.has_slot = C.queries_ok == 1 && C.head - C.tail < SLOTS;
  if (C.has_slot) gl.BeginQuery(GL_TIME_ELAPSED, C.query[C.head & (SLOTS - 1)]);
  C.query_running = C.has_slot;
}

// The flush sends the frame's work on, so its time arrives without anything waiting
// for it even when no swap follows.
static void end_query() {
  if (!C.query_running) return;
  gl.EndQuery(GL_TIME_ELAPSED);
  glFlush();
  C.query_running = false;
}

void gl_rth_cost_taint() {
  if (!C.open) return;
  C.tainted = true;
  end_query();  // the context is about to go to another thread
}

static void add_frame(uint64_t cpu, uint64_t gpu, bool with_gpu) {
  C.cpu_ns += cpu;
  C.cost_ns += std::max(cpu, gpu);
  C.frames++;
  if (!with_gpu) return;
  C.gpu_ns += gpu;
  C.gpu_frames++;
}

// Takes every finished GPU time from the oldest pending slot on.
static void resolve() {
  while (C.tail != C.head) {
    const GLuint q = C.query[C.tail & (SLOTS - 1)];
    GLint ready = 0;
    gl.GetQueryObjectiv(q, GL_QUERY_RESULT_AVAILABLE, &ready);
    if (!ready) return;
    GLuint64 gpu = 0;
    gl.GetQueryObjectui64v(q, GL_QUERY_RESULT, &gpu);
    add_frame(C.slot_cpu[C.tail & (SLOTS - 1)], gpu, true);
    C.tail++;
  }
}

void gl_rth_cost_stop() {
  if (C.queries_ok == 1) gl.DeleteQueries(SLOTS, C.query);
  C.queries_ok = -1;  // the next start decides afresh, perhaps on another context
  C.open = C.tainted = C.has_slot = C.query_running = false;
  C.head = C.tail = 0;
}

void gl_rth_cost_frame_end() {
  if (!C.open) return;
  C.open = false;
  end_query();
  if (C.tainted) {
    C.dropped++;
    // The pending GPU times may include the hand-over's work as well.
    if (C.has_slot) C.tail = C.head = C.head + 1;
    return;
  }
  const uint64_t now = plat_monotonic_ns();
  const uint64_t away = (rt_render_idle_ns() - C.idle_at_start) + (C.swap_ns - C.swap_at_start);
  const uint64_t elapsed = now - C.start_ns;
  const uint64_t cpu = elapsed > away ? elapsed - away : 0;
  if (C.has_slot) {
    C.slot_cpu[C.head & (SLOTS - 1)] = cpu;
    C.head++;
  } else {
    add_frame(cpu, 0, false);
  }
  if (C.queries_ok == 1) resolve();
}
