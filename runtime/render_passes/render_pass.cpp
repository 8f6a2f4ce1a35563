// Render-pass transactions (see render_pass.h). Owns the session state, the one machine
// checkpoint, the statistics and the stereo pair's host side. A pass is left early (the
// watchdog fired, or a refused device read) by the call bail, which unwinds the guest
// span and every translated frame in it; the checkpoint gives the bail flag back.
#include "runtime/render_passes/render_pass.h"
#include "runtime/render_passes/render_pass_internal.h"

#include <cinttypes>
#include <cstdio>
#include <cstring>
#include <algorithm>
#include <new>
#include <vector>

#include "runtime/core/gte_precision.h"
#include "runtime/core/device.h"
#include "runtime/core/dirty_ram_dispatch.h"
#include "runtime/core/dispatch.h"
#include "runtime/core/gte_projection.h"
#include "runtime/core/hooks.h"
#include "runtime/core/interp_calls.h"
#include "runtime/core/interpreter.h"
#include "runtime/core/interrupts.h"
#include "runtime/core/ls_lockstep.h"
#include "runtime/core/memory.h"
#include "runtime/core/mmio.h"
#include "runtime/core/mod_memory.h"
#include "runtime/core/precise_slice.h"
#include "runtime/core/timing.h"
#include "runtime/devices/dma.h"
#include "runtime/gpu/gpu.h"
#include "runtime/include/psx_cpu.h"
#include "runtime/platform/plat_clock.h"
#include "runtime/render_passes/render_pass_policy.h"
#include "runtime/support/psx_switch.h"

namespace {

constexpr uint64_t kSeed = 0x14650FB0739D0383ull, kPrime = 0x100000001B3ull;
// Serves both as the default budget and as the exclusive upper bound for the switch that lowers it
// in render_pass_watchdog_cycles.
constexpr uint64_t kWatchdogCycles = 8000000;
// kFaultLimit is a running total for the session, not a streak. kMessages caps the watchdog,
// rollback and device-read messages separately; the verify message has its own cap of 8.
constexpr int kFaultLimit = 8, kMessages = 4;

}  // namespace

// There is one checkpoint in here, so passes cannot nest: in_pass makes render_pass_status refuse
// a second one while the first runs.
static RenderPassState s_rp;

RenderPassState &render_pass_state() { return s_rp; }

