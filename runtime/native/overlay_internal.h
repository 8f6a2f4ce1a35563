// State and operations shared by the native overlay loader's files (overlay_*.cpp);
// nobody else includes this but the loader's benchmarks. The whole loader is the one
// record overlay_loader.cpp owns (overlay_state()): the cache index and lazy manifest index (overlay_cache.cpp), the
// loaded modules, candidates and their indexes (overlay_loader.cpp), the dispatch state (overlay_dispatch.cpp), the
// service table and interrupt-check settings (overlay_services.cpp), lazy loading and pre-warming (overlay_lazy.cpp)
// and the shadow diff (overlay_shadow.cpp). Emulation thread only, except the pre-warm slots and counters (atomics) and
// the running entry the phase sampler reads.
#pragma once
#include <atomic>
#include <cstdarg>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "psx_module_abi.h"
#include "runtime/native/overlay_loader.h"
#include "runtime/support/relaxed.h"

namespace ovl {

constexpr uint32_t kRamWindow = 0x800000;
constexpr int kPages = 2048;  // 4 KiB pages of the first 8 MiB
constexpr int kMaxCandidates = 0x8000;
constexpr int kMaxLoadedPaths = 4096;
constexpr int kMaxOwners = 4096;
constexpr int kCacheCap = 4096;
constexpr int kLazyCap = 65536;
constexpr int kLazyLinkCap = 524288;
constexpr int kRangeLinkCap = 262144;
constexpr int kIdxSlots = 65536;
constexpr int kRangeCacheSlots = 16384;
constexpr int kMissSlots = 16384;
constexpr int kHotSlots = 256;
constexpr int kStaticSets = 4096;
constexpr int kStaticWays = 4;
constexpr int kActiveDepth = 64;
constexpr int kMaxPairs = 4096;
constexpr int kMaxChecked = 256;
constexpr uint32_t kDiffPasses = 32;
constexpr int kMaxDivergences = 512;
constexpr int kBlockMax = 64;

using FlushFn = void (*)();

// One registered native function (state 0 valid, 1 stale, 2 blacklisted).
struct Candidate {
  uint32_t entry = 0, segment = 0;
  PsxGenFn function = nullptr;
  uint32_t range_addr[16] = {}, range_len[16] = {};
  int range_count = 0;
  uint32_t expected_crc = 0, validation_sum = 0;
  int state = 1;
  int owner = -1;
  uint8_t tier = 0;
  int next = -1;        // the next candidate of the same entry (tier order)
  uint32_t lowest = 0;  // the lowest range start
  uint32_t diff_passes = 0;
  int device_touch = 0;
  int ran_native = 0;
};

// A library mapped for registration: the descriptor its /proc name refers to, and the
// handle the system loader gave for that name.
struct ModuleHandle {
  int fd = -1;
  void *dl = nullptr;
};
void module_handle_release(ModuleHandle *h);

// One module owner slot (s_dll_flush): the module's cycle flush and its library.
struct Owner {
  FlushFn flush = nullptr;
  ModuleHandle handle;
};

// One module the cache holds (s_cache_idx).
struct CacheEntry {
  uint32_t region = 0, crc = 0, segment = 0x80000000u;
  uint64_t mtime = 0;
  int manifest_functions = 0, indexed_functions = 0;
  uint8_t tier = 0, manifest_valid = 0, load_failed = 0;
  int resident = 0, suppressed = 0;
  int loaded_check_count = -1, already_loaded = 0;
  int mismatch_noted = 0;  // told once that RAM holds other bytes than it was built from
  std::string path;
};

// One manifest function known from the cache but not loaded (s_lazy_man).
struct LazyEntry {
  int cache_index = -1;
  PsxOverlayManifestFunction f;
  uint32_t sum = 0;
  uint8_t state = 255;  // 255 not validated, 0 matches RAM, 1 does not
  int next_chain = -1, next_bundle = -1;
};

struct Link {
  int item, next;
};

// A page index: per 4 KiB page of the first 8 MiB the items linked to it, in link order.
struct PageIndex {
  std::vector<int> head = std::vector<int>(kPages, -1), tail = std::vector<int>(kPages, -1);
  std::vector<Link> links;
  int cap = 0;
  bool overflow = false;
  explicit PageIndex(int capacity) : cap(capacity) {}
  void clear();
  // Links `item` once to every page the ranges touch; false (overflow set) when full.
  bool add(int item, const uint32_t *addr, const uint32_t *len, int count);
};

struct LoadedPair {
  uint64_t id = 0;
  std::vector<PsxOverlayManifestFunction> records;
  int tier = 0, provenance = 0;
};

struct IdxSlot {
  uint32_t entry = 0;
  int first = -1;
};

struct RangeCacheSlot {
  uint32_t key = 0, gen = 0;
  int cand = -1;
};

struct MissSlot {
  uint32_t pc = 0, dirty_gen = 0, watched_gen = 0, loader_gen = 0;
};

struct HotSlot {
  uint32_t entry = 0;
  uint64_t count = 0;
};

struct StaticWay {
  const void *ranges = nullptr;
  uint32_t count = 0, crc = 0, sum = 0;
  int result = 0;
  uint32_t lo = 0, hi = 0;
};

// Pre-warm slot states.
enum : int { kWarmIdle = 0, kWarmQueued = 1, kWarmLoaded = 2, kWarmCancelled = 3, kWarmFailed = -1 };
struct WarmSlot {
  std::atomic<int> state{kWarmIdle};
  ModuleHandle handle;  // written before the state leaves queued, read once it is loaded
};

struct Divergence {
  uint64_t seq = 0;
  uint32_t entry = 0;
  int kind = 0, index = -1;
  uint64_t cycle_native = 0, cycle_interp = 0;
  uint32_t trace_ops = 0, replay_ops = 0;
  int trace_kind = 0;
  uint32_t trace_pc = 0, trace_addr = 0, trace_expected = 0, trace_actual = 0;
  int reg = -1;
  uint32_t native_value = 0, interp_value = 0;
  int hi = 0, lo = 0;
};

struct Loader {
  int active = 0, native_exec = 1, load_freeze = 0, perf_diag = 0;
  std::string root, game_id;
  uint32_t config_hash = 0;
  std::string canonical_root;  // fixed at init: publication threads compare against it

