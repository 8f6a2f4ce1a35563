// The HD texture session (see gpu_hd_textures.h): owns the one session, the generation that
// tells the renderer's cached images of older sessions apart, the native VRAM pointer
// uploads and draws are read from, and the serial of composed images. Replacement
// images are handed out with a lease that keeps their pixels alive until released, so a
// session change never pulls pixels from under a draw.
#include "runtime/content/gpu_hd_textures.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <exception>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "runtime/content/hd_compose.h"
#include "runtime/content/hd_texture_pack.h"
#include "runtime/content/keyed_texture_pack.h"
#include "runtime/gpu/gpu_hooks.h"
#include "runtime/gpu/gr_queue.h"
#include "runtime/support/log.h"

namespace fs = std::filesystem;

namespace {

// 0x80000 words is 1024 x 512, the size that read_rect wraps at with its 1023 and 511 masks. The
// pack calls receive this count together with the VRAM pointer.
constexpr uint64_t kVramWords = 0x80000;
constexpr size_t kRestageMaxRects = 256;
// Equals 1024 x 512, so the remembered rectangles together cover at most the area of one whole
// VRAM.
constexpr uint64_t kRestageMaxPixels = 524288;
constexpr uint32_t kResidencyVersion = 2;
// Bytes before the tracking data in a residency blob: the four-byte tag, then version, VRAM
// checksum and pack identity as 32-bit values.
constexpr size_t kResidencyHeader = 16;

// x and y are stored already wrapped to 0-1023 and 0-511. The default equality lets
// remember_restage drop exact duplicates; overlapping rectangles still count as different.
struct RestageRect {
  uint16_t x, y, w, h;
  bool operator==(const RestageRect &) const = default;
};

// Owns both packs through raw pointers and destroys them in the destructor, which is why copying
// is deleted: a copy would destroy them twice. pack stays null when the folder did not load as a
// hash-named pack.
struct Session {
  std::string root;
  HdTexturePack *pack = nullptr;
  KeyedTexturePack *keyed_pack = nullptr;
  uint8_t replacements = 0;
  uint8_t dumps = 0;
  // Latched by the first failed dump. While it is set no further dumps are tried, until dumping is
  // switched successfully or a new session starts.
  uint8_t dump_error = 0;
  // Set while the name-keyed pack holds a copy begun by gpu_hd_textures_begin_copy. full_reset
  // clears it, so a reset between the two calls turns end_copy into a no-op.
  uint8_t copy_pending = 0;
  HdCompositionCache compositions;
  std::string error_text;
  // Texts whose c_str() has been given out by gpu_hd_textures_get_diag. Appending to a deque does
  // not move existing elements, so earlier pointers stay valid while the session lives.
  std::deque<std::string> diagnostics;
  // Oldest first. Holds uploads whose contents the hash-named pack knew, so that restage can find
  // them again.
  std::vector<RestageRect> restage_rects;
  // Successive stages of a lookup: asked, found in a pack, image handed out, and reported as used
  // by the renderer. A match whose decode is not finished raises matched_draws but not
  // ready_draws.
  uint64_t draw_queries = 0, matched_draws = 0, ready_draws = 0, applied_draws = 0;
  uint64_t gl_uploads = 0, gl_evictions = 0;

