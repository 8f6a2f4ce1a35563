// GP0 command decoding: the packet gate (statistics, widescreen gate) and the opcode
// table; decodes polygons (quads split into two triangles), lines and rectangles into
// renderer calls in a fixed order, and owns the GP0 statistics and the shaded-quad capture.
// The commands that draw no primitive are here too: rectangle fill, VRAM-to-VRAM copy,
// CPU-to-VRAM and VRAM-to-CPU transfers (their histories are gpu_transfer_history's), and
// the environment commands E1h-E6h with the split-screen trace of drawing-area changes.
#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "runtime/core/gte_precision.h"
#include "runtime/core/machine.h"
#include "runtime/core/memory.h"
#include "runtime/gpu/gpu_internal.h"
#include "runtime/gpu/gr_backend.h"
#include "runtime/gpu/gr_queue.h"
#include "runtime/support/gpu_timeline.h"

// Turns the GP0 packet in g_gpu.gp0_cmd_buf into renderer calls and state changes. A packet is
// counted and offered to the widescreen hooks, then dispatched by its opcode. Primitives are
// decoded, tested and transformed in packet coordinates, and only then moved by the drawing
// offset, culled against the drawing area and drawn. Environment commands leave their values in
// g_gpu for later primitives, and textured polygons overwrite the texture page there as well. A
// CPU-to-VRAM command only opens the transfer, which a separate commit closes once the pixels are
// in VRAM.
static GpuShadedQuad s_quad_capture[32];
static uint32_t s_quad_capture_n;
// Quads are recorded only between arming and reading the capture.
static int s_quad_capture_armed;

// The widescreen layer's primitive transforms (interface scaling and projection, native-wide
// margins and HUD shifts, split-screen dividers, tiled strips, shared interface items) all
// stand aside while it is off, and asking each costs a call: the decoder then asks an
// empty record.
static const GpuWidescreenHooks kWidescreenOff = {};
static const GpuWidescreenHooks &ws_transforms() { return g_gpu.ws.mode ? g_gpu_hooks.ws : kWidescreenOff; }

int gpu_native_wide_in_effect() { return g_gpu.ws.mode == 2 && !gpu_hook(g_gpu_hooks.ws.present_native_43); }

int gpu_vertex_wide_x() {
  // Asks g_gpu_hooks.ws directly, not through ws_transforms, so the first question is put even
  // while the widescreen mode is 0.
  return gpu_hook(g_gpu_hooks.ws.bg2d_host_packet) != 0 ||
         (gpu_native_wide_in_effect() && gpu_hook(g_gpu_hooks.ws.tagged_world_primitive));
}

// Viewport width: the local viewport's, else the display width, 320 when that is 0.
static int ws_disp_w() {
  int width = 0;
  if (gpu_hook(ws_transforms().local_viewport_layout, nullptr, &width, nullptr, nullptr) && width > 0) return width;
  GpuDisplayInfo info;
  gpu_get_display_info(&info);
  return info.width ? (int)info.width : 320;
}

// 1 when the four vertices are the four distinct corners of their bounding box.
int gpu_gp0_ws_axis_aligned_quad(const int32_t *xs, const int32_t *ys) {
  int32_t x0 = *std::min_element(xs, xs + 4), x1 = *std::max_element(xs, xs + 4);
  int32_t y0 = *std::min_element(ys, ys + 4), y1 = *std::max_element(ys, ys + 4);
  if (x0 == x1 || y0 == y1) return 0;
  // Vertex order does not matter, but each corner must occur once. (0,0), (10,0), (10,0), (0,10)
  // sets bits 0, 1, 1 and 2, which makes 7 and fails.
  unsigned seen = 0;  // one bit per corner: left/right x top/bottom
  for (int i = 0; i < 4; i++) {
    if ((xs[i] != x0 && xs[i] != x1) || (ys[i] != y0 && ys[i] != y1)) return 0;
    seen |= 1u << ((xs[i] == x1) + 2 * (ys[i] == y1));
  }
  return seen == 0xF;
}

// Reads the page from the upper half of a texture word: 0x0125 there gives page x 5, page y 0,
// blend mode 1 and colour mode 2. Dithering and the other draw-mode bits stay as E1h left them.
void gpu_apply_texpage_attribute(uint32_t texword) {
  g_gpu.texpage_x = (texword >> 16) & 0xF;
  g_gpu.texpage_y = (texword >> 20) & 1;
  g_gpu.semi_transparency = (texword >> 21) & 3;
  g_gpu.texpage_colors = (texword >> 23) & 3;
}

static int cmd_semi(uint32_t word0) { return (int)((word0 >> 25) & 1); }
static int cmd_raw(uint32_t word0) { return (int)((word0 >> 24) & 1); }

// Takes the blend mode currently in g_gpu, so a textured polygon must have been decoded first for
// its own page attribute to count.
static void set_semi(uint32_t word0) { gr_set_semi_transparency(cmd_semi(word0), (int)g_gpu.semi_transparency); }

static void set_modulation(uint32_t word0) {
  gr_set_color_modulation((int)(word0 & 0xFF), (int)((word0 >> 8) & 0xFF), (int)((word0 >> 16) & 0xFF),
                          cmd_raw(word0));
}

// ---- Polygons ----

// A decoded polygon packet: vertex i's word is at index word[i]; its texture word follows
// it and (shaded packets) its colour word precedes it, vertex 0's colour being word 0.
struct Poly {
  uint32_t opcode;
  bool textured, gouraud;
  int word[4];
  int32_t xs[4], ys[4];
};

// Fills only the first n entries. After a triangle, index 3 of every array is unset and must not
// be read.
static void poly_decode(Poly *p, uint32_t opcode, int n) {
  p->opcode = opcode;
  p->textured = opcode & 0x04;
  p->gouraud = opcode & 0x10;
  // The flags are bools and add exactly 0 or 1. A shaded textured quad has stride 3: vertices at
  // words 1, 4, 7, 10, texture words at 2, 5, 8, 11 and colours at 0, 3, 6, 9.
  int stride = 1 + p->textured + p->gouraud;
  for (int i = 0; i < n; i++) {
    p->word[i] = 1 + i * stride;
    parse_vertex(g_gpu.gp0_cmd_buf[p->word[i]], &p->xs[i], &p->ys[i]);
  }
  // The polygon's own texture page applies from here on, even if it is not drawn.
  if (p->textured) gpu_apply_texpage_attribute(g_gpu.gp0_cmd_buf[p->word[1] + 1]);
}

