// Depth reprojection, frame generation's second method: instead of drawing the newer
// real frame again, its picture is warped. Its recorded primitives are rasterised once
// per real frame into an ID image (what kind of surface covers each pixel, its inverse
// depth and its view); each in-between picture is then a mesh of one cell per native
// pixel whose corners move by their view's fitted camera motion and which samples the
// stored real picture where they were, and a full-screen pass puts back what must not
// move (2D backgrounds and HUD) from the real frame. Cells across a depth edge, across
// views or over surfaces that cannot be warped are dropped and show the real frame.
// Owns the three programs, the ID image, the stored real pictures and the target.
#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstring>
#include <vector>

#include "runtime/render_gl/gl_internal.h"
#include "runtime/render_passes/fg_fit.h"
#include "runtime/support/psx_switch.h"

namespace {

// The shaders repeat these numbers as literals, so a change here must be made there too. The
// classes differ in what the resolve pass does: 0 is painted again from the real frame, over
// warped cells that moved onto it; 1 and 2 are left alone, so a warped cell may cover a still
// surface; 3 comes from the previous real picture when there is one.
constexpr int kIdBackground = 0, kIdWarped = 1, kIdStill = 2, kIdMoving2d = 3;

// Pixel coordinates become clip space without a flip, so texel row 0 holds picture row 0 and the
// later texelFetch calls can index by picture position. With w at 1, v_iz is interpolated linearly
// over the screen, which is exact for an inverse depth but would be wrong for the depth itself.
const char *const kIdVs = R"(#version 330 core
layout(location = 0) in vec4 a;
layout(location = 1) in float av;
uniform vec2 u_size;
out float v_iz;
flat out float v_id;
flat out float v_view;
void main() {
  gl_Position = vec4(a.x / u_size.x * 2.0 - 1.0, a.y / u_size.y * 2.0 - 1.0, 0.0, 1.0);
  v_iz = a.z;
  v_id = a.w;
  v_view = av;
}
)";
// Identity and view are flat because a blend of two ids or two view numbers would name a third
// one. Alpha carries no information.
const char *const kIdFs = R"(#version 330 core
in float v_iz;
flat in float v_id;
flat in float v_view;
out vec4 o;
void main() { o = vec4(v_iz, v_id, v_view, 1.0); }
)";

// One cell per native pixel, six vertices each, no attributes: a corner moves by its
// view's motion from the depth the ID image holds for it.
const char *const kWarpVs = R"(#version 330 core
uniform sampler2D u_z;
uniform vec2 u_zsize;
uniform float u_zs;
uniform vec2 u_grid;
uniform vec2 u_size;
uniform vec2 u_ox;
uniform vec4 u_view[4];
uniform vec4 u_M[12];
out vec2 v_src;
flat out float v_bad;
vec4 idat(vec2 g) {
  ivec2 t = clamp(ivec2(g * u_zs), ivec2(0), ivec2(u_zsize) - 1);
  return texelFetch(u_z, t, 0);
}
void main() {
  int cell = gl_VertexID / 6, c = gl_VertexID - cell * 6;
  int w = int(u_grid.x) - 1;
  vec2 origin = vec2(float(cell % w), float(cell / w));
  vec2 off = c == 0 ? vec2(0.0) : (c == 1 || c == 3) ? vec2(1.0, 0.0) : (c == 2 || c == 5) ? vec2(0.0, 1.0) : vec2(1.0);
  vec2 g = origin + off;
  bool bad = false;
  float zmin = 1e30, zmax = 0.0, view0 = 0.0;
  for (int k = 0; k < 4; k++) {
    vec4 d = idat(origin + vec2(float(k & 1), float(k >> 1)));
    if (d.y < 0.5 || d.y > 1.5 || d.x <= 0.0) {
      bad = true;
    } else {
      float z = 1.0 / d.x;
      zmin = min(zmin, z);
      zmax = max(zmax, z);
    }
    if (k == 0) view0 = d.z;
    else if (abs(d.z - view0) > 0.25) bad = true;
  }
  if (!bad && zmax > zmin * 1.06 + 4.0) bad = true;
  vec2 pos = g;
  float depth = 0.5;
  if (!bad) {
    vec4 d = idat(g);
    int i = clamp(int(d.z + 0.5), 0, 3);
    vec4 cv = u_view[i];
    float z = 1.0 / d.x;
    vec2 rel = g - u_ox;
    vec3 P = vec3((rel.x - cv.x) * z / (cv.z * cv.w), (rel.y - cv.y) * z / cv.z, z);
    vec3 Pt = vec3(dot(u_M[3 * i].xyz, P) + u_M[3 * i].w, dot(u_M[3 * i + 1].xyz, P) + u_M[3 * i + 1].w,
                   dot(u_M[3 * i + 2].xyz, P) + u_M[3 * i + 2].w);
    Pt.z = max(Pt.z, max(16.0, 0.25 * z));
    pos = vec2(cv.z * cv.w * Pt.x / Pt.z + cv.x, cv.z * Pt.y / Pt.z + cv.y) + u_ox;
    depth = clamp(Pt.z / 262144.0, 0.0, 1.0);
  }
  v_src = g;
  v_bad = bad ? 1.0 : 0.0;
  gl_Position = vec4(pos / u_size * 2.0 - 1.0, depth * 2.0 - 1.0, 1.0);
}
)";
// v_src is where the corner was before it moved, so the moved cell fetches its old picture
// content, unfiltered. A dropped cell discards its fragments and leaves the real picture that was
// blitted into the target before the warp. Debug value 1 shows the source coordinates as a
// repeating pattern of 32 native pixels.
const char *const kWarpFs = R"(#version 330 core
uniform sampler2D u_src;
uniform vec2 u_srcorg;
uniform float u_S;
uniform int u_dbg;
in vec2 v_src;
flat in float v_bad;
out vec4 o;
void main() {
  if (v_bad > 0.5) discard;
  if (u_dbg == 1) {
    o = vec4(fract(v_src / 32.0), 0.5, 1.0);
    return;
  }
  o = texelFetch(u_src, ivec2((u_srcorg + v_src) * u_S), 0);
}
)";

