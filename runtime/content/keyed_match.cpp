// Matching a textured draw against a name-keyed pack: "texupload" names through the
// tracked uploads whose hashes were taken when the game wrote them, "texpage" names
// through the VRAM under every placement the pack's page names use. An answer has up to
// 64 parts, each naming an entry and the page texels it covers. Answers and rectangle
// hashes are cached, and hard budgets bound the work a single draw can cause.
#include <algorithm>

#include "runtime/content/keyed_pack_state.h"

namespace {

using namespace keyed;

constexpr size_t kMaxCandidates = 4096;
constexpr size_t kMaxGroups = 4096;
// Counts only regions missing from the hash cache. A region of 64 by 256 words is 32768 bytes, so
// 128 of them fit.
constexpr uint64_t kMaxHashedBytes = 4194304;
// Applies before duplicates are folded; kMaxParts applies to what remains afterwards.
constexpr size_t kMaxCollected = 256;
constexpr size_t kMaxParts = 64;
constexpr size_t kMaxAnswers = 256;

// State of one match that the answer cache couldn't serve. Once over_budget is set, collection
// stops and the parts found so far are thrown away.
struct Collect {
  KeyedTexturePack *pack;
  const HdTextureDrawQuery &q;
  Rect draw;
  size_t candidates = 0;
  bool over_budget = false;
  std::vector<KeyedTextureMatch> parts;
};

bool palette_matches(const HdTextureDrawQuery &q, const KeyedTextureKey &k) {
  if (q.mode == 2) return k.palette_hash == 0;
  const uint32_t full = q.mode == 0 ? 15 : 255;
  if (k.palette_min > k.palette_max || k.palette_max > full) return false;
  if (q.clut_x > 1023 || q.clut_x % 16 || q.clut_y > 511) return false;
  uint32_t n;
  // A full-range name hashes what palette_length allows at this position; a reduced one hashes max
  // - min + 1 words from the palette's start, as finalize_observation does. Its last index must
  // stay inside the row: from clut_x 1008 a max of 15 ends at 1023 and passes, while 16 is
  // refused.
  if (k.palette_min == 0 && k.palette_max == full) {
    n = palette_length(q.mode, q.clut_x);
  } else {
    if (q.clut_x + (uint32_t)k.palette_max > 1023) return false;
    n = (uint32_t)k.palette_max - k.palette_min + 1;
  }
  return keyed_texture_hash_words_le(q.vram + (size_t)q.clut_y * kVramWidth + q.clut_x, n) == k.palette_hash;
}

// Adds the piece of an entry that this draw can show. ox, oy is the image's corner in page texels
// and r the VRAM it stands for. The piece is the overlap of r, the image and the drawn range, with
// exclusive ends. In mode 0 on page 320, r.x 336 width 16 is texels 64 to 128; with ox 64, image
// width 64 and u 0 to 99, it starts at 64 and is 36 wide.
void evaluate(Collect &c, size_t at, int32_t ox, int32_t oy, const Rect &r) {
  if (c.parts.size() >= kMaxCollected) {
    c.over_budget = true;
    return;
  }
  const Entry &e = c.pack->entries[at];
  if (!palette_matches(c.q, e.key)) return;
  const int32_t t = (int32_t)tpw(c.q.mode);
  const int32_t px = c.q.page_x, py = c.q.page_y;
  const int32_t u_lo = std::max({((int32_t)r.x - px) * t, ox, (int32_t)c.q.u_min});
  const int32_t u_hi = std::min({((int32_t)(r.x + r.width) - px) * t, ox + (int32_t)e.key.width, (int32_t)c.q.u_max + 1});
  const int32_t v_lo = std::max({(int32_t)r.y - py, oy, (int32_t)c.q.v_min});
  const int32_t v_hi = std::min({(int32_t)(r.y + r.height) - py, oy + (int32_t)e.key.height, (int32_t)c.q.v_max + 1});
  if (u_lo >= u_hi || v_lo >= v_hi) return;
  // The entry number counts from 1, as keyed_texture_pack_request_decode expects. The path points
  // into the pack's own entry, so it must not be used after the pack is gone.
  c.parts.push_back(KeyedTextureMatch{e.key, at + 1, e.path.c_str(), ox, oy, e.key.width, e.key.height, u_lo, v_lo,
                                      (uint16_t)(u_hi - u_lo), (uint16_t)(v_hi - v_lo)});
}

bool count_candidate(Collect &c) {
  // The count runs on from uploads into pages: 4096 candidates pass and the next one ends the
  // match.
  if (++c.candidates > kMaxCandidates) c.over_budget = true;
  return !c.over_budget;
}

void collect_uploads(Collect &c) {
  const uint32_t t = tpw(c.q.mode);
  const auto &index = c.pack->upload_index[c.q.mode];
  for (const Upload &u : c.pack->uploads) {
    if (c.over_budget) return;
    if (!overlaps(u.rect, c.draw)) continue;
    u.source->used = 1;
    const auto listed = index.find(u.source->hash);
    if (listed == index.end()) continue;
    const Rect &s = u.source->rect;
    for (const size_t at : listed->second) {
      if (!count_candidate(c)) return;
      const KeyedTextureKey &k = c.pack->entries[at].key;
      if (k.source_width != s.width || k.source_height != s.height) continue;
      const Rect replaced{s.x + k.x / t, s.y + k.y, k.width / t, k.height};
      if (!overlaps(replaced, c.draw)) continue;
      // The origin is signed because an upload may start left of the page: in mode 0 with k.x 8
      // and page 320, a source at 336 gives 8 + 64 = 72 and one at 304 gives -56.
      evaluate(c, at, (int32_t)k.x + (int32_t)t * ((int32_t)s.x - c.q.page_x), (int32_t)k.y + (int32_t)s.y - c.q.page_y,
               u.rect);
    }
  }
}

uint64_t region_hash(KeyedTexturePack *pack, const HdTextureDrawQuery &q, const Rect &r, uint64_t &hashed_bytes,
                     bool &over_budget) {
  // A hit goes by address and rectangle without looking at the words, so entries have to be
  // dropped when the VRAM below them is written.
  for (const RectHash &h : pack->hash_cache)
    if (h.vram == q.vram && h.x == (int32_t)r.x && h.y == (int32_t)r.y && h.width == (int32_t)r.width &&
        h.height == (int32_t)r.height)
      return h.hash;
  hashed_bytes += (uint64_t)r.width * r.height * 2;
  if (hashed_bytes > kMaxHashedBytes) {
    over_budget = true;
    return 0;
  }
  const uint64_t hash = keyed_texture_hash_rect(q.vram, q.vram_words, r.x, r.y, r.width, r.height);
  // A limit of 0 turns the cache off; otherwise the oldest hash makes room.
  if (pack->hash_cache_limit) {
    if (pack->hash_cache.size() >= pack->hash_cache_limit) pack->hash_cache.pop_front();
    pack->hash_cache.push_back(
        RectHash{(int32_t)r.x, (int32_t)r.y, (int32_t)r.width, (int32_t)r.height, hash, q.vram});
  }
  return hash;
}

void collect_pages(Collect &c) {
  const uint32_t t = tpw(c.q.mode);
  size_t groups = 0;
  uint64_t hashed = 0;
  // Names are grouped by placement, so one hash serves all the names at that spot.
  for (const auto &[placement, group] : c.pack->page_index[c.q.mode]) {
    if (c.over_budget) return;
    const Rect region{c.q.page_x + group.x / t, c.q.page_y + group.y, group.width / t, group.height};
    if (!overlaps(region, c.draw)) continue;
    if (++groups > kMaxGroups) {
      c.over_budget = true;
      return;
    }
    const uint64_t hash = region_hash(c.pack, c.q, region, hashed, c.over_budget);
    // region_hash returns 0 when over budget, which must not be looked up as a real hash.
    if (c.over_budget) return;
    const auto listed = group.by_hash.find(hash);
    if (listed == group.by_hash.end()) continue;
    for (const size_t at : listed->second) {
      if (!count_candidate(c)) return;
      evaluate(c, at, (int32_t)group.x, (int32_t)group.y, region);
    }
  }
}

// Entry number and semi_transparent aren't compared, so names that differ only there fold into one
// part.
bool same_part(const KeyedTextureMatch &a, const KeyedTextureMatch &b) {
  return a.key.is_page == b.key.is_page && a.key.mode == b.key.mode && a.key.hash == b.key.hash &&
         a.key.palette_hash == b.key.palette_hash && a.key.palette_min == b.key.palette_min &&
         a.key.palette_max == b.key.palette_max && a.origin_x == b.origin_x && a.origin_y == b.origin_y &&
         a.image_width == b.image_width && a.image_height == b.image_height && a.cover_u == b.cover_u &&
         a.cover_v == b.cover_v && a.covered_width == b.covered_width && a.covered_height == b.covered_height;
}

// Pages come before uploads, then larger images before smaller, then lower entry numbers. One
// entry can appear through several uploads, so the covered position settles the rest and keeps the
// order fixed.
bool part_before(const KeyedTextureMatch &a, const KeyedTextureMatch &b) {
  if (a.key.is_page != b.key.is_page) return a.key.is_page > b.key.is_page;
  const uint32_t area_a = (uint32_t)a.image_width * a.image_height, area_b = (uint32_t)b.image_width * b.image_height;
  if (area_a != area_b) return area_a > area_b;
  if (a.entry != b.entry) return a.entry < b.entry;
  if (a.cover_v != b.cover_v) return a.cover_v < b.cover_v;
  return a.cover_u < b.cover_u;
}

bool same_query(const HdTextureDrawQuery &a, const HdTextureDrawQuery &b) {
  return a.vram == b.vram && a.page_x == b.page_x && a.page_y == b.page_y && a.mode == b.mode &&
         a.clut_x == b.clut_x && a.clut_y == b.clut_y && a.u_min == b.u_min && a.u_max == b.u_max &&
         a.v_min == b.v_min && a.v_max == b.v_max;
}

// A buffer that is too small gives -1 and leaves count at 0; the answer stays cached, so a retry
// with more room can still find it.
int answer(const MatchAnswer &a, KeyedTextureMatch *out, size_t capacity, size_t *count) {
  if (a.parts.size() > capacity) return -1;
  std::copy(a.parts.begin(), a.parts.end(), out);
  *count = a.parts.size();
  return a.result;
}

}  // namespace

