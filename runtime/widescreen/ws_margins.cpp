// The wide surfaces' margins in saved states (see ws_margins.h). Image: version, surface
// count, then per surface its frame-buffer x, width, margin and scale (u32 each) and its
// margins as the renderer reads them (gr_wide_margins_read).
#include "runtime/widescreen/ws_margins.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "runtime/gpu/gpu.h"
#include "runtime/gpu/gr_backend.h"
#include "runtime/support/snap_io.h"
#include "runtime/widescreen/widescreen.h"

namespace {

constexpr uint32_t kVersion = 1;
constexpr uint32_t kHeadBytes = 8, kSurfaceHeadBytes = 16;
constexpr uint32_t kMaxScale = 16, kMaxWidth = 4096;

// The shown frame buffers that have a wide surface with margins, with their shapes.
struct Shown {
  int n = 0;
  int base[4];
  GrWideGeometry g[4];
  int64_t pixels[4];
};

Shown shown() {
  Shown s;
  int32_t starts[4];
  const int n = gpu_ws_display_starts(starts);
  for (int i = 0; i < n; i++) {
    GrWideGeometry g;
    const int pixels = gr_wide_margins_read(starts[i], nullptr, 0, &g);
    if (pixels <= 0) continue;
    s.base[s.n] = starts[i], s.g[s.n] = g, s.pixels[s.n] = pixels;
    s.n++;
  }
  return s;
}

}  // namespace

int ws_margins_in_use() { return ws_native_wide_active(); }

uint32_t ws_margins_snapshot_bytes() {
  const Shown s = shown();
  uint64_t n = kHeadBytes;
  for (int i = 0; i < s.n; i++) n += kSurfaceHeadBytes + 4 * (uint64_t)s.pixels[i];
  return (uint32_t)n;
}

void ws_margins_snapshot_write(uint8_t *buffer) {
  if (!buffer) return;
  const Shown s = shown();
  snap_put_le32(buffer, kVersion);
  snap_put_le32(buffer + 4, (uint32_t)s.n);
  uint8_t *at = buffer + kHeadBytes;
  static std::vector<uint32_t> px;
  for (int i = 0; i < s.n; i++) {
    px.resize((size_t)s.pixels[i]);
    // The sizes were taken a moment ago: a surface gone since then leaves black margins.
    if (gr_wide_margins_read(s.base[i], px.data(), (int)s.pixels[i], nullptr) != s.pixels[i])
      std::fill(px.begin(), px.end(), 0u);
    snap_put_le32(at, (uint32_t)s.base[i]);
    snap_put_le32(at + 4, (uint32_t)s.g[i].width);
    snap_put_le32(at + 8, (uint32_t)s.g[i].offset);
    snap_put_le32(at + 12, (uint32_t)s.g[i].scale);
    std::memcpy(at + kSurfaceHeadBytes, px.data(), 4 * px.size());
    at += kSurfaceHeadBytes + 4 * px.size();
  }
}

namespace {

// Walks the surfaces of an image, each checked whole; `each` gets the base, the shape and
// the pixels (unaligned) of one. Null when every surface passed.
template <class F>
const char *walk(const uint8_t *data, uint32_t size, F each) {
  if (!data || size < kHeadBytes) return "shorter than its header";
  if (snap_le32(data) != kVersion) return "unknown version";
  const uint32_t count = snap_le32(data + 4);
  if (count > 4) return "more surfaces than a display shows";
  uint64_t at = kHeadBytes;
  uint32_t bases[4];
  for (uint32_t i = 0; i < count; i++) {
    if (size - at < kSurfaceHeadBytes) return "a surface cut short";
    const uint8_t *p = data + at;
    const uint32_t base = snap_le32(p), width = snap_le32(p + 4), offset = snap_le32(p + 8), scale = snap_le32(p + 12);
    if (base > 1023) return "a frame buffer beyond VRAM";
    for (uint32_t j = 0; j < i; j++)
      if (bases[j] == base) return "a frame buffer twice";
    bases[i] = base;
    if (width > kMaxWidth || offset < 1 || 2 * offset >= width) return "margins no wide surface has";
    if (scale < 1 || scale > kMaxScale) return "a scale no renderer draws at";
    const GrWideGeometry g{(int)width, (int)offset, (int)scale};
    const uint64_t bytes = 4 * (uint64_t)gr_wide_margins_pixels(g);
    if (size - at - kSurfaceHeadBytes < bytes) return "a surface cut short";
    each((int)base, g, p + kSurfaceHeadBytes, bytes);
    at += kSurfaceHeadBytes + bytes;
  }
  return at == size ? nullptr : "bytes after the last surface";
}

}  // namespace

const char *ws_margins_snapshot_problem(const uint8_t *data, uint32_t size) {
  return walk(data, size, [](int, const GrWideGeometry &, const uint8_t *, uint64_t) {});
}

int ws_margins_snapshot_read(const uint8_t *data, uint32_t size) {
  if (ws_margins_snapshot_problem(data, size)) return 0;
  static std::vector<uint32_t> px;
  walk(data, size, [](int base, const GrWideGeometry &g, const uint8_t *p, uint64_t bytes) {
    px.resize(bytes / 4);
    std::memcpy(px.data(), p, bytes);
    gr_wide_margins_write(base, px.data(), &g);
  });
  return 1;
}
