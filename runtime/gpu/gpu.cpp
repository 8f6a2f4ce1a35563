// GPU register interface: owns VRAM and the GPU's register state, the GP0 port (packet
// collection, CPU-to-VRAM pixel streams, polylines), the GP1 display-control port, GPUSTAT,
// GPUREAD, the GPU reset and the precision settings the decoder reads.
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "runtime/core/gte_precision.h"
#include "runtime/core/interpreter.h"
#include "runtime/core/interrupts.h"
#include "runtime/support/event_ring.h"
#include "runtime/support/fatal.h"
#include "runtime/support/gpu_timeline.h"
#include "runtime/gpu/gpu_internal.h"
#include "runtime/gpu/gpu_vram_dirty.h"
#include "runtime/gpu/gr_backend.h"

alignas(64) uint16_t vram[1024 * 512];

uint32_t texpage_x, texpage_y, semi_transparency, texpage_colors;
uint32_t dither_enabled, draw_to_display, texture_disable, texture_window_value;
uint32_t set_mask_bit, check_mask_bit, interlace_field, reverse_flag;
int32_t draw_area_left, draw_area_top, draw_area_right, draw_area_bottom;
int32_t draw_offset_x, draw_offset_y;
uint32_t hres1, hres2, vres, video_mode, display_depth, vertical_interlace;
uint32_t display_disabled = 1;
uint32_t irq1_flag, dma_direction, lcf;
uint32_t display_area_x, display_area_y;
uint32_t h_display_x1 = 0x200, h_display_x2 = 0xC00, v_display_y1 = 16, v_display_y2 = 256;
uint32_t gpuread_latch;
int32_t ws_fb_base[4];
int ws_fb_n;

uint32_t gp0_state;
uint32_t gp0_cmd_buf[16];
int32_t gp0_words_collected, gp0_words_needed;
uint32_t gp0_next_source_addr = 0xFFFFFFFF, gp0_cmd_source_addr = 0xFFFFFFFF;

static uint16_t polyline_color;
static int32_t polyline_prev_x, polyline_prev_y;
static uint16_t polyline_prev_c;
static uint32_t polyline_semi_trans;
static int32_t polyline_has_prev;

uint16_t vram_write_x, vram_write_y, vram_write_w, vram_write_h, vram_write_col, vram_write_row;
uint32_t vram_write_remaining;
uint32_t vram_read_active;
uint16_t vram_read_x, vram_read_y, vram_read_w, vram_read_h, vram_read_col, vram_read_row;

uint32_t gpustat_poll_count;
static uint32_t s_power_on_video_mode;
static uint64_t gp0_write_count;
static int16_t gp0_ot_rank = -1;

int s_texture_correction_enabled;
int s_native_wide_projection_correction;
uint64_t s_native_wide_projection_vertices;
uint64_t s_texcorr[5];

// Words per packet by opcode (command word included): -1 polyline, 0 unknown.
static constexpr int8_t kWordCount[256] = {
    // 00-1F
    1, 1, 3, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1,
    // 20-3F: polygons
    4, 4, 4, 4, 7, 7, 7, 7, 5, 5, 5, 5, 9, 9, 9, 9, 6, 6, 6, 6, 9, 9, 9, 9, 8, 8, 8, 8, 12, 12, 12, 12,
    // 40-5F: lines and polylines
    3, 3, 3, 3, 3, 3, 3, 3, -1, -1, -1, -1, -1, -1, -1, -1, 4, 4, 4, 4, 4, 4, 4, 4, -1, -1, -1, -1, -1, -1, -1, -1,
    // 60-7F: rectangles
    3, 3, 3, 3, 4, 4, 4, 4, 2, 2, 2, 2, 3, 3, 3, 3, 2, 2, 2, 2, 3, 3, 3, 3, 2, 2, 2, 2, 3, 3, 3, 3,
    // 80-9F: VRAM copies
    4, 4, 4, 4, 4, 4, 4, 4, 4, 4, 4, 4, 4, 4, 4, 4, 4, 4, 4, 4, 4, 4, 4, 4, 4, 4, 4, 4, 4, 4, 4, 4,
    // A0-BF, C0-DF: CPU-VRAM transfers
    3, 3, 3, 3, 3, 3, 3, 3, 3, 3, 3, 3, 3, 3, 3, 3, 3, 3, 3, 3, 3, 3, 3, 3, 3, 3, 3, 3, 3, 3, 3, 3,
    3, 3, 3, 3, 3, 3, 3, 3, 3, 3, 3, 3, 3, 3, 3, 3, 3, 3, 3, 3, 3, 3, 3, 3, 3, 3, 3, 3, 3, 3, 3, 3,
    // E0-EF: environment; F0-FE unknown; FF
    1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1};

