// HUD and UI adaptation of GPU packets: the vertex transforms the GPU command path applies
// to each primitive before its drawing offset (re-expansion about an anchor in projection
// mode, automatic UI squash, native-wide edge shifts, full-screen and backdrop stretches).
#pragma once
#include <cstdint>

struct CPUState;
struct GpuStripTile;
struct GpuWidescreenHooks;

// ---- configuration (the program's entry, from [widescreen]) ----
void ws_hud_set_nw_corners(int on);
// Packets whose command word lies in [lo, hi) are HUD placed by the corner rule.
void gpu_ws_set_nw_left_hud_packet_range(uint32_t lo, uint32_t hi);
// 1 when a packet's command word address lies in that (non-empty) range.
int ws_hud_in_left_range(uint32_t address);
void gpu_ws_set_nw_backdrop(int on);
// Native-wide HUD shifting also moves screen-tagged rectangles (a debug switch).
void gpu_ws_set_nw_hud_tag_rects(int on);
int ws_hud_nw_tag_rects();
// The game's tagging functions (game.toml): at each, the packet whose node header is in
// a0 is tagged: as a strip of tiles `period` apart, `tile_width` wide, about `anchor`; as
// a rectangle cleared beside, or repeated every `period` columns into, the native-wide
// margins; as a screen mask whose colour fills the margins beside it; or as a copy of the
// shown picture whose margins are copied beside it. The background engine's functions
// ([widescreen.bg2d]) take no packet: its stage start, and the begin and end of a layer's
// packets (a0 the layer, a1 the packet address, a2 at a begin the independent-layer mask).
enum WsTagFuncKind {
  WS_TAG_FUNC_STRIP,
  WS_TAG_FUNC_REVEAL_CLEAR,
  WS_TAG_FUNC_REPEAT,
  WS_TAG_FUNC_SCREEN_MASK,
  WS_TAG_FUNC_FEEDBACK,
  WS_TAG_FUNC_BG_STAGE_INIT,
  WS_TAG_FUNC_BG_LAYER_BEGIN,
  WS_TAG_FUNC_BG_LAYER_END
};
struct WsTagFunc {
  uint32_t func;
  int32_t kind, anchor, period, tile_width;
};
constexpr int kWsTagFuncsMax = 32;
void ws_hud_set_tag_funcs(const WsTagFunc *funcs, int count);
// Their entry addresses (at most `cap`); answers the count.
int ws_hud_tag_func_addresses(uint32_t *out, int cap);
// At a function entry: 1 when `address` is a tagging function (its packet then tagged).
int psx_ws_tag_func_entry(CPUState *cpu, uint32_t address);

// ---- transforms (coordinates before the drawing offset, edited in place) ----
int ws_projection_hud_anchor(int32_t *x);
double ws_auto_ui_size();
int32_t ws_ui_x(int32_t x, int32_t anchor, double s);
int ws_auto_ui_transform_part(int32_t *xs, int32_t *ys, int count);
int ws_auto_ui_transform_quad(int32_t *xs, int32_t *ys);
int ws_auto_ui_transform_rect(int32_t *x, int32_t *y, int32_t *w, int32_t *h);
int ws_sprt_fixed_transform(int32_t *x, int32_t *y, int32_t size, int32_t *h);
// Split screen in projection: while an interface item both halves share is drawn into
// the left or the right half, the x offset of that copy (-W/4, +W/4); else 0.
int32_t ws_shared_ui_delta();
// The GPU's slot for such items: draws the current quad or rectangle packet once per
// half; 1 when it did.
int ws_shared_ui_dispatch(uint32_t opcode);
void ws_screen_transform_quad(int32_t *xs);
int ws_nw_hud_shift(int32_t x, int32_t width);
void ws_nw_hud_shift_vertices(int32_t *xs, int count);
int ws_nw_radial_mask_transform(int32_t *xs, int32_t *ys);
void ws_expand_fullscreen_rect(int32_t *x, int32_t y, int32_t *w, int32_t h);
void ws_nw_backdrop_stretch_quad(int32_t *xs, int32_t *ys);
// A tiled strip (the GPU hook slot of the same name): 1 when the current textured
// rectangle is one, its tiles across the widened view in `tiles`.
int ws_tiled_strip(int32_t *x, int32_t *w, int32_t *u, int32_t h, GpuStripTile *tiles, int *count);

// The UI counters of the widescreen snapshot.
void ws_hud_counters(uint64_t *candidates, uint64_t *transforms);
// Fills the HUD slots of the GPU's widescreen hook record.
void ws_hud_fill_hooks(GpuWidescreenHooks *h);