  Session() = default;
  Session(const Session &) = delete;
  Session &operator=(const Session &) = delete;
  ~Session() {
    hd_texture_pack_destroy(pack);
    keyed_texture_pack_destroy(keyed_pack);
  }
};

// What keeps a handed-out image's pixels alive.
struct Lease {
  // At most one of the three members is filled. All stay empty when the renderer already holds the
  // image and no pixels are needed.
  HdTexturePixels hd = {};
  KeyedTexturePixels keyed = {};
  std::shared_ptr<HdComposition> composition;
};

std::unique_ptr<Session> s_session;
// Raised whenever a session is replaced or ended. Images carry the value, so the same key from an
// older session is not mistaken for a current one.
uint64_t s_generation = 1;
// Not owned. It lives outside the session and therefore survives a configure or reload.
uint16_t *s_native_vram = nullptr;
bool s_dumps_suppressed = false;
HdTextureRendererHooks s_renderer = {};

void set_text(char *buf, size_t size, const char *text) {
  if (buf && size) std::snprintf(buf, size, "%s", text);
}

void renderer_mode(int on) {
  if (s_renderer.set_texture_mode) s_renderer.set_texture_mode(on);
}
void renderer_clear() {
  if (s_renderer.clear_texture_cache) s_renderer.clear_texture_cache();
}
// Also the software rasteriser's worker: the session reads VRAM straight after.
void renderer_sync(const char *reason) {
  gr_sync();
  if (s_renderer.render_thread_sync) s_renderer.render_thread_sync(reason);
}

// Forgets everything derived from VRAM contents but keeps restage_rects, because
// gpu_hd_textures_restage calls this first and then rebuilds tracking from that list.
void full_reset(Session &s) {
  renderer_clear();
  hd_composition_clear(s.compositions);
  s.copy_pending = 0;
  hd_texture_pack_reset_tracking(s.pack);
  keyed_texture_pack_reset_tracking(s.keyed_pack);
}

// The words of a VRAM rectangle, columns and rows wrapping at the edges.
bool read_rect(const uint16_t *vram, int x, int y, int w, int h, std::vector<uint16_t> &out) {
  // An allocation failure becomes a false return here, so callers can fall back to a reset instead
  // of unwinding through the GPU model.
  try {
    out.resize((size_t)w * h);
  } catch (const std::exception &) {
    return false;
  }
  // With x = 1020 and w = 8 a row reads columns 1020 to 1023 and then 0 to 3. The output is
  // packed, w words per row, without the VRAM pitch.
  for (int j = 0; j < h; j++)
    for (int i = 0; i < w; i++) out[(size_t)j * w + i] = vram[(size_t)((y + j) & 511) * 1024 + ((x + i) & 1023)];
  return true;
}

// Adds a rectangle and drops the oldest ones until both limits hold. Two of 512 x 512 make exactly
// 524288 pixels and both stay; a third pushes out the first.
void remember_restage(Session &s, RestageRect r) {
  if (std::find(s.restage_rects.begin(), s.restage_rects.end(), r) != s.restage_rects.end()) return;
  s.restage_rects.push_back(r);
  const auto pixels = [&] {
    uint64_t n = 0;
    for (const RestageRect &e : s.restage_rects) n += (uint64_t)e.w * e.h;
    return n;
  };
  // The size test of 2 keeps the newest rectangle whatever its area, and ends the loop before the
  // list is empty.
  while (s.restage_rects.size() >= 2 && (s.restage_rects.size() > kRestageMaxRects || pixels() > kRestageMaxPixels))
    s.restage_rects.erase(s.restage_rects.begin());
}

// Decides whether the folder claims to be a hash-named pack: Hashes.ini in it or in its parent, or
// a folder name ending in the suffix below. configure treats a load error as fatal just for such
// folders.
bool has_indexed_marker(const std::string &root) {
  const fs::path path(root);
  std::error_code ec;
  if (fs::exists(path / "Hashes.ini", ec) || fs::exists(path.parent_path() / "Hashes.ini", ec)) return true;
  // A path with a trailing separator has an empty filename(), so the folder's name is then taken
  // from parent_path().
  const std::string last = (path.filename().empty() ? path.parent_path() : path).filename().string();
  static const std::string kSuffix = "-texture-replacements";
  return last.size() >= kSuffix.size() && last.compare(last.size() - kSuffix.size(), kSuffix.size(), kSuffix) == 0;
}

// The renderer is switched off and its cache cleared while the session still exists; then the
// packs go and the generation moves on.
void destroy_session() {
  renderer_mode(0);
  renderer_clear();
  s_session.reset();
  s_generation++;
}

// Carries tracking from the old session into the new one (same root, old one active).
const char *carry_tracking(Session &from, Session &to) {
  if (!keyed_texture_pack_copy_tracking(to.keyed_pack, from.keyed_pack))
    return "Could not preserve texture-upload tracking during reload.";
  if (from.pack && to.pack) {
    uint8_t *blob = nullptr;
    size_t size = 0;
    if (!hd_texture_pack_tracking_state_save(from.pack, &blob, &size))
      return "Could not save Indexed texture-upload tracking during reload.";
    const int loaded = hd_texture_pack_tracking_state_load(to.pack, blob, size);
    // Freed before the result is tested, so the success and failure paths both release the blob.
    std::free(blob);
    if (!loaded) return "Could not restore Indexed texture-upload tracking during reload.";
  }
  to.restage_rects = from.restage_rects;
  return nullptr;
}

// Builds the new session completely before touching s_session. Each failing return leaves the old
// session installed, and the unique_ptr destroys the half-built one.
int configure(const char *root, int replacements, int dumps, char *err, size_t err_size) {
  // No folder with both switches off is the request to end the session. No folder with a switch on
  // is an error and leaves the current session running.
  if (!root || !*root) {
    if (replacements || dumps) {
      set_text(err, err_size, "Select an external texture-pack directory.");
      return 0;
    }
    destroy_session();
    return 1;
  }
  auto next = std::make_unique<Session>();
  next->root = root;
  next->replacements = replacements ? 1 : 0;
  next->dumps = dumps ? 1 : 0;
  // For a marked folder the load error reaches the caller. For others the attempt is optional: its
  // text goes to a scratch buffer and the session carries on with the name-keyed pack alone.
  if (has_indexed_marker(next->root)) {
    if (!hd_texture_pack_create(root, &next->pack, err, err_size)) return 0;
  } else {
    char ignored[256];
    hd_texture_pack_create(root, &next->pack, ignored, sizeof ignored);
  }
  // Makes the name-keyed folder layout. A root of "pack/replacements" is stepped up first, giving
  // "pack/replacements" and "pack/dumps" rather than a nested pair. create_directories may throw;
  // gpu_hd_textures_configure turns that into a failure.
  if (!next->pack) {
    fs::path pack_root(next->root);
    if (pack_root.filename() == "replacements") pack_root = pack_root.parent_path();
    fs::create_directories(pack_root / "replacements");
    fs::create_directories(pack_root / "dumps");
  }
  if (!keyed_texture_pack_create(root, &next->keyed_pack, err, err_size)) return 0;
  // The old session's dumps are written out before its pack can be destroyed, and a failed write
  // refuses the change.
  if (s_session) {
    Session &old = *s_session;
    renderer_clear();
    char flush[256] = "";
    if (keyed_texture_pack_flush_dumps(old.keyed_pack, flush, sizeof flush) < 0) {
      old.error_text = flush;
      set_text(err, err_size, flush);
      return 0;
    }
    // Tracking describes uploads the old session saw, so it is carried over just when that session
    // was active and the root is unchanged. This is what lets a reload recognise textures already
    // in VRAM.
    if ((old.replacements || old.dumps) && old.root == next->root)
      if (const char *why = carry_tracking(old, *next)) {
        set_text(err, err_size, why);
        return 0;
      }
  }
  // The steps that can refuse the change are over. The move below destroys the old session and its
  // packs, so the renderer's cache is cleared first.
  renderer_mode(next->replacements ? 1 : next->dumps);
  renderer_clear();
  s_session = std::move(next);
  s_generation++;
  Session &s = *s_session;
  KeyedTexturePackInfo keyed;
  keyed_texture_pack_get_info(s.keyed_pack, &keyed);
  size_t count = keyed.entry_count, ambiguous = keyed.ambiguous_count;
  // When a hash-named pack is loaded its counts replace the name-keyed ones, matching acquire,
  // which then looks in that pack alone.
  if (s.pack) {
    HdTexturePackInfo info;
    hd_texture_pack_get_info(s.pack, &info);
    count = info.replacements;
    ambiguous = info.ambiguous;
  }
  std::printf("psxvarn: texture pack '%s': %zu replacements, %zu ambiguous, %zu ignored\n", s.root.c_str(), count,
              ambiguous, (size_t)keyed.warning_count);
  std::fflush(stdout);
  if (keyed.notes && *keyed.notes) std::fprintf(stderr, "psxvarn: texture pack: %s\n", keyed.notes);
  return 1;
}

// The texture window applied to every coordinate of [lo, hi]: the smallest and largest
// mapped value.
void window_bounds(int lo, int hi, uint32_t mask, uint32_t offset, uint8_t *out_min, uint8_t *out_max) {
  int mn = 255, mx = 0;
  // Each coordinate is mapped because the window is not monotonic. With mask 1 and offset 0, the
  // range 4 to 9 maps to 4, 5, 6, 7, 0, 1: the bounds are 0 and 7, though the ends map to 4 and 1.
  for (int c = lo; c <= hi; c++) {
    const int m = (int)((c & ~(int)(mask * 8)) | ((offset & mask) * 8)) & 255;
    mn = std::min(mn, m);
    mx = std::max(mx, m);
  }
  *out_min = (uint8_t)mn;
  *out_max = (uint8_t)mx;
}

// Steps shared by draw lookups and dump observations: the checks and the query.
bool build_query(int texpage, int clut_x, int clut_y, const int32_t uv[4], int window, HdTextureDrawQuery &q) {
  const int mode = (texpage >> 7) & 3;
  if (!s_native_vram || !uv || mode == 3) return false;
  // The rectangle must be ordered and lie within 0-255. The limits are inclusive, so equal ends
  // mean a single texel.
  if (!(0 <= uv[0] && uv[0] <= uv[2] && uv[2] <= 255 && 0 <= uv[1] && uv[1] <= uv[3] && uv[3] <= 255)) return false;
  q = HdTextureDrawQuery{};
  // A texpage of 0x95 gives page_x 320 (5 x 64), page_y 256 (bit 4 set) and mode 1 (bits 7-8).
  q.page_x = (uint16_t)((texpage & 0xF) * 64);
  q.page_y = (uint16_t)((texpage & 0x10) ? 256 : 0);
  q.mode = (uint8_t)mode;
  // The window packs four 5-bit fields: u mask in bits 0-4, v mask in 5-9, u offset in 10-14 and v
  // offset in 15-19.
  window_bounds(uv[0], uv[2], window & 0x1F, (window >> 10) & 0x1F, &q.u_min, &q.u_max);
  window_bounds(uv[1], uv[3], (window >> 5) & 0x1F, (window >> 15) & 0x1F, &q.v_min, &q.v_max);
  q.clut_x = (uint16_t)clut_x;
  q.clut_y = (uint16_t)clut_y;
  q.vram = s_native_vram;
  q.vram_words = kVramWords;
  return true;
}

void dump_draw(Session &s, const HdTextureDrawQuery &q, int semi) {
  // The suppress flag is independent of the session's switch: it mutes dumping without changing
  // dumps or the reported state.
  if (!s.dumps || s.dump_error || s_dumps_suppressed) return;
  char err[256] = "";
  if (keyed_texture_pack_dump_draw(s.keyed_pack, &q, semi, err, sizeof err) < 0) {
    s.dump_error = 1;
    s.error_text = err;
  }
}

// Both release calls run whichever kind of image was leased, as unused members were
// zero-initialised. Deleting the lease drops its share of a composition, which frees the pixels if
// the cache has already let go.
void free_lease(Lease *lease) {
  if (!lease) return;
  hd_texture_pixels_release(&lease->hd);
  keyed_texture_pixels_release(&lease->keyed);
  delete lease;
}

// Releases every part of a DecodedParts set.
struct DecodedParts {
  // Starts zeroed so that parts not acquired are plain empty slots. The destructor also runs when
  // composing throws, so acquired pixels are given back on that path too.
  KeyedTexturePixels parts[kHdMaxParts] = {};
  ~DecodedParts() {
    for (KeyedTexturePixels &p : parts) keyed_texture_pixels_release(&p);
  }
};

// The draw's maxima are inclusive and the part's far edge is exclusive: cover_u 0 with
// covered_width 64 covers u_max 63 but not 64.
bool covers(const KeyedTextureMatch &m, const HdTextureDrawQuery &q) {
  return q.u_min >= m.cover_u && q.v_min >= m.cover_v && q.u_max < m.cover_u + m.covered_width &&
         q.v_max < m.cover_v + m.covered_height;
}

bool indexed_image(Session &s, const HdTextureDrawQuery &q, Lease &lease, GpuHdTextureImage &image) {
  HdTextureMatch match;
  if (hd_texture_pack_match(s.pack, &q, &match) != 1) return false;
  s.matched_draws++;
  // The decode is requested on every match and then polled. Until it is ready the lookup fails,
  // and a later draw tries again.
  hd_texture_pack_request_decode(s.pack, match.texture_crc, match.palette_crc);
  if (hd_texture_pack_acquire_decoded(s.pack, match.texture_crc, match.palette_crc, &lease.hd) != 1) return false;
  // Texels per VRAM word: 4, 2 or 1 for modes 0, 1 and 2. The match measures widths and offsets in
  // words, while the image's extent and origin are in texels.
  const int32_t h = 4 >> q.mode;
  image.pixels = lease.hd.pixels;
  image.width = lease.hd.width;
  image.height = lease.hd.height;
  image.stride = lease.hd.stride;
  image.extent_w = h * match.upload_width;
  image.extent_h = match.upload_height;
  // Rounds u_min down to a word boundary, then steps back to the upload's left edge. In mode 0
  // with u_min 37 and offset_x 3 this is 36 - 12 = 24.
  image.origin_x = q.u_min / h * h - h * match.offset_x;
  image.origin_y = q.v_min - match.offset_y;
  image.key = (uint64_t)match.texture_crc << 32 | match.palette_crc;
  image.kind = 1;
  return true;
}

// Prefers a single part that covers the whole draw and hands out its own pixels. In other cases it
// finds or builds a composition from the matched parts.
bool keyed_image(Session &s, const HdTextureDrawQuery &q, int semi, bool gl, Lease &lease, GpuHdTextureImage &image) {
  KeyedTextureMatch matches[kHdMaxParts];
  size_t count = 0;
  int found = 0;
  try {
    found = keyed_texture_pack_match_parts(s.keyed_pack, &q, semi, matches, kHdMaxParts, &count);
  } catch (const std::exception &) {
    found = 0;
  }
  if (found != 1 || count == 0) return false;
  s.matched_draws++;
  if (count == 1 && covers(matches[0], q)) {
    const KeyedTextureMatch &m = matches[0];
    int32_t w = 0, h = 0;
    // On a renderer cache hit just the size is filled in. image.pixels stays null and nothing is
    // decoded, so the renderer must use its copy found by key and generation.
    if (gl && s_renderer.texture_cached && s_renderer.texture_cached(m.entry, s_generation, &w, &h)) {
      image.width = (uint32_t)w;
      image.height = (uint32_t)h;
    } else {
      keyed_texture_pack_request_decode(s.keyed_pack, m.entry);
      if (keyed_texture_pack_acquire_decoded(s.keyed_pack, m.entry, &lease.keyed) != 1) return false;
      image.pixels = lease.keyed.rgba;
      image.width = lease.keyed.width;
      image.height = lease.keyed.height;
    }
    image.stride = image.width * 4;
    image.origin_x = m.origin_x;
    image.origin_y = m.origin_y;
    image.extent_w = m.image_width;
    image.extent_h = m.image_height;
    image.key = m.entry;
    image.kind = m.key.semi_transparent ? 3 : 2;
    return true;
  }
  const int linear = keyed_texture_pack_linear_filter(s.keyed_pack);
  std::vector<uint64_t> signature;
  uint16_t palette[256] = {};
  hd_composition_signature(q, matches, count, linear, signature, palette);
  // Shifting a 64-bit value by 64 is undefined, hence the separate case. For 3 parts the mask is
  // 7.
  const uint64_t all = count >= 64 ? ~0ull : (1ull << count) - 1;
  // Asks first for a composition holding all parts, which avoids any decode request. An incomplete
  // one does not match this mask, so its missing parts are requested again on the next draw.
  std::shared_ptr<HdComposition> c = hd_composition_find(s.compositions, signature, all);
  if (!c) {
    DecodedParts decoded;
    bool any = false;
    for (size_t i = 0; i < count; i++) {
      keyed_texture_pack_request_decode(s.keyed_pack, matches[i].entry);
      any |= keyed_texture_pack_acquire_decoded(s.keyed_pack, matches[i].entry, &decoded.parts[i]) == 1;
    }
    // One ready part is enough to compose; areas of the others show native texels for now. The
    // mask stored by hd_compose keeps such partial results apart from the complete one.
    if (any) c = hd_compose(s.compositions, q, matches, decoded.parts, count, std::move(signature), palette, linear);
  }
  if (!c) return false;
  image.pixels = c->pixels.data();
  image.width = c->width;
  image.height = c->height;
  image.stride = c->width * 4;
  image.extent_w = (int32_t)q.u_max - q.u_min + 1;
  image.extent_h = (int32_t)q.v_max - q.v_min + 1;
  image.origin_x = q.u_min;
  image.origin_y = q.v_min;
  image.key = c->key;
  image.kind = 4;
  // Moved into the lease last, after its fields were read. Moving the shared_ptr does not move the
  // pixels, so image.pixels remains valid.
  lease.composition = std::move(c);
  return true;
}

// Returns 1 with a lease the caller must give back through gpu_hd_textures_release_image, or 0
// with the image zeroed. The query is counted before the coordinates are checked, so rejected
// draws are included.
int acquire(int texpage, int clut_x, int clut_y, const int32_t uv[4], int window, int semi, bool gl,
            GpuHdTextureImage *image) {
  if (!image) return 0;
  *image = GpuHdTextureImage{};
  if (!s_session) return 0;
  Session &s = *s_session;
  s.draw_queries++;
  HdTextureDrawQuery q;
  if (!build_query(texpage, clut_x, clut_y, uv, window, q)) return 0;
  // Dumping comes before the replacements test, so a session that just dumps still sees these
  // draws.
  dump_draw(s, q, semi);
  if (!s.replacements) return 0;
  Lease *lease = new (std::nothrow) Lease;
  if (!lease) return 0;
  bool ok = false;
  try {
    ok = s.pack ? indexed_image(s, q, *lease, *image) : keyed_image(s, q, semi, gl, *lease, *image);
  } catch (const std::exception &) {
    ok = false;
  }
  // The lookup may have filled some fields before failing, so the image is zeroed again together
  // with freeing the lease.
  if (!ok) {
    free_lease(lease);
    *image = GpuHdTextureImage{};
    return 0;
  }
  image->generation = s_generation;
  image->handle = lease;
  s.ready_draws++;
  return 1;
}

// Tells both packs about new VRAM contents: the hash-named one gets the packed copy of the words,
// the name-keyed one reads VRAM itself. The returned checksum decides whether the rectangle is
// worth remembering for a restage.
void track_upload(Session &s, int x, int y, int w, int h, const std::vector<uint16_t> &words) {
  uint32_t crc = 0;
  hd_texture_pack_track_upload(s.pack, x & 1023, y & 511, w, h, words.data(), words.size(), &crc);
  keyed_texture_pack_track_upload(s.keyed_pack, (uint32_t)(x & 1023), (uint32_t)(y & 511), (uint32_t)w, (uint32_t)h,
                                  s_native_vram, kVramWords);
  if (hd_texture_pack_has_texture(s.pack, crc))
    remember_restage(s, RestageRect{(uint16_t)(x & 1023), (uint16_t)(y & 511), (uint16_t)w, (uint16_t)h});
}

// Writes the lowest byte first whatever the host's byte order, so 0x0102 becomes 02 01 00 00.
// get_u32 is the inverse.
void put_u32(uint8_t *p, uint32_t v) {
  for (int i = 0; i < 4; i++) p[i] = (uint8_t)(v >> (8 * i));
}
uint32_t get_u32(const uint8_t *p) { return p[0] | p[1] << 8 | p[2] << 16 | (uint32_t)p[3] << 24; }

}  // namespace

