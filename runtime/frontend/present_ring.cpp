// The present ring (see present_ring.h): the last 4096 records on the one diagnostic ring.
#include "runtime/frontend/present_ring.h"

#include <algorithm>
#include <cstdint>

#include "runtime/support/ring.h"
#include "runtime/widescreen/ws_backdrop.h"
#include "runtime/widescreen/gpu_ws_debug.h"
#include "runtime/widescreen/ws_tags.h"

// Each commit combines the sizes its caller passes with the widescreen layer's debug state and
// background tag statistics, then files the result under a running sequence number by which
// readers fetch it.
static PsxRing<PresentRecord, 4096> s_pres_ring;

// Saturates instead of wrapping: -3 is stored as 0 and 70000 as 65535.
static uint16_t u16(int64_t v) { return (uint16_t)std::clamp<int64_t>(v, 0, 65535); }

PresentRecord *present_ring_commit(PresentKind kind, int display_w, int lines, int presented_w) {
  psx_ws_dbg_gate_frame_snapshot();
  GpuWsDebugInfo ws;
  gpu_ws_get_debug(&ws);
  // The slot joins the ring before it is filled, so a concurrent reader can see it half written.
  // Every field is assigned below, so no value of an older record survives.
  PresentRecord &r = s_pres_ring.push();
  WsTagStats background{};
  ws_tags_get_stats(nullptr, &background);
  const int64_t since = (int64_t)ws.frame - background.last_tag_frame;  // frames since a background tag
  r.frame = (uint32_t)ws.frame;
  r.display_w = u16(display_w), r.lines = u16(lines), r.presented_w = u16(presented_w);
  r.nw_offset = u16(ws.nw_extra / 2);
  r.kind = kind;
  r.flags = 0;
  r.ws_game_mode = (uint8_t)ws.game_mode, r.native_43 = (uint8_t)ws.present_native_43;
  r.since_tag = since >= INT32_MIN && since <= INT32_MAX ? (int32_t)since : 0x7FFFFFFF;
  r.gte_verts_prev = u16(ws.gte_verts_prev), r.ovh_prev = u16(ws.ovh_prev);
  r.backdrop_fresh = ws.backdrop_fresh ? 1 : 0;
  return &r;
}

uint64_t present_ring_total() { return s_pres_ring.total(); }

int present_ring_get(uint64_t seq, PresentRecord *out) { return out && s_pres_ring.get(seq, out) ? 1 : 0; }

void present_ring_reset() { s_pres_ring.forget(); }
