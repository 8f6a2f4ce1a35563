// Triangle preparation: span rejection (with recovery of triangles the guest clamped in
// native-wide mode), the drawing-area test with the native-wide clip window, and the
// precise, perspective and depth side data handed to the renderer before each triangle,
// plus the perspective-correct redraw of clamped native-wide textured polygons.
#include <algorithm>

#include "runtime/core/gte_precision.h"
#include "runtime/core/machine.h"
#include "runtime/core/memory.h"
#include "runtime/gpu/gpu_internal.h"
#include "runtime/gpu/gr_backend.h"

// The same value gp0_word_addr answers while the packet's address is unknown.
static const uint32_t kUnknown = 0xFFFFFFFFu;

// 16.16 values strictly between -4096.0 and 4096.0.
static bool precise_in_range(int32_t v) { return v >= -0x0FFFFFFF && v <= 0x0FFFFFFE; }

// Precise data for a vertex: non-zero depth and a y whose integer part is the word's.
static bool precise_matches_row(int32_t y, int32_t px, int32_t py, uint32_t z) {
  // The shift rounds down, so a precise y of -2.5 belongs to row -3.
  return z != 0 && (py >> 16) == y && precise_in_range(px);
}

// A y at either limit may itself be clamped, so matching it proves nothing and the vertex is
// refused. An x at a limit is confirmed by a precise x at or beyond it (1023 accepts 1500.0);
// elsewhere the integer parts must agree.
int gpu_precise_vertex_confirms(int32_t x, int32_t y, int32_t px, int32_t py, uint32_t z) {
  if (!precise_matches_row(y, px, py, z) || y == -1024 || y == 1023) return 0;
  int32_t ix = px >> 16;
  if (x == 1023) return ix >= 1023;
  if (x == -1024) return ix <= -1024;
  return ix == x;
}

// Stricter than the confirmation above: the precise x must lie outside the 11-bit range. For x =
// 1023 a precise 1023.5 is still an ordinary position and is refused, while 1024.0 or more
// replaces it.
int gpu_precise_clamp_substitutes(int32_t x, int32_t y, int32_t px, int32_t py, uint32_t z) {
  if ((x != -1024 && x != 1023) || !precise_matches_row(y, px, py, z)) return 0;
  return x == -1024 ? px < -1024 * 65536 : px >= 1024 * 65536;
}

// Native-wide projection correction can recover clamped geometry on the OpenGL backend.
static bool native_wide_recovery_possible() {
  // The packet address is required because the precise data is looked up by the address of each
  // vertex word.
  return g_gpu.s_native_wide_projection_correction && gpu_native_wide_in_effect() &&
         gpu_hook(g_gpu_hooks.ws.nw_configured_offset) > 0 && gr_backend() == GR_BACKEND_OPENGL &&
         g_gpu.gp0_cmd_source_addr != kUnknown;
}

// Answers 1 for a triangle wider than 1023 or taller than 511, unless recovery is possible and
// precise data confirms all three vertices; one miss is enough to reject. Vertex 1 is fixed
// because both halves of a quad, 0-1-2 and 2-1-3, contain it.
int gpu_triangle_rejected(const int32_t *xs, const int32_t *ys, int a, int b) {
  const int k[3] = {a, 1, b};
  // Pairwise: the initializer-list forms go through the stack.
  int32_t x0 = std::min(std::min(xs[a], xs[1]), xs[b]), x1 = std::max(std::max(xs[a], xs[1]), xs[b]);
  int32_t y0 = std::min(std::min(ys[a], ys[1]), ys[b]), y1 = std::max(std::max(ys[a], ys[1]), ys[b]);
  if (x1 - x0 <= 1023 && y1 - y0 <= 511) return 0;
  if (!native_wide_recovery_possible()) return 1;
  uint32_t word0 = g_gpu.gp0_cmd_buf[0];
  // Words per vertex: the position, plus one for texture (bit 26) and one for shading (bit 28). A
  // shaded textured polygon has stride 3, which puts its positions at words 1, 4 and 7.
  int stride = 1 + ((word0 >> 26) & 1) + ((word0 >> 28) & 1);
  for (int i = 0; i < 3; i++) {
    int index = k[i] * stride + 1;
    uint32_t word = g_gpu.gp0_cmd_buf[index];
    int32_t x, y, px = 0, py = 0;
    uint16_t z = 0;
    parse_vertex(word, &x, &y);
    if (!gte_precision_load_word(gp0_word_addr(index), word, &px, &py, &z)) return 1;
    if (!gpu_precise_vertex_confirms(x, y, px, py, z)) return 1;
  }
  return 0;
}

