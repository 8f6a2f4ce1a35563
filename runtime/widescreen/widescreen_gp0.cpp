// Widescreen adaptation of the GP0 path in neutral form: widescreen is off, so no packet
// is taken over and no coordinate changes.
#include "runtime/widescreen/widescreen_gp0.h"

// Keeps every GP0 hook inert: each function ignores its arguments, and those that report a
// takeover answer 0, so the decoder goes on to draw the packet itself. The variable stays at -1
// here, meaning that neither half of a split screen is being drawn.
int ws_shared_ui_copy = -1;

void gpu_ws_packet_gate(uint32_t opcode) { (void)opcode; }
int gpu_ws_shared_ui_dispatch(uint32_t opcode) {
  (void)opcode;
  return 0;
}
int gpu_ws_split_divider_quad(const int32_t *xs, const int32_t *ys, uint16_t colour15, int semi) {
  (void)xs, (void)ys, (void)colour15, (void)semi;
  return 0;
}
int gpu_ws_split_divider_line(const int32_t *xs, const int32_t *ys, uint16_t colour15, int semi) {
  (void)xs, (void)ys, (void)colour15, (void)semi;
  return 0;
}
int gpu_ws_split_divider_rect(int32_t x, int32_t y, int32_t w, int32_t h, uint16_t colour15, int semi) {
  (void)x, (void)y, (void)w, (void)h, (void)colour15, (void)semi;
  return 0;
}
int gpu_ws_screen_mask_quad(const int32_t *xs, const int32_t *ys, uint16_t colour15, int semi) {
  (void)xs, (void)ys, (void)colour15, (void)semi;
  return 0;
}
// The array is left untouched, so the caller's vertices keep their 4:3 positions.
void gpu_ws_tagged_anchor_quad(int32_t *xs) { (void)xs; }
void gpu_ws_rect_adapt(int32_t *x, int32_t *y, int32_t *w, int32_t *h) { (void)x, (void)y, (void)w, (void)h; }
// The 0 tells the caller that the rectangle still has to be drawn, with x, y, w and h exactly as
// passed in.
int gpu_ws_textured_rect_adapt(int32_t *x, int32_t *y, int32_t *w, int32_t *h, uint32_t texword) {
  (void)x, (void)y, (void)w, (void)h, (void)texword;
  return 0;
}
void gpu_ws_textured_rect_drawn(int32_t x, int32_t y, int32_t w, int32_t h, uint32_t texword) {
  (void)x, (void)y, (void)w, (void)h, (void)texword;
}
int gpu_ws_host_bg_sprite(int32_t x, int32_t y, uint32_t texword) {
  (void)x, (void)y, (void)texword;
  return 0;
}
