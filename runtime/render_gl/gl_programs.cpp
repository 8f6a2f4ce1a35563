// The renderer's GLSL programs: their sources (presentation, temporal blending, flat and
// textured primitives, VRAM copies, packing to 16-bit words, mask stencil rebuild and
// the wide-surface feedback copy) and the uniform locations the drawing code sets.
//
// VRAM positions are native pixels; a vertex program maps x to clip space through
// (x + u_shift + u_xoff) / u_xhalf - 1 and y through (y + u_shift + u_yoff) / u_yhalf - 1,
// rows not flipped (the drawing programs' offsets and halves take in a guard band around
// VRAM, see gl_context.cpp; the copy programs map VRAM alone). Colours are 5-bit channels stored as k / 31, or 8k / 255
// with accurate blending; the surface alpha is the mask bit.
#include <cstdio>
#include <string>

#include "runtime/render_gl/gl_internal.h"

#define GLSL_VERSION "#version 330 core\n"

// The console's 4 x 4 dither applied to a colour in the surface basis at a native pixel
// (u_dither 1) or an output pixel (u_dither 2). Native positions sit exactly on pixel
// centres at every scale, so the floor is taken a 64th past them.
#define GLSL_DITHER                                                                             \
  "const float kDither[16] = float[16](-4.0, 0.0, -3.0, 1.0, 2.0, -2.0, 3.0, -1.0,\n"           \
  "                                   -3.0, 1.0, -4.0, 0.0, 3.0, -1.0, 2.0, -2.0);\n"           \
  "vec3 basis5(vec3 k) { return u_accurate != 0 ? k * (8.0 / 255.0) : k / 31.0; }\n"            \
  "vec3 dither(vec3 c, vec2 npos) {\n"                                                          \
  "  ivec2 p = (u_dither == 2 ? ivec2(gl_FragCoord.xy) : ivec2(floor(npos + 0.015625))) & 3;\n" \
  "  float m = kDither[p.y * 4 + p.x];\n"                                                       \
  "  return basis5(clamp(floor((c * 255.0 + m) / 8.0), 0.0, 31.0));\n"                          \
  "}\n"

// A semi-transparent source is cut to its 5-bit value before blending, as the console
// cuts it (and for B + F/4 its low two bits too, so the quarter is a whole step). The
// surfaces hold 8 bits per channel; with the blend constants of the batching code an
// exact source keeps every blend's result on the console's 5-bit value whatever the
// destination carries below the cut.
#define GLSL_CUT5                                          \
  "vec3 cut5(vec3 c, bool quarter) {\n"                    \
  "  vec3 k = floor(floor(c * 255.0 + 0.5) / 8.0);\n"      \
  "  return basis5(quarter ? floor(k / 4.0) * 4.0 : k);\n" \
  "}\n"

// The backdrop x-stretch of the wide surfaces: a negative u_xscale stretches only what
// lies outside the centre span.
#define GLSL_STRETCH                                                             \
  "float stretch_x(float x) {\n"                                                 \
  "  if (u_xscale < 0.0) {\n"                                                    \
  "    float s = -u_xscale, h = u_xhalf / s;\n"                                  \
  "    float l = u_xcenter - h, r = u_xcenter + h;\n"                            \
  "    if (x < l) return l + (x - l) * s;\n"                                     \
  "    if (x > r) return r + (x - r) * s;\n"                                     \
  "    return x;\n"                                                              \
  "  }\n"                                                                        \
  "  return (x - u_xcenter) * u_xscale + u_xcenter;\n"                           \
  "}\n"                                                                          \
  "float depth_of(float sz) {\n"                                                 \
  "  float z = max(sz * (1.0 - u_zbias) - (u_zbias > 0.0 ? 48.0 : 0.0), 1.0);\n" \
  "  return 1.0 - 512.0 / (z + 256.0);\n"                                        \
  "}\n"

#define GLSL_FULLSCREEN_POINT \
  "vec2 fullscreen_point() { return vec2(float((gl_VertexID << 1) & 2), float(gl_VertexID & 2)); }\n"

#define GLSL_SCANLINE_GAMMA                                                                 \
  "vec3 scanline_gamma(vec3 rgb, vec2 uv) {\n"                                              \
  "  if (u_scanline != 0) {\n"                                                              \
  "    float gate = clamp(u_scanline_scale - 1.0, 0.0, 1.0);\n"                             \
  "    if (gate > 0.0) {\n"                                                                 \
  "      float beam = sin(3.14159265 * fract(uv.y * u_scanline_lines));\n"                  \
  "      rgb *= 1.0 - (u_scanline_strength * gate) * (1.0 - beam);\n"                       \
  "    }\n"                                                                                 \
  "  }\n"                                                                                   \
  "  if (u_gamma > 0.0 && u_gamma != 1.0) rgb = pow(max(rgb, 0.0), vec3(1.0 / u_gamma));\n" \
  "  return rgb;\n"                                                                         \
  "}\n"

#define GLSL_SCANLINE_UNIFORMS \
  "uniform int u_scanline;\n"  \
  "uniform float u_scanline_strength, u_scanline_lines, u_scanline_scale, u_gamma;\n"

static const char kPresentVs[] = GLSL_VERSION
    "uniform vec4 u_uv_rect;\n"
    "out vec2 v_uv;\n" GLSL_FULLSCREEN_POINT
    "void main() {\n"
    "  vec2 p = fullscreen_point();\n"
    "  gl_Position = vec4(2.0 * p - 1.0, 0.0, 1.0);\n"
    "  v_uv = vec2(mix(u_uv_rect.x, u_uv_rect.z, p.x), mix(u_uv_rect.y, u_uv_rect.w, 1.0 - p.y));\n"
    "}\n";

