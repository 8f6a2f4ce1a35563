// The watchpoint and memory-trace commands, and the ranged write trace behind them: byte
// watchpoints on guest memory and a list of physical ranges whose guest stores are
// recorded while the debug server runs (the store watch is armed exactly while a range or
// a watchpoint is). A watched byte that a store changes is recorded the same way, so a
// watch fires. The other stores the commands name (boot, all-writes, transition,
// call-focus, MMIO and GP1 traces) are not kept in this build and answer empty; their
// range counts, with those PSX_WTRACE_BOOT_RANGES adds, are reported all the same.
#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "runtime/core/machine.h"
#include "runtime/core/memory.h"
#include "runtime/debug/debug_install.h"
#include "runtime/debug/device_commands.h"
#include "runtime/debug/reply_text.h"
#include "runtime/support/log.h"
#include "runtime/support/psx_switch.h"
#include "runtime/support/ring.h"

namespace {

// The slot counts size the fixed arrays in WatchState, and kWtraceRecords is the ring's capacity.
// The watchpoint limit is also spelled out in the text handle_watch sends when the slots are full,
// so change the two together.
constexpr uint32_t kWatchSlots = 8, kWtraceRanges = 64, kRtraceRanges = 8, kWtraceRecords = 262144;

// addr is kept exactly as the command gave it, because handle_unwatch compares it unmasked; the
// store check masks it on use. value is the byte last seen there, which a store has to differ from
// to fire.
struct Watchpoint {
  uint32_t addr;
  uint8_t value;
  uint32_t active;
};
// Half-open, lo included and hi not. Ranges put in through masked() are physical, so a store is
// matched whichever address segment the guest used.
struct Range {
  uint32_t lo, hi;
};
// One recorded store. addr is the physical start of the store and value the whole stored value,
// not only the watched byte. watch is 0 when a range alone matched, and the dump subtracts 1, so
// it reports -1 for that case.
struct WriteRecord {
  uint64_t seq;
  uint32_t frame, addr, value, width, pc, func, watch;  // watch: 1 + the slot that fired
};

// What the server's start presets: the ranged write trace's default ranges and the MMIO
// read trace's two.
constexpr Range kWtracePresets[] = {
    {0x79EB0, 0x79EC0}, {0x79DF0, 0x79E04}, {0xE044, 0xE054},     {0x66940, 0x66954}, {0x1B6810, 0x1B6830},
    {0x7514, 0x7518},   {0x7528, 0x7530},   {0x755A, 0x755C},     {0x7520, 0x7524},   {0x74A4, 0x74A8},
    {0x75C0, 0x75C8},   {0x74B8, 0x74C0},   {0x72F0, 0x72F4},     {0xB9D0, 0xB9F0},   {0x66BC0, 0x66BD0},
    {0x97420, 0x97430}, {0xB4E2C, 0xB4E40}, {0xB4E50, 0xB4E68},   {0xB4ECC, 0xB4ED4}, {0xE3880, 0xE3888},
    {0x13AF50, 0x13AF60}, {0x7260, 0x7270}};
// Copied whole into the eight-slot rtrace list at server start, so this table must not outgrow
// kRtraceRanges; the same holds for the table above and kWtraceRanges.
constexpr Range kRtracePresets[] = {{0x1F801800, 0x1F801804}, {0x1F801070, 0x1F801078}};

// Shared by all the commands here. Entries below wtrace_count and rtrace_count are live and those
// above are leftovers, while watchpoints carry their own active flag, so their slot numbers stay
// fixed.
struct WatchState {
  Watchpoint watch[kWatchSlots];
  Range wtrace[kWtraceRanges];
  uint32_t wtrace_count;
  Range rtrace[kRtraceRanges];
  uint32_t rtrace_count;
  // Set by the first server start, so a later start keeps the ranges edited since then.
  bool preset;
  // The boot and transition traces' range counts (one default range each, plus those
  // PSX_WTRACE_BOOT_RANGES gave) and why that switch was refused ("" when it was not).
  uint32_t boot_ranges, trans_ranges, env_ranges;
  // Written by the range parser at the size passed to it, and reported by send_trace_stats.
  char env_error[96];
} s_w;

// Null until then and never freed, so records outlive a disarm and can still be dumped. Every
// reader has to test it first.
PsxRing<WriteRecord, kWtraceRecords> *s_records;  // made when the trace is first armed

// Read-trace ranges do not count here: arming them leaves the store watch as it is.
bool watching() {
  if (s_w.wtrace_count) return true;
  for (const Watchpoint &w : s_w.watch)
    if (w.active) return true;
  return false;
}

// Call this after every change to the write ranges or the watchpoints. The ring is made before the
// store watch is refreshed, because a store noted without a ring is dropped.
void refresh() {
  if (watching() && !s_records) s_records = new PsxRing<WriteRecord, kWtraceRecords>;
  debug_store_watch_refresh();
}

// Drops the top three address bits, so 0x80079EB0 and 0xA0079EB0 both become 0x00079EB0. Each
// bound is masked by itself, and their order is not checked here.
Range masked(uint32_t lo, uint32_t hi) { return {lo & 0x1FFFFFFFu, hi & 0x1FFFFFFFu}; }

void send_ranges(int id, const Range *ranges, uint32_t count) {
  // An entry takes at most 48 characters with its comma, so 64 for each leaves room, and the 128
  // covers the head and the close.
  DebugReplyText t((size_t)count * 64 + 128);
  if (!t.ok()) return send_error(id, "oom");
  t.w.add("{\"id\":%d,\"ok\":true,\"count\":%u,\"ranges\":[", id, count);
  for (uint32_t i = 0; i < count; i++)
    t.w.add("%s{\"slot\":%u,\"lo\":\"0x%08X\",\"hi\":\"0x%08X\"}", i ? "," : "", i, ranges[i].lo, ranges[i].hi);
  t.w.add("]}");
  t.send();
}

// Appends a range to a list: the failure text, or null with the slot used.
const char *add_range(const char *line, Range *ranges, uint32_t *count, uint32_t capacity, uint32_t *slot) {
  // Checked before the arguments are read. The count goes up only after both bounds are found, so
  // a refused request leaves the list as it was.
  if (*count >= capacity) return "max ranges reached";
  uint32_t lo = 0, hi = 0;
  // json_get_hex reads a quoted value as hexadecimal but a bare run of digits as decimal: "1000"
  // gives 0x1000, while 4096 without quotes also gives 0x1000.
  if (!json_get_hex(line, "lo", &lo)) return "missing lo";
  if (!json_get_hex(line, "hi", &hi)) return "missing hi";
  *slot = (*count)++;
  ranges[*slot] = masked(lo, hi);
  return nullptr;
}

}  // namespace

