// The display-list walker (with a recording hook table) and channel 2's linked-list
// transfers: cycle costs, completion, the node limit, restarts, cancels and the CPU hold.
#include <algorithm>
#include <cstring>
#include <vector>

#include "runtime/core/mod_memory.h"
#include "runtime/devices/dma_linked_list.h"
#include "runtime/gpu/gpu.h"
#include "runtime/gpu/gr_backend.h"
#include "tests/dma/dma_fixture.h"
#include "tests/gpu/queue_marker.h"
#include "runtime/core/timing.h"

namespace {
// What a hook table saw, stamped with the walk's cycle.
struct Seen {
  char what;  // 'H' header, 'N' begin node, 'W' word, 'E' end
  uint32_t cycle, address, value;
  bool operator==(const Seen &o) const {
    return what == o.what && cycle == o.cycle && address == o.address && value == o.value;
  }
};

struct Recorder {
  std::vector<Seen> seen;
  uint32_t cycle = 0;
  uint32_t reads = 0;
  int refuse_nodes = 0;
};

uint32_t rec_read(void *ctx, uint32_t address) {
  ++static_cast<Recorder *>(ctx)->reads;
  return psx_read_word(address);
}
uint32_t rec_resolve(void *, uint32_t address) { return address & 0x1FFFFC; }
void rec_header(void *ctx, uint32_t address, uint32_t header) {
  auto *r = static_cast<Recorder *>(ctx);
  r->seen.push_back({'H', r->cycle, address, header});
}
int rec_begin(void *ctx, uint32_t address, uint32_t count) {
  auto *r = static_cast<Recorder *>(ctx);
  r->seen.push_back({'N', r->cycle, address, count});
  return !r->refuse_nodes;
}
void rec_emit(void *ctx, uint32_t address, uint32_t word) {
  auto *r = static_cast<Recorder *>(ctx);
  r->seen.push_back({'W', r->cycle, address, word});
}
void rec_complete(void *ctx, int stopped) {
  auto *r = static_cast<Recorder *>(ctx);
  r->seen.push_back({'E', r->cycle, 0, (uint32_t)stopped});
}
const GpuLinkedListOps kRecorderOps = {rec_resolve, rec_read, rec_header, rec_begin, rec_emit, rec_complete};

// Steps the walk one cycle at a time, stamping what the hooks see.
void walk_by_cycles(GpuLinkedListWalk *w, Recorder *r, uint32_t limit = 1000) {
  while (w->active && limit--) {
    ++r->cycle;
    dma_gpu_ll_advance(w, 1, &kRecorderOps, r);
  }
}

// A list at 0x1000: node A (2 words) -> empty node B -> node C (3 words) -> end.
void build_list() {
  psx_write_word(0x1000, 0x02001100);
  psx_write_word(0x1004, 0xA0);
  psx_write_word(0x1008, 0xA1);
  psx_write_word(0x1100, 0x00001200);
  psx_write_word(0x1200, 0x03FFFFFF);
  psx_write_word(0x1204, 0xC0);
  psx_write_word(0x1208, 0xC1);
  psx_write_word(0x120C, 0xC2);
}
}  // namespace

TEST_F(DmaTest, WalkerCostsOneCyclePerHeaderAndWord) {
  build_list();
  GpuLinkedListWalk w;
  dma_gpu_ll_start(&w, 0x1000, DMA_GPU_LL_NODE_LIMIT);
  EXPECT_EQ(dma_gpu_ll_cycles_to_event(&w), 1u);
  Recorder r;
  walk_by_cycles(&w, &r);
  std::vector<Seen> expected = {
      {'H', 1, 0x1000, 0x02001100}, {'N', 1, 0x1000, 2}, {'W', 2, 0x1004, 0xA0}, {'W', 3, 0x1008, 0xA1},
      {'H', 4, 0x1100, 0x00001200}, {'N', 4, 0x1100, 0},  {'H', 5, 0x1200, 0x03FFFFFF}, {'N', 5, 0x1200, 3},
      {'W', 6, 0x1204, 0xC0},       {'W', 7, 0x1208, 0xC1}, {'W', 8, 0x120C, 0xC2},     {'E', 8, 0, 0}};
  EXPECT_EQ(r.seen, expected);
  EXPECT_EQ(w.nodes, 3u);
  EXPECT_EQ(w.steps, 8u);
  EXPECT_EQ(w.rank, 0) << "one empty node";
  EXPECT_EQ(w.active, 0);
  EXPECT_EQ(dma_gpu_ll_cycles_to_event(&w), 0xFFFFFFFFu);
}