// The texture coordinate is taken from the fragment's window position, not interpolated
// across the triangle: a window is stored upside down where a framebuffer object is not,
// and the interpolated value then differs in its last bits between the two, enough to
// tip a filtered sample. The present thread draws into framebuffer objects.
// PLAIN builds the program of a picture through none of the filters, scanlines and gamma:
// a software GL runs every branch of the full program at every pixel.
#define PRESENT_FS_BODY                                                                         \
    "uniform sampler2D u_tex;\n" \
    "uniform vec4 u_uv_rect, u_viewport;\n" \
    "uniform vec2 u_tex_size, u_sharp_scale;\n" \
    "uniform int u_sharp, u_chroma, u_expand5;\n" GLSL_SCANLINE_UNIFORMS "out vec4 frag;\n" GLSL_SCANLINE_GAMMA \
    "vec2 rect_clamp(vec2 uv) {\n" \
    "  return clamp(uv, min(u_uv_rect.xy, u_uv_rect.zw), max(u_uv_rect.xy, u_uv_rect.zw));\n" \
    "}\n" \
    "vec4 bicubic(vec2 uv) {\n" \
    "  vec2 size = u_tex_size, sp = uv * size, t1 = floor(sp - 0.5) + 0.5, f = sp - t1;\n" \
    "  vec2 w0 = f * (-0.5 + f * (1.0 - 0.5 * f));\n" \
    "  vec2 w1 = 1.0 + f * f * (-2.5 + 1.5 * f);\n" \
    "  vec2 w2 = f * (0.5 + f * (2.0 - 1.5 * f));\n" \
    "  vec2 w3 = f * f * (-0.5 + 0.5 * f);\n" \
    "  vec2 w12 = w1 + w2;\n" \
    "  vec2 t[3] = vec2[3]((t1 - 1.0) / size, (t1 + w2 / w12) / size, (t1 + 2.0) / size);\n" \
    "  vec2 w[3] = vec2[3](w0, w12, w3);\n" \
    "  vec4 s = vec4(0.0);\n" \
    "  for (int j = 0; j < 3; j++)\n" \
    "    for (int i = 0; i < 3; i++) s += texture(u_tex, vec2(t[i].x, t[j].y)) * (w[i].x * w[j].y);\n" \
    "  return s;\n" \
    "}\n" \
    "vec4 area_resolve(vec2 uv) {\n" \
    "  vec2 size = u_tex_size, fp = 1.0 / max(u_sharp_scale, vec2(1e-6));\n" \
    "  ivec2 n = ivec2(clamp(ceil(fp * 0.5), vec2(1.0), vec2(8.0)));\n" \
    "  vec2 st = fp / vec2(n), base = uv * size - 0.5 * fp + 0.5 * st;\n" \
    "  vec4 s = vec4(0.0);\n" \
    "  for (int j = 0; j < n.y; j++)\n" \
    "    for (int i = 0; i < n.x; i++) s += texture(u_tex, rect_clamp((base + vec2(i, j) * st) / size));\n" \
    "  return s / float(n.x * n.y);\n" \
    "}\n" \
    "vec4 sharp_bilinear(vec2 uv) {\n" \
    "  vec2 size = u_tex_size, scale = max(u_sharp_scale, vec2(1.0)), texel = uv * size, tf = floor(texel);\n" \
    "  vec2 cd = texel - tf - 0.5, band = 0.5 - 0.5 / scale;\n" \
    "  vec2 f = (cd - clamp(cd, -band, band)) * scale + 0.5;\n" \
    "  return texture(u_tex, rect_clamp((tf + f) / size));\n" \
    "}\n" \
    "vec3 chroma_smooth(vec3 rgb, vec2 uv) {\n" \
    "  vec2 size = u_tex_size, centre = floor(uv * size) + 0.5;\n" \
    "  float cb = 0.0, cr = 0.0;\n" \
    "  for (int j = -1; j <= 1; j++)\n" \
    "    for (int i = -1; i <= 1; i++) {\n" \
    "      vec3 c = texture(u_tex, rect_clamp((centre + vec2(i, j)) / size)).rgb;\n" \
    "      float w = float((2 - abs(i)) * (2 - abs(j)));\n" \
    "      cb += w * dot(c, vec3(-0.168736, -0.331264, 0.5));\n" \
    "      cr += w * dot(c, vec3(0.5, -0.418688, -0.081312));\n" \
    "    }\n" \
    "  cb /= 16.0;\n" \
    "  cr /= 16.0;\n" \
    "  float y = dot(rgb, vec3(0.299, 0.587, 0.114));\n" \
    "  return clamp(vec3(y + 1.402 * cr, y - 0.344136 * cb - 0.714136 * cr, y + 1.772 * cb), 0.0, 1.0);\n" \
    "}\n" \
    "void main() {\n" \
    "  vec2 f = (gl_FragCoord.xy - u_viewport.xy) / u_viewport.zw;\n" \
    "  vec2 uv = vec2(mix(u_uv_rect.x, u_uv_rect.z, f.x), mix(u_uv_rect.y, u_uv_rect.w, 1.0 - f.y));\n" \
    "#ifdef PLAIN\n" \
    "  vec4 c = texture(u_tex, uv);\n" \
    "#elif defined(RESOLVE)\n" \
    "  vec4 c = area_resolve(uv);\n" \
    "#else\n" \
    "  vec4 c;\n" \
    "  if (u_sharp == 2) c = bicubic(uv);\n" \
    "  else if (u_sharp == 3) c = area_resolve(uv);\n" \
    "  else if (u_sharp == 1) c = sharp_bilinear(uv);\n" \
    "  else c = texture(u_tex, uv);\n" \
    "#endif\n" \
    "  if (u_expand5 != 0) {\n" /* 5-bit channels in the 8k / 255 basis to the full range */ \
    "    vec3 v = floor(c.rgb * 255.0 + 0.5);\n" \
    "    c.rgb = min(v + floor(v / 32.0), 255.0) / 255.0;\n" \
    "  }\n" \
    "#if defined(PLAIN) || defined(RESOLVE)\n" \
    "  frag = c;\n" \
    "#else\n" \
    "  if (u_chroma != 0) c.rgb = chroma_smooth(c.rgb, uv);\n" \
    "  frag = vec4(scanline_gamma(c.rgb, uv), c.a);\n" \
    "#endif\n" \
    "}\n"

static const char kPresentFs[] = GLSL_VERSION PRESENT_FS_BODY;
static const char kPresentPlainFs[] = GLSL_VERSION "#define PLAIN\n" PRESENT_FS_BODY;
// RESOLVE builds the program of a surface shown smaller than it is, through the area
// resolve alone.
static const char kPresentResolveFs[] = GLSL_VERSION "#define RESOLVE\n" PRESENT_FS_BODY;

static const char kBlendFs[] = GLSL_VERSION
    "in vec2 v_uv;\n"
    "uniform sampler2D u_prev, u_curr;\n"
    "uniform float u_alpha;\n"
    "uniform int u_blend_mode, u_expand5;\n" GLSL_SCANLINE_UNIFORMS "out vec4 frag;\n" GLSL_SCANLINE_GAMMA
    "vec4 full_range(vec4 c) {\n"  // as the present program shows 5-bit channels
    "  if (u_expand5 == 0) return c;\n"
    "  vec3 v = floor(c.rgb * 255.0 + 0.5);\n"
    "  return vec4(min(v + floor(v / 32.0), 255.0) / 255.0, c.a);\n"
    "}\n"
    "void main() {\n"
    "  vec4 p = full_range(texture(u_prev, v_uv)), c = full_range(texture(u_curr, v_uv));\n"
    "  float a = u_alpha;\n"
    "  if (u_blend_mode == 1) {\n"
    "    vec3 d = abs(c.rgb - p.rgb);\n"
    "    float safe = 1.0 - smoothstep(0.08, 0.20, max(d.r, max(d.g, d.b)));\n"
    "    a = mix(step(0.5, u_alpha), u_alpha, safe);\n"
    "  }\n"
    "  vec4 o = mix(p, c, a);\n"
    "  frag = vec4(scanline_gamma(o.rgb, v_uv), o.a);\n"
    "}\n";