int gpu_gp0_command_word_count(uint32_t opcode) { return kWordCount[opcode & 0xFF]; }

// ---- Reset and start-up ----

void gpu_reset_state(int clear_vram) {
  // A reset drops an upload in progress; the backend must not keep it open.
  if (gp0_state == GP0_CPU_TO_VRAM) gr_vram_upload_set_open(0);
  gpu_hook(g_gpu_hooks.ws.reset_frame_state);
  gpu_split_sightings_reset();
  if (clear_vram) {
    std::memset(vram, 0, sizeof vram);
    gpu_vram_dirty_mark_all();
  }
  gr_init(vram);

  gp0_state = GP0_IDLE;
  gp0_words_collected = gp0_words_needed = 0;
  std::memset(gp0_cmd_buf, 0, sizeof gp0_cmd_buf);
  gp0_next_source_addr = gp0_cmd_source_addr = 0xFFFFFFFF;
  polyline_color = polyline_prev_c = 0;
  polyline_prev_x = polyline_prev_y = 0;
  polyline_semi_trans = 0;
  polyline_has_prev = 0;
  vram_write_x = vram_write_y = vram_write_w = vram_write_h = vram_write_col = vram_write_row = 0;
  vram_write_remaining = 0;
  vram_read_active = 0;
  vram_read_x = vram_read_y = vram_read_w = vram_read_h = vram_read_col = vram_read_row = 0;
  gpu_histories_reset_capture();

  texpage_x = texpage_y = semi_transparency = texpage_colors = 0;
  dither_enabled = 0;
  gr_set_dither(0);
  draw_to_display = set_mask_bit = check_mask_bit = interlace_field = reverse_flag = texture_disable = 0;
  draw_area_left = draw_area_top = draw_area_right = draw_area_bottom = 0;
  draw_offset_x = draw_offset_y = 0;
  texture_window_value = 0;

  hres1 = hres2 = vres = 0;
  video_mode = 0;
  psx_video_timing_set_pal(0);
  display_depth = vertical_interlace = 0;
  display_disabled = 1;
  irq1_flag = dma_direction = lcf = 0;
  display_area_x = display_area_y = 0;
  h_display_x1 = 0x200;
  h_display_x2 = 0xC00;
  v_display_y1 = 16;
  v_display_y2 = 256;
  gpuread_latch = 0;
  gpustat_poll_count = 0;

  gpu_depth24_reset();
}

void gpu_init() {
  gpu_reset_state(1);
  video_mode = s_power_on_video_mode;
  psx_video_timing_set_pal((int)video_mode);
}

void gpu_set_power_on_video_mode(int pal) {
  s_power_on_video_mode = video_mode = pal != 0;
  psx_video_timing_set_pal((int)video_mode);
}

// ---- GP0 port ----

[[noreturn]] void gp0_fatal(const char *fmt, uint32_t word) {
  char message[96];
  std::snprintf(message, sizeof message, fmt, word >> 24, word);
  psx_fatal_halt(message);
}

// Stores one pixel of a CPU-to-VRAM stream and advances the cursor; 1 when the
// rectangle is complete.
static int stream_store_pixel(uint16_t pixel) {
  uint32_t x = (vram_write_x + vram_write_col) & 1023u;
  uint32_t y = (vram_write_y + vram_write_row) & 511u;
  if (!(check_mask_bit && (gr_vram_read((int)x, (int)y) & 0x8000))) {
    vram[y * 1024 + x] = set_mask_bit ? (uint16_t)(pixel | 0x8000) : pixel;
    if (g_psx_vram_dirty_tracking) gpu_vram_dirty_mark_row_impl(y);
  }
  if (++vram_write_col == vram_write_w) {
    vram_write_col = 0;
    if (++vram_write_row == vram_write_h) return 1;
  }
  return 0;
}

static void gp0_stream_word(uint32_t word) {
  gpu_a0_capture_word(word);
  if (stream_store_pixel((uint16_t)word) || stream_store_pixel((uint16_t)(word >> 16))) {
    gp0_commit_cpu_to_vram();
    return;
  }
  if (--vram_write_remaining == 0) gp0_commit_cpu_to_vram();
}

