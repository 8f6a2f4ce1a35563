// BIOS high-level emulation: the plan and configuration of the two tiers, the
// dispatcher's hook (B0h event functions on the guest's event control block table, the
// one-time skip of the shell), and the ring of BIOS calls offered to it.
#include "runtime/core/bios_hle.h"

#include "runtime/core/bios_registry.h"
#include "runtime/core/dispatch.h"
#include "runtime/core/segment_ledger.h"
#include "runtime/core/interpreter.h"
#include "runtime/core/interrupts.h"
#include "runtime/core/memory.h"
#include "runtime/core/timing.h"

// Guest calls arrive at bios_hle_dispatch by physical address. Calls to B0h go on to
// kernel_call_b0, which works directly on the event table in guest memory, so a call left to the
// BIOS finds the same state the host code left behind. Calls to A0h and C0h are only recorded.
// psx_bios_hle_configure derives the switches, the watched address and the hook pointer from the
// active image, so it has to run after that image is in place.
static PsxBiosHleHook s_bios_hle_hook_fn = nullptr;
PsxBiosHleHook *psx_bios_hle_hook_slot() { return &s_bios_hle_hook_fn; }

static int s_call_hle_on = 0;
static int s_boot_skip_on = 0;
static uint8_t s_shell_skipped = 0;
// ~0u lies above the 29-bit physical range and so matches no guest address.
static uint32_t s_watch = ~0u;  // kept with the two above
const uint32_t *psx_bios_hle_watch_slot() { return &s_watch; }
static PsxHleRecord s_ring[PSX_HLE_RING_SIZE];
// Counts the records appended so far and is also the next sequence number; a record's slot is its
// sequence modulo the ring size.
static uint64_t s_ring_seq = 0;

// The kernel's event control blocks (EvCB): the table's address and size in bytes.
enum : uint32_t {
  kEvcbTable = 0xA0000120, kEvcbTableSize = 0xA0000124, kEvcbBytes = 28,
  kEvcbClass = 0, kEvcbStatus = 4, kEvcbSpec = 8, kEvcbMode = 12, kEvcbHandler = 16,
  kEventFree = 0, kEventDisabled = 0x1000, kEventEnabled = 0x2000, kEventDelivered = 0x4000,
  kModeCall = 0x1000, kModeMark = 0x2000,
};
enum : uint32_t { a0 = 4, a1 = 5, a2 = 6, a3 = 7, t1 = 9, v0 = 2, ra = 31 };

void psx_bios_hle_plan(BiosHlePlan *plan, const BiosHlePlanInput *in) {
  *plan = BiosHlePlan{};
  if (in->call_requested) {
    if (in->has_deliver_event_anchor) plan->call_on = 1;
    else plan->call_unavailable = 1;
  }
  // Asking for the kernel-call tier also asks for the boot skip unless keep_intro is set, while an
  // explicit boot_skip_requested wins over keep_intro. With call_requested and keep_intro both 1
  // and no explicit request, neither boot skip flag is set.
  const bool considered = (in->call_requested && !in->keep_intro) || in->boot_skip_requested;
  if (considered && in->allowed) {
    if (in->has_shell_anchor) plan->boot_skip_on = 1;
    else plan->boot_skip_unavailable = 1;
  }
}

void psx_bios_hle_configure(int call, int boot_skip) {
  s_call_hle_on = call && psx_bios_active_image().deliver_event_ret != 0;
  s_boot_skip_on = boot_skip && psx_bios_active_image().shell_entry_phys != 0;
  s_shell_skipped = 0;
  s_watch = s_boot_skip_on ? psx_bios_active_image().shell_entry_phys : ~0u;
  // With both tiers off the slot is null. With either one on the hook sees the call vectors, so
  // boot skip alone still fills the ring.
  s_bios_hle_hook_fn = s_call_hle_on || s_boot_skip_on ? bios_hle_dispatch : nullptr;
}

int psx_bios_hle_enabled() { return s_call_hle_on; }
int psx_bios_hle_boot_skip_enabled() { return s_boot_skip_on; }
// Stays true after the shell has been skipped, until the game starts.
int psx_bios_hle_boot_turbo_active() { return s_boot_skip_on && !fntrace_is_game_started(); }
const char *psx_bios_hle_backend_name() { return s_call_hle_on ? "HLE (LLE fallback)" : "LLE (varniled BIOS)"; }

// ---- the ring -----------------------------------------------------------------------------

static uint32_t ring_current_tcb(CPUState *cpu) {
  // Two reads: this word points to a block whose first word is the current thread's address. A
  // null pointer or one beyond RAM gives 0, so recording a call never follows a bad pointer into
  // device space.
  const uint32_t table = cpu->read_word(0xA0000108);
  if (!table || (table & 0x1FFFFFFF) >= memory_get_ram_bytes()) return 0;
  return cpu->read_word(0xA0000000u | (table & 0x1FFFFFFF));
}

