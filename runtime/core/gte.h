// The geometry coprocessor (GTE, coprocessor 2) as generated code, the interpreter and
// native overlay modules reach it: one command entry, register reads and writes with the
// console's rules, and the canonical form of the register file kept in CPUState.
#pragma once
#include <cstdint>

#include "psx_cpu.h"

// The projection hook of projection capture and replay, set while a session captures or
// replays: called before RTPS and RTPT; may rewrite RT and TR in gte_ctrl, and a non-zero
// answer asks for control registers 0-7 to be put back after the command.
extern int (*g_psx_projection_command)(CPUState *cpu, uint32_t command);
void psx_gte_set_projection_command(int (*hook)(CPUState *cpu, uint32_t command));

// COP2 command (the instruction's low 25 bits), with its latency and the busy interlock.
void gte_execute(CPUState *cpu, uint32_t command);
// The same command without any cycle charge or busy update.
void psx_hle_gte_execute(CPUState *cpu, uint32_t command);
void gte_execute_impl(CPUState *cpu, uint32_t command, bool timed);

// MFC2/SWC2, CFC2, MTC2/LWC2, CTC2. Out-of-range registers read 0 and ignore writes.
uint32_t gte_read_data(CPUState *cpu, uint32_t n);
uint32_t gte_read_ctrl(CPUState *cpu, uint32_t n);
void gte_write_data(CPUState *cpu, uint32_t n, uint32_t value);
// The same write (n below 32) onto a file already in its read-back form, which the
// ordinary forms rely on as their direct moves do: the write and its report alone.
void gte_write_data_canonical(CPUState *cpu, uint32_t n, uint32_t value);
void gte_write_ctrl(CPUState *cpu, uint32_t n, uint32_t value);

// Brings the GTE registers in CPUState to their read-back form (FLAG untouched).
void gte_cpu_canonicalize_backing(CPUState *cpu);
// After a whole-machine state load: canonical form, and cached precise values dropped.
void gte_canonicalize_cpu_state(CPUState *cpu);

// No command counter exists: always 0.
uint32_t gte_get_exec_count();
