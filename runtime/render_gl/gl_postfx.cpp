// Post effects of the OpenGL renderer: the four chain stages (built-in bloom, the user's
// "pfx 1" preset, the two built-in anti-aliasing presets) run over the window picture
// after a frame is drawn into it and before the swap, and the window mask that limits
// bloom to the pixels the drawing code marked in stencil bit 1 (3D and additive
// primitives). Owns the stages, their programs and textures, the mask objects, the
// surface notes of the present in flight and the post-effect settings.
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "runtime/platform/sdl/plat_sdl_gl.h"
#include "runtime/render_gl/gl_internal.h"
#include "runtime/render_gl/gl_renderer.h"
#include "runtime/render_passes/pfx_preset.h"
#include "runtime/support/psx_switch.h"

// The order is the running order: postfx_present walks it upwards, so each stage works on the
// picture the one before left. The values also index s_pfx, kBuiltin and run[], and the pass
// counter relies on both anti-aliasing stages coming last.
enum { STAGE_BLOOM = 0, STAGE_USER = 1, STAGE_FXAA = 2, STAGE_FXAA_HQ = 3, STAGES = 4 };
// Uniform slots of a pass: four fixed ones, the input samplers, the declared uniforms.
enum { LOC_RCP, LOC_SIZE, LOC_ORG, LOC_UV_RECT, LOC_INPUT, LOC_UNIFORM = LOC_INPUT + PFX_MAX_INPUTS, LOCS = 16 };
// LOC_UNIFORM is 4 + PFX_MAX_INPUTS, so inputs and uniforms together must fill the other 12 slots
// exactly. Raising either limit means changing LOCS too, or pass_program would write past loc[].
static_assert(LOC_UNIFORM + PFX_MAX_UNIFORMS == LOCS, "one location per slot");

// GL side of one chain pass. out_tex is the target of every pass but the last, which draws to the
// window; down_tex holds a window copy shrunk to the pass size. The stored sizes decide when
// storage is specified again.
struct PfxPassGl {
  GLuint prog;
  GLint loc[LOCS];
  GLuint out_tex, out_fbo, down_tex, down_fbo;
  int down_w, down_h, out_w, out_h;
};

// `failed` outranks `loaded`: a chain can load and still fail later, when one of its passes does
// not compile. It then stays off until stage_reset clears both flags.
struct PfxStage {
  PfxChain chain;
  int loaded, failed;
  PfxPassGl pass[PFX_MAX_PASSES];
};

// `rb` is borrowed from the surface whose stencil is read and is kept only to notice a change of
// surface; tex and fbo are owned here and deleted in gl_postfx_forget.
struct SurfaceMask {
  GLuint rb, tex, fbo;
  int w, h;
};

// Where the presented picture lies in its surface texture. tw and th are the real texture size,
// and rb is the renderbuffer that holds the stencil marks.
struct SourceNote {
  bool valid;
  GLuint rb;
  int tw, th;
  int rect[4];  // x0, y0, x1, y1 in texels
};

struct PostfxState {
  char user_path[1024] = "";
  bool user_env = false;  // the path came from PSX_POST_SHADER and stays
  float bloom = 0.0f, bloom_thr = 0.55f;
  // 0 off, 1 the "fxaa" chain, 2 the "fxaa_hq" chain.
  int post_aa = 0;
  int bcls_on = 0;  // the drawing code marks bloom sources in stencil bit 1
  uint64_t bloom_passes = 0, paa_passes = 0, reused = 0, builds = 0;
  GLuint copy_tex = 0;
  int copy_w = 0, copy_h = 0;
  GLuint mask_tex = 0, mask_fbo = 0;
  int mask_w = 0, mask_h = 0;
  // mask_tex holds a complete mask, perhaps from an earlier present. It falls to false when the
  // storage is specified anew, because the content is then undefined.
  bool mask_ok = false;
  GLuint mask_prog = 0, mask_map_prog = 0;
  GLint mask_v = -1, map_s = -1, map_src = -1, map_dst = -1;
  SurfaceMask smask[2] = {};  // 0 the source surface, 1 the centre of a wide frame
  SourceNote src = {}, ctr = {};
  // Left and right edge of the centre picture as fractions of the window width, so they hold for
  // any window size.
  float ctr_x0 = 0.0f, ctr_x1 = 0.0f;
};

static PfxStage s_pfx[STAGES];
static PostfxState s_pfxs;

// ---- Objects ----

