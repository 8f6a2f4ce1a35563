// Composing a draw's replacement from several name-keyed parts: the native texels as the
// base layer (integer arithmetic), then each ready part sampled nearest (or bilinear when
// the pack asks for it) over the texels it covers, with its alpha reduced to the three
// classes the renderer knows (transparent, semi-transparent, opaque). See hd_compose.h.
#include "runtime/content/hd_compose.h"

#include <algorithm>
#include <cmath>

namespace {

// Limits for one cache: at most 256 compositions and 64 MiB of pixels. The byte limit also bounds
// a single composition.
constexpr size_t kMaxEntries = 256;
constexpr uint64_t kMaxBytes = 0x4000000;  // 64 MiB
constexpr uint32_t kMaxSide = 8192;
constexpr uint32_t kVramWidth = 1024;

// Numbers the keys of composed images, across sessions, so no two ever meet in the
// renderer's cache.
uint64_t s_composition_serial = 0;

// The clock rises with each use, so the smallest last_use marks the entry evicted first.
uint64_t stamp(HdCompositionCache &cache, HdComposition &c) { return c.last_use = ++cache.use_clock; }

// Scales 0-31 to 0-255 with rounding: 0 gives 0, 1 gives 8, 16 gives 132 and 31 gives 255.
uint32_t expand5(uint32_t c) { return (c * 255 + 15) / 31; }

void put_native(uint8_t *px, uint16_t word) {
  px[0] = (uint8_t)expand5(word & 31);
  px[1] = (uint8_t)expand5(word >> 5 & 31);
  px[2] = (uint8_t)expand5(word >> 10 & 31);
  // Word 0 is transparent. Bit 15 selects the semi-transparent class, so 0x8000, black with the
  // bit set, is drawn with alpha 128.
  px[3] = word == 0 ? 0 : (word & 0x8000) ? 128 : 255;
}

// The alpha class a part texel writes: 0 transparent, 128 semi-transparent, 255 opaque.
uint8_t alpha_class(const uint8_t *t, bool semi) {
  // Without semi-transparency alpha is cut at 128. With it, values above 242 are opaque unless the
  // colour is black, which becomes transparent; lower values are semi-transparent, except all-zero
  // texels.
  const bool black = t[0] == 0 && t[1] == 0 && t[2] == 0;
  if (!semi) return t[3] < 128 ? 0 : 255;
  if (black && t[3] == 0) return 0;
  if (t[3] > 242) return black ? 0 : 255;
  return 128;
}

// The class a texel counts in for bilinear blending of a pixel of that class.
uint8_t blend_class(const uint8_t *t, bool semi) {
  // part_layer compares this result with alpha_class for equality, so a threshold changed in one
  // must change in the other.
  if (!semi) return t[3] >= 128 ? 255 : 0;
  if (!(t[0] | t[1] | t[2] | t[3])) return 0;
  if (t[3] < 243) return 128;
  return (t[0] | t[1] | t[2]) ? 255 : 0;
}

void base_layer(HdComposition &c, const HdTextureDrawQuery &q, const uint16_t *palette) {
  // Shift from texels to VRAM words: 2, 1 or 0 for 4, 2 or 1 texels per word. It relies on mode
  // being at most 2.
  const uint32_t s = 2u - q.mode;
  const uint32_t nw = (uint32_t)q.u_max - q.u_min + 1, nh = (uint32_t)q.v_max - q.v_min + 1;
  for (uint32_t y = 0; y < c.height; y++) {
    // Samples at pixel centres in integers. With 4 native rows and 8 output rows, rows 0 and 1
    // read texel 0, and row 2 reads (5 x 4) / 16 = 1.
    const uint32_t v = q.v_min + (uint32_t)(((2ull * y + 1) * nh) / (2ull * c.height));
    for (uint32_t x = 0; x < c.width; x++) {
      const uint32_t u = q.u_min + (uint32_t)(((2ull * x + 1) * nw) / (2ull * c.width));
      const uint16_t word = q.vram[(size_t)(q.page_y + v) * kVramWidth + q.page_x + (u >> s)];
      uint16_t texel = word;
      // In mode 0, u = 6 lies in word 1 and takes bits 8-11. In mode 2 the word itself is the
      // colour.
      if (q.mode == 0) texel = palette[(word >> (4 * (u & 3))) & 0xF];
      if (q.mode == 1) texel = palette[(word >> (8 * (u & 1))) & 0xFF];
      put_native(&c.pixels[((size_t)y * c.width + x) * 4], texel);
    }
  }
}

// Clamping happens before the cast, since converting a double outside the int32_t range is
// undefined.
int32_t clamp_to(double v, uint32_t limit) { return (int32_t)std::clamp(v, 0.0, (double)limit); }

void part_layer(HdComposition &c, const HdTextureDrawQuery &q, const KeyedTextureMatch &m, const KeyedTexturePixels &p,
                int linear) {
  const double nw = (double)q.u_max - q.u_min + 1, nh = (double)q.v_max - q.v_min + 1;
  const double cu0 = m.cover_u, cu1 = (double)m.cover_u + m.covered_width;
  const double cv0 = m.cover_v, cv1 = (double)m.cover_v + m.covered_height;
  // Output range that may touch the part, rounded outwards. A draw of u 0-63 at width 128 with a
  // part covering 32-47 gives 64 to 96; the centre tests in the loops decide the exact pixels.
  const int32_t x0 = clamp_to(std::floor((cu0 - q.u_min) * c.width / nw), c.width);
  const int32_t x1 = clamp_to(std::ceil((cu1 - q.u_min) * c.width / nw), c.width);
  const int32_t y0 = clamp_to(std::floor((cv0 - q.v_min) * c.height / nh), c.height);
  const int32_t y1 = clamp_to(std::ceil((cv1 - q.v_min) * c.height / nh), c.height);
  const bool semi = m.key.semi_transparent != 0;
  // Coordinates beyond the image repeat its edge texel, which the bilinear neighbours need at the
  // borders.
  const auto texel = [&](int64_t x, int64_t y) {
    x = std::clamp<int64_t>(x, 0, (int64_t)p.width - 1);
    y = std::clamp<int64_t>(y, 0, (int64_t)p.height - 1);
    return p.rgba + (size_t)y * p.stride + (size_t)x * 4;
  };
  for (int32_t y = y0; y < y1; y++) {
    const double tv = q.v_min + (y + 0.5) * nh / c.height;
    if (tv < cv0 || tv >= cv1) continue;
    const double sy = p.height * (tv - m.origin_y) / m.image_height;
    for (int32_t x = x0; x < x1; x++) {
      const double tu = (x + 0.5) * nw / c.width + q.u_min;
      if (tu < cu0 || tu >= cu1) continue;
      const double sx = p.width * (tu - m.origin_x) / m.image_width;
      const uint8_t *nearest = texel((int64_t)std::floor(sx), (int64_t)std::floor(sy));
      uint8_t *out = &c.pixels[((size_t)y * c.width + x) * 4];
      const uint8_t a = alpha_class(nearest, semi);
      // A transparent part texel erases the native base beneath it rather than letting it show
      // through.
      if (a == 0) {
        out[0] = out[1] = out[2] = out[3] = 0;
        continue;
      }
      out[0] = nearest[0], out[1] = nearest[1], out[2] = nearest[2], out[3] = a;
      if (!linear) continue;
      // Texel centres lie at half positions, so the shift makes ix and iy the upper-left neighbour
      // and ax and ay the blend weights.
      const double fx = sx - 0.5, fy = sy - 0.5;
      const int64_t ix = (int64_t)std::floor(fx), iy = (int64_t)std::floor(fy);
      const double ax = fx - (double)ix, ay = fy - (double)iy;
      double sum[3] = {0, 0, 0}, weights = 0;
      for (int k = 0; k < 4; k++) {
        const uint8_t *t = texel(ix + (k & 1), iy + (k >> 1));
        // Neighbours of another class are left out, so colours from transparent texels do not
        // bleed into the edge. Alpha keeps the class of the nearest texel.
        if (blend_class(t, semi) != a) continue;
        const double w = ((k & 1) ? ax : 1 - ax) * ((k >> 1) ? ay : 1 - ay);
        if (w <= 0) continue;
        for (int ch = 0; ch < 3; ch++) sum[ch] += w * t[ch];
        weights += w;
      }
      // Dividing by the weights actually used makes up for skipped neighbours. If none counted,
      // the nearest colour written above stays.
      if (weights > 0)
        for (int ch = 0; ch < 3; ch++) out[ch] = (uint8_t)std::clamp((int)(sum[ch] / weights + 0.5), 0, 255);
    }
  }
}

}  // namespace

