// Freeze watchdog: owns the heartbeat ring, the dump policy, the watchdog thread and the
// freeze dump and heartbeat files. The thread reads the emulation thread's counters
// without locks (each is one aligned word; a set of values torn across counters is
// accepted); the only synchronisation is the flag that keeps a dump from the watchdog
// and a fatal dump from the emulation thread from being written at once.
#include "runtime/debug/freeze_watchdog.h"

#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <string>
#include <thread>

#include "runtime/core/dirty_ram_dispatch.h"
#include "runtime/core/dispatch.h"
#include "runtime/core/interpreter.h"
#include "runtime/core/interrupts.h"
#include "runtime/core/machine.h"
#include "runtime/core/memory.h"
#include "runtime/core/mmio.h"
#include "runtime/core/traps.h"
#include "runtime/debug/crash_report.h"
#include "runtime/debug/debug_server.h"
#include "runtime/debug/diag_files.h"
#include "runtime/debug/frame_history.h"
#include "runtime/debug/guest_cycle_profile.h"
#include "runtime/debug/handle_host.h"
#include "runtime/devices/mdec.h"
#include "runtime/devices/sio.h"
#include "runtime/devices/sio_debug.h"
#include "runtime/devices/timers.h"
#include "runtime/platform/plat_clock.h"
#include "runtime/platform/plat_files.h"
#include "runtime/platform/plat_native_stack.h"
#include "runtime/platform/plat_thread.h"
#include "runtime/support/fatal.h"
#include "runtime/support/json_writer.h"