namespace {



// ---- the state hash ----

struct Fnv {
  uint64_t h = kSeed;
  void mix(uint64_t v) { h = (h ^ v) * kPrime; }
  // Takes eight bytes at a time as one little-endian word and then mixes the tail byte by byte: 20
  // bytes become two word mixes and four byte mixes. The result therefore depends on how the data
  // is split into calls, so two hashes compare only when both were fed in the same pieces.
  void bytes(const void *data, size_t n) {
    const auto *p = static_cast<const uint8_t *>(data);
    size_t i = 0;
    for (; i + 8 <= n; i += 8) {
      uint64_t w = 0;
      for (int b = 0; b < 8; b++) w |= (uint64_t)p[i + b] << (8 * b);
      mix(w);
    }
    for (; i < n; i++) mix(p[i]);
  }
  // Hashes the object's raw bytes, so pass only types without padding, such as plain integers.
  template <class T>
  void value(const T &v) {
    bytes(&v, sizeof v);
  }
};

// A device's snapshot image into `buf`; its size, 0 when it has none.
uint32_t device_image(const char *name, std::vector<uint8_t> &buf) {
  const PsxDevice *d = psx_device_find(name);
  if (!d || !d->snapshot_bytes || !d->snapshot_write) return 0;
  const uint32_t n = d->snapshot_bytes();
  if (n == 0) return 0;
  try {
    // The buffer only grows and may stay longer than the image, so callers must use the returned
    // size and not buf.size().
    if (buf.size() < n) buf.resize(n);
  } catch (const std::bad_alloc &) {
    // Running out of memory looks the same as having no image: checkpoint_save refuses the pass,
    // while the state hash skips the device.
    return 0;
  }
  d->snapshot_write(buf.data());
  return n;
}

// A device without a snapshot reader counts as restored. The size is asked of the device again
// because the buffer can be longer than the image.
bool device_restore(const char *name, const std::vector<uint8_t> &buf) {
  const PsxDevice *d = psx_device_find(name);
  if (!d || !d->snapshot_read || !d->snapshot_bytes) return true;
  return d->snapshot_read(buf.data(), d->snapshot_bytes()) != 0;
}

// ---- the checkpoint ----

bool checkpoint_save(const CPUState *cpu) {
  // Everything that can fail (the RAM buffer, the device images, the GPU save) comes before the
  // plain copies. Each failure leaves a word in checkpoint_failure, which render_transaction
  // reports as the refusal reason.
  RenderPassCheckpoint &c = s_rp.cp;
  s_rp.checkpoint_failure = nullptr;
  const uint32_t ram_bytes = memory_get_ram_bytes();
  try {
    // The buffer is kept from pass to pass, so the allocation cost is normally paid once; ram_size
    // records how much of it is valid.
    if (c.ram.size() < ram_bytes) c.ram.resize(ram_bytes);
  } catch (const std::bad_alloc &) {
    s_rp.checkpoint_failure = "checkpoint_ram";
    return false;
  }
  if (!device_image("dma", c.dma) || !device_image("timers", c.timers)) {
    s_rp.checkpoint_failure = "checkpoint_dma";
    return false;
  }
  if (!gpu_pass_checkpoint_save()) {
    s_rp.checkpoint_failure = "checkpoint_gpu";
    return false;
  }
  c.cpu = *cpu;
  c.ram_size = ram_bytes;
  std::memcpy(c.ram.data(), memory_get_ram_ptr(), ram_bytes);
  std::memcpy(c.scratch, memory_get_scratchpad_ptr(), sizeof c.scratch);
  std::memcpy(c.icache, g_psx_icache_tv, sizeof c.icache);
  c.i_stat = i_stat, c.i_mask = i_mask;
  c.since_vblank = interrupts_get_cycles_since_vblank();
  c.stores = g_guest_store_count, c.mmio_accesses = mmio_counts().accesses;
  c.last_store_pc = g_debug_last_store_pc, c.current_func = memory_current_function();
  c.dispatch_depth = psx_dispatch_depth(), c.call_bail = psx_dispatch_call_bail();
  c.call_unit_depth = psx_dispatch_call_unit_depth(), c.dma_exec_depth = memory_dma_exec_depth(), c.host_store_depth = memory_host_store_depth();
  c.dma_context = memory_dma_context();
  c.dirty_interp_active = dirty_ram_interp_is_active(), c.exec_phase = psx_exec_phase(), c.precise_mode = psx_precise_mode();
  c.dirty_safe_resume_pc = dirty_ram_safe_resume_pc();
  dirty_ram_ld_delay_save(c.ld_delay);
  c.flush_hook = memory_overlay_flush();
  if (psx_hooks_native().native_nesting) psx_hooks_native().native_nesting(&c.native_depth, &c.native_inprogress);
  // Cleared first, so that without a mod hook the saved context is zeros and not the remains of an
  // earlier pass.
  std::memset(c.mod_context, 0, sizeof c.mod_context);
  if (psx_hooks_mod().function_entry_context_save) psx_hooks_mod().function_entry_context_save(c.mod_context);
  c.host_call_depth = psx_snapshot_host_call_depth();
  gte_render_pose_get(&c.pose);
  dirty_ram_span_get(&c.span_lo, &c.span_hi);
  // Last: what the pass's GTE and precise geometry change is logged from here on.
  gte_precision_checkpoint_begin();
  return true;
}

// Puts back what checkpoint_save took, and must run while the cycle freeze is still on. The cycle
// counter itself is not restored here; that is left to psx_cycle_freeze_end in render_transaction.
// State newly added to checkpoint_save needs its counterpart here, and an entry in
// render_pass_state_hash if verification is to notice it.
void checkpoint_restore(CPUState *cpu) {
  const RenderPassCheckpoint &c = s_rp.cp;
  gpu_pass_checkpoint_restore();
  device_restore("dma", c.dma);
  device_restore("timers", c.timers);
  interrupts_set_cycles_since_vblank(c.since_vblank);
  i_stat = c.i_stat, i_mask = c.i_mask;
  std::memcpy(memory_get_ram_ptr(), c.ram.data(), c.ram_size);
  std::memcpy(memory_get_scratchpad_ptr(), c.scratch, sizeof c.scratch);
  std::memcpy(g_psx_icache_tv, c.icache, sizeof c.icache);
  *cpu = c.cpu;
  // Cause bit IP2 lives in cop0 and reflects i_stat and i_mask, so the refresh has to follow both
  // the interrupt registers and the CPU copy.
  psx_irq_refresh_cause_ip2();
  g_guest_store_count = c.stores;
  mmio_restore_accesses(c.mmio_accesses);
  g_debug_last_store_pc = c.last_store_pc, memory_set_current_function(c.current_func);
  psx_dispatch_depth_exchange(c.dispatch_depth), psx_dispatch_set_call_bail(c.call_bail);
  psx_dispatch_set_call_unit_depth(c.call_unit_depth), memory_set_dma_exec_depth(c.dma_exec_depth);
  memory_set_host_store_depth(c.host_store_depth);
  memory_set_dma_context(c.dma_context);
  dirty_ram_interp_active_exchange(c.dirty_interp_active);
  psx_exec_phase_exchange(c.exec_phase), psx_precise_set_mode(c.precise_mode);
  dirty_ram_safe_resume_exchange(c.dirty_safe_resume_pc);
  dirty_ram_ld_delay_restore(c.ld_delay);
  memory_set_overlay_flush(c.flush_hook);
  if (psx_hooks_native().set_native_nesting) psx_hooks_native().set_native_nesting(c.native_depth, c.native_inprogress);
  if (psx_hooks_mod().function_entry_context_restore) psx_hooks_mod().function_entry_context_restore(c.mod_context);
  psx_snapshot_host_call_restore(c.host_call_depth);
  gte_render_pose_set(&c.pose);
  dirty_ram_span_set(c.span_lo, c.span_hi);
  render_pass_mod_arenas_rollback();
  // Closes the log that checkpoint_save opened as its last step and undoes the GTE and precise
  // geometry changes recorded in it.
  gte_precision_checkpoint_rollback();
}

// What a normal return left different from the checkpoint (items joined by ", ").
int nesting_describe(int saved_defer) {
  // Must run before checkpoint_restore, which wipes out the differences it reports. Deltas are the
  // live value minus the saved one: a saved DMA depth of 0 and a live one of 1 gives "DMA depth
  // +1". The text waits in abort_detail until note_fault prints and clears it.
  const RenderPassCheckpoint &c = s_rp.cp;
  char *out = s_rp.abort_detail;
  const size_t cap = sizeof s_rp.abort_detail;
  out[0] = 0;
  int n = 0;
  // Text that no longer fits is cut off and stays terminated, but n still counts the item.
  auto item = [&](const char *text) {
    const size_t used = std::strlen(out);
    if (used + 1 < cap) std::snprintf(out + used, cap - used, "%s%s", n ? ", " : "", text);
    n++;
  };
  char buf[64];
  // The deferral count is compared with the value held in the freeze record, passed in as
  // saved_defer, since the checkpoint has no copy of it.
  if (g_psx_cyc_bb_defer != saved_defer) {
    std::snprintf(buf, sizeof buf, "cycle deferral %+d", g_psx_cyc_bb_defer - saved_defer);
    item(buf);
  }
  if (psx_dispatch_call_unit_depth() != c.call_unit_depth) {
    std::snprintf(buf, sizeof buf, "call unit %+d", psx_dispatch_call_unit_depth() - c.call_unit_depth);
    item(buf);
  }
  if (memory_overlay_flush() != c.flush_hook) item("shard cycle hook");
  if (memory_dma_exec_depth() != c.dma_exec_depth) {
    std::snprintf(buf, sizeof buf, "DMA depth %+d", memory_dma_exec_depth() - c.dma_exec_depth);
    item(buf);
  }
  if (memory_host_store_depth() != c.host_store_depth) {
    std::snprintf(buf, sizeof buf, "host store depth %+d", memory_host_store_depth() - c.host_store_depth);
    item(buf);
  }
  if (dirty_ram_interp_is_active() != c.dirty_interp_active) item("interpreter flag");
  if (psx_precise_mode() != c.precise_mode) item("precise flag");
  if (psx_exec_phase() != c.exec_phase) {
    std::snprintf(buf, sizeof buf, "exec phase %d->%d", psx_exec_phase(), c.exec_phase);
    item(buf);
  }
  if (dirty_ram_ld_delay_pending()) item("pending load");
  if (psx_snapshot_host_call_depth() != c.host_call_depth) {
    std::snprintf(buf, sizeof buf, "host adapter depth %u->%u", c.host_call_depth, psx_snapshot_host_call_depth());
    item(buf);
  }
  uint32_t lo = 0, hi = 0;
  dirty_ram_span_get(&lo, &hi);
  if (hi != c.span_hi) item("guest span");
  return n;
}

// Asked only for a pass that returned normally with verification on. After a bail the skipped
// exits make an imbalance expected, and nesting_describe lists it instead.
bool nesting_balanced() {
  const RenderPassCheckpoint &c = s_rp.cp;
  uint32_t lo = 0, hi = 0;
  dirty_ram_span_get(&lo, &hi);
  return psx_dispatch_call_unit_depth() == c.call_unit_depth && memory_dma_exec_depth() == c.dma_exec_depth &&
         memory_host_store_depth() == c.host_store_depth && dirty_ram_interp_is_active() == c.dirty_interp_active &&
         psx_exec_phase() == c.exec_phase && psx_precise_mode() == c.precise_mode &&
         memory_overlay_flush() == c.flush_hook && lo == c.span_lo && hi == c.span_hi &&
         psx_snapshot_host_call_depth() == c.host_call_depth;
}

// ---- faults ----

void leave_span() {
  // armed is set only around the callback, so a second fault in the same pass, or one raised
  // outside the callback, does not set the bail flag again. render_transaction later reads the
  // cleared flag as "left early".
  if (!s_rp.armed) return;
  s_rp.armed = false;
  psx_dispatch_set_call_bail(1);  // unwinds the span; the checkpoint restores the flag
}

// Called through the cycle freeze once the pass has used up its budget. It only records the event
// and starts the unwinding; render_transaction turns watchdog_fired into a fault after the
// restore.
void watchdog_overrun(uint64_t) {
  s_rp.stats.watchdog++;
  s_rp.watchdog_fired = true;
  // running is null outside the callback, and the message needs its registers.
  if (s_rp.watchdog_msgs < kMessages && s_rp.running) {
    s_rp.watchdog_msgs++;
    std::fprintf(stderr, "psxvarn: render pass watchdog pc=0x%08X function=0x%08X ra=0x%08X last_store=0x%08X\n",
                 s_rp.running->pc, memory_current_function(), s_rp.running->gpr[31], g_debug_last_store_pc);
  }
  leave_span();
}

void note_fault(const char *word) {
  RenderPassStats &st = s_rp.stats;
  st.aborted++;
  if (s_rp.rolled_msgs < kMessages) {
    s_rp.rolled_msgs++;
    const bool detail = s_rp.abort_detail[0] != 0;
    std::fprintf(stderr, "psxvarn: render pass rolled back (%s%s%s)\n", word,
                 detail ? "; restored skipped exits: " : "", detail ? s_rp.abort_detail : "");
  }
  s_rp.abort_detail[0] = 0;
  // Adds up three counters, so 5 watchdog hits, 2 leaks and 1 device read reach the limit of 8.
  // vram_leaks grows by the whole difference measured for a pass, so a single pass can reach it
  // alone. Once disabled is set, render_pass_status answers 3 until render_pass_reset_session
  // clears the statistics.
  if (!st.disabled && st.watchdog + st.vram_leaks + st.device_reads >= (uint64_t)kFaultLimit) {
    st.disabled = 1;
    std::fprintf(stderr, "psxvarn: render passes disabled for this session after %u faults\n", (unsigned)kFaultLimit);
  }
}

// Hook result: 1 lets the read go ahead, 0 refuses it. The mask strips the segment bits, so
// 0xBF801070 and 0x1F801070 are tested as the same register.
int mmio_read_allowed(uint32_t address, uint32_t width) {
  if (!timing_render_pass_active() || !render_pass_mmio_read_refused_window(address & 0x1FFFFFFFu)) return 1;
  // Makes render_transaction drop the pass even if the callback reports success.
  s_rp.device_fault = true;
  s_rp.stats.device_reads++;
  s_rp.stats.last_device_read = address, s_rp.stats.last_device_read_width = width;
  if (s_rp.read_msgs < kMessages && s_rp.running) {
    s_rp.read_msgs++;
    std::fprintf(stderr,
                 "psxvarn: render pass device read=0x%08X pc=0x%08X function=0x%08X ra=0x%08X last_store=0x%08X\n",
                 address, s_rp.running->pc, memory_current_function(), s_rp.running->gpr[31], g_debug_last_store_pc);
  }
  s_rp.attempt.reason = "device_read";
  s_rp.stats.last_refusal = s_rp.attempt;
  leave_span();
  return 0;
}

// ---- admission and the transaction ----

int kind_of_eye(int eye) { return eye >= 0 ? KIND_STEREO : eye == -2 ? KIND_LOCAL : KIND_BETWEEN; }

// last_refusal is a copy, so it survives the clearing of attempt at the start of the next pass.
void refuse(uint64_t *counter, const char *reason, uint32_t status) {
  (*counter)++;
  s_rp.attempt.reason = reason;
  s_rp.attempt.status = status;
  s_rp.stats.last_refusal = s_rp.attempt;
}

// One pass: eye -1 an in-between frame, 0 or 1 a stereo eye (local views have no GL side
// here).
}  // namespace

