// Widescreen display-list pre-pass: owns the scanned nodes, the UI items with their
// groups and anchors, the sorted node index the DMA walk is checked against, and the
// rejection and staleness counters. The scan reads each node once; the checks are a
// binary search plus one guard per node, so the walk stays linear. Emulation thread only.
#include "runtime/widescreen/widescreen_prepass.h"

#include <algorithm>
#include <numeric>
#include <vector>

#include "runtime/core/memory.h"
#include "runtime/core/mod_memory.h"
#include "runtime/devices/dma.h"
#include "runtime/gpu/gpu.h"
#include "runtime/widescreen/widescreen.h"
#include "runtime/widescreen/ws_tags.h"

namespace {

// Scans a display list ahead of its drawing, picks out the small 2D items of its front layer and
// gives each group of them an anchor. The scan records each node with a hash and collects
// candidates, then filters them by layer, and only then groups and anchors the survivors. While
// the list is walked, the two validators compare each node with its record, and the item lookup
// compares the packet being drawn with its item. One mismatch discards the whole result, and later
// checks return at once until another scan fills it.
constexpr uint32_t kMaxNodes = 8192, kMaxItems = 2048;
constexpr uint16_t kNoRank = 0xFFFF;
// These values index the reject array, so its size must follow the list. Not all of them mean a
// loss: kBackingPanels and kEnclosedParts count items that were kept after all, and a quad counted
// under kNotAxis still goes on as a non-rectangular candidate.
enum Reject { kOpcode, kNotAxis, kDegenerate, kTooBig, kCap, kRank, kStale, kBackingPanels, kEnclosedParts };

struct Node {
  uint32_t key, header, count;
  uint64_t hash;
};

struct PrepassState {
  Node nodes[kMaxNodes];
  WsUiItem items[kMaxItems];
  // Node indices sorted by key. 16 bits are enough because indices stay below 8192, which also
  // keeps every rank clear of 0xFFFF.
  uint16_t order[kMaxNodes];
  uint32_t count = 0, node_count = 0, generation = 0;
  uint16_t rank = kNoRank;
  int dense = 0;
  uint32_t order_generation = 0xFFFFFFFF, order_count = 0;
  uint32_t reject[9] = {};
  uint32_t stale_why[5] = {};
  uint32_t stale_addr = 0;
  WsUiPrepassView::RankDrop rank_dropped[8] = {};
  uint32_t rank_dropped_n = 0;
  int auto_ui = 0, in_place = 0, proportional = 0;
};
PrepassState s_pp;

// Raising the generation makes find_node rebuild its sorted index, even if the next scan happens
// to record the same number of nodes.
void clear_results() {
  s_pp.count = s_pp.node_count = 0;
  s_pp.generation++;
  s_pp.rank = kNoRank;
  s_pp.dense = 0;
}

// Reasons are 1 to 5: the drawn packet differs from its item, the node is unknown, its header
// changed, its word count changed, its contents changed. The per-reason counts survive later
// scans, unlike the reject counters, which each scan zeroes.
void go_stale(int reason, uint32_t key) {
  s_pp.stale_why[reason - 1]++;
  s_pp.stale_addr = key;
  clear_results();
  s_pp.reject[kStale]++;
}

// Sign-extends the low 11 bits and ignores the rest, so a packed vertex word can be passed whole
// for x or shifted by 16 for y: 0x7FF gives -1 and 0x400 gives -1024.
int32_t sext11(uint32_t v) { return (int32_t)(v << 21) >> 21; }

struct Viewport {
  int base, w, h;  // h 0 when unknown
};
Viewport viewport() {
  int base = 0;
  ws_local_viewport_layout(&base, nullptr, nullptr, nullptr);
  GpuDisplayInfo d;
  gpu_get_display_info(&d);
  return {base, ws_disp_w(), (int)d.height};
}

// The comparison is strict, so items that merely touch do not overlap; their gap is 0 all the
// same.
bool overlap_x(const WsUiItem &a, const WsUiItem &b) { return a.x < b.x + b.w && b.x < a.x + a.w; }
int gap_x(const WsUiItem &a, const WsUiItem &b) {
  return std::max(0, std::max(a.x, b.x) - std::min(a.x + a.w, b.x + b.w));
}
int gap_y(const WsUiItem &a, const WsUiItem &b) {
  return std::max(0, std::max(a.y, b.y) - std::min(a.y + a.h, b.y + b.h));
}

// One packet of a node as an item candidate; false when it is not one.
bool candidate(const uint32_t *p, int n, int draw_left, int draw_right, const Viewport &vp, uint32_t key,
               WsUiItem *it) {
  const uint32_t op = p[0] >> 24;
  int32_t xs[4], ys[4];
  int corners = 0;
  bool non_rect = false;
  int32_t x0, x1, y0, y1;
  if (op >= 0x20 && op <= 0x3F) {
    corners = op & 0x08 ? 4 : 3;
    // Texture coordinates and per-vertex colours each add one word between vertices. A flat
    // textured quad (0x2C) has stride 2 and its vertices at words 1, 3, 5 and 7; a shaded textured
    // one (0x3C) has stride 3 and uses 1, 4, 7 and 10.
    const int stride = 1 + !!(op & 0x04) + !!(op & 0x10);
    for (int i = 0; i < corners; i++) {
      const uint32_t v = p[1 + i * stride];
      xs[i] = sext11(v), ys[i] = sext11(v >> 16);
    }
    non_rect = corners == 3 || !gpu_gp0_ws_axis_aligned_quad(xs, ys);
    if (corners == 4 && non_rect) s_pp.reject[kNotAxis]++;
    x0 = *std::min_element(xs, xs + corners), x1 = *std::max_element(xs, xs + corners);
    y0 = *std::min_element(ys, ys + corners), y1 = *std::max_element(ys, ys + corners);
  } else if (op >= 0x60 && op <= 0x7F) {
    x0 = sext11(p[1]), y0 = sext11(p[1] >> 16);
    int32_t w, h;
    if (op >= 0x68) {
      // Bits 3 and 4 of the opcode select the fixed sizes 1, 8 and 16; the value 0, variable size,
      // is handled by the branches below.
      w = h = (op >> 3 & 3) == 1 ? 1 : (op >> 3 & 3) == 2 ? 8 : 16;
    } else if (op & 0x04) {
      w = (int32_t)(p[3] & 0x3FF), h = (int32_t)(p[3] >> 16 & 0x1FF);
    } else {
      w = (int32_t)std::min(p[2] & 0xFFFF, 1023u), h = (int32_t)std::min(p[2] >> 16, 511u);
    }
    if (w == 0 || h == 0) {
      s_pp.reject[kDegenerate]++;
      return false;
    }
    x1 = x0 + w, y1 = y0 + h;
  } else {
    s_pp.reject[kOpcode]++;
    return false;
  }
  // An unknown display height falls back to 60, a quarter of 240 lines.
  const int W = vp.w, H4 = vp.h ? vp.h / 4 : 60;
  const int x = x0 - vp.base, w = x1 - x0, y = y0, h = y1 - y0;
  // Drops backdrops and large panels. With a 320x240 viewport that is anything reaching from x 5
  // or less to 315 or more, or anything both wider than 160 and taller than 60.
  if ((x <= W / 64 && x + w >= W - W / 64) || (w > W / 2 && h > H4)) {
    s_pp.reject[kTooBig]++;
    return false;
  }
  const bool textured = op & 0x04;
  uint32_t f = 0;
  // Builds the family value that lets separated items join one group: the palette word for
  // textured packets, plus the low nine texture-page bits for textured polygons, whose page word
  // sits one place later when the polygon is shaded.
  if (textured || op >= 0x60) {
    f = n > 2 ? (p[2] >> 16) * 0x9E3779B1u : 0;
    if (op < 0x60 && textured) f ^= (p[op & 0x10 ? 5 : 4] >> 5) & 0xFF800;
  }
  // Multiplying by 43691 and shifting by 17 divides by 3, and the mask drops three more bits, so
  // the vertical centre counts in bands of 24 lines: centres 96 to 119 all give 32. A centre above
  // the screen adds nothing.
  if (y + h / 2 >= 0) f ^= (((uint32_t)(y + h / 2) * 43691u) >> 17) & 0xF8;
  f ^= op < 0x60 ? 1u : 2u;
  if (!f) f = 1;
  const WsPacketGuard g = ws_prepass_packet_guard(p, (uint32_t)n);
  *it = WsUiItem{(int32_t)f,
                 x,
                 w,
                 y,
                 h,
                 0,
                 0,
                 key,
                 0,
                 y,
                 h,
                 (uint8_t)op,
                 (uint8_t)(draw_left <= vp.base && draw_right >= vp.base + W - 1),
                 0,
                 (uint8_t)non_rect,
                 0,
                 g.count,
                 g.hash};
  (void)corners;
  return true;
}

// The list's end: keep the front layer with its panels and enclosed parts.
void select_front_layer(const Viewport &vp) {
  const uint32_t n = s_pp.count;
  if (!n) return;
  if (s_pp.rank == kNoRank) {
    s_pp.reject[kRank] += n;
    s_pp.count = 0;
    return;
  }
  std::vector<uint8_t> keep(n, 0);
  int m = -1;
  // Seeds the kept set with the front layer's rectangles and finds m, the nearest lower layer that
  // holds a rectangle. Layers below m are never considered.
  for (uint32_t i = 0; i < n; i++) {
    const WsUiItem &it = s_pp.items[i];
    if (it.non_rect) continue;
    if (it.rank == s_pp.rank)
      keep[i] = 1;
    else if (it.rank < s_pp.rank)
      m = std::max(m, (int)it.rank);
  }
  const int W4 = vp.w / 4, H4 = vp.h ? vp.h / 4 : 60;
  // Repeats until a pass adds nothing, because an item kept in one pass can bring in another: a
  // panel may contain a label that was itself kept only for lying within 4 lines of a front item.
  for (bool more = m >= 0; more;) {
    more = false;
    for (uint32_t i = 0; i < n; i++) {
      const WsUiItem &c = s_pp.items[i];
      if (keep[i] || c.non_rect || c.rank != m) continue;
      const bool small = c.w <= W4 && c.h <= H4;
      const bool plain =
          (c.op >= 0x28 && c.op <= 0x2B) || (c.op >= 0x38 && c.op <= 0x3B) || (c.op >= 0x60 && c.op <= 0x63);
      for (uint32_t k = 0; k < n && !keep[i]; k++) {
        if (!keep[k] || k == i) continue;
        const WsUiItem &o = s_pp.items[k];
        const bool near = small && overlap_x(c, o) && gap_y(c, o) <= 4;
        const bool contains = plain && c.x <= o.x && c.y <= o.y && c.x + c.w >= o.x + o.w && c.y + c.h >= o.y + o.h;
        if (near || contains) keep[i] = 1;
      }
      if (keep[i]) s_pp.reject[kBackingPanels]++, more = true;
    }
  }
  // A triangle or skewed quad in the front layer survives only if the joint bounds of the kept
  // rectangles it overlaps enclose it. With none overlapping, the bounds stay inverted and the
  // test fails. Rectangles at x 0 to 15 and 15 to 40 together cover a part at 10 to 20, given
  // matching heights.
  for (uint32_t i = 0; i < n; i++) {
    const WsUiItem &c = s_pp.items[i];
    if (keep[i] || !c.non_rect || c.rank != s_pp.rank) continue;
    int bx0 = INT32_MAX, by0 = INT32_MAX, bx1 = INT32_MIN, by1 = INT32_MIN;
    for (uint32_t k = 0; k < n; k++) {
      const WsUiItem &o = s_pp.items[k];
      if (!keep[k] || o.non_rect || !overlap_x(c, o) || o.y >= c.y + c.h || c.y >= o.y + o.h) continue;
      bx0 = std::min(bx0, o.x), by0 = std::min(by0, o.y), bx1 = std::max(bx1, o.x + o.w),
      by1 = std::max(by1, o.y + o.h);
    }
    if (bx0 <= c.x && by0 <= c.y && bx1 >= c.x + c.w && by1 >= c.y + c.h) keep[i] = 1, s_pp.reject[kEnclosedParts]++;
  }
  // Compacts in place, which works because out never passes i; submission order is preserved, and
  // the grouping relies on it for its neighbour rule.
  uint32_t out = 0;
  for (uint32_t i = 0; i < n; i++) {
    const WsUiItem &c = s_pp.items[i];
    if (keep[i]) {
      s_pp.items[out++] = c;
      continue;
    }
    s_pp.reject[kRank]++;
    if (s_pp.rank_dropped_n < 8) s_pp.rank_dropped[s_pp.rank_dropped_n++] = {c.op, c.rank, c.x, c.w, c.y, c.h};
  }
  s_pp.count = out;
}

// Split screen in projection: a small item across the centre line whose whole group is
// drawn with a full-width drawing area belongs to both halves; it is anchored at the
// line and drawn once in each half.
void mark_shared_items(const Viewport &vp) {
  const int W = vp.w, H4 = vp.h ? vp.h / 4 : 60;
  for (uint32_t i = 0; i < s_pp.count; i++) {
    WsUiItem &it = s_pp.items[i];
    // One member with a narrower drawing area rules out its whole group, so groups must already be
    // assigned.
    bool full = true;
    for (uint32_t k = 0; k < s_pp.count && full; k++)
      full = s_pp.items[k].group != it.group || s_pp.items[k].full_width;
    if (!full || it.x >= W / 2 || it.x + it.w <= W / 2 || it.w > W / 2 || it.h > H4) continue;
    it.shared = 1;
    // Replaces the anchor rather than adjusting it, so this has to run after the viewport base was
    // added to the others.
    it.anchor_x = vp.base + W / 2;
  }
}

void anchor_items(const Viewport &vp) {
  const uint32_t n = s_pp.count;
  if (!n) return;
  s_pp.dense = n >= 32 && !ws_gte_game_mode() && !ws_local_viewport_layout(nullptr, nullptr, nullptr, nullptr);
  widescreen_prepass_ui_group_assign(s_pp.items, (int)n, vp.w, s_pp.dense, s_pp.in_place);
  const int half = vp.h ? vp.h / 2 : 120;
  for (uint32_t i = 0; i < n; i++) {
    int top = INT32_MAX, bottom = INT32_MIN;
    for (uint32_t k = 0; k < n; k++) {
      if (s_pp.items[k].group != s_pp.items[i].group) continue;
      top = std::min(top, s_pp.items[k].y), bottom = std::max(bottom, s_pp.items[k].y + s_pp.items[k].h);
    }
    // Groups centred in the upper half hold their top edge, the others their bottom edge: on 240
    // lines a group from 200 to 230 is centred at 215 and anchors at 230.
    s_pp.items[i].y_anchor = (top + bottom) / 2 < half ? top : bottom;
    s_pp.items[i].anchor_x += vp.base;
  }
  if (widescreen_projected_split_active()) mark_shared_items(vp);
}

bool results_usable() {
  int xnum = 1, xden = 1;
  widescreen_ratio(&xnum, &xden);
  return s_pp.auto_ui && xnum != xden && !gpu_ws_present_native_43();
}

// Sorts only on the first lookup after the results change. Ties are ordered by index, so a key
// recorded twice resolves to the node scanned first.
int find_node(uint32_t key) {
  if (s_pp.order_generation != s_pp.generation || s_pp.order_count != s_pp.node_count) {
    std::iota(s_pp.order, s_pp.order + s_pp.node_count, (uint16_t)0);
    std::sort(s_pp.order, s_pp.order + s_pp.node_count, [](uint16_t a, uint16_t b) {
      return s_pp.nodes[a].key != s_pp.nodes[b].key ? s_pp.nodes[a].key < s_pp.nodes[b].key : a < b;
    });
    s_pp.order_generation = s_pp.generation, s_pp.order_count = s_pp.node_count;
  }
  uint16_t *end = s_pp.order + s_pp.node_count;
  uint16_t *it = std::lower_bound(s_pp.order, end, key, [](uint16_t i, uint32_t k) { return s_pp.nodes[i].key < k; });
  return it != end && s_pp.nodes[*it].key == key ? *it : -1;
}

// Must hash the same words as the scan did, the count words after the header, or every node would
// look changed.
uint64_t node_hash(uint32_t address, uint32_t count) {
  std::vector<uint32_t> words(count);
  for (uint32_t i = 0; i < count; i++) words[i] = psx_read_word(address + 4 + 4 * i);
  return ws_prepass_packet_guard(words.data(), count).hash;
}

}  // namespace

