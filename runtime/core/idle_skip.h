// Idle skip: recognises guest loops that only wait for a device event, from the guest
// state at each pass through the same interrupt check point, and advances guest time
// over whole iterations up to the next event that could raise an enabled interrupt.
#pragma once
#include <cstdint>

#include "psx_cpu.h"

// The detector's state, one record; only idle_skip.cpp writes it.
struct PsxIdleSkip {
  // -1 until read from "PSX_IDLE_SKIP" / "PSX_IDLE_SKIP_EXT" (on when they start with
  // '1'); the program entry sets them from the configuration unless the variables are set.
  int enabled = -1;
  int ext = -1;  // loops counting a memory word down (audited sites only)
  // -1 until read from "PSX_WAIT_LOOPS": with idle skip off, the detector still runs a
  // recognised wait as whole iterations, but never past the next device event of any
  // kind, so guest time and what the guest sees are the same as running it; those runs
  // are counted apart.
  int wait_loops = -1;
  uint32_t last_pc = 0, last_quantum = 0;
  uint64_t skip_count = 0, skip_cycles = 0;
  uint64_t wait_count = 0, wait_cycles = 0;
};
extern PsxIdleSkip g_idle_skip;

// 0 while the self-check runs; otherwise the switch.
int psx_idle_skip_is_enabled();
// Whether the detector runs: idle skip on, or its exact form for waits (0 while the
// self-check runs).
int psx_idle_detector_on();
// Whether the detector sees the checks that reach the full check: idle skip on, or its
// exact form while armed.
int psx_idle_detector_wants_checks();
// Whether it closes the inline quiet path too, so that it sees every check: while armed.
int psx_idle_detector_closes_quiet_path();
// Both answers at once, as the full check asks them at every pass.
enum : uint32_t { PSX_IDLE_WANTS_CHECKS = 1, PSX_IDLE_CLOSES_QUIET_PATH = 2 };
uint32_t psx_idle_detector_gates();
// A device event came due or a register was polled: the detector looks at every check
// again, until its looks find no loop to run whole (code that is not waiting then keeps
// the quiet path).
void psx_idle_wait_arm();
// The two switches as start-up, the debug server or the self-check decide them.
void psx_idle_skip_set_enabled(int enabled);
void psx_idle_skip_set_ext(int ext);
// The switch and what the detector skipped: loops, guest cycles, the last loop's check
// address and the quantum it advanced by.
struct PsxIdleSkipStats {
  int enabled;
  uint64_t count, cycles;
  uint32_t last_pc, last_quantum;
  uint64_t waits_run_whole, wait_cycles;  // waits run whole, and the cycles they took
};
PsxIdleSkipStats psx_idle_skip_stats();
// The detector, at an interrupt check for guest address `pc`; it may advance guest time.
void psx_idle_note_check(CPUState *cpu, uint32_t pc);
// What the detector makes of a quiet check at guest address `pc` (`cpu` as it stands there),
// made outside a handler
// with nothing pending and the safe-point polls not due, before the full check would call
// psx_idle_note_check: it must look (the full check runs), or it passed the check over
// (the caller counts it as the quiet path does), or its look would only have started the
// watch afresh at `pc` and that is done (the caller counts the check as the full check's
// nothing-pending path does).
enum PsxIdleQuietAnswer : int { PSX_IDLE_LOOK = 0, PSX_IDLE_PASSED = 1, PSX_IDLE_REWATCHED = 2 };
PsxIdleQuietAnswer psx_idle_skip_quiet_check(const CPUState *cpu, uint32_t pc);
// Forgets the watched loop (after a state restore).
void psx_idle_skip_reset_watch();

// The detector in a save state: whether it is armed and what it watches decide where the
// run skips next, so a loaded state goes on as the run it was saved from. The image's
// size, writer, whole-image check (why it cannot be applied, or null) and restore, made
// once the machine is otherwise restored (null: an image without it, nothing watched or
// armed).
uint32_t psx_idle_snapshot_bytes();
void psx_idle_snapshot_write(uint8_t *buffer);
const char *psx_idle_snapshot_problem(const uint8_t *data, uint32_t size);
void psx_idle_snapshot_restore(const uint8_t *data, uint32_t size);
// After a restore from an image with the detector: the guest resumes now at `pc` by
// making the check the image was saved in again, which changes nothing the detector holds.
void psx_idle_expect_resume(uint32_t pc);

// Applies a skipped loop's stores (the program entry installs psx_host_write_word).
void psx_idle_skip_set_host_writer(void (*writer)(uint32_t address, uint32_t value));
// The bus's store tracker: its switch, last store address and value (null: private
// dummies, no tracking).
void psx_idle_skip_set_store_tracker(void (*track)(int on), uint32_t *address, uint32_t *value);
// Audited store-counter sites (at most 16 kept; null or a negative count: none).
void psx_idle_skip_set_store_counter_sites(const uint32_t *sites, int count);

// Cycles to the next event that could raise an enabled interrupt (at least 1).
uint32_t idle_skip_cycles_to_next_event();