// Runs in a fixed order: argument and status checks, GL begin, checkpoint, cycle freeze, callback,
// GL end, restore, unfreeze. Each refusal undoes only what has been started by then. Returns 1
// only when the output was kept, a stereo eye was also captured, and verification, if on, found no
// difference.
int render_transaction(CPUState *cpu, const RenderPassArgs *args, RenderPassFn callback, void *user, int eye) {
  RenderPassStats &st = s_rp.stats;
  const int kind = kind_of_eye(eye);
  s_rp.attempt = {};
  st.pass_attempts++;
  s_rp.attempt.attempt = st.pass_attempts;
  s_rp.attempt.plan = s_rp.plan_serial;
  s_rp.attempt.guest_cycle = psx_cycle_count;
  if (args) {
    s_rp.attempt.struct_size = args->struct_size;
    // struct_size is the only field read before this test, so a caller with a shorter struct is
    // never read past its end.
    if (args->struct_size >= 16) {
      s_rp.attempt.alpha_q16 = args->argument;
      s_rp.attempt.x = args->x, s_rp.attempt.y = args->y, s_rp.attempt.w = args->w, s_rp.attempt.h = args->h;
    }
  }
  if (!cpu || !args || !callback || args->struct_size < 16 || !args->w || !args->h) {
    refuse(&st.argument_refused, "arguments", (uint32_t)render_pass_status(kind));
    return 0;
  }
  if (const int status = render_pass_status(kind)) {
    refuse(&st.status_refused, "status", (uint32_t)status);
    return 0;
  }
  s_rp.attempt.guest_cycle = psx_cycle_count;
  const uint64_t t_start = plat_monotonic_ns();
  // True when the guest stands exactly where the last pass's restore left it: same plan, same
  // cycle, and no store since. The GL side gets this as a reuse hint.
  const bool reusable = s_rp.cache_valid && s_rp.cache_plan == s_rp.plan_serial && s_rp.cache_cycle == psx_cycle_count &&
                        s_rp.cache_stores == g_guest_store_count;
  const RenderPassGl &gl = *s_rp.gl;
  const bool between = kind == KIND_BETWEEN, new_generation = between && s_rp.open_generation;
  if (between) s_rp.open_generation = false;  // only the first pass of a plan opens one
  const uint64_t clock_start = between ? gl.pass_clock() : 0;
  if (new_generation) gl.pass_set_flip_shown(s_rp.flip_shown);
  const int begun = between ? gl.pass_begin(args->x, args->y, args->w, args->h, new_generation ? 1 : 0,
                                            (int)s_rp.plan_period, reusable ? 1 : 0)
                            : gl.stereo_begin(args->x, args->y, args->w, args->h, reusable ? 1 : 0);
  // Nothing has been saved or frozen yet, so this refusal has no state to put back.
  if (!begun) {
    const char *why = gl.begin_reason ? gl.begin_reason() : nullptr;
    s_rp.attempt.gl_reason = why;
    const int status = between ? gl.pass_unavailable() : gl.stereo_unavailable();
    refuse(&st.begin_refused, why ? why : "gl_begin", (uint32_t)status);
    return 0;
  }
  // The leak counter runs on across passes; only the difference from this value belongs to this
  // pass.
  const uint64_t leaks_begin = gl.leaks();
  // The devices go where the last quiet poll left them before their images are taken:
  // the freeze below would otherwise move them on after the checkpoint, and the restore
  // put them back behind the cycle they count as caught up to.
  timing_devices_settle_polls();
  // GL has already begun, so it must be ended with keep 0 before the refusal returns.
  if (!checkpoint_save(cpu)) {
    const char *why = s_rp.checkpoint_failure ? s_rp.checkpoint_failure : "checkpoint";
    if (between)
      gl.pass_end(0, 0);
    else
      gl.stereo_end(eye, 0);
    refuse(&st.checkpoint_refused, why, (uint32_t)render_pass_status(kind));
    return 0;
  }
  const bool verify = render_pass_verification_enabled() != 0;
  // Taken before the freeze and the callback, and compared after the restore and unfreeze, so both
  // hashes describe the same guest moment.
  const uint64_t hash_before = verify ? render_pass_state_hash(cpu) : 0;
  const uint64_t t_checkpoint = plat_monotonic_ns();
  s_rp.in_pass = true;
  s_rp.device_fault = false;
  const uint64_t cycle0 = psx_cycle_count;
  // The mask keeps the index in range: eyes 0 and 1 map to themselves, and an in-between pass (-1)
  // lands in slot 1.
  s_rp.stereo.eye_cycles[eye & 1] = cycle0;
  s_rp.stereo.eye_hashes[eye & 1] = hash_before;
  psx_cycle_freeze_begin(&s_rp.freeze, render_pass_watchdog_cycles(), watchdog_overrun);

  s_rp.running = cpu;
  s_rp.armed = true;
  int ok = callback(cpu, user, args->argument);
  // Read before armed is cleared below; a flag already down means leave_span ran during the
  // callback.
  const bool left_early = !s_rp.armed;
  s_rp.armed = false;
  if (left_early) {
      nesting_describe(s_rp.freeze.bb_defer);
    ok = 0;
  } else {
    // A callback that returns 0 by itself is a discard, not a fault, and does not count toward
    // disabling passes.
    if (!ok) st.discarded++;
    if (verify && !nesting_balanced()) {
      st.verify_mismatch++;
      std::fprintf(stderr, "psxvarn: RENDER PASS VERIFY mismatch (host nesting not balanced after the pass)\n");
      ok = 0;
    }
  }
  // Has to be read before the unfreeze, while the counter still shows the cycles the pass used.
  st.guest_cycles_last = psx_cycle_count - cycle0;
  PsxRenderViewOffset view = {};
  gte_render_view_get(&view);
  s_rp.stereo.eye_view[eye & 1][0] = view.x, s_rp.stereo.eye_view[eye & 1][1] = view.y;
  s_rp.stereo.eye_view[eye & 1][2] = view.z;
  const uint64_t t_span = plat_monotonic_ns();
  s_rp.running = nullptr;

  const uint64_t leaks = gl.leaks() - leaks_begin;
  st.vram_leaks += leaks;
  // Any leak, refused read, early exit or zero from the callback drops the output. The guest state
  // is restored either way.
  const bool keep = leaks == 0 && ok && !s_rp.device_fault;
  int done = 1;
  if (between)
    gl.pass_end(args->argument, keep ? 1 : 0);
  else
    done = gl.stereo_end(eye, keep ? 1 : 0);
  int result = keep && done;
  if (keep && !done) s_rp.stereo.last_failure = "eye_capture";
  const uint64_t t_end = plat_monotonic_ns();
  checkpoint_restore(cpu);
  // Follows the restore, and brings back the cycle counter that checkpoint_restore leaves alone.
  // The cache fields below are recorded after it, so they hold the values the next pass will
  // compare against.
  psx_cycle_freeze_end(&s_rp.freeze);
  s_rp.in_pass = false;
  s_rp.cache_valid = true;
  s_rp.cache_plan = s_rp.plan_serial, s_rp.cache_cycle = psx_cycle_count, s_rp.cache_stores = g_guest_store_count;
  const uint64_t t_restore = plat_monotonic_ns();
  // Timestamps are in nanoseconds: a difference of 2500000 is averaged in as 2.5 ms.
  render_pass_ema(&st.avg_begin_ms, (double)(t_checkpoint - t_start) / 1e6);
  render_pass_ema(&st.avg_guest_ms, (double)(t_span - t_checkpoint) / 1e6);
  render_pass_ema(&st.avg_end_ms, (double)(t_end - t_span) / 1e6);
  render_pass_ema(&st.avg_restore_ms, (double)(t_restore - t_end) / 1e6);

  if (verify) {
    const uint64_t hash_after = render_pass_state_hash(cpu);
    st.verify_checks++;
    if (hash_after != hash_before || !gl.verify_vram()) {
      st.verify_mismatch++;
      s_rp.stereo.last_failure = "restore_verify";
      result = 0;
      if (s_rp.verify_msgs < 8) {
        s_rp.verify_msgs++;
        std::fprintf(stderr, "psxvarn: RENDER PASS VERIFY mismatch (state %016" PRIx64 " -> %016" PRIx64 ")\n",
                     hash_before, hash_after);
      }
    }
  }
  st.last_pass_ms = render_pass_ms_since(t_start);
  render_pass_ema(&st.avg_pass_ms, st.last_pass_ms);
  if (between) gl.pass_note_cost(gl.pass_clock() - clock_start);
  // One pass yields at most one fault word, with leaks ahead of the watchdog and the watchdog
  // ahead of a device read. Plain discards and nesting mismatches match no branch here.
  if (keep) {
    (kind == KIND_LOCAL ? st.local_views : st.passes)++;
  } else if (leaks) {
    note_fault("VRAM write outside the pass rect");
  } else if (s_rp.watchdog_fired) {
    note_fault("guest-cycle watchdog");
  } else if (s_rp.device_fault) {
    note_fault("read from an uncheckpointed device");
  }
  // Cleared only after the fault has been chosen; device_fault is cleared at the start of the next
  // pass instead.
  s_rp.watchdog_fired = false;
  if (between) gl.pass_service_presents();
  return result;
}


