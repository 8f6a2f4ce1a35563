// Where textured draws of the OpenGL renderer take texels from besides VRAM: mod texture
// banks (16-bit texel images the mod runtime supplies, selected by the GPU command
// stream) and replacement (HD) images the texture-replacement service finds per draw,
// kept in a least-recently-used GL cache of 256 images within 128 MiB; and the texture
// LOD setting. Owns the bank textures and selection, the cache and the LOD state.
#include <algorithm>
#include <cstdio>
#include <iterator>

#include "runtime/gpu/gpu_hooks.h"
#include "runtime/render_gl/gl_internal.h"
#include "runtime/render_gl/gl_renderer.h"
#include "runtime/render_gl/gl_rth.h"

// Resolves what a draw samples into GL texture names, uploading on first need. Replacement images
// are looked up by key and generation; a miss is validated, given a slot by eviction if necessary,
// uploaded and then entered in the table. Banks are uploaded when first selected and kept until
// gl_texture_sources_forget, and the current selection is shared state that the getters expose.
// Queued batches are flushed before cached images are deleted or the LOD setting changes, because
// those draws still depend on the old state.
enum { HD_CACHE_ENTRIES = 256, BANK_COUNT = 65536 };
static const uint64_t kHdCacheBudget = 134217728;  // 128 MiB

// Key and generation must both match for a hit, so a new generation of the same key is a separate
// image. A zeroed entry is a free slot.
struct GlHdCacheEntry {
  uint64_t generation, key, last_use;
  GLuint texture;  // 0: free
  uint64_t bytes;
  int32_t width, height;
};

static GlHdCacheEntry s_hd_gl_cache[HD_CACHE_ENTRIES];
static uint64_t s_hd_gl_cache_bytes = 0;
// Raised on each hit and each insertion, so a larger last_use means more recent use.
static uint64_t s_hd_gl_cache_clock = 0;

// Indexed by the low 16 bits of a bank id, which the array covers completely. Entry 0 stays unused
// because bank 0 means no bank.
static GLuint s_bank_tex[BANK_COUNT];
static GLuint s_selected_bank_tex = 0;
static int s_selected_bank_live_clut = 0;

static int s_tex_lod = 0;
static int s_tex_aniso = 1;

GLuint gl_bank_texture() { return s_selected_bank_tex; }
bool gl_bank_live_clut() { return s_selected_bank_live_clut != 0; }
int gl_texture_lod() { return s_tex_lod; }

int gl_bank_batchable(int mask_check, int semi) {
  const GpuModHooks &mods = gpu_mod_hooks();
  return mods.texture_bank_batchable ? mods.texture_bank_batchable(s_selected_bank_tex != 0, mask_check, semi) : 0;
}

// Drops the texture names without deleting them, unlike gl_renderer_clear_hd_texture_cache, so it
// suits a context whose textures are already gone. The LOD settings are kept.
void gl_texture_sources_forget() {
  std::fill(std::begin(s_bank_tex), std::end(s_bank_tex), 0u);
  s_selected_bank_tex = 0;
  s_selected_bank_live_clut = 0;
  std::fill(std::begin(s_hd_gl_cache), std::end(s_hd_gl_cache), GlHdCacheEntry{});
  s_hd_gl_cache_bytes = 0;
}

// ---- Replacement-image cache ----

static void hd_note_cache(int evicted) {
  const GpuContentHooks &content = gpu_content_hooks();
  if (content.hd_note_gl_cache) content.hd_note_gl_cache(evicted);
}

int gl_renderer_hd_texture_cached(uint64_t key, uint64_t generation, int32_t *width, int32_t *height) {
  gl_rth_acquire("hd_texture_cached");
  // A query does not refresh last_use, so asking about an image does not protect it from eviction.
  // The sizes are written only on a hit.
  for (const GlHdCacheEntry &e : s_hd_gl_cache)
    if (e.texture && e.key == key && e.generation == generation) {
      if (width) *width = e.width;
      if (height) *height = e.height;
      return 1;
    }
  return 0;
}

// The least recently used entry holding an image; -1 when none does.
static int hd_lru_entry() {
  int best = -1;
  for (int i = 0; i < HD_CACHE_ENTRIES; i++)
    if (s_hd_gl_cache[i].texture && (best < 0 || s_hd_gl_cache[i].last_use < s_hd_gl_cache[best].last_use)) best = i;
  return best;
}

static void hd_evict(int i) {
  GlHdCacheEntry &e = s_hd_gl_cache[i];
  // The GL name and the byte count are both needed before the entry is zeroed, so the reset comes
  // last.
  glDeleteTextures(1, &e.texture);
  hd_note_cache(1);
  s_hd_gl_cache_bytes -= e.bytes;
  e = GlHdCacheEntry{};
}

