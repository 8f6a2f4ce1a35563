// Host profiling: where the host's wall-clock time goes, without a profiler attached.
// Two lock-free rings on one microsecond clock: host spans (timed sections of host work
// that took 50 µs or more: disc reads, overlay capture and loading, per-frame polls),
// written from the emulation thread and from worker threads, and frame stamps (one per
// presented guest frame with the host time and process counters). Readers are the debug
// commands on the emulation thread; a collision drops the record or reports the entry
// as not available, and nobody waits.
#pragma once
#include <cstdint>

// Span kinds recorded by the runtime (host_span_kind_name gives their names).
enum HostSpanKind : int {
  HOST_SPAN_NONE = 0, HOST_SPAN_AUTOCAPTURE_TICK = 1, HOST_SPAN_PROVIDER_POLL = 2, HOST_SPAN_PUBLISH_COMMIT = 3,
  HOST_SPAN_LOADER_RESCAN = 4, HOST_SPAN_DLL_REGISTER = 5, HOST_SPAN_LAZY_LOAD = 6, HOST_SPAN_CAPTURE_ON_DMA = 7,
  HOST_SPAN_CAPTURE_BEFORE_DMA = 8, HOST_SPAN_AC_REQUEST = 9, HOST_SPAN_AC_DONE_JOIN = 10,
  HOST_SPAN_AC_PREPARE_IMAGE = 11, HOST_SPAN_AC_CHILD = 12, HOST_SPAN_OVERLAY_DISPATCH = 13, HOST_SPAN_MOD_WORK = 14,
  HOST_SPAN_FRAME_PRESENT = 15, HOST_SPAN_DISC_READ = 16
};

constexpr uint32_t kHostSpanRingSize = 65536;
constexpr uint32_t kHostFrameRingSize = 131072;
constexpr uint64_t kHostSpanMinUs = 50;  // shorter spans are not kept

struct HostSpanRecord {
  uint64_t start;     // host clock µs
  uint32_t duration;  // µs, saturated
  uint32_t frame;     // host frame of the latest frame stamp
  int32_t arg;
  uint16_t kind;
  uint16_t on_emu_thread;  // recorded on the thread that last stamped a frame
};

// Microseconds since the first reading of the process (which returns 0).
uint64_t host_clock_us();
// The start of a span: the clock.
uint64_t host_span_begin();
// Closes a span begun at `start` (the argument is the caller's, the LBA for disc reads);
// kept when it lasted at least 50 µs. The _at form takes the end time instead of now.
void host_span_end(int kind, uint64_t start, int arg);
void host_span_end_at(int kind, uint64_t start, uint64_t end, int arg);
// Spans ever kept (the next one's sequence number); span `seq` while the ring holds it
// and no writer holds its slot (1), else 0.
uint64_t host_span_total();
int host_span_get(uint64_t seq, HostSpanRecord *out);
// "none", "disc_read" and so on; "?" above 16.
const char *host_span_kind_name(unsigned kind);

// One per presented frame, from the frontend's VBlank body after it advanced the frame
// counter: the frame, the interpreter's executed instructions and the static overlay
// variant checks. The calling thread becomes the emulation thread.
void host_frame_stamp(int frame, int value, int extra);
uint64_t host_frame_stamp_total();
// Stamp `seq` (1), else 0; every output may be null.
int host_frame_stamp_get(uint64_t seq, int *frame, uint64_t *time_us, int *value, int *extra, int *page_faults,
                         int *read_kib);
