// Guest traps beyond the services generated code calls (those are in psx_cpu.h).
#pragma once
#include <cstdint>

// Bail ledger: a guest call that came back to `wild_pc` / `guest_sp` instead of the
// site's return address `site_ra` / `site_sp`.
void psx_bail_record(uint32_t site_ra, uint32_t site_sp, uint32_t wild_pc, uint32_t guest_sp);
