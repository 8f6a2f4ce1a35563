// The renderer's side of headset output: the callbacks the OpenXR bridge calls with the GL
// context current to fill its swapchain images (an eye of the published stereo pair with
// the overlay surfaces composited into it, or the native picture as the window shows it),
// the native picture's flat screen handed over after each present, and the desktop mirror
// switch. Owns the native-surface settings, the mirror mode and the GL objects of the
// copies and overlays (made on first use, gone with the context).
#include "runtime/render_gl/gl_openxr.h"

#include <cmath>
#include <cstring>

#include "psx_cpu.h"
#include "runtime/core/machine.h"
#include "runtime/core/timing.h"
#include "runtime/render_gl/gl_internal.h"
#include "runtime/render_gl/gl_renderer.h"
#include "runtime/support/psx_switch.h"
#include "runtime/widescreen/vr_pose.h"

namespace {

// Pictures reach the headset by two paths that share one static state. For stereo, the eye
// callback draws the overlays into the published eye framebuffer and then copies that into the
// target image. For the flat picture, gl_openxr_note_present records a rectangle, and
// gl_openxr_native_frame later consumes it, opens a bridge frame and passes the copy callback at
// its end. The callbacks put back the GL state they track, so they can run in the middle of the
// renderer's own work. After a lost context gl_openxr_forget must run, or stale object names would
// be reused.
struct XrState {
  int native_enabled = 0, native_pending = 0;
  int native_rect[4] = {};  // x, y, w, h of the picture in window pixels, y from the bottom
  double native_distance = 0, native_width = 0, native_units = 0;
  int mirror = -2;  // -2 until PSX_VR_DESKTOP_MIRROR was read
  GLuint native_tex = 0;
  int native_tw = 0, native_th = 0;
  GLuint copy_program = 0;
  GLint copy_tex = -1, copy_gamma = -1, copy_linear = -1, copy_uv = -1;
  GLuint surface_program = 0, surface_vao = 0, surface_vbo = 0, surface_tex[2] = {};
  GLint surface_sampler = -1;
  bool copy_failed = false, surface_failed = false;
};
XrState s_xr;

// Fetches a fresh snapshot on each call; code that needs consistent values keeps one copy.
PsxOpenXrStats bridge_stats() {
  PsxOpenXrStats stats{};
  psx_openxr_stats(&stats);
  return stats;
}

// Gamma comes first, on the encoded colour, and the sRGB decoding to linear light second. With
// gamma 1 and decoding on, 0.5 becomes about 0.214, while 0.04 is below the threshold and is
// divided by 12.92 to about 0.003. The max keeps pow away from negative input.
const char kCopyFs[] =
    "#version 330 core\n"
    "in vec2 v_uv;\n"
    "out vec4 o;\n"
    "uniform sampler2D u_tex;\n"
    "uniform float u_gamma;\n"
    "uniform int u_linear;\n"
    "void main() {\n"
    "  vec4 c = texture(u_tex, v_uv);\n"
    "  vec3 rgb = c.rgb;\n"
    "  if (u_gamma != 1.0) rgb = pow(max(rgb, 0.0), vec3(1.0 / u_gamma));\n"
    "  if (u_linear != 0) rgb = mix(rgb / 12.92, pow((rgb + 0.055) / 1.055, vec3(2.4)), step(0.04045, rgb));\n"
    "  o = vec4(rgb, c.a);\n"
    "}\n";

// Positions arrive in clip space already. Y is negated because the eye image is stored upside down
// relative to the target, and copy_eye flips it back. Keeping the depth in w gives the overlay
// texture correct perspective.
const char kSurfaceVs[] =
    "#version 330 core\n"
    "layout(location = 0) in vec4 a_pos;\n"
    "layout(location = 1) in vec2 a_uv;\n"
    "out vec2 v_uv;\n"
    "void main() {\n"
    "  gl_Position = vec4(a_pos.x, -a_pos.y, a_pos.z, a_pos.w);\n"
    "  v_uv = a_uv;\n"
    "}\n";

const char kSurfaceFs[] =
    "#version 330 core\n"
    "in vec2 v_uv;\n"
    "out vec4 o;\n"
    "uniform sampler2D u_tex;\n"
    "void main() { o = texture(u_tex, v_uv); }\n";

bool copy_program() {
  if (s_xr.copy_program) return true;
  // A failed build is remembered so that it is not repeated every frame. A missing present VAO is
  // not remembered as a failure, so a call made too early can succeed later.
  if (s_xr.copy_failed || !g_gl.present_vao) return false;
  s_xr.copy_program = build_program_ex(gl_program_vs(GL_PROG_PRESENT), kCopyFs, 0);
  if (!s_xr.copy_program) {
    s_xr.copy_failed = true;
    return false;
  }
  s_xr.copy_tex = gl.GetUniformLocation(s_xr.copy_program, "u_tex");
  s_xr.copy_gamma = gl.GetUniformLocation(s_xr.copy_program, "u_gamma");
  s_xr.copy_linear = gl.GetUniformLocation(s_xr.copy_program, "u_linear");
  // This uniform is not in the fragment source above; it belongs to the present vertex shader that
  // the program is linked with.
  s_xr.copy_uv = gl.GetUniformLocation(s_xr.copy_program, "u_uv_rect");
  return true;
}

bool surface_resources() {
  if (s_xr.surface_program) return true;
  if (s_xr.surface_failed) return false;
  s_xr.surface_program = build_program_ex(kSurfaceVs, kSurfaceFs, 0);
  if (!s_xr.surface_program) {
    s_xr.surface_failed = true;
    return false;
  }
  s_xr.surface_sampler = gl.GetUniformLocation(s_xr.surface_program, "u_tex");
  gl.GenVertexArrays(1, &s_xr.surface_vao);
  gl.GenBuffers(1, &s_xr.surface_vbo);
  gl.BindVertexArray(s_xr.surface_vao);
  gl.BindBuffer(GL_ARRAY_BUFFER, s_xr.surface_vbo);
  gl.EnableVertexAttribArray(0);
  // A vertex is six floats, 24 bytes: the four of the clip position, then the texture coordinates
  // at byte 16. gl_openxr_overlay_vertices writes the same layout, so the two must change
  // together.
  gl.VertexAttribPointer(0, 4, GL_FLOAT, GL_FALSE, 24, nullptr);
  gl.EnableVertexAttribArray(1);
  gl.VertexAttribPointer(1, 2, GL_FLOAT, GL_FALSE, 24, reinterpret_cast<const void *>(16));
  gl.BindVertexArray(0);
  gl.BindBuffer(GL_ARRAY_BUFFER, 0);
  glGenTextures(2, s_xr.surface_tex);
  for (GLuint t : s_xr.surface_tex) {
    glBindTexture(GL_TEXTURE_2D, t);
    // These textures have no mipmaps, and GL's default minifying filter would need them, leaving
    // the texture incomplete.
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
  }
  glBindTexture(GL_TEXTURE_2D, 0);
  return true;
}

// The GL state the copies change, put back afterwards.
struct SavedState {
  GLint program, vao, array_buffer, viewport[4], active, tex0, draw_fbo, read_fbo;
  GLboolean color_mask[4], blend, depth, stencil, cull, scissor, srgb;
  GLint blend_src_rgb, blend_dst_rgb, blend_src_a, blend_dst_a, blend_eq_rgb, blend_eq_a;
  GLint unpack_alignment, unpack_row_length, unpack_skip_rows, unpack_skip_pixels;
  void save() {
    glGetIntegerv(GL_CURRENT_PROGRAM, &program);
    glGetIntegerv(GL_VERTEX_ARRAY_BINDING, &vao);
    glGetIntegerv(GL_ARRAY_BUFFER_BINDING, &array_buffer);
    glGetIntegerv(GL_VIEWPORT, viewport);
    glGetIntegerv(GL_ACTIVE_TEXTURE, &active);
    // The active unit is recorded first, then unit 0 is selected, because that is the one unit
    // whose binding is saved. Code running between save and restore must therefore bind textures
    // on unit 0 alone.
    gl.ActiveTexture(GL_TEXTURE0);
    glGetIntegerv(GL_TEXTURE_BINDING_2D, &tex0);
    glGetIntegerv(GL_DRAW_FRAMEBUFFER_BINDING, &draw_fbo);
    glGetIntegerv(GL_READ_FRAMEBUFFER_BINDING, &read_fbo);
    glGetBooleanv(GL_COLOR_WRITEMASK, color_mask);
    blend = glIsEnabled(GL_BLEND), depth = glIsEnabled(GL_DEPTH_TEST), stencil = glIsEnabled(GL_STENCIL_TEST);
    cull = glIsEnabled(GL_CULL_FACE), scissor = glIsEnabled(GL_SCISSOR_TEST), srgb = glIsEnabled(GL_FRAMEBUFFER_SRGB);
    glGetIntegerv(GL_BLEND_SRC_RGB, &blend_src_rgb), glGetIntegerv(GL_BLEND_DST_RGB, &blend_dst_rgb);
    glGetIntegerv(GL_BLEND_SRC_ALPHA, &blend_src_a), glGetIntegerv(GL_BLEND_DST_ALPHA, &blend_dst_a);
    glGetIntegerv(GL_BLEND_EQUATION_RGB, &blend_eq_rgb), glGetIntegerv(GL_BLEND_EQUATION_ALPHA, &blend_eq_a);
    glGetIntegerv(GL_UNPACK_ALIGNMENT, &unpack_alignment), glGetIntegerv(GL_UNPACK_ROW_LENGTH, &unpack_row_length);
    glGetIntegerv(GL_UNPACK_SKIP_ROWS, &unpack_skip_rows), glGetIntegerv(GL_UNPACK_SKIP_PIXELS, &unpack_skip_pixels);
  }
  // Changes nothing in the saved values, so one save can be restored more than once, as copy_eye
  // does. Texture parameters are not covered; whoever changes them puts them back.
  void restore() const {
    gl.UseProgram((GLuint)program);
    gl.BindVertexArray((GLuint)vao);
    gl.BindBuffer(GL_ARRAY_BUFFER, (GLuint)array_buffer);
    glViewport(viewport[0], viewport[1], viewport[2], viewport[3]);
    // Unit 0 gets its texture back before the saved active unit is selected; in the other order
    // the binding could land on the wrong unit.
    gl.ActiveTexture(GL_TEXTURE0);
    glBindTexture(GL_TEXTURE_2D, (GLuint)tex0);
    gl.ActiveTexture((GLenum)active);
    gl.BindFramebuffer(GL_DRAW_FRAMEBUFFER, (GLuint)draw_fbo);
    gl.BindFramebuffer(GL_READ_FRAMEBUFFER, (GLuint)read_fbo);
    glColorMask(color_mask[0], color_mask[1], color_mask[2], color_mask[3]);
    const std::pair<GLenum, GLboolean> caps[] = {{GL_BLEND, blend},     {GL_DEPTH_TEST, depth},
                                                 {GL_STENCIL_TEST, stencil}, {GL_CULL_FACE, cull},
                                                 {GL_SCISSOR_TEST, scissor}, {GL_FRAMEBUFFER_SRGB, srgb}};
    for (const auto &[cap, on] : caps) (on ? glEnable : glDisable)(cap);
    gl.BlendFuncSeparate((GLenum)blend_src_rgb, (GLenum)blend_dst_rgb, (GLenum)blend_src_a, (GLenum)blend_dst_a);
    gl.BlendEquationSeparate((GLenum)blend_eq_rgb, (GLenum)blend_eq_a);
    glPixelStorei(GL_UNPACK_ALIGNMENT, unpack_alignment), glPixelStorei(GL_UNPACK_ROW_LENGTH, unpack_row_length);
    glPixelStorei(GL_UNPACK_SKIP_ROWS, unpack_skip_rows), glPixelStorei(GL_UNPACK_SKIP_PIXELS, unpack_skip_pixels);
  }
};

// A framebuffer around `target` for drawing into; 0 when it is not complete.
GLuint target_fbo(uint32_t target) {
  // On success the new framebuffer stays bound for drawing and the caller has to delete it. On
  // failure it is deleted here.
  GLuint fbo = 0;
  gl.GenFramebuffers(1, &fbo);
  gl.BindFramebuffer(GL_DRAW_FRAMEBUFFER, fbo);
  gl.FramebufferTexture2D(GL_DRAW_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, (GLuint)target, 0);
  if (gl.CheckFramebufferStatus(GL_DRAW_FRAMEBUFFER) == GL_FRAMEBUFFER_COMPLETE) return fbo;
  gl.BindFramebuffer(GL_DRAW_FRAMEBUFFER, 0);
  gl.DeleteFramebuffers(1, &fbo);
  return 0;
}

// Rotates v by the unit quaternion q (x, y, z, w).
void rotate(const float q[4], const double v[3], double out[3]) {
  const double x = q[0], y = q[1], z = q[2], w = q[3];
  // t is twice the cross product of the quaternion's vector part with v, and the result is v + w*t
  // + the cross product of that part with t. A quarter turn about z, q = (0, 0, 0.707, 0.707),
  // takes (1, 0, 0) to (0, 1, 0).
  const double tx = 2 * (y * v[2] - z * v[1]), ty = 2 * (z * v[0] - x * v[2]), tz = 2 * (x * v[1] - y * v[0]);
  out[0] = v[0] + w * tx + (y * tz - z * ty);
  out[1] = v[1] + w * ty + (z * tx - x * tz);
  out[2] = v[2] + w * tz + (x * ty - y * tx);
}

}  // namespace