// Meaningful for textured polygons only; in others the following word is a colour, the next vertex
// or past the packet.
static uint32_t poly_texword(const Poly &p, int i) { return g_gpu.gp0_cmd_buf[p.word[i] + 1]; }
static uint32_t poly_colour(const Poly &p, int i) { return g_gpu.gp0_cmd_buf[p.gouraud ? p.word[i] - 1 : 0]; }

// Kept apart from decoding because the size rejection, the widescreen hooks and the full-screen
// test all work on coordinates without the offset.
static void poly_offset(Poly *p, int n) {
  for (int i = 0; i < n; i++) {
    p->xs[i] += g_gpu.draw_offset_x;
    p->ys[i] += g_gpu.draw_offset_y;
  }
}

// Semi-transparency for every polygon, colour modulation for single-colour textured ones.
static void poly_set_draw_state(const Poly &p) {
  // Other polygons need no modulation state: untextured ones pass their colours with the draw
  // call, and shaded textured ones pass colours and the raw flag there too.
  if (p.textured && !p.gouraud) set_modulation(g_gpu.gp0_cmd_buf[0]);
  set_semi(g_gpu.gp0_cmd_buf[0]);
}

// Precise, perspective and depth data for the triangle of packet vertices (a, b, c).
static void poly_prepare(const Poly &p, int a, int b, int c) {
  // Runs before each poly_draw with the same three indices, since the data describes one triangle.
  // Packet word indices go along with the coordinates, which by now may differ from what the
  // packet holds.
  const int32_t xs[3] = {p.xs[a], p.xs[b], p.xs[c]}, ys[3] = {p.ys[a], p.ys[b], p.ys[c]};
  gpu_triangle_prepare_precise(p.word[a], p.word[b], p.word[c], xs, ys);
  if (p.textured) gpu_triangle_prepare_texture(p.word[a], p.word[b], p.word[c]);
}

// Draws the triangle of packet vertices (a, b, c); textured polygons use the CLUT of their
// first texture word and the page of the second for every triangle.
static void poly_draw(const Poly &p, int a, int b, int c) {
  const int v[3] = {a, b, c};
  if (!p.textured) {
    if (!p.gouraud) {
      gr_draw_flat_triangle(p.xs[a], p.ys[a], p.xs[b], p.ys[b], p.xs[c], p.ys[c], gpu_colour15(g_gpu.gp0_cmd_buf[0]));
    } else {
      uint16_t col[3];
      for (int i = 0; i < 3; i++) col[i] = gpu_colour15(poly_colour(p, v[i]));
      gr_draw_gouraud_triangle(p.xs[a], p.ys[a], col[0], p.xs[b], p.ys[b], col[1], p.xs[c], p.ys[c], col[2]);
    }
    return;
  }
  int u[3], t[3];
  for (int i = 0; i < 3; i++) {
    u[i] = gpu_tex_u(poly_texword(p, v[i]));
    t[i] = gpu_tex_v(poly_texword(p, v[i]));
  }
  // Taken from packet vertices 0 and 1, not from a and b: the second triangle of a quad starts at
  // vertex 2, whose texture word carries neither CLUT nor page.
  uint32_t t0 = poly_texword(p, 0), t1 = poly_texword(p, 1);
  if (!p.gouraud) {
    gr_draw_textured_triangle(p.xs[a], p.ys[a], u[0], t[0], p.xs[b], p.ys[b], u[1], t[1], p.xs[c], p.ys[c], u[2],
                              t[2], gpu_tex_clut_x(t0), gpu_tex_clut_y(t0), gpu_tex_page9(t1));
    return;
  }
  uint32_t col[3];
  // The mask removes the top byte, which for vertex 0 is the opcode.
  for (int i = 0; i < 3; i++) col[i] = poly_colour(p, v[i]) & 0xFFFFFF;
  gr_draw_shaded_textured_triangle(p.xs[a], p.ys[a], u[0], t[0], col[0], p.xs[b], p.ys[b], u[1], t[1], col[1], p.xs[c],
                                   p.ys[c], u[2], t[2], col[2], gpu_tex_clut_x(t0), gpu_tex_clut_y(t0),
                                   gpu_tex_page9(t1), cmd_raw(g_gpu.gp0_cmd_buf[0]));
}

// A gouraud textured triangle in a mod texture bank is drawn from the bank's texture (with
// the bank's own precision data) or not at all; 1 when the bank decided.
static int mod_bank_triangle(const Poly &p) {
  // The 9 words are a whole shaded textured triangle, three vertices of three words each. A result
  // whose low 16 bits are 0 means no bank, and the caller draws normally.
  int bank = gpu_hook(g_gpu_hooks.mods.texture_packet_bank, g_gpu.gp0_cmd_source_addr, g_gpu.gp0_cmd_buf, 9);
  if ((bank & 0xFFFF) == 0) return 0;
  if (gr_backend() != GR_BACKEND_OPENGL || !gpu_hook(g_gpu_hooks.gl.select_texture_bank, bank)) return 1;
  set_semi(g_gpu.gp0_cmd_buf[0]);
  poly_prepare(p, 0, 1, 2);
  float w[3], xy[6];
  // Comes after poly_prepare so that the bank's own data replaces what was just set. Positions
  // become 16.16 fixed point with the drawing offset added: 10.5 with offset 100 is 110.5 x 65536
  // = 7241728.
  if (gpu_hook(g_gpu_hooks.mods.texture_packet_precision, g_gpu.gp0_cmd_source_addr, w, xy)) {
    int32_t fixed[6];
    for (int i = 0; i < 6; i++)
      fixed[i] = (int32_t)(((double)xy[i] + (i & 1 ? g_gpu.draw_offset_y : g_gpu.draw_offset_x)) * 65536.0);
    gr_set_precise_triangle(1, fixed[0], fixed[1], fixed[2], fixed[3], fixed[4], fixed[5]);
    gr_set_perspective_triangle(1, w[0], w[1], w[2]);
  }
  poly_draw(p, 0, 1, 2);
  // Deselects the bank again, or the following primitives would be drawn with it still chosen.
  gpu_hook(g_gpu_hooks.gl.select_texture_bank, 0);
  return 1;
}

