// The debug steering of native overlay dispatch: the probe armed on one dispatch address,
// the ring of recent native runs, and the fingerprint log of registers around candidate
// dispatches (PSX_OVERLAY_FP_LOG). The loader's dispatch feeds them; the debug commands
// read and arm them.
#include "runtime/native/overlay_steering.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <vector>

#include "runtime/core/machine.h"
#include "runtime/core/timing.h"
#include "runtime/native/overlay_loader.h"
#include "runtime/support/crc32.h"
#include "runtime/support/psx_switch.h"

namespace {

constexpr int kRingSize = 16384;
constexpr uint64_t kFpSize = 65536;

struct FpRecord {
  uint64_t seq, cycle;
  uint32_t address, in_crc, out_crc;
  int32_t native;
  uint32_t in[34], out[34];
};

struct RingRecord {
  uint32_t entry, crc, frame;
  uint64_t seq;
  int32_t returned;
};

struct Steering {
  uint32_t probe_pc = 0, probe_chosen = 0;
  uint64_t probe_count = 0;
  int probe_ci = -2, probe_nranges = -1, probe_matched = -1, probe_outcome = -1, probe_in_range = 0;
  RingRecord ring[kRingSize] = {};
  uint64_t ring_seq = 0, calls_total = 0, would_run = 0;
  int fp_enabled = -1;         // read from the switch at first use
  std::vector<FpRecord> fp;    // allocated at the first record
  uint64_t fp_seq = 0;
};

Steering st;

}  // namespace

void overlay_loader_cps_probe_set(uint32_t address) {
  st.probe_pc = address & 0x1FFFFFFFu;
  st.probe_count = 0;
  st.probe_chosen = 0;
  st.probe_ci = -2;
  st.probe_nranges = -1;
  st.probe_matched = -1;
  st.probe_outcome = -1;
  st.probe_in_range = 0;
}

void overlay_loader_cps_probe_get(uint32_t *pc, uint64_t *count, uint32_t *chosen, int *ci, int *nranges,
                                  int *matched, int *outcome, int *in_range) {
  if (pc) *pc = st.probe_pc;
  if (count) *count = st.probe_count;
  if (chosen) *chosen = st.probe_chosen;
  if (ci) *ci = st.probe_ci;
  if (nranges) *nranges = st.probe_nranges;
  if (matched) *matched = st.probe_matched;
  if (outcome) *outcome = st.probe_outcome;
  if (in_range) *in_range = st.probe_in_range;
}

bool overlay_steer_probe_armed(uint32_t pc) { return st.probe_pc != 0 && (pc & 0x1FFFFFFFu) == st.probe_pc; }

void overlay_steer_probe_found(uint32_t chosen, int ci, int nranges, int in_range) {
  st.probe_count++;
  st.probe_chosen = chosen;
  st.probe_ci = ci;
  st.probe_nranges = nranges;
  st.probe_in_range = in_range;
  st.probe_matched = -1;
  st.probe_outcome = ci >= 0 ? -1 : 0;
}

void overlay_steer_probe_outcome(int matched, int outcome) {
  st.probe_matched = matched;
  st.probe_outcome = outcome;
}

void overlay_steer_would_run() { st.would_run++; }

uint64_t overlay_steer_ring_begin(uint32_t entry, uint32_t crc) {
  st.calls_total++;
  const uint64_t seq = ++st.ring_seq;
  st.ring[seq % kRingSize] = {entry, crc, psx_machine_frame(), seq, 0};
  return seq;
}

void overlay_steer_ring_returned(uint64_t seq) {
  RingRecord &r = st.ring[seq % kRingSize];
  if (r.seq == seq) r.returned = 1;
}

// Appends to the ring dump, never past its buffer.
__attribute__((format(printf, 4, 5))) static void ring_add(char *buf, int size, int *len, const char *fmt, ...) {
  if (*len >= size - 1) return;
  va_list ap;
  va_start(ap, fmt);
  const int n = vsnprintf(buf + *len, (size_t)(size - *len), fmt, ap);
  va_end(ap);
  if (n > 0) *len = n < size - *len ? *len + n : size - 1;
}

