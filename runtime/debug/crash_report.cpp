// Crash and exit reports: owns the exit origin, the report buffer and the handlers that
// write the report. The report may be written inside a signal handler, on whatever stack
// the fault left: it uses only static buffers and plain system calls for the file, and
// every read of native memory it has not been told is valid goes through the kernel
// (plat_read_memory), so a damaged stack ends a scan instead of faulting again.
#include "runtime/debug/crash_report.h"

#include <csignal>
#include <cstdio>
#include <cstring>
#include <ctime>

#include "runtime/core/dirty_ram_dispatch.h"
#include "runtime/core/dispatch.h"
#include "runtime/core/interp_probes.h"
#include "runtime/core/interpreter.h"
#include "runtime/core/machine.h"
#include "runtime/core/memory.h"
#include "runtime/core/segment_ledger.h"
#include "runtime/debug/debug_recorders.h"
#include "runtime/debug/debug_server.h"
#include "runtime/debug/diag_files.h"
#include "runtime/debug/freeze_watchdog.h"
#include "runtime/debug/handle_frontend_rings.h"
#include "runtime/devices/cdrom.h"
#include "runtime/native/autocompile.h"
#include "runtime/native/overlay_loader.h"
#include "runtime/platform/plat_clock.h"
#include "runtime/platform/plat_files.h"
#include "runtime/platform/plat_native_stack.h"
#include "runtime/support/fatal.h"
#include "runtime/support/json_writer.h"
#include "runtime/support/log.h"

#ifndef PSX_BUILD_COMMIT
#define PSX_BUILD_COMMIT "000000000000"
#endif

// A peek of up to `len` guest bytes at `address` (see crash_register_peeks_json).
static void crash_ram_peek_json(PsxJsonWriter &w, uint32_t address, uint32_t len);

