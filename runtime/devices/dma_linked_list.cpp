// Channel 2 in linked-list mode: the display-list walker in guest time, the GPU's hook
// table that feeds the walked words to the GPU model, and the CPU hold that keeps the guest
// waiting (its time still running) until the walk ends.
#include "runtime/devices/dma_linked_list.h"

#include <algorithm>
#include <cstring>

#include "runtime/core/ls_lockstep.h"
#include "runtime/core/memory.h"
#include "runtime/core/timing.h"
#include "runtime/devices/dma_internal.h"
#include "runtime/gpu/gpu.h"
#include "runtime/gpu/gr_queue.h"
#include "runtime/platform/plat_clock.h"
#include "runtime/support/event_ring.h"
#include "runtime/support/gpu_timeline.h"

// Lockstep's mode, read for every run of words a walk reads: the reference is fetched once.
static const int &s_ls_mode = ls_mode();

void dma_gpu_ll_start(GpuLinkedListWalk *walk, uint32_t head, uint32_t node_limit) {
  *walk = GpuLinkedListWalk{};
  walk->active = 1;
  walk->phase = 1;
  walk->head = walk->current = head;
  walk->countdown = 1;
  walk->node_limit = node_limit;
  walk->rank = -1;
}

void dma_gpu_ll_cancel(GpuLinkedListWalk *walk) { *walk = GpuLinkedListWalk{}; }

uint32_t dma_gpu_ll_cycles_to_event(const GpuLinkedListWalk *walk) {
  if (!walk->active) return 0xFFFFFFFF;
  return walk->countdown ? walk->countdown : 1;
}

namespace {
// A hook table as the walker's policy: every hook through its pointer, the missing ones
// as the header says.
struct TableOps {
  const GpuLinkedListOps *ops;
  void *ctx;
  uint32_t resolve(uint32_t address) const {
    return ops->resolve_address ? ops->resolve_address(ctx, address) : address;
  }
  uint32_t read(uint32_t address) const { return ops->read_word(ctx, address); }
  void header(uint32_t address, uint32_t header) const {
    if (ops->observe_header) ops->observe_header(ctx, address, header);
  }
  uint8_t begin(uint32_t address, uint32_t count) const {
    return ops->begin_node ? ops->begin_node(ctx, address, count) != 0 : 1;
  }
  void emit(uint32_t address, uint32_t word) const {
    if (ops->emit_word) ops->emit_word(ctx, address, word);
  }
  void complete(int stopped_by_limit) const {
    if (ops->complete) ops->complete(ctx, stopped_by_limit);
  }
  // The look-ahead gives up on nothing: what the read hook answers is what it counts.
  bool gave_up() const { return false; }
  // Every word goes through the hooks, one step at a time.
  bool reads_run_directly(uint32_t, uint32_t) const { return false; }
  bool walks_whole_nodes() const { return false; }
  bool in_ram(uint32_t, uint32_t) const { return false; }
  uint32_t read_ram(uint32_t) const { return 0; }
  void emit_run(uint32_t first, uint32_t n) const {
    for (uint32_t i = 0; i < n; ++i) emit(first + 4 * i, read(first + 4 * i));
  }
};
}  // namespace

template <class Ops>
static void ll_finish(GpuLinkedListWalk *w, const Ops &ops, bool exhausted) {
  if (exhausted) w->exhausted = 1;
  w->active = 0;
  w->phase = 0;
  w->countdown = 0;
  ops.complete(w->exhausted);
}

// The step after a node's last payload word: the end of the list or the next header.
template <class Ops>
static void ll_end_node(GpuLinkedListWalk *w, const Ops &ops) {
  if (w->next == DMA_GPU_LL_END) {
    ll_finish(w, ops, false);
    return;
  }
  w->phase = 1;
  w->current = ops.resolve(w->next);
}