// Describes everything a composition depends on: page, rectangle, hashes of the native texels and
// palette, filter and part placement. A change in that VRAM gives another signature, so old
// compositions simply stop matching.
void hd_composition_signature(const HdTextureDrawQuery &q, const KeyedTextureMatch *matches, size_t count, int linear,
                              std::vector<uint64_t> &signature, uint16_t palette[256]) {
  const uint32_t s = 2u - q.mode;
  const uint32_t n = q.mode == 0 ? 16 : q.mode == 1 ? 256 : 0;
  // Palette columns wrap at 1024. Mode 2 has no palette, and the caller's array is left as it was.
  for (uint32_t i = 0; i < n; i++)
    palette[i] = q.vram[(size_t)(q.clut_y % 512) * kVramWidth + (q.clut_x + i) % kVramWidth];
  signature.clear();
  signature.reserve(5 + 10 * count);
  signature.push_back((uint64_t)q.mode << 32 | (uint64_t)q.page_y << 16 | q.page_x);
  signature.push_back((uint64_t)q.u_min | (uint64_t)q.v_min << 8 | (uint64_t)q.u_max << 16 | (uint64_t)q.v_max << 24);
  // The rectangle is measured in words: in mode 0, u 5 to 18 spans words 1 to 4, a width of 4.
  signature.push_back(keyed_texture_hash_rect(q.vram, q.vram_words, q.page_x + (q.u_min >> s), q.page_y + q.v_min,
                                              (q.u_max >> s) - (q.u_min >> s) + 1u, (uint32_t)q.v_max - q.v_min + 1u));
  signature.push_back(n ? keyed_texture_hash_words_le(palette, n) : 0);
  signature.push_back(linear ? 1 : 0);
  for (size_t i = 0; i < count; i++) {
    const KeyedTextureMatch &m = matches[i];
    for (const uint64_t v : {m.entry, (uint64_t)(int64_t)m.origin_x, (uint64_t)(int64_t)m.origin_y,
                             (uint64_t)m.image_width, (uint64_t)m.image_height, (uint64_t)(int64_t)m.cover_u,
                             (uint64_t)(int64_t)m.cover_v, (uint64_t)m.covered_width, (uint64_t)m.covered_height,
                             (uint64_t)m.key.semi_transparent})
      signature.push_back(v);
  }
}

