// "pfx 1" post-effect presets (see pfx_preset.h): a line-oriented parser with fixed token
// limits, the two shader loaders, and the built-in presets and fragment bodies.
#include "runtime/render_passes/pfx_preset.h"

#include <cctype>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>

namespace {

// Fragment bodies; the pass builder declares v_uv, o, u_rcp, u_size, u_org and one
// sampler per input in front of them.
const char kFxaa[] = R"(uniform float u_quality;
float luma_at(vec2 p) { return dot(texture(u_tex, p).rgb, vec3(0.299, 0.587, 0.114)); }
void main() {
  vec3 cm = texture(u_tex, v_uv).rgb;
  float M = dot(cm, vec3(0.299, 0.587, 0.114));
  float N = luma_at(v_uv + vec2(0.0, u_rcp.y));
  float S = luma_at(v_uv - vec2(0.0, u_rcp.y));
  float E = luma_at(v_uv + vec2(u_rcp.x, 0.0));
  float W = luma_at(v_uv - vec2(u_rcp.x, 0.0));
  float lo = min(M, min(min(N, S), min(E, W)));
  float hi = max(M, max(max(N, S), max(E, W)));
  float range = hi - lo;
  bool hq = u_quality > 0.5;
  if (range < max(hq ? 0.0417 : 0.0625, 0.125 * hi)) { o = vec4(cm, 1.0); return; }
  float NW = luma_at(v_uv + vec2(-u_rcp.x, u_rcp.y));
  float NE = luma_at(v_uv + u_rcp);
  float SW = luma_at(v_uv - u_rcp);
  float SE = luma_at(v_uv + vec2(u_rcp.x, -u_rcp.y));
  bool horz = abs(NW + NE - 2.0 * N) + 2.0 * abs(W + E - 2.0 * M) + abs(SW + SE - 2.0 * S) >=
              abs(NW + SW - 2.0 * W) + 2.0 * abs(N + S - 2.0 * M) + abs(NE + SE - 2.0 * E);
  float l1 = horz ? S : W;
  float l2 = horz ? N : E;
  float g1 = abs(l1 - M);
  float g2 = abs(l2 - M);
  float step_len = horz ? u_rcp.y : u_rcp.x;
  float across = l2;
  if (g1 >= g2) { across = l1; step_len = -step_len; }
  float grad = 0.25 * max(g1, g2);
  float local = 0.5 * (M + across);
  vec2 cross_dir = horz ? vec2(0.0, step_len) : vec2(step_len, 0.0);
  vec2 along = horz ? vec2(u_rcp.x, 0.0) : vec2(0.0, u_rcp.y);
  vec2 p0 = v_uv + 0.5 * cross_dir;
  vec2 p1 = p0 - along;
  vec2 p2 = p0 + along;
  float e1 = luma_at(p1) - local;
  float e2 = luma_at(p2) - local;
  bool done1 = abs(e1) >= grad;
  bool done2 = abs(e2) >= grad;
  int steps = hq ? 12 : 8;
  for (int i = 1; i < steps && !(done1 && done2); i++) {
    float q = i < 2 ? 1.0 : (i < 5 ? 1.5 : (i < 8 ? 2.0 : 4.0));
    if (!done1) { p1 -= along * q; e1 = luma_at(p1) - local; done1 = abs(e1) >= grad; }
    if (!done2) { p2 += along * q; e2 = luma_at(p2) - local; done2 = abs(e2) >= grad; }
  }
  float d1 = horz ? v_uv.x - p1.x : v_uv.y - p1.y;
  float d2 = horz ? p2.x - v_uv.x : p2.y - v_uv.y;
  float near_delta = d1 < d2 ? e1 : e2;
  float edge = ((near_delta < 0.0) != (M - local < 0.0)) ? 0.5 - min(d1, d2) / (d1 + d2) : 0.0;
  float avg = (2.0 * (N + S + E + W) + NE + NW + SE + SW) / 12.0;
  float s = clamp(abs(avg - M) / range, 0.0, 1.0);
  s = (3.0 - 2.0 * s) * s * s;
  s = 0.75 * s * s;
  o = vec4(texture(u_tex, v_uv + max(edge, s) * cross_dir).rgb, 1.0);
}
)";