// Copies the table, so the caller's struct need not outlive the call. Null empties all slots.
void gpu_hd_textures_set_renderer_hooks(const HdTextureRendererHooks *hooks) {
  s_renderer = hooks ? *hooks : HdTextureRendererHooks{};
}

// The error text is cleared first and is thus empty on success. Exceptions from the filesystem or
// from allocation end here as a 0 with their message.
int gpu_hd_textures_configure(const char *root, int replacements, int dumps, char *err, size_t err_size) {
  if (err && err_size) err[0] = 0;
  try {
    return configure(root, replacements, dumps, err, err_size);
  } catch (const std::exception &e) {
    set_text(err, err_size, e.what());
    return 0;
  }
}

int gpu_hd_textures_reload(char *err, size_t err_size) {
  if (err && err_size) err[0] = 0;
  if (!s_session) {
    set_text(err, err_size, "No texture-pack session is active.");
    return 0;
  }
  const std::string root = s_session->root;  // configure replaces the session that owns it
  return gpu_hd_textures_configure(root.c_str(), s_session->replacements, s_session->dumps, err, err_size);
}

// Parks the render thread before changing shared state. Switching off writes pending dumps first;
// if that fails, the switch stays on with dump_error set and the text kept for the diagnostics.
void gpu_hd_textures_set_dump_enabled(int enabled) {
  const uint8_t on = enabled ? 1 : 0;
  if (!s_session || s_session->dumps == on) return;
  renderer_sync("hd_set_dump");
  Session &s = *s_session;
  if (!on) {
    char err[256] = "";
    if (keyed_texture_pack_flush_dumps(s.keyed_pack, err, sizeof err) < 0) {
      s.error_text = err;
      s.dump_error = 1;
      return;
    }
  } else if (!s.replacements) {
    full_reset(s);
  }
  // Texture mode stays on after dumping ends if replacements still need it.
  renderer_mode(on || s.replacements);
  s.dumps = on;
  s.dump_error = 0;
}