void bios_hle_record(uint32_t vector, uint32_t function, CPUState *cpu, uint32_t result, uint8_t how) {
  const uint32_t *r = cpu->gpr;
  const uint64_t now = psx_get_cycle_count();
  const uint32_t tcb = ring_current_tcb(cpu);
  const uint8_t in_handler = (uint8_t)psx_get_in_exception();
  // Looking back over eight records instead of one lets a polling loop that cycles through up to
  // eight different calls collapse into repeat counts, and keeps the cost per call bounded.
  const uint64_t newest = s_ring_seq < 8 ? s_ring_seq : 8;
  for (uint64_t k = 1; k <= newest; k++) {
    PsxHleRecord &e = s_ring[(s_ring_seq - k) % PSX_HLE_RING_SIZE];
    // The cycle is left out of the comparison, since it differs from call to call; a match only
    // moves last_cycle forward.
    if (e.vector == vector && e.function == function && e.how == how && e.a0 == r[a0] && e.a1 == r[a1] &&
        e.a2 == r[a2] && e.a3 == r[a3] && e.ra == r[ra] && e.result == result && e.tcb == tcb &&
        e.in_handler == in_handler) {
      e.repeats++;
      e.last_cycle = now;
      return;
    }
  }
  // Once the ring is full this overwrites the oldest record. repeats starts at 1, so it counts
  // occurrences, the first included.
  s_ring[s_ring_seq % PSX_HLE_RING_SIZE] = {s_ring_seq, now,   now,    vector, function, r[a0], r[a1],     r[a2],
                                            r[a3],      r[ra], result, 1,      tcb,      how,   in_handler};
  s_ring_seq++;
}

uint64_t bios_hle_ring_seq() { return s_ring_seq; }

const PsxHleRecord *bios_hle_ring_entry(uint64_t seq) {
  // After 20000 records, sequences 3616 to 19999 are still held; older ones have had their slots
  // reused.
  if (seq >= s_ring_seq || s_ring_seq - seq > PSX_HLE_RING_SIZE) return nullptr;
  return &s_ring[seq % PSX_HLE_RING_SIZE];
}

// ---- the B0h event functions ----------------------------------------------------------------

static uint32_t evcb(CPUState *cpu, uint32_t table) { return table + kEvcbBytes * (cpu->gpr[a0] & 0xFFFF); }

// The event's handler, run as a guest call that returns to the image's return anchor.
static void call_event_handler(CPUState *cpu, uint32_t handler) {
  const uint32_t saved_ra = cpu->gpr[ra];
  const uint32_t ret = psx_bios_active_image().deliver_event_ret;
  // The handler returns through r31, so r31 must hold the same address that is passed as the
  // return point. The caller's value is put back afterwards because execution continues at r31
  // once the hook reports the call as served.
  cpu->gpr[ra] = ret;
  const int phase = psx_exec_phase_exchange(kExecPhaseCalledFromInterpreter);
  psx_dispatch_call(cpu, handler, ret);
  psx_exec_phase_exchange(phase);
  cpu->gpr[ra] = saved_ra;
}

static uint32_t deliver_event(CPUState *cpu, uint32_t table, uint32_t n) {
  // Copied before the loop because a handler run from it may change the argument registers.
  const uint32_t cls = cpu->gpr[a0], spec = cpu->gpr[a1];
  for (uint32_t i = 0; i < n; i++) {
    const uint32_t e = table + kEvcbBytes * i;
    // Read afresh for each entry, so a handler that enables or closes a later event affects this
    // same delivery. The scan goes on after a match, as several events may share class and spec.
    if (cpu->read_word(e + kEvcbStatus) != kEventEnabled || cpu->read_word(e + kEvcbClass) != cls ||
        cpu->read_word(e + kEvcbSpec) != spec)
      continue;
    const uint32_t mode = cpu->read_word(e + kEvcbMode);
    if (mode == kModeCall) {
      const uint32_t handler = cpu->read_word(e + kEvcbHandler);
      if (handler) call_event_handler(cpu, handler);
    } else if (mode == kModeMark) {
      // A marked event is no longer enabled, so further deliveries pass it by until test_event
      // enables it again. An event in call mode stays enabled.
      cpu->write_word(e + kEvcbStatus, kEventDelivered);
    }
  }
  psx_cpu_charge(12 * n + 36);
  return 0;
}

