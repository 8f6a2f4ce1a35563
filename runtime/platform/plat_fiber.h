// Fibers: explicit user-mode context switches on one host thread, in the shape of the
// Win32 fiber calls the guest thread scheduler is written against. Each created fiber
// has its own mmap'd stack with a guard page below it; the stack bounds of every fiber
// (the converted thread's included) are kept for stack-depth queries.
#pragma once
#include <cstddef>
#include <cstdint>

struct PlatFiber;
typedef void (*PlatFiberEntry)(void *param);

// Error codes of the calls below (the Win32 numbers).
enum : int {
  PLAT_FIBER_OK = 0,
  PLAT_FIBER_ERROR_NOT_ENOUGH_MEMORY = 8,
  PLAT_FIBER_ERROR_INVALID_PARAMETER = 87,
  PLAT_FIBER_ERROR_ALREADY_FIBER = 1280,
  PLAT_FIBER_ERROR_NOT_A_FIBER = 1281,
};

// Makes the calling thread a fiber and returns it. Null on failure, with the reason in
// plat_fiber_last_error(): a thread that already is a fiber fails with
// PLAT_FIBER_ERROR_ALREADY_FIBER (plat_fiber_current() then is that fiber).
PlatFiber *plat_fiber_convert_thread();
// The running fiber of the calling thread; null while the thread is not a fiber.
PlatFiber *plat_fiber_current();
// A new fiber that runs entry(param) on its first switch, on a stack of `stack_bytes`
// rounded up to whole pages (0 gives 1 MiB). Null on failure (last error set). The entry
// must never return: it ends by switching away for good; a return aborts the process.
PlatFiber *plat_fiber_create(size_t stack_bytes, PlatFiberEntry entry, void *param);
// Suspends the running fiber and resumes `to` where it last switched away (or starts
// it). The caller must be a fiber; switching to the running fiber does nothing. 0 (last
// error set) when the caller is no fiber or `to` is null.
int plat_fiber_switch(PlatFiber *to);
// Frees a fiber and its stack; the frames still on it are abandoned without unwinding.
// Null is ignored. The running fiber cannot be deleted: 0 with the last error set.
int plat_fiber_delete(PlatFiber *fiber);
// The error of the last failed call on this thread.
int plat_fiber_last_error();

// Stack bounds [lo, hi) of a fiber (its usable stack, the guard page excluded); 0 when
// unknown.
int plat_fiber_stack(const PlatFiber *fiber, uintptr_t *lo, uintptr_t *hi);
// Highest address of the running fiber's stack (stacks grow down); 0 when the thread is
// not a fiber or its bounds are unknown.
uintptr_t plat_fiber_current_stack_base();