void gpu_hd_textures_shutdown() { destroy_session(); }

void gpu_hd_textures_reset_tracking() {
  if (s_session) full_reset(*s_session);
}

int gpu_hd_textures_active() { return s_session && (s_session->replacements || s_session->dumps) ? 1 : 0; }
int gpu_hd_textures_replacements_enabled() { return s_session ? s_session->replacements : 0; }
int gpu_hd_textures_dump_enabled() { return s_session ? s_session->dumps : 0; }

// The root and diagnostic pointers belong to the session and are valid until it is replaced or
// ended. Without a session both are empty strings rather than null.
void gpu_hd_textures_get_diag(GpuHdTextureDiag *diag) {
  if (!diag) return;
  *diag = GpuHdTextureDiag{};
  diag->root = "";
  diag->diagnostic = "";
  if (!s_session) return;
  renderer_sync("hd_diag");
  Session &s = *s_session;
  diag->root = s.root.c_str();
  diag->replacements = s.replacements;
  diag->active = s.replacements ? 1 : s.dumps;
  diag->dump = s.dumps && !s.dump_error;
  diag->format = s.pack ? 1 : 2;
  diag->draw_queries = s.draw_queries;
  diag->matched_draws = s.matched_draws;
  diag->ready_draws = s.ready_draws;
  diag->applied_draws = s.applied_draws;
  diag->composition_hits = s.compositions.hits;
  diag->composition_builds = s.compositions.builds;
  diag->composition_pixels = s.compositions.pixels;
  diag->gl_uploads = s.gl_uploads;
  diag->gl_evictions = s.gl_evictions;
  KeyedTexturePackInfo keyed;
  keyed_texture_pack_get_info(s.keyed_pack, &keyed);
  diag->dumped_textures = keyed.dumps_queued;
  diag->pending_dump_sources = keyed.pending_dump_sources;
  diag->decoded_images = keyed.decoded_images;
  diag->decode_evictions = keyed.decode_evictions;
  diag->decoded_bytes = keyed.decoded_bytes;
  diag->replacement_count = keyed.entry_count;
  if (s.pack) {
    HdTexturePackInfo info;
    hd_texture_pack_get_info(s.pack, &info);
    diag->replacement_count = info.replacements;
  }
  std::string text = keyed.notes ? keyed.notes : "";
  // Notes and the last error are joined with "; ", as in "notes; error". The separator is left out
  // when there are no notes.
  if (!s.error_text.empty()) text += (text.empty() ? "" : "; ") + s.error_text;
  // A new entry is added just when the text differs from the last, so repeated polling does not
  // grow the list.
  if (s.diagnostics.empty() || s.diagnostics.back() != text) s.diagnostics.push_back(text);
  diag->diagnostic = s.diagnostics.back().c_str();
}

