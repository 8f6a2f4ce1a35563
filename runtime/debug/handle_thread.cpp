// The guest thread, trace and event-callback commands: the context saves and restores of
// the high-level thread scheduler, and a snapshot of the BIOS event control blocks read
// from guest RAM. The traces this build does not record (exception restores, thread
// switches, saved-register changes, probes, event-callback walks) keep their request form
// and answer empty.
#include <algorithm>

#include "runtime/core/machine.h"
#include "runtime/core/memory.h"
#include "runtime/core/scheduler.h"
#include "runtime/debug/device_commands.h"
#include "runtime/debug/reply_text.h"

// Answers with the newest count records of the scheduler's ring, oldest first. Both "total" and
// the sequence numbers run on past the ring's size, while "available" stops at it. With total 100
// and the default count of 64, the reply lists sequences 36 to 99.
void handle_thread_ctx_ring(int id, const char *line) {
  // The clamp keeps a negative count from turning into a huge unsigned number below. A count of 0
  // is valid and gives an empty list.
  const long count = std::clamp(json_int_or(line, "count", 64), 0L, (long)PSX_SCHED_RING_SIZE);
  const uint64_t total = psx_scheduler_thread_ring().total();
  const uint64_t n = std::min<uint64_t>(total, (uint64_t)count);
  // The buffer is sized before anything is written, at 240 bytes a record plus 256 for the
  // surrounding text, so a longer record format needs a larger factor here.
  DebugReplyText t((size_t)n * 240 + 256);
  if (!t.ok()) return send_error(id, "oom");
  t.w.add("{\"id\":%d,\"ok\":true,\"total\":%llu,\"available\":%llu,\"entries\":[", id, (unsigned long long)total,
          (unsigned long long)std::min<uint64_t>(total, PSX_SCHED_RING_SIZE));
  // n never exceeds total, so the subtraction cannot wrap, and with no records the loop does not
  // run.
  for (uint64_t seq = total - n; seq < total; seq++) {
    const PsxThreadCtxRecord &r = psx_scheduler_thread_ring().at(seq);
    t.w.add("%s{\"seq\":%llu,\"frame\":%u,\"op\":\"%s\",\"tcb\":\"0x%08X\",\"resume_pc\":\"0x%08X\",\"sp\":\"0x%08X\","
            "\"ra\":\"0x%08X\",\"sr\":\"0x%08X\",\"epc\":\"0x%08X\"}",
            seq + n == total ? "" : ",", (unsigned long long)seq, r.host_frame, r.kind ? "restore" : "save", r.tcb,
            r.resume_pc, r.sp, r.ra, r.sr, r.epc);
  }
  t.w.add("]}");
  t.send();
}

// A little-endian word read byte by byte through the bus, as the guest would see it.
static uint32_t bus_word(uint32_t address) {
  // Byte i lands at bit 8*i, so the bytes 78 56 34 12 give 0x12345678. Reading by bytes also means
  // the address need not be aligned.
  uint32_t v = 0;
  for (int i = 0; i < 4; i++) v |= (psx_read_byte(address + (uint32_t)i) & 0xFFu) << (8 * i);
  return v;
}