// Runs one header or node-start step and leaves in the countdown the cost of the step after it.
template <class Ops>
static void ll_step(GpuLinkedListWalk *w, const Ops &ops) {
  switch (w->phase) {
    case 1: {
      if (w->nodes >= w->node_limit) break;  // a list that never ends
      w->current = ops.resolve(w->current);
      uint32_t header = ops.read(w->current);
      ops.header(w->current, header);
      w->count = header >> 24;
      w->index = 0;
      w->next = header & 0xFFFFFF;
      ++w->nodes;
      ++w->steps;
      if (w->count > 0) {
        // The node's start costs no cycle of its own: it runs in the same step (phase 2
        // remains for a walk handed over between the two).
        w->accepted = ops.begin(w->current, w->count);
        w->phase = 3;
        w->countdown = 1;
        return;
      }
      ++w->rank;
      w->accepted = ops.begin(w->current, 0);
      w->countdown = 1;
      if (w->next == DMA_GPU_LL_END) {
        ll_finish(w, ops, false);
        return;
      }
      w->current = ops.resolve(w->next);
      return;
    }
    case 2:
      w->accepted = ops.begin(w->current, w->count);
      w->phase = 3;
      w->countdown = 1;
      return;
    default: break;
  }
  ll_finish(w, ops, true);
}

// Payload words in a run: the first is paid for, each further one costs one of `*extra`
// cycles, and the run stops at the node's last word (then the node ends in the same step).
template <class Ops>
static void ll_payload_run(GpuLinkedListWalk *w, uint32_t *extra, const Ops &ops) {
  uint32_t n = w->index < w->count ? w->count - w->index : 1;
  if (n - 1 > *extra) n = *extra + 1;
  *extra -= n - 1;
  w->countdown = 1;
  const uint32_t first = w->current + 4 * w->index + 4;
  if (w->accepted && ops.reads_run_directly(first, n)) {
    ops.emit_run(first, n);  // one call for the run: nothing looks at the walk while it goes
    w->index += n;
    w->steps += n;
  } else if (w->accepted) {
    for (uint32_t i = 0; i < n; ++i) {
      uint32_t address = ops.resolve(first + 4 * i);
      ops.emit(address, ops.read(address));
      ++w->index;
      ++w->steps;
    }
  } else {
    w->index += n;  // a refused node's words cost their cycles unread
    w->steps += n;
  }
  if (w->index >= w->count) ll_end_node(w, ops);
}

// The header steps with their payload runs for as long as each node's words lie in RAM
// and its cost fits in `*left`: what ll_step and ll_payload_run do node by node, with the
// walk in locals (nothing looks at it while the hooks run). Entered with the header's
// step paid and the walk reading RAM directly, which the hooks cannot change (only the
// debugger, lockstep and the DMA's own context scopes move it). Leaves the walk ended, or
// at a header with its step pending (countdown 1, nothing left) or paid (countdown 0) for
// those functions to take on.
template <class Ops>
static void ll_whole_nodes(GpuLinkedListWalk *w, uint32_t *left, const Ops &ops) {
  uint32_t current = w->current, nodes = w->nodes, steps = w->steps, cycles = *left, header = 0;
  const uint32_t limit = w->node_limit;
  int32_t rank = w->rank;
  uint8_t accepted = w->accepted;
  bool taken = false, paid = true;
  while (nodes < limit && ops.in_ram(current, 1)) {
    const uint32_t probe = ops.read_ram(current), count = probe >> 24;
    // The node's words cost `count` cycles after its header, read straight from RAM.
    if (count > cycles || (count && !ops.in_ram(current + 4, count))) break;
    header = probe;
    taken = true;
    ops.header(current, header);
    ++nodes;
    steps += 1 + count;
    if (count == 0) ++rank;
    accepted = ops.begin(current, count);
    if (count && accepted) ops.emit_run(current + 4, count);
    cycles -= count;
    if ((header & 0xFFFFFF) == DMA_GPU_LL_END) break;
    current = ops.resolve(header & 0xFFFFFF);
    if (cycles == 0) {
      paid = false;
      break;
    }
    --cycles;  // the next header's step
  }
  if (!taken) return;
  w->current = current;
  w->nodes = nodes;
  w->steps = steps;
  w->rank = rank;
  w->accepted = accepted;
  w->count = w->index = header >> 24;
  w->next = header & 0xFFFFFF;
  w->countdown = paid ? 0 : 1;
  *left = cycles;
  if (w->next == DMA_GPU_LL_END) ll_finish(w, ops, false);
}