// Tracking describes the contents of the previous memory, so changing the pointer this way
// discards it. gpu_hd_textures_bind_vram swaps the pointer and keeps tracking.
void gpu_hd_textures_set_vram(uint16_t *vram) {
  s_native_vram = vram;
  if (s_session) full_reset(*s_session);
}

void gpu_hd_textures_bind_vram(uint16_t *vram) { s_native_vram = vram; }

// Forgets what was known of the target area; gpu_hd_textures_track_upload then records the new
// contents.
void gpu_hd_textures_begin_upload(int x, int y, int w, int h) { gpu_hd_textures_invalidate(x, y, w, h); }

// Reads the words back from native VRAM, so it must run after the upload has been written there.
void gpu_hd_textures_track_upload(int x, int y, int w, int h) {
  if (h < 1 || h > 512 || w < 1 || w > 1024 || !s_session || !s_native_vram) return;
  Session &s = *s_session;
  // A transfer of the whole VRAM replaces everything at once and is handled as a reset, not as one
  // texture.
  if (w == 1024 && h == 512) {
    full_reset(s);
    return;
  }
  std::vector<uint16_t> words;
  // Without a copy of the words the upload cannot be identified, so all tracking is dropped rather
  // than left describing old contents.
  if (!read_rect(s_native_vram, x, y, w, h, words)) {
    full_reset(s);
    return;
  }
  track_upload(s, x, y, w, h, words);
}

