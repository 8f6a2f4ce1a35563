// The render passes' GL side: while a pass re-runs guest drawing code, the renderer's
// surfaces are transactional. The begin flushes pending drawing and backs up the pass
// rectangle of the high-resolution surface (colour and mask stencil), of the raw VRAM
// texture and of the CPU copy, with the coherence state; VRAM writes outside the
// rectangle are journaled (undone at the end) or refused; the end copies what the pass
// drew into an eye of the stereo pair being built and restores everything, so the screen
// and the emulated VRAM look as if the pass never ran. Owns the pass, its backups and
// journal, the two stereo pairs, their presentation mode and dumps, the capture read-back
// and the scratch transaction of generated frames. Emulation thread; each entry takes the
// GL context first.
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "runtime/core/timing.h"
#include "runtime/gpu/gpu.h"
#include "runtime/render_gl/gl_internal.h"
#include "runtime/render_gl/gl_renderer.h"
#include "runtime/render_gl/gl_rth.h"
#include "runtime/render_passes/pass_policy.h"
#include "runtime/render_passes/render_pass.h"
#include "runtime/support/png.h"
#include "runtime/support/switches.h"

namespace {

constexpr uint64_t kSeed = 0x14650FB0739D0383ull, kPrime = 0x100000001B3ull;
constexpr uint64_t kEyeBytesLimit = 256ull << 20;  // four eye textures of 4-byte pixels

// A colour texture with an optional depth-stencil renderbuffer behind one framebuffer,
// reused while its size matches.
struct Surface {
  GLuint tex = 0, rb = 0, fbo = 0;
  int w = 0, h = 0;
};

struct StereoPair {
  Surface eye[2];
  int x = 0, y = 0, w = 0, h = 0;  // the eyes' VRAM rectangle
  uint32_t mask = 0;               // eyes captured
  uint64_t id = 0, cycle = 0;
  int32_t views[2][3] = {};
};

struct GlPass {
  bool open = false;
  int x = 0, y = 0, w = 0, h = 0, scale = 1;
  const char *reason = nullptr;  // why the last begin refused
  Surface hr_backup, raw_backup;
  bool backups_valid = false;
  int bx = 0, by = 0, bw = 0, bh = 0, bscale = 0;
  std::vector<uint16_t> cpu_backup;
  GlCoherenceSnapshot coherence = {};
  bool stencil_valid = true;
  RenderPassJournal journal = {};
  Surface journal_hr[RP_JOURNAL_ENTRIES], journal_raw[RP_JOURNAL_ENTRIES];
  uint64_t leaks = 0, refusal_msgs = 0;
  int force_refuse = -1;  // PSX_RENDER_PASS_REFUSE, read at the first check
  // Verification: the rectangle and the CPU copy at the begin, and after the restore.
  std::vector<uint8_t> verify_hr[2];
  std::vector<uint16_t> verify_raw[2];
  uint64_t verify_hash[2] = {};
  int verify_ok = 1;
  StereoPair pairs[2];
  int published = 0;  // index of the published pair; the other is built
  bool stereo_valid = false;
  uint32_t mode = 0;
  Surface capture;
  Surface scratch;  // the picture of the last scratch transaction (generated frames)
  std::string dump_folder;  // armed pair dumps: where, how many more, what was written
  int dumps_left = 0;
  std::vector<RenderStereoCapture> captures;
};
GlPass s_gp;

void free_surface(Surface &s) {
  if (g_gl.ctx) {
    if (s.fbo) gl.DeleteFramebuffers(1, &s.fbo);
    if (s.rb) gl.DeleteRenderbuffers(1, &s.rb);
    if (s.tex) glDeleteTextures(1, &s.tex);
  }
  s = Surface{};
}

// (Re)creates a surface of w x h: 1 when it exists with that size.
int ensure_surface(Surface &s, int w, int h, GLint internal, GLenum format, GLenum type, bool depth_stencil) {
  if (s.fbo && s.w == w && s.h == h) return 1;
  free_surface(s);
  s.tex = make_tex(internal, w, h, format, type);
  if (depth_stencil) {
    gl.GenRenderbuffers(1, &s.rb);
    gl.BindRenderbuffer(GL_RENDERBUFFER, s.rb);
    gl.RenderbufferStorage(GL_RENDERBUFFER, GL_DEPTH24_STENCIL8, w, h);
    gl.BindRenderbuffer(GL_RENDERBUFFER, 0);
  }
  if (!s.tex || !make_fbo(&s.fbo, s.tex, s.rb)) {
    free_surface(s);
    return 0;
  }
  s.w = w, s.h = h;
  return 1;
}

void blit(GLuint from, GLuint to, int sx, int sy, int dx, int dy, int w, int h, GLbitfield mask) {
  gl.BindFramebuffer(GL_READ_FRAMEBUFFER, from);
  gl.BindFramebuffer(GL_DRAW_FRAMEBUFFER, to);
  glDisable(GL_SCISSOR_TEST);
  gl.BlitFramebuffer(sx, sy, sx + w, sy + h, dx, dy, dx + w, dy + h, mask, GL_NEAREST);
  gl.BindFramebuffer(GL_READ_FRAMEBUFFER, 0);
  gl.BindFramebuffer(GL_DRAW_FRAMEBUFFER, 0);
}

void flush_pending() {
  gl_flush_batches(GL_SITE_FLUSH_UPLOADS);
  flush_cpu_upload();
}

bool forced_refusal() {
  if (s_gp.force_refuse < 0) {
    s_gp.force_refuse = psx_switch_on(PSX_SW_RENDER_PASS_REFUSE) ? 1 : 0;
    if (s_gp.force_refuse)
      std::fprintf(stderr, "psxvarn: render passes refused by the backend (PSX_RENDER_PASS_REFUSE, debug)\n");
  }
  return s_gp.force_refuse != 0;
}

uint64_t vram_hash() {
  uint64_t h = kSeed;
  if (!g_gld.vram) return 0;
  for (int i = 0; i < 1024 * 512; i += 4) {
    uint64_t w = 0;
    for (int b = 0; b < 4; b++) w |= (uint64_t)g_gld.vram[i + b] << (16 * b);
    h = (h ^ w) * kPrime;
  }
  return h;
}

// The pass rectangle of both surfaces read back (verification only).
void verify_read(int k) {
  const int s = s_gp.scale;
  s_gp.verify_hr[k].resize((size_t)s * s * s_gp.w * s_gp.h * 4);
  s_gp.verify_raw[k].resize((size_t)s_gp.w * s_gp.h);
  glFinish();
  gl.BindFramebuffer(GL_READ_FRAMEBUFFER, g_gl.hr_fbo);
  glPixelStorei(GL_PACK_ALIGNMENT, 1);
  glReadPixels(s * s_gp.x, s * s_gp.y, s * s_gp.w, s * s_gp.h, GL_RGBA, GL_UNSIGNED_BYTE, s_gp.verify_hr[k].data());
  gl.BindFramebuffer(GL_READ_FRAMEBUFFER, g_gl.raw_fbo);
  glReadPixels(s_gp.x, s_gp.y, s_gp.w, s_gp.h, GL_RED_INTEGER, GL_UNSIGNED_SHORT, s_gp.verify_raw[k].data());
  gl.BindFramebuffer(GL_READ_FRAMEBUFFER, 0);
  glPixelStorei(GL_PACK_ALIGNMENT, 4);
  s_gp.verify_hash[k] = vram_hash();
}

void force_refuse(int on) { s_gp.force_refuse = on ? 1 : 0; }

int stereo_dump_arm(const char *folder, int count) {
  gl_rth_acquire("stereo_dump_arm");
  s_gp.captures.clear();
  const bool armed = folder && *folder && count > 0;
  s_gp.dump_folder = armed ? std::string(folder).substr(0, 399) : std::string();
  s_gp.dumps_left = armed ? std::min(count, 100) : 0;
  return s_gp.dumps_left;
}

int stereo_captures(RenderStereoCapture *out, int capacity) {
  const int n = std::min((int)s_gp.captures.size(), std::max(capacity, 0));
  if (out && n > 0) std::memcpy(out, s_gp.captures.data(), sizeof(RenderStereoCapture) * (size_t)n);
  return n;
}

// ---- begin, journal, restore ----

int stereo_unavailable() {
  gl_rth_acquire("stereo_unavailable");
  const bool refuse = forced_refusal();
  if (!g_gl.ctx || !g_gl.raster_ok || !g_gl.hr_fbo || !g_gld.vram) return 1;
  if (!rt_on_render_thread() && gpu_display_is_depth24()) return 1;
  if (g_wide_w > 0 || refuse || gl_hd_native_authority() || gl_cpu_authority() || hiw_on()) return 2;
  return 0;
}

int refuse_begin(const char *why) {
  s_gp.reason = why;
  return 0;
}

int open_rect(int x, int y, int w, int h, int reusable);

int stereo_begin(int x, int y, int w, int h, int reusable) {
  gl_rth_acquire("stereo_begin");
  s_gp.reason = nullptr;
  if (stereo_unavailable()) return refuse_begin("gl_status");
  if (s_gp.open) return refuse_begin("gl_active");
  if (w < 1 || h < 1 || x < 0 || y < 0 || x + w > 1024 || y + h > 512) return refuse_begin("rect_range");
  StereoPair &built = s_gp.pairs[s_gp.published ^ 1];
  built.x = x, built.y = y, built.w = w, built.h = h;
  return open_rect(x, y, w, h, reusable);
}

int open_rect(int x, int y, int w, int h, int reusable) {
  flush_pending();
  const int s = g_gl.out_scale;
  // Reusable backups still hold this rectangle: nothing ran since the last restore.
  const bool reuse = reusable && s_gp.backups_valid && s_gp.bx == x && s_gp.by == y && s_gp.bw == w &&
                     s_gp.bh == h && s_gp.bscale == s;
  if (!reuse) {
    s_gp.backups_valid = false;
    if (!ensure_surface(s_gp.hr_backup, s * w, s * h, GL_RGBA8, GL_RGBA, GL_UNSIGNED_BYTE, true))
      return refuse_begin("backup_hr");
    blit(g_gl.hr_fbo, s_gp.hr_backup.fbo, s * x, s * y, 0, 0, s * w, s * h,
         GL_COLOR_BUFFER_BIT | GL_STENCIL_BUFFER_BIT);
    if (!ensure_surface(s_gp.raw_backup, w, h, GL_R16UI, GL_RED_INTEGER, GL_UNSIGNED_SHORT, false))
      return refuse_begin("backup_raw");
    blit(g_gl.raw_fbo, s_gp.raw_backup.fbo, x, y, 0, 0, w, h, GL_COLOR_BUFFER_BIT);
    try {
      s_gp.cpu_backup.resize((size_t)w * h);
    } catch (...) {
      return refuse_begin("backup_cpu");
    }
    for (int r = 0; r < h; r++)
      std::memcpy(&s_gp.cpu_backup[(size_t)r * w], g_gld.vram + (size_t)(y + r) * 1024 + x, (size_t)w * 2);
    gl_coherence_save(&s_gp.coherence);
    s_gp.stencil_valid = gl_stencil_valid();
    s_gp.bx = x, s_gp.by = y, s_gp.bw = w, s_gp.bh = h, s_gp.bscale = s;
  }
  s_gp.x = x, s_gp.y = y, s_gp.w = w, s_gp.h = h, s_gp.scale = s;
  if (render_pass_verification_enabled()) verify_read(0);
  s_gp.journal.count = 0;
  s_gp.open = true;
  return 1;
}

void restore() {
  if (!s_gp.open) return;
  const int s = s_gp.scale;
  for (int i = s_gp.journal.count - 1; i >= 0; i--) {
    const RenderPassJournal &j = s_gp.journal;
    blit(s_gp.journal_hr[i].fbo, g_gl.hr_fbo, 0, 0, s * j.x[i], s * j.y[i], s * j.w[i], s * j.h[i],
         GL_COLOR_BUFFER_BIT | GL_STENCIL_BUFFER_BIT);
    blit(s_gp.journal_raw[i].fbo, g_gl.raw_fbo, 0, 0, j.x[i], j.y[i], j.w[i], j.h[i], GL_COLOR_BUFFER_BIT);
  }
  render_pass_journal_rollback(&s_gp.journal, g_gld.vram, 1024);
  blit(s_gp.hr_backup.fbo, g_gl.hr_fbo, 0, 0, s * s_gp.x, s * s_gp.y, s * s_gp.w, s * s_gp.h,
       GL_COLOR_BUFFER_BIT | GL_STENCIL_BUFFER_BIT);
  blit(s_gp.raw_backup.fbo, g_gl.raw_fbo, 0, 0, s_gp.x, s_gp.y, s_gp.w, s_gp.h, GL_COLOR_BUFFER_BIT);
  for (int r = 0; r < s_gp.h; r++)
    std::memcpy(g_gld.vram + (size_t)(s_gp.y + r) * 1024 + s_gp.x, &s_gp.cpu_backup[(size_t)r * s_gp.w],
                (size_t)s_gp.w * 2);
  gl_coherence_restore(&s_gp.coherence);
  if (!s_gp.stencil_valid) gl_stencil_mark_stale();
  s_gp.open = false;
  s_gp.backups_valid = true;
  if (render_pass_verification_enabled()) {
    verify_read(1);
    s_gp.verify_ok = s_gp.verify_hr[0] == s_gp.verify_hr[1] && s_gp.verify_raw[0] == s_gp.verify_raw[1] &&
                     s_gp.verify_hash[0] == s_gp.verify_hash[1];
  }
}

int stereo_end(int eye, int keep) {
  gl_rth_acquire("stereo_end");
  if (!s_gp.open) return 0;
  flush_pending();
  const int s = s_gp.scale;
  const uint64_t bytes = (uint64_t)(s * s_gp.w) * (uint64_t)(s * s_gp.h) * 16;
  if ((eye == 0 || eye == 1) && keep && bytes <= kEyeBytesLimit) {
    Surface &e = s_gp.pairs[s_gp.published ^ 1].eye[eye];
    gl_drain_errors();
    if (ensure_surface(e, s * s_gp.w, s * s_gp.h, GL_RGBA8, GL_RGBA, GL_UNSIGNED_BYTE, false)) {
      blit(g_gl.hr_fbo, e.fbo, s * s_gp.x, s * s_gp.y, 0, 0, e.w, e.h, GL_COLOR_BUFFER_BIT);
      if (glGetError() == GL_NO_ERROR) {
        s_gp.pairs[s_gp.published ^ 1].mask |= 1u << eye;
        restore();
        return 1;
      }
    }
  }
  gl_drain_errors();
  restore();
  return keep ? 0 : 1;
}

const char *begin_reason() { return s_gp.reason; }
uint64_t leaks() { return s_gp.leaks; }
int verify_vram() { return s_gp.verify_ok; }

void stereo_stage_reset() { s_gp.pairs[s_gp.published ^ 1].mask = 0; }

int stereo_stage_readback(int eye, int w, int h, uint8_t *rgba) {
  gl_rth_acquire("capture_readback");
  const StereoPair &built = s_gp.pairs[s_gp.published ^ 1];
  if (h < 1 || h > 512 || w < 1 || w > 1024 || eye < 0 || eye > 1 || !rgba || !(built.mask >> eye & 1)) return 0;
  if (!ensure_surface(s_gp.capture, w, h, GL_RGBA8, GL_RGBA, GL_UNSIGNED_BYTE, false)) return 0;
  const Surface &e = built.eye[eye];
  gl.BindFramebuffer(GL_READ_FRAMEBUFFER, e.fbo);
  gl.BindFramebuffer(GL_DRAW_FRAMEBUFFER, s_gp.capture.fbo);
  glDisable(GL_SCISSOR_TEST);
  gl.BlitFramebuffer(0, 0, e.w, e.h, 0, 0, w, h, GL_COLOR_BUFFER_BIT, GL_NEAREST);
  gl.BindFramebuffer(GL_READ_FRAMEBUFFER, s_gp.capture.fbo);
  glPixelStorei(GL_PACK_ALIGNMENT, 1);
  glReadPixels(0, 0, w, h, GL_RGBA, GL_UNSIGNED_BYTE, rgba);
  glPixelStorei(GL_PACK_ALIGNMENT, 4);
  gl.BindFramebuffer(GL_READ_FRAMEBUFFER, 0);
  gl.BindFramebuffer(GL_DRAW_FRAMEBUFFER, 0);
  return 1;
}

// The eye's picture as RGB rows, top row first (the eye keeps VRAM's row order).
std::vector<uint8_t> read_eye(const Surface &e) {
  std::vector<uint8_t> rgb((size_t)e.w * e.h * 3);
  gl.BindFramebuffer(GL_READ_FRAMEBUFFER, e.fbo);
  glPixelStorei(GL_PACK_ALIGNMENT, 1);
  glReadPixels(0, 0, e.w, e.h, GL_RGB, GL_UNSIGNED_BYTE, rgb.data());
  glPixelStorei(GL_PACK_ALIGNMENT, 4);
  gl.BindFramebuffer(GL_READ_FRAMEBUFFER, 0);
  return rgb;
}

// One armed dump: both eyes and the side-by-side picture, and its capture record.
void dump_pair(const StereoPair &p) {
  s_gp.dumps_left--;
  std::vector<uint8_t> eyes[2], sbs;
  try {
    eyes[0] = read_eye(p.eye[0]), eyes[1] = read_eye(p.eye[1]);
    sbs.resize(eyes[0].size() * 2);
  } catch (...) {
    return;  // no memory for the pictures: this pair is not dumped
  }
  const size_t row = (size_t)p.eye[0].w * 3;
  for (int y = 0; y < p.eye[0].h; y++)
    for (int e = 0; e < 2; e++) std::memcpy(&sbs[(size_t)y * row * 2 + e * row], &eyes[e][(size_t)y * row], row);
  char name[64];
  std::string err;
  const char *const sides[2] = {"left", "right"};
  for (int e = 0; e < 2; e++) {
    std::snprintf(name, sizeof name, "/p%06llu_%s.png", (unsigned long long)p.id, sides[e]);
    png_save_rgb(s_gp.dump_folder + name, eyes[e].data(), (uint32_t)p.eye[e].w, (uint32_t)p.eye[e].h, &err);
  }
  std::snprintf(name, sizeof name, "/p%06llu_sbs.png", (unsigned long long)p.id);
  png_save_rgb(s_gp.dump_folder + name, sbs.data(), (uint32_t)p.eye[0].w * 2, (uint32_t)p.eye[0].h, &err);
  if (s_gp.captures.size() < 100) {
    RenderStereoCapture c = {p.id, p.cycle, p.eye[0].w, p.eye[0].h, {}};
    std::memcpy(c.views, p.views, sizeof c.views);
    s_gp.captures.push_back(c);
  }
}

int stereo_publish(uint64_t id, uint64_t cycle, const int32_t views[2][3]) {
  gl_rth_acquire("stereo_publish");
  StereoPair &p = s_gp.pairs[s_gp.published ^ 1];
  if (p.mask != 3 || p.eye[0].w != p.eye[1].w || p.eye[0].h != p.eye[1].h) return 0;
  p.id = id, p.cycle = cycle;
  std::memcpy(p.views, views, sizeof p.views);
  s_gp.published ^= 1;
  s_gp.stereo_valid = true;
  if (s_gp.dumps_left > 0) dump_pair(p);
  return 1;
}

void stereo_reset() {
  s_gp.stereo_valid = false;
  s_gp.pairs[0].mask = s_gp.pairs[1].mask = 0;
  s_gp.mode = 0;
}

int stereo_set_presentation(uint32_t mode) {
  if (mode > 1) return 0;
  s_gp.mode = mode;
  gl_present_setting_changed();
  return 1;
}

const RenderPassGl kPassGl = {stereo_unavailable, stereo_begin,          begin_reason, stereo_end,
                              stereo_stage_reset, stereo_stage_readback, stereo_publish, stereo_reset,
                              stereo_set_presentation, leaks,            verify_vram,
                              force_refuse,       stereo_dump_arm,         stereo_captures};

}  // namespace

