// HD texture replacement services the renderer wrappers feed: VRAM binding, overwrite,
// upload and copy tracking, and texture dumping.
#pragma once
#include <cstdint>

int gpu_hd_textures_active();
int gpu_hd_textures_dump_enabled();
void gpu_hd_textures_set_vram(uint16_t *vram);
void gpu_hd_textures_invalidate(int x, int y, int w, int h);
void gpu_hd_textures_track_upload(int x, int y, int w, int h);
void gpu_hd_textures_begin_upload(int x, int y, int w, int h);
void gpu_hd_textures_begin_copy(int sx, int sy, int dx, int dy, int w, int h);
void gpu_hd_textures_end_copy();
void gpu_hd_textures_observe_draw(int texpage, int clut_x, int clut_y, int u0, int v0, int u1, int v1,
                                  uint32_t texture_window, int semi_transparent);
