// Widescreen primitive tags: owns the nine open-addressed tag tables (bounded probes, no
// allocation), their statistics, the packet guard and the lookups of the packet the GPU
// draws. Tags expire by age alone: an entry is current while it is at most 2 frames old
// and not from a later frame. Emulation thread only.
#include "runtime/widescreen/ws_tags.h"

#include <bit>
#include <cmath>
#include <cstring>
#include <memory>
#include <type_traits>

#include "runtime/core/machine.h"
#include "runtime/core/memory.h"
#include "runtime/core/mod_memory.h"
#include "runtime/gpu/gpu.h"
#include "runtime/support/snap_io.h"
#include "runtime/widescreen/widescreen.h"

// The RAM size, read on hot paths: the reference is fetched once.
static const uint32_t &s_ram_bytes = memory_get_ram_bytes();

namespace {

// The count and hash describe the packet's words when it was tagged. A lookup compares them with
// the packet being drawn, so memory reused for another packet does not inherit the tag. A key of 0
// marks an empty slot.
struct GuardTag {
  uint32_t used, key;
  int32_t frame, value;  // side, period, or 1
  uint32_t count;
  uint64_t hash;
};
struct RadialTag {
  uint32_t key;
  int32_t frame;
  uint32_t used, count;
  uint64_t hash;
  float p;
};
// Has no packet guard: a role is matched by key and age alone. The side is -1, 0 or 1.
struct RoleTag {
  uint32_t key;
  int32_t frame;
  int8_t side;
  uint8_t world;
};

// Both sizes must stay powers of two, because slots are found by masking with size - 1, and must
// fit the 16-bit slot numbers of the saved image.
constexpr int kSlots = 4096, kRectSlots = 256;

// Cleared with memset, and entries are put back with memcpy, so the members must remain plain
// data. A new member also needs a place in the image walk and, if it is not a table, in the
// checkpoint's copies.
struct TagState {
  WsScreenTag screen[kSlots];
  GuardTag guard[4][kSlots];     // HUD, background, reveal clear, screen mask
  GuardTag rect[2][kRectSlots];  // repeat, feedback
  RadialTag radial[kSlots];
  RoleTag roles[kSlots];
  WsTagStats hud_stats, background_stats;
  int background_used;
  int32_t background_frame;
};
TagState s_tags;

// Render-pass checkpoints: instead of copying the tables, every insert after a checkpoint
// notes the slot it overwrites with what it held, so a rolled-back pass puts back just
// those slots (the tags of the recent frames it replaced) and the statistics. Only when
// the notes run out or the tables are cleared is the checkpoint's state rebuilt whole.
struct UndoSlot {
  // Points into s_tags itself. The byte buffer is sized for WsScreenTag, and note_overwrite
  // refuses at build time an entry type that would not fit.
  void *slot;
  uint32_t size;
  alignas(8) uint8_t bytes[sizeof(WsScreenTag)];
};
constexpr int kUndoCap = 2048;
// While active and not whole, the notes in log describe the way back. Once whole, state holds the
// tables and the log is no longer used. The allocation is kept for later checkpoints.
struct TagCheckpoint {
  bool active = false, whole = false;
  int n = 0;
  UndoSlot log[kUndoCap];
  std::unique_ptr<TagState> state;  // the checkpoint's tables once rebuilt whole
  WsTagStats hud_stats, background_stats;
  int background_used;
  int32_t background_frame;
};
TagCheckpoint s_tags_ck;

// The checkpoint's tables from the current ones and the notes; nothing is noted after.
void checkpoint_whole() {
  TagCheckpoint &c = s_tags_ck;
  if (!c.state) c.state = std::make_unique<TagState>();
  *c.state = s_tags;
  uint8_t *const base = reinterpret_cast<uint8_t *>(&s_tags), *const copy = reinterpret_cast<uint8_t *>(c.state.get());
  // Notes are undone from newest to oldest, so a slot overwritten twice ends with what it held at
  // the checkpoint. Each address in s_tags is turned into the same offset in the copy.
  for (int i = c.n - 1; i >= 0; i--)
    std::memcpy(copy + (static_cast<uint8_t *>(c.log[i].slot) - base), c.log[i].bytes, c.log[i].size);
  c.whole = true, c.n = 0;
}

// Must run before the entry is changed, since it saves what the slot holds now.
template <typename E>
void note_overwrite(E &e) {
  static_assert(sizeof(E) <= sizeof(UndoSlot::bytes));
  TagCheckpoint &c = s_tags_ck;
  if (!c.active || c.whole) return;
  // With the log full the tables are rebuilt at once. The slot about to be overwritten still has
  // its old contents, so the copy includes it and this insert needs no note.
  if (c.n == kUndoCap) return checkpoint_whole();
  UndoSlot &u = c.log[c.n++];
  u.slot = &e, u.size = sizeof(E);
  std::memcpy(u.bytes, &e, sizeof(E));
}

int32_t now() { return (int32_t)psx_machine_frame(); }
// A tag made in frame 10 is current in frames 10, 11 and 12. It is not in 13, nor in 9, which can
// come up after the frame count has gone back.
bool current(int32_t frame, int32_t at) { return at - frame >= 0 && at - frame <= 2; }

bool wide_native() {
  int num = 4, den = 3;
  widescreen_aspect(&num, &den);
  // Cross-multiplied test for an aspect wider than 4:3: 16:9 gives 36 < 48 and passes, 4:3 gives
  // 12 < 12 and fails.
  return widescreen_mode() == 2 && 4 * (int64_t)den < 3 * (int64_t)num;
}

// The slot an insert takes among `probes` from the home slot: empty or the same key, else
// the farthest entry at least 3 frames old, else the home slot.
template <typename E>
E &insert_slot(E *table, int size, uint32_t key, int probes) {
  // The low two bits are dropped before masking, so neighbouring words have neighbouring homes. In
  // a table of 4096 slots, keys 0x4000 apart share a home and rely on the probes.
  const uint32_t home = (key >> 2) & (uint32_t)(size - 1);
  E *stale = nullptr;
  E *slot = nullptr;
  // An old entry does not end the search, because the same key may still sit in a later probe and
  // should be reused rather than stored twice.
  for (int k = 0; k < probes && !slot; k++) {
    E &e = table[(home + (uint32_t)k) & (uint32_t)(size - 1)];
    if (e.key == 0 || e.key == key) slot = &e;
    else if (now() - e.frame >= 3) stale = &e;
  }
  // When all probes hold recent entries of other keys, the one at home is lost. That keeps the
  // cost of an insert bounded.
  if (!slot) slot = stale ? stale : &table[home];
  // Noted here because callers write through the returned reference straight away.
  note_overwrite(*slot);
  return *slot;
}

// Finds by key alone; age and guard are left to the caller. Callers must rule out key 0, which
// would match an empty slot. The probe count has to equal the one used for inserting into that
// table.
template <typename E>
E *find(E *table, int size, uint32_t key, int probes) {
  const uint32_t home = (key >> 2) & (uint32_t)(size - 1);
  for (int k = 0; k < probes; k++) {
    E &e = table[(home + (uint32_t)k) & (uint32_t)(size - 1)];
    if (e.key == key) return &e;
  }
  return nullptr;
}

bool in_arena(uint32_t address, uint32_t bytes) { return psx_mod_gpu_dma_memory_contains(address, bytes) != 0; }

// The words of the packet behind node header `a` and its guard; false when unreadable.
bool node_words(uint32_t a, uint32_t *words, WsPacketGuard *guard) {
  // The command starts one word after the header; for a header at 0xFFFFFFFC that address would
  // wrap to 0.
  if ((a & 3) || a >= 0xFFFFFFFCu) return false;
  const int n = ws_hud_command_words(a + 4, words);
  if (n <= 0) return false;
  *guard = ws_prepass_packet_guard(words, (uint32_t)n);
  return true;
}

void insert_guard(GuardTag *table, int size, uint32_t key, int32_t value, const WsPacketGuard &g) {
  GuardTag &e = insert_slot(table, size, key, 8);
  e = {1, key, now(), value, g.count, g.hash};
}

// The common gate of the native-wide tags: the packet's words and its command byte.
bool nw_tag_words(uint32_t a, uint32_t *words, WsPacketGuard *g, uint32_t *op) {
  // The mode is tested first, so outside native wide no packet memory is read.
  if (!wide_native() || !node_words(a, words, g)) return false;
  *op = words[0] >> 24;
  return true;
}

int sign(int v) { return (v > 0) - (v < 0); }

// The screen tag the recognition rule finds for the current packet (see
// psx_ws_prim_is_tagged), or null.
const WsScreenTag *recognised_tag() {
  const int mode = widescreen_mode();
  uint32_t source = 0;
  WsPacketGuard g{};
  if (mode == 0 || !ws_current_packet(&source, &g)) return nullptr;
  const int32_t f = now();
  // The first pass looks under the node header's address, the second under the command word's own.
  // A tag without a guard is accepted in either pass; one with a guard needs the first pass, mode
  // 1 and unchanged words.
  for (int pass = 0; pass < 2; pass++) {
    const uint32_t key = mod_memory_gpu_packet_key(pass == 0 ? source - 4 : source);
    if (!key) continue;
    const uint32_t home = (key >> 2) & (kSlots - 1);
    for (int k = 0; k < 8; k++) {
      const WsScreenTag &e = s_tags.screen[(home + (uint32_t)k) & (kSlots - 1)];
      if (e.key != key || !current(e.frame, f)) continue;
      if (!e.has_guard) return &e;
      if (pass == 0 && mode == 1 && e.count == g.count && e.hash == g.hash) return &e;
    }
  }
  return nullptr;
}

}  // namespace