static void delete_pass_objects(PfxPassGl &p) {
  // Without a context the names mean nothing any more, so they are only dropped, not deleted.
  if (g_gl.ctx) {
    if (p.prog && gl.DeleteProgram) gl.DeleteProgram(p.prog);
    if (p.out_fbo) gl.DeleteFramebuffers(1, &p.out_fbo);
    if (p.down_fbo) gl.DeleteFramebuffers(1, &p.down_fbo);
    if (p.out_tex) glDeleteTextures(1, &p.out_tex);
    if (p.down_tex) glDeleteTextures(1, &p.down_tex);
  }
  // Clearing the sizes along with the names makes the next run allocate and compile everything
  // again.
  p = PfxPassGl{};
}

// Only this clears `failed`, so it has to run before another preset gets its chance in the stage.
static void stage_reset(PfxStage &st) {
  for (PfxPassGl &p : st.pass) delete_pass_objects(p);
  pfx_chain_free(&st.chain);
  st.loaded = st.failed = 0;
}

// The context went away or is about to: every GL object is gone; programs are rebuilt at
// the next use. The chains and settings stay.
void gl_postfx_forget() {
  for (PfxStage &st : s_pfx)
    for (PfxPassGl &p : st.pass) delete_pass_objects(p);
  PostfxState &s = s_pfxs;
  if (g_gl.ctx) {
    for (GLuint *t : {&s.copy_tex, &s.mask_tex, &s.smask[0].tex, &s.smask[1].tex})
      if (*t) glDeleteTextures(1, t);
    for (GLuint *f : {&s.mask_fbo, &s.smask[0].fbo, &s.smask[1].fbo})
      if (*f) gl.DeleteFramebuffers(1, f);
    for (GLuint *p : {&s.mask_prog, &s.mask_map_prog})
      if (*p && gl.DeleteProgram) gl.DeleteProgram(*p);
  }
  // With the names at 0, the creation checks in window_mask, pfx_surf_mask and run_stage all fire
  // at the next use.
  s.copy_tex = s.mask_tex = s.mask_fbo = s.mask_prog = s.mask_map_prog = 0;
  s.copy_w = s.copy_h = s.mask_w = s.mask_h = 0;
  s.mask_ok = false;
  s.smask[0] = s.smask[1] = SurfaceMask{};
  // Only the flags need clearing, as note_fill writes every other field before it sets `valid`
  // again.
  s.src.valid = s.ctr.valid = false;
}

// Creates the texture when `*tex` is 0 and specifies it: format -1 single-channel 8-bit,
// 1 RGBA16F, otherwise RGBA8.
static void pfx_tex_alloc(GLuint *tex, int w, int h, int format, int linear) {
  // An existing name is kept and given new storage, which leaves its texels undefined. The texture
  // stays bound to the active unit afterwards.
  if (!*tex) glGenTextures(1, tex);
  glBindTexture(GL_TEXTURE_2D, *tex);
  if (format == -1)
    glTexImage2D(GL_TEXTURE_2D, 0, GL_R8, w, h, 0, GL_RED, GL_UNSIGNED_BYTE, nullptr);
  else if (format == 1)
    glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA16F, w, h, 0, GL_RGBA, GL_FLOAT, nullptr);
  else
    glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, w, h, 0, GL_RGBA, GL_UNSIGNED_BYTE, nullptr);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
  const GLint filter = linear ? GL_LINEAR : GL_NEAREST;
  // Only level 0 exists. The default minifying filter expects mipmaps and would leave the texture
  // incomplete, so it must be set.
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, filter);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, filter);
}

// A framebuffer for `tex` (colour 0), created on first use.
static void fbo_attach(GLuint *fbo, GLuint tex) {
  if (!*fbo) gl.GenFramebuffers(1, fbo);
  // Binds for both reading and drawing and leaves it so: pfx_surf_mask attaches its renderbuffer
  // right after, and run_stage has to rebind the window before it copies from it.
  gl.BindFramebuffer(GL_FRAMEBUFFER, *fbo);
  gl.FramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, tex, 0);
}

// ---- Stages ----

static int pfx_stage_load(int stage) {
  PfxStage &st = s_pfx[stage];
  // Tested before `loaded`, so a broken preset is neither read nor reported again on each present.
  if (st.failed) return 0;
  if (st.loaded) return 1;
  char err[256] = "";
  int ok;
  if (stage == STAGE_USER) {
    ok = pfx_chain_load_file(s_pfxs.user_path, &st.chain, err, sizeof err);
    if (ok)
      std::printf("psxvarn: post shader '%s' (%d passes%s)\n", s_pfxs.user_path, st.chain.pass_count,
                  st.chain.uses_mask ? ", mask" : "");
  } else {
    // Indexed by stage; the null belongs to STAGE_USER, which took the other branch.
    static const char *const kBuiltin[STAGES] = {"bloom", nullptr, "fxaa", "fxaa_hq"};
    ok = pfx_chain_builtin(kBuiltin[stage], &st.chain, err, sizeof err);
  }
  if (!ok) {
    std::printf("psxvarn: post effect '%s' not loaded: %s\n", stage == STAGE_USER ? s_pfxs.user_path : "built-in", err);
    st.failed = 1;
    return 0;
  }
  st.loaded = 1;
  return 1;
}

