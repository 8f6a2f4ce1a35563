// GPU model: GP0/GP1 ports, GPUSTAT, GPUREAD, VRAM, display state and the VBlank tick.
#pragma once
#include <cstddef>
#include <cstdint>

#include "runtime/core/video_timing.h"  // the standard the GPU selects

// ---- Start-up, reset and ports ----

// Reset with VRAM cleared, then the power-on video standard. Called once after the
// renderer backend is chosen.
void gpu_init();
// The video standard of the disc's region (0 NTSC, 1 PAL); applies its frame timing.
void gpu_set_power_on_video_mode(int pal);
// GPU reset; `clear_vram` is 1 at start-up and 0 for GP1(00h).
void gpu_reset_state(int clear_vram);
// Registers the GPU in the core's device table (ports 0x1F801810 and 0x1F801814, whole
// words only; reset is gpu_init, so the renderer backend is chosen before a reset).
void gpu_device_register();

void gpu_write_gp0(uint32_t word);
void gpu_write_gp1(uint32_t word);
uint32_t gpu_read_gpuread();
uint32_t gpu_read_gpustat();
// Announces the guest address of the next GP0 word (0xFFFFFFFF when unknown).
void gpu_set_gp0_source(uint32_t address);
// A GP0 word with the guest address it came from: the two calls above in one (DMA).
void gpu_write_gp0_from(uint32_t address, uint32_t word);
// `n` GP0 words side by side in guest RAM from guest address `address`, whose bytes start
// at `words`: each read as it goes in, as gpu_write_gp0_from would take them one by one.
void gpu_write_gp0_run(uint32_t address, const uint8_t *words, uint32_t n);

// Words of the GP0 packet started by `opcode`, the command word included: -1 for
// polylines (terminated by a marker word), 0 for unknown opcodes.
int gpu_gp0_command_word_count(uint32_t opcode);
// 1 when the four vertices are the four distinct corners of their bounding box.
int gpu_gp0_ws_axis_aligned_quad(const int32_t *xs, const int32_t *ys);
// Decodes and executes the packet held in the GP0 buffer (the widescreen layer may run a
// packet twice through it).
void gpu_gp0_dispatch_command(uint32_t opcode);
// Guest address of the packet being executed, 0xFFFFFFFF while it is unknown.
uint32_t gpu_gp0_packet_address();
// The words of the packet being executed (command word first) and their count.
const uint32_t *gpu_gp0_packet_words(int *count);

// ---- Snapshots ----

// The register state as a 288-byte little-endian image (VRAM travels apart), its check
// (1: a state the GPU can run with) and its reader (0: refused, nothing changed; on
// success the renderer and the widescreen layer follow the restored registers).
uint32_t gpu_snapshot_bytes();
void gpu_snapshot_write(uint8_t *buffer);
int gpu_snapshot_validate(const uint8_t *data, uint32_t size);
int gpu_snapshot_read(const uint8_t *data, uint32_t size);
// The registers as one line of " name value" pairs (hexadecimal), cut to `size`.
void gpu_cosim_dump(char *text, size_t size);
// One private checkpoint around a render pass: save (0 when it cannot be taken), restore
// (consumes it; nothing without one), and the hash that tells whether a pass left the
// GPU as it found it (0 when the image cannot be made).
int gpu_pass_checkpoint_save();
void gpu_pass_checkpoint_restore();
uint64_t gpu_pass_state_hash();

// ---- VRAM and drawing state ----

// VRAM: 1024 x 512 pixels of 16 bits, row-major.
uint16_t *gpu_get_vram();
// VRAM for a reader: what the renderer drew brought into the CPU copy first.
const uint16_t *gpu_vram_for_read();
uint32_t gpu_get_vram_bytes();
// The pixel at (x, y) as the renderer holds it; 0 outside VRAM.
uint16_t gpu_vram_peek(uint32_t x, uint32_t y);

struct GpuDrawArea {
  int32_t draw_area_left, draw_area_top, draw_area_right, draw_area_bottom;
  int32_t draw_offset_x, draw_offset_y;
};
void gpu_get_draw_area(GpuDrawArea *out);

// ---- Precision settings ----

void gpu_texture_correction_set(int on);
int gpu_texture_correction_enabled();
void psx_mod_set_native_wide_projection_correction(int on);
int gpu_ws_native_wide_projection_correction(uint64_t *vertices);
void psx_mod_set_native_wide_near_clip();
uint64_t gpu_texture_correction_hits();
// Perspective weights: calls, weights set, correction off, packet address unknown, precise
// data missing (each pointer may be null).
void gpu_texture_correction_stats(uint64_t *calls, uint64_t *set, uint64_t *off, uint64_t *no_address,
                                  uint64_t *missing);

// ---- Display, VBlank and video timing ----

struct GpuDisplayInfo {
  uint32_t vram_x;
  uint32_t vram_y;
  uint32_t width;          // 4-640
  uint32_t height;         // picture lines shown
  uint32_t frame_lines;    // 24-bit mode: lines of the whole frame
  uint32_t frame_row;      // 24-bit mode: frame line where the picture starts
  uint32_t vram_row_skip;  // 24-bit mode: picture lines cut off above the visible top
  int32_t center_offset;   // picture centre against the standard visible area, in lines
  uint32_t is_24bit;
  uint32_t disabled;
};
void gpu_get_display_info(GpuDisplayInfo *out);
// The widescreen layer's view of the display: the remembered display starts (up to 4
// VRAM x origins; returns how many) and the ages in frames of the two split-screen halves
// (255: never seen).
int gpu_ws_display_starts(int32_t out[4]);
void gpu_split_ages(int *left, int *right);
void gpu_get_crtc_debug(uint32_t *x1, uint32_t *x2, uint32_t *y1, uint32_t *y2, uint32_t *hres1, uint32_t *hres2);

