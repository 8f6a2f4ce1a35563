// Native overlay modules: shared objects built from guest overlay code by the project's
// generator and the system compiler (gcc, or tcc for the lower tier), kept in an on-disk
// cache beside their ".ranges" manifests, loaded when the guest runs code whose bytes they
// were compiled from, and run in place of the interpreter. A module reaches the runtime
// only through the service table it is handed (runtime/include/psx_module_abi.h).
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "psx_cpu.h"
#include "psx_dispatch.h"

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
// The cache tag folder of a tier ("gcc" or "tcc"; written into out; 0 when it does not fit).
int overlay_cache_tag_dir(const char *tier, char *out, size_t size);

// Start-up: settings from the environment, the service table, the cache scan and the
// BIOS-resident preload, module pre-warming, the core's native hooks. Roots that do not
// fit their buffers are refused (the loader then stays inactive and says so).
int overlay_loader_init(const char *cache_root, const char *game_id, uint32_t config_hash);
int overlay_loader_active();
void overlay_loader_rescan();
// Drops every loaded module, candidate and counter (tests start from nothing).
void overlay_loader_shutdown();
// Called by overlay capture for each new or changed image (the cache is searched lazily).
void overlay_loader_check_cache(uint32_t offset, uint32_t length, const uint8_t *bytes);

// Publication: the path must name a module file inside the cache root (canonical copy in
// `canonical`). In two steps: the overlay compiler's module is checked and mapped on its
// thread (prepare), then registered on the emulation thread (commit: the candidates
// registered, at most 0 when none); discard releases one never committed.
int published_path_valid(const char *path, char *canonical, size_t size);
int overlay_loader_publish(const char *path);
struct PsxOverlayPrepared;
PsxOverlayPrepared *overlay_loader_prepare_published(const char *path);
int overlay_loader_commit_published(PsxOverlayPrepared *prepared);
void overlay_loader_discard_prepared(PsxOverlayPrepared *prepared);

// The dispatcher's questions (the core's native hook record answers through these).
int overlay_loader_is_candidate(uint32_t address);
int overlay_loader_dispatch(CPUState *cpu, uint32_t pc);
int overlay_loader_call_native(CPUState *cpu, uint32_t target);
int overlay_loader_active_write_check(uint32_t address, uint32_t size);
void overlay_loader_resync_validation_after_restore();
void overlay_loader_note_code_write();
void overlay_loader_clear_lazy_miss();
// The linked overlay variants' code check (with its cache) and the resident CRC.
int psx_overlay_static_code_matches(const PsxCodeRange *ranges, uint32_t count, uint32_t expected_crc);
int psx_overlay_resident_crc_at(uint32_t address, uint32_t *crc);
void overlay_loader_install_hooks();

// Switches.
int overlay_loader_set_native_exec(int on);
int overlay_loader_get_native_exec();
int overlay_loader_native_exec();
int overlay_loader_set_load_freeze(int on);
int overlay_loader_load_frozen();
int overlay_loader_set_diff_mode(int on);
// Native block list: up to 64 addresses (modulo 0x20000000) that must not run natively.
int overlay_loader_native_block_add(uint32_t address);  // new count, unchanged when listed, -1 when full
void overlay_loader_native_block_clear();
int overlay_loader_native_block_list(uint32_t *out, int capacity);  // the count held
uint64_t overlay_loader_native_block_hits();
int overlay_native_blocked(uint32_t address);  // 1 (counted) when listed
// Interrupt suppression for checks from native code: rate 0 skips every check, n lets every
// n-th through; setting it zeroes the call counter and the suppressed count.
void overlay_loader_set_irq_suppress(int on, int rate);
void overlay_loader_get_irq_suppress(int *on, int *rate, uint64_t *suppressed);
int overlay_loader_has_cached_crc(uint32_t region, uint32_t crc);
// What the switches set, as the loader acts on them now.
struct OverlayLoaderSettings {
  int native_exec, load_freeze, diff_mode;
  uint32_t diff_addr;
  int native_block_count;
  int irq_suppress, irq_ratelimit;
  uint32_t irq_budget;
  int irq_no_cdrom, irq_defer_cdrom, irq_post_pump;
  int perf_diag, image_warm, unit_defer, unit_irq_defer;
  int backend;  // overlay_backend_active
};
void overlay_loader_get_settings(OverlayLoaderSettings *out);
int overlay_unit_defer_enabled();
// Compiler backend: 1 "gcc", 2 "auto", 3 "tcc", 4 "auto-no-gcc" (PSX_OVERLAY_BACKEND decides
// when set); the last resolution and its line.
int overlay_backend_resolve(const std::string &requested, int gcc_available);
const char *overlay_backend_name(int code);
int overlay_backend_active();
const char *overlay_backend_last_msg();

