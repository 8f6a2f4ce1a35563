// The native overlay loader's diagnostics: getters that copy its counters into the
// caller's variables (a null output is skipped) and JSON dumps of its candidates, its
// lazy manifests at an address and its shadow diff, each written into the caller's
// buffer without running past it and always closed. The debug command server, the
// frontend's readout and the crash report read them on the emulation thread.
#include <cstdarg>
#include <cstdio>
#include <cstring>

#include "runtime/native/overlay_dispatch.h"
#include "runtime/native/overlay_internal.h"

using namespace ovl;

namespace {

// The cast lets one helper serve outputs whose type differs from the field behind them, such as an
// int filled from a size_t. A value too large for the output type is narrowed without any notice.
template <class T, class V>
void put(T *out, V value) {
  if (out) *out = (T)value;
}

// Appends to a dump, never past its buffer; `total` sums what the formats produced.
struct Dump {
  // Invariant for a size of at least 1: used stays at or below size - 1, which leaves a byte for
  // the terminator. The dump functions return 0 for a null buffer or a size below 1 before
  // building a Dump, so the arithmetic here can rely on it.
  char *buf;
  int size, used = 0, total = 0;
  __attribute__((format(printf, 2, 3))) void add(const char *fmt, ...) {
    va_list ap;
    va_start(ap, fmt);
    const int room = size - used > 0 ? size - used : 0;
    // With no room left, the null pointer and zero size make vsnprintf measure the text without
    // writing it.
    const int n = vsnprintf(room ? buf + used : nullptr, (size_t)room, fmt, ap);
    va_end(ap);
    if (n < 0) return;
    // The full length is added even when the text was cut, so total can exceed what the buffer
    // holds.
    total += n;
    // On truncation vsnprintf stores room - 1 characters and a terminator, and used advances by
    // just those characters. With size 10 and used 8, room is 2; a five-character text stores one
    // character, used becomes 9 and total grows by 5.
    used += n < room ? n : (room ? room - 1 : 0);
  }
  // The count includes the byte needed for the terminator, so 1 means that no further text fits.
  int left() const { return size - used; }
  // The closing text always goes in: records already written give way to it.
  void close(const char *tail) {
    const int need = (int)strlen(tail);
    // Moves the write position back so that the tail and its terminator end exactly at the
    // buffer's end. With size 100, used 98 and a two-character tail, used becomes 97: the tail
    // takes bytes 97 and 98, the terminator byte 99. If the buffer is smaller than the tail, used
    // becomes 0 and add cuts the tail itself. The overwritten bytes stay counted in total.
    if (used + need >= size) used = size - 1 - need > 0 ? size - 1 - need : 0;
    add("%s", tail);
  }
};

// Conventional MIPS names indexed by register number, so 29 gives sp and 31 gives ra. The shadow
// detail dump indexes this with its loop counter, so the order must not change.
const char *const kRegNames[32] = {"zero", "at", "v0", "v1", "a0", "a1", "a2", "a3", "t0", "t1", "t2",
                                   "t3",   "t4", "t5", "t6", "t7", "s0", "s1", "s2", "s3", "s4", "s5",
                                   "s6",   "s7", "t8", "t9", "k0", "k1", "gp", "sp", "fp", "ra"};

// live, match and gen of a candidate's ranges as RAM holds them now.
struct Live {
  // The initializer in live_of is positional, so the order crc, gen, match has to be kept in step
  // with it.
  uint32_t crc, gen;
  int match;
};
Live live_of(const uint32_t *addr, const uint32_t *len, int n, uint32_t expected) {
  bool inside = false;
  // Must run before the return below, because this call fills in `inside`. An equal CRC alone does
  // not count as a match: `inside` has to be set too.
  const uint32_t crc = ranges_crc(addr, len, n, &inside);
  return Live{crc, ranges_pagegen(addr, len, n), inside && crc == expected};
}

}  // namespace

