// The widescreen snapshot (see ws_debug.h). The layer draws every frame at 4:3 and keeps
// no projection, tag, overhang or backdrop state yet, so the record reports the ratio
// 1/1, native-wide's extra width and the frame number; the rest reads as never seen.
#include "runtime/widescreen/ws_debug.h"

#include "runtime/core/machine.h"
#include "runtime/widescreen/widescreen.h"

void gpu_ws_get_debug(GpuWsDebugInfo *out) {
  if (!out) return;
  *out = GpuWsDebugInfo{};
  out->xnum = out->xden = 1;
  out->nw_extra = ws_nw_extra();
  out->ui_top_rank = -1;
  out->frame = s_frame_count;
}