int gl_openxr_overlay_vertices(const PsxOpenXrSurface &s, const PsxOpenXrEye &e, const PsxOpenXrEye &other,
                            float out[36]) {
  // The field of view holds angles in the order left, right, up, down. Their tangents are the
  // edges of the view at distance 1.
  const double tl = std::tan((double)e.fov[0]), tr = std::tan((double)e.fov[1]);
  const double tu = std::tan((double)e.fov[2]), td = std::tan((double)e.fov[3]);
  // Written with negations so that a NaN angle is refused as well as an empty or inverted field of
  // view.
  if (!(tr > tl) || !(tu > td)) return 0;
  double ax[3], ay[3];  // the quad's horizontal and vertical axes in the world
  if (s.flags & 1) {
    // Facing the viewer: its normal points at the midpoint of the two eyes.
    double d[3];
    // Using the midpoint of both eyes gives the two eye images the same quad orientation, which
    // keeps the overlay's stereo consistent.
    for (int i = 0; i < 3; i++) d[i] = 0.5 * ((double)e.position[i] + other.position[i]) - s.position[i];
    const double n2 = d[0] * d[0] + d[1] * d[1] + d[2] * d[2];
    // 0.0004 is 0.02 squared: nearer than that the direction is too poorly defined to normalise.
    if (!std::isfinite(n2) || n2 < 0.0004) return 0;
    const double n = std::sqrt(n2);
    for (double &c : d) c /= n;
    // The horizontal axis is world up crossed with the normal, so the quad stays level. A normal
    // of (0, 0, 1) gives the axis (1, 0, 0) and, from the second cross product below, (0, 1, 0) as
    // vertical.
    const double hx = d[2], hz = -d[0], hl = std::sqrt(hx * hx + hz * hz);
    // With the viewer straight above or below, the cross product vanishes, and the world x axis is
    // used instead.
    if (hl <= 0.0001) {
      ax[0] = 1, ax[1] = 0, ax[2] = 0;
    } else {
      ax[0] = hx / hl, ax[1] = 0, ax[2] = hz / hl;
    }
    ay[0] = d[1] * ax[2] - d[2] * ax[1], ay[1] = d[2] * ax[0] - d[0] * ax[2], ay[2] = d[0] * ax[1] - d[1] * ax[0];
  } else {
    const double x[3] = {1, 0, 0}, y[3] = {0, 1, 0};
    rotate(s.orientation, x, ax);
    rotate(s.orientation, y, ay);
  }
  // The eye's inverse: the conjugate of its orientation.
  const float inv[4] = {-e.orientation[0], -e.orientation[1], -e.orientation[2], e.orientation[3]};
  // Two triangles that share the diagonal from (0, 0) to (1, 1). The same numbers serve as texture
  // coordinates, so the first row of pixels lies along the quad's lower edge.
  static const int kCorner[6][2] = {{0, 0}, {1, 0}, {1, 1}, {0, 0}, {1, 1}, {0, 1}};
  for (int k = 0; k < 6; k++) {
    const double u = kCorner[k][0], v = kCorner[k][1];
    double world[3], rel[3], view[3];
    for (int i = 0; i < 3; i++)
      world[i] = s.position[i] + (u - 0.5) * s.quad_width * ax[i] + (v - 0.5) * s.quad_height * ay[i];
    for (int i = 0; i < 3; i++) rel[i] = world[i] - e.position[i];
    rotate(inv, rel, view);
    const double z = view[2];
    // The eye looks along negative z. A corner behind it, or less than 0.02 in front, drops the
    // whole quad instead of clipping it. Some vertices may have been written to out by then, so it
    // must not be used after a 0.
    if (!std::isfinite(view[0]) || !std::isfinite(view[1]) || !std::isfinite(z) || z >= -0.02) return 0;
    float *o = out + 6 * k;
    // Projects with w = -z and leaves the division to GL, allowing for a lopsided field of view.
    // With edges -1 and 0.5, a point at x = -0.5, z = -2 gives (-1 + 1) / 1.5 = 0, the middle of
    // the image.
    o[0] = (float)((2 * view[0] + (tl + tr) * z) / (tr - tl));
    o[1] = (float)((2 * view[1] + (tu + td) * z) / (tu - td));
    o[2] = 0.0f, o[3] = (float)-z;
    o[4] = (float)u, o[5] = (float)v;
  }
  return 1;
}