void gpu_hd_textures_invalidate(int x, int y, int w, int h) {
  if (w <= 0 || h <= 0 || !s_session) return;
  Session &s = *s_session;
  // A size beyond VRAM cannot be described as one wrapped rectangle, so everything is forgotten.
  if (w > 1024 || h > 512) {
    full_reset(s);
    return;
  }
  hd_texture_pack_invalidate(s.pack, x & 1023, y & 511, w, h);
  keyed_texture_pack_invalidate(s.keyed_pack, (uint32_t)(x & 1023), (uint32_t)(y & 511), (uint32_t)w, (uint32_t)h);
}

// Must run before the pixels move, paired with gpu_hd_textures_end_copy afterwards. The hash-named
// pack just forgets the destination, while the name-keyed pack may follow the copy.
void gpu_hd_textures_begin_copy(int sx, int sy, int dx, int dy, int w, int h) {
  if (!s_session || !s_native_vram) return;
  Session &s = *s_session;
  s.copy_pending = 0;
  if (w <= 0 || h <= 0 || w > 1024 || h > 512) {
    full_reset(s);
    return;
  }
  hd_texture_pack_invalidate(s.pack, dx & 1023, dy & 511, w, h);
  // A positive answer means the pack took the copy and expects the closing call. Otherwise the
  // destination is invalidated here and end_copy does nothing.
  if (keyed_texture_pack_begin_copy(s.keyed_pack, (uint32_t)(sx & 1023), (uint32_t)(sy & 511), (uint32_t)(dx & 1023),
                                    (uint32_t)(dy & 511), (uint32_t)w, (uint32_t)h, s_native_vram, kVramWords) > 0)
    s.copy_pending = 1;
  else
    keyed_texture_pack_invalidate(s.keyed_pack, (uint32_t)(dx & 1023), (uint32_t)(dy & 511), (uint32_t)w,
                                  (uint32_t)h);
}

