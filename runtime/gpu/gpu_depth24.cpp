// 24-bit display state kept with the GPU registers: the widest span uploaded for the
// 24-bit picture, the present hold after a height change, and the last display height.
#include <algorithm>

#include "runtime/gpu/gpu_internal.h"

static uint32_t s_d24_upload_x1;  // right edge of the uploaded span in VRAM columns; 0 unknown
static int32_t s_d24_present_hold;  // frames for which presenting the 24-bit picture is held back
static uint32_t s_d24_present_skip;  // the current frame's 24-bit picture is not presented
static uint32_t s_d24_prev_disp_h;   // last non-empty display height from GP1(07h)

void gpu_depth24_reset() {
  s_d24_upload_x1 = 0;
  s_d24_present_hold = 0;
  s_d24_present_skip = 0;
  s_d24_prev_disp_h = 0;
}

int gpu_display_is_depth24() { return display_depth & 1; }

void gpu_depth24_upload_span_reset() { s_d24_upload_x1 = 0; }

// A movie changing its picture height uploads frames of the old size for a while: show
// nothing for three frames and rebuild the span from later uploads.
void gpu_depth24_note_display_height(uint32_t y1, uint32_t y2) {
  uint32_t h = y2 > y1 ? y2 - y1 : 0;
  if ((display_depth & 1) && s_d24_prev_disp_h != 0 && h != s_d24_prev_disp_h) {
    s_d24_upload_x1 = 0;
    s_d24_present_hold = 3;
  }
  if (y2 > y1) s_d24_prev_disp_h = h;
}

void gpu_depth24_note_upload(uint32_t x, uint32_t w) {
  if ((display_depth & 1) && w >= 256 && s_d24_present_hold <= 0)
    s_d24_upload_x1 = std::max(s_d24_upload_x1, std::min(x + w, 1024u));
}

void gpu_depth24_vblank() {
  s_d24_present_skip = s_d24_present_hold > 0;
  if (s_d24_present_hold > 0) s_d24_present_hold--;
}

int gpu_depth24_present_hold_tick() { return (int)s_d24_present_skip; }

void gpu_depth24_on_savestate_loaded() {
  s_d24_present_hold = 0;
  s_d24_present_skip = 0;
}