int widescreen_prepass_linked_list(uint32_t head) {
  clear_results();
  std::fill(std::begin(s_pp.reject), std::end(s_pp.reject), 0u);
  s_pp.rank_dropped_n = 0;
  if (!results_usable()) return 0;
  const Viewport vp = viewport();
  // The drawing area starts fully open and carries over from node to node until an E3 or E4
  // command changes it.
  int draw_left = 0, draw_right = 1023;
  int rank = -1;
  // The word count is the header's top byte, at most 255, so a node always fits.
  uint32_t words[256];
  for (uint32_t a = psx_mod_gpu_dma_resolve_address(head);;) {
    // The limit also ends a list that loops back on itself; the partial scan is thrown away as a
    // whole.
    if (s_pp.node_count == kMaxNodes) {
      s_pp.reject[kCap]++;
      s_pp.count = s_pp.node_count = 0;
      s_pp.generation++;
      return 0;
    }
    const uint32_t header = psx_read_word(a), count = header >> 24;
    for (uint32_t i = 0; i < count; i++) words[i] = psx_read_word(a + 4 + 4 * i);
    s_pp.nodes[s_pp.node_count++] = {mod_memory_gpu_packet_key(a), header, count, ws_prepass_packet_guard(words, count).hash};
    // Empty nodes separate the layers. Packets ahead of the first one have rank -1 and are not
    // examined, though their nodes are still recorded for validation.
    if (count == 0) rank++;
    for (uint32_t pos = 0; pos < count && rank >= 0;) {
      const uint32_t op = words[pos] >> 24;
      const int n = gpu_gp0_command_word_count(op);
      // Stops decoding this node at a command of unknown length, at an image upload, whose pixel
      // data would read as commands, or at a packet running past the node's end.
      if (n <= 0 || (op >= 0xA0 && op <= 0xBF) || pos + (uint32_t)n > count) break;
      if (op == 0xE3) draw_left = (int)(words[pos] & 0x3FF);
      if (op == 0xE4) draw_right = (int)(words[pos] & 0x3FF);
      // As a signed value this holds only for opcodes 0x20 to 0x7F. Any drawing packet raises the
      // front rank, even one that is then refused as an item.
      if ((int32_t)words[pos] >= 0x20000000)
        s_pp.rank = (uint16_t)std::max<int>(s_pp.rank == kNoRank ? -1 : s_pp.rank, rank);
      WsUiItem it;
      if (s_pp.count == kMaxItems) {
        if (op >= 0x20 && op <= 0x7F) s_pp.reject[kCap]++;
      } else if (candidate(&words[pos], n, draw_left, draw_right, vp, mod_memory_gpu_packet_key(a + 4 + 4 * pos), &it)) {
        it.rank = (uint16_t)rank;
        s_pp.items[s_pp.count++] = it;
      }
      pos += (uint32_t)n;
    }
    if ((header & 0xFFFFFF) == 0xFFFFFF) break;
    a = psx_mod_gpu_dma_resolve_address(header & 0xFFFFFF);
  }
  select_front_layer(vp);
  anchor_items(vp);
  return s_pp.count != 0;  // without items the checks have nothing to keep fresh
}