// The margin applies only to drawing meant for the visible picture, so that off-screen targets
// keep their exact clip. Three tests are tried in turn: the local viewport, the picture on
// display, and the remembered display starts. If none matches the margin is 0.
int gpu_triangle_draw_area_wide_x_margin() {
  if (!gpu_native_wide_in_effect()) return 0;
  const GpuWidescreenHooks &ws = g_gpu_hooks.ws;
  GpuDisplayInfo info;
  gpu_get_display_info(&info);
  int base = 0, width = 0;
  if (gpu_hook(ws.local_viewport_layout, &base, &width, nullptr, nullptr) && width > 0 && info.height > 0 &&
      g_gpu.draw_area_right >= base && g_gpu.draw_area_left < base + width &&
      g_gpu.draw_area_bottom >= g_gpu.draw_area_top)
    return gpu_hook(ws.nw_configured_offset);
  const int32_t dx = (int32_t)info.vram_x, dy = (int32_t)info.vram_y;
  if (!info.is_24bit && !info.disabled && info.width > 0 && info.height > 0 && g_gpu.draw_area_right >= dx &&
      g_gpu.draw_area_left < dx + (int32_t)info.width && g_gpu.draw_area_bottom >= dy &&
      g_gpu.draw_area_top < dy + (int32_t)info.height)
    return gpu_hook(ws.nw_configured_offset);
  // A double-buffered picture is drawn while the other buffer is shown, so the overlap test above
  // misses it. Its left edge must equal a remembered display start exactly.
  for (int i = 0; i < g_gpu.ws_fb_n; i++)
    if (g_gpu.ws_fb_base[i] == g_gpu.draw_area_left) return gpu_hook(ws.nw_configured_offset);
  return 0;
}

// Both edges are measured from the drawing area's left edge. With left 0, width 320, margin 53 and
// no shift, the window becomes -53 to 372. A positive shift d extends the left side and a negative
// one the right, and the min and max keep the window from ever shrinking.
void gpu_draw_area_widen(int32_t *left, int32_t *right) {
  int32_t m = gpu_triangle_draw_area_wide_x_margin();
  if (m <= 0) return;
  int32_t view[5] = {0, 0, 0, 0, 0};
  gpu_hook(g_gpu_hooks.ws.view_packet, view);
  int32_t d = view[2];
  int width = 0;
  int32_t w;
  if (gpu_hook(g_gpu_hooks.ws.local_viewport_layout, nullptr, &width, nullptr, nullptr)) {
    w = width;
  } else {
    GpuDisplayInfo info;
    gpu_get_display_info(&info);
    w = info.width ? (int32_t)info.width : 320;
  }
  *left = std::min(*left, g_gpu.draw_area_left - m - std::max(d, 0));
  *right = std::max(*right, g_gpu.draw_area_left + w + m - 1 - std::min(d, 0));
}

int gpu_triangle_draw_area_out_bbox(const int32_t *xs, const int32_t *ys, int n) {
  int32_t left, right;
  gpu_draw_area_wide_clip(&left, &right);
  int32_t x0 = xs[0], x1 = xs[0], y0 = ys[0], y1 = ys[0];
  for (int i = 1; i < n; i++) {
    x0 = std::min(x0, xs[i]), x1 = std::max(x1, xs[i]);
    y0 = std::min(y0, ys[i]), y1 = std::max(y1, ys[i]);
  }
  // The bounds are inclusive: a box that only touches an edge is kept. Joining the tests with |
  // evaluates all four without branching.
  return (g_gpu.draw_area_bottom < y0) | (right < x0) | (y1 < g_gpu.draw_area_top) | (x1 < left);
}

// ---- Frame-generation sources ----

