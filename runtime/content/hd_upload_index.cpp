// Upload tracking of a hash-named texture pack. A replacement is keyed by the CRC-32 of
// the words of one CPU-to-VRAM upload, so the pack remembers which VRAM rectangles still
// hold each upload's words (its fragments), cuts overwritten areas out of them, and turns
// a draw into a key by finding the one upload that still covers every word it samples.
// A coarse index of 32 x 32-word cells keeps invalidations and draws to the uploads
// nearby. Rectangles may wrap around the right and bottom edges of VRAM; they are split
// into up to four physical pieces. Used only by the thread that owns the session.
#include <algorithm>

#include "runtime/content/hd_texture_pack_state.h"

namespace {

// Tracking an upload hashes its words, cuts its area out of older uploads, then appends a record
// and rebuilds the index. The cells hold ids and upload_map holds raw pointers into pack->uploads,
// so the index must be rebuilt after that vector grows or loses elements. A match collects
// candidate ids from the cells under a draw, then tests pack key and exact coverage, because a
// shared cell proves only nearness. tracked_bounds shrinks only on a rebuild or reset, so it may
// exceed the area still held.
constexpr int kCellColumns = 32;
// 32 columns by 16 rows make 512 cells, the length of HdTexturePack::cells, so these constants and
// that array must change together.
constexpr int kCellRows = 16;

// In C++ the remainder of a negative value is negative or zero, hence the added size: wrap(-8,
// 1024) gives 1016, and wrap(1030, 1024) gives 6.
int wrap(int value, int size) { return ((value % size) + size) % size; }

// A rectangle split where it wraps, each piece with the position of its top-left word
// within the whole.
std::vector<HdFragment> physical_fragments(int x, int y, int w, int h) {
  std::vector<HdFragment> out;
  if (w < 1 || w > kVramWidth || h < 1 || h > kVramHeight) return out;
  const int px = wrap(x, kVramWidth), py = wrap(y, kVramHeight);
  // At x = 1000 and w = 64, w1 is 24 and the second piece holds 40 words from x = 0 with src_x =
  // 24. One split per axis is enough because w and h are limited above.
  const int w1 = std::min(w, kVramWidth - px), h1 = std::min(h, kVramHeight - py);
  out.push_back({px, py, w1, h1, 0, 0});
  if (w > w1) out.push_back({0, py, w - w1, h1, w1, 0});
  if (h > h1) out.push_back({px, 0, w1, h - h1, 0, h1});
  if (w > w1 && h > h1) out.push_back({0, 0, w - w1, h - h1, w1, h1});
  return out;
}

std::vector<HdRect> physical_rects(int x, int y, int w, int h) {
  std::vector<HdRect> out;
  for (const HdFragment &f : physical_fragments(x, y, w, h)) out.push_back({f.x, f.y, f.w, f.h});
  return out;
}

bool overlaps(const HdRect &a, int x, int y, int w, int h) {
  return a.w > 0 && a.h > 0 && w > 0 && h > 0 && a.x < x + w && x < a.x + a.w && a.y < y + h && y < a.y + a.h;
}

bool overlaps(const HdFragment &f, const HdRect &r) { return overlaps(r, f.x, f.y, f.w, f.h); }

HdRect rect_union(const HdRect &a, const HdRect &b) {
  // An empty operand is ignored rather than merged, so a {0, 0, 0, 0} start value does not stretch
  // the union to the VRAM origin.
  if (a.w <= 0 || a.h <= 0) return b;
  if (b.w <= 0 || b.h <= 0) return a;
  const int x0 = std::min(a.x, b.x), y0 = std::min(a.y, b.y);
  const int x1 = std::max(a.x + a.w, b.x + b.w), y1 = std::max(a.y + a.h, b.y + b.h);
  return {x0, y0, x1 - x0, y1 - y0};
}

// The fragment minus the rectangle: the bands above and below the overlap, then the parts
// left and right of it, each still naming the upload words it holds.
void subtract_fragment(const HdFragment &f, const HdRect &r, std::vector<HdFragment> *out) {
  if (!overlaps(f, r)) {
    out->push_back(f);
    return;
  }
  const int left = std::max(f.x, r.x), right = std::min(f.x + f.w, r.x + r.w);
  const int top = std::max(f.y, r.y), bottom = std::min(f.y + f.h, r.y + r.h);
  const auto piece = [&](int x, int y, int w, int h) {
    // The source position moves with the corner, so each piece keeps naming its own words. Cutting
    // {16, 16, 16, 16} from a 64 x 64 fragment at 0, 0 leaves bands of 64 x 16 and 64 x 32 and
    // sides of 16 x 16 and 32 x 16, none overlapping.
    if (w > 0 && h > 0) out->push_back({x, y, w, h, f.src_x + (x - f.x), f.src_y + (y - f.y)});
  };
  piece(f.x, f.y, f.w, top - f.y);
  piece(f.x, bottom, f.w, f.y + f.h - bottom);
  piece(f.x, top, left - f.x, bottom - top);
  piece(right, top, f.x + f.w - right, bottom - top);
}

int upload_index_cell(int column, int row) { return column + row * kCellColumns; }

template <typename Visit>
void for_cells(const HdRect &r, Visit visit) {
  if (r.w <= 0 || r.h <= 0) return;
  // The last covered word decides the end cell: x = 30, w = 4 gives 33 >> 5 = 1, so columns 0 and
  // 1 are visited. Only the upper end is clamped, so the origin must not be negative.
  const int c1 = std::min((r.x + r.w - 1) >> 5, kCellColumns - 1);
  const int r1 = std::min((r.y + r.h - 1) >> 5, kCellRows - 1);
  for (int row = r.y >> 5; row <= r1; row++)
    for (int column = r.x >> 5; column <= c1; column++) visit(upload_index_cell(column, row));
}

// Cells are taken from the bounds, which may include holes between fragments, so finding an id in
// a cell does not prove that the upload holds words there.
void upload_index_add(HdTexturePack *pack, HdUpload *upload) {
  if (upload->fragments.empty() || upload->bounds.w <= 0 || upload->bounds.h <= 0) return;
  pack->upload_map[upload->id] = upload;
  for_cells(upload->bounds, [&](int cell) {
    pack->cells[cell].push_back(upload->id);
    upload->cells.push_back((uint16_t)cell);
  });
}

void upload_index_remove(HdTexturePack *pack, HdUpload *upload) {
  for (uint16_t cell : upload->cells) {
    std::vector<uint64_t> &ids = pack->cells[cell];
    ids.erase(std::remove(ids.begin(), ids.end(), upload->id), ids.end());
  }
  upload->cells.clear();
  pack->upload_map.erase(upload->id);
}

void upload_index_clear(HdTexturePack *pack) {
  for (auto &cell : pack->cells) cell.clear();
  pack->upload_map.clear();
  for (HdUpload &upload : pack->uploads) upload.cells.clear();
}

// Sorted unique ids of the uploads entered in the cells the rectangles cover.
std::vector<uint64_t> upload_index_collect(const HdTexturePack *pack, const std::vector<HdRect> &rects) {
  std::vector<uint64_t> ids;
  for (const HdRect &r : rects)
    for_cells(r, [&](int cell) { ids.insert(ids.end(), pack->cells[cell].begin(), pack->cells[cell].end()); });
  std::sort(ids.begin(), ids.end());
  // An upload spanning several cells is gathered once per cell. The duplicates must go, since
  // hd_texture_pack_match would take a repeated id for a second candidate and return 2.
  ids.erase(std::unique(ids.begin(), ids.end()), ids.end());
  return ids;
}

// Whether the upload's fragments cover the whole rectangle.
bool upload_covers(const HdUpload &upload, const HdRect &rect) {
  std::vector<HdFragment> remaining{{rect.x, rect.y, rect.w, rect.h, 0, 0}}, next;
  for (const HdFragment &f : upload.fragments) {
    next.clear();
    const HdRect cut{f.x, f.y, f.w, f.h};
    for (const HdFragment &piece : remaining) subtract_fragment(piece, cut, &next);
    remaining.swap(next);
    if (remaining.empty()) return true;
  }
  return remaining.empty();
}

}  // namespace

