// The parity trace: an armed trace for comparing two runs event by event. It follows guest thread switches and dispatches, sampling a chosen thread's
// control-block fields and up to six watched guest words, and remembers who last stored
// to each watched word; dispatching the trigger address freezes it (the device trace,
// device_trace.h, logs interrupts beside it). It runs on the emulation thread; disarmed it
// costs the core one flag or slot test.
#pragma once
#include <cstdint>

#include "psx_cpu.h"
#include "runtime/core/hooks.h"

constexpr uint32_t kParityRingSize = 131072;
constexpr int kParityWatches = 6;

struct ParityRecord {
  uint64_t seq;
  uint32_t frame, kind;
  uint64_t cycle;
  uint32_t thread, value, ra, sp;
  uint32_t field_a, field_b;  // the followed thread's control-block words
  uint32_t target;
  uint32_t watch_value[kParityWatches];
  uint32_t watch_pc[kParityWatches];  // the last store to each watched word
  uint64_t watch_cycle[kParityWatches];
  uint32_t watch_frame[kParityWatches];
  uint32_t watch_thread[kParityWatches];
};

typedef uint32_t (*ParityReadFn)(CPUState *cpu, uint32_t address);

// The followed thread (0: any), the trigger address (0: none), the two control-block
// offsets and up to six watched addresses (n clamped to 0..6; null: none).
void parity_trace_config(uint32_t thread, uint32_t trigger, int offset_a, int offset_b, const uint32_t *watches, int n);
void parity_trace_arm(int armed);
int parity_trace_is_armed();
int parity_trace_is_frozen();
// Armed and not frozen: guest stores must reach parity_trace_note_write.
int parity_trace_stores_watched();
uint64_t parity_trace_total();
// Count 0, ring zeroed, unfrozen, last-store state and current thread cleared.
void parity_trace_reset();
// "dispatch", "changethread", "rfe", "yield", "save", "restore", "trigger"; "?" else.
const char *parity_kind_str(unsigned kind);
// One event (PsxDebugHooks::parity_trace_record); `read` reads guest words.
void parity_trace_record(uint32_t kind, uint32_t value, uint32_t ra, uint32_t sp, uint32_t target, ParityReadFn read,
                         CPUState *cpu);
// A guest RAM store of `size` bytes at physical `address` by the instruction at `pc`.
void parity_trace_note_write(uint32_t address, unsigned size, uint32_t pc);
// The newest min(n, total, capacity) records, oldest first; the number copied.
unsigned parity_trace_get(ParityRecord *out, unsigned n);
// The stamps of this trace and the device trace: the presented frame (low 32 bits) and
// the guest cycle.
uint32_t parity_host_frame();
uint64_t parity_host_cycle();
