// The render-thread table GL_RT_BACKEND and the executor. In render-thread mode every
// drawing and state operation of the GPU model is recorded as a command; operations that
// need an answer from GL at once (reads, display captures, scale changes) take the context
// from the render thread and run directly. On the render thread, gl_rth_exec replays each
// command through the same GL_BACKEND operation the direct path calls. Owns the command
// payload layouts, the emulation thread's mirrors of the state queries and the VRAM upload
// window flag.
#include <algorithm>
#include <bit>
#include <iterator>
#include <cstring>
#include <type_traits>

#include "runtime/gpu/gpu.h"
#include "runtime/render_gl/gl_internal.h"
#include "runtime/render_gl/gl_renderer.h"
#include "runtime/render_gl/gl_rth.h"

// What the executor and a caller holding the context draw through: frame generation
// records it while on.
static const GrBackend &be() { return *gl_fg_table(); }

// Emulation thread only: what the render thread will hold once it has run everything
// recorded, so per-primitive queries need no hand-over.
static int s_rthm_scale = 1;
// Left, top, right and bottom as inclusive corners, so the starting value spans 1024 by 512
// pixels.
static int s_rthm_area[4] = {0, 0, 1023, 511};
// Unlike the mirrors around it, this flag is kept in direct mode too, and gl_rth_mirrors_refresh
// leaves it alone.
static int s_rth_a0_open = 0;
// The wide surfaces as the render thread will have them: width and margin, the display
// base of each slot (-1 free) and whether draws go to one (projected triangles need it).
static int s_rthm_wide_w = 0, s_rthm_wide_off = 0;
// The free mark has to be written out: an entry left to default to 0 would read as a slot holding
// display base 0.
static int s_rthm_base[GL_WIDE_SLOTS] = {-1, -1, -1, -1};
// Also false when the last recorded target got no slot in the mirror.
static bool s_rthm_cur = false;
// The wide state last sent with command 33: the primitives' widescreen class (flags,
// stretch, tolerance) and the two widescreen queries the GL side reads on the render
// thread (-1: not sent since the mirrors were refreshed).
static int s_rthe_class[3] = {0, 0, 0};
// Kept at -1 as a marker even while rec_wide_state sends 0 in its place.
static int s_rthe_vp_w = -1, s_rthe_bg_full = -1;

// Direct calls made while the context is held change the live state without touching the mirrors,
// so they are all overwritten here. Call it only while the render thread is not running commands,
// since it reads that thread's state without a lock.
void gl_rth_mirrors_refresh() {
  s_rthm_scale = g_gl.out_scale;
  s_rthm_area[0] = g_gld.area_x1, s_rthm_area[1] = g_gld.area_y1;
  s_rthm_area[2] = g_gld.area_x2, s_rthm_area[3] = g_gld.area_y2;
  s_rthm_wide_w = g_wide_w, s_rthm_wide_off = gl_wide_margin();
  s_rthm_cur = gl_wide_current() != 0;
  // A slot without a framebuffer counts as free, whatever base it still reports.
  for (int i = 0; i < GL_WIDE_SLOTS; i++) s_rthm_base[i] = gl_wide_slot_fbo(i) ? gl_wide_slot_base(i) : -1;
  s_rthe_class[0] = g_gld.prim_class, s_rthe_class[1] = g_gld.bd_pct, s_rthe_class[2] = g_gld.bd_thresh;
  // Forgetting what was sent makes the next gl_rth_wide_state_note see a difference and send
  // command 33 again.
  s_rthe_vp_w = s_rthe_bg_full = -1;
}

int gl_rth_upload_open() { return s_rth_a0_open; }
int gl_rth_recorded_scale() { return s_rthm_scale; }

// ---- Recording ----

template <class T>
static uint32_t word(T v) {
  // Floats keep their bit pattern and integers wrap, so the executor gets back what was passed:
  // 1.0f travels as 0x3F800000, and -5 as 0xFFFFFFFB, which the cast back to int turns into -5
  // again. A double is narrowed to float first because bit_cast needs equal sizes.
  if constexpr (std::is_floating_point_v<T>)
    return std::bit_cast<uint32_t>((float)v);
  else
    return (uint32_t)v;
}

// One command of 32-bit words; a command the ring refuses is dropped.
template <class... A>
static void rec(uint16_t opcode, A... args) {
  // An array cannot have zero elements, so a command without arguments still passes one dummy
  // word.
  const uint32_t w[] = {word(args)...};
  // A null pointer means the ring refused the command. The payload must be filled in before the
  // commit.
  if (void *p = rt_cmd_begin(opcode, 0, sizeof w)) {
    std::memcpy(p, w, sizeof w);
    rt_cmd_commit();
  }
}