// Picks each vertex's camera source: a single candidate directly; of two candidates the
// one sharing its source key with a neighbour's single candidate, else the one nearer
// in depth to that neighbour's; none without such a neighbour.
static void feed_frame_generation(const int w[3], const int32_t *xs, const int32_t *ys) {
  GteFgSource cand[3][2] = {};
  int n[3];
  // Any count other than 1 or 2 leaves the vertex without a source, and its entries are passed on
  // as zeros.
  for (int i = 0; i < 3; i++) n[i] = gte_fg_source_lookup(g_gpu.gp0_cmd_buf[w[i]], cand[i]);
  uint32_t hashes[3] = {0, 0, 0}, distances[3] = {0, 0, 0};
  int32_t positions[3][3] = {};
  for (int i = 0; i < 3; i++) {
    const GteFgSource *pick = nullptr;
    if (n[i] == 1) {
      pick = &cand[i][0];
    } else if (n[i] == 2) {
      const GteFgSource *reference = nullptr;
      for (int j = 0; j < 3 && !pick; j++) {
        if (j == i || n[j] != 1) continue;
        // The first neighbour with a single candidate is kept for the depth comparison, while the
        // loop goes on looking for a matching site, which takes precedence.
        if (!reference) reference = &cand[j][0];
        if (cand[j][0].site == cand[i][0].site)
          pick = &cand[i][0];
        else if (cand[j][0].site == cand[i][1].site)
          pick = &cand[i][1];
      }
      if (!pick && reference) {
        // The subtraction is done in 64 bits so that it cannot overflow. On equal distances the
        // first candidate wins.
        int64_t d0 = (int64_t)cand[i][0].z - reference->z, d1 = (int64_t)cand[i][1].z - reference->z;
        pick = (d1 < 0 ? -d1 : d1) < (d0 < 0 ? -d0 : d0) ? &cand[i][1] : &cand[i][0];
      }
    }
    if (!pick) continue;
    hashes[i] = pick->key;
    positions[i][0] = pick->x;
    positions[i][1] = pick->y;
    positions[i][2] = pick->z;
    distances[i] = pick->h;
  }
  gpu_hook(g_gpu_hooks.gl.fg_source, hashes, positions, distances, xs, ys);
}

// ---- Precise side data ----

