// The guest call trace, BIOS and TTY commands: arming and reading the function-entry
// trace, the jumps to addresses no code covers, the BIOS calls, what the guest printed on
// the BIOS console, the active BIOS image and the BIOS calls served by high-level
// emulation.
#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "runtime/core/bios_hle.h"
#include "runtime/core/bios_registry.h"
#include "runtime/core/memory.h"
#include "runtime/debug/debug_recorders.h"
#include "runtime/debug/device_commands.h"
#include "runtime/debug/fntrace.h"
#include "runtime/debug/reply_text.h"

// Needs a hexadecimal "target" and answers an error, arming nothing, without one. A target of 0
// still goes to fntrace_arm but gets a bare ok; for others "armed" is read after the call, so it
// reports the resulting count.
void handle_fntrace_arm(int id, const char *line) {
  uint32_t target = 0;
  if (!json_get_hex(line, "target", &target)) return send_error(id, "missing target");
  fntrace_arm((int)target);
  if (target == 0) return send_ok(id);
  debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"target\":\"0x%08X\",\"armed\":%u}", id, target, fntrace_arm_count());
}

void handle_fntrace_arm_clear(int id, const char *) {
  fntrace_arm_clear();
  send_ok(id);
}

void handle_fntrace_armed(int id, const char *) {
  // Sixteen bytes per slot cover an entry's 13 characters (comma, quotes and 0x with eight
  // digits); the 64 cover the head and the closing brackets.
  DebugReplyText t(64 + kFnTraceMaxArmed * 16);
  if (!t.ok()) return send_error(id, "oom");
  const uint32_t n = fntrace_arm_count();
  t.w.add("{\"id\":%d,\"ok\":true,\"count\":%u,\"targets\":[", id, n);
  for (uint32_t i = 0; i < n; i++) t.w.add("%s\"0x%08X\"", i ? "," : "", fntrace_arm_get(i));
  t.w.add("]}");
  t.send();
}

void handle_fntrace_clear(int id, const char *) {
  fntrace_clear();
  send_ok(id);
}

// A C integer literal given as a string or a bare number: 1 with its value.
static int get_u64(const char *line, const char *key, uint64_t *out) {
  long v = 0;
  // An absent key leaves *out as the caller set it. A negative number is stored as 0 but still
  // counts as given.
  if (!json_get_int(line, key, &v)) return 0;
  *out = v < 0 ? 0 : (uint64_t)v;
  return 1;
}

// Works in two modes: with seq_lo or seq_hi it walks that range oldest first, otherwise it walks
// back from the newest record. The target filter is half open, so target_hi itself is excluded.
void handle_fntrace_dump(int id, const char *line) {
  uint32_t target_lo = 0, target_hi = 0xFFFFFFFFu;
  json_get_hex(line, "target_lo", &target_lo);
  json_get_hex(line, "target_hi", &target_hi);
  const long count = std::clamp(json_int_or(line, "count", 256), 1L, (long)kFnLogSize);
  uint64_t seq_lo = 0, seq_hi = 0;
  // The single | is deliberate: || would skip reading seq_hi whenever seq_lo was present.
  const bool range = get_u64(line, "seq_lo", &seq_lo) | get_u64(line, "seq_hi", &seq_hi);
  const uint64_t total = fntrace_total();
  const uint64_t available = std::min<uint64_t>(total, kFnLogSize);
  // kStop lies 256 bytes below the buffer's end. The loops test it before each entry, so one last
  // entry (under 200 characters) and the closing text still fit.
  constexpr size_t kSize = 4u << 20, kStop = 4194048;
  DebugReplyText t(kSize);
  if (!t.ok()) return send_error(id, "oom");
  // Both stay 0 in newest-first mode, and the reply then shows 0 for seq_lo and seq_hi.
  uint64_t lo = 0, hi = 0;
  if (range) {
    // seq_hi is exclusive; 0, absent or past the end means total. The start is raised to the
    // oldest kept record, then capped at hi: with total 1000 and 100 kept, seq_lo 50 becomes 900,
    // and with seq_hi 500 both end at 500, an empty range.
    hi = seq_hi >= 1 && seq_hi <= total ? seq_hi : total;
    lo = std::min(std::max(total - available, seq_lo), hi);
  }
  t.w.add("{\"id\":%d,\"ok\":true,\"total\":%llu,\"available\":%llu,\"seq_lo\":%llu,\"seq_hi\":%llu,"
          "\"target_lo\":\"0x%08X\",\"target_hi\":\"0x%08X\",\"armed\":%u,\"entries\":[",
          id, (unsigned long long)total, (unsigned long long)available, (unsigned long long)lo,
          (unsigned long long)hi, target_lo, target_hi, fntrace_arm_count());
  long emitted = 0;
  auto visit = [&](uint64_t seq) {
    FnLogRecord r;
    // Skipped records do not raise emitted, so "count" limits the matches listed, not the records
    // searched.
    if (!fntrace_get(seq, &r) || r.target < target_lo || r.target >= target_hi) return;
    t.w.add("%s{\"seq\":%llu,\"target\":\"0x%08X\",\"ra\":\"0x%08X\",\"a0\":\"0x%08X\",\"a1\":\"0x%08X\","
            "\"a2\":\"0x%08X\",\"a3\":\"0x%08X\",\"s3\":\"0x%08X\",\"sp\":\"0x%08X\",\"frame\":%u}",
            emitted ? "," : "", (unsigned long long)seq, r.target, r.ra, r.a0, r.a1, r.a2, r.a3, r.s3, r.sp, r.frame);
    emitted++;
  };
  if (range) {
    for (uint64_t seq = lo; seq < hi && emitted < count && t.len() <= kStop; seq++) visit(seq);
  } else {
    // The test sees seq before the decrement and the body after it: with total 5 and 3 available
    // it visits 4, 3 and 2. With total 0 it stops at once, before the wrapped value could be used.
    for (uint64_t seq = total; seq-- > total - available && emitted < count && t.len() <= kStop;) visit(seq);
  }
  t.w.add("],\"emitted\":%ld}", emitted);
  t.send();
}

