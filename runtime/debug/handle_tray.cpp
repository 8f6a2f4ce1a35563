// The disc tray, CD read log and runtime menu commands: changing or re-inserting the disc
// through the tray every origin of a disc change shares, driving the frontend's disc menu
// as a player would, and listing the tray's log, the sectors the read route copied into
// RAM and the drive's per-sector timing records.
#include <algorithm>
#include <cstdio>
#include <cstring>

#include "runtime/debug/device_commands.h"
#include "runtime/debug/reply_text.h"
#include "runtime/devices/cdrom.h"
#include "runtime/devices/cdrom_debug.h"
#include "runtime/devices/disc_tray.h"
#include "runtime/devices/dma_debug.h"

// Held by value, so the caller's structure need not outlive the call that registers it.
// Registering null empties every hook, and the menu command then answers as unavailable.
static DebugDiscMenuHooks s_menu;

void handle_tray_set_disc_menu_hooks(const DebugDiscMenuHooks *hooks) { s_menu = hooks ? *hooks : DebugDiscMenuHooks{}; }

// Changes to disc n, then lists the roster and the mounted disc. With n absent or 0 the tray is
// not touched and the command is a plain query. A refused change still gets the full listing, with
// ok set to false.
void handle_disc_select(int id, const char *line) {
  const int32_t count = disc_tray_roster_count();
  if (count == 0)
    return (void)debug_server_send_fmt("{\"id\":%d,\"ok\":false,\"error\":\"no multi-disc roster registered\"}", id);
  const long n = json_int_or(line, "n", 0);
  const bool ok = n == 0 || psx_disc_tray_cycle((int32_t)n, DISC_TRAY_DEBUG_SELECT) == DISC_TRAY_OK;
  DebugReplyText t(32768);
  if (!t.ok()) return send_error(id, "oom");
  t.w.add("{\"id\":%d,\"ok\":%s,\"count\":%d,\"selected\":%d,\"discs\":[", id, ok ? "true" : "false", count,
          disc_tray_selected());
  // Roster numbers start at 1, so the loop includes count.
  for (int32_t i = 1; i <= count && t.len() < 32704; i++) {
    t.w.add("%s\"", i > 1 ? "," : "");
    debug_add_escaped(t.w, disc_tray_roster_path(i), 2047);
    t.w.add("\"");
  }
  // These are read after the tray call, so they describe the state the change left behind, not the
  // one before it.
  t.w.add("],\"has_disc\":%d,\"sectors\":%u,\"tracks\":%u}", cdrom_has_disc(), cdrom_mounted_sector_count(),
          cdrom_mounted_track_count());
  t.send();
}

void handle_cd_reinsert(int id, const char *) {
  // Disc 0 asks the tray for a re-insert here, whereas disc_select treats 0 as a query and never
  // passes it on.
  const bool ok = psx_disc_tray_cycle(0, DISC_TRAY_DEBUG_REINSERT) == DISC_TRAY_OK;
  debug_server_send_fmt("{\"id\":%d,\"ok\":%s,\"has_disc\":%d}", id, ok ? "true" : "false", cdrom_has_disc());
}

// Runs one operation on the frontend's menu and then always reports the resulting state, even
// after a failure. An absent op or "status" only reports; an unknown op also only reports, but
// with ok false.
void handle_runtime_menu(int id, const char *line) {
  const DebugDiscMenuHooks &m = s_menu;
  // All seven hooks are required up front, so the code below can call them without testing each
  // one.
  if (!m.open || !m.close || !m.is_open || !m.selected || !m.select || !m.insert || !m.input)
    return send_unavailable(id, "runtime_menu", "the frontend offers no disc menu");
  char op[32] = "";
  json_get_str(line, "op", op, sizeof op);
  bool ok = true;
  if (!std::strcmp(op, "open")) ok = m.open();
  else if (!std::strcmp(op, "close")) m.close();
  else if (!std::strcmp(op, "select")) ok = m.select((int)json_int_or(line, "n", 0));
  else if (!std::strcmp(op, "insert")) ok = m.insert();
  else if (!std::strcmp(op, "input")) {
    const long button = json_int_or(line, "button", -1);
    // A button outside 0 to 6 is dropped without an error, and ok stays true.
    if (button >= 0 && button <= 6) m.input((int)button, 0);
  } else if (op[0] && std::strcmp(op, "status") != 0) {
    ok = false;
  }
  const DiscTrayLogEntry *log = nullptr;
  // Fetched after the operation, so a tray event it caused is already counted.
  const uint64_t events = psx_disc_tray_log(&log);
  // The newest entry sits at (events - 1) modulo the ring size: with 8 slots and 10 events, that
  // is slot 1. The test for events keeps an empty log from computing 0 - 1.
  const int32_t last = events && log ? log[(events - 1) % DISC_TRAY_LOG_ENTRIES].result : 0;
  debug_server_send_fmt("{\"id\":%d,\"ok\":%s,\"open\":%d,\"selected\":%d,\"mounted\":%d,\"tray_events\":%llu,"
                        "\"last_result\":%d}",
                        id, ok ? "true" : "false", m.is_open(), m.selected(), psx_disc_tray_mounted_disc(),
                        (unsigned long long)events, last);
}