// Runs the steps that fit in `cycles`; returns the cycles used, up to the step that ended
// the walk when it ended.
template <class Ops>
static uint32_t ll_run(GpuLinkedListWalk *w, uint32_t cycles, const Ops &ops) {
  if (cycles < w->countdown) {
    w->countdown -= cycles;
    return cycles;
  }
  uint32_t left = cycles;
  while (w->active) {
    left -= w->countdown;  // the pending step's cost
    w->countdown = 0;
    if (w->phase == 1 && ops.walks_whole_nodes()) {
      ll_whole_nodes(w, &left, ops);
      if (!w->active || w->countdown > left) break;
    }
    if (w->phase == 3)
      ll_payload_run(w, &left, ops);
    else
      ll_step(w, ops);
    if (w->countdown > left) break;
  }
  return cycles - left;
}

void dma_gpu_ll_advance(GpuLinkedListWalk *walk, uint32_t cycles, const GpuLinkedListOps *ops, void *ctx) {
  if (!walk || !ops || !ops->read_word || cycles == 0 || !walk->active) return;
  ll_run(walk, cycles, TableOps{ops, ctx});
}

// The cycles ll_run would take to the end with every node refused, counted header by
// header: what the pending step costs, the rest of the node under way, then one cycle per
// header and per payload word. The budget stops it as the node limit would, at a header
// the real walk reads no sooner than that. Only resolve and read are asked.
template <class Ops>
static uint32_t ll_cycles_to_end(const GpuLinkedListWalk &w, const Ops &ops, uint32_t header_budget) {
  uint32_t limit = w.node_limit;
  if (w.nodes < limit && limit - w.nodes > header_budget) limit = w.nodes + header_budget;
  uint32_t total = w.countdown, nodes = w.nodes, current = w.current, next = w.next;
  const uint32_t words_left = w.index < w.count ? w.count - w.index : 1;  // as one payload run takes them
  switch (w.phase) {
    case 1: break;
    case 2:  // the node's start is the pending step; its words follow, one cycle each
    case 3:  // the pending step is the node's next word
      total += w.phase == 2 ? words_left : words_left - 1;
      if (next == DMA_GPU_LL_END) return total;
      current = ops.resolve(next);
      ++total;
      break;
    default: return total;  // the pending step ends the walk
  }
  // Here `total` has paid for the header at `current`.
  for (;;) {
    if (nodes >= limit) return total;
    current = ops.resolve(current);
    const uint32_t header = ops.read(current);
    if (ops.gave_up()) return total;
    ++nodes;
    total += header >> 24;
    next = header & 0xFFFFFF;
    if (next == DMA_GPU_LL_END) return total;
    current = ops.resolve(next);
    ++total;
  }
}

uint32_t dma_gpu_ll_cycles_to_end(const GpuLinkedListWalk *walk, const GpuLinkedListOps *ops, void *ctx,
                                  uint32_t header_budget) {
  if (!walk->active) return 0xFFFFFFFF;
  if (!ops || !ops->read_word) return dma_gpu_ll_cycles_to_event(walk);
  return ll_cycles_to_end(*walk, TableOps{ops, ctx}, header_budget);
}

static DmaDisplayListHooks s_display_list = {};
// The header and node checks of the walk under way: the installed ones, or none when the
// pre-pass of its list declined them.
static DmaDisplayListHooks s_walk_checks = {};

void dma_set_display_list_hooks(const DmaDisplayListHooks *hooks) {
  s_display_list = s_walk_checks = hooks ? *hooks : DmaDisplayListHooks{};
}

static void display_list_prepass(uint32_t head) {
  const bool checks = !s_display_list.prepass || s_display_list.prepass(head);
  s_walk_checks = checks ? s_display_list : DmaDisplayListHooks{};
}

// The GPU's hooks: addresses resolve into RAM (or the mods' GPU-DMA memory), headers and
// nodes are shown to the widescreen layer, words go to GP0 tagged with their address.
// A word-aligned address inside RAM is its own resolution, and the walk (a DMA access)
// reads it as the bus would while no lockstep replay or read watch stands in between: the
// path every word takes stays inline.
static bool gpu_ll_plain_ram(uint32_t address) { return address <= g_psx_ram_mask && !(address & 3); }
static uint32_t gpu_ll_resolve(uint32_t address) {
  return gpu_ll_plain_ram(address) ? address : psx_mod_gpu_dma_resolve_address(address);
}
static uint32_t gpu_ll_ram_word(uint32_t address) {
  uint32_t word;
  std::memcpy(&word, g_psx_ram + address, 4);
  return word;
}

