// The code-generation configuration fingerprint: its byte stream, its indifference to
// the order of list entries and its sensitivity to every value that enters it.
#include <algorithm>
#include <functional>

#include "tests/config/full_game_toml.h"

using namespace PSXVarnV4;

// The fingerprint computed the plain way, from a byte stream built by hand.
struct Stream {
  // Push order matters here, because fnv folds these bytes one after another and the same bytes in
  // another order give another value.
  std::vector<uint8_t> bytes;
  // Writes the lowest byte first through shifts, so the stream is the same on a host of either
  // byte order. For example, 0x140 becomes the bytes 40 01 00 00.
  void word(uint32_t v) {
    for (int i = 0; i < 4; i++) bytes.push_back((uint8_t)(v >> (8 * i)));
  }
  void tag(const std::string &t) {
    bytes.insert(bytes.end(), t.begin(), t.end());
    // The zero byte ends the name. It keeps a tag such as "cull_slti" distinct from
    // "cull_slti_lower", which starts with the same letters.
    bytes.push_back(0);
  }
  // Takes the vector by value, since it is sorted and shortened here while the caller's copy must
  // keep its order. For example, {0xF1, 0xE0, 0xF1} is written as the tag, the count 2, then 0xE0
  // and 0xF1.
  void list(const std::string &t, std::vector<uint32_t> v) {
    tag(t);
    std::sort(v.begin(), v.end());
    // std::unique drops only neighbouring repeats, so the sort has to come first.
    v.erase(std::unique(v.begin(), v.end()), v.end());
    // The count is taken after repeats are gone. An empty list still leaves its tag and a zero
    // word in the stream.
    word((uint32_t)v.size());
    for (uint32_t x : v) word(x);
  }
  uint32_t fnv() const {
    uint32_t h = 0x8FA669A6u;
    // FNV-1a step: xor the byte in, then multiply, with unsigned arithmetic wrapping at 32 bits.
    // The multiplier is odd, so each step can be undone for a given byte; two streams of equal
    // length that differ in a single byte therefore never end on the same value.
    for (uint8_t b : bytes) h = (h ^ b) * 0x01000193u;
    return h;
  }
};

// The stream of a record whose hashed members are all at their defaults, apart from
// the width immediates.
static uint32_t default_stream_hash(const std::vector<uint32_t> &w_imms, uint32_t clip_width) {
  // The sequence of calls below is the expected layout itself. Moving, adding or renaming one tag
  // changes every result of this helper. Some settings edited in EveryHashedValueChangesIt, such
  // as the hot blocks, have no bytes here at all, so the expected stream of a default record has
  // no place for them.
  Stream s;
  s.list("sprite_tag_funcs", {});
  s.list("mod_function_entry_funcs", {});
  s.list("cull_bias", {});
  for (const char *t : {"cull_range", "cull_a1", "cull_screen_x", "cull_slti", "cull_slti_lower", "cull_bltz",
                        "cull_negsub", "cull_vxrange", "cull_depth", "cull_plane_nx", "cull_xclip_load",
                        "cull_nclip_keep", "cull_nclip_exact", "cull_branch_keep"})
    s.list(t, {});
  // The widths may be passed in any order, because list sorts its copy.
  s.list("cull_w_imms", w_imms);
  s.list("cull_h_imms", {0xE0, 0xF1});
  s.list("backdrop_x", {});
  s.list("backdrop_unsquash", {});
  // A bare word with no tag of its own. It is a separate parameter because it can depend on the
  // written order of the widths, which the sorted list above no longer shows.
  s.word(clip_width);
  s.tag("flags");
  for (int i = 0; i < 5; i++) s.word(0);
  for (const char *t : {"signed_x_bounds", "cull_keep", "cull_angle"}) {
    // A tag and one zero word are the same bytes that list would write for an empty list.
    s.tag(t);
    s.word(0);
  }
  s.tag("aspect_cone");
  // Eighteen zero words, 72 bytes in all, stand for the cone of a default record, so its fields
  // take up space in the stream even when unset.
  for (int i = 0; i < 1 + 17; i++) s.word(0);
  s.tag("instruction_patches");
  s.word(0);
  s.tag("load_charge_batch");
  s.word(0);
  s.word(0);
  return s.fnv();
}

