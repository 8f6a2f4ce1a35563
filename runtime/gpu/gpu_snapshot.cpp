// GPU snapshots: the 288-byte image of the register state (VRAM travels apart), its
// reader, the one-line text dump, the private render-pass checkpoint and the state hash
// that proves a pass left the GPU as it found it. An image is decoded into a copy of the
// state and checked field by field before it becomes live, so a refused image changes
// nothing.
#include <algorithm>
#include <cstdio>
#include <initializer_list>
#include <type_traits>

#include "runtime/gpu/gpu_internal.h"
#include "runtime/gpu/gr_backend.h"
#include "runtime/support/log.h"
#include "runtime/support/snap_io.h"

static constexpr uint32_t kGpuSnapshotBytes = 288;
static constexpr uint32_t kCheckpointBytes = 512;

// ---- The field list ----

// The register file and the ports, in image order; the text dump walks these.
template <class Io, class S>
static void gpu_snap_registers(Io &io, S &g) {
#define GPU_FIELD(x) io.named(#x, g.x)
  GPU_FIELD(texpage_x);
  GPU_FIELD(texpage_y);
  GPU_FIELD(semi_transparency);
  GPU_FIELD(texpage_colors);
  GPU_FIELD(dither_enabled);
  GPU_FIELD(draw_to_display);
  GPU_FIELD(texture_disable);
  GPU_FIELD(texture_window_value);
  GPU_FIELD(set_mask_bit);
  GPU_FIELD(check_mask_bit);
  GPU_FIELD(interlace_field);
  GPU_FIELD(reverse_flag);
  GPU_FIELD(draw_area_left);
  GPU_FIELD(draw_area_top);
  GPU_FIELD(draw_area_right);
  GPU_FIELD(draw_area_bottom);
  GPU_FIELD(draw_offset_x);
  GPU_FIELD(draw_offset_y);
  GPU_FIELD(hres1);
  GPU_FIELD(hres2);
  GPU_FIELD(vres);
  GPU_FIELD(video_mode);
  GPU_FIELD(display_depth);
  GPU_FIELD(vertical_interlace);
  GPU_FIELD(display_disabled);
  GPU_FIELD(irq1_flag);
  GPU_FIELD(dma_direction);
  GPU_FIELD(lcf);
  GPU_FIELD(display_area_x);
  GPU_FIELD(display_area_y);
  GPU_FIELD(h_display_x1);
  GPU_FIELD(h_display_x2);
  GPU_FIELD(v_display_y1);
  GPU_FIELD(v_display_y2);
  GPU_FIELD(gpuread_latch);
  GPU_FIELD(gp0_state);
  GPU_FIELD(gp0_cmd_buf);
  GPU_FIELD(gp0_words_collected);
  GPU_FIELD(gp0_words_needed);
  GPU_FIELD(gp0_next_source_addr);
  GPU_FIELD(gp0_cmd_source_addr);
  GPU_FIELD(polyline_color);
  GPU_FIELD(polyline_prev_x);
  GPU_FIELD(polyline_prev_y);
  GPU_FIELD(polyline_prev_c);
  GPU_FIELD(polyline_semi_trans);
  GPU_FIELD(polyline_has_prev);
  GPU_FIELD(vram_write_x);
  GPU_FIELD(vram_write_y);
  GPU_FIELD(vram_write_w);
  GPU_FIELD(vram_write_h);
  GPU_FIELD(vram_write_col);
  GPU_FIELD(vram_write_row);
  GPU_FIELD(vram_write_remaining);
  GPU_FIELD(vram_read_active);
  GPU_FIELD(vram_read_x);
  GPU_FIELD(vram_read_y);
  GPU_FIELD(vram_read_w);
  GPU_FIELD(vram_read_h);
  GPU_FIELD(vram_read_col);
  GPU_FIELD(vram_read_row);
#undef GPU_FIELD
}

template <class Io, class S, class D>
static void gpu_snap_emit(Io &io, S &g, D &d24) {
  gpu_snap_registers(io, g);
  io.field(d24.upload_x1);
  io.field(d24.present_word);
  io.field(d24.prev_disp_h);
}