// Checks a comma-separated list of hex lo-hi ranges and returns how many there are, or -1 with the
// reason in error. It only counts: the bounds are not handed back. "1000-1010, 80002000-80002010"
// gives 2, null or blank text gives 0, and one trailing comma is accepted.
int handle_wtrace_boot_ranges_parse(const char *text, char *error, size_t size) {
  constexpr int kMost = 8;
  auto blanks = [](const char *&p) {
    while (*p == ' ' || *p == '\t') p++;
  };
  // Moves p past the number only on success, so the caller still stands at the text that failed.
  auto hex = [](const char *&p, uint32_t *out) {
    char *end = nullptr;
    const unsigned long long v = std::strtoull(p, &end, 16);
    // strtoull by itself would accept a sign or leading white space; requiring a hex digit first
    // refuses "+10" and "-10".
    if (end == p || !std::isxdigit((unsigned char)*p)) return false;
    *out = (uint32_t)v;
    p = end;
    return true;
  };
  int n = 0;
  for (const char *p = text ? text : ""; *p;) {
    blanks(p);
    if (!*p) break;
    // Tested only once more text is found, so eight ranges followed by a comma and blanks still
    // pass.
    if (n == kMost) {
      std::snprintf(error, size, "more than %d ranges", kMost);
      return -1;
    }
    uint32_t lo = 0, hi = 0;
    bool ok = hex(p, &lo);
    blanks(p);
    // ok carries the first failure through the remaining steps, so one message covers a bad lo, a
    // missing dash, a bad hi and trailing text.
    ok = ok && *p == '-';
    if (ok) p++;
    blanks(p);
    ok = ok && hex(p, &hi);
    blanks(p);
    if (!ok || (*p && *p != ',')) {
      std::snprintf(error, size, "range %d: expected hex lo-hi", n + 1);
      return -1;
    }
    // Compared after masking, as the addresses are physical: 1000-20000000 is refused because its
    // hi masks to 0, and an empty range with equal ends is refused too.
    if ((lo & 0x1FFFFFFFu) >= (hi & 0x1FFFFFFFu)) {
      std::snprintf(error, size, "range %d: hi must exceed lo (physical)", n + 1);
      return -1;
    }
    n++;
    if (*p == ',') p++;
  }
  return n;
}