// Hashes the words byte by byte, lowest byte first, and mixes the count in last. Hashes are stored
// in saved images, so changing a constant or the order would make loaded tags mismatch their
// packets.
WsPacketGuard ws_prepass_packet_guard(const uint32_t *words, uint32_t count) {
  uint64_t h = 0x14650FB0739D0383ull;
  for (uint32_t i = 0; i < count; i++)
    for (int b = 0; b < 4; b++) h = (h ^ ((words[i] >> (8 * b)) & 0xFF)) * 0x100000001B3ull;
  return {count, ((uint64_t)count ^ h) * 0x100000001B3ull};
}

// Copies one whole drawing command and returns its length, or 0 if it is refused. The caller's
// buffer must hold 16 words, the longest command accepted.
int ws_hud_command_words(uint32_t address, uint32_t *words) {
  if (address & 3) return 0;
  const bool arena = in_arena(address, 4);
  if (!arena && (address & 0x1FFFFFFC) > s_ram_bytes - 4) return 0;
  const uint32_t first = psx_read_word(address);
  // The signed comparison refuses words below 0x20000000 and also those with the top bit set,
  // which leaves command bytes 0x20 to 0x7F: polygons, lines and rectangles.
  if ((int32_t)first <= 0x1FFFFFFF) return 0;
  const int n = gpu_gp0_command_word_count(first >> 24);
  if (n <= 0 || n > 16) return 0;
  // The first check covered one word; this one covers the whole command. With 0x200000 bytes of
  // RAM, five words at 0x1FFFF0 would end at 0x200004 and are refused.
  if (arena ? !in_arena(address, 4u * (uint32_t)n) : (address & 0x1FFFFFFC) + 4u * (uint32_t)n > s_ram_bytes)
    return 0;
  words[0] = first;
  for (int i = 1; i < n; i++) words[i] = psx_read_word(address + 4u * (uint32_t)i);
  return n;
}