static int polyline_end(uint32_t word) { return (word & 0xF000F000u) == 0x50005000u; }

// A polyline vertex with the drawing offset; 1 when the segment from the previous vertex
// is short enough to draw.
static int polyline_vertex(uint32_t word, int32_t *x, int32_t *y) {
  parse_vertex(word, x, y);
  *x += draw_offset_x;
  *y += draw_offset_y;
  return std::abs(*x - polyline_prev_x) <= 1023 && std::abs(*y - polyline_prev_y) <= 511;
}

static void gp0_polyline_word(uint32_t word) {
  if (polyline_end(word) && polyline_has_prev >= 2) {
    gp0_state = GP0_IDLE;
    return;
  }
  int32_t x, y;
  int in_span = polyline_vertex(word, &x, &y);
  if (polyline_has_prev != 0 && in_span) gr_draw_line(polyline_prev_x, polyline_prev_y, x, y, polyline_color);
  polyline_prev_x = x;
  polyline_prev_y = y;
  polyline_has_prev = polyline_has_prev < 2 ? polyline_has_prev + 1 : 2;
}

// Shaded polylines alternate colours and vertices; the sub-state is polyline_has_prev:
// 0 first vertex, 1 colour, 2 vertex, 3 colour or terminator.
static void gp0_polyline_shaded_word(uint32_t word) {
  int32_t x, y;
  switch (polyline_has_prev) {
    case 0:
      polyline_vertex(word, &x, &y);
      polyline_prev_x = x;
      polyline_prev_y = y;
      polyline_prev_c = polyline_color;
      polyline_has_prev = 1;
      break;
    case 2:
      if (polyline_vertex(word, &x, &y))
        gr_draw_shaded_line(polyline_prev_x, polyline_prev_y, polyline_prev_c, x, y, polyline_color);
      polyline_prev_x = x;
      polyline_prev_y = y;
      polyline_prev_c = polyline_color;
      polyline_has_prev = 3;
      break;
    default:
      if (polyline_has_prev == 3 && polyline_end(word)) {
        gp0_state = GP0_IDLE;
        break;
      }
      polyline_color = gpu_colour15(word);
      polyline_has_prev = 2;
      break;
  }
}

static void gp0_command_word(uint32_t word) {
  uint32_t opcode = word >> 24;
  int n = kWordCount[opcode];
  if (n == 0) gp0_fatal("GPU GP0 unknown command 0x%02X (word 0x%08X)", word);
  if (n < 0) {
    polyline_semi_trans = (word >> 25) & 1;
    polyline_color = polyline_prev_c = gpu_colour15(word);
    polyline_has_prev = 0;
    gr_set_semi_transparency((int)polyline_semi_trans, (int)semi_transparency);
    gp0_state = (word & (1u << 28)) ? GP0_POLYLINE_SHADED : GP0_POLYLINE;
    gp0_draw_count++;
    gp0_opcode_count[opcode]++;
    return;
  }
  gp0_cmd_buf[0] = word;
  gp0_cmd_source_addr = gp0_next_source_addr;
  gp0_words_collected = 1;
  gp0_words_needed = n;
  if (n == 1) {
    gp0_execute_command();
  } else {
    gp0_state = GP0_COLLECTING;
  }
}

void gpu_write_gp0(uint32_t word) {
  int saved_phase = g_exec_phase;
  g_exec_phase = 4;
  gp0_write_count++;
  switch (gp0_state) {
    case GP0_IDLE: gp0_command_word(word); break;
    case GP0_COLLECTING:
      gp0_cmd_buf[gp0_words_collected++] = word;
      if (gp0_words_collected == gp0_words_needed) {
        gp0_state = GP0_IDLE;
        gp0_execute_command();
      }
      break;
    case GP0_CPU_TO_VRAM: gp0_stream_word(word); break;
    case GP0_POLYLINE: gp0_polyline_word(word); break;
    default: gp0_polyline_shaded_word(word); break;
  }
  g_exec_phase = saved_phase;
}

void gpu_set_gp0_source(uint32_t address) { gp0_next_source_addr = address; }

void gpu_ws_begin_linked_list() { gp0_ot_rank = -1; }
void gpu_ws_end_linked_list() { gp0_ot_rank = -1; }
void gpu_set_gp0_linked_list_node(uint32_t address, uint32_t count) {
  (void)address;
  if (count == 0) gp0_ot_rank++;
}
void gpu_ws_restore_linked_list_rank(int rank) { gp0_ot_rank = (int16_t)rank; }