namespace {

// The overlay surfaces the bridge holds, drawn into the eye's image; false when an overlay
// is held but its program cannot be made.
bool draw_overlays(int eye, const GlStereoPublished &pair) {
  PsxOpenXrSurface held[2];
  bool any = false, has[2] = {};
  // The assignment runs before the or, so both slots are queried and has is filled in even once
  // one overlay was found.
  for (uint32_t slot = 0; slot < 2; slot++) any |= has[slot] = psx_openxr_surface_get(slot, &held[slot]) != 0;
  if (!any) return true;
  if (!surface_resources()) return false;
  const PsxOpenXrStats stats = bridge_stats();
  // Draws straight into the published eye framebuffer, so the overlays are part of the pair's
  // image from here on.
  gl.BindFramebuffer(GL_FRAMEBUFFER, pair.fbo[eye]);
  glViewport(0, 0, pair.w, pair.h);
  glEnable(GL_BLEND);
  gl.BlendEquationSeparate(GL_FUNC_ADD, GL_FUNC_ADD);
  // Colour uses ordinary alpha blending. Alpha has a source factor of one so that coverage adds
  // up: half-transparent over opaque gives 0.5 + 1 * 0.5 = 1, not 0.75.
  gl.BlendFuncSeparate(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA, GL_ONE, GL_ONE_MINUS_SRC_ALPHA);
  for (GLenum cap : {GL_DEPTH_TEST, GL_STENCIL_TEST, GL_CULL_FACE, GL_SCISSOR_TEST, GL_FRAMEBUFFER_SRGB}) glDisable(cap);
  glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
  // A row length or skip left over from another upload would make GL read the pixels from wrong
  // offsets.
  glPixelStorei(GL_UNPACK_ROW_LENGTH, 0);
  glPixelStorei(GL_UNPACK_SKIP_ROWS, 0);
  glPixelStorei(GL_UNPACK_SKIP_PIXELS, 0);
  gl.UseProgram(s_xr.surface_program);
  gl.Uniform1i(s_xr.surface_sampler, 0);
  gl.ActiveTexture(GL_TEXTURE0);
  gl.BindVertexArray(s_xr.surface_vao);
  gl.BindBuffer(GL_ARRAY_BUFFER, s_xr.surface_vbo);
  for (int slot = 0; slot < 2; slot++) {
    if (!has[slot]) continue;
    float vertices[36];
    // An overlay that cannot be projected for this eye is skipped without failing the other one or
    // the eye.
    if (!gl_openxr_overlay_vertices(held[slot], stats.eyes[eye], stats.eyes[eye ^ 1], vertices)) continue;
    gl.BufferData(GL_ARRAY_BUFFER, sizeof vertices, vertices, GL_STREAM_DRAW);
    glBindTexture(GL_TEXTURE_2D, s_xr.surface_tex[slot]);
    glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, (GLsizei)held[slot].width, (GLsizei)held[slot].height, 0, GL_RGBA,
                 GL_UNSIGNED_BYTE, held[slot].pixels);
    glDrawArrays(GL_TRIANGLES, 0, 6);
  }
  return true;
}