HdRect hd_fragments_bounds(const std::vector<HdFragment> &fragments) {
  HdRect bounds{0, 0, 0, 0};
  for (const HdFragment &f : fragments) bounds = rect_union(bounds, {f.x, f.y, f.w, f.h});
  return bounds;
}

void hd_upload_index_rebuild(HdTexturePack *pack) {
  upload_index_clear(pack);
  pack->tracked_bounds = {0, 0, 0, 0};
  for (HdUpload &upload : pack->uploads) {
    upload_index_add(pack, &upload);
    pack->tracked_bounds = rect_union(pack->tracked_bounds, upload.bounds);
  }
}

int hd_texture_pack_track_upload(HdTexturePack *pack, int x, int y, int w, int h, const uint16_t *words,
                                 size_t word_count, uint32_t *crc) {
  if (crc) *crc = 0;
  if (!pack || !words || w < 1 || w > kVramWidth || h < 1 || h > kVramHeight || word_count < (size_t)w * h)
    return 0;
  const uint32_t sum = hd_texture_crc32_words_le(words, (size_t)w * h);
  // Older uploads lose this area before the new record exists; invalidating after the push and
  // rebuild would cut the new upload away as well.
  hd_texture_pack_invalidate(pack, x, y, w, h);
  HdUpload upload{pack->next_upload_id++, sum, (uint16_t)w, (uint16_t)h, {}, physical_fragments(x, y, w, h), {}};
  upload.bounds = hd_fragments_bounds(upload.fragments);
  pack->uploads.push_back(std::move(upload));
  // push_back may have moved the records, which leaves the pointers in upload_map dangling until
  // this rebuild.
  hd_upload_index_rebuild(pack);
  if (crc) *crc = sum;
  return 1;
}

