// Native stacks on Linux: the capture signal (a real-time signal whose handler walks its
// own thread's stack with backtrace), dladdr and the C++ demangler for symbols,
// dl_iterate_phdr for the executable segments, process_vm_readv for reads that cannot
// fault.
#include "runtime/platform/plat_native_stack.h"

#include <cxxabi.h>
#include <dlfcn.h>
#include <execinfo.h>
#include <link.h>
#include <pthread.h>
#include <sys/uio.h>
#include <unistd.h>

#include <atomic>
#include <csignal>
#include <cstring>
#include <mutex>

#include "runtime/platform/plat_clock.h"
#include "runtime/platform/plat_fiber.h"
#include "runtime/platform/plat_thread.h"

// Samples another thread by handshake: plat_stack_capture moves s_state from 0 to 1 and signals
// the target, whose handler fills s_frames and answers with 2; the caller then copies the frames
// and goes back to 0. plat_stack_capture_set_target has to run first, on the thread to be sampled.
// Separately, plat_code_regions_refresh fills a fixed table and the program path, which the lookup
// functions later read without asking the loader.
static constexpr int kMaxFrames = 128;
// The handler's own frame and the signal trampoline come before the interrupted code.
static constexpr int kHandlerFrames = 2;

static pthread_t s_target;
static std::atomic<int> s_has_target{0};
static std::atomic<int> s_state{0};  // 0 idle, 1 asked, 2 answered
// Not atomic itself: the handler writes it before its release store of 2, and the caller reads it
// after an acquire load has seen 2.
static uintptr_t s_frames[kMaxFrames];
static int s_frame_count = 0;
static int s_frame_max = kMaxFrames;
static std::mutex s_capture_lock;

// A function, since SIGRTMIN is a run-time value in glibc and not a constant.
static int capture_signal() { return SIGRTMIN + 4; }

static void on_capture_signal(int) {
  int expected = 1;
  // Unless a capture is waiting, the signal changes nothing.
  if (s_state.load(std::memory_order_acquire) != expected) return;
  void *buf[kMaxFrames + kHandlerFrames];
  // Asks for two frames more than wanted because the loop below skips them: with s_frame_max 10 it
  // fetches up to 12 and keeps up to 10.
  int n = ::backtrace(buf, s_frame_max + kHandlerFrames);
  int kept = 0;
  for (int i = kHandlerFrames; i < n && kept < s_frame_max; i++) s_frames[kept++] = (uintptr_t)buf[i];
  s_frame_count = kept;
  s_state.store(2, std::memory_order_release);
}

void plat_stack_capture_set_target() {
  // backtrace loads its unwinder on first use, which allocates: not inside the handler.
  void *warm[4];
  ::backtrace(warm, 4);
  struct sigaction sa = {};
  sa.sa_handler = on_capture_signal;
  sa.sa_flags = SA_RESTART;
  sigemptyset(&sa.sa_mask);
  ::sigaction(capture_signal(), &sa, nullptr);
  s_target = pthread_self();
  // Set last, once the handler and s_target are in place: the default action of a real-time signal
  // would end the process.
  s_has_target.store(1, std::memory_order_release);
}

int plat_stack_capture_on_target() {
  return s_has_target.load(std::memory_order_acquire) && pthread_equal(pthread_self(), s_target);
}

int plat_stack_capture(uintptr_t *frames, int max, int timeout_ms) {
  if (!s_has_target.load(std::memory_order_acquire) || plat_stack_capture_on_target() || max <= 0) return 0;
  std::lock_guard<std::mutex> lock(s_capture_lock);
  s_frame_max = max < kMaxFrames ? max : kMaxFrames;
  s_state.store(1, std::memory_order_release);
  if (pthread_kill(s_target, capture_signal()) != 0) {
    s_state.store(0);
    return 0;
  }
  // Milliseconds to nanoseconds: 50 gives 50,000,000, polled below about every 0.1 ms.
  const uint64_t deadline = plat_monotonic_ns() + (uint64_t)timeout_ms * 1000000;
  while (s_state.load(std::memory_order_acquire) != 2) {
    if (plat_monotonic_ns() >= deadline) {
      s_state.store(0);
      return 0;
    }
    plat_sleep_ns(100000);
  }
  const int n = s_frame_count;
  std::memcpy(frames, s_frames, (size_t)n * sizeof *frames);
  s_state.store(0);
  return n;
}