int copy_eye(int eye, uint32_t target, uint32_t width, uint32_t height) {
  GlStereoPublished pair;
  // Without a published pair there is nothing to copy, and the check comes before any GL state is
  // touched.
  if (eye < 0 || eye > 1 || !gl_stereo_published(&pair)) return 0;
  SavedState saved;
  saved.save();
  if (!draw_overlays(eye, pair)) {
    saved.restore();
    return 0;
  }
  // Undoes the overlay drawing's state first, so that the copy starts from the caller's state; the
  // same save serves again at the end.
  saved.restore();
  const GLuint fbo = target_fbo(target);
  if (!fbo) {
    saved.restore();
    return 0;
  }
  const PsxOpenXrStats stats = bridge_stats();
  const bool srgb = stats.swapchain_format == GL_SRGB8_ALPHA8;
  const float gamma = gl_renderer_get_post_gamma();
  glDisable(GL_SCISSOR_TEST);
  // With the conversion off, values are stored as written, so an sRGB image receives the already
  // encoded colours unchanged.
  glDisable(GL_FRAMEBUFFER_SRGB);
  // At gamma 1 an sRGB target needs no colour change and a plain blit will do. The destination
  // runs from height down to 0, which turns the picture over.
  if (srgb && gamma == 1.0f) {
    gl.BindFramebuffer(GL_READ_FRAMEBUFFER, pair.fbo[eye]);
    gl.BlitFramebuffer(0, 0, pair.w, pair.h, 0, (GLint)height, (GLint)width, 0, GL_COLOR_BUFFER_BIT, GL_LINEAR);
  } else {
    // The shader path applies gamma, and decodes to linear light when the target is not sRGB. Its
    // flip argument does what the reversed blit does.
    gl_openxr_color_draw(pair.tex[eye], width, height, 1, gamma, srgb ? 0 : 1);
  }
  glFlush();
  saved.restore();
  // Deleted after the restore, when it is no longer the bound draw framebuffer; deleting a bound
  // one would reset that binding to 0.
  gl.DeleteFramebuffers(1, &fbo);
  return 1;
}