// The mask is averaged over four taps, so a partly marked pixel contributes in proportion. The
// threshold has a soft knee: with u_thr 0.55 nothing passes below 0.40, a level of 0.55 keeps
// 0.0375, and from 0.70 up the result is simply the level minus the threshold, where both curves
// meet at 0.15. The small constant in the last division keeps black pixels from dividing by zero.
const char kBloomBright[] = R"(uniform float u_thr;
void main() {
  vec2 q = 0.25 / u_size;
  float m = 0.25 * (texture(u_mask, v_uv + vec2(-q.x, -q.y)).r + texture(u_mask, v_uv + vec2(q.x, -q.y)).r +
                    texture(u_mask, v_uv + vec2(-q.x, q.y)).r + texture(u_mask, v_uv + q).r);
  vec3 c = texture(u_tex, v_uv).rgb * m;
  float l = max(c.r, max(c.g, c.b));
  const float k = 0.15;
  float s = clamp(l - u_thr + k, 0.0, 2.0 * k);
  s = s * s / (4.0 * k + 0.00001);
  o = vec4(c * (max(s, l - u_thr) / max(l, 0.0001)), 1.0);
}
)";

// Blurs along one direction per pass, so a round blur takes a horizontal and a vertical pass. The
// fractional offsets fall between texels and rely on linear filtering to cover nine texels with
// five reads. The weights add up to 1, which keeps the brightness. A longer u_dir spreads the same
// five reads further apart.
const char kBlur[] = R"(uniform vec2 u_dir;
void main() {
  vec2 d = u_dir * u_rcp;
  vec3 c = 0.2270270 * texture(u_tex, v_uv).rgb +
           0.3162162 * (texture(u_tex, v_uv + 1.3846154 * d).rgb + texture(u_tex, v_uv - 1.3846154 * d).rgb) +
           0.0702703 * (texture(u_tex, v_uv + 3.2307692 * d).rgb + texture(u_tex, v_uv - 3.2307692 * d).rgb);
  o = vec4(c, 1.0);
}
)";

// Discarding leaves unmarked pixels untouched. The mask is fetched by whole pixel, so u_org is
// subtracted to get from window coordinates to coordinates inside the picture.
const char kBloomComposite[] = R"(uniform float u_strength;
void main() {
  if (texelFetch(u_mask, ivec2(gl_FragCoord.xy) - u_org, 0).r < 0.5) discard;
  o = vec4(clamp(texture(u_bloom, v_uv).rgb * u_strength, 0.0, 1.0), 0.0);
}
)";

// Goes through the same parser as a preset file, so an edit here must keep to the same directives
// and limits.
const char kPresetFxaa[] = R"(# Edge anti-aliasing on luma.
pfx 1
pass fxaa
shader builtin:fxaa
input u_tex source
uniform u_quality 0
)";

// Differs from the plain preset in u_quality alone, which lowers the contrast threshold from
// 0.0625 to 0.0417 and raises the search limit from 8 to 12.
const char kPresetFxaaHq[] = R"(# Edge anti-aliasing on luma, longer edge search.
pfx 1
pass fxaa
shader builtin:fxaa
input u_tex source
uniform u_quality 1
)";

// Bright parts of the marked pixels at a quarter size, blurred three times wider each
// time, screened back onto the marked pixels only.
const char kPresetBloom[] = R"(# Bloom on 3D and additive pixels.
pfx 1
pass bright
shader builtin:bloom_bright
input u_tex source_down
input u_mask mask
scale 0.25
format rgba16f
uniform u_thr 0.55
generated reuse
pass h1
shader builtin:blur
input u_tex previous
scale 0.25
format rgba16f
generated reuse
uniform u_dir 1 0
pass v1
shader builtin:blur
input u_tex previous
scale 0.25
format rgba16f
generated reuse
uniform u_dir 0 1
pass h2
shader builtin:blur
input u_tex previous
scale 0.25
format rgba16f
generated reuse
uniform u_dir 2 0
pass v2
shader builtin:blur
input u_tex previous
scale 0.25
format rgba16f
generated reuse
uniform u_dir 0 2
pass h3
shader builtin:blur
input u_tex previous
scale 0.25
format rgba16f
generated reuse
uniform u_dir 3 0
pass v3
shader builtin:blur
input u_tex previous
scale 0.25
format rgba16f
generated reuse
uniform u_dir 0 3
pass composite
shader builtin:bloom_composite
input u_bloom previous
input u_mask mask
blend screen
uniform u_strength 1.0
)";