namespace keyed {

bool query_rect(const HdTextureDrawQuery &q, Rect &out) {
  if (!q.vram || q.vram_words < kVramWords || q.mode > 2 || q.u_min > q.u_max || q.v_min > q.v_max) return false;
  if (q.page_x % 64 || q.page_x >= kVramWidth || (q.page_y != 0 && q.page_y != 256)) return false;
  if (q.page_x + page_words(q.mode) > kVramWidth) return false;
  const uint32_t s = shift(q.mode);
  // Both ends are shifted to words before subtracting. In mode 0, u 3 to 20 is words 0 to 5, width
  // 6; shifting the difference would give 5.
  out = Rect{(uint32_t)q.page_x + ((uint32_t)q.u_min >> s), (uint32_t)q.page_y + q.v_min, ((uint32_t)q.u_max >> s) - ((uint32_t)q.u_min >> s) + 1,
             (uint32_t)q.v_max - q.v_min + 1};
  return out.x + out.width <= kVramWidth && out.y + out.height <= kVramHeight;
}

}  // namespace keyed

int keyed_texture_pack_match_parts(KeyedTexturePack *pack, const HdTextureDrawQuery *query, int semi_transparent,
                                   KeyedTextureMatch *out, size_t capacity, size_t *count) {
  if (!count) return -1;
  *count = 0;
  if (!pack || !query || (!out && capacity)) return -1;
  Rect draw;
  if (!query_rect(*query, draw)) return 0;
  const uint8_t semi = semi_transparent ? 1 : 0;
  // Misses, ambiguous and over-budget results are cached too, so a costly draw isn't worked out
  // again while its answer is kept.
  for (const MatchAnswer &a : pack->match_cache)
    if (a.semi_transparent == semi && same_query(a.query, *query)) return answer(a, out, capacity, count);
  try {
    Collect c{pack, *query, draw, 0, false, {}};
    collect_uploads(c);
    if (!c.over_budget) collect_pages(c);
    MatchAnswer a{*query, semi, 0, {}};
    if (c.over_budget) {
      a.result = -1;
      if (!pack->candidate_budget_noted) note(pack, "page candidate geometry/hash budget exceeded");
      pack->candidate_budget_noted = true;
    } else {
      for (const KeyedTextureMatch &part : c.parts) {
        // The first of several equal parts is kept unless a later one has the draw's transparency
        // and the kept one doesn't.
        const auto kept = std::find_if(a.parts.begin(), a.parts.end(), [&](const KeyedTextureMatch &k) { return same_part(k, part); });
        if (kept == a.parts.end()) a.parts.push_back(part);
        else if (part.key.semi_transparent == semi && kept->key.semi_transparent != semi) *kept = part;
      }
      bool ambiguous = false;
      for (const KeyedTextureMatch &part : a.parts) ambiguous |= pack->entries[part.entry - 1].ambiguous != 0;
      if (a.parts.size() > kMaxParts) a.result = -1;
      else if (a.parts.empty()) a.result = 0;
      else if (ambiguous) a.result = 2;
      else a.result = 1;
      // Parts are handed out only with result 1; result 2 means that some part's entry is
      // ambiguous.
      if (a.result != 1) a.parts.clear();
      std::sort(a.parts.begin(), a.parts.end(), part_before);
    }
    if (pack->match_cache.size() >= kMaxAnswers) pack->match_cache.pop_front();
    pack->match_cache.push_back(std::move(a));
    return answer(pack->match_cache.back(), out, capacity, count);
  } catch (const std::exception &) {
    return -1;
  }
}

