// The display-list walker: follows a linked list of packets in guest memory one step per
// guest cycle and hands every packet word to a hook table. The DMA controller drives one
// walker for channel 2; the record is plain data so snapshots can carry it.
#pragma once
#include <cstdint>

constexpr uint32_t DMA_GPU_LL_END = 0x00FFFFFF;       // next-node value that ends a list
constexpr uint32_t DMA_GPU_LL_NODE_LIMIT = 0x40000;   // headers the GPU channel follows at most

struct GpuLinkedListWalk {
  uint8_t active;     // 1 while a walk runs
  uint8_t phase;      // 1 header, 2 begin node, 3 payload word; 0 idle
  uint8_t accepted;   // the begin-node hook accepted the current node
  uint8_t exhausted;  // stopped at the node limit or in an invalid phase
  uint32_t head;
  uint32_t current;   // address of the current node's header
  uint32_t next;      // the header's low 24 bits
  uint32_t count;     // payload words of the current node (header bits 24-31)
  uint32_t index;     // payload words emitted from the current node
  uint32_t countdown; // guest cycles until the next step may run
  uint32_t nodes;     // headers read
  uint32_t node_limit;
  uint32_t steps;     // headers plus payload words
  int32_t rank;       // ordering-table rank: -1 at start, +1 per empty node
};

// Hooks the walker calls; each takes the opaque context first. Only read_word is required:
// without the others addresses are used as they are, nodes are accepted, words are dropped
// and the end goes unreported.
struct GpuLinkedListOps {
  uint32_t (*resolve_address)(void *ctx, uint32_t address);
  uint32_t (*read_word)(void *ctx, uint32_t address);
  void (*observe_header)(void *ctx, uint32_t address, uint32_t header);
  int (*begin_node)(void *ctx, uint32_t address, uint32_t count);
  void (*emit_word)(void *ctx, uint32_t address, uint32_t word);
  void (*complete)(void *ctx, int stopped_by_limit);
};

void dma_gpu_ll_start(GpuLinkedListWalk *walk, uint32_t head, uint32_t node_limit);
void dma_gpu_ll_cancel(GpuLinkedListWalk *walk);
// Cycles until the next step (at least 1); 0xFFFFFFFF when idle.
uint32_t dma_gpu_ll_cycles_to_event(const GpuLinkedListWalk *walk);
// Runs the steps that fit in `cycles`: a header or a payload word costs 1 cycle, the start
// of a non-empty node nothing, so a node of k words takes k + 1 cycles.
void dma_gpu_ll_advance(GpuLinkedListWalk *walk, uint32_t cycles, const GpuLinkedListOps *ops, void *ctx);
// Cycles until the walk ends as the list now reads, through at most `header_budget` more
// headers (a list that goes on gives a figure the end comes no sooner than); 0xFFFFFFFF
// when idle. Only resolve_address and read_word are called; the walk does not change.
uint32_t dma_gpu_ll_cycles_to_end(const GpuLinkedListWalk *walk, const GpuLinkedListOps *ops, void *ctx,
                                  uint32_t header_budget);
