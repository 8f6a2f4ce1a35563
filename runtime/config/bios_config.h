// BIOS profiles: a TOML file describing a BIOS image the way game.toml describes the
// game's executable for the code generator (its identity and layout, the generator's
// inputs, call vector tables, address aliases, the ROM-to-RAM copies, handler install
// slots and the addresses the BIOS high-level emulation needs). The generator
// (tools/varngen/config.py) reads the same format; a test holds the two readers together.
#pragma once
#include <cstdint>
#include <filesystem>
#include <string>
#include <utility>
#include <vector>

namespace PSXVarnV4 {

// A call vector whose handler table the generator seeds from: the stub at ram_addr
// indexes `table_count` words at table_rom_addr (copied to table_ram_addr, 0 none).
struct BiosVectorTable {
  uint32_t ram_addr = 0;
  int32_t index_reg = 0;
  uint32_t table_rom_addr = 0;
  int32_t table_count = 0;
  uint32_t table_ram_addr = 0;
  bool operator==(const BiosVectorTable &) const = default;
};

// A RAM address dispatched as another key.
struct BiosAlias {
  uint32_t ram_addr = 0;
  uint32_t target_key = 0;
  bool operator==(const BiosAlias &) const = default;
};

// One ROM range the BIOS copies into RAM.
struct BiosAddrCopy {
  std::string name;
  uint32_t rom_lo = 0, rom_hi = 0, ram_lo = 0, runtime_base = 0;
  bool dispatch_ram = false;  // dispatch_key "ram" (else "rom")
  bool kernel_bless = false;
  bool operator==(const BiosAddrCopy &) const = default;
};

enum BiosSlotResume : int32_t { kBiosResumeJalr = 0, kBiosResumeFallthrough = 1, kBiosResumeNone = 2 };

// A place where the BIOS installs a handler at run time.
struct BiosInstallSlot {
  uint32_t ram_addr = 0;
  uint32_t len = 16;
  int32_t resume = kBiosResumeJalr;
  bool operator==(const BiosInstallSlot &) const = default;
};

struct BiosConfig {
  std::filesystem::path config_path;   // the profile, absolute
  std::filesystem::path project_root;  // relative paths resolve against it
  std::string name, id;
  std::filesystem::path rom;
  uint32_t load_address = 0, entry_pc = 0, text_size = 0;
  std::string image_sha256;
  bool redistributable = false;
  std::filesystem::path seeds, out_dir;
  bool strict = true;
  std::string out_stem;
  std::vector<BiosVectorTable> bios_vectors;
  std::vector<BiosAlias> bios_aliases;
  std::vector<BiosAddrCopy> address_copies;
  std::vector<BiosInstallSlot> install_slots;
  uint32_t shell_entry_phys = 0;   // enables the BIOS boot skip
  uint32_t deliver_event_ret = 0;  // enables the kernel-call high-level emulation tier
  // RAM ranges [first, end) the BIOS patches in its own kernel after copying it.
  std::vector<std::pair<uint32_t, uint32_t>> kernel_patch_ranges;
  bool operator==(const BiosConfig &) const = default;
};

// Reads one profile, validating as it reads; every failure is a thrown std::exception
// whose text names the file (the TOML library's own text for a missing key or a value of
// the wrong type). A profile describes an image, never a preference: a [runtime] table
// is refused.
BiosConfig load_bios_config(const std::filesystem::path &path);

}  // namespace PSXVarnV4
