// Guest event ring: the always-on flight recorder of interrupt delivery and gating,
// I_STAT changes, DMA and device-queue events, each stamped with the guest cycle, the
// function being run and the execution mode, so the order of events around a hang can
// be read back. It keeps the newest 65,536 events (3 MiB) while the diagnostics are armed,
// else the newest 8,192. Recorded and read on the emulation thread.
#pragma once
#include <cstdint>
#include <cstdio>

// Event kinds recorded by the interrupt controller and the devices.
enum PsxEventKind : uint16_t {
  PSX_EV_IRQ_DELIVER = 1, PSX_EV_IRQ_GATE = 2, PSX_EV_ISTAT_RAISE = 3, PSX_EV_ISTAT_CHANGE = 4,
  PSX_EV_DMA_KICK = 5, PSX_EV_DMA_DONE = 6, PSX_EV_MODE = 7, PSX_EV_DMA_SCHED = 8, PSX_EV_ENQ = 9,
  PSX_EV_DEQ = 10
};
// Execution modes: translated code, a native overlay load in progress, the interpreter.
enum PsxEventMode : uint8_t { PSX_EV_MODE_STATIC = 1, PSX_EV_MODE_NATIVE_OVERLAY = 2, PSX_EV_MODE_INTERP = 3 };

struct PsxEventEntry {
  uint64_t seq;    // the running count at recording
  uint64_t cycle;  // guest cycles, the pending batch included
  uint32_t pc;     // PC of the last guest store
  uint32_t func;   // guest function being run
  uint32_t ovl;    // overlay whose load is in progress (0: none)
  uint32_t istat, imask;
  uint32_t aux;  // the caller's value
  uint16_t kind;
  uint8_t mode;
  uint8_t detail;  // the caller's detail byte
};

constexpr uint32_t kEventRingSize = 65536;
constexpr uint32_t kEventRingRecentSize = 8192;  // unarmed

// Appends an event stamped with the guest cycle, function and interrupt state.
void event_ring_record_aux(uint16_t kind, uint8_t detail, uint32_t value);
void event_ring_record(uint16_t kind, uint8_t detail);
// A listener handed every event as it is recorded (null: none).
void event_ring_set_listener(void (*listener)(uint16_t kind, uint8_t detail, uint32_t value));
// Count 0 and every entry zeroed.
void event_ring_clear();
uint64_t event_ring_total();
// Entry `seq` when the ring still holds it (1), else 0.
int event_ring_get(uint64_t seq, PsxEventEntry *out);
// The dump names of a kind ("NONE" outside 1..10) and of a mode ("UNKNOWN" outside 1..3).
const char *event_ring_kind_name(unsigned kind);
const char *event_ring_mode_name(unsigned mode);
// Writes the kept entries, oldest first, as a JSON array to `path` (null:
// "event_ring.json"); the number written, or -1 when the file cannot be opened.
int event_ring_dump_file(const char *path);
// The same array written to an open stream; the number written.
int event_ring_write(FILE *f);
// The newest n entries (n <= 0: 256) as {"total":..,"events":[..]}; entries stop being
// added 600 bytes short of `size`. Returns the length written.
int event_ring_dump_json(char *buf, int size, int n);
