// NCLIP's precise sign: the winding of the three screen points from their sub-pixel
// positions, kept for the last and the previous NCLIP so that the widescreen layer's
// branch sites (and native modules) can decide with it where the native coordinates were
// saturated at the screen-coordinate limit; with the per-function and per-site
// statistics the debug server reads. Owns that state. Emulation thread only.
#include <cstring>

#include "runtime/core/gte_precision.h"
#include "runtime/core/gte_projection.h"
#include "runtime/core/hooks.h"
#include "runtime/core/machine.h"
#include "runtime/core/memory.h"

// The installed hook records, read on hot paths: the references are fetched once.
static const PsxGeometryHooks &s_geometry_hooks = psx_hooks_geometry();

namespace {

struct NclipRecord {
  bool valid;
  int32_t native;
  int8_t sign;
  bool saturated;  // horizontally, with every vertex consistent
  uint32_t generation;  // the precision timeline's when it was made
};

constexpr int kEntries = 256;

struct NclipState {
  NclipRecord last{}, previous{};
  bool exact = true;
  uint64_t hits = 0, fallbacks = 0, disagreements = 0;
  GteNclipStat funcs[kEntries]{}, sites[kEntries]{};
  uint32_t funcs_dropped = 0, sites_dropped = 0;
};
NclipState s_nclip;

int8_t sign_of(int64_t v) { return (int8_t)((v > 0) - (v < 0)); }

// The entry of `key` (claimed when free); null when the table is full.
GteNclipStat *entry(GteNclipStat *table, uint32_t key, uint32_t *dropped) {
  const uint32_t slot = (key * 0x9E3779B1u) >> 24;
  for (uint32_t i = 0; i < kEntries; i++) {
    GteNclipStat &e = table[(slot + i) % kEntries];
    if (e.key == key) return &e;
    if (e.key == 0) {
      e.key = key;
      return &e;
    }
  }
  (*dropped)++;
  return nullptr;
}

// Vertex k as precise geometry holds it agrees with the native word (or the native x was
// clamped at the limit); *saturated tells which.
bool consistent(uint32_t sxy, uint16_t sz, uint32_t half_h, int32_t x, int32_t y, bool *saturated) {
  const int32_t sx = (int16_t)sxy, sy = (int16_t)(sxy >> 16);
  if (sz == 0 || sz < half_h || (y >> 16) != sy || (x >> 16) < -4095 || (x >> 16) > 4095) return false;
  *saturated = (sx == 1023 && x >= 1024 * 65536) || (sx == -1024 && x < -1024 * 65536);
  return *saturated || (x >> 16) == sx;
}

}  // namespace

void gte_nclip_note(const PSXVarn::GTE::GTEState &s, int32_t mac0) {
  NclipState &n = s_nclip;
  n.previous = n.last;
  const bool quiet = gte_precision_quiet();
  if (quiet) n.previous.valid = false;
  n.last = NclipRecord{false, mac0, 0, false, 0};
  const PsxGeometryHooks &h = s_geometry_hooks;
  if (!h.ws_precise_nclip || !h.ws_precise_nclip() || quiet) return;
  int64_t x[3], y[3];
  bool all = h.pgxp_get_gte_sxy_checked != nullptr, consistent_all = true, any_saturated = false;
  const uint32_t half_h = gte_effective_h(s.H) >> 1;
  for (int k = 0; k < 3 && all; k++) {
    int32_t xk = 0, yk = 0;
    all = h.pgxp_get_gte_sxy_checked(k, s.SXY[k], 1, &xk, &yk) != 0;
    x[k] = xk, y[k] = yk;
    bool saturated = false;
    if (all && !consistent(s.SXY[k], s.SZ[k + 1], half_h, xk, yk, &saturated)) consistent_all = false;
    any_saturated = any_saturated || saturated;
  }
  if (!all) {
    n.fallbacks++;
    return;
  }
  n.hits++;
  const int64_t w = (y[1] - y[0]) * (x[0] - x[2]) + (y[2] - y[0]) * (x[1] - x[0]);
  n.last.valid = true;
  n.last.sign = sign_of(w);
  n.last.generation = gte_precision_generation();
  n.last.saturated = consistent_all && any_saturated;
  const bool disagree = (mac0 >= 0 && w < 0) || (mac0 <= 0 && w > 0);
  n.disagreements += disagree;
  const uint32_t key = g_debug_last_store_pc ? g_debug_last_store_pc : 1;
  if (GteNclipStat *e = entry(n.funcs, key, &n.funcs_dropped)) {
    e->count++;
    e->disagreements += disagree;
    bool edge = false;
    for (int k = 0; k < 3; k++) {
      const int32_t sx = (int16_t)s.SXY[k], sy = (int16_t)(s.SXY[k] >> 16);
      edge = edge || sx == -1024 || sx == 1023 || sy == -1024 || sy == 1023;
    }
    e->third += edge;
    e->last_frame = psx_machine_frame();
  }
}

void gte_nclip_invalidate() { s_nclip.last.valid = s_nclip.previous.valid = false; }

void gte_nclip_exact_set_enabled(int on) { s_nclip.exact = on != 0; }
int gte_nclip_exact_enabled() { return s_nclip.exact; }

int32_t gte_nclip_exact_sign(int32_t native, uint32_t site) {
  NclipState &n = s_nclip;
  const bool applies = n.exact && n.last.valid && native == n.last.native;
  const int32_t result = applies ? n.last.sign : sign_of(native);
  if (gte_precision_quiet()) return result;
  if (GteNclipStat *e = entry(n.sites, site, &n.sites_dropped)) {
    e->count++;
    e->third += !applies;
    e->disagreements += applies && result != sign_of(native);
    e->last_frame = psx_machine_frame();
  }
  return result;
}

static int wide_sign(const NclipRecord &r, int32_t native, int32_t *sign) {
  if (!r.valid || !r.saturated || r.native != native || r.generation != gte_precision_generation() ||
      gte_precision_quiet())
    return 0;
  if (sign) *sign = r.sign;
  return 1;
}
int gte_nclip_native_wide_sign(int32_t native, int32_t *sign) { return wide_sign(s_nclip.last, native, sign); }
int gte_nclip_native_wide_previous_sign(int32_t native, int32_t *sign) {
  return wide_sign(s_nclip.previous, native, sign);
}

void gte_nclip_precise_stats(uint64_t *hits, uint64_t *fallbacks, uint64_t *disagreements) {
  if (hits) *hits = s_nclip.hits;
  if (fallbacks) *fallbacks = s_nclip.fallbacks;
  if (disagreements) *disagreements = s_nclip.disagreements;
}

static int copy_used(const GteNclipStat *table, GteNclipStat *out, int capacity) {
  int n = 0;
  for (int i = 0; i < kEntries && n < capacity; i++)
    if (table[i].key) out[n++] = table[i];
  return n;
}
int gte_nclip_func_stats(GteNclipStat *out, int capacity) { return out ? copy_used(s_nclip.funcs, out, capacity) : 0; }
int gte_nclip_site_stats(GteNclipStat *out, int capacity) { return out ? copy_used(s_nclip.sites, out, capacity) : 0; }

void gte_nclip_stats_reset() {
  std::memset(s_nclip.funcs, 0, sizeof s_nclip.funcs);
  std::memset(s_nclip.sites, 0, sizeof s_nclip.sites);
  s_nclip.funcs_dropped = s_nclip.sites_dropped = 0;
}
