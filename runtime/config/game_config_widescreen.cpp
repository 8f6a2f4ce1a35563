// game.toml's [widescreen] family: the top-level presentation keys and
// [[widescreen.signed_x_bound]], then [widescreen.cull] (its own file), the 2D
// background streaming of [widescreen.bg2d], [widescreen.backdrop] and [widescreen.dome].
#include <fmt/format.h>

#include "runtime/config/game_config_reader.h"
#include "runtime/config/toml_access.h"

namespace PSXVarnV4 {

// A two-word key, exact match: false for `first`, true for `second`.
static void read_choice(const toml::value &w, const GameConfig &cfg, const char *key, const char *first,
                        const char *second, bool &out) {
  // An absent key leaves `out` as the caller had it.
  if (!w.contains(key)) return;
  std::string text = toml_string(w, key);
  if (text != first && text != second)
    config_fail_in(cfg, "[widescreen] {} must be \"{}\" or \"{}\", got \"{}\"", key, first, second, text);
  out = text == second;
}

// Assigns the whole list, so an absent array leaves it empty. No `misaligned` text is set, so
// read_sites does not test alignment for these sites.
static void read_signed_x_bounds(const toml::value &w, GameConfig &cfg) {
  cfg.ws_signed_x_bound = read_sites<WidescreenSignedBoundSite>(
      toml_array(w, "signed_x_bound"), cfg,
      {.field = "widescreen.signed_x_bound",
       .duplicate = "duplicate [[widescreen.signed_x_bound]] address 0x{:08X}"},
      [&](const toml::value &, WidescreenSignedBoundSite &s) {
        const uint32_t op = mips_opcode(s.expected);
        if (op != 9 && op != 13 && op != 15)
          config_fail_in(cfg, "[[widescreen.signed_x_bound]] expected must be LUI or ADDIU/ORI");
        // LUI passes on its opcode alone: the register and immediate rules below apply to the
        // ADDIU and ORI forms.
        if (op == 15) return;
        // With rs = $zero the instruction loads a constant, so its immediate is the complete
        // bound. 0x24020140 has opcode 9, rs 0, rt 2 and immediate 320, and passes all three
        // tests.
        if (mips_rs(s.expected) != 0)
          config_fail_in(cfg, "[[widescreen.signed_x_bound]] ADDIU/ORI expected must use rs=$zero");
        // Writes to $zero are discarded, so such an instruction would set no bound.
        if (mips_rt(s.expected) == 0)
          config_fail_in(cfg, "[[widescreen.signed_x_bound]] ADDIU/ORI expected must not write $zero");
        if (mips_imm(s.expected) == 0)
          config_fail_in(cfg,
                         "[[widescreen.signed_x_bound]] ADDIU/ORI expected must have a non-zero signed screen edge");
      });
}

// A [[widescreen.<table>]] entry names a function the program hooks at its entry: a
// word-aligned address, each once, at most 16 of them.
static void check_hooked_func(const GameConfig &cfg, const char *table, uint32_t func) {
  // Zero needs its own test because it is a multiple of 4 and would pass the alignment rule.
  if (func == 0 || func % 4 != 0)
    config_fail_in(cfg, "[[widescreen.{}]] func 0x{:08X} is not a function address", table, func);
}
// Shared by the tiled strips and margin fills. The duplicate test comes before the limit, so a
// repeated seventeenth entry is reported as a duplicate.
template <class Entry>
static void add_hooked_entry(const GameConfig &cfg, const char *table, std::vector<Entry> &list, const Entry &e) {
  // Compared by physical address: 0x80012340 and 0xA0012340 name the same function and count as a
  // duplicate. A linear scan is enough for a list this short.
  for (const Entry &o : list)
    if (guest_physical(o.func) == guest_physical(e.func))
      config_fail_in(cfg, "duplicate [[widescreen.{}]] func 0x{:08X}", table, e.func);
  list.push_back(e);
  // Tested after the push, so sixteen entries pass and the seventeenth throws.
  if (list.size() > 16) config_fail_in(cfg, "at most 16 [[widescreen.{}]] entries", table);
}

static void read_tiled_strips(const toml::value &w, GameConfig &cfg) {
  const toml::array *list = toml_array(w, "tiled_strip");
  if (!list) return;
  for (const toml::value &e : *list) {
    WidescreenTiledStrip s;
    s.func = toml_hex(e, "func", "widescreen.tiled_strip.func");
    s.anchor = toml_int32(e, "anchor");
    s.period = toml_int32(e, "period");
    s.tile_width = toml_int32(e, "tile_width");
    check_hooked_func(cfg, "tiled_strip", s.func);
    // A period equal to the tile width is allowed, a shorter one is not: tile_width 64 takes
    // period 64 but refuses 32.
    if (s.tile_width < 1 || s.tile_width > 256 || s.period < s.tile_width || s.period > 4096)
      config_fail_in(cfg, "[[widescreen.tiled_strip]] needs 1 <= tile_width <= 256 and tile_width <= period <= 4096");
    add_hooked_entry(cfg, "tiled_strip", cfg.ws_tiled_strips, s);
  }
}

static void read_margin_fills(const toml::value &w, GameConfig &cfg) {
  const toml::array *list = toml_array(w, "margin_fill");
  if (!list) return;
  for (const toml::value &e : *list) {
    WidescreenMarginFill m;
    m.func = toml_hex(e, "func", "widescreen.margin_fill.func");
    m.kind = toml_string(e, "kind");
    if (e.contains("period")) m.period = toml_int32(e, "period");
    check_hooked_func(cfg, "margin_fill", m.func);
    if (m.kind != "reveal_clear" && m.kind != "repeat" && m.kind != "screen_mask" && m.kind != "feedback")
      config_fail_in(cfg,
                     "[[widescreen.margin_fill]] kind must be \"reveal_clear\", \"repeat\", \"screen_mask\" or "
                     "\"feedback\", got \"{}\"",
                     m.kind);
    // The first comparison demands that both sides agree: "repeat" needs a nonzero period and the
    // other kinds need zero. "repeat" with 0 fails as true against false, and "screen_mask" with
    // 64 fails as false against true. A negative period with "repeat" gets past that and is
    // stopped by the range test.
    if ((m.kind == "repeat") != (m.period != 0) || m.period < 0 || m.period > 4096)
      config_fail_in(cfg, "[[widescreen.margin_fill]] period (1 to 4096) goes with kind \"repeat\" alone");
    add_hooked_entry(cfg, "margin_fill", cfg.ws_margin_fills, m);
  }
}

// Keys are read in a fixed order and the first error throws, so a file with several mistakes
// reports them one at a time. Tests that relate two keys come after both have been read.
static void read_top_level(const toml::value &w, GameConfig &cfg) {
  toml_opt_hex_list(w, "sprite_tag_funcs", "widescreen.sprite_tag_funcs", cfg.ws_sprite_tag_funcs);
  toml_opt_hex(w, "sprite_anchor_addr", "widescreen.sprite_anchor_addr", cfg.ws_sprite_anchor_addr);
  // Tests the resulting address, not the presence of its key, so an anchor written as 0 counts as
  // missing.
  if (cfg.ws_sprite_anchor_addr == 0 && !cfg.ws_sprite_tag_funcs.empty())
    config_fail_in(cfg, "[widescreen] sprite_tag_funcs requires sprite_anchor_addr");
  read_tiled_strips(w, cfg);
  read_margin_fills(w, cfg);
  toml_opt(w, "hud_sprt_squash", cfg.ws_hud_sprt_squash);
  toml_opt(w, "auto_ui_squash", cfg.ws_auto_ui_squash);
  // The second word of each pair is the one that sets the flag: "in_place" here, "proportional" on
  // the next line.
  read_choice(w, cfg, "auto_ui_anchor", "edges", "in_place", cfg.ws_auto_ui_in_place);
  read_choice(w, cfg, "auto_ui_size", "original", "proportional", cfg.ws_auto_ui_proportional);
  toml_opt(w, "full_2d", cfg.ws_full_2d);
  toml_opt(w, "gte_game_mode", cfg.ws_gte_game_mode);
  toml_opt(w, "precise_nclip", cfg.ws_precise_nclip);
  // pair_present fails through config_fail, which adds no path, so the messages passed to it carry
  // the prefix themselves.
  const std::string in = cfg.config_path.string() + ": ";
  if (pair_present(w, "gameplay_state_addr", "gameplay_state_values",
                   in + "[widescreen] gameplay_state_addr and gameplay_state_values must be set together")) {
    cfg.ws_gameplay_state_addr = toml_hex(w, "gameplay_state_addr", "widescreen.gameplay_state_addr");
    cfg.ws_gameplay_state_values = toml_hex_list(w, "gameplay_state_values", "widescreen.gameplay_state_values");
    // Having both keys is not enough: an empty list would leave no state value to match.
    if (cfg.ws_gameplay_state_values.empty())
      config_fail_in(cfg, "[widescreen] gameplay_state_values must not be empty");
  }
  toml_opt(w, "native_wide", cfg.ws_native_wide);
  toml_opt(w, "nw_hud_corners", cfg.ws_nw_hud_corners);
  if (pair_present(w, "nw_left_hud_packet_lo", "nw_left_hud_packet_hi",
                   in + "[widescreen] nw_left_hud_packet_lo and nw_left_hud_packet_hi must be set together")) {
    cfg.ws_nw_left_hud_packet_lo = toml_hex(w, "nw_left_hud_packet_lo", "widescreen.nw_left_hud_packet_lo");
    cfg.ws_nw_left_hud_packet_hi = toml_hex(w, "nw_left_hud_packet_hi", "widescreen.nw_left_hud_packet_hi");
    // Equal ends are refused as well as reversed ones, so the stored range always has lo below hi.
    if (cfg.ws_nw_left_hud_packet_lo >= cfg.ws_nw_left_hud_packet_hi)
      config_fail_in(cfg, "[widescreen] nw_left_hud_packet range is empty or reversed");
  }
  const char *view_keys[] = {"view_camera_addr", "view_min_addr", "view_max_addr", "view_active_addr"};
  // Runs parallel to view_keys: entry i of one belongs to entry i of the other, so both must be
  // edited together.
  uint32_t *view_fields[] = {&cfg.ws_view_camera_addr, &cfg.ws_view_min_addr, &cfg.ws_view_max_addr,
                             &cfg.ws_view_active_addr};
  int view_set = 0;
  for (int i = 0; i < 4; i++) {
    toml_opt_hex(w, view_keys[i], std::string("widescreen.") + view_keys[i], *view_fields[i]);
    // Counts keys present, not nonzero addresses, so one written as 0 still counts towards the
    // four.
    view_set += w.contains(view_keys[i]);
  }
  // All or none: any count from 1 to 3 is an error. The fields may already be written by then, but
  // the throw ends the load.
  if (view_set != 0 && view_set != 4)
    config_fail_in(cfg,
                   "[widescreen] view_camera_addr, view_min_addr, view_max_addr and view_active_addr must be "
                   "set together");
  toml_opt(w, "nw_backdrop", cfg.ws_nw_backdrop);
  toml_opt(w, "clear_reveal", cfg.ws_clear_reveal);
  toml_opt(w, "nw_flat_backdrop", cfg.ws_nw_flat_backdrop);
  toml_opt(w, "nw_phase_backdrop", cfg.ws_nw_phase_backdrop);
  toml_opt(w, "nw_textured_edges", cfg.ws_nw_textured_edges);
  if (w.contains("nw_textured_edge_scale")) {
    int64_t scale = toml_int(w, "nw_textured_edge_scale");
    // Zero stands outside the range as a permitted value of its own; 99 and 401 are refused, and
    // so are negatives.
    if (scale != 0 && (scale < 100 || scale > 400))
      config_fail_in(cfg, "[widescreen] nw_textured_edge_scale must be 0 or in [100, 400]");
    cfg.ws_nw_textured_edge_scale = (int32_t)scale;
  }
  toml_opt(w, "nw_full_mirror", cfg.ws_nw_full_mirror);
  read_signed_x_bounds(w, cfg);
  toml_opt(w, "offer", cfg.ws_offer);
  toml_opt(w, "offer_ultrawide", cfg.ws_offer_ultrawide);
  toml_opt(w, "adaptive_view", cfg.ws_adaptive_view);
}

// [widescreen.bg2d] value readers: a guest address (0 when absent) and a size.
static uint32_t read_hex_word(const toml::value &bg2d, const std::string &key) {
  // The 0 for an absent key matters to callers: assigning the result directly clears the field, so
  // those that want to keep a default must test for the key first.
  return bg2d.contains(key) ? toml_hex(bg2d, key, "widescreen.bg2d." + key) : 0;
}

// The fallback is returned unchecked; only a value from the file is held to 1..0xFFFFFFFF. The
// errors name the key but not the game.toml path.
static uint32_t read_positive_u32(const toml::value &bg2d, const char *key, uint32_t fallback) {
  if (!bg2d.contains(key)) return fallback;
  int64_t v = toml_int(bg2d, key);
  if (v < 1 || v > 0xFFFFFFFFLL) config_fail(fmt::format("widescreen.bg2d.{} must be a positive 32-bit integer", key));
  return (uint32_t)v;
}

static void read_bg2d(const toml::value &b, GameConfig &cfg) {
  // These seven sites are assigned outright, so one that is absent becomes 0 whatever `cfg` held
  // before.
  cfg.ws_bg2d_count_site = read_hex_word(b, "count_site");
  cfg.ws_bg2d_startcol_site = read_hex_word(b, "startcol_site");
  cfg.ws_bg2d_startx_site = read_hex_word(b, "startx_site");
  cfg.ws_bg2d_stream_left_site = read_hex_word(b, "stream_left_site");
  cfg.ws_bg2d_stream_right_site = read_hex_word(b, "stream_right_site");
  cfg.ws_bg2d_bufbase_site = read_hex_word(b, "bufbase_site");
  cfg.ws_bg2d_cap_site = read_hex_word(b, "cap_site");
  // The four addresses from here on are guarded by contains(), so that leaving one out keeps the
  // value already in `cfg` and does not reset it to 0.
  if (b.contains("layer_base")) cfg.ws_bg2d_layer_base = read_hex_word(b, "layer_base");
  if (b.contains("ring_base")) cfg.ws_bg2d_ring_base = read_hex_word(b, "ring_base");
  if (b.contains("map_size_addr")) cfg.ws_bg2d_map_size_addr = read_hex_word(b, "map_size_addr");
  if (b.contains("layer_stride_addr")) cfg.ws_bg2d_layer_stride_addr = read_hex_word(b, "layer_stride_addr");
  // The sizes pass their current value as the fallback, which keeps the default when the key is
  // absent.
  cfg.ws_bg2d_ring_cols = read_positive_u32(b, "ring_cols", cfg.ws_bg2d_ring_cols);
  cfg.ws_bg2d_layer_count = read_positive_u32(b, "layer_count", cfg.ws_bg2d_layer_count);
  cfg.ws_bg2d_layer_struct_stride = read_positive_u32(b, "layer_struct_stride", cfg.ws_bg2d_layer_struct_stride);
  cfg.ws_bg2d_packet_cap = read_positive_u32(b, "packet_cap", cfg.ws_bg2d_packet_cap);
  // A power of two shares no bit with the number below it: 64 & 63 is 0, while 48 & 47 is 32 and
  // is refused. The test covers the final value, whether it came from the file or was kept.
  if ((cfg.ws_bg2d_ring_cols & (cfg.ws_bg2d_ring_cols - 1)) != 0)
    config_fail("widescreen.bg2d.ring_cols must be a power of two");
  // Like the sites at the top, the three functions become 0 when absent.
  cfg.ws_bg2d_init_func = read_hex_word(b, "init_func");
  cfg.ws_bg2d_layer_begin_func = read_hex_word(b, "layer_begin_func");
  cfg.ws_bg2d_layer_end_func = read_hex_word(b, "layer_end_func");
  if (pair_present(b, "host_base", "host_size",
                   cfg.config_path.string() + ": [widescreen.bg2d] host_base and host_size must be set together")) {
    cfg.ws_bg2d_host_base = read_hex_word(b, "host_base");
    // The fallback of 0 is not reached, because pair_present has established that both keys exist.
    cfg.ws_bg2d_host_size = read_positive_u32(b, "host_size", 0);
    // The low five bits of the base must be clear: a base ending in 0x20 passes and one ending in
    // 0x10 does not.
    if ((cfg.ws_bg2d_host_base & 31) || cfg.ws_bg2d_host_size < 32)
      config_fail_in(cfg, "[widescreen.bg2d] host_base must be 32-byte aligned and host_size at least 32");
  }
}

// Without a [widescreen] table nothing is touched and every field keeps its value. The top-level
// keys are read first, so an error there is reported before any in the sub-tables, each of which
// is optional.
void game_config_read_widescreen(const toml::value &doc, GameConfig &cfg) {
  const toml::value *ws = toml_entry(doc, "widescreen");
  if (!ws) return;
  read_top_level(*ws, cfg);
  if (const toml::value *cull = toml_entry(*ws, "cull")) game_config_read_cull(*cull, cfg);
  if (const toml::value *bg2d = toml_entry(*ws, "bg2d")) read_bg2d(*bg2d, cfg);
  if (const toml::value *backdrop = toml_entry(*ws, "backdrop")) {
    toml_opt_hex_list(*backdrop, "x_sites", "widescreen.backdrop.x_sites", cfg.ws_backdrop_x_sites);
    toml_opt_hex_list(*backdrop, "unsquash_funcs", "widescreen.backdrop.unsquash_funcs",
                      cfg.ws_backdrop_unsquash_funcs);
  }
  if (const toml::value *dome = toml_entry(*ws, "dome"))
    toml_opt_hex_list(*dome, "call_sites", "widescreen.dome.call_sites", cfg.ws_dome_call_sites);
}

}  // namespace PSXVarnV4
