// The GPU, GTE, MDEC and movie inspection commands: GP0 opcode counts, the histories of
// uploads to VRAM and reads from it, a one-shot capture of shaded quads, the GTE's
// registers, the MDEC's state, and the movie-skip settings beside the counters that show
// whether a movie plays. This build keeps no GP0 command ring, GTE rings or MDEC event
// log, so the commands over them answer with zero totals and empty lists.
#include <algorithm>
#include <cstdio>
#include <cstring>

#include "runtime/core/interrupts.h"
#include "runtime/core/machine.h"
#include "runtime/debug/device_commands.h"
#include "runtime/debug/reply_text.h"
#include "runtime/devices/cdrom.h"
#include "runtime/devices/cdrom_debug.h"
#include "runtime/devices/mdec.h"
#include "runtime/devices/sio_pad.h"
#include "runtime/gpu/gpu.h"

// These handlers turn GPU, GTE and MDEC state into one JSON reply per request. The longer replies
// are gathered in a DebugReplyText and sent once at the end, with loops that stop early enough to
// leave room for one more entry and the closing brackets. The short ones are formatted straight to
// the server. Apart from arming the quad capture, the handlers only read or answer fixed text. The
// movie settings come through s_movie, which the frontend replaces as a whole and which may be
// empty.
static DebugMovieHooks s_movie;

void handle_gpu_set_movie_hooks(const DebugMovieHooks *hooks) { s_movie = hooks ? *hooks : DebugMovieHooks{}; }

void handle_gpu_opcodes(int id, const char *) {
  // An entry takes at most 18 characters (comma, quoted opcode, colon, ten digits), so 24 for each
  // of the 256 opcodes leaves slack.
  DebugReplyText t(256 * 24 + 64);
  t.w.add("{\"id\":%d,\"ok\":true,\"opcodes\":{", id);
  bool first = true;
  for (uint32_t op = 0; op < 256; op++) {
    const uint32_t n = gpu_get_opcode_count(op);
    // Opcodes with a zero count are left out. The comma therefore depends on first and not on op,
    // as opcode 0 may be among those skipped.
    if (!n) continue;
    t.w.add("%s\"0x%02X\":%u", first ? "" : ",", op, n);
    first = false;
  }
  t.w.add("}}");
  t.send();
}

void handle_gpu_ring_stats(int id, const char *) {
  debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"total\":0,\"capacity\":0,\"max_words\":12,\"oldest_frame\":0,"
                        "\"newest_frame\":0}",
                        id);
}

void handle_gpu_frame_dump(int id, const char *line) {
  long frame = -1;
  // A missing frame and a negative one get the same error. The number is only echoed in the reply.
  if (!json_get_int(line, "frame", &frame) || frame < 0) return send_error(id, "missing frame");
  debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"frame\":%ld,\"count\":0,\"max_words\":12,\"entries\":[]}", id, frame);
}

void handle_a0_history(int id, const char *) {
  DebugReplyText t(65536);
  if (!t.ok()) return (void)debug_server_send_fmt("{\"id\":%d,\"ok\":false,\"error\":\"OOM\"}", id);
  const uint32_t count = gpu_get_a0_count();
  t.w.add("{\"id\":%d,\"ok\":true,\"count\":%u,\"uploads\":[", id, count);
  // An upload prints as at most about 400 characters, so the 500 bytes kept free past 65036 hold
  // the last entry and the closing text. The count in the header is the GPU's own, and the list
  // can be shorter when this limit or a failed read drops entries.
  for (uint32_t i = 0; i < count && t.len() < 65036; i++) {
    uint16_t x, y, w, h;
    uint32_t fw0, fw1, words, func, sp, ra, s1, s2, a0, a1, frame, stk[10];
    // One upload is spread over three getters, and its values are printed only when all three
    // succeed, because the locals have no initial values.
    if (!gpu_get_a0_history(i, &x, &y, &w, &h, &fw0, &fw1, &words) || !gpu_get_a0_extra(i, &func, &sp, &ra, &s1, stk) ||
        !gpu_get_a0_src(i, &s2, &a0, &a1, &frame))
      continue;
    t.w.add("%s{\"i\":%u,\"x\":%u,\"y\":%u,\"w\":%u,\"h\":%u,\"fw0\":\"0x%08X\",\"fw1\":\"0x%08X\",\"words\":%u,"
            "\"func\":\"0x%08X\",\"sp\":\"0x%08X\",\"ra\":\"0x%08X\",\"s1\":\"0x%08X\",\"s2\":\"0x%08X\","
            "\"a0\":\"0x%08X\",\"a1\":\"0x%08X\",\"frame\":%u,\"stk\":[",
            i ? "," : "", i, x, y, w, h, fw0, fw1, words, func, sp, ra, s1, s2, a0, a1, frame);
    for (int k = 0; k < 10; k++) t.w.add("%s\"0x%08X\"", k ? "," : "", stk[k]);
    t.w.add("]}");
  }
  t.w.add("]}");
  t.send();
}