// A single triangle reaching to 3 on both axes covers the whole screen, so no vertex buffer is
// needed and there is no diagonal seam.
const char *const kResolveVs = R"(#version 330 core
void main() {
  vec2 p = gl_VertexID == 0 ? vec2(-1.0, -1.0) : gl_VertexID == 1 ? vec2(3.0, -1.0) : vec2(-1.0, 3.0);
  gl_Position = vec4(p, 0.0, 1.0);
}
)";
// A target pixel is divided by the scale to get a native position, then doubled for the ID image:
// at scale 4, x = 10.5 gives 2.625 and so texel 5. Debug value 2 paints the classes instead:
// background magenta-red, warped black, still yellow, moving 2D magenta.
const char *const kResolveFs = R"(#version 330 core
uniform sampler2D u_src;
uniform sampler2D u_z;
uniform sampler2D u_prev;
uniform vec2 u_zsize;
uniform vec2 u_org;
uniform vec2 u_srcorg;
uniform float u_S;
uniform int u_has_prev;
uniform int u_dbg;
out vec4 o;
void main() {
  vec2 p = (gl_FragCoord.xy - u_org) / u_S;
  vec4 d = texelFetch(u_z, clamp(ivec2(p * 2.0), ivec2(0), ivec2(u_zsize) - 1), 0);
  ivec2 t = ivec2(gl_FragCoord.xy - u_org + u_srcorg * u_S);
  int id = int(d.y + 0.5);
  if (u_dbg == 2) {
    o = vec4(id != 1 ? 1.0 : 0.0, id == 2 ? 1.0 : 0.0, id == 3 ? 1.0 : (id == 0 ? 0.5 : 0.0), 1.0);
    return;
  }
  if (id == 3) {
    o = u_has_prev == 1 ? texelFetch(u_prev, t, 0) : texelFetch(u_src, t, 0);
    return;
  }
  if (id == 1 || id == 2) discard;
  o = texelFetch(u_src, t, 0);
}
)";

// Zero names mean not created; rb stays 0 for a surface without depth.
struct Surface {
  GLuint tex = 0, fbo = 0, rb = 0;
  int w = 0, h = 0;
};

// A stored real picture: the display area of frame `id` at scale S.
struct Stored {
  // 0 marks an empty slot, which the lookup in gl_fg_reproject skips.
  uint64_t id = 0;
  // The scale at the time of storing. A picture stored at another scale is not used for warping,
  // since source and target pixels would no longer correspond.
  int S = 0;
  Surface s;
};

struct RpState {
  // Resolve, ID and warp program. A non-zero wprog also stands for everything else resources()
  // makes, as either all of it exists or none.
  GLuint rprog = 0, zprog = 0, wprog = 0;
  GLint z_uSize = -1;
  GLint w_uZ = -1, w_uZsize = -1, w_uZs = -1, w_uGrid = -1, w_uSize = -1, w_uOx = -1, w_uView = -1, w_uM = -1,
        w_uSrc = -1, w_uSrcOrg = -1, w_uS = -1, w_uDbg = -1;
  GLint r_uSrc = -1, r_uZ = -1, r_uZsize = -1, r_uOrg = -1, r_uSrcOrg = -1, r_uS = -1, r_uPrev = -1, r_uHasPrev = -1,
        r_uDbg = -1;
  GLuint vao = 0, vbo = 0, evao = 0;
  Surface z;  // the ID image, 2w x 2h RGBA32F
  // Which frame and width the ID image was drawn for; 0 means it holds nothing usable.
  uint64_t key = 0;
  uint32_t zn = 0;
  std::vector<float> v;  // the ID pass's vertices, 5 floats each
  // One byte per primitive of the current frame, non-zero where fg_hud_match flagged it. It is
  // refilled together with the ID image, not for every in-between picture.
  std::vector<uint8_t> needle;
  Stored stored[2];
  // Points into stored[], so it must be cleared before a slot is overwritten. Null also tells the
  // copy and edge functions that there is no valid in-between picture.
  const Stored *cur = nullptr;  // the stored picture the last reprojection warped
  int ox = 0;                   // and the offset of its 4:3 picture (wide surfaces)
  Surface target;  // the in-between picture
  // Debug switches, read once when the programs are built; a changed switch takes effect after
  // gl_fg_rp_free.
  int dbg = 0, noprev = 0;
  bool failed = false;  // a program did not build: replay until the method is chosen again
  RpStats stats = {};
};
RpState s_rp;

// Skips names that are 0, so a half-built surface can be passed in. The reset makes the next
// surface_ensure build it anew.
void surface_free(Surface &s) {
  if (s.fbo) gl.DeleteFramebuffers(1, &s.fbo);
  if (s.rb) gl.DeleteRenderbuffers(1, &s.rb);
  if (s.tex) glDeleteTextures(1, &s.tex);
  s = Surface{};
}

// A colour texture (and a depth buffer when asked) with its framebuffer, or none.
bool surface_ensure(Surface &s, int w, int h, GLint format, GLenum type, bool depth) {
  // Only the size is compared, not the format or the wish for depth, so one Surface must be
  // requested with the same format and depth every time.
  if (s.fbo && s.w == w && s.h == h) return true;
  surface_free(s);
  s.tex = make_tex(format, w, h, GL_RGBA, type);
  if (!s.tex) return false;
  if (depth) {
    gl.GenRenderbuffers(1, &s.rb);
    gl.BindRenderbuffer(GL_RENDERBUFFER, s.rb);
    gl.RenderbufferStorage(GL_RENDERBUFFER, GL_DEPTH24_STENCIL8, w, h);
    gl.BindRenderbuffer(GL_RENDERBUFFER, 0);
  }
  if (!make_fbo(&s.fbo, s.tex, s.rb)) {
    // Leaves fbo at 0 so that the next call tries again instead of taking a broken surface for a
    // finished one.
    surface_free(s);
    return false;
  }
  s.w = w, s.h = h;
  return true;
}

