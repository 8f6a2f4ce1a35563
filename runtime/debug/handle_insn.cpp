// The instruction-log freeze and call-watch commands: the interpreter's instruction-log
// freeze, a window of call sites whose calls and returns the interpreter records, and the
// instruction gate, the freeze target and the s3 and return-address watches, which this
// build only stores and reports (nothing fills their snapshots, so they report valid 0).
#include <cstring>

#include "runtime/core/interp_calls.h"
#include "runtime/core/interpreter.h"
#include "runtime/debug/device_commands.h"
#include "runtime/debug/reply_text.h"

namespace {

const char *const kRegNames[32] = {"zero", "at", "v0", "v1", "a0", "a1", "a2", "a3", "t0", "t1", "t2",
                                   "t3",   "t4", "t5", "t6", "t7", "s0", "s1", "s2", "s3", "s4", "s5",
                                   "s6",   "s7", "t8", "t9", "k0", "k1", "gp", "sp", "fp", "ra"};

struct InsnWatches {
  uint32_t gate_lo = 0, gate_hi = 0;
  uint32_t freeze_addr = 0, freeze_count = 0, freeze_target = 0;
  long freeze_nth = 1;
  uint32_t s3_lo = 0, s3_hi = 0, s3_excl = 0;
  uint32_t ra_watch = 0;
} s_watch;

// The 32 snapshot registers by name: all zero, as nothing fills them.
void add_zero_regs(PsxJsonWriter &w) {
  w.add("\"regs\":{");
  for (int i = 0; i < 32; i++) w.add("%s\"%s\":\"0x00000000\"", i ? "," : "", kRegNames[i]);
  w.add("}");
}

}  // namespace

void handle_dirty_insn_gate(int id, const char *line) {
  json_get_hex(line, "lo", &s_watch.gate_lo);
  json_get_hex(line, "hi", &s_watch.gate_hi);
  debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"gate_lo\":\"0x%08X\",\"gate_hi\":\"0x%08X\"}\n", id,
                        s_watch.gate_lo, s_watch.gate_hi);
}

void handle_insn_freeze(int id, const char *line) {
  uint32_t addr = 0;
  if (json_get_hex(line, "addr", &addr)) s_watch.freeze_addr = addr & 0x1FFFFFFFu;
  s_watch.freeze_nth = json_int_or(line, "nth", 1);
  s_watch.freeze_count = 0;
  interp_set_insn_log_frozen(0);
  debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"freeze_addr\":\"0x%08X\",\"nth\":%ld}\n", id, s_watch.freeze_addr,
                        s_watch.freeze_nth);
}

void handle_insn_freeze_status(int id, const char *) {
  debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"freeze_addr\":\"0x%08X\",\"nth\":%ld,\"count\":%u,\"frozen\":%u,"
                        "\"insn_log_seq\":0}\n",
                        id, s_watch.freeze_addr, s_watch.freeze_nth, s_watch.freeze_count, interp_insn_log_frozen());
}

void handle_insn_freeze_target(int id, const char *line) {
  json_get_hex(line, "target", &s_watch.freeze_target);
  interp_set_insn_log_frozen(0);
  debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"freeze_on_target\":\"0x%08X\"}\n", id, s_watch.freeze_target);
}

void handle_insn_freeze_snapshot(int id, const char *) {
  DebugReplyText t(2048);
  t.w.add("{\"id\":%d,\"ok\":true,\"valid\":0,\"pc\":\"0x00000000\",\"insn\":\"0x00000000\",\"tcb\":\"0x00000000\","
          "\"target\":\"0x%08X\",",
          id, s_watch.freeze_target);
  add_zero_regs(t.w);
  t.w.add("}\n");
  t.send();
}

void handle_s3_smear_watch(int id, const char *line) {
  uint32_t lo = 0;
  if (json_get_hex(line, "lo", &lo)) {
    s_watch.s3_lo = lo, s_watch.s3_hi = 0, s_watch.s3_excl = 0;
    json_get_hex(line, "hi", &s_watch.s3_hi);
    json_get_hex(line, "excl", &s_watch.s3_excl);
  }
  debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"armed\":%s,\"lo\":\"0x%08X\",\"hi\":\"0x%08X\",\"excl\":\"0x%08X\","
                        "\"valid\":0,\"pc\":\"0x00000000\",\"insn\":\"0x00000000\",\"s3_old\":\"0x00000000\","
                        "\"s3_new\":\"0x00000000\",\"call_target\":\"0x00000000\",\"frame\":0}\n",
                        id, s_watch.s3_lo < s_watch.s3_hi ? "true" : "false", s_watch.s3_lo, s_watch.s3_hi,
                        s_watch.s3_excl);
}