// sizeof counts the closing NUL, hence the - 1 wherever the prefix is compared or skipped.
constexpr char kBuiltinPrefix[] = "builtin:";

// Ends the copy with a NUL and cuts it to size - 1 characters; a null source gives an empty
// string.
void copy_cut(char *dst, size_t size, const char *src) { std::snprintf(dst, size, "%s", src ? src : ""); }

void set_message(char *err, size_t errsize, const char *fmt, ...) __attribute__((format(printf, 3, 4)));
void set_message(char *err, size_t errsize, const char *fmt, ...) {
  // Callers that want no message may pass a null buffer or size 0.
  if (!err || errsize == 0) return;
  va_list ap;
  va_start(ap, fmt);
  std::vsnprintf(err, errsize, fmt, ap);
  va_end(ap);
}

// Built-in text is copied to the heap so that a pass can free its shader without knowing where it
// came from.
char *dup_text(const char *text, char *err, size_t errsize) {
  char *copy = strdup(text);
  if (!copy) set_message(err, errsize, "out of memory");
  return copy;
}

// One line of the text, read token by token.
struct Line {
  const char *p;
  const char *end;

  // The next token, cut to `limit` characters; empty at the end of the line.
  std::string token(size_t limit) {
    while (p < end && (*p == ' ' || *p == '\t')) p++;
    // A carriage return stops a token but is not skipped, so with CRLF line ends the next token is
    // empty, just as at the end of the line.
    const char *start = p;
    while (p < end && *p != ' ' && *p != '\t' && *p != '\r' && *p != '#') p++;
    std::string t(start, (size_t)(p - start));
    // The cut part is dropped rather than returned as the next token, because p already stands
    // behind the whole word.
    if (t.size() > limit) t.resize(limit);
    if (p < end && *p == '#') end = p;  // a comment ends the line
    return t;
  }
};

// A decimal number (no hexadecimal, infinity or NaN spellings); `whole` asks that it
// use the whole token.
bool parse_number(const std::string &token, float *out, bool whole) {
  // Allows one sign at most: in \"+-1\" the first other character is at index 2, which is refused.
  const size_t first = token.find_first_not_of("+-");
  if (first == std::string::npos || first > 1 || !(std::isdigit((unsigned char)token[first]) || token[first] == '.'))
    return false;
  // strtof would read 0x10 as 16. OR with 0x20 folds X to x, so both spellings are caught.
  if (token[first] == '0' && first + 1 < token.size() && (token[first + 1] | 0x20) == 'x') return false;
  char *stop = nullptr;
  const float v = std::strtof(token.c_str(), &stop);
  // A lone \".\" passes the first test but gives strtof nothing to convert.
  if (stop == token.c_str()) return false;
  if (whole && *stop != '\0') return false;
  *out = v;
  return true;
}

// Fills the chain one directive at a time. A failing directive leaves its reason in msg, and the
// caller adds the line number; finish reports straight into the caller's buffer. Shaders already
// loaded stay in the chain after a failure, so the caller has to free it.
struct Parser {
  PfxChain *chain;
  PfxShaderLoader loader;
  const char *dir;
  bool header = false;
  std::string msg;

  // Searches only the first `before` passes and returns -1 when none matches.
  int find_pass(const std::string &name, int before) const {
    for (int i = 0; i < before; i++) {
      if (name == chain->passes[i].name) return i;
    }
    return -1;
  }

