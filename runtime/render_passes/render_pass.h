// Render-pass transactions: the statistics they keep and whether each pass is verified.
// No pass runs in this build yet (mods cannot ask for one), so the counters stay at 0
// until the transactions land here; readers already take them from this module.
#pragma once

#include <cstdint>

struct RenderPassStats {
  uint64_t passes;           // in-between and stereo passes kept
  uint64_t aborted;          // passes rolled back by a fault
  uint64_t verify_checks;    // passes whose restored state was verified
  uint64_t verify_mismatch;  // verified passes that did not restore the state they began from
};

// Copies the statistics; null is ignored.
void render_pass_get_stats(RenderPassStats *out);
// Whether PSX_RENDER_PASS_VERIFY is on (read once).
int render_pass_verification_enabled();
