// The cycle watch, PC probe, function-trace filter and dispatch commands: arming and
// reading the cycle watch and the PC probe table, the function-trace filter, the
// dispatcher's miss counters and the segment-miss ledger. The function entry and exit
// stores, the card-manager trace and the dispatched-address log are not kept in this
// build: those commands keep their request form and answer empty.
#include <algorithm>
#include <cstdlib>

#include "runtime/core/dispatch.h"
#include "runtime/core/segment_ledger.h"
#include "runtime/debug/debug_recorders.h"
#include "runtime/debug/device_commands.h"
#include "runtime/debug/pc_probe.h"
#include "runtime/debug/reply_text.h"

// Only reported by the statistics command, as the capacity of both stores; no memory of this size
// is reserved here.
static constexpr uint32_t kFnStoreCapacity = 262144;
// The filter's range and its on/off flag, shared by the filter, disable and statistics commands
// and by the text form. The range starts as the whole 32-bit space, and switching the filter off
// leaves it in place.
static uint32_t s_fn_filter_lo = 0, s_fn_filter_hi = 0xFFFFFFFFu;
static int s_fn_filter_active = 0;

// Arms the watch on one address, or on a region when an end is given. Only pc is required; end
// starts at 0, and a nonzero physical end is what the reply calls a region.
void handle_cyc_watch(int id, const char *line) {
  uint32_t pc = 0, end = 0;
  if (!json_get_hex(line, "pc", &pc)) return send_error(id, "cyc_watch requires pc");
  json_get_hex(line, "end", &end);
  // At least one hit is always asked for and never more than the recorder's limit, so n=0 arms the
  // watch for a single hit.
  const long n = std::clamp(json_int_or(line, "n", 16), 1L, (long)kCycleWatchHits);
  debug_cycle_watch_arm(pc, end, (uint32_t)n);
  CycleWatchSetting s;
  // The setting is read back after arming, so the reply shows what the recorder holds, including
  // the physical addresses, and not just the request's values.
  debug_cycle_watch_setting(&s);
  debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"anchor\":\"0x%08X\",\"anchor_phys\":\"0x%08X\",\"end\":\"0x%08X\","
                        "\"end_phys\":\"0x%08X\",\"region\":%d,\"max_hits\":%u}",
                        id, s.anchor, s.anchor_phys, s.end, s.end_phys, s.end_phys != 0, s.limit);
}

void handle_cyc_watch_dump(int id, const char *) {
  CycleWatchSetting s;
  debug_cycle_watch_setting(&s);
  // Read once, so that the buffer size, the reported count and the loop bound all agree.
  const uint32_t hits = debug_cycle_watch_hit_count();
  DebugReplyText t((size_t)hits * 96 + 512);
  if (!t.ok()) return send_error(id, "oom");
  t.w.add("{\"id\":%d,\"ok\":true,\"anchor\":\"0x%08X\",\"anchor_phys\":\"0x%08X\",\"end\":\"0x%08X\","
          "\"end_phys\":\"0x%08X\",\"region\":%d,\"armed\":%d,\"max_hits\":%u,\"hits\":%u,\"entries\":[",
          id, s.anchor, s.anchor_phys, s.end, s.end_phys, s.end_phys != 0, debug_cycle_watch_armed(), s.limit, hits);
  for (uint32_t i = 0; i < hits; i++) {
    const CycleWatchHit *h = debug_cycle_watch_hit(i);
    t.w.add("%s{\"hit_index\":%u,\"pc\":\"0x%08X\",\"cycles\":%llu}", i ? "," : "", h->index, h->phys,
            (unsigned long long)h->cycles);
  }
  t.w.add("]}");
  t.send();
}

void handle_cyc_watch_clear(int id, const char *) {
  debug_cycle_watch_clear();
  send_ok(id);
}

// Builds the probe table in a fixed order: reset with the new sample limit, add the preset, add
// the listed addresses, then arm. A preset and a list can be combined. Because the reset comes
// first, a request that then fails to arm has already reset the table.
void handle_pc_probe_arm(int id, const char *line) {
  // The limit is held to 1 to 64: 0 becomes 1 and 100 becomes 64, and leaving it out gives 32.
  pc_probe_reset((uint32_t)std::clamp(json_int_or(line, "n", 32), 1L, 64L));
  long preset = 0;
  const bool given = json_get_int(line, "qovn_intro", &preset);
  // A preset of 0 adds nothing, the same as leaving it out.
  if (given && preset != 0) pc_probe_add_set((int)preset);
  char pcs[512];
  if (json_get_str(line, "pcs", pcs, sizeof pcs)) pc_probe_parse_list(pcs);
  if (!pc_probe_arm()) return send_error(id, "pc_probe_arm needs pcs=... and/or qovn_intro=1..5");
  debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"armed\":1,\"n_pcs\":%d,\"sample_max\":%u,\"qovn_intro\":%ld}", id,
                        pc_probe_count(), pc_probe_sample_max(), given ? preset : 0L);
}

