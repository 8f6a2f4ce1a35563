// game.toml's code-generation table [varniler] with its instruction patches and guest
// function lists, the data_shards list, and the VSync-wait query of
// [load_accel.vsync_query].
#include <algorithm>
#include <cctype>
#include <unordered_set>

#include "runtime/config/game_config_reader.h"
#include "runtime/config/hex_fields.h"
#include "runtime/config/toml_access.h"
#include "runtime/disc/runtime_paths.h"

namespace fs = std::filesystem;

namespace PSXVarnV4 {

// Appends the patches in file order, each one only after its checks pass. Identifiers and
// addresses are tracked separately, since two patches may clash in either. No patch array means no
// patches.
static void read_patches(const toml::value &v, GameConfig &cfg) {
  const toml::array *list = toml_array(v, "patch");
  if (!list) return;
  std::unordered_set<std::string> ids;
  SeenSites seen;
  for (const toml::value &e : *list) {
    DadaveraPatch p;
    p.id = toml_string(e, "id");
    read_site_words(e, "varniler.patch", p);
    p.replacement = toml_hex(e, "replacement", "varniler.patch.replacement");
    toml_opt(e, "note", p.note);
    if (p.id.empty()) config_fail("varniler.patch.id must not be empty");
    // A guest instruction is one 4-byte word, so an address such as 0x80010002 would straddle two
    // of them.
    if (p.address % 4 != 0)
      config_fail_in(cfg, "varniler patch '{}' address 0x{:08X} is not instruction-aligned", p.id, p.address);
    if (!ids.insert(p.id).second) config_fail_in(cfg, "duplicate [[varniler.patch]] id '{}'", p.id);
    // The address is compared without its segment: 0x80010000 and 0xA0010000 name the same word,
    // and two patches there would compete for it. The message therefore prints the physical
    // address, while the alignment error prints the one written.
    if (!seen.add(p.address))
      config_fail_in(cfg, "duplicate [[varniler.patch]] physical address 0x{:08X} (KUSEG/KSEG aliases are one site)",
                     guest_physical(p.address));
    cfg.patches.push_back(std::move(p));
  }
}

// The table and its 'seeds' key are mandatory. This must run after game_config_read_game, because
// the default output stem comes from the executable's file name.
void game_config_read_varniler(const toml::value &doc, GameConfig &cfg) {
  const toml::value *v = toml_entry(doc, "varniler");
  if (!v) config_fail_in(cfg, "missing [varniler] block");
  if (!v->contains("seeds")) config_fail_in(cfg, "[varniler] missing 'seeds' field");
  const fs::path &root = cfg.project_root;
  cfg.seeds = host_resolve(root, fs::path(toml_string(*v, "seeds")));
  if (v->contains("bios_thunks")) cfg.bios_thunks = host_resolve(root, fs::path(toml_string(*v, "bios_thunks")));
  if (v->contains("bios_config")) cfg.bios_config = host_resolve(root, fs::path(toml_string(*v, "bios_config")));
  // The default goes through the same resolution as a written value, so it also lands under the
  // project root.
  std::string out_dir = "generated";
  toml_opt(*v, "out_dir", out_dir);
  cfg.out_dir = host_resolve(root, fs::path(out_dir));
  toml_opt(*v, "strict", cfg.strict);
  // The record's default, "whole-image", passes the test below, so an absent key needs no separate
  // case.
  toml_opt(*v, "discovery", cfg.discovery);
  if (cfg.discovery != "whole-image" && cfg.discovery != "reachable")
    config_fail_in(cfg, "[varniler].discovery must be 'whole-image' or 'reachable'");
  // cfg.exe keeps the file name as [game] wrote it.
  cfg.out_stem = v->contains("out_stem") ? toml_string(*v, "out_stem") : derive_out_stem(cfg.exe.filename().string());
  read_patches(*v, cfg);
}

// A hot block as the generator reads it: a function (a seed-list name or a hexadecimal
// address), '+' or '-', the block's hexadecimal byte offset from it, a whole instruction.
static bool hot_block_ok(const std::string &text) {
  // The first sign splits the text. One at position 0 leaves no function and is refused; a second
  // sign ends up in the offset, where it fails as a non-hexadecimal character.
  const size_t sign = text.find_first_of("+-");
  if (sign == std::string::npos || sign == 0) return false;
  auto hex_digits = [](const std::string &s, size_t most) {
    // The prefix is skipped only when something follows it. A bare "0x" keeps its 'x' and is
    // refused by the digit test.
    const size_t skip = s.size() > 2 && s[0] == '0' && (s[1] == 'x' || s[1] == 'X') ? 2 : 0;
    // The digit limit also bounds the value, so the conversion at the end cannot overflow.
    return s.size() > skip && s.size() - skip <= most &&
           s.find_first_not_of("0123456789abcdefABCDEF", skip) == std::string::npos;
  };
  const std::string fn = text.substr(0, sign), offset = text.substr(sign + 1);
  // The split above guarantees that fn is not empty, so fn[0] is valid. The casts matter because
  // the character tests are undefined for negative char values.
  const bool name = (std::isalpha((unsigned char)fn[0]) || fn[0] == '_' || fn[0] == '.' || fn[0] == '$') &&
                    std::all_of(fn.begin(), fn.end(), [](char c) {
                      return std::isalnum((unsigned char)c) || c == '_' || c == '.' || c == '$';
                    });
  // The order matters: std::stoul throws on text that is not a number, so it runs only after the
  // offset has passed hex_digits. "80012340+1C" is accepted, as 0x1C is 28, a multiple of 4;
  // "80012340+1E" gives 30 and is refused.
  return (name || hex_digits(fn, 8)) && hex_digits(offset, 6) && std::stoul(offset, nullptr, 16) % 4 == 0;
}

void game_config_read_codegen_lists(const toml::value &doc, GameConfig &cfg) {
  if (const toml::value *shards = toml_entry(doc, "data_shards"))
    toml_opt_hex_list(*shards, "funcs", "data_shards.funcs", cfg.data_shard_funcs);
  // toml::find throws when the key is missing. load_game_config calls game_config_read_varniler
  // first, which has already reported a missing table with a clearer message.
  const toml::value &v = toml::find(doc, "varniler");
  if (v.contains("mod_instruction_sites"))
    for (const std::string &text : toml_strings(v, "mod_instruction_sites")) {
      uint32_t a = parse_hex(text, "varniler.mod_instruction_sites");
      // The mask tests two things at once: the low two bits must be clear for alignment, and bits
      // 23 to 28 must be clear, which keeps the offset below 8 MiB. 0x80012340 passes, 0x80012342
      // and 0x1F800000 do not. The upper bound shuts out 0xC0000000 and above.
      if (a > 0xBFFFFFFFu || (a & 0x1F800003u) != 0) config_fail("mod instruction site must be aligned main RAM");
      cfg.mod_instruction_sites.push_back(a);
    }
  toml_opt_hex_list(v, "mod_function_entry_funcs", "varniler.mod_function_entry_funcs", cfg.mod_function_entry_funcs);
  toml_opt_hex_list(v, "hot_funcs", "varniler.hot_funcs", cfg.hot_funcs);
  if (v.contains("hot_blocks"))
    for (const std::string &text : toml_strings(v, "hot_blocks")) {
      // Only the form is checked; whether a named function exists is not known here.
      if (!hot_block_ok(text))
        config_fail("config field 'varniler.hot_blocks': expected FUNCTION+OFFSET (a function, '+' or '-', a "
                    "hexadecimal byte offset of a whole instruction), got '" + text + "'");
      cfg.hot_blocks.push_back(text);
    }
  toml_opt(v, "load_charge_batch", cfg.load_charge_batch);
  toml_opt_hex_list(v, "load_charge_batch_funcs", "varniler.load_charge_batch_funcs", cfg.load_charge_batch_funcs);
  // Must stay after the hot_funcs read above. Batching switched on without a list of its own
  // applies to the hot functions; if those are empty too, the list stays empty.
  if (cfg.load_charge_batch && cfg.load_charge_batch_funcs.empty()) cfg.load_charge_batch_funcs = cfg.hot_funcs;
}

void game_config_read_vsync_query(const toml::value &doc, GameConfig &cfg) {
  const toml::value *la = toml_entry(doc, "load_accel");
  const toml::value *q = la ? toml_entry(*la, "vsync_query") : nullptr;
  if (!q) return;
  struct Slot {
    const char *key;
    uint32_t GameConfig::*member;
  };
  // One table drives both the presence count and the reading. A new key here also needs the count
  // and the message below changed.
  static const Slot kSlots[] = {
      {"func", &GameConfig::vsync_query_func},
      {"counter_addr", &GameConfig::vsync_query_counter_addr},
      {"gpustat_ptr_addr", &GameConfig::vsync_query_gpustat_ptr_addr},
      {"timer1_ptr_addr", &GameConfig::vsync_query_timer1_ptr_addr},
      {"timer1_cache_addr", &GameConfig::vsync_query_timer1_cache_addr},
  };
  int present = 0;
  for (const Slot &s : kSlots) present += q->contains(s.key) ? 1 : 0;
  // With none of the five written, the query stays off, and the event_horizon keys are not read
  // even if they are present.
  if (present == 0) return;
  if (present != 5)
    config_fail_in(cfg,
                   "[load_accel.vsync_query] func, counter_addr, gpustat_ptr_addr, timer1_ptr_addr, and "
                   "timer1_cache_addr must be set together");
  // The key is also appended to the table path, so a bad value is reported under its full name,
  // such as load_accel.vsync_query.func.
  for (const Slot &s : kSlots) cfg.*s.member = toml_hex(*q, s.key, std::string("load_accel.vsync_query.") + s.key);
  toml_opt_hex_list(*q, "event_horizon_sites", "load_accel.vsync_query.event_horizon_sites",
                    cfg.vsync_query_event_horizon_sites);
  toml_opt_hex_list(*q, "event_horizon_extra_sites", "load_accel.vsync_query.event_horizon_extra_sites",
                    cfg.vsync_query_event_horizon_extra_sites);
  toml_opt(*q, "event_horizon_any", cfg.vsync_query_event_horizon_any);
}

}  // namespace PSXVarnV4
