// GPU register interface: owns VRAM and the GPU's state record (g_gpu), the GP0 port
// (packet collection, CPU-to-VRAM pixel streams, polylines), the GP1 display-control port,
// GPUSTAT, GPUREAD, the GPU reset and the precision settings the decoder reads.
#include <algorithm>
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
#include "runtime/gpu/gr_queue.h"
#include "runtime/support/psx_switch.h"

alignas(64) uint16_t vram[1024 * 512];
GpuState g_gpu;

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

// "PSX_POLLHACK_VBLANK", read at the GPU's power-on reset.
// Read on every streamed pixel: the reference is fetched once.
static const uint32_t &s_vram_dirty_tracking = gpu_vram_dirty_tracking_word();
static int s_pollhack_vblank = 0;
static uint64_t s_pollhack_raises = 0;

void gpu_reset_state(int clear_vram) {
  gr_sync();
  // A reset drops an upload in progress; the backend must not keep it open.
  if (g_gpu.gp0_state == GP0_CPU_TO_VRAM) gr_vram_upload_set_open(0);
  gpu_hook(g_gpu_hooks.ws.reset_frame_state);
  gpu_split_sightings_reset();
  if (clear_vram) {
    std::memset(vram, 0, sizeof vram);
    gpu_vram_dirty_mark_all();
  }
  gr_init(vram);

  g_gpu.gp0_state = GP0_IDLE;
  g_gpu.gp0_words_collected = g_gpu.gp0_words_needed = 0;
  std::memset(g_gpu.gp0_cmd_buf, 0, sizeof g_gpu.gp0_cmd_buf);
  g_gpu.gp0_next_source_addr = g_gpu.gp0_cmd_source_addr = 0xFFFFFFFF;
  g_gpu.polyline_color = g_gpu.polyline_prev_c = 0;
  g_gpu.polyline_prev_x = g_gpu.polyline_prev_y = 0;
  g_gpu.polyline_semi_trans = 0;
  g_gpu.polyline_has_prev = 0;
  g_gpu.vram_write_x = g_gpu.vram_write_y = g_gpu.vram_write_w = g_gpu.vram_write_h = g_gpu.vram_write_col =
      g_gpu.vram_write_row = 0;
  g_gpu.vram_write_remaining = 0;
  g_gpu.vram_read_active = 0;
  g_gpu.vram_read_x = g_gpu.vram_read_y = g_gpu.vram_read_w = g_gpu.vram_read_h = g_gpu.vram_read_col =
      g_gpu.vram_read_row = 0;
  gpu_histories_reset_capture();

  g_gpu.texpage_x = g_gpu.texpage_y = g_gpu.semi_transparency = g_gpu.texpage_colors = 0;
  g_gpu.dither_enabled = 0;
  gr_set_dither(0);
  g_gpu.draw_to_display = g_gpu.set_mask_bit = g_gpu.check_mask_bit = g_gpu.interlace_field = g_gpu.reverse_flag =
      g_gpu.texture_disable = 0;
  g_gpu.draw_area_left = g_gpu.draw_area_top = g_gpu.draw_area_right = g_gpu.draw_area_bottom = 0;
  g_gpu.draw_offset_x = g_gpu.draw_offset_y = 0;
  g_gpu.texture_window_value = 0;

  g_gpu.hres1 = g_gpu.hres2 = g_gpu.vres = 0;
  g_gpu.video_mode = 0;
  psx_video_timing_set_pal(0);
  g_gpu.display_depth = g_gpu.vertical_interlace = 0;
  g_gpu.display_disabled = 1;
  g_gpu.irq1_flag = g_gpu.dma_direction = g_gpu.lcf = 0;
  g_gpu.display_area_x = g_gpu.display_area_y = 0;
  g_gpu.h_display_x1 = 0x200;
  g_gpu.h_display_x2 = 0xC00;
  g_gpu.v_display_y1 = 16;
  g_gpu.v_display_y2 = 256;
  g_gpu.gpuread_latch = 0;
  g_gpu.gpustat_poll_count = 0;

  gpu_depth24_reset();
}

void gpu_init() {
  s_pollhack_vblank = psx_switch_on(PSX_SW_POLLHACK_VBLANK);
  s_pollhack_raises = 0;
  gpu_reset_state(1);
  g_gpu.video_mode = g_gpu.s_power_on_video_mode;
  psx_video_timing_set_pal((int)g_gpu.video_mode);
}

