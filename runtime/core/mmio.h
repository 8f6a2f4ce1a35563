// Register window routing: guest accesses to physical 0x1F801000-0x1F803FFF, routed
// through the device table to the device that owns each register, with the
// memory-control, RAM-size, I_STAT and I_MASK registers held here.
#pragma once
#include <cstdint>

// What the register window has counted since start-up.
struct MmioCounts {
  uint64_t accesses;        // every register access, read or write
  uint64_t loud;            // the accesses that were not a device's quiet poll
  uint64_t quiet_writes;    // quiet polls that were writes (guest stores all the same)
  uint64_t openbus_reads;   // accesses nobody decodes
  uint64_t openbus_writes;
  uint64_t vblank_acks;     // I_STAT writes that cleared a set VBlank bit
};
const MmioCounts &mmio_counts();
// The shadow watch: while it is non-zero every register access adds it to the hit count
// (how the native loader's shadow run sees a device touched).
void mmio_shadow_watch_set(uint64_t watch);
uint64_t mmio_shadow_watch();
uint64_t mmio_shadow_hits();
// An access inside a device's window that no register of it decodes.
void mmio_note_openbus(bool write);
// Puts the access count back to a render pass checkpoint's.
void mmio_restore_accesses(uint64_t accesses);

// Narrow reads define only their low 16 or 8 bits.
uint32_t mmio_read32(uint32_t address);
uint32_t mmio_read16(uint32_t address);
uint32_t mmio_read8(uint32_t address);
void mmio_write32(uint32_t address, uint32_t value);
void mmio_write16(uint32_t address, uint32_t value);
void mmio_write8(uint32_t address, uint32_t value);

// Where a GP0 word written now came from: the port's own address, or, while the
// SCPH-1001 routine that copies packets from RAM to the port runs (with a registered
// guest context), the packet it copies. The GPU tags each GP0 write with it.
uint32_t mmio_gp0_source();
// Merged write of I_MASK: the bits under `lane_mask` take `value`'s bits.
void mmio_write_mask_masked(uint32_t value, uint32_t lane_mask, uint32_t width);
// The register writer handed to render passes (width 2, 4, else 1 byte).
void render_pass_mmio_write(uint32_t address, uint32_t value, uint32_t width);
// Zeroes the registers held here (memory_init).
void mmio_reset_registers();

// One I_MASK write, for diagnostics.
struct PsxImaskTraceEntry {
  uint32_t old_mask, new_mask;
  uint32_t func;      // g_debug_current_func_addr
  uint32_t store_pc;  // g_debug_last_store_pc
  uint8_t width;
  uint8_t bit7_set, bit7_cleared, in_exception;
};
uint64_t mmio_imask_bit7_set_count();
uint64_t mmio_imask_bit7_clear_count();
// The 4,096-entry ring; its next index and the total count through the optional outputs.
const PsxImaskTraceEntry *mmio_imask_trace(uint32_t *next, uint64_t *total);
