// Background column streaming: a tile-map background engine's configuration, the hook
// values that widen its column counts and streaming positions in native-wide mode, the
// per-frame refill of the extra columns by host writes, and the widescreen view.
#pragma once
#include <cstdint>

// ---- configuration (the program's entry, from [widescreen.bg2d]) ----
void gpu_ws_bg2d_configure(uint32_t layer_base, uint32_t ring_base, uint32_t map_size_addr, uint32_t stride_addr,
                           uint32_t ring_cols, uint32_t layer_count, uint32_t layer_stride, uint32_t packet_cap);
void gpu_ws_bg2d_set_parent_links(int on);
// The engine's code sites ([widescreen.bg2d]; 0 none): the instructions that compute its
// column count, the first column's ring place and screen x, its left and right stream
// positions, its ring base, and its packet budget test (an SLT, SLTU, SLTI or SLTIU of
// the count against the cap). The interpreter passes their results through the hooks below.
struct WsBg2dSites {
  uint32_t count, startcol, startx, stream_left, stream_right, bufbase, cap;
};
void ws_bg2d_set_sites(const WsBg2dSites &sites);
int ws_bg2d_sites_configured();
// The sites as set (physical addresses; 0 none): any instruction at one passes
// ws_bg2d_site_value.
const WsBg2dSites &ws_bg2d_sites();
// The value an ALU instruction `word` at a configured site leaves, given its rs and rt
// values and its own result: 1 and *out, else 0.
int ws_bg2d_site_value(uint32_t pc, uint32_t word, uint32_t rs_value, uint32_t rt_value, uint32_t result,
                       uint32_t *out);

// Layer `index`'s record: its x (with its parent's when parent links are on) and the ends
// of its pages, [first page * 256, (last page + 1) * 256); 1 when the layer is active.
int ws_bg2d_layer_extent(uint32_t index, int32_t *x, int32_t *left_end, int32_t *right_end);

// ---- the engine's hooks ----
uint32_t psx_ws_bg2d_cols(uint32_t native);
uint32_t psx_ws_bg2d_startcol(uint32_t column, uint32_t mask);
int32_t psx_ws_bg2d_startx(int32_t x);
int32_t psx_ws_bg2d_stream_left(int32_t x);
int32_t psx_ws_bg2d_stream_right(int32_t x);
int psx_ws_bg2d_undercap(uint32_t count, uint32_t cap);
uint32_t psx_ws_vxq6_bg_cols(uint32_t native);
uint32_t psx_ws_vxq6_bg_startcol(uint32_t column);
int psx_ws_vxq6_bg_undercap(uint32_t count);
uint32_t psx_ws_vxq6_bg_bufbase(uint32_t base);
void psx_ws_vxq6_bg_refill_all();
// Whether the frame running now had its refill, and the same set (a loaded state's frame
// is the one it was saved in, whatever the frame counter says).
int ws_columns_refilled_this_frame();
void ws_columns_set_refilled_this_frame(int done);

// ---- the refill switch and its check (debug commands) ----
void gpu_ws_vxq6_set_freshfix(int on);
int gpu_ws_vxq6_freshfix_get();
uint32_t gpu_ws_vxq6_refill_cols();
// Re-derives every layer's native columns from the tile maps: cells checked, mismatches
// through the out argument.
uint32_t gpu_ws_vxq6_validate(uint32_t *mismatches);
