// Widescreen presentation as the diagnostics' wide capture asks it. Neutral until the
// widescreen layer is built: native-wide is never engaged and no local viewport exists.
#pragma once

// Extra presented width in native-wide mode, in columns; 0 when off or native 4:3.
int ws_nw_extra();
// Non-zero when a split-screen local viewport is active; fills base x, width, widened
// width and margin (each pointer may be null).
int ws_local_viewport_layout(int *base_x, int *width, int *wide_width, int *margin);