static uint32_t open_event(CPUState *cpu, uint32_t table, uint32_t n) {
  for (uint32_t i = 0; i < n; i++) {
    const uint32_t e = table + kEvcbBytes * i;
    if (cpu->read_word(e + kEvcbStatus) != kEventFree) continue;
    cpu->write_word(e + kEvcbClass, cpu->gpr[a0]);
    cpu->write_word(e + kEvcbSpec, cpu->gpr[a1]);
    cpu->write_word(e + kEvcbMode, cpu->gpr[a2]);
    cpu->write_word(e + kEvcbHandler, cpu->gpr[a3]);
    // A new event starts disabled and receives nothing until its status is set to enabled.
    cpu->write_word(e + kEvcbStatus, kEventDisabled);
    // The charge follows the entries scanned: finding slot 2 costs 6 * 3 + 40 = 58 cycles.
    psx_cpu_charge(6 * (i + 1) + 40);
    // The low 16 bits of the handle are the slot index, which evcb takes back out: 0xF1000003
    // leads to table + 84.
    return 0xF1000000u + i;
  }
  psx_cpu_charge(6 * n + 40);
  return 0xFFFFFFFFu;
}

static uint32_t close_event(CPUState *cpu, uint32_t table) {
  cpu->write_word(evcb(cpu, table) + kEvcbStatus, kEventFree);
  psx_cpu_charge(36);
  return 1;
}

static uint32_t test_event(CPUState *cpu, uint32_t table) {
  const uint32_t status = evcb(cpu, table) + kEvcbStatus;
  const bool delivered = cpu->read_word(status) == kEventDelivered;
  // Testing consumes the delivery, so each one is reported once and the event can be delivered
  // again.
  if (delivered) cpu->write_word(status, kEventEnabled);
  psx_cpu_charge(40);
  return delivered;
}

// EnableEvent and DisableEvent: an event in use takes the new status.
static uint32_t hle_set_event_status(CPUState *cpu, uint32_t table, uint32_t status) {
  const uint32_t word = evcb(cpu, table) + kEvcbStatus;
  // A free entry has status 0 and stays free, so a closed handle cannot bring its event back to
  // life.
  if (cpu->read_word(word)) cpu->write_word(word, status);
  psx_cpu_charge(40);
  return 1;
}

static int kernel_call_b0(CPUState *cpu) {
  const uint32_t f = cpu->gpr[t1];
  const uint32_t table = cpu->read_word(kEvcbTable), size = cpu->read_word(kEvcbTableSize);
  // The size limit caps the table at 4096 entries: 0x1C01B is 4096 * 28 + 27. Function 10 lies
  // inside the range but has no host version. Returning 0 before any guest state is touched lets
  // the BIOS run the call in full.
  if (!s_call_hle_on || !table || size < kEvcbBytes || size > 0x1C01B || f < 7 || f > 13 || f == 10) {
    bios_hle_record(0xB0, f, cpu, 0, PSX_HLE_LEFT_TO_BIOS);
    return 0;
  }
  const uint32_t n = size / kEvcbBytes;
  uint32_t result;
  switch (f) {
    case 7: result = deliver_event(cpu, table, n); break;
    case 8: result = open_event(cpu, table, n); break;
    case 9: result = close_event(cpu, table); break;
    case 11: result = test_event(cpu, table); break;
    case 12: result = hle_set_event_status(cpu, table, kEventEnabled); break;
    default: result = hle_set_event_status(cpu, table, kEventDisabled); break;  // 13
  }
  cpu->gpr[v0] = result;
  bios_hle_record(0xB0, f, cpu, result, PSX_HLE_EMULATED);
  return 1;
}

// The kernel-call vectors' part of the hook, out of line: the hook sees every dispatch,
// and the rest of them leave it at two tests.
static __attribute__((noinline)) int vector_dispatch(CPUState *cpu, uint32_t phys) {
  if (phys == 0xB0) return kernel_call_b0(cpu);
  bios_hle_record(phys, cpu->gpr[t1], cpu, 0, PSX_HLE_LEFT_TO_BIOS);
  return 0;
}

int bios_hle_dispatch(CPUState *cpu, uint32_t phys) {
  if (phys == 0xA0 || phys == 0xB0 || phys == 0xC0) return vector_dispatch(cpu, phys);
  if (!s_boot_skip_on || s_shell_skipped) return 0;
  const uint32_t shell = psx_bios_active_image().shell_entry_phys;
  // An entry reached after the game has started is not skipped.
  if (!shell || phys != shell || fntrace_is_game_started()) return 0;
  // Both are set so the skip happens once per configure: the flag stops this function, the watch
  // stops the dispatcher from offering the address. To its caller the shell looks like a function
  // that returned 0 at once.
  s_shell_skipped = 1;
  s_watch = ~0u;
  cpu->gpr[v0] = 0;
  bios_hle_record(phys, 0, cpu, 0, PSX_HLE_SHELL_SKIPPED);
  return 1;
}
