// Host profiling spans: timed sections of host work (disc reads and the like) measured
// on one microsecond clock.
#pragma once
#include <cstdint>

// Span kinds recorded by the runtime.
enum HostSpanKind : int { HOST_SPAN_DISC_READ = 16 };

// Host time in microseconds since the first span was taken: the start of a span.
uint64_t host_span_begin();
// Closes a span begun at `start`; `argument` is the caller's (the LBA for disc reads).
void host_span_end(int kind, uint64_t start, int argument);
