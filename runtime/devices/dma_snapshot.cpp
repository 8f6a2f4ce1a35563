// The DMA controller's snapshot: a fixed 253-byte little-endian image of the registers,
// the paced transfer records, the display-list walker and the delayed completions, for
// save states, rewind, state digests and render-pass checkpoints. The reader decodes and
// checks the whole image before it replaces anything, so a refused image changes nothing.
#include "runtime/devices/dma_internal.h"

static constexpr uint32_t DMA_SNAPSHOT_BYTES = 253;

namespace {
class SnapshotWriter {
 public:
  explicit SnapshotWriter(uint8_t *p) : p_(p) {}
  void operator()(const uint8_t &v) { *p_++ = v; }
  void operator()(const uint32_t &v) {
    for (int i = 0; i < 4; ++i) *p_++ = (uint8_t)(v >> (8 * i));
  }
  void operator()(const int32_t &v) { (*this)((const uint32_t &)v); }

 private:
  uint8_t *p_;
};

class SnapshotReader {
 public:
  explicit SnapshotReader(const uint8_t *p) : p_(p) {}
  void operator()(uint8_t &v) { v = *p_++; }
  void operator()(uint32_t &v) {
    v = 0;
    for (int i = 0; i < 4; ++i) v |= (uint32_t)*p_++ << (8 * i);
  }
  void operator()(int32_t &v) {
    uint32_t u;
    (*this)(u);
    v = (int32_t)u;
  }

 private:
  const uint8_t *p_;
};
}  // namespace

// The image layout, in order, once for both directions.
template <class Io, class State>
static void snapshot_fields(Io &io, State &s) {
  for (auto &c : s.channels) {
    io(c.madr);
    io(c.bcr);
    io(c.chcr);
  }
  io(s.dpcr);
  io(s.dicr);
  auto async = [&](auto &t) {
    io(t.active);
    io(t.started);
    io(t.total);
    io(t.remaining);
    io(t.accumulated);
    io(t.last_word);
  };
  async(s.mdec_async[0]);
  async(s.mdec_async[1]);
  async(s.cdrom_async);
  auto &w = s.gpu_linked_list;
  io(w.active);
  io(w.phase);
  io(w.accepted);
  io(w.exhausted);
  io(w.head);
  io(w.current);
  io(w.next);
  io(w.count);
  io(w.index);
  io(w.countdown);
  io(w.nodes);
  io(w.node_limit);
  io(w.steps);
  io(w.rank);
  for (auto &d : s.delayed_complete) {
    io(d.active);
    io(d.words);
    io(d.cycles_left);
  }
}

uint32_t dma_snapshot_bytes() { return DMA_SNAPSHOT_BYTES; }

void dma_snapshot_write(uint8_t *buffer) {
  if (!buffer) return;
  SnapshotWriter writer(buffer);
  snapshot_fields(writer, static_cast<const DmaState &>(g_dma));
}

// Walker states no walk can reach: more words emitted than the node holds, a count a
// header cannot carry, an unknown phase.
static bool walker_possible(const GpuLinkedListWalk &w) { return w.index <= w.count && w.count <= 0xFF && w.phase < 4; }

// Decodes an image into `loaded`; 1 when it is one the controller can run with.
static int dma_snapshot_decode(const uint8_t *buffer, uint32_t size, DmaState *loaded) {
  if (!buffer || size != DMA_SNAPSHOT_BYTES) return 0;
  SnapshotReader reader(buffer);
  snapshot_fields(reader, *loaded);
  return walker_possible(loaded->gpu_linked_list);
}

int dma_snapshot_validate(const uint8_t *buffer, uint32_t size) {
  DmaState loaded{};
  return dma_snapshot_decode(buffer, size, &loaded);
}

int dma_snapshot_read(const uint8_t *buffer, uint32_t size) {
  DmaState loaded{};
  if (!dma_snapshot_decode(buffer, size, &loaded)) return 0;
  bool was_active = g_dma.gpu_linked_list.active;
  g_dma = loaded;
  dma_gpu_ll_settle_after_restore(was_active);
  return 1;
}