// Reports per address: each slot has its hit counters and the values seen last. Individual samples
// are not listed, so samples_n and the samples array are constants.
void handle_pc_probe_dump(int id, const char *) {
  DebugReplyText t(kPcProbeSlots * 400 + 256);
  t.w.add("{\"id\":%d,\"ok\":true,\"armed\":%d,\"n_pcs\":%d,\"sample_max\":%u,\"samples_n\":0,\"slots\":[", id,
          pc_probe_armed(), pc_probe_count(), pc_probe_sample_max());
  for (int i = 0; i < pc_probe_count(); i++) {
    const PcProbeSlot *s = pc_probe_slot(i);
    t.w.add("%s{\"pc\":\"0x%08X\",\"count\":%llu,\"t0_zero\":%u,\"t0_nonzero\":%u,\"last_t0\":\"0x%08X\","
            "\"last_fp\":\"0x%08X\",\"last_v0\":\"0x%08X\",\"last_mode\":\"0x%08X\",\"last_depth\":\"0x%08X\","
            "\"last_ot_base\":\"0x%08X\",\"last_ot_index\":\"0x%08X\",\"last_frame\":%u}",
            i ? "," : "", s->pc, (unsigned long long)s->count, s->t0_zero, s->t0_nonzero, s->last_t0, s->last_fp,
            s->last_v0, s->last_mode, s->last_depth, s->last_ot_base, s->last_ot_index, s->last_frame);
  }
  t.w.add("],\"samples\":[]}");
  t.send();
}

void handle_pc_probe_clear(int id, const char *) {
  // Passing the current limit back in lets a clear keep the sample limit chosen when the probe was
  // armed.
  pc_probe_reset(pc_probe_sample_max());
  send_ok(id);
}

// Neither bound is required: the parser gets the stored range to write into, and the filter is
// switched on whatever the request held.
void handle_fn_filter(int id, const char *line) {
  json_get_hex(line, "lo", &s_fn_filter_lo);
  json_get_hex(line, "hi", &s_fn_filter_hi);
  s_fn_filter_active = 1;
  debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"lo\":\"0x%08X\",\"hi\":\"0x%08X\",\"active\":1}\n", id,
                        s_fn_filter_lo, s_fn_filter_hi);
}

// Sets the filter from text such as "0x80010000-0x80020000" and returns 1. Otherwise it returns 0
// and leaves the old filter untouched, because the range is stored only after every check has
// passed.
int handle_fn_filter_from_text(const char *text) {
  if (!text) return 0;
  char *end = nullptr;
  // Base 0 lets the prefix decide: 0x means hexadecimal, a leading 0 octal, anything else decimal.
  const unsigned long long lo = std::strtoull(text, &end, 0);
  // No progress means the text does not begin with a number.
  if (end == text) return 0;
  const char *p = end;
  while (*p == ' ' || *p == '\t') p++;
  // One separator is required, with optional blanks on either side: "0x100 , 0x200" passes, while
  // "0x100 0x200" does not.
  if (*p != ',' && *p != '-' && *p != ':' && *p != ';') return 0;
  p++;
  while (*p == ' ' || *p == '\t') p++;
  const unsigned long long hi = std::strtoull(p, &end, 0);
  // Since hi must fit in 32 bits and lo must be below it, neither cast below can cut off bits. An
  // equal pair such as 0x100-0x100 is refused, and so is a number too large for strtoull, which
  // comes back as the largest 64-bit value.
  if (end == p || hi <= lo || hi > 0xFFFFFFFFull) return 0;
  s_fn_filter_lo = (uint32_t)lo;
  s_fn_filter_hi = (uint32_t)hi;
  s_fn_filter_active = 1;
  return 1;
}

void handle_fn_disable(int id, const char *) {
  // Only the flag changes, so the statistics command goes on showing the last range.
  s_fn_filter_active = 0;
  debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"active\":0}\n", id);
}

void handle_fn_clear(int id, const char *) { send_ok(id); }

// The range and the active flag are live values; the counters are constants.
void handle_fn_stats(int id, const char *) {
  debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"entry_total\":0,\"exit_total\":0,\"stack_top\":0,"
                        "\"unmatched_returns\":0,\"stack_overflows\":0,\"tail_calls\":0,\"entry_capacity\":%u,"
                        "\"exit_capacity\":%u,\"filter_lo\":\"0x%08X\",\"filter_hi\":\"0x%08X\",\"active\":%d,"
                        "\"direct_seen\":0,\"direct_no_cpu\":0,\"direct_filtered\":0}\n",
                        id, kFnStoreCapacity, kFnStoreCapacity, s_fn_filter_lo, s_fn_filter_hi, s_fn_filter_active);
}