// ---- Writing ----

uint32_t gpu_snapshot_bytes() {
  SnapCursor c;
  GpuDepth24Fields d24;
  gpu_depth24_fields(&d24);
  gpu_snap_emit(c, static_cast<const GpuState &>(g_gpu), d24);
  return c.count;
}

// The image into a buffer of `size` bytes; 0 when it does not fit.
static int write_image(uint8_t *buffer, uint32_t size) {
  GpuDepth24Fields d24;
  gpu_depth24_fields(&d24);
  SnapCursor c(buffer, size);
  gpu_snap_emit(c, static_cast<const GpuState &>(g_gpu), d24);
  return !c.stopped;
}

void gpu_snapshot_write(uint8_t *buffer) {
  if (buffer) write_image(buffer, gpu_snapshot_bytes());
}

// ---- Reading ----

// What no sequence of GP0/GP1 writes leaves in the state (and the rasteriser or the
// ports would index beyond their tables or VRAM with), or null.
static const char *gpu_state_problem(const GpuState &g) {
  const uint32_t one_bit[] = {g.dither_enabled,      g.draw_to_display, g.texture_disable,
                              g.set_mask_bit,        g.check_mask_bit,  g.interlace_field,
                              g.reverse_flag,        g.hres2,           g.vres,
                              g.video_mode,          g.display_depth,   g.vertical_interlace,
                              g.display_disabled,    g.irq1_flag,       g.lcf,
                              g.polyline_semi_trans, g.vram_read_active};
  for (uint32_t v : one_bit)
    if (v > 1) return "flag other than 0 or 1";
  if (g.texpage_x > 15 || g.texpage_y > 1 || g.semi_transparency > 3 || g.texpage_colors > 3)
    return "texture page beyond the draw mode's fields";
  if (g.texture_window_value > 0xFFFFF) return "texture window beyond its 20 bits";
  for (int32_t v : {g.draw_area_left, g.draw_area_top, g.draw_area_right, g.draw_area_bottom})
    if (v < 0 || v > 0x3FF) return "drawing area beyond its 10-bit fields";
  for (int32_t v : {g.draw_offset_x, g.draw_offset_y})
    if (v < -1024 || v > 1023) return "drawing offset beyond 11 signed bits";
  if (g.hres1 > 3 || g.dma_direction > 3) return "display mode or DMA direction beyond its field";
  if (g.display_area_x > 0x3FF || g.display_area_y > 0x1FF) return "display start outside VRAM";
  if (g.h_display_x1 > 0xFFF || g.h_display_x2 > 0xFFF || g.v_display_y1 > 0x3FF || g.v_display_y2 > 0x3FF)
    return "display range beyond its fields";
  if (g.gp0_state > GP0_POLYLINE_SHADED) return "unknown GP0 port state";
  if (g.gp0_words_collected < 0 || g.gp0_words_collected > 12 || g.gp0_words_needed < 0 || g.gp0_words_needed > 12)
    return "GP0 packet longer than any command";
  if (g.gp0_state == GP0_COLLECTING &&
      (g.gp0_words_needed != gpu_gp0_command_word_count(g.gp0_cmd_buf[0] >> 24) || g.gp0_words_needed < 2 ||
       g.gp0_words_collected < 1 || g.gp0_words_collected >= g.gp0_words_needed))
    return "GP0 packet that its command word does not start";
  if (g.polyline_color > 0x7FFF || g.polyline_prev_c > 0x7FFF) return "polyline colour with the mask bit";
  for (int32_t v : {g.polyline_prev_x, g.polyline_prev_y})
    if (v < -0x10000 || v > 0x10000) return "polyline vertex beyond any drawing offset";
  if (g.polyline_has_prev < 0 || g.polyline_has_prev > (g.gp0_state == GP0_POLYLINE ? 2 : 3))
    return "unknown polyline step";
  if (g.vram_write_x > 1023 || g.vram_write_y > 511 || g.vram_write_w > 1024 || g.vram_write_h > 512 ||
      g.vram_write_col > g.vram_write_w || g.vram_write_row > g.vram_write_h)
    return "CPU-to-VRAM rectangle outside VRAM";
  if (g.gp0_state == GP0_CPU_TO_VRAM &&
      (!g.vram_write_w || !g.vram_write_h || g.vram_write_col >= g.vram_write_w || g.vram_write_row >= g.vram_write_h ||
       g.vram_write_remaining == 0 || g.vram_write_remaining > ((uint32_t)g.vram_write_w * g.vram_write_h + 1) / 2))
    return "CPU-to-VRAM stream past its rectangle";
  if (g.vram_read_x > 1023 || g.vram_read_y > 511 || g.vram_read_w > 1024 || g.vram_read_h > 512 ||
      g.vram_read_col > g.vram_read_w || g.vram_read_row > g.vram_read_h)
    return "VRAM-to-CPU rectangle outside VRAM";
  if (g.vram_read_active &&
      (!g.vram_read_w || !g.vram_read_h || g.vram_read_col >= g.vram_read_w || g.vram_read_row >= g.vram_read_h))
    return "VRAM-to-CPU transfer past its rectangle";
  return nullptr;
}