void gpu_set_power_on_video_mode(int pal) {
  g_gpu.s_power_on_video_mode = g_gpu.video_mode = pal != 0;
  psx_video_timing_set_pal((int)g_gpu.video_mode);
}

// ---- GP0 port ----

[[noreturn]] void gpu_gp0_fatal(const char *fmt, uint32_t word) {
  char message[96];
  std::snprintf(message, sizeof message, fmt, word >> 24, word);
  psx_fatal_halt(message);
}

// Stores one pixel of a CPU-to-VRAM stream and advances the cursor; 1 when the
// rectangle is complete.
static int stream_store_pixel(uint16_t pixel) {
  uint32_t x = (g_gpu.vram_write_x + g_gpu.vram_write_col) & 1023u;
  uint32_t y = (g_gpu.vram_write_y + g_gpu.vram_write_row) & 511u;
  if (!(g_gpu.check_mask_bit && (gr_vram_read((int)x, (int)y) & 0x8000))) {
    vram[y * 1024 + x] = g_gpu.set_mask_bit ? (uint16_t)(pixel | 0x8000) : pixel;
    if (s_vram_dirty_tracking) gpu_vram_dirty_mark_row_impl(y);
  }
  if (++g_gpu.vram_write_col == g_gpu.vram_write_w) {
    g_gpu.vram_write_col = 0;
    if (++g_gpu.vram_write_row == g_gpu.vram_write_h) return 1;
  }
  return 0;
}

static void gp0_stream_word(uint32_t word) {
  gpu_a0_capture_word(word);
  if (stream_store_pixel((uint16_t)word) || stream_store_pixel((uint16_t)(word >> 16))) {
    gpu_gp0_commit_cpu_to_vram();
    return;
  }
  if (--g_gpu.vram_write_remaining == 0) gpu_gp0_commit_cpu_to_vram();
}

static int polyline_end(uint32_t word) { return (word & 0xF000F000u) == 0x50005000u; }

// A polyline vertex with the drawing offset; 1 when the segment from the previous vertex
// is short enough to draw.
static int polyline_vertex(uint32_t word, int32_t *x, int32_t *y) {
  parse_vertex(word, x, y);
  *x += g_gpu.draw_offset_x;
  *y += g_gpu.draw_offset_y;
  return std::abs(*x - g_gpu.polyline_prev_x) <= 1023 && std::abs(*y - g_gpu.polyline_prev_y) <= 511;
}

static void gp0_polyline_word(uint32_t word) {
  if (polyline_end(word) && g_gpu.polyline_has_prev >= 2) {
    g_gpu.gp0_state = GP0_IDLE;
    return;
  }
  int32_t x, y;
  int in_span = polyline_vertex(word, &x, &y);
  if (g_gpu.polyline_has_prev != 0 && in_span)
    gr_draw_line(g_gpu.polyline_prev_x, g_gpu.polyline_prev_y, x, y, g_gpu.polyline_color);
  g_gpu.polyline_prev_x = x;
  g_gpu.polyline_prev_y = y;
  g_gpu.polyline_has_prev = g_gpu.polyline_has_prev < 2 ? g_gpu.polyline_has_prev + 1 : 2;
}

// Shaded polylines alternate colours and vertices; the sub-state is polyline_has_prev:
// 0 first vertex, 1 colour, 2 vertex, 3 colour or terminator.
static void gp0_polyline_shaded_word(uint32_t word) {
  int32_t x, y;
  switch (g_gpu.polyline_has_prev) {
    case 0:
      polyline_vertex(word, &x, &y);
      g_gpu.polyline_prev_x = x;
      g_gpu.polyline_prev_y = y;
      g_gpu.polyline_prev_c = g_gpu.polyline_color;
      g_gpu.polyline_has_prev = 1;
      break;
    case 2:
      if (polyline_vertex(word, &x, &y))
        gr_draw_shaded_line(g_gpu.polyline_prev_x, g_gpu.polyline_prev_y, g_gpu.polyline_prev_c, x, y,
                            g_gpu.polyline_color);
      g_gpu.polyline_prev_x = x;
      g_gpu.polyline_prev_y = y;
      g_gpu.polyline_prev_c = g_gpu.polyline_color;
      g_gpu.polyline_has_prev = 3;
      break;
    default:
      if (g_gpu.polyline_has_prev == 3 && polyline_end(word)) {
        g_gpu.gp0_state = GP0_IDLE;
        break;
      }
      g_gpu.polyline_color = gpu_colour15(word);
      g_gpu.polyline_has_prev = 2;
      break;
  }
}