int copy_native(int, uint32_t target, uint32_t width, uint32_t height) {
  SavedState saved;
  saved.save();
  // Drains errors left by earlier calls, so that the check at the end judges this copy alone.
  while (glGetError() != GL_NO_ERROR) {
  }
  const GLuint fbo = target_fbo(target);
  if (!fbo) {
    saved.restore();
    return 0;
  }
  const int *r = s_xr.native_rect;
  // The window image: the present thread's slot (framebuffer 0 is redirected to it), or
  // the back buffer.
  gl.BindFramebuffer(GL_READ_FRAMEBUFFER, 0);
  // The redirected window image is a framebuffer object, which has colour attachments and no back
  // buffer, so the read source has to be chosen to match.
  glReadBuffer(gl_renderer_present_thread_active() ? GL_COLOR_ATTACHMENT0 : GL_BACK);
  glDisable(GL_SCISSOR_TEST);
  glDisable(GL_FRAMEBUFFER_SRGB);
  if (bridge_stats().swapchain_format == GL_SRGB8_ALPHA8) {
    // No flip here, unlike the eye copy: the rectangle and the target both count rows from the
    // bottom.
    gl.BlitFramebuffer(r[0], r[1], r[0] + r[2], r[1] + r[3], 0, 0, (GLint)width, (GLint)height, GL_COLOR_BUFFER_BIT,
                       GL_LINEAR);
  } else {
    if (!s_xr.native_tex) {
      glGenTextures(1, &s_xr.native_tex);
      glBindTexture(GL_TEXTURE_2D, s_xr.native_tex);
      glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
      glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
    }
    glBindTexture(GL_TEXTURE_2D, s_xr.native_tex);
    // Storage is made again when the picture size changes and otherwise reused from frame to
    // frame.
    if (s_xr.native_tw != r[2] || s_xr.native_th != r[3]) {
      glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, r[2], r[3], 0, GL_RGBA, GL_UNSIGNED_BYTE, nullptr);
      s_xr.native_tw = r[2], s_xr.native_th = r[3];
    }
    // The shader cannot sample the window image directly, so the picture goes through a texture
    // first.
    glCopyTexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, r[0], r[1], r[2], r[3]);
    gl.BindFramebuffer(GL_DRAW_FRAMEBUFFER, fbo);
    gl_openxr_color_draw(s_xr.native_tex, width, height, 0, 1.0f, 1);
  }
  glFlush();
  bool ok = true;
  while (glGetError() != GL_NO_ERROR) ok = false;
  saved.restore();
  gl.DeleteFramebuffers(1, &fbo);
  return ok ? 1 : 0;
}

}  // namespace