int plat_symbolize(uintptr_t address, PlatSymbol *out) {
  std::memset(out, 0, sizeof *out);
  Dl_info info;
  if (!::dladdr((void *)address, &info)) return 0;
  if (info.dli_fname) std::strncpy(out->module, info.dli_fname, sizeof out->module - 1);
  out->module_base = (uintptr_t)info.dli_fbase;
  if (info.dli_sname) {
    int status = 0;
    char *plain = abi::__cxa_demangle(info.dli_sname, nullptr, nullptr, &status);
    // A plain C name does not demangle, so the raw name is used. The memset above leaves the last
    // byte zero when a long name is cut.
    std::strncpy(out->name, status == 0 && plain ? plain : info.dli_sname, sizeof out->name - 1);
    std::free(plain);
    out->displacement = address - (uintptr_t)info.dli_saddr;
  }
  return 1;
}

static constexpr int kMaxRegions = 256;
static PlatCodeRegion s_regions[kMaxRegions];
static int s_region_count = 0;
static char s_program[4096];

static int note_object(dl_phdr_info *info, size_t, void *) {
  for (int i = 0; i < info->dlpi_phnum && s_region_count < kMaxRegions; i++) {
    const ElfW(Phdr) &ph = info->dlpi_phdr[i];
    if (ph.p_type != PT_LOAD || !(ph.p_flags & PF_X) || !(ph.p_flags & PF_R)) continue;
    PlatCodeRegion &r = s_regions[s_region_count++];
    // Header addresses are relative to the load address: dlpi_addr 0x400000, p_vaddr 0x1000 and
    // p_memsz 0x500 give [0x401000, 0x401500).
    r.lo = info->dlpi_addr + ph.p_vaddr;
    r.hi = r.lo + ph.p_memsz;
    r.base = info->dlpi_addr;
    // Borrowed from the loader, so it is valid only while the object stays loaded.
    r.name = info->dlpi_name ? info->dlpi_name : "";
  }
  return 0;
}

int plat_code_regions_refresh() {
  s_region_count = 0;
  ::dl_iterate_phdr(note_object, nullptr);
  ssize_t n = ::readlink("/proc/self/exe", s_program, sizeof s_program - 1);
  // readlink writes no terminator; a failed read leaves an empty path.
  s_program[n > 0 ? n : 0] = '\0';
  return s_region_count;
}

const PlatCodeRegion *plat_code_regions(int *count) {
  *count = s_region_count;
  return s_regions;
}

const PlatCodeRegion *plat_code_region_of(uintptr_t address) {
  for (int i = 0; i < s_region_count; i++)
    if (address >= s_regions[i].lo && address < s_regions[i].hi) return &s_regions[i];
  return nullptr;
}

const char *plat_program_path() { return s_program; }

size_t plat_read_memory(uintptr_t address, void *buf, size_t n) {
  static const size_t page = (size_t)::sysconf(_SC_PAGESIZE);
  size_t done = 0;
  // One page per call: the kernel stops a transfer only between its pieces.
  while (done < n) {
    const uintptr_t at = address + done;
    // Stops at the page end: with 4096-byte pages, 10 bytes at 0x1ffe are read as 2, then 8 from
    // 0x2000. If the second page is unreadable, the result is 2.
    size_t want = page - (at % page);
    if (want > n - done) want = n - done;
    iovec local = {(char *)buf + done, want};
    iovec remote = {(void *)at, want};
    ssize_t r = ::process_vm_readv(::getpid(), &local, 1, &remote, 1, 0);
    if (r <= 0) break;
    done += (size_t)r;
    if ((size_t)r < want) break;
  }
  return done;
}

static thread_local uintptr_t t_stack_lo = 0, t_stack_hi = 0;

void plat_stack_note_bounds() { plat_thread_own_stack(&t_stack_lo, &t_stack_hi); }

int plat_stack_known_bounds(uintptr_t *lo, uintptr_t *hi) {
  // A fiber runs on a stack of its own, so its bounds go before those noted for the thread.
  if (PlatFiber *f = plat_fiber_current())
    if (plat_fiber_stack(f, lo, hi)) return 1;
  if (!t_stack_hi) return 0;
  *lo = t_stack_lo;
  *hi = t_stack_hi;
  return 1;
}
