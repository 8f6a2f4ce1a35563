// The overlay and native-module commands: the loader's status and counters, the candidate
// list, the native-run ring, the shadow comparison's records and first-divergence detail,
// dumps of changed RAM, generated-variant statistics and the fingerprint log, and the switches for native
// execution, interrupt suppression, event stepping, the block list and the dispatch probe. The loader's own dumps
// write into the reply buffers here, bounded by their size.
#include <unistd.h>

#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "runtime/core/dirty_ram_tracking.h"
#include "runtime/core/dispatch.h"
#include "runtime/core/interrupts.h"
#include "runtime/core/memory.h"
#include "runtime/core/timing.h"
#include "runtime/debug/device_commands.h"
#include "runtime/debug/diag_files.h"
#include "runtime/debug/reply_text.h"
#include "runtime/native/overlay_loader.h"
#include "runtime/native/overlay_steering.h"
#include "runtime/support/crc32.h"

void handle_overlay_loader_status(int id, const char *) {
  int active = 0, valid = 0, nchecked = 0, tried = 0, modules = 0, regions = 0;
  char root[512], game[64];
  uint32_t checked[8] = {}, last_crc = 0, wpc = 0, waddr = 0, wsize = 0;
  uint64_t inval = 0, unreg = 0, native = 0, interp = 0, stale = 0, reval = 0;
  overlay_loader_get_status(&active, &valid, &nchecked, root, sizeof root, game, sizeof game, checked, 8, &last_crc,
                            &tried);
  overlay_loader_get_counters(&modules, &inval, &unreg, &native, &interp, &stale, &wpc, &waddr, &wsize, &regions,
                              &reval);
  DebugReplyText t(8192);
  t.w.add(
      "{\"id\":%d,\"ok\":true,\"active\":%d,\"registered\":%d,\"regions_checked\":%d,\"last_crc\":\"0x%08X\","
      "\"file_found\":%d,\"cache_dir\":\"",
      id, active, valid, nchecked, last_crc, tried);
  debug_add_escaped(t.w, root, 765);
  t.w.add("\",\"game_id\":\"");
  debug_add_escaped(t.w, game, 127);
  t.w.add("\",\"last_msg\":\"");
  debug_add_escaped(t.w, overlay_loader_last_msg(), 510);
  t.w.add("\",\"backend_msg\":\"");
  debug_add_escaped(t.w, overlay_backend_last_msg(), 255);
  t.w.add("\"");
  if (nchecked > 0) {
    t.w.add(",\"checked\":[");
    for (int i = 0; i < nchecked && i < 8; i++) t.w.add("%s\"0x%08X\"", i ? "," : "", checked[i]);
    t.w.add("]");
  }
  t.w.add(
      ",\"regions\":%d,\"loads\":%d,\"invalidations\":%llu,\"revalidations\":%llu,\"unregistered_funcs\":%llu,"
      "\"dispatch_native\":%llu,\"dispatch_interp_fallback\":%llu,\"stale_blocked\":%llu,"
      "\"last_write_pc\":\"0x%08X\",\"last_write_addr\":\"0x%08X\",\"last_write_size\":%u",
      regions, modules, (unsigned long long)inval, (unsigned long long)reval, (unsigned long long)unreg,
      (unsigned long long)native, (unsigned long long)interp, (unsigned long long)stale, wpc, waddr, wsize);
  int r_valid = 0, r_registered = 0, r_modules = 0;
  uint64_t r_selfmod = 0, r_rehash = 0, r_miss = 0;
  uint32_t r_crc = 0, r_crc2 = 0;
  overlay_loader_get_reload_debug(&r_valid, &r_selfmod, &r_registered, &r_modules, &r_crc, &r_rehash, &r_miss, &r_crc2);
  t.w.add(
      ",\"r0_valid\":%d,\"r0_writes_since_invalid\":%llu,\"r0_fn_lo\":%d,\"r0_fn_hi\":%d,\"r0_crc_live\":"
      "\"0x%08X\",\"reval_attempts\":%llu,\"reval_crc_miss\":%llu,\"last_reval_crc\":\"0x%08X\"",
      r_valid, (unsigned long long)r_selfmod, r_registered, r_modules, r_crc, (unsigned long long)r_rehash,
      (unsigned long long)r_miss, r_crc2);
  t.w.add(
      ",\"gen_fastpath\":%llu,\"range_links\":%d,\"range_index_overflow\":%d,\"lazy_manifests\":%d,"
      "\"lazy_manifest_overflow\":%d,\"candidate_overflow\":%llu,\"pair_aliases\":%llu,"
      "\"segment_alias_interp\":%llu,\"segment_native\":%llu",
      (unsigned long long)overlay_loader_gen_fastpath(), overlay_loader_range_link_count(),
      overlay_loader_range_index_overflow(), overlay_loader_lazy_manifest_count(),
      overlay_loader_lazy_manifest_overflow(), (unsigned long long)overlay_loader_candidate_overflow(),
      (unsigned long long)overlay_loader_pair_aliases(), (unsigned long long)overlay_loader_segment_alias_interp(),
      (unsigned long long)overlay_loader_segment_native());
  uint64_t d[6] = {};
  exception_delivery_diag(&d[0], &d[1], &d[2], &d[3], &d[4], &d[5]);
  t.w.add(
      ",\"irq_need_defer\":%llu,\"irq_need_delivery\":%llu,\"irq_skip_none\":%llu,\"irq_skip_sr\":%llu,"
      "\"irq_skip_cooldown\":%llu,\"irq_skip_nested\":%llu",
      (unsigned long long)d[0], (unsigned long long)d[1], (unsigned long long)d[2], (unsigned long long)d[3],
      (unsigned long long)d[4], (unsigned long long)d[5]);
  uint64_t ci[6] = {};
  overlay_loader_get_ci_skip_diag(&ci[0], &ci[1], &ci[2], &ci[3], &ci[4], &ci[5]);
  t.w.add(
      ",\"ci_skip_unit\":%llu,\"ci_skip_supp\":%llu,\"ci_skip_none\":%llu,\"ci_skip_sr\":%llu,"
      "\"ci_skip_deliv\":%llu,\"ci_enter\":%llu,\"call_unit_depth\":%d",
      (unsigned long long)ci[0], (unsigned long long)ci[1], (unsigned long long)ci[2], (unsigned long long)ci[3],
      (unsigned long long)ci[4], (unsigned long long)ci[5], overlay_loader_call_unit_depth());
  t.w.add(",\"image_warm_loaded\":%d,\"image_warm_pending\":%d", overlay_loader_image_warm_loaded(),
          overlay_loader_image_warm_pending());
  uint64_t st[4] = {}, sm[3] = {};
  psx_overlay_static_get_stats(&st[0], &st[1], &st[2], &st[3]);
  overlay_loader_static_match_stats(&sm[0], &sm[1], &sm[2]);
  t.w.add(
      ",\"static_checks\":%llu,\"static_hits\":%llu,\"static_variant_misses\":%llu,\"static_address_misses\":%llu,"
      "\"static_rehashes\":%llu,\"static_crc_misses\":%llu,\"static_gen_fastpath\":%llu",
      (unsigned long long)st[0], (unsigned long long)st[1], (unsigned long long)st[2], (unsigned long long)st[3],
      (unsigned long long)sm[0], (unsigned long long)sm[1], (unsigned long long)sm[2]);
  // What the switches set, as the loader acts on them.
  OverlayLoaderSettings k{};
  overlay_loader_get_settings(&k);
  uint64_t load_total = 0, load_max = 0, load_last = 0, irq_suppressed = 0;
  overlay_loader_get_load_timing(&load_total, &load_max, &load_last);
  overlay_loader_get_irq_suppress(nullptr, nullptr, &irq_suppressed);
  t.w.add(
      ",\"native_exec\":%d,\"load_freeze\":%d,\"diff_mode\":%d,\"diff_addr\":\"0x%08X\",\"native_block\":%d,"
      "\"native_block_hits\":%llu,\"irq_suppress\":%d,\"irq_ratelimit\":%d,\"irq_suppressed\":%llu,\"irq_budget\":%u,"
      "\"irq_no_cdrom\":%d,\"irq_defer_cdrom\":%d,\"irq_post_pump\":%d,\"perf_diag\":%d,\"image_warm\":%d,"
      "\"unit_defer\":%d,\"unit_irq_defer\":%d,\"backend\":\"%s\",\"load_us_total\":%llu,\"load_us_max\":%llu,"
      "\"load_us_last\":%llu}\n",
      k.native_exec, k.load_freeze, k.diff_mode, k.diff_addr, k.native_block_count,
      (unsigned long long)overlay_loader_native_block_hits(), k.irq_suppress, k.irq_ratelimit,
      (unsigned long long)irq_suppressed, k.irq_budget, k.irq_no_cdrom, k.irq_defer_cdrom, k.irq_post_pump, k.perf_diag,
      k.image_warm, k.unit_defer, k.unit_irq_defer, k.backend ? overlay_backend_name(k.backend) : "",
      (unsigned long long)load_total, (unsigned long long)load_max, (unsigned long long)load_last);
  t.send();
}

