// Parity, device and memory-card traces. Not built yet: no trace can be armed, so the
// store hooks log nothing.
#include "runtime/debug/parity_trace.h"

int g_debug_store_watch_armed = 0;

void parity_trace_note_write(uint32_t address, unsigned size, uint32_t pc) {
  (void)address;
  (void)size;
  (void)pc;
}

int parity_trace_is_armed() { return 0; }

void parity_trace_record(uint32_t kind, uint32_t pc, uint32_t ra, uint32_t sp, uint32_t target,
                         uint32_t (*read_word)(CPUState *cpu, uint32_t address), CPUState *cpu) {
  (void)kind;
  (void)pc;
  (void)ra;
  (void)sp;
  (void)target;
  (void)read_word;
  (void)cpu;
}

int card_data_writes_check(uint32_t address, uint32_t value, uint8_t size) {
  (void)address;
  (void)value;
  (void)size;
  return 0;
}