bool resources() {
  if (s_rp.wprog) return true;
  if (s_rp.failed) return false;
  s_rp.rprog = build_program_ex(kResolveVs, kResolveFs, 0);
  s_rp.zprog = build_program_ex(kIdVs, kIdFs, 0);
  s_rp.wprog = build_program_ex(kWarpVs, kWarpFs, 0);
  // One missing program makes the method unusable, so the ones that did build are released as
  // well.
  if (!s_rp.rprog || !s_rp.zprog || !s_rp.wprog) {
    s_rp.failed = true;
    gl_fg_rp_free();
    // gl_fg_rp_free replaces the whole state and clears this flag, so it has to be set after that
    // call. Without it the shaders would be compiled again for every picture.
    s_rp.failed = true;
    return false;
  }
  s_rp.z_uSize = gl.GetUniformLocation(s_rp.zprog, "u_size");
  const GLuint w = s_rp.wprog, r = s_rp.rprog;
  s_rp.w_uZ = gl.GetUniformLocation(w, "u_z"), s_rp.w_uZsize = gl.GetUniformLocation(w, "u_zsize");
  s_rp.w_uZs = gl.GetUniformLocation(w, "u_zs"), s_rp.w_uGrid = gl.GetUniformLocation(w, "u_grid");
  s_rp.w_uSize = gl.GetUniformLocation(w, "u_size"), s_rp.w_uOx = gl.GetUniformLocation(w, "u_ox");
  s_rp.w_uView = gl.GetUniformLocation(w, "u_view"), s_rp.w_uM = gl.GetUniformLocation(w, "u_M");
  s_rp.w_uSrc = gl.GetUniformLocation(w, "u_src"), s_rp.w_uSrcOrg = gl.GetUniformLocation(w, "u_srcorg");
  s_rp.w_uS = gl.GetUniformLocation(w, "u_S"), s_rp.w_uDbg = gl.GetUniformLocation(w, "u_dbg");
  s_rp.r_uSrc = gl.GetUniformLocation(r, "u_src"), s_rp.r_uZ = gl.GetUniformLocation(r, "u_z");
  s_rp.r_uZsize = gl.GetUniformLocation(r, "u_zsize"), s_rp.r_uOrg = gl.GetUniformLocation(r, "u_org");
  s_rp.r_uSrcOrg = gl.GetUniformLocation(r, "u_srcorg"), s_rp.r_uS = gl.GetUniformLocation(r, "u_S");
  s_rp.r_uPrev = gl.GetUniformLocation(r, "u_prev"), s_rp.r_uHasPrev = gl.GetUniformLocation(r, "u_has_prev");
  s_rp.r_uDbg = gl.GetUniformLocation(r, "u_dbg");
  s_rp.dbg = (int)psx_switch_int(PSX_SW_RP_DEBUG);
  s_rp.noprev = psx_switch_on(PSX_SW_RP_NOPREV) ? 1 : 0;
  gl.GenVertexArrays(1, &s_rp.vao);
  gl.GenBuffers(1, &s_rp.vbo);
  gl.BindVertexArray(s_rp.vao);
  gl.BindBuffer(GL_ARRAY_BUFFER, s_rp.vbo);
  gl.EnableVertexAttribArray(0);
  // A vertex is five floats, 20 bytes: x, y, inverse depth and id in attribute 0, the view at byte
  // 16 in attribute 1. This must match push(). The vertex array remembers the buffer bound here,
  // so unbinding it afterwards does no harm.
  gl.VertexAttribPointer(0, 4, GL_FLOAT, GL_FALSE, 20, (const void *)0);
  gl.EnableVertexAttribArray(1);
  gl.VertexAttribPointer(1, 1, GL_FLOAT, GL_FALSE, 20, (const void *)16);
  gl.BindVertexArray(0);
  gl.BindBuffer(GL_ARRAY_BUFFER, 0);
  // An empty vertex array for the warp and resolve draws, which take their positions from
  // gl_VertexID; the core profile still demands a bound one.
  gl.GenVertexArrays(1, &s_rp.evao);
  return true;
}

void push(float x, float y, float iz, int id, int view) {
  const float v[5] = {x, y, iz, (float)id, (float)view};
  s_rp.v.insert(s_rp.v.end(), v, v + 5);
}

// Two triangles of background id, used for rectangles and for footprints that must show the real
// frame. Drawn later, they erase whatever class lay below.
void push_quad(float x0, float y0, float x1, float y1) {
  push(x0, y0, 0, 0, 0), push(x1, y0, 0, 0, 0), push(x0, y1, 0, 0, 0);
  push(x1, y0, 0, 0, 0), push(x1, y1, 0, 0, 0), push(x0, y1, 0, 0, 0);
}

// Boxes are stored as left, top, right, bottom.
float box_area(const float *b) { return (b[2] - b[0]) * (b[3] - b[1]); }