  // Always returns false, so a directive can record its message and stop in a single return
  // statement. Text beyond 199 characters is cut.
  bool fail(const char *fmt, ...) __attribute__((format(printf, 2, 3))) {
    char buf[200];
    va_list ap;
    va_start(ap, fmt);
    std::vsnprintf(buf, sizeof buf, fmt, ap);
    va_end(ap);
    msg = buf;
    return false;
  }

  bool keyword(Line &line, const char *what, const char *a, const char *b, int *out) {
    const std::string v = line.token(15);
    if (v == a) {
      *out = 0;
    } else if (v == b) {
      *out = 1;
    } else {
      return fail("%s must be %s or %s", what, a, b);
    }
    return true;
  }

  bool directive(Line &line) {
    const std::string d = line.token(31);
    // Blank lines and lines holding only a comment end here, so they may also stand before the
    // header.
    if (d.empty()) return true;
    if (!header) {
      if (d != "pfx" || line.token(15) != "1") return fail("expected 'pfx 1' first");
      header = true;
      return true;
    }
    if (d == "pass") return pass(line);
    if (chain->pass_count == 0) return fail("'%s' outside a pass", d.c_str());
    // Settings apply to the pass opened last, which is why their order within a pass is free but
    // they cannot come before it.
    PfxPass &p = chain->passes[chain->pass_count - 1];
    if (d == "shader") {
      const std::string arg = line.token(511);
      if (arg.empty()) return fail("shader needs an argument");
      char lerr[160] = "";
      char *text = loader(arg.c_str(), dir, lerr, sizeof lerr);
      if (!text) return fail("%s", lerr);
      // A second shader line replaces the first. The old text is freed only after the new one has
      // loaded, and free accepts the null of a pass that has none yet.
      std::free(p.shader);
      p.shader = text;
      return true;
    }
    if (d == "input") return input(line, p);
    if (d == "scale") {
      float v = 0;
      // The value need not use the whole token, so \"0.5x\" is read as 0.5; uniform values are
      // stricter.
      if (!parse_number(line.token(31), &v, false) || !(v > 0.0f && v <= 4.0f)) return fail("scale must be in (0, 4]");
      p.scale = v;
      return true;
    }
    if (d == "format") return keyword(line, "format", "rgba8", "rgba16f", &p.format);
    if (d == "filter") return keyword(line, "filter", "linear", "nearest", &p.filter);
    if (d == "blend") return keyword(line, "blend", "replace", "screen", &p.blend);
    if (d == "generated") {
      int run = 0;
      if (!keyword(line, "generated", "reuse", "run", &run)) return false;
      // The stored sense is the reverse of the keyword index: reuse gives 1 and run gives 0.
      p.generated = run ? 0 : 1;
      return true;
    }
    if (d == "uniform") return uniform(line, p);
    return fail("unknown directive '%s'", d.c_str());
  }

  bool pass(Line &line) {
    if (chain->pass_count >= PFX_MAX_PASSES) return fail("more than %d passes", PFX_MAX_PASSES);
    const std::string name = line.token(31);
    if (name.empty()) return fail("pass needs a name");
    if (find_pass(name, chain->pass_count) >= 0) return fail("duplicate pass '%s'", name.c_str());
    // The count rises only after all checks, so a refused pass takes no slot. The slot is then
    // cleared, which leaves its shader null until a shader line sets it.
    PfxPass &p = chain->passes[chain->pass_count++];
    p = PfxPass{};
    copy_cut(p.name, sizeof p.name, name.c_str());
    p.scale = 1.0f;
    return true;
  }