// A positive "tail" lists the latest dispatches oldest first; otherwise the reply sums them up by
// physical address.
void handle_unknown_dispatch_log(int id, const char *line) {
  const long tail = json_int_or(line, "tail", 0);
  const uint64_t total = debug_crash_trace_unknown_seq_get();
  constexpr size_t kSize = 2u << 20;
  DebugReplyText t(kSize);
  if (!t.ok()) return send_error(id, "oom");
  if (tail > 0) {
    const uint64_t n = std::min<uint64_t>(std::min<uint64_t>((uint64_t)tail, kUnknownRingSize), total);
    t.w.add("{\"id\":%d,\"ok\":true,\"total\":%llu,\"unique\":%u,\"tail\":%llu,\"entries\":[", id,
            (unsigned long long)total, debug_unknown_unique_count(), (unsigned long long)n);
    // The head with its "tail" figure is already written, so if the size limit ends this loop
    // early, fewer entries follow than it announces.
    for (uint64_t seq = total - n; seq < total && t.len() <= 2096896; seq++) {
      UnknownDispatch r;
      debug_crash_trace_unknown_get(&r, seq);
      t.w.add("%s{\"seq\":%llu,\"addr\":\"0x%08X\",\"phys\":\"0x%08X\",\"ra\":\"0x%08X\",\"a0\":\"0x%08X\","
              "\"a1\":\"0x%08X\",\"frame\":%u}",
              seq + n == total ? "" : ",", (unsigned long long)r.seq, r.address, r.phys, r.ra, r.a0, r.a1, r.frame);
    }
  } else {
    // The arrays' length must match the 200 passed to debug_unknown_summary. "unique" is counted
    // separately and may exceed the number of rows listed.
    uint32_t phys[200];
    uint64_t counts[200];
    const uint32_t unique = debug_unknown_unique_count();
    const uint32_t n = debug_unknown_summary(200, phys, counts);
    t.w.add("{\"id\":%d,\"ok\":true,\"total\":%llu,\"unique\":%u,\"summary\":[", id, (unsigned long long)total, unique);
    for (uint32_t i = 0; i < n; i++)
      t.w.add("%s{\"phys\":\"0x%08X\",\"count\":%llu}", i ? "," : "", phys[i], (unsigned long long)counts[i]);
  }
  t.w.add("]}");
  t.send();
}