// ---- setup ----

void render_pass_set_gl(const RenderPassGl *gl) { s_rp.gl = gl; }

// The GL table and its optional entries may be null. The forwarders below check both and otherwise
// do nothing or return 0.
void render_pass_force_refuse(int on) {
  if (s_rp.gl && s_rp.gl->force_refuse) s_rp.gl->force_refuse(on != 0);
}

int render_stereo_dump_arm(const char *folder, int count) {
  return s_rp.gl && s_rp.gl->stereo_dump_arm ? s_rp.gl->stereo_dump_arm(folder, count) : 0;
}

int render_pass_dump_arm(const char *folder, int count) {
  return s_rp.gl && s_rp.gl->pass_dump_arm ? s_rp.gl->pass_dump_arm(folder, count) : 0;
}

// The result is cleared first, so without a GL side the caller reads defaults and not stale data.
void render_pass_gen_diag(RenderPassGenDiag *out) {
  if (!out) return;
  *out = {};
  if (s_rp.gl && s_rp.gl->pass_diag) s_rp.gl->pass_diag(out);
}

void render_pass_plan_diag(GlPassPlanDiag *out) {
  if (!out) return;
  *out = {};
  if (s_rp.gl && s_rp.gl->pass_plan_diag) s_rp.gl->pass_plan_diag(out);
}