int keyed_texture_pack_match_draw(KeyedTexturePack *pack, const HdTextureDrawQuery *query, int semi_transparent,
                                  KeyedTextureMatch *out) {
  if (!out) return -1;
  *out = KeyedTextureMatch{};
  if (!pack || !query) return -1;
  KeyedTextureMatch parts[kMaxParts];
  size_t count = 0;
  const int result = keyed_texture_pack_match_parts(pack, query, semi_transparent, parts, kMaxParts, &count);
  if (result != 1) return result;
  int found = 0;
  for (size_t i = 0; i < count; i++) {
    const KeyedTextureMatch &p = parts[i];
    // One part has to cover the whole drawn range. Two that cover it only together give 0, and two
    // that each cover it give 2 with out cleared.
    if (query->u_min >= p.cover_u && query->v_min >= p.cover_v && query->u_max < p.cover_u + p.covered_width &&
        query->v_max < p.cover_v + p.covered_height) {
      if (++found == 1) *out = p;
    }
  }
  if (found > 1) *out = KeyedTextureMatch{};
  return found == 0 ? 0 : found == 1 ? 1 : 2;
}

int keyed_texture_pack_match(KeyedTexturePack *pack, const HdTextureDrawQuery *query, KeyedTextureMatch *out) {
  return keyed_texture_pack_match_draw(pack, query, 0, out);
}