// ---- tagging ----

void ws_tag_hud_prim(uint32_t a, int side) {
  WsTagStats &st = s_tags.hud_stats;
  st.tag_calls++;
  int xnum = 1, xden = 1;
  widescreen_ratio(&xnum, &xden);
  uint32_t words[16];
  WsPacketGuard g{};
  // Unlike the native-wide tags, a HUD tag is also taken in other modes when the ratio is not 1:1.
  // A refused call counts in both tag_calls and rejected.
  if (!(wide_native() || xnum != xden) || !node_words(a, words, &g)) {
    st.rejected++;
    return;
  }
  insert_guard(s_tags.guard[WS_TAG_HUD], kSlots, mod_memory_gpu_packet_key(a + 4), sign(side), g);
  st.last_tag_frame = now();
}

void ws_tag_background_prim(uint32_t a) {
  WsTagStats &st = s_tags.background_stats;
  st.tag_calls++;
  uint32_t words[16], op = 0;
  WsPacketGuard g{};
  // Bit 25 is the semi-transparency bit of the command word, so polygons must be opaque. 0x64 and
  // 0x65 are the opaque textured rectangles of variable size.
  const bool ok = nw_tag_words(a, words, &g, &op) &&
                  ((op >= 0x20 && op <= 0x3F && !(words[0] & (1u << 25))) || op == 0x64 || op == 0x65);
  if (!ok) {
    st.rejected++;
    return;
  }
  insert_guard(s_tags.guard[WS_TAG_BACKGROUND], kSlots, mod_memory_gpu_packet_key(a + 4), 0, g);
  // The used flag stays set after the tags have aged out, until a reset, a checkpoint restore or a
  // load changes it. The frame beside it tells whether background tags are recent.
  s_tags.background_used = 1;
  s_tags.background_frame = st.last_tag_frame = now();
}

void ws_tag_black_reveal_rect(uint32_t a) {
  uint32_t words[16], op = 0;
  WsPacketGuard g{};
  if (nw_tag_words(a, words, &g, &op) && (op == 0x64 || op == 0x65))
    insert_guard(s_tags.guard[WS_TAG_REVEAL_CLEAR], kSlots, mod_memory_gpu_packet_key(a + 4), 0, g);
}

// The period becomes the tag's value. It must be at least 1 because ws_repeat_rect_tag_lookup
// returns 0 for no tag.
void ws_tag_repeat_rect(uint32_t a, int period) {
  uint32_t words[16], op = 0;
  WsPacketGuard g{};
  if (period < 1 || period > 4096 || !nw_tag_words(a, words, &g, &op) || (op != 0x64 && op != 0x65)) return;
  const uint32_t w = words[3] & 0xFFFF, h = words[3] >> 16, u = words[2] & 0xFF;
  // The texture columns must not run past 256: u 200 with width 64 would reach 264 and is refused.
  if (w < 1 || w > 256 || h < 1 || h > 511 || u + w > 256) return;
  insert_guard(s_tags.rect[0], kRectSlots, mod_memory_gpu_packet_key(a + 4), period, g);
}

// Takes semi-transparent textured rectangles too (0x66 and 0x67). The value 1 merely says that the
// tag is there.
void ws_tag_feedback_rect(uint32_t a) {
  uint32_t words[16], op = 0;
  WsPacketGuard g{};
  if (nw_tag_words(a, words, &g, &op) && op >= 0x64 && op <= 0x67)
    insert_guard(s_tags.rect[1], kRectSlots, mod_memory_gpu_packet_key(a + 4), 1, g);
}