namespace {

// At one sample per 100 ms tick, 64 samples cover about 6.4 seconds, longer when ticks in between
// were skipped or a dump held up the thread.
constexpr int kRingSize = 64;
constexpr int kTickMs = 100;
// Healthy ticks needed, with no wedge tick between them, before an episode ends: about two seconds
// at 100 ms each.
constexpr int kHealthyTicksToEndEpisode = 20;
// Failed dump attempts after which a class of wedge gets no further automatic dumps.
constexpr int kClassFailuresToClose = 3;
constexpr int kStackFrames = 128;
constexpr int kStackSamples = 8;
constexpr int kCaptureTimeoutMs = 500;
// A dump is built whole in memory and written with plain system calls, so the final dump
// of a fault signal can be written from its handler.
constexpr size_t kDumpBytes = 2u << 20;
// A sample's line is at most 376 characters.
constexpr size_t kSampleLineBytes = 384;

// One heartbeat sample.
struct Sample {
  // The 64-bit counters here are running totals, so the classifier works with differences between
  // the oldest and newest sample of a window, not with single values.
  uint64_t frame, cycles, reentry_blocks, dirty_insns;
  uint32_t current_func, last_store_pc, i_stat;
  uint16_t sio_stat, sio_ctrl;
  uint8_t in_exception, mc_max_state;
  int64_t wall;
  uint64_t tcp_ms;
  uint16_t t1_count;
  uint64_t t1_irq_fired;
  // Position in the guest cycle profile when the sample was taken. Two of these bound the profile
  // entries searched for distinct functions; it is not part of the printed line.
  uint64_t gcp_total;
};

// What a dump and the heartbeat file state besides the sample.
struct Counters {
  // Filled by collect() as one set, so the dump, the heartbeat file and the ring entry of a tick
  // state the same values for these fields.
  Sample s;
  uint32_t i_mask;
  uint64_t total_checks, exception_entries, cooldown;
  int dispatch_count, in_exception;
  int sio_irq_pending, sio_irq_countdown, sio_card_active;
  uint64_t tx_writes;
  uint16_t t1_target;
  uint32_t t1_mode;
};

// The relaxed atomic load makes the compiler read the word once and whole, even though the other
// thread writes it meanwhile. It gives no order between two peeks, so a later peek may show an
// older state than an earlier one.
template <typename T>
T peek(const T &word) {
  return __atomic_load_n(&word, __ATOMIC_RELAXED);
}

struct Watchdog {
  char name[32] = "psx-runtime";
  Sample ring[kRingSize] = {};
  char ring_lines[kRingSize][kSampleLineBytes] = {};  // each sample's line (format_sample_line)
  // head is the slot the next sample goes to and count how many slots before it are valid, at most
  // kRingSize. ring and ring_lines share the same index and must be written together.
  int head = 0, count = 0;
  std::atomic<int> started{0}, paused{0};
  // Odd while the emulation thread is in a host section; each enter and leave adds one.
  std::atomic<uint32_t> host_section{0};
  // Starts at 0, which is even, so it can never equal the first (odd) section number and the first
  // section starts its own tick count.
  uint32_t held_section = 0;  // the section the last ticks found (watchdog thread only)
  int held_ticks = 0;
  // Beats of host work that shows progress (long reads of the mod runtime); a tick that
  // finds new ones takes no sample, as in a host section.
  std::atomic<uint64_t> progress_beats{0};
  uint64_t seen_beats = 0;  // watchdog thread only
  // freeze_dump_write takes the kind from here, not from an argument, so a caller must store it
  // before asking for a dump.
  std::atomic<int> last_wedge_kind{0};
  // Latched by the first fatal dump request and never cleared.
  std::atomic<int> fatal_dumped{0};
  // Owns the dump buffer below: whoever moves it from 0 to 1 may write there until setting it back
  // to 0.
  std::atomic<int> dump_in_progress{0};
  // Part of the file name, so two dumps within the same wall clock second still get different
  // files.
  std::atomic<uint32_t> dump_seq{0};
  // Used by the watchdog thread only; the fatal dump bypasses it.
  FreezeDumpPolicy policy = {};
  char dump[kDumpBytes];
  char heartbeat[64 * 1024];
  char cpu_block[6 * 1024];
};
// Statically initialised and trivially destroyed: the final dump may be asked for from a
// signal handler, and the thread runs until the process ends.
Watchdog s_watchdog;

// Index into the policy's per-class arrays: 0 for a stop of all frames, 1 for the other wedge
// kinds. A storm, slow frames and a spin therefore share one dump allowance.
int class_of(int kind) { return kind == FREEZE_HARD ? 0 : 1; }

void collect(Counters *c) {
  std::memset(c, 0, sizeof *c);
  Sample &s = c->s;
  s.frame = peek(*psx_machine_frame_slot());
  s.cycles = peek(psx_cycle_count);
  s.reentry_blocks = peek(exception_delivery_counts().reentry_blocks);
  s.dirty_insns = peek(interp_insns_run());
  s.current_func = peek(*memory_current_function_slot());
  s.last_store_pc = peek(g_debug_last_store_pc);
  s.i_stat = peek(i_stat);
  c->i_mask = peek(i_mask);
  int card_active = 0;
  sio_get_freeze_diag(&c->sio_irq_pending, &c->sio_irq_countdown, &s.sio_stat, &s.sio_ctrl, &card_active);
  c->sio_card_active = card_active;
  s.mc_max_state = (uint8_t)sio_get_mc_max_state();
  c->tx_writes = sio_get_tx_writes();
  // psx_get_freeze_diag also hands out a re-entry count; it is dropped, as the sample already took
  // its own from exception_delivery_counts().
  uint64_t reentry = 0;
  psx_get_freeze_diag(&c->total_checks, &c->dispatch_count, &c->in_exception, &c->cooldown, &c->exception_entries,
                      &reentry);
  s.in_exception = (uint8_t)c->in_exception;
  s.wall = (int64_t)std::time(nullptr);
  s.tcp_ms = debug_server_get_tcp_stall_ms();
  // Timer 1 is the one whose count, target, mode and fired interrupts are reported under the t1
  // keys.
  timers_get_debug(1, &s.t1_count, &c->t1_target, &c->t1_mode, &s.t1_irq_fired);
  s.gcp_total = guest_cycle_profile_total();
}

// A sample's line in the rings of the dumps and the heartbeat file, without its separator
// and newline. Formatted once when sampled: every tick lists the whole ring.
void format_sample_line(char (&line)[kSampleLineBytes], const Sample &s) {
  // The parameter is a reference to the array, so sizeof gives the full 384 bytes; with a plain
  // pointer it would give the pointer's size and cut each line.
  std::snprintf(
      line, sizeof line,
      "    {\"wall\":%lld,\"frame\":%llu,\"cyc\":%llu,\"exc_re\":%llu,\"dirty_insns\":%llu,\"cur_fn\":\"0x%08X\","
      "\"store_pc\":\"0x%08X\",\"i_stat\":\"0x%08X\",\"sio_stat\":\"0x%04X\",\"sio_ctrl\":\"0x%04X\","
      "\"in_exc\":%u,\"mc_max\":%u,\"t1_count\":%u,\"t1_irq_fired\":%llu,\"tcp_ms\":%llu}",
      (long long)s.wall, (unsigned long long)s.frame, (unsigned long long)s.cycles,
      (unsigned long long)s.reentry_blocks, (unsigned long long)s.dirty_insns, s.current_func, s.last_store_pc,
      s.i_stat, s.sio_stat, s.sio_ctrl, s.in_exception, s.mc_max_state, s.t1_count, (unsigned long long)s.t1_irq_fired,
      (unsigned long long)s.tcp_ms);
}

void add_ring(PsxJsonWriter &j, const Watchdog &w) {
  for (int i = 0; i < w.count; i++) {
    // Walks from the oldest sample to the newest. Adding kRingSize keeps the index from going
    // negative: with head 3 and count 10 the first slot is (3 - 10 + 0 + 64) % 64 = 57, and the
    // last, with i 9, is 2.
    const char *line = w.ring_lines[(w.head - w.count + i + kRingSize) % kRingSize];
    j.add_text(line, std::strlen(line));
    // The last line gets no comma, as JSON allows no trailing one. An empty ring writes nothing
    // and leaves an empty array.
    if (i + 1 == w.count)
      j.add_text("\n", 1);
    else
      j.add_text(",\n", 2);
  }
}

// The emulation thread's native stack as a JSON array.
void freeze_dump_main_stack_json(PsxJsonWriter &j) {
  uintptr_t frames[kStackFrames];
  // If no frames are captured the loop does not run and the result is an empty array, so the dump
  // stays valid JSON.
  const int n = plat_stack_capture(frames, kStackFrames, kCaptureTimeoutMs);
  j.add("[");
  for (int i = 0; i < n; i++) {
    j.add("%s{\"depth\":%d,\"addr\":\"0x%016llX\"", i ? "," : "", i, (unsigned long long)frames[i]);
    PlatSymbol sym;
    if (plat_symbolize(frames[i], &sym)) {
      if (sym.name[0]) {
        // Control characters, quotes and backslashes become underscores in place, so the name can
        // be put between quotes without escaping.
        for (char *c = sym.name; *c; c++)
          if ((unsigned char)*c < 0x20 || *c == '"' || *c == '\\') *c = '_';
        j.add(",\"symbol\":\"%.510s\",\"displacement\":%llu", sym.name, (unsigned long long)sym.displacement);
      }
      if (sym.module[0]) {
        char module[600];
        psx_json_escape(module, sizeof module, sym.module, false);
        // The rva is the address less the module's load base, so it can be looked up in the module
        // wherever it was loaded: 0x7F0000012340 with base 0x7F0000000000 gives 0x12340.
        j.add(",\"module\":\"%s\",\"rva\":\"0x%llX\"", module, (unsigned long long)(frames[i] - sym.module_base));
      }
    }
    j.add("}");
  }
  j.add("]");
}

// These numbers repeat the counts in kSections of freeze_dump_write; a change to one belongs in
// the other too.
const char kCaps[] =
    "{\"wtrace_all\":262144,\"wtrace\":65536,\"frames\":3600,\"sio_pc\":65536,\"thread\":65536,\"restore\":65536,"
    "\"fn_entry\":65536,\"dirty_block\":262144}";

// Writes one dump; 1 on success. A dump already being written makes this one fail.
int freeze_dump_write(Watchdog &w, const Counters &c) {
  int expected = 0;
  // The loser returns at once and does not wait: a fatal dump made in a signal handler may have
  // interrupted the very thread that holds the flag, and waiting would then never end. Past this
  // point there must be no return without clearing the flag.
  if (!w.dump_in_progress.compare_exchange_strong(expected, 1)) return 0;
  const uint32_t seq = w.dump_seq.fetch_add(1);
  char path[4352];
  const int n = std::snprintf(path, sizeof path, "%s/psx_freeze_dump_%s_%lld_%u.json", diag_report_dir(), w.name,
                              (long long)c.s.wall, seq);
  const int kind = w.last_wedge_kind.load();
  PsxJsonWriter j(w.dump, sizeof w.dump);
  // Values from c belong to the tick, while the dispatch, bail, drop and present counts are read
  // live here and can be slightly newer than the sample beside them.
  j.add(
      "{\n  \"backend\":\"%s\",\n  \"wall_clock_epoch\":%lld,\n  \"frame_count\":%llu,\n  \"psx_cycle_count\":%llu,\n"
      "  \"current_func\":\"0x%08X\",\n  \"last_store_pc\":\"0x%08X\",\n  \"total_checks\":%llu,\n"
      "  \"dispatch_count\":%d,\n  \"in_exception\":%d,\n  \"exception_entries\":%llu,\n"
      "  \"exception_reentry_blocks\":%llu,\n  \"sio_stat\":\"0x%04X\",\n  \"sio_ctrl\":\"0x%04X\",\n"
      "  \"sio_card_active\":%d,\n  \"i_stat\":\"0x%08X\",\n  \"i_mask\":\"0x%08X\",\n  \"mc_max_state\":%u,\n"
      "  \"tx_writes\":%llu,\n  \"dirty_ram_blocks\":%llu,\n  \"dirty_ram_insns\":%llu,\n"
      "  \"dirty_pump_max_gap_insns\":%llu,\n  \"dirty_pump_count\":%llu,\n  \"tcp_send_stall_ms\":%llu,\n"
      "  \"tcp_clients_dropped\":%d,\n  \"bail_first\":%llu,\n  \"bail_resolved\":%llu,\n  \"bail_flattened\":%llu,\n"
      "  \"bail_anomaly\":%llu,\n  \"present_slow_count\":%u,\n  \"present_vsync_disabled\":%d,\n"
      "  \"wedge_kind\":%d,\n  \"wedge_kind_name\":\"%s\",\n  \"caps\":%s,\n",
      w.name, (long long)c.s.wall, (unsigned long long)c.s.frame, (unsigned long long)c.s.cycles, c.s.current_func,
      c.s.last_store_pc, (unsigned long long)c.total_checks, c.dispatch_count, c.in_exception,
      (unsigned long long)c.exception_entries, (unsigned long long)c.s.reentry_blocks, c.s.sio_stat, c.s.sio_ctrl,
      c.sio_card_active, c.s.i_stat, c.i_mask, c.s.mc_max_state, (unsigned long long)c.tx_writes,
      (unsigned long long)dirty_ram_dispatch_counts().blocks_run, (unsigned long long)c.s.dirty_insns,
      (unsigned long long)dirty_ram_dispatch_counts().pump_max_gap_insns,
      (unsigned long long)dirty_ram_dispatch_counts().pump_count, (unsigned long long)c.s.tcp_ms,
      debug_server_get_tcp_drops(), (unsigned long long)psx_dispatch_counts().bail_first,
      (unsigned long long)psx_dispatch_counts().bail_resolved, (unsigned long long)psx_dispatch_counts().bail_flattened,
      (unsigned long long)psx_exception_call_bail_anomalies(), handle_host_present_slow_count(),
      handle_host_present_vsync_disabled(), kind, freeze_wedge_kind_name(kind), kCaps);
  j.add("  \"heartbeat_ring\":[\n");
  add_ring(j, w);
  j.add("  ],\n");
  const struct {
    const char *key;
    int count;
  } kSections[] = {{"wtrace_all", 262144},  {"wtrace", 65536},        {"frame_history", 3600}, {"sio_pc_trace", 65536},
                   {"thread_trace", 65536}, {"restore_trace", 65536}, {"fn_entry", 65536},     {"dirty_block", 262144}};
  // Each key is written even when its section is empty, so a reader finds the same layout in every
  // dump. The comma after each is right because main_stack follows.
  for (const auto &section : kSections) {
    j.add("  \"%s\":", section.key);
    // Of the section writers only the frame history has records in this system.
    if (std::strcmp(section.key, "frame_history") == 0)
      debug_server_freeze_dump_frame_history_json(j, section.count);
    else
      j.add("[]");
    j.add(",\n");
  }
  j.add("  \"main_stack\":");
  // With no frames at all one stack shows where the thread is stuck. The kinds in which it still
  // runs get several samples below, and a fatal dump gets two empty arrays.
  if (kind == FREEZE_HARD)
    freeze_dump_main_stack_json(j);
  else
    j.add("[]");
  j.add(",\n  \"main_stack_samples\":");
  const bool sample = (kind == FREEZE_REENTRY_STORM || kind == FREEZE_SLOW_FRAMES || kind == FREEZE_SPIN) &&
                      !plat_stack_capture_on_target();
  if (sample) {
    j.add("[");
    // Eight captures with a 2 ms pause after each spread over at least 16 ms, which shows where a
    // running thread spends its time better than one stack could.
    for (int i = 0; i < kStackSamples; i++) {
      if (i) j.add(",");
      freeze_dump_main_stack_json(j);
      plat_sleep_ns(2000000);
    }
    j.add("]");
  } else {
    j.add("[]");
  }
  j.add("\n,\n");
  hb_format_cpu_scratchpad(w.cpu_block, sizeof w.cpu_block);
  // The block holds bare members without a closing brace or trailing comma, so it has to come last
  // and this line closes the whole object.
  j.add("%s\n}\n", w.cpu_block);
  // A dump that does not fit whole, or cannot be written whole, leaves no file.
  int ok = n > 0 && (size_t)n < sizeof path && j.room() > 0;
  // The path check above matters because snprintf returns the length it needed: a value of sizeof
  // path or more means a cut path, and no file may be written under it.
  if (ok && !plat_write_file_direct(path, j.buf, j.len)) {
    ::unlink(path);
    ok = 0;
  }
  // Cleared only after the write has finished, since the other thread could otherwise overwrite
  // w.dump while it goes to disk.
  w.dump_in_progress.store(0);
  return ok;
}

// Called on each path through tick(), including paused and skipped ticks, so the file keeps
// showing a current wall clock while the watchdog thread runs.
void write_heartbeat(Watchdog &w, const Counters &c) {
  uint32_t top_ra = 0, top_pc = 0, top_site_sp = 0, top_guest_sp = 0, unique = 0;
  uint64_t top_count = 0;
  psx_bail_ledger_top(&top_ra, &top_pc, &top_site_sp, &top_guest_sp, &top_count, &unique);
  const PsxBailFirst *first = traps_bail_first();
  const PsxRaTripwire *tw = traps_ra_tripwire_latch();
  // Without a fatal reason this stays the bare JSON word null; otherwise it becomes a quoted
  // string. At most 383 escaped characters plus two quotes fit in 400 bytes.
  char fatal[400] = "null";
  if (const char *reason = fatal_reason()) {
    char escaped[384];
    psx_json_escape(escaped, sizeof escaped, reason, true);
    std::snprintf(fatal, sizeof fatal, "\"%s\"", escaped);
  }
  PsxJsonWriter j(w.heartbeat, sizeof w.heartbeat);
  j.add(
      "{\n  \"backend\":\"%s\",\n  \"wall_clock_epoch\":%lld,\n  \"frame_count\":%llu,\n  \"psx_cycle_count\":%llu,\n"
      "  \"current_func\":\"0x%08X\",\n  \"last_store_pc\":\"0x%08X\",\n  \"total_checks\":%llu,\n"
      "  \"dispatch_count\":%d,\n  \"in_exception\":%d,\n  \"post_exception_cooldown\":%llu,\n"
      "  \"exception_entries\":%llu,\n  \"exception_reentry_blocks\":%llu,\n  \"sio_irq_pending\":%d,\n"
      "  \"sio_irq_countdown\":%d,\n  \"sio_stat\":\"0x%04X\",\n  \"sio_ctrl\":\"0x%04X\",\n  \"sio_card_active\":%d,\n"
      "  \"i_stat\":\"0x%08X\",\n  \"i_mask\":\"0x%08X\",\n  \"mc_max_state\":%u,\n  \"tx_writes\":%llu,\n",
      w.name, (long long)c.s.wall, (unsigned long long)c.s.frame, (unsigned long long)c.s.cycles, c.s.current_func,
      c.s.last_store_pc, (unsigned long long)c.total_checks, c.dispatch_count, c.in_exception,
      (unsigned long long)c.cooldown, (unsigned long long)c.exception_entries, (unsigned long long)c.s.reentry_blocks,
      c.sio_irq_pending, c.sio_irq_countdown, c.s.sio_stat, c.s.sio_ctrl, c.sio_card_active, c.s.i_stat, c.i_mask,
      c.s.mc_max_state, (unsigned long long)c.tx_writes);
  // The clock source is bits 8 and 9 of the timer mode and interrupt on target is bit 4: a mode of
  // 0x0118 gives t1_clock_src 1 and t1_irq_on_target 1.
  j.add(
      "  \"dirty_ram_blocks\":%llu,\n  \"dirty_ram_insns\":%llu,\n  \"dirty_pump_max_gap_insns\":%llu,\n"
      "  \"dirty_pump_count\":%llu,\n  \"t1_count\":%u,\n  \"t1_target\":%u,\n  \"t1_mode\":\"0x%04X\",\n"
      "  \"t1_clock_src\":%u,\n  \"t1_irq_on_target\":%u,\n  \"t1_irq_fired\":%llu,\n",
      (unsigned long long)dirty_ram_dispatch_counts().blocks_run, (unsigned long long)c.s.dirty_insns,
      (unsigned long long)dirty_ram_dispatch_counts().pump_max_gap_insns,
      (unsigned long long)dirty_ram_dispatch_counts().pump_count, c.s.t1_count, c.t1_target, c.t1_mode & 0xFFFFu,
      (c.t1_mode >> 8) & 3u, (c.t1_mode >> 4) & 1u, (unsigned long long)c.s.t1_irq_fired);
  // A null first bail, like a null tripwire latch below, is written as zeros, so the keys are
  // present before anything was recorded.
  j.add(
      "  \"bail_top_site_ra\":\"0x%08X\",\n  \"bail_top_wild_pc\":\"0x%08X\",\n  \"bail_top_site_sp\":\"0x%08X\",\n"
      "  \"bail_top_guest_sp\":\"0x%08X\",\n  \"bail_top_count\":%llu,\n  \"bail_unique_keys\":%u,\n"
      "  \"bail_first_site_ra\":\"0x%08X\",\n  \"bail_first_wild_pc\":\"0x%08X\",\n  \"bail_first_frame\":%u,\n"
      "  \"bail_first_in_exc\":%u,\n",
      top_ra, top_pc, top_site_sp, top_guest_sp, (unsigned long long)top_count, unique, first ? first->site_ra : 0,
      first ? first->wild_pc : 0, first ? first->host_frame : 0, first ? first->in_handler : 0);
  j.add(
      "  \"ra_tw_latched\":%u,\n  \"ra_tw_site\":\"0x%08X\",\n  \"ra_tw_pc\":\"0x%08X\",\n"
      "  \"ra_tw_prev_ra\":\"0x%08X\",\n  \"ra_tw_frame\":%u,\n  \"ra_tw_in_exc\":%u,\n  \"ra_tw_sp\":\"0x%08X\",\n",
      tw ? tw->latched : 0, tw ? tw->site : 0, tw ? tw->pc : 0, tw ? tw->previous_ra : 0, tw ? tw->host_frame : 0,
      tw ? tw->in_handler : 0, tw ? tw->sp : 0);
  // The dump limit of 2 is fixed text and follows from the policy: two classes in class_of, each
  // closed after one successful dump.
  j.add(
      "  \"vblank_raise_count\":%llu,\n  \"vblank_deliver_count\":%llu,\n  \"vblank_ack_count\":%llu,\n"
      "  \"irq_deliver_count\":%llu,\n  \"tcp_send_stall_ms\":%llu,\n  \"tcp_clients_dropped\":%d,\n"
      "  \"host_progress_beats\":%llu,\n  \"bail_first\":%llu,\n  \"bail_resolved\":%llu,\n  \"bail_flattened\":%llu,\n  \"bail_anomaly\":%llu,\n"
      "  \"automatic_freeze_dumps\":%u,\n  \"failed_freeze_dumps\":%u,\n  \"suppressed_freeze_events\":%u,\n"
      "  \"automatic_freeze_dump_limit\":2,\n  \"fatal\":%s",
      (unsigned long long)peek(exception_delivery_counts().vblank_raises), (unsigned long long)peek(exception_delivery_counts().vblank_deliveries),
      (unsigned long long)peek(mmio_counts().vblank_acks), (unsigned long long)peek(exception_delivery_counts().irq_deliveries),
      (unsigned long long)c.s.tcp_ms, debug_server_get_tcp_drops(),
      (unsigned long long)w.progress_beats.load(std::memory_order_relaxed), (unsigned long long)psx_dispatch_counts().bail_first,
      (unsigned long long)psx_dispatch_counts().bail_resolved, (unsigned long long)psx_dispatch_counts().bail_flattened,
      (unsigned long long)psx_exception_call_bail_anomalies(), w.policy.dumps, w.policy.failed, w.policy.suppressed, fatal);
  j.add(",\n  \"ring\":[\n");
  add_ring(j, w);
  j.add("  ],\n");
  hb_format_cpu_scratchpad(w.cpu_block, sizeof w.cpu_block);
  j.add("%s\n}\n", w.cpu_block);
  // A head or ring that did not fit is no file: only whole JSON is put in place.
  if (j.room() == 0) return;
  char path[4352], tmp[4400];
  std::snprintf(path, sizeof path, "%s/psx_freeze_heartbeat.json", diag_report_dir());
  std::snprintf(tmp, sizeof tmp, "%s.tmp", path);
  // Writing beside the target and renaming over it means a reader opens either the previous
  // heartbeat or the new one, never half of one. If the write fails the previous file stays.
  if (plat_write_file_direct(tmp, w.heartbeat, j.len)) std::rename(tmp, path);
}

// Whether this tick falls in a host section young enough to be skipped.
bool in_host_section(Watchdog &w) {
  // Only an odd number means a section is open. A new number restarts the count, so many short
  // sections in a row (1, 3, 5) are each young, while one that stays open longer than
  // kFreezeWindow ticks is sampled like guest code and can be found as a freeze.
  const uint32_t section = w.host_section.load();
  if (!(section & 1)) return false;
  if (section != w.held_section) {
    w.held_section = section;
    w.held_ticks = 0;
  }
  return ++w.held_ticks <= kFreezeWindow;
}

void tick(Watchdog &w) {
  Counters c;
  collect(&c);
  const uint64_t beats = w.progress_beats.load(std::memory_order_relaxed);
  const bool progressing = beats != w.seen_beats;
  // Updated before any return, so a beat excuses just the one tick that first sees it, and beats
  // from a paused period excuse nothing later.
  w.seen_beats = beats;
  // A skipped tick adds no sample and does not reach the policy: the window and the count of
  // healthy ticks stand still until sampling resumes. The heartbeat file is still written.
  if (!w.paused.load() && (in_host_section(w) || progressing)) {
    write_heartbeat(w, c);
    return;
  }
  w.ring[w.head] = c.s;
  format_sample_line(w.ring_lines[w.head], c.s);
  w.head = (w.head + 1) % kRingSize;
  // The count before this sample: kFreezeWindow - 1 earlier samples plus the new one make a full
  // window.
  const int before = w.count;
  if (w.count < kRingSize) w.count++;
  int kind = FREEZE_HEALTHY;
  const bool paused = w.paused.load() != 0;
  if (paused) {
    // Drops the history, so after a pause a whole new window must be gathered and the standing
    // frame counter of the pause is not taken for a hard freeze. An open episode in the policy is
    // kept.
    w.count = 0;
    w.last_wedge_kind.store(0);
  } else if (before >= kFreezeWindow - 1) {
    FreezeWindowRecord window[kFreezeWindow];
    for (int i = 0; i < kFreezeWindow; i++) {
      // head already points past the new sample, so this copies the last kFreezeWindow samples
      // oldest first, the order freeze_wedge_classify needs.
      const Sample &s = w.ring[(w.head - kFreezeWindow + i + kRingSize) % kRingSize];
      window[i] = {s.frame, s.reentry_blocks, s.dirty_insns, s.current_func, s.last_store_pc};
    }
    // The first pass gives -1, diversity unknown, which lets a spin through. Only then is the
    // profile walked and the window judged again, so ordinary ticks do not pay for the walk.
    kind = freeze_wedge_classify(window, kFreezeWindow, -1, mdec_recently_active);
    if (kind == FREEZE_SPIN) {
      // The profile range starts at the sample before the window, or at 0 when there is none,
      // which freeze_window_fn_diversity raises to the oldest entry held. It ends at the second
      // newest sample, one tick behind the window.
      const uint64_t low =
          w.count > kFreezeWindow ? w.ring[(w.head - kFreezeWindow - 1 + kRingSize) % kRingSize].gcp_total : 0;
      const uint64_t high = w.ring[(w.head - 2 + kRingSize) % kRingSize].gcp_total;
      kind = freeze_wedge_classify(window, kFreezeWindow, freeze_window_fn_diversity(low, high), mdec_recently_active);
    }
  }
  if (!paused && freeze_dump_policy_observe(&w.policy, kind, fatal_reason() != nullptr)) {
    // The kind must be stored before the write, which reads it, and the result must be reported
    // after it: the policy holds the event as pending until then.
    w.last_wedge_kind.store(kind);
    freeze_dump_policy_record_result(&w.policy, freeze_dump_write(w, c));
  }
  write_heartbeat(w, c);
}

void watchdog_main() {
  plat_thread_set_name("psx-watchdog");
  Watchdog &w = s_watchdog;
  for (;;) {
    tick(w);
    // Slept after the work, so the real period is 100 ms plus the tick's own time and grows while
    // a dump is written.
    plat_sleep_ns((uint64_t)kTickMs * 1000000);
  }
}

}  // namespace