  bool input(Line &line, PfxPass &p) {
    const std::string sampler = line.token(31);
    const std::string source = line.token(31);
    if (sampler.empty() || source.empty()) return fail("input <sampler> <source>");
    if (p.input_count >= PFX_MAX_INPUTS) return fail("more than %d inputs", PFX_MAX_INPUTS);
    const int self = chain->pass_count - 1;
    int src;
    // The reserved words are tested before pass names, so a pass named mask or previous cannot be
    // reached by its name.
    if (source == "source") {
      src = PFX_SRC_SOURCE;
    } else if (source == "mask") {
      src = PFX_SRC_MASK;
      chain->uses_mask = 1;
    } else if (source == "source_down") {
      src = PFX_SRC_SOURCE_DOWN;
    } else if (source == "previous") {
      if (self == 0) return fail("the first pass has no previous");
      // Stored as a pass index: in the third pass, self is 2 and previous becomes 1.
      src = self - 1;
    } else {
      // Searching only below self keeps a pass from reading its own output or a later one, so
      // running the passes in order satisfies each input.
      src = find_pass(source, self);
      if (src < 0) return fail("unknown input '%s' (source, mask, previous or an earlier pass)", source.c_str());
    }
    PfxInput &in = p.inputs[p.input_count++];
    copy_cut(in.sampler, sizeof in.sampler, sampler.c_str());
    in.source = src;
    return true;
  }

  bool uniform(Line &line, PfxPass &p) {
    if (p.uniform_count >= PFX_MAX_UNIFORMS) return fail("more than %d uniforms", PFX_MAX_UNIFORMS);
    const std::string name = line.token(31);
    if (name.empty()) return fail("uniform needs a name");
    // Built aside and added at the end, so a bad number leaves the pass without a half-filled
    // uniform.
    PfxUniform u{};
    copy_cut(u.name, sizeof u.name, name.c_str());
    // Reads up to four values and ignores further tokens on the line. For \"u_dir 1 0\" the count
    // becomes 2 and the other values stay 0.
    for (int i = 0; i < 4; i++) {
      const std::string v = line.token(31);
      if (v.empty()) break;
      if (!parse_number(v, &u.values[i], true)) return fail("bad number '%s'", v.c_str());
      u.count++;
    }
    if (u.count == 0) return fail("uniform '%s' needs 1..4 values", name.c_str());
    p.uniforms[p.uniform_count++] = u;
    return true;
  }

  // The checks at the end of the text, and the last pass set to draw the window.
  bool finish(int last_line, char *err, size_t errsize) {
    if (!header) {
      pfx_fail(err, errsize, last_line, "empty preset");
      return false;
    }
    if (chain->pass_count == 0) {
      pfx_fail(err, errsize, last_line, "no passes");
      return false;
    }
    for (int i = 0; i < chain->pass_count; i++) {
      if (!chain->passes[i].shader) {
        set_message(err, errsize, "pass '%s' has no shader", chain->passes[i].name);
        return false;
      }
    }
    // Stops one short of the end, because the last pass is the one allowed to blend.
    for (int i = 0; i + 1 < chain->pass_count; i++) {
      if (chain->passes[i].blend == 1) {
        set_message(err, errsize, "pass '%s': only the last pass may blend", chain->passes[i].name);
        return false;
      }
    }
    // Overrides whatever scale and generated settings the text gave the last pass.
    PfxPass &last = chain->passes[chain->pass_count - 1];
    last.scale = 1.0f;  // it renders into the window rectangle
    last.generated = 0;
    return true;
  }
};

// A shader file must lie inside the preset's folder: no absolute paths, no "..", and no
// link that leads out of it.
bool inside_folder(const char *arg, const char *dir, const std::string &path, char *err, size_t errsize) {
  std::string a(arg);
  bool dotdot = false;
  size_t start = 0;
  // Splits at either kind of slash and compares whole parts, so \"a/../b\" is caught while
  // \"a..b\" is an ordinary name.
  while (start <= a.size()) {
    const size_t stop = a.find_first_of("/\\", start);
    const std::string part = a.substr(start, stop == std::string::npos ? std::string::npos : stop - start);
    if (part == "..") dotdot = true;
    if (stop == std::string::npos) break;
    start = stop + 1;
  }
  if (a[0] == '/' || a[0] == '\\' || dotdot) {
    set_message(err, errsize, "shader '%s' must be a file inside the preset's folder", arg);
    return false;
  }
  std::error_code ec;
  // Resolves links in both paths, since comparing the written names would miss a link that points
  // elsewhere.
  const std::filesystem::path base = std::filesystem::weakly_canonical(dir && *dir ? dir : ".", ec);
  const std::filesystem::path real = std::filesystem::weakly_canonical(path, ec);
  if (ec) return true;  // an unreadable path fails at open with its own message
  // For folder /p, a file resolving to /p/s/a gives s/a and passes; one resolving to /q/a gives
  // ../q/a and is refused.
  const auto rel = real.lexically_relative(base);
  if (rel.empty() || *rel.begin() == "..") {
    set_message(err, errsize, "shader '%s' must be a file inside the preset's folder", arg);
    return false;
  }
  return true;
}

}  // namespace

