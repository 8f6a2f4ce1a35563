// The render thread's command ring: one producer (the emulation thread) records commands
// into a large ring, the render thread executes them in order with the GL context current,
// and the producer may park the thread to take the context itself. The ring knows no GL:
// what a command means, making a context current and the timed tick are callbacks.
#pragma once
#include <cstdint>

struct RtCmd {
  uint32_t size;  // whole record with this header, a multiple of 16
  uint16_t opcode;  // 0: filler or frame-end marker, never handed to exec
  uint16_t flags;   // the writer's; 0x8000 on an opcode-0 record marks a frame end
  uint32_t payload_bytes;
  uint32_t sequence;  // numbered records count from 0; fillers carry 0
};
static_assert(sizeof(RtCmd) == 16, "records start on 16-byte boundaries");

enum : uint16_t { RT_FLAG_FRAME_END = 0x8000 };
enum : uint64_t {
  RT_RING_MIN = 1u << 20,
  RT_WAKE_BYTES = 128u << 10,  // pending bytes that wake a sleeping render thread
  RT_WAKE_RECORDS = 256,
};

struct RtConfig {
  uint64_t ring_bytes;  // a power of two, at least 1 MiB
  int32_t frames_ahead;  // below 2 means 1
  void (*exec)(void *user, const RtCmd *cmd, const void *payload);
  void (*ctx)(void *user, int make_current);
  void *user;
  uint64_t (*tick)(void *user, uint64_t now_ns);  // optional; the next deadline or 0
};

struct RtStats {
  uint64_t records, bytes, frames_produced, frames_consumed, acquires, releases, oversize, frame_waits, full_waits,
      frame_wait_ns, full_wait_ns, acquire_wait_ns, busy_ns, idle_ns, high_water;
  int32_t max_frames, running, held;
};

struct RtAcquireEvent {
  uint64_t frame;    // frames produced when the context was taken
  uint64_t wait_ns;  // from the request until the context was current on the caller
  const char *reason;
};

int rt_start(const RtConfig *cfg);
void rt_stop();
int rt_running();
int rt_held();
int rt_on_render_thread();

// Reserves a record and returns its payload (ring memory, valid until the render thread
// has passed the record), or null: opcode 0, not running, a record already open, or a
// record larger than half the ring (counted as oversize).
void *rt_cmd_begin(uint16_t opcode, uint16_t flags, uint32_t payload_bytes);
void rt_cmd_commit();
void rt_frame_end();
int64_t rt_frames_ahead();
void rt_drain();
void rt_acquire(const char *reason);
void rt_release();
void rt_tick_at(uint64_t deadline_ns);
uint64_t rt_now_ns();
uint64_t rt_render_idle_ns();
uint64_t rt_backpressure_events();
// Whether the render thread sleeps on its work variable now (diagnostics and tests).
int rt_render_sleeping();
void rt_get_stats(RtStats *out);
// Newest first, at most 64.
int rt_acquire_events(RtAcquireEvent *out, int max);