void gpu_triangle_prepare_precise(int w0, int w1, int w2, const int32_t *xs, const int32_t *ys) {
  const GpuGlHooks &gl = g_gpu_hooks.gl;
  const GpuPgxpHooks &pgxp = g_gpu_hooks.pgxp;
  const int w[3] = {w0, w1, w2};
  const bool opengl = gr_backend() == GR_BACKEND_OPENGL;
  if (opengl) {
    int32_t rx[3], ry[3];
    // The spans come from the packet's own coordinates, without the drawing offset. The hook is
    // called for ordinary triangles too, with 0, so a flag from an earlier triangle does not
    // linger.
    for (int i = 0; i < 3; i++) parse_vertex(g_gpu.gp0_cmd_buf[w[i]], &rx[i], &ry[i]);
    int32_t span_x = std::max({rx[0], rx[1], rx[2]}) - std::min({rx[0], rx[1], rx[2]});
    int32_t span_y = std::max({ry[0], ry[1], ry[2]}) - std::min({ry[0], ry[1], ry[2]});
    gpu_hook(gl.note_wide_triangle_recovery, g_gpu.s_native_wide_projection_correction && gpu_native_wide_in_effect() &&
                                                 (span_x > 1023 || span_y >= 512));
    int frame_generation = gpu_hook(gl.frame_generation);
    // Source tracking is switched only when it disagrees with the renderer's setting, and before
    // it is consulted below.
    if ((frame_generation != 0) != (gte_fg_source_enabled() != 0)) gte_fg_source_set(frame_generation);
    if (gte_fg_source_enabled()) feed_frame_generation(w, xs, ys);
  }

  const int render_wanted = gpu_hook(gl.pgxp_render_wanted);
  // Clears what an earlier triangle set. Texture preparation must therefore come after this
  // function, or its weights would be lost here.
  gr_set_perspective_triangle(0, 0, 0, 0);
  if (render_wanted) gr_set_depth_triangle(0, 0, 0, 0);
  const int geometry = gte_geometry_correction_enabled();
  if (!geometry && !g_gpu.s_native_wide_projection_correction) {
    gr_set_precise_triangle(0, 0, 0, 0, 0, 0, 0);
    return;
  }

  const bool clamp_recovery = g_gpu.s_native_wide_projection_correction && gpu_native_wide_in_effect() &&
                              gpu_hook(g_gpu_hooks.ws.nw_configured_offset) > 0;
  PgxpTriangleDetail detail = {};
  detail.frame = (uint32_t)psx_machine_frame();
  detail.packet_address = g_gpu.gp0_cmd_source_addr;
  detail.opcode = (uint8_t)(g_gpu.gp0_cmd_buf[0] >> 24);
  int32_t px_out[3], py_out[3];
  uint16_t depth[3] = {0, 0, 0};
  bool any = false;
  int found_count = 0;
  for (int i = 0; i < 3; i++) {
    uint32_t word = g_gpu.gp0_cmd_buf[w[i]];
    uint32_t address = gp0_word_addr(w[i]);
    int32_t x, y;
    parse_vertex(word, &x, &y);
    // A vertex without precise data falls back to its packet position in 16.16 form, so it can be
    // mixed with precise ones in the same triangle.
    int32_t px = x * 65536, py = y * 65536;
    bool found = false;
    if (geometry) {
      found = gpu_hook(pgxp.get_precise_vertex, address, word, x, y, &px, &py, &depth[i]) != 0;
      any |= found;
    }
    int32_t ex = 0, ey = 0;
    uint16_t ez = 0;
    // Only x is replaced, since only x was clamped; y and depth keep the values found above. The
    // vertex makes the triangle precise but is not counted in found_count.
    if (clamp_recovery && address != kUnknown && (x == -1024 || x == 1023) &&
        gte_precision_load_word(address, word, &ex, &ey, &ez) && gpu_precise_clamp_substitutes(x, y, ex, ey, ez)) {
      px = ex;
      g_gpu.s_native_wide_projection_vertices++;
      any = true;
    }
    // xs[i] - x is the displacement the caller added to the decoded coordinate, and it is carried
    // over in 16.16. With x = 100, xs = 420 and a precise 100.25, the result is 420.25.
    px_out[i] = px + (xs[i] - x) * 65536;
    py_out[i] = py + (ys[i] - y) * 65536;
    detail.found[i] = found;
    detail.word_index[i] = (uint8_t)w[i];
    detail.raw_x[i] = (int16_t)x;
    detail.raw_y[i] = (int16_t)y;
    detail.word[i] = word;
    detail.precise_x[i] = px_out[i];
    detail.precise_y[i] = py_out[i];
    detail.depth[i] = depth[i];
    found_count += found;
  }
  if (geometry) {
    gpu_hook(pgxp.note_triangle, found_count);
    gpu_hook(pgxp.note_triangle_detail, &detail);
  }
  // A depth of 0 means unknown, and one unknown vertex drops depth for the whole triangle. Depths
  // are filled only with geometry correction on.
  const bool depth_ok = render_wanted && depth[0] && depth[1] && depth[2];
  if (any || depth_ok) {
    gr_set_precise_triangle(1, px_out[0], py_out[0], px_out[1], py_out[1], px_out[2], py_out[2]);
    if (depth_ok) gr_set_depth_triangle(1, depth[0], depth[1], depth[2]);
  } else {
    gr_set_precise_triangle(0, 0, 0, 0, 0, 0, 0);
  }
}

// Each call adds to s_texcorr[0] and to exactly one of the other four counters. The weights are
// cleared first, so each early return leaves the triangle without perspective correction.
void gpu_triangle_prepare_texture(int w0, int w1, int w2) {
  gr_set_perspective_triangle(0, 0, 0, 0);
  g_gpu.s_texcorr[0]++;
  if (!g_gpu.s_texture_correction_enabled) {
    g_gpu.s_texcorr[2]++;
    return;
  }
  if (g_gpu.gp0_cmd_source_addr == kUnknown) {
    g_gpu.s_texcorr[3]++;
    return;
  }
  const int w[3] = {w0, w1, w2};
  float q[3];
  for (int i = 0; i < 3; i++) {
    uint16_t z = 0;
    if (!gte_precision_load_word(mod_memory_gpu_packet_key(gp0_word_addr(w[i])), g_gpu.gp0_cmd_buf[w[i]], nullptr, nullptr,
                                 &z) ||
        z == 0) {
      g_gpu.s_texcorr[4]++;
      return;
    }
    // Divided by the largest below, the weights end at 1 for the nearest vertex: depths 1000, 2000
    // and 4000 give 1, 0.5 and 0.25.
    q[i] = 1.0f / (float)z;
  }
  float m = std::max({q[0], q[1], q[2]});
  if (!(m > 0)) {
    g_gpu.s_texcorr[4]++;
    return;
  }
  g_gpu.s_texcorr[1]++;
  gr_set_perspective_triangle(1, q[0] / m, q[1] / m, q[2] / m);
}

