// The core inspection commands: the guest registers, guest memory read and written byte
// by byte through the same loads and stores the guest uses, the one-frame memory-access
// record, the switches of the core's execution aids (data shards, VSync-wait emulation,
// CD read-ahead routes, idle skip, lockstep) with their counters, and the fixed reports
// of the aids this build keeps empty.
#include <cstdio>
#include <cstdlib>

#include "runtime/core/ds_data_shards.h"
#include "runtime/core/idle_skip.h"
#include "runtime/core/interrupts.h"
#include "runtime/core/ls_lockstep.h"
#include "runtime/core/machine.h"
#include "runtime/core/memory.h"
#include "runtime/core/vsync_hle.h"
#include "runtime/debug/debug_command.h"
#include "runtime/debug/debug_recorders.h"
#include "runtime/debug/handle_control.h"
#include "runtime/debug/reply_text.h"
#include "runtime/devices/cdrom.h"
#include "runtime/devices/cdrom_debug.h"

// Answers debugger requests: handlers that take arguments pull them from the request's JSON text,
// act on them and send one JSON reply tagged with the request's id. Replies whose length depends
// on the arguments are built in a DebugReplyText sized beforehand, while short ones go straight
// out through debug_server_send_fmt. The memory-access record works in two steps:
// handle_record_frame arms a frame, and the two dump handlers then page through what was recorded.
// The execution-aid handlers change settings first and read statistics afterwards, so a reply
// shows the state after the change and a request without switches is a plain query.
void handle_get_registers(int id, const char *) {
  const CPUState *cpu = psx_machine_cpu();
  if (!cpu) return send_error(id, "no cpu");
  DebugReplyText t(4096);
  if (!t.ok()) return send_error(id, "alloc failed");
  t.w.add("{\"id\":%d,\"ok\":true,\"frame\":%llu,\"gpr\":[", id, (unsigned long long)psx_machine_frame());
  for (int i = 0; i < 32; i++) t.w.add("%s\"0x%08X\"", i ? "," : "", cpu->gpr[i]);
  t.w.add("],\"hi\":\"0x%08X\",\"lo\":\"0x%08X\",\"cop0_sr\":\"0x%08X\",\"cop0_cause\":\"0x%08X\",\"cop0_epc\":\"0x%08X\","
          "\"i_stat\":\"0x%08X\",\"i_mask\":\"0x%08X\",\"pc\":\"0x%08X\"}",
          cpu->hi, cpu->lo, cpu->cop0[PSX_COP0_SR], cpu->cop0[PSX_COP0_CAUSE], cpu->cop0[PSX_COP0_EPC], i_stat, i_mask,
          cpu->pc);
  t.send();
}

// Also dump_ram.
void handle_read_ram(int id, const char *line) {
  uint32_t addr = 0;
  if (!json_get_hex(line, "addr", &addr)) return send_error(id, "missing addr");
  const long ram = (long)memory_get_ram_bytes();
  // The length defaults to one byte and is held between 1 and the RAM size, which bounds the
  // reply. The address is not clamped, and addr + i wraps at 32 bits.
  long len = json_int_or(line, "len", 1);
  len = len < 1 ? 1 : len > ram ? ram : len;
  // Each byte takes two hex digits, and the extra 128 characters hold the JSON around them: len
  // 4096 reserves 8320.
  DebugReplyText t((size_t)len * 2 + 128);
  if (!t.ok()) return send_error(id, "alloc failed");
  t.w.add("{\"id\":%d,\"ok\":true,\"addr\":\"0x%08X\",\"len\":%ld,\"hex\":\"", id, addr, len);
  static const char digits[] = "0123456789abcdef";
  for (long i = 0; i < len; i++) {
    // The mask keeps both digit indexes below 16. For example 0x3C gives 3 and 12, written as
    // "3c".
    const uint32_t b = psx_read_byte(addr + (uint32_t)i) & 0xFF;
    const char pair[2] = {digits[b >> 4], digits[b & 15]};
    t.w.add_text(pair, 2);
  }
  t.w.add("\"}");
  t.send();
}

// Both arguments are required. Only the low byte of val is stored, so 0x1234 writes 0x34. Nothing
// is read back, so the ok reply means only that the store was issued.
void handle_write_ram(int id, const char *line) {
  uint32_t addr = 0, val = 0;
  if (!json_get_hex(line, "addr", &addr)) return send_error(id, "missing addr");
  if (!json_get_hex(line, "val", &val)) return send_error(id, "missing val");
  psx_host_write_byte(addr, val & 0xFF);
  send_ok(id);
}

// ---- the one-frame memory-access record ---------------------------------------------------

