// game.toml loader: finds and parses the file, then reads its tables in a fixed order
// into one record, which is returned only when every table was accepted. Also the
// [game] identity and executable layout and the [netplay] expectations.
#include <fmt/format.h>

#include "runtime/config/config_paths.h"
#include "runtime/config/config_text.h"
#include "runtime/config/game_config_reader.h"
#include "runtime/config/runtime_config_reader.h"
#include "runtime/config/toml_access.h"
#include "runtime/disc/psx_exe_reader.h"
#include "runtime/disc/runtime_paths.h"
#include "runtime/platform/plat_files.h"

namespace fs = std::filesystem;

namespace PSXVarnV4 {

// The layout of an executable whose header the reader accepted.
static std::optional<PSXVarn::PS1ExeHeader> exe_header(const fs::path &exe) {
  std::string error;
  // The reader's error text is dropped here, because a missing header is fatal only for some keys;
  // game_config_read_game decides that key by key.
  std::optional<PSXVarn::PS1Executable> parsed = PSXVarn::PS1ExeParser::parse_file(exe, error);
  if (!parsed) return std::nullopt;
  return parsed->header;
}

// Each layout value comes from its key if written, else from the executable's header. Without a
// header, the load address and text size are errors, while the entry point and stack base have
// fallbacks. Relative paths resolve against cfg.project_root, which must be set before the call.
void game_config_read_game(const toml::value &doc, GameConfig &cfg) {
  const toml::value *g = toml_entry(doc, "game");
  if (!g) g = toml_entry(doc, "program");
  if (!g) config_fail_in(cfg, "missing [game] (or [program]) block");
  cfg.name = toml_string(*g, "name");
  toml_opt(*g, "id", cfg.id);
  toml_opt(*g, "region", cfg.region);
  toml_opt(*g, "players", cfg.players);
  // 'exe' wins when both keys are written; null means neither is.
  const char *exe_key = g->contains("exe") ? "exe" : g->contains("rom") ? "rom" : nullptr;
  if (!exe_key) config_fail_in(cfg, "[game] missing 'exe' or 'rom' field");
  cfg.exe = host_resolve(cfg.project_root, fs::path(toml_string(*g, exe_key)));

  std::optional<PSXVarn::PS1ExeHeader> header;
  // The executable is opened only when at least one of the four layout keys is absent, so a file
  // that writes them all loads without reading it.
  if (!g->contains("load_address") || !g->contains("entry_pc") || !g->contains("text_size") ||
      !g->contains("stack_base"))
    header = exe_header(cfg.exe);
  if (g->contains("load_address"))
    cfg.load_address = toml_hex(*g, "load_address", "game.load_address");
  else if (header)
    cfg.load_address = header->load_address();
  else
    config_fail("game.toml: missing 'load_address' in [game] and could not auto-detect from EXE header");
  // No failure here: without a header, execution is taken to start at the load address, which is
  // already settled at this point.
  if (g->contains("entry_pc"))
    cfg.entry_pc = toml_hex(*g, "entry_pc", "game.entry_pc");
  else
    cfg.entry_pc = header ? header->entry_pc() : cfg.load_address;
  // A written size is used unchanged. A header size is rounded up to a multiple of 0x1000: 0x1234
  // becomes 0x2000, and 0x2000 stays 0x2000.
  if (g->contains("text_size"))
    cfg.text_size = toml_hex(*g, "text_size", "game.text_size");
  else if (header)
    cfg.text_size = (header->text_size() + 0xFFFu) & ~0xFFFu;  // the file's page-rounded reservation
  else
    config_fail("game.toml: missing 'text_size' in [game] and could not auto-detect from EXE header");
  // A zero header word counts as no stack base, and the record's default of 0x801FFFF0 then
  // remains. That is also the result when there is no readable header.
  if (g->contains("stack_base"))
    cfg.stack_base = toml_hex(*g, "stack_base", "game.stack_base");
  else if (header && header->word(0x38) != 0)
    cfg.stack_base = header->word(0x38);

  // The list form takes precedence, and 'disc' is ignored beside it. A single 'disc' becomes a
  // list of one, so users of the record handle one form.
  if (g->contains("discs")) {
    for (const std::string &d : toml_strings(*g, "discs")) cfg.discs.push_back(host_resolve(cfg.project_root, d));
  } else if (g->contains("disc")) {
    cfg.discs.push_back(host_resolve(cfg.project_root, fs::path(toml_string(*g, "disc"))));
  }
  if (g->contains("disc_serials")) cfg.disc_serials = toml_strings(*g, "disc_serials");
  // The flag is needed because 0 is a possible checksum and cannot stand for "not written".
  if (g->contains("disc_crc")) {
    cfg.disc_crc = toml_hex(*g, "disc_crc", "game.disc_crc");
    cfg.has_disc_crc = true;
  }
  if (g->contains("disc_sha1")) cfg.disc_sha1 = ascii_lower(toml_string(*g, "disc_sha1"));
}

// The split-screen view of one online player.
static void read_local_viewport(const toml::value &n, GameConfig &cfg) {
  // An empty string passes the check below and means the same as an absent key, here and for the
  // aspect.
  if (n.contains("local_viewport")) cfg.local_viewport = ascii_lower(toml_string(n, "local_viewport"));
  if (!cfg.local_viewport.empty() && cfg.local_viewport != "vertical_split")
    config_fail(fmt::format("[netplay] local_viewport must be \"vertical_split\", got '{}'", cfg.local_viewport));
  if (n.contains("local_viewport_aspect"))
    cfg.local_viewport_aspect = ascii_lower(toml_string(n, "local_viewport_aspect"));
  const std::string &aspect = cfg.local_viewport_aspect;
  if (!aspect.empty() && aspect != "16:9" && aspect != "21:9" && aspect != "fixed" && aspect != "adaptive")
    config_fail(fmt::format(
        "[netplay] local_viewport_aspect must be \"16:9\", \"21:9\", \"fixed\", or \"adaptive\", got '{}'", aspect));
  // This relies on local_viewport having been read above; an aspect alone would have no view to
  // apply to.
  if (!aspect.empty() && cfg.local_viewport.empty())
    config_fail("[netplay] local_viewport_aspect requires local_viewport");
  toml_opt_hex_list(n, "local_viewport_width_sites", "netplay.local_viewport_width_sites",
                    cfg.local_viewport_width_sites);
  // Unlike the two keys above, the value is checked whenever the key is written, so an empty
  // string is refused here.
  if (n.contains("local_viewport_renderer")) {
    cfg.local_viewport_renderer = ascii_lower(toml_string(n, "local_viewport_renderer"));
    if (cfg.local_viewport_renderer != "projection" && cfg.local_viewport_renderer != "native_wide")
      config_fail(fmt::format("[netplay] local_viewport_renderer must be \"native_wide\" or \"projection\", got '{}'",
                              cfg.local_viewport_renderer));
    if (cfg.local_viewport.empty()) config_fail("[netplay] local_viewport_renderer requires local_viewport");
  }
  const std::vector<uint32_t> &sites = cfg.local_viewport_width_sites;
  if (!sites.empty()) {
    // An absent renderer fails too, since no default stands in for "projection". As a renderer
    // itself requires local_viewport, a non-empty site list implies that a viewport is set.
    if (cfg.local_viewport_renderer != "projection")
      config_fail("[netplay] local_viewport_width_sites requires projection renderer");
    if (sites.size() > 16) config_fail("[netplay] local_viewport_width_sites supports at most 16 sites");
    SeenSites seen;
    for (uint32_t a : sites) {
      // The mask removes the segment bits, so 0x80012340 is tested as 0x00012340, which is below
      // the 8 MiB limit. 0x1F800000 stays as it is and is refused. The address is stored as
      // written, segment bits included.
      if (a % 4 != 0 || (a & 0x1FFFFFFCu) >= 0x800000)
        config_fail("[netplay] local_viewport_width_sites requires aligned main RAM addresses");
      if (!seen.add(a)) config_fail("[netplay] duplicate local_viewport_width_sites address");
    }
  }
  if (pair_present(n, "local_viewport_state_addr", "local_viewport_state_values",
                   "[netplay] local_viewport_state_addr and local_viewport_state_values must be set together")) {
    if (cfg.local_viewport.empty()) config_fail("[netplay] local_viewport_state_addr requires local_viewport");
    cfg.local_viewport_state_addr = toml_hex(n, "local_viewport_state_addr", "netplay.local_viewport_state_addr");
    cfg.local_viewport_state_values =
        toml_hex_list(n, "local_viewport_state_values", "netplay.local_viewport_state_values");
    // The key can be present with an empty array, so the contents need a check of their own.
    if (cfg.local_viewport_state_values.empty()) config_fail("[netplay] local_viewport_state_values must not be empty");
  }
}

void game_config_read_netplay(const toml::value &doc, GameConfig &cfg) {
  const toml::value *n = toml_entry(doc, "netplay");
  // The table is optional; without it the record's defaults stand.
  if (!n) return;
  toml_opt(*n, "content_negotiation", cfg.content_negotiation);
  toml_opt(*n, "require_cue", cfg.require_cue);
  toml_opt(*n, "required_tracks", cfg.required_tracks);
  // As with disc_crc, the flag tells a written 0 from an absent key.
  if (n->contains("required_leadout_lba")) {
    cfg.required_leadout_lba = toml_int32(*n, "required_leadout_lba");
    cfg.has_required_leadout_lba = true;
  }
  if (n->contains("required_disc_fp")) cfg.required_disc_fp = ascii_lower(toml_string(*n, "required_disc_fp"));
  // These are kept apart from required_disc_fp: neither key replaces or extends the other. Each
  // entry is folded to lower case like the single value.
  if (n->contains("required_disc_fps"))
    for (const std::string &fp : toml_strings(*n, "required_disc_fps"))
      cfg.required_disc_fps.push_back(ascii_lower(fp));
  read_local_viewport(*n, cfg);
}

GameConfig load_game_config(const fs::path &path) {
  GameConfig cfg;
  // Made absolute before anything else, so the root search and the error messages below do not
  // depend on the current directory.
  cfg.config_path = host_path_is_absolute(path) ? path : fs::absolute(path);
  // With an error code, a failed status query gives file_type::none instead of throwing, and is
  // reported below with the same message as a missing file.
  std::error_code ec;
  fs::file_type type = fs::status(cfg.config_path, ec).type();
  if (type == fs::file_type::not_found || type == fs::file_type::none)
    config_fail(fmt::format("game config not found: {}", cfg.config_path.string()));
  // This has to precede the table readers, which resolve relative paths against it.
  cfg.project_root = find_project_root(cfg.config_path);
  plat_remove_stale_temps(cfg.config_path.string());  // left by an edit that was killed part-way
  toml::value doc;
  // Only syntax errors are reworded to carry the file name; other exceptions leave as they were
  // thrown.
  try {
    doc = toml_parse_file(cfg.config_path);
  } catch (const toml::syntax_error &e) {
    config_fail(fmt::format("TOML syntax error in {}: {}", cfg.config_path.string(), e.what()));
  }
  // [game] comes first because the [varniler] reader derives the default output stem from cfg.exe.
  // That reader in turn comes before the code-generation lists, which look the [varniler] table up
  // without a check of their own.
  game_config_read_game(doc, cfg);
  game_config_read_netplay(doc, cfg);
  game_config_read_varniler(doc, cfg);
  game_config_read_offer_vulkan(doc, cfg);
  game_config_read_codegen_lists(doc, cfg);
  game_config_read_vsync_query(doc, cfg);
  game_config_read_widescreen(doc, cfg);
  cfg.runtime = parse_runtime_block(doc, cfg.project_root);
  game_config_read_draw_distance(doc, cfg);
  cfg.quality_presets = parse_quality_presets(doc, cfg.config_path, cfg.project_root);
  game_config_read_mod_immediate(doc, cfg);
  return cfg;
}

}  // namespace PSXVarnV4
