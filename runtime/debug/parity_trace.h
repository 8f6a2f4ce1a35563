// Parity, device and memory-card traces fed by the core's store paths.
#pragma once
#include <cstdint>

#include "psx_cpu.h"

// Non-zero while parity tracing or the memory-card data-write watch is armed: guest
// stores then take the bus's full path, which calls the two hooks below (arming and
// disarming keep it up to date; nothing can be armed yet).
extern int g_debug_store_watch_armed;
// A RAM store of `size` bytes at physical `address` by the instruction at `pc`.
void parity_trace_note_write(uint32_t address, unsigned size, uint32_t pc);
// Guest thread switches while the parity trace is armed: `kind`, where the switch was
// made and its target; `read_word` reads guest words through the context.
int parity_trace_is_armed();
void parity_trace_record(uint32_t kind, uint32_t pc, uint32_t ra, uint32_t sp, uint32_t target,
                         uint32_t (*read_word)(CPUState *cpu, uint32_t address), CPUState *cpu);
// A RAM store checked against the armed memory-card data byte; 1 when it was logged.
int card_data_writes_check(uint32_t address, uint32_t value, uint8_t size);