void gl_pass_install() { render_pass_set_gl(&kPassGl); }

void gl_pass_forget() {
  free_surface(s_gp.hr_backup);
  free_surface(s_gp.raw_backup);
  for (int i = 0; i < RP_JOURNAL_ENTRIES; i++) free_surface(s_gp.journal_hr[i]), free_surface(s_gp.journal_raw[i]);
  for (StereoPair &p : s_gp.pairs) {
    free_surface(p.eye[0]), free_surface(p.eye[1]);
    p.mask = 0;
  }
  free_surface(s_gp.capture);
  free_surface(s_gp.scratch);
  render_pass_journal_free(&s_gp.journal);
  s_gp.open = s_gp.backups_valid = s_gp.stereo_valid = false;
}

int pass_refuse_write(const char *kind, int x, int y, int w, int h) {
  if (!s_gp.open) return 0;
  const int decision = render_pass_vram_policy(&s_gp.journal, s_gp.x, s_gp.y, s_gp.w, s_gp.h, 1024, 512, 1, &x, &y,
                                               &w, &h);
  if (decision == RP_VRAM_ALLOW) return 0;
  if (decision == RP_VRAM_JOURNAL) {
    const int i = s_gp.journal.count, s = s_gp.scale;
    if (ensure_surface(s_gp.journal_hr[i], s * w, s * h, GL_RGBA8, GL_RGBA, GL_UNSIGNED_BYTE, true) &&
        ensure_surface(s_gp.journal_raw[i], w, h, GL_R16UI, GL_RED_INTEGER, GL_UNSIGNED_SHORT, false)) {
      flush_pending();
      if (render_pass_journal_add(&s_gp.journal, g_gld.vram, 1024, x, y, w, h) == i) {
        blit(g_gl.hr_fbo, s_gp.journal_hr[i].fbo, s * x, s * y, 0, 0, s * w, s * h,
             GL_COLOR_BUFFER_BIT | GL_STENCIL_BUFFER_BIT);
        blit(g_gl.raw_fbo, s_gp.journal_raw[i].fbo, x, y, 0, 0, w, h, GL_COLOR_BUFFER_BIT);
        return 0;
      }
    }
  }
  if (s_gp.refusal_msgs++ < 8)
    std::fprintf(stderr, "psxvarn: render pass refused %s %d,%d %dx%d outside %d,%d %dx%d\n", kind, x, y, w, h,
                 s_gp.x, s_gp.y, s_gp.w, s_gp.h);
  s_gp.leaks++;
  return 1;
}

