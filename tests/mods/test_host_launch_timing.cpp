// The launch-timing ring: labels cut at 63 characters, parents from the scope current on
// the same thread only, the newest 256 of 300 records oldest first, and the stage names.
#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

#include "runtime/mods/host_launch_timing.h"

using namespace PSXVarnV4;

namespace {

// The newest `n` records of the process's ring.
std::vector<HostLaunchTimingRecord> newest(unsigned n) {
  // The result shrinks to the number of records copied, so a ring holding fewer than n gives a
  // shorter vector.
  std::vector<HostLaunchTimingRecord> r(n);
  r.resize(host_launch_timing_snapshot(r.data(), n, nullptr, nullptr));
  return r;
}

TEST(HostLaunchTiming, LabelsAreCutAt63Characters) {
  const std::string kept(63, 'p'), cut(64, 'f');
  { HostLaunchTimingScope scope(kLaunchResolve, kept.c_str(), nullptr); }
  { HostLaunchTimingScope scope(kLaunchResolve, nullptr, cut.c_str()); }
  // The ring is shared by the process, so the records are found from its newest end; each is added
  // when its scope closes.
  const std::vector<HostLaunchTimingRecord> r = newest(2);
  ASSERT_EQ(r.size(), 2u);
  EXPECT_EQ(std::string(r[0].package), kept);
  EXPECT_EQ(r[0].labels_truncated, 0u);
  EXPECT_EQ(std::string(r[0].feature), "");
  EXPECT_EQ(std::string(r[1].feature), std::string(63, 'f'));
  EXPECT_EQ(r[1].labels_truncated, 1u);
}

TEST(HostLaunchTiming, NestingIsPerThread) {
  HostLaunchTimingRing ring;
  // The 99 makes sure that the 0 expected later was read from the ring.
  uint64_t outer_id = 0, other_parent = 99;
  {
    HostLaunchTimingScope outer(kLaunchCommit, "pkg", "feature", ring);
    outer.ok = 1;
    { HostLaunchTimingScope inner(kLaunchDiscHash, nullptr, nullptr, ring); }
    std::thread([&] { HostLaunchTimingScope elsewhere(kLaunchResolve, nullptr, nullptr, ring); }).join();
    // Declared after outer, so it is released before outer closes and adds its record.
    std::lock_guard<std::mutex> lock(ring.mutex);
    // The counter holds the last id given out. Three scopes have taken ids, outer first: with 1, 2
    // and 3, the sum 3 - 2 gives outer's 1.
    outer_id = ring.next_scope_id - 2;
    other_parent = ring.slots[1].parent_id;
    EXPECT_EQ(ring.slots[0].parent_id, outer_id) << "the inner scope's parent";
    EXPECT_EQ(ring.slots[0].stage, (uint32_t)kLaunchDiscHash);
  }
  EXPECT_EQ(other_parent, 0u) << "another thread has no current scope";
  EXPECT_EQ(ring.total, 3u);
  // Records follow closing order, so outer comes last although it opened first.
  EXPECT_EQ(ring.slots[2].scope_id, outer_id);
  EXPECT_EQ(ring.slots[2].ok, 1u);
  EXPECT_EQ(ring.slots[2].parent_id, 0u);
  EXPECT_EQ(std::string(ring.slots[2].package), "pkg");
  // A scope of another ring does not become the parent.
  HostLaunchTimingRing other;
  {
    HostLaunchTimingScope a(kLaunchCommit, nullptr, nullptr, ring);
    HostLaunchTimingScope b(kLaunchCommit, nullptr, nullptr, other);
  }
  EXPECT_EQ(other.slots[0].parent_id, 0u);
}

TEST(HostLaunchTiming, TheRingKeepsTheNewest256) {
  uint64_t before = 0;
  // Earlier tests may have filled the ring, so the checks below are relative to this total.
  host_launch_timing_snapshot(nullptr, 0, &before, nullptr);
  // The scope is the loop's body, so it opens and closes once per pass and leaves one record each
  // time.
  for (int i = 0; i < 300; i++) HostLaunchTimingScope scope(kLaunchSaveState);
  std::vector<HostLaunchTimingRecord> r(1000);
  uint64_t total = 0, overwritten = 0;
  const unsigned n = host_launch_timing_snapshot(r.data(), 1000, &total, &overwritten);
  // From a fresh ring: seq 45 to 300, 44 overwritten.
  EXPECT_EQ(n, 256u);
  EXPECT_EQ(total, before + 300);
  // 300 new records less the 256 slots leaves 44 more overwritten.
  EXPECT_EQ(overwritten, before + 44);
  EXPECT_EQ(r[0].seq, before + 45);
  EXPECT_EQ(r[255].seq, before + 300);
  for (unsigned i = 1; i < n; i++) EXPECT_EQ(r[i].seq, r[i - 1].seq + 1);
  EXPECT_EQ(r[255].stage, (uint32_t)kLaunchSaveState);
  // A null buffer copies nothing, even with a count of 10.
  EXPECT_EQ(host_launch_timing_snapshot(nullptr, 10, nullptr, nullptr), 0u);
  EXPECT_EQ(host_launch_timing_snapshot(r.data(), 3, nullptr, nullptr), 3u);
  EXPECT_EQ(r[2].seq, before + 300) << "the most recent, oldest first";
}

TEST(HostLaunchTiming, StageNames) {
  // Numbers 0 and 15 are the ends of the named range, and 16 is the first without a name.
  EXPECT_STREQ(host_launch_timing_stage_name(0), "provider_commit");
  EXPECT_STREQ(host_launch_timing_stage_name(kLaunchOverlayVerify), "overlay_verify");
  EXPECT_STREQ(host_launch_timing_stage_name(15), "provider_netplay_commit");
  EXPECT_STREQ(host_launch_timing_stage_name(16), "unknown");
}

}  // namespace
