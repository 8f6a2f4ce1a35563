// Background column streaming: owns the tile-map engine's configuration and code
// sites and the refill switch and count. Columns are 16 pixels wide; the
// extra columns of each side are ceil(reveal / 16). The widening applies only in
// native-wide mode, not at 4:3, without a host arena and with a display at most 384
// wide. Emulation thread only.
#include "runtime/widescreen/ws_columns.h"

#include <algorithm>

#include "runtime/core/machine.h"
#include "runtime/core/memory.h"
#include "runtime/widescreen/widescreen.h"
#include "runtime/widescreen/ws_cull_internal.h"
#include "runtime/widescreen/ws_view.h"

namespace {

// The defaults stand until gpu_ws_bg2d_configure replaces them. last_refill_frame holds 0xFFFFFFFF
// while no refill is on record, and native starts at 21 columns until psx_ws_bg2d_cols reports the
// engine's own count.
struct ColumnState {
  uint32_t layer_base = 0x800971F8, ring_base = 0x800A21B8, map_size_addr = 0x800CD338, stride_addr = 0x8008EC10;
  uint32_t ring_cols = 64, layer_count = 3, layer_stride = 84, packet_cap = 1000;
  int parent_links = 1, freshfix = 1;
  uint32_t native = 21, last_refill_frame = 0xFFFFFFFF, refilled = 0;
  WsBg2dSites sites{};  // 29-bit addresses
};
ColumnState s_col;

uint32_t peek_word(uint32_t a) {
  uint32_t w = 0;
  psx_peek_word(a & ~3u, &w);
  return w;
}
// Guest memory is little-endian, so an address ending in 2 shifts the aligned word by 16 to reach
// its upper half.
uint32_t peek_half(uint32_t a) { return peek_word(a) >> ((a & 2) * 8) & 0xFFFF; }
uint32_t peek_byte(uint32_t a) { return peek_word(a) >> ((a & 3) * 8) & 0xFF; }

bool widening() {
  return ws_native_wide_active() && !ws_bg2d_host_arena() && ws_disp_w() <= 384 && ws_nw_configured_offset() > 0;
}
// Rounds up so that a partly revealed column is still drawn: a reveal of 53 gives 68 / 16 = 4
// columns, and 48 gives exactly 3.
uint32_t extra(int32_t reveal) { return reveal > 0 ? (uint32_t)(reveal + 15) / 16 : 0; }
uint32_t left_extra() { return widening() ? extra(ws_view_current().left) : 0; }
uint32_t right_extra() { return widening() ? extra(ws_view_current().right) : 0; }

// Position in map pixels, and the first and last map page the layer may show, each page being 256
// pixels wide.
struct Layer {
  int32_t x, y;
  uint32_t p0, p1;
  bool active;
};
Layer layer(uint32_t i) {
  const uint32_t r = s_col.layer_base + i * s_col.layer_stride;
  Layer l{(int16_t)peek_half(r + 10), (int16_t)peek_half(r + 14), peek_byte(r + 77), peek_byte(r + 78),
          (peek_byte(r + 82) & 0x80) != 0};
  const int8_t parent = (int8_t)peek_byte(r + 82);
  if (s_col.parent_links && parent >= 0 && (uint32_t)parent < s_col.layer_count && (uint32_t)parent != i) {
    const uint32_t pr = s_col.layer_base + (uint32_t)parent * s_col.layer_stride;
    l.x += (int16_t)peek_half(pr + 10), l.y += (int16_t)peek_half(pr + 14);
  }
  return l;
}

// Each layer owns 32 rows of ring_cols halfwords, and both coordinates wrap inside them. With 64
// columns, column 65 and row 33 land on column 1 and row 1, (1 + 64) * 2 = 130 bytes into the
// layer. The column mask works just for a power of two, which gpu_ws_bg2d_configure enforces.
uint32_t ring_cell(uint32_t li, uint32_t column, uint32_t row) {
  return s_col.ring_base + li * s_col.ring_cols * 64 +
         ((column & (s_col.ring_cols - 1)) + s_col.ring_cols * (row & 31)) * 2;
}

// Fills (or, with `check`, compares) one ring column of layer `li` at map x `x`: 1 done,
// 2 outside the layer's pages, 0 no tile data.
int bg2d_fill_column(uint32_t li, const Layer &l, int32_t x, bool check, uint32_t *cells, uint32_t *mismatches) {
  // Both table pointers are read again for every column; if either is zero, nothing is compared or
  // written.
  const uint32_t map = peek_word(0x1F800004), tiles = peek_word(0x1F800008);
  if (!map || !tiles) return 0;
  // x must not be negative here, as it is divided unsigned; both callers test for that first.
  const uint32_t page = (uint32_t)x / 256, first = l.p0, last = l.p1;
  // A first page above the last one means a range that wraps: with first 6 and last 1, pages 6 and
  // up and pages 0 and 1 are inside, while 2 to 5 are not.
  const bool inside = first <= last ? page >= first && page <= last : page >= first || page <= last;
  if (!inside) return 2;
  const uint32_t map_size = peek_byte(s_col.map_size_addr), stride = peek_half(s_col.stride_addr + 2 * li);
  const int rows = l.y >= 0 ? 18 : 17;
  const int32_t y0 = std::max(l.y, 0);
  for (int r = 0; r < rows; r++) {
    // Rows start at the tile row holding y: for y = 40 the first is 40 / 16 = 2 and the eighteenth
    // is 19.
    const uint32_t py = (uint32_t)(y0 + 16 * r) / 16;
    const uint32_t tile = peek_byte(map + (uint32_t)x / 16 + li * stride + py * map_size);
    // A tile's data spans 512 bytes, and the pixel offset inside the column picks the halfword: x
    // = 35 is column 2 with offset 3, so the value lies 6 bytes into the tile.
    const uint32_t texel = peek_half(tiles + tile * 512 + ((uint32_t)x % 16) * 2);
    const uint32_t at = ring_cell(li, (uint32_t)x / 16, py);
    if (check) {
      (*cells)++;
      if (peek_half(at) != texel) (*mismatches)++;
    } else {
      psx_host_write_half(at, texel);
    }
  }
  return 1;
}

}  // namespace

