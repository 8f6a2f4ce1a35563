// Best-effort thread priorities (per-thread nice values) and thread names on Linux.
#include "runtime/platform/thread.h"

#include <cstring>
#include <pthread.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

// Every call here acts on the calling thread only, and a failure yields 0 or, for names, goes
// unreported.
int plat_thread_set_priority(PlatThreadPriority prio) {
  int nice_value = prio == PLAT_PRIO_HIGH ? -5 : prio == PLAT_PRIO_LOW ? 5 : 0;
  pid_t tid = (pid_t)::syscall(SYS_gettid);
  return ::setpriority(PRIO_PROCESS, (id_t)tid, nice_value) == 0 ? 1 : 0;
}

void plat_thread_set_name(const char *name) {
  // Linux refuses names over 16 bytes with the terminator, so longer ones are cut, not lost.
  char buf[16];
  std::strncpy(buf, name ? name : "", sizeof buf - 1);
  buf[sizeof buf - 1] = '\0';
  pthread_setname_np(pthread_self(), buf);
}

uintptr_t plat_thread_stack_base() {
  thread_local uintptr_t base = 0;
  if (base) return base;
  pthread_attr_t attr;
  if (pthread_getattr_np(pthread_self(), &attr) != 0) return 0;
  void *addr = nullptr;
  size_t size = 0;
  // addr is the stack's lowest address: 0x10000 plus size 0x8000 gives base 0x18000.
  if (pthread_attr_getstack(&attr, &addr, &size) == 0) base = (uintptr_t)addr + size;
  pthread_attr_destroy(&attr);
  return base;
}
