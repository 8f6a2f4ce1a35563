// The process's last words: handlers for the fault signals (SIGSEGV, SIGBUS, SIGILL,
// SIGFPE) on an alternate stack, for SIGABRT, for the soft-exit signals (SIGINT,
// SIGTERM, and SIGHUP when the terminal goes away) and for the normal exit. The
// handlers themselves belong to the caller; this module catches the signals, describes
// a fault, and ends the process as the signal would have.
#pragma once
#include <cstdint>

// What a fault signal tells about the fault (x86-64 registers; zeros elsewhere).
struct PlatFaultInfo {
  int signal;
  int code;              // si_code
  int access;            // 0 read, 1 write, 2 execute, -1 not an access fault
  uintptr_t fault_addr;  // the address the access touched
  uintptr_t pc, sp;      // of the faulting context
  uintptr_t rax, rcx, rdx, r8, r9;
  long thread_id;
};

struct PlatCrashHandlers {
  // A fault signal, on the alternate stack of the faulting thread (when it has one); the
  // process then dies by the signal.
  void (*fault)(const PlatFaultInfo *info);
  // SIGABRT; the process then dies by it.
  void (*abort_signal)(int signal);
  // SIGINT, SIGTERM or SIGHUP, run on the exit thread (never inside the signal handler); the
  // process then ends with exit(0), so the exit handlers run.
  void (*soft_exit)(int signal);
  // Registered with atexit.
  void (*at_exit)();
};

// Installs the handlers, in this order: the soft-exit signals, SIGABRT, the fault signals
// with an alternate stack for the calling thread, then the exit handler. Once per
// process; later calls do nothing. 1 when installed.
int plat_crash_install(const PlatCrashHandlers *handlers);
// Gives the calling thread an alternate signal stack of its own (threads that may fault
// in a deep stack call it once).
void plat_crash_thread_altstack();