TEST_F(DmaTest, WalkerRunsTheSameInOneCallOrCycleByCycle) {
  build_list();
  GpuLinkedListWalk a, b;
  dma_gpu_ll_start(&a, 0x1000, DMA_GPU_LL_NODE_LIMIT);
  dma_gpu_ll_start(&b, 0x1000, DMA_GPU_LL_NODE_LIMIT);
  Recorder ra, rb;
  walk_by_cycles(&a, &ra);
  dma_gpu_ll_advance(&b, 7, &kRecorderOps, &rb);
  EXPECT_TRUE(b.active) << "the last word falls on cycle 8";
  dma_gpu_ll_advance(&b, 100, &kRecorderOps, &rb);
  EXPECT_FALSE(b.active);
  ASSERT_EQ(ra.seen.size(), rb.seen.size());
  for (size_t i = 0; i < ra.seen.size(); ++i) {
    EXPECT_EQ(ra.seen[i].what, rb.seen[i].what);
    EXPECT_EQ(ra.seen[i].value, rb.seen[i].value);
  }
  EXPECT_EQ(a.steps, b.steps);
}

TEST_F(DmaTest, WalkerResumesFromACopiedRecord) {
  build_list();
  GpuLinkedListWalk w;
  dma_gpu_ll_start(&w, 0x1000, DMA_GPU_LL_NODE_LIMIT);
  Recorder first;
  for (int i = 0; i < 6; ++i) {
    ++first.cycle;
    dma_gpu_ll_advance(&w, 1, &kRecorderOps, &first);
  }
  GpuLinkedListWalk saved = w;
  Recorder a = first, b = first;
  walk_by_cycles(&w, &a);
  walk_by_cycles(&saved, &b);
  EXPECT_EQ(a.seen, b.seen);
  EXPECT_EQ(a.cycle, 8u);
}

TEST_F(DmaTest, WalkerSkipsTheWordsOfARefusedNode) {
  build_list();
  GpuLinkedListWalk w;
  dma_gpu_ll_start(&w, 0x1000, DMA_GPU_LL_NODE_LIMIT);
  Recorder r;
  r.refuse_nodes = 1;
  walk_by_cycles(&w, &r);
  EXPECT_EQ(r.reads, 3u) << "headers only";
  EXPECT_EQ(w.steps, 8u);
  EXPECT_EQ(r.cycle, 8u);
  for (const Seen &s : r.seen) EXPECT_NE(s.what, 'W');
}

TEST_F(DmaTest, WalkerWithoutReadHookOrCyclesDoesNothing) {
  build_list();
  GpuLinkedListWalk w;
  dma_gpu_ll_start(&w, 0x1000, DMA_GPU_LL_NODE_LIMIT);
  GpuLinkedListOps no_read = kRecorderOps;
  no_read.read_word = nullptr;
  Recorder r;
  dma_gpu_ll_advance(&w, 100, &no_read, &r);
  dma_gpu_ll_advance(&w, 100, nullptr, &r);
  dma_gpu_ll_advance(&w, 0, &kRecorderOps, &r);
  EXPECT_TRUE(r.seen.empty());
  EXPECT_EQ(w.steps, 0u);
  // Only read_word is required: the walk still runs and ends.
  GpuLinkedListOps bare = {};
  bare.read_word = rec_read;
  dma_gpu_ll_advance(&w, 100, &bare, &r);
  EXPECT_FALSE(w.active);
  EXPECT_EQ(w.steps, 8u);
}