// modules and regions are both filled from nowners, so the two outputs carry the same number.
void overlay_loader_get_counters(int *modules, uint64_t *invalidations, uint64_t *no_manifest,
                                 uint64_t *native_dispatches, uint64_t *interp_dispatches, uint64_t *stale_refusals,
                                 uint32_t *selfmod_pc, uint32_t *selfmod_address, uint32_t *selfmod_size, int *regions,
                                 uint64_t *revalidations) {
  const Loader &s = overlay_state();
  put(modules, s.nowners);
  put(invalidations, s.invalidations);
  put(no_manifest, s.no_manifest);
  put(native_dispatches, s.disp_native);
  put(interp_dispatches, s.disp_interp);
  put(stale_refusals, s.stale_blocked);
  put(selfmod_pc, s.selfmod_pc);
  put(selfmod_address, s.selfmod_address);
  put(selfmod_size, s.selfmod_size);
  put(regions, s.nowners);
  put(revalidations, s.revalidations);
}

void overlay_loader_get_load_timing(uint64_t *total_us, uint64_t *max_us, uint64_t *last_us) {
  put(total_us, overlay_state().load_us_total);
  put(max_us, overlay_state().load_us_max);
  put(last_us, overlay_state().load_us_last);
}

// Reading is destructive: every slot is reset, so the next call reports just what has been counted
// since this one. The winning count goes both to `count` and to the return value.
uint64_t overlay_loader_take_hot_native(uint32_t *entry, uint64_t *count) {
  HotSlot best;
  for (HotSlot &h : overlay_state().hot) {
    // The slot is copied before the reset below, since h refers to the live table. The strict
    // comparison lets the earliest slot win a tie: counts of 3, 7 and 7 select the second slot.
    if (h.count > best.count) best = h;
    h = HotSlot{};
  }
  put(entry, best.entry);
  put(count, best.count);
  return best.count;
}

// valid comes from valid_count while registered is the size of the whole candidate table. last_crc
// and last_crc_again receive the same field.
void overlay_loader_get_reload_debug(int *valid, uint64_t *selfmod, int *registered, int *modules, uint32_t *last_crc,
                                     uint64_t *rehashes, uint64_t *rehash_miss, uint32_t *last_crc_again) {
  const Loader &s = overlay_state();
  put(valid, s.valid_count);
  put(selfmod, s.selfmod);
  put(registered, s.cand.size());
  put(modules, s.nowners);
  put(last_crc, s.last_crc);
  put(rehashes, s.rehashes);
  put(rehash_miss, s.rehash_miss);
  put(last_crc_again, s.last_crc);
}

void overlay_loader_get_status(int *active, int *valid, int *regions_checked, char *root, size_t root_size,
                               char *game_id, size_t game_size, uint32_t *checked, int checked_capacity,
                               uint32_t *last_crc, int *lazy_tried) {
  const Loader &s = overlay_state();
  auto copy = [](char *out, size_t size, const std::string &text) {
    // A zero size has to return here, because size - 1 below would wrap to a huge value and the
    // copy would run past the buffer.
    if (!out || !size) return;
    // Text that is too long is cut to leave a byte for the terminator: with size 4, "abcdef"
    // becomes "abc".
    const size_t n = text.size() < size - 1 ? text.size() : size - 1;
    memcpy(out, text.data(), n);
    out[n] = 0;
  };
  put(active, s.active);
  put(valid, s.valid_count);
  // This is the loader's full count, not the number of elements copied below. With five checked
  // regions and a capacity of three, the caller gets 5 here and three values in the array, so it
  // must clamp before reading them.
  put(regions_checked, s.nchecked);
  copy(root, root_size, s.root);
  copy(game_id, game_size, s.game_id);
  // A null array ends the loop at once, and a zero or negative capacity copies nothing.
  for (int i = 0; checked && i < s.nchecked && i < checked_capacity; i++) checked[i] = s.checked[i];
  put(last_crc, s.last_crc);
  put(lazy_tried, s.last_file_found);
}

void overlay_loader_static_match_stats(uint64_t *rehashes, uint64_t *crc_misses, uint64_t *gen_fastpath) {
  put(rehashes, overlay_state().static_rehashes);
  put(crc_misses, overlay_state().static_crc_misses);
  put(gen_fastpath, overlay_state().static_gen_fastpath);
}