// Formats the caller's text first and then puts the line number in front, so the text itself is
// cut at 199 characters.
void pfx_fail(char *err, size_t errsize, int line, const char *fmt, ...) {
  char msg[200];
  va_list ap;
  va_start(ap, fmt);
  std::vsnprintf(msg, sizeof msg, fmt, ap);
  va_end(ap);
  set_message(err, errsize, "line %d: %s", line, msg);
}

// Returns static text that must not be freed; pfx_builtin_only makes the copy a pass can own.
const char *pfx_builtin_shader(const char *name) {
  if (!name) return nullptr;
  if (!std::strcmp(name, "fxaa")) return kFxaa;
  if (!std::strcmp(name, "bloom_bright")) return kBloomBright;
  if (!std::strcmp(name, "blur")) return kBlur;
  if (!std::strcmp(name, "bloom_composite")) return kBloomComposite;
  return nullptr;
}

// Has the loader signature but opens no file, so the folder argument goes unused. Success returns
// heap text for the caller to free; null means a message was set.
char *pfx_builtin_only(const char *arg, const char *, char *err, size_t errsize) {
  if (std::strncmp(arg, kBuiltinPrefix, sizeof kBuiltinPrefix - 1) != 0) {
    set_message(err, errsize, "built-in presets take built-in shaders only: '%s'", arg);
    return nullptr;
  }
  const char *name = arg + sizeof kBuiltinPrefix - 1;
  const char *text = pfx_builtin_shader(name);
  if (!text) {
    set_message(err, errsize, "unknown built-in shader '%s'", name);
    return nullptr;
  }
  return dup_text(text, err, errsize);
}

char *pfx_read_file(const char *path, char *err, size_t errsize) {
  std::error_code ec;
  // Folders and other things that are not regular files are turned away before opening and get the
  // same message as a missing file.
  FILE *f = std::filesystem::is_regular_file(path, ec) ? std::fopen(path, "rb") : nullptr;
  if (!f) {
    set_message(err, errsize, "cannot open '%s'", path);
    return nullptr;
  }
  std::string text;
  char buf[65536];
  size_t n;
  while ((n = std::fread(buf, 1, sizeof buf, f)) > 0) {
    // Checked before each append, so memory stays bounded by what is really read and not by a
    // reported size.
    if (text.size() + n > PFX_MAX_FILE) {
      std::fclose(f);
      set_message(err, errsize, "'%s' too large", path);
      return nullptr;
    }
    text.append(buf, n);
  }
  std::fclose(f);
  // Uses malloc because callers release the text with free; the extra byte holds the closing NUL.
  char *out = static_cast<char *>(std::malloc(text.size() + 1));
  if (!out) {
    set_message(err, errsize, "out of memory");
    return nullptr;
  }
  std::memcpy(out, text.data(), text.size());
  out[text.size()] = '\0';  // the text ends at its first NUL anyway
  return out;
}

char *pfx_file_loader(const char *arg, const char *dir, char *err, size_t errsize) {
  // Built-in names are settled before any path is formed, so a preset file can mix them with its
  // own shader files.
  if (!std::strncmp(arg, kBuiltinPrefix, sizeof kBuiltinPrefix - 1)) return pfx_builtin_only(arg, dir, err, errsize);
  char path[1024];
  if (dir && *dir) {
    std::snprintf(path, sizeof path, "%s/%s", dir, arg);
  } else {
    std::snprintf(path, sizeof path, "%s", arg);
  }
  // Must come before the read, so that a refused path is never opened.
  if (!inside_folder(arg, dir, path, err, errsize)) return nullptr;
  return pfx_read_file(path, err, errsize);
}