// False for a chain that has not been loaded yet, since uses_mask is known only after loading.
static bool stage_uses_mask(int stage) {
  const PfxStage &st = s_pfx[stage];
  return st.loaded && !st.failed && st.chain.uses_mask;
}

// Decides whether the drawing code does the extra marking draws. Bloom counts by its strength
// alone, while the other stages count only once their loaded chain asks for the mask, so load a
// chain before calling this.
static void mask_flag_update() {
  const PostfxState &s = s_pfxs;
  s_pfxs.bcls_on = s.bloom > 0.0f || (s.user_path[0] && stage_uses_mask(STAGE_USER)) ||
                   (s.post_aa == 1 && stage_uses_mask(STAGE_FXAA)) ||
                   (s.post_aa == 2 && stage_uses_mask(STAGE_FXAA_HQ));
}

int gl_bloom_marking() { return s_pfxs.bcls_on; }

// Judges by the settings alone: a user path counts even when its preset did not load.
bool gl_postfx_wanted() {
  return s_pfxs.bloom > 0.0f || s_pfxs.user_path[0] || s_pfxs.post_aa == 1 || s_pfxs.post_aa == 2;
}

// ---- Bloom-source marks ----

void gl_bloom_mark_passes(GLint bcls, GLint badd, int semi, int b3d, int additive, int n) {
  // Redraws the caller's n vertices for their stencil effect only. `semi` below 0 means opaque.
  // Opaque with b3d 0 only clears marks, opaque with b3d 1 only sets them, opaque with another b3d
  // does both, and semi-transparent draws only set.
  if (!s_pfxs.bcls_on) return;
  glColorMask(GL_FALSE, GL_FALSE, GL_FALSE, GL_FALSE);
  glDisable(GL_BLEND);
  glEnable(GL_STENCIL_TEST);
  // Only bit 1 may change; bit 0 belongs to other drawing. A stencil value of 1 becomes 3 when
  // marked and returns to 1 when the mark is cleared.
  glStencilMask(2);
  // The mark is written only where the depth test passes too, so hidden fragments leave the
  // stencil as it was.
  glStencilOp(GL_KEEP, GL_KEEP, GL_REPLACE);
  gl.Uniform1i(badd, additive);
  const bool opaque = semi < 0;
  // The clearing draw must come before the marking one; the other way round it could wipe marks
  // just set by the same primitives.
  if (opaque && b3d != 1) {  // opaque fragments end any earlier mark
    glStencilFunc(GL_ALWAYS, 0, 0xFF);
    gl.Uniform1i(bcls, 2);
    glDrawArrays(GL_TRIANGLES, 0, n);
  }
  if (!(opaque && b3d == 0)) {
    glStencilFunc(GL_ALWAYS, 2, 0xFF);
    gl.Uniform1i(bcls, 1);
    glDrawArrays(GL_TRIANGLES, 0, n);
  }
  // Uniforms, stencil write mask and colour writes go back to their normal values. Blending stays
  // off and the stencil test stays on, so the caller must set both for its next draw.
  gl.Uniform1i(bcls, 0);
  gl.Uniform1i(badd, 0);
  glStencilMask(1);
  glColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
}

// ---- Notes ----

// The depth-stencil renderbuffer a presented surface draws with (0: none known): the
// VRAM surface, a wide surface or a window tile.
static GLuint surface_rb(GLuint fbo) {
  // Framebuffer 0 is the window itself, which has no renderbuffer of ours to read marks from.
  if (!fbo) return 0;
  if (fbo == g_gl.hr_fbo) return g_gl.hr_rb;
  if (const GLuint rb = gl_wide_rb_of(fbo)) return rb;
  for (int i = 0; i < hiw_tile_count(); i++)
    if (hiw_tile(i)->fbo == fbo) return hiw_tile(i)->rb;
  return 0;
}

