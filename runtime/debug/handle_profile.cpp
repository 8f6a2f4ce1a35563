// The profiling commands over the diagnostic rings other modules keep: the guest cycle
// profile (window header, CSV export and a per-address weight aggregation), the starvation
// ring (kept empty in this build), the parity and device traces, the frame latency ring,
// the persistent game options and the interpreter crossing probe.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "runtime/config/game_options_values.h"
#include "runtime/core/interp_probes.h"
#include "runtime/debug/debug_command.h"
#include "runtime/debug/device_trace.h"
#include "runtime/debug/diag_files.h"
#include "runtime/debug/guest_cycle_profile.h"
#include "runtime/debug/handle_profile.h"
#include "runtime/debug/parity_trace.h"
#include "runtime/debug/reply_text.h"
#include "runtime/support/latency_ring.h"

// ---- starvation ring --------------------------------------------------------------------------

// The starvation hooks record nothing in this build: the ring is always empty.
void handle_starv_ring(int id, const char *) {
  debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"total\":0,\"returned\":0,\"entries\":[]}", id);
}

// ---- guest cycle profile ------------------------------------------------------------------------

namespace {

// This divides 65536, so the 16-bit hash taken modulo it gives each start slot exactly four hash
// values.
constexpr uint32_t kGcpBuckets = 16384;

// One address of the aggregation. The flag marks a taken slot because no other field can: address
// 0 is a valid key, and a taken slot has weight 0 until its first sample is added and again once
// it has been reported.
struct GcpBucket {
  uint32_t addr;
  uint64_t weight;
  bool used;
};

// Just the first letter of the client's key counts, and an unknown letter means fn. gcp_key_name
// has the same cases and must change together with this one, or the reply would name another field
// than the one summed.
uint32_t gcp_field(const CycleSample &s, char key) {
  switch (key) {
    case 'r': return s.ra;
    case 'n': return s.native;
    case 'b': return s.block;
    case 'd': return s.disp;
    default: return s.fn;
  }
}

const char *gcp_key_name(char key) {
  switch (key) {
    case 'r': return "ra";
    case 'n': return "native";
    case 'b': return "block";
    case 'd': return "disp";
    default: return "fn";
  }
}

}  // namespace

