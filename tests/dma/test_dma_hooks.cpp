// The DMA's hook records: overlay capture around CD-ROM transfers into RAM, and the
// widescreen layer's view of channel 2's display lists; empty slots leave the transfers
// as they are.
#include <vector>

#include "tests/dma/dma_fixture.h"

namespace {

struct HookCall {
  char what;  // 'B' before a transfer, 'A' after it, 'P' pre-pass, 'H' header, 'N' node
  uint32_t address, value;
  bool operator==(const HookCall &o) const { return what == o.what && address == o.address && value == o.value; }
};
std::vector<HookCall> g_calls;
uint32_t g_first_word_seen = 0;

void on_before(uint32_t offset, uint32_t length) { g_calls.push_back({'B', offset, length}); }
void on_after(uint32_t offset, uint32_t length, const uint8_t *bytes) {
  std::memcpy(&g_first_word_seen, bytes, 4);
  g_calls.push_back({'A', offset, length});
}
int g_prepass_answer = 1;
int on_prepass(uint32_t head) {
  g_calls.push_back({'P', head, 0});
  return g_prepass_answer;
}
void on_header(uint32_t address, uint32_t header) { g_calls.push_back({'H', address, header}); }
void on_node(uint32_t address, uint32_t count) { g_calls.push_back({'N', address, count}); }

class DmaHooks : public DmaTest {
 protected:
  void SetUp() override {
    DmaTest::SetUp();
    g_calls.clear();
  }
  void TearDown() override {
    dma_set_capture_hooks(nullptr);
    dma_set_display_list_hooks(nullptr);
    DmaTest::TearDown();
  }
};

TEST_F(DmaHooks, CaptureSeesCdromTransfersOutsideTheExemptWindow) {
  const uint32_t words[2] = {0x11111111, 0x22222222};
  ASSERT_EQ(dma_host_cdrom_write(0x80010000, words, sizeof words, 5), 1);  // nobody installed
  EXPECT_TRUE(g_calls.empty());
  const DmaCaptureHooks hooks = {on_before, on_after};
  dma_set_capture_hooks(&hooks);
  ASSERT_EQ(dma_host_cdrom_write(0x80010000, words, sizeof words, 5), 1);
  ASSERT_EQ(dma_host_cdrom_write(0x801C0000, words, sizeof words, 6), 1);  // exempt
  EXPECT_EQ(g_calls, (std::vector<HookCall>{{'B', 0x10000, 8}, {'A', 0x10000, 8}}));
  EXPECT_EQ(g_first_word_seen, 0x11111111u);  // after the words were placed
}

TEST_F(DmaHooks, DisplayListHooksSeeThePrepassHeadersAndNodes) {
  put(0x1000, 0x01001100);  // one word, then the node at 0x1100
  put(0x1004, 0xE1000000);
  put(0x1100, 0x00FFFFFF);  // empty, the end
  const DmaDisplayListHooks hooks = {on_prepass, on_header, on_node};
  dma_set_display_list_hooks(&hooks);
  enable_channel(2);
  start(2, 0x80001000, 0, CHCR_LIST);
  run(10);
  EXPECT_FALSE(busy(2));
  const std::vector<HookCall> want = {{'P', 0x1000, 0},          {'H', 0x1000, 0x01001100}, {'N', 0x1000, 1},
                                      {'H', 0x1100, 0x00FFFFFF}, {'N', 0x1100, 0}};
  EXPECT_EQ(g_calls, want);
}

// A pre-pass that finds nothing to keep fresh declines the checks for that walk only.
TEST_F(DmaHooks, APrepassThatDeclinesTheChecksSeesNoHeadersOrNodes) {
  put(0x1000, 0x01001100);
  put(0x1004, 0xE1000000);
  put(0x1100, 0x00FFFFFF);
  const DmaDisplayListHooks hooks = {on_prepass, on_header, on_node};
  dma_set_display_list_hooks(&hooks);
  enable_channel(2);
  g_prepass_answer = 0;
  start(2, 0x80001000, 0, CHCR_LIST);
  run(10);
  EXPECT_FALSE(busy(2));
  EXPECT_EQ(g_calls, (std::vector<HookCall>{{'P', 0x1000, 0}}));
  g_calls.clear();
  g_prepass_answer = 1;
  start(2, 0x80001100, 0, CHCR_LIST);
  run(10);
  EXPECT_EQ(g_calls, (std::vector<HookCall>{{'P', 0x1100, 0}, {'H', 0x1100, 0x00FFFFFF}, {'N', 0x1100, 0}}));
}

TEST_F(DmaHooks, EmptyDisplayListSlotsLeaveTheWalkAsItIs) {
  put(0x1000, 0x00FFFFFF);
  enable_channel(2);
  start(2, 0x80001000, 0, CHCR_LIST);
  run(1);
  EXPECT_FALSE(busy(2));
  EXPECT_TRUE(g_calls.empty());
}

}  // namespace
