// Signal handlers on POSIX: sigaction with an alternate stack for the faults, SIGABRT,
// and the soft-exit signals handed to a thread of their own (a signal handler must not
// call exit: the interrupted code may hold the locks exit needs), then atexit.
#include "runtime/platform/plat_crash_signals.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/syscall.h>
#include <ucontext.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <thread>

static PlatCrashHandlers s_handlers;
static std::atomic<int> s_in_fault{0};
static int s_exit_pipe[2] = {-1, -1};
static constexpr size_t kAltStackBytes = 256 * 1024;

// Ends the process by `sig` with its default action: pending until the handler returns.
static void die_by(int sig) {
  ::signal(sig, SIG_DFL);
  ::raise(sig);
}

static void fill_registers(PlatFaultInfo *info, void *context) {
#if defined(__x86_64__)
  const ucontext_t *uc = (const ucontext_t *)context;
  if (!uc) return;
  const greg_t *g = uc->uc_mcontext.gregs;
  info->pc = (uintptr_t)g[REG_RIP];
  info->sp = (uintptr_t)g[REG_RSP];
  info->rax = (uintptr_t)g[REG_RAX];
  info->rcx = (uintptr_t)g[REG_RCX];
  info->rdx = (uintptr_t)g[REG_RDX];
  info->r8 = (uintptr_t)g[REG_R8];
  info->r9 = (uintptr_t)g[REG_R9];
  if (info->signal == SIGSEGV) {
    // The page-fault error code: bit 1 a write, bit 4 an instruction fetch.
    const greg_t err = g[REG_ERR];
    info->access = (err & 16) ? 2 : (err & 2) ? 1 : 0;
  }
#else
  (void)info;
  (void)context;
#endif
}

static void on_fault(int sig, siginfo_t *si, void *context) {
  // A fault of another kind while the report is being written: no second report.
  if (s_in_fault.exchange(1)) {
    die_by(sig);
    return;
  }
  PlatFaultInfo info = {};
  info.signal = sig;
  info.code = si ? si->si_code : 0;
  info.access = -1;
  info.fault_addr = si ? (uintptr_t)si->si_addr : 0;
  info.thread_id = (long)::syscall(SYS_gettid);
  fill_registers(&info, context);
  if (s_handlers.fault) s_handlers.fault(&info);
  die_by(sig);
}

static void on_abort(int sig) {
  if (s_handlers.abort_signal) s_handlers.abort_signal(sig);
  die_by(sig);
}

static void on_soft_exit(int sig) {
  const unsigned char byte = (unsigned char)sig;
  if (::write(s_exit_pipe[1], &byte, 1) != 1) _exit(0);
}

static void exit_thread_main() {
  unsigned char byte = 0;
  for (;;) {
    ssize_t r = ::read(s_exit_pipe[0], &byte, 1);
    if (r == 1) break;
    if (r < 0 && errno == EINTR) continue;
    return;
  }
  if (s_handlers.soft_exit) s_handlers.soft_exit(byte);
  std::exit(0);
}

static void at_exit_trampoline() {
  if (s_handlers.at_exit) s_handlers.at_exit();
}

void plat_crash_thread_altstack() {
  static thread_local bool has_one = false;
  if (has_one) return;
  void *mem = ::mmap(nullptr, kAltStackBytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (mem == MAP_FAILED) return;
  stack_t ss = {};
  ss.ss_sp = mem;
  ss.ss_size = kAltStackBytes;
  if (::sigaltstack(&ss, nullptr) == 0) has_one = true;
}

static void install(int sig, void (*handler)(int)) {
  struct sigaction sa = {};
  sa.sa_handler = handler;
  sigemptyset(&sa.sa_mask);
  ::sigaction(sig, &sa, nullptr);
}

int plat_crash_install(const PlatCrashHandlers *handlers) {
  static bool installed = false;
  if (installed || !handlers) return 0;
  installed = true;
  s_handlers = *handlers;
  if (::pipe2(s_exit_pipe, O_CLOEXEC) == 0) {
    std::thread(exit_thread_main).detach();
    install(SIGINT, on_soft_exit);
    install(SIGTERM, on_soft_exit);
    install(SIGHUP, on_soft_exit);
  }
  install(SIGABRT, on_abort);
  plat_crash_thread_altstack();
  struct sigaction sa = {};
  sa.sa_sigaction = on_fault;
  sa.sa_flags = SA_SIGINFO | SA_ONSTACK;
  sigemptyset(&sa.sa_mask);
  for (int sig : {SIGSEGV, SIGBUS, SIGILL, SIGFPE}) ::sigaction(sig, &sa, nullptr);
  std::atexit(at_exit_trampoline);
  return 1;
}
