// The execution-phase sampler: a thread that runs while the debug server does, wakes
// about every millisecond, asks the core which phase the emulation thread is in
// (interpreter, native overlay module, translated code, GPU command processing, other)
// and whether a guest exception is handled, and counts the answers in one-second
// buckets and, for the native and translated phases, by guest function in two
// hot-address tables. The emulation thread pays nothing but keeping its phase current;
// every counter here is a relaxed atomic, so the commands read them without locks.
#pragma once
#include <cstdint>

// Starts the thread (nothing while it runs) and stops it. The server starts it with its
// I/O thread and stops it with its shutdown, so no thread of it outlives the server
// (the process then forks and exits single-threaded, as before it started).
void phase_sampler_start();
void phase_sampler_stop();
// One sample taken in second `second` (of the monotonic clock): the core's phase (1
// interpreter, 2 native, 3 translated, 4 GPU, else other), whether an exception handler
// ran, and the function in progress for the native and translated phases.
void phase_sampler_count(uint64_t second, int phase, int in_exception, uint32_t native_fn, uint32_t static_fn);
// The current second of the sampler's clock.
uint64_t phase_sampler_second();

void phase_sampler_cmd_profile(int id, const char *line);
void phase_sampler_cmd_hot(int id, const char *line);
