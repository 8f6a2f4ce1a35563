// Lazy loading of native overlay modules: a dispatch miss turned into the one module of
// the lazy manifest index to load (its function's entry is the address, or one of its
// ranges covers it, and its bytes are in RAM now; a module all of whose functions match
// first, then the region the miss lies in, then tier, newest file and path), the negative
// miss cache's generations, and the pre-warm thread that maps small low-region modules
// ahead of use. Lazy loading runs on the emulation thread; the pre-warm thread shares only
// its slots (atomic state changes), their handles and two counters.
#include <algorithm>
#include <chrono>
#include <thread>
#include <vector>

#include "runtime/core/dirty_ram_tracking.h"
#include "runtime/native/overlay_internal.h"
#include "runtime/platform/plat_clock.h"
#include "runtime/platform/plat_thread.h"
#include "runtime/state/netplay.h"
#include "runtime/support/host_profile.h"
#include "runtime/support/psx_switch.h"

// Modules the warm thread has yet to map, and those it mapped.
static std::atomic<int> s_image_warm_pending{0}, s_image_warm_loaded{0};

namespace ovl {

namespace {

// Joined by image_warm_stop. A std::thread still joinable when assigned to or destroyed ends the
// program, so a new one may start only after that stop.
std::thread s_warm_thread;
std::atomic<int> s_warm_stop{0};  // the thread's only signal from the emulation thread

// The length of the loaded list serves as a version number: the scan over the paths is repeated
// only when the length differs from the one noted in the entry. The initial -1 equals no length,
// so the first call scans. A change to the list that kept its length would go unnoticed.
bool entry_loaded(CacheEntry &e) {
  const int n = (int)overlay_state().loaded_paths.size();
  if (e.loaded_check_count != n) {
    e.already_loaded = path_loaded(e.path);
    e.loaded_check_count = n;
  }
  return e.already_loaded != 0;
}

bool loadable(CacheEntry &e) { return !e.load_failed && !e.suppressed && e.manifest_functions > 0 && !entry_loaded(e); }

// Whether every function of the module matches RAM now. The bundle chain holds only indexed
// functions, so a module with 12 in its manifest and 10 indexed is refused before the walk: the
// two absent ones could not be checked.
bool complete(int cache_index) {
  const Loader &s = overlay_state();
  const CacheEntry &e = s.cache[(size_t)cache_index];
  if (!e.manifest_valid || e.indexed_functions != e.manifest_functions) return false;
  bool all = true;
  for (int l = s.lazy_bundle[(size_t)cache_index]; l >= 0; l = s.lazy[(size_t)l].next_bundle)
    all &= lazy_man_matches(overlay_state().lazy[(size_t)l]) != 0;  // every one, so the stale are marked
  return all;
}

// The better of two modules: higher tier, newer file, greater path.
bool better(int a, int b) {
  // Any module beats none (-1). The path comes last so that two modules of equal tier and time
  // still rank the same way, whatever their order in the cache.
  if (b < 0) return true;
  const CacheEntry &x = overlay_state().cache[(size_t)a], &y = overlay_state().cache[(size_t)b];
  if (x.tier != y.tier) return x.tier > y.tier;
  if (x.mtime != y.mtime) return x.mtime > y.mtime;
  return x.path > y.path;
}

// Keeps distinct region starts; once kMaxChecked are held, further ones are dropped silently.
void checked_add(uint32_t start) {
  Loader &s = overlay_state();
  for (int i = 0; i < s.nchecked; i++)
    if (s.checked[i] == start) return;
  if (s.nchecked < kMaxChecked) s.checked[s.nchecked++] = start;
}

}  // namespace

// The verdict is kept with the page-generation sum it was made under, and the bytes are hashed
// again only when that sum has changed. State 255 forces the first hash whatever the sum is.
int lazy_man_matches(LazyEntry &e) {
  if (!man_structurally_valid(&e.f)) {
    e.state = 1;
    return 0;
  }
  const uint32_t sum = ranges_pagegen(e.f.range_addr, e.f.range_len, e.f.range_count);
  if (e.state != 255 && sum == e.sum) return e.state == 0;
  bool inside = false;
  const uint32_t crc = ranges_crc(e.f.range_addr, e.f.range_len, e.f.range_count, &inside);
  e.sum = sum;
  overlay_state().last_crc = inside ? crc : 0;
  // `inside` is tested on its own because ranges_crc answers 0 for a range outside RAM, which a
  // record expecting CRC 0 would otherwise match.
  if (!inside || crc != e.f.expected_crc) {
    e.state = 1;
    return 0;
  }
  const int ok = ranges_delay_slots_hashed(e.f.range_addr, e.f.range_len, e.f.range_count);
  e.state = ok ? 0 : 1;
  return ok;
}

// Walks down from the page of `offset` while the page below has its dirty bit set, and returns the
// start of that run. With the floor above 0x12000 and pages 0x10 and 0x11 dirty, 0x12345 gives
// 0x10000. The page of `offset` itself is not tested.
uint32_t region_start(uint32_t offset) {
  const uint32_t floor = dirty_ram_overlay_region_floor();
  uint32_t lower = 0;
  // The walk stops at the floor's page for offsets on or above that page, at page 16 for others
  // past 0xFFFF, and at page 0 below that, so a run is not followed across those borders.
  if (offset > 0xFFFF) lower = (offset >> 12) >= (floor >> 12) ? floor >> 12 : 16;
  uint32_t page = offset >> 12;
  while (page > lower && (dirty_ram_get_bitmap_word((page - 1) >> 5) >> ((page - 1) & 31) & 1)) page--;
  return page << 12;
}

// Returns 1 once a module has been loaded, 0 when none fits or loading is held back. `offset` is a
// physical address, `segment` the top three address bits.
int try_load_region(uint32_t segment, uint32_t offset) {
  Loader &s = overlay_state();
  if (s.load_freeze || psx_netplay_is_resimulating()) return 0;
  const uint64_t span = host_span_begin();
  const uint32_t start = region_start(offset);
  checked_add(start);
  std::vector<int> excluded;
  auto excluded_has = [&](int ci) { return std::find(excluded.begin(), excluded.end(), ci) != excluded.end(); };
  int result = 0;
  // Each round loads a module, excludes one, or ends the search, so the cache size bounds the
  // rounds. A module that fails gives way to the next best.
  for (size_t attempt = 0; attempt < s.cache.size() && !result; attempt++) {
    int region_match = -1, complete_match = -1;  // lazy entries
    auto consider = [&](int l, bool by_range) {
      LazyEntry &le = s.lazy[(size_t)l];
      const int ci = le.cache_index;
      CacheEntry &e = s.cache[(size_t)ci];
      if (excluded_has(ci) || !loadable(e) || (le.f.entry & 0xE0000000u) != segment) return;
      if (by_range) {
        if (e.region != start) return;
        bool covers = false;
        // The subtraction is unsigned, so one comparison tests both ends. For a range at 0x11000
        // of length 0x200, offset 0x11010 gives 0x10 and is covered, while 0x10FFC wraps to
        // 0xFFFFFFFC and is not.
        for (int r = 0; r < le.f.range_count && !covers; r++)
          covers = offset - phys(le.f.range_addr[r]) < le.f.range_len[r];
        if (!covers) return;
      }
      if (!lazy_man_matches(le)) {
        // Told once per module, and only for an exact entry: a range that covers the address
        // without matching is passed over in silence.
        if (!by_range && !e.mismatch_noted) {
          e.mismatch_noted = 1;
          loader_log("%s was built from other bytes than RAM holds at 0x%08X -- left to the interpreter",
                     e.path.c_str(), le.f.entry);
          loader_log_echo();
        }
        return;
      }
      if (e.region == start && (region_match < 0 || better(ci, s.lazy[(size_t)region_match].cache_index)))
        region_match = l;
      if (complete(ci) && (complete_match < 0 || better(ci, s.lazy[(size_t)complete_match].cache_index)))
        complete_match = l;
    };
    // Different entries can share a bucket, hence the address comparison on each link.
    for (int l = s.lazy_head[(offset * 31153u) & 0xFFFFu]; l >= 0; l = s.lazy[(size_t)l].next_chain)
      if (phys(s.lazy[(size_t)l].f.entry) == offset) consider(l, false);
    // Ranges are searched only when no exact entry matched in this region. The window test also
    // keeps the page number inside the index, which has kPages heads.
    if (region_match < 0 && offset < kRamWindow)
      for (int k = s.lazy_pages.head[offset >> 12]; k >= 0; k = s.lazy_pages.links[(size_t)k].next) {
        const int l = s.lazy_pages.links[(size_t)k].item;
        if (phys(s.lazy[(size_t)l].f.entry) != offset) consider(l, true);
      }
    // A complete module wins unless the region match has a strictly higher tier: complete tier 1
    // against region tier 2 takes the region match, equal tiers take the complete one.
    int chosen = complete_match;
    if (chosen < 0)
      chosen = region_match;
    else if (region_match >= 0 && s.cache[(size_t)s.lazy[(size_t)region_match].cache_index].tier >
                                      s.cache[(size_t)s.lazy[(size_t)complete_match].cache_index].tier)
      chosen = region_match;
    if (chosen < 0) break;
    const int ci = s.lazy[(size_t)chosen].cache_index;
    CacheEntry &e = s.cache[(size_t)ci];
    WarmSlot &slot = s.warm[(size_t)ci];
    int queued = kWarmQueued;
    // Cancelling comes before taking. If the warm thread has not published yet, it finds the slot
    // cancelled and releases its own mapping; if it has, this exchange fails and the next one
    // takes the handle. In the reverse order a module published between the two steps would stay
    // mapped in its slot.
    slot.state.compare_exchange_strong(queued, kWarmCancelled);
    s.last_file_found = 1;
    ModuleHandle warm;
    int loaded = kWarmLoaded;
    if (slot.state.compare_exchange_strong(loaded, kWarmIdle)) {
      warm = slot.handle;
      slot.handle = ModuleHandle{};
    }
    const std::string path = e.path;
    const int r = load_one_dll(path, warm.dl ? &warm : nullptr);
    // A duplicate pair (-1) counts as a failure here too: the entry is not tried again and the
    // search goes on.
    if (r < 1) {
      s.cache[(size_t)ci].load_failed = 1;
      excluded.push_back(ci);
    } else {
      result = 1;
    }
  }
  host_span_end(HOST_SPAN_LAZY_LOAD, span, (int)offset);
  return result;
}

void miss_cache_clear() {
  for (MissSlot &m : overlay_state().miss) m = MissSlot{};
}

// Raising the generation outdates the misses stored under the old one without touching the slots.
// On wrap-around the slots are cleared, since old numbers would come round again, and 0 is skipped
// because a cleared slot holds it.
void lazy_loader_gen_raise() {
  if (++overlay_state().loader_gen == 0) {
    miss_cache_clear();
    overlay_state().loader_gen = 1;
  }
}

// ---- pre-warming ----------------------------------------------------------------------------

namespace {

// Carries its own copy of the path, so the warm thread does not read the cache vector.
struct WarmItem {
  int index;
  std::string path;
};

void warm_main(std::vector<WarmItem> items, uint64_t not_before_ms) {
  plat_thread_set_name("overlay-prewarm");
  plat_thread_set_priority(PLAT_PRIO_LOW);
  while (plat_monotonic_ns() / 1000000 < not_before_ms) {
    // Waits in short steps so that a shutdown never waits for the whole delay.
    if (s_warm_stop.load()) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  for (const WarmItem &item : items) {
    WarmSlot &slot = overlay_state().warm[(size_t)item.index];
    if (slot.state.load() == kWarmQueued && !s_warm_stop.load()) {
      ModuleHandle h;
      const bool ok = module_open(item.path, &h, true);
      // The handle is stored before the exchange that publishes it, so whoever sees the loaded
      // state also sees the handle.
      slot.handle = h;
      int queued = kWarmQueued;
      if (slot.state.compare_exchange_strong(queued, ok ? kWarmLoaded : kWarmFailed)) {
        if (ok) s_image_warm_loaded.fetch_add(1);
      } else {
        module_handle_release(&slot.handle);  // cancelled meanwhile
        slot.state.store(kWarmIdle);
      }
    }
    // Counted down for skipped and cancelled items as well, so the pending number still reaches
    // zero after a stop.
    s_image_warm_pending.fetch_sub(1);
  }
}

}  // namespace

void image_warm_prepare() {
  Loader &s = overlay_state();
  s.image_warm_enabled = psx_switch_on(PSX_SW_OVERLAY_IMAGE_WARM) ? 1 : 0;
  s.warm_not_before_ms = plat_monotonic_ns() / 1000000 + 5000;
  if (!s.image_warm_enabled || s.capacity_warm_dropped || (int)s.cand.size() >= kMaxCandidates) return;
  std::vector<WarmItem> items;
  for (size_t i = 0; i < s.cache.size(); i++) {
    const CacheEntry &e = s.cache[i];
    if (e.region != 0x00010000u || e.suppressed || e.manifest_functions < 1 || e.manifest_functions > 8) continue;
    int idle = kWarmIdle;
    // Only an idle slot is queued; one already loaded, failed or cancelled keeps its state.
    if (!s.warm[i].state.compare_exchange_strong(idle, kWarmQueued)) continue;
    items.push_back(WarmItem{(int)i, e.path});
    s_image_warm_pending.fetch_add(1);
  }
  if (items.empty()) return;
  s_warm_stop.store(0);
  try {
    s_warm_thread = std::thread(warm_main, items, s.warm_not_before_ms);
  } catch (...) {
    // Without a thread nobody would serve the queue, so the slots and the pending count are put
    // back.
    for (const WarmItem &item : items) {
      s.warm[(size_t)item.index].state.store(kWarmIdle);
      s_image_warm_pending.fetch_sub(1);
    }
  }
}

// The join comes first: after it no other thread touches the slots, and plain loads and stores are
// enough. It must run before the loader record is replaced, because the thread works on that
// record's slots.
void image_warm_stop() {
  s_warm_stop.store(1);
  if (s_warm_thread.joinable()) s_warm_thread.join();
  for (int i = 0; i < kCacheCap; i++) {
    WarmSlot &slot = overlay_state().warm[(size_t)i];
    if (slot.state.load() == kWarmLoaded) module_handle_release(&slot.handle);
    slot.state.store(kWarmIdle);
  }
  s_image_warm_pending.store(0);
  s_image_warm_loaded.store(0);
}

// Cancels before it takes, in the same order as try_load_region, so that a module being mapped at
// this moment is released by one side or the other.
void image_warm_release(int only_index) {
  Loader &s = overlay_state();
  for (int i = 0; i < (int)s.cache.size() && i < kCacheCap; i++) {
    if (only_index >= 0 && i != only_index) continue;
    WarmSlot &slot = s.warm[(size_t)i];
    int queued = kWarmQueued;
    slot.state.compare_exchange_strong(queued, kWarmCancelled);
    int loaded = kWarmLoaded;
    if (slot.state.compare_exchange_strong(loaded, kWarmIdle)) module_handle_release(&slot.handle);
  }
}

}  // namespace ovl

using namespace ovl;

// Outdates the misses noted before a code write; wrap-around is handled as in
// lazy_loader_gen_raise.
void overlay_loader_note_code_write() {
  if (++overlay_state().watched_code_gen == 0) {
    miss_cache_clear();
    overlay_state().watched_code_gen = 1;
  }
}

void overlay_loader_clear_lazy_miss() {
  lazy_loader_gen_raise();
  overlay_state().nchecked = 0;
}

int overlay_loader_image_warm_pending() { return s_image_warm_pending.load(); }
int overlay_loader_image_warm_loaded() { return s_image_warm_loaded.load(); }