void handle_disc_tray_log(int id, const char *) {
  const DiscTrayLogEntry *log = nullptr;
  const uint64_t total = psx_disc_tray_log(&log);
  const uint64_t n = std::min<uint64_t>(total, DISC_TRAY_LOG_ENTRIES);
  DebugReplyText t(12288);
  t.w.add("{\"id\":%d,\"ok\":true,\"total\":%llu,\"events\":[", id, (unsigned long long)total);
  // Walks the ring from the oldest entry still held to the newest. A null log pointer gives an
  // empty list.
  for (uint64_t seq = total - n; log && seq < total; seq++) {
    const DiscTrayLogEntry &e = log[seq % DISC_TRAY_LOG_ENTRIES];
    t.w.add("%s{\"seq\":%llu,\"cycle\":%llu,\"origin\":\"%s\",\"requested\":%d,\"from\":%d,\"to\":%d,\"result\":\"%s\","
            "\"rewind_dropped\":%d}",
            seq + n == total ? "" : ",", (unsigned long long)e.seq, (unsigned long long)e.cycle,
            psx_disc_tray_origin_name(e.origin), e.requested, e.before, e.after, psx_disc_tray_result_name(e.result),
            e.discarded);
  }
  t.w.add("]}");
  t.send();
}

// The tail picks the window of recent reads first and the sector range then filters inside it, so
// a narrow range may list few entries or none. "count" is the size of the window, not the number
// listed.
void handle_cd_read_log(int id, const char *line) {
  const long tail = json_int_or(line, "tail", 256);
  const long lba_lo = json_int_or(line, "lba_lo", -1), lba_hi = json_int_or(line, "lba_hi", -1);
  const long max_entries = json_int_or(line, "max_entries", 65536);
  const uint32_t total = dma_cd_log_total();
  uint64_t count = std::min<uint64_t>(total, DMA_CD_LOG_ENTRIES);
  // A negative tail keeps everything the ring holds, and 0 gives an empty list.
  if (tail >= 0) count = std::min<uint64_t>(count, (uint64_t)tail);
  debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"total\":%u,\"count\":%llu,\"entries\":[", id, total,
                        (unsigned long long)count);
  long listed = 0;
  for (uint64_t seq = total - count; seq < total && listed < max_entries; seq++) {
    uint32_t sector = 0xFFFFFFFFu, dest = 0, size = 0;
    dma_cd_log_entry((uint32_t)seq, &sector, &dest, &size);
    const int32_t lba = (int32_t)sector;
    // The default bounds of -1 filter nothing: no remaining lba is below -1, and as an unsigned
    // number -1 is the largest upper bound. Entries with a negative sector, such as the preset
    // 0xFFFFFFFF, are skipped.
    if (lba < 0 || lba < lba_lo || (uint32_t)lba > (uint32_t)lba_hi) continue;
    debug_server_send_fmt("%s{\"lba\":%d,\"dest\":\"0x%08X\",\"size\":%u}", listed++ ? "," : "", lba, dest, size);
  }
  debug_server_send_line("]}");
}

void handle_cdrom_timing_dump(int id, const char *line) {
  // Unlike in the read log, a tail of 0 or less becomes 1 here and does not mean none or all.
  const long tail = std::clamp(json_int_or(line, "tail", 1024), 1L, 4096L);
  const long lba_lo = json_int_or(line, "lba_lo", -1), lba_hi = json_int_or(line, "lba_hi", -1);
  const uint64_t total = cdrom_timing_total();
  const uint64_t n = std::min<uint64_t>(total, (uint64_t)tail);
  debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"total\":%llu,\"entries\":[", id, (unsigned long long)total);
  int listed = 0;
  for (uint64_t seq = total - n; seq < total; seq++) {
    CdromTimingRecord r;
    // The record must be fetched first, because r is uninitialised until that call succeeds. A
    // negative bound switches off its side of the range.
    if (!cdrom_timing_record(seq, &r) || (lba_lo >= 0 && r.lba < lba_lo) || (lba_hi >= 0 && r.lba > lba_hi)) continue;
    // Flag bits 0 to 5 are spread into separate fields in the order data, dma, pended, lost,
    // irq_armed, intc_seen, so flags of 0x13 set data, dma and irq_armed. "buffer", "irq_arm" and
    // "intc" carry the record's fire, armed and exposed times.
    debug_server_send_fmt("%s{\"seq\":%llu,\"lba\":%d,\"frame\":%u,\"due\":%llu,\"buffer\":%llu,\"irq_arm\":%llu,"
                          "\"intc\":%llu,\"data\":%d,\"dma\":%d,\"pended\":%d,\"lost\":%d,\"irq_armed\":%d,"
                          "\"intc_seen\":%d}",
                          listed++ ? "," : "", (unsigned long long)r.seq, r.lba, r.frame, (unsigned long long)r.due,
                          (unsigned long long)r.fire, (unsigned long long)r.armed, (unsigned long long)r.exposed,
                          r.flags & 1, (r.flags >> 1) & 1, (r.flags >> 2) & 1, (r.flags >> 3) & 1, (r.flags >> 4) & 1,
                          (r.flags >> 5) & 1);
  }
  debug_server_send_line("]}");
}