void handle_gcp_ring(int id, const char *line) {
  // The frame range is inclusive at both ends: a negative low end becomes 0 and a missing or
  // negative high end becomes the largest 64-bit value, so a bare command covers every frame.
  long lo = json_int_or(line, "frame_lo", 0);
  if (lo < 0) lo = 0;
  const long hi_arg = json_int_or(line, "frame_hi", -1);
  const uint64_t frame_lo = (uint64_t)lo, frame_hi = hi_arg < 0 ? ~0ull : (uint64_t)hi_arg;
  long top = json_int_or(line, "top", 32);
  top = top < 1 ? 1 : top > 256 ? 256 : top;
  char path[512] = {}, key[16] = {};
  json_get_str(line, "path", path, sizeof path);
  json_get_str(line, "key", key, sizeof key);

  const uint64_t total = guest_cycle_profile_total(), oldest = guest_cycle_profile_oldest();
  CycleSample first{}, last{};
  // Sequence numbers run from oldest to total - 1. Testing total first keeps total - 1 from
  // wrapping to the largest value when the ring is empty.
  const bool any = total > 0 && guest_cycle_profile_get(oldest, &first) && guest_cycle_profile_get(total - 1, &last);
  char head[512];
  // Written without the outer braces, since three different replies wrap it and two of them append
  // members. It describes the whole ring, whatever frame range was asked for.
  std::snprintf(head, sizeof head,
                "\"id\":%d,\"ok\":true,\"period\":%u,\"total\":%llu,\"capacity\":%u,\"oldest_frame\":%u,"
                "\"newest_frame\":%u,\"oldest_cycle\":%llu,\"newest_cycle\":%llu",
                id, guest_cycle_profile_period(), (unsigned long long)total, guest_cycle_profile_capacity(),
                any ? first.frame : 0, any ? last.frame : 0, (unsigned long long)(any ? first.cycle : 0),
                (unsigned long long)(any ? last.cycle : 0));
  // A path wins over a key: each way out of this block returns, so no aggregation follows an
  // export.
  if (path[0]) {
    // The export is a new file of the diagnostics folder, named plainly: a client never
    // picks where in the file system the program writes, nor what it replaces.
    std::string err;
    FILE *f = diag_create(path, &err);
    if (!f) return send_error(id, (diag_name_refusal(path) ? "refused path: " + err : "cannot open path").c_str());
    uint64_t rows = 0, weight = 0;
    const int written = guest_cycle_profile_write_csv(f, frame_lo, frame_hi, &rows, &weight);
    // fclose stands first so that the file is closed even when the writer reported failure. Its
    // own result counts too, because buffered rows may reach the disk only then.
    if (std::fclose(f) != 0 || !written) return send_error(id, "cannot write path");
    return debug_server_send_fmt("{%s,\"rows\":%llu,\"weight\":%llu}", head, (unsigned long long)rows,
                                 (unsigned long long)weight);
  }
  if (!key[0]) return debug_server_send_fmt("{%s}", head);

  std::vector<GcpBucket> buckets;
  try {
    buckets.assign(kGcpBuckets, GcpBucket{});
  } catch (...) {
    return send_error(id, "oom");
  }
  uint64_t rows = 0, weight = 0, drops = 0;
  for (uint64_t seq = oldest; seq < total; seq++) {
    CycleSample s;
    if (!guest_cycle_profile_get(seq, &s) || s.frame < frame_lo || s.frame > frame_hi) continue;
    rows++;
    weight += s.weight;
    const uint32_t value = gcp_field(s, key[0]);
    // Dividing by 4 makes neighbouring words differ by 1 before the multiplication, which then
    // scatters them: 0x80010000 starts at slot 0 and 0x80010004 at slot 14769. Addresses 64 KiB
    // apart start at the same slot, which the probing below resolves.
    const uint32_t start = (uint16_t)((value / 4) * 14769u) % kGcpBuckets;
    bool placed = false;
    // Tries up to 64 consecutive slots, wrapping at the table's end. The first free slot is
    // claimed with weight 0 and then matches at once. No slot is freed while samples are added, so
    // a known address is met before any free slot and cannot be entered twice.
    for (uint32_t probe = 0; probe < 64 && !placed; probe += 2) {
      for (uint32_t k = probe; k < probe + 2 && !placed; k++) {
        GcpBucket &b = buckets[(start + k) % kGcpBuckets];
        if (!b.used) b = GcpBucket{value, 0, true};
        if (b.addr == value) b.weight += s.weight, placed = true;
      }
    }
    // When all 64 slots hold other addresses the weight goes to drops. It is already in the total,
    // so the buckets' weights plus drops equal the reported weight.
    if (!placed) drops += s.weight;
  }
  DebugReplyText t((size_t)top * 96 + 1024);
  if (!t.ok()) return send_error(id, "oom");
  t.w.add("{%s,\"key\":\"%s\",\"rows\":%llu,\"weight\":%llu,\"drops\":%llu,\"top\":[", head, gcp_key_name(key[0]),
          (unsigned long long)rows, (unsigned long long)weight, (unsigned long long)drops);
  // Finds the heaviest bucket by a full scan for each row and stops early when none with weight is
  // left. With equal weights the lower slot comes first, as the comparison is strict.
  for (long n = 0; n < top; n++) {
    GcpBucket *best = nullptr;
    for (GcpBucket &b : buckets)
      if (b.used && b.weight && (!best || b.weight > best->weight)) best = &b;
    if (!best) break;
    // The share is of all the weight in range, drops included: 250 of 1000 gives 0.2500.
    t.w.add("%s{\"addr\":\"0x%08X\",\"weight\":%llu,\"share\":%.4f}", n ? "," : "", best->addr,
            (unsigned long long)best->weight, weight ? (double)best->weight / (double)weight : 0.0);
    // Takes the bucket out of the scans for the following rows.
    best->weight = 0;
  }
  t.w.add("]}");
  t.send();
}

// ---- parity and device traces ---------------------------------------------------------------------

// The reset and arm arguments both trace controls share.
static void trace_ctl_args(const char *line, void (*reset)(), void (*arm)(int)) {
  long v = 0;
  // Reset runs before arming, so one command can clear a trace and start it. An arm value other
  // than 0 or 1 is ignored, and the callers' replies read the state back instead of echoing the
  // argument.
  if (json_get_int(line, "reset", &v) && v) reset();
  if (json_get_int(line, "arm", &v) && (v == 0 || v == 1)) arm((int)v);
}

void handle_parity_ctl(int id, const char *line) {
  trace_ctl_args(line, parity_trace_reset, parity_trace_arm);
  debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"armed\":%d,\"frozen\":%d,\"total\":%llu}", id,
                        parity_trace_is_armed(), parity_trace_is_frozen(), (unsigned long long)parity_trace_total());
}

void handle_devtrace_ctl(int id, const char *line) {
  trace_ctl_args(line, device_trace_reset, device_trace_arm);
  debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"armed\":%d,\"total\":%llu}", id, device_trace_is_armed(),
                        (unsigned long long)device_trace_total());
}