void overlay_loader_get_ci_skip_diag(uint64_t *unit, uint64_t *suppressed, uint64_t *none, uint64_t *sr,
                                     uint64_t *delivery, uint64_t *entered) {
  const Loader &s = overlay_state();
  put(unit, s.ci_skip_unit);
  put(suppressed, s.ci_skip_supp);
  put(none, s.ci_skip_none);
  put(sr, s.ci_skip_sr);
  put(delivery, s.ci_skip_deliv);
  put(entered, s.ci_enter);
}

void overlay_loader_get_shadow_summary(uint64_t *runs, uint64_t *divergences, uint32_t *first_entry) {
  put(runs, overlay_state().shadow_calls);
  put(divergences, overlay_state().shadow_divs);
  // Without a captured detail the result is 0, whatever detail_addr holds.
  put(first_entry, overlay_state().detail_captured ? overlay_state().detail_addr : 0);
}

// The values are passed by position, so a setting added to OverlayLoaderSettings must be added at
// the same place in this list, or later values land in the wrong fields. unit_irq_defer is reduced
// to 0 or 1, so its magnitude is not visible to the caller.
void overlay_loader_get_settings(OverlayLoaderSettings *out) {
  const Loader &s = overlay_state();
  if (!out) return;
  *out = OverlayLoaderSettings{s.native_exec,
                               s.load_freeze,
                               s.diff_mode,
                               s.diff_addr,
                               s.block_n,
                               s.suppress_irq,
                               s.irq_ratelimit,
                               s.irq_budget,
                               s.irq_no_cdrom,
                               s.irq_defer_cdrom,
                               s.irq_post_pump,
                               s.perf_diag,
                               s.image_warm_enabled,
                               overlay_unit_defer_enabled(),
                               s.unit_irq_defer > 0 ? 1 : 0,
                               overlay_backend_active()};
}

// Returns valid_count, whereas the `registered` output of overlay_loader_get_reload_debug is the
// candidate total that the next function returns.
int overlay_loader_registered_count() { return overlay_state().valid_count; }
int overlay_loader_candidate_count() { return (int)overlay_state().cand.size(); }
uint64_t overlay_loader_gen_fastpath() { return overlay_state().gen_fastpath; }
int overlay_loader_range_link_count() { return (int)overlay_state().range_pages.links.size(); }
int overlay_loader_range_index_overflow() { return overlay_state().range_pages.overflow ? 1 : 0; }
int overlay_loader_lazy_manifest_count() { return (int)overlay_state().lazy.size(); }
int overlay_loader_lazy_manifest_overflow() { return overlay_state().lazy_overflow; }
uint64_t overlay_loader_candidate_overflow() { return overlay_state().cand_overflow; }
uint64_t overlay_loader_pair_aliases() { return overlay_state().pair_aliases; }
uint64_t overlay_loader_segment_alias_interp() { return overlay_state().segment_alias_interp; }
uint64_t overlay_loader_segment_native() { return overlay_state().segment_native; }

int overlay_loader_dump_candidates(char *buf, int size) {
  if (!buf || size <= 0) return 0;
  Dump d{buf, size};
  d.add("[");
  const char *sep = "";
  for (const Candidate &c : overlay_state().cand) {
    // Ends the list early instead of starting a record in a nearly full buffer. Nothing in the
    // output marks the cut, and skipped records are not in the returned total, so that total
    // cannot be used to size a buffer for the complete list.
    if (d.left() < 160) break;
    // The CRC and generation are recomputed from RAM for each record written, so the cost of a
    // dump grows with the number and length of the ranges. The stored CRC and validation sum are
    // printed beside them for comparison.
    const Live l = live_of(c.range_addr, c.range_len, c.range_count, c.expected_crc);
    d.add(
        "%s{\"addr\":\"0x%08X\",\"state\":%d,\"nranges\":%d,\"crc\":\"0x%08X\",\"live\":\"0x%08X\",\"match\":%d,"
        "\"val_gen\":%u,\"gen\":%u,\"dll\":%d,\"diff_passes\":%u}",
        sep, c.entry, c.state, c.range_count, c.expected_crc, l.crc, l.match, c.validation_sum, l.gen, c.owner,
        c.diff_passes);
    sep = ",";
  }
  d.close("]");
  return d.total;
}

