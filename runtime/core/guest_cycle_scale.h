// Guest cycle scale: the divisor that makes the guest CPU faster than the console
// relative to the devices, its mod gate and guest-RAM predicates, and its snapshot.
#pragma once
#include <cstdint>

extern uint32_t g_psx_gcs_recip_q16;  // reciprocal of the divisor in force, 16.16; 0x10000 = 1
extern uint32_t g_psx_gcs_frac;       // fraction carried between scaled charges (16 bits)

// The 12-byte snapshot record, three u32 in this order.
struct PsxGcsSnapshot {
  uint32_t frac;
  uint32_t gate_open;
  uint32_t ram_gate_open;
};

// 0 counts as 1; above 64 is 64.
void psx_guest_cycle_scale_set(uint32_t divisor);
void psx_guest_cycle_scale_set_gated(int gated);
// The batch profile on or off (start-up's word).
void guest_cycle_scale_set_batch(int batch);
int guest_cycle_scale_batch();
void psx_guest_cycle_scale_gate_open(int open);
// The mod interface's gate: refused, changing nothing, while a mod's host output scope is
// open (the scope's value is returned); 0 when applied.
int psx_mod_set_guest_cycle_scale_gate(int open);
// The predicate reader (main installs guest_cycle_scale_gate_read_ram).
void psx_guest_cycle_scale_set_ram_reader(uint32_t (*reader)(uint32_t address, uint32_t width));
// 1 when added; 0 for a ninth predicate, a width other than 1, 2 or 4, or an address
// that is not an aligned main-RAM address.
int psx_guest_cycle_scale_ram_gate_add(uint32_t address, uint32_t width, uint32_t mask, uint32_t value);
void psx_guest_cycle_scale_ram_gate_clear();
// Evaluates the predicates (every VBlank).
void psx_guest_cycle_scale_vblank();
uint32_t psx_guest_cycle_scale();
uint32_t psx_mod_guest_cycle_scale();
uint32_t psx_guest_cycle_scale_config();
void psx_guest_cycle_scale_snapshot(PsxGcsSnapshot *out);
// Returns the reciprocal in force afterwards.
uint32_t psx_guest_cycle_scale_restore(const PsxGcsSnapshot *in);
// Little-endian read of `width` bytes of guest RAM (0 without RAM or for width 0).
uint32_t guest_cycle_scale_gate_read_ram(uint32_t address, uint32_t width);