// Flat, untextured quads, opaque or semi-transparent: one command word and four corners make the
// five words.
void ws_tag_screen_mask_quad(uint32_t a) {
  uint32_t words[16], op = 0;
  WsPacketGuard g{};
  if (nw_tag_words(a, words, &g, &op) && g.count == 5 && (op == 0x28 || op == 0x2A))
    insert_guard(s_tags.guard[WS_TAG_SCREEN_MASK], kSlots, mod_memory_gpu_packet_key(a + 4), 0, g);
}

// The finite test comes first because a NaN would pass both range comparisons. The limits 1 to 64
// are the same ones values_problem applies to a loaded image.
void ws_tag_radial_screen_mask_quad(uint32_t a, float p) {
  uint32_t words[16], op = 0;
  WsPacketGuard g{};
  if (!std::isfinite(p) || p < 1.0f || p > 64.0f || !nw_tag_words(a, words, &g, &op)) return;
  // A flat quad has 5 words; a shaded one has 8, a colour and a corner four times.
  if (!((g.count == 5 && (op == 0x28 || op == 0x2A)) || (g.count == 8 && (op == 0x38 || op == 0x3A)))) return;
  const uint32_t key = mod_memory_gpu_packet_key(a + 4);
  RadialTag &e = insert_slot(s_tags.radial, kSlots, key, 8);
  e = {key, now(), 0, g.count, g.hash, p};
}

// Keyed by the node header, not by the command word as the guarded packet tags are. The lookups
// therefore subtract 4 from the address of the packet being drawn.
static WsScreenTag *ws_tag_screen_packet(uint32_t a, int anchor, int period, int tile_width) {
  uint32_t words[16];
  WsPacketGuard g{};
  const uint32_t key = mod_memory_gpu_packet_key(a);
  if (widescreen_mode() == 0 || !key || !node_words(a, words, &g)) return nullptr;
  WsScreenTag &e = insert_slot(s_tags.screen, kSlots, key, 8);
  e = {key, now(), anchor, period, tile_width, 1, g.count, g.hash, 0, 0, 0, 0};
  return &e;
}

void psx_ws_sprite_tag(CPUState *cpu) {
  const uint32_t anchor_addr = widescreen_anchor_addr();
  if (!cpu || widescreen_mode() == 0 || !anchor_addr) return;
  // Register 4 is the first argument of the running game function, here the packet's address. The
  // anchor is the low half of the word at the anchor address, read as signed: 0xFFF0 gives -16.
  const uint32_t key = mod_memory_gpu_packet_key(cpu->gpr[4]);
  if (!key) return;
  // Guard-less: the game fills the packet after submitting it.
  const int anchor = (int16_t)(cpu->read_word(anchor_addr & ~3u) & 0xFFFF);
  WsScreenTag &e = insert_slot(s_tags.screen, kSlots, key, 8);
  e = {key, now(), anchor, 0, 0, 0, 0, 0, 0, 0, 0, 0};
  widescreen_note_sprite_tag();
}

// The period may not be smaller than the tile. Calls outside the limits leave the table as it was.
void ws_tag_tiled_strip(uint32_t a, int anchor, int period, int tile_width) {
  if (tile_width < 1 || tile_width > 256 || period > 4096 || period < tile_width) return;
  ws_tag_screen_packet(a, anchor, period, tile_width);
}

// One entry carries both the HUD side and the world flag. The two calls may come in either order
// within a frame without erasing each other; the first call in a later frame clears the other
// value.
static void tag_role(uint32_t a, int side, int world, bool hud) {
  const uint32_t key = mod_memory_gpu_packet_key(a);
  if (!key) return;
  RoleTag &e = insert_slot(s_tags.roles, kSlots, key, 4);
  // Must be worked out before the entry is rewritten below. A side and a world flag both set in
  // frame 20 are kept together, while a world flag set in frame 21 resets the side to 0.
  const bool same_frame = e.key == key && e.frame == now();
  if (e.key != key) e = {key, now(), 0, 0};
  e.frame = now();
  if (hud) {
    e.side = (int8_t)sign(side);
    if (!same_frame) e.world = 0;
  } else {
    e.world = world != 0;
    if (!same_frame) e.side = 0;
  }
}
void ws_tag_hud_primitive(uint32_t a, int side) { tag_role(a, side, 0, true); }
void ws_tag_world_primitive(uint32_t a, int flag) { tag_role(a, 0, flag, false); }

// ---- lookups ----

static GuardTag *guard_table(int table, int *size) {
  *size = table >= WS_TAG_REPEAT ? kRectSlots : kSlots;
  // Table numbers from WS_TAG_REPEAT up select the small rectangle tables, so that constant and
  // the one after it must follow the order of rect.
  return table >= WS_TAG_REPEAT ? s_tags.rect[table - WS_TAG_REPEAT] : s_tags.guard[table];
}

// Returns 1 for a match, 0 for no entry, -1 for one that is not current and -2 for a changed
// packet. The side is written on a match alone. Age is tested before the guard, so an old tag on a
// changed packet reports -1.
int ws_hud_anchor_lookup_result(int table, uint32_t key, const WsPacketGuard &guard, int32_t frame, int *side) {
  int size = 0;
  GuardTag *t = guard_table(table, &size);
  const GuardTag *e = key ? find(t, size, key, 8) : nullptr;
  if (!e) return 0;
  if (!current(e->frame, frame)) return -1;
  const uint64_t hash = guard.count ? guard.hash : kWsEmptyGuardHash;
  if (e->count != guard.count || e->hash != hash) return -2;
  if (side) *side = e->value;
  return 1;
}