// Compares with the recorded scale, not the live one, so asking for the same level again before
// the render thread has caught up records nothing more.
int gl_rth_record_dynres_step(int level) {
  if (!rth_record_mode()) return 0;
  if (level == s_rthm_scale) return 1;
  // The display is read here, at the step's place in the stream, because by the time the render
  // thread runs the command the emulation thread may have moved on to another one.
  GpuDisplayInfo info;
  gpu_get_display_info(&info);
  const int32_t w[6] = {level,
                        info.disabled ? 1 : 0,
                        (int32_t)info.vram_x,
                        (int32_t)info.vram_y,
                        (int32_t)info.width,
                        (int32_t)info.height};
  void *p = rt_cmd_begin(RTH_OP_DYNRES_STEP, 0, sizeof w);
  if (!p) {
    // The caller steps directly after a 0, so the context must be its own before this returns. The
    // mirror stays as it was and is refreshed when the context goes back.
    gl_rth_acquire("dyn_step");
    return 0;
  }
  std::memcpy(p, w, sizeof w);
  rt_cmd_commit();
  // Set once the command is in the ring; from here on mirror_take_base checks surface sizes
  // against the new level.
  s_rthm_scale = level;
  return 1;
}

// A slot that is recorded in render-thread mode and runs directly otherwise.
#define RECORDED(opcode, direct, ...) \
  do {                                \
    if (rth_record_mode())            \
      rec(opcode, __VA_ARGS__);       \
    else                              \
      direct;                         \
  } while (0)

// Taking the context comes first, since the init at the end runs GL work on this thread. A
// transfer left open before the reset is forgotten.
static void rtb_init(uint16_t *vram) {
  gl_rth_acquire("init");
  gl_rth_set_public_vram(vram);
  s_rth_a0_open = 0;
  be().init(vram);
}

// The mirror is not written here: it picks up the new scale in gl_rth_mirrors_refresh when the
// render thread gets the context back.
static int rtb_set_scale(int scale) {
  gl_rth_acquire("set_scale");
  return be().set_scale(scale);
}

// Answered from the mirror while recording is possible, else from the live state.
static bool recording_possible() {
  // Queries use this instead of rth_record_mode, which may take the context for a 24-bit display;
  // merely asking for a value should not cause a hand-over.
  return gl_renderer_render_thread_active() && !rt_held() && !rt_on_render_thread();
}

// While commands are pending the live scale can lag behind the stream, so the mirror answers.
static int rtb_scale() { return recording_possible() ? s_rthm_scale : be().scale(); }

static void rtb_set_texture_filter(int mode) {
  gl_rth_acquire("texture_filter");
  be().set_texture_filter(mode);
}

// The setter runs directly and has no opcode, so no pending filter change can make the live value
// out of date.
static int rtb_texture_filter() { return be().texture_filter(); }

// In this and the following slots the words after the direct call must stand in the order in which
// gl_rth_exec reads them: here I(0) is enabled and I(1) is mode. The mode is asked again on each
// call because the answer can change between two primitives.
static void rtb_set_semi_transparency(int enabled, int mode) {
  RECORDED(RTH_OP_SET_SEMI_TRANSPARENCY, be().set_semi_transparency(enabled, mode), enabled, mode);
}
static void rtb_set_mask_bits(int set_mask, int check_mask) {
  RECORDED(RTH_OP_SET_MASK_BITS, be().set_mask_bits(set_mask, check_mask), set_mask, check_mask);
}
static void rtb_set_texture_window(uint32_t word_) {
  RECORDED(RTH_OP_SET_TEXTURE_WINDOW, be().set_texture_window(word_), word_);
}
static void rtb_set_color_modulation(int r, int g, int b, int raw) {
  RECORDED(RTH_OP_SET_COLOR_MODULATION, be().set_color_modulation(r, g, b, raw), r, g, b, raw);
}
static void rtb_set_precise_triangle(int valid, int32_t x0, int32_t y0, int32_t x1, int32_t y1, int32_t x2,
                                     int32_t y2) {
  RECORDED(RTH_OP_SET_PRECISE_TRIANGLE, be().set_precise_triangle(valid, x0, y0, x1, y1, x2, y2), valid, x0, y0, x1, y1,
           x2, y2);
}
// The flag travels as an integer and the three floats as bit patterns, so the executor reads I(0)
// and then F(1) to F(3). Reading 1.0f as an integer would give 1065353216.
static void rtb_set_perspective_triangle(int valid, float w0, float w1, float w2) {
  RECORDED(RTH_OP_SET_PERSPECTIVE_TRIANGLE, be().set_perspective_triangle(valid, w0, w1, w2), valid, w0, w1, w2);
}
static void rtb_set_dither(int on) { RECORDED(RTH_OP_SET_DITHER, be().set_dither(on), on); }
// The 0 is a dummy word that the executor does not read.
static void rtb_flush_texture_cache() { RECORDED(RTH_OP_FLUSH_TEXTURE_CACHE, be().flush_texture_cache(), 0); }
static void rec_wide_state() {
  // Command 33 replaces the whole wide state, so a change of one value sends all five. A query not
  // yet noted (-1) goes out as 0.
  rec(RTH_OP_WIDE_STATE, s_rthe_class[0], s_rthe_class[1], s_rthe_class[2], std::max(s_rthe_vp_w, 0),
      std::max(s_rthe_bg_full, 0));
}

