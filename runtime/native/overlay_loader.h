// Native overlay modules: shared objects built from guest overlay code by the project's
// generator and the system compiler, kept in an on-disk cache beside their ".ranges"
// manifests, loaded when the guest runs code whose bytes they were compiled from, and
// run in place of the interpreter through the core's native hook record.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "psx_cpu.h"

// The module ABI tag every module's overlay_abi must return; the cache's marker files
// carry it in their names.
constexpr uint32_t kOverlayModuleAbi = 0x23;
// The build's codegen identity (the generator's schema with the module ABI); the build
// stages it for the overlay toolchain in include/overlay_codegen_hash.h.
constexpr uint32_t kOverlayCodegenHash = 0x5A18C022u;
// The code-generation schema number in the cache's folder names.
constexpr int kOverlayCodegenSchema = 19;

// One parsed `F` record of a manifest: the entry (with its segment bits), the CRC-32 of
// its code ranges, and the ranges (KSEG0 addresses).
struct PsxOverlayManifestFunction {
  uint32_t entry = 0, expected_crc = 0;
  int32_t valid = 0;
  uint32_t range_addr[16] = {}, range_len[16] = {};
  int32_t range_count = 0;
};

struct PsxOverlayManifest {
  PsxOverlayManifestFunction *records = nullptr;  // owned; release with overlay_manifest_free
  int count = 0;
  uint32_t segment = 0x80000000u;
  uint64_t pair_id = 0;
  int has_pair = 0;
  int provenance = 0;  // 0 none, 1 hosted-v1, 2 orphan-v1, -1 malformed or repeated
};

// The whole manifest at `path` (0 when it cannot be read or breaks a rule).
int parse_manifest(const char *path, PsxOverlayManifest *out);
void overlay_manifest_free(PsxOverlayManifest *m);
int man_structurally_valid(const PsxOverlayManifestFunction *record);
// A module file name "RRRRRRRR_CCCCCCCC[_VVVVVVVV].so": 1 with its region and CRC.
int psx_overlay_cache_name_parse(const char *name, uint32_t *region, uint32_t *crc);

// Checks an open module file as an x86-64 ELF shared object before the system loader
// maps it and collects its "func_XXXXXXXX" exports (null: not collected) from .dynsym;
// false with the reason otherwise.
bool overlay_module_elf_read(int fd, std::vector<uint32_t> *exports, std::string *why);

// The build's codegen identity and the architecture folder name ("linux-x64").
uint32_t overlay_loader_codegen_hash();
const char *overlay_loader_arch_abi();
// The service table modules receive, filled (native BIOS modules get it too).
void *const *overlay_loader_callbacks();
// The cache tag folder of a tier (written into out; 0 when it does not fit `size`).
int overlay_cache_tag_dir(const char *tier, char *out, size_t size);

// Start-up: keeps the cache root, game identifier and configuration hash, scans the cache
// and installs the native hook record. Roots that do not fit their buffers are refused
// (the loader then stays inactive and says so in its last message).
int overlay_loader_init(const char *cache_root, const char *game_id, uint32_t config_hash);
int overlay_loader_active();
void overlay_loader_rescan();
// Drops every loaded module, candidate and counter (tests start from nothing).
void overlay_loader_shutdown();

// A module handed over for publication: its path must name a module file inside the
// cache root; it is opened, checked to be the same file by its inode, and loaded through
// /proc/self/fd. 1 when the path is acceptable (canonical copy in `canonical`).
int published_path_valid(const char *path, char *canonical, size_t size);
int overlay_loader_publish(const char *path);
// Publication in two steps: a module announced by the overlay compiler is checked and
// opened on its thread (prepare), then loaded on the emulation thread (commit: the
// candidates registered, at most 0 when none); discard releases one never committed.
struct PsxOverlayPrepared;
PsxOverlayPrepared *overlay_loader_prepare_published(const char *path);
int overlay_loader_commit_published(PsxOverlayPrepared *prepared);
void overlay_loader_discard_prepared(PsxOverlayPrepared *prepared);

// The dispatcher's questions (the core's native hook record answers through these).
int overlay_loader_is_candidate(uint32_t address);
int overlay_loader_dispatch(CPUState *cpu, uint32_t pc);
int overlay_loader_call_native(CPUState *cpu, uint32_t target);

int overlay_loader_set_native_exec(int on);
int overlay_loader_native_exec();
int overlay_loader_set_diff_mode(int on);

// Diagnostics.
// The entry of the native overlay function running now, 0 when none; safe to call from
// any thread.
uint32_t overlay_loader_native_inprogress();
const char *overlay_loader_last_msg();
void overlay_loader_get_counters(int *modules, uint64_t *invalidations, uint64_t *no_manifest,
                                 uint64_t *native_dispatches, uint64_t *interp_dispatches, uint64_t *stale_refusals,
                                 uint32_t *selfmod_pc, uint32_t *selfmod_address, uint32_t *selfmod_size,
                                 uint64_t *revalidations);
// Active, valid candidates, cache root and game identifier (each cut to its buffer), the
// last CRC computed, whether lazy loading has tried a module; null outputs are skipped.
void overlay_loader_get_status(int *active, int *valid, char *root, size_t root_size, char *game_id,
                               size_t game_size, uint32_t *last_crc, int *lazy_tried);
int overlay_loader_registered_count();
int overlay_loader_candidate_count();
void overlay_loader_get_shadow_summary(uint64_t *runs, uint64_t *divergences, uint32_t *first_entry);
int overlay_loader_dump_candidates(char *buf, int size);
int overlay_loader_dump_shadow(char *buf, int size);
int overlay_loader_dump_shadow_detail(char *buf, int size);
