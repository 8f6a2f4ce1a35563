// game.toml's [widescreen.cull]: the plain site lists, the verified sites of
// masked_reject, keep, scale and angle, the view-cone test of
// [widescreen.cull.aspect_cone], the guard pixels and the screen-size immediates.
#include <fmt/format.h>

#include "runtime/config/game_config_reader.h"
#include "runtime/config/hex_fields.h"
#include "runtime/config/toml_access.h"

namespace PSXVarnV4 {

// Turns the cull table into fields of one GameConfig and throws at the first value that breaks a
// rule. Plain address lists are appended through a table of member pointers, while masked_reject,
// keep, scale, angle and the cone's sites go through read_sites, which hands each entry to a
// lambda here that decodes the `expected` instruction word and checks the site's own keys. The
// cone is built in a local record, and its registers must be set before its sites are read because
// they are the sites' defaults. Integers are range-checked at 64 bits before they are narrowed.
static constexpr size_t kMaxMaskedRejectSites = 256;

// An array of hex strings appended to `list` when the key is present.
static void read_hex_list(const toml::value &cull, const std::string &key, std::vector<uint32_t> &list) {
  toml_opt_hex_list(cull, key, "widescreen.cull." + key, list);
}

// Exactly three hex strings (the key is required).
static void read_hex_triple(const toml::value &cone, const GameConfig &cfg, const std::string &key,
                            std::array<uint32_t, 3> &out) {
  std::vector<std::string> texts = toml_strings(cone, key);
  if (texts.size() != 3) config_fail_in(cfg, "[widescreen.cull.aspect_cone] {} must contain exactly three values", key);
  for (size_t i = 0; i < 3; i++) out[i] = parse_hex(texts[i], "widescreen.cull.aspect_cone." + key);
}

// A register number 0..31 of a cone site, the cone's own number when absent. The whole
// integer is checked, so 2^32 + 1 does not pass as register 1.
static uint32_t read_register_index(const toml::value &site, const GameConfig &cfg, const char *key,
                                    uint32_t fallback) {
  // The fallback goes through the same range test, though read_aspect_cone has already held the
  // cone's registers to 0..31.
  int64_t v = site.contains(key) ? toml_int(site, key) : fallback;
  if (v < 0 || v > 31) config_fail_in(cfg, "[[widescreen.cull.aspect_cone.sites]] {} must be in [0, 31]", key);
  return (uint32_t)v;
}

// SLT and SLTU are register-register compares: opcode 0 with funct 0x2A or 0x2B. read_cone_sites
// makes its own test because it takes the signed form only.
static bool is_slt_or_sltu(uint32_t w) {
  return mips_opcode(w) == 0 && (mips_funct(w) == 0x2A || mips_funct(w) == 0x2B);
}

// The rules set no `misaligned` text, so read_sites skips its alignment test and the lambda makes
// it instead. With in_file off, messages from read_sites lack the game.toml path, as do those of
// the plain config_fail used here. The count is tested after each push, so entry 257 is the one
// that fails.
static void read_masked_reject(const toml::value &cull, GameConfig &cfg) {
  cfg.ws_cull_masked_reject = read_sites<WidescreenMaskedRejectSite>(
      toml_array(cull, "masked_reject"), cfg,
      {.field = "widescreen.cull.masked_reject",
       .duplicate = "duplicate masked_reject address",
       .max_sites = kMaxMaskedRejectSites,
       .too_many = "masked_reject supports at most 256 sites",
       .in_file = false},
      [](const toml::value &e, WidescreenMaskedRejectSite &s) {
        s.reject_mask = toml_hex(e, "reject_mask", "widescreen.cull.masked_reject.reject_mask");
        // Opcode 5 is BNE. With rt = $zero the branch is taken when rs is nonzero; 0x14400003, for
        // example, has opcode 5, rs 2 and rt 0 and passes. An rs of 0 would compare $zero with
        // itself and never branch.
        bool bne_reg_zero = mips_opcode(s.expected) == 5 && mips_rt(s.expected) == 0 && mips_rs(s.expected) != 0;
        // A zero mask would select no bit of the tested register, so it is refused with the same
        // message as a wrong instruction.
        if (s.address % 4 != 0 || !bne_reg_zero || s.reject_mask == 0)
          config_fail("masked_reject needs aligned BNE reg,zero and nonzero reject_mask");
      });
}

static void read_keep(const toml::value &cull, GameConfig &cfg) {
  cfg.ws_cull_keep = read_sites<WidescreenCullKeepSite>(
      toml_array(cull, "keep"), cfg,
      {.field = "widescreen.cull.keep", .duplicate = "duplicate [[widescreen.cull.keep]] address 0x{:08X}"},
      [&](const toml::value &e, WidescreenCullKeepSite &s) {
        int64_t result = toml_int(e, "result");
        const uint32_t op = mips_opcode(s.expected);
        // Opcodes 10 and 11 are SLTI and SLTIU. All four accepted instructions write 0 or 1, which
        // is why `result` is held to those two values.
        if (op != 10 && op != 11 && !is_slt_or_sltu(s.expected))
          config_fail_in(cfg, "[[widescreen.cull.keep]] expected must be SLT/SLTU/SLTI/SLTIU");
        if (result != 0 && result != 1) config_fail_in(cfg, "[[widescreen.cull.keep]] result must be 0 or 1");
        s.result = (int32_t)result;
      });
}

static void read_scale(const toml::value &cull, GameConfig &cfg) {
  cfg.ws_cull_scale = read_sites<WidescreenCullScaleSite>(
      toml_array(cull, "scale"), cfg,
      {.field = "widescreen.cull.scale", .duplicate = "duplicate [[widescreen.cull.scale]] address 0x{:08X}"},
      [&](const toml::value &e, WidescreenCullScaleSite &s) {
        std::string operand = toml_string(e, "operand");
        if (operand != "rs" && operand != "rt")
          config_fail_in(cfg, "[[widescreen.cull.scale]] operand must be rs or rt");
        // The operand is stored as a number: 0 for rs, 1 for rt. Any other spelling, "RS"
        // included, was refused above.
        s.operand = operand == "rt" ? 1 : 0;
        int64_t half = toml_int(e, "half_extent");
        if (half < 1 || half > 1024) config_fail_in(cfg, "[[widescreen.cull.scale]] half_extent must be 1..1024");
        s.half_extent = (int32_t)half;
        // Immediate compares are not accepted here, unlike in read_keep: their rt field names the
        // destination, so "rt" would not be a compared operand.
        if (!is_slt_or_sltu(s.expected)) config_fail_in(cfg, "[[widescreen.cull.scale]] expected must be SLT/SLTU");
      });
}

static void read_angle(const toml::value &cull, GameConfig &cfg) {
  cfg.ws_cull_angle = read_sites<WidescreenAngleSite>(
      toml_array(cull, "angle"), cfg,
      {.field = "widescreen.cull.angle",
       .misaligned = "cull-angle address 0x{:08X} is not instruction-aligned",
       .duplicate = "duplicate cull-angle address 0x{:08X}"},
      [&](const toml::value &, WidescreenAngleSite &s) {
        const uint32_t op = mips_opcode(s.expected);
        // The immediate is sign-extended as the CPU does it, so 0xFFFF becomes -1 and fails the
        // lower bound instead of counting as 65535.
        const int32_t imm = (int16_t)mips_imm(s.expected);
        // Opcodes 8 and 9 with rs = $zero load a constant, so the immediate is the whole value the
        // instruction produces. 0x24020100, opcode 9 with rs 0 and immediate 256, passes.
        if (mips_rs(s.expected) != 0 || (op != 8 && op != 9) || imm < 1 || imm > 1023)
          config_fail_in(cfg,
                         "[[widescreen.cull.angle]] expected must be ADDI/ADDIU rt,zero,imm with imm in [1, 1023]");
      });
}

static void read_cone_sites(const toml::value &cone_table, WidescreenAspectCone &cone, const GameConfig &cfg) {
  const toml::array *list = toml_array(cone_table, "sites");
  // A missing array and an empty one are both refused: a cone table without sites is an error, not
  // a way to turn the cone off.
  if (!list || list->empty())
    config_fail_in(cfg, "[widescreen.cull.aspect_cone] requires at least one [[...sites]] entry");
  cone.sites = read_sites<WidescreenAspectConeSite>(
      list, cfg,
      {.field = "widescreen.cull.aspect_cone.sites",
       .misaligned = "aspect-cone address 0x{:08X} is not instruction-aligned",
       .duplicate = "duplicate aspect-cone address 0x{:08X}"},
      [&](const toml::value &e, WidescreenAspectConeSite &s) {
        const uint32_t op = mips_opcode(s.expected);
        // The cone takes signed compares only, so SLTU and SLTIU are refused. The shamt field of
        // SLT must also be zero, as it is in a well-formed encoding.
        bool slt = op == 0 && mips_funct(s.expected) == 0x2A && mips_shamt(s.expected) == 0;
        bool slti = op == 10;
        if (!slt && !slti)
          config_fail_in(cfg, "[[widescreen.cull.aspect_cone.sites]] expected must be signed SLTI or SLT");
        // An explicit key wins. Without it, SLTI supplies its own immediate, while SLT has none
        // and gets -1, which the range test below turns into an error. The SLTI immediate is taken
        // unsigned, so a negative one such as 0xFFF0 reads as 65520 and is refused too.
        int64_t threshold = e.contains("cosine_threshold") ? toml_int(e, "cosine_threshold")
                            : slti                         ? (int64_t)mips_imm(s.expected)
                                                           : -1;
        if (threshold < 1 || threshold > 1023)
          config_fail_in(cfg,
                         "[[widescreen.cull.aspect_cone.sites]] cosine_threshold must be in [1, 1023] (and is "
                         "required for SLT)");
        s.cosine_threshold = (int32_t)threshold;
        // Each register may be overridden per site, and one left out takes the cone's number. This
        // is why the cone passed in must already hold its registers.
        s.object_reg = read_register_index(e, cfg, "object_reg", cone.object_reg);
        s.x_reg = read_register_index(e, cfg, "x_reg", cone.x_reg);
        s.z_reg = read_register_index(e, cfg, "z_reg", cone.z_reg);
        s.y_reg = read_register_index(e, cfg, "y_reg", cone.y_reg);
        toml_opt(e, "queue_guard", s.queue_guard);
      });
}

// The required integers are fetched before their ranges are tested, so a problem fetching one is
// reported ahead of a range error in another.
static void read_aspect_cone(const toml::value &t, GameConfig &cfg) {
  WidescreenAspectCone cone;
  cone.forward_addr = toml_hex(t, "forward_addr", "widescreen.cull.aspect_cone.forward_addr");
  int64_t offset = toml_int(t, "object_type_offset");
  int64_t regs[4] = {toml_int(t, "object_reg"), toml_int(t, "x_reg"), toml_int(t, "z_reg"), toml_int(t, "y_reg")};
  int64_t hysteresis = t.contains("hysteresis_pixels") ? toml_int(t, "hysteresis_pixels") : 0;
  int64_t reserve = t.contains("queue_reserve") ? toml_int(t, "queue_reserve") : 0;
  if (offset < 0 || offset > 65535)
    config_fail_in(cfg, "[widescreen.cull.aspect_cone] object_type_offset must be in [0, 65535]");
  for (int64_t r : regs)
    if (r < 0 || r > 31) config_fail_in(cfg, "[widescreen.cull.aspect_cone] register indices must be in [0, 31]");
  if (hysteresis < 0 || hysteresis > 256 || reserve < 0 || reserve > 256)
    config_fail_in(cfg, "[widescreen.cull.aspect_cone] hysteresis_pixels and queue_reserve must be in [0, 256]");
  // The forward address is tested for a multiple of 2, not 4, so it may fall in the middle of a
  // word.
  if (cone.forward_addr % 2 != 0)
    config_fail_in(cfg, "[widescreen.cull.aspect_cone] forward_addr must be halfword-aligned");
  cone.object_type_offset = (uint32_t)offset;
  cone.object_reg = (uint32_t)regs[0];
  cone.x_reg = (uint32_t)regs[1];
  cone.z_reg = (uint32_t)regs[2];
  cone.y_reg = (uint32_t)regs[3];
  cone.hysteresis_pixels = (uint32_t)hysteresis;
  cone.queue_reserve = (uint32_t)reserve;

  read_hex_triple(t, cfg, "queue_count_addrs", cone.queue_count_addrs);
  std::vector<toml::integer> caps = toml::find<std::vector<toml::integer>>(t, "queue_capacities");
  if (caps.size() != 3)
    config_fail_in(cfg, "[widescreen.cull.aspect_cone] {} must contain exactly three values", "queue_capacities");
  // A negative capacity gets its own message before the masks are read. Zero passes here and is
  // caught by the [1, 32767] test in the loop below.
  for (toml::integer c : caps)
    if (c < 0) config_fail_in(cfg, "[widescreen.cull.aspect_cone] {} values must be non-negative", "queue_capacities");
  read_hex_triple(t, cfg, "queue_type_masks", cone.queue_type_masks);
  const auto &masks = cone.queue_type_masks;
  // The three queue arrays are parallel: index q picks the count address, capacity and type mask
  // of the same queue, so their order in the file must agree.
  for (int q = 0; q < 3; q++) {
    if (cone.queue_count_addrs[q] % 2 != 0)
      config_fail_in(cfg, "[widescreen.cull.aspect_cone] queue_count_addrs values must be halfword-aligned");
    if (caps[q] < 1 || caps[q] > 32767)
      config_fail_in(cfg, "[widescreen.cull.aspect_cone] queue_capacities values must be in [1, 32767]");
    // At least one slot must remain once the reserve is taken: capacity 8 allows a reserve of 7
    // but not 8.
    if (reserve >= caps[q])
      config_fail_in(cfg, "[widescreen.cull.aspect_cone] queue_reserve must be smaller than every queue capacity");
    cone.queue_capacities[q] = (uint32_t)caps[q];
    // Each mask is compared with those before it, so a type bit belongs to one queue at most.
    // Masks 0x3, 0x4 and 0x6 pass at q = 1 but fail at q = 2, where 0x6 & 0x7 is 0x6. A zero mask
    // overlaps nothing and passes.
    if ((q == 1 && (masks[0] & masks[1])) || (q == 2 && (masks[2] & (masks[0] | masks[1]))))
      config_fail_in(cfg, "[widescreen.cull.aspect_cone] queue_type_masks must not overlap");
  }
  // Has to follow the register assignments above, since the sites copy their defaults from `cone`.
  read_cone_sites(t, cone, cfg);
  // Stored last, so a refused cone leaves the field in `cfg` as it was.
  cfg.ws_cull_aspect_cone = std::move(cone);
}

// The sixteen lists of the first group, then the two of the second, in reading order.
struct PlainList {
  const char *key;
  std::vector<uint32_t> GameConfig::*member;
};
// To add a plain list, add a row here along with its GameConfig field; the loop in
// game_config_read_cull needs no change.
static const PlainList kPlainLists[] = {
    {"bias_sites", &GameConfig::ws_cull_bias_sites},
    {"bias_lower_sites", &GameConfig::ws_cull_bias_lower_sites},
    {"range_sites", &GameConfig::ws_cull_range_sites},
    {"a1_sites", &GameConfig::ws_cull_a1_sites},
    {"screen_x_sites", &GameConfig::ws_cull_screen_x_sites},
    {"slti_sites", &GameConfig::ws_cull_slti_sites},
    {"slti_lower_sites", &GameConfig::ws_cull_slti_lower_sites},
    {"bltz_sites", &GameConfig::ws_cull_bltz_sites},
    {"negsub_sites", &GameConfig::ws_cull_negsub_sites},
    {"vxrange_sites", &GameConfig::ws_cull_vxrange_sites},
    {"depth_sites", &GameConfig::ws_cull_depth_sites},
    {"plane_nx_sites", &GameConfig::ws_cull_plane_nx_sites},
    {"xclip_load_sites", &GameConfig::ws_cull_xclip_load_sites},
    {"nclip_keep_sites", &GameConfig::ws_cull_nclip_keep_sites},
    {"nclip_exact_sites", &GameConfig::ws_cull_nclip_exact_sites},
    {"branch_keep_sites", &GameConfig::ws_cull_branch_keep_sites},
    {"bgez_sites", &GameConfig::ws_cull_bgez_sites},
    {"clip_edge_x_load_sites", &GameConfig::ws_cull_clip_edge_x_load_sites},
};

static int32_t read_guard_pixels(const toml::value &cull, const GameConfig &cfg, const char *key) {
  // An absent key gives 0, and the caller assigns it unconditionally, so a value already in `cfg`
  // does not survive.
  if (!cull.contains(key)) return 0;
  int64_t v = toml_int(cull, key);
  if (v < 0 || v > 256) config_fail_in(cfg, "[widescreen.cull] {} must be in [0, 256]", key);
  return (int32_t)v;
}

void game_config_read_cull(const toml::value &cull, GameConfig &cfg) {
  for (const PlainList &l : kPlainLists) read_hex_list(cull, l.key, cfg.*l.member);
  // Unlike the guard pixels, an absent width leaves the value in `cfg` alone.
  if (cull.contains("clip_edge_width")) {
    int64_t width = toml_int(cull, "clip_edge_width");
    if (width < 1 || width > 1024) config_fail_in(cfg, "[widescreen.cull] clip_edge_width must be 1..1024");
    cfg.ws_cull_clip_edge_width = (uint32_t)width;
  }
  read_masked_reject(cull, cfg);
  read_keep(cull, cfg);
  read_scale(cull, cfg);
  read_angle(cull, cfg);
  // The cone is optional, but once its table exists its required keys and at least one site must
  // be there.
  if (const toml::value *cone = toml_entry(cull, "aspect_cone")) read_aspect_cone(*cone, cfg);
  cfg.ws_cull_guard_pixels = read_guard_pixels(cull, cfg, "guard_pixels");
  cfg.ws_cull_activation_guard_pixels = read_guard_pixels(cull, cfg, "activation_guard_pixels");
  // A present key replaces the default immediates, even with an empty list.
  for (const PlainList &l : {PlainList{"screen_w_imms", &GameConfig::ws_cull_screen_w_imms},
                             PlainList{"screen_h_imms", &GameConfig::ws_cull_screen_h_imms}}) {
    // Skipping an absent key keeps the defaults. For a present one the clear has to come first,
    // because read_hex_list appends and would otherwise leave the defaults in front of the new
    // values.
    if (!cull.contains(l.key)) continue;
    (cfg.*l.member).clear();
    read_hex_list(cull, l.key, cfg.*l.member);
  }
  toml_opt(cull, "auto_screen_x", cfg.ws_cull_auto_screen_x);
  toml_opt(cull, "auto_backdrop", cfg.ws_cull_auto_backdrop);
}

}  // namespace PSXVarnV4