void hd_texture_pack_invalidate(HdTexturePack *pack, int x, int y, int w, int h) {
  if (!pack || w <= 0 || h <= 0 || w > kVramWidth || h > kVramHeight) return;
  const HdRect &tracked = pack->tracked_bounds;
  if (tracked.w <= 0 || tracked.h <= 0) return;
  x = wrap(x, kVramWidth);
  y = wrap(y, kVramHeight);
  // The overlap test works in flat coordinates, so a rectangle that wraps cannot take this early
  // exit and goes on to be split.
  if (x + w <= kVramWidth && y + h <= kVramHeight && !overlaps(tracked, x, y, w, h)) return;

  const std::vector<HdRect> rects = physical_rects(x, y, w, h);
  std::vector<HdFragment> kept;
  for (uint64_t id : upload_index_collect(pack, rects)) {
    const auto found = pack->upload_map.find(id);
    if (found == pack->upload_map.end()) continue;
    HdUpload *upload = found->second;
    bool touched = false;
    for (const HdRect &r : rects) {
      if (!overlaps(upload->bounds, r.x, r.y, r.w, r.h)) continue;
      touched = true;
      kept.clear();
      for (const HdFragment &f : upload->fragments) subtract_fragment(f, r, &kept);
      upload->fragments.swap(kept);
    }
    if (!touched) continue;
    // Re-entering the upload drops cells it no longer reaches. One with no fragments left stays in
    // pack->uploads until the loop ends, because erasing it here would shift the records that
    // upload_map points to.
    upload_index_remove(pack, upload);
    if (!upload->fragments.empty()) {
      upload->bounds = hd_fragments_bounds(upload->fragments);
      upload_index_add(pack, upload);
    }
  }
  const auto gone = std::remove_if(pack->uploads.begin(), pack->uploads.end(),
                                   [](const HdUpload &u) { return u.fragments.empty(); });
  if (gone != pack->uploads.end()) {
    pack->uploads.erase(gone, pack->uploads.end());
    hd_upload_index_rebuild(pack);
  }
}

// next_upload_id is left alone, so ids given out before a reset are not reused by later uploads.
void hd_texture_pack_reset_tracking(HdTexturePack *pack) {
  if (!pack) return;
  pack->uploads.clear();
  upload_index_clear(pack);
  pack->tracked_bounds = {0, 0, 0, 0};
}

uint64_t hd_texture_pack_tracking_upload_count(const HdTexturePack *pack) { return pack ? pack->uploads.size() : 0; }