static void gp0_triangle(uint32_t opcode) {
  Poly p;
  if ((opcode & 0x04) && gpu_triangle_native_wide_projective_draw()) return;
  poly_decode(&p, opcode, 3);
  // Judged on the packet's own coordinates, before the widescreen hooks can stretch or move them.
  if (gpu_triangle_rejected(p.xs, p.ys, 0, 2)) return;
  const GpuWidescreenHooks &ws = ws_transforms();
  gpu_hook(ws.auto_ui_transform_part, p.xs, p.ys, 3);
  gpu_hook(ws.nw_hud_shift_vertices, p.xs, 3);
  poly_offset(&p, 3);
  // The drawing area is in VRAM coordinates, so this test has to follow poly_offset.
  if (gpu_triangle_draw_area_out_bbox(p.xs, p.ys, 3)) return;
  if (p.textured && p.gouraud && mod_bank_triangle(p)) return;
  poly_set_draw_state(p);
  poly_prepare(p, 0, 1, 2);
  poly_draw(p, 0, 1, 2);
}

// A flat quad covering the whole screen is one rectangle (which the widescreen layer may
// widen); 1 when drawn so. Coordinates are before the drawing offset.
static int quad_fullscreen_rect(const Poly &p) {
  const int32_t *x = p.xs, *y = p.ys;
  // Accepts only the order top left, top right, bottom left, bottom right with a positive size. A
  // mirrored or empty quad goes on as an ordinary quad.
  if (!(x[0] == x[2] && x[1] == x[3] && y[0] == y[1] && y[2] == y[3] && x[0] < x[1] && y[0] < y[2])) return 0;
  GpuDisplayInfo info;
  gpu_get_display_info(&info);
  int32_t screen_h = info.height ? (int32_t)info.height : 240;
  if (!(x[0] <= 0 && y[0] <= 0 && x[1] >= ws_disp_w() && y[2] >= screen_h)) return 0;
  int32_t rx = x[0], rw = x[1] - x[0], rh = y[2] - y[0];
  // The hook can change only the left edge and the width; top and height are passed by value. The
  // caller returns straight after this path, so blending and the drawing offset are dealt with
  // here.
  gpu_hook(ws_transforms().expand_fullscreen_rect, &rx, y[0], &rw, rh);
  set_semi(g_gpu.gp0_cmd_buf[0]);
  gr_draw_flat_rect(rx + g_gpu.draw_offset_x, y[0] + g_gpu.draw_offset_y, rw, rh, gpu_colour15(g_gpu.gp0_cmd_buf[0]));
  return 1;
}

// A textured quad that is an axis-aligned rectangle with aligned texture coordinates is
// drawn as a sprite (mirrored and stretched textures through the scaled form), unless
// every vertex has precise data; 1 when drawn so.
static int quad_textured_rect(const Poly &p) {
  const int32_t *x = p.xs, *y = p.ys;
  int u[4], v[4];
  for (int i = 0; i < 4; i++) {
    u[i] = gpu_tex_u(poly_texword(p, i));
    v[i] = gpu_tex_v(poly_texword(p, i));
  }
  if (!(x[0] == x[2] && x[1] == x[3] && y[0] == y[1] && y[2] == y[3] && u[0] == u[2] && u[1] == u[3] &&
        v[0] == v[1] && v[2] == v[3]))
    return 0;
  // Sprites carry no per-vertex precision, so the vertices are probed before choosing that form.
  // The probe looks them up by source address and is skipped when that is 0xFFFFFFFF.
  if ((gte_geometry_correction_enabled() || g_gpu.s_texture_correction_enabled) &&
      g_gpu.gp0_cmd_source_addr != 0xFFFFFFFFu) {
    int precise = 0;
    for (int i = 0; i < 4; i++) {
      uint32_t word = g_gpu.gp0_cmd_buf[p.word[i]];
      int32_t rx, ry;
      // Parsed again from the packet because p already contains the widescreen changes and the
      // drawing offset, and the probe is given the original position.
      parse_vertex(word, &rx, &ry);
      precise += gpu_hook(g_gpu_hooks.pgxp.probe_precise_vertex, gp0_word_addr(p.word[i]), word, rx, ry) == 2;
    }
    // Four precise vertices send the quad to the triangle path, which uses their data. With one to
    // three, the bypass is noted and the sprite form is still used.
    if (precise == 4) {
      gpu_hook(g_gpu_hooks.pgxp.note_rect_bypass, 1);
      return 0;
    }
    if (precise > 0) gpu_hook(g_gpu_hooks.pgxp.note_rect_bypass, 0);
  }
  // A quad without area is left to the triangle path.
  if (x[1] == x[0] || y[2] == y[0]) return 0;
  int left = std::min(x[0], x[1]), top = std::min(y[0], y[2]);
  int w = std::abs(x[1] - x[0]), h = std::abs(y[2] - y[0]);
  // Pairs texture edges with screen edges. With x 100 to 68 and u 0 to 32, left is 68, w is 32,
  // u_left 32 and u_right 0; the difference of -32 does not equal w, so the scaled form draws it
  // mirrored. If x and u both run backwards, the two reversals cancel and the plain form is used.
  int u_left = x[0] < x[1] ? u[0] : u[1], u_right = x[0] < x[1] ? u[1] : u[0];
  int v_top = y[0] < y[2] ? v[0] : v[2], v_bottom = y[0] < y[2] ? v[2] : v[0];
  uint32_t t0 = poly_texword(p, 0), t1 = poly_texword(p, 1);
  if (u_right - u_left == w && v_bottom - v_top == h)
    gr_draw_textured_rect(left, top, w, h, u_left, v_top, gpu_tex_clut_x(t0), gpu_tex_clut_y(t0), gpu_tex_page9(t1));
  else
    gr_draw_textured_rect_scaled(left, top, w, h, u_left, v_top, u_right, v_bottom, gpu_tex_clut_x(t0), gpu_tex_clut_y(t0),
                                 gpu_tex_page9(t1));
  return 1;
}

static void capture_shaded_quad(const Poly &p) {
  // Stores the first 32 quads after arming and ignores the rest. The coordinates already include
  // the widescreen changes and the drawing offset.
  if (!s_quad_capture_armed || s_quad_capture_n >= 32) return;
  GpuShadedQuad &r = s_quad_capture[s_quad_capture_n++];
  for (int i = 0; i < 4; i++) {
    r.x[i] = p.xs[i];
    r.y[i] = p.ys[i];
    r.color[i] = poly_colour(p, i) & 0xFFFFFF;
  }
}

