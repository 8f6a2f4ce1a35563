// Debug steering of native overlay dispatch: the dispatch probe, the native-run ring and
// the fingerprint log (what the overlay debug commands arm and read, and what the loader's
// dispatch feeds).
#pragma once
#include <cstdint>
#include <cstdio>

#include "psx_cpu.h"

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
// The CRC-32 of general registers 1-31, HI and LO, as the log's records carry them.
uint32_t overlay_regs_crc(const CPUState *cpu);

// ---- the loader's side ----
bool overlay_steer_probe_armed(uint32_t pc);
void overlay_steer_probe_found(uint32_t chosen, int ci, int nranges, int in_range);
// Probe outcome: 1 invalid, 2 ran natively, 3 device touch, 4 block list, 5 diff-gated.
void overlay_steer_probe_outcome(int matched, int outcome);
void overlay_steer_would_run();
// A native run starting (its sequence number) and returning.
uint64_t overlay_steer_ring_begin(uint32_t entry, uint32_t crc);
void overlay_steer_ring_returned(uint64_t seq);
void overlay_steer_reset();
