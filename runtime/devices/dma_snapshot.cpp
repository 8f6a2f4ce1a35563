// The DMA controller's snapshot: a fixed 253-byte little-endian image of the registers,
// the paced transfer records, the display-list walker and the delayed completions, for
// save states, rewind, state digests and render-pass checkpoints. The reader decodes and
// checks the whole image before it replaces anything, so a refused image changes nothing.
#include "runtime/devices/dma_internal.h"
#include "runtime/support/snap_io.h"

// The image layout, in order, once for both directions.
template <class Io, class State>
static void snapshot_fields(Io &io, State &s) {
  for (auto &c : s.channels) {
    io.field(c.madr);
    io.field(c.bcr);
    io.field(c.chcr);
  }
  io.field(s.dpcr);
  io.field(s.dicr);
  auto async = [&](auto &t) {
    io.field(t.active);
    io.field(t.started);
    io.field(t.total);
    io.field(t.remaining);
    io.field(t.accumulated);
    io.field(t.last_word);
  };
  async(s.mdec_async[0]);
  async(s.mdec_async[1]);
  async(s.cdrom_async);
  auto &w = s.gpu_linked_list;
  io.field(w.active);
  io.field(w.phase);
  io.field(w.accepted);
  io.field(w.exhausted);
  io.field(w.head);
  io.field(w.current);
  io.field(w.next);
  io.field(w.count);
  io.field(w.index);
  io.field(w.countdown);
  io.field(w.nodes);
  io.field(w.node_limit);
  io.field(w.steps);
  io.field(w.rank);
  for (auto &d : s.delayed_complete) {
    io.field(d.active);
    io.field(d.words);
    io.field(d.cycles_left);
  }
}

// The image's size: the field list walked by a cursor that only counts.
uint32_t dma_snapshot_bytes() {
  SnapCursor counter;
  snapshot_fields(counter, static_cast<const DmaState &>(g_dma));
  return counter.count;
}

void dma_snapshot_write(uint8_t *buffer) {
  if (!buffer) return;
  SnapCursor cursor(buffer, dma_snapshot_bytes());
  snapshot_fields(cursor, static_cast<const DmaState &>(g_dma));
}

// A walker state some walk reaches: flags that are flags, a phase that goes with the
// flag and the step's cost, a payload phase inside a node of words, counts a header can
// carry, a rank between the start's -1 and one per node read. Anything else would send
// words from beyond a node, stall the walk or overflow the rank a few steps later.
static bool walker_possible(const GpuLinkedListWalk &w) {
  if (w.active > 1 || w.accepted > 1 || w.exhausted > 1 || w.phase > 3) return false;
  if ((w.active != 0) != (w.phase != 0)) return false;
  if (w.count > 0xFF || w.index > w.count || w.next > DMA_GPU_LL_END) return false;
  if (w.phase == 2 && (w.count == 0 || w.index != 0 || w.countdown != 0)) return false;
  if (w.phase == 3 && (w.count == 0 || w.index >= w.count)) return false;
  if ((w.phase == 1 || w.phase == 3) && w.countdown != 1) return false;
  if (w.phase == 0 && w.countdown != 0) return false;
  if (w.node_limit > DMA_GPU_LL_NODE_LIMIT || w.nodes > w.node_limit) return false;
  return w.rank >= -1 && (int64_t)w.rank <= (int64_t)w.nodes;
}

// A paced transfer as started (words left of the whole, no more cycle credit than a
// transfer carries between steps, a CD-ROM start address inside RAM) or the empty record
// of an idle one.
static bool transfer_possible(const DmaAsyncTransfer &t, int ch) {
  if (!t.active) return t.started == 0 && t.total == 0 && t.remaining == 0 && t.accumulated == 0 && t.last_word == 0;
  return t.active == 1 && t.started <= 1 && t.remaining <= t.total && t.accumulated <= dma_paced_credit_cap(t, ch) &&
         t.last_word == dma_ram_address(t.last_word);
}

static bool completion_possible(const DmaDelayedCompletion &d) {
  return d.active == 1 || (d.active == 0 && d.words == 0 && d.cycles_left == 0);
}

static bool snapshot_possible(const DmaState &s) {
  if (!walker_possible(s.gpu_linked_list)) return false;
  if (!transfer_possible(s.mdec_async[0], DMA_MDEC_IN) || !transfer_possible(s.mdec_async[1], DMA_MDEC_OUT) ||
      !transfer_possible(s.cdrom_async, DMA_CDROM))
    return false;
  for (const DmaDelayedCompletion &d : s.delayed_complete)
    if (!completion_possible(d)) return false;
  return true;
}

// The whole image decoded into `out`; false for a wrong size or a state no transfer reaches.
static bool snapshot_decode(const uint8_t *buffer, uint32_t size, DmaState *out) {
  if (!buffer || size != dma_snapshot_bytes()) return false;
  SnapReader reader(buffer, size);
  snapshot_fields(reader, *out);
  return !reader.short_read && snapshot_possible(*out);
}

int dma_snapshot_validate(const uint8_t *buffer, uint32_t size) {
  DmaState loaded{};
  return snapshot_decode(buffer, size, &loaded);
}

int dma_snapshot_read(const uint8_t *buffer, uint32_t size) {
  DmaState loaded{};
  if (!snapshot_decode(buffer, size, &loaded)) return 0;
  g_dma = loaded;
  dma_gpu_ll_settle_after_restore();
  return 1;
}