// The ID image's triangles and footprints of `frame` (ID-image pixels: twice native, a
// wide picture's margins included: each frame's 4:3 picture lies at its offset in it).
void id_geometry(const RpFrame &frame, const RpFrame *other, const FgCamFit &fit, const FgVertPlace *verts,
                 const bool cam_valid[4], float small_limit) {
  const FgPrim *items = frame.prims->items;
  const float fx = (float)frame.ox;
  // The ID image has no depth buffer: a later triangle overwrites an earlier one. The draws must
  // therefore stay in their recorded order for the visible surface to win.
  for (uint32_t d = 0; d < frame.draw_count; d++) {
    const RpDraw &dr = frame.draws[d];
    if (dr.rect) {
      push_quad((dr.x[0] + fx) * 2, dr.y[0] * 2, (dr.x[1] + fx) * 2, dr.y[1] * 2);
      continue;
    }
    // A triangle without a recorded primitive keeps these defaults and shows the real frame.
    int id = kIdBackground, view = 0;
    float iz[3] = {0, 0, 0};
    if (dr.prim >= 0) {
      const uint32_t i = (uint32_t)dr.prim;
      const FgVertPlace *e = verts + 3 * i;
      // An object that moves on its own is not described by the camera motion, so its object
      // vertices do not count as warpable below. A camera vertex does either way.
      const bool car = fg_prim_moves_alone(&fit, verts, items, i) != 0;
      bool warp[3];
      for (int k = 0; k < 3; k++)
        warp[k] = (e[k].kind == FG_PLACE_CAMERA || (e[k].kind == FG_PLACE_OBJECT && !car)) && items[i].camera[k][2] >= 1;
      const int v = e[0].view;
      const bool one_view = e[1].view == v && e[2].view == v && v >= 0 && v < 4;
      // Warping needs all three vertices to follow one view, a projection measured for that view,
      // a usable fit, and a view that is not small. One failing vertex takes the whole triangle
      // out, as it can carry just one id and one view.
      if (warp[0] && warp[1] && warp[2] && one_view && cam_valid[v] && fit.views[v].verdict &&
          box_area(fit.views[v].view_box) >= small_limit) {
        id = kIdWarped, view = v;
        // The depth was tested to be at least 1 above, so the quotient is finite and at most 1.
        // Zero therefore stays free to mean no depth.
        for (int k = 0; k < 3; k++) iz[k] = 1.0f / items[i].camera[k][2];
      } else {
        const bool sourced = (items[i].vertex_source[0] | items[i].vertex_source[1] | items[i].vertex_source[2]) != 0;
        // The view that a rejected triangle is judged by, taken from its first or second vertex;
        // -1 when neither can be warped.
        const int first = warp[0] ? e[0].view : warp[1] ? e[1].view : -1;
        const bool flagged = i < s_rp.needle.size() && s_rp.needle[i];
        if (!sourced)
          id = flagged ? kIdMoving2d : kIdBackground;
        else if (first < 0 || first > 3)
          id = kIdStill;
        else if (box_area(fit.views[first].view_box) < small_limit)
          id = flagged ? kIdMoving2d : kIdBackground;
        else
          id = kIdStill;
      }
    }
    // All three vertices get the same id and view, so it does not matter which of them the flat
    // outputs are taken from.
    for (int k = 0; k < 3; k++) push((dr.x[k] + fx) * 2, dr.y[k] * 2, iz[k], id, view);
  }
  // Footprints that must show the real frame, of both frames: small rectangles, and small
  // sourceless triangles or those of a small view.
  const RpFrame *frames[2] = {&frame, other};
  // These are appended after all of the frame's own triangles, so they win over a warped surface
  // in the same place. The other frame is optional.
  for (const RpFrame *f : frames) {
    if (!f) continue;
    const float shift = (float)f->ox * 2;
    for (uint32_t d = 0; d < f->draw_count; d++) {
      const RpDraw &dr = f->draws[d];
      if (dr.rect) {
        if (dr.x[1] - dr.x[0] <= 160 && dr.y[1] - dr.y[0] <= 120)
          push_quad(dr.x[0] * 2 + shift, dr.y[0] * 2, dr.x[1] * 2 + shift, dr.y[1] * 2);
        continue;
      }
      const FgPrim *p = dr.prim >= 0 ? &f->prims->items[dr.prim] : nullptr;
      // A flagged triangle has already been given an id above, and a background footprint would
      // wipe out the moving 2D class. The flags are indexed by this frame's primitives and say
      // nothing about the other frame's.
      if (p && f == &frame && (uint32_t)dr.prim < s_rp.needle.size() && s_rp.needle[(size_t)dr.prim]) continue;
      const bool sourceless = !p || !(p->vertex_source[0] | p->vertex_source[1] | p->vertex_source[2]);
      const float w = std::max({dr.x[0], dr.x[1], dr.x[2]}) - std::min({dr.x[0], dr.x[1], dr.x[2]});
      const float h = std::max({dr.y[0], dr.y[1], dr.y[2]}) - std::min({dr.y[0], dr.y[1], dr.y[2]});
      // The limits are native pixels. A draw without a primitive counts as sourceless, so a stray
      // 40 by 20 triangle gets a footprint and a 60 by 20 one does not.
      if ((sourceless && w <= 48 && h <= 48) || (p && box_area(p->view_box) < small_limit))
        for (int k = 0; k < 3; k++) push(dr.x[k] * 2 + shift, dr.y[k] * 2, 0, 0, 0);
    }
  }
}

// Measures the time spent issuing the calls; the graphics processor may still be working when it
// is read.
double ms_since(std::chrono::steady_clock::time_point t0) {
  return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count();
}

}  // namespace