namespace {

constexpr size_t kReportBytes = 8u << 20;
// Room kept past the body for the first write's closing member.
constexpr size_t kTailRoom = 64;
constexpr int kSehScanSlots = 512;
constexpr int kSehScanEntries = 24;
constexpr uint64_t kNativeScanCandidates = 300000;
constexpr uint64_t kNativeScanSlots = 1u << 20;
constexpr int kNativeRuns = 256;
constexpr int kHistogramSlots = 24;

const char *s_exit_origin = "unknown";
char s_report[kReportBytes];
char s_signal_reason[64];
char s_fragment[1 << 20];  // other modules' report objects are formatted here first

const char kBuild[] = PSX_BUILD_COMMIT " (" __DATE__ " " __TIME__ ")";

// "YYYY-MM-DDTHH:MM:SSZ" of a time in seconds since the epoch, by arithmetic alone: the C
// library's conversions may take locks or allocate, and the report may be written from
// a signal handler.
void format_utc(int64_t t, char (&out)[128]) {
  int64_t days = t / 86400, secs = t % 86400;
  if (secs < 0) {
    secs += 86400;
    days--;
  }
  days += 719468;  // days from 0000-03-01 to 1970-01-01
  const int64_t era = (days >= 0 ? days : days - 146096) / 146097;
  const int64_t doe = days - era * 146097;
  const int64_t yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  const int64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  const int64_t mp = (5 * doy + 2) / 153;
  const int64_t day = doy - (153 * mp + 2) / 5 + 1, month = mp < 10 ? mp + 3 : mp - 9;
  const int64_t year = yoe + era * 400 + (month <= 2);
  std::snprintf(out, sizeof out, "%04lld-%02lld-%02lldT%02lld:%02lld:%02lldZ", (long long)year, (long long)month,
                (long long)day, (long long)(secs / 3600), (long long)(secs / 60 % 60), (long long)(secs % 60));
}

void write_report_file(const PsxJsonWriter &w) {
  char path[4352];
  std::snprintf(path, sizeof path, "%s/psx_last_run_report.json", diag_report_dir());
  plat_write_file_direct(path, w.buf, w.len);
}

void add_cpu(PsxJsonWriter &w) {
  const CPUState *cpu = psx_machine_cpu();
  if (!cpu) {
    w.add("  \"cpu\": null,\n");
    return;
  }
  const uint32_t sr = cpu->cop0[PSX_COP0_SR];
  w.add(
      "  \"cpu\": {\n    \"pc\": \"0x%08X\",\n    \"hi\": \"0x%08X\",\n    \"lo\": \"0x%08X\",\n"
      "    \"sr\": \"0x%08X\",\n    \"cause\": \"0x%08X\",\n    \"epc\": \"0x%08X\",\n    \"iec\": %u,\n"
      "    \"im2\": %u,\n    \"gpr\": [",
      cpu->pc, cpu->hi, cpu->lo, sr, cpu->cop0[PSX_COP0_CAUSE], cpu->cop0[PSX_COP0_EPC], sr & 1, (sr >> 10) & 1);
  for (int i = 0; i < 32; i++) w.add("%s\"0x%08X\"", i ? "," : "", cpu->gpr[i]);
  w.add("]\n  },\n");
}

void add_ram_peeks(PsxJsonWriter &w) {
  w.add("  \"ram_peeks\": {");
  crash_register_peeks_json(w, 0x80165000u);
  w.add(",\"scratchpad\":");
  crash_ram_peek_json(w, 0x1F800000u, 1024);
  w.add("},\n");
}

const char *base_name(const char *path) {
  const char *slash = std::strrchr(path, '/');
  return slash ? slash + 1 : path;
}

void add_fault(PsxJsonWriter &w, const PlatFaultInfo &f) {
  static const char *const kAccess[] = {"read", "write", "execute"};
  const PlatCodeRegion *where = plat_code_region_of(f.pc);
  const char *module = where ? (where->name[0] ? where->name : plat_program_path()) : "?";
  char escaped[520];
  psx_json_escape(escaped, sizeof escaped, module, false);
  uintptr_t lo = 0, hi = 0;
  plat_stack_known_bounds(&lo, &hi);
  const uintptr_t base = where ? where->base : 0;
  w.add(
      "  \"seh\": {\n    \"code\": \"0x%08X\",\n    \"address\": \"%016llX\",\n    \"access\": \"%s\",\n"
      "    \"fault_addr\": \"0x%016llX\",\n    \"rip\": \"0x%llX\",\n    \"rsp\": \"0x%llX\",\n"
      "    \"stack_base\": \"0x%llX\",\n    \"stack_limit\": \"0x%llX\",\n    \"thread_id\": %ld,\n"
      "    \"registers\": "
      "{\"rax\":\"0x%llX\",\"rcx\":\"0x%llX\",\"rdx\":\"0x%llX\",\"r8\":\"0x%llX\",\"r9\":\"0x%llX\"},\n"
      "    \"module\": \"%s\",\n    \"module_base\": \"%016llX\",\n    \"module_offset\": \"0x%llX\",\n"
      "    \"stack_scan\": [",
      (unsigned)f.signal, (unsigned long long)f.pc, f.access >= 0 && f.access <= 2 ? kAccess[f.access] : "?",
      (unsigned long long)f.fault_addr, (unsigned long long)f.pc, (unsigned long long)f.sp, (unsigned long long)hi,
      (unsigned long long)lo, f.thread_id, (unsigned long long)f.rax, (unsigned long long)f.rcx,
      (unsigned long long)f.rdx, (unsigned long long)f.r8, (unsigned long long)f.r9, escaped, (unsigned long long)base,
      (unsigned long long)(f.pc - base));
  // Slots from the faulting stack pointer up, while readable and inside the stack.
  int found = 0;
  uintptr_t at = f.sp & ~(uintptr_t)7;
  for (int i = 0; i < kSehScanSlots && found < kSehScanEntries; i++, at += 8) {
    uint64_t value = 0;
    if ((hi && at >= hi) || plat_read_memory(at, &value, 8) != 8) break;
    if (value < 0x10000) continue;
    const PlatCodeRegion *r = plat_code_region_of((uintptr_t)value);
    if (!r) continue;
    w.add("%s\n      {\"module\": \"%s\", \"offset\": \"0x%llX\"}", found ? "," : "",
          base_name(r->name[0] ? r->name : plat_program_path()), (unsigned long long)(value - r->base));
    found++;
  }
  w.add("]\n  },\n");
}

// The return address of a call: the bytes before it encode a CALL.
bool looks_like_return(const uint8_t *p) {  // p points at X - 6
  return p[1] == 0xE8 || (p[3] == 0xFF && ((p[4] & 0xF8) == 0x10 || (p[4] & 0xF8) == 0xD0)) ||
         (p[1] == 0x15 && p[0] == 0xFF) || ((p[3] & 0xF8) == 0x50 && p[2] == 0xFF);
}

void add_native_stack(PsxJsonWriter &w, const PlatFaultInfo *fault) {
  int count = 0;
  const PlatCodeRegion *regions = plat_code_regions(&count);
  if (!count) {
    w.add("  \"native_stack\": null,\n");
    return;
  }
  const PlatCodeRegion &text = regions[0];
  w.add(
      "  \"native_stack\": {\n    \"module_base\": \"0x%llX\",\n    \"text_lo_rva\": \"0x%llX\",\n"
      "    \"text_hi_rva\": \"0x%llX\",\n    \"frames\": [",
      (unsigned long long)text.base, (unsigned long long)(text.lo - text.base),
      (unsigned long long)(text.hi - text.base));
  uintptr_t lo = 0, hi = 0;
  plat_stack_known_bounds(&lo, &hi);
  volatile uintptr_t here = 0;
  uintptr_t at = (fault ? fault->sp : (uintptr_t)&here) & ~(uintptr_t)7;
  uint64_t total = 0, run_rva = 0;
  int run_n = 0, runs = 0, distinct = 0;
  uint64_t hist_rva[kHistogramSlots];
  uint32_t hist_n[kHistogramSlots];
  auto flush_run = [&]() {
    if (run_n && runs < kNativeRuns) {
      w.add("%s{\"rva\":\"0x%llX\",\"n\":%d}", runs ? "," : "", (unsigned long long)run_rva, run_n);
      runs++;
    }
    run_n = 0;
  };
  uint64_t page[512];
  for (uint64_t slot = 0; slot < kNativeScanSlots && total < kNativeScanCandidates;) {
    if (hi && at >= hi) break;
    // One page at a time through the kernel: the scan stops at the first unreadable one.
    const size_t want = 4096 - (at & 4095);
    const size_t got = plat_read_memory(at, page, want);
    for (size_t k = 0; k < got / 8 && total < kNativeScanCandidates; k++, slot++) {
      const uint64_t x = page[k];
      if (x < text.lo + 7 || x >= text.hi || !looks_like_return((const uint8_t *)(x - 6))) continue;
      total++;
      const uint64_t rva = x - text.base;
      if (run_n && rva == run_rva) {
        run_n++;
      } else {
        flush_run();
        run_rva = rva;
        run_n = 1;
      }
      int h = 0;
      while (h < distinct && hist_rva[h] != rva) h++;
      if (h < distinct)
        hist_n[h]++;
      else if (distinct < kHistogramSlots) {
        hist_rva[distinct] = rva;
        hist_n[distinct++] = 1;
      }
    }
    if (got < want) break;
    at += want;
  }
  flush_run();
  w.add("],\n    \"total_frames\": %llu,\n    \"runs_emitted\": %d,\n    \"histogram\": [", (unsigned long long)total,
        runs);
  for (int i = 0; i < distinct; i++)
    w.add("%s{\"rva\":\"0x%llX\",\"n\":%u}", i ? "," : "", (unsigned long long)hist_rva[i], hist_n[i]);
  w.add("]\n  },\n");
}

// The native overlay loader as it stands: plain words it keeps, read without allocating.
// Loads are never frozen and no online re-simulation runs here, so loads are allowed.
void add_overlay_loader(PsxJsonWriter &w) {
  int active = 0, valid = 0, file_found = 0, modules = 0;
  uint32_t last_crc = 0;
  uint64_t invalidations = 0, native = 0, interp = 0, stale = 0, revalidations = 0;
  overlay_loader_get_status(&active, &valid, nullptr, nullptr, 0, nullptr, 0, nullptr, 0, &last_crc, &file_found);
  overlay_loader_get_counters(&modules, &invalidations, nullptr, &native, &interp, &stale, nullptr, nullptr, nullptr,
                              nullptr, &revalidations);
  w.add(
      "  \"overlay_loader\": {\n    \"inprogress\": \"0x%08X\",\n    \"load_freeze\": 0,\n"
      "    \"resimulating\": 0,\n    \"loads_allowed\": 1,\n    \"active\": %d,\n    \"valid_count\": %d,\n"
      "    \"registered\": %d,\n    \"regions_checked\": %d,\n    \"last_crc\": \"0x%08X\",\n"
      "    \"last_file_found\": %d,\n    \"loads\": %d,\n    \"invalidations\": %llu,\n"
      "    \"revalidations\": %llu,\n    \"stale_blocked\": %llu,\n    \"disp_native\": %llu,\n"
      "    \"disp_interp\": %llu\n  },\n",
      overlay_loader_native_inprogress(), active, valid, modules, overlay_loader_candidate_count(), last_crc,
      file_found, modules, (unsigned long long)invalidations, (unsigned long long)revalidations,
      (unsigned long long)stale, (unsigned long long)native, (unsigned long long)interp);
}

void add_tails(PsxJsonWriter &w) {
  w.add("  \"dispatch_tail\": {\"total\":0,\"count\":0,\"addrs\":[]},\n");
  const uint64_t unknown = debug_crash_trace_unknown_seq_get();
  const uint64_t shown = unknown < 50 ? unknown : 50;
  w.add("  \"unknown_dispatch_tail\": {\"total\":%llu,\"count\":%llu,\"entries\":[", (unsigned long long)unknown,
        (unsigned long long)shown);
  for (uint64_t i = unknown - shown; i < unknown; i++) {
    UnknownDispatch u;
    debug_crash_trace_unknown_get(&u, i);
    w.add(
        "%s{\"seq\":%llu,\"addr\":\"0x%08X\",\"phys\":\"0x%08X\",\"ra\":\"0x%08X\",\"a0\":\"0x%08X\","
        "\"a1\":\"0x%08X\",\"frame\":%u}",
        i > unknown - shown ? "," : "", (unsigned long long)u.seq, u.address, u.phys, u.ra, u.a0, u.a1, u.frame);
  }
  w.add("]},\n");
  uint32_t pcs[50], homes[50], kinds[50];
  uint64_t counts[50];
  const uint32_t top = psx_segment_miss_summary(pcs, homes, counts, kinds, 50);
  w.add("  \"segment_misses\": {\"total\":%llu,\"unique\":%u,\"top\":[", (unsigned long long)psx_segment_miss_total(),
        psx_segment_miss_unique());
  for (uint32_t i = 0; i < top; i++)
    w.add("%s{\"pc\":\"0x%08X\",\"home\":\"0x%08X\",\"count\":%llu,\"kind\":\"%s\"}", i ? "," : "", pcs[i], homes[i],
          (unsigned long long)counts[i], psx_segment_miss_kind_name(kinds[i]));
  w.add("]},\n");
  w.add("  \"dirty_block_tail\": {\"total\":0,\"count\":0,\"entries\":[]}\n");
}

// A fragment written by another module's JSON writer, copied in when it has content.
void add_fragment(PsxJsonWriter &w, const char *key, int (*writer)(char *, int)) {
  const int n = writer(s_fragment, (int)sizeof s_fragment);
  if (n <= 0) return;
  if (key)
    w.add("  \"%s\": %s,\n", key, s_fragment);
  else
    w.add("  %s,\n", s_fragment);
}

void note_fatal(const char *reason) {
  if (!fatal_reason()) fatal_set_reason(reason);
}

// A hardware fault (bad access, illegal instruction, arithmetic trap) is what the
// report calls an unhandled exception: its reason is "seh", beside the "seh" block.
void on_fault(const PlatFaultInfo *info) {
  psx_crash_trace_dump("seh", info);
  note_fatal("seh");
  freeze_heartbeat_fatal_dump("seh");
}

void on_abort(int sig) {
  std::snprintf(s_signal_reason, sizeof s_signal_reason, "signal_%d", sig);
  psx_crash_trace_dump(s_signal_reason, nullptr);
  note_fatal(s_signal_reason);
  freeze_heartbeat_fatal_dump(s_signal_reason);
}

void on_soft_exit(int sig) {
  psx_crash_trace_set_exit_origin(sig == SIGINT    ? "signal_sigint"
                                  : sig == SIGTERM ? "signal_sigterm"
                                  : sig == SIGHUP  ? "console_close"
                                                   : "signal_soft");
}

void on_exit() {
  if (!fatal_reason()) psx_crash_trace_dump("atexit", nullptr);
}

void fatal_report(const char *reason) {
  psx_crash_trace_dump(reason, nullptr);
  freeze_heartbeat_fatal_dump(reason);
}

// While the server listens, a halted machine stays open to inspection.
void fatal_keep_serving(const char *reason) {
  int listening = 0, port = 0;
  debug_server_get_status(&listening, &port, nullptr);
  if (!listening) return;
  std::fprintf(stderr,
               "FATAL: %s \xE2\x80\x94 emulation halted; TCP debug server stays live on port %d for post-mortem ring "
               "queries.\n",
               reason, port);
  std::fflush(stderr);
  for (;;) {
    debug_server_poll();
    plat_sleep_ns(1000000);
  }
}

}  // namespace