// Folds all failures into 0, which works for the rectangle tables because their values start at 1.
int ws_repeat_rect_tag_lookup(int table, uint32_t key, const WsPacketGuard &guard, int32_t frame) {
  int value = 0;
  return ws_hud_anchor_lookup_result(table, key, guard, frame, &value) == 1 ? value : 0;
}

int ws_current_packet(uint32_t *source, WsPacketGuard *guard) {
  const uint32_t s = gpu_gp0_packet_address();
  // All ones means that the packet has no address in memory. Both outputs are then left as they
  // were.
  if (s == 0xFFFFFFFFu) return 0;
  int n = 0;
  const uint32_t *words = gpu_gp0_packet_words(&n);
  *source = s;
  *guard = ws_prepass_packet_guard(words, n > 0 ? (uint32_t)n : 0);
  return 1;
}

// The current packet's command-word key when it may carry a guarded tag (aligned, 1..12
// words, in RAM or the arena); 0 otherwise.
static uint32_t current_guarded_key(WsPacketGuard *g) {
  uint32_t source = 0;
  if (!ws_current_packet(&source, g) || (source & 3) || g->count < 1 || g->count > 12) return 0;
  if (!in_arena(source, 4) && (source & 0x1FFFFFFC) >= s_ram_bytes) return 0;
  // The source is the command word's address, which is the a + 4 that the guarded tags were stored
  // under.
  return mod_memory_gpu_packet_key(source);
}

int psx_ws_prim_is_tagged() { return recognised_tag() != nullptr; }

const WsScreenTag *ws_screen_tag() {
  int xnum = 1, xden = 1;
  widescreen_ratio(&xnum, &xden);
  uint32_t source = 0;
  WsPacketGuard g{};
  if (widescreen_mode() != 1 || xnum == xden || gpu_ws_present_native_43() || !ws_current_packet(&source, &g))
    return nullptr;
  const uint32_t key = mod_memory_gpu_packet_key(source - 4);
  const uint32_t home = (key >> 2) & (kSlots - 1);
  const WsScreenTag *first = nullptr;
  for (int k = 0; key && k < 8; k++) {
    const WsScreenTag &e = s_tags.screen[(home + (uint32_t)k) & (kSlots - 1)];
    if (e.key != key || !current(e.frame, now())) continue;
    // A tag whose guard matches the packet wins at once. Otherwise the first current entry with
    // the key is returned even though its guard differs, which is how tags stored without a guard
    // are found here.
    if (e.count == g.count && e.hash == g.hash) return &e;
    if (!first) first = &e;
  }
  return first;
}

int ws_tagged_anchor(int32_t *anchor_x) {
  int xnum = 1, xden = 1, side = 0;
  widescreen_ratio(&xnum, &xden);
  // An explicit HUD tag takes precedence over a screen anchor. Asking for it also updates the HUD
  // statistics, so the order of these tests affects the counts.
  if (xnum == xden || gpu_ws_present_native_43() || ws_explicit_hud_anchor(&side)) return 0;
  const WsScreenTag *e = recognised_tag();
  if (!e) return 0;
  *anchor_x = e->anchor_x;
  return 1;
}

// Not a plain query: each lookup that finds an entry is counted as a hit, stale or mismatch. A
// packet without an entry is not counted.
int ws_explicit_hud_anchor(int *side) {
  WsPacketGuard g{};
  const uint32_t key = current_guarded_key(&g);
  if (!key) return 0;
  WsTagStats &st = s_tags.hud_stats;
  const int r = ws_hud_anchor_lookup_result(WS_TAG_HUD, key, g, now(), side);
  if (r == 1) st.hits++, st.last_hit_frame = now();
  if (r == -1) st.stale++;
  if (r == -2) st.mismatches++;
  return r == 1;
}

int ws_current_in_table(int table) {
  WsPacketGuard g{};
  const uint32_t key = current_guarded_key(&g);
  if (!key) return 0;
  const int r = ws_hud_anchor_lookup_result(table, key, g, now(), nullptr);
  // Of the tables asked for through here, the background one alone keeps statistics.
  if (table == WS_TAG_BACKGROUND) {
    WsTagStats &st = s_tags.background_stats;
    if (r == 1) st.hits++, st.last_hit_frame = now();
    if (r == -1) st.stale++;
    if (r == -2) st.mismatches++;
  }
  return r == 1;
}

int ws_current_rect_tag(int table) {
  WsPacketGuard g{};
  const uint32_t key = current_guarded_key(&g);
  return key ? ws_repeat_rect_tag_lookup(table, key, g, now()) : 0;
}

int ws_radial_mask_param(float *p) {
  WsPacketGuard g{};
  const uint32_t key = current_guarded_key(&g);
  const RadialTag *e = key ? find(s_tags.radial, kSlots, key, 8) : nullptr;
  // The parameter is written only after key, age and guard have all matched, so on 0 the caller's
  // value is unchanged.
  if (!e || !current(e->frame, now()) || e->count != g.count || e->hash != g.hash) return 0;
  *p = e->p;
  return 1;
}

