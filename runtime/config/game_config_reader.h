// Shared frame of the game.toml table readers: the loader calls them in file-format
// order on one record; each throws std::runtime_error (or the TOML library's error) at
// the first thing it refuses.
#pragma once
#include <fmt/format.h>

#include <stdexcept>
#include <string>
#include <toml.hpp>
#include <unordered_set>
#include <vector>

#include "runtime/config/game_config.h"
#include "runtime/config/toml_access.h"

namespace PSXVarnV4 {

[[noreturn]] inline void config_fail(const std::string &msg) { throw std::runtime_error(msg); }

// A message about the file as a whole: "<absolute game.toml path>: ...".
template <typename... Args>
[[noreturn]] void config_fail_in(const GameConfig &cfg, fmt::format_string<Args...> f, Args &&...args) {
  throw std::runtime_error(cfg.config_path.string() + ": " + fmt::format(f, std::forward<Args>(args)...));
}

// MIPS R3000 instruction fields.
constexpr uint32_t mips_opcode(uint32_t w) { return w >> 26; }
constexpr uint32_t mips_rs(uint32_t w) { return (w >> 21) & 31; }
constexpr uint32_t mips_rt(uint32_t w) { return (w >> 16) & 31; }
constexpr uint32_t mips_shamt(uint32_t w) { return (w >> 6) & 31; }
constexpr uint32_t mips_funct(uint32_t w) { return w & 63; }
constexpr uint32_t mips_imm(uint32_t w) { return w & 0xFFFF; }

// One guest address whatever its KUSEG, KSEG0 or KSEG1 form.
constexpr uint32_t guest_physical(uint32_t addr) { return addr & 0x1FFFFFFFu; }

// Physical addresses already used by one array of sites.
class SeenSites {
 public:
  // False when the physical address of `addr` was seen before.
  bool add(uint32_t addr) { return seen_.insert(guest_physical(addr)).second; }

 private:
  std::unordered_set<uint32_t> seen_;
};

// An instruction site's `address` and `expected` words; `field` is the table path the
// conversion errors name, followed by ".address" or ".expected".
template <typename Site>
void read_site_words(const toml::value &entry, const std::string &field, Site &site) {
  site.address = toml_hex(entry, "address", field + ".address");
  site.expected = toml_hex(entry, "expected", field + ".expected");
}

// The checks one array of instruction sites shares with the others. Messages hold the
// address as written ("0x{:08X}") where they name it, and begin with the game.toml path
// when `in_file`.
struct SiteArrayRules {
  const char *field;                   // table path the address and expected conversions name
  const char *misaligned = nullptr;    // when the address must be a multiple of 4
  const char *duplicate = nullptr;     // a physical address seen before in the same array
  bool same_word_only = false;         // the same address with another expected word is another site
  size_t max_sites = 0;                // 0: no limit
  const char *too_many = nullptr;
  bool in_file = true;
};

[[noreturn]] inline void site_fail(const GameConfig &cfg, const SiteArrayRules &rules, const char *message,
                                   uint32_t address) {
  std::string text = fmt::format(fmt::runtime(message), address);
  config_fail(rules.in_file ? cfg.config_path.string() + ": " + text : text);
}

// An array of sites in file order (none when `list` is null). Each entry: its address and
// expected words, `read` (the site's own keys and the rules checked before its address),
// the alignment and duplicate tests, `check` (rules checked after them), the count limit.
template <typename Site, typename Read, typename Check>
std::vector<Site> read_sites(const toml::array *list, const GameConfig &cfg, const SiteArrayRules &rules, Read read,
                             Check check) {
  std::vector<Site> sites;
  if (!list) return sites;
  std::unordered_set<uint64_t> seen;
  for (const toml::value &e : *list) {
    Site s;
    read_site_words(e, rules.field, s);
    read(e, s);
    if (rules.misaligned && s.address % 4 != 0) site_fail(cfg, rules, rules.misaligned, s.address);
    uint64_t key = guest_physical(s.address) | (rules.same_word_only ? (uint64_t)s.expected << 32 : 0);
    if (!seen.insert(key).second) site_fail(cfg, rules, rules.duplicate, s.address);
    check(s);
    sites.push_back(std::move(s));
    if (rules.max_sites && sites.size() > rules.max_sites) site_fail(cfg, rules, rules.too_many, sites.back().address);
  }
  return sites;
}

template <typename Site, typename Read>
std::vector<Site> read_sites(const toml::array *list, const GameConfig &cfg, const SiteArrayRules &rules, Read read) {
  return read_sites<Site>(list, cfg, rules, read, [](const Site &) {});
}

// Whether both keys of a pair that must be set together are present; exactly one of
// them fails with `message`.
inline bool pair_present(const toml::value &table, const char *first, const char *second, const std::string &message) {
  bool has = table.contains(first);
  if (has != table.contains(second)) config_fail(message);
  return has;
}

// The tables, in the order the loader reads them.
void game_config_read_game(const toml::value &doc, GameConfig &cfg);
void game_config_read_netplay(const toml::value &doc, GameConfig &cfg);
void game_config_read_varniler(const toml::value &doc, GameConfig &cfg);
void game_config_read_offer_vulkan(const toml::value &doc, GameConfig &cfg);
void game_config_read_codegen_lists(const toml::value &doc, GameConfig &cfg);
void game_config_read_vsync_query(const toml::value &doc, GameConfig &cfg);
void game_config_read_widescreen(const toml::value &doc, GameConfig &cfg);
void game_config_read_cull(const toml::value &cull, GameConfig &cfg);
void game_config_read_draw_distance(const toml::value &doc, GameConfig &cfg);
std::vector<QualityPreset> parse_quality_presets(const toml::value &doc, const std::filesystem::path &config_path,
                                                 const std::filesystem::path &project_root);
void game_config_read_mod_immediate(const toml::value &doc, GameConfig &cfg);

}  // namespace PSXVarnV4