static const char kGeoVs[] = GLSL_VERSION
    "layout(location = 0) in vec2 a_pos;\n"
    "layout(location = 1) in vec4 a_col;\n"
    "uniform float u_shift, u_xoff, u_xhalf, u_yoff, u_yhalf, u_xscale, u_xcenter, u_zbias;\n"
    "noperspective out vec4 v_col;\n"
    "out vec3 v_col_p;\n"
    "flat out int v_cp;\n"
    "noperspective out float v_b3d;\n"
    "noperspective out vec2 v_npos;\n"
    "flat out int v_dith;\n" GLSL_STRETCH
    "void main() {\n"
    "  float a = a_col.a, m = 0.0, zn = 0.0, w = 1.0, b3d = 0.0;\n"
    "  int cp = 0, dith = 0;\n"
    "  if (a < 0.0) {\n"
    "    zn = 0.9999;\n"  // a depth clear: beyond every depth, inside the far plane
    "  } else {\n"
    "    float code = floor(a / 2.0);\n"
    "    m = a - 2.0 * code;\n"
    "    if (code >= 131072.0) { dith = 1; code -= 131072.0; }\n"
    "    if (code >= 65536.0) { cp = 1; code -= 65536.0; }\n"
    "    if (code > 0.5) {\n"
    "      zn = depth_of(code);\n"
    "      if (cp != 0) w = code / 1024.0;\n"
    "      b3d = 1.0;\n"
    "    }\n"
    "  }\n"
    "  float x = stretch_x(a_pos.x);\n"
    "  gl_Position = vec4(((x + u_shift + u_xoff) / u_xhalf - 1.0) * w,\n"
    "                     ((a_pos.y + u_shift + u_yoff) / u_yhalf - 1.0) * w,\n"
    "                     zn * w, w);\n"
    "  v_col = vec4(a_col.rgb, m);\n"
    "  v_col_p = a_col.rgb;\n"
    "  v_cp = cp;\n"
    "  v_b3d = b3d;\n"
    "  v_npos = a_pos;\n"
    "  v_dith = dith;\n"
    "}\n";

#define GEO_FS_BODY \
    "noperspective in vec4 v_col;\n" \
    "in vec3 v_col_p;\n" \
    "flat in int v_cp;\n" \
    "noperspective in float v_b3d;\n" \
    "noperspective in vec2 v_npos;\n" \
    "flat in int v_dith;\n" \
    "uniform int u_bcls, u_badd, u_dither, u_accurate, u_semi_cut;\n" \
    "out vec4 frag;\n" GLSL_DITHER GLSL_CUT5 \
    "void main() {\n" \
    "  if (u_bcls != 0) {\n" \
    "    if (u_bcls == 1 && !(v_b3d > 0.999 || u_badd != 0)) discard;\n" \
    "    frag = vec4(0.0);\n" \
    "    return;\n" \
    "  }\n" \
    "  vec4 c = HAS_PERSPECTIVE && v_cp != 0 ? vec4(v_col_p, v_col.a) : v_col;\n" \
    "  if (HAS_DITHER && u_dither != 0 && v_dith != 0) c.rgb = dither(c.rgb, v_npos);\n" \
    "  if (HAS_CUT && u_semi_cut != 0) c.rgb = cut5(c.rgb, u_semi_cut == 2);\n" \
    "  frag = c;\n" \
    "}\n"

#define GEO_PATH_DEFINES(dither, cut, perspective) \
  "#define HAS_DITHER " dither "\n#define HAS_CUT " cut "\n#define HAS_PERSPECTIVE " perspective "\n"

static const char kGeoFs[] = GLSL_VERSION GEO_PATH_DEFINES("true", "true", "true") GEO_FS_BODY;

// The flat batch's programs: built with only the dither, the semi-transparent cut and the
// perspective colour its primitives take (a software GL runs every branch at every pixel).
GLuint gl_program_build_geo_batch(unsigned paths) {
  auto on = [&](unsigned bit) { return (paths & bit) ? "true" : "false"; };
  char defines[128];
  std::snprintf(defines, sizeof defines, GEO_PATH_DEFINES("%s", "%s", "%s"), on(GL_GEO_PATH_DITHER),
                on(GL_GEO_PATH_CUT), on(GL_GEO_PATH_PERSPECTIVE));
  const std::string fs = std::string(GLSL_VERSION) + defines + GEO_FS_BODY;
  return build_program_ex(kGeoVs, fs.c_str(), 0);
}

// Textured primitives. A primitive samples its texels in one of three ways (a_walk.w):
// 1 the rasteriser's own walk of an integer triangle (the row's span between its rounded
// edges, attributes interpolated along the edges and across the span in single
// precision), 2 the rasteriser's sprite stepping, 0 the plane through the vertices'
// texture coordinates (precise and perspective triangles). The first two give, at every
// VRAM pixel, the texel the software rasteriser draws; at higher scales they continue
// between pixels. Colours are the console's 5-bit channels: modulation factors 0..31
// (16 keeps a channel) multiply texel channels as (t x m) >> 4.
static const char kTexVs[] = GLSL_VERSION
    "layout(location = 0) in vec2 a_pos;\n"
    "layout(location = 1) in vec2 a_uv;\n"
    "layout(location = 2) in vec4 a_col;\n"
    "layout(location = 3) in vec2 a_tpage;\n"
    "layout(location = 4) in vec2 a_clut;\n"
    "layout(location = 5) in float a_depth;\n"
    "layout(location = 6) in float a_raw;\n"
    "layout(location = 7) in vec4 a_limits;\n"
    "layout(location = 8) in float a_semi;\n"
    "layout(location = 9) in float a_q;\n"
    "layout(location = 10) in float a_twin;\n"
    "layout(location = 11) in vec4 a_hd_source;\n"
    "layout(location = 12) in float a_hd_mode;\n"
    "layout(location = 13) in float a_filter;\n"
    "layout(location = 14) in uvec4 a_walk;\n"
    "layout(location = 15) in uvec4 a_walk_attr;\n"
    "uniform float u_shift, u_xoff, u_xhalf, u_yoff, u_yhalf, u_xscale, u_xcenter, u_zbias;\n"
    "noperspective out vec2 v_uv;\n"
    "out vec2 v_uv_p;\n"
    "noperspective out vec4 v_col;\n"
    "out vec3 v_col_p;\n"
    "flat out ivec2 v_tpage, v_clut;\n"
    "flat out int v_depth, v_raw, v_semi, v_dith, v_persp, v_twin, v_hd_mode, v_filter, v_cp;\n"
    "flat out ivec4 v_limits;\n"
    "flat out vec4 v_hd_source;\n"
    "flat out uvec4 v_walk, v_walk_attr;\n"
    "noperspective out float v_b3d;\n"
    "noperspective out vec2 v_npos;\n" GLSL_STRETCH
    "int whole(float v) { return int(floor(v + 0.5)); }\n"
    "void main() {\n"
    "  v_tpage = ivec2(floor(a_tpage + 0.5));\n"
    "  v_clut = ivec2(floor(a_clut + 0.5));\n"
    "  v_depth = whole(a_depth);\n"
    "  v_raw = whole(a_raw);\n"
    "  v_twin = whole(a_twin);\n"
    "  v_filter = whole(a_filter);\n"
    "  v_hd_mode = whole(a_hd_mode);\n"
    "  v_limits = ivec4(floor(a_limits + 0.5));\n"
    "  int semi = whole(a_semi);\n"
    "  v_dith = semi >> 3;\n"
    "  v_semi = semi & 7;\n"
    "  v_persp = a_q > 0.0 ? 1 : 0;\n"
    "  v_hd_source = a_hd_source;\n"
    "  v_walk = a_walk;\n"
    "  v_walk_attr = a_walk_attr;\n"
    "  float w = a_q > 0.0 ? 1.0 / a_q : 1.0, zn = 0.0, b3d = 0.0;\n"
    "  int cp = 0;\n"
    "  if (a_col.a < 0.0) {\n"
    "    float pz = -a_col.a;\n"
    "    if (pz >= 65536.0) { cp = 1; pz -= 65536.0; }\n"
    "    if (pz > 0.5) {\n"
    "      zn = depth_of(pz);\n"
    "      if (a_q <= 0.0 && cp != 0) w = pz / 1024.0;\n"
    "      b3d = 1.0;\n"
    "    }\n"
    "  }\n"
    "  float x = stretch_x(a_pos.x);\n"
    "  gl_Position = vec4(((x + u_shift + u_xoff) / u_xhalf - 1.0) * w,\n"
    "                     ((a_pos.y + u_shift + u_yoff) / u_yhalf - 1.0) * w,\n"
    "                     zn * w, w);\n"
    "  v_uv = a_uv;\n"
    "  v_uv_p = a_uv;\n"
    "  v_col = vec4(a_col.rgb, 1.0);\n"
    "  v_col_p = a_col.rgb;\n"
    "  v_cp = cp;\n"
    "  v_b3d = b3d;\n"
    "  v_npos = a_pos;\n"
    "}\n";