// x is written unconditionally and must not be null; a null phases only yields 0.
uint32_t render_pass_gen_current(uint32_t *phases, uint32_t capacity, double *x) {
  *x = 0.0;
  return s_rp.gl && s_rp.gl->pass_current && phases ? s_rp.gl->pass_current(phases, capacity, x) : 0;
}

int render_stereo_captures(RenderStereoCapture *out, int capacity) {
  return s_rp.gl && s_rp.gl->stereo_captures ? s_rp.gl->stereo_captures(out, capacity) : 0;
}
void render_pass_set_session_gate(int (*gate)(int kind)) { s_rp.gate = gate; }

// The table is static, so the registered pointer stays valid for the whole run.
void render_pass_install() {
  static const PsxRenderPassHooks hooks = {render_pass_store_to, mmio_read_allowed};
  psx_hooks_set_render_pass(&hooks);
}

int render_pass_verification_enabled() { return s_rp.verify; }

// The switch is read once, on the first call. Values from 1000 up to but not including 8000000 are
// used: 20000 gives 20000, while 999 or 8000000 gives the default without a message.
uint64_t render_pass_watchdog_cycles() {
  static const uint64_t limit = [] {
    const int64_t v = psx_switch_int(PSX_SW_RENDER_PASS_WATCHDOG);
    if (v < 1000 || v >= (int64_t)kWatchdogCycles) return kWatchdogCycles;
    std::fprintf(stderr, "psxvarn: render pass watchdog lowered to %llu guest cycles (PSX_RENDER_PASS_WATCHDOG)\n",
                 (unsigned long long)v);
    return (uint64_t)v;
  }();
  return limit;
}