int overlay_loader_dump_native_ring(char *buf, int size) {
  if (!buf || size <= 0) return 0;
  int len = 0;
  ring_add(buf, size, &len, "{\"native_exec\":%d,\"calls_total\":%llu,\"would_run\":%llu,\"in_progress\":\"0x%08X\",\"recent\":[",
      overlay_loader_native_exec(), (unsigned long long)st.calls_total, (unsigned long long)st.would_run,
      overlay_loader_native_inprogress());
  const char *sep = "";
  for (int i = 0; i < kRingSize && size - len >= 140; i++) {
    const RingRecord &r = st.ring[(st.ring_seq - (uint64_t)i) % kRingSize];
    if (r.seq == 0 || r.seq != st.ring_seq - (uint64_t)i) break;
    ring_add(buf, size, &len, "%s{\"addr\":\"0x%08X\",\"crc\":\"0x%08X\",\"frame\":%u,\"seq\":%llu,\"returned\":%d}", sep, r.entry, r.crc,
        r.frame, (unsigned long long)r.seq, r.returned);
    sep = ",";
  }
  ring_add(buf, size, &len, "]}");
  return len;
}

void overlay_steer_reset() {
  overlay_loader_cps_probe_set(0);
  for (RingRecord &r : st.ring) r = {};
  st.ring_seq = st.calls_total = st.would_run = 0;
  st.fp.clear();
  st.fp.shrink_to_fit();
  st.fp_seq = 0;
}

bool overlay_fp_enabled() {
  if (st.fp_enabled < 0) st.fp_enabled = psx_switch_on(PSX_SW_OVERLAY_FP_LOG) ? 1 : 0;
  return st.fp_enabled != 0;
}

void overlay_fp_set_enabled(int on) { st.fp_enabled = on ? 1 : 0; }

void overlay_regs_snap(OverlayRegs *snapshot, const CPUState *cpu) {
  memcpy(snapshot->r, cpu->gpr, sizeof cpu->gpr);
  snapshot->r[32] = cpu->hi;
  snapshot->r[33] = cpu->lo;
}

// General registers 1-31, HI and LO.
static uint32_t regs_crc(const uint32_t *r) { return crc32_compute(r + 1, 33 * sizeof(uint32_t)); }

uint32_t overlay_regs_crc(const CPUState *cpu) {
  OverlayRegs r;
  overlay_regs_snap(&r, cpu);
  return regs_crc(r.r);
}

uint32_t overlay_fp_log(uint32_t address, const OverlayRegs *snapshot, const CPUState *cpu, int native) {
  if (st.fp.empty()) st.fp.resize(kFpSize);
  OverlayRegs out;
  overlay_regs_snap(&out, cpu);
  FpRecord &r = st.fp[st.fp_seq % kFpSize];
  r.seq = ++st.fp_seq;
  r.cycle = psx_cycle_count;
  r.address = address & 0x1FFFFFFFu;
  memcpy(r.in, snapshot->r, sizeof r.in);
  memcpy(r.out, out.r, sizeof r.out);
  r.in_crc = regs_crc(r.in);
  r.out_crc = regs_crc(r.out);
  r.native = native;
  return r.out_crc;
}

static void put_regs(FILE *f, const uint32_t *r) {
  for (int i = 0; i < 34; i++) fprintf(f, "%s\"0x%08X\"", i ? "," : "", r[i]);
}

int overlay_loader_write_fp_file(FILE *f) {
  if (!f) return -1;
  const uint64_t n = st.fp_seq < kFpSize ? st.fp_seq : kFpSize;
  fputs("[", f);
  for (uint64_t i = 0; i < n; i++) {
    const FpRecord &r = st.fp[(st.fp_seq - n + i) % kFpSize];
    fprintf(f, "%s{\"seq\":%llu,\"cycle\":%llu,\"addr\":\"0x%08X\",\"in\":\"0x%08X\",\"out\":\"0x%08X\",\"native\":%d,"
            "\"in_regs\":[",
            i ? ",\n" : "", (unsigned long long)r.seq, (unsigned long long)r.cycle, r.address, r.in_crc, r.out_crc,
            r.native);
    put_regs(f, r.in);
    fputs("],\"out_regs\":[", f);
    put_regs(f, r.out);
    fputs("]}", f);
  }
  fputs("]\n", f);
  return fflush(f) == 0 && !ferror(f) ? (int)n : -1;
}