// Writes a fragment of JSON members, not an object; the callers supply the braces around it. Below
// 64 bytes the buffer is left untouched and 0 is returned. Without a CPU all registers read as
// zero, but the keys stay the same.
int hb_format_cpu_scratchpad(char *buf, size_t size) {
  if (size < 64) return 0;
  PsxJsonWriter j(buf, size);
  const CPUState *cpu = psx_machine_cpu();
  const uint32_t sr = cpu ? cpu->cop0[PSX_COP0_SR] : 0;
  // iec is bit 0 of the status register and im2 bit 10: 0x00000401 gives 1 for both.
  j.add(
      "  \"cpu\":{\"pc\":\"0x%08X\",\"hi\":\"0x%08X\",\"lo\":\"0x%08X\",\"sr\":\"0x%08X\",\"cause\":\"0x%08X\","
      "\"epc\":\"0x%08X\",\"iec\":%u,\"im2\":%u,\"gpr\":[",
      cpu ? cpu->pc : 0, cpu ? cpu->hi : 0, cpu ? cpu->lo : 0, sr, cpu ? cpu->cop0[PSX_COP0_CAUSE] : 0,
      cpu ? cpu->cop0[PSX_COP0_EPC] : 0, sr & 1, (sr >> 10) & 1);
  for (int i = 0; i < 32; i++) {
    if (i) j.add_text(",", 1);
    j.add_text("\"", 1);
    j.add_hex32(cpu ? cpu->gpr[i] : 0);
    j.add_text("\"", 1);
  }
  j.add("]},\n  \"scratchpad\":\"");
  if (const uint8_t *pad = memory_get_scratchpad_ptr()) j.add_hex_bytes(pad, 1024);
  j.add("\",\n  \"ram_peeks\":{");
  crash_register_peeks_json(j, 0x00165000u);
  j.add("}");
  return j.written();
}

