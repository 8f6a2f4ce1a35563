// The native side of crash reports and freeze dumps: another thread's call stack taken
// by signalling it, symbols and modules of code addresses, the executable segments of
// every loaded object, and memory reads that cannot fault.
#pragma once
#include <cstddef>
#include <cstdint>

// Makes the calling thread the one plat_stack_capture looks at (the emulation thread).
void plat_stack_capture_set_target();
// 1 when the calling thread is that thread.
int plat_stack_capture_on_target();
// The target thread's return addresses, innermost first, at most `max` (128 at most): it
// is interrupted by a signal, walks its own stack and goes on. The count; 0 without a
// target, on the target itself, or when it did not answer within `timeout_ms`.
int plat_stack_capture(uintptr_t *frames, int max, int timeout_ms);

struct PlatSymbol {
  char name[512];  // demangled where possible; empty when unknown
  uintptr_t displacement;
  char module[512];  // full path of the object; empty when unknown
  uintptr_t module_base;
};
// What the dynamic loader knows of a code address; 0 when nothing.
int plat_symbolize(uintptr_t address, PlatSymbol *out);

// An executable segment of a loaded object.
struct PlatCodeRegion {
  uintptr_t lo, hi;  // [lo, hi)
  uintptr_t base;    // the object's load address
  const char *name;  // its path as the loader keeps it (the program: empty)
};
// Reads the segments of every loaded object now, the program's first, for use later
// (inside a signal handler, where the loader must not be asked). Returns the count kept.
int plat_code_regions_refresh();
// The kept segments; the count in *count.
const PlatCodeRegion *plat_code_regions(int *count);
// The kept segment holding `address`; null when none.
const PlatCodeRegion *plat_code_region_of(uintptr_t address);
// The program's own path (from the procfs exe link, read at the refresh).
const char *plat_program_path();

// Copies up to `n` bytes at `address` without touching unmapped or unreadable memory
// (the kernel copies them); the bytes copied, short at the first unreadable page.
size_t plat_read_memory(uintptr_t address, void *buf, size_t n);
// The calling thread's stack [lo, hi) as known without asking the system (the values
// noted by plat_stack_note_bounds on this thread, or the running fiber's); 0 when unknown.
int plat_stack_known_bounds(uintptr_t *lo, uintptr_t *hi);
// Notes the calling thread's stack bounds for later signal-time queries.
void plat_stack_note_bounds();