// The walk repeats the rasteriser's single-precision steps one by one; `precise` keeps
// the compiler from fusing them where the GL offers it.
#define TEX_FS_BODY \
    "#extension GL_ARB_gpu_shader5 : enable\n" \
    "#ifdef GL_ARB_gpu_shader5\n" \
    "#define PRECISE precise\n" \
    "#else\n" \
    "#define PRECISE\n" \
    "#endif\n" \
    "noperspective in vec2 v_uv;\n" \
    "in vec2 v_uv_p;\n" \
    "noperspective in vec4 v_col;\n" \
    "in vec3 v_col_p;\n" \
    "flat in ivec2 v_tpage, v_clut;\n" \
    "flat in int v_depth, v_raw, v_semi, v_dith, v_persp, v_twin, v_hd_mode, v_filter, v_cp;\n" \
    "flat in ivec4 v_limits;\n" \
    "flat in vec4 v_hd_source;\n" \
    "flat in uvec4 v_walk, v_walk_attr;\n" \
    "noperspective in float v_b3d;\n" \
    "noperspective in vec2 v_npos;\n" \
    "uniform usampler2D u_vram, u_palette;\n" \
    "uniform sampler2D u_hd_texture;\n" \
    "uniform int u_semipass, u_semimode, u_maskset, u_aniso, u_dither, u_accurate, u_bcls, u_scale;\n" \
    "uniform float u_texel_shift;\n" \
    "uniform int u_walk_x;\n" /* the surface's x offset from VRAM (wide passes) */ \
    "uniform float u_xscale;\n" /* a stretched backdrop: its pixels are not the walk's */ \
    "out vec4 frag;\n" \
    "out vec4 blend_factor;\n" GLSL_DITHER GLSL_CUT5 \
    "uint vram_at(int x, int y) {\n" \
    "  ivec2 p = ivec2(x & 1023, y & 511), size = textureSize(u_vram, 0);\n" \
    "  return (p.x < size.x && p.y < size.y) ? texelFetch(u_vram, p, 0).r : 0u;\n" \
    "}\n" \
    "uint palette_at(int x, int y) {\n" \
    "  ivec2 p = ivec2(x & 1023, y & 511), size = textureSize(u_palette, 0);\n" \
    "  return (p.x < size.x && p.y < size.y) ? texelFetch(u_palette, p, 0).r : 0u;\n" \
    "}\n" \
    "ivec2 window_only(ivec2 t) {\n" \
    "  t &= 255;\n" \
    "  int mx = v_twin & 31, my = (v_twin >> 5) & 31, ox = (v_twin >> 10) & 31, oy = (v_twin >> 15) & 31;\n" \
    "  return ivec2((t.x & ~(mx * 8)) | ((ox & mx) * 8), (t.y & ~(my * 8)) | ((oy & my) * 8));\n" \
    "}\n" \
    /* The texture window when it has a mask, else the primitive's texel limits. */ \
    "ivec2 window_or_limits(ivec2 t) {\n" \
    "  if ((v_twin & 1023) != 0) return window_only(t);\n" \
    "  return clamp(t & 255, v_limits.xy, v_limits.zw);\n" \
    "}\n" \
    /* A depth the program is built without is never asked for; the last one built */ \
    /* needs no test. */ \
    "uint texel_at(ivec2 t) {\n" \
    "  if (HAS_D4 && (v_depth == 0 || !(HAS_D8 || HAS_D15))) {\n" \
    "    uint w = vram_at(v_tpage.x + t.x / 4, v_tpage.y + t.y);\n" \
    "    return palette_at(v_clut.x + int((w >> uint((t.x & 3) * 4)) & 0xFu), v_clut.y);\n" \
    "  }\n" \
    "  if (HAS_D8 && (v_depth == 1 || !HAS_D15)) {\n" \
    "    uint w = vram_at(v_tpage.x + t.x / 2, v_tpage.y + t.y);\n" \
    "    return palette_at(v_clut.x + int((w >> uint((t.x & 1) * 8)) & 0xFFu), v_clut.y);\n" \
    "  }\n" \
    "  return vram_at(v_tpage.x + t.x, v_tpage.y + t.y);\n" \
    "}\n" \
    "uint fetch_texel(ivec2 t) { return texel_at(window_or_limits(t)); }\n" \
    /* Without a window, a footprint left of u = 0 never wraps to u = 255. */ \
    "uint stable_texel(ivec2 p) {\n" \
    "  if ((v_twin & 1023) == 0) p = clamp(p, v_limits.xy, v_limits.zw);\n" \
    "  return fetch_texel(p);\n" \
    "}\n" \
    "vec3 col5(uint t) { return basis5(vec3(float(t & 31u), float((t >> 5) & 31u), float((t >> 10) & 31u))); }\n" \
    "bool stp_of(uint t) { return (t & 0x8000u) != 0u; }\n" \
    /* Colour distance of the edge-directed filter. */ \
    "float edge_d(uint a, uint b) {\n" \
    "  vec3 d = col5(a) - col5(b);\n" \
    "  float y = dot(d, vec3(0.299, 0.587, 0.114)), u = dot(d, vec3(-0.169, -0.331, 0.5));\n" \
    "  float v = dot(d, vec3(0.5, -0.419, -0.081));\n" \
    "  return 48.0 * abs(y) + 7.0 * abs(u) + 6.0 * abs(v) + (((a == 0u) != (b == 0u)) ? 64.0 : 0.0);\n" \
    "}\n" \
    "vec4 stable_bilinear(vec2 q, bool stp) {\n" \
    "  vec2 p = q - 0.5, f = fract(p);\n" \
    "  ivec2 b = ivec2(floor(p));\n" \
    "  vec4 s = vec4(0.0);\n" \
    "  for (int j = 0; j < 2; j++)\n" \
    "    for (int i = 0; i < 2; i++) {\n" \
    "      uint t = stable_texel(b + ivec2(i, j));\n" \
    "      if (t == 0u || stp_of(t) != stp) continue;\n" \
    "      float w = (i == 0 ? 1.0 - f.x : f.x) * (j == 0 ? 1.0 - f.y : f.y);\n" \
    "      s += vec4(col5(t), 1.0) * w;\n" \
    "    }\n" \
    "  return s;\n" \
    "}\n" \
    "ivec2 unpack_xy(uint w) { return ivec2(int(w << 16u) >> 16, int(w) >> 16); }\n" \
    /* Integer quotients through the float divider (a software GL has no vector integer */ \
    /* one and divides lane by lane), made exact by a step either way: for the walk's */ \
    /* operands the float quotient is within one of the exact one. */ \
    "ivec2 floor_quot(ivec2 n, ivec2 d) {\n" /* n >= 0, d >= 1 */ \
    "  ivec2 q = ivec2(vec2(n) / vec2(d));\n" \
    "  q -= ivec2(greaterThan(q * d, n));\n" \
    "  return q + ivec2(lessThanEqual((q + 1) * d, n));\n" \
    "}\n" \
    "int ceil_div(int n, int d) {\n" /* d >= 1 */ \
    "  int q = int(ceil(float(n) / float(d)));\n" \
    "  q -= (q - 1) * d >= n ? 1 : 0;\n" \
    "  return q + (q * d < n ? 1 : 0);\n" \
    "}\n" \
    /* An edge at row y: the first pixel whose centre lies on it or to its right. */ \
    "int edge_x(ivec2 a, ivec2 b, int y) {\n" \
    "  return b.y > a.y ? a.x + ceil_div((b.x - a.x) * (y - a.y), b.y - a.y) : a.x;\n" \
    "}\n" \
    /* A vertex's u, v, r, g and its b. */ \
    "vec4 walk_uvrg(uint a) {\n" \
    "  return vec4(float(a & 255u), float((a >> 8u) & 255u), float((a >> 16u) & 31u), float((a >> 21u) & 31u));\n" \
    "}\n" \
    "float walk_b(uint a) { return float((a >> 26u) & 31u); }\n" \
    /* The rasteriser's walk at VRAM position (xf, yf) of row y: the vertices sorted top, */ \
    /* middle, bottom; attributes along the long edge and the row's short edge, then across */ \
    /* the span between the edges' pixels. */ \
    "void walk_sample(float xf, float yf, int y, out vec4 q, out float qb) {\n" \
    "  ivec2 p0 = unpack_xy(v_walk.x), p1 = unpack_xy(v_walk.y), p2 = unpack_xy(v_walk.z);\n" \
    "  vec4 a0 = walk_uvrg(v_walk_attr.x), a1 = walk_uvrg(v_walk_attr.y), a2 = walk_uvrg(v_walk_attr.z);\n" \
    "  float b0 = walk_b(v_walk_attr.x), b1 = walk_b(v_walk_attr.y), b2 = walk_b(v_walk_attr.z);\n" \
    "  bool upper = y < p1.y;\n" \
    "  int xa = edge_x(p0, p2, y);\n" \
    "  ivec2 sa = upper ? p0 : p1, sb = upper ? p1 : p2;\n" \
    "  int xb = edge_x(sa, sb, y);\n" \
    "  vec4 sa_a = upper ? a0 : a1, sb_a = upper ? a1 : a2;\n" \
    "  float sa_b = upper ? b0 : b1, sb_b = upper ? b1 : b2;\n" \
    "  PRECISE float f_long = (yf - float(p0.y)) / float(max(p2.y - p0.y, 1));\n" \
    "  PRECISE float f_short = (yf - float(sa.y)) / float(max(sb.y - sa.y, 1));\n" \
    "  PRECISE vec4 d_long = a2 - a0, d_short = sb_a - sa_a;\n" \
    "  PRECISE float db_long = b2 - b0, db_short = sb_b - sa_b;\n" \
    "  PRECISE vec4 l_long = a0 + f_long * d_long, l_short = sa_a + f_short * d_short;\n" \
    "  PRECISE float lb_long = b0 + f_long * db_long, lb_short = sa_b + f_short * db_short;\n" \
    "  bool long_left = xa <= xb;\n" \
    "  vec4 l = long_left ? l_long : l_short, r = long_left ? l_short : l_long;\n" \
    "  float lb = long_left ? lb_long : lb_short, rb = long_left ? lb_short : lb_long;\n" \
    "  int xl = min(xa, xb), xr = max(xa, xb);\n" \
    "  PRECISE float f = (xf - float(xl)) / float(max(xr - xl, 1));\n" \
    "  PRECISE vec4 d = r - l;\n" \
    "  PRECISE float db = rb - lb;\n" \
    "  PRECISE vec4 out_q = l + f * d;\n" \
    "  PRECISE float out_b = lb + f * db;\n" \
    "  q = out_q;\n" \
    "  qb = out_b;\n" \
    "}\n" \
    /* The rasteriser's sprite: from the corner's texel, sign(span) x trunc(|span| x k / */ \
    /* size) after k pixels, here in surface pixels. */ \
    "ivec2 sprite_texel(ivec2 pix, out vec2 uvf) {\n" \
    "  ivec2 o = unpack_xy(v_walk.x), size = max(unpack_xy(v_walk.y), ivec2(1)) * u_scale;\n" \
    "  ivec2 base = ivec2(int(v_walk_attr.x & 0xFFFFu), int(v_walk_attr.x >> 16u));\n" \
    "  ivec2 span = unpack_xy(v_walk_attr.y);\n" \
    "  ivec2 k = max(pix - o * u_scale, ivec2(0));\n" \
    "  uvf = vec2(base) + vec2(span) * vec2(k) / vec2(size) + u_texel_shift;\n" \
    "  return base + ivec2(sign(span)) * floor_quot(abs(span) * k, size);\n" \
    "}\n" \
    "void main() {\n" \
    "  vec2 puv = v_persp != 0 ? v_uv_p : v_uv;\n" \
    "  vec2 dx = dFdx(puv), dy = dFdy(puv);\n" \
    "  int sampler_kind = u_xscale != 1.0 ? 0 : int(v_walk.w & 3u);\n" \
    "  bool shaded = (v_walk.w & 4u) != 0u;\n" \
    "  ivec2 pix = ivec2(gl_FragCoord.xy) - ivec2(u_walk_x * u_scale, 0);\n" \
    "  vec2 uv;\n" \
    "  ivec2 tn;\n" \
    "  vec3 m = vec3(float(v_walk_attr.w & 31u), float((v_walk_attr.w >> 5u) & 31u), float((v_walk_attr.w >> 10u) & " \
    "31u));\n" \
    "  if (HAS_TRI && (sampler_kind == 1 || !(HAS_SPRITE || HAS_PLANE))) {\n" \
    "    vec4 q;\n" \
    "    float qb;\n" \
    "    walk_sample(float(pix.x) / float(u_scale), float(pix.y) / float(u_scale),\n" \
    "                floor_quot(ivec2(pix.y), ivec2(u_scale)).x, q, qb);\n" \
    "    tn = ivec2(q.xy);\n" /* truncated toward zero, as the rasteriser does */ \
    "    uv = q.xy + u_texel_shift;\n" \
    "    if (shaded) m = vec3(q.zw, qb);\n" \
    "  } else if (HAS_SPRITE && (sampler_kind == 2 || !HAS_PLANE)) {\n" \
    "    tn = sprite_texel(pix, uv);\n" \
    "  } else {\n" \
    "    tn = ivec2(floor(puv + (dx + dy) * (float(u_scale) / 64.0)));\n" \
    "    uv = puv + u_texel_shift;\n" \
    "    if (shaded) m = (v_cp != 0 ? v_col_p : v_col.rgb) + 0.015625;\n" \
    "  }\n" \
    "  ivec3 mod5 = clamp(ivec3(m), ivec3(0), ivec3(31));\n" \
    "  ivec2 tw = sampler_kind != 0 ? window_only(tn) : window_or_limits(tn);\n" \
    "  vec2 lod_uv = uv, lod_dx = dx, lod_dy = dy;\n" \
    "  int mode = v_filter & 15;\n" \
    "  vec3 rgb;\n" \
    "  bool stp;\n" \
    "  bool exact = false;\n" \
    "  uint t = 0u;\n" \
    "#ifndef BASIC\n" \
    "  if (v_hd_mode != 0) {\n" \
    "    vec2 ht = (vec2(tw) + fract(uv - u_texel_shift) - v_hd_source.xy) / v_hd_source.zw;\n" \
    "    ivec2 hs = textureSize(u_hd_texture, 0);\n" \
    "    vec4 hd = texelFetch(u_hd_texture, clamp(ivec2(floor(ht * vec2(hs))), ivec2(0), hs - 1), 0);\n" \
    "    rgb = hd.rgb;\n" \
    "    if (v_hd_mode == 1) {\n" \
    "      uint n = texel_at(tw);\n" \
    "      if (hd.a == 0.0 || n == 0u) discard;\n" \
    "      stp = stp_of(n);\n" \
    "    } else if (v_hd_mode == 2) {\n" \
    "      if (hd.a < 128.0 / 255.0) discard;\n" \
    "      stp = false;\n" \
    "    } else if (v_hd_mode == 4) {\n" \
    "      if (hd.a == 0.0) discard;\n" \
    "      stp = hd.a < 1.0;\n" \
    "    } else {\n" \
    "      stp = hd.a <= 242.0 / 255.0;\n" \
    "      if (hd == vec4(0.0) || (!stp && rgb == vec3(0.0))) discard;\n" \
    "    }\n" \
    "  } else if (mode == 0) {\n" \
    "#else\n" \
    "  {\n" \
    "#endif\n" \
    "    t = texel_at(tw);\n" \
    "    if (t == 0u) discard;\n" \
    "    rgb = col5(t);\n" \
    "    stp = stp_of(t);\n" \
    "    exact = true;\n" \
    "#ifndef BASIC\n" \
    "  } else if (mode == 3) {\n" \
    "    uv -= u_texel_shift;\n" \
    "    ivec2 e = ivec2(floor(uv));\n" \
    "    uint E = stable_texel(e);\n" \
    "    if (E == 0u) discard;\n" \
    "    rgb = col5(E);\n" \
    "    stp = stp_of(E);\n" \
    "    vec2 f = fract(uv), fw = abs(dx) + abs(dy);\n" \
    "    ivec2 s = ivec2(f.x < 0.5 ? -1 : 1, f.y < 0.5 ? -1 : 1);\n" \
    "    vec2 l = vec2(s.x > 0 ? f.x : 1.0 - f.x, s.y > 0 ? f.y : 1.0 - f.y);\n" \
    "    if (max(fw.x, fw.y) < 0.5) {\n" \
    "      uint F = stable_texel(e + ivec2(1, 0) * s), H = stable_texel(e + ivec2(0, 1) * s);\n" \
    "      if (E != F && E != H) {\n" \
    "        uint I = stable_texel(e + ivec2(1, 1) * s), B = stable_texel(e + ivec2(0, -1) * s);\n" \
    "        uint C = stable_texel(e + ivec2(1, -1) * s), D = stable_texel(e + ivec2(-1, 0) * s);\n" \
    "        uint G = stable_texel(e + ivec2(-1, 1) * s), F4 = stable_texel(e + ivec2(2, 0) * s);\n" \
    "        uint I4 = stable_texel(e + ivec2(2, 1) * s), H5 = stable_texel(e + ivec2(0, 2) * s);\n" \
    "        uint I5 = stable_texel(e + ivec2(1, 2) * s);\n" \
    "        float we = edge_d(E, C) + edge_d(E, G) + edge_d(I, H5) + edge_d(I, F4) + 4.0 * edge_d(H, F);\n" \
    "        float wi = edge_d(H, D) + edge_d(H, I5) + edge_d(F, I4) + edge_d(F, B) + 4.0 * edge_d(E, I);\n" \
    "        if (we < wi) {\n" \
    "          uint px = edge_d(E, F) <= edge_d(E, H) ? F : H;\n" \
    "          if (px != 0u)\n" \
    "            rgb = mix(rgb, col5(px), clamp((l.x + l.y - 1.5) / max(fw.x + fw.y, 0.001) + 0.5, 0.0, 1.0));\n" \
    "        }\n" \
    "      }\n" \
    "    }\n" \
    "  } else if (mode == 2) {\n" \
    "    uint base = stable_texel(ivec2(floor(uv)));\n" \
    "    if (base == 0u) discard;\n" \
    "    stp = stp_of(base);\n" \
    "    float lx = length(dx), ly = length(dy);\n" \
    "    vec2 sx = dx * min(1.0, 8.0 / max(lx, 0.001)), sy = dy * min(1.0, 8.0 / max(ly, 0.001));\n" \
    "    int nx = int(clamp(ceil(lx), 1.0, 4.0)), ny = int(clamp(ceil(ly), 1.0, 4.0));\n" \
    "    vec4 sum = vec4(0.0);\n" \
    "    for (int y = 0; y < ny; y++)\n" \
    "      for (int x = 0; x < nx; x++)\n" \
    "        sum += stable_bilinear(uv + sx * ((float(x) + 0.5) / float(nx) - 0.5) +\n" \
    "                               sy * ((float(y) + 0.5) / float(ny) - 0.5), stp);\n" \
    "    rgb = sum.a > 0.00001 ? sum.rgb / sum.a : col5(base);\n" \
    "  } else {\n" \
    "    ivec2 p = ivec2(floor(uv));\n" \
    "    uint c00 = fetch_texel(p);\n" \
    "    if (c00 == 0u) discard;\n" \
    "    float fx = uv.x - floor(uv.x) - 0.5, fy = uv.y - floor(uv.y) - 0.5;\n" \
    "    ivec2 sg = ivec2(fx < 0.0 ? -1 : 1, fy < 0.0 ? -1 : 1);\n" \
    "    uint c10 = fetch_texel(p + ivec2(sg.x, 0)), c01 = fetch_texel(p + ivec2(0, sg.y));\n" \
    "    uint c11 = fetch_texel(p + sg);\n" \
    "    float ax = abs(fx), ay = abs(fy);\n" \
    "    vec4 w = vec4((1.0 - ax) * (1.0 - ay), ax * (1.0 - ay), (1.0 - ax) * ay, ax * ay);\n" \
    "    w *= vec4(c00 != 0u, c10 != 0u, c01 != 0u, c11 != 0u);\n" \
    "    float total = w.x + w.y + w.z + w.w;\n" \
    "    rgb = (col5(c00) * w.x + col5(c10) * w.y + col5(c01) * w.z + col5(c11) * w.w) / total;\n" \
    "    float st = dot(w, vec4(stp_of(c00), stp_of(c10), stp_of(c01), stp_of(c11))) / total;\n" \
    "    stp = st >= 0.5;\n" \
    "  }\n" \
    "  if ((v_filter & 16) != 0 && v_hd_mode == 0) {\n" \
    "    float lx = length(lod_dx), ly = length(lod_dy);\n" \
    "    vec2 axis = lx >= ly ? lod_dx : lod_dy;\n" \
    "    float major = max(lx, ly), minor = max(min(lx, ly), 1.0);\n" \
    "    if (major > 1.0) {\n" \
    "      int n = int(clamp(ceil(major / minor), 1.0, float(max(u_aniso, 1))));\n" \
    "      float box = max(minor, major / float(n));\n" \
    "      int k = int(clamp(ceil(box), 1.0, 8.0));\n" \
    "      while (k > 1 && n * k * k > 64) k--;\n" \
    "      vec2 bx = lx < 1e-6 ? vec2(box, 0.0) : normalize(lod_dx) * box;\n" \
    "      vec2 by = ly < 1e-6 ? vec2(0.0, box) : normalize(lod_dy) * box;\n" \
    "      vec3 sum = vec3(0.0);\n" \
    "      float count = 0.0;\n" \
    "      for (int i3 = 0; i3 < n; i3++)\n" \
    "        for (int j = 0; j < k; j++)\n" \
    "          for (int i = 0; i < k; i++) {\n" \
    "            vec2 q = lod_uv + axis * ((float(i3) + 0.5) / float(n) - 0.5) +\n" \
    "                     bx * ((float(i) + 0.5) / float(k) - 0.5) + by * ((float(j) + 0.5) / float(k) - 0.5);\n" \
    "            uint s = stable_texel(ivec2(floor(q)));\n" \
    "            if (s == 0u || stp_of(s) != stp) continue;\n" \
    "            sum += col5(s);\n" \
    "            count += 1.0;\n" \
    "          }\n" \
    "      if (count > 0.0) {\n" \
    "        rgb = sum / count;\n" \
    "        exact = false;\n" \
    "      }\n" \
    "    }\n" \
    "  }\n" \
    "#else\n" \
    "  }\n" \
    "#endif\n" \
    "  if (u_bcls != 0) {\n" \
    "    if (u_bcls == 1 && !(v_b3d > 0.999 || (stp && (v_semi == 2 || v_semi == 4)))) discard;\n" \
    "    if (u_bcls == 2 && stp && v_semi != 0) discard;\n" \
    "    frag = vec4(0.0);\n" \
    "    blend_factor = vec4(0.0);\n" \
    "    return;\n" \
    "  }\n" \
    "  if ((u_semipass == 1 && stp) || (u_semipass == 2 && !stp)) discard;\n" \
    "  bool dithered = u_dither != 0 && v_dith != 0;\n" \
    "  if (exact) {\n" \
    "    ivec3 k = ivec3(int(t & 31u), int((t >> 5) & 31u), int((t >> 10) & 31u));\n" \
    "    if (dithered) rgb = dither(vec3(k * mod5) / 510.0, v_npos);\n" \
    "    else rgb = basis5(vec3(v_raw != 0 ? k : min((k * mod5) >> 4, ivec3(31))));\n" \
    "  } else {\n" \
    "    if (v_raw == 0) rgb = clamp(rgb * vec3(mod5) / 16.0, 0.0, 1.0);\n" \
    "    if (dithered) rgb = dither(rgb, v_npos);\n" \
    "  }\n" \
    "  float factor = 0.0;\n" \
    "  if (stp && v_semi != 0) rgb = cut5(rgb, v_semi == 4);\n" \
    "  if (u_semimode == 4 && v_semi != 0 && stp) {\n" \
    "    factor = v_semi == 1 ? 0.499 : 1.0;\n" \
    "    if (v_semi == 1) rgb *= 0.5;\n" \
    "    else if (v_semi == 4) rgb *= 0.25;\n" \
    "  }\n" \
    "  frag = vec4(rgb, (stp || u_maskset != 0) ? 1.0 : 0.0);\n" \
    "  blend_factor = vec4(0.0, 0.0, 0.0, factor);\n" \
    "}\n"