// Widescreen vertex transforms of a quad, by kind; 1 when a flat quad was drawn whole as
// a full-screen rectangle.
static int quad_widescreen(Poly *p) {
  const GpuWidescreenHooks &ws = ws_transforms();
  int32_t *xs = p->xs, *ys = p->ys;
  uint32_t word0 = g_gpu.gp0_cmd_buf[0];
  if (!p->textured && !p->gouraud) {
    // Both mask hooks are asked, even if the first one claims the quad. A claimed quad skips the
    // interface transform, the backdrop stretch and the HUD shift, but still gets the screen
    // transform and the full-screen test.
    bool claimed = gpu_hook(ws.nw_radial_mask_transform, xs, ys) & 1;
    claimed |= gpu_hook(ws.screen_mask_quad, xs, ys, gpu_colour15(word0), cmd_semi(word0)) != 0;
    if (!claimed) gpu_hook(ws.auto_ui_transform_quad, xs, ys);
    gpu_hook(ws.screen_transform_quad, xs);
    if (quad_fullscreen_rect(*p)) return 1;
    if (claimed) return 0;
  } else if (!p->gouraud) {
    gpu_hook(ws.tagged_anchor_quad, xs);
    gpu_hook(ws.auto_ui_transform_quad, xs, ys);
  } else if (!p->textured) {
    // A shaded quad claimed as a radial mask keeps the shape the hook gave it; no later transform
    // may move it.
    if (gpu_hook(ws.nw_radial_mask_transform, xs, ys) & 1) return 0;
    gpu_hook(ws.screen_transform_quad, xs);
    gpu_hook(ws.auto_ui_transform_quad, xs, ys);
  } else {
    gpu_hook(ws.screen_transform_quad, xs);
    gpu_hook(ws.auto_ui_transform_quad, xs, ys);
    gpu_hook(ws.nw_hud_shift_vertices, xs, 4);
    // Shaded textured quads leave here and never reach the backdrop stretch below.
    return 0;
  }
  gpu_hook(ws.nw_backdrop_stretch_quad, xs, ys);
  gpu_hook(ws.nw_hud_shift_vertices, xs, 4);
  return 0;
}

// Quads are drawn as triangle A = (V0, V1, V2) and triangle B = (V2, V1, V3).
static void gp0_quad(uint32_t opcode) {
  Poly p;
  if ((opcode & 0x04) && gpu_triangle_native_wide_projective_draw()) return;
  poly_decode(&p, opcode, 4);
  uint32_t word0 = g_gpu.gp0_cmd_buf[0];
  bool flat = !p.textured && !p.gouraud;
  // Asked before rejection, so a divider is recognised even if its triangles would both be
  // dropped.
  if (flat && gpu_hook(ws_transforms().split_divider_quad, p.xs, p.ys, gpu_colour15(word0), cmd_semi(word0))) return;
  // Each half is judged by itself and the result kept, because the coordinates change below. One
  // half may be dropped while the other is still drawn.
  bool reject_a = gpu_triangle_rejected(p.xs, p.ys, 0, 2);
  bool reject_b = gpu_triangle_rejected(p.xs, p.ys, 2, 3);
  if (reject_a && reject_b) return;
  if (quad_widescreen(&p)) return;
  poly_offset(&p, 4);
  if (gpu_triangle_draw_area_out_bbox(p.xs, p.ys, 4)) return;
  poly_set_draw_state(p);
  // Drawn as one rectangle, a blended quad has no diagonal on which two triangles meet. It must be
  // flat because the rectangle takes a single colour.
  if (flat && cmd_semi(word0) && gpu_gp0_ws_axis_aligned_quad(p.xs, p.ys)) {
    int32_t x0 = *std::min_element(p.xs, p.xs + 4), x1 = *std::max_element(p.xs, p.xs + 4);
    int32_t y0 = *std::min_element(p.ys, p.ys + 4), y1 = *std::max_element(p.ys, p.ys + 4);
    if (x1 > x0 && y1 > y0) {
      gr_draw_flat_rect(x0, y0, x1 - x0, y1 - y0, gpu_colour15(word0));
      return;
    }
  }
  // Tried before the triangles; a 0 means nothing was drawn and the two halves must follow.
  if (p.textured && !p.gouraud && quad_textured_rect(p)) return;
  if (!reject_a) {
    poly_prepare(p, 0, 1, 2);
    poly_draw(p, 0, 1, 2);
  }
  if (!reject_b) {
    poly_prepare(p, 2, 1, 3);
    poly_draw(p, 2, 1, 3);
  }
  if (p.gouraud && !p.textured) capture_shaded_quad(p);
}

// ---- Lines ----

static void gp0_line(uint32_t opcode) {
  bool gouraud = opcode & 0x10;
  uint32_t word0 = g_gpu.gp0_cmd_buf[0];
  int32_t xs[2], ys[2];
  parse_vertex(g_gpu.gp0_cmd_buf[1], &xs[0], &ys[0]);
  // In a shaded line word 2 is the second colour, which pushes the second vertex to word 3.
  parse_vertex(g_gpu.gp0_cmd_buf[gouraud ? 3 : 2], &xs[1], &ys[1]);
  // Overlong lines are dropped whole, not clipped: x from -512 to 511 spans 1023 and is drawn,
  // while -512 to 512 spans 1024 and is not.
  if (std::abs(xs[1] - xs[0]) > 1023 || std::abs(ys[1] - ys[0]) > 511) return;
  uint16_t c0 = gpu_colour15(word0);
  const GpuWidescreenHooks &ws = ws_transforms();
  if (!gouraud && gpu_hook(ws.split_divider_line, xs, ys, c0, cmd_semi(word0))) return;
  gpu_hook(ws.nw_hud_shift_vertices, xs, 2);
  for (int i = 0; i < 2; i++) {
    xs[i] += g_gpu.draw_offset_x;
    ys[i] += g_gpu.draw_offset_y;
  }
  if (gpu_triangle_draw_area_out_bbox(xs, ys, 2)) return;
  set_semi(word0);
  if (gouraud)
    gr_draw_shaded_line(xs[0], ys[0], c0, xs[1], ys[1], gpu_colour15(g_gpu.gp0_cmd_buf[2]));
  else
    gr_draw_line(xs[0], ys[0], xs[1], ys[1], c0);
}