// The slot for an image of `bytes`: the first free one while the budget holds, else
// what least-recently-used eviction frees; -1 when nothing is left to evict.
static int hd_slot_for(uint64_t bytes) {
  // Eviction is reached either when the budget would be exceeded or when all 256 slots are taken.
  // The loop therefore evicts at least once, even if the bytes already fit. With 120 MiB held and
  // a 16 MiB image, evicting 10 MiB leaves 110 and ends it. The last victim's slot is returned;
  // earlier victims stay free for later images.
  if (s_hd_gl_cache_bytes + bytes <= kHdCacheBudget)
    for (int i = 0; i < HD_CACHE_ENTRIES; i++)
      if (!s_hd_gl_cache[i].texture) return i;
  int slot = -1;
  bool flushed = false;
  do {
    int victim = hd_lru_entry();
    if (victim < 0) return -1;
    if (!flushed) {  // queued draws may still sample it
      gl_flush_batches(GL_SITE_HD_CACHE);
      flushed = true;
    }
    hd_evict(victim);
    slot = victim;
  } while (s_hd_gl_cache_bytes + bytes > kHdCacheBudget);
  return slot;
}

GLuint gl_hd_texture_for(const GpuHdTextureImage &image) {
  for (GlHdCacheEntry &e : s_hd_gl_cache)
    if (e.texture && e.key == image.key && e.generation == image.generation) {
      // The hit path both renews the entry's age and reports the use to the content hook; a fresh
      // upload reports through hd_note_cache instead.
      e.last_use = ++s_hd_gl_cache_clock;
      const GpuContentHooks &content = gpu_content_hooks();
      if (content.hd_note_applied) content.hd_note_applied();
      return e.texture;
    }
  // Widened to 64 bits before multiplying so that a large image cannot wrap past the budget test.
  // A 1024 by 1024 image takes 4 MiB, so 32 of them fill the cache.
  const uint64_t bytes = (uint64_t)image.stride * image.height;
  const uint32_t max_dim = g_gl.gl_max_dim > 0 ? (uint32_t)g_gl.gl_max_dim : UINT32_MAX;
  // Rows must be tightly packed at four bytes per pixel, because the upload sets no row length.
  // Rejecting an image larger than the whole budget also keeps hd_slot_for from emptying the cache
  // for nothing.
  if (!image.pixels || !image.width || !image.height || image.extent_w <= 0 || image.extent_h <= 0 ||
      image.stride != image.width * 4 || image.width > max_dim || image.height > max_dim || bytes > kHdCacheBudget)
    return 0;
  int slot = hd_slot_for(bytes);
  if (slot < 0) return 0;
  gl_drain_errors();
  GLuint tex = 0;
  glGenTextures(1, &tex);
  gl.ActiveTexture(GL_TEXTURE2);
  glBindTexture(GL_TEXTURE_2D, tex);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
  glPixelStorei(GL_UNPACK_ROW_LENGTH, 0);
  glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, (GLsizei)image.width, (GLsizei)image.height, 0, GL_RGBA, GL_UNSIGNED_BYTE,
               image.pixels);
  const bool failed = glGetError() != GL_NO_ERROR;
  glBindTexture(GL_TEXTURE_2D, 0);
  gl.ActiveTexture(GL_TEXTURE0);
  if (failed) {
    glDeleteTextures(1, &tex);
    return 0;
  }
  // The entry and its bytes are recorded only after the upload succeeded; a failed one leaves the
  // slot free, though images evicted for it are gone.
  s_hd_gl_cache[slot] = {image.generation,     image.key, ++s_hd_gl_cache_clock, tex, bytes, (int32_t)image.width,
                         (int32_t)image.height};
  s_hd_gl_cache_bytes += bytes;
  hd_note_cache(0);
  return tex;
}

void gl_renderer_clear_hd_texture_cache() {
  gl_rth_acquire("clear_hd_texture_cache");
  // Flushing needs a working rasteriser and deletion needs a context, but the table and byte count
  // are reset in either case.
  if (g_gl.raster_ok) gl_flush_batches(GL_SITE_HD_CACHE);
  for (GlHdCacheEntry &e : s_hd_gl_cache) {
    if (e.texture && g_gl.ctx) glDeleteTextures(1, &e.texture);
    e = GlHdCacheEntry{};
  }
  s_hd_gl_cache_bytes = 0;
}

int gl_renderer_hd_cache_stats(uint64_t *bytes) {
  int n = 0;
  for (const GlHdCacheEntry &e : s_hd_gl_cache) n += e.texture != 0;
  if (bytes) *bytes = s_hd_gl_cache_bytes;
  return n;
}