// 0 admits a pass, and the first condition that holds decides the code. The disabled state
// outranks the session gate, and the null check on gl must stay ahead of the calls through it.
int render_pass_status(int kind) {
  if (s_rp.stats.disabled) return 3;
  // Only 4 and 5 from the gate have an effect; other values let the checks continue.
  const int gate = s_rp.gate ? s_rp.gate(kind) : 0;
  if (gate == 4 || ls_mode() || g_ls_replay_active) return 4;
  if (gate == 5) return 5;
  if (kind == KIND_LOCAL || !s_rp.gl) return 1;  // local views have no GL side here
  if (const int gl = kind == KIND_BETWEEN ? s_rp.gl->pass_unavailable() : s_rp.gl->stereo_unavailable()) return gl;
  // Refuses a pass inside another pass, under an existing time freeze, in an exception handler or
  // during a GPU linked-list DMA.
  if (s_rp.in_pass || g_psx_guest_time_frozen || psx_get_in_exception() || dma_gpu_linked_list_active()) return 6;
  return 0;
}

int render_pass_local_view(CPUState *cpu, const RenderPassArgs *view, RenderPassFn callback, void *user) {
  RenderPassStats &st = s_rp.stats;
  st.local_attempts++;
  // The rectangle must lie within the 1024 by 512 VRAM: x 960 with w 64 is accepted, w 65 is
  // refused.
  if (!view || view->struct_size < 16 || view->x + view->w > 1024 || view->y + view->h > 512) {
    s_rp.attempt = {};
    refuse(&st.argument_refused, "arguments", (uint32_t)render_pass_status(KIND_LOCAL));
    return 0;
  }
  // Works on a copy, so the caller's struct keeps its argument. With KIND_LOCAL the status is
  // never 0, so the transaction ends in a refusal and does not call the callback.
  RenderPassArgs args = *view;
  args.argument = 0;
  return render_transaction(cpu, &args, callback, user, -2);
}

