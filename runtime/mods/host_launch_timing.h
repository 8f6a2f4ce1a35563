// Host launch timing: a scope object times one slow start-up phase (a commit, a disc
// hash, resource preparation, resolution, plugin activation) and, when it ends, puts one
// record with its stage, labels, start, duration and parent into a ring of the 256 most
// recent records. Scopes nest per thread; the ring has its own mutex, so commits on any
// thread may time themselves.
#pragma once
#include <cstdint>
#include <mutex>

namespace PSXVarnV4 {

enum HostLaunchStage : uint32_t {
  kLaunchProviderCommit = 0,
  kLaunchRuntimeCommit = 1,
  kLaunchCommit = 2,
  kLaunchDiscHash = 3,
  kLaunchPrepareResources = 4,
  kLaunchMediaProvider = 5,
  kLaunchResolve = 6,
  kLaunchOverlayVerify = 7,
  kLaunchDerivedDisc = 8,
  kLaunchSaveState = 9,
  kLaunchBuildDiscIndex = 10,
  kLaunchOverlayWorker = 11,
  kLaunchOverlayJoin = 12,
  kLaunchPluginActivation = 13,
  kLaunchPluginCallback = 14,
  kLaunchProviderNetplayCommit = 15,
};

}  // namespace PSXVarnV4

// One finished phase, as the ring keeps it and the snapshot hands it out.
struct HostLaunchTimingRecord {
  uint64_t seq;          // position in the ring's history, from 1
  uint64_t scope_id;     // from 1 per ring
  uint64_t parent_id;    // the scope current on the same thread when this one began, or 0
  uint64_t start_us;     // steady clock
  uint64_t duration_us;
  uint32_t stage;        // a HostLaunchStage
  uint32_t ok;           // 1 when the phase marked itself successful
  uint32_t labels_truncated;
  char package[64];      // NUL-terminated, at most 63 characters
  char feature[64];
};

namespace PSXVarnV4 {

constexpr unsigned kHostLaunchTimingRecords = 256;

struct HostLaunchTimingRing {
  std::mutex mutex;
  HostLaunchTimingRecord slots[kHostLaunchTimingRecords];
  uint64_t next_scope_id = 0;
  uint64_t total = 0;
};

// The process's ring.
HostLaunchTimingRing &host_launch_timing_ring();

class HostLaunchTimingScope {
 public:
  // Either label may be null (left empty); a label of 64 bytes or more is cut to 63.
  HostLaunchTimingScope(HostLaunchStage stage, const char *package = nullptr, const char *feature = nullptr,
                        HostLaunchTimingRing &ring = host_launch_timing_ring());
  ~HostLaunchTimingScope();
  HostLaunchTimingScope(const HostLaunchTimingScope &) = delete;
  HostLaunchTimingScope &operator=(const HostLaunchTimingScope &) = delete;
  // The owner sets it before the scope ends when the phase succeeded.
  uint32_t ok = 0;

 private:
  HostLaunchTimingRing &ring_;
  HostLaunchTimingRecord record_{};
  HostLaunchTimingRing *previous_ring_ = nullptr;
  uint64_t previous_id_ = 0;
};

}  // namespace PSXVarnV4

// The min(max, 256, total) most recent records into out, oldest first (0 with a null
// out); the total ever appended and how many were overwritten, through each non-null
// pointer.
unsigned host_launch_timing_snapshot(HostLaunchTimingRecord *out, unsigned max, uint64_t *total,
                                     uint64_t *overwritten);
// The stage's name ("provider_commit" ... "provider_netplay_commit"), "unknown" above 15.
const char *host_launch_timing_stage_name(unsigned stage);