void handle_ra_load_watch(int id, const char *line) {
  json_get_hex(line, "value", &s_watch.ra_watch);
  DebugReplyText t(2048);
  t.w.add("{\"id\":%d,\"ok\":true,\"watch\":\"0x%08X\",\"valid\":0,\"load_pc\":\"0x00000000\",\"insn\":\"0x00000000\","
          "\"before_ra\":\"0x00000000\",\"src_addr\":\"0x00000000\",",
          id, s_watch.ra_watch);
  add_zero_regs(t.w);
  t.w.add("}\n");
  t.send();
}

void handle_callret_watch(int id, const char *line) {
  char disarm[16] = "";
  long disarm_n = 0;
  const bool disarm_given = json_get_str(line, "disarm", disarm, sizeof disarm);
  if (disarm_given && (!std::strcmp(disarm, "true") || (json_get_int(line, "disarm", &disarm_n) && disarm_n != 0))) {
    interp_callret_arm(0, 0);
    return (void)debug_server_send_fmt(
        "{\"id\":%d,\"ok\":true,\"armed\":false,\"lo\":\"0x00000000\",\"hi\":\"0x00000000\"}\n", id);
  }
  uint32_t lo = 0, hi = 0, armed_lo = 0, armed_hi = 0;
  interp_callret_window(&armed_lo, &armed_hi);
  if (json_get_hex(line, "lo", &lo)) {
    if (json_get_hex(line, "hi", &hi)) {
      interp_callret_arm(lo, hi);
      return (void)debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"lo\":\"0x%08X\",\"hi\":\"0x%08X\",\"armed\":%s%s}\n",
                                         id, lo, hi, hi > lo ? "true" : "false",
                                         hi > lo ? "" : ",\"note\":\"empty window (hi <= lo) - NOT recording\"");
    }
    if (lo != 0)
      return (void)debug_server_send_fmt(
          "{\"id\":%d,\"ok\":false,\"error\":\"lo without hi\",\"armed\":%s,\"lo\":\"0x%08X\",\"hi\":\"0x%08X\","
          "\"note\":\"pass BOTH lo and hi (hi > lo) to arm, or disarm=true to stop; window left unchanged\"}\n",
          id, interp_callret_armed() ? "true" : "false", armed_lo, armed_hi);
    interp_callret_arm(0, 0);
    return (void)debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"armed\":false,\"lo\":\"0x00000000\",\"hi\":\"0x00000000\","
                                       "\"note\":\"disarmed (legacy lo=0 spelling; prefer disarm=true)\"}\n",
                                       id);
  }
  const CallRetRing &ring = interp_callret_ring();
  const uint64_t total = ring.total();
  const uint64_t n = total < 64 ? total : 64;
  DebugReplyText t((size_t)n * 512 + 512);
  if (!t.ok()) return send_error(id, "oom");
  t.w.add("{\"id\":%d,\"ok\":true,\"armed\":%s,\"lo\":\"0x%08X\",\"hi\":\"0x%08X\",\"total\":%llu,\"entries\":[", id,
          interp_callret_armed() ? "true" : "false", armed_lo, armed_hi, (unsigned long long)total);
  for (uint64_t seq = total - n; seq < total && t.len() < n * 512 - 88; seq++) {
    const CallRetRecord &r = ring.at(seq);
    t.w.add("%s{\"cyc\":%llu,\"f\":%u,\"pc\":\"0x%08X\",\"tgt\":\"0x%08X\",\"path\":%u,\"sp_b\":\"0x%08X\","
            "\"ra_b\":\"0x%08X\",\"s0_b\":\"0x%08X\",\"s3_b\":\"0x%08X\",\"pc_a\":\"0x%08X\",\"ra_a\":\"0x%08X\","
            "\"sp_a\":\"0x%08X\",\"s0_a\":\"0x%08X\",\"s3_a\":\"0x%08X\",\"v0_a\":\"0x%08X\",\"bail\":%u,\"rfe\":%u,"
            "\"esc\":%u,\"in_exc\":%u,\"dstatic\":%u,\"dblocks\":%u,\"dexc\":%u,\"last_func\":\"0x%08X\"}",
            seq + n == total ? "" : ",", (unsigned long long)r.cycle, r.frame, r.call_pc, r.target, r.outcome, r.sp,
            r.ra, r.s0, r.s3, r.pc, r.end_ra, r.end_sp, r.end_s0, r.end_s3, r.r2, r.bail, r.rfe_pending,
            r.escape_reason, r.in_exception, r.overlay_hits, r.blocks_run, r.exception_entries, r.current_function);
  }
  t.w.add("]}");
  t.send();
}