static const RoleTag *current_role(int max_age) {
  uint32_t source = 0;
  WsPacketGuard g{};
  if (!ws_current_packet(&source, &g)) return nullptr;
  // Roles are stored under the node header, one word before the command. With no guard to compare,
  // a different packet built at the same address takes on the role until it ages out.
  const uint32_t key = mod_memory_gpu_packet_key(source - 4);
  const RoleTag *e = key ? find(s_tags.roles, kSlots, key, 4) : nullptr;
  return e && now() - e->frame >= 0 && now() - e->frame <= max_age ? e : nullptr;
}

int ws_tagged_world_primitive() {
  const RoleTag *e = current_role(2);
  return e && e->world;
}

int ws_role_hud_side() {
  const RoleTag *e = current_role(2);
  return e ? e->side : 0;
}

int ws_background_tags_used() { return s_tags.background_used; }

int ws_tag_background_stretch_active() {
  // A background frame later than the present one gives a negative age and counts as not active.
  const int32_t age = now() - s_tags.background_frame;
  return s_tags.background_used && widescreen_mode() == 2 && !gpu_ws_present_native_43() && age >= 0 && age <= 2;
}

// Looks at the lasting used flag, not at the age of the last background tag, so the answer does
// not change when tagging pauses for a few frames.
int gpu_ws_background_requires_full_composite() { return s_tags.background_used && wide_native(); }

void ws_tags_get_stats(WsTagStats *hud, WsTagStats *background) {
  if (hud) *hud = s_tags.hud_stats;
  if (background) *background = s_tags.background_stats;
}

// Writes up to two spans of width m, one just before column d and one just after d + e, with
// texture columns shifted to match. With x 0, w 320, u 0, d 0, e 320 and m 53 they start at -53
// and 320. The caller's array needs room for two.
int ws_feedback_rect_spans(int x, int w, int u, int d, int e, int m, WsSpan *out) {
  if (w <= 0 || e <= 0) return 0;
  int n = 0;
  // The left edge must lie inside the rectangle. The right edge may also coincide with the
  // rectangle's end, as d + e is one past the last column.
  if (d >= x && d < x + w) out[n++] = {d - m, u + (d - x) - m, m};
  if (d + e > x && d + e <= x + w) out[n++] = {d + e, u + (d + e - x), m};
  return n;
}

static void clear_tables(TagState *t) {
  // Zero bytes make every slot empty. Frames need -1 instead, because 0 is a real frame number.
  std::memset(t, 0, sizeof *t);
  t->hud_stats.last_tag_frame = t->hud_stats.last_hit_frame = -1;
  t->background_stats.last_tag_frame = t->background_stats.last_hit_frame = -1;
  t->background_frame = -1;
}

void ws_tags_reset() {
  // Clearing makes no notes, so the checkpoint's tables have to be rebuilt before they are wiped.
  if (s_tags_ck.active && !s_tags_ck.whole) checkpoint_whole();
  clear_tables(&s_tags);
}

// Copies just the statistics and the background state; the tables are covered by notes made from
// here on. There is one checkpoint, and saving again replaces the former one.
void ws_tags_checkpoint_save() {
  TagCheckpoint &c = s_tags_ck;
  c.active = true, c.whole = false, c.n = 0;
  c.hud_stats = s_tags.hud_stats, c.background_stats = s_tags.background_stats;
  c.background_used = s_tags.background_used, c.background_frame = s_tags.background_frame;
}

void ws_tags_checkpoint_restore() {
  TagCheckpoint &c = s_tags_ck;
  if (!c.active) return;
  // Either the rebuilt tables are copied back or the notes are undone, newest first, so that the
  // oldest contents of a slot are written last.
  if (c.whole)
    s_tags = *c.state;
  else
    for (int i = c.n - 1; i >= 0; i--) std::memcpy(c.log[i].slot, c.log[i].bytes, c.log[i].size);
  // Needed in both cases: inserts do not note the statistics, and a rebuilt copy carries those of
  // the moment it was rebuilt.
  s_tags.hud_stats = c.hud_stats, s_tags.background_stats = c.background_stats;
  s_tags.background_used = c.background_used, s_tags.background_frame = c.background_frame;
  // The checkpoint is used up, and a second restore without a new save does nothing.
  c.active = c.whole = false, c.n = 0;
}

// ---- save-state image ----