TEST_F(DmaTest, WalkerStopsInAnImpossiblePhase) {
  GpuLinkedListWalk w;
  dma_gpu_ll_start(&w, 0x1000, DMA_GPU_LL_NODE_LIMIT);
  w.phase = 7;
  Recorder r;
  dma_gpu_ll_advance(&w, 1, &kRecorderOps, &r);
  ASSERT_EQ(r.seen.size(), 1u);
  EXPECT_EQ(r.seen[0].what, 'E');
  EXPECT_EQ(r.seen[0].value, 1u) << "reported as stopped";
  EXPECT_EQ(w.exhausted, 1);
}

TEST_F(DmaTest, EmptySingleNodeListCompletesAfterOneCycle) {
  enable_channel(2);
  enable_irq(2);
  put(0x1000, 0x00FFFFFF);
  start(2, 0x80001000, 0, CHCR_LIST);
  EXPECT_EQ(dma_gpu_linked_list_active(), 1);
  EXPECT_EQ(dma_read(DMA_MADR(2)), 0x00001000u) << "MADR keeps its value until the walk ends";
  EXPECT_EQ(dma_cycles_to_internal_event(), 1u);
  run(1);
  EXPECT_FALSE(busy(2));
  EXPECT_EQ(dma_read(DMA_MADR(2)), 0x00FFFFFFu);
  EXPECT_EQ(i_stat, IRQ_DMA_BIT);
  EXPECT_EQ(dma_gpu_linked_list_active(), 0);
}

TEST_F(DmaTest, ThreeWordNodeCompletesWithItsLastWord) {
  enable_channel(2);
  enable_irq(2);
  put(0x1000, 0x03FFFFFF);
  start(2, 0x80001000, 0, CHCR_LIST);
  run(3);
  EXPECT_TRUE(busy(2));
  EXPECT_EQ(i_stat, 0u);
  DmaStateView view;
  dma_debug_get_state(&view);
  EXPECT_EQ(view.channels[2].pending_words, 1u);
  run(1);
  EXPECT_FALSE(busy(2));
  EXPECT_EQ(psx_cycle_count, 4u);
  EXPECT_EQ(i_stat, IRQ_DMA_BIT);
  GpuOtStats stats;
  dma_debug_get_gpu_ot_stats(&stats);
  EXPECT_EQ(stats.last_nodes, 1u);
  EXPECT_EQ(stats.last_steps, 4u);
  EXPECT_EQ(stats.last_cycles, 4u);
}

TEST_F(DmaTest, LoopingListStopsAtTheNodeLimit) {
  enable_channel(2);
  enable_irq(2);
  i_mask = IRQ_DMA_BIT;
  put(0x2000, 0x00002000);  // an empty node that links to itself
  start(2, 0x80002000, 0, CHCR_LIST);
  uint64_t done = run_until_done(2, 0x50000);
  EXPECT_EQ(done, (uint64_t)DMA_GPU_LL_NODE_LIMIT + 1) << "one cycle per header, then the stop";
  EXPECT_EQ(dma_read(DMA_MADR(2)), 0x2000u) << "MADR at the node where the walk stopped";
  EXPECT_EQ(i_stat, IRQ_DMA_BIT);
  EXPECT_EQ(dma_read(DMA_DICR_ADDR) >> 24, 0x84u);
  GpuOtStats stats;
  dma_debug_get_gpu_ot_stats(&stats);
  EXPECT_EQ(stats.last_nodes, DMA_GPU_LL_NODE_LIMIT);
}

TEST_F(DmaTest, SecondStartDoesNotRestartTheWalk) {
  enable_channel(2);
  build_list();
  GpuOtStats before, after;
  dma_debug_get_gpu_ot_stats(&before);
  start(2, 0x80001000, 0, CHCR_LIST);
  run(3);
  start(2, 0x80001100, 0, CHCR_LIST);
  EXPECT_EQ(run_until_done(2), 8u);
  dma_debug_get_gpu_ot_stats(&after);
  EXPECT_EQ(after.walks_started - before.walks_started, 1u);
  EXPECT_EQ(after.starts_while_active - before.starts_while_active, 1u);
  EXPECT_EQ(after.last_steps, 8u);
}