// Draws into whatever framebuffer the caller has bound for drawing. Scissoring and sRGB conversion
// are not changed here, so the caller must turn them off if they would interfere. Returns 0 with
// nothing drawn when the program is not available.
int gl_openxr_color_draw(uint32_t source, uint32_t width, uint32_t height, int flip, float gamma, int linear) {
  if (!copy_program()) return 0;
  SavedState saved;
  saved.save();
  GLint min_filter = 0, mag_filter = 0;
  gl.ActiveTexture(GL_TEXTURE0);
  glBindTexture(GL_TEXTURE_2D, (GLuint)source);
  // Filters are part of the source texture, which others also sample, so they are read here and
  // put back after the draw.
  glGetTexParameteriv(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, &min_filter);
  glGetTexParameteriv(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, &mag_filter);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
  for (GLenum cap : {GL_BLEND, GL_DEPTH_TEST, GL_STENCIL_TEST, GL_CULL_FACE}) glDisable(cap);
  glColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
  glViewport(0, 0, (GLsizei)width, (GLsizei)height);
  gl.UseProgram(s_xr.copy_program);
  gl.Uniform1i(s_xr.copy_tex, 0);
  gl.Uniform1i(s_xr.copy_linear, linear);
  gl.Uniform1f(s_xr.copy_gamma, gamma);
  // Flip 0 passes (0, 1, 1, 0) and flip 1 passes (0, 0, 1, 1), so the two differ in the vertical
  // terms alone.
  gl.Uniform4f(s_xr.copy_uv, 0.0f, 1.0f - (float)flip, 1.0f, (float)flip);
  gl.BindVertexArray(g_gl.present_vao);
  glDrawArrays(GL_TRIANGLES, 0, 3);
  // Must come before restore, while the source is still the bound texture; afterwards these calls
  // would alter another one.
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, min_filter);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, mag_filter);
  saved.restore();
  return 1;
}