// Takes the area in native pixels and scales it itself. Ids must grow from frame to frame, since
// the slot with the lower id is the one overwritten. Returns 0 when nothing was stored.
int gl_fg_rp_store(uint64_t id, GLuint fbo, int x, int y, int w, int h) {
  const int S = g_gl.hr_scale;
  if (w < 1 || h < 1 || !fbo) return 0;
  // The older entry makes room: the other holds the frame before (the previous picture).
  Stored &slot = s_rp.stored[0].id < s_rp.stored[1].id ? s_rp.stored[0] : s_rp.stored[1];
  // Cleared before anything can fail, so that a failed store leaves an empty slot rather than an
  // old id over lost content. The id is written again once the blit is issued.
  slot.id = 0;
  // The last warped picture may be the one in this slot.
  s_rp.cur = nullptr;
  if (!surface_ensure(slot.s, w * S, h * S, GL_RGBA8, GL_UNSIGNED_BYTE, false)) return 0;
  gl.BindFramebuffer(GL_READ_FRAMEBUFFER, fbo);
  gl.BindFramebuffer(GL_DRAW_FRAMEBUFFER, slot.s.fbo);
  // An enabled scissor test would clip the blit.
  const GLboolean scissor = glIsEnabled(GL_SCISSOR_TEST);
  glDisable(GL_SCISSOR_TEST);
  gl.BlitFramebuffer(x * S, y * S, (x + w) * S, (y + h) * S, 0, 0, w * S, h * S, GL_COLOR_BUFFER_BIT, GL_NEAREST);
  gl.BindFramebuffer(GL_FRAMEBUFFER, 0);
  if (scissor) glEnable(GL_SCISSOR_TEST);
  slot.id = id, slot.S = S;
  return 1;
}