TEST_F(DmaTest, CancelledWalkEndsWithoutFlag) {
  enable_channel(2);
  enable_irq(2);
  build_list();
  GpuOtStats before, after;
  dma_debug_get_gpu_ot_stats(&before);
  start(2, 0x80001000, 0, CHCR_LIST);
  run(3);
  dma_read(DMA_CHCR(2));  // a poll during the walk
  dma_write(DMA_CHCR(2), 0x00000401);
  EXPECT_EQ(dma_gpu_linked_list_active(), 0);
  run(100);
  EXPECT_EQ(i_stat, 0u);
  EXPECT_EQ(dma_read(DMA_DICR_ADDR) & 0x7F000000, 0u);
  dma_debug_get_gpu_ot_stats(&after);
  EXPECT_EQ(after.walks_cancelled - before.walks_cancelled, 1u);
  const GpuOtCancelRecord &c = after.cancels[(after.cancel_index - 1) % 8];
  EXPECT_EQ(c.steps, 3u);
  EXPECT_EQ(c.cycles, 3u);
  EXPECT_EQ(c.chcr_reads, 1u);
}

TEST_F(DmaTest, DisablingTheChannelPausesTheWalk) {
  enable_channel(2);
  build_list();
  start(2, 0x80001000, 0, CHCR_LIST);
  run(2);
  dma_write(DMA_DPCR_ADDR, 0x07654321);
  run(50);
  EXPECT_TRUE(busy(2));
  EXPECT_EQ(dma_cycles_to_internal_event(), 0xFFFFFFFFu);
  enable_channel(2);
  EXPECT_EQ(run_until_done(2), 58u);
}

TEST_F(DmaTest, RenderPassWalksTheWholeListInsideTheWrite) {
  enable_channel(2);
  build_list();
  timing_set_render_pass_active(1);
  start(2, 0x80001000, 0, CHCR_LIST);
  timing_set_render_pass_active(0);
  EXPECT_FALSE(busy(2));
  EXPECT_EQ(psx_cycle_count, 0u);
  EXPECT_EQ(dma_read(DMA_MADR(2)), 0x00FFFFFFu);
}

TEST_F(DmaTest, WalkIsNotHeldInsideTheDeviceServiceReplayOrFrozenTime) {
  enable_channel(2);
  build_list();
  DmaHoldStats before, after;
  dma_debug_get_gpu_hold(&before, nullptr);
  for (int which = 0; which < 3; ++which) {
    timing_set_in_device_service(which == 0);
    timing_set_replay_active(which == 1);
    g_psx_guest_time_frozen = which == 2;
    dma_write(DMA_CHCR(2), 0);
    start(2, 0x80001000, 0, CHCR_LIST);
    EXPECT_EQ(psx_cycle_count, 0u);
    EXPECT_TRUE(busy(2));
  }
  timing_set_replay_active(0);
  g_psx_guest_time_frozen = 0;
  dma_debug_get_gpu_hold(&after, nullptr);
  EXPECT_EQ(after.holds, before.holds);
}

TEST_F(DmaTest, HeldCpuChargesItsPendingBatchAndTheWalkCycles) {
  enable_channel(2);
  build_list();
  timing_set_in_device_service(0);
  g_psx_cyc_batch = 5;
  DmaHoldStats before, after;
  const DmaHoldRecord *ring = nullptr;
  dma_debug_get_gpu_hold(&before, &ring);
  start(2, 0x80001000, 0, CHCR_LIST);
  dma_debug_get_gpu_hold(&after, &ring);
  EXPECT_EQ(g_psx_cyc_batch, 0u) << "the batch is charged by the hold";
  EXPECT_EQ(after.holds - before.holds, 1u);
  const DmaHoldRecord &rec = ring[before.holds % DMA_HOLD_RING_ENTRIES];
  EXPECT_EQ(rec.seq, before.holds);
  EXPECT_GE(rec.rounds, 1u);
  EXPECT_EQ(rec.cycles, psx_cycle_count);
  // The rounds end when the walk ends or when the service made no step. The batch is
  // charged with the walk's cycles, and every step the walk made was paid for in guest
  // cycles (the devices were last caught up before the batch, so its cycles count too).
  EXPECT_GE(psx_cycle_count, 5u + 1);
  EXPECT_GE(psx_cycle_count, (uint64_t)rec.steps);
  EXPECT_EQ(rec.walk_active_after, dma_gpu_linked_list_active());
}