static constexpr size_t kTraceDumpBytes = 12u << 20;

// Records fold only when both are of kind 0 and agree in both fields and all watched values. Their
// sequence, frame, cycle, thread and ra may differ without breaking a run.
static bool parity_same_run(const ParityRecord &a, const ParityRecord &b) {
  return a.kind == 0 && b.kind == 0 && a.field_a == b.field_a && a.field_b == b.field_b &&
         std::memcmp(a.watch_value, b.watch_value, sizeof a.watch_value) == 0;
}

void handle_parity_dump(int id, const char *line) {
  long count = json_int_or(line, "count", (long)kParityRingSize);
  count = count < 1 ? 1 : count > (long)kParityRingSize ? (long)kParityRingSize : count;
  const bool transitions = json_int_or(line, "transitions", 0) != 0;
  ParityRecord *records = (ParityRecord *)std::malloc((size_t)count * sizeof(ParityRecord));
  if (!records) return send_error(id, "oom");
  const unsigned n = parity_trace_get(records, (unsigned)count);
  DebugReplyText t(kTraceDumpBytes);
  if (!t.ok()) {
    std::free(records);
    return send_error(id, "oom");
  }
  t.w.add("{\"id\":%d,\"ok\":true,\"total\":%llu,\"armed\":%d,\"frozen\":%d,\"count\":%u,\"entries\":[", id,
          (unsigned long long)parity_trace_total(), parity_trace_is_armed(), parity_trace_is_frozen(), n);
  unsigned emitted = 0, reps = 1;
  // Goes on while at least 2048 bytes of the buffer are left, so a long dump can end early: count
  // tells the records read, emitted the entries written.
  for (unsigned i = 0; i < n && t.len() <= 12580864; i++) {
    const ParityRecord &r = records[i];
    // A run is reported by its last record, with reps as its length: three equal records and then
    // a different one give an entry with reps 3 and the third record's seq, then one with reps 1.
    // The i + 1 < n test keeps the comparison inside the records read.
    if (transitions && i + 1 < n && parity_same_run(r, records[i + 1])) {
      reps++;
      continue;
    }
    t.w.add("%s{\"seq\":%llu,\"frame\":%u,\"cycle\":%llu,\"reps\":%u,\"kind\":\"%s\",\"cur_tcb\":\"0x%08X\","
            "\"pc\":\"0x%08X\",\"ra\":\"0x%08X\",\"sp\":\"0x%08X\",\"epc\":\"0x%08X\",\"state\":\"0x%08X\","
            "\"target\":\"0x%08X\",\"w\":[",
            emitted ? "," : "", (unsigned long long)r.seq, r.frame, (unsigned long long)r.cycle, reps,
            parity_kind_str(r.kind), r.thread, r.value, r.ra, r.sp, r.field_a, r.field_b, r.target);
    for (int k = 0; k < kParityWatches; k++) t.w.add("%s\"0x%08X\"", k ? "," : "", r.watch_value[k]);
    t.w.add("],\"wwpc\":[");
    for (int k = 0; k < kParityWatches; k++) t.w.add("%s\"0x%08X\"", k ? "," : "", r.watch_pc[k]);
    t.w.add("],\"wwcy\":[");
    for (int k = 0; k < kParityWatches; k++) t.w.add("%s%llu", k ? "," : "", (unsigned long long)r.watch_cycle[k]);
    t.w.add("],\"wwf\":[");
    for (int k = 0; k < kParityWatches; k++) t.w.add("%s%u", k ? "," : "", r.watch_frame[k]);
    t.w.add("],\"wwt\":[");
    for (int k = 0; k < kParityWatches; k++) t.w.add("%s\"0x%08X\"", k ? "," : "", r.watch_thread[k]);
    t.w.add("]}");
    emitted++;
    reps = 1;
  }
  std::free(records);
  t.w.add("],\"emitted\":%u}", emitted);
  t.send();
}

// A base-0 number given as text (or bare), else `fallback`.
static uint64_t cycle_arg(const char *line, const char *key, uint64_t fallback) {
  char text[32];
  if (!json_get_str(line, key, text, sizeof text)) return fallback;
  char *end = nullptr;
  const unsigned long long v = std::strtoull(text, &end, 0);
  // Base 0 takes the base from the prefix: "0x10" and "16" are both 16, while "010" is 8. Text
  // that does not start with a number gives the fallback; text after the number is ignored.
  return end == text ? fallback : (uint64_t)v;
}