// ---- Rectangles ----

// Opcode bits 3-4 of a rectangle: 0 variable size, 1 1x1, 2 8x8, 3 16x16.
enum { RECT_VARIABLE = 0, RECT_1x1 = 1 };

// The tiles of a strip across the widened view, each with the texture's [u, u + w)
// stretched to its width, those that meet the drawing area.
static void draw_strip(uint32_t word0, uint32_t texword, const GpuStripTile *tiles, int count, int32_t y, int u,
                       int32_t w, int32_t h) {
  set_modulation(word0);
  set_semi(word0);
  int32_t left, right;
  gpu_draw_area_wide_clip(&left, &right);
  const int32_t sy = y + g_gpu.draw_offset_y;
  const int v = gpu_tex_v(texword);
  if (g_gpu.draw_area_top >= sy + h || g_gpu.draw_area_bottom < sy) return;
  for (int i = 0; i < count; i++) {
    const int32_t sx = tiles[i].x + g_gpu.draw_offset_x;
    // A tile covers [sx, sx + w) while the clip edges are inclusive. With left 0, a 16-wide tile
    // at -16 ends just before the edge and is skipped, and one at -15 is drawn.
    if (left >= sx + tiles[i].w || right < sx) continue;
    gr_draw_textured_rect_scaled(sx, sy, tiles[i].w, h, u, v, u + w, v + h, gpu_tex_clut_x(texword),
                                 gpu_tex_clut_y(texword), gpu_texpage9());
  }
}

static void gp0_rect(uint32_t opcode) {
  const GpuWidescreenHooks &ws = ws_transforms();
  uint32_t word0 = g_gpu.gp0_cmd_buf[0];
  bool textured = opcode & 0x04;
  // For opcode 74h, 74h >> 3 is 14 and 14 & 3 is 2, hence 8x8.
  int size_class = (int)((opcode >> 3) & 3);
  uint32_t texword = textured ? g_gpu.gp0_cmd_buf[2] : 0;
  uint16_t colour = gpu_colour15(word0);
  int tex_u = gpu_tex_u(texword);
  // w and h are the size on screen after any widescreen change. The nominal size is the extent in
  // the texture, and a difference between the two later selects the scaled draw.
  int32_t x, y, w, h, nominal_w, nominal_h;
  parse_vertex(g_gpu.gp0_cmd_buf[1], &x, &y);

  if (size_class == RECT_VARIABLE) {
    uint32_t size = g_gpu.gp0_cmd_buf[textured ? 3 : 2];
    if (!textured) {
      // An oversized flat rectangle is clamped, while the textured branch masks: a width field of
      // 1280 gives 1023 here but 1280 & 1023 = 256 there.
      w = (int32_t)std::min(size & 0xFFFF, 1023u);
      h = (int32_t)std::min(size >> 16, 511u);
      // The divider hook receives the size as sent, before clamping.
      if (gpu_hook(ws.split_divider_rect, x, y, (int32_t)(size & 0xFFFF), (int32_t)(size >> 16), colour,
                   cmd_semi(word0)))
        return;
      nominal_w = w;
      nominal_h = h;
      gpu_hook(ws.rect_adapt, &x, &y, &w, &h);
    } else {
      w = nominal_w = (int32_t)(size & 0x3FF);
      h = nominal_h = (int32_t)((size >> 16) & 0x1FF);
      GpuStripTile tiles[kGpuStripTilesMax];
      int count = 0;
      if (gpu_hook(ws.tiled_strip, &x, &nominal_w, &tex_u, h, tiles, &count))
        return draw_strip(word0, texword, tiles, count, y, tex_u, nominal_w, h);
      // Read back from nominal_w because the strip hook is handed its address and may alter it.
      w = nominal_w;
      if (gpu_hook(ws.textured_rect_adapt, &x, &y, &w, &h, texword)) return;
    }
  } else {
    nominal_w = nominal_h = size_class == RECT_1x1 ? 1 : size_class == 2 ? 8 : 16;
    if (opcode >= 0x7C && gpu_hook(ws.host_bg_sprite, x, y, texword)) return;
    h = nominal_h;
    // A result of 0 keeps the nominal width, while the height may be changed through the pointer.
    // The hook can move a 1x1 sprite, but the line below restores its size.
    int32_t adapted = gpu_hook(ws.sprt_fixed_transform, &x, &y, nominal_w, &h);
    w = adapted != 0 ? adapted : nominal_w;
    if (size_class == RECT_1x1) w = h = 1;
  }
  // Asked with the nominal width, not the adapted one, and applied to x only.
  int32_t shift = gpu_hook(ws.nw_hud_shift, x, nominal_w);

  // 1x1 always draws; 16x16 mono passes the adapted size on unchecked.
  bool mono16 = opcode >= 0x78 && opcode <= 0x7B;
  // A size of 0 draws nothing here, unlike in copies and transfers, where 0 stands for the
  // maximum.
  if (size_class != RECT_1x1 && !mono16 && (w < 1 || h < 1)) return;
  int32_t sx = x + shift + g_gpu.draw_offset_x, sy = y + g_gpu.draw_offset_y;

  // Textured 1x1 and flat 16x16 rectangles go to the renderer without the drawing-area test below.
  bool textured1x1 = opcode >= 0x6C && opcode <= 0x6F;
  if (!textured1x1 && !mono16) {
    int32_t left, right;
    gpu_draw_area_wide_clip(&left, &right);
    bool outside = size_class == RECT_1x1
                       ? (sx < left || sx > right || sy < g_gpu.draw_area_top || sy > g_gpu.draw_area_bottom)
                       : (left >= sx + w || right < sx || g_gpu.draw_area_top >= sy + h || g_gpu.draw_area_bottom < sy);
    if (outside) return;
  }
  if (!textured) {
    set_semi(word0);
    gr_draw_flat_rect(sx, sy, w, h, colour);
    return;
  }
  set_modulation(word0);
  set_semi(word0);
  const int u = tex_u, v = gpu_tex_v(texword);
  auto draw_at = [&](int32_t at) {
    // An adapted sprite still shows its whole nominal texture: 16 texels drawn 12 wide run from u
    // to u + 16 across those 12 pixels.
    if (size_class == RECT_1x1 || (w == nominal_w && h == nominal_h))
      gr_draw_textured_rect(at, sy, w, h, u, v, gpu_tex_clut_x(texword), gpu_tex_clut_y(texword), gpu_texpage9());
    else
      gr_draw_textured_rect_scaled(at, sy, w, h, u, v, u + nominal_w, v + nominal_h, gpu_tex_clut_x(texword),
                                   gpu_tex_clut_y(texword), gpu_texpage9());
  };
  draw_at(sx);
  if (size_class != RECT_VARIABLE) return;
  int32_t copies[32];
  // At most 32 further left edges, each drawn with the same size and texture as the first.
  const int n = gpu_hook(ws.textured_rect_repeats, sx, w, copies, 32);
  for (int i = 0; i < n; i++) draw_at(copies[i]);
  // Only in 15-bit colour mode is one texel one VRAM pixel, so only then do page and u add up to a
  // VRAM column: page 5 with u 10 is 5 x 64 + 10 = 330. A blend mode of -1 stands for an opaque
  // draw.
  if (g_gpu.texpage_colors == 2)
    gpu_hook(ws.textured_rect_feedback, sx, sy, w, h, (int32_t)g_gpu.texpage_x * 64 + u, (int32_t)g_gpu.texpage_y * 256 + v,
             word0, cmd_semi(word0) ? (int)g_gpu.semi_transparency : -1);
}

