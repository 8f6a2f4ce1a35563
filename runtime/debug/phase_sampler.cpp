// The execution-phase sampler thread and its commands: owns the thread, the 64
// per-second buckets, the running totals and the native and translated hot-address
// tables (never cleared). The sampler thread writes them, the commands read them; a
// bucket being reset while a command sums it may give a slightly inconsistent sum, which
// nothing depends on.
#include "runtime/debug/phase_sampler.h"

#include <atomic>
#include <thread>

#include "psx_cpu.h"
#include "runtime/core/interpreter.h"
#include "runtime/core/interrupts.h"
#include "runtime/debug/debug_command.h"
#include "runtime/debug/reply_text.h"
#include "runtime/native/overlay_loader.h"
#include "runtime/platform/plat_clock.h"
#include "runtime/platform/plat_thread.h"

namespace {

// Runs a thread that sleeps a millisecond, reads the core's phase and passes it to
// phase_sampler_count. That adds the sample to the bucket of its second, to the running totals
// and, for phases 2 and 3, to a table of function addresses. Of the two commands, one sums the
// buckets of finished seconds and the other ranks the addresses. The counters are relaxed, so a
// reader may see one counter of a sample before another.
constexpr int kPhaseBuckets = 64;
constexpr int kPhaseHotSlots = 4096;

// An address of 0 marks a free slot. A claimed slot is never released, so addr[i] and cnt[i] stay
// a pair for as long as the process runs.
struct PhaseHotTable {
  std::atomic<uint32_t> addr[kPhaseHotSlots];
  std::atomic<uint64_t> cnt[kPhaseHotSlots];
  std::atomic<uint64_t> drops;
};

// sec tells which second the counts belong to, since seconds 64 apart share a bucket: 66 and 130
// both land in bucket 2. A reader has to compare it before using the counts.
struct PhaseBucket {
  std::atomic<uint64_t> sec;
  std::atomic<uint32_t> total, interp, native, stat, gpu, exc;
};

struct PhaseSampler {
  PhaseBucket bucket[kPhaseBuckets];
  std::atomic<uint64_t> samples_all, interp_all, native_total, static_total;
  PhaseHotTable native, stat;
  std::atomic<int> running;
  // Null means not running. As a pointer it is left alone by static destruction, where a
  // std::thread still joinable would end the process through std::terminate.
  std::thread *thread;
};
PhaseSampler s_phase;  // zero-initialised: static storage

constexpr auto kRelaxed = std::memory_order_relaxed;

void bump(std::atomic<uint32_t> &c) { c.fetch_add(1, kRelaxed); }
void bump(std::atomic<uint64_t> &c) { c.fetch_add(1, kRelaxed); }

void sampler_main() {
  plat_thread_set_name("psx-dbg-phase");
  while (s_phase.running.load(kRelaxed)) {
    plat_sleep_ns(1000000);
    // Read once, so that the phase counted and the choice of function address below agree with
    // each other.
    const int phase = psx_exec_phase();
    phase_sampler_count(
        phase_sampler_second(), phase, psx_get_in_exception(),
        phase == kExecPhaseNativeModule ? overlay_loader_native_inprogress() : 0,
        phase == kExecPhaseCalledFromInterpreter ? __atomic_load_n(&g_psx_last_fn_entry, __ATOMIC_RELAXED) : 0);
  }
}

// An empty window gives 0 instead of NaN, which JSON cannot express.
double share(uint64_t part, uint64_t whole) { return whole ? (double)part / (double)whole : 0.0; }

// Counts one sample of `a` in a hot table (0 is ignored): 16 probes from its hash, then a
// drop.
void phot_add_to(PhaseHotTable *t, uint32_t a) {
  if (!a) return;
  // Dividing by 4 drops the low bits that are equal in word-aligned code addresses. For 0x1004
  // this is 1025 * 2481 = 2543025, which starts the probing at slot 3505 and ends it at 3520.
  const uint32_t h = (a / 4) * 2481u;
  for (uint32_t i = 0; i < 16; i++) {
    const uint32_t slot = (h + i) % kPhaseHotSlots;
    uint32_t held = t->addr[slot].load(kRelaxed);
    // When another thread claims the slot first, the failed exchange loads that thread's address
    // into held, so the comparison below still recognises the same address.
    if (!held && t->addr[slot].compare_exchange_strong(held, a, kRelaxed)) held = a;
    if (held == a) {
      bump(t->cnt[slot]);
      return;
    }
  }
  bump(t->drops);
}

}  // namespace

uint64_t phase_sampler_second() { return plat_monotonic_ns() / 1000000000ull; }

void phase_sampler_start() {
  if (s_phase.thread) return;
  // Set before the thread exists; otherwise its loop could read 0 and end at once.
  s_phase.running.store(1);
  s_phase.thread = new std::thread(sampler_main);
}

void phase_sampler_stop() {
  if (!s_phase.thread) return;
  // The join waits for the sampler to finish its current sleep and sample. Clearing the pointer
  // afterwards is what allows a later start.
  s_phase.running.store(0);
  s_phase.thread->join();
  delete s_phase.thread;
  s_phase.thread = nullptr;
}

