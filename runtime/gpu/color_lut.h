// Screen colour response: a lookup table from 15-bit colours to 8-bit RGB that imitates
// a display's phosphors, gamma and black level ("crt", "composite", "trinitron"), or passes
// the colour through ("raw").
#pragma once
#include <cstdint>

enum ScreenKind { SCREEN_RAW, SCREEN_CRT, SCREEN_COMPOSITE, SCREEN_TRINITRON };

// 1 and the kind for "raw", "crt", "composite", "trinitron" (exact); 0 otherwise or for a
// null pointer.
int color_lut_screen_kind_from_name(const char *name, int *kind);

struct ColorLutCreate {
  int32_t kind;     // ScreenKind
  double strength;  // negative: the kind's default
  int32_t target;   // 1: Display P3 primaries; anything else: Rec. 709
};
// 32,768 entries of R, G, B indexed by a 15-bit colour (red bits 0-4), then the
// pass-through flag: 98,305 bytes, owned by its creator.
struct ColorLut {
  uint8_t rgb[32768 * 3];
  uint8_t passthrough;
};

// A new table (null when memory runs out); no record, kind 0 or a kind that is none of
// the four gives the pass-through one.
ColorLut *color_lut_create(const ColorLutCreate *record);
void color_lut_destroy(ColorLut *table);
// The pass-through flag; 0 for no table.
int color_lut_is_passthrough(const ColorLut *table);
// The entry of colour & 0x7FFF.
void color_lut_map555(const ColorLut *table, uint32_t colour, uint8_t *r, uint8_t *g, uint8_t *b);
