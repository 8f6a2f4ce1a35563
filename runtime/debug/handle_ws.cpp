// Widescreen diagnostics commands: the tag statistics, the UI pre-pass and backdrop ring
// fragments wrapped into replies, and the census switch and CSV dump.
#include "runtime/debug/handle_ws.h"

#include <algorithm>
#include <cinttypes>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "runtime/core/machine.h"
#include "runtime/debug/debug_command.h"
#include "runtime/debug/diag_files.h"
#include "runtime/gpu/gpu_hooks.h"
#include "runtime/debug/gl_commands.h"
#include "runtime/widescreen/ws_backdrop.h"
#include "runtime/widescreen/gpu_ws_census.h"
#include "runtime/widescreen/ws_columns.h"
#include "runtime/widescreen/ws_diag.h"
#include "runtime/widescreen/ws_tags.h"

// Formats one "name":{...} member without outer braces, so the caller can join several with
// commas. The longest result stays well under the 512 bytes the caller gives.
static void tag_stats(char *out, size_t size, const char *name, const WsTagStats &s) {
  std::snprintf(out, size,
                "\"%s\":{\"tag_calls\":%" PRIu64 ",\"tag_rejected\":%" PRIu64 ",\"hit\":%" PRIu64 ",\"stale\":%" PRIu64
                ",\"guard_mismatch\":%" PRIu64 ",\"last_tag_frame\":%d,\"last_hit_frame\":%d}",
                name, s.tag_calls, s.rejected, s.hits, s.stale, s.mismatches, s.last_tag_frame, s.last_hit_frame);
}

void handle_ws_tag_stats(int id, const char *) {
  WsTagStats hud{}, bg{};
  ws_tags_get_stats(&hud, &bg);
  char a[512], b[512];
  tag_stats(a, sizeof a, "hud", hud);
  tag_stats(b, sizeof b, "background", bg);
  // a and b are complete members, which is why they go in unquoted after the frame number.
  debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"frame\":%u,%s,%s}", id, psx_machine_frame(), a, b);
}

// The reply head, the fragment in the rest of the buffer (less four bytes), and the close.
static void fragment_reply(int id, size_t size, size_t (*writer)(char *, size_t)) {
  char *buf = (char *)std::malloc(size);
  if (!buf) return send_error(id, "alloc failed");
  // head is both the length of the opening and the offset where the fragment starts. For id 7 it
  // is 18, so a 65536-byte buffer leaves the writer 65514 bytes.
  const int head = std::snprintf(buf, size, "{\"id\":%d,\"ok\":true,", id);
  const size_t n = writer(buf + head, size - (size_t)head - 4);
  // Copies the brace with its terminator over whatever ended the fragment. This relies on the
  // writer returning the length it really wrote, within the size it was given; the four bytes held
  // back make room for the close.
  std::memcpy(buf + head + n, "}", 2);
  debug_server_send_line(buf);
  std::free(buf);
}

// The writer supplies members without outer braces, as the head has already opened the object. The
// size is the limit for the whole reply, head and close included.
void handle_ws_ui_groups(int id, const char *) { fragment_reply(id, 512 * 1024, psx_ws_ui_groups_json); }
void handle_ws_backdrop_ring(int id, const char *) { fragment_reply(id, 64 * 1024, psx_ws_backdrop_ring_json); }

// Action "on" or "off" sets the switch and answers at once. Anything else, a missing action
// included, is taken as a request to dump the range from start to end into a CSV file.
void handle_ws_census(int id, const char *line) {
  char action[16] = "";
  json_get_str(line, "action", action, sizeof action);
  if (!std::strcmp(action, "on") || !std::strcmp(action, "off")) {
    const int on = gpu_ws_census_set(!std::strcmp(action, "on"));
    debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"on\":%d,\"seq\":%" PRIu64 "}", id, on, gpu_ws_census_seq());
    return;
  }
  // Both bounds must be given. The upper check keeps the casts to 32 bits further down from
  // silently wrapping a large number to a small one.
  long start = -1, end = -1;
  if (!json_get_int(line, "start", &start) || !json_get_int(line, "end", &end) || start < 0 || end < 0 ||
      start > UINT32_MAX || end > UINT32_MAX)
    return send_error(id, "need start>=0 end>=0");
  char name[256];
  if (!json_get_str(line, "out", name, sizeof name)) std::snprintf(name, sizeof name, "psx_census.csv");
  // Only a plain name, and only into the diagnostics folder.
  if (const char *why = diag_name_refusal(name)) return send_error(id, (std::string("refused path: ") + why).c_str());
  // The folder is opened only once the name has passed, so a refused name has no effect on disk.
  std::string err;
  if (!diag_open_folder(&err)) return send_error(id, ("cannot open the diagnostics folder: " + err).c_str());
  const std::string path = diag_folder_path() + "/" + name;
  const int64_t rows = gpu_ws_census_dump((uint32_t)start, (uint32_t)end, path.c_str());
  // The path member holds the plain file name, not the full path that was written.
  debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"rows\":%" PRId64 ",\"path\":\"%s\",\"seq\":%" PRIu64 "}", id, rows,
                        name, gpu_ws_census_seq());
}

void handle_vxq6_freshfix(int id, const char *line) {
  // A missing or negative on leaves the switch as it is, so the command can also be used just to
  // read the state.
  const long on = json_int_or(line, "on", -1), validate = json_int_or(line, "validate", 0);
  if (on >= 0) gpu_ws_vxq6_set_freshfix(on != 0);
  uint32_t total = 0, bad = 0;
  // Runs after the switch is set, so one request can change it and validate under the new setting.
  // Without validation validate_bad is reported as -1, which keeps "not run" apart from "none
  // bad".
  if (validate > 0) total = gpu_ws_vxq6_validate(&bad);
  debug_server_send_fmt(
      "{\"id\":%d,\"ok\":true,\"freshfix\":%d,\"last_refill_cols\":%u,\"validate_total\":%u,"
      "\"validate_bad\":%ld}",
      id, gpu_ws_vxq6_freshfix_get(), gpu_ws_vxq6_refill_cols(), total, validate > 0 ? (long)bad : -1L);
}

