// Widescreen primitive tags: the roles game hooks and plugins give GPU packets by their
// guest address (HUD anchors, backgrounds, masks, repeated and feedback rectangles,
// screen anchors, world geometry), each guarded by the packet's word count and a 64-bit
// hash of its words, and the lookups the GPU command path makes for the packet it draws.
#pragma once
#include <cstdint>

// The guard of a packet: its word count and the FNV-1a fold of its words' bytes.
struct WsPacketGuard {
  uint32_t count;
  uint64_t hash;
};
WsPacketGuard ws_prepass_packet_guard(const uint32_t *words, uint32_t count);
constexpr uint64_t kWsEmptyGuardHash = 0x44BD2BD473CCF799ull;

// The GP0 words of the drawing packet whose command word is at `address` (at most 16);
// their count, 0 when the address or the packet cannot be read as one.
int ws_hud_command_words(uint32_t address, uint32_t *words);

// ---- tagging (a = the guest address of the packet's ordering-table node) ----
void ws_tag_hud_prim(uint32_t a, int side);
void ws_tag_background_prim(uint32_t a);
void ws_tag_black_reveal_rect(uint32_t a);
void ws_tag_repeat_rect(uint32_t a, int period);
void ws_tag_feedback_rect(uint32_t a);
void ws_tag_screen_mask_quad(uint32_t a);
void ws_tag_radial_screen_mask_quad(uint32_t a, float p);
void ws_tag_tiled_strip(uint32_t a, int anchor, int period, int tile_width);
void ws_tag_hud_primitive(uint32_t a, int side);
void ws_tag_world_primitive(uint32_t a, int flag);
// At the entry of a sprite-submission function the game configuration names: the packet
// whose node header is in a0 takes the anchor x in the low half of the anchor word.
// Reached through the game's function-entry hooks and as a native module service.
struct CPUState;
void psx_ws_sprite_tag(CPUState *cpu);
// The same for plugins, through the mod runtime's guest services.
void psx_mod_tag_hud_primitive(uint32_t a, int side);
void psx_mod_anchor_hud_primitive(uint32_t a, int side);
void psx_mod_tag_screen_mask_quad(uint32_t a);
void psx_mod_tag_radial_screen_mask_quad(uint32_t a, float p);
void psx_mod_tag_world_primitive(uint32_t a, int flag);
void psx_mod_tag_feedback_rect(uint32_t a);

// ---- lookups ----
enum WsGuardTable {
  WS_TAG_HUD,
  WS_TAG_BACKGROUND,
  WS_TAG_REVEAL_CLEAR,
  WS_TAG_SCREEN_MASK,
  WS_TAG_REPEAT,
  WS_TAG_FEEDBACK
};
// 1 found (side written), -1 stale (older than 2 frames or from a later frame), -2 word
// count or hash differ, 0 absent.
int ws_hud_anchor_lookup_result(int table, uint32_t key, const WsPacketGuard &guard, int32_t frame, int *side);
// The stored period (or 1 for feedback tags) of a current, matching rectangle tag; else 0.
int ws_repeat_rect_tag_lookup(int table, uint32_t key, const WsPacketGuard &guard, int32_t frame);

struct WsScreenTag {
  uint32_t key;
  int32_t frame, anchor_x, tile_period, tile_width;
  uint32_t has_guard, count;
  uint64_t hash;
  int32_t stretch_lo, stretch_hi, stretch_anchor, stretch_value;
};
// The packet being drawn: its command word's guest address (none: 0) and its guard.
int ws_current_packet(uint32_t *source, WsPacketGuard *guard);
int psx_ws_prim_is_tagged();
const WsScreenTag *ws_screen_tag();
int ws_tagged_anchor(int32_t *anchor_x);
int ws_explicit_hud_anchor(int *side);
int ws_tagged_world_primitive();
// The HUD side of the current packet's role (less than 3 frames old), 0 when none.
int ws_role_hud_side();
// The current packet is a current background, reveal-clear or screen-mask tag.
int ws_current_in_table(int table);
// The current packet's repeat period (WS_TAG_REPEAT) or feedback mark (WS_TAG_FEEDBACK)
// from a current, matching rectangle tag; 0 when none.
int ws_current_rect_tag(int table);
// The current packet's radial-mask parameter; 0 when it has none.
int ws_radial_mask_param(float *p);
int ws_tag_background_stretch_active();
int gpu_ws_background_requires_full_composite();
int ws_background_tags_used();

struct WsTagStats {
  uint64_t tag_calls, rejected, hits, stale, mismatches;
  int32_t last_tag_frame, last_hit_frame;
};
void ws_tags_get_stats(WsTagStats *hud, WsTagStats *background);

struct WsSpan {
  int32_t x, u, w;
};
int ws_feedback_rect_spans(int x, int w, int u, int d, int e, int m, WsSpan *out);

// Every table empty (GPU reset).
void ws_tags_reset();
// Render-pass checkpoints: from a save on, the slots inserts overwrite are noted; a restore
// puts them back with the statistics (a rolled-back pass leaves the tags as they were;
// restoring twice is restoring once).
void ws_tags_checkpoint_save();
void ws_tags_checkpoint_restore();

// Save-state image of the tables: a version word, then per table the live entries (slot
// and fields), then the statistics. Frames travel as ages, so the tags are as current
// after a load as they were at the save, whatever frame the loading machine is at.
// Whether anything differs from a reset (a state need not carry the tables otherwise).
int ws_tags_in_use();
uint32_t ws_tags_snapshot_bytes();
void ws_tags_snapshot_write(uint8_t *buffer);
// Why the image cannot replace the tables (checked whole), or null; read replaces them
// when it can (1) and else leaves them (0).
const char *ws_tags_snapshot_problem(const uint8_t *data, uint32_t size);
int ws_tags_snapshot_read(const uint8_t *data, uint32_t size);