// Builds the picture at time t in four steps that depend on their order: copy the real picture,
// draw the ID image if it is not the current one, warp, resolve. On success tex names a texture
// this module keeps and reuses for the next picture; on 0 the outputs are untouched.
int gl_fg_reproject(const RpFrame *frame, const RpFrame *other, const FgCamFit *fit, const FgVertPlace *verts,
                    double t, int w, int h, GLuint *tex, int *scale) {
  if (!resources() || w <= 0 || h <= 0 || !fit->verdict) return 0;
  const int S = g_gl.hr_scale;
  const Stored *cur = nullptr, *prev = nullptr;
  for (const Stored &st : s_rp.stored) {
    // Id, scale and size must all match, as the shaders fetch from the stored pictures by exact
    // pixel. Without a current picture the call gives up; a missing previous one merely changes
    // where moving 2D comes from.
    if (st.id && st.id == frame->id && st.S == S && st.s.w == w * S && st.s.h == h * S) cur = &st;
    if (other && st.id && st.id == other->id && st.S == S && st.s.w == w * S && st.s.h == h * S) prev = &st;
  }
  // Camera of each view: the projection centre and distance its camera vertices imply,
  // and how much narrower than that distance the screen's x is (a picture squashed to
  // fit a wider display in the 4:3 one: 1 when not), by least squares of the screen x on
  // the unsquashed one.
  float view_u[16];
  bool cam_valid[4] = {};
  {
    // The fit is x = cx + r * u. With u = 0, 100, 200 and x = 160, 235, 310 the variance term is
    // 20000 and the covariance term 15000, so r = 0.75 and cx = (705 - 225) / 3 = 160. The plain
    // mean of x - u would have given 135.
    double sum[4][3] = {}, ux[4][4] = {};  // sums of u, x, u*u and u*x, u the unsquashed x
    int n[4] = {};
    for (uint32_t i = 0; i < frame->prims->count; i++)
      for (int k = 0; k < 3; k++) {
        const FgVertPlace &e = verts[3 * i + k];
        const FgPrim &p = frame->prims->items[i];
        const float Z = p.camera[k][2], hh = p.projection_h[k];
        // Vertices at or behind the eye or without a projection distance would spoil the division,
        // and only four views have room in the sums.
        if (e.kind != FG_PLACE_CAMERA || e.view < 0 || e.view > 3 || Z < 1 || hh <= 0) continue;
        const double u = (double)p.camera[k][0] * hh / Z, x = p.screen_x[k];
        sum[e.view][0] += x - u;
        sum[e.view][1] += p.screen_y[k] - p.camera[k][1] * hh / Z;
        sum[e.view][2] += hh;
        ux[e.view][0] += u, ux[e.view][1] += x, ux[e.view][2] += u * u, ux[e.view][3] += u * x;
        n[e.view]++;
      }
    for (int v = 0; v < 4; v++) {
      // One camera vertex is enough for a centre and a distance; a view with none cannot be
      // warped.
      cam_valid[v] = n[v] > 0;
      double cx = n[v] ? sum[v][0] / n[v] : 0.0, squash = 1.0;
      const double var = n[v] ? ux[v][2] - ux[v][0] * ux[v][0] / n[v] : 0.0;
      // A slope from fewer than three samples, or from samples at nearly the same x, would be
      // noise, so the squash then stays 1.
      if (n[v] >= 3 && var > 1.0) {
        const double r = (ux[v][3] - ux[v][0] * ux[v][1] / n[v]) / var;
        // A ratio within one percent of 1 counts as not squashed, and one outside 0.25 to 4 is
        // rejected. When the ratio is taken, the centre has to be computed again, because the mean
        // offset assumed a slope of 1.
        if (r > 0.25 && r < 4.0 && std::fabs(r - 1.0) > 0.01) squash = r, cx = (ux[v][1] - r * ux[v][0]) / n[v];
      }
      // The order is that of the shader's u_view: centre x, centre y, distance, squash. An empty
      // view gets 1 for both divisors, so the shader never divides by zero.
      const float u[4] = {(float)cx, n[v] ? (float)(sum[v][1] / n[v]) : 0.0f, n[v] ? (float)(sum[v][2] / n[v]) : 1.0f,
                          n[v] ? (float)squash : 1.0f};
      std::memcpy(view_u + 4 * v, u, sizeof u);
    }
  }
  float largest = 0;
  for (uint32_t v = 0; v < fit->view_count; v++) largest = std::max(largest, box_area(fit->views[v].view_box));
  // A view below 15 percent of the largest is treated as 2D: with a largest box of 320 by 240 the
  // limit is 11520, so a 100 by 100 view is not warped.
  const float small_limit = 0.15f * largest;

  // The renderer's state around the three draws is put back as it was.
  GLint viewport[4], depth_func = GL_LESS, depth_mask = GL_TRUE, program = 0, vao = 0, buffer = 0, unit = 0,
                     textures[3] = {};
  GLfloat clear_colour[4];
  GLdouble clear_depth = 1.0;
  glGetIntegerv(GL_VIEWPORT, viewport);
  glGetIntegerv(GL_DEPTH_FUNC, &depth_func);
  glGetIntegerv(GL_DEPTH_WRITEMASK, &depth_mask);
  glGetIntegerv(GL_CURRENT_PROGRAM, &program);
  glGetIntegerv(GL_VERTEX_ARRAY_BINDING, &vao);
  glGetIntegerv(GL_ARRAY_BUFFER_BINDING, &buffer);
  glGetIntegerv(GL_ACTIVE_TEXTURE, &unit);
  glGetFloatv(GL_COLOR_CLEAR_VALUE, clear_colour);
  glGetDoublev(GL_DEPTH_CLEAR_VALUE, &clear_depth);
  // Units 0 to 2 are the ones the passes below bind.
  for (int i = 0; i < 3; i++) {
    gl.ActiveTexture(GL_TEXTURE0 + i);
    glGetIntegerv(GL_TEXTURE_BINDING_2D, &textures[i]);
  }
  const GLboolean scissor = glIsEnabled(GL_SCISSOR_TEST), blend = glIsEnabled(GL_BLEND),
                  stencil = glIsEnabled(GL_STENCIL_TEST), depth = glIsEnabled(GL_DEPTH_TEST);
  glDisable(GL_SCISSOR_TEST), glDisable(GL_BLEND), glDisable(GL_STENCIL_TEST), glDisable(GL_DEPTH_TEST);
  // The framebuffer binding is not among the saved state and ends as 0. The four tests need no
  // disabling here, as they are all off whenever this runs.
  auto restore = [&] {
    gl.BindFramebuffer(GL_FRAMEBUFFER, 0);
    glViewport(viewport[0], viewport[1], viewport[2], viewport[3]);
    for (int i = 0; i < 3; i++) {
      gl.ActiveTexture(GL_TEXTURE0 + i);
      glBindTexture(GL_TEXTURE_2D, (GLuint)textures[i]);
    }
    gl.ActiveTexture((GLenum)unit);
    gl.UseProgram((GLuint)program);
    gl.BindVertexArray((GLuint)vao);
    gl.BindBuffer(GL_ARRAY_BUFFER, (GLuint)buffer);
    glDepthFunc((GLenum)depth_func);
    glDepthMask((GLboolean)depth_mask);
    glClearColor(clear_colour[0], clear_colour[1], clear_colour[2], clear_colour[3]);
    glClearDepth(clear_depth);
    if (scissor) glEnable(GL_SCISSOR_TEST);
    if (blend) glEnable(GL_BLEND);
    if (stencil) glEnable(GL_STENCIL_TEST);
    if (depth) glEnable(GL_DEPTH_TEST);
  };
  // Used once state has been saved. The checks at the top of the function return without it, so
  // they are not counted as fallbacks.
  auto give_up = [&] {
    restore();
    s_rp.stats.fallback++;
    return 0;
  };
  // Stays null until the picture is finished, so that after a failure the copy and edge functions
  // refuse to work.
  s_rp.cur = nullptr;
  if (!cur || !surface_ensure(s_rp.target, w * S, h * S, GL_RGBA8, GL_UNSIGNED_BYTE, true)) return give_up();
  // The target starts as a full copy of the real frame. Dropped cells, still surfaces and gaps
  // opened by the motion then show real content without further work.
  gl.BindFramebuffer(GL_READ_FRAMEBUFFER, cur->s.fbo);
  gl.BindFramebuffer(GL_DRAW_FRAMEBUFFER, s_rp.target.fbo);
  gl.BlitFramebuffer(0, 0, w * S, h * S, 0, 0, w * S, h * S, GL_COLOR_BUFFER_BIT, GL_NEAREST);
  gl.BindFramebuffer(GL_FRAMEBUFFER, 0);

  // The ID image, once per real frame: reused by all its in-between pictures.
  const uint64_t key = (uint64_t)w + (frame->id << 10);
  if (key != s_rp.key || s_rp.z.w != 2 * w || s_rp.z.h != 2 * h) {
    const auto t0 = std::chrono::steady_clock::now();
    if (s_rp.z.w != 2 * w || s_rp.z.h != 2 * h) {
      s_rp.stats.new_id_images++;
      // Float texels are needed because inverse depths are small fractions. No depth buffer is
      // wanted, as drawing order decides.
      if (!surface_ensure(s_rp.z, 2 * w, 2 * h, GL_RGBA32F, GL_FLOAT, false)) {
        s_rp.key = 0;
        return give_up();
      }
    }
    // The flags must be complete before id_geometry runs, since it reads them to tell moving 2D
    // from background.
    s_rp.needle.assign(frame->prims->count, 0);
    fg_hud_match(frame->prims, other ? other->prims : nullptr, 24.0f, s_rp.needle.data());
    s_rp.v.clear();
    id_geometry(*frame, other, *fit, verts, cam_valid, small_limit);
    gl.BindFramebuffer(GL_FRAMEBUFFER, s_rp.z.fbo);
    glViewport(0, 0, 2 * w, 2 * h);
    // Zero is the background id with no depth, so pixels that no draw covers are taken from the
    // real frame.
    glClearColor(0, 0, 0, 0);
    glClear(GL_COLOR_BUFFER_BIT);
    gl.UseProgram(s_rp.zprog);
    gl.Uniform2f(s_rp.z_uSize, (float)(2 * w), (float)(2 * h));
    gl.BindVertexArray(s_rp.vao);
    gl.BindBuffer(GL_ARRAY_BUFFER, s_rp.vbo);
    gl.BufferData(GL_ARRAY_BUFFER, (GLsizeiptr)(s_rp.v.size() * sizeof(float)), s_rp.v.data(), GL_STREAM_DRAW);
    s_rp.zn = (uint32_t)(s_rp.v.size() / 5);
    glDrawArrays(GL_TRIANGLES, 0, (GLsizei)s_rp.zn);
    gl.BindBuffer(GL_ARRAY_BUFFER, 0);
    // Set after the draw, so an ID image that was not finished is not reused.
    s_rp.key = key;
    s_rp.stats.zn = s_rp.zn;
    s_rp.stats.t_z_ms = ms_since(t0);
  }

  // Warp: the mesh moved by each view's motion at t, nearest surface first.
  const auto t1 = std::chrono::steady_clock::now();
  // Three rows of four per view, the matrix row followed by its offset. The shader computes the
  // new camera position as a dot product with each row plus that offset.
  float M[48] = {};
  for (int v = 0; v < 4; v++) {
    float m[9], tv[3];
    // Without a motion for the view the identity is used: a corner is unprojected and projected
    // again with the same numbers and lands where it was, provided its depth is at least 16, the
    // shader's lower limit.
    if (!fg_view_affine(fit, v, t, m, tv)) {
      const float id[9] = {1, 0, 0, 0, 1, 0, 0, 0, 1};
      std::memcpy(m, id, sizeof m), tv[0] = tv[1] = tv[2] = 0;
    }
    for (int r = 0; r < 3; r++) {
      const float row[4] = {m[3 * r], m[3 * r + 1], m[3 * r + 2], tv[r]};
      std::memcpy(M + 4 * (3 * v + r), row, sizeof row);
    }
  }
  gl.BindFramebuffer(GL_FRAMEBUFFER, s_rp.target.fbo);
  glViewport(0, 0, w * S, h * S);
  // Clearing the depth buffer obeys the write mask, so this has to come before glClear. Colour is
  // not cleared, because it holds the real picture.
  glDepthMask(GL_TRUE);
  glClearDepth(1.0);
  glClear(GL_DEPTH_BUFFER_BIT);
  glEnable(GL_DEPTH_TEST);
  // Where moved cells overlap, the nearer one wins. The shader maps depths 0 to 262144 onto the
  // buffer's range and clamps beyond, so surfaces farther than that tie and the first drawn stays.
  glDepthFunc(GL_LESS);
  gl.UseProgram(s_rp.wprog);
  gl.ActiveTexture(GL_TEXTURE1);
  glBindTexture(GL_TEXTURE_2D, s_rp.z.tex);
  gl.ActiveTexture(GL_TEXTURE0);
  glBindTexture(GL_TEXTURE_2D, cur->s.tex);
  gl.Uniform1i(s_rp.w_uSrc, 0), gl.Uniform1i(s_rp.w_uZ, 1);
  gl.Uniform2f(s_rp.w_uZsize, (float)(2 * w), (float)(2 * h));
  // Two ID texels per native pixel: corner 10 reads texel 20. The last corner falls one past the
  // edge and is clamped by the shader.
  gl.Uniform1f(s_rp.w_uZs, 2.0f);
  // Corners, not cells: one more than the picture has pixels on each axis. The shader subtracts
  // one again to find a cell's column and row.
  gl.Uniform2f(s_rp.w_uGrid, (float)(w + 1), (float)(h + 1));
  gl.Uniform2f(s_rp.w_uSize, (float)w, (float)h);
  // The projection centres were measured in coordinates of the 4:3 picture, so the shader takes
  // the offset off before unprojecting and adds it back at the end.
  gl.Uniform2f(s_rp.w_uOx, (float)frame->ox, 0.0f);
  gl.Uniform4fv(s_rp.w_uView, 4, view_u);
  gl.Uniform4fv(s_rp.w_uM, 12, M);
  gl.Uniform2f(s_rp.w_uSrcOrg, 0.0f, 0.0f);
  gl.Uniform1f(s_rp.w_uS, (float)S);
  gl.Uniform1i(s_rp.w_uDbg, s_rp.dbg);
  gl.BindVertexArray(s_rp.evao);
  // Six vertices for each of the w * h cells. A cell survives if its four corner texels are
  // warped, share a view and have similar depths: the farthest may reach 1.06 times the nearest
  // plus 4, so 1000 allows up to 1064. Beyond that the cell would stretch like a sheet between two
  // surfaces.
  glDrawArrays(GL_TRIANGLES, 0, 6 * w * h);
  // The resolve triangle lies at depth 0.5, and with the test on, nearer warped cells would hide
  // the HUD it puts back.
  glDisable(GL_DEPTH_TEST);

  // Resolve: what must not move, from the real frame (moving 2D from the one before).
  const bool has_prev = prev && !s_rp.noprev;
  gl.UseProgram(s_rp.rprog);
  gl.ActiveTexture(GL_TEXTURE2);
  // Without a previous picture the current one is bound, so the sampler has a valid texture even
  // though the shader then does not read it. Units 0 and 1 still hold what the warp pass bound.
  glBindTexture(GL_TEXTURE_2D, has_prev ? prev->s.tex : cur->s.tex);
  gl.Uniform1i(s_rp.r_uSrc, 0), gl.Uniform1i(s_rp.r_uZ, 1), gl.Uniform1i(s_rp.r_uPrev, 2);
  gl.Uniform2f(s_rp.r_uZsize, (float)(2 * w), (float)(2 * h));
  gl.Uniform2f(s_rp.r_uOrg, 0.0f, 0.0f);
  gl.Uniform2f(s_rp.r_uSrcOrg, 0.0f, 0.0f);
  gl.Uniform1f(s_rp.r_uS, (float)S);
  gl.Uniform1i(s_rp.r_uHasPrev, has_prev ? 1 : 0);
  gl.Uniform1i(s_rp.r_uDbg, s_rp.dbg);
  glDrawArrays(GL_TRIANGLES, 0, 3);
  s_rp.stats.t_w_ms = ms_since(t1);
  restore();
  s_rp.stats.frames++;
  // Set together with the offset after all passes, as gl_fg_rp_fill_edges needs the two to belong
  // to the same picture.
  s_rp.cur = cur;
  s_rp.ox = frame->ox;
  *tex = s_rp.target.tex;
  *scale = S;
  return 1;
}

