// Precision tracking as the GTE sees it: the precision timeline and its speculative
// windows, the replay sandbox, the precise hand-off and projection record of every
// projected vertex, the geometry-correction cache (for each whole screen position the
// precise position of the vertex that last projected there) with its checkpoints,
// NCLIP's precise culling, and the frame-generation map (which model vertex, under which
// camera, each screen position of the last frames was projected from). Emulation thread
// only; nothing is locked.
#include "runtime/core/gte_precision.h"

#include <cstdlib>
#include <cstring>
#include <initializer_list>

#include "runtime/core/hooks.h"
#include "runtime/core/machine.h"

// The installed hook records, read on hot paths: the references are fetched once.
static const PsxGeometryHooks &s_geometry_hooks = psx_hooks_geometry();
static const PsxNativeHooks &s_native_hooks = psx_hooks_native();

namespace {

// ---- timeline, windows, sandbox ----

uint32_t s_geom_generation = 1;
int s_speculative_depth = 0;
bool s_speculative_timeline_invalidated = false;
bool s_gte_replay_sandbox = false;

// ---- the geometry-correction cache ----

struct GeomEntry {
  int32_t x, y;  // 16.16 screen position, OFX/OFY included (low 32 bits)
  uint32_t generation, ambiguous;
};
static_assert(sizeof(GeomEntry) == 16, "a cache entry is 16 bytes");
constexpr uint32_t kGeomSide = 2048;
constexpr size_t kGeomEntries = (size_t)kGeomSide * kGeomSide;  // 64 MiB

GeomEntry *s_geom_cache = nullptr;
bool s_geom_enabled = false;
uint32_t s_geom_lookups = 0, s_geom_hits = 0, s_geom_miss_unrec = 0, s_geom_miss_ambig = 0;

// Checkpoint: each entry changed since the outermost begin is logged once (the bit set)
// with its earlier 16 bytes, and put back in reverse order by the rollback.
struct GeomLog {
  GeomEntry *entry;
  GeomEntry old;
};
int s_gck_depth = 0;
uint8_t *s_gck_bits = nullptr;
GeomLog *s_gck_log = nullptr;
size_t s_gck_n = 0, s_gck_cap = 0;
uint32_t s_gck_generation = 0;
const GeomEntry *s_gck_cache = nullptr;
int s_gck_spec_depth = 0;
bool s_gck_spec_invalidated = false, s_gck_lossy = false;

// The entry of a whole screen position (x low half, y high half), or null outside
// -1024..1023 either way.
GeomEntry *geom_entry(uint32_t sxy) {
  const int32_t x = (int16_t)(sxy & 0xFFFF), y = (int16_t)(sxy >> 16);
  if (x < -1024 || x > 1023 || y < -1024 || y > 1023) return nullptr;
  return &s_geom_cache[(size_t)(y + 1024) * kGeomSide + (size_t)(x + 1024)];
}

// The generation moves on; on wrap-around the cache is cleared and it starts again at 1,
// so 0 never marks a live entry.
void advance_generation() {
  if (++s_geom_generation != 0) return;
  if (s_geom_cache) std::memset(s_geom_cache, 0, kGeomEntries * sizeof(GeomEntry));
  s_geom_generation = 1;
}

// The timeline's own invalidation (without precise geometry's).
void timeline_invalidate() {
  if (s_speculative_depth > 0) {
    s_speculative_timeline_invalidated = true;
    return;
  }
  gte_nclip_invalidate();
  advance_generation();
}

void log_entry(GeomEntry *e) {
  if (s_gck_depth == 0) return;
  if (s_gck_cache != s_geom_cache || !s_gck_bits) {
    s_gck_lossy = true;
    return;
  }
  const size_t i = (size_t)(e - s_geom_cache);
  if (s_gck_bits[i >> 3] & (1u << (i & 7))) return;
  if (s_gck_n == s_gck_cap) {
    const size_t cap = s_gck_cap ? s_gck_cap * 2 : 16384;
    void *grown = std::realloc(s_gck_log, cap * sizeof(GeomLog));
    if (!grown) {
      s_gck_lossy = true;
      return;
    }
    s_gck_log = static_cast<GeomLog *>(grown);
    s_gck_cap = cap;
  }
  s_gck_log[s_gck_n++] = GeomLog{e, *e};
  s_gck_bits[i >> 3] |= (uint8_t)(1u << (i & 7));
}

// The vertex's precise position kept for its whole one (saturated edge values never).
void geom_record(uint32_t sxy, int32_t x, int32_t y) {
  const int32_t sx = (int16_t)(sxy & 0xFFFF), sy = (int16_t)(sxy >> 16);
  if (sx < -1023 || sx > 1022 || sy < -1023 || sy > 1022) return;
  GeomEntry *e = geom_entry(sxy);
  log_entry(e);
  if (e->generation == s_geom_generation) {
    if (e->x != x || e->y != y) e->ambiguous = 1;
    return;
  }
  *e = GeomEntry{x, y, s_geom_generation, 0};
}

int geom_lookup(uint32_t sxy, int32_t *x, int32_t *y, bool counting) {
  if (!s_geom_cache || !s_geom_enabled || s_speculative_depth > 0) return 0;
  const GeomEntry *e = geom_entry(sxy);
  if (!e) return 0;
  if (counting) s_geom_lookups++;
  if (e->generation != s_geom_generation) {
    if (counting) s_geom_miss_unrec++;
    return 0;
  }
  if (e->ambiguous) {
    if (counting) s_geom_miss_ambig++;
    return 0;
  }
  if (counting) s_geom_hits++;
  if (x) *x = e->x;
  if (y) *y = e->y;
  return 1;
}

// The projection record of a vertex projected with sf = 1 and lm = 0: its homogeneous
// screen position (x and y scaled by the depth), the depth, and half the projection
// distance.
void set_projection(const GteRtpVertex &v) {
  if (v.shift != 12 || (v.command & (1u << 10)) || !s_geometry_hooks.pgxp_gte_set_projection ||
      !s_geometry_hooks.pgxp_projection_tracking || !s_geometry_hooks.pgxp_projection_tracking())
    return;
  const double depth = (double)(v.j >> 12), hs = (double)v.hs;
  const double r = (double)v.ratio_num / (double)v.ratio_den;
  const float record[4] = {(float)(depth * v.ofx / 65536.0 + hs * v.mac1 * r),
                           (float)(depth * v.ofy / 65536.0 + hs * v.mac2), (float)depth, (float)(hs / 2.0)};
  s_geometry_hooks.pgxp_gte_set_projection(record);
}

void suppress_begin() {
  if (s_geometry_hooks.pgxp_suppress_begin) s_geometry_hooks.pgxp_suppress_begin();
}
void suppress_end() {
  if (s_geometry_hooks.pgxp_suppress_end) s_geometry_hooks.pgxp_suppress_end();
}

}  // namespace