int render_pass_netplay_enabled() { return s_rp.netplay_allowed; }

void render_pass_get_stats(RenderPassStats *out) {
  if (!out) return;
  *out = s_rp.stats;
  // The memory counters keep running across sessions: a base of 120 and a current count of 150
  // report 30 dropped writes.
  for (int i = 0; i < 6; i++) out->dropped_writes[i] = memory_render_pass_dropped_writes(i) - s_rp.dropped_base[i];
}

void render_stereo_get_stats(RenderStereoStats *out) {
  if (out) *out = s_rp.stereo;
}

// Clearing stats also lifts a disable caused by faults. The GL table, the session gate and the
// message counters are left as they are, so this does not renew the message limits.
void render_pass_reset_session() {
  s_rp.verify = psx_switch_on(PSX_SW_RENDER_PASS_VERIFY) ? 1 : 0;
  s_rp.netplay_allowed = 0;
  s_rp.stats = {};
  // Sets the zero point that render_pass_get_stats subtracts.
  for (int i = 0; i < 6; i++) s_rp.dropped_base[i] = memory_render_pass_dropped_writes(i);
  s_rp.device_fault = false;
  s_rp.cache_valid = false;
  s_rp.attempt = {};
  s_rp.stereo = {};
  // Clearing the struct would leave 0, which is a valid eye, so "none yet" is set explicitly.
  s_rp.stereo.last_eye = -1;
  s_rp.pair_busy = false;
  s_rp.pair_retry = 0;
  s_rp.open_generation = false;
  if (s_rp.gl && s_rp.gl->stereo_reset) s_rp.gl->stereo_reset();
  s_rp.flip_shown = 0;
}

