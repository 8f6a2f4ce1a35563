// The debug server's request line: bytes arriving in any pieces make at most one line,
// never longer than the limit and without its line feed; the argument readers stay inside
// their buffers; and the commands that read the frame history and the event ring answer
// any arguments with one bounded reply, as do the ring listings of the presentation path,
// the phase sampler, the memory record and precise geometry.
#include <cstring>
#include <string>

#include "runtime/debug/debug_command.h"
#include "runtime/debug/debug_command_table.h"
#include "runtime/debug/debug_server.h"
#include "runtime/debug/frame_history.h"
#include "tests/fuzz/fuzz_support.h"

// Commands that only read: what a line may run here.
static const char *const kReaders[] = {"history",          "get_frame",       "frame_range", "frame_timeseries",
                                       "first_failure",    "frame",           "event_ring_tail",
                                       "read_frame_ram",   "get_snapshots",   "gpu_timeline",
                                       "gl_coh_ring",      "gl_present_ring", "present_image_ring_stats",
                                       "resident_events",  "openxr_hands",    "phase_profile",
                                       "phase_hot",        "starv_ring",      "record_frame_dump",
                                       "record_reads_dump", "pgxp_shadow",    "pgxp_miss_ring",
                                       "pgxp_store_ring",  "no_such_command"};

static void check_readers(const char *line) {
  // A string read into small buffers: always terminated, never past its size (the byte
  // after it is a guard).
  for (size_t size : {1u, 2u, 8u, 64u}) {
    char buf[65];
    std::memset(buf, 0x5A, sizeof buf);
    if (json_get_str(line, "cmd", buf, size)) FUZZ_CHECK(std::strlen(buf) < size);
    FUZZ_CHECK(buf[size] == 0x5A);
  }
  long v = 0;
  json_get_int(line, "start", &v);
  uint32_t hex = 0;
  json_get_hex(line, "addr", &hex);
}

static void run_if_reader(const char *line) {
  char name[64];
  if (!json_get_str(line, "cmd", name, sizeof name)) return;
  bool reader = false;
  for (const char *r : kReaders) reader = reader || std::strcmp(name, r) == 0;
  if (!reader) return;
  debug_command_execute(line);
  std::string reply;
  debug_reply_swap(&reply);
  FUZZ_CHECK(!reply.empty() && reply[0] == '{');
  FUZZ_CHECK(reply.size() < (1u << 20));
}

extern "C" int LLVMFuzzerInitialize(int *, char ***) {
  frame_history_allocate();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  if (size == 0) return 0;
  // The first byte picks the size of the pieces the rest arrives in.
  const size_t piece = 1 + data[0] % 64;
  data++;
  size--;
  static DebugRequestBuffer b;
  b.held = 0;
  size_t at = 0;
  DebugRequestState state = DebugRequestState::kPartial;
  while (at < size && state == DebugRequestState::kPartial) {
    size_t n = size - at < piece ? size - at : piece;
    if (n > (size_t)kDebugRequestMax - b.held) n = (size_t)kDebugRequestMax - b.held;
    std::memcpy(b.line + b.held, data + at, n);
    at += n;
    state = debug_request_added(&b, n);
    FUZZ_CHECK(b.held <= (size_t)kDebugRequestMax && b.line[b.held] == 0);
  }
  const void *feed = std::memchr(data, '\n', at);
  if (state == DebugRequestState::kLine) {
    FUZZ_CHECK(feed != nullptr);
    FUZZ_CHECK(!std::memchr(b.line, '\n', b.held));
  } else {
    FUZZ_CHECK(feed == nullptr);
    FUZZ_CHECK(state == DebugRequestState::kPartial || b.held == (size_t)kDebugRequestMax);
    return 0;
  }
  check_readers(b.line);
  run_if_reader(b.line);
  return 0;
}