// Compares only the header word, which covers the link and the count; the payload is left to the
// node check.
void widescreen_prepass_validate_linked_list_header(uint32_t address, uint32_t header) {
  if (!s_pp.count) return;
  const uint32_t key = mod_memory_gpu_packet_key(address);
  const int i = find_node(key);
  if (i < 0) return go_stale(2, key);
  if (s_pp.nodes[i].header != header) go_stale(3, key);
}

void widescreen_prepass_validate_linked_list_node(uint32_t address, uint32_t count) {
  if (!s_pp.count) return;
  const uint32_t key = mod_memory_gpu_packet_key(address);
  const int i = find_node(key);
  if (i < 0) return go_stale(2, key);
  if (s_pp.nodes[i].count != count) return go_stale(4, key);
  if (node_hash(address, count) != s_pp.nodes[i].hash) go_stale(5, key);
}

void widescreen_prepass_install() {
  const DmaDisplayListHooks hooks = {widescreen_prepass_linked_list, widescreen_prepass_validate_linked_list_header,
                                     widescreen_prepass_validate_linked_list_node};
  dma_set_display_list_hooks(&hooks);
}

// Clears the results so that no item from before the switch is used. The in-place setting does
// not, and so shows only from the next scan's grouping.
void gpu_ws_set_auto_ui_squash(int on) {
  s_pp.auto_ui = on != 0;
  clear_results();
}
void widescreen_prepass_set_auto_ui_in_place(int on) { s_pp.in_place = on != 0; }
void widescreen_prepass_set_auto_ui_proportional(int on) { s_pp.proportional = on != 0; }
int widescreen_prepass_auto_ui_squash() { return s_pp.auto_ui; }
int widescreen_prepass_auto_ui_in_place() { return s_pp.in_place; }
int widescreen_prepass_auto_ui_proportional() { return s_pp.proportional; }