// The index is not checked against the layer count. For a layer whose pages wrap, right_end is
// below left_end: first page 6 and last page 1 give 1536 and 512.
int ws_bg2d_layer_extent(uint32_t index, int32_t *x, int32_t *left_end, int32_t *right_end) {
  const Layer l = layer(index);
  *x = l.x, *left_end = (int32_t)l.p0 * 256, *right_end = ((int32_t)l.p1 + 1) * 256;
  return l.active;
}

void gpu_ws_bg2d_configure(uint32_t layer_base, uint32_t ring_base, uint32_t map_size_addr, uint32_t stride_addr,
                           uint32_t ring_cols, uint32_t layer_count, uint32_t layer_stride, uint32_t packet_cap) {
  s_col.layer_base = layer_base, s_col.ring_base = ring_base, s_col.map_size_addr = map_size_addr;
  s_col.stride_addr = stride_addr;
  // Ring columns are wrapped with a bit mask, so a zero or a count such as 48 (48 & 47 is not
  // zero) falls back to 64.
  s_col.ring_cols = ring_cols && !(ring_cols & (ring_cols - 1)) ? ring_cols : 64;
  s_col.layer_count = std::min<uint32_t>(layer_count, 8), s_col.layer_stride = layer_stride;
  s_col.packet_cap = packet_cap;
}
void gpu_ws_bg2d_set_parent_links(int on) { s_col.parent_links = on != 0; }

void ws_bg2d_set_sites(const WsBg2dSites &sites) {
  // Dropping the segment bits lets one site match through any mirror: 0x80012340 is kept as
  // 0x00012340. ws_bg2d_site_value masks its pc the same way.
  const auto phys = [](uint32_t a) { return a & 0x1FFFFFFF; };
  s_col.sites = {phys(sites.count),        phys(sites.startcol), phys(sites.startx), phys(sites.stream_left),
                 phys(sites.stream_right), phys(sites.bufbase),  phys(sites.cap)};
  ws_cull_rearm();
}
int ws_bg2d_sites_configured() {
  const WsBg2dSites &s = s_col.sites;
  return (s.count | s.startcol | s.startx | s.stream_left | s.stream_right | s.bufbase | s.cap) != 0;
}
const WsBg2dSites &ws_bg2d_sites() { return s_col.sites; }

int ws_bg2d_site_value(uint32_t pc, uint32_t word, uint32_t rs_value, uint32_t rt_value, uint32_t result,
                       uint32_t *out) {
  // The first matching role wins, so an address configured for two roles acts as the earlier one
  // in this chain.
  const WsBg2dSites &s = s_col.sites;
  pc &= 0x1FFFFFFF;
  if (pc == s.count)
    *out = psx_ws_bg2d_cols(result);
  else if (pc == s.startcol)
    *out = psx_ws_bg2d_startcol(result, s_col.ring_cols - 1);
  else if (pc == s.startx)
    *out = (uint32_t)psx_ws_bg2d_startx((int32_t)result);
  else if (pc == s.stream_left)
    *out = (uint32_t)psx_ws_bg2d_stream_left((int32_t)result);
  else if (pc == s.stream_right)
    *out = (uint32_t)psx_ws_bg2d_stream_right((int32_t)result);
  else if (pc == s.bufbase)
    *out = psx_ws_vxq6_bg_bufbase(result);
  else if (pc == s.cap) {
    // Only a set-less-than compares the count with the cap; anything else keeps its result.
    const uint32_t op = word >> 26, fn = word & 63;
    const bool imm = op == 0x0A || op == 0x0B, reg = op == 0 && (fn == 0x2A || fn == 0x2B);
    if (!imm && !reg) return 0;
    // An immediate is sign-extended as the CPU does it, then compared unsigned in
    // psx_ws_bg2d_undercap, for the signed compares too.
    const uint32_t cap = imm ? (uint32_t)(int32_t)(int16_t)(word & 0xFFFF) : rt_value;
    *out = (uint32_t)psx_ws_bg2d_undercap(rs_value, cap);
  } else
    return 0;
  return 1;
}

