// The MIPS R3000A interpreter: one guest instruction at a time on the shared CPUState,
// for RAM code that translated code cannot serve (modified pages, code outside the
// translation, kernel code in low RAM). It keeps the branch delay slot, the per-instruction
// cycle step, load timing, the instruction cache, the multiply/divide and GTE interlocks,
// address-error exceptions, SYSCALL/BREAK and the GTE exactly as generated code does, and
// adds a load-delay model for kernel-area code and a detector for code it cannot run.
#pragma once
#include <cstdint>

#include "psx_cpu.h"
#include "runtime/core/psx_exec_phase.h"

// The instruction log's freeze flag: set once the log must stop growing (the function
// trace sets it at the guest's first jump into the lowest 64 bytes; the debug server
// clears it).
const uint32_t &interp_insn_log_frozen();  // the function trace keeps the reference
void interp_set_insn_log_frozen(uint32_t frozen);
// The instruction that could not be executed: seen is cleared by the caller before a
// run (interp_unsupported_clear); the lockstep replay puts the record back after its own.
struct InterpUnsupported {
  uint8_t seen;
  uint32_t pc, insn;
  const char *reason;
};
// Read after every step of the dispatcher's loops: hot readers keep the reference.
const uint8_t &interp_unsupported_seen();
InterpUnsupported interp_unsupported();
void interp_set_unsupported(const InterpUnsupported &record);
void interp_unsupported_clear();
// Instructions interpreted (delay slots included): the tiers count their own; loops
// that step the decoder themselves count theirs through interp_count_insns. The
// reference stays valid (hot readers keep it); a replay puts its value back.
const uint64_t &interp_insns_run();
void interp_count_insns(uint64_t count);
void interp_set_insns_run(uint64_t count);
uint64_t interp_aborts();  // unsupported instructions met
// One bit per RAM word the interpreter ran (word phys >> 7, bit (addr >> 2) & 31), and
// one bit per 4 KiB page holding such a word (word phys >> 17, bit (addr >> 12) & 31):
// the dispatcher clears them where code changes, the capture reads and clears them.
uint32_t *interp_exec_pc_bitmap();  // 65536 words
uint32_t *interp_exec_page_bitmap();  // 64 words

// Executes `word` fetched at `pc`. 0: completed, continue at *next_pc_out (pc + 4, or a
// call's return address). 1: control changed, the next address is in cpu->pc (or an
// unsupported instruction was met: g_unsupported_seen).
int exec_one_fetched(CPUState *cpu, uint32_t pc, uint32_t word, uint32_t *next_pc_out);
// The decoder proper: `word` after the mod immediate patch, `fetched_word` as read.
int exec_one_fetched_inner(CPUState *cpu, uint32_t pc, uint32_t word, uint32_t *next_pc_out, uint32_t fetched_word);
// Fetches (as interp_fetch) and executes the instruction at `pc`: the interpretation
// loops' step. The fetched word is left in *word; an unfetchable address returns 1 with
// g_unsupported_seen set.
int interp_step(CPUState *cpu, uint32_t pc, uint32_t *word, uint32_t *next_pc_out);
// What the caller of interp_run_sequential does with a control transfer the run made
// (cpu->pc holds its target), given `ran`, the instructions run since the run began or
// last went on (the transfer included), and the transfer's word. Decline: nothing done;
// the run returns the transfer as its last instruction. GoOn: the caller's bookkeeping
// for the transfer is done and the run may go on at cpu->pc with *budget instructions
// left. End: the bookkeeping is done and the caller's loop ends.
enum InterpTransfer { kInterpTransferDecline, kInterpTransferGoOn, kInterpTransferEnd };
typedef InterpTransfer (*InterpTransferFn)(void *ctx, CPUState *cpu, uint64_t ran, uint32_t word, uint64_t *budget);
// interp_run_sequential's answer when the transfer callback did the bookkeeping of the
// run's last instruction (the run ended, or went on somewhere it cannot follow).
enum { kInterpRunHandled = 2 };
// The transfer callback's licence, granted with each GoOn: a later taken transfer that a
// block of the engine ran whole (slot included) goes on in the run without the callback
// when its target is one of `owned` (targets the callback's owner cascade left to the
// interpreter, kept while the code generation is still `gen`), the run called nothing
// since the callback, and the transfer is quiet: no bail, no interrupt gate, hook or
// native candidate, no debugger poll or guard due (*count + ran below `guard` - 1024 and
// not a multiple of 4096), no interrupt check made at this cycle (`checked_cycle`), and
// the interrupt check there takes its quiet path short of the device deadline. The run
// then does the callback's bookkeeping itself: *count += ran, one more interpreted
// instruction, the pump mark (*pump_mark) at the new total.
struct InterpChain {
  // By word address, direct-mapped: enough places that a loop's few targets (its head,
  // both sides of a branch in it, the loop around it) rarely share one.
  uint32_t owned[64];  // 0: none
  uint32_t gen;
  // The place of `target` among the owned.
  uint32_t &owned_at(uint32_t target) { return owned[(target >> 2) & 63]; }
  uint32_t owned_at(uint32_t target) const { return owned[(target >> 2) & 63]; }
  uint64_t checked_cycle;
  uint64_t *count, guard;
  uint64_t *pump_mark;
};
// Runs sequential instructions from *pc while each completes (result 0), stays in the
// page it started in, is no MTC0 to SR, does not reach `stop` and fewer than `budget`
// ran; a control transfer goes to `on_transfer` (when given), and the run goes on at its
// target when that answers so and the target lies in the same page (or, under the
// callback's `chain` licence, without asking it). *pc, *word and
// *next_pc_out describe the last instruction, whose result is returned; *count is the
// number run since the run began or last went on. All but the last are counted in
// g_dirty_ram_insns_run.
int interp_run_sequential(CPUState *cpu, uint32_t *pc, uint32_t stop, uint64_t budget, uint32_t *word,
                          uint32_t *next_pc_out, uint64_t *count, InterpTransferFn on_transfer, void *ctx,
                          InterpChain *chain = nullptr);
// Runs the delay slot at `slot_pc` (a control transfer there is unsupported and not run).
// 1 when the slot instruction raised an exception (cpu->pc holds the vector).
int exec_delay_slot(CPUState *cpu, uint32_t slot_pc);

// The instruction word at `addr` as the bus's peek reads it (RAM, scratchpad, ROM); 0
// for anything else.
uint32_t fetch_word(uint32_t addr);
// The same for execution, where a word in the device registers is read through the bus
// (the read's effects included): 0 (with the address reported as unsupported
// "instruction fetch") when the address holds no fetchable code (the scratchpad holds none).
int interp_fetch(uint32_t addr, uint32_t *word);
// An instruction fetch at `addr` that the console answers with a bus error (the
// scratchpad, the interrupt controller's and the MDEC's registers): raises it (EPC =
// addr, cpu->pc = the vector) and answers 1; else 0.
int interp_fetch_fault(CPUState *cpu, uint32_t addr);

// The kernel-area load delay: flush writes a pending value now; discard forgets it;
// save/restore copy {register, value, age, armed} (null records are ignored).
void dirty_ram_ld_delay_flush(CPUState *cpu);
void dirty_ram_ld_delay_discard();
void dirty_ram_ld_delay_save(uint32_t record[4]);
void dirty_ram_ld_delay_restore(const uint32_t record[4]);
int dirty_ram_ld_delay_pending();

// Registers an instruction as touching (for the cycle step): bit r per register, r0 excluded.
uint32_t psx_cyc_dep_res_mask(uint32_t word);