  // Cache and lazy manifest index.
  std::vector<CacheEntry> cache;
  std::vector<LazyEntry> lazy;
  std::vector<int> lazy_head = std::vector<int>(65536, -1), lazy_tail = std::vector<int>(65536, -1);
  std::vector<int> lazy_bundle;  // per cache entry, its newest lazy entry
  PageIndex lazy_pages{kLazyLinkCap};
  int lazy_overflow = 0;
  std::vector<uint32_t> exact_bitmap = std::vector<uint32_t>(kRamWindow / 4 / 32);

  // Loaded modules.
  std::vector<std::string> loaded_paths;
  std::vector<Owner> owners;
  int nowners = 0;  // owner slots in use
  std::vector<LoadedPair> pairs;
  uint64_t pair_aliases = 0, no_manifest = 0, cand_overflow = 0;
  uint64_t load_us_total = 0, load_us_max = 0, load_us_last = 0;

  // Candidates and their indexes.
  std::vector<Candidate> cand;
  std::vector<IdxSlot> idx = std::vector<IdxSlot>(kIdxSlots);
  PageIndex range_pages{kRangeLinkCap};
  uint32_t range_generation = 1;
  std::vector<RangeCacheSlot> range_cache = std::vector<RangeCacheSlot>(kRangeCacheSlots);
  int valid_count = 0;

  // Dispatch.
  PsxRelaxed<uint32_t> native_inprogress{0};  // the phase sampler reads it from its own thread
  int active_stack[kActiveDepth] = {};
  uint64_t active_epoch[kActiveDepth] = {};  // the delivery epoch each native run began in
  int active_depth = 0;
  FlushFn pending_flush = nullptr;
  uint64_t disp_native = 0, disp_interp = 0, revalidations = 0, invalidations = 0, stale_blocked = 0, rehashes = 0,
           rehash_miss = 0, gen_fastpath = 0, diffgate_interp = 0, segment_native = 0, segment_alias_interp = 0;
  uint32_t last_crc = 0;
  uint64_t selfmod = 0;
  uint32_t selfmod_pc = 0, selfmod_address = 0, selfmod_size = 0;
  std::vector<HotSlot> hot;  // kept only with PSX_RUNTIME_PERF_DIAG
  std::vector<StaticWay> static_cache = std::vector<StaticWay>(kStaticSets * kStaticWays);
  std::vector<uint32_t> static_victim = std::vector<uint32_t>(kStaticSets);
  uint64_t static_rehashes = 0, static_crc_misses = 0, static_gen_fastpath = 0;

  // Interrupt checks from native code.
  int suppress_irq = 0, irq_ratelimit = 0;
  uint64_t irq_callcount = 0, irq_suppressed = 0;
  uint32_t irq_budget = 0;
  int64_t irq_last_check = -1;
  int irq_no_cdrom = 0, irq_defer_cdrom = 0, irq_post_pump = 0;
  int unit_defer = -1;     // read at first use
  int unit_irq_defer = 0;  // read at start with the interrupt-check switches
  uint64_t ci_skip_unit = 0, ci_skip_supp = 0, ci_skip_none = 0, ci_skip_sr = 0, ci_skip_deliv = 0, ci_enter = 0;

  // Native block list.
  uint32_t block[kBlockMax] = {};
  int block_n = 0;
  uint64_t block_hits = 0;

  // Lazy loading.
  std::vector<MissSlot> miss = std::vector<MissSlot>(kMissSlots);
  uint32_t watched_code_gen = 1, loader_gen = 1;
  uint32_t checked[kMaxChecked] = {};
  int nchecked = 0;
  int last_file_found = 0;
  std::unique_ptr<WarmSlot[]> warm{new WarmSlot[kCacheCap]};
  int image_warm_enabled = 1, capacity_warm_dropped = 0;
  uint64_t warm_not_before_ms = 0;