int overlay_loader_dump_candidates_at(uint32_t address, char *buf, int size) {
  if (!buf || size <= 0) return 0;
  Dump d{buf, size};
  d.add("[");
  const char *sep = "";
  for (size_t i = 0; i < overlay_state().cand.size(); i++) {
    const Candidate &c = overlay_state().cand[i];
    // The argument is normalised by phys but c.entry is compared as stored, so entries must be
    // kept in physical form. Several candidates may share an entry; index and seg in the record
    // tell them apart.
    if (c.entry != phys(address)) continue;
    if (d.left() < 180) break;
    const Live l = live_of(c.range_addr, c.range_len, c.range_count, c.expected_crc);
    d.add(
        "%s{\"index\":%d,\"addr\":\"0x%08X\",\"seg\":\"0x%08X\",\"state\":%d,\"nranges\":%d,\"crc\":\"0x%08X\","
        "\"live\":\"0x%08X\",\"match\":%d,\"val_gen\":%u,\"gen\":%u,\"dll\":%d,\"diff_passes\":%u,\"device_touch\":%d}",
        sep, (int)i, c.entry, c.segment, c.state, c.range_count, c.expected_crc, l.crc, l.match, c.validation_sum,
        l.gen, c.owner, c.diff_passes, c.device_touch);
    sep = ",";
  }
  d.close("]");
  return d.total;
}

int overlay_loader_dump_lazy_at(uint32_t address, char *buf, int size) {
  if (!buf || size <= 0) return 0;
  const Loader &s = overlay_state();
  const uint32_t off = phys(address);
  Dump d{buf, size};
  // region_start is called just for offsets inside the RAM window; for others the region prints as
  // 0.
  d.add("{\"recovered_region\":\"0x%08X\",\"entries\":[", off < kRamWindow ? region_start(off) : 0u);
  const char *sep = "";
  // The bucket comes from the low 16 bits of the product, and a negative index ends the chain. The
  // hash has to stay identical to the one used when the chains are built, or lookups miss their
  // entries.
  for (int l = s.lazy_head[(off * 31153u) & 0xFFFFu]; l >= 0; l = s.lazy[(size_t)l].next_chain) {
    const LazyEntry &le = s.lazy[(size_t)l];
    // Needed because unrelated entries share buckets: offsets 0x10010 and 0x20010 both hash to
    // 0x9B10, since the upper half of the offset does not affect the low 16 bits.
    if (phys(le.f.entry) != off) continue;
    if (d.left() < 320) break;
    const CacheEntry &e = s.cache[(size_t)le.cache_index];
    const Live v = live_of(le.f.range_addr, le.f.range_len, le.f.range_count, le.f.expected_crc);
    bool contains = phys(le.f.entry) == off;
    for (int r = 0; r < le.f.range_count && !contains; r++)
      contains = off - phys(le.f.range_addr[r]) < le.f.range_len[r];
    // The record shows the file name without its directories; a path with no slash is printed
    // whole.
    const size_t slash = e.path.rfind('/');
    d.add(
        "%s{\"li\":%d,\"ci\":%d,\"region\":\"0x%08X\",\"entry\":\"0x%08X\",\"file\":\"%s\",\"funcs\":%d,"
        "\"indexed\":%d,\"loaded\":%d,\"crc\":\"0x%08X\",\"live\":\"0x%08X\",\"match\":%d,\"contains\":%d}",
        sep, l, le.cache_index, e.region, le.f.entry, e.path.c_str() + (slash == std::string::npos ? 0 : slash + 1),
        e.manifest_functions, e.indexed_functions, path_loaded(e.path) ? 1 : 0, le.f.expected_crc, v.crc, v.match,
        contains ? 1 : 0);
    sep = ",";
  }
  d.close("]}");
  return d.total;
}

