// Render-pass transactions: owns their statistics. See render_pass.h.
#include "runtime/render_passes/render_pass.h"

#include "runtime/support/switches.h"

static RenderPassStats s_stats = {};

void render_pass_get_stats(RenderPassStats *out) {
  if (out) *out = s_stats;
}

int render_pass_verification_enabled() {
  static const int on = psx_switch_on(PSX_SW_RENDER_PASS_VERIFY) ? 1 : 0;
  return on;
}