// Collects everything into locals first, then sends the reply in pieces, without a text buffer.
// The class, status, spec, mode and handler of each block are its first five words; the last two
// of its seven are not read.
void handle_evcb_snapshot(int id, const char *) {
  constexpr uint32_t kEvcbBytes = 28, kMaxEntries = 32;
  // The registers are read through this pointer further down, so a machine without a CPU has to be
  // turned away here.
  if (!psx_machine_cpu()) return send_error(id, "no cpu ptr");
  const uint32_t base = bus_word(0x120), size = bus_word(0x124);
  const uint32_t counter = bus_word(0x7514), flag_a = psx_read_byte(0x755A) & 0xFFu, flag_c = bus_word(0x75C0);
  const CPUState *cpu = psx_machine_cpu();
  // A table of 448 bytes gives 16 entries. The cap of 32 also bounds the index into the words
  // array, however large the size word in guest RAM is.
  const uint32_t entries = std::min(size / kEvcbBytes, kMaxEntries);
  uint32_t words[kMaxEntries][5] = {};
  const uint64_t ram_size = (uint64_t)g_psx_ram_mask + 1;
  // The masks strip the segment bits, so 0x8000E028 and 0xA000E028 both become 0xE028. The reply
  // still shows the base as the guest stored it.
  const uint32_t start = base & 0xFFFFFFu & g_psx_ram_mask & 0x7FFFFFu;
  // Stops at the first block that would run past the end of RAM. With 2 MiB and a start of
  // 0x1FFFD0, block 0 ends at 0x1FFFEC and is read, while block 1 would end at 0x200008. The
  // blocks left out stay zero but are still listed, since entries is not reduced. The 64-bit sum
  // cannot wrap.
  for (uint32_t i = 0; i < entries && start + (uint64_t)kEvcbBytes * (i + 1) <= ram_size; i++)
    for (uint32_t w = 0; w < 5; w++) words[i][w] = bus_word(start + kEvcbBytes * i + 4 * w);
  debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"snapshot\":", id);
  debug_server_send_fmt(
      "{\"seq\":18446744073709551615,\"fn_entry_seq\":18446744073709551615,\"tag\":\"entry\","
      "\"evcb_base\":\"0x%08X\",\"evcb_total_bytes\":%u,\"entry_count\":%u,\"a0\":\"0x%08X\","
      "\"a1\":\"0x%08X\",\"v0\":\"0x%08X\",\"counter_7514\":%u,\"flag_755A\":\"0x%08X\","
      "\"flag_75C0\":\"0x%08X\",\"frame\":%u,\"entries\":[",
      base, size, entries, cpu->gpr[4], cpu->gpr[5], cpu->gpr[2], counter, flag_a, flag_c, psx_machine_frame());
  for (uint32_t i = 0; i < entries; i++) {
    if (i) debug_server_send_line(",");
    debug_server_send_fmt("{\"i\":%u,\"class\":\"0x%08X\",\"status\":\"0x%08X\",\"spec\":\"0x%08X\",\"mode\":\"0x%08X\","
                          "\"fhandler\":\"0x%08X\"}",
                          i, words[i][0], words[i][1], words[i][2], words[i][3], words[i][4]);
  }
  // Closes the entries array and the snapshot object; the next line closes the reply itself.
  debug_server_send_line("]}");
  debug_server_send_line("}");
}

// ---- commands without a recorder in this build -----------------------------------------

void handle_evcb_walk_dump(int id, const char *) {
  debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"total\":0,\"entry_count\":0,\"exit_count\":0,\"shown\":0,"
                        "\"snapshots\":[]}",
                        id);
}

// Both limits are literals; max_entries has the same value as kMaxEntries in the snapshot command
// but does not follow it.
void handle_evcb_walk_stats(int id, const char *) {
  debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"total\":0,\"entry_count\":0,\"exit_count\":0,\"unwound_count\":0,"
                        "\"pending_active\":0,\"ring_cap\":4096,\"max_entries\":32}",
                        id);
}

void handle_restore_trace(int id, const char *) {
  debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"total\":0,\"available\":0,\"entries\":[]}", id);
}
// Shares the restore trace's reply, so a change to that format changes this command too.
void handle_probe_trace(int id, const char *line) { handle_restore_trace(id, line); }

// The argument is still checked and echoed: a missing or negative byte_seq is an error, while 0 is
// accepted.
void handle_restore_trace_window(int id, const char *line) {
  long byte_seq = -1;
  if (!json_get_int(line, "byte_seq", &byte_seq) || byte_seq < 0) return send_error(id, "missing byte_seq");
  debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"total\":0,\"available\":0,\"byte_seq\":%ld,\"entries\":[],"
                        "\"emitted\":0}",
                        id, byte_seq);
}

void handle_thread_trace(int id, const char *) {
  debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"total\":0,\"available\":0,\"entries\":[],\"emitted\":0,"
                        "\"oldest_seq\":0}",
                        id);
}

void handle_sreg_trace_dump(int id, const char *) {
  debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"total\":0,\"available\":0,\"oldest_seq\":0,\"entries\":[],"
                        "\"emitted\":0}",
                        id);
}

void handle_sreg_trace_find(int id, const char *) {
  debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"found\":false,\"total\":0,\"entries\":[]}", id);
}

void handle_sreg_trace_stats(int id, const char *) {
  debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"total\":0,\"available\":0,\"capacity\":262144}", id);
}

// The clear commands of those traces: nothing to clear.
void handle_restore_trace_clear(int id, const char *) { send_ok(id); }
void handle_thread_trace_clear(int id, const char *line) { handle_restore_trace_clear(id, line); }
void handle_sreg_trace_clear(int id, const char *line) { handle_restore_trace_clear(id, line); }
void handle_probe_clear(int id, const char *line) { handle_restore_trace_clear(id, line); }