#define TEX_PATH_DEFINES(plane, tri, sprite, d4, d8, d15)                                       \
  "#define HAS_PLANE " plane "\n#define HAS_TRI " tri "\n#define HAS_SPRITE " sprite "\n#define HAS_D4 " d4 \
  "\n#define HAS_D8 " d8 "\n#define HAS_D15 " d15 "\n"

static const char kTexFs[] =
    GLSL_VERSION TEX_PATH_DEFINES("true", "true", "true", "true", "true", "true") TEX_FS_BODY;

// The programs of batches that sample plain texels (no filter, level of detail or
// replacement image): the same source without those paths, and with only the texel walks
// and texture depths the batch's primitives take. A software GL runs every branch at
// every pixel, whether or not any pixel takes it.
GLuint gl_program_build_tex_basic(unsigned paths) {
  auto on = [&](unsigned bit) { return (paths & bit) ? "true" : "false"; };
  char defines[256];
  std::snprintf(defines, sizeof defines, "#define BASIC\n" TEX_PATH_DEFINES("%s", "%s", "%s", "%s", "%s", "%s"),
                on(GL_TEX_PATH_PLANE), on(GL_TEX_PATH_TRIANGLE), on(GL_TEX_PATH_SPRITE), on(GL_TEX_PATH_DEPTH4),
                on(GL_TEX_PATH_DEPTH8), on(GL_TEX_PATH_DEPTH15));
  const std::string fs = std::string(GLSL_VERSION) + defines + TEX_FS_BODY;
  return build_program_ex(kTexVs, fs.c_str(), 1);
}