void handle_devtrace_dump(int id, const char *line) {
  long count = json_int_or(line, "count", 65536);
  count = count < 1 ? 1 : count > (long)kDeviceRingSize ? (long)kDeviceRingSize : count;
  const uint64_t cyc_lo = cycle_arg(line, "cyc_lo", 0), cyc_hi = cycle_arg(line, "cyc_hi", ~0ull);
  const long src = json_int_or(line, "src", -1);
  DeviceRecord *records = (DeviceRecord *)std::malloc((size_t)count * sizeof(DeviceRecord));
  if (!records) return send_error(id, "oom");
  const unsigned n = device_trace_get(records, (unsigned)count);
  DebugReplyText t(kTraceDumpBytes);
  if (!t.ok()) {
    std::free(records);
    return send_error(id, "oom");
  }
  t.w.add("{\"id\":%d,\"ok\":true,\"total\":%llu,\"armed\":%d,\"count\":%u,\"events\":[", id,
          (unsigned long long)device_trace_total(), device_trace_is_armed(), n);
  unsigned emitted = 0;
  for (unsigned i = 0; i < n && t.len() < 12582657; i++) {
    const DeviceRecord &r = records[i];
    // The cycle window is half open: with 100 and 200, cycle 100 is kept and 200 is not, so
    // adjoining windows share no event. A negative src takes all sources. The filters run after
    // the read, so emitted can be far below count.
    if (r.cycle < cyc_lo || r.cycle >= cyc_hi || (src >= 0 && r.source != (uint32_t)src)) continue;
    t.w.add("%s{\"seq\":%llu,\"cycle\":%llu,\"frame\":%u,\"srcn\":%u,\"src\":\"%s\",\"detail\":%u}", emitted ? "," : "",
            (unsigned long long)r.seq, (unsigned long long)r.cycle, r.frame, r.source, device_source_str(r.source),
            r.value);
    emitted++;
  }
  std::free(records);
  t.w.add("],\"emitted\":%u}", emitted);
  t.send();
}

// ---- latency ring, game options, crossing probe ---------------------------------------------------

void handle_latency(int id, const char *line) {
  char summary[2048];
  // A summary that yields nothing becomes the bare word null, which keeps the reply valid JSON,
  // since the text goes in unquoted.
  if (latency_ring_summary_json(summary, (int)sizeof summary, (int)json_int_or(line, "window", 240)) <= 0)
    std::snprintf(summary, sizeof summary, "null");
  if (!json_int_or(line, "raw", 0))
    return debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"summary\":%s}", id, summary);
  std::vector<char> frames(16384);
  if (latency_ring_dump_json(frames.data(), (int)frames.size(), (int)json_int_or(line, "count", 120)) <= 0)
    std::snprintf(frames.data(), frames.size(), "[]");
  debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"summary\":%s,\"frames\":%s}", id, summary, frames.data());
}

void handle_game_options(int id, const char *) {
  char go[3072];
  if (game_options_debug_json(go, sizeof go) <= 0) std::snprintf(go, sizeof go, "null");
  debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"go\":%s}", id, go);
}

void handle_xprobe(int id, const char *) {
  std::vector<char> json(56000);
  if (interp_probes_xprobe_json(json.data(), (int)json.size()) <= 0) std::snprintf(json.data(), json.size(), "null");
  debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"xprobe\":%s}", id, json.data());
}

void handle_xprobe_arm(int id, const char *line) {
  const int frame_trip = (int)json_int_or(line, "frame_trip", 0), stk_kb = (int)json_int_or(line, "stk_kb", 0),
            warmup = (int)json_int_or(line, "warmup", 0);
  interp_probes_xprobe_arm(frame_trip, stk_kb, warmup);
  debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"frame_trip\":%d,\"stk_kb\":%d,\"warmup\":%d}", id, frame_trip, stk_kb,
                        warmup);
}

void handle_xprobe_watch(int id, const char *line) {
  char targets[512];
  // Without targets the watch list is left as it is and the command just reads it.
  if (json_get_str(line, "targets", targets, sizeof targets)) interp_probes_xprobe_watch_set(targets);
  const int count = interp_probes_xprobe_watch_count();
  char list[800] = {};
  PsxJsonWriter w(list, sizeof list);
  // An entry takes at most 13 bytes with its comma, so the length test ends the list at 58
  // addresses, 753 bytes, before the writer runs full. count still gives the whole number.
  for (int i = 0; i < count && w.len < 744; i++) {
    uint32_t a = 0;
    if (interp_probes_xprobe_watch_get(i, &a)) w.add("%s\"0x%08X\"", w.len ? "," : "", a);
  }
  debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"count\":%d,\"watching\":[%s]%s}", id, count, list,
                        count ? ""
                              : ",\"note\":\"no targets watched - the xprobe watched dump will be empty regardless of "
                                "what the game calls; pass targets=0x... to watch\"");
}