void handle_record_frame(int id, const char *line) {
  // A missing frame and any negative one both become -1 before arming, and the reply echoes that
  // value beside the current frame.
  long frame = json_int_or(line, "frame", -1);
  if (frame < 0) frame = -1;
  debug_record_frame_arm(frame);
  debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"armed_frame\":%lld,\"cur_frame\":%llu}", id, (long long)frame,
                        (unsigned long long)psx_machine_frame());
}

// The table is indexed by the numeric record kind, so its order must match the MEMREC values. A
// kind of 5 or more yields "?" instead of reading past the table.
static const char *record_kind_name(uint8_t kind) {
  static const char *const kNames[] = {"ramw", "spw", "mmiow", "mmior", "ramr"};
  return kind < 5 ? kNames[kind] : "?";
}

// Shared page size for both dumps: 1500 by default and held to 1..4000, because the callers
// multiply it into their buffer size.
static long record_count_arg(const char *line) {
  const long count = json_int_or(line, "count", 1500);
  return count < 1 ? 1 : count > 4000 ? 4000 : count;
}

void handle_record_frame_dump(int id, const char *line) {
  // The offset here is an index into the whole record, counted before the kind filter. To fetch
  // the next page of a filtered dump, pass the last entry's "i" plus one, not the number of
  // entries received.
  long offset = json_int_or(line, "offset", 0);
  if (offset < 0) offset = 0;
  const long count = record_count_arg(line), kind = json_int_or(line, "kind", -1);
  // An entry needs at most 134 characters with every number at full width, so 160 for each one
  // leaves room.
  DebugReplyText t((size_t)count * 160 + 512);
  if (!t.ok()) return send_error(id, "oom");
  const uint32_t total = debug_record_count();
  t.w.add("{\"id\":%d,\"ok\":true,\"frame\":%lld,\"total\":%u,\"overflow\":%u,\"offset\":%ld,\"entries\":[", id,
          (long long)debug_record_armed_frame(), total, debug_record_overflow(), offset);
  long emitted = 0;
  // An offset past the end starts at total, giving an empty list that still reports the total.
  // With total 80 and offset 100, i starts at 80 and the loop does not run.
  for (uint32_t i = (uint32_t)(offset < (long)total ? offset : total); i < total && emitted < count; i++) {
    const MemRecord *r = debug_record_get(i);
    if (kind >= 0 && r->kind != kind) continue;
    t.w.add("%s{\"i\":%u,\"kind\":\"%s\",\"addr\":\"0x%08X\",\"val\":\"0x%08X\",\"pc\":\"0x%08X\",\"ra\":\"0x%08X\","
            "\"cyc\":%llu}",
            emitted ? "," : "", i, record_kind_name(r->kind), r->address, r->value, r->pc, r->ra,
            (unsigned long long)r->cycle);
    emitted++;
  }
  t.w.add("]}");
  t.send();
}

void handle_record_reads_dump(int id, const char *line) {
  long offset = json_int_or(line, "offset", 0);
  // Unlike the general dump, this offset counts matching reads. If they sit at indexes 3, 7, 9 and
  // 12, offset 2 skips 3 and 7 and emits 9 and 12. The scan therefore starts at index 0 on each
  // call, while "i" still gives the position in the whole record.
  if (offset < 1) offset = 0;
  const long count = record_count_arg(line);
  DebugReplyText t((size_t)count * 112 + 512);
  if (!t.ok()) return send_error(id, "oom");
  const uint32_t total = debug_record_count();
  t.w.add("{\"id\":%d,\"ok\":true,\"frame\":%lld,\"total\":%u,\"offset\":%ld,\"entries\":[", id,
          (long long)debug_record_armed_frame(), total, offset);
  long skipped = 0, emitted = 0;
  for (uint32_t i = 0; i < total && emitted < count; i++) {
    const MemRecord *r = debug_record_get(i);
    if (r->kind != MEMREC_MMIOR) continue;
    if (skipped < offset) {
      skipped++;
      continue;
    }
    t.w.add("%s{\"i\":%u,\"addr\":\"0x%08X\",\"val\":\"0x%08X\",\"pc\":\"0x%08X\"}", emitted ? "," : "", i,
            r->address, r->value, r->pc);
    emitted++;
  }
  t.w.add("]}");
  t.send();
}

// ---- execution aids ------------------------------------------------------------------------

// A switch argument: 1 with its value when it is 0 or 1; other values leave the setting.
static int switch_arg(const char *line, const char *key, int *out) {
  // The -1 start is itself a rejected value. The output is written only on success, so a caller
  // may reuse one variable for several keys.
  long v = -1;
  if (!json_get_int(line, key, &v) || (v != 0 && v != 1)) return 0;
  *out = (int)v;
  return 1;
}

