// The guest memory bus: RAM, scratchpad, BIOS ROM and the register window.
#pragma once
#include <cstdint>

extern uint32_t g_psx_ram_size;  // bytes of guest RAM (2 or 8 MiB)
extern uint32_t g_psx_ram_mask;  // mask applied to guest RAM addresses
extern uint32_t g_debug_current_func_addr;
extern uint32_t g_debug_last_store_pc;
// Register accesses nobody decodes; devices count the addresses of their windows they do not decode.
extern uint64_t g_io_openbus_reads;
extern uint64_t g_io_openbus_writes;

uint32_t psx_read_word(uint32_t address);
void psx_write_word(uint32_t address, uint32_t value);
uint32_t psx_read_half(uint32_t address);
void psx_write_half(uint32_t address, uint32_t value);
uint32_t psx_read_byte(uint32_t address);
void psx_write_byte(uint32_t address, uint32_t value);

// Host address of guest RAM.
uint8_t *memory_get_ram_ptr();
// The guest CPU's status register.
uint32_t memory_get_sr();
void memory_set_sr_ptr(uint32_t *sr);

// Mods' GPU-DMA memory keeps its addresses; anything else is masked into RAM.
uint32_t psx_mod_gpu_dma_resolve_address(uint32_t address);
// The canonical key of a GPU packet word's guest address (its GPU-DMA arena or RAM address).
uint32_t psx_gpu_packet_key(uint32_t address);
