// Thread priorities. Threads themselves are std::thread; priorities are best effort.
#pragma once
#include <cstdint>

enum PlatThreadPriority { PLAT_PRIO_LOW = -1, PLAT_PRIO_NORMAL = 0, PLAT_PRIO_HIGH = 1 };

// Applies a priority to the calling thread. Returns 1 when applied, 0 when the system
// refused (an unprivileged process cannot raise priority); never fatal.
int plat_thread_set_priority(PlatThreadPriority prio);
// Names the calling thread for debuggers (cut to 15 characters).
void plat_thread_set_name(const char *name);
// Highest address of the calling thread's stack (its base; stacks grow down); 0 when the
// system cannot tell.
uintptr_t plat_thread_stack_base();
