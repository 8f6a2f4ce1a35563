// The render passes' GL side: while a pass re-runs guest drawing code, the renderer's
// surfaces are transactional. The begin flushes pending drawing and backs up the pass
// rectangle of the high-resolution surface (colour and mask stencil), of the raw VRAM
// texture and of the CPU copy, with the coherence state (and, for in-between images of
// the wide picture, the pass's rows of the wide surface); VRAM writes outside the
// rectangle are journaled (undone at the end) or refused; the end copies what the pass
// drew into an eye of the stereo pair being built and restores everything, so the screen
// and the emulated VRAM look as if the pass never ran. Owns the pass, its backups and
// journal, the two stereo pairs, their presentation mode and dumps, the capture read-back,
// the scratch transaction of generated frames, and the ring of three generations of
// in-between images with their planning, cost estimate, promotion and present. Emulation
// thread, except promotion and present, which run where frame blending presents; each
// emulation-thread entry takes the GL context first.
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "runtime/core/machine.h"
#include "runtime/core/timing.h"
#include "runtime/gpu/gpu.h"
#include "runtime/platform/plat_clock.h"
#include "runtime/render_gl/gl_internal.h"
#include "runtime/render_gl/gl_renderer.h"
#include "runtime/render_gl/gl_rth.h"
#include "runtime/render_passes/render_pass_plan.h"
#include "runtime/render_passes/render_pass_policy.h"
#include "runtime/render_passes/render_pass.h"
#include "runtime/support/latency_ring.h"
#include "runtime/support/png.h"
#include "runtime/support/psx_switch.h"