int gl_openxr_copy_eye(int eye, uint32_t target, uint32_t width, uint32_t height) {
  return copy_eye(eye, target, width, height);
}

int gl_openxr_copy_native(int context, uint32_t target, uint32_t width, uint32_t height) {
  return copy_native(context, target, width, height);
}

// Unset, empty or unrecognised text gives mode 1. Anything that starts with 0 turns the mirror
// off, so "0x" does as well.
int gl_openxr_mirror_mode_of(const char *v) {
  if (!v || !*v) return 1;
  if (v[0] == '0') return 0;
  if (!std::strcmp(v, "sbs") || !std::strcmp(v, "both") || !std::strcmp(v, "2")) return 2;
  if (!std::strcmp(v, "right") || !std::strcmp(v, "r") || !std::strcmp(v, "3")) return 3;
  return 1;
}

int gl_openxr_mirror_mode() {
  // The switch is read once and kept. The parser returns 0 to 3, so the marker -2 cannot come back
  // and cause another read.
  if (s_xr.mirror == -2) s_xr.mirror = gl_openxr_mirror_mode_of(psx_switch_given(PSX_SW_VR_DESKTOP_MIRROR));
  return s_xr.mirror;
}

// Needs both a mirror mode other than 0 and a running bridge.
int gl_openxr_mirror_active() { return gl_openxr_mirror_mode() != 0 && bridge_stats().running != 0; }

