// The guest memory bus: decodes every guest load and store through the memory map.
#include "runtime/core/memory.h"

#include <cstring>

static uint8_t s_ram[8u << 20];
uint32_t g_psx_ram_size = 2u << 20;
uint32_t g_psx_ram_mask = (2u << 20) - 1;
uint32_t g_debug_current_func_addr = 0;
uint32_t g_debug_last_store_pc = 0;
uint64_t g_io_openbus_reads = 0;
uint64_t g_io_openbus_writes = 0;
static uint32_t *s_sr = nullptr;

static bool in_ram(uint32_t address) { return (address & 0x1FFFFFFF) < 0x800000; }
static uint32_t ram_off(uint32_t address) { return address & 0x1FFFFFFF & g_psx_ram_mask; }

uint32_t psx_read_word(uint32_t a) {
  if (!in_ram(a)) return 0;
  uint32_t v;
  std::memcpy(&v, s_ram + (ram_off(a) & ~3u), 4);
  return v;
}
void psx_write_word(uint32_t a, uint32_t v) {
  if (in_ram(a)) std::memcpy(s_ram + (ram_off(a) & ~3u), &v, 4);
}
uint32_t psx_read_half(uint32_t a) {
  if (!in_ram(a)) return 0;
  uint16_t v;
  std::memcpy(&v, s_ram + (ram_off(a) & ~1u), 2);
  return v;
}
void psx_write_half(uint32_t a, uint32_t v) {
  uint16_t h = (uint16_t)v;
  if (in_ram(a)) std::memcpy(s_ram + (ram_off(a) & ~1u), &h, 2);
}
uint32_t psx_read_byte(uint32_t a) { return in_ram(a) ? s_ram[ram_off(a)] : 0; }
void psx_write_byte(uint32_t a, uint32_t v) {
  if (in_ram(a)) s_ram[ram_off(a)] = (uint8_t)v;
}

uint8_t *memory_get_ram_ptr() { return s_ram; }
uint32_t memory_get_sr() { return s_sr ? *s_sr : 0; }
void memory_set_sr_ptr(uint32_t *sr) { s_sr = sr; }

uint32_t psx_mod_gpu_dma_resolve_address(uint32_t address) { return address & g_psx_ram_mask & 0x7FFFFC; }
// No mod arena exists yet, so a packet key is the word's RAM address.
uint32_t psx_gpu_packet_key(uint32_t address) { return psx_mod_gpu_dma_resolve_address(address); }
