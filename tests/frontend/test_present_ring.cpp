// The present ring: records carry the frame number and the widescreen record's view of
// the frame, and only the newest 4096 are kept while the total keeps counting.
#include <gtest/gtest.h>

#include "runtime/core/machine.h"
#include "runtime/frontend/present_ring.h"
#include "runtime/widescreen/ws_tags.h"

namespace {

// Runs its tests against one global ring, so the fixture empties it around each test and puts back
// the machine's frame number, which the tests change because a commit stamps it into the record.
// Records are read back by their running index since the reset, not by their slot in the ring.
class PresentRing : public testing::Test {
 protected:
  void SetUp() override {
    present_ring_reset();
    ws_tags_reset();  // no background tag stamped: the last is before frame 0
    saved_ = psx_machine_frame();
  }
  void TearDown() override {
    present_ring_reset();
    psx_machine_frame_set(saved_);
  }
  uint32_t saved_ = 0;
};

TEST_F(PresentRing, RecordsTheFrameAsCommitted) {
  struct Case {
    PresentKind kind;
    int w, lines, presented;
  } cases[] = {{PRESENT_BLANK, 0, 0, 0}, {PRESENT_43, 320, 240, 320}, {PRESENT_43, 70000, -3, 640}};
  psx_machine_frame_set(77);
  for (const Case &c : cases) {
    PresentRecord *r = present_ring_commit(c.kind, c.w, c.lines, c.presented);
    ASSERT_NE(r, nullptr);
  }
  ASSERT_EQ(present_ring_total(), 3u);
  for (uint64_t i = 0; i < 3; i++) {
    PresentRecord r;
    ASSERT_EQ(present_ring_get(i, &r), 1);
    EXPECT_EQ(r.frame, 77u);
    EXPECT_EQ(r.kind, cases[i].kind);
    EXPECT_EQ(r.flags, 0);
    // The missing tag counts as frame -1, so 77 - (-1) = 78.
    EXPECT_EQ(r.since_tag, 78) << "no tag stamp yet";
    EXPECT_EQ(r.nw_offset, 0);
    EXPECT_EQ(r.backdrop_fresh, 0);
  }
  PresentRecord r;
  ASSERT_EQ(present_ring_get(2, &r), 1);
  // Plain truncation of 70000 would give 4464 instead.
  EXPECT_EQ(r.display_w, 65535) << "limited to 16 bits";
  EXPECT_EQ(r.lines, 0) << "never negative";
  EXPECT_EQ(r.presented_w, 640);
}

TEST_F(PresentRing, KeepsTheNewest4096) {
  for (uint32_t i = 0; i < 5000; i++) {
    psx_machine_frame_set(i);
    // Commit returns the stored record itself, so a flag written afterwards is read back later;
    // the last index, 4999, is odd and gets 1.
    present_ring_commit(PRESENT_43, 320, 240, 320)->flags = (uint8_t)(i & 1);
  }
  EXPECT_EQ(present_ring_total(), 5000u);
  PresentRecord r;
  // Indexes 904 to 4999 remain: 903 was the last to be overwritten, and 5000 is one past the
  // newest.
  EXPECT_EQ(present_ring_get(5000 - 4097, &r), 0);
  EXPECT_EQ(present_ring_get(5000, &r), 0);
  ASSERT_EQ(present_ring_get(5000 - 4096, &r), 1);
  EXPECT_EQ(r.frame, 5000u - 4096);
  ASSERT_EQ(present_ring_get(4999, &r), 1);
  EXPECT_EQ(r.frame, 4999u);
  EXPECT_EQ(r.flags, 1) << "the caller's patch stays";
}

}  // namespace