// Decodes a 288-byte image into `g` (a copy of the live state) and `d24`; 1 when the
// whole image is one the GPU can run with, else 0 with the reason.
static int gpu_snapshot_decode(const uint8_t *data, uint32_t size, GpuState *g, GpuDepth24Fields *d24,
                               const char **why) {
  *why = nullptr;
  if (!data || size != kGpuSnapshotBytes) {
    *why = data ? "image is not 288 bytes" : "no image";
    return 0;
  }
  SnapReader r(data, size);
  gpu_snap_emit(r, *g, *d24);
  if (r.short_read) *why = "image ends inside a field";
  if (!*why) *why = gpu_state_problem(*g);
  if (!*why) *why = gpu_depth24_fields_problem(*d24);
  return *why == nullptr;
}

// The renderer and the widescreen layer follow the restored registers: the drawing state
// every draw depends on, a polyline's blending, and whether an upload stream is open.
static void resend_drawing_state() {
  gr_set_texture_window(g_gpu.texture_window_value);
  gr_set_draw_area(g_gpu.draw_area_left, g_gpu.draw_area_top, g_gpu.draw_area_right, g_gpu.draw_area_bottom);
  gr_set_draw_offset(g_gpu.draw_offset_x, g_gpu.draw_offset_y);
  gr_set_mask_bits((int)g_gpu.set_mask_bit, (int)g_gpu.check_mask_bit);
  gr_set_dither((int)g_gpu.dither_enabled);
  gr_flush_texture_cache();  // the palette cache is not part of the state: reload from VRAM
  if (g_gpu.gp0_state == GP0_POLYLINE || g_gpu.gp0_state == GP0_POLYLINE_SHADED)
    gr_set_semi_transparency((int)g_gpu.polyline_semi_trans, (int)g_gpu.semi_transparency);
  gr_vram_upload_set_open(g_gpu.gp0_state == GP0_CPU_TO_VRAM);
  gpu_hook(g_gpu_hooks.ws.nw_sync_target);
}

// Makes a decoded image live.
static void apply_image(const GpuState &g, const GpuDepth24Fields &d24) {
  g_gpu = g;
  gpu_depth24_set_fields(d24);
  gpu_histories_reset_capture();
  psx_video_timing_set_pal((int)g_gpu.video_mode);
}

int gpu_snapshot_validate(const uint8_t *data, uint32_t size) {
  GpuState g = g_gpu;
  GpuDepth24Fields d24;
  const char *why;
  return gpu_snapshot_decode(data, size, &g, &d24, &why);
}

int gpu_snapshot_read(const uint8_t *data, uint32_t size) {
  GpuState g = g_gpu;
  GpuDepth24Fields d24;
  const char *why;
  if (!gpu_snapshot_decode(data, size, &g, &d24, &why)) {
    psx_log_err("GPU state refused (%u bytes): %s\n", size, why);
    return 0;
  }
  apply_image(g, d24);
  gpu_hook(g_gpu_hooks.ws.frame_state_after_restore);
  resend_drawing_state();
  return 1;
}

