// Widescreen adaptation inside the GP0 drawing path: the per-packet gate and the
// decisions taken for quads, lines and rectangles. The GP0 decoder calls these at fixed
// points; each answers whether it has taken the packet over.
#pragma once
#include <cstdint>

// -1 normally; 0 or 1 while a shared interface item is drawn for the left or right half.
extern int ws_shared_ui_copy;

// Background phase, view record, census, overhang and backdrop extent of one packet.
void gpu_ws_packet_gate(uint32_t opcode);
// Shared interface items of split screens: 1 when the packet was dispatched (twice) here.
int gpu_ws_shared_ui_dispatch(uint32_t opcode);
// Split-screen divider: 1 when the primitive was drawn straight into the native target.
// Quad and line take raw vertices; the rectangle its corner and its size word's fields.
int gpu_ws_split_divider_quad(const int32_t *xs, const int32_t *ys, uint16_t colour15, int semi);
int gpu_ws_split_divider_line(const int32_t *xs, const int32_t *ys, uint16_t colour15, int semi);
int gpu_ws_split_divider_rect(int32_t x, int32_t y, int32_t w, int32_t h, uint16_t colour15, int semi);
// Tagged screen-mask quad: fills the margins beside it; 1 when it was one (the quad is
// then drawn without the HUD and backdrop transforms).
int gpu_ws_screen_mask_quad(const int32_t *xs, const int32_t *ys, uint16_t colour15, int semi);
// Tagged-anchor scaling of a textured quad's x coordinates.
void gpu_ws_tagged_anchor_quad(int32_t *xs);
// Size and position adaptation of a variable-size mono rectangle.
void gpu_ws_rect_adapt(int32_t *x, int32_t *y, int32_t *w, int32_t *h);
// Adaptation of a variable-size textured rectangle (reveal clear, tiles, projection
// scaling); 1 when the packet has been drawn completely here.
int gpu_ws_textured_rect_adapt(int32_t *x, int32_t *y, int32_t *w, int32_t *h, uint32_t texword);
// After a variable-size textured rectangle was drawn at screen (x, y): repeat tiles and
// feedback rectangles in the native-wide margins.
void gpu_ws_textured_rect_drawn(int32_t x, int32_t y, int32_t w, int32_t h, uint32_t texword);
// Host background 16x16 sprite: 1 when the packet was handled here.
int gpu_ws_host_bg_sprite(int32_t x, int32_t y, uint32_t texword);
