// HD texture replacement in neutral form: no session, so nothing is tracked or dumped.
#include "runtime/content/hd_textures.h"

// Both queries answer 0 and the other hooks discard their arguments, so callers may invoke them in
// any order, with any rectangle or a null VRAM pointer. The pointer passed to
// gpu_hd_textures_set_vram is neither kept nor read, and a begin call needs no matching end call.
int gpu_hd_textures_active() { return 0; }
int gpu_hd_textures_dump_enabled() { return 0; }
void gpu_hd_textures_set_vram(uint16_t *vram) { (void)vram; }
void gpu_hd_textures_invalidate(int x, int y, int w, int h) {
  (void)x, (void)y, (void)w, (void)h;
}
void gpu_hd_textures_track_upload(int x, int y, int w, int h) {
  (void)x, (void)y, (void)w, (void)h;
}
void gpu_hd_textures_begin_upload(int x, int y, int w, int h) {
  (void)x, (void)y, (void)w, (void)h;
}
void gpu_hd_textures_begin_copy(int sx, int sy, int dx, int dy, int w, int h) {
  (void)sx, (void)sy, (void)dx, (void)dy, (void)w, (void)h;
}
void gpu_hd_textures_end_copy() {}
void gpu_hd_textures_observe_draw(int texpage, int clut_x, int clut_y, int u0, int v0, int u1, int v1,
                                  uint32_t texture_window, int semi_transparent) {
  (void)texpage, (void)clut_x, (void)clut_y, (void)u0, (void)v0, (void)u1, (void)v1;
  (void)texture_window, (void)semi_transparent;
}