void hd_note_exec(int kind, int a, int b, int w, int h, int c, int d) {
  const GpuContentHooks &hd = gpu_content_hooks();
  const auto call = [](auto fn, auto... args) {
    if (fn) fn(args...);
  };
  // For a copy, c and d are handed over ahead of a and b, unlike in the other cases. An unknown
  // kind falls to invalidation of the rectangle.
  switch (kind) {
    case 1: call(hd.hd_track_upload, a, b, w, h); break;
    case 2: call(hd.hd_begin_upload, a, b, w, h); break;
    case 3: call(hd.hd_begin_copy, c, d, a, b, w, h); break;
    case 4: call(hd.hd_end_copy); break;
    default: call(hd.hd_invalidate, a, b, w, h); break;
  }
}

// ---- Mod texture banks ----

int gl_renderer_texture_banks_supported() {
  if (!g_gl.raster_ok || gl_hd_native_authority()) return 0;
  // When gl_renderer_cpu_auth_dual reports true, banks are offered only if the netplay hook
  // demands them.
  if (!gl_renderer_cpu_auth_dual()) return 1;
  const GpuModHooks &mods = gpu_mod_hooks();
  return mods.netplay_requires_texture_banks && mods.netplay_requires_texture_banks();
}

// The bank's texture, created on first use: R16UI texels, nearest, clamped. 0 when the
// mod runtime has no pixels for it or the GL refuses it.
static GLuint bank_texture_for(uint32_t bank) {
  if (s_bank_tex[bank]) return s_bank_tex[bank];
  const GpuModHooks &mods = gpu_mod_hooks();
  int32_t w = 0, h = 0;
  const uint16_t *pixels = mods.texture_bank_pixels ? mods.texture_bank_pixels(bank, &w, &h) : nullptr;
  if (!pixels || w <= 0 || h <= 0) return 0;
  gl_drain_errors();
  GLint align = 4, row = 0;
  glGetIntegerv(GL_UNPACK_ALIGNMENT, &align);
  glGetIntegerv(GL_UNPACK_ROW_LENGTH, &row);
  gl.ActiveTexture(GL_TEXTURE0);
  GLuint tex = make_tex(GL_R16UI, w, h, GL_RED_INTEGER, GL_UNSIGNED_SHORT);
  // Rows of 16-bit texels need not be a multiple of four bytes: a width of 3 is 6 bytes, and an
  // alignment of 4 would step 8. The caller's unpack state is put back afterwards.
  glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
  glPixelStorei(GL_UNPACK_ROW_LENGTH, 0);
  glTexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, w, h, GL_RED_INTEGER, GL_UNSIGNED_SHORT, pixels);
  glPixelStorei(GL_UNPACK_ALIGNMENT, align);
  glPixelStorei(GL_UNPACK_ROW_LENGTH, row);
  glBindTexture(GL_TEXTURE_2D, 0);
  // A refused texture is not stored, so the next selection of this bank asks for the pixels and
  // tries again.
  if (glGetError() != GL_NO_ERROR) {
    glDeleteTextures(1, &tex);
    return 0;
  }
  return s_bank_tex[bank] = tex;
}

static int select_bank(uint32_t id, int live_clut) {
  // The flag is cleared up front and set again only on success, so it never stays on after bank 0
  // or a failed selection.
  s_selected_bank_live_clut = 0;
  // Higher bits are ignored: 0x10005 selects bank 5, and 0x10000 counts as bank 0.
  const uint32_t bank = id & 0xFFFF;
  if (bank == 0) {
    s_selected_bank_tex = 0;
    return 1;
  }
  if (!gl_renderer_texture_banks_supported()) return 0;
  GLuint tex = bank_texture_for(bank);
  if (!tex) return 0;
  s_selected_bank_tex = tex;
  s_selected_bank_live_clut = live_clut;
  return 1;
}

int gl_renderer_select_texture_bank(uint32_t id) { return select_bank(id, 0); }
int gl_renderer_select_texture_bank_live_clut(int id) { return select_bank((uint32_t)id, 1); }

// ---- Texture LOD ----

void gl_renderer_set_texture_lod(int on, int anisotropy) {
  anisotropy = std::clamp(anisotropy, 1, 16);
  // Queued draws go out under the old setting before the values change.
  if (g_gl.raster_ok) gl_flush_batches(GL_SITE_SETTINGS);
  s_tex_lod = on != 0;
  s_tex_aniso = anisotropy;
  if (!g_gl.raster_ok) return;
  // A uniform is written to the program in use, so the texture program is bound for the write and
  // the previous one restored.
  GLint current = 0;
  glGetIntegerv(GL_CURRENT_PROGRAM, &current);
  gl.UseProgram(g_gl.prog.tex.id);
  gl.Uniform1i(g_gl.prog.tex.aniso, s_tex_aniso);
  gl.UseProgram((GLuint)current);
}

int gl_renderer_texture_lod() { return s_tex_lod; }
int gl_renderer_anisotropy() { return s_tex_aniso; }