TEST(CodegenConfigHash, StreamOfADefaultRecord) {
  GameConfig c;
  // The default widths are 0x140 and 0x141, and 0x140 is 320, so the first width and the clip
  // width agree here.
  EXPECT_EQ(overlay_codegen_config_hash(c), default_stream_hash({0x140, 0x141}, 320));
  // The clip width is the first width immediate as written while clip_edge_width is unset.
  c.ws_cull_screen_w_imms = {0x200, 0x140};
  // The list part is sorted to 0x140, 0x200, but the clip width stays 0x200, the entry written
  // first.
  EXPECT_EQ(overlay_codegen_config_hash(c), default_stream_hash({0x140, 0x200}, 0x200));
  c.ws_cull_screen_w_imms = {0x140, 0x200};
  // Same set of widths as before, so the list bytes are equal and the clip word alone separates
  // the two expected values.
  EXPECT_EQ(overlay_codegen_config_hash(c), default_stream_hash({0x140, 0x200}, 0x140));
  c.ws_cull_screen_w_imms.clear();
  // With no width to take, the clip width falls back to 320.
  EXPECT_EQ(overlay_codegen_config_hash(c), default_stream_hash({}, 320));
  // Members outside the fingerprint change nothing.
  GameConfig d;
  d.name = "other";
  d.hot_funcs = {1, 2};
  d.draw_distance_clamps.push_back({4, 0x24820010, 4, 1});
  d.vsync_query_func = 9;
  // Lower bias sites do count once the list has entries, as the "bias lower" case further down
  // shows. Clearing the list leaves the value of a default record.
  d.ws_cull_bias_lower_sites.clear();
  EXPECT_EQ(overlay_codegen_config_hash(d), overlay_codegen_config_hash(GameConfig()));
}

// Keeps the entries and changes their order only. A list with fewer than two entries comes out
// unchanged and proves nothing, so the full record needs several entries in a list for its
// reversal to be a real check.
template <typename T>
static void reverse_all(std::vector<T> &v) {
  std::reverse(v.begin(), v.end());
}

TEST(CodegenConfigHash, ReorderingChangesNothing) {
  GameTomlProject p;
  const GameConfig full = p.load(full_game_toml());
  // The edits go to a copy, while full stays untouched as the reference for each comparison below.
  GameConfig c = full;
  reverse_all(c.ws_sprite_tag_funcs);
  reverse_all(c.mod_function_entry_funcs);
  reverse_all(c.ws_cull_masked_reject);
  reverse_all(c.mod_instruction_sites);
  reverse_all(c.mod_immediate_sites);
  // The braced list works because all these members have one type, so their addresses form one
  // pointer type. The screen widths are a special case: reversing them keeps the value only if the
  // full record sets ws_cull_clip_edge_width, or if its first and last widths are equal, since
  // otherwise another first width would enter the stream.
  for (auto *l : {&c.ws_cull_bias_sites,         &c.ws_cull_bias_lower_sites,
                  &c.ws_cull_range_sites,        &c.ws_cull_a1_sites,
                  &c.ws_cull_screen_x_sites,     &c.ws_cull_slti_sites,
                  &c.ws_cull_slti_lower_sites,   &c.ws_cull_bltz_sites,
                  &c.ws_cull_negsub_sites,       &c.ws_cull_vxrange_sites,
                  &c.ws_cull_depth_sites,        &c.ws_cull_plane_nx_sites,
                  &c.ws_cull_xclip_load_sites,   &c.ws_cull_nclip_keep_sites,
                  &c.ws_cull_nclip_exact_sites,  &c.ws_cull_branch_keep_sites,
                  &c.ws_cull_screen_w_imms,      &c.ws_cull_screen_h_imms,
                  &c.ws_backdrop_x_sites,        &c.ws_backdrop_unsquash_funcs,
                  &c.ws_cull_bgez_sites,         &c.ws_cull_clip_edge_x_load_sites,
                  &c.local_viewport_width_sites, &c.load_charge_batch_funcs})
    reverse_all(*l);
  reverse_all(c.ws_signed_x_bound);
  reverse_all(c.ws_cull_keep);
  reverse_all(c.ws_cull_scale);
  reverse_all(c.ws_cull_angle);
  reverse_all(c.ws_cull_aspect_cone.sites);
  reverse_all(c.patches);
  reverse_all(c.hot_blocks);
  EXPECT_EQ(overlay_codegen_config_hash(c), overlay_codegen_config_hash(full));

  // Repeats: removed in tagged lists, counted in the batched-load list.
  c = full;
  // A second copy of the first site disappears when the list is reduced to distinct values, so
  // neither count nor entries change.
  c.ws_cull_bias_sites.push_back(c.ws_cull_bias_sites.front());
  EXPECT_EQ(overlay_codegen_config_hash(c), overlay_codegen_config_hash(full));
  // The repeated bias site is still in c. It was just shown to have no effect, so the difference
  // comes from the repeated function alone.
  c.load_charge_batch_funcs.push_back(c.load_charge_batch_funcs.front());
  EXPECT_NE(overlay_codegen_config_hash(c), overlay_codegen_config_hash(full));
  // Patch ids and notes, and which alias of a masked-reject site, are not part of it;
  // a signed-x bound's alias is.
  c = full;
  c.patches[0].id = "renamed";
  c.patches[0].note.clear();
  // Setting these bits moves a MIPS address into the uncached segment: 0x80011000 becomes
  // 0xA0011000, which names the same physical memory.
  c.ws_cull_masked_reject[0].address |= 0xA0000000u;
  EXPECT_EQ(overlay_codegen_config_hash(c), overlay_codegen_config_hash(full));
  // Xor flips between the cached and uncached segments, so the address is sure to change whichever
  // of them it started in. An or could leave it as it was.
  c.ws_signed_x_bound[0].address ^= 0x20000000u;
  EXPECT_NE(overlay_codegen_config_hash(c), overlay_codegen_config_hash(full));
}

