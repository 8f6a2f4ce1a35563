// The code-generation configuration fingerprint: FNV-1a (own start value) over the
// members of a loaded game.toml that change generated native code. Lists and record
// arrays enter sorted, so their order in the file never changes the value.
#include <algorithm>
#include <string_view>
#include <tuple>

#include "runtime/config/game_config.h"
#include "runtime/config/game_config_reader.h"

namespace PSXVarnV4 {

namespace {

// Folds configuration values into one 32-bit number. overlay_codegen_config_hash feeds a single
// ConfigHash from top to bottom, and everything ends up in byte, the one place where the state
// changes. The sequence of calls, the tag texts and the width of each value are therefore part of
// the result: moving or renaming one changes the fingerprint. Some groups always write their tag
// and count, while others are skipped when empty, so a configuration that does not use them hashes
// as if the group did not exist.
struct ConfigHash {
  uint32_t state = 0x8FA669A6u;

  // The XOR comes before the multiply, as FNV-1a requires, and the product wraps modulo 2^32.
  void byte(uint8_t b) { state = (state ^ b) * 0x01000193u; }
  void word(uint32_t v) {
    // Shifts send the lowest byte first whatever the host's byte order: 0x12345678 enters as 78,
    // 56, 34, 12.
    for (int i = 0; i < 4; i++) byte((uint8_t)(v >> (8 * i)));
  }
  void flag(bool b) { word(b ? 1 : 0); }
  void tag(std::string_view text) {
    for (char c : text) byte((uint8_t)c);
    // The closing zero keeps neighbouring texts apart: "ab" then "c" differs from "a" then "bc".
    byte(0);
  }
  // The list sorted with repeats removed; the caller's list is not touched.
  void words(std::string_view name, std::vector<uint32_t> values) {
    tag(name);
    // unique drops only adjacent repeats, so the sort must come first: {8, 4, 8} becomes {4, 8}
    // with a count of 2.
    std::sort(values.begin(), values.end());
    values.erase(std::unique(values.begin(), values.end()), values.end());
    word((uint32_t)values.size());
    for (uint32_t v : values) word(v);
  }
  // A tagged record array: count, then each record's words in the order `key` sorts.
  template <typename T, typename Key, typename Emit>
  void records(std::string_view name, std::vector<T> list, Key key, Emit emit) {
    tag(name);
    // Repeated records stay in and are counted, unlike in words.
    word((uint32_t)list.size());
    std::sort(list.begin(), list.end(), [&](const T &a, const T &b) { return key(a) < key(b); });
    for (const T &r : list) emit(r);
  }
};

}  // namespace

uint32_t overlay_codegen_config_hash(const GameConfig &c) {
  ConfigHash h;
  // Written even when the list is empty, as the tag followed by a zero count.
  h.words("sprite_tag_funcs", c.ws_sprite_tag_funcs);
  h.words("mod_function_entry_funcs", c.mod_function_entry_funcs);
  if (!c.ws_tiled_strips.empty() || !c.ws_margin_fills.empty() || c.ws_bg2d_layer_begin_func ||
      c.ws_bg2d_layer_end_func) {
    // Strips, fills and the two layer functions share one list, so a function named by several of
    // them counts once, and which of them named it does not affect this group.
    std::vector<uint32_t> funcs;
    for (const WidescreenTiledStrip &s : c.ws_tiled_strips) funcs.push_back(s.func);
    for (const WidescreenMarginFill &m : c.ws_margin_fills) funcs.push_back(m.func);
    // Zero means no function is set, so it is left out rather than hashed as an address.
    for (const uint32_t f : {c.ws_bg2d_layer_begin_func, c.ws_bg2d_layer_end_func})
      if (f) funcs.push_back(f);
    h.words("tag_funcs", funcs);
  }
  if (!c.ws_cull_masked_reject.empty())
    h.records(
        "cull_masked_reject", c.ws_cull_masked_reject,
        [](const WidescreenMaskedRejectSite &s) { return guest_physical(s.address); },
        [&](const WidescreenMaskedRejectSite &s) {
          // Hashing the physical form means that two spellings which guest_physical maps to the
          // same address give the same word.
          h.word(guest_physical(s.address));
          h.word(s.expected);
          h.word(s.reject_mask);
        });
  if (!c.mod_instruction_sites.empty()) h.words("mod_instruction_sites", c.mod_instruction_sites);
  if (!c.mod_immediate_sites.empty())
    h.records(
        "mod_immediate_sites", c.mod_immediate_sites,
        [](const ModImmediateSite &s) { return std::make_tuple(guest_physical(s.address), s.expected); },
        [&](const ModImmediateSite &s) {
          h.word(guest_physical(s.address));
          h.word(s.expected);
          h.word((uint32_t)s.group);
          // The values vary in number, so their count goes first to mark where the record ends.
          // They keep their stored order, and each 16-bit value is widened to a full word.
          h.word((uint32_t)s.values.size());
          for (uint16_t v : s.values) h.word(v);
        });
  h.words("cull_bias", c.ws_cull_bias_sites);
  if (!c.ws_cull_bias_lower_sites.empty()) h.words("cull_bias_lower", c.ws_cull_bias_lower_sites);
  // Pairs each tag with the member that holds its list. Row order is part of the fingerprint, and
  // a row is written even when its list is empty, so adding, moving or renaming one changes the
  // value for configurations that never use it.
  static const std::pair<const char *, std::vector<uint32_t> GameConfig::*> kLists[] = {
      {"cull_range", &GameConfig::ws_cull_range_sites},
      {"cull_a1", &GameConfig::ws_cull_a1_sites},
      {"cull_screen_x", &GameConfig::ws_cull_screen_x_sites},
      {"cull_slti", &GameConfig::ws_cull_slti_sites},
      {"cull_slti_lower", &GameConfig::ws_cull_slti_lower_sites},
      {"cull_bltz", &GameConfig::ws_cull_bltz_sites},
      {"cull_negsub", &GameConfig::ws_cull_negsub_sites},
      {"cull_vxrange", &GameConfig::ws_cull_vxrange_sites},
      {"cull_depth", &GameConfig::ws_cull_depth_sites},
      {"cull_plane_nx", &GameConfig::ws_cull_plane_nx_sites},
      {"cull_xclip_load", &GameConfig::ws_cull_xclip_load_sites},
      {"cull_nclip_keep", &GameConfig::ws_cull_nclip_keep_sites},
      {"cull_nclip_exact", &GameConfig::ws_cull_nclip_exact_sites},
      {"cull_branch_keep", &GameConfig::ws_cull_branch_keep_sites},
      {"cull_w_imms", &GameConfig::ws_cull_screen_w_imms},
      {"cull_h_imms", &GameConfig::ws_cull_screen_h_imms},
      {"backdrop_x", &GameConfig::ws_backdrop_x_sites},
      {"backdrop_unsquash", &GameConfig::ws_backdrop_unsquash_funcs},
  };
  for (const auto &[name, member] : kLists) h.words(name, c.*member);
  // Skipped when empty, so a configuration without these sites gets no tag and no zero count.
  if (!c.ws_cull_bgez_sites.empty()) h.words("cull_bgez", c.ws_cull_bgez_sites);
  if (!c.ws_cull_clip_edge_x_load_sites.empty()) h.words("cull_clip_edge_x_load", c.ws_cull_clip_edge_x_load_sites);
  // The clip width in force: the configured one, else the first width immediate as written.
  h.word(c.ws_cull_clip_edge_width          ? c.ws_cull_clip_edge_width
         : !c.ws_cull_screen_w_imms.empty() ? c.ws_cull_screen_w_imms.front()
                                            : 320u);
  if (!c.local_viewport_width_sites.empty()) h.words("local_viewport_width", c.local_viewport_width_sites);
  // The five values after this tag have no labels of their own; position alone tells them apart.
  h.tag("flags");
  h.flag(c.ws_cull_auto_screen_x);
  h.flag(c.ws_cull_auto_backdrop);
  h.word(c.ws_bg2d_init_func);
  h.word((uint32_t)c.ws_cull_guard_pixels);
  h.word((uint32_t)c.ws_cull_activation_guard_pixels);
  // Sites hashed by their address as written and their expected word.
  auto by_address_expected = [](const auto &s) { return std::make_tuple(s.address, s.expected); };
  // The address is not passed through guest_physical here, so 0x80010000 and 0x00010000 give
  // different fingerprints.
  auto address_expected = [&](const auto &s) {
    h.word(s.address);
    h.word(s.expected);
  };
  h.records("signed_x_bounds", c.ws_signed_x_bound, by_address_expected, address_expected);
  // The result is part of the sort key as well as the output, so sites that tie are identical in
  // all that is hashed.
  h.records(
      "cull_keep", c.ws_cull_keep,
      [](const WidescreenCullKeepSite &s) { return std::make_tuple(s.address, s.expected, (uint32_t)s.result); },
      [&](const WidescreenCullKeepSite &s) {
        h.word(s.address);
        h.word(s.expected);
        h.word((uint32_t)s.result);
      });
  if (!c.ws_cull_scale.empty())
    h.records(
        "cull_scale", c.ws_cull_scale, [](const WidescreenCullScaleSite &s) { return s.address; },
        [&](const WidescreenCullScaleSite &s) {
          h.word(s.address);
          h.word(s.expected);
          h.word(s.operand);
          h.word((uint32_t)s.half_extent);
        });
  h.records("cull_angle", c.ws_cull_angle, by_address_expected, address_expected);
  const WidescreenAspectCone &cone = c.ws_cull_aspect_cone;
  h.records("aspect_cone", cone.sites, by_address_expected, [&](const WidescreenAspectConeSite &s) {
    // A braced list in a range-for needs a single element type, hence the cast on the threshold.
    for (uint32_t v : {s.address, s.expected, (uint32_t)s.cosine_threshold, s.object_reg, s.x_reg, s.z_reg, s.y_reg})
      h.word(v);
    h.flag(s.queue_guard);
  });
  // The settings shared by the whole cone enter even when it has no sites, so changing
  // hysteresis_pixels alone changes the value.
  for (uint32_t v : {cone.forward_addr, cone.object_type_offset, cone.object_reg, cone.x_reg, cone.z_reg, cone.y_reg,
                     cone.hysteresis_pixels, cone.queue_reserve})
    h.word(v);
  // Entries go in as stored, unsorted and without a count, so swapping two different ones changes
  // the value.
  for (const auto *triple : {&cone.queue_count_addrs, &cone.queue_capacities, &cone.queue_type_masks})
    for (uint32_t v : *triple) h.word(v);
  h.records(
      "instruction_patches", c.patches,
      [](const DadaveraPatch &p) { return std::make_tuple(guest_physical(p.address), p.expected, p.replacement); },
      [&](const DadaveraPatch &p) {
        // The key holds the same three values that are written here, so patches that tie are
        // identical and their order cannot matter.
        h.word(guest_physical(p.address));
        h.word(p.expected);
        h.word(p.replacement);
      });
  // The hot blocks as written: which blocks have timed forms.
  if (!c.hot_blocks.empty()) {
    // Works on a copy because the configuration is const. Blocks are compared as text, so two
    // spellings of one block count as two.
    std::vector<std::string> blocks = c.hot_blocks;
    std::sort(blocks.begin(), blocks.end());
    blocks.erase(std::unique(blocks.begin(), blocks.end()), blocks.end());
    h.tag("hot_blocks");
    h.word((uint32_t)blocks.size());
    // The zero that tag appends separates one block's text from the next.
    for (const std::string &b : blocks) h.tag(b);
  }
  h.tag("load_charge_batch");
  h.flag(c.load_charge_batch);
  std::vector<uint32_t> batch = c.load_charge_batch_funcs;  // repeats count here
  std::sort(batch.begin(), batch.end());
  // A function listed twice gives a count of 2 here, where words would have given 1.
  h.word((uint32_t)batch.size());
  for (uint32_t v : batch) h.word(v);
  return h.state;
}

}  // namespace PSXVarnV4