static const char kCopyVs[] = GLSL_VERSION
    "layout(location = 0) in vec2 a_pos;\n"
    "uniform float u_shift;\n"
    "void main() {\n"
    "  gl_Position = vec4((a_pos.x + u_shift) / 512.0 - 1.0, (a_pos.y + u_shift) / 256.0 - 1.0, 0.0, 1.0);\n"
    "}\n";

static const char kCopyHiVs[] = GLSL_VERSION
    "layout(location = 0) in vec2 a_pos;\n"
    "uniform float u_shift, u_xoff, u_xhalf;\n"
    "void main() {\n"
    "  gl_Position = vec4((a_pos.x + u_shift + u_xoff) / u_xhalf - 1.0, (a_pos.y + u_shift) / 256.0 - 1.0, 0.0, 1.0);\n"
    "}\n";

// u_src_div is the scale for a native-resolution source and 1 for a scaled one.
static const char kCopyFs[] = GLSL_VERSION
    "uniform sampler2D u_src;\n"
    "uniform int u_stp_pass, u_maskset, u_src_div;\n"
    "uniform ivec2 u_src_off;\n"
    "out vec4 frag;\n"
    "void main() {\n"
    "  vec4 c = texelFetch(u_src, ivec2(floor(gl_FragCoord.xy)) / u_src_div + u_src_off, 0);\n"
    "  bool stp = c.a >= 0.5;\n"
    "  if ((u_stp_pass == 1 && stp) || (u_stp_pass == 2 && !stp)) discard;\n"
    "  frag = vec4(c.rgb, (stp || u_maskset != 0) ? 1.0 : 0.0);\n"
    "}\n";