// Any integer but the "absent" marker is stored, negative ones included.
void handle_ws_backdrop_margin(int id, const char *line) {
  // -1 cannot mark a missing argument as it does in the other commands, because negative margins
  // are settings of their own.
  constexpr long kAbsent = -123456789;
  const long m = json_int_or(line, "m", kAbsent);
  // long may be wider than int, so a value out of range is clamped to the nearest limit instead of
  // being cut down to unrelated bits.
  if (m != kAbsent) ws_backdrop_set_margin((int)std::clamp<long>(m, INT32_MIN, INT32_MAX));
  const int v = ws_backdrop_margin_mode();
  // -2 has to be tested before the general negative case, or it would be named whole-row: -2 gives
  // adaptive, -1 whole-row, 0 off and 3 widen-cols.
  const char *mode = v == -2 ? "adaptive" : v < 0 ? "whole-row" : v == 0 ? "off" : "widen-cols";
  debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"margin\":%d,\"mode\":\"%s\"}", id, v, mode);
}

// Each value at least 0 is stored; the reply reads the settings back with the renderer's
// stretch figures and the backdrop source windows.
void handle_ws_backdrop_stretch(int id, const char *line) {
  // -1 stands for a missing argument and leaves that setting alone, so a request may change just
  // one of the four.
  ws_backdrop_set_stretch((int)json_int_or(line, "on", -1), (int)json_int_or(line, "pct", -1),
                              (int)json_int_or(line, "thresh", -1), (int)json_int_or(line, "mode", -1));
  const GpuWidescreenSettings &g = gpu_widescreen_settings();
  DebugGlBackdrop st{};
  // The hook is empty when no renderer has offered one; the zeroed st then makes the reply show 0
  // for these figures.
  if (handle_present_gl_hooks().backdrop) handle_present_gl_hooks().backdrop(&st);
  uint32_t src_lo = 0, src_hi = 0, bd_lo = 0, bd_hi = 0;
  ws_backdrop_sources(&src_lo, &src_hi);
  ws_backdrop_range(&bd_lo, &bd_hi);
  debug_server_send_fmt(
      "{\"id\":%d,\"ok\":true,\"on\":%d,\"pct\":%d,\"thresh\":%d,\"mode\":%d,\"dbg\":{\"applied\":%" PRIu64
      ",\"prims\":%" PRIu64
      ",\"wide_cur\":%d,\"base\":%d,\"wide_w\":%d,\"off\":%d,\"bd_lo\":\"%08x\",\"bd_hi\":\"%08x\","
      "\"src_lo\":\"%08x\",\"src_hi\":\"%08x\"}}",
      id, g.bd_stretch_on, g.bd_stretch_pct, g.bd_phase_thresh, g.bd_phase_mode, st.stretched_batches, st.gated_prims,
      st.wide_cur, st.base, st.wide_w, st.off, bd_lo, bd_hi, src_lo, src_hi);
}

// mode, pct, lo, hi and clut in that order; a mode switches the stretch on with the layer's
// classification deciding.
void handle_ws_dbg_stretch(int id, const char *line) {
  WsDbgGate gate{};
  // The current gate is read first so that fields the request leaves out keep their values when
  // the whole gate is written back.
  ws_backdrop_get_dbg_gate(&gate);
  const long mode = json_int_or(line, "mode", -1), pct = json_int_or(line, "pct", -1);
  if (mode >= 0) {
    gate.mode = (int)std::min<long>(mode, INT32_MAX);
    // Turns the stretch on and sets its mode to 1, while the two -1 arguments leave percentage and
    // threshold alone.
    ws_backdrop_set_stretch(1, -1, -1, 1);
  }
  // A separate call, so a request with only pct changes the percentage without switching the
  // stretch on.
  if (pct >= 0) ws_backdrop_set_stretch(-1, (int)std::min<long>(pct, INT32_MAX), -1, -1);
  json_get_hex(line, "lo", &gate.lo);
  json_get_hex(line, "hi", &gate.hi);
  // As with lo and hi, quoted text is hexadecimal and a bare number decimal: "32" gives 0x32, but
  // 32 without quotes gives 0x20.
  json_get_hex(line, "clut", &gate.clut);
  ws_backdrop_set_dbg_gate(gate.mode, gate.lo, gate.hi, gate.clut);
  // Read again after the write, so the reply shows the gate as the widescreen layer now holds it,
  // with its match counts.
  ws_backdrop_get_dbg_gate(&gate);
  const GpuWidescreenSettings &g = gpu_widescreen_settings();
  DebugGlBackdrop st{};
  if (handle_present_gl_hooks().backdrop) handle_present_gl_hooks().backdrop(&st);
  debug_server_send_fmt(
      "{\"id\":%d,\"ok\":true,\"mode\":%d,\"on\":%d,\"pct\":%d,\"lo\":\"%08x\",\"hi\":\"%08x\",\"clut\":\"%04x\","
      "\"matched\":%u,\"matched_tagged\":%u,\"applied\":%" PRIu64 "}",
      id, gate.mode, g.bd_stretch_on, g.bd_stretch_pct, gate.lo, gate.hi, gate.clut, gate.matched,
      gate.matched_tagged, st.stretched_batches);
}