// A positive "tail" lists single calls, otherwise the reply gives a count per function. Both modes
// share the same filter, while "total" and "unique" stay unfiltered.
void handle_bioscall_dump(int id, const char *line) {
  const long tail = json_int_or(line, "tail", 0), index = json_int_or(line, "index", -1);
  long table_value = 0;
  // The table filter goes by the key's presence, so table 0 can be asked for; for index, any
  // negative number means no filter.
  const bool table_given = json_get_int(line, "table", &table_value);
  auto passes = [&](uint32_t table, uint32_t idx) {
    return (index < 0 || idx == (uint32_t)index) && (!table_given || table == (uint32_t)table_value);
  };
  const uint64_t total = debug_bioscall_total();
  DebugReplyText t(2u << 20);
  if (!t.ok()) return send_error(id, "oom");
  int emitted = 0;
  if (tail > 0) {
    // The window is cut before filtering: tail 100 with index 5 shows only the matches among the
    // last 100 calls, perhaps none.
    const uint64_t n = std::min<uint64_t>(std::min<uint64_t>((uint64_t)tail, kBiosCallRingSize), total);
    t.w.add("{\"id\":%d,\"ok\":true,\"total\":%llu,\"tail\":%llu,\"entries\":[", id, (unsigned long long)total,
            (unsigned long long)n);
    // An entry here can take nearly 250 characters, so this loop keeps 512 bytes free where the
    // shorter count rows below keep 256.
    for (uint64_t seq = total - n; seq < total && t.len() <= 2096640; seq++) {
      BiosCallRecord r;
      if (!debug_bioscall_get(seq, &r) || !passes(r.table, r.index)) continue;
      t.w.add("%s{\"seq\":%llu,\"table\":\"0x%08X\",\"index\":%u,\"func\":\"0x%08X\",\"a0\":\"0x%08X\","
              "\"a1\":\"0x%08X\",\"a2\":\"0x%08X\",\"a3\":\"0x%08X\",\"ra\":\"0x%08X\",\"current_func\":\"0x%08X\","
              "\"in_exc\":%u,\"frame\":%u}",
              emitted++ ? "," : "", (unsigned long long)r.seq, r.table, r.index, r.function, r.a0, r.a1, r.a2, r.a3,
              r.ra, r.current_func, r.in_exception, r.frame);
    }
  } else {
    t.w.add("{\"id\":%d,\"ok\":true,\"total\":%llu,\"unique\":%u,\"counts\":[", id, (unsigned long long)total,
            debug_bioscall_unique_count());
    for (uint32_t i = 0; i < kBiosCallUniqueSlots && t.len() <= 2096896; i++) {
      uint32_t table = 0, idx = 0;
      uint64_t count = 0;
      if (!debug_bioscall_slot(i, &table, &idx, &count) || !passes(table, idx)) continue;
      t.w.add("%s{\"table\":\"0x%08X\",\"index\":%u,\"count\":%llu}", emitted++ ? "," : "", table, idx,
              (unsigned long long)count);
    }
  }
  t.w.add("]}");
  t.send();
}

void handle_guest_tty_dump(int id, const char *line) {
  const long tail = std::clamp(json_int_or(line, "tail", 4096), 0L, 65536L);
  // Static keeps 64 KiB off the stack; each request overwrites it, so two calls must not overlap.
  static char ring[65536];
  uint64_t total = 0;
  const size_t held = psx_guest_tty_snapshot(ring, sizeof ring, &total);
  const size_t n = std::min<size_t>((size_t)tail, held);
  // Each byte becomes two hexadecimal digits; the 160 hold the rest of the reply.
  DebugReplyText t(2 * n + 160);
  if (!t.ok()) return send_error(id, "oom");
  t.w.add("{\"id\":%d,\"ok\":true,\"total\":%llu,\"tail\":%zu,\"hex\":\"", id, (unsigned long long)total, n);
  // Takes the end of the snapshot: with 10 bytes held and a tail of 4, bytes 6 to 9. Hexadecimal
  // keeps quotes and control characters in the guest's output from breaking the JSON.
  t.w.add_hex_bytes((const uint8_t *)ring + held - n, n);
  t.w.add("\"}");
  t.send();
}

