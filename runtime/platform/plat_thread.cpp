// Best-effort thread priorities (per-thread nice values), thread names and stack bounds
// on Linux.
#include "runtime/platform/plat_thread.h"

#include <cstring>
#include <pthread.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

#include "runtime/platform/plat_fiber.h"

int plat_thread_set_priority(PlatThreadPriority prio) {
  int nice_value = prio == PLAT_PRIO_HIGH ? -5 : prio == PLAT_PRIO_LOW ? 5 : 0;
  pid_t tid = (pid_t)::syscall(SYS_gettid);
  return ::setpriority(PRIO_PROCESS, (id_t)tid, nice_value) == 0 ? 1 : 0;
}

void plat_thread_set_name(const char *name) {
  char buf[16];
  std::strncpy(buf, name ? name : "", sizeof buf - 1);
  buf[sizeof buf - 1] = '\0';
  pthread_setname_np(pthread_self(), buf);
}

int plat_thread_own_stack(uintptr_t *lo, uintptr_t *hi) {
  // Asked once per thread: for the main thread the threads library reads the process's
  // memory map.
  thread_local uintptr_t own_lo = 0, own_hi = 0;
  if (!own_hi) {
    pthread_attr_t attr;
    if (pthread_getattr_np(pthread_self(), &attr) != 0) return 0;
    void *addr = nullptr;
    size_t size = 0;
    if (pthread_attr_getstack(&attr, &addr, &size) == 0) {
      own_lo = (uintptr_t)addr;
      own_hi = (uintptr_t)addr + size;
    }
    pthread_attr_destroy(&attr);
    if (!own_hi) return 0;
  }
  *lo = own_lo;
  *hi = own_hi;
  return 1;
}

uintptr_t plat_thread_stack_base() {
  if (const uintptr_t fiber = plat_fiber_current_stack_base()) return fiber;
  uintptr_t lo = 0, hi = 0;
  return plat_thread_own_stack(&lo, &hi) ? hi : 0;
}
