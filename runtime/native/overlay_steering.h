// Debug steering of native overlay dispatch: the native block list, interrupt suppression
// for native code, the dispatch probe and the native-run ring (what the overlay debug
// commands set and read, and what the loader's dispatch consults).
#pragma once
#include <cstdint>
#include <cstdio>

#include "psx_cpu.h"

// Block list: up to 64 physical addresses that must not run natively.
int overlay_loader_native_block_add(uint32_t address);  // new count, -1 when full
void overlay_loader_native_block_clear();
uint64_t overlay_loader_native_block_hits();
int overlay_loader_native_block_list(uint32_t *out, int max);  // count held

// Interrupt suppression for checks made from native code: rate 0 skips every check, n lets
// every n-th through; setting it zeroes the call counter and the suppressed count.
void overlay_loader_set_irq_suppress(int on, int rate);
void overlay_loader_get_irq_suppress(int *on, int *rate, uint64_t *suppressed);

// Dispatch probe on one physical address (0: none); setting it resets the outcome.
void overlay_loader_cps_probe_set(uint32_t address);
void overlay_loader_cps_probe_get(uint32_t *pc, uint64_t *count, uint32_t *chosen, int *ci, int *nranges,
                                  int *matched, int *outcome, int *in_range);

// The native-dispatch ring as JSON text; returns its length.
int overlay_loader_dump_native_ring(char *buf, int size);

// Fingerprint log: registers before and after each candidate dispatch, the newest 65,536
// kept. On when PSX_OVERLAY_FP_LOG is set (read at first use) or a test sets it.
struct OverlayRegs {
  uint32_t r[34];  // general registers, HI, LO
};
bool overlay_fp_enabled();
void overlay_fp_set_enabled(int on);
void overlay_regs_snap(OverlayRegs *snapshot, const CPUState *cpu);
// Appends a record (the snapshot in, the processor's registers out); the output CRC.
uint32_t overlay_fp_log(uint32_t address, const OverlayRegs *snapshot, const CPUState *cpu, int native);
// Writes the log as a JSON array, oldest first, to `out` (the caller closes it): records
// written, -1 when the writes fail.
int overlay_loader_write_fp_file(FILE *out);

// ---- the loader's side ----
// True (and counted) when the candidate's entry or the pc is blocked.
bool overlay_steer_blocked(uint32_t entry, uint32_t pc);
// True when an interrupt check from native code is to be skipped (counted).
bool overlay_steer_irq_skip();
bool overlay_steer_probe_armed(uint32_t pc);
void overlay_steer_probe_found(uint32_t chosen, int ci, int nranges, int in_range);
// Probe outcome: 1 invalid, 2 ran natively, 3 device touch, 4 block list, 5 diff-gated.
void overlay_steer_probe_outcome(int matched, int outcome);
void overlay_steer_would_run();
// A native run starting (its sequence number) and returning.
uint64_t overlay_steer_ring_begin(uint32_t entry, uint32_t crc);
void overlay_steer_ring_returned(uint64_t seq);
void overlay_steer_reset();