void gl_rth_wide_state_note() {
  // Without a configured wide width there is nothing to send. The caller must already know that it
  // is recording, because this function does not ask.
  if (s_rthm_wide_w <= 0) return;
  const int vp_w = gl_wide_local_viewport_width(), bg_full = gl_wide_background_full();
  if (vp_w == s_rthe_vp_w && bg_full == s_rthe_bg_full) return;
  // Stored before the call because rec_wide_state takes its values from these variables.
  s_rthe_vp_w = vp_w, s_rthe_bg_full = bg_full;
  rec_wide_state();
}

// Written out instead of using RECORDED because the class must also be remembered: a later
// gl_rth_wide_state_note sends it along with the queries. In direct mode the copy is left alone
// and comes from g_gld at the next refresh.
static void rtb_set_prim_class(int flags, int pct, int thresh) {
  if (!rth_record_mode()) return be().set_prim_class(flags, pct, thresh);
  s_rthe_class[0] = flags, s_rthe_class[1] = pct, s_rthe_class[2] = thresh;
  rec_wide_state();
}
// Texture-replacement notes run on the thread that draws, in stream order with the draws.
static void rtb_hd_texture_note(int kind, int x, int y, int w, int h, int sx, int sy) {
  // The direct branch calls the same function as the executor, not a slot of the backend table.
  RECORDED(RTH_OP_HD_TEXTURE_NOTE, hd_note_exec(kind, x, y, w, h, sx, sy), kind, x, y, w, h, sx, sy);
}
static void rtb_fill_rect(int x, int y, int w, int h, uint16_t c) {
  // A 16-bit colour takes a whole word here; the executor keeps its low half with C(4).
  RECORDED(RTH_OP_FILL_RECT, be().fill_rect(x, y, w, h, c), x, y, w, h, c);
}
static void rtb_copy_rect(int sx, int sy, int dx, int dy, int w, int h) {
  RECORDED(RTH_OP_COPY_RECT, be().copy_rect(sx, sy, dx, dy, w, h), sx, sy, dx, dy, w, h);
}
static void rtb_draw_flat_triangle(int x0, int y0, int x1, int y1, int x2, int y2, uint16_t c) {
  RECORDED(RTH_OP_DRAW_FLAT_TRIANGLE, be().draw_flat_triangle(x0, y0, x1, y1, x2, y2, c), x0, y0, x1, y1, x2, y2, c);
}
static void rtb_draw_gouraud_triangle(int x0, int y0, uint16_t c0, int x1, int y1, uint16_t c1, int x2, int y2,
                                      uint16_t c2) {
  // Three words per vertex, with the colour last, which puts the colours at words 2, 5 and 8.
  RECORDED(RTH_OP_DRAW_GOURAUD_TRIANGLE, be().draw_gouraud_triangle(x0, y0, c0, x1, y1, c1, x2, y2, c2), x0, y0, c0, x1,
           y1, c1, x2, y2, c2);
}
static void rtb_draw_textured_triangle(int x0, int y0, int u0, int v0, int x1, int y1, int u1, int v1, int x2, int y2,
                                       int u2, int v2, int clut_x, int clut_y, int texpage) {
  // Four words per vertex: vertex k starts at word 4k, so the third one fills words 8 to 11 and
  // the CLUT and texture page follow at 12 to 14.
  RECORDED(RTH_OP_DRAW_TEXTURED_TRIANGLE,
           be().draw_textured_triangle(x0, y0, u0, v0, x1, y1, u1, v1, x2, y2, u2, v2, clut_x, clut_y, texpage), x0, y0,
           u0, v0, x1, y1, u1, v1, x2, y2, u2, v2, clut_x, clut_y, texpage);
}
static void rtb_draw_shaded_textured_triangle(int x0, int y0, int u0, int v0, uint32_t c0, int x1, int y1, int u1,
                                              int v1, uint32_t c1, int x2, int y2, int u2, int v2, uint32_t c2,
                                              int clut_x, int clut_y, int texpage, int raw) {
  // Five words per vertex, the colour last, at words 4, 9 and 14. These colours are 32 bits wide
  // and must be read whole, unlike the 16-bit ones of the flat primitives. CLUT, page and raw fill
  // words 15 to 18.
  RECORDED(RTH_OP_DRAW_SHADED_TEXTURED_TRIANGLE,
           be().draw_shaded_textured_triangle(x0, y0, u0, v0, c0, x1, y1, u1, v1, c1, x2, y2, u2, v2, c2, clut_x,
                                              clut_y, texpage, raw),
           x0, y0, u0, v0, c0, x1, y1, u1, v1, c1, x2, y2, u2, v2, c2, clut_x, clut_y, texpage, raw);
}
static void rtb_draw_flat_rect(int x, int y, int w, int h, uint16_t c) {
  RECORDED(RTH_OP_DRAW_FLAT_RECT, be().draw_flat_rect(x, y, w, h, c), x, y, w, h, c);
}
static void rtb_draw_textured_rect(int x, int y, int w, int h, int u, int v, int clut_x, int clut_y, int texpage) {
  RECORDED(RTH_OP_DRAW_TEXTURED_RECT, be().draw_textured_rect(x, y, w, h, u, v, clut_x, clut_y, texpage), x, y, w, h, u,
           v, clut_x, clut_y, texpage);
}
static void rtb_draw_textured_rect_scaled(int x, int y, int w, int h, int u0, int v0, int u1, int v1, int clut_x,
                                          int clut_y, int texpage) {
  RECORDED(RTH_OP_DRAW_TEXTURED_RECT_SCALED,
           be().draw_textured_rect_scaled(x, y, w, h, u0, v0, u1, v1, clut_x, clut_y, texpage), x, y, w, h, u0, v0, u1,
           v1, clut_x, clut_y, texpage);
}
static void rtb_draw_line(int x0, int y0, int x1, int y1, uint16_t c) {
  RECORDED(RTH_OP_DRAW_LINE, be().draw_line(x0, y0, x1, y1, c), x0, y0, x1, y1, c);
}
static void rtb_draw_shaded_line(int x0, int y0, uint16_t c0, int x1, int y1, uint16_t c1) {
  RECORDED(RTH_OP_DRAW_SHADED_LINE, be().draw_shaded_line(x0, y0, c0, x1, y1, c1), x0, y0, c0, x1, y1, c1);
}