static void gpu_ll_complete(int stopped_by_limit) {
  const GpuLinkedListWalk &w = g_dma.gpu_linked_list;
  dma_ot_note_end();
  gpu_timeline_note(5, w.nodes, w.steps);
  // The list's last primitives are drawn while the guest goes on to its next frame.
  gr_queue_hand_over();
  g_dma.channels[DMA_GPU].madr = stopped_by_limit ? w.current : DMA_GPU_LL_END;
  dma_complete_transfer(DMA_GPU);
}

namespace {
struct GpuWalkOps {
  uint32_t resolve(uint32_t address) const { return gpu_ll_resolve(address); }
  uint32_t read(uint32_t address) const {
    return gpu_ll_plain_ram(address) && reads_directly() ? gpu_ll_ram_word(address) : psx_read_word(address);
  }
  void header(uint32_t address, uint32_t header) const {
    if (s_walk_checks.header) s_walk_checks.header(address, header);
  }
  uint8_t begin(uint32_t address, uint32_t count) const {
    if (s_walk_checks.node) s_walk_checks.node(address, count);
    return 1;
  }
  void emit(uint32_t address, uint32_t word) const { gpu_write_gp0_from(address, word); }
  void complete(int stopped_by_limit) const { gpu_ll_complete(stopped_by_limit); }
  bool gave_up() const { return false; }
  // Plain RAM is read straight from it (the bus's answer) while no lockstep replay or read
  // watch stands in between; a run of words so when it lies there without wrapping.
  static bool reads_directly() { return memory_dma_running() && s_ls_mode != 2 && !memory_read_watch_active(); }
  bool reads_run_directly(uint32_t first, uint32_t n) const { return reads_directly() && in_ram(first, n); }
  bool walks_whole_nodes() const { return reads_directly(); }
  // The `n` words from `first` lie in RAM without wrapping.
  static bool in_ram(uint32_t first, uint32_t n) {
    return gpu_ll_plain_ram(first) && first + 4 * (n - 1) <= g_psx_ram_mask;
  }
  static uint32_t read_ram(uint32_t address) { return gpu_ll_ram_word(address); }
  void emit_run(uint32_t first, uint32_t n) const { gpu_write_gp0_run(first, g_psx_ram + first, n); }
};

// The look-ahead reads without the guest's read hooks (it is not an access); an address it
// cannot read without side effects makes it give up.
struct GpuPeekOps {
  bool *unreadable;
  uint32_t resolve(uint32_t address) const { return gpu_ll_resolve(address); }
  uint32_t read(uint32_t address) const {
    if (gpu_ll_plain_ram(address)) return gpu_ll_ram_word(address);
    uint32_t word = 0;
    if (!psx_peek_word(address, &word)) *unreadable = true;
    return word;
  }
  bool gave_up() const { return *unreadable; }
};
}  // namespace

// Headers the look-ahead reads at most; further off, its figure is a bound.
constexpr uint32_t GPU_LL_LOOKAHEAD_HEADERS = 512;

// The look-ahead's last figure while the guest is held, with what it was worked out from.
struct GpuLookAhead {
  bool valid;
  uint32_t head, steps, countdown, cycles;
  uint64_t stores;  // g_guest_store_count then
};

static struct {
  bool cpu_held;  // the guest waits for the walk (hold_cpu_for_walk)
  GpuLookAhead last;
} s_ll;

// With the guest held nothing reads the walk's words out of order or writes the list before
// the walk reaches it, except a paced transfer into RAM: then the walk's next event is its
// end, not its next step, and the devices catch up with it in long steps. The figure is
// read again at every step, so what a VBlank hook writes is seen.
uint32_t dma_gpu_ll_channel_cycles_to_event() {
  const GpuLinkedListWalk &w = g_dma.gpu_linked_list;
  if (!s_ll.cpu_held || g_dma.cdrom_async.active || g_dma.mdec_async[DMA_MDEC_OUT].active)
    return dma_gpu_ll_cycles_to_event(&w);
  if (!w.active) return 0xFFFFFFFF;
  // The catch-up a charge makes asks again what the hold has just asked: while the walk
  // has not moved and nothing was stored, the figure stands.
  const GpuLookAhead &last = s_ll.last;
  if (last.valid && last.head == w.head && last.steps == w.steps && last.countdown == w.countdown &&
      last.stores == g_guest_store_count)
    return last.cycles;
  bool unreadable = false;
  uint32_t cycles = ll_cycles_to_end(w, GpuPeekOps{&unreadable}, GPU_LL_LOOKAHEAD_HEADERS);
  if (unreadable) return dma_gpu_ll_cycles_to_event(&w);
  s_ll.last = {true, w.head, w.steps, w.countdown, cycles, g_guest_store_count};
  return cycles;
}