const char *freeze_wedge_kind_name(int kind) {
  // The results are string literals: nothing to free, and no allocation when a signal handler
  // asks.
  switch (kind) {
    case FREEZE_HEALTHY: return "";
    case FREEZE_HARD: return "hard_freeze";
    case FREEZE_REENTRY_STORM: return "reentry_storm";
    case FREEZE_SLOW_FRAMES: return "slow_frames";
    case FREEZE_FATAL: return "fatal";
    case FREEZE_SPIN: return "spin_freeze";
    default: return "unknown";
  }
}

// Records must be in time order, oldest first. The tests run from the most to the least severe and
// the first match wins, so a storm that also slows the frames is reported as a storm.
int freeze_wedge_classify(const FreezeWindowRecord *r, int n, int diversity, int (*mdec_recent)(uint32_t)) {
  if (!r || n < 2) return FREEZE_HEALTHY;
  const FreezeWindowRecord &first = r[0], &last = r[n - 1];
  // Also true when the counter went backwards, and it guarantees that the frame difference below
  // is at least 1.
  if (last.frame <= first.frame) return FREEZE_HARD;
  const uint64_t frames = last.frame - first.frame;
  // A counter that fell counts as no re-entries, as the unsigned difference would otherwise wrap
  // to a huge number and look like a storm.
  const uint64_t reentry = last.reentry_blocks > first.reentry_blocks ? last.reentry_blocks - first.reentry_blocks : 0;
  // The limit scales with the frames that passed: over 3 frames 60,000 blocked re-entries are
  // accepted and 60,001 are a storm.
  if (reentry > 20000 * frames) return FREEZE_REENTRY_STORM;
  if (frames < 10) return FREEZE_SLOW_FRAMES;
  // Each record is compared with the first, so a single sample with another function, store
  // address or instruction count is enough to rule out a spin.
  bool still = true;
  for (int i = 1; i < n && still; i++)
    still = r[i].current_func == first.current_func && r[i].last_store_pc == first.last_store_pc &&
            r[i].dirty_insns == first.dirty_insns;
  // -1 means the diversity is not known and does not speak against a spin.
  // freeze_window_fn_diversity returns 9 for more than eight functions, which does.
  const bool few_functions = diversity == -1 || (diversity >= 1 && diversity <= 8);
  // Frames in the window counting both ends, so 15 frames of advance ask about the last 16. The
  // clamp keeps the added 1 from overflowing 32 bits.
  const uint32_t recent = (uint32_t)(frames < 0xFFFFFFFEull ? frames : 0xFFFFFFFEull) + 1;
  // A guest that has used the MDEC lately is not reported as spinning. A null callback leaves this
  // check out.
  if (still && few_functions && !(mdec_recent && mdec_recent(recent))) return FREEZE_SPIN;
  return FREEZE_HEALTHY;
}

