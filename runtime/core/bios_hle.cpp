// BIOS high-level emulation. Not built yet: neither tier can be turned on, so the
// dispatcher's hook stays unset and every BIOS service runs its translated code.
#include "runtime/core/bios_hle.h"

PsxBiosHleHook g_psx_bios_hle_hook = nullptr;

void psx_bios_hle_configure(int call, int boot_skip) {
  (void)call;
  (void)boot_skip;
  g_psx_bios_hle_hook = nullptr;
}