void handle_c0_history(int id, const char *) {
  DebugReplyText t(65536);
  if (!t.ok()) return (void)debug_server_send_fmt("{\"id\":%d,\"ok\":false,\"error\":\"OOM\"}", id);
  const uint32_t count = gpu_get_c0_count();
  t.w.add("{\"id\":%d,\"ok\":true,\"count\":%u,\"total\":%llu,\"reads\":[", id, count,
          (unsigned long long)gpu_get_c0_total());
  // A read is shorter than an upload, under 200 characters, so a reserve of 300 bytes is enough
  // here.
  for (uint32_t i = 0; i < count && t.len() < 65236; i++) {
    uint16_t x, y, w, h;
    uint32_t func, sp, s1, fw0, fw1, words;
    if (!gpu_get_c0_history(i, &x, &y, &w, &h, &func, &sp, &s1, &fw0, &fw1, &words)) continue;
    t.w.add("%s{\"i\":%u,\"frame\":%u,\"x\":%u,\"y\":%u,\"w\":%u,\"h\":%u,\"func\":\"0x%08X\",\"sp\":\"0x%08X\","
            "\"s1\":\"0x%08X\",\"fw0\":\"0x%08X\",\"fw1\":\"0x%08X\",\"reads\":%u}",
            i ? "," : "", i, gpu_get_c0_frame(i), x, y, w, h, func, sp, s1, fw0, fw1, words);
  }
  t.w.add("]}");
  t.send();
}

void handle_capture_quads(int id, const char *) {
  // This only arms the capture and answers at once. The quads are fetched with a separate
  // handle_get_quads request, which reports whatever has been captured by then.
  gpu_arm_shaded_quad_capture();
  send_ok(id);
}

void handle_get_quads(int id, const char *) {
  const GpuShadedQuad *quads = nullptr;
  const uint32_t n = gpu_get_shaded_quad_capture(&quads);
  DebugReplyText t(8192);
  t.w.add("{\"id\":%d,\"ok\":true,\"count\":%u,\"quads\":[", id, n);
  // The pointer stays null if the GPU hands out no array, and then the list is empty whatever the
  // count says. Stopping at 7936 keeps 256 bytes for the last quad and the closing text.
  for (uint32_t i = 0; quads && i < n && t.len() < 7936; i++) {
    const GpuShadedQuad &q = quads[i];
    // Corners are printed as x, y pairs in array order. The mask drops the top byte of each
    // colour, so 0x12FF8040 prints as 0xFF8040 and the text stays six digits wide.
    t.w.add("%s{\"v\":[%d,%d,%d,%d,%d,%d,%d,%d],\"c\":[\"0x%06X\",\"0x%06X\",\"0x%06X\",\"0x%06X\"]}", i ? "," : "",
            q.x[0], q.y[0], q.x[1], q.y[1], q.x[2], q.y[2], q.x[3], q.y[3], q.color[0] & 0xFFFFFF,
            q.color[1] & 0xFFFFFF, q.color[2] & 0xFFFFFF, q.color[3] & 0xFFFFFF);
  }
  t.w.add("]}");
  t.send();
}

void handle_gte_state(int id, const char *) {
  // The registers live in the CPU state, so without a CPU there is nothing to print and the
  // command fails.
  if (!psx_machine_cpu()) return send_error(id, "no cpu");
  DebugReplyText t(2048);
  t.w.add("{\"id\":%d,\"ok\":true,\"gte_exec\":0,\"gte_ctrl\":[", id);
  // The words are printed as they are stored in the CPU state, 32 control registers first and then
  // 32 data registers.
  for (int i = 0; i < 32; i++) t.w.add("%s\"0x%08X\"", i ? "," : "", psx_machine_cpu()->gte_ctrl[i]);
  t.w.add("],\"gte_data\":[");
  for (int i = 0; i < 32; i++) t.w.add("%s\"0x%08X\"", i ? "," : "", psx_machine_cpu()->gte_data[i]);
  t.w.add("]}");
  t.send();
}

