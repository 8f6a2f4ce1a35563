// Overlay drawing (see overlay_draw.h).
#include "runtime/state/overlay_draw.h"

#include <cstdlib>

#include "runtime/support/font8x8.h"

namespace {

// Drops pixels outside the image, so the ring, frame and cross drawn through it may overlap an
// edge.
void put(const OverlayImage &img, int x, int y, uint32_t colour) {
  if (x >= 0 && y >= 0 && x < img.w && y < img.h) img.px[(size_t)y * img.w + x] = colour;
}

}  // namespace

// Clamps the start to 0 but keeps the end at x + w, so only the hidden part is lost: x = -3 with w
// = 5 fills columns 0 and 1. A zero or negative size draws nothing.
void overlay_fill_rect(const OverlayImage &img, int x, int y, int w, int h, uint32_t colour) {
  for (int yy = y < 0 ? 0 : y; yy < y + h && yy < img.h; yy++) {
    for (int xx = x < 0 ? 0 : x; xx < x + w && xx < img.w; xx++) img.px[(size_t)yy * img.w + xx] = colour;
  }
}

void overlay_stroke_rect(const OverlayImage &img, int x, int y, int w, int h, uint32_t colour) {
  for (int xx = x; xx < x + w; xx++) {
    put(img, xx, y, colour);
    put(img, xx, y + h - 1, colour);
  }
  for (int yy = y; yy < y + h; yy++) {
    put(img, x, yy, colour);
    put(img, x + w - 1, yy, colour);
  }
}

void overlay_draw_glyph(const OverlayImage &img, int x, int y, int c, uint32_t colour, int scale) {
  // Must precede the table lookup, as it keeps the index inside the font.
  if (c < FONT8X8_FIRST || c > FONT8X8_LAST) c = '?';
  const uint8_t *glyph = FONT8X8[c - FONT8X8_FIRST];
  for (int r = 0; r < 8; r++) {
    for (int b = 0; b < 8; b++) {
      // Bit 0 is the leftmost column: a row byte of 0x01 lights only the block at x.
      if (glyph[r] >> b & 1) overlay_fill_rect(img, x + b * scale, y + r * scale, scale, scale, colour);
    }
  }
}

void overlay_draw_text(const OverlayImage &img, int x, int y, const char *text, uint32_t colour, int scale) {
  // Reading bytes as unsigned keeps 128 and up positive, so they count as above 'Z'. Each byte
  // advances x, so a two-byte UTF-8 character shows as two '?'.
  for (const unsigned char *p = (const unsigned char *)text; *p; p++, x += 8 * scale) {
    int c = *p;
    if (c >= 'a' && c <= 'z') c -= 32;
    overlay_draw_glyph(img, x, y, c > 'Z' ? '?' : c, colour, scale);
  }
}

void overlay_draw_button(const OverlayImage &img, int x, int y, char code, uint32_t detail) {
  switch (code) {
    case 'o':  // a red ring of radius 8 about the box's centre
      for (int dy = -8; dy <= 8; dy++) {
        for (int dx = -8; dx <= 8; dx++) {
          const int d2 = dx * dx + dy * dy;
          // Comparing squared distances avoids a square root; 42 to 64 keeps radii of about 6.5 to
          // 8.
          if (d2 <= 64 && d2 >= 42) put(img, x + 8 + dx, y + 8 + dy, 0xFFFF6B6Bu);
        }
      }
      break;
    case 'x':  // two blue diagonal strokes, 2 pixels thick
      for (int i = 0; i < 11; i++) {
        for (int t = 0; t < 2; t++) {
          put(img, x + 3 + i + t, y + 3 + i, 0xFF5FA8FFu);
          put(img, x + 13 - i + t, y + 3 + i, 0xFF5FA8FFu);
        }
      }
      break;
    case 's':  // a pink square outline
      // Two nested frames, columns 2 to 14 and 3 to 13, make the outline 2 pixels thick.
      overlay_stroke_rect(img, x + 2, y + 2, 13, 13, 0xFFFF7EB6u);
      overlay_stroke_rect(img, x + 3, y + 3, 11, 11, 0xFFFF7EB6u);
      break;
    default:  // the direction pad: a light-grey plus with its centre and arrow notches
      overlay_fill_rect(img, x + 6, y + 1, 5, 15, 0xFFD7DCE6u);
      overlay_fill_rect(img, x + 1, y + 6, 15, 5, 0xFFD7DCE6u);
      overlay_fill_rect(img, x + 7, y + 7, 3, 3, detail);
      put(img, x + 8, y + 3, detail);
      put(img, x + 8, y + 13, detail);
      put(img, x + 3, y + 8, detail);
      put(img, x + 13, y + 8, detail);
      break;
  }
}