// Loads the preset ranges once, counts the ranges the switch gives, and then arms the store watch.
// The final refresh also runs when the switch text was refused, since the presets apply either
// way.
void handle_watch_server_start() {
  if (s_w.preset) return;
  s_w.preset = true;
  std::memcpy(s_w.wtrace, kWtracePresets, sizeof kWtracePresets);
  s_w.wtrace_count = sizeof kWtracePresets / sizeof kWtracePresets[0];
  std::memcpy(s_w.rtrace, kRtracePresets, sizeof kRtracePresets);
  s_w.rtrace_count = sizeof kRtracePresets / sizeof kRtracePresets[0];
  // One default range each, before any from the switch. With two valid ranges in the switch both
  // counts become 3 and env_ranges 2.
  s_w.boot_ranges = s_w.trans_ranges = 1;
  s_w.env_ranges = 0;
  s_w.env_error[0] = 0;
  if (const char *text = psx_switch_given(PSX_SW_WTRACE_BOOT_RANGES)) {
    const int n = handle_wtrace_boot_ranges_parse(text, s_w.env_error, sizeof s_w.env_error);
    // A single bad range refuses the whole text, so the counts keep their defaults and env_error
    // tells the client why.
    if (n < 0) {
      psx_log("PSX_WTRACE_BOOT_RANGES refused (%s); no extra write-ring ranges armed\n", s_w.env_error);
    } else {
      s_w.boot_ranges += (uint32_t)n;
      s_w.trans_ranges += (uint32_t)n;
      s_w.env_ranges = (uint32_t)n;
    }
  }
  refresh();
}

int handle_watch_write_trace_armed() { return watching(); }

// Checks one store against the watchpoints, then the ranges, and appends a single record if either
// matched. phys has to be a physical address, since it is compared with masked ones.
void handle_watch_write_trace_note(uint32_t phys, uint32_t value, uint32_t width, uint32_t pc) {
  if (!s_records) return;
  uint32_t fired = 0;
  // Stops at the first slot that fires, so a record names at most one watchpoint, the
  // lowest-numbered one whose byte changed.
  for (uint32_t i = 0; i < kWatchSlots && !fired; i++) {
    Watchpoint &w = s_w.watch[i];
    const uint32_t at = w.addr & 0x1FFFFFFFu;
    if (!w.active || at < phys || at >= phys + width) continue;
    // Picks the watched byte out of the little-endian value: a four-byte store of 0x11223344 at
    // 0x1000 with a watch on 0x1002 shifts by 16 and gives 0x22.
    const uint8_t now = (uint8_t)(value >> (8 * (at - phys)));
    // Storing the same byte again does not fire. Updating value here makes the next comparison run
    // against the new byte.
    if (now != w.value) fired = i + 1, w.value = now;
  }
  // An overlap test, so a store that begins below a range still counts when it reaches in: four
  // bytes at 0x79EAE touch the range at 0x79EB0, two bytes there do not.
  bool in_range = false;
  for (uint32_t i = 0; i < s_w.wtrace_count && !in_range; i++)
    in_range = phys < s_w.wtrace[i].hi && phys + width > s_w.wtrace[i].lo;
  if (!fired && !in_range) return;
  s_records->append([&](WriteRecord &r, uint64_t seq) {
    r = WriteRecord{seq, psx_machine_frame(), phys, value, width, pc, memory_current_function(), fired};
  });
}