// A packet of `n` words opens with its command word, from the address last given.
static inline void gp0_open_packet(uint32_t word, int n) {
  g_gpu.gp0_cmd_buf[0] = word;
  g_gpu.gp0_cmd_source_addr = g_gpu.gp0_next_source_addr;
  g_gpu.gp0_words_collected = 1;
  g_gpu.gp0_words_needed = n;
}

static void gp0_command_word(uint32_t word) {
  uint32_t opcode = word >> 24;
  int n = kWordCount[opcode];
  if (n == 0) gpu_gp0_fatal("GPU GP0 unknown command 0x%02X (word 0x%08X)", word);
  if (n < 0) {
    g_gpu.polyline_semi_trans = (word >> 25) & 1;
    g_gpu.polyline_color = g_gpu.polyline_prev_c = gpu_colour15(word);
    g_gpu.polyline_has_prev = 0;
    gr_set_semi_transparency((int)g_gpu.polyline_semi_trans, (int)g_gpu.semi_transparency);
    g_gpu.gp0_state = (word & (1u << 28)) ? GP0_POLYLINE_SHADED : GP0_POLYLINE;
    g_gpu.gp0_draw_count++;
    g_gpu.gp0_opcode_count[opcode]++;
    return;
  }
  gp0_open_packet(word, n);
  if (n == 1) {
    gpu_gp0_execute_command();
  } else {
    g_gpu.gp0_state = GP0_COLLECTING;
  }
}

// Inline in both entries: DMA hands over every word of a display list.
// One GP0 word, the execution phase already the port's.
static inline __attribute__((always_inline)) void gp0_word_in_phase(uint32_t word) {
  g_gpu.gp0_write_count++;
  switch (g_gpu.gp0_state) {
    case GP0_IDLE: gp0_command_word(word); break;
    case GP0_COLLECTING:
      g_gpu.gp0_cmd_buf[g_gpu.gp0_words_collected++] = word;
      if (g_gpu.gp0_words_collected == g_gpu.gp0_words_needed) {
        g_gpu.gp0_state = GP0_IDLE;
        gpu_gp0_execute_command();
      }
      break;
    case GP0_CPU_TO_VRAM: gp0_stream_word(word); break;
    case GP0_POLYLINE: gp0_polyline_word(word); break;
    default: gp0_polyline_shaded_word(word); break;
  }
}

static inline __attribute__((always_inline)) void gp0_word(uint32_t word) {
  const PsxExecPhaseScope phase(kExecPhaseGp0);
  gp0_word_in_phase(word);
}

void gpu_write_gp0(uint32_t word) { gp0_word(word); }

void gpu_set_gp0_source(uint32_t address) { g_gpu.gp0_next_source_addr = address; }

void gpu_write_gp0_from(uint32_t address, uint32_t word) {
  g_gpu.gp0_next_source_addr = address;
  gp0_word(word);
}

// Copies `n` words of a run into the command buffer from `at`: a packet's words are few,
// a call to memcpy costs more than the copy.
static inline void collect_words(uint32_t at, const uint8_t *words, uint32_t n) {
  for (uint32_t k = 0; k < n; ++k) std::memcpy(&g_gpu.gp0_cmd_buf[at + k], words + 4 * k, 4);
}