// The GTE's rings are not kept in this build: their dumps answer empty.
void handle_gte_ring_dump(int id, const char *) {
  debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"total\":0,\"emitted\":0,\"entries\":[]}", id);
}

void handle_gte_intpl_dump(int id, const char *line) {
  // A negative offset becomes 0. It is echoed although the list is empty.
  const long offset = std::max(json_int_or(line, "offset", 0), 0L);
  debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"total\":0,\"emitted\":0,\"offset\":%ld,\"entries\":[]}", id, offset);
}

void handle_gte_frame_stats(int id, const char *) {
  debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"emitted\":0,\"frames\":[]}", id);
}

void handle_gte_latch_dump(int id, const char *) {
  debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"latch_total\":0,\"emitted\":0,\"entries\":[]}", id);
}

void handle_mdec_state(int id, const char *) {
  MdecDebugState m;
  mdec_debug_get_state(&m);
  // Several reply names differ from the struct's: decode_macroblocks is blocks_done,
  // decode_stop_reason is result and dma_out_words is words_read. Arguments are matched by
  // position alone, so a new member must go into the format and the list at the same place.
  debug_server_send_fmt(
      "{\"id\":%d,\"ok\":true,\"command\":\"0x%08X\",\"expected_halfwords\":%u,\"input_count\":%u,\"output_size\":%u,"
      "\"output_pos\":%u,\"output_depth\":%u,\"output_signed\":%u,\"output_bit15\":%u,\"busy\":%u,\"input_full\":%u,"
      "\"enable_dma_in\":%u,\"enable_dma_out\":%u,\"last_status\":\"0x%08X\",\"decode_macroblocks\":%u,"
      "\"decode_blocks\":%u,\"decode_stop_reason\":%u,\"decode_input_pos\":%u,\"decode_input_end\":%u,"
      "\"dma_in_words\":%u,\"dma_out_words\":%u,\"dma_read_underflows\":%u,\"trace_total\":0}",
      id, m.command, m.param_capacity, m.param_count, m.out_size, m.out_pos, m.out_depth, m.out_signed, m.out_bit15,
      m.busy, m.reserved, m.dma_in_enabled, m.dma_out_enabled, m.last_status, m.blocks_done, m.blocks_started,
      m.result, m.consumed, m.supplied, m.dma_in_words, m.words_read, m.empty_reads);
}

void handle_mdec_trace(int id, const char *) {
  debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"total\":0,\"oldest\":0,\"seq_lo\":0,\"seq_hi\":0,\"entries\":[],"
                        "\"emitted\":0}",
                        id);
}

// With no event log kept there is nothing to clear, and the command still reports success.
void handle_mdec_trace_clear(int id, const char *) { send_ok(id); }

void handle_fmv_state(int id, const char *) {
  // Zeroed first, so that without a settings hook the reply shows zeros and "(null)" for the path.
  DebugMovieSettings s{};
  if (s_movie.settings) s_movie.settings(&s);
  char path[1024];
  PsxJsonWriter text(path, sizeof path);
  // The path goes between JSON quotes, where a raw quote or backslash would break the reply, so it
  // is escaped into the local buffer.
  debug_add_escaped(text, s.config_path ? s.config_path : "(null)", 1023);
  MdecDebugState m;
  mdec_debug_get_state(&m);
  // The macroblock and output word counts are the same MDEC fields that handle_mdec_state reports.
  // The mask on the pad value keeps it to four hex digits.
  debug_server_send_fmt(
      "{\"id\":%d,\"ok\":true,\"config_path\":\"%s\",\"auto_skip_fmv\":%d,\"fmv_skip_no_xa_hold\":%d,"
      "\"fmv_skip_total_table\":\"0x%08X\",\"fmv_skip_movie_id\":\"0x%08X\",\"mdec_decode_count\":%llu,"
      "\"mdec_decode_macroblocks\":%u,\"mdec_dma_out_words\":%u,\"xa_stream_active\":%d,\"cd_dataready_fires\":%llu,"
      "\"cd_irq_delivered\":%llu,\"pad1\":\"0x%04X\"}",
      id, path, s.auto_skip, s.no_xa_hold, s.total_table, s.movie_id, (unsigned long long)mdec_get_decode_count(),
      m.blocks_done, m.words_read, cdrom_xa_stream_active(), (unsigned long long)cdrom_get_dataready_fires(),
      (unsigned long long)exception_delivery_counts().cdrom_deliveries, (unsigned)(sio_get_pad_buttons() & 0xFFFF));
}