namespace {

// The image holds no field names or sizes, so a change in the fields, their order or their widths
// calls for a new version.
constexpr uint32_t kSnapVersion = 1;
constexpr uint32_t kNeverAge = 0xFFFFFFFFu;  // a statistics or background frame of -1: never

// A frame as its age at the save (cursor) or back from it at the load (reader).
void frame_age(SnapCursor &c, const int32_t &f) { c.field((uint32_t)psx_machine_frame() - (uint32_t)f); }
// Ages survive a change in the machine's frame count. A tag of frame 998 saved at 1000 has age 2;
// loaded at frame 50 it becomes 48 and is still two frames old. Unsigned arithmetic carries a
// wrapped age back correctly.
void frame_age(SnapReader &r, int32_t &f) {
  uint32_t age = 0;
  r.field(age);
  f = (int32_t)((uint32_t)psx_machine_frame() - age);
}
void stat_frame(SnapCursor &c, const int32_t &f) {
  // Stored as an ordinary age, -1 would come back as some other frame whenever the frame count
  // differs at the load.
  if (f == -1) return c.field(kNeverAge);
  frame_age(c, f);
}
void stat_frame(SnapReader &r, int32_t &f) {
  uint32_t age = kNeverAge;
  r.field(age);
  f = age == kNeverAge ? -1 : (int32_t)((uint32_t)psx_machine_frame() - age);
}
void float_bits(SnapCursor &c, const float &p) { c.field(std::bit_cast<uint32_t>(p)); }
void float_bits(SnapReader &r, float &p) {
  uint32_t bits = 0;
  r.field(bits);
  p = std::bit_cast<float>(bits);
}

// The fields of one entry of each kind.
template <class Io, class E>
void tag_fields(Io &io, E &e) {
  using T = std::remove_const_t<E>;
  // One list of fields serves both writing and reading, which keeps the two in step. Fields go out
  // one at a time, so struct padding does not enter the image. The last branch takes any remaining
  // type as RoleTag.
  if constexpr (std::is_same_v<T, WsScreenTag>) {
    io.field(e.key), frame_age(io, e.frame), io.field(e.anchor_x), io.field(e.tile_period), io.field(e.tile_width);
    io.field(e.has_guard), io.field(e.count), io.field(e.hash);
    io.field(e.stretch_lo), io.field(e.stretch_hi), io.field(e.stretch_anchor), io.field(e.stretch_value);
  } else if constexpr (std::is_same_v<T, GuardTag>) {
    io.field(e.used), io.field(e.key), frame_age(io, e.frame), io.field(e.value), io.field(e.count), io.field(e.hash);
  } else if constexpr (std::is_same_v<T, RadialTag>) {
    io.field(e.key), frame_age(io, e.frame), io.field(e.used), io.field(e.count), io.field(e.hash);
    float_bits(io, e.p);
  } else {
    io.field(e.key), frame_age(io, e.frame), io.field(e.side), io.field(e.world);
  }
}

template <class Io, class S>
void stats_fields(Io &io, S &st) {
  io.field(st.tag_calls), io.field(st.rejected), io.field(st.hits), io.field(st.stale), io.field(st.mismatches);
  stat_frame(io, st.last_tag_frame), stat_frame(io, st.last_hit_frame);
}

// A table as the count of its live entries, then each entry's slot (u16) and fields.
template <class E>
void write_table(SnapCursor &c, const E *table, int size) {
  uint32_t live = 0;
  for (int i = 0; i < size; i++) live += table[i].key != 0;
  c.field(live);
  for (int i = 0; i < size; i++)
    if (table[i].key) c.field((uint16_t)i), tag_fields(c, table[i]);
}

// The same read into an empty table; the reason it cannot be, or null. Slots rise, and
// every entry lies within its key's probes, so the lookups find exactly what was saved.
template <class E>
const char *read_table(SnapReader &r, E *table, int size, int probes) {
  uint32_t live = 0;
  r.field(live);
  // Checked before the loop, so a damaged count cannot drive it beyond the table's size.
  if (r.short_read || live > (uint32_t)size) return "more entries than the table has slots";
  int last = -1;
  for (uint32_t n = 0; n < live; n++) {
    uint16_t slot = 0;
    r.field(slot);
    if (r.short_read) return "image ends inside a table";
    // Strictly rising slots also rule out two entries for the same slot.
    if ((int)slot <= last || slot >= size) return "entry slots out of order or range";
    last = slot;
    E &e = table[slot];
    tag_fields(r, e);
    if (r.short_read) return "image ends inside a table";
    if (!e.key) return "entry without a key";
    // The distance from the home slot, wrapping at the table's end. Key 0x3FF8 has home 4094, so
    // slot 2 is at distance (2 - 4094) & 4095 = 4, within 8 probes.
    if (((slot - (e.key >> 2)) & (uint32_t)(size - 1)) >= (uint32_t)probes) return "entry beyond its key's probes";
  }
  return nullptr;
}

// The walk over the whole image in the order it is written.
void write_image(SnapCursor &c, const TagState &t) {
  // This order is the format, and decode_image must read in the same one. The walk serves both to
  // count the bytes and to write them.
  c.field(kSnapVersion);
  write_table(c, t.screen, kSlots);
  for (const auto &g : t.guard) write_table(c, g, kSlots);
  for (const auto &g : t.rect) write_table(c, g, kRectSlots);
  write_table(c, t.radial, kSlots);
  write_table(c, t.roles, kSlots);
  stats_fields(c, t.hud_stats);
  stats_fields(c, t.background_stats);
  c.field((uint32_t)t.background_used);
  stat_frame(c, t.background_frame);
}

// What in a decoded entry the lookups could not work with, or null.
const char *values_problem(const TagState &t) {
  // The limit of 16 words is the longest command ws_hud_command_words accepts, so no stored guard
  // can exceed it.
  for (const WsScreenTag &e : t.screen)
    if (e.key && (e.has_guard > 1 || e.count > 16)) return "screen tag of an impossible guard";
  // HUD tags hold a side from -1 to 1; the other three tables store 0 as their value.
  for (int k = 0; k < 4; k++)
    for (const GuardTag &e : t.guard[k])
      if (e.key &&
          (e.used != 1 || e.count > 16 || e.value < (k == WS_TAG_HUD ? -1 : 0) || e.value > (k == WS_TAG_HUD ? 1 : 0)))
        return "packet tag of an impossible side or guard";
  // The repeat table holds periods from 1 to 4096, the feedback table just the value 1.
  for (int k = 0; k < 2; k++)
    for (const GuardTag &e : t.rect[k])
      if (e.key && (e.used != 1 || e.count > 16 || e.value < 1 || e.value > (k == 0 ? 4096 : 1)))
        return "rectangle tag of an impossible period";
  for (const RadialTag &e : t.radial)
    if (e.key && (e.used > 1 || e.count > 16 || !std::isfinite(e.p) || e.p < 1.0f || e.p > 64.0f))
      return "radial mask tag of an impossible parameter";
  for (const RoleTag &e : t.roles)
    if (e.key && (e.side < -1 || e.side > 1 || e.world > 1)) return "role of an impossible side";
  return nullptr;
}

// Decodes a whole image into `t` (left as the reset leaves it first); the reason it
// cannot replace the tables, or null.
const char *decode_image(const uint8_t *data, uint32_t size, TagState *t) {
  clear_tables(t);
  if (!data) return "no image";
  SnapReader r(data, size);
  uint32_t version = 0;
  r.field(version);
  if (r.short_read || version != kSnapVersion) return "unknown version";
  // The probe counts repeat those of the inserts and lookups: 8 for most tables, 4 for the roles.
  // The first failure stops further tables from being read, since the reader's position then means
  // nothing.
  const char *why = read_table(r, t->screen, kSlots, 8);
  for (auto &g : t->guard)
    if (!why) why = read_table(r, g, kSlots, 8);
  for (auto &g : t->rect)
    if (!why) why = read_table(r, g, kRectSlots, 8);
  if (!why) why = read_table(r, t->radial, kSlots, 8);
  if (!why) why = read_table(r, t->roles, kSlots, 4);
  if (why) return why;
  stats_fields(r, t->hud_stats);
  stats_fields(r, t->background_stats);
  uint32_t used = 0;
  r.field(used);
  stat_frame(r, t->background_frame);
  if (r.short_read) return "image ends inside the statistics";
  if (r.left()) return "bytes after the statistics";
  // Checked as the full 32-bit number before it is stored, so an odd value is refused rather than
  // taken as set.
  if (used > 1) return "background flag other than 0 or 1";
  t->background_used = (int)used;
  return values_problem(*t);
}

}  // namespace

