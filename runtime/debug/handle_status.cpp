// Status commands of the services around the emulation: the mod runtime's named
// counters, the resident disc-file packs and their read events, the online-play session
// and the kernel-blessing check. They only read. The packs' reports are written by their
// owner into a buffer grown until the text fits, up to a fixed limit.
#include "runtime/debug/handle_status.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <initializer_list>
#include <memory>

#include "runtime/core/dirty_ram_tracking.h"
#include "runtime/core/kernel_bless.h"
#include "runtime/debug/debug_command.h"
#include "runtime/debug/reply_text.h"
#include "runtime/disc/resident_pack.h"
#include "runtime/mods/mod_runtime.h"
#include "runtime/state/netplay.h"
#include "runtime/support/diag_stamp.h"

void handle_mod_counters(int id, const char *) {
  constexpr int kMax = 128;
  const char *names[kMax];
  uint64_t values[kMax], frames[kMax], overflow = 0;
  const int n = psx_mod_counters_snapshot(names, values, frames, kMax, &overflow);
  const int kept = n < kMax ? n : kMax;
  DebugReplyText t((size_t)kept * 160 + 256);
  if (!t.ok()) return send_error(id, "alloc failed");
  t.w.add("{\"id\":%d,\"ok\":true,\"frame\":%u,\"counters\":[", id, diag_frame());
  for (int i = 0; i < kept; i++) {
    // A name keeps neither control characters nor the characters JSON would escape.
    char name[95];
    size_t k = 0;
    for (const char *p = names[i] ? names[i] : ""; *p && k < 94; p++)
      if ((unsigned char)*p >= 0x20 && *p != '"' && *p != '\\') name[k++] = *p;
    name[k] = 0;
    t.w.add("%s{\"name\":\"%s\",\"count\":%llu,\"last_frame\":%llu}", i ? "," : "", name,
            (unsigned long long)values[i], (unsigned long long)frames[i]);
  }
  t.w.add("],\"overflow\":%llu}", (unsigned long long)overflow);
  t.send();
}

// Lets `write` fill buffers of the given sizes in turn until one holds its text; null
// when none did (or memory ran out).
template <class Write>
static std::unique_ptr<char, decltype(&std::free)> grow_report(std::initializer_list<int> sizes, Write write) {
  for (const int size : sizes) {
    std::unique_ptr<char, decltype(&std::free)> buf((char *)std::malloc((size_t)size), &std::free);
    if (!buf) break;
    if (write(buf.get(), size)) return buf;
  }
  return {nullptr, &std::free};
}

void handle_resident_status(int id, const char *) {
  const auto text = grow_report({4 << 10, 16 << 10, 64 << 10, 256 << 10, 1 << 20, 4 << 20},
                                [](char *b, int size) { return psx_resident_status_json(b, size); });
  if (!text) return send_error(id, "resident status too large");
  DebugReplyText t(std::strlen(text.get()) + 64);
  if (!t.ok()) return send_error(id, "alloc failed");
  t.w.add("{\"id\":%d,\"ok\":true,\"packs\":", id);
  t.w.add_text(text.get(), std::strlen(text.get()));
  t.w.add("}");
  t.send();
}

void handle_resident_events(int id, const char *line) {
  long lo = json_int_or(line, "frame_lo", 0), hi = json_int_or(line, "frame_hi", -1), count = 4096;
  if (json_get_int(line, "count", &count) && count <= 0) return send_error(id, "count must be positive");
  if (lo < 0) lo = 0;
  const uint64_t last = hi < 0 ? UINT64_MAX : (uint64_t)hi;
  const uint32_t max = count > 0xFFFFFFFFL ? 0xFFFFFFFFu : (uint32_t)count;
  const auto text = grow_report({64 << 10, 256 << 10, 1 << 20, 4 << 20, 16 << 20}, [&](char *b, int size) {
    return psx_resident_events_json(b, size, (uint64_t)lo, last, max);
  });
  if (!text || text.get()[0] != '{') return send_error(id, "resident events too large");
  const size_t n = std::strlen(text.get());
  DebugReplyText t(n + 64);
  if (!t.ok()) return send_error(id, "alloc failed");
  // The report's own opening brace gives way to the reply's.
  t.w.add("{\"id\":%d,\"ok\":true,", id);
  t.w.add_text(text.get() + 1, n - 1);
  t.send();
}

// This system has no online-play transport: the session queries answer that none runs.
void handle_netplay_status(int id, const char *) {
  debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"active\":%d,\"host\":%d,\"rollback\":%d,\"architecture\":\"off\","
                        "\"max_players\":0,\"players\":%d,\"tick\":%u,\"resolved_through\":%u,\"stall\":\"off\","
                        "\"remote_lead\":%d,\"desync\":%d,\"desync_tick\":0,\"local_hash\":0,\"remote_hash\":0}",
                        id, psx_netplay_active(), psx_netplay_is_host(), psx_netplay_rollback_mode(),
                        psx_netplay_seat_count(), psx_netplay_sim_tick(), psx_netplay_resolved_through(),
                        psx_netplay_remote_lead(), psx_netplay_input_desync());
}

void handle_kernel_bless(int id, const char *) {
  PsxKernelBlessStats s{};
  psx_kernel_bless_stats(&s);
  debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"entries\":%u,\"clean\":%u,\"mismatch\":%llu,\"native_hits\":%llu,"
                        "\"verifies\":%llu,\"invalidations\":%llu,\"patch_ranges\":%u,\"patch_skips\":%llu}",
                        id, s.bodies, s.blessed, (unsigned long long)s.mismatches, (unsigned long long)s.native_hits,
                        (unsigned long long)s.verifies, (unsigned long long)s.invalidations, s.patch_ranges,
                        (unsigned long long)s.patch_skips);
}