TEST(CodegenConfigHash, SameFileInAnotherOrderGivesTheSameValue) {
  GameTomlProject p;
  // Both texts are loaded through the same project, so only their content can make the values
  // differ.
  auto hash = [&](const std::string &tail) { return overlay_codegen_config_hash(p.load(game_toml("", tail))); };
  std::string a =
      "hot_funcs = [\"1\"]\nmod_function_entry_funcs = [\"80011100\", \"80011000\"]\n"
      "[[varniler.patch]]\nid = \"x\"\naddress = \"8\"\nexpected = \"1\"\nreplacement = \"2\"\n"
      "[[varniler.patch]]\nid = \"y\"\naddress = \"4\"\nexpected = \"3\"\nreplacement = \"4\"\n";
  // Same settings as a, with the two keys swapped, the entry functions reversed and the two patch
  // tables exchanged.
  std::string b =
      "mod_function_entry_funcs = [\"80011000\", \"80011100\"]\nhot_funcs = [\"1\"]\n"
      "[[varniler.patch]]\nid = \"y\"\naddress = \"4\"\nexpected = \"3\"\nreplacement = \"4\"\n"
      "[[varniler.patch]]\nid = \"x\"\naddress = \"8\"\nexpected = \"1\"\nreplacement = \"2\"\n";
  EXPECT_EQ(hash(a), hash(b));
  // Shows that the tail really reaches the fingerprint. Without this check, a loader that ignored
  // it would pass the comparison above.
  EXPECT_NE(hash(a), hash(""));
}