TEST_F(DmaTest, WalkerLooksAheadToItsEndWithoutChangingIt) {
  build_list();
  GpuLinkedListWalk w;
  dma_gpu_ll_start(&w, 0x1000, DMA_GPU_LL_NODE_LIMIT);
  for (uint32_t done = 0; done < 8; ++done) {
    const GpuLinkedListWalk before = w;
    Recorder look;
    EXPECT_EQ(dma_gpu_ll_cycles_to_end(&w, &kRecorderOps, &look, 100), 8 - done) << "after " << done << " cycles";
    EXPECT_TRUE(look.seen.empty()) << "nothing shown to the hooks";
    EXPECT_LE(look.reads, 3u) << "headers only";
    EXPECT_EQ(std::memcmp(&before, &w, sizeof w), 0);
    Recorder r;
    dma_gpu_ll_advance(&w, 1, &kRecorderOps, &r);
  }
  EXPECT_FALSE(w.active);
  EXPECT_EQ(dma_gpu_ll_cycles_to_end(&w, &kRecorderOps, nullptr, 100), 0xFFFFFFFFu);
}

TEST_F(DmaTest, WalkerLookAheadStopsAtItsHeaderBudget) {
  build_list();
  // Headers read -> the cycle of the next header, which the end comes no sooner than.
  const struct {
    uint32_t budget, cycles;
  } cases[] = {{1, 4}, {2, 5}, {3, 8}, {100, 8}};
  for (const auto &c : cases) {
    GpuLinkedListWalk w;
    dma_gpu_ll_start(&w, 0x1000, DMA_GPU_LL_NODE_LIMIT);
    Recorder r;
    EXPECT_EQ(dma_gpu_ll_cycles_to_end(&w, &kRecorderOps, &r, c.budget), c.cycles) << "budget " << c.budget;
  }
  // A list that loops goes on to the node limit.
  put(0x2000, 0x00002000);
  GpuLinkedListWalk loop;
  dma_gpu_ll_start(&loop, 0x2000, 40);
  Recorder r;
  EXPECT_EQ(dma_gpu_ll_cycles_to_end(&loop, &kRecorderOps, &r, 8), 9u);
  EXPECT_EQ(dma_gpu_ll_cycles_to_end(&loop, &kRecorderOps, &r, 100), 41u) << "40 headers, then the stop";
}

namespace {
// Cycles the walk takes to its end, one cycle per call.
uint32_t cycles_stepped_to_end(GpuLinkedListWalk w) {
  Recorder r;
  uint32_t cycles = 0;
  while (w.active && cycles < 1000) {
    ++cycles;
    dma_gpu_ll_advance(&w, 1, &kRecorderOps, &r);
  }
  return cycles;
}
}  // namespace

// From every state the walk rests in, and from the ones a restored record may hold (a
// node's start still pending, a longer countdown), the look-ahead's figure is what the
// steps take.
TEST_F(DmaTest, WalkerLookAheadCountsWhatTheStepsTake) {
  build_list();
  std::vector<GpuLinkedListWalk> states;
  GpuLinkedListWalk w;
  dma_gpu_ll_start(&w, 0x1000, DMA_GPU_LL_NODE_LIMIT);
  Recorder r;
  while (w.active) {
    states.push_back(w);
    GpuLinkedListWalk later = w;
    later.countdown += 2;
    states.push_back(later);
    if (w.phase == 3 && w.index == 0) {
      GpuLinkedListWalk starting = w;
      starting.phase = 2;
      starting.countdown = 0;
      states.push_back(starting);
    }
    dma_gpu_ll_advance(&w, 1, &kRecorderOps, &r);
  }
  ASSERT_EQ(states.size(), 8u * 2 + 2);
  for (size_t i = 0; i < states.size(); ++i) {
    Recorder look;
    EXPECT_EQ(dma_gpu_ll_cycles_to_end(&states[i], &kRecorderOps, &look, 100), cycles_stepped_to_end(states[i]))
        << "state " << i << ", phase " << (int)states[i].phase << ", word " << states[i].index;
  }
}

