// Software drawing for the pause overlays (the save-state menu and the rewind panel):
// 8 x 8 bitmap text, filled and outlined rectangles, the pad's button pictograms, all
// clipped to an ARGB image.
#pragma once

#include <cstdint>

struct OverlayImage {
  uint32_t *px;
  int w, h;
};

void overlay_fill_rect(const OverlayImage &img, int x, int y, int w, int h, uint32_t colour);
// A 1-pixel frame: rows y and y + h - 1, columns x and x + w - 1.
void overlay_stroke_rect(const OverlayImage &img, int x, int y, int w, int h, uint32_t colour);
// One character of the 8 x 8 font (32..126; others drawn as '?'), each set bit a
// scale x scale block.
void overlay_draw_glyph(const OverlayImage &img, int x, int y, int c, uint32_t colour, int scale);
// Characters ' '..'Z' of the 8 x 8 font (lower case drawn as capitals, others as '?'),
// each set bit a scale x scale block, 8 x scale pixels per character.
void overlay_draw_text(const OverlayImage &img, int x, int y, const char *text, uint32_t colour, int scale);
// A 17 x 17 pictogram with its top-left at (x, y): 'o' circle, 'x' cross, 's' square,
// anything else the direction pad (its inner details in `detail`).
void overlay_draw_button(const OverlayImage &img, int x, int y, char code, uint32_t detail);