void gpu_hd_textures_end_copy() {
  if (!s_session || !s_session->copy_pending) return;
  Session &s = *s_session;
  s.copy_pending = 0;
  // A negative answer means the copy could not be completed in the tracking, so all of it is
  // dropped.
  if (keyed_texture_pack_end_copy(s.keyed_pack, s_native_vram, kVramWords) < 0) full_reset(s);
}

// Rebuilds tracking from what VRAM holds now. Remembered rectangles are read and hashed again, and
// those whose contents the hash-named pack still knows are tracked as if just uploaded.
void gpu_hd_textures_restage() {
  if (!s_session) return;
  Session &s = *s_session;
  full_reset(s);
  if (!s.pack || !s_native_vram) return;
  // Works on a copy because track_upload can reach remember_restage, which edits the session's
  // list and would invalidate the iteration.
  const std::vector<RestageRect> rects = s.restage_rects;
  std::vector<uint16_t> words;
  for (const RestageRect &r : rects) {
    if (!read_rect(s_native_vram, r.x, r.y, r.w, r.h, words)) return;
    if (hd_texture_pack_has_texture(s.pack, hd_texture_crc32_words_le(words.data(), words.size())))
      track_upload(s, r.x, r.y, r.w, r.h, words);
  }
}

int gpu_hd_textures_acquire_gl_draw(int texpage, int clut_x, int clut_y, const int32_t uv[4], int texture_window,
                                    int semi, GpuHdTextureImage *image) {
  return acquire(texpage, clut_x, clut_y, uv, texture_window, semi, true, image);
}

int gpu_hd_textures_acquire_draw(int texpage, int clut_x, int clut_y, const int32_t uv[4], int texture_window,
                                 int semi, GpuHdTextureImage *image) {
  return acquire(texpage, clut_x, clut_y, uv, texture_window, semi, false, image);
}

// Zeroing the image also clears its handle, so a second call on the same struct finds null and
// frees nothing.
void gpu_hd_textures_release_image(GpuHdTextureImage *image) {
  if (!image) return;
  free_lease(static_cast<Lease *>(image->handle));
  *image = GpuHdTextureImage{};
}

// Counts the query after the rectangle has been accepted, unlike acquire, and hands out no image.
void gpu_hd_textures_observe_draw(int texpage, int clut_x, int clut_y, const int32_t uv[4], int texture_window,
                                  int semi) {
  if (!s_session || !s_session->dumps || s_session->dump_error) return;
  HdTextureDrawQuery q;
  if (!build_query(texpage, clut_x, clut_y, uv, texture_window, q)) return;
  s_session->draw_queries++;
  dump_draw(*s_session, q, semi);
}

