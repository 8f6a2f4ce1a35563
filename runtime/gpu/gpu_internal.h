// State and helpers shared by the GPU model's own files (ports, display, GP0 decoding,
// environment and transfers, triangle preparation, the software rasteriser's wide surfaces)
// and their tests: the state record, the installed hook records, the internal operations.
// No other module includes it.
#pragma once
#include <cstdint>
#include <utility>

#include "runtime/gpu/gpu.h"
#include "runtime/gpu/gpu_hooks.h"

// ---- Installed hook records (gpu_hooks.cpp) ----

struct GpuHooks {
  GpuWidescreenHooks ws;
  GpuPgxpHooks pgxp;
  GpuContentHooks content;
  GpuModHooks mods;
  GpuGlHooks gl;
};
extern GpuHooks g_gpu_hooks;

// Calls an installed hook slot; an empty slot answers 0 (nothing for a void slot): the
// feature is absent.
template <typename R, typename... P, typename... A>
inline R gpu_hook(R (*slot)(P...), A &&...args) {
  if (!slot) return R();
  return slot(std::forward<A>(args)...);
}

// ---- The GPU's state ----

// VRAM: 1024 x 512 pixels of 16 bits, row-major; handed to the backend at every reset.
extern uint16_t vram[1024 * 512];
// Byte i of a VRAM row taken as a string of 2048 bytes (each pixel little-endian): how
// 24-bit pictures are laid out.
static inline uint8_t vram_row_byte(const uint16_t *row, uint32_t i) { return (uint8_t)(row[i >> 1] >> ((i & 1) * 8)); }

enum { GP0_IDLE = 0, GP0_COLLECTING = 1, GP0_CPU_TO_VRAM = 2, GP0_POLYLINE = 3, GP0_POLYLINE_SHADED = 4 };

// Split-screen sightings of one frame: the halves of the display the drawing area covered
// and the display size seen while drawing.
struct GpuSplitTrace {
  uint8_t left_seen;
  uint8_t right_seen;
  uint16_t display_w;
  uint16_t display_h;
};

// The state the GPU's files share, in one record. The register file and the ports come
// first, in the order GPUSTAT and the diagnostics dump list them; reset values are set by
// gpu_reset_state, initial values here.
struct GpuState {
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

  // GP0 port: the packet being collected (source address 0xFFFFFFFF when unknown).
  uint32_t gp0_state;
  uint32_t gp0_cmd_buf[16];
  int32_t gp0_words_collected, gp0_words_needed;
  uint32_t gp0_next_source_addr = 0xFFFFFFFF, gp0_cmd_source_addr = 0xFFFFFFFF;
  // Polyline: colour, previous vertex (drawing offset included) and sub-state.
  uint16_t polyline_color;
  int32_t polyline_prev_x, polyline_prev_y;
  uint16_t polyline_prev_c;
  uint32_t polyline_semi_trans;
  int32_t polyline_has_prev;
  // CPU-to-VRAM and VRAM-to-CPU transfers: rectangle and position.
  uint16_t vram_write_x, vram_write_y, vram_write_w, vram_write_h, vram_write_col, vram_write_row;
  uint32_t vram_write_remaining;
  uint32_t vram_read_active;
  uint16_t vram_read_x, vram_read_y, vram_read_w, vram_read_h, vram_read_col, vram_read_row;

  uint32_t gpustat_poll_count;     // GPUSTAT reads since the last VBlank
  uint32_t s_power_on_video_mode;  // 0 NTSC, 1 PAL, from the disc's region
  uint64_t gp0_write_count;        // every GP0 word

  // Display-start list: up to 4 distinct VRAM x origins of displayed pictures, oldest
  // first, maintained by GP1(05h); not reset by a GPU reset.
  int32_t ws_fb_base[4];
  int ws_fb_n;

  // Settings read by the decoder and triangle preparation.
  GpuWidescreenSettings ws;
  int s_texture_correction_enabled;
  int s_native_wide_projection_correction;
  uint64_t s_native_wide_projection_vertices;
  uint64_t s_texcorr[5];  // calls, weights set, correction off, address unknown, data missing

  // Drawing-offset statistics: the vertical offsets set by GP0(E5h) in the current frame
  // and in the last frame that set any; rolled over by the VBlank tick.
  int32_t g_doff_min_this = 0x7FFFFFFF, g_doff_max_this = -0x7FFFFFFF, g_doff_cnt_this;
  int32_t g_doff_min_last, g_doff_max_last, g_doff_cnt_last;
  // Split-screen sightings: this frame's, and how many frames ago each half was last seen
  // (255 = never) for the remembered display size; aged by the VBlank tick.
  GpuSplitTrace split_trace_this;
  uint16_t split_recent_display_w, split_recent_display_h;
  uint8_t split_recent_left_age = 255, split_recent_right_age = 255;

  // GP0 command statistics.
  uint32_t gp0_opcode_count[256];
  uint64_t gp0_nop_count, gp0_fill_count, gp0_draw_count, gp0_env_count, gp0_copy_count;
};
extern GpuState g_gpu;

// ---- Helpers ----