namespace {
// A list of `nodes` nodes from 0x10000, every third empty, the others carrying 1 to 5
// GP0 no-op words; returns the cycles its walk takes.
uint32_t build_long_list(uint32_t nodes) {
  uint32_t cycles = 0;
  for (uint32_t i = 0; i < nodes; ++i) {
    const uint32_t at = 0x10000 + 32 * i, words = i % 3 ? 1 + i % 5 : 0;
    const uint32_t next = i + 1 == nodes ? 0xFFFFFF : at + 32;
    psx_write_word(at, words << 24 | next);
    for (uint32_t k = 0; k < words; ++k) psx_write_word(at + 4 + 4 * k, 0);
    cycles += 1 + words;
  }
  return cycles;
}
}  // namespace

// The held guest's charges reach the walk's end in long steps: it ends on the cycle the
// walk stepped one cycle at a time ends on, a pending batch counted as the walk's time.
TEST_F(DmaTest, HeldWalkEndsWhereTheStepByStepWalkEnds) {
  const uint32_t nodes_cases[] = {3, 700, 1500};
  const uint32_t batches[] = {0, 3, 7, 8, 20};
  for (uint32_t nodes : nodes_cases) {
    for (uint32_t batch : batches) {
      psx_machine_reset();
      std::memset(memory_get_ram_ptr(), 0, memory_get_ram_bytes());
      g_psx_cyc_batch_limit = 64;
      const uint32_t cycles = build_long_list(nodes);
      enable_channel(2);
      enable_irq(2);
      timing_set_in_device_service(0);
      g_psx_cyc_batch = batch;
      DmaHoldStats before, after;
      const DmaHoldRecord *ring = nullptr;
      dma_debug_get_gpu_hold(&before, &ring);
      start(2, 0x80010000, 0, CHCR_LIST);
      dma_debug_get_gpu_hold(&after, &ring);
      timing_set_in_device_service(1);
      SCOPED_TRACE(testing::Message() << nodes << " nodes, batch " << batch);
      EXPECT_FALSE(busy(2));
      EXPECT_EQ(i_stat & IRQ_DMA_BIT, IRQ_DMA_BIT);
      EXPECT_EQ(psx_cycle_count, std::max<uint64_t>(batch + 1, cycles));
      GpuOtStats stats;
      dma_debug_get_gpu_ot_stats(&stats);
      EXPECT_EQ(stats.last_steps, cycles);
      ASSERT_EQ(after.holds - before.holds, 1u);
      EXPECT_LE(ring[before.holds % DMA_HOLD_RING_ENTRIES].rounds, 1 + nodes / 256) << "long steps, not one a cycle";
    }
  }
}

namespace {
// A CPU-to-VRAM packet for 4 x 2 pixels at (16, 8) spread over a list whose links and
// words take every road an address can: a RAM mirror, an unaligned link, an empty node
// and a payload that wraps at the end of RAM. Returns the eight pixels' words.
std::vector<uint32_t> build_upload_list() {
  const std::vector<uint32_t> data = {0x00020001, 0x00040003, 0x00060005, 0x00080007};
  psx_write_word(0x1000, 0x03000000 | (0x200000 + 0x2000));  // -> the mirror of 0x2000
  psx_write_word(0x1004, 0xA0000000);
  psx_write_word(0x1008, 0x00080010);
  psx_write_word(0x100C, 0x00020004);
  psx_write_word(0x2000, 0x01003002);  // -> 0x3000, the link's low bits dropped
  psx_write_word(0x2004, data[0]);
  psx_write_word(0x3000, 0x001FFFF8);  // empty
  psx_write_word(0x1FFFF8, 0x03FFFFFF);
  psx_write_word(0x1FFFFC, data[1]);
  psx_write_word(0x0000, data[2]);  // the payload's words wrap to the start of RAM
  psx_write_word(0x0004, data[3]);
  return data;
}
// Headers plus payload words of that list.
constexpr uint32_t kUploadListCycles = 4 + 3 + 1 + 0 + 3;

void expect_uploaded(const std::vector<uint32_t> &data) {
  for (uint32_t i = 0; i < 8; ++i) {
    const uint16_t want = (uint16_t)(data[i / 2] >> (16 * (i & 1)));
    EXPECT_EQ(gpu_vram_peek(16 + i % 4, 8 + i / 4), want) << "pixel " << i;
  }
}
}  // namespace

