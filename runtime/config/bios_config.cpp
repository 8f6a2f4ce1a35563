// BIOS profile reader: the program table, the image table and [varniler] with its lists,
// read in a fixed order into one record that is returned only when all of it was accepted.
#include "runtime/config/bios_config.h"

#include <fmt/format.h>

#include <stdexcept>

#include "runtime/config/config_paths.h"
#include "runtime/config/hex_fields.h"
#include "runtime/config/toml_access.h"
#include "runtime/disc/bios_paths.h"
#include "runtime/support/paths.h"

namespace fs = std::filesystem;

namespace PSXVarnV4 {

namespace {

// Turns one TOML profile into a BiosConfig. load_bios_config settles the file's path and the
// project root, parses the document, then has a ProfileReader fill the record: read_program first,
// then read_varniler, which calls the three remaining read methods. That order matters because
// read_varniler may replace the output stem that read_program derived. The reader holds a const
// reference to the record being filled, which gives fail the path for its message, so config_path
// must be set before the reader is used.
constexpr uint32_t kNormalizeMask = 0x1FFFFFFF;

struct ProfileReader {
  const BiosConfig &cfg;

  [[noreturn]] void fail(const std::string &text) const {
    throw std::runtime_error(cfg.config_path.string() + ": " + text);
  }

  // The array of tables under `key`, each entry checked to be a table.
  std::vector<const toml::value *> tables(const toml::value &t, const char *key) const {
    // These are addresses of elements inside the parsed document, not copies, so they hold only
    // while that document lives and stays unchanged.
    std::vector<const toml::value *> out;
    // A null result leaves the vector empty, so the callers' loops simply do not run.
    if (const toml::array *list = toml_array(t, key))
      for (const toml::value &entry : *list) {
        (void)toml::get<toml::table>(entry);  // the library's type error for anything else
        out.push_back(&entry);
      }
    return out;
  }

  void read_program(const toml::value &doc, BiosConfig &c) const {
    const toml::value *p = toml_entry(doc, "program");
    // When both blocks exist, [program] wins and [game] is not looked at.
    if (!p) p = toml_entry(doc, "game");
    if (!p) fail("missing [program] (or [game]) block");
    c.name = toml_string(*p, "name");
    toml_opt(*p, "id", c.id);
    // "rom" takes precedence over "exe"; the chosen key is remembered so that one read below
    // serves both.
    const char *rom_key = p->contains("rom") ? "rom" : p->contains("exe") ? "exe" : nullptr;
    if (!rom_key) fail("[program] missing 'rom' or 'exe' field");
    const std::string rom_text = toml_string(*p, rom_key);
    c.rom = resolve_bios_rom(host_resolve(c.project_root, fs::path(rom_text)));
    // The stem comes from the file name as the profile writes it, not from the resolved path:
    // "images/abc.bin" hands "abc.bin" to derive_out_stem, whatever resolve_bios_rom returned.
    c.out_stem = derive_out_stem(fs::path(rom_text).filename().string());
    c.load_address = toml_hex(*p, "load_address", "program.load_address");
    // Assigned before the optional read, so a profile without entry_pc starts at its load address.
    c.entry_pc = c.load_address;
    toml_opt_hex(*p, "entry_pc", "program.entry_pc", c.entry_pc);
    c.text_size = toml_hex(*p, "text_size", "program.text_size");
    // Without an image table the hash stays empty and redistributable stays false.
    if (const toml::value *image = toml_entry(*p, "image")) {
      toml_opt(*image, "sha256", c.image_sha256);
      toml_opt(*image, "redistributable", c.redistributable);
    }
  }

  void read_vectors(const toml::value &v, BiosConfig &c) const {
    for (const toml::value *t : tables(v, "bios_vectors")) {
      BiosVectorTable vec;
      vec.ram_addr = toml_hex(*t, "ram_addr", "bios_vectors.ram_addr");
      vec.index_reg = toml_int32(*t, "index_reg");
      vec.table_rom_addr = toml_hex(*t, "table_rom_addr", "bios_vectors.table_rom_addr");
      vec.table_count = toml_int32(*t, "table_count");
      toml_opt_hex(*t, "table_ram_addr", "bios_vectors.table_ram_addr", vec.table_ram_addr);
      c.bios_vectors.push_back(vec);
    }
    for (const toml::value *t : tables(v, "bios_aliases"))
      c.bios_aliases.push_back(
          {toml_hex(*t, "ram_addr", "bios_aliases.ram_addr"), toml_hex(*t, "target_key", "bios_aliases.target_key")});
  }

  void read_address_model(const toml::value &v, BiosConfig &c) const {
    const toml::value *model = toml_entry(v, "address_model");
    if (!model) return;
    // The key may be left out, but if present it must equal the one accepted mask; the value is
    // checked and not stored. That mask keeps the low 29 bits, so 0x80001000 and 0xA0001000 both
    // reduce to 0x00001000.
    if (model->contains("normalize_mask") &&
        toml_hex(*model, "normalize_mask", "address_model.normalize_mask") != kNormalizeMask)
      fail("address_model.normalize_mask must be 0x1FFFFFFF");
    for (const toml::value *t : tables(*model, "copy")) {
      BiosAddrCopy copy;
      copy.name = toml_string(*t, "name");
      copy.rom_lo = toml_hex(*t, "rom_lo", "address_model.copy.rom_lo");
      copy.rom_hi = toml_hex(*t, "rom_hi", "address_model.copy.rom_hi");
      copy.ram_lo = toml_hex(*t, "ram_lo", "address_model.copy.ram_lo");
      copy.runtime_base = toml_hex(*t, "runtime_base", "address_model.copy.runtime_base");
      const std::string key = toml_string(*t, "dispatch_key");
      // The comparison is exact, so "RAM" is refused. Past this check, a false dispatch_ram can
      // only mean "rom".
      if (key != "ram" && key != "rom")
        fail(fmt::format("address_model.copy '{}': dispatch_key must be \"ram\" or \"rom\", got '{}'", copy.name, key));
      copy.dispatch_ram = key == "ram";
      toml_opt(*t, "kernel_bless", copy.kernel_bless);
      c.address_copies.push_back(copy);
    }
  }