// ---- Native-wide projective draw ----

int gpu_triangle_native_wide_projective_draw() {
  // Draws the whole polygon and answers 1, or answers 0 having drawn nothing and left the drawing
  // state alone. The packet is read as a textured polygon, with two words per vertex, or three
  // when shaded.
  const GpuGlHooks &gl = g_gpu_hooks.gl;
  if (!gpu_hook(g_gpu_hooks.pgxp.projection_tracking) || !native_wide_recovery_possible() ||
      !gpu_hook(gl.projective_supported))
    return 0;
  const uint32_t word0 = g_gpu.gp0_cmd_buf[0];
  const int stride = (word0 & (1u << 28)) ? 3 : 2;
  const int n = (word0 & (1u << 27)) ? 4 : 3;
  GlProjectedVertex v[4];
  bool out_of_range = false;
  for (int i = 0; i < n; i++) {
    const int index = 1 + i * stride;
    const uint32_t word = g_gpu.gp0_cmd_buf[index];
    float p[4];
    if (!gpu_hook(g_gpu_hooks.pgxp.load_projection, g_gpu.gp0_cmd_source_addr + 4 + 4 * (uint32_t)(stride * i), word,
                  p))
      return 0;
    const uint32_t texword = g_gpu.gp0_cmd_buf[index + 1];
    // A shaded polygon has a colour word before each position, at words 0, 3, 6 and 9; a flat one
    // uses word 0 throughout. The opcode in the top byte is masked away.
    const uint32_t colour = g_gpu.gp0_cmd_buf[stride == 3 ? i * stride : 0];
    // The offset is scaled by p[2] because the position is still to be divided by it: 600 with
    // p[2] = 2 and an offset of 10 becomes 620, which divides to 310, that is 300 + 10.
    v[i] = {p[0] + (double)p[2] * g_gpu.draw_offset_x,
            p[1] + (double)p[2] * g_gpu.draw_offset_y,
            p[2],
            (double)gpu_tex_u(texword),
            (double)gpu_tex_v(texword),
            (colour & 0xFF) / 255.0,
            ((colour >> 8) & 0xFF) / 255.0,
            ((colour >> 16) & 0xFF) / 255.0};
    int32_t x, y;
    parse_vertex(word, &x, &y);
    out_of_range |= p[3] > p[2] || x == -1024 || x == 1023 || y == -1024 || y == 1023;
  }
  // With no vertex at a coordinate limit and no p[3] above its p[2], nothing needs recovering.
  if (!out_of_range) return 0;
  const uint32_t t1 = g_gpu.gp0_cmd_buf[2 + stride];
  // Must precede the blend choice below, which reads the semi-transparency mode this attribute
  // sets.
  gpu_apply_texpage_attribute(t1);
  // -1 stands for an opaque polygon; otherwise the value is the blending mode, 0 to 3.
  const int blend = (word0 & (1u << 25)) ? (int)g_gpu.semi_transparency : -1;
  const int raw = (int)((word0 >> 24) & 1);
  const uint32_t t0 = g_gpu.gp0_cmd_buf[2];
  const int texpage9 = gpu_tex_page9(t1), clut_x = gpu_tex_clut_x(t0), clut_y = gpu_tex_clut_y(t0);
  gpu_hook(gl.draw_projected_triangle, &v[0], &v[1], &v[2], texpage9, clut_x, clut_y, raw, blend,
           g_gpu.s_texture_correction_enabled);
  // The second half shares the edge between vertices 1 and 2, and the order 2, 1, 3 keeps the
  // winding of the first. Page and palette are the same for both.
  if (n == 4)
    gpu_hook(gl.draw_projected_triangle, &v[2], &v[1], &v[3], texpage9, clut_x, clut_y, raw, blend,
             g_gpu.s_texture_correction_enabled);
  return 1;
}