static const char kFullscreenVs[] = GLSL_VERSION GLSL_FULLSCREEN_POINT
    "void main() { gl_Position = vec4(2.0 * fullscreen_point() - 1.0, 0.0, 1.0); }\n";

// Each raw texel takes the top-left surface pixel of its scaled block.
static const char kPackFs[] = GLSL_VERSION
    "uniform sampler2D u_hr;\n"
    "uniform int u_scale;\n"
    "out uint o_pix;\n"
    "void main() {\n"
    "  vec4 c = texelFetch(u_hr, ivec2(gl_FragCoord.xy) * u_scale, 0);\n"
    "  uvec3 k = uvec3(floor(c.rgb * 255.0 + 0.5)) >> 3u;\n"
    "  o_pix = k.r | (k.g << 5u) | (k.b << 10u) | (c.a >= 0.5 ? 0x8000u : 0u);\n"
    "}\n";

static const char kStencilFs[] = GLSL_VERSION
    "uniform sampler2D u_src;\n"
    "uniform ivec2 u_off;\n"
    "out vec4 frag;\n"
    "void main() {\n"
    "  if (texelFetch(u_src, ivec2(floor(gl_FragCoord.xy)) - u_off, 0).a < 0.5) discard;\n"
    "  frag = vec4(0.0);\n"
    "}\n";