void gpu_hd_textures_note_applied() {
  if (s_session) s_session->applied_draws++;
}

// Nonzero counts an eviction from the renderer's cache, zero an upload into it.
void gpu_hd_textures_note_gl_cache(int evicted) {
  if (!s_session) return;
  if (evicted)
    s_session->gl_evictions++;
  else
    s_session->gl_uploads++;
}

void gpu_hd_textures_suppress_dumps(int flag) { s_dumps_suppressed = flag != 0; }

// Builds a blob of tag, version, VRAM checksum, pack identity and then the tracking from byte 16.
// The checksum and identity tie the tracking to the exact VRAM contents and pack it describes.
int gpu_hd_textures_residency_save(uint8_t **blob, size_t *size) {
  if (blob) *blob = nullptr;
  if (size) *size = 0;
  if (!blob || !size || !s_session || !s_session->pack) return 0;
  renderer_sync("hd_residency");  // the tracking and VRAM the render thread last changed
  if (!s_native_vram) return 0;
  uint8_t *tracking = nullptr;
  size_t tracking_size = 0;
  if (!hd_texture_pack_tracking_state_save(s_session->pack, &tracking, &tracking_size)) return 0;
  // Allocated with malloc because the caller releases it with free.
  uint8_t *out = (uint8_t *)std::malloc(kResidencyHeader + tracking_size);
  if (!out) {
    std::free(tracking);
    return 0;
  }
  std::memcpy(out, "PHDR", 4);
  put_u32(out + 4, kResidencyVersion);
  put_u32(out + 8, hd_texture_crc32_words_le(s_native_vram, kVramWords));
  put_u32(out + 12, hd_texture_pack_identity(s_session->pack));
  std::memcpy(out + kResidencyHeader, tracking, tracking_size);
  std::free(tracking);
  *blob = out;
  *size = kResidencyHeader + tracking_size;
  return 1;
}

// Accepts a blob just for the same pack and identical VRAM contents, so the saved VRAM must be in
// place before this call.
int gpu_hd_textures_residency_load(const uint8_t *blob, size_t size) {
  if (!blob || size < kResidencyHeader || !s_session || !s_session->pack) return 0;
  renderer_sync("hd_residency");
  if (!s_native_vram) return 0;
  if (std::memcmp(blob, "PHDR", 4) != 0 || get_u32(blob + 4) != kResidencyVersion) return 0;
  if (get_u32(blob + 12) != hd_texture_pack_identity(s_session->pack)) return 0;
  const uint8_t *tracking = blob + kResidencyHeader;
  const size_t tracking_size = size - kResidencyHeader;
  // The blob's own check first: a malformed file is refused without a pass over VRAM.
  if (!hd_texture_pack_tracking_state_check(tracking, tracking_size)) return 0;
  // The most expensive test, hashing all 524288 words, comes after the cheap ones. Tracking for
  // different VRAM contents would attach replacements to the wrong texels.
  if (get_u32(blob + 8) != hd_texture_crc32_words_le(s_native_vram, kVramWords)) return 0;
  return hd_texture_pack_tracking_state_load(s_session->pack, tracking, tracking_size) == 1 ? 1 : 0;
}

// ---- The GPU model's hooks ----

namespace {

// Gathers the four corner values into the array form the session takes, in the order u low, v low,
// u high, v high.
void hook_observe(int texpage, int clut_x, int clut_y, int u0, int v0, int u1, int v1, uint32_t window, int semi) {
  const int32_t uv[4] = {u0, v0, u1, v1};
  gpu_hd_textures_observe_draw(texpage, clut_x, clut_y, uv, (int)window, semi);
}

}  // namespace

// Reads the current table, fills the slots below and writes the whole table back, so hooks
// installed elsewhere are kept.
void gpu_hd_textures_install() {
  GpuContentHooks hooks = gpu_content_hooks();  // joins what the rest of the library installed
  hooks.hd_active = gpu_hd_textures_active;
  hooks.hd_dump_enabled = gpu_hd_textures_dump_enabled;
  hooks.hd_set_vram = gpu_hd_textures_set_vram;
  hooks.hd_bind_vram = gpu_hd_textures_bind_vram;
  hooks.hd_invalidate = gpu_hd_textures_invalidate;
  hooks.hd_track_upload = gpu_hd_textures_track_upload;
  hooks.hd_begin_upload = gpu_hd_textures_begin_upload;
  hooks.hd_begin_copy = gpu_hd_textures_begin_copy;
  hooks.hd_end_copy = gpu_hd_textures_end_copy;
  hooks.hd_observe_draw = hook_observe;
  hooks.hd_acquire_gl_draw = gpu_hd_textures_acquire_gl_draw;
  hooks.hd_release_image = gpu_hd_textures_release_image;
  hooks.hd_note_applied = gpu_hd_textures_note_applied;
  hooks.hd_note_gl_cache = gpu_hd_textures_note_gl_cache;
  hooks.hd_restage = gpu_hd_textures_restage;
  gpu_set_content_hooks(&hooks);
}