void gpu_write_gp0_run(uint32_t address, const uint8_t *words, uint32_t n) {
  const PsxExecPhaseScope phase(kExecPhaseGp0);
  for (uint32_t i = 0; i < n;) {
    if (g_gpu.gp0_state == GP0_COLLECTING) {
      // A packet's remaining words go into the command buffer in one copy; nothing looks
      // at the port between them, so the counts and the source address are set as the
      // last of them leaves them.
      const uint32_t take = std::min(n - i, (uint32_t)(g_gpu.gp0_words_needed - g_gpu.gp0_words_collected));
      collect_words(g_gpu.gp0_words_collected, words + 4 * i, take);
      i += take;
      g_gpu.gp0_words_collected += take;
      g_gpu.gp0_write_count += take;
      g_gpu.gp0_next_source_addr = address + 4 * (i - 1);
      if (g_gpu.gp0_words_collected == g_gpu.gp0_words_needed) {
        g_gpu.gp0_state = GP0_IDLE;
        gpu_gp0_execute_command();
      }
      continue;
    }
    uint32_t word;
    std::memcpy(&word, words + 4 * i, 4);
    const int needed = kWordCount[word >> 24];
    if (g_gpu.gp0_state == GP0_IDLE && needed > 1 && (uint32_t)needed <= n - i) {
      // A whole packet in the run (a display list's node usually holds one): its words
      // go in as gp0_command_word and the collecting above would take them, the port
      // left as the last of them leaves it.
      g_gpu.gp0_next_source_addr = address + 4 * i;
      gp0_open_packet(word, needed);
      collect_words(1, words + 4 * i + 4, needed - 1);
      i += needed;
      g_gpu.gp0_words_collected = needed;
      g_gpu.gp0_write_count += needed;
      g_gpu.gp0_next_source_addr = address + 4 * (i - 1);
      gpu_gp0_execute_command();
      continue;
    }
    g_gpu.gp0_next_source_addr = address + 4 * i;
    if (g_gpu.gp0_state == GP0_IDLE && needed > 1) {
      // A packet's command word, as gp0_command_word takes it; its other words are copied
      // above.
      g_gpu.gp0_write_count++;
      gp0_open_packet(word, needed);
      g_gpu.gp0_state = GP0_COLLECTING;
    } else {
      gp0_word_in_phase(word);
    }
    ++i;
  }
}


// ---- GP1 port ----

// The display-start list keeps up to 4 distinct x origins, dropping the oldest.
int gpu_ws_display_starts(int32_t out[4]) {
  for (int i = 0; i < g_gpu.ws_fb_n; i++) out[i] = g_gpu.ws_fb_base[i];
  return g_gpu.ws_fb_n;
}

void gpu_split_ages(int *left, int *right) {
  if (left) *left = g_gpu.split_recent_left_age;
  if (right) *right = g_gpu.split_recent_right_age;
}

static void note_display_start(int32_t x) {
  for (int i = 0; i < g_gpu.ws_fb_n; i++)
    if (g_gpu.ws_fb_base[i] == x) return;
  if (g_gpu.ws_fb_n == 4) {
    std::memmove(g_gpu.ws_fb_base, g_gpu.ws_fb_base + 1, 3 * sizeof g_gpu.ws_fb_base[0]);
    g_gpu.ws_fb_n = 3;
  }
  g_gpu.ws_fb_base[g_gpu.ws_fb_n++] = x;
}

static void gp1_display_enable(uint32_t word) {
  uint32_t off = word & 1;
  if (off && !g_gpu.display_disabled && g_gpu.ws.clear_reveal && g_gpu.ws.mode == 2)
    for (int i = 0; i < g_gpu.ws_fb_n; i++) gr_wide_clear_margins(g_gpu.ws_fb_base[i], 0, 512, 0, 3);
  g_gpu.display_disabled = off;
}

static void gp1_display_mode(uint32_t word) {
  g_gpu.hres1 = word & 3;
  g_gpu.vres = (word >> 2) & 1;
  g_gpu.video_mode = (word >> 3) & 1;
  psx_video_timing_set_pal((int)g_gpu.video_mode);
  uint32_t depth = (word >> 4) & 1;
  if (depth != g_gpu.display_depth) gpu_depth24_upload_span_reset();
  g_gpu.display_depth = depth;
  g_gpu.vertical_interlace = (word >> 5) & 1;
  if (!g_gpu.vertical_interlace) g_gpu.interlace_field = 0;
  g_gpu.hres2 = (word >> 6) & 1;
  g_gpu.reverse_flag = (word >> 7) & 1;
}