// Nesting for render-pass checkpoints: the active depth and the running entry.
void overlay_loader_native_nesting(int *depth, uint32_t *inprogress);
void overlay_loader_set_native_nesting(int depth, uint32_t inprogress);
int overlay_loader_call_unit_depth();
uint32_t overlay_loader_get_inprogress();
// The entry of the native overlay function running now, 0 when none; safe from any thread.
uint32_t overlay_loader_native_inprogress();

// Shadow diff and the escape fix-ups the core calls.
int psx_overlay_shadow_diff_active();
int overlay_loader_shadow_native_thread_switch_bail();
void overlay_loader_shadow_escape_fixup(uint64_t epoch);
void overlay_loader_shadow_scheduler_escape_fixup();

// ---- diagnostics (every output may be null) ----
const char *overlay_loader_last_msg();
void overlay_loader_get_counters(int *modules, uint64_t *invalidations, uint64_t *no_manifest,
                                 uint64_t *native_dispatches, uint64_t *interp_dispatches, uint64_t *stale_refusals,
                                 uint32_t *selfmod_pc, uint32_t *selfmod_address, uint32_t *selfmod_size, int *regions,
                                 uint64_t *revalidations);
void overlay_loader_get_load_timing(uint64_t *total_us, uint64_t *max_us, uint64_t *last_us);
// The hottest entry and its count, all counts reset; the count (0 when the table is off).
uint64_t overlay_loader_take_hot_native(uint32_t *entry, uint64_t *count);
void overlay_loader_get_reload_debug(int *valid, uint64_t *selfmod, int *registered, int *modules, uint32_t *last_crc,
                                     uint64_t *rehashes, uint64_t *rehash_miss, uint32_t *last_crc_again);
// Active, valid candidates, recovered regions, cache root and game identifier (each cut to
// its buffer), the recovered region starts (up to `checked_capacity`), the last CRC
// computed, whether lazy loading has tried a module.
void overlay_loader_get_status(int *active, int *valid, int *regions_checked, char *root, size_t root_size,
                               char *game_id, size_t game_size, uint32_t *checked, int checked_capacity,
                               uint32_t *last_crc, int *lazy_tried);
void overlay_loader_static_match_stats(uint64_t *rehashes, uint64_t *crc_misses, uint64_t *gen_fastpath);
void overlay_loader_get_ci_skip_diag(uint64_t *unit, uint64_t *suppressed, uint64_t *none, uint64_t *sr,
                                     uint64_t *delivery, uint64_t *entered);
void overlay_loader_bad_entry_stats(uint32_t *owner, uint32_t *pc, uint64_t *count);
void overlay_loader_get_shadow_summary(uint64_t *runs, uint64_t *divergences, uint32_t *first_entry);
int overlay_loader_registered_count();
int overlay_loader_candidate_count();
uint64_t overlay_loader_gen_fastpath();
int overlay_loader_range_link_count();
int overlay_loader_range_index_overflow();
int overlay_loader_lazy_manifest_count();
int overlay_loader_lazy_manifest_overflow();
uint64_t overlay_loader_candidate_overflow();
uint64_t overlay_loader_pair_aliases();
uint64_t overlay_loader_segment_alias_interp();
uint64_t overlay_loader_segment_native();
int overlay_loader_image_warm_pending();
int overlay_loader_image_warm_loaded();
// JSON dumps into `buf` (never past `size`, always closed): the text lengths produced.
int overlay_loader_dump_candidates(char *buf, int size);
int overlay_loader_dump_candidates_at(uint32_t address, char *buf, int size);
int overlay_loader_dump_lazy_at(uint32_t address, char *buf, int size);
int overlay_loader_dump_shadow(char *buf, int size);
int overlay_loader_dump_shadow_detail(char *buf, int size);
