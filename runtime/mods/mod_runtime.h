// The mod runtime as the rest of the runtime calls it. No mod plan can be committed yet:
// a dispatch has nothing to apply and the plan's fingerprint is empty. What exists are
// the services the resident packs and diagnostics use: disc file lookups on the mounted
// disc, the named counters and guest reads.
#pragma once
#include <stdint.h>

#include <filesystem>
#include <string>
#include <vector>

#include "runtime/mods/mod_package_manager.h"

// Every guest address the dispatcher takes up (from the function trace, first thing):
// applies a committed plan on the first dispatch of the game's start address.
void mod_runtime_on_dispatch(uint32_t address);

// Installs the services the resident packs reach through their hooks and the enabled
// plugins' VBlank call in the GPU (at start-up).
void mod_runtime_install();

// The host's answer to which disc image is mounted (its path); null removes it, and then
// no disc is mounted for the mod runtime.
void mod_runtime_set_mounted_disc_resolver(const char *(*path)());

// The file `name` (components separated by '/' or '\', compared in upper case) on the
// mounted disc: 1 with its first 2048-byte sector and size (1 to 737,280,000 bytes);
// 0 (both outputs 0) when there is no disc or no such file.
extern "C" int psx_mod_disc_file_extent(const char *name, uint32_t *first_lba, uint32_t *size);

// Named diagnostics counters (128 names; a name must be a literal: its pointer is kept).
// Amounts for names beyond the table go to the overflow total. The snapshot copies the
// first min(count, capacity) entries in table order and returns the entries in use.
extern "C" void psx_mod_counter_add(const char *name, uint32_t amount);
extern "C" int psx_mod_counters_snapshot(const char **names, uint64_t *values, uint64_t *frames, int capacity,
                                         uint64_t *overflow);

// A guest byte, halfword or word through the ordinary bus read, and halfword or word
// stores made as host stores (the code and dirty-page bookkeeping see them as such).
extern "C" uint8_t psx_mod_read_byte(uint32_t address);
extern "C" uint16_t psx_mod_read_half(uint32_t address);
extern "C" uint32_t psx_mod_read_word(uint32_t address);
extern "C" void psx_mod_write_half(uint32_t address, uint16_t value);
extern "C" void psx_mod_write_word(uint32_t address, uint32_t value);

namespace PSXVarnV4 {
// The committed mod plan's fingerprint; empty while no plan is committed.
const std::string &mod_runtime_fingerprint();
// The same when every resource in the plan is verified by a SHA-256, else empty; with no
// plan there is nothing unverified, and it is the (empty) fingerprint.
std::string mod_runtime_plan_fingerprint_portable();
// The mods folder the runtime works on (set by the program's entry); empty before.
// Setting it opens the package store there: scan, then the saved selections, with the
// scan's messages logged as warnings.
const std::filesystem::path &mod_runtime_root();
void mod_runtime_set_root(const std::filesystem::path &root);
// The one package store of the process.
ModPackageManager &mod_runtime_store();
// The SHA-256 text of an executable or disc image as plans pin it: every raw sector of a CHD, else the
// whole data-track file (the BIN a CUE sheet names). Empty path: empty digest. False with
// "cannot fingerprint image: <path>" (or the CHD's decoding message) in *error.
bool mod_runtime_image_digest(const std::filesystem::path &disc, std::string &digest, std::string *error);
// At game start: media preparation for the game, then the mod plan for this executable
// and disc, logged (its packages and fingerprint, or its problems). The store keeps the
// prepared paths. Committing the plan into the running game is not part of this build
// yet.
ModResolution mod_runtime_resolve_start_plan(const std::string &game_id, const std::filesystem::path &exe,
                                             const std::filesystem::path &disc);
// A whole file of the mounted disc in whole 2048-byte sectors (zero-filled past its
// size), at most `limit` bytes when not 0. False with "<name>: <reason>" in *error
// (when given): no disc mounted, cannot open disc, not found on the disc, unsupported
// size, unreadable sector.
bool mod_runtime_read_disc_file_sectors(const char *name, uint32_t limit, std::vector<uint8_t> &bytes,
                                        uint32_t &first_lba, uint32_t &size, std::string *error);
}  // namespace PSXVarnV4
