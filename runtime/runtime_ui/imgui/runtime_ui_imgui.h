// The runtime menu drawn with Dear ImGui inside a frame the caller has begun on a context
// it owns and made current: mouse- and touch-aware rows, "-"/"+" buttons for ranges, an
// inline field for text items, a desktop and a touch layout, and the toast. Style changes
// are pushed and popped inside the call.
#pragma once

struct VarnRuntimeUi;

void varn_runtime_ui_render_imgui(VarnRuntimeUi *ui);