// ---- GP1 port ----

// The display-start list keeps up to 4 distinct x origins, dropping the oldest.
static void note_display_start(int32_t x) {
  for (int i = 0; i < ws_fb_n; i++)
    if (ws_fb_base[i] == x) return;
  if (ws_fb_n == 4) {
    std::memmove(ws_fb_base, ws_fb_base + 1, 3 * sizeof ws_fb_base[0]);
    ws_fb_n = 3;
  }
  ws_fb_base[ws_fb_n++] = x;
}

static void gp1_display_enable(uint32_t word) {
  uint32_t off = word & 1;
  if (off && !display_disabled && g_gpu_ws.clear_reveal && g_gpu_ws.mode == 2)
    for (int i = 0; i < ws_fb_n; i++) gr_wide_clear_margins(ws_fb_base[i], 0, 512, 0, 3);
  display_disabled = off;
}

static void gp1_display_mode(uint32_t word) {
  hres1 = word & 3;
  vres = (word >> 2) & 1;
  video_mode = (word >> 3) & 1;
  psx_video_timing_set_pal((int)video_mode);
  uint32_t depth = (word >> 4) & 1;
  if (depth != display_depth) gpu_depth24_upload_span_reset();
  display_depth = depth;
  vertical_interlace = (word >> 5) & 1;
  if (!vertical_interlace) interlace_field = 0;
  hres2 = (word >> 6) & 1;
  reverse_flag = (word >> 7) & 1;
}

static void gp1_get_info(uint32_t word) {
  switch (word & 0xF) {
    case 2: gpuread_latch = texture_window_value; break;
    case 3: gpuread_latch = (uint32_t)draw_area_top << 10 | (uint32_t)draw_area_left; break;
    case 4: gpuread_latch = (uint32_t)draw_area_bottom << 10 | (uint32_t)draw_area_right; break;
    case 5:
      gpuread_latch = (((uint32_t)draw_offset_y << 11) & 0x3FF800) | ((uint32_t)draw_offset_x & 0x7FF);
      break;
    case 7: gpuread_latch = 2; break;
    case 8: gpuread_latch = 0; break;
    default: break;
  }
}

void gpu_write_gp1(uint32_t word) {
  uint32_t command = (word >> 24) & 0x3F;
  switch (command) {
    case 0x00: gpu_reset_state(0); break;
    case 0x01:
      if (gp0_state == GP0_CPU_TO_VRAM) gr_vram_upload_set_open(0);
      gp0_state = GP0_IDLE;
      gp0_words_collected = gp0_words_needed = 0;
      vram_write_remaining = 0;
      break;
    case 0x02: irq1_flag = 0; break;
    case 0x03: gp1_display_enable(word); break;
    case 0x04: dma_direction = word & 3; break;
    case 0x05:
      display_area_x = word & 0x3FF;
      display_area_y = (word >> 10) & 0x1FF;
      note_display_start((int32_t)display_area_x);
      gpu_timeline_note(2, display_area_x, display_area_y);
      break;
    case 0x06:
      h_display_x1 = word & 0xFFF;
      h_display_x2 = (word >> 12) & 0xFFF;
      break;
    case 0x07:
      gpu_depth24_note_display_height(word & 0x3FF, (word >> 10) & 0x3FF);
      v_display_y1 = word & 0x3FF;
      v_display_y2 = (word >> 10) & 0x3FF;
      break;
    case 0x08: gp1_display_mode(word); break;
    default:
      if (command >= 0x10 && command <= 0x1F) {
        gp1_get_info(word);
        break;
      }
      char message[96];
      std::snprintf(message, sizeof message, "GPU GP1 unknown command 0x%02X (word 0x%08X)", command, word);
      psx_fatal_halt(message);
  }
}

// ---- GPUSTAT and GPUREAD ----

// A guest that polls GPUSTAT this often within one frame may be waiting for a VBlank
// that the developer switch lets it have.
static void gpustat_poll_hack() {
  static int enabled = -1;
  if (enabled < 0) {
    const char *v = std::getenv("PSX_POLLHACK_VBLANK");
    enabled = v && v[0] == '1';
  }
  if (!enabled) return;
  lcf ^= 1;
  psx_irq_raise(PSX_IRQ_VBLANK, 0);
  event_ring_record_aux(10, 16, 0xFFFFFFFFu);
}

