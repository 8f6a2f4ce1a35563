// Widescreen presentation: modes, 3D-scene detection and the per-frame 4:3 fallback.
// Neutral until the widescreen layer is built: widescreen is off.
#pragma once
#include <cstdint>

extern int ws_mode;  // 0 off, 1 projection, 2 native-wide
extern int ws_xnum;  // projection mode's horizontal scale (equal when none applies)
extern int ws_xden;
extern int ws_clear_reveal;       // clear the revealed margins when the display blanks
extern int ws_precise_nclip_cfg;  // precise NCLIP configured for widescreen culling

// Display-start list: up to 4 distinct VRAM x origins of displayed pictures, oldest
// first, maintained by GP1(05h); not reset by a GPU reset.
extern int32_t ws_fb_base[4];
extern int ws_fb_n;

// Host background area: guest base, size in bytes (0 = not configured), update generation.
extern uint32_t g_bg2d_host_base;
extern uint32_t g_bg2d_host_size;
extern uint32_t g_bg2d_host_generation;

// Frame state reset by the GPU reset and the snapshot reader.
void gpu_ws_reset_frame_state();
// 1 when the current frame is presented at native 4:3 although widescreen is configured.
int gpu_ws_present_native_43();
// Native-wide margin per side in pixels; 0 unless native-wide with a wider aspect.
int ws_nw_configured_offset();
// Extra presented width in native-wide mode, in columns; 0 when off or native 4:3.
int ws_nw_extra();
// Viewport width: the local viewport's, else the display width, 320 when that is 0.
int ws_disp_w();
// Non-zero when a split-screen local viewport is active; fills base x, width, widened
// width and margin (each pointer may be null).
int ws_local_viewport_layout(int *base_x, int *width, int *wide_width, int *margin);
// Pushes the native-wide target state to the renderer.
void ws_nw_sync_target();
// The slot start when the current packet is a host background packet, else 0.
uint32_t ws_bg2d_host_packet();
// 1 when the current packet is a tagged world primitive.
int ws_tagged_world_primitive();
// Replaces the view record (left margin, right margin, x shift, two view values) from a
// host-inserted 2D view record preceding the current packet; otherwise leaves it.
void ws_view_packet(int32_t view[5]);

// Vertex and rectangle transforms (edit their arguments in place).
void ws_auto_ui_transform_part(int32_t *xs, int32_t *ys, int count);
void ws_auto_ui_transform_quad(int32_t *xs, int32_t *ys);
void ws_screen_transform_quad(int32_t *xs);
int ws_nw_radial_mask_transform(int32_t *xs, int32_t *ys);  // bit 0: handled the quad
void ws_nw_backdrop_stretch_quad(int32_t *xs, int32_t *ys);
void ws_nw_hud_shift_vertices(int32_t *xs, int count);
int ws_nw_hud_shift(int32_t x, int32_t width);
void ws_expand_fullscreen_rect(int32_t *x, int32_t y, int32_t *w, int32_t h);
// For a fixed-size sprite: 0 when no scaling applies, else the new width.
int ws_sprt_fixed_transform(int32_t *x, int32_t *y, int32_t size, int32_t *h);
// 1 when the four vertices are the four distinct corners of their bounding box.
int ws_axis_aligned_quad(const int32_t *xs, const int32_t *ys);

// Backdrop stretch on the wide surfaces: the switch (on) and the factor in percent (0 or
// less stretches the 4:3 width to the whole wide width).
extern int g_ws_bd_stretch_on;
extern int g_ws_bd_stretch_pct;
// Classifies the GP0 primitive being drawn: 0 world, 1 backdrop, 2 textured edge.
int psx_ws_prim_in_backdrop();