// The mask names the parts that were ready when the image was built, so the same draw can have a
// partial and a complete entry side by side.
std::shared_ptr<HdComposition> hd_composition_find(HdCompositionCache &cache, const std::vector<uint64_t> &signature,
                                                   uint64_t mask) {
  for (const std::shared_ptr<HdComposition> &c : cache.entries)
    if (c->parts_mask == mask && c->signature == signature) {
      cache.hits++;
      stamp(cache, *c);
      return c;
    }
  return nullptr;
}

std::shared_ptr<HdComposition> hd_compose(HdCompositionCache &cache, const HdTextureDrawQuery &q,
                                          const KeyedTextureMatch *matches, const KeyedTexturePixels *parts,
                                          size_t count, std::vector<uint64_t> &&signature, const uint16_t palette[256],
                                          int linear) {
  const uint32_t s = 2u - q.mode;
  // The base layer reads VRAM without wrapping, so a draw reaching past column 1023 or row 511 is
  // refused.
  if (q.page_x + ((uint32_t)q.u_max >> s) > 1023 || q.page_y + (uint32_t)q.v_max > 511) return nullptr;
  uint64_t mask = 0;
  // The densest ready part sets the scale on each axis, and starting at 1 keeps the result no
  // smaller than the native rectangle. Parts 2 and 4 times native size give 4.
  double scale_x = 1.0, scale_y = 1.0;
  for (size_t i = 0; i < count && i < kHdMaxParts; i++) {
    if (!parts[i].rgba || !matches[i].image_width || !matches[i].image_height) continue;
    mask |= 1ull << i;
    scale_x = std::max(scale_x, (double)parts[i].width / matches[i].image_width);
    scale_y = std::max(scale_y, (double)parts[i].height / matches[i].image_height);
  }
  if (!mask) return nullptr;
  // The caller looked for all parts; this lookup uses the parts really available and may find an
  // earlier partial result.
  if (std::shared_ptr<HdComposition> found = hd_composition_find(cache, signature, mask)) return found;
  const uint32_t nw = (uint32_t)q.u_max - q.u_min + 1, nh = (uint32_t)q.v_max - q.v_min + 1;
  const double out_w = std::ceil(scale_x * nw), out_h = std::ceil(scale_y * nh);
  if (out_w > kMaxSide || out_h > kMaxSide) return nullptr;
  const uint64_t bytes = (uint64_t)out_w * (uint64_t)out_h * 4;
  if (bytes > kMaxBytes) return nullptr;
  // Evicts the least recently used until both limits allow the new entry. An evicted image still
  // held by a lease lives on through its shared_ptr.
  while (!cache.entries.empty() && (cache.entries.size() >= kMaxEntries || cache.bytes + bytes > kMaxBytes)) {
    auto oldest = std::min_element(cache.entries.begin(), cache.entries.end(),
                                   [](const auto &a, const auto &b) { return a->last_use < b->last_use; });
    cache.bytes -= (*oldest)->pixels.size();
    cache.entries.erase(oldest);
  }
  auto c = std::make_shared<HdComposition>();
  c->signature = std::move(signature);
  c->width = (uint32_t)out_w;
  c->height = (uint32_t)out_h;
  c->pixels.assign(bytes, 0);
  c->parts_mask = mask;
  base_layer(*c, q, palette);
  // Parts are laid down in match order, so a later one overwrites an earlier one where they
  // overlap.
  for (size_t i = 0; i < count && i < kHdMaxParts; i++)
    if (mask >> i & 1) part_layer(*c, q, matches[i], parts[i], linear);
  cache.builds++;
  cache.pixels += (uint64_t)c->width * c->height;
  // The top bit is set on top of the running number, so composed keys start at 2^63 + 1.
  c->key = ++s_composition_serial | 1ull << 63;
  stamp(cache, *c);
  cache.entries.push_back(c);
  cache.bytes += bytes;
  return c;
}

// Drops the cache's references and its byte total. The hit, build and pixel counters continue, as
// does the use clock.
void hd_composition_clear(HdCompositionCache &cache) {
  cache.entries.clear();
  cache.bytes = 0;
}