// A reply whose one value is a loader dump written into `size` bytes.
static void send_dump(int id, const char *key, int (*dump)(char *, int), int size) {
  DebugReplyText text(size), reply((size_t)size + 128);
  if (!text.ok() || !reply.ok()) return send_error(id, "oom");
  dump(text.w.buf, size);
  reply.w.add("{\"id\":%d,\"ok\":true,\"%s\":%s}\n", id, key, text.w.buf);
  reply.send();
}

// All candidates, those at `pc`, or (with `lazy`) the lazy manifests at `pc`.
void handle_overlay_candidates(int id, const char *line) {
  uint32_t pc = 0;
  if (!json_get_hex(line, "pc", &pc)) return send_dump(id, "candidates", overlay_loader_dump_candidates, 65536);
  constexpr int kSize = 65536;
  DebugReplyText text(kSize), reply((size_t)kSize + 128);
  if (!text.ok() || !reply.ok()) return send_error(id, "oom");
  if (json_int_or(line, "lazy", 0))
    overlay_loader_dump_lazy_at(pc, text.w.buf, kSize);
  else
    overlay_loader_dump_candidates_at(pc, text.w.buf, kSize);
  reply.w.add("{\"id\":%d,\"ok\":true,\"candidates\":%s}\n", id, text.w.buf);
  reply.send();
}
void handle_overlay_shadow_dump(int id, const char *) { send_dump(id, "shadow", overlay_loader_dump_shadow, 262144); }
void handle_overlay_shadow_detail(int id, const char *) {
  send_dump(id, "detail", overlay_loader_dump_shadow_detail, 8192);
}