// The caller expects its buffer filled on return, so this cannot be deferred as a command.
static int rtb_render_display(uint32_t *out, int pitch, int x, int y, int w, int h) {
  gl_rth_acquire("render_display");
  return be().render_display(out, pitch, x, y, w, h);
}
static int rtb_render_display_hires(uint32_t *out, int pitch, int x, int y, int w, int h) {
  gl_rth_acquire("render_display_hires");
  return be().render_display_hires(out, pitch, x, y, w, h);
}
static void rtb_vram_write(int x, int y, uint16_t pixel) {
  RECORDED(RTH_OP_VRAM_WRITE, be().vram_write(x, y, pixel), x, y, pixel);
}
// Acquiring does nothing when the context is already held, so in a run of reads the hand-over is
// paid by the first one.
static uint16_t rtb_vram_read(int x, int y) {
  gl_rth_acquire("vram_read");
  return be().vram_read(x, y);
}

// The pixels travel in the record, two to a word; an upload the ring cannot hold runs
// directly with the context taken.
static void rtb_vram_transfer_in(int x, int y, int w, int h, const uint16_t *pixels) {
  if (rth_record_mode()) {
    // Multiplied in 64 bits so that large sizes cannot overflow. An empty or negative size gives
    // no pixels, but its four header words are still recorded.
    const uint64_t n = w > 0 && h > 0 ? (uint64_t)w * (uint64_t)h : 0;
    // Four header words, then the pixel bytes rounded up to a whole word: a 3 by 1 upload has 6
    // pixel bytes, rounded to 8, which makes 24 bytes in all.
    const uint64_t bytes = 16 + (n * 2 + 3) / 4 * 4;
    // The ring takes a 32-bit size; a larger value would be cut by the cast and reserve too little
    // room for the copy.
    if (bytes <= UINT32_MAX) {
      if (uint32_t *p = (uint32_t *)rt_cmd_begin(RTH_OP_VRAM_TRANSFER_IN, 0, (uint32_t)bytes)) {
        p[0] = word(x), p[1] = word(y), p[2] = word(w), p[3] = word(h);
        if (n) {
          // The copy lets the caller reuse its pixels as soon as this returns.
          std::memcpy(p + 4, pixels, n * 2);
          // An odd count leaves half a word at the end, which is zeroed so that no old ring
          // contents travel with the upload. With 3 pixels these are bytes 6 and 7.
          if (n & 1) std::memset((uint8_t *)(p + 4) + n * 2, 0, 2);
        }
        rt_cmd_commit();
        return;
      }
    }
    gl_rth_acquire("oversize_upload");
  }
  // Reached when not recording, or after the acquire above; either way this thread may draw.
  be().vram_transfer_in(x, y, w, h, pixels);
}

static void rtb_vram_transfer_out(int x, int y, int w, int h, uint16_t *dst) {
  gl_rth_acquire("vram_transfer_out");
  be().vram_transfer_out(x, y, w, h, dst);
}

static void rtb_set_draw_area(int left, int top, int right, int bottom) {
  if (rth_record_mode()) {
    // Mirrored as passed, so a rtb_get_draw_area that follows gives the new area before the render
    // thread has run the command.
    s_rthm_area[0] = left, s_rthm_area[1] = top, s_rthm_area[2] = right, s_rthm_area[3] = bottom;
    rec(RTH_OP_SET_DRAW_AREA, left, top, right, bottom);
  } else {
    be().set_draw_area(left, top, right, bottom);
  }
}

