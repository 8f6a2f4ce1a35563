// Renderer command queue: one worker thread that runs the software rasteriser's drawing
// commands in the order the GPU model issued them, while the emulation thread goes on.
#pragma once
#include <cstdint>

// One queued call: the function that replays it and its arguments, packed by the caller.
struct GrCommand {
  void (*run)(const GrCommand &);
  alignas(8) unsigned char args[80];
};

// Starts the worker (once; 1 when it runs). Stopping drains the queue, then joins.
int gr_queue_start();
void gr_queue_stop();
int gr_queue_running();
// The producer's next slot (waits while the queue is full) and its hand-over to the worker.
GrCommand *gr_queue_reserve();
void gr_queue_publish();
// Hands over what is reserved without waiting for a whole batch, for a producer about to
// stop issuing for a while (a display list's end, a VBlank): the worker draws it
// meanwhile, not at the next gr_sync.
void gr_queue_hand_over();
// Returns once every command reserved so far has run: whoever reads or writes VRAM or the
// rasteriser's state outside the worker calls this first (on the producer's thread, the
// emulation thread; it hands over what it still holds).
void gr_sync();
// Commands handed over to the worker and the hand-overs that found it still drawing.
uint64_t gr_queue_commands();
uint64_t gr_queue_waits();