// Counts the distinct functions in profile entries low up to, but not including, high. Entries no
// longer held are cut off at the start, and -1 is returned when none remain or all were skipped.
// Functions A, B, A, C give 3.
int freeze_window_fn_diversity(uint64_t low, uint64_t high) {
  uint64_t start = low > guest_cycle_profile_oldest() ? low : guest_cycle_profile_oldest();
  if (start >= high) return -1;
  uint32_t seen[8];
  int distinct = 0;
  for (uint64_t seq = start; seq < high; seq++) {
    CycleSample s;
    if (!guest_cycle_profile_get(seq, &s) || (s.flags & 1)) continue;
    int k = 0;
    while (k < distinct && seen[k] != s.fn) k++;
    if (k < distinct) continue;
    // A ninth function settles the answer, as the classifier accepts at most eight, so the rest of
    // the range need not be read.
    if (distinct == 8) return 9;
    seen[distinct++] = s.fn;
  }
  return distinct ? distinct : -1;
}

// Returns 1 when the caller must write a dump now and then report the result with
// freeze_dump_policy_record_result. Called once per sampled tick; with a fatal error set it
// changes nothing.
int freeze_dump_policy_observe(FreezeDumpPolicy *p, int kind, int fatal) {
  if (fatal) return 0;
  if (kind == FREEZE_HEALTHY) {
    // Any wedge tick sets the count back to 0, so 19 healthy ticks, one slow tick and 19 more
    // healthy ones leave the episode open.
    if (p->in_episode && ++p->healthy_ticks >= kHealthyTicksToEndEpisode) {
      p->healthy_ticks = 0;
      p->episode_kind = 0;
      p->in_episode = 0;
    }
    return 0;
  }
  if (kind != FREEZE_HARD && kind != FREEZE_REENTRY_STORM && kind != FREEZE_SLOW_FRAMES && kind != FREEZE_SPIN)
    return 0;
  p->healthy_ticks = 0;
  if (p->in_episode) {
    // Within an episode only an escalation to no frames at all counts.
    if (kind != FREEZE_HARD || p->episode_kind == FREEZE_HARD) return 0;
  }
  // The episode opens before the class is checked, so a wedge whose class is closed counts once as
  // suppressed and not again on each tick it lasts.
  p->in_episode = 1;
  p->episode_kind = (uint32_t)kind;
  const int cls = class_of(kind);
  if (p->class_closed[cls]) {
    p->suppressed++;
    return 0;
  }
  p->pending_kind = (uint32_t)kind;
  return 1;
}