static void rtb_get_draw_area(int *left, int *top, int *right, int *bottom) {
  // The live area is right when this thread holds the context, on the render thread and with the
  // mode off; otherwise it may lag behind the recorded commands.
  if (!recording_possible()) return be().get_draw_area(left, top, right, bottom);
  *left = s_rthm_area[0], *top = s_rthm_area[1], *right = s_rthm_area[2], *bottom = s_rthm_area[3];
}

static void rtb_set_draw_offset(int x, int y) { RECORDED(RTH_OP_SET_DRAW_OFFSET, be().set_draw_offset(x, y), x, y); }

static void rtb_set_depth_triangle(int valid, float z0, float z1, float z2) {
  RECORDED(RTH_OP_SET_DEPTH_TRIANGLE, be().set_depth_triangle(valid, z0, z1, z2), valid, z0, z1, z2);
}

// The GP0(A0h) window: while HD-native authority is on and a transfer is open, the mode
// is not eligible (the CPU copy is being written in pieces).
static void rtb_vram_upload_open(int open) {
  // Set before the acquire, so gl_rth_upload_open already reports the transfer during the
  // hand-over. Closing it clears the flag and gives nothing back here.
  s_rth_a0_open = open != 0;
  if (open && gl_hd_native_authority()) gl_rth_acquire("hd_upload");
}

// A render pass opens only with the context acquired, so nothing is recorded then.
static void rtb_vram_upload_begin(int x, int y, int w, int h) {
  // The order matters: rth_record_mode may itself take the context, and then the direct call
  // follows. The slot is optional in the table below, hence the null test.
  if (!rth_record_mode() && be().vram_upload_begin) be().vram_upload_begin(x, y, w, h);
}

// Wide surfaces: the state and clears are recorded in stream order with the draws; the
// read-backs need the pictures at once. The mirror follows the render thread's slot
// choice: a base takes the first free slot unless the surface would pass the GPU limit.
static bool mirror_has_base(int base) {
  // The base must not be -1, because that would match a free slot.
  return std::find(std::begin(s_rthm_base), std::end(s_rthm_base), base) != std::end(s_rthm_base);
}

static bool mirror_take_base(int base) {
  if (!g_gl.raster_ok || s_rthm_wide_w <= 0) return false;
  // Tested before the size limit, so a base that already has a surface is found again without
  // regard to the current scale.
  if (mirror_has_base(base)) return true;
  const int d = g_gl.gl_max_dim, m = s_rthm_scale;
  // Both the wide width and 512 lines must fit once scaled. With a limit of 8192 and a width of
  // 700, scale 8 passes (5600 and 4096), while scale 16 fails at 11200. A limit of 0 skips the
  // test.
  if (d > 0 && ((int64_t)d < (int64_t)s_rthm_wide_w * m || d < 512 * m)) return false;
  // The reference makes the assignment land in the array, and the comma then returns true. With
  // all slots taken nothing is evicted and the base is refused.
  for (int &b : s_rthm_base)
    if (b < 0) return b = base, true;
  return false;
}

static void rtb_wide_configure(int width, int offset) {
  if (!rth_record_mode()) return be().wide_configure(width, offset);
  if (g_gl.raster_ok) {
    // A new width, or switching off, drops all surfaces and the target. The same width with
    // another offset keeps them and just moves the margin.
    if (width <= 0 || width != s_rthm_wide_w) {
      std::fill(std::begin(s_rthm_base), std::end(s_rthm_base), -1);
      s_rthm_cur = false;
    }
    // Switched off is stored as width 0 and margin 0, which the other functions test for. The
    // command itself carries the values as passed.
    s_rthm_wide_w = std::max(width, 0);
    s_rthm_wide_off = width > 0 ? offset : 0;
  }
  rec(RTH_OP_WIDE_CONFIGURE, width, offset);
}