  // Shadow diff.
  int diff_mode = 0;
  uint32_t diff_addr = 0;
  int in_shadow = 0, shadow_cand = -1, shadow_scheduler_bail = 0;
  uint64_t shadow_epoch = 0;
  uint64_t shadow_calls = 0, shadow_divs = 0, shadow_skipped = 0;
  uint32_t shadow_escapes = 0, shadow_escapes_native = 0;
  struct Saved {
    int suppress_irq, native_exec, mmio_watch, phase, call_bail;
    uint32_t current_function;
    uint64_t irq_callcount, irq_suppressed;
  } shadow_saved{};
  std::vector<Divergence> divs;
  int detail_captured = 0;
  uint32_t detail_addr = 0, detail_native[32] = {}, detail_interp[32] = {};
  uint32_t detail_hi[2] = {}, detail_lo[2] = {};
};

// The loader's record.
Loader &overlay_state();

// The loader's last-message buffer (256 characters): every log line of the loader.
__attribute__((format(printf, 1, 2))) void loader_log(const char *fmt, ...);
// The last message on standard output too (what a user sees of a refusal or a load).
void loader_log_echo();

inline uint32_t phys(uint32_t a) { return a & 0x1FFFFFFFu; }
inline bool segment_considered(uint32_t seg) { return seg == 0 || seg == 0x80000000u || seg == 0xA0000000u; }
bool in_ram(uint32_t address, uint32_t length);
// CRC-32 of the ranges' RAM bytes in order; *inside false (CRC 0) when one lies outside.
uint32_t ranges_crc(const uint32_t *addr, const uint32_t *len, int n, bool *inside);
// The page-generation sum of the ranges that lie inside RAM.
uint32_t ranges_pagegen(const uint32_t *addr, const uint32_t *len, int n);
int ranges_delay_slots_hashed(const uint32_t *addresses, const uint32_t *lengths, int count);
void exact_bit_set(uint32_t entry);
bool exact_bit(uint32_t offset);
// Paths as the cache compares them: without regard to letter case, '/' equal to '\'.
bool same_path(const std::string &a, const std::string &b);
bool path_loaded(const std::string &path);
std::string manifest_path_of(const std::string &path);
uint32_t segment_of_folder(const std::string &path);

// overlay_cache.cpp
void scan_cache_dir();
void load_bios_resident_shards();
// Opens and checks a module file as the one its path names now and maps it; false with the
// reason logged (unless `quiet`: the pre-warm thread leaves the last message alone).
bool module_open(const std::string &path, ModuleHandle *out, bool quiet = false);

// overlay_loader.cpp
int load_one_dll(const std::string &path, ModuleHandle *handle);
int cand_register(uint32_t entry, PsxGenFn function, const PsxOverlayManifestFunction &record, int owner, int tier);
int loaded_pair_find(int tier, int provenance, uint64_t pair_id, const PsxOverlayManifestFunction *records, int count);
void loaded_pair_commit(int tier, int provenance, uint64_t pair_id, const PsxOverlayManifestFunction *records,
                        int count);
// The chain head of an entry in the candidate hash, or -1.
int idx_first(uint32_t entry);

// overlay_dispatch.cpp
// Validates a candidate against RAM (page generations, else CRC and the delay-slot rule).
bool cand_validate(Candidate &c, bool *fast);
int overlay_find_by_range(uint32_t segment, uint32_t offset);
void range_cache_invalidate();
// Runs candidate `index` natively; `pc` is stored for a range run (0: exact). 1 when it
// ran, 0 when it reported a bad entry.
int native_run(CPUState *cpu, int index, uint32_t pc);
void static_cache_clear();

// overlay_services.cpp
// The service table every module receives (filled on first use; it outlives a shutdown of
// the loader: a native BIOS module keeps it while it stays loaded).
const PsxOverlayCallbacks *services();
void irq_settings_from_environment();

// overlay_lazy.cpp
int try_load_region(uint32_t segment, uint32_t offset);
int lazy_man_matches(LazyEntry &e);
uint32_t region_start(uint32_t offset);
void lazy_loader_gen_raise();
void miss_cache_clear();
void image_warm_prepare();
void image_warm_stop();
// Releases pre-warmed modules: only `keep_index`'s (>= 0), or every one.
void image_warm_release(int only_index);

// overlay_shadow.cpp
// The shadow diff takes the exact run of candidate `index` at `pc`; 1 when the
// interpreter ran it (the dispatcher answers 1), 0 to fall back.
int shadow_run(CPUState *cpu, int index, uint32_t pc);
// Whether diff mode gates candidate `index` for a dispatch at offset `offset`.
bool diff_related(int index, uint32_t offset);
void diff_settings_from_environment();
void escape_fixup(uint64_t epoch);
void scheduler_escape_fixup();
int shadow_thread_switch_bail();

}  // namespace ovl
