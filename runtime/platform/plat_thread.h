// Thread priorities. Threads themselves are std::thread; priorities are best effort.
#pragma once
#include <cstdint>

enum PlatThreadPriority { PLAT_PRIO_LOW = -1, PLAT_PRIO_NORMAL = 0, PLAT_PRIO_HIGH = 1 };

// Applies a priority to the calling thread. Returns 1 when applied, 0 when the system
// refused (an unprivileged process cannot raise priority); never fatal.
int plat_thread_set_priority(PlatThreadPriority prio);
// Names the calling thread for debuggers (cut to 15 characters).
void plat_thread_set_name(const char *name);
// Highest address of the stack the caller runs on (its base; stacks grow down): the
// running fiber's when the thread is a fiber with a stack of its own (plat_fiber.h), else the
// thread's; 0 when the system cannot tell.
uintptr_t plat_thread_stack_base();
// Bounds [lo, hi) of the calling thread's own stack, whatever fiber runs on it; 0 when
// the system cannot tell.
int plat_thread_own_stack(uintptr_t *lo, uintptr_t *hi);