int ws_tags_in_use() {
  const auto live = [](const auto &table) {
    for (const auto &e : table)
      if (e.key) return true;
    return false;
  };
  // A call that was rejected leaves no entry but does change the counts, so it still makes the
  // state worth saving.
  const auto counted = [](const WsTagStats &st) {
    return st.tag_calls || st.rejected || st.hits || st.stale || st.mismatches || st.last_tag_frame != -1 ||
           st.last_hit_frame != -1;
  };
  if (live(s_tags.screen) || live(s_tags.radial) || live(s_tags.roles)) return 1;
  for (const auto &g : s_tags.guard)
    if (live(g)) return 1;
  for (const auto &g : s_tags.rect)
    if (live(g)) return 1;
  return counted(s_tags.hud_stats) || counted(s_tags.background_stats) || s_tags.background_used ||
         s_tags.background_frame != -1;
}

// Runs the writer without a buffer to count bytes. The result grows with the number of entries, so
// it holds until the next tag is made.
uint32_t ws_tags_snapshot_bytes() {
  SnapCursor c;
  write_image(c, s_tags);
  return c.count;
}

void ws_tags_snapshot_write(uint8_t *buffer) {
  if (!buffer) return;
  // The buffer must have room for the size as counted now; no tag may be added between asking for
  // the size and writing.
  SnapCursor c(buffer, ws_tags_snapshot_bytes());
  write_image(c, s_tags);
}

const char *ws_tags_snapshot_problem(const uint8_t *data, uint32_t size) {
  // Decodes into a scratch copy, leaving the live tables alone. It is put on the heap because the
  // tables are large.
  const auto t = std::make_unique<TagState>();
  return decode_image(data, size, t.get());
}

int ws_tags_snapshot_read(const uint8_t *data, uint32_t size) {
  const auto t = std::make_unique<TagState>();
  // The image is decoded and checked in full before s_tags is touched, so a refused one changes
  // nothing.
  if (decode_image(data, size, t.get())) return 0;
  // The load replaces all slots without notes. Rebuilding the checkpoint first means that a later
  // restore brings back the tables from before the load.
  if (s_tags_ck.active && !s_tags_ck.whole) checkpoint_whole();
  s_tags = *t;
  return 1;
}