static void send_switch(int id, const char *key, int value) {
  debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"%s\":%d}\n", id, key, value);
}
void handle_overlay_diff_on(int id, const char *) { send_switch(id, "diff_mode", overlay_loader_set_diff_mode(1)); }
void handle_overlay_diff_off(int id, const char *) { send_switch(id, "diff_mode", overlay_loader_set_diff_mode(0)); }
void handle_overlay_native_on(int id, const char *) {
  send_switch(id, "native_exec", overlay_loader_set_native_exec(1));
}
void handle_overlay_native_off(int id, const char *) {
  send_switch(id, "native_exec", overlay_loader_set_native_exec(0));
}

// Each maximal run of changed RAM pages from the first page on, written to a file named by
// its CRC (a file that cannot be opened is skipped, its region still listed).
void handle_overlay_dump(int id, const char *line) {
  char lo_text[64], dir[512];
  uint32_t first = 152;
  if (json_get_str(line, "lo", lo_text, sizeof lo_text) && lo_text[0])
    first = (uint32_t)(strtoul(lo_text, nullptr, 0) / 4096);
  if (!json_get_str(line, "dir", dir, sizeof dir)) snprintf(dir, sizeof dir, "overlays");
  // A folder of the diagnostics folder, named plainly, as every file a command writes:
  // an existing folder is taken, a link never, and each file is a new entry in it.
  std::string err;
  const int folder = diag_open_subfolder(dir, &err);
  if (folder < 0)
    return send_error(id, ((diag_name_refusal(dir) ? "refused path: " : "cannot make dir: ") + err).c_str());
  DebugReplyText t(65536);
  if (!t.ok()) {
    close(folder);
    return send_error(id, "oom");
  }
  const uint32_t pages = 32 * dirty_ram_get_bitmap_word_count();
  auto changed = [](uint32_t p) { return dirty_ram_get_bitmap_word(p / 32) >> (p % 32) & 1; };
  t.w.add("{\"id\":%d,\"ok\":true,\"regions\":[", id);
  const char *sep = "";
  for (uint32_t p = first; p < pages;) {
    if (!changed(p)) {
      p++;
      continue;
    }
    uint32_t end = p;
    while (end < pages && changed(end)) end++;
    const uint32_t start = p * 4096, size = (end - p) * 4096;
    const uint32_t crc = crc32_compute(g_psx_ram + start, size);
    char name[16];
    snprintf(name, sizeof name, "%08X.bin", crc);
    if (FILE *f = diag_create_in(folder, name, &err)) {
      fwrite(g_psx_ram + start, 1, size, f);
      fclose(f);
    }
    t.w.add("%s{\"addr\":\"0x%08X\",\"size\":%u,\"crc32\":\"0x%08X\",\"file\":\"%s\"}", sep, start, size, crc, name);
    sep = ",";
    p = end;
  }
  close(folder);
  t.w.add("]}\n");
  t.send();
}