static void crash_ram_peek_json(PsxJsonWriter &w, uint32_t address, uint32_t len) {
  const uint32_t phys = address & 0x1FFFFFFFu;
  const uint8_t *from = nullptr;
  uint32_t n = 0;
  if (phys >= 0x1F800000u && phys < 0x1F800400u) {
    from = memory_get_scratchpad_ptr();
    const uint32_t off = phys - 0x1F800000u;
    n = from ? (len < 0x400 - off ? len : 0x400 - off) : 0;
    if (from) from += off;
  } else if (phys < 0x800000u && g_psx_ram) {
    const uint32_t off = phys & g_psx_ram_mask;
    const uint32_t room = off < memory_get_ram_bytes() ? memory_get_ram_bytes() - off : 0;
    n = len < room ? len : room;
    from = g_psx_ram + off;
  }
  w.add("{\"addr\":\"0x%08X\",\"len\":%u,\"hex\":\"", address, n);
  w.add_hex_bytes(from, n);
  w.add("\"}");
}

// Where a register's peek starts: its value rounded down to 4, minus `back` unless the
// value is below `back`.
static uint32_t register_peek_address(uint32_t value, uint32_t back) {
  const uint32_t down = value & ~3u;
  return value < back ? down : down - back;
}

// The target of the J or JAL at `ra` rounded down to 4, minus 8 (the call that set ra); 0
// when that word is no J or JAL, or ra is below 8.
static uint32_t jal_target_peek_address(uint32_t ra) {
  if (ra < 8) return 0;
  const uint32_t at = (ra & ~3u) - 8;
  uint32_t word = 0;
  if (!psx_peek_word(at, &word)) return 0;
  const uint32_t op = word >> 26;
  if (op != 2 && op != 3) return 0;
  return ((word & 0x03FFFFFFu) << 2) | (at & 0xF0000000u);
}

