// The render-pass module's session record as its own files share it (render_pass.cpp
// owns it and runs the transaction; mod_render_pass.cpp holds the plugin interface).
#pragma once
#include <cstdint>
#include <vector>

#include "runtime/core/gte_projection.h"
#include "runtime/core/memory.h"
#include "runtime/core/timing.h"
#include "runtime/include/psx_cpu.h"
#include "runtime/platform/plat_clock.h"
#include "runtime/render_passes/render_pass.h"

// Guest instructions a plugin's guest span may run.
constexpr uint32_t kSpanBudget = 1000000;
// What a transaction draws: an in-between frame, a stereo eye, a local view.
enum { KIND_BETWEEN = 0, KIND_STEREO = 1, KIND_LOCAL = 2 };

// The machine as a pass found it. Buffers only grow, so a pass allocates nothing after
// its first.
struct RenderPassCheckpoint {
  CPUState cpu;
  std::vector<uint8_t> ram, timers, dma;
  uint32_t ram_size;
  uint8_t scratch[1024];
  uint32_t icache[1024];
  uint32_t i_stat, i_mask, since_vblank;
  uint64_t stores, mmio_accesses;
  uint32_t last_store_pc, current_func;
  int dispatch_depth, call_bail, call_unit_depth, dma_exec_depth, host_store_depth;
  MemoryDmaContext dma_context;
  int dirty_interp_active, exec_phase, precise_mode;
  uint32_t dirty_safe_resume_pc;
  uint32_t ld_delay[4];
  void (*flush_hook)(uint32_t, uint32_t);
  int native_depth;           // native overlay runs on the loader's active stack
  uint32_t native_inprogress; // and the one running
  uint8_t mod_context[32];
  uint32_t host_call_depth;
  PsxRenderPose pose;
  uint32_t span_lo, span_hi;
};

struct RenderPassState {
  const RenderPassGl *gl = nullptr;
  int (*gate)(int kind) = nullptr;
  RenderPassStats stats = {};
  RenderStereoStats stereo = {};
  RenderPassAttempt attempt = {};
  uint64_t dropped_base[6] = {};  // the live counters at the session's start
  int verify = 0;                  // PSX_RENDER_PASS_VERIFY, as the session's reset read it
  int netplay_allowed = 0;
  uint64_t plan_serial = 0;
  bool open_generation = false;  // the next in-between pass opens a generation
  uint32_t plan_period = 1;
  int flip_shown = 0;  // handed to the renderer with each new generation
  bool cache_valid = false;  // restored-state cache
  uint64_t cache_plan = 0, cache_cycle = 0, cache_stores = 0;
  bool in_pass = false, device_fault = false, armed = false, watchdog_fired = false;
  CPUState *running = nullptr;
  bool pair_busy = false;
  int pair_retry = 0;
  int rolled_msgs = 0, watchdog_msgs = 0, read_msgs = 0, verify_msgs = 0;
  char abort_detail[192] = {};
  PsxCycleWindowRecord freeze = {};
  RenderPassCheckpoint cp = {};
  const char *checkpoint_failure = nullptr;
};

// The one session record.
RenderPassState &render_pass_state();
// One transaction: checkpoint, the callback's guest work and drawing, restore. `eye` is
// 0 or 1 for a stereo eye, -2 for a local view, -1 for an in-between pass; 1 when kept.
int render_transaction(CPUState *cpu, const RenderPassArgs *args, RenderPassFn callback, void *user, int eye);

inline double render_pass_ms_since(uint64_t t0) { return (double)(plat_monotonic_ns() - t0) / 1e6; }
inline void render_pass_ema(double *avg, double sample) { *avg = *avg > 0 ? 0.9 * *avg + 0.1 * sample : sample; }