static void split_trace_note_draw_area();

// Staging copy of a finished CPU-to-VRAM rectangle, packed row by row.
static uint16_t vram_write_pixels[1024 * 512];

// ---- Fill and copy ----

static void gp0_exec_fill_rect() {
  uint32_t pos = g_gpu.gp0_cmd_buf[1], size = g_gpu.gp0_cmd_buf[2];
  // Fills work in 16-pixel columns: x is rounded down and the width up, so x 37 becomes 32 and
  // width 17 becomes 32. A zero width or height stays 0, and the drawing offset is not applied.
  int x = (int)(pos & 0x3F0), y = (int)((pos >> 16) & 0x1FF);
  int w = (int)(((size & 0x3FF) + 15) & ~15u), h = (int)((size >> 16) & 0x1FF);
  uint16_t colour = gpu_colour15(g_gpu.gp0_cmd_buf[0]);
  gr_fill_rect(x, y, w, h, colour);
  gpu_timeline_note(9, (uint32_t)x | (uint32_t)y << 16, (uint32_t)w | (uint32_t)h << 16);

  // Native-wide: a fill of a widened surface's base also clears its margins.
  if (!gpu_native_wide_in_effect()) return;
  bool clear = false;
  for (int i = 0; i < g_gpu.ws_fb_n && !clear; i++) clear = g_gpu.ws_fb_base[i] == x;
  int base = 0, width = 0;
  // When no listed surface starts at x, the local viewport is tried. It counts only if it starts
  // at x and the drawing area overlaps it horizontally.
  if (!clear && gpu_hook(g_gpu_hooks.ws.local_viewport_layout, &base, &width, nullptr, nullptr) && width > 0) {
    GpuDisplayInfo info;
    gpu_get_display_info(&info);
    clear = info.height > 0 && g_gpu.draw_area_right >= base && g_gpu.draw_area_left < base + width &&
            g_gpu.draw_area_bottom >= g_gpu.draw_area_top && x == base;
  }
  if (clear) gr_wide_clear(x, y, h, colour);
}

// Transfer and copy sizes: a field of 0 means the whole width (1024) or height (512).
static uint16_t size_w(uint32_t word) { return (word & 0x3FF) ? (uint16_t)(word & 0x3FF) : 1024; }
static uint16_t size_h(uint32_t word) { return ((word >> 16) & 0x1FF) ? (uint16_t)((word >> 16) & 0x1FF) : 512; }

static void gp0_exec_copy_rect() {
  // Source, destination and size are used to the pixel, without the 16-column rounding of a fill.
  // No drawing offset is added.
  uint32_t src = g_gpu.gp0_cmd_buf[1], dst = g_gpu.gp0_cmd_buf[2], size = g_gpu.gp0_cmd_buf[3];
  gr_copy_rect((int)(src & 0x3FF), (int)((src >> 16) & 0x1FF), (int)(dst & 0x3FF), (int)((dst >> 16) & 0x1FF),
               size_w(size), size_h(size));
}

// ---- CPU-to-VRAM and VRAM-to-CPU transfers ----

static void gp0_exec_cpu_to_vram_start() {
  g_gpu.vram_write_x = (uint16_t)(g_gpu.gp0_cmd_buf[1] & 0x3FF);
  g_gpu.vram_write_y = (uint16_t)((g_gpu.gp0_cmd_buf[1] >> 16) & 0x1FF);
  g_gpu.vram_write_w = size_w(g_gpu.gp0_cmd_buf[2]);
  g_gpu.vram_write_h = size_h(g_gpu.gp0_cmd_buf[2]);
  gr_vram_upload_begin(g_gpu.vram_write_x, g_gpu.vram_write_y, g_gpu.vram_write_w, g_gpu.vram_write_h);
  gpu_a0_history_open();
  g_gpu.vram_write_col = g_gpu.vram_write_row = 0;
  // Each word carries two pixels and an odd total is rounded up: 3 x 3 = 9 pixels need 5 words,
  // the last one half used.
  g_gpu.vram_write_remaining = ((uint32_t)g_gpu.vram_write_w * g_gpu.vram_write_h + 1) / 2;
  // From here on incoming words belong to this transfer, until gpu_gp0_commit_cpu_to_vram sets the
  // state back to idle.
  g_gpu.gp0_state = GP0_CPU_TO_VRAM;
}

// Reads the finished rectangle back out of vram, so all of its pixels must be stored there before
// this is called.
void gpu_gp0_commit_cpu_to_vram() {
  const uint32_t x = g_gpu.vram_write_x, y = g_gpu.vram_write_y, w = g_gpu.vram_write_w, h = g_gpu.vram_write_h;
  // vram is read directly below, so the synchronisation has to come first.
  gr_sync();
  if (w && h) {
    // Rows and columns wrap at the VRAM edges: x 1020 with width 8 takes columns 1020 to 1023 and
    // then 0 to 3. The copy is packed w pixels per row, and the largest transfer, 1024 x 512, just
    // fills the buffer.
    for (uint32_t i = 0; i < h; i++)
      for (uint32_t j = 0; j < w; j++) vram_write_pixels[i * w + j] = vram[((y + i) & 511) * 1024 + ((x + j) & 1023)];
  }
  gr_vram_upload_commit((int)x, (int)y, (int)w, (int)h, vram_write_pixels);
  gpu_depth24_note_upload(x, w);
  g_gpu.gp0_state = GP0_IDLE;
  g_gpu.vram_write_remaining = 0;
  gpu_hook(g_gpu_hooks.content.text_vram_upload, (int)x, (int)y, (int)w, (int)h);
}

