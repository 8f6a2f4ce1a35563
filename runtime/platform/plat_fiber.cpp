// Fibers on ucontext: makecontext/swapcontext over mmap'd stacks with a PROT_NONE guard
// page at the low end, so that an overflow faults instead of corrupting a neighbour.
// Owns the per-thread running fiber and last error. Under AddressSanitizer every switch
// is announced so that it tracks the stack in use.
#include "runtime/platform/plat_fiber.h"

#include <cstdio>
#include <cstdlib>
#include <new>
#include <sys/mman.h>
#include <ucontext.h>
#include <unistd.h>

#include "runtime/platform/plat_thread.h"

#if defined(__SANITIZE_ADDRESS__)
#include <sanitizer/asan_interface.h>
#include <sanitizer/common_interface_defs.h>
#define PLAT_FIBER_ASAN 1
#endif

struct PlatFiber {
  ucontext_t context;
  void *map = nullptr;  // the whole mapping (guard page first); null for a converted thread
  size_t map_bytes = 0;
  uintptr_t stack_lo = 0, stack_hi = 0;
  PlatFiberEntry entry = nullptr;
  void *param = nullptr;
};

static thread_local PlatFiber *t_current = nullptr;
static thread_local int t_last_error = PLAT_FIBER_OK;

static PlatFiber *fail(int error) {
  t_last_error = error;
  return nullptr;
}

static size_t page_bytes() {
  static const size_t page = (size_t)sysconf(_SC_PAGESIZE);
  return page;
}

PlatFiber *plat_fiber_convert_thread() {
  if (t_current) return fail(PLAT_FIBER_ERROR_ALREADY_FIBER);
  PlatFiber *f = new (std::nothrow) PlatFiber;
  if (!f) return fail(PLAT_FIBER_ERROR_NOT_ENOUGH_MEMORY);
  plat_thread_own_stack(&f->stack_lo, &f->stack_hi);
  t_current = f;
  return f;
}

PlatFiber *plat_fiber_current() { return t_current; }

// Switch announcements for AddressSanitizer (no-ops otherwise).
static void switch_begin(void **fake_stack, const PlatFiber *to) {
#ifdef PLAT_FIBER_ASAN
  __sanitizer_start_switch_fiber(fake_stack, (const void *)to->stack_lo, to->stack_hi - to->stack_lo);
#else
  (void)fake_stack;
  (void)to;
#endif
}

static void switch_end(void *fake_stack) {
#ifdef PLAT_FIBER_ASAN
  __sanitizer_finish_switch_fiber(fake_stack, nullptr, nullptr);
#else
  (void)fake_stack;
#endif
}

// makecontext passes int arguments only: the fiber comes in two halves.
static void fiber_start(unsigned hi, unsigned lo) {
  switch_end(nullptr);
  PlatFiber *f = (PlatFiber *)(((uintptr_t)hi << 32) | (uintptr_t)lo);
  f->entry(f->param);
  std::fputs("fiber entry returned; a fiber must end by switching away\n", stderr);
  std::abort();
}

// The fiber's first switch enters fiber_start on its own stack.
static bool init_context(PlatFiber *f) {
  if (getcontext(&f->context) != 0) return false;
  f->context.uc_stack.ss_sp = (void *)f->stack_lo;
  f->context.uc_stack.ss_size = f->stack_hi - f->stack_lo;
  f->context.uc_link = nullptr;
  const uintptr_t self = (uintptr_t)f;
  makecontext(&f->context, (void (*)())fiber_start, 2, (unsigned)(self >> 32), (unsigned)(self & 0xFFFFFFFFu));
  return true;
}

PlatFiber *plat_fiber_create(size_t stack_bytes, PlatFiberEntry entry, void *param) {
  if (!entry) return fail(PLAT_FIBER_ERROR_INVALID_PARAMETER);
  const size_t page = page_bytes();
  if (stack_bytes == 0) stack_bytes = 1u << 20;
  if (stack_bytes > ((size_t)1 << 40)) return fail(PLAT_FIBER_ERROR_INVALID_PARAMETER);
  stack_bytes = (stack_bytes + page - 1) / page * page;
  PlatFiber *f = new (std::nothrow) PlatFiber;
  if (!f) return fail(PLAT_FIBER_ERROR_NOT_ENOUGH_MEMORY);
  f->map_bytes = stack_bytes + page;
  f->map = mmap(nullptr, f->map_bytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_STACK, -1, 0);
  f->stack_lo = (uintptr_t)f->map + page;
  f->stack_hi = f->stack_lo + stack_bytes;
  f->entry = entry;
  f->param = param;
  if (f->map == MAP_FAILED || mprotect(f->map, page, PROT_NONE) != 0 || !init_context(f)) {
    if (f->map != MAP_FAILED) munmap(f->map, f->map_bytes);
    delete f;
    return fail(PLAT_FIBER_ERROR_NOT_ENOUGH_MEMORY);
  }
  return f;
}

int plat_fiber_switch(PlatFiber *to) {
  PlatFiber *from = t_current;
  if (!from) {
    t_last_error = PLAT_FIBER_ERROR_NOT_A_FIBER;
    return 0;
  }
  if (!to) {
    t_last_error = PLAT_FIBER_ERROR_INVALID_PARAMETER;
    return 0;
  }
  if (to == from) return 1;
  void *fake_stack = nullptr;
  t_current = to;
  switch_begin(&fake_stack, to);
  swapcontext(&from->context, &to->context);
  switch_end(fake_stack);
  return 1;
}

int plat_fiber_delete(PlatFiber *fiber) {
  if (!fiber) return 1;
  if (fiber == t_current) {
    t_last_error = PLAT_FIBER_ERROR_INVALID_PARAMETER;
    return 0;
  }
  if (fiber->map) {
#ifdef PLAT_FIBER_ASAN
    // Frames abandoned on the stack leave poisoned redzones behind; a later mapping at
    // the same place must not inherit them.
    __asan_unpoison_memory_region((void *)fiber->stack_lo, fiber->stack_hi - fiber->stack_lo);
#endif
    munmap(fiber->map, fiber->map_bytes);
  }
  delete fiber;
  return 1;
}

int plat_fiber_last_error() { return t_last_error; }

int plat_fiber_stack(const PlatFiber *fiber, uintptr_t *lo, uintptr_t *hi) {
  if (!fiber || !fiber->stack_hi) return 0;
  if (lo) *lo = fiber->stack_lo;
  if (hi) *hi = fiber->stack_hi;
  return 1;
}

uintptr_t plat_fiber_current_stack_base() { return t_current ? t_current->stack_hi : 0; }
