// Widescreen diagnostics: writes the UI pre-pass and backdrop ring fragments. Objects of
// the variable parts are appended only while their reserve of the buffer remains, so the
// writers never pass the end. Reading changes nothing.
#include "runtime/widescreen/ws_diag.h"

#include <cstdarg>
#include <cstdint>
#include <cstdio>

#include "runtime/widescreen/widescreen.h"
#include "runtime/widescreen/widescreen_prepass.h"
#include "runtime/widescreen/ws_backdrop.h"

namespace {

// Two JSON fragment writers append to the caller's buffer through this bounded formatter, which
// tracks how much has been written. Each append that truncates pins the length at size - 1, so the
// text stays terminated and later appends do nothing. Both writers reject a null or empty buffer
// first, because the arithmetic here needs a size of at least 1. They write a fixed head, then
// array entries while a reserve of space remains, then the closing bracket.
struct Out {
  char *buf;
  size_t size, len = 0;
  size_t left() const { return size - len; }
  void add(const char *fmt, ...) __attribute__((format(printf, 2, 3))) {
    if (len + 1 >= size) return;
    va_list ap;
    va_start(ap, fmt);
    const int n = std::vsnprintf(buf + len, size - len, fmt, ap);
    va_end(ap);
    if (n > 0) len = (size_t)n < size - len ? len + (size_t)n : size - 1;
  }
};

}  // namespace

size_t psx_ws_ui_groups_json(char *buffer, size_t size) {
  if (!buffer || !size) return 0;
  buffer[0] = 0;
  Out o{buffer, size};
  WsUiPrepassView v{};
  widescreen_prepass_ui_view(&v);
  int xnum = 1, xden = 1, base = 0;
  widescreen_ratio(&xnum, &xden);
  ws_local_viewport_layout(&base, nullptr, nullptr, nullptr);
  const uint32_t *r = v.reject, *why = v.stale_why;
  // The active field is 1 only when the ratio differs from 1:1 and the picture is not presented as
  // native 4:3. Reject slots 0 to 6 form the rejected object, while slots 7 and 8 go out
  // separately as backing_panels and enclosed_parts.
  o.add(
      "\"active\":%d,\"squash\":%d,\"dense\":%d,\"rank\":%d,\"disp_x\":%d,\"disp_w\":%d,\"join_gap\":%d,"
      "\"rejected\":{\"opcode\":%u,\"not_axis\":%u,\"degenerate\":%u,\"too_big\":%u,\"cap\":%u,\"rank\":%u,"
      "\"stale\":%u},\"stale_why\":[%u,%u,%u,%u,%u],\"stale_addr\":\"0x%08X\",\"backing_panels\":%u,"
      "\"enclosed_parts\":%u,\"n\":%u,",
      xnum != xden && !gpu_ws_present_native_43(), widescreen_prepass_auto_ui_squash(), v.dense, v.rank, base, ws_disp_w(), 24, r[0],
      r[1], r[2], r[3], r[4], r[5], r[6], why[0], why[1], why[2], why[3], why[4], v.stale_addr, r[7], r[8], v.count);
  o.add("\"rank_dropped\":[");
  // The reserve is tested before an entry is formatted, so one entry and the brackets after it
  // still fit.
  for (uint32_t i = 0, n = 0; i < v.rank_dropped_n && o.left() >= 120; i++) {
    const WsUiPrepassView::RankDrop &d = v.rank_dropped[i];
    o.add("%s{\"op\":\"%02x\",\"rank\":%u,\"x\":%d,\"w\":%d,\"y\":%d,\"h\":%d}", n++ ? "," : "", d.op, d.rank, d.x, d.w,
          d.y, d.h);
  }
  o.add("],\"items\":[");
  for (uint32_t i = 0; i < v.count && o.left() >= 220; i++) {
    const WsUiItem &it = v.items[i];
    const int centre = it.y + it.h / 2;
    // Bands are 24 lines high and numbered modulo 32. An item at y 100 with height 20 has its
    // centre at 110 and lands in band 4; a centre above the screen counts as band 0.
    const uint32_t band = centre < 0 ? 0 : (uint32_t)(centre / 24) & 31;
    // Output names differ from the item's fields: key carries the family, root the group and src
    // the key. The family output is 1 for opcodes below 0x60 and 2 from 0x60 up.
    o.add(
        "%s{\"i\":%u,\"op\":\"%02x\",\"key\":\"%08x\",\"root\":%u,\"x\":%d,\"w\":%d,\"y\":%d,\"h\":%d,\"band\":%u,"
        "\"family\":%u,\"anchor\":%d,\"src\":\"%08x\"}",
        i ? "," : "", i, it.op, (uint32_t)it.family, (uint32_t)it.group, it.x, it.w, it.y, it.h, band,
        it.op < 0x60 ? 1u : 2u, it.anchor_x, it.key);
  }
  o.add("]");
  return o.len;
}

size_t psx_ws_backdrop_ring_json(char *buffer, size_t size) {
  if (!buffer || !size) return 0;
  buffer[0] = 0;
  Out o{buffer, size};
  // At most the last 512 events are reported, oldest first. With seq at 700 the loop reads events
  // 188 to 699; with seq at 5 it reads 0 to 4.
  const uint32_t seq = ws_backdrop_ring_seq(), n = seq < 512 ? seq : 512;
  o.add("\"seq\":%u,\"n\":%d,\"ents\":[", seq, (int)n);
  for (uint32_t i = 0; i < n && o.left() >= 200; i++) {
    const WsBackdropEvent &e = ws_backdrop_ring_at(seq - n + i);
    o.add(
        "%s{\"f\":%u,\"pc\":\"%08x\",\"k\":%d,\"wc\":%d,\"o\":%d,\"fin\":%d,\"ext\":%d,\"cam\":%d,\"cnt\":%d,"
        "\"base\":\"%08x\",\"dl\":\"%08x\"}",
        i ? "," : "", e.frame, e.pc, e.kind, e.extent, (int)(int16_t)e.input, (int)(int16_t)e.result, e.count, e.camera,
        e.count_byte, e.base, e.list);
  }
  o.add("]");
  return o.len;
}