static void gp0_exec_vram_to_cpu_start() {
  g_gpu.vram_read_x = (uint16_t)(g_gpu.gp0_cmd_buf[1] & 0x3FF);
  g_gpu.vram_read_y = (uint16_t)((g_gpu.gp0_cmd_buf[1] >> 16) & 0x1FF);
  g_gpu.vram_read_w = size_w(g_gpu.gp0_cmd_buf[2]);
  g_gpu.vram_read_h = size_h(g_gpu.gp0_cmd_buf[2]);
  gpu_c0_history_open();
  g_gpu.vram_read_col = g_gpu.vram_read_row = 0;
  // Reading is tracked by its own flag; gp0_state is not touched here.
  g_gpu.vram_read_active = 1;
}

// ---- Environment ----

static void gp0_exec_draw_mode() {
  // The page fields sit in the low bits here, 16 places below those of a polygon's texture word.
  // Only dithering is sent to the renderer at once, since the page travels with each textured
  // draw.
  uint32_t w = g_gpu.gp0_cmd_buf[0];
  g_gpu.texpage_x = w & 0xF;
  g_gpu.texpage_y = (w >> 4) & 1;
  g_gpu.semi_transparency = (w >> 5) & 3;
  g_gpu.texpage_colors = (w >> 7) & 3;
  g_gpu.dither_enabled = (w >> 9) & 1;
  gr_set_dither((int)g_gpu.dither_enabled);
  g_gpu.draw_to_display = (w >> 10) & 1;
  g_gpu.texture_disable = (w >> 11) & 1;
}

static void gp0_exec_texture_window() {
  g_gpu.texture_window_value = g_gpu.gp0_cmd_buf[0] & 0xFFFFF;
  gr_set_texture_window(g_gpu.texture_window_value);
}

static void gp0_exec_draw_area_tl() {
  g_gpu.draw_area_left = (int32_t)(g_gpu.gp0_cmd_buf[0] & 0x3FF);
  g_gpu.draw_area_top = (int32_t)((g_gpu.gp0_cmd_buf[0] >> 10) & 0x3FF);
  split_trace_note_draw_area();
  // All four edges are sent, so until the matching E4h arrives the renderer holds the new top left
  // with the old bottom right.
  gr_set_draw_area(g_gpu.draw_area_left, g_gpu.draw_area_top, g_gpu.draw_area_right, g_gpu.draw_area_bottom);
  gpu_hook(g_gpu_hooks.ws.nw_sync_target);
  gpu_timeline_note(3, (uint32_t)g_gpu.draw_area_left, (uint32_t)g_gpu.draw_area_top);
}

static void gp0_exec_draw_area_br() {
  g_gpu.draw_area_right = (int32_t)(g_gpu.gp0_cmd_buf[0] & 0x3FF);
  g_gpu.draw_area_bottom = (int32_t)((g_gpu.gp0_cmd_buf[0] >> 10) & 0x3FF);
  // Both corner commands record the trace, because either may be the one that completes the area.
  split_trace_note_draw_area();
  gr_set_draw_area(g_gpu.draw_area_left, g_gpu.draw_area_top, g_gpu.draw_area_right, g_gpu.draw_area_bottom);
  gpu_hook(g_gpu_hooks.ws.nw_sync_target);
}

static void gp0_exec_draw_offset() {
  // Two signed 11-bit fields, so 0x7F0 means -16. Only the vertical offset enters the statistics,
  // which roll_draw_offset_stats closes at VBlank.
  g_gpu.draw_offset_x = gpu_sext11(g_gpu.gp0_cmd_buf[0]);
  g_gpu.draw_offset_y = gpu_sext11(g_gpu.gp0_cmd_buf[0] >> 11);
  g_gpu.g_doff_min_this = std::min(g_gpu.g_doff_min_this, g_gpu.draw_offset_y);
  g_gpu.g_doff_max_this = std::max(g_gpu.g_doff_max_this, g_gpu.draw_offset_y);
  g_gpu.g_doff_cnt_this++;
  gr_set_draw_offset(g_gpu.draw_offset_x, g_gpu.draw_offset_y);
}

static void gp0_exec_mask_bits() {
  g_gpu.set_mask_bit = g_gpu.gp0_cmd_buf[0] & 1;
  g_gpu.check_mask_bit = (g_gpu.gp0_cmd_buf[0] >> 1) & 1;
  gr_set_mask_bits((int)g_gpu.set_mask_bit, (int)g_gpu.check_mask_bit);
}

// A game drawing the left and right halves of the display through separate drawing
// areas is running a vertical split screen.
static void split_trace_note_draw_area() {
  GpuDisplayInfo info;
  gpu_get_display_info(&info);
  const int32_t x = (int32_t)info.vram_x, y = (int32_t)info.vram_y;
  const int32_t width = (int32_t)info.width, height = (int32_t)info.height;
  // An area with only one corner updated can be reversed for a moment; such areas are ignored, as
  // are pictures too small or crossing the VRAM edge.
  if (info.is_24bit || info.disabled || (width & 1) || width < 256 || height < 128 || x + width > 1024 ||
      y + height > 512 || g_gpu.draw_area_left >= g_gpu.draw_area_right ||
      g_gpu.draw_area_top >= g_gpu.draw_area_bottom)
    return;
  // The tolerance is 1/32 of the width, 8 below 288. At x 0 and width 320, t is 10 and m is 160: a
  // left half starts at 10 or less and ends between 149 and 169, a right half starts between 150
  // and 170 and ends at 309 or more. A full-width area of 0 to 319 matches neither.
  const int32_t t = width < 288 ? 8 : width / 32;
  const int32_t m = x + width / 2;
  GpuSplitTrace &s = g_gpu.split_trace_this;
  // Halves seen under another display size within the same frame must not combine with the new
  // ones.
  if (s.display_w != 0 && (s.display_w != width || s.display_h != height)) s.left_seen = s.right_seen = 0;
  s.display_w = (uint16_t)width;
  s.display_h = (uint16_t)height;
  if (g_gpu.draw_area_left <= x + t && g_gpu.draw_area_right >= m - 1 - t && g_gpu.draw_area_right <= m + t - 1)
    s.left_seen = 1;
  if (g_gpu.draw_area_left >= m - t && g_gpu.draw_area_left <= m + t && g_gpu.draw_area_right >= x + width - 1 - t)
    s.right_seen = 1;
}

