// The present ring: one record of every presented or blanked frame (its kind, sizes and
// the widescreen layer's view of it) for the debug server. Written on the emulation
// thread; readers on other threads accept a torn newest record.
#pragma once
#include <cstdint>

enum PresentKind : uint8_t {
  PRESENT_BLANK = 0,      // display off or zero size
  PRESENT_NATIVE_43 = 1,  // widescreen on, the frame held at 4:3
  PRESENT_WIDE = 2,
  PRESENT_43 = 3,
};

struct PresentRecord {
  uint32_t frame;  // the frame count the widescreen record reports
  uint16_t display_w, lines, presented_w;
  uint16_t nw_offset;  // native-wide offset, 0 when negative
  uint8_t kind;
  uint8_t flags;  // 1: a wide render failed and the frame was shown 4:3
  uint8_t ws_game_mode, native_43;
  int32_t since_tag;  // VBlanks since the last tag stamp, 0x7FFFFFFF when out of range
  uint16_t gte_verts_prev, ovh_prev;
  uint8_t backdrop_fresh;
};

// Appends a record and returns it (the caller may patch it: a wide render that failed
// sets flag 1, kind PRESENT_43 and the display's width as presented).
PresentRecord *present_ring_commit(PresentKind kind, int display_w, int lines, int presented_w);
// Records ever written; only the newest 4096 are kept.
uint64_t present_ring_total();
// 1 and the record with sequence number seq while it is kept, else 0.
int present_ring_get(uint64_t seq, PresentRecord *out);
// Tests: an empty ring.
void present_ring_reset();
