// game.toml's instruction-site tables: draw-distance clamp sites (draw_distance.clamp)
// and mod immediate sites (mod_immediate.sites), with the instruction rules they obey.
#include "runtime/config/game_config_reader.h"
#include "runtime/config/toml_access.h"

namespace PSXVarnV4 {

// Reads two arrays of instruction sites and ties each site's own keys to the instruction word it
// expects. read_sites drives both: a clamp's register must be one that its expected word reads,
// which is decided here, and a mod immediate site must pass mod_immediate_site_error, which
// returns the first broken rule as text.
bool draw_distance_clamp_reads(uint32_t word, uint32_t reg) {
  // $zero always reads as 0, so register 0 is refused. This also keeps a NOP, which decodes as SLL
  // with rt 0, from ever matching.
  if (reg < 1 || reg > 31) return false;
  const uint32_t op = mips_opcode(word), rs = mips_rs(word), rt = mips_rt(word), fn = mips_funct(word);
  // These forms read rs and write rt. LUI, opcode 15, is left out because it has no source
  // register.
  if (op >= 8 && op <= 14) return rs == reg;  // ADDI..XORI
  if (op != 0) return false;
  // Shifts by a constant read rt alone: 0x00021080 shifts register 2 left by 2 and matches reg 2
  // only.
  if (fn == 0 || fn == 2 || fn == 3) return rt == reg;  // SLL, SRL, SRA
  // Variable shifts, ADD to NOR, SLT and SLTU read both fields. Other opcode 0 instructions, such
  // as jumps and multiplies, fall through to false.
  if (fn == 4 || fn == 6 || fn == 7 || (fn >= 32 && fn <= 39) || fn == 42 || fn == 43) return rs == reg || rt == reg;
  return false;
}

// An empty string means the site is valid.
std::string mod_immediate_site_error(const ModImmediateSite &site) {
  if (site.address % 4 != 0) return "address is not instruction-aligned";
  // Bits 23 to 28 must be clear, so 0x80012340 passes while the scratchpad at 0x1F800000 does not.
  if (site.address > 0xBFFFFFFFu || (site.address & 0x1F800000u) != 0) return "address is not main RAM";
  const uint32_t op = mips_opcode(site.expected);
  bool alu = op >= 8 && op <= 15;                            // ADDI..LUI
  // 0x27 is excluded because the R3000 has no load with that opcode.
  bool load_store = op >= 0x20 && op <= 0x2B && op != 0x27;  // LB..SW
  if (!alu && !load_store) return "expected is not an I-type ALU/load/store instruction (ADDI..LUI or LB..SW)";
  if (site.group < 0 || site.group >= 64) return "group must be 0..63";
  if (site.values.empty()) return "values must list at least one immediate";
  if (site.values.size() > 15) return "at most 15 values";
  return std::string();
}

// The entries of the array `key` in the optional table `table`, or null.
static const toml::array *site_array(const toml::value &doc, const char *table, const char *key) {
  const toml::value *t = toml_entry(doc, table);
  return t ? toml_array(*t, key) : nullptr;
}

void game_config_read_draw_distance(const toml::value &doc, GameConfig &cfg) {
  const toml::array *list = site_array(doc, "draw_distance", "clamp");
  if (!list) return;
  // Shared by the two lambdas. read_sites runs both for one entry before it moves to the next, so
  // `check` sees the values of its own entry.
  int64_t reg = 0, max = 0;  // the entry's own keys, checked after its address
  cfg.draw_distance_clamps = read_sites<DrawDistanceClampSite>(
      list, cfg,
      {.field = "draw_distance.clamp",
       .misaligned = "draw-distance clamp address 0x{:08X} is not instruction-aligned",
       .duplicate = "duplicate draw-distance clamp address 0x{:08X}"},
      [&](const toml::value &e, DrawDistanceClampSite &) {
        reg = toml_int(e, "reg");
        max = toml_int(e, "max");
      },
      [&](DrawDistanceClampSite &s) {
        if (reg < 1 || reg > 31) config_fail_in(cfg, "draw-distance clamp at 0x{:08X}: reg must be 1..31", s.address);
        // Tested at 64 bits, before the cast below could wrap the value.
        if (max < INT32_MIN || max > INT32_MAX)
          config_fail_in(cfg, "draw-distance clamp at 0x{:08X}: max is not a signed 32-bit value", s.address);
        s.reg = (int32_t)reg;
        s.max = (int32_t)max;
        if (!draw_distance_clamp_reads(s.expected, (uint32_t)s.reg))
          config_fail_in(
              cfg, "draw-distance clamp at 0x{:08X}: expected 0x{:08X} must be an ALU instruction that reads reg {}",
              s.address, s.expected, s.reg);
      });
}

void game_config_read_mod_immediate(const toml::value &doc, GameConfig &cfg) {
  const toml::array *list = site_array(doc, "mod_immediate", "sites");
  if (!list) return;
  // With same_word_only, one address may appear several times as long as each entry expects a
  // different word.
  cfg.mod_immediate_sites = read_sites<ModImmediateSite>(
      list, cfg,
      {.field = "mod_immediate.sites", .duplicate = "duplicate mod_immediate site 0x{:08X}", .same_word_only = true},
      [&](const toml::value &e, ModImmediateSite &s) {
        s.group = toml_int32(e, "group");
        for (toml::integer v : toml::find<std::vector<toml::integer>>(e, "values")) {
          // Both signed and unsigned spellings are taken: -1 and 65535 each end up as 0xFFFF.
          if (v < -32768 || v > 65535)
            config_fail_in(cfg, "mod_immediate site 0x{:08X}: value {} does not fit 16 bits", s.address, v);
          s.values.push_back((uint16_t)v);
        }
        std::string error = mod_immediate_site_error(s);
        if (!error.empty()) config_fail_in(cfg, "mod_immediate site 0x{:08X}: {}", s.address, error);
      });
}

}  // namespace PSXVarnV4