void gl_openxr_forget() {
  // Without a context the objects are already gone, so the names are just cleared.
  if (g_gl.ctx) {
    if (s_xr.copy_program) gl.DeleteProgram(s_xr.copy_program);
    if (s_xr.surface_program) gl.DeleteProgram(s_xr.surface_program);
    if (s_xr.surface_vao) gl.DeleteVertexArrays(1, &s_xr.surface_vao);
    if (s_xr.surface_vbo) gl.DeleteBuffers(1, &s_xr.surface_vbo);
    // Both textures are generated in one call, so the first stands for the pair.
    if (s_xr.surface_tex[0]) glDeleteTextures(2, s_xr.surface_tex);
    if (s_xr.native_tex) glDeleteTextures(1, &s_xr.native_tex);
  }
  s_xr.copy_program = s_xr.surface_program = s_xr.surface_vao = s_xr.surface_vbo = s_xr.native_tex = 0;
  s_xr.surface_tex[0] = s_xr.surface_tex[1] = 0;
  s_xr.native_tw = s_xr.native_th = 0;
  // Clearing the failure flags lets a new context try the builds again. The native-surface
  // settings and the mirror mode survive.
  s_xr.copy_failed = s_xr.surface_failed = false;
}

void gl_openxr_note_present(int shows_picture, int x, int y, int w, int h) {
  // The latest present decides: one that does not show the picture cancels a rectangle noted
  // before it.
  s_xr.native_pending = s_xr.native_enabled && shows_picture;
  if (!s_xr.native_pending) return;
  s_xr.native_rect[0] = x, s_xr.native_rect[1] = y, s_xr.native_rect[2] = w, s_xr.native_rect[3] = h;
}

void gl_openxr_native_frame(int win_w, int win_h) {
  if (!s_xr.native_pending) return;
  // Cleared before the checks, so a noted present is used at most once even if it is then
  // rejected.
  s_xr.native_pending = 0;
  const int *r = s_xr.native_rect;
  // The rectangle must lie wholly inside the window, since the copy reads those pixels. The size
  // test also keeps the width from being zero in the division below.
  if (!s_xr.native_enabled || timing_render_pass_active() || r[2] <= 0 || r[3] <= 0 || r[0] < 0 || r[1] < 0 ||
      r[0] + r[2] > win_w || r[1] + r[3] > win_h)
    return;
  if (!psx_openxr_begin(512, 240, s_xr.native_units)) return;
  // The quad's height follows the picture's shape: width 2 with a 640x480 picture gives 2 * 480 /
  // 640 = 1.5.
  if (psx_openxr_quad(s_xr.native_distance, s_xr.native_width, s_xr.native_width * r[3] / r[2])) {
    psx_openxr_native_metadata(psx_machine_frame_shared());
    psx_openxr_end(1, gl_openxr_copy_native);
  } else {
    // A frame that was begun is ended on this branch too, here without a copy callback.
    psx_openxr_end(0, nullptr);
  }
}

void gl_openxr_set_native_surface(double distance, double width, double units) {
  // A distance of 0 is the off switch. Any pending rectangle is dropped with the old settings, so
  // it is not shown under the new ones.
  s_xr.native_enabled = distance != 0;
  s_xr.native_pending = 0;
  s_xr.native_distance = distance, s_xr.native_width = width, s_xr.native_units = units;
}

int gl_openxr_native_surface_enabled() { return s_xr.native_enabled; }