void handle_watch(int id, const char *line) {
  uint32_t addr = 0;
  if (!json_get_hex(line, "addr", &addr)) return send_error(id, "missing addr");
  for (uint32_t i = 0; i < kWatchSlots; i++) {
    if (s_w.watch[i].active) continue;
    // The current byte is the baseline, so only a store that changes it fires. Slots freed by
    // handle_unwatch are used again, lowest first, and the same address may hold more than one
    // slot.
    s_w.watch[i] = Watchpoint{addr, (uint8_t)psx_read_byte(addr), 1};
    refresh();
    return (void)debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"slot\":%u,\"addr\":\"0x%08X\"}", id, i, addr);
  }
  send_error(id, "all watchpoint slots full (max 8)");
}

// The address has to be given in the same form as when it was set: a watch on 0x80001000 is not
// found under 0x1000. With duplicates, one call frees only the lowest slot.
void handle_unwatch(int id, const char *line) {
  uint32_t addr = 0;
  if (!json_get_hex(line, "addr", &addr)) return send_error(id, "missing addr");
  for (Watchpoint &w : s_w.watch)
    if (w.active && w.addr == addr) {
      w.active = 0;
      refresh();
      return send_ok(id);
    }
  send_error(id, "watchpoint not found");
}

void handle_wtrace_add(int id, const char *line) {
  uint32_t slot = 0;
  if (const char *why = add_range(line, s_w.wtrace, &s_w.wtrace_count, kWtraceRanges, &slot)) return send_error(id, why);
  refresh();
  debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"slot\":%u,\"lo\":\"0x%08X\",\"hi\":\"0x%08X\"}", id, slot,
                        s_w.wtrace[slot].lo, s_w.wtrace[slot].hi);
}

// Ranges above the deleted one move down a slot, so slot numbers a client holds for them are out
// of date afterwards.
void handle_wtrace_del(int id, const char *line) {
  long slot = -1;
  if (!json_get_int(line, "slot", &slot) || slot < 0 || slot >= (long)s_w.wtrace_count)
    return send_error(id, "invalid slot");
  // Uses the count before it is lowered: deleting slot 2 of 5 moves 5 - 2 - 1 = 2 entries, and
  // deleting the last one moves none.
  std::memmove(&s_w.wtrace[slot], &s_w.wtrace[slot + 1], (s_w.wtrace_count - (uint32_t)slot - 1) * sizeof(Range));
  s_w.wtrace_count--;
  refresh();
  send_ok(id);
}

// Drops the presets along with the added ranges, and nothing here brings them back. Active
// watchpoints stay, so watching() can still be true afterwards, and the recorded stores are kept.
void handle_wtrace_disarm_all(int id, const char *) {
  s_w.wtrace_count = 0;
  refresh();
  send_ok(id);
}

void handle_wtrace_clear(int id, const char *) {
  // Only the records go; ranges and watchpoints stay armed.
  if (s_records) s_records->count.store(0);
  send_ok(id);
}

// Replaces the whole list with one range, presets included.
void handle_wtrace_range(int id, const char *line) {
  uint32_t lo = 0, hi = 0;
  if (!json_get_hex(line, "lo", &lo)) return send_error(id, "missing lo");
  if (!json_get_hex(line, "hi", &hi)) return send_error(id, "missing hi");
  s_w.wtrace[0] = masked(lo, hi);
  // Equal bounds leave no range at all, which turns the ranged trace off. Entry 0 is written even
  // then, because the reply below echoes it.
  s_w.wtrace_count = s_w.wtrace[0].lo != s_w.wtrace[0].hi ? 1 : 0;
  refresh();
  debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"lo\":\"0x%08X\",\"hi\":\"0x%08X\"}", id, s_w.wtrace[0].lo,
                        s_w.wtrace[0].hi);
}

void handle_wtrace_ranges(int id, const char *) { send_ranges(id, s_w.wtrace, s_w.wtrace_count); }

