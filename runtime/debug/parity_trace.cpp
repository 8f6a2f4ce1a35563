// The parity trace: owns its configuration, its armed and frozen flags, the current
// thread as last read, the last store to each watched word, and its ring (a static array
// of its full capacity, left untouched until records arrive).
#include "runtime/debug/parity_trace.h"

#include "runtime/core/dispatch.h"
#include "runtime/debug/debug_install.h"
#include "runtime/support/diag_stamp.h"
#include "runtime/support/ring.h"

namespace {
// Keeps a ring of event records, sampled only while the trace is armed and not yet frozen. Stores
// reported to parity_trace_note_write leave their pc, cycle, frame and thread in a slot per watch,
// and the next record copies those slots beside the watched words as read at that moment.
// parity_trace_record also refreshes the current thread that later stores are stamped with, so the
// thread named for a store is the one seen at the last event. Every change of the armed or frozen
// flag ends with debug_store_watch_refresh.
struct LastStore {
  uint32_t pc = 0;
  uint64_t cycle = 0;
  uint32_t frame = 0, thread = 0;
};
struct ParityState {
  uint32_t thread = 0, trigger = 0;
  int offset_a = 0, offset_b = 0;
  uint32_t watches[kParityWatches] = {};
  int n = 0;
  bool armed = false, frozen = false;
  uint32_t current_thread = 0;
  LastStore last[kParityWatches];
};
}  // namespace

static ParityState s_parity;
static PsxRing<ParityRecord, kParityRingSize> s_parity_ring;

uint32_t parity_host_frame() { return diag_frame(); }
uint64_t parity_host_cycle() { return diag_guest_cycle(); }

void parity_trace_config(uint32_t thread, uint32_t trigger, int offset_a, int offset_b, const uint32_t *watches,
                         int n) {
  s_parity.thread = thread;
  s_parity.trigger = trigger;
  s_parity.offset_a = offset_a;
  s_parity.offset_b = offset_b;
  s_parity.n = n < 0 ? 0 : n > kParityWatches ? kParityWatches : n;
  // Slots from n upward are zeroed so that no address of an earlier configuration lingers; with n
  // = 2, slots 2 to 5 become 0.
  for (int i = 0; i < kParityWatches; i++) s_parity.watches[i] = watches && i < s_parity.n ? watches[i] : 0;
}

// Touches neither the frozen flag nor the ring, so a trace that froze on its trigger records
// nothing more until parity_trace_reset, however often it is armed.
void parity_trace_arm(int armed) {
  s_parity.armed = armed != 0;
  if (s_parity.armed) psx_dispatch_watch_set(PSX_WATCH_PARITY);
  else psx_dispatch_watch_clear(PSX_WATCH_PARITY);
  debug_store_watch_refresh();
}

int parity_trace_is_armed() { return s_parity.armed; }
int parity_trace_is_frozen() { return s_parity.frozen; }
int parity_trace_stores_watched() { return s_parity.armed && !s_parity.frozen; }
uint64_t parity_trace_total() { return s_parity_ring.total(); }

void parity_trace_reset() {
  s_parity_ring.clear();
  s_parity.frozen = false;
  s_parity.current_thread = 0;
  for (LastStore &l : s_parity.last) l = LastStore{};
  debug_store_watch_refresh();
}

const char *parity_kind_str(unsigned kind) {
  static const char *const kNames[] = {"dispatch", "changethread", "rfe", "yield", "save", "restore", "trigger"};
  return kind < sizeof kNames / sizeof kNames[0] ? kNames[kind] : "?";
}

void parity_trace_record(uint32_t kind, uint32_t value, uint32_t ra, uint32_t sp, uint32_t target, ParityReadFn read,
                         CPUState *cpu) {
  if (!read || !s_parity.armed || s_parity.frozen) return;
  const uint32_t table = read(cpu, 0x108);
  // The word at 0x108 is followed as a pointer, and a zero pointer gives thread 0. This runs
  // before the thread filter, so stores are stamped correctly even while an unfollowed thread
  // runs.
  s_parity.current_thread = table ? read(cpu, table) : 0;
  const uint32_t followed = s_parity.thread;
  if (followed && followed != s_parity.current_thread) return;
  uint64_t seq;
  ParityRecord &r = s_parity_ring.push(&seq);
  r.seq = seq;
  r.frame = parity_host_frame();
  r.kind = kind;
  r.cycle = parity_host_cycle();
  r.thread = s_parity.current_thread;
  r.value = value;
  r.ra = ra;
  r.sp = sp;
  // The cast lets a negative offset wrap: thread 0x80001000 with offset -4 reads 0x80000FFC.
  r.field_a = followed ? read(cpu, followed + (uint32_t)s_parity.offset_a) : 0;
  r.field_b = followed ? read(cpu, followed + (uint32_t)s_parity.offset_b) : 0;
  r.target = target;
  for (int i = 0; i < kParityWatches; i++) {
    const uint32_t w = s_parity.watches[i];
    r.watch_value[i] = i < s_parity.n && w ? read(cpu, w) : 0;
    r.watch_pc[i] = s_parity.last[i].pc;
    r.watch_cycle[i] = s_parity.last[i].cycle;
    r.watch_frame[i] = s_parity.last[i].frame;
    r.watch_thread[i] = s_parity.last[i].thread;
  }
  // Tested after the record is filled, so the trigger event itself is the last one in the ring. An
  // event dropped by the thread filter never gets here and cannot freeze the trace.
  if (s_parity.trigger && target == s_parity.trigger) {
    r.kind = PSX_PARITY_TRIGGER;
    s_parity.frozen = true;
    debug_store_watch_refresh();
  }
}

void parity_trace_note_write(uint32_t address, unsigned size, uint32_t pc) {
  if (!s_parity.armed || s_parity.frozen) return;
  // Both sides are masked to physical addresses and compared as ranges. A one-byte store at
  // 0x80010003 spans 0x10003 to 0x10004 and so hits a watch on 0x80010000, whose word ends at
  // 0x10004. Size 0 counts as one byte.
  const uint32_t lo = address & 0x1FFFFFFF, hi = lo + (size ? size : 1);
  for (int i = 0; i < s_parity.n; i++) {
    const uint32_t w = s_parity.watches[i];
    if (!w) continue;
    const uint32_t wlo = w & 0x1FFFFFFF;
    if (lo < wlo + 4 && wlo < hi)
      s_parity.last[i] = LastStore{pc, parity_host_cycle(), parity_host_frame(), s_parity.current_thread};
  }
}

unsigned parity_trace_get(ParityRecord *out, unsigned n) {
  return out ? (unsigned)s_parity_ring.copy_newest(out, n) : 0;
}