int gl_rth_wide_base_recorded(int base) { return s_rthm_wide_w > 0 && mirror_has_base(base); }
// While recording, the live target may belong to an earlier point of the stream, so the mirror
// answers.
int gl_rth_wide_target_current() { return gl_rth_mode_recording() ? s_rthm_cur : gl_wide_current() != 0; }
static void rtb_wide_set_view(int enabled, int shift, int left_pad, int right_pad) {
  RECORDED(RTH_OP_WIDE_SET_VIEW, be().wide_set_view(enabled, shift, left_pad, right_pad), enabled, shift, left_pad,
           right_pad);
}
static void rtb_wide_set_target(int base) {
  if (!rth_record_mode()) return be().wide_set_target(base);
  // A refused base leaves no current target in the mirror. The command is sent all the same, and
  // the render thread decides for itself.
  s_rthm_cur = mirror_take_base(base);
  rec(RTH_OP_WIDE_SET_TARGET, base);
}
static void rtb_wide_disable_target() {
  if (!rth_record_mode()) return be().wide_disable_target();
  // The base keeps its slot; draws just stop going to it.
  s_rthm_cur = false;
  rec(RTH_OP_WIDE_DISABLE_TARGET, 0);
}
// A clear makes the surface of its base as the live operation does.
static void rtb_wide_clear(int base, int y, int h, uint16_t c) {
  if (!rth_record_mode()) return be().wide_clear(base, y, h, c);
  // The result is not needed: a clear may create a surface but does not make it the target, so
  // s_rthm_cur stays as it is.
  if (gl_renderer_get_ws_ablate() != 1) mirror_take_base(base);
  rec(RTH_OP_WIDE_CLEAR, base, y, h, c);
}
static void rtb_wide_clear_margins(int base, int y, int h, uint16_t c, int sides) {
  if (!rth_record_mode()) return be().wide_clear_margins(base, y, h, c, sides);
  // With no margin there is nothing at the sides to clear, so no slot is taken.
  if (gl_renderer_get_ws_ablate() != 1 && s_rthm_wide_off > 0) mirror_take_base(base);
  rec(RTH_OP_WIDE_CLEAR_MARGINS, base, y, h, c, sides);
}
static void rtb_wide_feedback_rect(int sb, int sx, int sy, int dx, int dy, int w, int h, int r, int g, int b, int raw,
                                   int blend) {
  RECORDED(RTH_OP_WIDE_FEEDBACK_RECT, be().wide_feedback_rect(sb, sx, sy, dx, dy, w, h, r, g, b, raw, blend), sb, sx,
           sy, dx, dy, w, h, r, g, b, raw, blend);
}
static int rtb_render_wide_display(uint32_t *out, int pitch, int base, int first_row, int rows) {
  gl_rth_acquire("render_wide_display");
  return be().render_wide_display(out, pitch, base, first_row, rows);
}
static int rtb_wide_dump_full(uint32_t *out, int capacity, int *w, int *h, int base) {
  gl_rth_acquire("wide_dump_full");
  return be().wide_dump_full(out, capacity, w, h, base);
}

// The margins of a saved state: read as drawn up to now, written in place of the stream.
static int rtb_wide_margins_read(int base, uint32_t *out, int capacity, GrWideGeometry *geometry) {
  gl_rth_acquire("wide_margins_read");
  return be().wide_margins_read(base, out, capacity, geometry);
}
static int rtb_wide_margins_write(int base, const uint32_t *in, const GrWideGeometry *from) {
  gl_rth_acquire("wide_margins_write");
  return be().wide_margins_write(base, in, from);
}

#undef RECORDED

// The entries are matched by position, so their order must follow the members of GrBackend. Two
// neighbours with the same signature, such as the semi-transparency and mask-bit setters, would
// compile when swapped and run the wrong operation.
const GrBackend GL_RT_BACKEND = {
    "opengl",
    rtb_init,
    rtb_set_scale,
    rtb_scale,
    rtb_set_texture_filter,
    rtb_texture_filter,
    rtb_set_semi_transparency,
    rtb_set_mask_bits,
    rtb_set_texture_window,
    rtb_set_color_modulation,
    rtb_set_precise_triangle,
    rtb_set_perspective_triangle,
    rtb_set_dither,
    rtb_fill_rect,
    rtb_copy_rect,
    rtb_draw_flat_triangle,
    rtb_draw_gouraud_triangle,
    rtb_draw_textured_triangle,
    rtb_draw_shaded_textured_triangle,
    rtb_draw_flat_rect,
    rtb_draw_textured_rect,
    rtb_draw_textured_rect_scaled,
    rtb_draw_line,
    rtb_draw_shaded_line,
    rtb_render_display,
    rtb_render_display_hires,
    rtb_vram_write,
    rtb_vram_read,
    rtb_vram_transfer_in,
    rtb_vram_transfer_out,
    rtb_set_draw_area,
    rtb_get_draw_area,
    rtb_set_draw_offset,
    rtb_wide_configure,
    rtb_wide_set_view,
    rtb_wide_set_target,
    rtb_wide_disable_target,
    rtb_wide_clear,
    rtb_wide_clear_margins,
    rtb_render_wide_display,
    rtb_wide_dump_full,
    rtb_set_depth_triangle,
    rtb_hd_texture_note,
    rtb_vram_upload_open,
    rtb_wide_feedback_rect,
    rtb_flush_texture_cache,
    rtb_set_prim_class,
    rtb_vram_upload_begin,
    rtb_wide_margins_read,
    rtb_wide_margins_write,
};

// A projected triangle travels whole: three vertices of eight doubles, then the texture
// page, CLUT, raw, semi-transparency and perspective words.
struct ProjectedPayload {
  // Three vertices of 64 bytes make 192, and the six words below add 24, which gives the 216
  // checked by the assertion.
  GlProjectedVertex v[3];
  // The 16-bit page and CLUT values are widened to whole words; exec_projected narrows them again.
  int32_t texpage, clut_x, clut_y, raw, semi, perspective;
};
static_assert(sizeof(ProjectedPayload) == 216, "projected triangle payload");

