// The mod runtime as the rest of the runtime calls it: initialisation on the mods
// folder, committing the user's selection as the plan (measuring the disc, preparing
// resources, resolving, installing), the plan's identities (fingerprints, the save-state
// content scope), its RAM writes at the game's first dispatch of its start address and
// again after a state load, and the services the resident packs and plugins use: disc
// file lookups on the mounted disc, the named counters and guest memory. Mod-runtime operations return bool and leave
// their message in the runtime's last error; none needs initialisation to have run.
#pragma once
#include <stdint.h>

#include <filesystem>
#include <string>
#include <vector>

#include "runtime/mods/mod_package_manager.h"

// Every guest address the dispatcher takes up (from the function trace, first thing):
// applies the committed plan's RAM writes on the first dispatch of the game's start
// address, all of them or, when an expected-byte guard fails, none.
// A rejection holds until the next install.
void mod_runtime_on_dispatch(uint32_t address);

// After every whole-machine state load (a slot or a rewind step): the plan's RAM writes
// are applied again over the loaded RAM (when the trigger was not handled yet, only if
// every guard byte holds its guard or its planned byte), then the enabled plugins hear
// of the load. A failed guard leaves RAM as loaded and tells no plugin.
void mod_runtime_on_savestate_loaded();

// Nonzero once the game proper has started.
extern "C" int psx_mod_game_started();

// Installs the services the resident packs reach through their hooks and the enabled
// plugins' VBlank call in the GPU (at start-up).
void mod_runtime_install();

// The progress hook (null removes it): the mod runtime's reading of a file from the disc
// calls it every 2 MiB and once at the end. Written once at start-up.
void mod_runtime_set_progress_hook(void (*hook)());
// Calls the hook when one is set.
void mod_runtime_progress();

// The host's answer to which disc image is mounted (its path; the derived image is read
// in place of the user's committed one); null removes it, and then the file view reads
// the effective image.
// `index` answers which disc of a roster is in the tray (null: none is told).
void mod_runtime_set_mounted_disc_resolver(const char *(*path)(), int (*index)() = nullptr);
// The roster number of the disc in the tray as the host tells it; 0 without an answer.
extern "C" int psx_mod_mounted_disc();

// The file `name` (components separated by '/' or '\', compared in upper case) on the
// mounted disc, read through the plan's sector patches: 1 with its first 2048-byte sector and size (1 to 737,280,000 bytes);
// 0 (both outputs 0) when there is no disc or no such file.
extern "C" int psx_mod_disc_file_extent(const char *name, uint32_t *first_lba, uint32_t *size);

// Named diagnostics counters (128 names; a name must be a literal: its pointer is kept).
// Amounts for names beyond the table go to the overflow total. The snapshot copies the
// first min(count, capacity) entries in table order and returns the entries in use.
extern "C" void psx_mod_counter_add(const char *name, uint32_t amount);
extern "C" int psx_mod_counters_snapshot(const char **names, uint64_t *values, uint64_t *frames, int capacity,
                                         uint64_t *overflow);

// A guest byte, halfword or word through the ordinary bus read, and stores made as host
// stores (the code and dirty-page bookkeeping see them as such). In a host-output scope
// reads peek without side effects and writes are dropped; a host-output plugin's writes
// are dropped in restricted online play in every callback. A code word's bytes are then
// marked as changed code.
extern "C" uint8_t psx_mod_read_byte(uint32_t address);
extern "C" uint16_t psx_mod_read_half(uint32_t address);
extern "C" uint32_t psx_mod_read_word(uint32_t address);
extern "C" void psx_mod_write_byte(uint32_t address, uint8_t value);
extern "C" void psx_mod_write_half(uint32_t address, uint16_t value);
extern "C" void psx_mod_write_word(uint32_t address, uint32_t value);
extern "C" void psx_mod_write_code_word(uint32_t address, uint32_t word);
// Zeroed guest memory in the mod arena or the GPU-DMA arena; 0 when refused.
extern "C" uint32_t psx_mod_alloc_guest_memory(uint32_t size, uint32_t alignment);
extern "C" uint32_t psx_mod_alloc_gpu_dma_memory(uint32_t size, uint32_t alignment);

