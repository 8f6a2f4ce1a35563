// BIOS high-level emulation on top of the translated BIOS: the event functions of the
// B0h call table as host code (the kernel-call tier) and the skip of the shell's start-up
// intro (boot skip), each available only when the active image names its anchor; the
// dispatcher's hook and the ring of offered BIOS calls.
#pragma once
#include <cstdint>

#include "psx_cpu.h"

typedef int (*PsxBiosHleHook)(CPUState *cpu, uint32_t phys);
// Set while a tier of BIOS emulation is on; non-zero from it means the service ran and
// execution continues at r31.
// The dispatcher and the BIOS module's slot read the hook by address.
PsxBiosHleHook *psx_bios_hle_hook_slot();
// Besides the call vectors (A0h, B0h, C0h), the one physical address the hook can serve:
// the shell's entry while it is still to be skipped, else ~0. The dispatcher offers
// bios_hle_dispatch nothing else (another hook set in the slot, every address); read by
// address.
const uint32_t *psx_bios_hle_watch_slot();

// The decision's input and result (u32 flags in this order).
struct BiosHlePlanInput {
  uint32_t call_requested;      // kernel-call tier requested
  uint32_t keep_intro;          // keep the real intro
  uint32_t boot_skip_requested;
  uint32_t has_deliver_event_anchor;
  uint32_t has_shell_anchor;
  uint32_t allowed;
};
struct BiosHlePlan {
  uint32_t call_on;
  uint32_t boot_skip_on;
  uint32_t call_unavailable;
  uint32_t boot_skip_unavailable;
};
void psx_bios_hle_plan(BiosHlePlan *plan, const BiosHlePlanInput *input);
// Turns the tiers on or off for the active image (a tier whose anchor the image lacks
// stays off) and lets the shell be skipped once more.
void psx_bios_hle_configure(int call, int boot_skip);
// The hook: 1 when the call at physical address `phys` was served.
int bios_hle_dispatch(CPUState *cpu, uint32_t phys);

int psx_bios_hle_enabled();
int psx_bios_hle_boot_skip_enabled();
// Boot skip is on and the game has not started yet.
int psx_bios_hle_boot_turbo_active();
// "HLE (LLE fallback)" with the kernel-call tier on, else "LLE (varniled BIOS)".
const char *psx_bios_hle_backend_name();

// How an offered call was served.
enum : uint8_t { PSX_HLE_LEFT_TO_BIOS = 0, PSX_HLE_EMULATED = 1, PSX_HLE_SHELL_SKIPPED = 2 };
struct PsxHleRecord {
  uint64_t seq;
  uint64_t first_cycle, last_cycle;
  uint32_t vector;    // 0xA0, 0xB0, 0xC0 or the shell anchor
  uint32_t function;  // t1
  uint32_t a0, a1, a2, a3, ra;
  uint32_t result;
  uint32_t repeats;
  uint32_t tcb;  // the current thread
  uint8_t how;
  uint8_t in_handler;
};
#define PSX_HLE_RING_SIZE 16384u
// Appends a record, or counts a repeat of one of the newest eight.
void bios_hle_record(uint32_t vector, uint32_t function, CPUState *cpu, uint32_t result, uint8_t how);
uint64_t bios_hle_ring_seq();
// The record with that sequence while it is still held; null otherwise.
const PsxHleRecord *bios_hle_ring_entry(uint64_t seq);