int gl_rth_record_projected(const GlProjectedVertex v[3], uint16_t texpage, uint16_t clut_x, uint16_t clut_y, int raw,
                            int semi, int perspective) {
  if (!rth_record_mode()) return 0;
  void *p = rt_cmd_begin(RTH_OP_PROJECTED_TRIANGLE, 0, sizeof(ProjectedPayload));
  // Unlike rec, a refusal does not drop the triangle: the context is taken and the 0 makes the
  // caller draw it.
  if (!p) {
    gl_rth_acquire("projected_oversize");
    return 0;
  }
  ProjectedPayload pp = {{v[0], v[1], v[2]}, texpage, clut_x, clut_y, raw, semi, perspective};
  std::memcpy(p, &pp, sizeof pp);
  rt_cmd_commit();
  return 1;
}

// For opcodes whose executor case reads I(0) alone, such as RTH_OP_SET_INTERP_SUSPENDED.
int gl_rth_record_word(uint16_t opcode, int32_t value) {
  if (!rth_record_mode()) return 0;
  rec(opcode, value);
  return 1;
}

// The destination belongs to the caller, who keeps it until the render thread has run
// the command; the pointer travels as two words.
struct PeekPayload {
  // Four words put the pointer at offset 16, a multiple of 8, so the struct has no padding.
  int32_t x, y, w, h;
  uint64_t dst;
};
static_assert(sizeof(PeekPayload) == 24, "peek payload");

int gl_rth_record_fbo_peek(int x, int y, int w, int h, uint16_t *out) {
  if (!rth_record_mode()) return 0;
  void *p = rt_cmd_begin(RTH_OP_FBO_PEEK, 0, sizeof(PeekPayload));
  // A refusal here does not take the context, unlike gl_rth_record_projected.
  if (!p) return 0;
  const PeekPayload pp = {x, y, w, h, (uint64_t)(uintptr_t)out};
  std::memcpy(p, &pp, sizeof pp);
  rt_cmd_commit();
  return 1;
}

static void exec_projected(const void *payload) {
  ProjectedPayload pp;
  std::memcpy(&pp, payload, sizeof pp);  // the ring keeps 4-byte alignment only
  gl_renderer_draw_projected_triangle(pp.v, (uint16_t)pp.texpage, (uint16_t)pp.clut_x, (uint16_t)pp.clut_y, pp.raw,
                                      pp.semi, pp.perspective);
}

static void exec_fbo_peek(const void *payload) {
  PeekPayload pp;
  std::memcpy(&pp, payload, sizeof pp);
  // Writes into the caller's buffer from the render thread, so the caller must not read it before
  // the command has run.
  gl_renderer_fbo_peek(pp.x, pp.y, pp.w, pp.h, (uint16_t *)(uintptr_t)pp.dst);
}

// ---- Executor (render thread) ----