// Channel 2 hands GP0 every word where the list has it, stepped by the scheduler or with
// the guest held; the look-ahead counts the same cycles the walk takes.
TEST_F(DmaTest, ChannelTwoFeedsGp0EveryWordOfTheList) {
  for (int held = 0; held < 2; ++held) {
    SCOPED_TRACE(held ? "guest held" : "stepped");
    psx_machine_reset();
    std::memset(memory_get_ram_ptr(), 0, memory_get_ram_bytes());
    const std::vector<uint32_t> data = build_upload_list();
    enable_channel(2);
    GpuLinkedListWalk w;
    dma_gpu_ll_start(&w, 0x1000, DMA_GPU_LL_NODE_LIMIT);
    Recorder look;
    EXPECT_EQ(dma_gpu_ll_cycles_to_end(&w, &kRecorderOps, &look, 100), kUploadListCycles);
    timing_set_in_device_service(held ? 0 : 1);
    start(2, 0x80001000, 0, CHCR_LIST);
    timing_set_in_device_service(1);
    EXPECT_EQ(held ? psx_cycle_count : run_until_done(2), kUploadListCycles);
    EXPECT_FALSE(busy(2));
    expect_uploaded(data);
  }
}

// A list's end hands what it drew to the renderer's worker at once, short of a whole
// batch as it is: the worker draws it while the guest goes on, not at the next sync.
TEST_F(DmaTest, ListEndHandsItsDrawingToTheWorker) {
  gr_set_backend(GR_BACKEND_SOFTWARE);
  gr_set_worker(1);
  ASSERT_EQ(gr_queue_running(), 1);
  queue_marker_post();
  put(0x1000, 0x03FFFFFF);  // one node: a fill of 16x8 at (32, 16)
  put(0x1004, 0x020000F8);
  put(0x1008, 0x00100020);
  put(0x100C, 0x00080010);
  enable_channel(2);
  timing_set_in_device_service(0);
  start(2, 0x80001000, 0, CHCR_LIST);
  timing_set_in_device_service(1);
  EXPECT_FALSE(busy(2));
  EXPECT_EQ(queue_marker_wait(), 1) << "the list's drawing waited for a sync";
  EXPECT_EQ(gpu_vram_peek(40, 20), 0x001F);
  gr_set_worker(0);
}

