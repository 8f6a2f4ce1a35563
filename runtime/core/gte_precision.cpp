// Precision tracking as the GTE sees it: the precise hand-off of every projected vertex
// to precise geometry, NCLIP's precise culling, the geometry-correction switch and the
// timeline invalidation that drops every precise value. No replay sandbox, no
// geometry-correction cache and no frame-generation map are kept: their lookups answer
// "none", so precise geometry relies on data flow alone.
#include "runtime/core/gte_precision.h"

#include <cstdlib>

#include "runtime/core/hooks.h"

static bool s_geometry_correction = false;

bool gte_replay_sandbox_open() { return false; }

void gte_precision_timeline_invalidate() {
  gte_nclip_invalidate();
  if (g_psx_geometry_hooks.pgxp_invalidate_all) g_psx_geometry_hooks.pgxp_invalidate_all();
}

void gte_precision_store_word(uint32_t address, uint32_t reg) {
  if (reg >= 12 && reg <= 15 && g_pgxp_active && g_psx_geometry_hooks.pgxp_store_gte_reg && !gte_replay_sandbox_open())
    g_psx_geometry_hooks.pgxp_store_gte_reg(address, reg);
}

static int32_t clamp_screen(int64_t v) {
  return (int32_t)(v < -0x10000000 ? -0x10000000 : v > 0x0FFFFFFF ? 0x0FFFFFFF : v);
}

void gte_precision_rtp_vertex(const GteRtpVertex &v) {
  if (!g_pgxp_active || !g_psx_geometry_hooks.pgxp_gte_push_sxy) return;
  int32_t px = clamp_screen(v.x), py = clamp_screen(v.y);
  if (!v.override_active && g_psx_geometry_hooks.pgxp_project_precise) {
    int32_t x = 0, y = 0;
    if (g_psx_geometry_hooks.pgxp_project_precise(&v, &x, &y)) px = x, py = y;
  }
  g_psx_geometry_hooks.pgxp_gte_push_sxy(px, py, (uint16_t)v.sz3, v.sxy2);
}

int32_t gte_precision_nclip(const PSXVarn::GTE::GTEState &s, int32_t native) {
  const PsxGeometryHooks &h = g_psx_geometry_hooks;
  if (!s_geometry_correction || !g_pgxp_active || !h.pgxp_gte_nclip_precise) return native;
  int64_t v = 0;
  if (!h.pgxp_gte_nclip_precise(s.SXY[0], s.SXY[1], s.SXY[2], &v) || v == 0) return native;
  if ((v < 0) == (native < 0) && native != 0) return native;
  const int culling = h.pgxp_culling && h.pgxp_culling();
  if (h.pgxp_note_nclip) h.pgxp_note_nclip(1, culling);
  if (!culling) return native;
  const uint64_t mag = (uint64_t)(v < 0 ? -v : v);
  uint64_t m = (mag + 0x80000000ull) >> 32;
  if (m < 1) m = 1;
  if (m > 0x7FFFFFFF) m = 0x7FFFFFFF;
  return v < 0 ? -(int32_t)m : (int32_t)m;
}

void gte_precision_rtp_sources(const CPUState *, const PSXVarn::GTE::GTEState &, uint32_t) {}

int gte_geometry_correction_enabled() { return s_geometry_correction ? 1 : 0; }

void gte_geometry_correction_set(int on) {
  s_geometry_correction = on != 0;
  gte_precision_timeline_invalidate();
}

int gte_precision_load_word(uint32_t address, uint32_t word, int32_t *x, int32_t *y, uint16_t *z) {
  if (!g_psx_geometry_hooks.pgxp_load_precise_word) return 0;
  int32_t px = 0, py = 0;
  uint16_t pz = 0;
  if (!g_psx_geometry_hooks.pgxp_load_precise_word(address, word, &px, &py, &pz)) return 0;
  if (x) *x = px;
  if (y) *y = py;
  if (z) *z = pz;
  return 1;
}

int gte_fg_source_enabled() { return 0; }

void gte_fg_source_set(int on) { (void)on; }

int gte_fg_source_lookup(uint32_t sxy, GteFgSource out[2]) {
  (void)sxy;
  (void)out;
  return 0;
}
