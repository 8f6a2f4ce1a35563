// Kernel bless: verdicts on whether each translated BIOS kernel body may run from RAM (its
// RAM copy still equals the ROM outside the patch ranges).
#pragma once
#include <cstdint>

#include "psx_dispatch.h"

// Reads "PSX_KERNEL_BLESS" and "PSX_KERNEL_PATCH_RANGES" (code tracking's switch read
// does); verdicts start anew.
void psx_kernel_bless_read_switches();
// Kernel bless back to not configured (boot).
void psx_kernel_bless_reset_for_boot();
// A RAM store at physical `phys`: drops the verdicts of the bodies that contain it.
void psx_kernel_bless_note_store(uint32_t phys);
// DMA or host code rewrote a range: a touched kernel window drops every verdict.
void psx_kernel_bless_note_rewrite(uint32_t address, uint32_t length);
// May the translated kernel body entered at this RAM address run (its RAM copy still
// equals the ROM).
int psx_kernel_bless_dispatchable(uint32_t address);
// Bytes in the kernel window changed wholesale (state load): every verdict is dropped.
void psx_kernel_bless_note_range(uint32_t address, uint32_t length);
void psx_kernel_bless_resync_after_restore();
// 1 when the body [body_start, body_end) differs from the ROM outside the patch ranges.
int psx_kernel_patch_cmp(const PsxKernelPatchRange *ranges, uint32_t count, const uint8_t *ram, const uint8_t *rom,
                         uint32_t window_start, uint32_t rom_offset, uint32_t body_start, uint32_t body_end,
                         uint64_t *skips);
// Whether a patch range ends exactly at the address (given ranges / the active backend's).
int psx_kernel_patch_ends_at(const PsxKernelPatchRange *ranges, uint32_t count, uint32_t address);
int psx_kernel_patch_range_ends_at(uint32_t address);

struct PsxKernelBlessStats {
  uint32_t bodies, blessed, rejected;
  uint64_t native_hits, verifies, mismatches, invalidations;
  uint32_t patch_ranges;
  uint64_t patch_skips;
};
void psx_kernel_bless_stats(PsxKernelBlessStats *out);