int overlay_loader_dump_shadow(char *buf, int size) {
  if (!buf || size <= 0) return 0;
  const Loader &s = overlay_state();
  Dump d{buf, size};
  // The casts to unsigned long long make the 64-bit counters match %llu on platforms where
  // uint64_t is a different type; variadic arguments are not converted to fit the format.
  d.add(
      "{\"diff_mode\":%d,\"shadow_calls\":%llu,\"divergences\":%llu,\"skipped_device\":%llu,\"interior_gated\":%llu,"
      "\"in_shadow\":%d,\"native_exec\":%d,\"escapes\":%u,\"escapes_native\":%u,\"records\":[",
      s.diff_mode, (unsigned long long)s.shadow_calls, (unsigned long long)s.shadow_divs,
      (unsigned long long)s.shadow_skipped, (unsigned long long)s.diffgate_interp, s.in_shadow, s.native_exec,
      s.shadow_escapes, s.shadow_escapes_native);
  const char *sep = "";
  for (const Divergence &v : s.divs) {
    if (d.left() < 200) break;
    // ram_off is a constant -1 and both RAM values are constant zeros, so these records convey no
    // RAM comparison. The -1 is written as a long long to match %lld.
    d.add(
        "%s{\"seq\":%llu,\"addr\":\"0x%08X\",\"kind\":%d,\"index\":%d,\"reg\":%d,\"reg_native\":\"0x%08X\","
        "\"reg_interp\":\"0x%08X\",\"hi\":%d,\"lo\":%d,\"ram_off\":%lld,\"ram_native\":\"0x%08X\",\"ram_interp\":"
        "\"0x%08X\",\"cycle_native\":%llu,\"cycle_interp\":%llu,\"trace_ops\":%u,\"replay_ops\":%u,\"trace_kind\":%d,"
        "\"trace_pc\":\"0x%08X\",\"trace_addr\":\"0x%08X\",\"trace_expected\":\"0x%08X\",\"trace_actual\":\"0x%08X\"}",
        sep, (unsigned long long)v.seq, v.entry, v.kind, v.index, v.reg, v.native_value, v.interp_value, v.hi, v.lo,
        -1LL, 0u, 0u, (unsigned long long)v.cycle_native, (unsigned long long)v.cycle_interp, v.trace_ops, v.replay_ops,
        v.trace_kind, v.trace_pc, v.trace_addr, v.trace_expected, v.trace_actual);
    sep = ",";
  }
  d.close("]}");
  return d.total;
}

int overlay_loader_dump_shadow_detail(char *buf, int size) {
  if (!buf || size <= 0) return 0;
  const Loader &s = overlay_state();
  Dump d{buf, size};
  d.add("{\"captured\":%d,\"addr\":\"0x%08X\",\"regs\":[", s.detail_captured, s.detail_addr);
  const char *sep = "";
  // Without a captured detail the register list stays empty, yet the object is still completed
  // with hi and lo.
  for (int r = 0; r < 32 && s.detail_captured; r++) {
    // Registers on which both sides agree are left out, so an empty list with captured set to 1
    // can mean that the difference lies elsewhere, for example in hi or lo.
    if (s.detail_native[r] == s.detail_interp[r] || d.left() < 120) continue;
    d.add("%s{\"r\":%d,\"name\":\"%s\",\"native\":\"0x%08X\",\"interp\":\"0x%08X\"}", sep, r, kRegNames[r],
          s.detail_native[r], s.detail_interp[r]);
    sep = ",";
  }
  // hi and lo are part of the closing text, so close makes room for them even when the register
  // list has filled the buffer. The formatted tail is 104 characters long and fits this array.
  // Index 0 holds the native value and index 1 the interpreter's.
  char tail[160];
  snprintf(
      tail, sizeof tail,
      "],\"hi\":{\"native\":\"0x%08X\",\"interp\":\"0x%08X\"},\"lo\":{\"native\":\"0x%08X\",\"interp\":\"0x%08X\"}}",
      s.detail_hi[0], s.detail_hi[1], s.detail_lo[0], s.detail_lo[1]);
  d.close(tail);
  return d.total;
}