// Once per frame, from the interrupt scheduler's VBlank event: rolls the frame over,
// raises the VBlank interrupt, then calls the frontend's callback.
void gpu_vblank_tick();
void gpu_set_vblank_callback(void (*fn)());
void gpu_vblank_arm_deferred_present();
int gpu_vblank_present_pending();
void gpu_vblank_clear_deferred_present();
void gpu_vblank_release_present_flush_guard();
void gpu_vblank_flush_present();

// ---- 24-bit display state ----

int gpu_display_is_depth24();
// The 24-bit picture of `info` as opaque ARGB rows of `row_pixels` pixels, `frame_lines`
// rows, with the columns past the uploaded span (at least `margin`) blanked; returns the
// picture rows written.
int gpu_depth24_stage_scanout(const GpuDisplayInfo *info, uint32_t *out, int row_pixels, int margin);
// One 24-bit display line (pixels, then opaque black up to `row_pixels`).
void gpu_depth24_present_row(const GpuDisplayInfo *info, uint32_t row, uint32_t *out, int row_pixels);
// 24-bit pixels from display column x that lie inside the uploaded span, at most `limit`.
int gpu_depth24_rgb_limit(uint32_t x, int limit);
void gpu_depth24_upload_span_reset();
int gpu_depth24_present_hold_tick();
void gpu_depth24_on_savestate_loaded();

// ---- Display pixels and the screen's colour response ----

// The screen kind (ScreenKind of color_lut.h; 4 and up mean raw) whose colour response
// 15-bit display pixels are read through; the "PSX_SCREEN" switch, when it names a kind,
// beats it.
void gpu_set_screen_kind(uint32_t kind);
// The kind in force: the switch's when it names one, else the one set.
uint32_t gpu_screen_kind();
// One pixel at display coordinates (x, y) of `info`, read from the given 1024 x 512 VRAM
// image: 24-bit pictures as their bytes (black past the end of a VRAM row), 15-bit
// pixels through the screen's colour response.
void gpu_display_pixel_rgb_in(const uint16_t *vram_image, const GpuDisplayInfo *info, uint32_t x, uint32_t y,
                              uint8_t *r, uint8_t *g, uint8_t *b);
// The same on the GPU's own VRAM; the second as 0xFFRRGGBB.
void gpu_display_pixel_rgb(const GpuDisplayInfo *info, uint32_t x, uint32_t y, uint8_t *r, uint8_t *g, uint8_t *b);
uint32_t gpu_display_pixel_argb(const GpuDisplayInfo *info, uint32_t x, uint32_t y);
// A 15-bit picture as the rasteriser converts it (0xFFRRGGBB, each 5-bit channel c as
// c << 3 | c >> 2) passed through the screen's colour response in place, as single pixels
// are read; nothing for a raw screen.
void gpu_display_screen_colours(uint32_t *argb, size_t count);

// ---- Diagnostics ----

uint32_t gpu_get_opcode_count(uint32_t opcode);
// The vertical drawing offsets of the last frame that set any (GP0(E5h)): smallest,
// largest and how many were set; zeros before the first such frame.
void gpu_get_draw_offset_stats(int32_t *min_y, int32_t *max_y, int32_t *count);
// VBlanks raised because the guest polled GPUSTAT (PSX_POLLHACK_VBLANK).
uint64_t gpu_get_pollhack_vblank_count();
uint64_t gpu_get_gp0_count();
void gpu_get_gp0_stats(uint64_t *nop, uint64_t *fill, uint64_t *draw, uint64_t *env, uint64_t *copy);
// CPU-to-VRAM transfer history (the first 128 transfers).
uint32_t gpu_get_a0_count();
int gpu_get_a0_history(uint32_t i, uint16_t *x, uint16_t *y, uint16_t *w, uint16_t *h, uint32_t *word0,
                       uint32_t *word1, uint32_t *words);
int gpu_get_a0_extra(uint32_t i, uint32_t *func, uint32_t *sp, uint32_t *ra, uint32_t *s1, uint32_t words40[10]);
int gpu_get_a0_src(uint32_t i, uint32_t *s2, uint32_t *a0, uint32_t *a1, uint32_t *frame);
// VRAM-to-CPU transfer history (ring of the last 256, oldest first).
uint64_t gpu_get_c0_total();
uint32_t gpu_get_c0_count();
int gpu_get_c0_history(uint32_t i, uint16_t *x, uint16_t *y, uint16_t *w, uint16_t *h, uint32_t *func, uint32_t *sp,
                       uint32_t *s1, uint32_t *word0, uint32_t *word1, uint32_t *words);
uint32_t gpu_get_c0_frame(uint32_t i);
// Capture of gouraud quadrilaterals: arm (and empty), then take the records (disarms).
struct GpuShadedQuad {
  int32_t x[4];
  int32_t y[4];
  uint32_t color[4];
};
void gpu_arm_shaded_quad_capture();
uint32_t gpu_get_shaded_quad_capture(const GpuShadedQuad **records);