void crash_register_peeks_json(PsxJsonWriter &w, uint32_t overlay_address) {
  const CPUState *cpu = psx_machine_cpu();
  const uint32_t ra = cpu ? cpu->gpr[31] : 0, s0 = cpu ? cpu->gpr[16] : 0;
  const uint32_t target = jal_target_peek_address(ra);
  w.add("\"ra\":");
  crash_ram_peek_json(w, register_peek_address(ra, 32), 64);
  w.add(",\"s0\":");
  crash_ram_peek_json(w, register_peek_address(s0, 16), 48);
  w.add(",\"jal_target\":");
  crash_ram_peek_json(w, target, target ? 64 : 0);
  w.add(",\"overlay_80165000\":");
  crash_ram_peek_json(w, overlay_address, 64);
}

static int (*s_session_writer)(char *, int) = nullptr;

void psx_crash_trace_set_session_writer(int (*writer)(char *, int)) { s_session_writer = writer; }

void psx_crash_trace_set_exit_origin(const char *origin) {
  if (origin) s_exit_origin = origin;
}

const char *psx_crash_trace_exit_origin() { return s_exit_origin; }

int psx_crash_trace_dump(const char *reason, const PlatFaultInfo *fault) {
  PsxJsonWriter w(s_report, kReportBytes - kTailRoom);
  char when[128];
  format_utc((int64_t)std::time(nullptr), when);
  char why[384];
  psx_json_escape(why, sizeof why, reason && reason[0] ? reason : "(unknown)", false);
  const char *degraded = autocompile_degraded_reason();
  char degraded_text[720];
  psx_json_escape(degraded_text, sizeof degraded_text, degraded ? degraded : "", false);
  w.add(
      "{\n  \"reason\": \"%s\",\n  \"exit_origin\": \"%s\",\n  \"autocompile_degraded\": %d,\n"
      "  \"autocompile_degraded_reason\": \"%s\",\n  \"build\": \"%s\",\n  \"timestamp\": \"%s\",\n"
      "  \"frame\": %llu,\n  \"dispatch_depth\": %d,\n  \"last_func_addr\": \"0x%08X\",\n"
      "  \"last_store_pc\": \"0x%08X\",\n",
      why, s_exit_origin, degraded ? 1 : 0, degraded_text, kBuild, when, (unsigned long long)psx_machine_frame(),
      psx_dispatch_depth(), memory_current_function(), g_debug_last_store_pc);
  // An image cut short leaves the game on a black screen with no other trace.
  w.add("  \"disc_reads_past_end\": %llu,\n  \"disc_first_read_past_end\": %d,\n",
        (unsigned long long)cdrom_reads_past_end(), (int)cdrom_first_read_past_end());
  const DirtyRamUnsupportedNote unsupported = dirty_ram_last_unsupported();
  w.add(
      "  \"interp_unsupported\": {\n    \"midblock_count\": %llu,\n    \"pc\": \"0x%08X\",\n"
      "    \"insn\": \"0x%08X\",\n    \"reason\": \"%s\",\n    \"block_entry\": \"0x%08X\",\n"
      "    \"entry_ra\": \"0x%08X\",\n    \"entry_sp\": \"0x%08X\",\n    \"insns_into_block\": %llu\n  },\n",
      (unsigned long long)unsupported.midblock, unsupported.pc, unsupported.insn,
      unsupported.reason ? unsupported.reason : "(none)", unsupported.entry, unsupported.entry_ra, unsupported.entry_sp,
      (unsigned long long)unsupported.insns);
  if (fault) add_fault(w, *fault);
  add_cpu(w);
  add_ram_peeks(w);
  add_overlay_loader(w);
  w.add("  \"recursion_func\": \"0x00000000\",\n  \"recent_fn\": {\"total\":0,\"count\":0,\"addrs\":[]},\n");
  add_fragment(w, nullptr, interp_probes_re954_json);
  add_fragment(w, "stack_profile", handle_frontend_rings_stack_profile_fragment);
  add_fragment(w, "xprobe", interp_probes_xprobe_json);
  add_fragment(w, "ce_profile", debug_ce_profile_json);
  if (s_session_writer) add_fragment(w, "session", s_session_writer);
  // First write: whole, with the scan's place held by null past the body.
  const size_t body = w.len;
  w.size = kReportBytes;
  w.add("  \"native_stack\": null\n}\n");
  write_report_file(w);
  // Second write: the scan and the tails from where null stood.
  w.len = body;
  w.buf[body] = 0;
  w.size = kReportBytes - kTailRoom;
  add_native_stack(w, fault);
  add_tails(w);
  w.size = kReportBytes;
  w.add("}\n");
  write_report_file(w);
  return 1;
}

void psx_crash_trace_install_handlers() {
  static bool installed = false;
  if (installed) return;
  installed = true;
  // What the handlers must not compute later: the folder, the code segments, the stack.
  diag_report_dir();
  plat_code_regions_refresh();
  plat_stack_note_bounds();
  PlatCrashHandlers handlers = {};
  handlers.fault = on_fault;
  handlers.abort_signal = on_abort;
  handlers.soft_exit = on_soft_exit;
  handlers.at_exit = on_exit;
  plat_crash_install(&handlers);
  PsxFatalHooks fatal = {};
  fatal.report = fatal_report;
  fatal.keep_serving = fatal_keep_serving;
  psx_fatal_set_hooks(&fatal);
}