namespace {

constexpr uint64_t kSeed = 0x14650FB0739D0383ull, kPrime = 0x100000001B3ull;
constexpr uint64_t kEyeBytesLimit = 256ull << 20;  // four eye textures of 4-byte pixels
constexpr int kGenSlots = 3, kGenImages = 17;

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
  Surface hr_backup, raw_backup, wide_backup;
  bool backups_valid = false;
  int bx = 0, by = 0, bw = 0, bh = 0, bscale = 0;
  GLuint bwide = 0;   // the wide surface whose rows were backed up, 0 for none
  GLuint wide = 0;    // the open pass's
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

// One generation of in-between images: the base frame of a source interval (image 0)
// and the pictures passes drew for it, by phase.
struct PassGen {
  bool valid = false, promoted = false;
  uint64_t serial = 0;
  uint64_t opened = 0;  // frames the present path had offered at the opening
  int sx = 0, sy = 0, sw = 0, sh = 0;  // capture source: what the display shows of the pass rectangle
  int px = 0, py = 0, pw = 0, ph = 0;  // the pass rectangle
  int cw = 0, ch = 0, wide = 0;        // capture size
  uint32_t count = 0;
  uint32_t phases[kGenImages] = {};
  int period = 1, flip = 0;
  double start = 0, length = 0;  // set at promotion
  std::vector<Surface> images;   // images[i] holds image i; more may be allocated
};

struct PassRing {
  PassGen gen[kGenSlots];
  int cur = -1, write = -1, promote = -1;
  uint64_t order = 0;
  int flip_shown = 0;
  RenderPassCost cost = {};
  int cost_w = 0, cost_h = 0;
  int budget_percent = -1;  // PSX_RENDER_PASS_BUDGET, read once
  // Frame blending's accumulators at the last plan, and what the passes took since.
  uint64_t base_intervals = 0, base_idle = 0, base_present = 0, pass_ticks = 0;
  uint64_t allocations = 0, allocations_at_begin = 0;
  bool pass_open = false;
  RenderPassGenDiag diag = {};
  GlPassPlanDiag plan = {};
  std::string dump_folder;
  int dumps_left = 0;
  uint64_t dump_serial = 0;
};
PassRing s_ring;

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

// Why no transaction can be opened (0 it can): wide surfaces count against it unless
// the transaction keeps the one drawn into.
int surfaces_unavailable(bool wide_kept) {
  gl_rth_acquire("stereo_unavailable");
  const bool refuse = forced_refusal();
  if (!g_gl.ctx || !g_gl.raster_ok || !g_gl.hr_fbo || !g_gld.vram) return 1;
  if (!rt_on_render_thread() && gpu_display_is_depth24()) return 1;
  if ((g_wide_w > 0 && !wide_kept) || refuse || gl_hd_native_authority() || gl_cpu_authority() || hiw_on()) return 2;
  return 0;
}

int stereo_unavailable() { return surfaces_unavailable(false); }

int refuse_begin(const char *why) {
  s_gp.reason = why;
  return 0;
}

int open_rect(int x, int y, int w, int h, int reusable, GLuint wide = 0);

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

// Opens a pass over (x, y, w, h), backing up the rectangle and, with `wide`, the wide
// surface's rows of it across its whole width.
int open_rect(int x, int y, int w, int h, int reusable, GLuint wide) {
  flush_pending();
  const int s = g_gl.out_scale;
  // Reusable backups still hold this rectangle: nothing ran since the last restore.
  const bool reuse = reusable && s_gp.backups_valid && s_gp.bx == x && s_gp.by == y && s_gp.bw == w &&
                     s_gp.bh == h && s_gp.bscale == s && s_gp.bwide == wide;
  if (!reuse) {
    s_gp.backups_valid = false;
    if (!ensure_surface(s_gp.hr_backup, s * w, s * h, GL_RGBA8, GL_RGBA, GL_UNSIGNED_BYTE, true))
      return refuse_begin("backup_hr");
    blit(g_gl.hr_fbo, s_gp.hr_backup.fbo, s * x, s * y, 0, 0, s * w, s * h,
         GL_COLOR_BUFFER_BIT | GL_STENCIL_BUFFER_BIT);
    if (!ensure_surface(s_gp.raw_backup, w, h, GL_R16UI, GL_RED_INTEGER, GL_UNSIGNED_SHORT, false))
      return refuse_begin("backup_raw");
    blit(g_gl.raw_fbo, s_gp.raw_backup.fbo, x, y, 0, 0, w, h, GL_COLOR_BUFFER_BIT);
    if (wide) {
      if (!ensure_surface(s_gp.wide_backup, s * g_wide_w, s * h, GL_RGBA8, GL_RGBA, GL_UNSIGNED_BYTE, true))
        return refuse_begin("backup_wide");
      blit(wide, s_gp.wide_backup.fbo, 0, s * y, 0, 0, s * g_wide_w, s * h,
           GL_COLOR_BUFFER_BIT | GL_STENCIL_BUFFER_BIT);
    }
    try {
      s_gp.cpu_backup.resize((size_t)w * h);
    } catch (...) {
      return refuse_begin("backup_cpu");
    }
    for (int r = 0; r < h; r++)
      std::memcpy(&s_gp.cpu_backup[(size_t)r * w], g_gld.vram + (size_t)(y + r) * 1024 + x, (size_t)w * 2);
    gl_coherence_save(&s_gp.coherence);
    s_gp.stencil_valid = gl_stencil_valid();
    s_gp.bx = x, s_gp.by = y, s_gp.bw = w, s_gp.bh = h, s_gp.bscale = s, s_gp.bwide = wide;
  }
  s_gp.wide = wide;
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
  // The wide surface's rows, when the pass x still selects it; its mask stencil of them
  // is rebuilt from the restored alpha.
  if (s_gp.wide && wide_fbo_for(s_gp.x) == s_gp.wide) {
    blit(s_gp.wide_backup.fbo, s_gp.wide, 0, 0, 0, s * s_gp.y, s * g_wide_w, s * s_gp.h,
         GL_COLOR_BUFFER_BIT | GL_STENCIL_BUFFER_BIT);
    wst_add(gl_wide_slot_of(s_gp.wide), 0, s_gp.y, g_wide_w, s_gp.y + s_gp.h);
  }
  s_gp.wide = 0;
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
    std::snprintf(name, sizeof name, "p%06llu_%s.png", (unsigned long long)p.id, sides[e]);
    png_save_shot(s_gp.dump_folder, name, eyes[e].data(), (uint32_t)p.eye[e].w, (uint32_t)p.eye[e].h, &err);
  }
  std::snprintf(name, sizeof name, "p%06llu_sbs.png", (unsigned long long)p.id);
  png_save_shot(s_gp.dump_folder, name, sbs.data(), (uint32_t)p.eye[0].w * 2, (uint32_t)p.eye[0].h, &err);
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

// ---- in-between frames ----

int pass_unavailable() {
  gl_rth_acquire("pass_unavailable");
  const bool refuse = forced_refusal();
  GlInterpPassView v;
  gl_interp_pass_view(&v);
  if (!g_gl.ctx || !g_gl.raster_ok || !g_gl.hr_fbo || !g_gld.vram || !v.on) return 1;
  if (refuse || gl_hd_native_authority() || gl_cpu_authority() || hiw_on()) return 2;
  return v.valid ? 0 : 6;
}

// Three generations of capture-size textures must fit in 256 MiB: the images a slot may
// hold (at most 17); fewer than 2 leaves no room for a pass.
int gen_slot_capacity(int w, int h) {
  const int64_t bytes = (int64_t)w * h * 4 * kGenSlots;
  if (bytes <= 0) return kGenImages;
  return (int)std::min<int64_t>(kGenImages, (int64_t)268435456 / bytes);
}

int gen_reserve(PassGen &g, uint32_t count, int w, int h) {
  if ((int)count > gen_slot_capacity(w, h)) return refuse_begin("generation_slot_cap");
  if (!g.images.empty() && (g.images[0].w != w || g.images[0].h != h)) {
    for (Surface &e : g.images) free_surface(e);
    g.images.clear();
  }
  while (g.images.size() < count) {
    g.images.emplace_back();
    gl_drain_errors();
    if (!ensure_surface(g.images.back(), w, h, GL_RGBA8, GL_RGBA, GL_UNSIGNED_BYTE, false)) {
      g.images.pop_back();
      return refuse_begin("generation_texture");
    }
    s_ring.allocations++;
  }
  return 1;
}

// The open generations that ran out: opened more than 4 periods of VBlanks ago, counted
// in the frames the present path was offered (a state load resets blending, which
// closes them all), so the present path never reads the guest's clock.
void gen_expire_stale(uint64_t vblanks) {
  for (PassGen &g : s_ring.gen)
    if (g.valid && !g.promoted && (vblanks < g.opened || vblanks - g.opened > (uint64_t)g.period * 4))
      g.valid = false;
}

// A generation's capture source into an image: the rectangle of the high-resolution
// surface, or the rows of the wide surface of its base across its whole width, the fast
// wide mode's 4:3 centre of those rows refreshed from VRAM first as its present does.
void capture_source(const PassGen &g, GLuint image) {
  const int s = g_gl.out_scale;
  if (!g.wide) {
    blit(g_gl.hr_fbo, image, s * g.sx, s * g.sy, 0, 0, g.cw, g.ch, GL_COLOR_BUFFER_BIT);
    return;
  }
  const GLuint wide = wide_fbo_for(g.sx);
  if (!wide) return;
  hiw_flush_queue();
  wide_blit_center(wide, g.sx, g.sy, g.sy + g.sh);
  blit(wide, image, 0, s * g.sy, 0, 0, g.cw, g.ch, GL_COLOR_BUFFER_BIT);
}

int pass_begin(int x, int y, int w, int h, int new_generation, int period, int reusable) {
  gl_rth_acquire("pass_begin");
  s_gp.reason = nullptr;
  if (pass_unavailable()) return refuse_begin("gl_status");
  if (s_gp.open) return refuse_begin("gl_active");
  if (w < 1 || h < 1 || x < 0 || y < 0 || x + w > 1024 || y + h > 512) return refuse_begin("rect_range");
  s_ring.allocations_at_begin = s_ring.allocations;
  flush_pending();
  GlInterpPassView v;
  gl_interp_pass_view(&v);
  const int s = g_gl.out_scale;
  // The capture source: with the wide picture, the pass's rows of the wide surface whose
  // base is the pass x, across its whole width; otherwise the part of the pass rectangle
  // the last present showed of its display (its crop moved to the pass's origin), or the
  // whole rectangle.
  const GLuint wide = v.wide && g_wide_w > 0 ? wide_fbo_for(x) : 0;
  int sx = x, sy = y, sw = wide ? g_wide_w : w, sh = h;
  int crop_dx = 0, crop_dy = 0, crop_w = 0, crop_h = 0;
  if (!wide) gl_renderer_present_crop(&crop_dx, &crop_dy, &crop_w, &crop_h);
  if (crop_w > 0 && crop_h > 0) {
    if (crop_dx < 0 || crop_dy < 0 || crop_dx + crop_w > w || crop_dy + crop_h > h)
      return refuse_begin("present_crop");
    sx = x + crop_dx, sy = y + crop_dy, sw = crop_w, sh = crop_h;
  }
  if (new_generation) {
    if (s * sw != v.capture_w || s * sh != v.capture_h) return refuse_begin("capture_size");
    uint32_t occupied = 0;
    uint64_t serials[kGenSlots];
    for (int i = 0; i < kGenSlots; i++) {
      occupied |= (s_ring.gen[i].valid ? 1u : 0u) << i;
      serials[i] = s_ring.gen[i].serial;
    }
    const int slot = render_pass_generation_write(s_ring.cur, occupied, serials, kGenSlots);
    PassGen &g = s_ring.gen[slot];
    g.valid = g.promoted = false;
    if (s_ring.promote == slot) s_ring.promote = -1;
    if (!gen_reserve(g, 1, s * sw, s * sh)) return 0;
    s_ring.write = slot;
    g.serial = ++s_ring.order;
    g.opened = v.vblanks;
    g.sx = sx, g.sy = sy, g.sw = sw, g.sh = sh;
    g.px = x, g.py = y, g.pw = w, g.ph = h;
    g.cw = s * sw, g.ch = s * sh, g.wide = wide ? 1 : 0;
    g.period = std::max(period, 1);
    g.flip = s_ring.flip_shown;
    g.start = g.length = 0;
    // Image 0: what the surface holds before the pass draws anything.
    capture_source(g, g.images[0].fbo);
    g.count = 1;
    g.phases[0] = 0;
    g.valid = true;
  } else {
    const PassGen *g = s_ring.write >= 0 ? &s_ring.gen[s_ring.write] : nullptr;
    if (!g || !g->valid || g->promoted || g->px != x || g->py != y || g->pw != w || g->ph != h)
      return refuse_begin("generation_state");
  }
  if (!open_rect(x, y, w, h, reusable, wide)) return 0;
  s_ring.pass_open = true;
  return 1;
}

// The pass's picture as the image of its phase, kept in phase order.
void gen_add_image(uint32_t alpha) {
  if (s_ring.write < 0) return;
  PassGen &g = s_ring.gen[s_ring.write];
  if (!g.valid || g.promoted || g.count >= (uint32_t)std::min(kGenImages, gen_slot_capacity(g.cw, g.ch))) return;
  if (!gen_reserve(g, g.count + 1, g.cw, g.ch)) return;
  capture_source(g, g.images[g.count].fbo);
  uint32_t at = 1;
  while (at < g.count && g.phases[at] <= alpha) at++;
  std::rotate(g.images.begin() + at, g.images.begin() + g.count, g.images.begin() + g.count + 1);
  for (uint32_t i = g.count; i > at; i--) g.phases[i] = g.phases[i - 1];
  g.phases[at] = alpha;
  g.count++;
}

void pass_end(uint32_t alpha, int keep) {
  gl_rth_acquire("pass_end");
  if (!s_gp.open || !s_ring.pass_open) return;
  flush_pending();
  if (keep && alpha) gen_add_image(alpha);
  gl_drain_errors();
  restore();
  s_ring.pass_open = false;
}

int budget_percent() {
  if (s_ring.budget_percent < 0) {
    const int64_t v = psx_switch_int(PSX_SW_RENDER_PASS_BUDGET);
    s_ring.budget_percent = v >= 5 && v <= 100 ? (int)v : 80;
  }
  return s_ring.budget_percent;
}

int pass_plan(uint32_t period, uint32_t offset, uint32_t *phases, uint32_t capacity, uint32_t *candidates) {
  gl_rth_acquire("pass_plan");
  *candidates = 0;
  GlInterpPassView v;
  gl_interp_pass_view(&v);
  const double last_idle = (double)(v.idle_ticks - s_ring.base_idle);
  const double last_present = (double)(v.present_ticks - s_ring.base_present);
  const double last_pass = (double)s_ring.pass_ticks;
  const uint64_t intervals = v.intervals - s_ring.base_intervals;
  s_ring.base_idle = v.idle_ticks, s_ring.base_present = v.present_ticks, s_ring.base_intervals = v.intervals;
  s_ring.pass_ticks = 0;
  if (!capacity || !phases || pass_unavailable() || intervals == 0 || v.present_interval <= 0.0 ||
      v.interval_end <= 0.0)
    return 0;
  const int slots = gen_slot_capacity(v.capture_w, v.capture_h);
  if (slots < 2) return 0;
  const double per_frame = v.frequency / v.source_hz;
  const bool own_size = s_ring.cost_w == v.capture_w && s_ring.cost_h == v.capture_h;
  const double spare = std::max(0.0, last_idle + last_present - 2.0 * v.present_cost_ema);
  RenderPassPlanRequest r = {};
  r.first_candidate = v.next_present;
  r.spacing = v.present_interval;
  r.interval_start = v.interval_end + offset * per_frame;
  r.interval_length = period * per_frame;
  r.cost = own_size ? render_pass_cost_estimate(&s_ring.cost) : 0.0;
  r.budget = render_pass_budget(spare, last_pass, r.interval_length, budget_percent() / 100.0);
  r.max_passes = std::min<uint32_t>(capacity, (uint32_t)slots - 1);
  int n = render_pass_plan_phases(&r, phases, candidates);
  if (*candidates && own_size && render_pass_cost_note_plan(&s_ring.cost)) {
    s_ring.diag.cost_rewarms++;
    r.cost = 0.0;
    n = render_pass_plan_phases(&r, phases, candidates);
  }
  GlPassPlanDiag &d = s_ring.plan;
  const double ms = 1000.0 / v.frequency;
  d.plans++;
  d.frame = psx_machine_frame_shared();
  d.idle_ms = last_idle * ms, d.present_ms = last_present * ms, d.prior_pass_ms = last_pass * ms;
  d.present_reserve_ms = 2.0 * v.present_cost_ema * ms, d.spare_ms = spare * ms;
  d.frame_ms = r.interval_length * ms, d.cost_ms = r.cost * ms, d.budget_ms = r.budget * ms;
  d.wanted = *candidates, d.planned = (uint32_t)n;
  if (*candidates && n == 0 && r.budget <= 0.0) d.zero_credit_refusals++;
  return n;
}

void pass_plan_diag(GlPassPlanDiag *out) {
  gl_rth_acquire("pass_plan_diag");
  *out = s_ring.plan;
}

void pass_note_cost(uint64_t ns) {
  gl_rth_acquire("pass_note_cost");
  GlInterpPassView v;
  gl_interp_pass_view(&v);
  if (s_ring.cost_w != v.capture_w || s_ring.cost_h != v.capture_h) {
    s_ring.cost = {};
    s_ring.cost_w = v.capture_w, s_ring.cost_h = v.capture_h;
  }
  render_pass_cost_add(&s_ring.cost, (double)ns, s_ring.allocations != s_ring.allocations_at_begin);
  s_ring.pass_ticks += ns;
}

int pass_set_flip_shown(int flag) {
  gl_rth_acquire("pass_set_flip_shown");
  s_ring.flip_shown = flag ? 1 : 0;
  return s_ring.flip_shown;
}

int pass_dump_arm(const char *folder, int count) {
  gl_rth_acquire("pass_dump_arm");
  const bool armed = folder && *folder && count > 0;
  s_ring.dump_folder = armed ? std::string(folder).substr(0, 399) : std::string();
  s_ring.dumps_left = armed ? std::min(count, 100) : 0;
  return s_ring.dumps_left;
}

void pass_diag(RenderPassGenDiag *out) {
  gl_rth_acquire("pass_diag");
  *out = s_ring.diag;
  out->cost_us = (uint64_t)(render_pass_cost_estimate(&s_ring.cost) / 1000.0);
  out->frame_images = s_ring.cur >= 0 && s_ring.gen[s_ring.cur].valid ? s_ring.gen[s_ring.cur].count : 0;
}

// Every image of a promoted generation as a PNG file.
void gen_dump(const PassGen &g) {
  s_ring.dumps_left--;
  const uint64_t serial = s_ring.dump_serial++;
  for (uint32_t i = 0; i < g.count; i++) {
    std::vector<uint8_t> rgb;
    try {
      rgb = read_eye(g.images[i]);
    } catch (...) {
      return;  // no memory for the picture: the rest of this generation is not dumped
    }
    char name[64];
    std::snprintf(name, sizeof name, "g%03llu_%02u_a%05u.png", (unsigned long long)serial, i, g.phases[i]);
    std::string err;
    if (png_save_shot(s_ring.dump_folder, name, rgb.data(), (uint32_t)g.cw, (uint32_t)g.ch, &err))
      s_ring.diag.dumped++;
    else
      std::fprintf(stderr, "psxvarn: render pass dump: %s\n", err.c_str());
  }
}

// The presents that fell due while the guest still runs its frame are shown now, from
// the presented generation, instead of waiting for the next VBlank's present.
void pass_service_presents() {
  gl_rth_acquire("pass_service_presents");
  if (pass_unavailable() || s_gp.open) return;
  uint64_t tick = 0;
  while (gl_interp_present_due(&tick)) {
    latency_ring_mark(2);
    const int shown = pass_gen_present(tick);
    latency_ring_mark(3);
    if (!shown) return;
    gl_interp_present_consume();
    s_ring.diag.early_presents++;
  }
}

// The presented generation's phases and where in its interval blending's clock is now.
uint32_t pass_current(uint32_t *phases, uint32_t capacity, double *x) {
  gl_rth_acquire("pass_current");
  *x = 0.0;
  if (s_ring.cur < 0) return 0;
  const PassGen &g = s_ring.gen[s_ring.cur];
  if (!g.valid || !g.promoted || g.length <= 0.0) return 0;
  GlInterpPassView v;
  gl_interp_pass_view(&v);
  *x = ((double)v.now - g.start) / g.length;
  const uint32_t n = std::min(g.count, capacity);
  std::copy(g.phases, g.phases + n, phases);
  return n;
}

const RenderPassGl kPassGl = {stereo_unavailable, stereo_begin,          begin_reason, stereo_end,
                              stereo_stage_reset, stereo_stage_readback, stereo_publish, stereo_reset,
                              stereo_set_presentation, leaks,            verify_vram,
                              force_refuse,       stereo_dump_arm,         stereo_captures,
                              pass_unavailable,   pass_begin,              pass_end,     pass_plan,
                              gl_interp_now,      pass_note_cost,     pass_set_flip_shown,     pass_dump_arm, pass_diag,
                              pass_plan_diag,     pass_service_presents,   pass_current};

}  // namespace