void handle_fn_entry_dump(int id, const char *line) {
  // seq_lo is echoed back with negative values raised to 0, so -5 is answered as 0.
  debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"total\":0,\"oldest\":0,\"seq_lo\":%ld,\"seq_hi\":0,\"entries\":[],"
                        "\"emitted\":0}",
                        id, std::max(json_int_or(line, "seq_lo", 0), 0L));
}
void handle_fn_exit_dump(int id, const char *line) { handle_fn_entry_dump(id, line); }

void handle_fn_entry_tail(int id, const char *) {
  debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"total\":0,\"entries\":[],\"emitted\":0}", id);
}

void handle_card_mgr_trace(int id, const char *) {
  debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"total\":0,\"oldest\":0,\"entries\":[]}", id);
}
void handle_card_mgr_clear(int id, const char *) { send_ok(id); }

// Echoes the parsed address and always answers that it was not found. Text that holds no number
// parses as address 0.
void handle_dispatch_check(int id, const char *line) {
  char text[64] = "";
  json_get_str(line, "addr", text, sizeof text);
  const uint32_t addr = (uint32_t)std::strtoul(text, nullptr, 0);
  debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"addr\":\"0x%08X\",\"found\":false,\"total\":0}\n", id, addr);
}

void handle_dispatch_tail(int id, const char *) {
  debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"total\":0,\"count\":0,\"addrs\":[]}\n", id);
}

// Reports two separate tallies side by side: the dispatcher's unknown addresses, whose total is a
// running sequence number, and the segment misses, which have their own total and unique count.
void handle_dispatch_stats(int id, const char *) {
  debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"static_hits\":%llu,\"miss_total\":%llu,\"miss_unique\":%u,"
                        "\"segment_miss_total\":%llu,\"segment_miss_unique\":%u}",
                        id, (unsigned long long)psx_dispatch_counts().static_hits,
                        (unsigned long long)debug_crash_trace_unknown_seq_get(), debug_unknown_unique_count(),
                        (unsigned long long)psx_segment_miss_total(), psx_segment_miss_unique());
}

// Works in two modes. Without a positive tail it lists up to 200 summary rows with their counts;
// with one it lists the latest single misses, oldest first.
void handle_segment_misses(int id, const char *line) {
  const long tail = json_int_or(line, "tail", 0);
  constexpr size_t kSize = 524288;
  DebugReplyText t(kSize);
  if (!t.ok()) return send_error(id, "oom");
  const uint64_t total = psx_segment_miss_total();
  t.w.add("{\"id\":%d,\"ok\":true,\"total\":%llu,\"unique\":%u,", id, (unsigned long long)total,
          psx_segment_miss_unique());
  if (tail <= 0) {
    // The four arrays and the limit passed to the summary call must keep the same size, since that
    // limit is all that tells the call how much room it has.
    uint32_t pcs[200], homes[200], kinds[200];
    uint64_t counts[200];
    const uint32_t n = psx_segment_miss_summary(pcs, homes, counts, kinds, 200);
    t.w.add("\"summary\":[");
    // The length is tested before each row, so the list ends early once fewer than about 112 bytes
    // of the buffer remain.
    for (uint32_t i = 0; i < n && t.len() < 524176; i++)
      t.w.add("%s{\"pc\":\"0x%08X\",\"home\":\"0x%08X\",\"count\":%llu,\"kind\":\"%s\"}", i ? "," : "", pcs[i],
              homes[i], (unsigned long long)counts[i], psx_segment_miss_kind_name(kinds[i]));
  } else {
    // At most 4096 records are taken. With total 10000 and tail 5000, n is 4096 and the sequences
    // run from 5904 to 9999.
    const uint64_t n = std::min<uint64_t>(std::min<uint64_t>((uint64_t)tail, total), 4096);
    t.w.add("\"tail\":%llu,\"entries\":[", (unsigned long long)n);
    // "tail" has already been written as n, so if the text nears the end of the buffer the array
    // can hold fewer entries than that number.
    for (uint64_t seq = total - n; seq < total && t.len() < 524128; seq++) {
      SegmentMissRecord r;
      psx_segment_miss_get(&r, seq);
      t.w.add("%s{\"seq\":%llu,\"pc\":\"0x%08X\",\"home\":\"0x%08X\",\"ra\":\"0x%08X\",\"sp\":\"0x%08X\",\"frame\":%u,"
              "\"kind\":\"%s\"}",
              seq + n == total ? "" : ",", (unsigned long long)r.seq, r.pc, r.home, r.ra, r.sp, r.frame,
              psx_segment_miss_kind_name(r.kind));
    }
  }
  t.w.add("]}\n");
  t.send();
}
