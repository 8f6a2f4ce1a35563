// Precision tracking as the GTE sees it, in its neutral form: no replay sandbox, no
// geometry-correction cache, no frame-generation map, no precise NCLIP sign. The
// timeline invalidation still reaches precise geometry so that it drops its values.
#include "runtime/core/gte_precision.h"
#include "runtime/core/hooks.h"

bool gte_replay_sandbox_open() { return false; }

void gte_precision_timeline_invalidate() {
  if (g_psx_geometry_hooks.pgxp_invalidate_all) g_psx_geometry_hooks.pgxp_invalidate_all();
}

void gte_precision_store_word(uint32_t address, uint32_t reg) {
  if (reg >= 12 && reg <= 15 && g_psx_geometry_hooks.pgxp_store_gte_reg && !gte_replay_sandbox_open())
    g_psx_geometry_hooks.pgxp_store_gte_reg(address, reg);
}

void gte_precision_rtp_vertex(const GteRtpVertex &) {}

int32_t gte_precision_nclip(const PSXVarn::GTE::GTEState &, int32_t native) { return native; }

void gte_precision_rtp_sources(const CPUState *, const PSXVarn::GTE::GTEState &, uint32_t) {}

int gte_geometry_correction_enabled() { return 0; }

int gte_precision_load_word(uint32_t address, uint32_t word, int32_t *x, int32_t *y, uint16_t *z) {
  (void)address;
  (void)word;
  (void)x;
  (void)y;
  (void)z;
  return 0;
}

int gte_fg_source_enabled() { return 0; }

void gte_fg_source_set(int on) { (void)on; }

int gte_fg_source_lookup(uint32_t sxy, GteFgSource out[2]) {
  (void)sxy;
  (void)out;
  return 0;
}
