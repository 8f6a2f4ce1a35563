// Shared frame of the game.toml table readers: the loader calls them in file-format
// order on one record; each throws std::runtime_error (or the TOML library's error) at
// the first thing it refuses.
#pragma once
#include <fmt/format.h>

#include <stdexcept>
#include <string>
#include <toml.hpp>
#include <unordered_set>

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