// Clears `out` without freeing it, so a chain that is already loaded must go through
// pfx_chain_free first or its shaders leak. Returns 1 with a chain the caller frees later, or 0
// with an empty one and a message. Without a loader, only built-in shaders are accepted.
int pfx_chain_parse(const char *text, const char *name, PfxShaderLoader loader, const char *dir, PfxChain *out,
                    char *err, size_t errsize) {
  std::memset(out, 0, sizeof *out);
  copy_cut(out->name, sizeof out->name, name);
  Parser parser{out, loader ? loader : pfx_builtin_only, dir, false, {}};
  const char *p = text ? text : "";
  int line_no = 0;
  bool ok = true;
  while (*p) {
    line_no++;
    const char *eol = p;
    while (*eol && *eol != '\n') eol++;
    Line line{p, eol};
    if (!parser.directive(line)) {
      pfx_fail(err, errsize, line_no, "%s", parser.msg.c_str());
      ok = false;
      break;
    }
    // The last line may lack a newline; staying on the NUL then ends the loop.
    p = *eol ? eol + 1 : eol;
  }
  if (ok) ok = parser.finish(line_no, err, errsize);
  // Releases the shaders loaded before the failing line.
  if (!ok) pfx_chain_free(out);
  return ok ? 1 : 0;
}

int pfx_chain_builtin(const char *name, PfxChain *out, char *err, size_t errsize) {
  const char *text = nullptr;
  if (name && !std::strcmp(name, "bloom")) text = kPresetBloom;
  if (name && !std::strcmp(name, "fxaa")) text = kPresetFxaa;
  if (name && !std::strcmp(name, "fxaa_hq")) text = kPresetFxaaHq;
  if (!text) {
    // An unknown name still leaves a cleared chain, so calling pfx_chain_free on it is harmless.
    std::memset(out, 0, sizeof *out);
    set_message(err, errsize, "unknown preset '%s'", name ? name : "");
    return 0;
  }
  return pfx_chain_parse(text, name, pfx_builtin_only, nullptr, out, err, errsize);
}

int pfx_chain_load_file(const char *path, PfxChain *out, char *err, size_t errsize) {
  std::memset(out, 0, sizeof *out);
  char *text = pfx_read_file(path, err, errsize);
  if (!text) return 0;
  // The preset's folder: up to the last separator of either kind.
  const std::string p(path);
  // For \"presets/a.pfx\" the folder is \"presets\". A bare file name gives an empty folder, and
  // shader names are then used as they stand.
  const size_t cut = p.find_last_of("/\\");
  const std::string dir = cut == std::string::npos ? std::string() : p.substr(0, cut);
  const int ok = pfx_chain_parse(text, path, pfx_file_loader, dir.c_str(), out, err, errsize);
  // The chain holds copies of its names and its own shader texts, so the preset text is no longer
  // needed.
  std::free(text);
  return ok;
}

void pfx_chain_free(PfxChain *chain) {
  if (!chain) return;
  // Walks every slot of the array, not just pass_count, so the record must have been cleared or
  // parsed before. Setting the pointers to null makes a second call harmless.
  for (PfxPass &p : chain->passes) {
    std::free(p.shader);
    p.shader = nullptr;
  }
  chain->pass_count = 0;
}

// Changes the uniform in each pass that has it and returns how many were changed. In the bloom
// preset u_dir occurs in six blur passes, so setting it returns 6; an unknown name returns 0.
int pfx_chain_set_uniform(PfxChain *chain, const char *name, int n, const float *values) {
  int changed = 0;
  for (int i = 0; i < chain->pass_count; i++) {
    PfxPass &p = chain->passes[i];
    for (int j = 0; j < p.uniform_count; j++) {
      PfxUniform &u = p.uniforms[j];
      if (std::strcmp(u.name, name) != 0) continue;
      // Values past the fourth are ignored. With n of 0 the count becomes 0 and the old numbers
      // stay in place, and `values` is not read.
      u.count = n < 4 ? n : 4;
      if (n > 0) std::memcpy(u.values, values, sizeof(float) * (size_t)u.count);
      changed++;
    }
  }
  return changed;
}
