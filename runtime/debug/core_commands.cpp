// The core inspection commands: the guest registers, guest memory read and written byte
// by byte through the same loads and stores the guest uses, the idle-skip switch and its
// counters, and the fixed reports of the aids this build keeps empty.
#include <cstdio>

#include "runtime/core/idle_skip.h"
#include "runtime/core/interrupts.h"
#include "runtime/core/machine.h"
#include "runtime/core/memory.h"
#include "runtime/debug/control_commands.h"
#include "runtime/debug/debug_command.h"
#include "runtime/debug/debug_recorders.h"
#include "runtime/debug/reply_text.h"

// Answers debug commands, each handler taking the request id, which it echoes, and the request
// line, and sending one reply. Arguments are checked before guest memory is touched, so a rejected
// request changes nothing. The register and memory dumps build their JSON in a DebugReplyText
// sized up front, while the short replies are formatted straight into the send call.
void handle_get_registers(int id, const char *) {
  const CPUState *cpu = debug_cpu_ptr;
  if (!cpu) return send_error(id, "no cpu");
  // The 32 registers take 415 characters (12 each with quotes, plus 31 commas), so 4096 leaves
  // ample room.
  DebugReplyText t(4096);
  if (!t.ok()) return send_error(id, "alloc failed");
  t.w.add("{\"id\":%d,\"ok\":true,\"frame\":%llu,\"gpr\":[", id, (unsigned long long)s_frame_count);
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
  const long ram = (long)g_psx_ram_size;
  long len = json_int_or(line, "len", 1);
  // A length of 0 or less becomes 1 and one above the RAM size becomes that size, which also
  // bounds the reply buffer.
  len = len < 1 ? 1 : len > ram ? ram : len;
  // Two digits per byte plus 128 for the JSON around them: 16 bytes ask for 160.
  DebugReplyText t((size_t)len * 2 + 128);
  if (!t.ok()) return send_error(id, "alloc failed");
  t.w.add("{\"id\":%d,\"ok\":true,\"addr\":\"0x%08X\",\"len\":%ld,\"hex\":\"", id, addr, len);
  static const char digits[] = "0123456789abcdef";
  for (long i = 0; i < len; i++) {
    const uint32_t b = psx_read_byte(addr + (uint32_t)i) & 0xFF;
    // High nibble first: 0xA5 gives "a5".
    const char pair[2] = {digits[b >> 4], digits[b & 15]};
    t.w.add_text(pair, 2);
  }
  t.w.add("\"}");
  t.send();
}

void handle_write_ram(int id, const char *line) {
  uint32_t addr = 0, val = 0;
  if (!json_get_hex(line, "addr", &addr)) return send_error(id, "missing addr");
  if (!json_get_hex(line, "val", &val)) return send_error(id, "missing val");
  // Only the low byte is stored, so a val of 0x1FF writes 0xFF.
  psx_host_write_byte(addr, val & 0xFF);
  send_ok(id);
}

void handle_idle_skip(int id, const char *line) {
  long enable = -1;
  // A missing enable, or one other than 0 or 1, leaves the switch alone, so the command also
  // serves as a plain query.
  if (json_get_int(line, "enable", &enable) && (enable == 0 || enable == 1)) g_idle_skip_enabled = (int)enable;
  debug_server_send_fmt(
      "{\"id\":%d,\"ok\":true,\"enabled\":%d,\"skips\":%llu,\"cycles_skipped\":%llu,\"last_pc\":\"0x%08X\","
      "\"last_quantum\":%u}",
      id, g_idle_skip_enabled, (unsigned long long)g_idle_skip_count, (unsigned long long)g_idle_skip_cycles,
      g_idle_skip_last_pc, g_idle_skip_last_quantum);
}

void handle_vk_perf(int id, const char *) { debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"vk_perf\":[]}", id); }

void handle_ce_profile(int id, const char *) {
  char text[512];
  // With no profile the text is emptied and the reply carries null. Otherwise it is inserted
  // unescaped, so it must already be valid JSON.
  if (ce_profile_json(text, (int)sizeof text) <= 0) text[0] = 0;
  debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"ce\":%s}", id, text[0] ? text : "null");
}
