// Native overlay loader. Not built yet: no module is ever loaded, so no call unit or
// shadow run is ever active, no address is a candidate and nothing runs natively.
#include "runtime/native/overlay_loader.h"

int g_call_unit_depth = 0;

void overlay_loader_shadow_escape_fixup(uint64_t epoch) { (void)epoch; }

int overlay_loader_shadow_native_thread_switch_bail() { return 0; }

void overlay_loader_shadow_scheduler_escape_fixup() {}

int overlay_loader_is_candidate(uint32_t phys) {
  (void)phys;
  return 0;
}

int overlay_loader_dispatch(CPUState *cpu, uint32_t address) {
  (void)cpu;
  (void)address;
  return 0;
}

int overlay_loader_call_native(CPUState *cpu, uint32_t target) {
  (void)cpu;
  (void)target;
  return 0;
}

void overlay_loader_note_code_write() {}

void overlay_loader_active_write_check(uint32_t address, uint32_t width) {
  (void)address;
  (void)width;
}

void overlay_loader_resync_validation_after_restore() {}

int psx_overlay_resident_crc_at(uint32_t phys, uint32_t *crc) {
  (void)phys;
  if (crc) *crc = 0;
  return 0;
}