void gl_pass_install() { render_pass_set_gl(&kPassGl); }

void gl_pass_forget() {
  free_surface(s_gp.hr_backup);
  free_surface(s_gp.raw_backup);
  free_surface(s_gp.wide_backup);
  s_gp.bwide = s_gp.wide = 0;
  for (int i = 0; i < RP_JOURNAL_ENTRIES; i++) free_surface(s_gp.journal_hr[i]), free_surface(s_gp.journal_raw[i]);
  for (StereoPair &p : s_gp.pairs) {
    free_surface(p.eye[0]), free_surface(p.eye[1]);
    p.mask = 0;
  }
  free_surface(s_gp.capture);
  free_surface(s_gp.scratch);
  for (PassGen &g : s_ring.gen) {
    for (Surface &e : g.images) free_surface(e);
    g.images.clear();
    g.valid = g.promoted = false;
    g.count = 0;
  }
  s_ring.cur = s_ring.write = s_ring.promote = -1;
  s_ring.pass_open = false;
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

void gl_pass_limit_rows(int *y0, int *y1) {
  if (!s_gp.open) return;
  *y0 = std::max(*y0, s_gp.y);
  *y1 = std::max(std::min(*y1, s_gp.y + s_gp.h), *y0);
}

int gl_pass_scratch_begin(int x, int y, int w, int h, GLuint wide) {
  if (surfaces_unavailable(wide != 0) || s_gp.open || w < 1 || h < 1 || x < 0 || y < 0 || x + w > 1024 || y + h > 512) return 0;
  return open_rect(x, y, w, h, 0, wide);
}

int gl_pass_scratch_end(GLuint *tex, int *scale) {
  if (!s_gp.open) return 0;
  flush_pending();
  const int s = s_gp.scale;
  gl_drain_errors();
  // With a wide surface the picture is its rows across the whole width.
  const GLuint from = s_gp.wide ? s_gp.wide : g_gl.hr_fbo;
  const int x0 = s_gp.wide ? 0 : s_gp.x, w = s_gp.wide ? g_wide_w : s_gp.w;
  const bool kept = (uint64_t)(s * w) * (uint64_t)(s * s_gp.h) * 4 <= kEyeBytesLimit &&
                    ensure_surface(s_gp.scratch, s * w, s * s_gp.h, GL_RGBA8, GL_RGBA, GL_UNSIGNED_BYTE, false);
  if (kept) blit(from, s_gp.scratch.fbo, s * x0, s * s_gp.y, 0, 0, s * w, s * s_gp.h, GL_COLOR_BUFFER_BIT);
  const bool ok = kept && glGetError() == GL_NO_ERROR;
  gl_drain_errors();
  restore();
  *tex = ok ? s_gp.scratch.tex : 0;
  *scale = s;
  return ok ? 1 : 0;
}

int gl_stereo_published(GlStereoPublished *out) {
  const StereoPair &p = s_gp.pairs[s_gp.published];
  *out = GlStereoPublished{};
  out->available = stereo_unavailable() == 0;
  if (!s_gp.stereo_valid || p.mask != 3) return 0;
  out->valid = 1;
  out->id = p.id, out->cycle = p.cycle;
  for (int e = 0; e < 2; e++) out->fbo[e] = p.eye[e].fbo, out->tex[e] = p.eye[e].tex;
  out->w = p.eye[0].w, out->h = p.eye[0].h;
  return 1;
}

int gl_stereo_presentable(int x, int y, int w, int h, GLuint tex[2], int *scale) {
  const StereoPair &p = s_gp.pairs[s_gp.published];
  if (s_gp.mode != 1 || !s_gp.stereo_valid || s_gp.open || p.mask != 3) return 0;
  if (!render_pass_stereo_pair_fresh(p.cycle, psx_cycle_count, psx_video_timing_vblank_cycles())) return 0;
  const int s = g_gl.out_scale;
  if (w != p.w || h != p.h || p.eye[0].w != s * w || x < 0 || y < 0) return 0;
  tex[0] = p.eye[0].tex, tex[1] = p.eye[1].tex;
  *scale = s;
  return 1;
}


void gl_pass_gen_new_frame(int x, int y, int wide, int w, int h) {
  GlInterpPassView v;
  gl_interp_pass_view(&v);
  gen_expire_stale(v.vblanks);
  uint32_t mask = 0;
  uint64_t serials[kGenSlots];
  for (int i = 0; i < kGenSlots; i++) {
    const PassGen &g = s_ring.gen[i];
    serials[i] = g.serial;
    if (g.valid && !g.promoted &&
        render_pass_gen_flip_matches(g.flip, g.sx, g.sy, g.wide, g.cw, g.ch, x, y, wide, w, h))
      mask |= 1u << i;
  }
  s_ring.promote = render_pass_generation_oldest(mask, serials, kGenSlots);
  if (s_ring.promote < 0 && s_ring.cur >= 0 && s_ring.gen[s_ring.cur].valid) {
    s_ring.diag.unmatched_flips++;
    s_ring.gen[s_ring.cur].valid = false;
  }
}

void gl_pass_gen_close_all() {
  for (PassGen &g : s_ring.gen) g.valid = g.promoted = false;
  s_ring.cur = s_ring.write = s_ring.promote = -1;
}

void gl_pass_gen_interval_begin(double phase_start, double phase_end) {
  if (s_ring.promote < 0) return;
  PassGen &g = s_ring.gen[s_ring.promote];
  s_ring.promote = -1;
  if (!g.valid || g.promoted || g.images.empty()) return;
  if (s_ring.cur >= 0 && &s_ring.gen[s_ring.cur] != &g) s_ring.gen[s_ring.cur].valid = false;
  s_ring.cur = (int)(&g - s_ring.gen);
  if (s_ring.write == s_ring.cur) s_ring.write = -1;
  g.promoted = true;
  g.start = phase_start;
  g.length = g.period * (phase_end - phase_start);
  // Without flip shown the new frame came from the generation's own rectangle: image 0
  // is the frame now on screen.
  if (!g.flip) {
    const int s = g_gl.out_scale;
    if (s * g.sw == g.cw && s * g.sh == g.ch) capture_source(g, g.images[0].fbo);
  }
  s_ring.diag.promotions++;
  if (s_ring.dumps_left > 0) gen_dump(g);
}

int pass_gen_present(uint64_t tick) {
  if (s_ring.cur < 0) return 0;
  PassGen &g = s_ring.gen[s_ring.cur];
  GlInterpPassView v;
  gl_interp_pass_view(&v);
  if (!g.valid || !g.promoted || g.length <= 0.0 || g.wide != v.wide || g.cw != v.capture_w || g.ch != v.capture_h)
    return 0;
  const double x = ((double)tick - g.start) / g.length;
  uint32_t lo = 0, hi = 0;
  float weight = 0.0f;
  if (!render_pass_gen_select_mode(g.phases, g.count, x, v.hold, &lo, &hi, &weight)) {
    g.valid = false;
    s_ring.diag.expired++;
    return 0;
  }
  if (!interp_present_pair(g.images[lo].tex, g.images[hi].tex, weight, v.blend_mode)) return 0;
  s_ring.diag.pass_presents++;
  if (lo != hi) s_ring.diag.blended_presents++;
  if (x > 65.0 / 64.0) s_ring.diag.late_presents++;
  return 1;
}