uint32_t gpu_read_gpustat() {
  if (++gpustat_poll_count >= 1000) {
    gpustat_poll_count = 0;
    gpustat_poll_hack();
  }
  uint32_t s = (texpage_x & 0xF) | (texpage_y & 1) << 4 | (semi_transparency & 3) << 5 | (texpage_colors & 3) << 7;
  s |= (dither_enabled & 1) << 9 | (draw_to_display & 1) << 10 | (set_mask_bit & 1) << 11;
  s |= (check_mask_bit & 1) << 12 | (interlace_field & 1) << 13 | (reverse_flag & 1) << 14;
  s |= (texture_disable & 1) << 15 | (hres2 & 1) << 16 | (hres1 & 3) << 17 | (vres & 1) << 19;
  s |= (video_mode & 1) << 20 | (display_depth & 1) << 21 | (vertical_interlace & 1) << 22;
  s |= (display_disabled & 1) << 23 | (irq1_flag & 1) << 24;
  s |= (uint32_t)(dma_direction >= 1 && dma_direction <= 3) << 25 | 1u << 26;
  s |= (uint32_t)(vram_read_active != 0) << 27 | 1u << 28 | (dma_direction & 3) << 29 | (lcf & 1) << 31;
  return s;
}

// Reads the next pixel of a VRAM-to-CPU transfer; 1 when it was the last one.
static int gpuread_pixel(uint32_t *pixel) {
  *pixel = gr_vram_read((vram_read_x + vram_read_col) & 1023, (vram_read_y + vram_read_row) & 511);
  if (++vram_read_col == vram_read_w) {
    vram_read_col = 0;
    if (++vram_read_row == vram_read_h) {
      vram_read_active = 0;
      return 1;
    }
  }
  return 0;
}

uint32_t gpu_read_gpuread() {
  if (!vram_read_active) return gpuread_latch;
  uint32_t lo = 0, hi = 0;
  int finished = gpuread_pixel(&lo);
  if (!finished) finished = gpuread_pixel(&hi);
  uint32_t result = lo | hi << 16;
  gpu_c0_capture_word(result, finished);
  gpuread_latch = result;
  return result;
}

// ---- VRAM access ----

uint16_t *gpu_get_vram() { return vram; }
uint32_t gpu_get_vram_bytes() { return sizeof vram; }

uint16_t gpu_vram_peek(uint32_t x, uint32_t y) { return x < 1024 && y < 512 ? gr_vram_read((int)x, (int)y) : 0; }

void gpu_get_draw_area(GpuDrawArea *out) {
  *out = {draw_area_left, draw_area_top, draw_area_right, draw_area_bottom, draw_offset_x, draw_offset_y};
}

uint64_t gpu_get_gp0_count() { return gp0_write_count; }

// ---- Precision settings ----

void gpu_rederive_precise_tracking() {
  gpu_hook(g_gpu_hooks.pgxp.set_enabled, s_texture_correction_enabled || gte_geometry_correction_enabled() ||
                                             g_gpu_ws.precise_nclip || s_native_wide_projection_correction);
}

void gpu_texture_correction_set(int on) {
  s_texture_correction_enabled = on != 0;
  gpu_rederive_precise_tracking();
}

int gpu_texture_correction_enabled() { return s_texture_correction_enabled; }

void psx_mod_set_native_wide_projection_correction(int on) {
  s_native_wide_projection_correction = on != 0;
  s_native_wide_projection_vertices = 0;
  gpu_hook(g_gpu_hooks.pgxp.set_projection_tracking, s_native_wide_projection_correction);
  gpu_rederive_precise_tracking();
}

int gpu_ws_native_wide_projection_correction(uint64_t *vertices) {
  if (vertices) *vertices = s_native_wide_projection_vertices;
  return s_native_wide_projection_correction;
}

// Near-plane clipping of native-wide projection needs nothing from the GPU model.
void psx_mod_set_native_wide_near_clip() {}

uint64_t gpu_texture_correction_hits() { return sw_perspective_triangle_count(); }

void gpu_texture_correction_stats(uint64_t *calls, uint64_t *set, uint64_t *off, uint64_t *no_address,
                                  uint64_t *missing) {
  uint64_t *out[5] = {calls, set, off, no_address, missing};
  for (int i = 0; i < 5; i++)
    if (out[i]) *out[i] = s_texcorr[i];
}
