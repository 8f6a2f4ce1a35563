// GTE precision services the GPU model reads: geometry correction, precise words and
// frame-generation sources.
#pragma once
#include <cstdint>

// A frame-generation source record: source hash, source key, view-space position and
// projection distance of one vertex.
struct GteFgSource {
  uint32_t key;
  uint32_t site;
  int32_t x, y, z;
  uint32_t h;
};

// Whether geometry correction is on.
int gte_geometry_correction_enabled();
// The precise value recorded for the guest word at `address` holding `word`: 16.16 screen
// x and y and the depth (any pointer may be null); 0 when there is none.
int gte_precision_load_word(uint32_t address, uint32_t word, int32_t *x, int32_t *y, uint16_t *z);
// Frame-generation source map on/off, and the lookup of up to two sources for a screen
// position `sxy` (y in the high half); returns the number of records written.
int gte_fg_source_enabled();
void gte_fg_source_set(int on);
int gte_fg_source_lookup(uint32_t sxy, GteFgSource out[2]);