// The native count must be stored before the refill, whose loop runs up to it. With 21 native
// columns and 53 pixels revealed on each side, the engine gets 21 + 4 + 4 = 29.
uint32_t psx_ws_bg2d_cols(uint32_t native) {
  s_col.native = native;
  psx_ws_vxq6_bg_refill_all();
  return native + left_extra() + right_extra();
}
// The unsigned subtraction may wrap, and the mask brings it back into the ring: column 2 less 4
// extra columns, with mask 63, is 62.
uint32_t psx_ws_bg2d_startcol(uint32_t column, uint32_t mask) { return (column - left_extra()) & mask; }
int32_t psx_ws_bg2d_startx(int32_t x) { return x - 16 * (int32_t)left_extra(); }
int32_t psx_ws_bg2d_stream_left(int32_t x) { return x - 16 * (int32_t)left_extra(); }
int32_t psx_ws_bg2d_stream_right(int32_t x) { return x + 16 * (int32_t)right_extra(); }
// As soon as either side has an extra column, the configured packet cap replaces the engine's own,
// which was meant for the native count.
int psx_ws_bg2d_undercap(uint32_t count, uint32_t cap) {
  return left_extra() + right_extra() ? count < s_col.packet_cap : count < cap;
}
uint32_t psx_ws_vxq6_bg_cols(uint32_t native) { return psx_ws_bg2d_cols(native); }
uint32_t psx_ws_vxq6_bg_startcol(uint32_t column) { return psx_ws_bg2d_startcol(column, 63); }
int psx_ws_vxq6_bg_undercap(uint32_t count) { return psx_ws_bg2d_undercap(count, 1000); }
uint32_t psx_ws_vxq6_bg_bufbase(uint32_t base) { return base; }

// Runs at most once per frame. The frame is recorded before any column is filled, so missing tile
// data is not tried again until the next frame.
void psx_ws_vxq6_bg_refill_all() {
  const uint32_t frame = psx_machine_frame();
  if (!s_col.freshfix || !widening() || frame == s_col.last_refill_frame) return;
  s_col.last_refill_frame = frame;
  s_col.refilled = 0;
  const int32_t left = (int32_t)left_extra(), right = (int32_t)right_extra();
  for (uint32_t li = 0; li < s_col.layer_count; li++) {
    const Layer l = layer(li);
    if (!l.active) continue;
    // Covers the native columns as well as the extra ones: 21 native with 4 on each side runs from
    // -4 to 24.
    for (int32_t c = -left; c < (int32_t)s_col.native + right; c++) {
      const int32_t x = l.x + 16 * c;
      if (x < 0) {
        // Left of the map there is no tile to read, so the cells are zeroed to hide what the ring
        // last held there. The shift rounds down where a division would round to zero: x = -20 is
        // column -2, which wraps to 62. The rows match those of bg2d_fill_column.
        const int rows = l.y >= 0 ? 18 : 17;
        for (int r = 0; r < rows; r++)
          psx_host_write_half(ring_cell(li, (uint32_t)(x >> 4), (uint32_t)(std::max(l.y, 0) / 16 + r)), 0);
        continue;
      }
      // Counts columns really filled; one outside the layer's pages returns 2, keeps its old cells
      // and is not counted.
      s_col.refilled += bg2d_fill_column(li, l, x, false, nullptr, nullptr) == 1;
    }
  }
}

int ws_columns_refilled_this_frame() { return s_col.last_refill_frame == psx_machine_frame(); }
void ws_columns_set_refilled_this_frame(int done) {
  s_col.last_refill_frame = done ? psx_machine_frame() : 0xFFFFFFFF;
}

void gpu_ws_vxq6_set_freshfix(int on) { s_col.freshfix = on != 0; }
int gpu_ws_vxq6_freshfix_get() { return s_col.freshfix; }
uint32_t gpu_ws_vxq6_refill_cols() { return s_col.refilled; }

// Compares without writing. Columns outside the pages or without tile data add no cells, so a
// result of 0 cells and 0 mismatches means that nothing was compared.
uint32_t gpu_ws_vxq6_validate(uint32_t *mismatches) {
  uint32_t cells = 0, bad = 0;
  for (uint32_t li = 0; li < s_col.layer_count; li++) {
    const Layer l = layer(li);
    if (!l.active) continue;
    for (uint32_t c = 0; c < s_col.native; c++)
      if (l.x + 16 * (int32_t)c >= 0) bg2d_fill_column(li, l, l.x + 16 * (int32_t)c, true, &cells, &bad);
  }
  if (mismatches) *mismatches = bad;
  return cells;
}