// Lists recorded stores that pass the address, pc and frame filters, oldest first unless newest is
// set. The limit counts the entries sent, not the records looked at, so a narrow filter may walk
// the whole ring.
void handle_wtrace_dump(int id, const char *line) {
  uint32_t addr_lo = 0, addr_hi = 0xFFFFFFFFu, pc_lo = 0, pc_hi = 0xFFFFFFFFu;
  // json_get_hex leaves its target alone when the key is missing, so the widest bounds above stay
  // as defaults.
  json_get_hex(line, "addr_lo", &addr_lo);
  json_get_hex(line, "addr_hi", &addr_hi);
  json_get_hex(line, "pc_lo", &pc_lo);
  json_get_hex(line, "pc_hi", &pc_hi);
  // -1 means no bound on that side.
  const long frame_lo = json_int_or(line, "frame_lo", -1), frame_hi = json_int_or(line, "frame_hi", -1);
  const long count = debug_count_arg(line, "count", 256, 2048);
  const bool newest = json_int_or(line, "newest", 0) != 0;
  DebugReplyText t((size_t)count * 512 + 256);
  if (!t.ok()) return send_error(id, "oom");
  // Without a ring both figures are 0, so neither loop below runs and visit never touches the null
  // pointer.
  const uint64_t total = s_records ? s_records->total() : 0;
  const uint64_t available = s_records ? s_records->kept() : 0;
  t.w.add("{\"id\":%d,\"ok\":true,\"total\":%llu,\"available\":%llu,\"pc_lo\":\"0x%08X\",\"pc_hi\":\"0x%08X\","
          "\"entries\":[",
          id, (unsigned long long)total, (unsigned long long)available, pc_lo, pc_hi);
  long emitted = 0;
  auto visit = [&](uint64_t seq) {
    const WriteRecord &r = s_records->at(seq);
    // The start address of the store is what counts, and the upper address and pc bounds are
    // exclusive. The address bounds are masked like the recorded addresses; the pc is compared as
    // recorded.
    if (r.addr < (addr_lo & 0x1FFFFFFFu) || r.addr >= (addr_hi & 0x1FFFFFFFu) || r.pc < pc_lo || r.pc >= pc_hi) return;
    // Both frame bounds are inclusive, unlike the address and pc bounds.
    if ((frame_lo >= 0 && r.frame < (uint64_t)frame_lo) || (frame_hi >= 0 && r.frame > (uint64_t)frame_hi)) return;
    t.w.add("%s{\"seq\":%llu,\"frame\":%u,\"addr\":\"0x%08X\",\"value\":\"0x%08X\",\"width\":%u,\"pc\":\"0x%08X\","
            "\"func\":\"0x%08X\",\"watch\":%d}",
            emitted++ ? "," : "", (unsigned long long)r.seq, r.frame, r.addr, r.value, r.width, r.pc, r.func,
            (int)r.watch - 1);
  };
  // The sequence number of the oldest record still held. The newest-first loop compares before it
  // decrements, so it starts at total - 1, ends on first, and stops at once when nothing is held.
  const uint64_t first = total - available;
  if (newest)
    for (uint64_t seq = total; seq-- > first && emitted < count;) visit(seq);
  else
    for (uint64_t seq = first; seq < total && emitted < count; seq++) visit(seq);
  t.w.add("],\"emitted\":%ld}", emitted);
  t.send();
}

void handle_wtrace_stats(int id, const char *) {
  const uint64_t total = s_records ? s_records->total() : 0;
  // With 300000 stores appended and 262144 held, the oldest is 37856 and the newest 299999. An
  // empty trace reports 0 for both, so a client has to look at total as well.
  const uint64_t oldest = s_records && total ? total - s_records->kept() : 0;
  debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"total\":%llu,\"capacity\":%u,\"oldest_seq\":%llu,\"newest_seq\":%llu,"
                        "\"ranges\":%u}",
                        id, (unsigned long long)total, kWtraceRecords, (unsigned long long)oldest,
                        (unsigned long long)(total ? total - 1 : 0), s_w.wtrace_count);
}

// ---- stores this build does not keep ----------------------------------------------------

void handle_wtrace_boot_dump(int id, const char *) {
  debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"total\":0,\"stored\":0,\"entries\":[],\"emitted\":0}", id);
}
void handle_wtrace_boot_summary(int id, const char *) {
  debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"total\":0,\"stored\":0,\"distinct\":0,\"overflow\":false,"
                        "\"entries\":[]}",
                        id);
}
// The refusal text of PSX_WTRACE_BOOT_RANGES, escaped: it quotes what the switch held.
static void send_trace_stats(int id, const char *head, uint32_t ranges, const char *tail) {
  DebugReplyText t(512);
  // head and tail are ready-made JSON members that must end in a comma when not empty, as they are
  // joined in front of the next key.
  t.w.add("{\"id\":%d,\"ok\":true,%s\"ranges\":%u,%s\"env_ranges\":%u,\"env_error\":\"", id, head, ranges, tail,
          s_w.env_ranges);
  debug_add_escaped(t.w, s_w.env_error, 190);
  t.w.add("\"}");
  t.send();
}

