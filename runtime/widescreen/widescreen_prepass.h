// Widescreen display-list pre-pass: before the DMA walks a GPU ordering table, the front
// layer of screen-space rectangles is collected as UI items, grouped and anchored, and
// the walk is then checked node by node against the scan so a changed list never uses
// stale groups.
#pragma once
#include <cstdint>

// Installs the pre-pass and the checks below as the DMA's display-list hooks (at start-up).
void widescreen_prepass_install();
// Scans the guest display list from `head` before any of it reaches the GPU; 1 when the
// walk's headers and nodes are to be checked against the scan.
int widescreen_prepass_linked_list(uint32_t head);
// Compare the DMA walk, header by header and node by node, with the pre-pass.
void widescreen_prepass_validate_linked_list_header(uint32_t address, uint32_t header);
void widescreen_prepass_validate_linked_list_node(uint32_t address, uint32_t count);

// Automatic UI squash and its anchoring and sizing (the game configuration); each also
// drops the current results.
void gpu_ws_set_auto_ui_squash(int on);
void widescreen_prepass_set_auto_ui_in_place(int on);
void widescreen_prepass_set_auto_ui_proportional(int on);
int widescreen_prepass_auto_ui_squash();
int widescreen_prepass_auto_ui_in_place();
int widescreen_prepass_auto_ui_proportional();

struct WsUiItem {
  int32_t family, x, w, y, h, anchor_x, group;
  uint32_t key;
  uint16_t rank;
  int32_t y2, h2;
  uint8_t op, full_width, shared, non_rect;
  int32_t y_anchor;
  uint32_t count;
  uint64_t hash;
};

// The pre-pass results as diagnostics read them.
struct WsUiPrepassView {
  const WsUiItem *items;
  uint32_t count, node_count, generation;
  int32_t rank;  // -1 none
  int32_t dense;
  const uint32_t *reject;     // 9 counters
  const uint32_t *stale_why;  // reasons 1..5 at [0..4]
  uint32_t stale_addr;
  struct RankDrop {
    uint8_t op;
    uint16_t rank;
    int32_t x, w, y, h;
  };
  const RankDrop *rank_dropped;
  uint32_t rank_dropped_n;
};
void widescreen_prepass_ui_view(WsUiPrepassView *out);

// The UI item matched by the packet being drawn (key, count and guard), counting the
// candidate; a key match with other words drops the whole pre-pass. Null when none.
const WsUiItem *widescreen_prepass_auto_ui_item();
// The first item with the key of the current packet is marked shared.
int widescreen_prepass_ui_first_item_shared(uint32_t key);

// Grouping: union-find joins and the thirds rule (0, W/2 or W).
int widescreen_prepass_ui_anchor_for_bounds(int x, int width, int w);
void widescreen_prepass_ui_group_assign(WsUiItem *items, int count, int w, int dense, int in_place);

// Everything cleared (GPU reset).
void widescreen_prepass_ui_reset();