// Statistics of the generated overlay variants in [addr_lo, addr_hi), with the entries
// hit most.
void handle_overlay_static_entries(int id, const char *line) {
  uint32_t lo = 0, hi = 0x20000000u;
  json_get_hex(line, "addr_lo", &lo);
  json_get_hex(line, "addr_hi", &hi);
  lo &= 0x1FFFFFFFu;
  if (hi != 0x20000000u) hi &= 0x1FFFFFFFu;
  long limit = json_int_or(line, "limit", 64);
  limit = limit < 0 ? 0 : limit > 1024 ? 1024 : limit;
  struct Top {
    uint32_t addr, variants;
    uint64_t hits;
  };
  std::vector<Top> top;
  top.reserve((size_t)limit);
  uint64_t total_hits = 0, range_hits = 0;
  uint32_t range_entries = 0, range_variants = 0, range_hit_entries = 0;
  const uint32_t count = psx_overlay_static_entry_count();
  for (uint32_t i = 0; i < count; i++) {
    uint32_t addr = 0, variants = 0;
    uint64_t hits = 0;
    if (!psx_overlay_static_entry_stats(i, &addr, &variants, &hits)) break;
    total_hits += hits;
    const uint32_t a = addr & 0x1FFFFFFFu;
    if (a < lo || a >= hi) continue;
    range_entries++;
    range_variants += variants;
    range_hits += hits;
    if (!hits) continue;
    range_hit_entries++;
    size_t at = 0;
    while (at < top.size() && top[at].hits >= hits) at++;
    if (at >= (size_t)limit) continue;
    if (top.size() == (size_t)limit) top.pop_back();
    top.insert(top.begin() + (long)at, Top{addr, variants, hits});
  }
  DebugReplyText t((size_t)limit * 96 + 512);
  if (!t.ok()) return send_error(id, "oom");
  t.w.add("{\"id\":%d,\"ok\":true,\"entries\":%u,\"total_hits\":%llu,\"range_lo\":\"0x%08X\",\"range_hi\":\"0x%08X\","
          "\"range_entries\":%u,\"range_variants\":%u,\"range_hits\":%llu,\"range_hit_entries\":%u,\"top\":[",
          id, count, (unsigned long long)total_hits, lo, hi, range_entries, range_variants,
          (unsigned long long)range_hits, range_hit_entries);
  for (size_t i = 0; i < top.size(); i++)
    t.w.add("%s{\"addr\":\"0x%08X\",\"variants\":%u,\"hits\":%llu}", i ? "," : "", top[i].addr, top[i].variants,
            (unsigned long long)top[i].hits);
  t.w.add("]}");
  t.send();
}