namespace {
// The walker record as the controller's snapshot image carries it (after the registers
// and the three paced transfer records).
constexpr uint32_t kWalkImageOffset = 7 * 12 + 2 * 4 + 3 * 18;
constexpr uint32_t kWalkImageBytes = 4 + 10 * 4;

std::vector<uint8_t> walk_image(const GpuLinkedListWalk &w) {
  std::vector<uint8_t> out = {w.active, w.phase, w.accepted, w.exhausted};
  for (uint32_t v : {w.head, w.current, w.next, w.count, w.index, w.countdown, w.nodes, w.node_limit, w.steps,
                     (uint32_t)w.rank})
    for (int b = 0; b < 4; ++b) out.push_back((uint8_t)(v >> (8 * b)));
  return out;
}
std::vector<uint8_t> channel_walk_image() {
  std::vector<uint8_t> image(dma_snapshot_bytes());
  dma_snapshot_write(image.data());
  return {image.begin() + kWalkImageOffset, image.begin() + kWalkImageOffset + kWalkImageBytes};
}

// The channel's own address rule, as a hook table.
uint32_t channel_resolve(void *, uint32_t address) {
  return address <= 0x1FFFFF && !(address & 3) ? address : psx_mod_gpu_dma_resolve_address(address);
}
uint32_t count_read(void *, uint32_t address) { return psx_read_word(address); }
void count_emit(void *ctx, uint32_t, uint32_t) { ++*static_cast<uint64_t *>(ctx); }
const GpuLinkedListOps kChannelRuleOps = {channel_resolve, count_read, nullptr, nullptr, count_emit, nullptr};

// Nodes of 0 to 12 GP0 no-op words from 0x10000, every seventh link through the RAM mirror,
// one link unaligned, and a last node whose words wrap past the end of RAM.
void build_mixed_list() {
  uint32_t at = 0x10000;
  for (uint32_t i = 0; i < 200; ++i) {
    const uint32_t words = (i * 5) % 13, next = at + 64;
    const uint32_t link = i % 7 == 3 ? next + 0x200000 : i == 50 ? next + 2 : next;
    psx_write_word(at, words << 24 | link);
    for (uint32_t k = 0; k < words; ++k) psx_write_word(at + 4 + 4 * k, 0);
    at = next;
  }
  psx_write_word(at, 0x00000000 | 0x1FFFF8);
  psx_write_word(0x1FFFF8, 0x04FFFFFF);  // 4 words: 0x1FFFFC, then 0, 4, 8
  for (uint32_t a : {0x1FFFFCu, 0x0u, 0x4u, 0x8u}) psx_write_word(a, 0);
}
}  // namespace

// Channel 2 walks whole nodes at once when its cycles allow: after every grant of cycles,
// whatever their size, its record is the record of the step-by-step hook-table walk, and
// GP0 has had the words that walk emitted.
TEST_F(DmaTest, ChannelWalkKeepsTheStepByStepRecordInEveryGrant) {
  for (uint32_t grant : {1u, 2u, 3u, 5u, 8u, 13u, 40u, 1000u, 1u << 20}) {
    SCOPED_TRACE(testing::Message() << "grant " << grant);
    psx_machine_reset();
    timing_set_in_device_service(1);
    std::memset(memory_get_ram_ptr(), 0, memory_get_ram_bytes());
    build_mixed_list();
    enable_channel(2);
    start(2, 0x80010000, 0, CHCR_LIST);
    GpuLinkedListWalk ref;
    dma_gpu_ll_start(&ref, 0x10000, DMA_GPU_LL_NODE_LIMIT);
    uint64_t emitted = 0;
    const uint64_t gp0_start = gpu_get_gp0_count();
    ASSERT_EQ(channel_walk_image(), walk_image(ref));
    for (int i = 0; i < 100000 && ref.active; ++i) {
      psx_cycle_count += grant;
      dma_advance(grant);
      dma_gpu_ll_advance(&ref, grant, &kChannelRuleOps, &emitted);
      ASSERT_EQ(channel_walk_image(), walk_image(ref)) << "after grant " << i;
      ASSERT_EQ(gpu_get_gp0_count() - gp0_start, emitted) << "after grant " << i;
    }
    EXPECT_FALSE(ref.active);
    EXPECT_FALSE(busy(2));
    EXPECT_GT(emitted, 1000u);
  }
}

// A list that never ends stops at the node limit the same way when whole nodes are walked.
TEST_F(DmaTest, ChannelWalkOfWholeNodesStopsAtTheNodeLimit) {
  psx_write_word(0x2000, 0x01002100);
  psx_write_word(0x2100, 0x00002000);
  enable_channel(2);
  start(2, 0x80002000, 0, CHCR_LIST);
  GpuLinkedListWalk ref;
  dma_gpu_ll_start(&ref, 0x2000, DMA_GPU_LL_NODE_LIMIT);
  uint64_t emitted = 0;
  while (ref.active) {
    dma_advance(1u << 16);
    dma_gpu_ll_advance(&ref, 1u << 16, &kChannelRuleOps, &emitted);
    ASSERT_EQ(channel_walk_image(), walk_image(ref));
  }
  EXPECT_EQ(ref.nodes, DMA_GPU_LL_NODE_LIMIT);
  EXPECT_EQ(ref.exhausted, 1);
  EXPECT_FALSE(busy(2));
}