TEST(CodegenConfigHash, EveryHashedValueChangesIt) {
  GameTomlProject p;
  const GameConfig full = p.load(full_game_toml());
  const uint32_t base = overlay_codegen_config_hash(full);
  using Edit = std::function<void(GameConfig &)>;
  // Moves the first entry by one MIPS instruction. The list must not be empty, so the full record
  // has to fill each list edited this way. If the moved entry meets its neighbour, the value still
  // changes: {0x100, 0x104} becomes {0x104, 0x104}, which is written as one entry instead of two.
  auto bump = [](std::vector<uint32_t> &v) { v[0] += 4; };
  // The edits index into the full record without checking, so it must hold at least two immediate
  // sites, two values in the first of them and two hot blocks. Edits that assign a constant, such
  // as half_extent = 3, need the record to hold some other value, or nothing changes and the case
  // fails. A newly hashed member needs a row here.
  struct Case {
    const char *what;
    // std::function gives the lambdas one common type. Some capture bump by reference, which is
    // fine because they run only inside this test.
    Edit edit;
  } cases[] = {
      {"sprite_tag_funcs", [&](GameConfig &c) { bump(c.ws_sprite_tag_funcs); }},
      {"mod_function_entry_funcs", [&](GameConfig &c) { bump(c.mod_function_entry_funcs); }},
      {"masked_reject address", [](GameConfig &c) { c.ws_cull_masked_reject[0].address += 8; }},
      {"masked_reject expected", [](GameConfig &c) { c.ws_cull_masked_reject[0].expected ^= 1; }},
      {"masked_reject mask", [](GameConfig &c) { c.ws_cull_masked_reject[0].reject_mask ^= 8; }},
      {"mod_instruction_sites", [&](GameConfig &c) { bump(c.mod_instruction_sites); }},
      {"mod_immediate address", [](GameConfig &c) { c.mod_immediate_sites[0].address += 8; }},
      {"mod_immediate expected", [](GameConfig &c) { c.mod_immediate_sites[0].expected ^= 1; }},
      {"mod_immediate group", [](GameConfig &c) { c.mod_immediate_sites[0].group ^= 1; }},
      {"mod_immediate value", [](GameConfig &c) { c.mod_immediate_sites[0].values[1] ^= 1; }},
      {"mod_immediate value count", [](GameConfig &c) { c.mod_immediate_sites[1].values.push_back(7); }},
      {"bias", [&](GameConfig &c) { bump(c.ws_cull_bias_sites); }},
      {"bias lower", [&](GameConfig &c) { bump(c.ws_cull_bias_lower_sites); }},
      {"range", [&](GameConfig &c) { bump(c.ws_cull_range_sites); }},
      {"a1", [&](GameConfig &c) { bump(c.ws_cull_a1_sites); }},
      {"screen_x", [&](GameConfig &c) { bump(c.ws_cull_screen_x_sites); }},
      {"slti", [&](GameConfig &c) { bump(c.ws_cull_slti_sites); }},
      {"slti_lower", [&](GameConfig &c) { bump(c.ws_cull_slti_lower_sites); }},
      {"bltz", [&](GameConfig &c) { bump(c.ws_cull_bltz_sites); }},
      {"negsub", [&](GameConfig &c) { bump(c.ws_cull_negsub_sites); }},
      {"vxrange", [&](GameConfig &c) { bump(c.ws_cull_vxrange_sites); }},
      {"depth", [&](GameConfig &c) { bump(c.ws_cull_depth_sites); }},
      {"plane_nx", [&](GameConfig &c) { bump(c.ws_cull_plane_nx_sites); }},
      {"xclip_load", [&](GameConfig &c) { bump(c.ws_cull_xclip_load_sites); }},
      {"nclip_keep", [&](GameConfig &c) { bump(c.ws_cull_nclip_keep_sites); }},
      {"nclip_exact", [&](GameConfig &c) { bump(c.ws_cull_nclip_exact_sites); }},
      {"branch_keep", [&](GameConfig &c) { bump(c.ws_cull_branch_keep_sites); }},
      {"w_imms", [&](GameConfig &c) { bump(c.ws_cull_screen_w_imms); }},
      {"h_imms", [](GameConfig &c) { c.ws_cull_screen_h_imms.push_back(0xF0); }},
      {"backdrop_x", [&](GameConfig &c) { bump(c.ws_backdrop_x_sites); }},
      {"backdrop_unsquash", [&](GameConfig &c) { bump(c.ws_backdrop_unsquash_funcs); }},
      {"bgez", [&](GameConfig &c) { bump(c.ws_cull_bgez_sites); }},
      {"clip_edge_x_load", [&](GameConfig &c) { bump(c.ws_cull_clip_edge_x_load_sites); }},
      {"clip width", [](GameConfig &c) { c.ws_cull_clip_edge_width = 512; }},
      {"local viewport width", [&](GameConfig &c) { bump(c.local_viewport_width_sites); }},
      {"auto_screen_x", [](GameConfig &c) { c.ws_cull_auto_screen_x = false; }},
      {"auto_backdrop", [](GameConfig &c) { c.ws_cull_auto_backdrop = false; }},
      {"bg2d init_func", [](GameConfig &c) { c.ws_bg2d_init_func += 4; }},
      {"bg2d layer_begin_func", [](GameConfig &c) { c.ws_bg2d_layer_begin_func += 4; }},
      {"bg2d layer_end_func", [](GameConfig &c) { c.ws_bg2d_layer_end_func += 4; }},
      {"guard pixels", [](GameConfig &c) { c.ws_cull_guard_pixels = 1; }},
      {"activation guard pixels", [](GameConfig &c) { c.ws_cull_activation_guard_pixels = 1; }},
      {"signed_x_bound address", [](GameConfig &c) { c.ws_signed_x_bound[0].address += 4; }},
      {"signed_x_bound expected", [](GameConfig &c) { c.ws_signed_x_bound[0].expected ^= 1; }},
      {"keep address", [](GameConfig &c) { c.ws_cull_keep[0].address += 8; }},
      {"keep expected", [](GameConfig &c) { c.ws_cull_keep[0].expected ^= 0x10000; }},
      {"keep result", [](GameConfig &c) { c.ws_cull_keep[0].result = 0; }},
      {"scale address", [](GameConfig &c) { c.ws_cull_scale[0].address += 8; }},
      {"scale expected", [](GameConfig &c) { c.ws_cull_scale[0].expected ^= 1; }},
      {"scale operand", [](GameConfig &c) { c.ws_cull_scale[0].operand = 0; }},
      {"scale half extent", [](GameConfig &c) { c.ws_cull_scale[0].half_extent = 3; }},
      {"angle address", [](GameConfig &c) { c.ws_cull_angle[0].address += 8; }},
      {"angle expected", [](GameConfig &c) { c.ws_cull_angle[0].expected ^= 1; }},
      {"cone site address", [](GameConfig &c) { c.ws_cull_aspect_cone.sites[0].address += 8; }},
      {"cone site expected", [](GameConfig &c) { c.ws_cull_aspect_cone.sites[0].expected ^= 1; }},
      {"cone site threshold", [](GameConfig &c) { c.ws_cull_aspect_cone.sites[0].cosine_threshold = 9; }},
      {"cone site object_reg", [](GameConfig &c) { c.ws_cull_aspect_cone.sites[0].object_reg = 1; }},
      {"cone site x_reg", [](GameConfig &c) { c.ws_cull_aspect_cone.sites[0].x_reg = 1; }},
      {"cone site z_reg", [](GameConfig &c) { c.ws_cull_aspect_cone.sites[0].z_reg = 1; }},
      {"cone site y_reg", [](GameConfig &c) { c.ws_cull_aspect_cone.sites[0].y_reg = 1; }},
      {"cone site queue_guard", [](GameConfig &c) { c.ws_cull_aspect_cone.sites[0].queue_guard = false; }},
      {"cone forward", [](GameConfig &c) { c.ws_cull_aspect_cone.forward_addr += 2; }},
      {"cone type offset", [](GameConfig &c) { c.ws_cull_aspect_cone.object_type_offset = 1; }},
      {"cone object_reg", [](GameConfig &c) { c.ws_cull_aspect_cone.object_reg = 1; }},
      {"cone x_reg", [](GameConfig &c) { c.ws_cull_aspect_cone.x_reg = 1; }},
      {"cone z_reg", [](GameConfig &c) { c.ws_cull_aspect_cone.z_reg = 1; }},
      {"cone y_reg", [](GameConfig &c) { c.ws_cull_aspect_cone.y_reg = 1; }},
      {"cone hysteresis", [](GameConfig &c) { c.ws_cull_aspect_cone.hysteresis_pixels = 1; }},
      {"cone reserve", [](GameConfig &c) { c.ws_cull_aspect_cone.queue_reserve = 1; }},
      {"cone count addr", [](GameConfig &c) { c.ws_cull_aspect_cone.queue_count_addrs[2] += 2; }},
      {"cone capacity", [](GameConfig &c) { c.ws_cull_aspect_cone.queue_capacities[1] = 7; }},
      {"cone mask", [](GameConfig &c) { c.ws_cull_aspect_cone.queue_type_masks[0] = 1; }},
      {"patch address", [](GameConfig &c) { c.patches[0].address += 8; }},
      {"patch expected", [](GameConfig &c) { c.patches[0].expected ^= 1; }},
      {"patch replacement", [](GameConfig &c) { c.patches[0].replacement ^= 1; }},
      {"load_charge_batch", [](GameConfig &c) { c.load_charge_batch = false; }},
      {"load_charge_batch_funcs", [&](GameConfig &c) { bump(c.load_charge_batch_funcs); }},
      {"hot block", [](GameConfig &c) { c.hot_blocks[1] = "80013200+20"; }},
      {"hot block added", [](GameConfig &c) { c.hot_blocks.push_back("80013300+0"); }},
      {"hot blocks none", [](GameConfig &c) { c.hot_blocks.clear(); }},
  };
  for (const Case &k : cases) {
    // Each case starts from a fresh copy. If edits piled up, the first one would already make the
    // value differ and hide a later member that is not hashed.
    GameConfig c = full;
    k.edit(c);
    EXPECT_NE(overlay_codegen_config_hash(c), base) << k.what;
  }
}