void handle_overlay_native_ring(int id, const char *) {
  static char rbuf[2097152];
  const int len = overlay_loader_dump_native_ring(rbuf, sizeof rbuf);
  DebugReplyText t((size_t)(len > 0 ? len : 0) + 128);
  if (!t.ok()) return debug_server_send_fmt("{\"id\":%d,\"ok\":false,\"error\":\"oom\"}", id);
  t.w.add("{\"id\":%d,\"ok\":true,\"ring\":%s}", id, rbuf);
  t.send();
}

void handle_overlay_irq_suppress_on(int id, const char *) {
  overlay_loader_set_irq_suppress(1, 0);
  send_switch(id, "irq_suppress", 1);
}

void handle_overlay_irq_suppress_off(int id, const char *) {
  uint64_t was = 0;
  overlay_loader_get_irq_suppress(nullptr, nullptr, &was);
  overlay_loader_set_irq_suppress(0, 0);
  debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"irq_suppress\":0,\"was_suppressed\":%llu}\n", id,
                        (unsigned long long)was);
}

void handle_overlay_irq_ratelimit(int id, const char *line) {
  long n = json_int_or(line, "n", 1);
  if (n < 2) n = 1;
  if (n > INT_MAX) n = INT_MAX;
  overlay_loader_set_irq_suppress(1, (int)n);
  debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"irq_suppress\":1,\"ratelimit\":%ld}\n", id, n);
}

void handle_overlay_native_event_granularity(int id, const char *line) {
  char mode[64];
  if (!json_get_str(line, "mode", mode, sizeof mode)) return send_error(id, "missing mode (conservative|normal)");
  timing_set_event_step_conservative(strcmp(mode, "conservative") == 0);
  debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"event_granularity\":\"%s\"}\n", id,
                        g_event_step_conservative ? "conservative" : "normal");
}

void handle_overlay_native_block(int id, const char *line) {
  uint32_t addr = 0;
  if (json_int_or(line, "clear", 0)) overlay_loader_native_block_clear();
  if (json_get_hex(line, "addr", &addr)) overlay_loader_native_block_add(addr);
  uint32_t list[64];
  const int count = overlay_loader_native_block_list(list, 64);
  DebugReplyText t(1024);
  t.w.add("{\"id\":%d,\"ok\":true,\"count\":%d,\"hits\":%llu,\"blocked\":[", id, count,
          (unsigned long long)overlay_loader_native_block_hits());
  for (int i = 0; i < count && i < 64; i++) t.w.add("%s\"0x%08X\"", i ? "," : "", list[i]);
  t.w.add("]}\n");
  t.send();
}

void handle_overlay_cps_probe(int id, const char *line) {
  uint32_t addr = 0;
  if (json_get_hex(line, "addr", &addr)) overlay_loader_cps_probe_set(addr);
  uint32_t pc = 0, chosen = 0;
  uint64_t count = 0;
  int ci = 0, nranges = 0, matched = 0, outcome = 0, in_range = 0;
  overlay_loader_cps_probe_get(&pc, &count, &chosen, &ci, &nranges, &matched, &outcome, &in_range);
  debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"probe_pc\":\"0x%08X\",\"count\":%llu,\"chosen_addr\":\"0x%08X\","
                        "\"ci\":%d,\"chosen_nranges\":%d,\"cands_in_range\":%d,\"crc_matched\":%d,\"outcome\":%d}\n",
                        id, pc, (unsigned long long)count, chosen, ci, nranges, in_range, matched, outcome);
}

void handle_overlay_fp_dump(int id, const char *line) {
  char path[512];
  if (!json_get_str(line, "path", path, sizeof path)) snprintf(path, sizeof path, "overlay_fp.json");
  if (const char *why = diag_name_refusal(path)) return send_error(id, (std::string("refused path: ") + why).c_str());
  // A new file: one that is there already (or a link) is not written, like any file the
  // log cannot be written to.
  std::string err;
  FILE *f = diag_create(path, &err);
  int entries = f ? overlay_loader_write_fp_file(f) : -1;
  if (f && fclose(f) != 0) entries = -1;
  DebugReplyText t(1200);
  t.w.add("{\"id\":%d,\"ok\":true,\"file\":\"", id);
  debug_add_escaped(t.w, path, 1000);
  t.w.add("\",\"entries\":%d}\n", entries);
  t.send();
}