bool gte_replay_sandbox_open() { return s_gte_replay_sandbox; }
bool gte_precision_quiet() { return s_gte_replay_sandbox || s_speculative_depth > 0; }

int gte_replay_side_effects_begin() {
  if (s_gte_replay_sandbox) return 0;
  s_gte_replay_sandbox = true;
  suppress_begin();
  return 1;
}

void gte_replay_side_effects_end() {
  if (!s_gte_replay_sandbox) return;
  suppress_end();
  s_gte_replay_sandbox = false;
}

void gte_precision_speculative_begin() {
  if (s_speculative_depth++ == 0) s_speculative_timeline_invalidated = false;
  suppress_begin();
}

void gte_precision_speculative_end() {
  if (s_speculative_depth == 0) return;
  suppress_end();
  if (--s_speculative_depth == 0 && s_speculative_timeline_invalidated) {
    s_speculative_timeline_invalidated = false;
    timeline_invalidate();
  }
}

void gte_precision_timeline_invalidate() {
  if (s_geometry_hooks.pgxp_invalidate_all) s_geometry_hooks.pgxp_invalidate_all();
  timeline_invalidate();
}

uint32_t gte_precision_generation() { return s_geom_generation; }

void gte_precision_store_word(uint32_t address, uint32_t reg) {
  if (reg >= 12 && reg <= 15 && g_pgxp.active && s_geometry_hooks.pgxp_store_gte_reg && !s_gte_replay_sandbox)
    s_geometry_hooks.pgxp_store_gte_reg(address, reg);
}

static int32_t clamp_screen(int64_t v) {
  return (int32_t)(v < -0x10000000 ? -0x10000000 : v > 0x0FFFFFFF ? 0x0FFFFFFF : v);
}

// Outside a sandbox (the caller's test).
void gte_precision_rtp_vertex(const GteRtpVertex &v) {
  if (g_pgxp.active && s_geometry_hooks.pgxp_gte_push_sxy) {
    int32_t px = clamp_screen(v.x), py = clamp_screen(v.y);
    if (!v.override_active && s_geometry_hooks.pgxp_project_precise) {
      int32_t x = 0, y = 0;
      if (s_geometry_hooks.pgxp_project_precise(&v, &x, &y)) px = x, py = y;
    }
    s_geometry_hooks.pgxp_gte_push_sxy(px, py, (uint16_t)v.sz3, v.sxy2);
    if (!v.override_active) set_projection(v);
  }
  if (s_speculative_depth == 0 && s_geom_enabled && s_geom_cache && s_geometry_hooks.pgxp_position_fallback &&
      s_geometry_hooks.pgxp_position_fallback())
    geom_record(v.sxy2, (int32_t)v.x, (int32_t)v.y);
}