// ---- Packet gate and opcode table ----

// The widescreen class of a drawing command, for a renderer that stretches backdrops itself.
static void note_prim_class() {
  const GpuWidescreenSettings &ws = g_gpu.ws;
  if (!gr_prim_class_wanted()) return;
  // Sends zeros instead of just returning, so that no class from an earlier primitive stays in
  // force.
  if (ws.mode != 2 || !ws.bd_stretch_on) return gr_set_prim_class(0, 0, 0);
  int flags = 1 | (ws.flat_backdrop ? 32 : 0), pct = ws.bd_stretch_pct;
  if (ws.bd_phase_mode) {
    const int cls = gpu_hook(g_gpu_hooks.ws.prim_in_backdrop) & 3;
    // The class occupies bits 2 and 3: class 2 without a flat backdrop gives 1 + 16 + 8 = 25, and
    // a positive tex_edge_pct then replaces the stretch percentage.
    flags |= 16 | cls << 2;
    if (cls == 2 && ws.tex_edge_pct > 0) pct = ws.tex_edge_pct;
  } else if (gpu_hook(g_gpu_hooks.ws.prim_is_tagged)) {
    flags |= 2;
  }
  gr_set_prim_class(flags, pct, ws.bd_phase_thresh);
}

void gpu_gp0_execute_command() {
  uint32_t opcode = g_gpu.gp0_cmd_buf[0] >> 24;
  g_gpu.gp0_opcode_count[opcode]++;
  // Called for every opcode in every widescreen mode; its result is not used.
  gpu_hook(g_gpu_hooks.ws.packet_gate, opcode);
  if (opcode <= 0x01)
    g_gpu.gp0_nop_count++;
  else if (opcode == 0x02)
    g_gpu.gp0_fill_count++;
  else if (opcode >= 0x20 && opcode <= 0x7F)
    g_gpu.gp0_draw_count++;
  else if (opcode >= 0x80 && opcode <= 0xDF)
    g_gpu.gp0_copy_count++;
  else if (opcode >= 0xE1 && opcode <= 0xE6)
    g_gpu.gp0_env_count++;
  if (opcode >= 0x20 && opcode <= 0x7F) note_prim_class();
  // A nonzero answer means the packet has been dealt with. It has already been counted, and
  // dispatching it as well would draw it a second time.
  if (gpu_hook(ws_transforms().shared_ui_dispatch, opcode)) return;
  gpu_gp0_dispatch_command(opcode);
}

void gpu_gp0_dispatch_command(uint32_t opcode) {
  // The top three opcode bits choose the group, so 65h >> 5 = 3 is a rectangle. Variants within
  // the copy and transfer groups all behave alike.
  switch (opcode >> 5) {
    case 0x0:  // 00h-1Fh
      if (opcode == 0x01) gr_flush_texture_cache();
      if (opcode == 0x02) gp0_exec_fill_rect();
      if (opcode == 0x1F) gpu_gp0_fatal("GPU GP0 unimplemented command 0x%02X (word 0x%08X)", g_gpu.gp0_cmd_buf[0]);
      // Other opcodes below 20h are accepted and do nothing.
      return;
    case 0x1:  // 20h-3Fh
      // Bit 3 separates four-vertex packets from three-vertex ones.
      if (opcode & 0x08)
        gp0_quad(opcode);
      else
        gp0_triangle(opcode);
      return;
    case 0x2:  // 40h-5Fh
      if (opcode & 0x08) gpu_gp0_fatal("GPU GP0 unimplemented command 0x%02X (word 0x%08X)", g_gpu.gp0_cmd_buf[0]);
      gp0_line(opcode);
      return;
    case 0x3: gp0_rect(opcode); return;  // 60h-7Fh
    case 0x4: gp0_exec_copy_rect(); return;  // 80h-9Fh
    case 0x5: gp0_exec_cpu_to_vram_start(); return;  // A0h-BFh
    case 0x6: gp0_exec_vram_to_cpu_start(); return;  // C0h-DFh
    default: break;
  }
  switch (opcode) {
    case 0xE1: gp0_exec_draw_mode(); return;
    case 0xE2: gp0_exec_texture_window(); return;
    case 0xE3: gp0_exec_draw_area_tl(); return;
    case 0xE4: gp0_exec_draw_area_br(); return;
    case 0xE5: gp0_exec_draw_offset(); return;
    case 0xE6: gp0_exec_mask_bits(); return;
    default:
      if (opcode >= 0xF0 && opcode <= 0xFE)
        gpu_gp0_fatal("GPU GP0 unimplemented command 0x%02X (word 0x%08X)", g_gpu.gp0_cmd_buf[0]);
      // E0h, E7h to EFh and FFh are silently ignored.
      return;
  }
}

// ---- Diagnostics ----

uint32_t gpu_get_opcode_count(uint32_t opcode) { return g_gpu.gp0_opcode_count[opcode & 0xFF]; }

void gpu_get_gp0_stats(uint64_t *nop, uint64_t *fill, uint64_t *draw, uint64_t *env, uint64_t *copy) {
  if (nop) *nop = g_gpu.gp0_nop_count;
  if (fill) *fill = g_gpu.gp0_fill_count;
  if (draw) *draw = g_gpu.gp0_draw_count;
  if (env) *env = g_gpu.gp0_env_count;
  if (copy) *copy = g_gpu.gp0_copy_count;
}

void gpu_arm_shaded_quad_capture() {
  // Arming again discards whatever an earlier capture held.
  s_quad_capture_armed = 1;
  s_quad_capture_n = 0;
}

uint32_t gpu_get_shaded_quad_capture(const GpuShadedQuad **records) {
  // Reading ends the capture, so the records stay put until it is armed again. The pointer refers
  // to the static array, not to a copy, and only the returned number of entries is valid.
  s_quad_capture_armed = 0;
  if (records) *records = s_quad_capture;
  return s_quad_capture_n;
}