// Completes the event that observe left pending; without one nothing changes, so a repeated call
// is not counted twice.
void freeze_dump_policy_record_result(FreezeDumpPolicy *p, int success) {
  if (!p->pending_kind) return;
  const int cls = class_of((int)p->pending_kind);
  if (success) {
    // Nothing in the policy reopens a class. The episode stays open too, so the same wedge is not
    // taken for a new event on the next tick.
    p->class_closed[cls] = 1;
    p->dumps++;
  } else {
    p->failed++;
    // As a failure ends the episode, a lasting wedge is tried again on the next tick that sees it.
    // After the third failure the class closes, and the following wedge tick only raises the
    // suppressed count.
    if (++p->class_failures[cls] >= (uint32_t)kClassFailuresToClose) p->class_closed[cls] = 1;
    // The episode ends so a later event may try again.
    p->in_episode = 0;
    p->episode_kind = 0;
  }
  p->pending_kind = 0;
}

// Once the thread runs, further calls do nothing, so the first name stays. A null or empty name
// keeps the default, and a longer one is cut to 31 characters; it becomes part of the dump file
// names.
void freeze_heartbeat_start(const char *name) {
  Watchdog &w = s_watchdog;
  if (w.started.load()) return;
  if (name && name[0]) {
    std::strncpy(w.name, name, sizeof w.name - 1);
    w.name[sizeof w.name - 1] = 0;
  }
  diag_report_dir();
  // Set before the thread exists, so the first dump already has a stack to capture.
  plat_stack_capture_set_target();
  try {
    std::thread(watchdog_main).detach();
    // Set only once the thread was created; if that threw, a later call can try again.
    w.started.store(1);
  } catch (...) {
    // No thread: the watchdog stays off.
  }
}

