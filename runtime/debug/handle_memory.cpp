// Guest memory, VRAM and GL surface inspection commands: guest words through the bus (so
// device registers answer as they would to the guest), VRAM pixels as the active backend
// holds them, and the GL renderer's raw VRAM surface read back and compared with the CPU
// copy, to find coherence faults between the two.
#include <algorithm>
#include <cstdint>
#include <vector>

#include "runtime/core/memory.h"
#include "runtime/debug/debug_command.h"
#include "runtime/debug/gl_commands.h"
#include "runtime/debug/reply_text.h"
#include "runtime/gpu/gpu.h"

void handle_mem_words(int id, const char *line) {
  uint32_t addr = 0;
  if (!json_get_hex(line, "addr", &addr)) return send_error(id, "missing addr");
  const long count = debug_count_arg(line, "count", 16, 256);
  DebugReplyText t((size_t)count * 32 + 256);
  if (!t.ok()) return send_error(id, "oom");
  t.w.add("{\"id\":%d,\"ok\":true,\"addr\":\"0x%08X\",\"words\":[", id, addr);
  for (long i = 0; i < count && t.w.room() >= 32; i++)
    t.w.add("%s\"0x%08X\"", i ? "," : "", psx_read_word(addr + (uint32_t)i * 4));
  t.w.add("]}");
  t.send();
}

struct PeekRect {
  long x, y, w, h;
};
static PeekRect peek_rect(const char *line) {
  const auto side = [&](const char *key, long fallback) {
    const long v = json_int_or(line, key, fallback);
    return v < 1 ? 1L : v > 128 ? 128L : v;
  };
  return {json_int_or(line, "x", 0), json_int_or(line, "y", 0), side("w", 8), side("h", 1)};
}

// The pixels as four lower-case hex digits each, row by row, into the reply's "hex".
static void add_hex(PsxJsonWriter &w, const uint16_t *px, size_t n) {
  w.add(",\"hex\":\"");
  for (size_t i = 0; i < n; i++) w.add("%04x", px[i]);
  w.add("\"}");
}

void handle_vram_peek(int id, const char *line) {
  const PeekRect r = peek_rect(line);
  std::vector<uint16_t> px((size_t)(r.w * r.h));
  // Far outside VRAM every pixel reads zero; the clamp keeps the sums from overflowing.
  const long x0 = std::clamp(r.x, -256L, 1280L), y0 = std::clamp(r.y, -256L, 768L);
  for (long row = 0; row < r.h; row++)
    for (long col = 0; col < r.w; col++) {
      const long x = x0 + col, y = y0 + row;
      px[(size_t)(row * r.w + col)] = x < 0 || y < 0 ? 0 : gpu_vram_peek((uint32_t)x, (uint32_t)y);
    }
  DebugReplyText t(px.size() * 4 + 160);
  if (!t.ok()) return send_error(id, "alloc failed");
  t.w.add("{\"id\":%d,\"ok\":true,\"x\":%ld,\"y\":%ld,\"w\":%ld,\"h\":%ld", id, r.x, r.y, r.w, r.h);
  add_hex(t.w, px.data(), px.size());
  t.send();
}

// The renderer's coherence state after the command's own readback.
static void add_diag(PsxJsonWriter &w, const DebugGlHooks &gl) {
  int dirty = 0, up[5] = {0}, pack[5] = {0};
  if (gl.diag) gl.diag(&dirty, up, pack);
  w.add(",\"gpu_dirty\":%d,\"pending\":[%d,%d,%d,%d,%d],\"pack\":[%d,%d,%d,%d,%d]", dirty, up[0], up[1], up[2], up[3],
        up[4], pack[0], pack[1], pack[2], pack[3], pack[4]);
}

void handle_gl_fbo_peek(int id, const char *line) {
  const DebugGlHooks &gl = handle_present_gl_hooks();
  const PeekRect r = peek_rect(line);
  std::vector<uint16_t> px((size_t)(r.w * r.h));
  if (!gl.fbo_peek || r.x < 0 || r.y < 0 || r.x > 1024 - r.w || r.y > 512 - r.h ||
      !gl.fbo_peek((int)r.x, (int)r.y, (int)r.w, (int)r.h, px.data()))
    return send_error(id, "GL pipeline inactive or rect out of range");
  DebugReplyText t(px.size() * 4 + 320);
  if (!t.ok()) return send_error(id, "alloc failed");
  t.w.add("{\"id\":%d,\"ok\":true,\"x\":%ld,\"y\":%ld,\"w\":%ld,\"h\":%ld", id, r.x, r.y, r.w, r.h);
  add_diag(t.w, gl);
  add_hex(t.w, px.data(), px.size());
  t.send();
}

void handle_gl_vram_diff(int id, const char *) {
  const DebugGlHooks &gl = handle_present_gl_hooks();
  uint32_t count = 0;
  int bbox[4], xy[16];
  uint16_t values[16];
  const int got = gl.vram_diff ? gl.vram_diff(&count, bbox, xy, values) : 0;
  if (got < 1) return send_error(id, "GL pipeline inactive");
  DebugReplyText t(1024);
  t.w.add("{\"id\":%d,\"ok\":true,\"mismatches\":%u,\"bbox\":[%d,%d,%d,%d]", id, count, bbox[0], bbox[1], bbox[2],
          bbox[3]);
  add_diag(t.w, gl);
  t.w.add(",\"samples_xy_fbo_cpu\":[");
  for (int i = 0; i < got - 1 && i < 8; i++)
    t.w.add("%s[%d,%d,\"0x%04X\",\"0x%04X\"]", i ? "," : "", xy[i * 2], xy[i * 2 + 1], values[i * 2], values[i * 2 + 1]);
  t.w.add("]}");
  t.send();
}