static const char kFeedbackVs[] = GLSL_VERSION
    "uniform vec4 u_rect;\n"
    "uniform vec2 u_size;\n"
    "void main() {\n"
    "  vec2 c = vec2(float(gl_VertexID & 1), float(gl_VertexID >> 1));\n"
    "  gl_Position = vec4(mix(u_rect.xy, u_rect.zw, c) / u_size * 2.0 - 1.0, 0.0, 1.0);\n"
    "}\n";

// Channels are cut to 5 bits the way packing does, so repeated feedback never drifts.
static const char kFeedbackFs[] = GLSL_VERSION
    "uniform sampler2D u_src;\n"
    "uniform float u_dst_scale;\n"
    "uniform vec2 u_src_delta;\n"
    "uniform vec3 u_mod;\n"
    "uniform int u_raw, u_accurate;\n"
    "out vec4 frag;\n"
    "void main() {\n"
    "  vec2 n = gl_FragCoord.xy / u_dst_scale + u_src_delta;\n"
    "  float ss = float(textureSize(u_src, 0).y) / 512.0;\n"
    "  vec4 c = texelFetch(u_src, ivec2(floor(n * ss)), 0);\n"
    "  if (c.a < 0.5 && c.rgb == vec3(0.0)) discard;\n"
    "  vec3 k = floor(floor(c.rgb * 255.0 + 0.5) / 8.0);\n"
    "  vec3 rgb = u_accurate != 0 ? k * (8.0 / 255.0) : k / 31.0;\n"
    "  if (u_raw == 0) rgb = clamp(rgb * u_mod / 255.0 * 2.0, 0.0, 1.0);\n"
    "  frag = vec4(rgb, 1.0);\n"
    "}\n";

struct ProgramSources {
  const char *vs, *fs;
  int dual_source;
};

static const ProgramSources kSources[GL_PROG_COUNT] = {
    {kPresentVs, kPresentFs, 0}, {kPresentVs, kPresentPlainFs, 0}, {kPresentVs, kPresentResolveFs, 0},
    {kPresentVs, kBlendFs, 0},   {kGeoVs, kGeoFs, 0},
    {kTexVs, kTexFs, 1},         {kCopyVs, kCopyFs, 0},            {kCopyHiVs, kCopyFs, 0},
    {kFullscreenVs, kPackFs, 0}, {kFullscreenVs, kStencilFs, 0}, {kFeedbackVs, kFeedbackFs, 0},
};

const char *gl_program_vs(GlProgramKind kind) { return kSources[kind].vs; }

GLuint gl_program_build(GlProgramKind kind) {
  const ProgramSources &s = kSources[kind];
  return build_program_ex(s.vs, s.fs, s.dual_source);
}

// Each field holds the location of the uniform named u_<field>.
#define UNIFORM(field) p->field = gl.GetUniformLocation(id, "u_" #field)

static void lookup_present(GlPresentProgram *p) {
  GLuint id = p->id;
  UNIFORM(tex);
  UNIFORM(uv_rect);
  UNIFORM(viewport);
  UNIFORM(tex_size);
  UNIFORM(sharp_scale);
  UNIFORM(sharp);
  UNIFORM(gamma);
  UNIFORM(chroma);
  UNIFORM(scanline);
  UNIFORM(scanline_strength);
  UNIFORM(scanline_lines);
  UNIFORM(scanline_scale);
  UNIFORM(prev);
  UNIFORM(curr);
  UNIFORM(alpha);
  UNIFORM(blend_mode);
  UNIFORM(expand5);
}

void gl_program_lookup_draw(GlDrawProgram *p) {
  GLuint id = p->id;
  UNIFORM(shift);
  UNIFORM(xoff);
  UNIFORM(xhalf);
  UNIFORM(yoff);
  UNIFORM(yhalf);
  UNIFORM(xscale);
  UNIFORM(xcenter);
  UNIFORM(zbias);
  UNIFORM(bcls);
  UNIFORM(dither);
  UNIFORM(accurate);
  UNIFORM(badd);
  UNIFORM(semi_cut);
  UNIFORM(vram);
  UNIFORM(palette);
  UNIFORM(hd_texture);
  UNIFORM(semipass);
  UNIFORM(semimode);
  UNIFORM(maskset);
  UNIFORM(aniso);
  UNIFORM(scale);
  UNIFORM(texel_shift);
  UNIFORM(walk_x);
}

static void lookup_copy(GlCopyProgram *p) {
  GLuint id = p->id;
  UNIFORM(shift);
  UNIFORM(src);
  UNIFORM(stp_pass);
  UNIFORM(maskset);
  UNIFORM(src_div);
  UNIFORM(src_off);
  UNIFORM(xoff);
  UNIFORM(xhalf);
}

#undef UNIFORM

void gl_programs_lookup(GlPrograms *p) {
  lookup_present(&p->present);
  lookup_present(&p->present_plain);
  lookup_present(&p->present_resolve);
  lookup_present(&p->interp);
  gl_program_lookup_draw(&p->geo);
  for (GlDrawProgram &g : p->geo_batch)
    if (g.id) gl_program_lookup_draw(&g);
  gl_program_lookup_draw(&p->tex);
  for (GlDrawProgram &b : p->tex_basic)
    if (b.id) gl_program_lookup_draw(&b);
  lookup_copy(&p->blit);
  lookup_copy(&p->blit_hi);
  p->pack_hr = gl.GetUniformLocation(p->pack, "u_hr");
  p->pack_scale = gl.GetUniformLocation(p->pack, "u_scale");
  p->stencil_src = gl.GetUniformLocation(p->stencil, "u_src");
  p->stencil_off = gl.GetUniformLocation(p->stencil, "u_off");
}