// Returns -1 for an unusable query, 0 for no match, 1 for a single match and 2 for an ambiguous
// one; match is filled only for 1.
int hd_texture_pack_match(const HdTexturePack *pack, const HdTextureDrawQuery *query, HdTextureMatch *match) {
  if (match) *match = HdTextureMatch{};
  if (!pack || !query || query->mode > 2 || !query->vram || query->vram_words < kVramWords) return -1;
  // Shift from texels to 16-bit words: mode 0 packs four texels in a word, mode 1 two and mode 2
  // one.
  const int s = 2 - query->mode;
  const auto ranges = [](int lo, int hi) {
    std::vector<std::pair<int, int>> out;
    // Texture coordinates wrap at 256, so u from 240 to 15 becomes 240..255 and 0..15.
    if (hi < lo) {
      out.push_back({lo, 255});
      out.push_back({0, hi});
    } else {
      out.push_back({lo, hi});
    }
    return out;
  };
  std::vector<HdRect> footprint;
  for (const auto &[ua, ub] : ranges(query->u_min, query->u_max))
    for (const auto &[va, vb] : ranges(query->v_min, query->v_max)) {
      // Both ends are inclusive and shifted separately: u 5..9 in mode 0 touches words 1 and 2, a
      // width of 2.
      const std::vector<HdRect> pieces =
          physical_rects(query->page_x + (ua >> s), query->page_y + va, (ub >> s) - (ua >> s) + 1, vb - va + 1);
      footprint.insert(footprint.end(), pieces.begin(), pieces.end());
    }
  if (footprint.empty()) return -1;
  const uint32_t palette = hd_texture_hash_clut(query->vram, query->vram_words, query->clut_x, query->clut_y, query->mode);

  const HdUpload *chosen = nullptr;
  const HdEntryRecord *chosen_entry = nullptr;
  for (uint64_t id : upload_index_collect(pack, footprint)) {
    const auto found = pack->upload_map.find(id);
    if (found == pack->upload_map.end()) continue;
    const HdUpload &upload = *found->second;
    const auto entry = pack->entries.find(hd_texture_key(upload.crc, palette));
    if (entry == pack->entries.end()) continue;
    // One upload must cover every piece alone; two that cover the footprint only between them do
    // not match.
    if (!std::all_of(footprint.begin(), footprint.end(), [&](const HdRect &r) { return upload_covers(upload, r); }))
      continue;
    if (entry->second.ambiguous || chosen) return 2;
    chosen = &upload;
    chosen_entry = &entry->second;
  }
  if (!chosen) return 0;
  if (match) {
    // The offset of the first sampled word is in words, not texels: with page_x = 320, u_min = 32
    // and mode 0, wx is 328, so in an unwrapped upload placed at x = 320 offset_x is 8.
    const int wx = wrap(query->page_x + (query->u_min >> s), kVramWidth);
    const int wy = wrap(query->page_y + query->v_min, kVramHeight);
    match->texture_crc = chosen_entry->texture_crc;
    match->palette_crc = chosen_entry->palette_crc;
    // path and label point into the pack's own entry, so they are valid only while that entry is
    // left unchanged.
    match->path = chosen_entry->path.c_str();
    match->label = chosen_entry->label.c_str();
    match->upload_id = chosen->id;
    match->upload_width = chosen->width;
    match->upload_height = chosen->height;
    for (const HdFragment &f : chosen->fragments)
      if (wx >= f.x && wx < f.x + f.w && wy >= f.y && wy < f.y + f.h) {
        match->offset_x = (uint16_t)(wx - f.x + f.src_x);
        match->offset_y = (uint16_t)(wy - f.y + f.src_y);
        break;
      }
  }
  return 1;
}

int hd_texture_pack_match_draw(const HdTexturePack *pack, uint32_t texpage, uint32_t clut_x, uint32_t clut_y,
                               uint32_t u_min, uint32_t u_max, uint32_t v_min, uint32_t v_max,
                               const uint16_t *vram, uint64_t vram_words, HdTextureMatch *match) {
  // For texpage 0x95 the mode is 1, page_x is 5 * 64 = 320 and page_y is 256.
  const uint32_t mode = (texpage >> 7) & 3;
  if (mode == 3) {
    if (match) *match = HdTextureMatch{};
    return -1;
  }
  HdTextureDrawQuery query{};
  query.page_x = (uint16_t)((texpage & 0xF) * 64);
  query.page_y = (uint16_t)((texpage & 0x10) ? 256 : 0);
  query.mode = (uint8_t)mode;
  query.u_min = (uint8_t)u_min;
  query.u_max = (uint8_t)u_max;
  query.v_min = (uint8_t)v_min;
  query.v_max = (uint8_t)v_max;
  query.clut_x = (uint16_t)clut_x;
  query.clut_y = (uint16_t)clut_y;
  query.vram = vram;
  query.vram_words = vram_words;
  return hd_texture_pack_match(pack, &query, match);
}