void gl_rth_exec(void *, const RtCmd *cmd, const void *payload) {
  // The payload carries no description of itself: the indexes below are a contract with the
  // recorders, and a change of word order on one side needs the same change on the other.
  const uint32_t *w = (const uint32_t *)payload;
  auto I = [w](int k) { return (int)(int32_t)w[k]; };
  // Drops the upper half of the word, which undoes the widening done by the recorder.
  auto C = [w](int k) { return (uint16_t)w[k]; };
  auto F = [w](int k) { return std::bit_cast<float>(w[k]); };
  // Runs before the switch, so the command that opens a measured frame has its own work counted in
  // it.
  gl_rth_cost_command(cmd->opcode);
  switch (cmd->opcode) {
    case RTH_OP_SET_SEMI_TRANSPARENCY: be().set_semi_transparency(I(0), I(1)); break;
    case RTH_OP_SET_MASK_BITS: be().set_mask_bits(I(0), I(1)); break;
    case RTH_OP_SET_TEXTURE_WINDOW: be().set_texture_window(w[0]); break;
    case RTH_OP_SET_COLOR_MODULATION: be().set_color_modulation(I(0), I(1), I(2), I(3)); break;
    case RTH_OP_SET_PRECISE_TRIANGLE: be().set_precise_triangle(I(0), I(1), I(2), I(3), I(4), I(5), I(6)); break;
    case RTH_OP_SET_PERSPECTIVE_TRIANGLE: be().set_perspective_triangle(I(0), F(1), F(2), F(3)); break;
    case RTH_OP_FILL_RECT: be().fill_rect(I(0), I(1), I(2), I(3), C(4)); break;
    case RTH_OP_COPY_RECT: be().copy_rect(I(0), I(1), I(2), I(3), I(4), I(5)); break;
    case RTH_OP_DRAW_FLAT_TRIANGLE: be().draw_flat_triangle(I(0), I(1), I(2), I(3), I(4), I(5), C(6)); break;
    case RTH_OP_DRAW_GOURAUD_TRIANGLE:
      be().draw_gouraud_triangle(I(0), I(1), C(2), I(3), I(4), C(5), I(6), I(7), C(8));
      break;
    case RTH_OP_DRAW_TEXTURED_TRIANGLE:
      be().draw_textured_triangle(I(0), I(1), I(2), I(3), I(4), I(5), I(6), I(7), I(8), I(9), I(10), I(11), C(12),
                                  C(13), C(14));
      break;
    case RTH_OP_DRAW_SHADED_TEXTURED_TRIANGLE:
      // The colours at words 4, 9 and 14 are taken whole; C would cut them to 16 bits.
      be().draw_shaded_textured_triangle(I(0), I(1), I(2), I(3), w[4], I(5), I(6), I(7), I(8), w[9], I(10), I(11),
                                         I(12), I(13), w[14], C(15), C(16), C(17), I(18));
      break;
    case RTH_OP_DRAW_FLAT_RECT: be().draw_flat_rect(I(0), I(1), I(2), I(3), C(4)); break;
    case RTH_OP_DRAW_TEXTURED_RECT:
      be().draw_textured_rect(I(0), I(1), I(2), I(3), I(4), I(5), C(6), C(7), C(8));
      break;
    case RTH_OP_DRAW_TEXTURED_RECT_SCALED:
      be().draw_textured_rect_scaled(I(0), I(1), I(2), I(3), I(4), I(5), I(6), I(7), C(8), C(9), C(10));
      break;
    case RTH_OP_DRAW_LINE: be().draw_line(I(0), I(1), I(2), I(3), C(4)); break;
    case RTH_OP_DRAW_SHADED_LINE: be().draw_shaded_line(I(0), I(1), C(2), I(3), I(4), C(5)); break;
    case RTH_OP_VRAM_WRITE: be().vram_write(I(0), I(1), C(2)); break;
    // The pixels are read in place, straight after the four header words.
    case RTH_OP_VRAM_TRANSFER_IN: be().vram_transfer_in(I(0), I(1), I(2), I(3), (const uint16_t *)(w + 4)); break;
    case RTH_OP_SET_DRAW_AREA: be().set_draw_area(I(0), I(1), I(2), I(3)); break;
    case RTH_OP_SET_DRAW_OFFSET: be().set_draw_offset(I(0), I(1)); break;
    case RTH_OP_WIDE_CONFIGURE: be().wide_configure(I(0), I(1)); break;
    case RTH_OP_WIDE_SET_VIEW: be().wide_set_view(I(0), I(1), I(2), I(3)); break;
    case RTH_OP_WIDE_SET_TARGET: be().wide_set_target(I(0)); break;
    case RTH_OP_WIDE_DISABLE_TARGET: be().wide_disable_target(); break;
    case RTH_OP_WIDE_CLEAR: be().wide_clear(I(0), I(1), I(2), C(3)); break;
    case RTH_OP_WIDE_CLEAR_MARGINS: be().wide_clear_margins(I(0), I(1), I(2), C(3), I(4)); break;
    case RTH_OP_WIDE_FEEDBACK_RECT:
      be().wide_feedback_rect(I(0), I(1), I(2), I(3), I(4), I(5), I(6), I(7), I(8), I(9), I(10), I(11));
      break;
    case RTH_OP_PROJECTED_TRIANGLE: exec_projected(payload); break;
    case RTH_OP_WIDE_TRIANGLE_RECOVERY: gl_renderer_note_wide_triangle_recovery(I(0)); break;
    case RTH_OP_FBO_PEEK: exec_fbo_peek(payload); break;
    case RTH_OP_SET_DEPTH_TRIANGLE: be().set_depth_triangle(I(0), F(1), F(2), F(3)); break;
    case RTH_OP_SET_DITHER: be().set_dither(I(0)); break;
    case RTH_OP_FLUSH_TEXTURE_CACHE: be().flush_texture_cache(); break;
    // Words 0 to 2 are the class and words 3 and 4 the two queries, which were answered on the
    // emulation thread when the command was recorded.
    case RTH_OP_WIDE_STATE:
      be().set_prim_class(I(0), I(1), I(2));
      gl_wide_exec_state(I(3), I(4));
      break;
    case RTH_OP_HD_TEXTURE_NOTE: hd_note_exec(I(0), I(1), I(2), I(3), I(4), I(5), I(6)); break;
    case RTH_OP_SET_INTERP_SUSPENDED: gl_interp_apply_suspended(I(0)); break;
    // Both presents share one handler, which gets the command as well and so can tell them apart
    // by opcode.
    case RTH_OP_PRESENT_VRAM:
    case RTH_OP_PRESENT_WIDE: gl_rth_exec_present(cmd, payload); break;
    // Six words as gl_rth_record_dynres_step wrote them: level, disabled flag, then the display's
    // x, y, width and height.
    case RTH_OP_DYNRES_STEP: gl_dynres_exec_step((const int32_t *)payload); break;
    case RTH_OP_FRAME_END: gl_rth_cost_frame_end(); break;
    case RTH_OP_FG_SOURCE: gl_fg_exec_source(payload); break;
    default: break;  // unknown or reserved: ignored
  }
}