void widescreen_prepass_ui_view(WsUiPrepassView *out) {
  *out = {s_pp.items,         s_pp.count,  s_pp.node_count, s_pp.generation, s_pp.rank == kNoRank ? -1 : s_pp.rank,
          s_pp.dense,         s_pp.reject, s_pp.stale_why,  s_pp.stale_addr, s_pp.rank_dropped,
          s_pp.rank_dropped_n};
}

// Returns a pointer into the shared item table, so use it before another scan overwrites the
// entry. A matching key with a different word count or hash means the packet was rewritten, which
// voids all items, not just this one.
const WsUiItem *widescreen_prepass_auto_ui_item() {
  uint32_t source = 0;
  WsPacketGuard g{};
  if (!results_usable() || !ws_current_packet(&source, &g)) return nullptr;
  const uint32_t key = mod_memory_gpu_packet_key(source);
  for (uint32_t i = 0; i < s_pp.count; i++) {
    const WsUiItem &it = s_pp.items[i];
    if (it.key != key) continue;
    if (it.count == g.count && it.hash == g.hash) return &it;
    go_stale(1, key);
    return nullptr;
  }
  return nullptr;
}

int widescreen_prepass_ui_first_item_shared(uint32_t key) {
  for (uint32_t i = 0; i < s_pp.count; i++)
    if (s_pp.items[i].key == key) return s_pp.items[i].shared;
  return 0;
}