void freeze_heartbeat_set_paused(int paused) { s_watchdog.paused.store(paused != 0); }

// The parity makes repeated calls harmless: from 4, enter gives 5, a second enter leaves 5, and
// leave gives 6. Sections therefore do not nest, and the first leave ends them. The separate load
// and store need a single writing thread.
void freeze_heartbeat_host_section(int entering) {
  std::atomic<uint32_t> &section = s_watchdog.host_section;
  const uint32_t now = section.load(std::memory_order_relaxed);
  if (((now & 1) != 0) != (entering != 0)) section.store(now + 1, std::memory_order_release);
}

// Only a change of the number matters to tick(), not its size or its order with other memory, so a
// relaxed add is enough.
void freeze_heartbeat_progress() { s_watchdog.progress_beats.fetch_add(1, std::memory_order_relaxed); }

void freeze_heartbeat_fatal_dump(const char *) {
  Watchdog &w = s_watchdog;
  // The exchange lets just the first caller through, so a second fault raised while the dump is
  // being written does not start another one. The policy is not asked, so closed classes do not
  // hold back a fatal dump.
  if (w.fatal_dumped.exchange(1)) return;
  Counters c;
  collect(&c);
  w.last_wedge_kind.store(FREEZE_FATAL);
  freeze_dump_write(w, c);
}
