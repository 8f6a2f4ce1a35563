// The host profile, span and frame-stamp commands: the host-time records of the support
// library read out. There is no host sampler in this build, so the profile answers its
// empty form; the span ring and the frame stamps fill while the game runs.
#include <algorithm>

#include "runtime/debug/debug_command.h"
#include "runtime/debug/handle_host_profile.h"
#include "runtime/debug/reply_text.h"
#include "runtime/support/host_profile.h"

void handle_host_profile(int id, const char *) {
  debug_server_send_fmt(
      "{\"id\":%d,\"ok\":true,\"supported\":0,\"seq\":0,\"image_base\":\"0x0\",\"samples\":0,\"unbinned\":0,"
      "\"top\":[],\"modules\":[]}",
      id);
}

// The first sequence of a dump: `from` when it lies above the oldest still held.
static uint64_t window_start(const char *line, uint64_t oldest) {
  const long from = json_int_or(line, "from", -1);
  return from >= 0 && (uint64_t)from > oldest ? (uint64_t)from : oldest;
}

void handle_host_span_ring(int id, const char *line) {
  const long n = std::clamp(json_int_or(line, "n", 4096), 1L, (long)kHostSpanRingSize);
  const uint64_t total = host_span_total();
  const uint64_t oldest = total > kHostSpanRingSize ? total - kHostSpanRingSize : 0;
  DebugReplyText t((size_t)n * 96 + 160);
  if (!t.ok()) return send_error(id, "oom");
  t.w.add("{\"id\":%d,\"ok\":true,\"total\":%llu,\"oldest\":%llu,\"now_us\":%llu,\"events\":[", id,
          (unsigned long long)total, (unsigned long long)oldest, (unsigned long long)host_clock_us());
  long written = 0;
  for (uint64_t seq = window_start(line, oldest); seq < total && written < n && t.w.room() >= 128; seq++) {
    HostSpanRecord r;
    if (!host_span_get(seq, &r)) continue;
    t.w.add("%s[%llu,\"%s\",%llu,%u,%u,%u,%d]", written++ ? "," : "", (unsigned long long)seq,
            host_span_kind_name(r.kind), (unsigned long long)r.start, r.duration, r.frame, r.on_emu_thread, r.arg);
  }
  t.w.add("]}");
  t.send();
}

void handle_frame_wall_ring(int id, const char *line) {
  const long n = std::clamp(json_int_or(line, "n", 20000), 1L, (long)kHostFrameRingSize);
  const uint64_t total = host_frame_stamp_total();
  const uint64_t oldest = total > kHostFrameRingSize ? total - kHostFrameRingSize : 0;
  const uint64_t first = window_start(line, oldest);
  DebugReplyText t((size_t)n * 64 + 192);
  if (!t.ok()) return send_error(id, "oom");
  t.w.add("{\"id\":%d,\"ok\":true,\"total\":%llu,\"oldest\":%llu,\"from\":%llu,\"now_us\":%llu,\"stride\":6,\"f\":[",
          id, (unsigned long long)total, (unsigned long long)oldest, (unsigned long long)first,
          (unsigned long long)host_clock_us());
  long written = 0;
  for (uint64_t seq = first; seq < total && written < n && t.w.room() >= 96; seq++) {
    int frame = 0, value = 0, extra = 0, faults = 0, kib = 0;
    uint64_t us = 0;
    if (!host_frame_stamp_get(seq, &frame, &us, &value, &extra, &faults, &kib)) continue;
    t.w.add("%s%d,%llu,%u,%u,%d,%d", written++ ? "," : "", frame, (unsigned long long)us, (unsigned)value,
            (unsigned)extra, faults, kib);
  }
  t.w.add("]}");
  t.send();
}