// Turns a rectangle in source units into texels of the real texture, which may be larger. With
// src_w 1024 and a texture 4096 wide, x 320 and w 320 give the edges 1280 and 2560. Edges are
// rounded rather than widths, so adjoining rectangles share an edge.
static bool note_fill(SourceNote &n, GLuint fbo, GLuint tex, float src_w, float src_h, int x, int y, int w, int h) {
  n.valid = false;
  // The negated comparisons also reject NaN. With marking off there are no current marks, so no
  // note is taken.
  if (!(src_w > 0.0f) || !(src_h > 0.0f) || !tex || !fbo || !s_pfxs.bcls_on || !g_gl.ctx) return false;
  n.rb = surface_rb(fbo);
  if (!n.rb) return false;
  glBindTexture(GL_TEXTURE_2D, tex);
  glGetTexLevelParameteriv(GL_TEXTURE_2D, 0, GL_TEXTURE_WIDTH, &n.tw);
  glGetTexLevelParameteriv(GL_TEXTURE_2D, 0, GL_TEXTURE_HEIGHT, &n.th);
  glBindTexture(GL_TEXTURE_2D, 0);
  n.rect[0] = (int)lrintf((float)x * (float)n.tw / src_w);
  n.rect[1] = (int)lrintf((float)y * (float)n.th / src_h);
  n.rect[2] = (int)lrintf((float)(x + w) * (float)n.tw / src_w);
  n.rect[3] = (int)lrintf((float)(y + h) * (float)n.th / src_h);
  n.valid = true;
  return true;
}

// Drops the centre note as well, so within a present postfx_note_center has to be called after
// this one.
void postfx_note_source(GLuint fbo, GLuint tex, float src_w, float src_h, int x, int y, int w, int h) {
  s_pfxs.src.valid = s_pfxs.ctr.valid = false;
  note_fill(s_pfxs.src, fbo, tex, src_w, src_h, x, y, w, h);
}

void postfx_note_center(GLuint fbo, GLuint tex, float src_w, float src_h, int x, int y, int w, int h, int offset,
                        int total) {
  s_pfxs.ctr.valid = false;
  // Guards the divisions below.
  if (total == 0) return;
  if (note_fill(s_pfxs.ctr, fbo, tex, src_w, src_h, x, y, w, h)) {
    // Example: offset 53, w 320 and total 426 give 0.1244 and 0.8756; in a window 1280 wide,
    // window_mask turns these into columns 159 to 1121.
    s_pfxs.ctr_x0 = (float)offset / (float)total;
    s_pfxs.ctr_x1 = (float)(offset + w) / (float)total;
  }
}

// ---- Window mask ----

static const char kMaskFillFs[] =
    "#version 330\n"
    "uniform float u_v;\n"
    "out vec4 o;\n"
    "void main() { o = vec4(u_v); }\n";

// Window pixel -> texel of the surface mask: the window rows run bottom-up, the
// surface's top-down.
static const char kMaskMapFs[] =
    "#version 330\n"
    "uniform sampler2D u_s;\n"
    "uniform vec4 u_src, u_dst;\n"
    "out vec4 o;\n"
    "void main() {\n"
    "  vec2 f = gl_FragCoord.xy;\n"
    "  float sx = u_src.x + floor((f.x - u_dst.x) * (u_src.z - u_src.x) / u_dst.y);\n"
    "  float sy = u_src.y + floor((u_dst.z - f.y) * (u_src.w - u_src.y) / u_dst.z);\n"
    "  o = vec4(texelFetch(u_s, ivec2(sx, sy), 0).r);\n"
    "}\n";

// The caller sets framebuffer, viewport and program first. A core profile context draws nothing
// without a bound vertex array, hence the bind.
static void draw_triangle() {
  gl.BindVertexArray(g_gl.present_vao);
  glDrawArrays(GL_TRIANGLES, 0, 3);
}

// The slot's single-channel texture over the surface's texels: 1 where the surface's
// stencil holds the bloom mark, 0 elsewhere in the rectangle.
static void pfx_surf_mask(int slot, const SourceNote &n) {
  SurfaceMask &m = s_pfxs.smask[slot];
  // The framebuffer pairs our colour texture with the surface's own depth-stencil buffer, so it
  // must be rebuilt when the surface, and not just its size, changes.
  if (m.rb != n.rb || m.w != n.tw || m.h != n.th || !m.tex) {
    pfx_tex_alloc(&m.tex, n.tw, n.th, -1, 0);
    fbo_attach(&m.fbo, m.tex);
    gl.FramebufferRenderbuffer(GL_FRAMEBUFFER, GL_DEPTH_STENCIL_ATTACHMENT, GL_RENDERBUFFER, n.rb);
    m.rb = n.rb, m.w = n.tw, m.h = n.th;
  }
  gl.BindFramebuffer(GL_FRAMEBUFFER, m.fbo);
  glViewport(n.rect[0], n.rect[1], n.rect[2] - n.rect[0], n.rect[3] - n.rect[1]);
  gl.UseProgram(s_pfxs.mask_prog);
  // The texture still holds the marks of an earlier present, so the rectangle is filled with 0
  // before the marked pixels get 1.
  gl.Uniform1f(s_pfxs.mask_v, 0.0f);
  draw_triangle();
  glEnable(GL_STENCIL_TEST);
  // Compares bit 1 alone: values 2 and 3 pass, 0 and 1 fail. The keep operations leave the marks
  // in the surface untouched.
  glStencilFunc(GL_EQUAL, 2, 2);
  glStencilOp(GL_KEEP, GL_KEEP, GL_KEEP);
  gl.Uniform1f(s_pfxs.mask_v, 1.0f);
  draw_triangle();
  glDisable(GL_STENCIL_TEST);
}