int widescreen_prepass_ui_anchor_for_bounds(int x, int width, int w) {
  // Six times the centre, kept in integers to avoid rounding and in 64 bits to avoid overflow,
  // compared with thirds of the width. At w 320, x 10 and width 40 give 180, below 640, so 0; x
  // 140 gives 960, so 160; x 270 gives 1740, above 1280, so 320.
  const int64_t e = 6 * (int64_t)x + 3 * (int64_t)width;
  return e < 2 * (int64_t)w ? 0 : e > 4 * (int64_t)w ? w : w / 2;
}

// Joins items transitively with a union-find, so a line of text becomes one group through its
// neighbours. Dense screens skip this and each item is centred as its own group.
void widescreen_prepass_ui_group_assign(WsUiItem *items, int count, int w, int dense, int in_place) {
  if (dense) {
    for (int i = 0; i < count; i++) items[i].anchor_x = w / 2, items[i].group = i;
    return;
  }
  std::vector<int> parent(count);
  std::iota(parent.begin(), parent.end(), 0);
  auto root = [&](int i) {
    while (parent[i] != i) i = parent[i] = parent[parent[i]];
    return i;
  };
  for (int i = 0; i < count; i++)
    for (int j = i + 1; j < count; j++) {
      const WsUiItem &a = items[i], &b = items[j];
      const int gx = gap_x(a, b), gy = gap_y(a, b);
      // Three ways to join: stacked within 4 lines, same family within 24 pixels sideways, or
      // consecutive in the list and close in both directions.
      const bool join =
          (overlap_x(a, b) && gy <= 4) || (a.family == b.family && gx <= 24) || (j == i + 1 && gx <= 24 && gy <= 4);
      if (!join) continue;
      const int ra = root(i), rb = root(j);
      // The lower index becomes the root, so a group's number is the index of its first item.
      if (ra != rb) parent[std::max(ra, rb)] = std::min(ra, rb);
    }
  std::vector<int> x0(count, INT32_MAX), x1(count, INT32_MIN);
  for (int i = 0; i < count; i++) {
    const int r = root(i);
    x0[r] = std::min(x0[r], items[i].x), x1[r] = std::max(x1[r], items[i].x + items[i].w);
  }
  for (int i = 0; i < count; i++) {
    const int r = root(i);
    items[i].group = r;
    // In place, the anchor is the group's own middle: bounds 10 to 50 give 30, where the thirds
    // rule would give 0 on a 320-wide view.
    items[i].anchor_x = in_place ? (x0[r] + x1[r]) / 2 : widescreen_prepass_ui_anchor_for_bounds(x0[r], x1[r] - x0[r], w);
  }
}

// Clears results and counters, including the stale ones a scan leaves alone; the three settings
// are kept.
void widescreen_prepass_ui_reset() {
  clear_results();
  std::fill(std::begin(s_pp.reject), std::end(s_pp.reject), 0u);
  std::fill(std::begin(s_pp.stale_why), std::end(s_pp.stale_why), 0u);
  s_pp.rank_dropped_n = 0;
  s_pp.stale_addr = 0;
}