// The array stays owned here, and the pointer holds until the next reprojection that draws a new
// ID image, or until gl_fg_rp_free. With a count of 0 it may be null.
const uint8_t *gl_fg_rp_needle(uint32_t *count) {
  *count = (uint32_t)s_rp.needle.size();
  return s_rp.needle.data();
}

// A blit between two framebuffers of the same scale, scissor off (0 = the target).
static void rp_blit(GLuint from, GLuint to, int sx, int sy, int dx, int dy, int w, int h) {
  const GLboolean scissor = glIsEnabled(GL_SCISSOR_TEST);
  glDisable(GL_SCISSOR_TEST);
  gl.BindFramebuffer(GL_READ_FRAMEBUFFER, from);
  gl.BindFramebuffer(GL_DRAW_FRAMEBUFFER, to);
  gl.BlitFramebuffer(sx, sy, sx + w, sy + h, dx, dy, dx + w, dy + h, GL_COLOR_BUFFER_BIT, GL_NEAREST);
  gl.BindFramebuffer(GL_FRAMEBUFFER, 0);
  if (scissor) glEnable(GL_SCISSOR_TEST);
}

// The destination corner is in scaled pixels, unlike the native ones of gl_fg_rp_store. It works
// after a successful reprojection and until the next store, which clears the current picture.
int gl_fg_rp_copy_to(GLuint fbo, int x0, int y0) {
  if (!s_rp.cur || !s_rp.target.fbo) return 0;
  rp_blit(s_rp.target.fbo, fbo, 0, 0, x0, y0, s_rp.target.w, s_rp.target.h);
  return 1;
}