int32_t gte_precision_nclip(const PSXVarn::GTE::GTEState &s, int32_t native) {
  const PsxGeometryHooks &h = s_geometry_hooks;
  if (!s_geom_enabled || gte_precision_quiet() || !g_pgxp.active || !h.pgxp_gte_nclip_precise) return native;
  // A shadow comparison's two runs must compute alike, and its replay runs in a sandbox.
  if (s_native_hooks.shadow_diff_active && s_native_hooks.shadow_diff_active()) return native;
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

int gte_geometry_correction_enabled() { return s_geom_enabled ? 1 : 0; }

int gte_geometry_correction_set(int on) {
  s_geom_enabled = on != 0;
  s_geom_lookups = s_geom_hits = s_geom_miss_unrec = s_geom_miss_ambig = 0;
  if (s_geom_enabled && !s_geom_cache) {
    s_geom_cache = static_cast<GeomEntry *>(std::calloc(kGeomEntries, sizeof(GeomEntry)));
    if (!s_geom_cache) s_geom_enabled = false;
  }
  timeline_invalidate();
  return s_geometry_hooks.pgxp_rederive ? s_geometry_hooks.pgxp_rederive() : g_pgxp.active;
}

int gte_geometry_correction_lookup(uint32_t sxy, int32_t *x, int32_t *y) { return geom_lookup(sxy, x, y, true); }
int gte_geometry_correction_lookup_probe(uint32_t sxy, int32_t *x, int32_t *y) {
  return geom_lookup(sxy, x, y, false);
}

void gte_geometry_correction_stats(uint32_t *lookups, uint32_t *hits, uint32_t *stale, uint32_t *ambiguous) {
  if (lookups) *lookups = s_geom_lookups;
  if (hits) *hits = s_geom_hits;
  if (stale) *stale = s_geom_miss_unrec;
  if (ambiguous) *ambiguous = s_geom_miss_ambig;
}

void gte_precision_checkpoint_begin() {
  if (s_geometry_hooks.pgxp_checkpoint_begin) s_geometry_hooks.pgxp_checkpoint_begin();
  if (s_gck_depth++ > 0) return;
  if (s_geom_cache && !s_gck_bits) s_gck_bits = static_cast<uint8_t *>(std::calloc(kGeomEntries / 8, 1));
  s_gck_n = 0;
  s_gck_generation = s_geom_generation;
  s_gck_cache = s_geom_cache;
  s_gck_spec_depth = s_speculative_depth;
  s_gck_spec_invalidated = s_speculative_timeline_invalidated;
}

void gte_precision_checkpoint_rollback() {
  if (s_gck_depth > 0 && --s_gck_depth == 0) {
    for (size_t i = s_gck_n; i-- > 0;) {
      const GeomLog &r = s_gck_log[i];
      *r.entry = r.old;
      const size_t k = (size_t)(r.entry - s_geom_cache);
      s_gck_bits[k >> 3] &= (uint8_t)~(1u << (k & 7));
    }
    s_gck_n = 0;
    s_speculative_depth = s_gck_spec_depth;
    s_speculative_timeline_invalidated = s_gck_spec_invalidated;
    if (s_gck_lossy || s_gck_cache != s_geom_cache || s_geom_generation < s_gck_generation) {
      s_gck_lossy = false;
      gte_nclip_invalidate();
      advance_generation();
    } else {
      s_geom_generation = s_gck_generation;
    }
  }
  if (s_geometry_hooks.pgxp_checkpoint_rollback) s_geometry_hooks.pgxp_checkpoint_rollback();
}

int gte_precision_load_word(uint32_t address, uint32_t word, int32_t *x, int32_t *y, uint16_t *z) {
  if (s_speculative_depth > 0 || !s_geometry_hooks.pgxp_load_precise_word) return 0;
  int32_t px = 0, py = 0;
  uint16_t pz = 0;
  if (!s_geometry_hooks.pgxp_load_precise_word(address, word, &px, &py, &pz)) return 0;
  if (x) *x = px;
  if (y) *y = py;
  if (z) *z = pz;
  return 1;
}

// One slot per screen position (-1024..1023 both ways) names the newest and one other
// projection that landed there this frame; the ring holds the projections themselves.
namespace {
struct FgSlot {
  uint32_t newest, second, stamp;  // stamp = frame * 2, bit 0 set when a third vertex met it
};
struct FgRecord {
  uint32_t seq, key, site;
  int32_t x, y, z;
  uint32_t h;
};
constexpr uint32_t kFgSide = 2048, kFgRing = 0x20000;
struct FgMap {
  FgSlot *slots = nullptr;
  FgRecord *ring = nullptr;
  uint32_t seq = 0;
};
FgMap s_fg;

FgSlot *fg_slot(uint32_t sxy) {
  const int32_t x = (int16_t)(sxy & 0xFFFF), y = (int16_t)(sxy >> 16);
  if (x < -1024 || x > 1023 || y < -1024 || y > 1023) return nullptr;
  return &s_fg.slots[(uint32_t)(y + 1024) * kFgSide + (uint32_t)(x + 1024)];
}

const FgRecord *fg_live(uint32_t seq) {
  const FgRecord &r = s_fg.ring[seq & (kFgRing - 1)];
  return seq && r.seq == seq ? &r : nullptr;
}

bool fg_same_vertex(const FgRecord &a, const FgRecord &b) {
  return std::abs((int64_t)a.x - b.x) <= 2 && std::abs((int64_t)a.y - b.y) <= 2 && std::abs((int64_t)a.z - b.z) <= 2;
}

uint32_t fg_key(uint32_t site, const PSXVarn::GTE::GTEVector &v) {
  uint32_t h = 0x811C9DC5u;
  const uint32_t words[4] = {site, (uint16_t)v.x, (uint16_t)v.y, (uint16_t)v.z};
  for (uint32_t w : words)
    for (int b = 0; b < 4; b++) h = (h ^ ((w >> (8 * b)) & 0xFF)) * 0x01000193u;
  return h ? h : 1;
}

int32_t fg_camera(const PSXVarn::GTE::GTEState &s, int row, const PSXVarn::GTE::GTEVector &v) {
  const int64_t sum = (int64_t)s.TR[row] * 0x1000 + (int64_t)s.RT[row][0] * v.x + (int64_t)s.RT[row][1] * v.y +
                      (int64_t)s.RT[row][2] * v.z;
  return (int32_t)(sum >> 12);
}

void fg_note(uint32_t sxy, const PSXVarn::GTE::GTEVector &v, uint32_t site, const PSXVarn::GTE::GTEState &s) {
  FgSlot *slot = fg_slot(sxy);
  if (!slot) return;
  if (++s_fg.seq == 0) s_fg.seq = 1;
  FgRecord &r = s_fg.ring[s_fg.seq & (kFgRing - 1)];
  r = FgRecord{s_fg.seq, fg_key(site, v), site, fg_camera(s, 0, v), fg_camera(s, 1, v), fg_camera(s, 2, v), s.H};
  const uint32_t frame = (psx_machine_frame() + 1) & 0x7FFFFFFF;
  if (slot->stamp / 2 != frame) {
    *slot = FgSlot{r.seq, 0, frame * 2};
    return;
  }
  if (const FgRecord *newest = fg_live(slot->newest); newest && fg_same_vertex(*newest, r)) {
    if (r.key < newest->key) slot->newest = r.seq;
    return;
  }
  if (slot->second == 0) {
    slot->second = r.seq;
    return;
  }
  const FgRecord *second = fg_live(slot->second);
  if (!second || !fg_same_vertex(*second, r))
    slot->stamp |= 1;
  else if (r.key < second->key)
    slot->second = r.seq;
}
}  // namespace

void gte_precision_rtp_sources(const CPUState *cpu, const PSXVarn::GTE::GTEState &s, uint32_t command) {
  if (!s_fg.slots || gte_replay_sandbox_open()) return;
  const uint32_t site = cpu->gpr[31] & 0x1FFFFFFF;
  if ((command & 0x3F) == 0x01) {
    fg_note(s.SXY[2], s.V[0], site, s);
    return;
  }
  for (int i = 0; i < 3; i++) fg_note(s.SXY[i], s.V[i], site, s);
}

int gte_fg_source_enabled() { return s_fg.slots ? 1 : 0; }

void gte_fg_source_set(int on) {
  if (on && !s_fg.slots) {
    s_fg.slots = static_cast<FgSlot *>(std::calloc((size_t)kFgSide * kFgSide, sizeof(FgSlot)));
    s_fg.ring = static_cast<FgRecord *>(std::calloc(kFgRing, sizeof(FgRecord)));
    if (s_fg.slots && s_fg.ring) return;
  } else if (on) {
    return;
  }
  std::free(s_fg.slots);
  std::free(s_fg.ring);
  s_fg = FgMap{};
}

int gte_fg_source_lookup(uint32_t sxy, GteFgSource out[2]) {
  if (!s_fg.slots) return 0;
  const FgSlot *slot = fg_slot(sxy);
  if (!slot || slot->newest == 0 || (slot->stamp & 1)) return 0;
  if (((psx_machine_frame() - slot->stamp / 2 + 1) & 0x7FFFFFFF) > 4) return 0;
  int n = 0;
  for (uint32_t seq : {slot->newest, slot->second})
    if (const FgRecord *r = fg_live(seq)) out[n++] = GteFgSource{r->key, r->site, r->x, r->y, r->z, r->h};
  return n;
}
