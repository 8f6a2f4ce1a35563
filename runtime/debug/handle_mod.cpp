// The launch-timing listing: a snapshot taken under the ring's mutex, each record with its
// stage's name and its labels escaped for JSON.
#include "runtime/debug/handle_mod.h"

#include <vector>

#include "runtime/debug/reply_text.h"
#include "runtime/mods/host_launch_timing.h"

void handle_host_launch_timings(int id, const char *line) {
  const unsigned count = (unsigned)debug_count_arg(line, "count", PSXVarnV4::kHostLaunchTimingRecords,
                                                   PSXVarnV4::kHostLaunchTimingRecords);
  std::vector<HostLaunchTimingRecord> records(count);
  uint64_t total = 0, overwritten = 0;
  records.resize(host_launch_timing_snapshot(records.data(), count, &total, &overwritten));
  DebugReplyText t(records.size() * 1536 + 256);
  if (!t.ok()) return send_error(id, "alloc failed");
  t.w.add("{\"id\":%d,\"ok\":true,\"clock\":\"steady_us\",\"nested_durations_overlap\":true,\"capacity\":%u,"
          "\"total\":%llu,\"overwritten\":%llu,\"entries\":[",
          id, PSXVarnV4::kHostLaunchTimingRecords, (unsigned long long)total, (unsigned long long)overwritten);
  for (size_t i = 0; i < records.size(); i++) {
    const HostLaunchTimingRecord &r = records[i];
    t.w.add("%s{\"seq\":%llu,\"scope_id\":%llu,\"parent_id\":%llu,\"stage\":\"%s\",\"start_us\":%llu,"
            "\"duration_us\":%llu,\"ok\":%u,\"package\":\"",
            i ? "," : "", (unsigned long long)r.seq, (unsigned long long)r.scope_id, (unsigned long long)r.parent_id,
            host_launch_timing_stage_name(r.stage), (unsigned long long)r.start_us, (unsigned long long)r.duration_us,
            r.ok);
    debug_add_escaped(t.w, r.package, 384);
    t.w.add("\",\"feature\":\"");
    debug_add_escaped(t.w, r.feature, 384);
    t.w.add("\",\"labels_truncated\":%u}", r.labels_truncated);
  }
  t.w.add("]}");
  t.send();
}