static void map_into_mask(int slot, const SourceNote &n, int x, int w, int h) {
  glViewport(x, 0, w, h);
  gl.ActiveTexture(GL_TEXTURE0);
  glBindTexture(GL_TEXTURE_2D, s_pfxs.smask[slot].tex);
  gl.Uniform1i(s_pfxs.map_s, 0);
  gl.Uniform4f(s_pfxs.map_src, (float)n.rect[0], (float)n.rect[1], (float)n.rect[2], (float)n.rect[3]);
  gl.Uniform4f(s_pfxs.map_dst, (float)x, (float)w, (float)h, 0.0f);
  draw_triangle();
}

// The window-sized mask for this present; false when none is usable.
static bool window_mask(int mask_usable, int W, int H) {
  PostfxState &s = s_pfxs;
  if (!s.mask_prog || !s.mask_map_prog) {
    const char *vs = gl_program_vs(GL_PROG_PACK);
    if (!s.mask_prog) s.mask_prog = build_program_ex(vs, kMaskFillFs, 0);
    if (!s.mask_map_prog) s.mask_map_prog = build_program_ex(vs, kMaskMapFs, 0);
    if (!s.mask_prog || !s.mask_map_prog) {
      // Both programs are needed. Dropping the fill program keeps the outer test true, so the next
      // call tries again and the locations are fetched only once both exist.
      if (s.mask_prog && gl.DeleteProgram) gl.DeleteProgram(s.mask_prog);
      s.mask_prog = 0;
      return false;
    }
    s.mask_v = gl.GetUniformLocation(s.mask_prog, "u_v");
    s.map_s = gl.GetUniformLocation(s.mask_map_prog, "u_s");
    s.map_src = gl.GetUniformLocation(s.mask_map_prog, "u_src");
    s.map_dst = gl.GetUniformLocation(s.mask_map_prog, "u_dst");
  }
  if (W != s.mask_w || H != s.mask_h || !s.mask_tex) {
    pfx_tex_alloc(&s.mask_tex, W, H, -1, 1);
    fbo_attach(&s.mask_fbo, s.mask_tex);
    s.mask_w = W, s.mask_h = H;
    s.mask_ok = false;
  }
  // Without usable marks or a note the mask stays as it was, so the present goes on with the last
  // one drawn at this size, if there is one.
  if (mask_usable && s.src.valid) {
    pfx_surf_mask(0, s.src);
    // Both surface masks are drawn before mask_fbo is bound, because pfx_surf_mask binds its own
    // framebuffer and program.
    if (s.ctr.valid) pfx_surf_mask(1, s.ctr);
    gl.BindFramebuffer(GL_FRAMEBUFFER, s.mask_fbo);
    gl.UseProgram(s.mask_map_prog);
    map_into_mask(0, s.src, 0, W, H);
    // Drawn second so that the centre replaces what the source surface put in those columns.
    if (s.ctr.valid) {
      const int x0 = (int)lrintf(s.ctr_x0 * (float)W), x1 = (int)lrintf(s.ctr_x1 * (float)W);
      if (x1 > x0) {
        glViewport(x0, 0, x1 - x0, H);
        map_into_mask(1, s.ctr, x0, x1 - x0, H);
      }
    }
    s.mask_ok = true;
  }
  return s.mask_ok;
}

// ---- Passes ----

