// The present thread's slot pipeline: the render thread draws finished frames into 2 to 4
// image slots and queues them with a fence; the present thread waits on the fence, shows
// the slot and swaps, returning a fence the producer waits on before drawing into that
// slot again. Fences are opaque handles; the GL work is done by the callbacks.
#pragma once
#include <cstdint>

struct PtConfig {
  int32_t slots;                                                 // 2, 3 or 4
  int (*ctx)(void *user, int make_current);                      // nonzero on success
  uint64_t (*present)(void *user, int slot, uint64_t fence);     // the slot's release fence or 0
  void (*dispose)(void *user, uint64_t fence);                   // optional
  void *user;
};

struct PtStats {
  uint64_t submits, presents, waits, wait_ns, swap_ns, swap_ns_max;
  int32_t slots, queued_high;
};

int pt_start(const PtConfig *cfg);
// Queues the current slot with its frame's fence and returns the slot to draw the next
// frame into (-1 when not running). out_prev_fence receives that slot's release fence
// (else it is disposed), out_wait_ns the time spent waiting for a free slot.
int pt_submit(uint64_t fence, uint64_t *out_prev_fence, uint64_t *out_wait_ns);
int pt_current();
int pt_running();
void pt_drain();
// Presents what is queued, then ends the thread.
void pt_stop();
void pt_get_stats(PtStats *out);