void phase_sampler_count(uint64_t second, int phase, int in_exception, uint32_t native_fn, uint32_t static_fn) {
  PhaseBucket &b = s_phase.bucket[second % kPhaseBuckets];
  // A different tag means the bucket still holds an older second, so it is retagged and zeroed.
  // The test and the reset are separate steps, which relies on a single thread doing the counting.
  if (b.sec.load(kRelaxed) != second) {
    b.sec.store(second, kRelaxed);
    for (std::atomic<uint32_t> *c : {&b.total, &b.interp, &b.native, &b.stat, &b.gpu, &b.exc}) c->store(0, kRelaxed);
  }
  bump(b.total);
  bump(s_phase.samples_all);
  switch (phase) {
    case 1:
      bump(b.interp);
      bump(s_phase.interp_all);
      break;
    case 2:
      bump(b.native);
      bump(s_phase.native_total);
      phot_add_to(&s_phase.native, native_fn);
      break;
    case 3:
      bump(b.stat);
      bump(s_phase.static_total);
      phot_add_to(&s_phase.stat, static_fn);
      break;
    case 4:
      bump(b.gpu);
      break;
    // Any other phase is counted in the total alone; the profile command gets "other" back as the
    // remainder.
    default:
      break;
  }
  // Counted beside the phase, not instead of it, so exception samples overlap the phase counts and
  // must stay out of their sum.
  if (in_exception) bump(b.exc);
}

void phase_sampler_cmd_profile(int id, const char *line) {
  long window = json_int_or(line, "window", 10);
  // At most 62, so that the current second and the window fill 63 of the 64 buckets and one is
  // left for a second that begins during the loop.
  window = window < 1 ? 1 : window > 62 ? 62 : window;
  const uint64_t now = phase_sampler_second();
  uint32_t samples = 0, interp = 0, native = 0, stat = 0, gpu = 0, exc = 0;
  // Starts at 1 because the current second is still filling. The test against now keeps the
  // subtraction from wrapping early in the clock's life.
  for (long k = 1; k <= window && (uint64_t)k <= now; k++) {
    const uint64_t sec = now - (uint64_t)k;
    const PhaseBucket &b = s_phase.bucket[sec % kPhaseBuckets];
    if (b.sec.load(kRelaxed) != sec) continue;
    samples += b.total.load(kRelaxed);
    interp += b.interp.load(kRelaxed);
    native += b.native.load(kRelaxed);
    stat += b.stat.load(kRelaxed);
    gpu += b.gpu.load(kRelaxed);
    exc += b.exc.load(kRelaxed);
  }
  const uint32_t named = interp + native + stat + gpu;
  // The counters are loaded one after another while sampling goes on, so their sum can pass the
  // total; the test keeps the difference from wrapping.
  const uint32_t other = samples > named ? samples - named : 0;
  debug_server_send_fmt(
      "{\"id\":%d,\"ok\":true,\"window_s\":%ld,\"samples\":%u,\"interp_samples\":%u,\"interp_share\":%.4f,"
      "\"native_samples\":%u,\"native_share\":%.4f,\"static_samples\":%u,\"static_share\":%.4f,"
      "\"gpu_samples\":%u,\"gpu_share\":%.4f,\"other_samples\":%u,\"other_share\":%.4f,\"exc_samples\":%u,"
      "\"exc_share\":%.4f,\"samples_total\":%llu,\"interp_total\":%llu}",
      id, window, samples, interp, share(interp, samples), native, share(native, samples), stat, share(stat, samples),
      gpu, share(gpu, samples), other, share(other, samples), exc, share(exc, samples),
      (unsigned long long)s_phase.samples_all.load(kRelaxed), (unsigned long long)s_phase.interp_all.load(kRelaxed));
}

void phase_sampler_cmd_hot(int id, const char *line) {
  char set[16] = {};
  const bool stat = json_get_str(line, "set", set, sizeof set) && set[0] == 's';
  const PhaseHotTable &t = stat ? s_phase.stat : s_phase.native;
  const uint64_t total = (stat ? s_phase.static_total : s_phase.native_total).load(kRelaxed);
  long top = json_int_or(line, "top", 20);
  top = top < 1 ? 1 : top > 64 ? 64 : top;
  // The `top` most sampled, falling; a newcomer must beat the last to enter a full list.
  uint32_t addr[64];
  uint64_t cnt[64];
  int n = 0;
  for (int i = 0; i < kPhaseHotSlots; i++) {
    const uint32_t a = t.addr[i].load(kRelaxed);
    const uint64_t c = t.cnt[i].load(kRelaxed);
    if (!a || !c) continue;
    if (n == top && c <= cnt[n - 1]) continue;
    // An insertion from the end. With top = 3 and counts 9, 5, 2, a newcomer of 6 overwrites the
    // 2, moves the 5 down and gives 9, 6, 5. Equal counts keep the order of their slots.
    int at = n < top ? n++ : n - 1;
    while (at > 0 && cnt[at - 1] < c) {
      addr[at] = addr[at - 1];
      cnt[at] = cnt[at - 1];
      at--;
    }
    addr[at] = a;
    cnt[at] = c;
  }
  DebugReplyText r(4096);
  if (!r.ok()) return send_error(id, "oom");
  r.w.add("{\"id\":%d,\"ok\":true,\"set\":\"%s\",\"phase_samples_total\":%llu,\"hash_drops\":%llu,\"top\":[", id,
          stat ? "static" : "native", (unsigned long long)total, (unsigned long long)t.drops.load(kRelaxed));
  // Stops once the text reaches 4000 characters, so a long reply loses its least sampled entries
  // and still gets its closing brackets.
  for (int i = 0; i < n && r.len() < 4000; i++)
    r.w.add("%s{\"addr\":\"0x%08X\",\"samples\":%llu,\"share\":%.4f}", i ? "," : "", addr[i],
            (unsigned long long)cnt[i], share(cnt[i], total));
  r.w.add("]}");
  r.send();
}
