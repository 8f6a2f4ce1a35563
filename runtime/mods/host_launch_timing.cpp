// The launch-timing ring (one per process, a function-local static) and the per-thread
// current scope that gives each record its parent.
#include "runtime/mods/host_launch_timing.h"

#include <algorithm>
#include <chrono>
#include <cstring>

namespace PSXVarnV4 {

namespace {

// The ring is kept beside the id because ids are unique only within one ring.
struct CurrentScope {
  HostLaunchTimingRing *ring = nullptr;
  uint64_t id = 0;
};
thread_local CurrentScope t_current;

uint64_t now_us() {
  return (uint64_t)std::chrono::duration_cast<std::chrono::nanoseconds>(
             std::chrono::steady_clock::now().time_since_epoch())
             .count() /
         1000;
}

// Copies at most 63 bytes; true when the label had to be cut.
bool copy_label(char (&to)[64], const char *from) {
  if (!from) return false;
  const size_t n = std::strlen(from);
  // A label of 63 bytes fits whole with its NUL; one of 64 keeps 63 and reports the cut.
  const size_t kept = std::min(n, sizeof to - 1);
  std::memcpy(to, from, kept);
  to[kept] = '\0';
  return n > kept;
}

}  // namespace

HostLaunchTimingRing &host_launch_timing_ring() {
  static HostLaunchTimingRing ring;
  return ring;
}

HostLaunchTimingScope::HostLaunchTimingScope(HostLaunchStage stage, const char *package, const char *feature,
                                             HostLaunchTimingRing &ring)
    : ring_(ring), previous_ring_(t_current.ring), previous_id_(t_current.id) {
  {
    // The lock covers only the id, not the timed phase, so a nested scope on the same ring can
    // take it without deadlock.
    std::lock_guard<std::mutex> lock(ring_.mutex);
    record_.scope_id = ++ring_.next_scope_id;
  }
  // An enclosing scope on another ring is not a parent here, since its id would name an unrelated
  // record in this ring.
  record_.parent_id = previous_ring_ == &ring_ ? previous_id_ : 0;
  record_.stage = stage;
  const bool cut_package = copy_label(record_.package, package);
  const bool cut_feature = copy_label(record_.feature, feature);
  record_.labels_truncated = cut_package || cut_feature;
  // Read after the lock and the label copies, so neither counts toward the phase.
  record_.start_us = now_us();
  t_current = {&ring_, record_.scope_id};
}

HostLaunchTimingScope::~HostLaunchTimingScope() {
  // Taken before waiting for the mutex, so contention on the ring does not lengthen the duration.
  record_.duration_us = now_us() - record_.start_us;
  record_.ok = ok ? 1 : 0;
  // Scopes must end in reverse order on the thread that began them, or this restores the wrong
  // parent.
  t_current = {previous_ring_, previous_id_};
  std::lock_guard<std::mutex> lock(ring_.mutex);
  // Records enter the ring as scopes end, so a nested scope gets a lower seq than its parent. With
  // total at 256 the index wraps to 0 and the oldest record is replaced.
  HostLaunchTimingRecord &slot = ring_.slots[ring_.total % kHostLaunchTimingRecords];
  slot = record_;
  slot.seq = ring_.total + 1;
  ring_.total++;
}

}  // namespace PSXVarnV4

unsigned host_launch_timing_snapshot(HostLaunchTimingRecord *out, unsigned max, uint64_t *total,
                                     uint64_t *overwritten) {
  using namespace PSXVarnV4;
  HostLaunchTimingRing &ring = host_launch_timing_ring();
  std::lock_guard<std::mutex> lock(ring.mutex);
  if (total) *total = ring.total;
  if (overwritten) *overwritten = ring.total > kHostLaunchTimingRecords ? ring.total - kHostLaunchTimingRecords : 0;
  if (!out) return 0;
  const unsigned n = (unsigned)std::min<uint64_t>({max, kHostLaunchTimingRecords, ring.total});
  // With total 300 and n 256 the first index is 44, which holds seq 45, the oldest record left.
  for (unsigned i = 0; i < n; i++) out[i] = ring.slots[(ring.total - n + i) % kHostLaunchTimingRecords];
  return n;
}

const char *host_launch_timing_stage_name(unsigned stage) {
  // Indexed by HostLaunchStage value, so the order must follow that enum.
  static const char *const kNames[] = {"provider_commit",  "runtime_commit",   "commit",
                                       "disc_hash",        "prepare_resources", "media_provider",
                                       "resolve",          "overlay_verify",   "derived_disc",
                                       "save_state",       "build_disc_index", "overlay_worker",
                                       "overlay_join",     "plugin_activation", "plugin_callback",
                                       "provider_netplay_commit"};
  return stage < sizeof kNames / sizeof kNames[0] ? kNames[stage] : "unknown";
}