// The guest waits for the walk as it would for the bus: guest time runs (with any batch
// the core had pending, charged as the guest's own) and the device service walks the
// list, round after round, each charge reaching the walk's next event as the devices count
// it, and never less than a cycle.
static void hold_cpu_for_walk() {
  const GpuLinkedListWalk &w = g_dma.gpu_linked_list;
  uint64_t host_start = plat_monotonic_ns();
  uint64_t cycle_start = psx_cycle_count;
  uint32_t steps_start = w.steps, rounds = 0;
  s_ll.cpu_held = true;
  while (w.active && dma_channel_running(DMA_GPU)) {
    uint32_t steps_before = w.steps;
    const uint64_t event = timing_devices_synced_cycle() + dma_gpu_ll_channel_cycles_to_event();
    const uint64_t now = psx_get_cycle_count();
    psx_advance_cycles(event > now + 1 ? (uint32_t)std::min<uint64_t>(event - now, 0xFFFFFFFFu) : 1);
    // The charge's own catch-up, when it made one, left the devices here with their
    // deadline worked out: a second would only work it out again.
    if (timing_devices_synced_cycle() != psx_cycle_count || psx_next_service_cycle <= psx_cycle_count)
      psx_devices_service_to_now();
    ++rounds;
    if (w.steps == steps_before) break;  // the service did not walk: waiting longer cannot help
  }
  s_ll.cpu_held = false;
  s_ll.last.valid = false;
  // A walk left running goes back to its step-by-step events.
  if (w.active && timing_devices_synced_cycle() == psx_cycle_count) timing_recompute_deadline();
  dma_hold_note(cycle_start, psx_cycle_count - cycle_start, w.steps - steps_start, rounds,
                (plat_monotonic_ns() - host_start) / 1000);
}

void dma_gpu_ll_begin_transfer() {
  GpuLinkedListWalk &w = g_dma.gpu_linked_list;
  if (w.active) {
    dma_ot_note_restart();  // the running walk goes on
  } else {
    uint32_t head = psx_mod_gpu_dma_resolve_address(g_dma.channels[DMA_GPU].madr);
    display_list_prepass(head);
    dma_gpu_ll_start(&w, head, DMA_GPU_LL_NODE_LIMIT);
    gpu_timeline_note(4, head, 0);
    event_ring_record_aux(PSX_EV_DMA_SCHED, DMA_GPU, g_dma.channels[DMA_GPU].chcr);
    dma_ot_note_start();
  }
  if (timing_render_pass_active()) {
    while (timing_render_pass_active() && w.active) ll_run(&w, 0xFFFFFFFF, GpuWalkOps{});
    return;
  }
  if (!psx_in_device_service && !g_ls_replay_active && !g_psx_guest_time_frozen) hold_cpu_for_walk();
}

void dma_gpu_ll_advance_channel(uint32_t cycles) {
  GpuLinkedListWalk &w = g_dma.gpu_linked_list;
  if (!w.active || !dma_channel_running(DMA_GPU)) return;
  DmaContextScope context(DMA_GPU, w.current, g_dma.channels[DMA_GPU].bcr);
  if (cycles) ll_run(&w, cycles, GpuWalkOps{});
}

void dma_gpu_ll_cancel_transfer() {
  s_ll.last.valid = false;
  dma_ot_note_cancel();
  dma_gpu_ll_cancel(&g_dma.gpu_linked_list);
}

void dma_gpu_ll_settle_after_restore() {
  s_ll.last.valid = false;
  if (g_dma.gpu_linked_list.active) display_list_prepass(g_dma.gpu_linked_list.head);
}