namespace PSXVarnV4 {
// Points the runtime at the mods folder (start-up, once, before the session): every
// per-session state is reset, the catalogue scanned, state.toml read, each set-aside
// manifest and kept-but-inactive selection reported, the HD texture packages given a
// default pack folder, the executable measured. `trigger` is the game's start address.
// False (the runtime stays uninitialised, nothing on disk touched) with the manager's
// message in *error when the scan or state.toml fails, or for an empty root.
bool mod_runtime_initialize(const std::filesystem::path &mods_root, const std::string &game_id, uint32_t trigger,
                            const std::filesystem::path &exe, std::string *error);
// Commits the live selection for this disc image: measures it (a local commit of the
// image measured last reuses its digest), prepares resources, resolves and installs.
// True when installed, or when the runtime is not initialised (nothing to commit).
bool mod_runtime_commit(const std::filesystem::path &disc, std::string *error, bool local);
// A local commit whose progress goes to `progress` (this thread only, for the call).
bool mod_runtime_prepare_for_launcher(const std::filesystem::path &disc, std::string *error,
                                      const ModProgressFn &progress);
// The resource-preparation step of a commit; imported content goes to a private folder.
bool mod_runtime_prepare_resources(const std::filesystem::path &disc, std::string *error);
// The image the session mounts: the derived image the committed plan built, else the
// user's committed image (empty before a commit).
const std::filesystem::path &mod_runtime_effective_disc_path();
// The committed plan's fingerprint; empty before any plan.
const std::string &mod_runtime_fingerprint();
// The current selection's plan fingerprint when every resource of it is verified by a
// size and SHA-256 (reproducible elsewhere), else empty; empty before initialisation.
std::string mod_runtime_plan_fingerprint_portable();
// The save-state content scope of the committed plan: empty when its packages all share
// states with the unmodded game, else its fingerprint ("isolated" packages need a
// verified plan). False with the reason in *error when no scope can be given.
bool mod_runtime_savestate_scope(std::string &scope, std::string *error);
// The plugin ids the committed plan activates, in plan order.
std::vector<std::string> mod_runtime_plan_plugin_ids();
// The enabled packages the committed plan left out because they target another game or
// image, one text each ("<id> does not target this game/image").
std::vector<std::string> mod_runtime_plan_left_out();
// The mods folder the runtime works on; empty before initialisation.
const std::filesystem::path &mod_runtime_root();

// The texture-pack folder of a game, relative to the mods folder: "texture-packs/" and
// the game id with every character outside letters, digits, '-' and '_' made '_' ("game"
// for an empty id). The HD texture package's generated pack folder and the settings'
// default pack are both this one.
std::filesystem::path mod_runtime_texture_pack_folder(const std::string &game_id);
// The one package manager of the process.
ModPackageManager &mod_runtime_store();
// The SHA-256 text of an executable or disc image as plans pin it: every raw sector of a CHD, else the
// whole data-track file (the BIN a CUE sheet names). Empty path: empty digest. False with
// "cannot fingerprint image: <path>" (or the CHD's decoding message) in *error.
bool mod_runtime_image_digest(const std::filesystem::path &disc, std::string &digest, std::string *error);
// A whole file of the mounted disc in whole 2048-byte sectors (zero-filled past its
// size), at most `limit` bytes when not 0. False with "<name>: <reason>" in *error
// (when given): no disc mounted, cannot open disc, not found on the disc, unsupported
// size, unreadable sector.
bool mod_runtime_read_disc_file_sectors(const char *name, uint32_t limit, std::vector<uint8_t> &bytes,
                                        uint32_t &first_lba, uint32_t &size, std::string *error);
}  // namespace PSXVarnV4