static bool pass_program(PfxStage &st, int index) {
  PfxPassGl &g = st.pass[index];
  if (g.prog) return true;
  const PfxPass &p = st.chain.passes[index];
  // Counts attempts, including those that fail.
  s_pfxs.builds++;
  std::string fs =
      "#version 330\nin vec2 v_uv;\nout vec4 o;\nuniform vec2 u_rcp;\nuniform vec2 u_size;\nuniform ivec2 u_org;\n";
  // The samplers are declared here under the names the chain gives them; its other uniforms are
  // not, so the shader text must declare those itself.
  for (int j = 0; j < p.input_count; j++) fs += std::string("uniform sampler2D ") + p.inputs[j].sampler + ";\n";
  fs += p.shader ? p.shader : "";
  g.prog = build_program_ex(gl_program_vs(GL_PROG_PRESENT), fs.c_str(), 0);
  if (!g.prog) {
    std::printf("psxvarn: post effect '%s' pass '%s' did not compile; effect off\n", st.chain.name, p.name);
    // Turns the whole stage off, as later passes may read this one's output.
    st.failed = 1;
    return false;
  }
  static const char *const kFixed[] = {"u_rcp", "u_size", "u_org", "u_uv_rect"};
  // GL ignores uniform calls for location -1, so unused slots and names the compiler dropped do no
  // harm.
  for (int k = 0; k < LOCS; k++) g.loc[k] = -1;
  for (int k = 0; k < LOC_INPUT; k++) g.loc[k] = gl.GetUniformLocation(g.prog, kFixed[k]);
  for (int j = 0; j < p.input_count; j++) g.loc[LOC_INPUT + j] = gl.GetUniformLocation(g.prog, p.inputs[j].sampler);
  for (int u = 0; u < p.uniform_count; u++) g.loc[LOC_UNIFORM + u] = gl.GetUniformLocation(g.prog, p.uniforms[u].name);
  return true;
}

static void set_uniform(GLint loc, const PfxUniform &u) {
  if (loc < 0) return;
  const float *v = u.values;
  switch (u.count) {
    case 1: gl.Uniform1f(loc, v[0]); break;
    case 2: gl.Uniform2f(loc, v[0], v[1]); break;
    case 3: gl.Uniform3f(loc, v[0], v[1], v[2]); break;
    default: gl.Uniform4f(loc, v[0], v[1], v[2], v[3]);
  }
}

// Runs one chain over the window rectangle; false when it stopped on a failed pass.
static bool run_stage(PfxStage &st, int real_frame, GLuint mask, int x0, int y0, int W, int H) {
  bool copied = false;
  const int last = st.chain.pass_count - 1;
  for (int i = 0; i <= last; i++) {
    const PfxPass &p = st.chain.passes[i];
    PfxPassGl &g = st.pass[i];
    if (!pass_program(st, i)) return false;
    int w = W, h = H;
    if (i != last) {
      // The truncated size never falls below 1: W 1280 at scale 0.25 gives 320, and W 8 at scale
      // 0.1 gives 1 instead of 0.
      w = (int)(p.scale * (float)W), h = (int)(p.scale * (float)H);
      if (w < 2) w = 1;
      if (h < 2) h = 1;
      // When the present shows no new frame, a pass flagged `generated` keeps its earlier output
      // as long as the size still matches, and later passes read that texture.
      if (!real_frame && p.generated == 1 && g.out_fbo && g.out_w == w && g.out_h == h) {
        s_pfxs.reused++;
        continue;
      }
      if (g.out_w != w || g.out_h != h || !g.out_tex) {
        pfx_tex_alloc(&g.out_tex, w, h, p.format, p.filter == 0);
        fbo_attach(&g.out_fbo, g.out_tex);
        g.out_w = w, g.out_h = h;
      }
    }
    for (int j = 0; j < p.input_count; j++) {
      const int src = p.inputs[j].source;
      GLuint tex = 0;
      if (src == PFX_SRC_SOURCE) {
        // One copy serves the whole stage. The next stage starts with `copied` false and copies
        // again, so it sees what this stage drew.
        if (!copied) {
          if (s_pfxs.copy_w != W || s_pfxs.copy_h != H || !s_pfxs.copy_tex) {
            pfx_tex_alloc(&s_pfxs.copy_tex, W, H, 0, 1);
            s_pfxs.copy_w = W, s_pfxs.copy_h = H;
          }
          // The output and mask framebuffers may still be bound for reading, so the window is
          // selected explicitly.
          gl.BindFramebuffer(GL_READ_FRAMEBUFFER, 0);
          glBindTexture(GL_TEXTURE_2D, s_pfxs.copy_tex);
          glCopyTexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, x0, y0, W, H);
          copied = true;
        }
        tex = s_pfxs.copy_tex;
      } else if (src == PFX_SRC_SOURCE_DOWN) {
        if (g.down_w != w || g.down_h != h || !g.down_tex) {
          pfx_tex_alloc(&g.down_tex, w, h, 0, 1);
          fbo_attach(&g.down_fbo, g.down_tex);
          g.down_w = w, g.down_h = h;
        }
        gl.BindFramebuffer(GL_READ_FRAMEBUFFER, 0);
        gl.BindFramebuffer(GL_DRAW_FRAMEBUFFER, g.down_fbo);
        // Shrinks the window picture with linear filtering. Blits obey the scissor test, one
        // reason postfx_present turns it off.
        gl.BlitFramebuffer(x0, y0, x0 + W, y0 + H, 0, 0, w, h, GL_COLOR_BUFFER_BIT, GL_LINEAR);
        tex = g.down_tex;
      } else if (src == PFX_SRC_MASK) {
        tex = mask;
      } else if (src >= 0 && src < i) {
        tex = st.pass[src].out_tex;
      }
      gl.ActiveTexture(GL_TEXTURE0 + j);
      glBindTexture(GL_TEXTURE_2D, tex);
    }
    if (i != last) {
      gl.BindFramebuffer(GL_FRAMEBUFFER, g.out_fbo);
      glViewport(0, 0, w, h);
    } else {
      gl.BindFramebuffer(GL_FRAMEBUFFER, 0);
      glViewport(x0, y0, W, H);
    }
    gl.UseProgram(g.prog);
    for (int j = 0; j < p.input_count; j++)
      if (g.loc[LOC_INPUT + j] >= 0) gl.Uniform1i(g.loc[LOC_INPUT + j], j);
    gl.Uniform2f(g.loc[LOC_RCP], 1.0f / (float)w, 1.0f / (float)h);
    gl.Uniform2f(g.loc[LOC_SIZE], (float)w, (float)h);
    // gl_FragCoord counts from the window corner, so the last pass gets the offset of its
    // rectangle; offscreen targets start at 0.
    gl.Uniform2i(g.loc[LOC_ORG], i == last ? x0 : 0, i == last ? y0 : 0);
    gl.Uniform4f(g.loc[LOC_UV_RECT], 0.0f, 1.0f, 1.0f, 0.0f);
    for (int u = 0; u < p.uniform_count; u++) set_uniform(g.loc[LOC_UNIFORM + u], p.uniforms[u]);
    if (p.blend == 1) {
      glEnable(GL_BLEND);
      gl.BlendEquationSeparate(GL_FUNC_ADD, GL_FUNC_ADD);
      // Screen blend, s + d * (1 - s): 0.5 over 0.5 gives 0.75, and values within 0 to 1 never
      // exceed 1. The window's alpha is kept.
      gl.BlendFuncSeparate(GL_ONE, GL_ONE_MINUS_SRC_COLOR, GL_ZERO, GL_ONE);
    }
    draw_triangle();
    if (p.blend == 1) glDisable(GL_BLEND);
  }
  return true;
}

