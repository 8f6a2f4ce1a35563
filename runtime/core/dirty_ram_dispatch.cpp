// Dirty-RAM dispatch: the path for addresses that translated code cannot serve as they
// stand. The interpreter behind it is not built yet, so it offers the address only to
// its faster owners (a translated game function whose code is current, a statically
// translated overlay variant whose bytes are in RAM) and otherwise serves nothing.
#include "runtime/core/dirty_ram_dispatch.h"

#include "runtime/core/dispatch.h"

uint32_t g_dirty_safe_resume_pc = 0;
int g_cosim_dirty_pump_site = 0;
int g_dirty_interp_active = 0;

int dirty_ram_dispatch(CPUState *cpu, uint32_t address, uint32_t stop) {
  (void)stop;
  if (psx_game_text_native_ok(address) && psx_dispatch_game_compiled(cpu, address)) return 1;
  return psx_overlay_dispatch(cpu, address);
}