static void gp1_get_info(uint32_t word) {
  switch (word & 0xF) {
    case 2: g_gpu.gpuread_latch = g_gpu.texture_window_value; break;
    case 3: g_gpu.gpuread_latch = (uint32_t)g_gpu.draw_area_top << 10 | (uint32_t)g_gpu.draw_area_left; break;
    case 4: g_gpu.gpuread_latch = (uint32_t)g_gpu.draw_area_bottom << 10 | (uint32_t)g_gpu.draw_area_right; break;
    case 5:
      g_gpu.gpuread_latch =
          (((uint32_t)g_gpu.draw_offset_y << 11) & 0x3FF800) | ((uint32_t)g_gpu.draw_offset_x & 0x7FF);
      break;
    case 7: g_gpu.gpuread_latch = 2; break;
    case 8: g_gpu.gpuread_latch = 0; break;
    default: break;
  }
}

void gpu_write_gp1(uint32_t word) {
  uint32_t command = (word >> 24) & 0x3F;
  switch (command) {
    case 0x00: gpu_reset_state(0); break;
    case 0x01:
      if (g_gpu.gp0_state == GP0_CPU_TO_VRAM) gr_vram_upload_set_open(0);
      g_gpu.gp0_state = GP0_IDLE;
      g_gpu.gp0_words_collected = g_gpu.gp0_words_needed = 0;
      g_gpu.vram_write_remaining = 0;
      break;
    case 0x02: g_gpu.irq1_flag = 0; break;
    case 0x03: gp1_display_enable(word); break;
    case 0x04: g_gpu.dma_direction = word & 3; break;
    case 0x05:
      g_gpu.display_area_x = word & 0x3FF;
      g_gpu.display_area_y = (word >> 10) & 0x1FF;
      note_display_start((int32_t)g_gpu.display_area_x);
      gpu_timeline_note(2, g_gpu.display_area_x, g_gpu.display_area_y);
      break;
    case 0x06:
      g_gpu.h_display_x1 = word & 0xFFF;
      g_gpu.h_display_x2 = (word >> 12) & 0xFFF;
      break;
    case 0x07:
      gpu_depth24_note_display_height(word & 0x3FF, (word >> 10) & 0x3FF);
      g_gpu.v_display_y1 = word & 0x3FF;
      g_gpu.v_display_y2 = (word >> 10) & 0x3FF;
      break;
    case 0x08: gp1_display_mode(word); break;
    case 0x09:
      // The permission for GP0(E1h)'s texture-disable bit to take effect. The bit is kept
      // and reported as written, and no primitive is drawn untextured by it, so the
      // permission changes nothing here; the console takes the command, and so do we.
      break;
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
  if (!s_pollhack_vblank) return;
  g_gpu.lcf ^= 1;
  s_pollhack_raises++;
  interrupts_irq_raise(PSX_IRQ_VBLANK, 0);
  event_ring_record_aux(10, 16, 0xFFFFFFFFu);
}

uint64_t gpu_get_pollhack_vblank_count() { return s_pollhack_raises; }

uint32_t gpu_read_gpustat() {
  if (++g_gpu.gpustat_poll_count >= 1000) {
    g_gpu.gpustat_poll_count = 0;
    gpustat_poll_hack();
  }
  uint32_t s = (g_gpu.texpage_x & 0xF) | (g_gpu.texpage_y & 1) << 4 | (g_gpu.semi_transparency & 3) << 5 |
               (g_gpu.texpage_colors & 3) << 7;
  s |= (g_gpu.dither_enabled & 1) << 9 | (g_gpu.draw_to_display & 1) << 10 | (g_gpu.set_mask_bit & 1) << 11;
  s |= (g_gpu.check_mask_bit & 1) << 12 | (g_gpu.interlace_field & 1) << 13 | (g_gpu.reverse_flag & 1) << 14;
  s |= (g_gpu.texture_disable & 1) << 15 | (g_gpu.hres2 & 1) << 16 | (g_gpu.hres1 & 3) << 17 | (g_gpu.vres & 1) << 19;
  s |= (g_gpu.video_mode & 1) << 20 | (g_gpu.display_depth & 1) << 21 | (g_gpu.vertical_interlace & 1) << 22;
  s |= (g_gpu.display_disabled & 1) << 23 | (g_gpu.irq1_flag & 1) << 24;
  s |= (uint32_t)(g_gpu.dma_direction >= 1 && g_gpu.dma_direction <= 3) << 25 | 1u << 26;
  s |= (uint32_t)(g_gpu.vram_read_active != 0) << 27 | 1u << 28 | (g_gpu.dma_direction & 3) << 29 |
       (g_gpu.lcf & 1) << 31;
  return s;
}

// Reads the next pixel of a VRAM-to-CPU transfer; 1 when it was the last one.
static int gpuread_pixel(uint32_t *pixel) {
  *pixel =
      gr_vram_read((g_gpu.vram_read_x + g_gpu.vram_read_col) & 1023, (g_gpu.vram_read_y + g_gpu.vram_read_row) & 511);
  if (++g_gpu.vram_read_col == g_gpu.vram_read_w) {
    g_gpu.vram_read_col = 0;
    if (++g_gpu.vram_read_row == g_gpu.vram_read_h) {
      g_gpu.vram_read_active = 0;
      return 1;
    }
  }
  return 0;
}

uint32_t gpu_read_gpuread() {
  if (!g_gpu.vram_read_active) return g_gpu.gpuread_latch;
  uint32_t lo = 0, hi = 0;
  int finished = gpuread_pixel(&lo);
  if (!finished) finished = gpuread_pixel(&hi);
  uint32_t result = lo | hi << 16;
  gpu_c0_capture_word(result, finished);
  g_gpu.gpuread_latch = result;
  return result;
}

// ---- VRAM access ----

// A renderer that draws on its own brings the CPU copy up to date only when someone reads
// it; the software rasteriser's worker finishes what it was handed.
uint16_t *gpu_get_vram() {
  gr_sync();
  return vram;
}

const uint16_t *gpu_vram_for_read() {
  gr_sync();
  gpu_hook(g_gpu_hooks.gl.sync_cpu_copy);
  return vram;
}
uint32_t gpu_get_vram_bytes() { return sizeof vram; }

uint16_t gpu_vram_peek(uint32_t x, uint32_t y) { return x < 1024 && y < 512 ? gr_vram_read((int)x, (int)y) : 0; }

void gpu_get_draw_area(GpuDrawArea *out) {
  *out = {g_gpu.draw_area_left,   g_gpu.draw_area_top, g_gpu.draw_area_right,
          g_gpu.draw_area_bottom, g_gpu.draw_offset_x, g_gpu.draw_offset_y};
}

uint64_t gpu_get_gp0_count() { return g_gpu.gp0_write_count; }
uint32_t gpu_gp0_packet_address() { return gp0_word_addr(0); }
const uint32_t *gpu_gp0_packet_words(int *count) {
  *count = g_gpu.gp0_words_needed;
  return g_gpu.gp0_cmd_buf;
}

// ---- Precision settings ----

void gpu_rederive_precise_tracking() {
  gpu_hook(g_gpu_hooks.pgxp.set_enabled, g_gpu.s_texture_correction_enabled || gte_geometry_correction_enabled() ||
                                             g_gpu.ws.precise_nclip || g_gpu.s_native_wide_projection_correction);
}

void gpu_texture_correction_set(int on) {
  g_gpu.s_texture_correction_enabled = on != 0;
  gpu_rederive_precise_tracking();
}

int gpu_texture_correction_enabled() { return g_gpu.s_texture_correction_enabled; }

void psx_mod_set_native_wide_projection_correction(int on) {
  g_gpu.s_native_wide_projection_correction = on != 0;
  g_gpu.s_native_wide_projection_vertices = 0;
  gpu_hook(g_gpu_hooks.pgxp.set_projection_tracking, g_gpu.s_native_wide_projection_correction);
  gpu_rederive_precise_tracking();
}

int gpu_ws_native_wide_projection_correction(uint64_t *vertices) {
  if (vertices) *vertices = g_gpu.s_native_wide_projection_vertices;
  return g_gpu.s_native_wide_projection_correction;
}

// Near-plane clipping of native-wide projection needs nothing from the GPU model.
void psx_mod_set_native_wide_near_clip() {}

uint64_t gpu_texture_correction_hits() {
  gr_sync();
  return sw_perspective_triangle_count();
}

void gpu_texture_correction_stats(uint64_t *calls, uint64_t *set, uint64_t *off, uint64_t *no_address,
                                  uint64_t *missing) {
  uint64_t *out[5] = {calls, set, off, no_address, missing};
  for (int i = 0; i < 5; i++)
    if (out[i]) *out[i] = g_gpu.s_texcorr[i];
}
