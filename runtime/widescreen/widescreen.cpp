// Widescreen presentation in neutral form: widescreen off.
#include "runtime/widescreen/widescreen.h"

int ws_nw_extra() { return 0; }

int ws_local_viewport_layout(int *base_x, int *width, int *wide_width, int *margin) {
  (void)base_x, (void)width, (void)wide_width, (void)margin;
  return 0;
}
