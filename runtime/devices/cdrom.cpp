// CD-ROM controller (not modelled yet: an empty drive that never interrupts).
#include "runtime/devices/cdrom.h"

#include <cstring>

uint32_t cdrom_read(uint32_t address) {
  (void)address;
  return 0;
}
void cdrom_write(uint32_t address, uint32_t value) {
  (void)address;
  (void)value;
}
void cdrom_advance(uint32_t cycles) { (void)cycles; }
uint32_t cdrom_cycles_to_irq(uint32_t imask) {
  (void)imask;
  return 0xFFFFFFFF;
}
int cdrom_load_in_progress() { return 0; }
int cdrom_notify_game_started() { return 1; }
int cdrom_dma_ready() { return 0; }
uint32_t cdrom_dma_read() { return 0; }
uint32_t cdrom_dma_sector_word_count() { return 512; }
int32_t cdrom_get_setloc_lba() { return -1; }
void cdrom_debug_snapshot(CdromDebugSnapshot *out) {
  if (out) std::memset(out, 0, sizeof *out);
}