int gl_pass_open() { return s_gp.open ? 1 : 0; }

int gl_pass_scratch_begin(int x, int y, int w, int h) {
  if (stereo_unavailable() || s_gp.open || w < 1 || h < 1 || x < 0 || y < 0 || x + w > 1024 || y + h > 512) return 0;
  return open_rect(x, y, w, h, 0);
}

int gl_pass_scratch_end(GLuint *tex, int *scale) {
  if (!s_gp.open) return 0;
  flush_pending();
  const int s = s_gp.scale;
  gl_drain_errors();
  const bool kept = (uint64_t)(s * s_gp.w) * (uint64_t)(s * s_gp.h) * 4 <= kEyeBytesLimit &&
                    ensure_surface(s_gp.scratch, s * s_gp.w, s * s_gp.h, GL_RGBA8, GL_RGBA, GL_UNSIGNED_BYTE, false);
  if (kept) blit(g_gl.hr_fbo, s_gp.scratch.fbo, s * s_gp.x, s * s_gp.y, 0, 0, s * s_gp.w, s * s_gp.h, GL_COLOR_BUFFER_BIT);
  const bool ok = kept && glGetError() == GL_NO_ERROR;
  gl_drain_errors();
  restore();
  *tex = ok ? s_gp.scratch.tex : 0;
  *scale = s;
  return ok ? 1 : 0;
}

int gl_stereo_presentable(int x, int y, int w, int h, GLuint tex[2], int *scale) {
  const StereoPair &p = s_gp.pairs[s_gp.published];
  if (s_gp.mode != 1 || !s_gp.stereo_valid || s_gp.open || p.mask != 3) return 0;
  if (!render_pass_stereo_pair_fresh(p.cycle, psx_cycle_count, g_psx_vblank_cycles)) return 0;
  const int s = g_gl.out_scale;
  if (w != p.w || h != p.h || p.eye[0].w != s * w || x < 0 || y < 0) return 0;
  tex[0] = p.eye[0].tex, tex[1] = p.eye[1].tex;
  *scale = s;
  return 1;
}