void handle_data_shards(int id, const char *line) {
  int on = 0;
  if (switch_arg(line, "enable", &on)) ds_set_enabled(on);
  char stats[1024];
  // The statistics text is placed inside the reply's braces, so it has to be a list of fields and
  // not a complete object.
  ds_stats_json(stats, sizeof stats);
  debug_server_send_fmt("{\"id\":%d,\"ok\":true,%s}", id, stats);
}

void handle_vsync_query_hle(int id, const char *line) {
  // The three switches are independent: one request may set any subset, and a key that is absent
  // or invalid does not stop the others.
  int on = 0;
  if (switch_arg(line, "enable", &on)) psx_vsync_query_hle_set_enabled(on);
  if (switch_arg(line, "horizon", &on)) psx_vsync_query_hle_set_horizon_enabled(on);
  if (switch_arg(line, "extra", &on)) psx_vsync_query_hle_set_extra_horizon_enabled(on);
  char stats[512];
  psx_vsync_query_hle_stats_json(stats, sizeof stats);
  debug_server_send_fmt("{\"id\":%d,\"ok\":true,%s}", id, stats);
}

void handle_warm_cd_route(int id, const char *line) {
  int on = 0;
  if (switch_arg(line, "enable", &on)) cdrom_warm_route_set_enabled(on);
  char stats[512];
  stats[0] = 0;
  cdrom_warm_route_stats_json(stats, (int)sizeof stats);
  debug_server_send_fmt("{\"id\":%d,\"ok\":true,%s}", id, stats);
}

void handle_idle_skip(int id, const char *line) {
  int enable = 0;
  if (switch_arg(line, "enable", &enable)) psx_idle_skip_set_enabled(enable);
  const PsxIdleSkipStats s = psx_idle_skip_stats();
  debug_server_send_fmt(
      "{\"id\":%d,\"ok\":true,\"enabled\":%d,\"skips\":%llu,\"cycles_skipped\":%llu,\"last_pc\":\"0x%08X\","
      "\"last_quantum\":%u,\"waits_run_whole\":%llu,\"wait_cycles\":%llu}",
      id, s.enabled, (unsigned long long)s.count, (unsigned long long)s.cycles, s.last_pc, s.last_quantum,
      (unsigned long long)s.waits_run_whole, (unsigned long long)s.wait_cycles);
}

// Lockstep of blocks or of whole functions: record-only mode and the frame window.
static void lockstep_reply(int id, const char *line, bool functions) {
  const long lo = json_int_or(line, "lo", -1), hi = json_int_or(line, "hi", -1);
  // Any non-negative number sets the mode, with nonzero meaning on; a negative or missing one
  // leaves it alone.
  long record_only = -1;
  if (json_get_int(line, "record_only", &record_only) && record_only >= 0)
    (functions ? ls_func_set_record_only : ls_set_record_only)(record_only != 0);
  // The window changes only when both ends are given. With lo=100 and no hi, hi stays -1 and the
  // old window remains. These settings are applied before the allocations below, so an "oom" reply
  // can follow a change that took effect.
  if (lo >= 0 && hi >= 0) (functions ? ls_func_set_window : ls_set_window)((uint32_t)lo, (uint32_t)hi);
  const size_t size = functions ? 8192 : 4096;
  DebugReplyText t(size + 64);
  if (!t.ok()) return send_error(id, "oom");
  char *json = (char *)std::malloc(size);
  if (!json) return send_error(id, "oom");
  // Starting with an empty string lets the reply say null when the serializer writes nothing.
  json[0] = 0;
  (functions ? ls_get_func_json : ls_get_diverge_json)(json, (int)size);
  t.w.add("{\"id\":%d,\"ok\":true,\"%s\":%s}", id, functions ? "lockstep_func" : "lockstep", json[0] ? json : "null");
  std::free(json);
  t.send();
}

void handle_lockstep(int id, const char *line) { lockstep_reply(id, line, false); }
void handle_lockstep_func(int id, const char *line) { lockstep_reply(id, line, true); }

void handle_vk_perf(int id, const char *) { debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"vk_perf\":[]}", id); }

void handle_ce_profile(int id, const char *) {
  char text[512];
  // A result of zero or less empties the buffer, so its uninitialised contents are never read and
  // the reply carries null.
  if (debug_ce_profile_json(text, (int)sizeof text) <= 0) text[0] = 0;
  debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"ce\":%s}", id, text[0] ? text : "null");
}
