// Precision tracking as the GTE sees it: the precise hand-off of every projected vertex
// to precise geometry, NCLIP's precise culling, the geometry-correction switch and the
// timeline invalidation that drops every precise value, and the frame-generation map
// (which model vertex, under which camera, each screen position of the last frames was
// projected from). No replay sandbox and no geometry-correction cache are kept: their
// lookups answer "none", so precise geometry relies on data flow alone.
#include "runtime/core/gte_precision.h"

#include <cstdlib>
#include <initializer_list>

#include "runtime/core/hooks.h"
#include "runtime/core/machine.h"

// The installed hook records, read on hot paths: the references are fetched once.
static const PsxGeometryHooks &s_geometry_hooks = psx_hooks_geometry();

static bool s_geometry_correction = false;

bool gte_replay_sandbox_open() { return false; }

void gte_precision_timeline_invalidate() {
  gte_nclip_invalidate();
  if (s_geometry_hooks.pgxp_invalidate_all) s_geometry_hooks.pgxp_invalidate_all();
}

void gte_precision_store_word(uint32_t address, uint32_t reg) {
  if (reg >= 12 && reg <= 15 && g_pgxp_active && s_geometry_hooks.pgxp_store_gte_reg && !gte_replay_sandbox_open())
    s_geometry_hooks.pgxp_store_gte_reg(address, reg);
}

static int32_t clamp_screen(int64_t v) {
  return (int32_t)(v < -0x10000000 ? -0x10000000 : v > 0x0FFFFFFF ? 0x0FFFFFFF : v);
}

void gte_precision_rtp_vertex(const GteRtpVertex &v) {
  if (!g_pgxp_active || !s_geometry_hooks.pgxp_gte_push_sxy) return;
  int32_t px = clamp_screen(v.x), py = clamp_screen(v.y);
  if (!v.override_active && s_geometry_hooks.pgxp_project_precise) {
    int32_t x = 0, y = 0;
    if (s_geometry_hooks.pgxp_project_precise(&v, &x, &y)) px = x, py = y;
  }
  s_geometry_hooks.pgxp_gte_push_sxy(px, py, (uint16_t)v.sz3, v.sxy2);
}

int32_t gte_precision_nclip(const PSXVarn::GTE::GTEState &s, int32_t native) {
  const PsxGeometryHooks &h = s_geometry_hooks;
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


int gte_geometry_correction_enabled() { return s_geometry_correction ? 1 : 0; }

void gte_geometry_correction_set(int on) {
  s_geometry_correction = on != 0;
  gte_precision_timeline_invalidate();
}

int gte_precision_load_word(uint32_t address, uint32_t word, int32_t *x, int32_t *y, uint16_t *z) {
  if (!s_geometry_hooks.pgxp_load_precise_word) return 0;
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