int render_pass_stereo_pair_fresh(uint64_t pair_cycle, uint64_t now, uint32_t cycles_per_vblank) {
  // The first test keeps the unsigned subtraction from wrapping when the pair lies ahead of now.
  // With 1000 cycles per vblank, an age of 24000 is still fresh and 24001 is not; the cast does
  // the product in 64 bits.
  return now >= pair_cycle && now - pair_cycle <= (uint64_t)cycles_per_vblank * 24 ? 1 : 0;
}

// Covers guest-visible state for the before and after comparison. The pc is not included, so a
// difference there alone goes unnoticed.
uint64_t render_pass_state_hash(const CPUState *cpu) {
  Fnv f;
  f.bytes(cpu->gpr, sizeof cpu->gpr);
  f.value(cpu->hi);
  f.value(cpu->lo);
  f.bytes(cpu->cop0, sizeof cpu->cop0);
  f.bytes(cpu->gte_data, sizeof cpu->gte_data);
  f.bytes(cpu->gte_ctrl, sizeof cpu->gte_ctrl);
  f.bytes(memory_get_ram_ptr(), memory_get_ram_bytes());
  f.bytes(memory_get_scratchpad_ptr(), 1024);
  f.mix(render_pass_mod_arenas_hash());
  f.bytes(g_psx_icache_tv, sizeof g_psx_icache_tv);
  f.value(i_stat);
  f.value(i_mask);
  f.value(interrupts_get_cycles_since_vblank());
  f.value(psx_cycle_count);
  // Shared by all calls and all devices, so the function is not reentrant. Only the first n bytes
  // are hashed, which keeps leftovers of a larger image out.
  static std::vector<uint8_t> buf;
  for (const char *device : {"timers", "dma"})
    if (const uint32_t n = device_image(device, buf)) f.bytes(buf.data(), n);
  f.mix(gpu_pass_state_hash());
  // The checkpoint does not save these devices, so if a pass changes one, the restore cannot hide
  // it and the hashes differ.
  for (const char *device : {"cdrom", "spu", "sio", "mdec"})
    if (const uint32_t n = device_image(device, buf)) f.bytes(buf.data(), n);
  return f.h;
}