// Sets the active image's recorded word sum beside the checksum of the BIOS in memory; "match" is
// 1 when they agree. Null strings are sent as empty ones, since %s needs a valid pointer.
void handle_bios_info(int id, const char *) {
  const PsxBiosImage &b = psx_bios_active_image();
  const uint32_t loaded = memory_get_bios_checksum();
  debug_server_send_fmt(
      "{\"id\":%d,\"ok\":true,\"image_id\":\"%s\",\"sha256\":\"%s\",\"crc32\":\"%08X\",\"size\":%u,\"bundled\":%u,"
      "\"kbless_ram_lo\":\"0x%X\",\"kbless_ram_hi\":\"0x%X\",\"kbless_rom_off\":\"0x%X\",\"shell_entry_phys\":\"0x%X\","
      "\"deliver_event_ret\":\"0x%X\",\"image_wordsum\":\"%08X\",\"loaded_wordsum\":\"%08X\",\"match\":%d}",
      id, b.image_id ? b.image_id : "", b.sha256 ? b.sha256 : "", b.crc32, b.size, b.bundled, b.kbless_ram_lo,
      b.kbless_ram_hi, b.kbless_rom_off, b.shell_entry_phys, b.deliver_event_ret, b.image_wordsum, loaded,
      b.image_wordsum == loaded ? 1 : 0);
}

// Without a positive "tail" it reports only the backend, the boot switches and the total, so
// "since", "fn" and "route" have no effect then.
void handle_hle_dump(int id, const char *line) {
  const long tail = json_int_or(line, "tail", 0), fn = json_int_or(line, "fn", -1), route = json_int_or(line, "route", -1);
  const uint64_t total = bios_hle_ring_seq();
  if (tail <= 0)
    return (void)debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"backend\":\"%s\",\"boot_skip\":%d,"
                                       "\"boot_turbo_active\":%d,\"total\":%llu}",
                                       id, psx_bios_hle_backend_name(), psx_bios_hle_boot_skip_enabled(),
                                       psx_bios_hle_boot_turbo_active(), (unsigned long long)total);
  const uint64_t n = std::min<uint64_t>(std::min<uint64_t>((uint64_t)tail, PSX_HLE_RING_SIZE), total);
  uint64_t start = total - n;
  long since = -1;
  // "since" replaces the start that tail gave, though tail must still be positive: with total 500,
  // tail 10 and since 450, the walk starts at 450 if that record is still kept. A value at or past
  // total gives an empty list.
  if (json_get_int(line, "since", &since) && since >= 0)
    start = std::max<uint64_t>((uint64_t)since, total > PSX_HLE_RING_SIZE ? total - PSX_HLE_RING_SIZE : 0);
  constexpr size_t kSize = 8u << 20, kStop = 8388096;
  DebugReplyText t(kSize);
  if (!t.ok()) return send_error(id, "oom");
  t.w.add("{\"id\":%d,\"ok\":true,\"total\":%llu,\"start\":%llu,\"entries\":[", id, (unsigned long long)total,
          (unsigned long long)start);
  int emitted = 0, truncated = 0;
  for (uint64_t seq = start; seq < total; seq++) {
    // Entries here can exceed 300 characters, hence the 512 bytes of reserve. The flag tells the
    // client that the list was cut, and it can go on with "since" set one past the last seq
    // received.
    if (t.len() > kStop) {
      truncated = 1;
      break;
    }
    const PsxHleRecord *r = bios_hle_ring_entry(seq);
    if (!r || (fn >= 0 && r->function != (uint32_t)fn) || (route >= 0 && r->how != route)) continue;
    t.w.add("%s{\"seq\":%llu,\"cycle\":%llu,\"cycle_last\":%llu,\"vec\":\"0x%X\",\"fn\":\"0x%02X\",\"a0\":\"0x%08X\","
            "\"a1\":\"0x%08X\",\"a2\":\"0x%08X\",\"a3\":\"0x%08X\",\"ra\":\"0x%08X\",\"v0\":\"0x%08X\",\"repeat\":%u,"
            "\"tcb\":\"0x%08X\",\"exc\":%u,\"route\":%u}",
            emitted++ ? "," : "", (unsigned long long)r->seq, (unsigned long long)r->first_cycle,
            (unsigned long long)r->last_cycle, r->vector, r->function, r->a0, r->a1, r->a2, r->a3, r->ra, r->result,
            r->repeats, r->tcb, r->in_handler, r->how);
  }
  t.w.add("],\"truncated\":%d}", truncated);
  t.send();
}