// ---- Text dump ----

namespace {
// Appends " name value" for every register field, cutting at the buffer's end.
struct DumpWriter {
  char *text;
  size_t size, used = 0;
  bool failed = false;

  void append(const char *fmt, const char *name, unsigned long long value) {
    if (failed || used + 1 >= size) return;
    const int n = std::snprintf(text + used, size - used, fmt, name, value);
    if (n < 0) {
      failed = true;
      return;
    }
    used = std::min(used + (size_t)n, size - 1);
  }
  template <class T>
  void named(const char *name, const T &v) {
    append(" %s %llx", name, (unsigned long long)(std::make_unsigned_t<T>)v);
  }
  void named(const char *, const uint32_t (&words)[16]) {
    for (int i = 0; i < 16; i++) {
      char name[16];
      std::snprintf(name, sizeof name, "gp0_cmd_buf%d", i);
      append(" %s %08llx", name, words[i]);
    }
  }
};
}  // namespace

void gpu_cosim_dump(char *text, size_t size) {
  if (!text || size < 2) return;
  DumpWriter d{text, size};
  text[0] = 0;
  gpu_snap_registers(d, static_cast<const GpuState &>(g_gpu));
  if (d.used + 1 < size) std::snprintf(text + d.used, size - d.used, "\n");
  if (d.failed) text[0] = 0;
}

// ---- Render-pass checkpoint ----

static struct {
  uint8_t image[kCheckpointBytes];
  uint32_t length;  // 0 = no checkpoint
  uint32_t poll_count;
  int32_t doff_min, doff_max, doff_count;
  GpuSplitTrace split;
} s_checkpoint;

int gpu_pass_checkpoint_save() {
  const uint32_t n = gpu_snapshot_bytes();
  if (n > kCheckpointBytes || !write_image(s_checkpoint.image, n)) return 0;
  s_checkpoint.length = n;
  s_checkpoint.poll_count = g_gpu.gpustat_poll_count;
  s_checkpoint.doff_min = g_gpu.g_doff_min_this;
  s_checkpoint.doff_max = g_gpu.g_doff_max_this;
  s_checkpoint.doff_count = g_gpu.g_doff_cnt_this;
  s_checkpoint.split = g_gpu.split_trace_this;
  gpu_hook(g_gpu_hooks.ws.checkpoint_save);
  return 1;
}

void gpu_pass_checkpoint_restore() {
  if (!s_checkpoint.length) return;
  GpuState g = g_gpu;
  GpuDepth24Fields d24;
  const char *why;
  // The image was written by this process: it always decodes.
  if (gpu_snapshot_decode(s_checkpoint.image, s_checkpoint.length, &g, &d24, &why)) apply_image(g, d24);
  g_gpu.gpustat_poll_count = s_checkpoint.poll_count;
  g_gpu.g_doff_min_this = s_checkpoint.doff_min;
  g_gpu.g_doff_max_this = s_checkpoint.doff_max;
  g_gpu.g_doff_cnt_this = s_checkpoint.doff_count;
  g_gpu.split_trace_this = s_checkpoint.split;
  gpu_hook(g_gpu_hooks.ws.checkpoint_restore);
  resend_drawing_state();
  // Re-selecting the native-wide target may have moved the trackers again.
  gpu_hook(g_gpu_hooks.ws.checkpoint_restore);
  s_checkpoint.length = 0;
}

// ---- State hash ----

uint64_t gpu_pass_state_hash() {
  uint8_t image[kCheckpointBytes];
  const uint32_t n = gpu_snapshot_bytes();
  if (n > sizeof image || !write_image(image, n)) return 0;
  const uint64_t prime = 0x100000001B3ull;
  uint64_t h = 0x14650FB0739D0383ull;
  for (uint32_t i = 0; i < n; i++) h = (h ^ image[i]) * prime;
  return (h ^ g_gpu.gpustat_poll_count) * prime;
}