void handle_wtrace_boot_stats(int id, const char *) {
  send_trace_stats(id, "\"total\":0,\"stored\":0,\"capacity\":262144,\"newest_seq\":0,", s_w.boot_ranges,
                   "\"full\":false,");
}
void handle_wtrace_all_dump(int id, const char *) {
  debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"total\":0,\"available\":0,\"entries\":[],\"emitted\":0}", id);
}
// These dumps share one empty reply, so a change to its members reaches all of them.
void handle_wtrace_trans_dump(int id, const char *line) { handle_wtrace_all_dump(id, line); }
void handle_mmio_dump(int id, const char *line) { handle_wtrace_all_dump(id, line); }
void handle_rtrace_dump(int id, const char *line) { handle_wtrace_all_dump(id, line); }
void handle_gp1_dump(int id, const char *line) { handle_wtrace_all_dump(id, line); }
void handle_wtrace_all_stats(int id, const char *) {
  debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"total\":0,\"capacity\":4194304,\"oldest_seq\":0,\"newest_seq\":0}", id);
}
void handle_wtrace_trans_stats(int id, const char *) {
  send_trace_stats(id, "\"total\":0,\"capacity\":1048576,\"oldest_seq\":0,\"newest_seq\":0,", s_w.trans_ranges, "");
}
void handle_call_focus_dump(int id, const char *) {
  debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"total\":0,\"available\":0,\"oldest\":0,\"seq_lo\":0,\"seq_hi\":0,"
                        "\"entries\":[],\"emitted\":0}",
                        id);
}
void handle_call_focus_stats(int id, const char *) {
  debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"total\":0,\"capacity\":1048576,\"oldest_seq\":0,\"newest_seq\":0}", id);
}
void handle_rtrace_stats(int id, const char *) {
  debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"total\":0,\"capacity\":262144,\"oldest_seq\":0,\"newest_seq\":0,"
                        "\"ranges\":%u}",
                        id, s_w.rtrace_count);
}

// The clears of the stores not kept: nothing to clear.
void handle_wtrace_boot_clear(int id, const char *) { send_ok(id); }
void handle_wtrace_all_reset(int id, const char *line) { handle_wtrace_boot_clear(id, line); }
void handle_wtrace_trans_reset(int id, const char *line) { handle_wtrace_boot_clear(id, line); }
void handle_call_focus_reset(int id, const char *line) { handle_wtrace_boot_clear(id, line); }
void handle_mmio_clear(int id, const char *line) { handle_wtrace_boot_clear(id, line); }
void handle_rtrace_clear(int id, const char *line) { handle_wtrace_boot_clear(id, line); }

// The range is stored and reported only; no code here matches reads against it. That is why there
// is no refresh, unlike handle_wtrace_add.
void handle_rtrace_arm(int id, const char *line) {
  uint32_t slot = 0;
  if (const char *why = add_range(line, s_w.rtrace, &s_w.rtrace_count, kRtraceRanges, &slot)) return send_error(id, why);
  debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"slot\":%u,\"lo\":\"0x%08X\",\"hi\":\"0x%08X\"}", id, slot,
                        s_w.rtrace[slot].lo, s_w.rtrace[slot].hi);
}

void handle_rtrace_ranges(int id, const char *) {
  debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"count\":%u,\"ranges\":[", id, s_w.rtrace_count);
  for (uint32_t i = 0; i < s_w.rtrace_count; i++)
    debug_server_send_fmt("%s{\"slot\":%u,\"lo\":\"0x%08X\",\"hi\":\"0x%08X\"}", i ? "," : "", i, s_w.rtrace[i].lo,
                          s_w.rtrace[i].hi);
  debug_server_send_line("]}");
}