  void read_slots_and_exports(const toml::value &v, BiosConfig &c) const {
    for (const toml::value *t : tables(v, "install_slots")) {
      BiosInstallSlot slot;
      slot.ram_addr = toml_hex(*t, "ram_addr", "install_slots.ram_addr");
      toml_opt_hex(*t, "len", "install_slots.len", slot.len);
      // The default goes through the same chain as a written value; an unknown word stops the load
      // instead of falling back to it.
      std::string resume = "jalr";
      toml_opt(*t, "resume", resume);
      if (resume == "jalr")
        slot.resume = kBiosResumeJalr;
      else if (resume == "fallthrough")
        slot.resume = kBiosResumeFallthrough;
      else if (resume == "none")
        slot.resume = kBiosResumeNone;
      else
        fail(fmt::format("install_slots 0x{:08X}: resume must be \"jalr\", \"fallthrough\" or \"none\", got '{}'",
                         slot.ram_addr, resume));
      c.install_slots.push_back(slot);
    }
    if (const toml::value *exports = toml_entry(v, "runtime_exports")) {
      toml_opt_hex(*exports, "shell_entry_phys", "runtime_exports.shell_entry_phys", c.shell_entry_phys);
      toml_opt_hex(*exports, "deliver_event_ret", "runtime_exports.deliver_event_ret", c.deliver_event_ret);
    }
    if (const toml::array *ranges = toml_array(v, "kernel_patch_ranges"))
      for (const toml::value &r : *ranges) {
        const toml::array &pair = toml::get<toml::array>(r);
        // Checked before pair[0] and pair[1] are touched, since a shorter array has no such
        // elements.
        if (pair.size() != 2) fail("kernel_patch_ranges entries are [start, end] pairs");
        // Both ends must be quoted strings: a bare 0x500 is a TOML integer and raises the
        // library's type error.
        const uint32_t lo = parse_hex(toml::get<std::string>(pair[0]), "kernel_patch_ranges");
        const uint32_t hi = parse_hex(toml::get<std::string>(pair[1]), "kernel_patch_ranges");
        // The end is exclusive, so 0x500 to 0x500 covers nothing and is refused, as is a reversed
        // pair; 0x500 to 0x504 covers four bytes.
        if (hi <= lo) fail(fmt::format("kernel patch range 0x{:08X}-0x{:08X} is empty", lo, hi));
        c.kernel_patch_ranges.emplace_back(lo, hi);
      }
  }

  void read_varniler(const toml::value &doc, BiosConfig &c) const {
    const toml::value *v = toml_entry(doc, "varniler");
    if (!v) fail("missing [varniler] block");
    if (!v->contains("seeds")) fail("[varniler] missing 'seeds' field");
    c.seeds = host_resolve(c.project_root, fs::path(toml_string(*v, "seeds")));
    // Resolved against the project root below, just like a written out_dir.
    std::string out_dir = "generated";
    toml_opt(*v, "out_dir", out_dir);
    c.out_dir = host_resolve(c.project_root, fs::path(out_dir));
    toml_opt(*v, "strict", c.strict);
    // Runs after read_program, so an explicit out_stem replaces the derived one.
    toml_opt(*v, "out_stem", c.out_stem);
    read_vectors(*v, c);
    read_address_model(*v, c);
    read_slots_and_exports(*v, c);
  }
};

}  // namespace

BiosConfig load_bios_config(const fs::path &path) {
  BiosConfig cfg;
  // A relative path is tied to the working directory at the time of this call.
  cfg.config_path = host_path_is_absolute(path) ? path : fs::absolute(path);
  const ProfileReader reader{cfg};
  // With an error code, exists returns false instead of throwing, so a path that cannot be
  // examined is also reported as not found.
  std::error_code ec;
  if (!fs::exists(cfg.config_path, ec))
    throw std::runtime_error(fmt::format("config file not found: {}", cfg.config_path.string()));
  // Needed before the read methods run, because they resolve rom, seeds and out_dir against it.
  cfg.project_root = find_project_root(cfg.config_path);
  toml::value doc;
  try {
    doc = toml_parse_file(cfg.config_path);
  } catch (const toml::syntax_error &e) {
    throw std::runtime_error(fmt::format("TOML syntax error in {}: {}", cfg.config_path.string(), e.what()));
  }
  // Tested before the blocks are read, so this message comes ahead of complaints about missing
  // keys.
  if (doc.is_table() && doc.contains("runtime"))
    reader.fail(
        "a BIOS profile has no [runtime] block \xE2\x80\x94 it describes an image, not a preference. Runtime options "
        "belong in game.toml / settings.toml. (The BIOS-dependent HLE gating is expressed by "
        "[varniler.runtime_exports]: shell_entry_phys enables the boot-skip, deliver_event_ret enables the "
        "kernel-call HLE tier.)");
  reader.read_program(doc, cfg);
  reader.read_varniler(doc, cfg);
  return cfg;
}

}  // namespace PSXVarnV4