void postfx_present(int mask_usable, int real_frame, int x, int y, int w, int h) {
  PostfxState &s = s_pfxs;
  int win_w = 0, win_h = 0;
  if (g_gl.ctx && g_gl.win) g_gl.host->window_size_in_pixels(g_gl.win, &win_w, &win_h);
  // Clips the rectangle to the window: x -10 with w 100 becomes x0 0 and W 90. Without a context
  // the window size stays 0, so the check below ends the call.
  const int x0 = x > 0 ? x : 0, y0 = y > 0 ? y : 0;
  const int W = std::min(w - (x0 - x), win_w - x0), H = std::min(h - (y0 - y), win_h - y0);
  if (!g_gl.ctx || W < 8 || H < 8) {
    // A skipped present uses up its notes too, so they cannot be taken for those of the next one.
    s.src.valid = s.ctr.valid = false;
    return;
  }
  const GLboolean was_blend = glIsEnabled(GL_BLEND), was_depth = glIsEnabled(GL_DEPTH_TEST),
                  was_scissor = glIsEnabled(GL_SCISSOR_TEST), was_stencil = glIsEnabled(GL_STENCIL_TEST);
  GLint viewport[4];
  glGetIntegerv(GL_VIEWPORT, viewport);
  glDisable(GL_BLEND);
  glDisable(GL_DEPTH_TEST);
  glDisable(GL_SCISSOR_TEST);
  glDisable(GL_STENCIL_TEST);

  // The built-in anti-aliasing runs only for a new frame, while bloom and the user preset run on
  // repeats as well.
  const bool run[STAGES] = {s.bloom > 0.0f, s.user_path[0] != 0, s.post_aa == 1 && real_frame,
                            s.post_aa == 2 && real_frame};
  int mask_state = 0;  // 0 not asked yet, 1 usable, -1 none this call
  for (int stage = 0; stage < STAGES; stage++) {
    if (!run[stage] || !pfx_stage_load(stage)) continue;
    PfxStage &st = s_pfx[stage];
    if (st.chain.uses_mask) {
      // The mask is drawn at most once per present and shared by the stages; a stage that needs it
      // is skipped when there is none.
      if (mask_state == 0) mask_state = window_mask(mask_usable, W, H) ? 1 : -1;
      if (mask_state < 0) continue;
    }
    if (stage == STAGE_BLOOM) {
      // Stored in the chain and uploaded by run_stage with each draw, so new values need no new
      // program.
      pfx_chain_set_uniform(&st.chain, "u_strength", 1, &s.bloom);
      pfx_chain_set_uniform(&st.chain, "u_thr", 1, &s.bloom_thr);
    }
    run_stage(st, real_frame, s.mask_tex, x0, y0, W, H);
    // Unit 0 comes last so that it is the active one afterwards.
    for (GLenum unit : {GL_TEXTURE3, GL_TEXTURE2, GL_TEXTURE1, GL_TEXTURE0}) {
      gl.ActiveTexture(unit);
      glBindTexture(GL_TEXTURE_2D, 0);
    }
    gl.BindVertexArray(0);
    gl.UseProgram(0);
    // Counts stage runs, not the chain's single passes.
    if (stage == STAGE_BLOOM) s.bloom_passes++;
    if (stage >= STAGE_FXAA) s.paa_passes++;
  }

  s.src.valid = s.ctr.valid = false;
  (was_blend ? glEnable : glDisable)(GL_BLEND);
  (was_depth ? glEnable : glDisable)(GL_DEPTH_TEST);
  (was_scissor ? glEnable : glDisable)(GL_SCISSOR_TEST);
  (was_stencil ? glEnable : glDisable)(GL_STENCIL_TEST);
  glViewport(viewport[0], viewport[1], viewport[2], viewport[3]);
  gl.BindFramebuffer(GL_FRAMEBUFFER, 0);
  gl.ActiveTexture(GL_TEXTURE0);
}