// The 15-bit form of a 24-bit command colour (mask bit 0).
inline uint16_t gpu_colour15(uint32_t c) {
  return (uint16_t)(((c >> 3) & 0x1F) | ((c >> 6) & 0x3E0) | ((c >> 9) & 0x7C00));
}
inline int32_t gpu_sext11(uint32_t v) { return (int32_t)(v << 21) >> 21; }
// The 9-bit texture page attribute of the current drawing state.
inline int gpu_texpage9() {
  return (int)(g_gpu.texpage_x | g_gpu.texpage_y << 4 | g_gpu.semi_transparency << 5 | g_gpu.texpage_colors << 7);
}
// Texture-coordinate word: u, v, the CLUT field of a first texture word and the 9-bit page
// attribute of a second one.
inline int gpu_tex_u(uint32_t t) { return (int)(t & 0xFF); }
inline int gpu_tex_v(uint32_t t) { return (int)((t >> 8) & 0xFF); }
inline int gpu_tex_clut_x(uint32_t t) { return (int)((t >> 12) & 0x3F0); }
inline int gpu_tex_clut_y(uint32_t t) { return (int)((t >> 22) & 0x1FF); }
inline int gpu_tex_page9(uint32_t t) { return (int)((t >> 16) & 0x1FF); }
// Guest address of packet word i, or 0xFFFFFFFF while the packet's address is unknown.
inline uint32_t gp0_word_addr(int i) {
  return g_gpu.gp0_cmd_source_addr == 0xFFFFFFFFu ? 0xFFFFFFFFu : g_gpu.gp0_cmd_source_addr + 4u * (uint32_t)i;
}

// Stops the program with a GP0 message formatted with the opcode and the command word.
[[noreturn]] void gpu_gp0_fatal(const char *fmt, uint32_t word);
// Stores a polygon's texture-page attribute (bits 16-24 of its second texture word).
void gpu_apply_texpage_attribute(uint32_t texword);

// Switches precise vertex tracking on while any feature that reads precise vertices is on.
void gpu_rederive_precise_tracking();

// Native-wide rendering is in effect for the current frame.
int gpu_native_wide_in_effect();
// The current packet's x coordinates are 16 bits wide (a host background or world
// primitive while a host background area is configured).
int gpu_vertex_wide_x();
// Decodes a vertex word (11-bit y, 11-bit x or 16-bit x under the wide-x rule).
inline void parse_vertex(uint32_t word, int32_t *x, int32_t *y) {
  *y = gpu_sext11(word >> 16);
  *x = g_gpu.ws.bg2d_host && gpu_vertex_wide_x() ? (int32_t)(int16_t)word : gpu_sext11(word);
}
// Packet gate and decoder.
void gpu_gp0_execute_command();

// The end of a CPU-to-VRAM transfer: the rectangle handed to the renderer and hooks.
void gpu_gp0_commit_cpu_to_vram();
// Transfer histories: a transfer's start opens a record, the port counts and records the
// data words of the open records.
void gpu_a0_history_open();
void gpu_c0_history_open();
void gpu_a0_capture_word(uint32_t word);
void gpu_c0_capture_word(uint32_t word, int finished);
void gpu_histories_reset_capture();

// Triangle preparation.
int gpu_triangle_rejected(const int32_t *xs, const int32_t *ys, int a, int b);
int gpu_triangle_draw_area_out_bbox(const int32_t *xs, const int32_t *ys, int n);
int gpu_triangle_draw_area_wide_x_margin();
// The drawing area's horizontal bounds widened by the native-wide clip window (which
// opens only in native-wide mode, 2: the widening is not asked otherwise).
void gpu_draw_area_widen(int32_t *left, int32_t *right);
inline void gpu_draw_area_wide_clip(int32_t *left, int32_t *right) {
  *left = g_gpu.draw_area_left;
  *right = g_gpu.draw_area_right;
  if (g_gpu.ws.mode == 2) gpu_draw_area_widen(left, right);
}
void gpu_triangle_prepare_precise(int w0, int w1, int w2, const int32_t *xs, const int32_t *ys);
void gpu_triangle_prepare_texture(int w0, int w1, int w2);
int gpu_triangle_native_wide_projective_draw();
// A precise position (16.16 px, py; depth z) of a vertex word decoded as (x, y) confirms
// that vertex: it may stand for a coordinate the guest clamped to the screen edge.
int gpu_precise_vertex_confirms(int32_t x, int32_t y, int32_t px, int32_t py, uint32_t z);
// The precise x may replace a clamped edge coordinate x (-1024 or 1023).
int gpu_precise_clamp_substitutes(int32_t x, int32_t y, int32_t px, int32_t py, uint32_t z);

// 24-bit display state as the snapshot carries it: the uploaded span, the present-hold
// word (0x200 | skip << 8 | hold; without 0x200 the older form holding only the count)
// and the last display height.
struct GpuDepth24Fields {
  uint32_t upload_x1;
  uint32_t present_word;
  uint32_t prev_disp_h;
};
void gpu_depth24_fields(GpuDepth24Fields *out);
// Null when the display path can run with the fields, else what it could not run with.
const char *gpu_depth24_fields_problem(const GpuDepth24Fields &f);
void gpu_depth24_set_fields(const GpuDepth24Fields &f);

// 24-bit display state transitions.
void gpu_depth24_reset();
void gpu_depth24_note_display_height(uint32_t y1, uint32_t y2);
void gpu_depth24_note_upload(uint32_t x, uint32_t w);
void gpu_depth24_vblank();

// Split-screen sightings back to "never seen".
void gpu_split_sightings_reset();

// Perspective-corrected triangles counted by the software rasteriser.
uint64_t sw_perspective_triangle_count();