// Covers the borders that the camera motion pulled geometry away from with strips of the real
// picture. Margins are four floats per view in native pixels: left, top, right, bottom. With fbo 0
// the strips go into the target; with another one, copy the picture there first, or the copy would
// cover them.
int gl_fg_rp_fill_edges(const FgCamFit *fit, const float *margins, GLuint fbo, int x0, int y0) {
  const Stored *cur = s_rp.cur;
  if (!cur || !fit) return 0;
  if (!fbo) fbo = s_rp.target.fbo, x0 = y0 = 0;
  const int S = cur->S, W = cur->s.w / S, H = cur->s.h / S, a = s_rp.ox;
  int strips = 0;
  for (uint32_t v = 0; v < fit->view_count && v < 4; v++) {
    const float *b = fit->views[v].view_box, *m = margins + 4 * v;
    // Box x values belong to the 4:3 picture and are shifted into the wide one, then clipped to
    // it. The end is exclusive: a box from 0 to 319 with offset 53 gives 53 to 373, if the picture
    // is wide enough.
    const int L0 = std::max(0, (int)std::floor(b[0]) + a), L1 = std::min(W, (int)std::ceil(b[2]) + a + 1);
    const int T0 = std::max(0, (int)b[1]), T1 = std::min(H, (int)b[3] + 1);
    if (L1 <= L0 || T1 <= T0) continue;
    // How far the moved geometry left each border, and a pixel more.
    auto strip = [](float margin, int limit) { return margin > 0 ? std::min((int)std::ceil(margin) + 1, limit) : 0; };
    // A margin of 2.3 gives a strip of 3 + 1 = 4 pixels, at most the whole view; zero or a
    // negative margin gives none.
    const int left = strip(m[0], L1 - L0), top = strip(m[1], T1 - T0), right = strip(m[2], L1 - L0),
              bottom = strip(m[3], T1 - T0);
    // Each is x, y, width, height. Strips overlap in the corners, where the same pixels are simply
    // copied twice.
    const int rects[4][4] = {{L0, T0, left, T1 - T0},
                             {L1 - right, T0, right, T1 - T0},
                             {L0, T0, L1 - L0, top},
                             {L0, T1 - bottom, L1 - L0, bottom}};
    for (const auto &r : rects) {
      if (r[2] <= 0 || r[3] <= 0) continue;
      rp_blit(cur->s.fbo, fbo, r[0] * S, r[1] * S, x0 + r[0] * S, y0 + r[1] * S, r[2] * S, r[3] * S);
      strips++;
    }
  }
  s_rp.stats.edge_strips += (uint64_t)strips;
  return strips;
}

// Returns the module to its initial state, so the next reprojection builds everything again, even
// after a failed build. It is also called from resources() with some programs missing. Without a
// context no GL call is made and the names are just forgotten.
void gl_fg_rp_free() {
  if (g_gl.ctx) {
    for (Stored &st : s_rp.stored) surface_free(st.s), st = Stored{};
    surface_free(s_rp.z);
    surface_free(s_rp.target);
    if (s_rp.vbo) gl.DeleteBuffers(1, &s_rp.vbo);
    if (s_rp.vao) gl.DeleteVertexArrays(1, &s_rp.vao);
    if (s_rp.evao) gl.DeleteVertexArrays(1, &s_rp.evao);
    // The function pointer itself is tested, as it may not have been loaded.
    if (gl.DeleteProgram) {
      for (GLuint p : {s_rp.rprog, s_rp.zprog, s_rp.wprog})
        if (p) gl.DeleteProgram(p);
    }
  }
  // The counters outlive a reset; everything else, including the failure flag and the ID image's
  // key, starts over.
  const RpStats keep = s_rp.stats;
  s_rp = RpState{};
  s_rp.stats = keep;
}

RpStats gl_fg_rp_stats() { return s_rp.stats; }