// ---- Settings ----

void gl_renderer_set_post_shader(const char *path) {
  gl_renderer_render_thread_sync("post_shader");
  PostfxState &s = s_pfxs;
  // Once the switch has supplied a path, user_env stays set and later calls cannot change it.
  if (!s.user_env) {
    if (const char *env = psx_switch_given(PSX_SW_POST_SHADER)) {
      std::snprintf(s.user_path, sizeof s.user_path, "%s", env);
      s.user_env = true;
    }
  }
  if (!s.user_env) {
    // Has to precede the load: with the old flags still set, pfx_stage_load would return at once
    // and keep the previous chain. A null or empty path then leaves the stage off.
    stage_reset(s_pfx[STAGE_USER]);
    std::snprintf(s.user_path, sizeof s.user_path, "%s", path ? path : "");
  }
  // Loaded now rather than at the next present, because mask_flag_update needs to know whether the
  // chain uses the mask.
  if (s.user_path[0]) pfx_stage_load(STAGE_USER);
  mask_flag_update();
}

// Can turn from 1 to 0 later, as passes are compiled only when the stage first runs.
int gl_renderer_post_shader_loaded() { return s_pfx[STAGE_USER].loaded && !s_pfx[STAGE_USER].failed; }

int gl_renderer_set_post_aa(int mode) {
  gl_renderer_render_thread_sync("post_aa");
  // Any mode outside 0 to 2 turns anti-aliasing off.
  s_pfxs.post_aa = mode >= 0 && mode <= 2 ? mode : 0;
  return 1;
}
int gl_renderer_post_aa() { return s_pfxs.post_aa; }
uint64_t gl_renderer_post_aa_passes() { return s_pfxs.paa_passes; }
double gl_renderer_post_aa_gpu_us() { return 0.0; }

void gl_renderer_set_bloom(float strength) {
  gl_renderer_render_thread_sync("set_bloom");
  // A given switch overrides the argument on every call; text that is no number reads as 0 and
  // turns bloom off.
  if (const char *env = psx_switch_given(PSX_SW_BLOOM)) strength = std::strtof(env, nullptr);
  // Written as a negation so that NaN becomes 0 as well as negative values; 3.5 is later cut to 2.
  if (!(strength >= 0.0f)) strength = 0.0f;
  s_pfxs.bloom = std::min(strength, 2.0f);
  mask_flag_update();
}

float gl_renderer_get_bloom() { return s_pfxs.bloom; }

void gl_renderer_bloom_debug(float strength, float threshold, int time, BloomDebugStats *out) {
  gl_renderer_render_thread_sync("bloom_debug");
  (void)time;  // no GPU time is measured
  // A strength outside 0 to 2, such as -1, leaves the setting alone, so the call can serve just to
  // read the statistics. The switch is not consulted here.
  if (strength >= 0.0f && strength <= 2.0f) {
    s_pfxs.bloom = strength;
    mask_flag_update();
  }
  if (threshold > 0.0f) s_pfxs.bloom_thr = threshold;
  if (!out) return;
  *out = BloomDebugStats{};
  // Read after the changes above, so the caller sees the values now in force; the counters run on
  // from program start.
  out->strength = s_pfxs.bloom;
  out->threshold = s_pfxs.bloom_thr;
  out->passes = s_pfxs.bloom_passes;
  out->reused = s_pfxs.reused;
}
