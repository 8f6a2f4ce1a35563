// Which VRAM rectangles of a name-keyed pack still hold which upload. Every upload is
// captured ("source": its words and their XXH3) when the game writes it; later writes cut
// it into the pieces that survive (or drop it), copies can turn it into a new write, and
// a source nobody refers to any more is retired after the dumper had its chance to write
// what was observed of it. Snapshots are bounded by a byte budget and 8,192 entries.
#include <new>

#include "runtime/content/keyed_pack_state.h"

namespace {

using namespace keyed;


// Removes a source with everything that refers to it, and gives back its bytes and palette
// records. Callers that want its observations written must run finalize_source first. The local
// reference keeps the source alive while the lists are being erased.
void drop_source(KeyedTexturePack *pack, size_t at) {
  const SourceRef source = pack->queue[at];
  std::erase_if(pack->uploads, [&](const Upload &u) { return u.source == source; });
  std::erase_if(pack->page_sources, [&](const PageSource &p) { return p.source == source; });
  pack->snapshot_bytes -= source->bytes();
  pack->palette_records -= std::min<uint64_t>(pack->palette_records, source->observations.size());
  pack->queue.erase(pack->queue.begin() + (ptrdiff_t)at);
  pack->match_cache.clear();
}

// Drops queued sources that no upload or page source refers to. Callers run it after removing
// references, since the queue holds a reference of its own and would keep the source and its
// budget share.
void retire_unused(KeyedTexturePack *pack) {
  std::unordered_set<const Source *> referred;
  for (const Upload &u : pack->uploads) referred.insert(u.source.get());
  for (const PageSource &p : pack->page_sources) referred.insert(p.source.get());
  for (size_t i = 0; i < pack->queue.size();) {
    if (referred.count(pack->queue[i].get())) {
      i++;
      continue;
    }
    // A source that could not be written stays in the queue, and the pass ends there, so its
    // observations are not lost. An earlier error text is kept.
    if (!finalize_source(pack, pack->queue[i], false)) {
      if (pack->error.empty()) pack->error = "texture dump could not be finalized";
      return;
    }
    // The next source slides into position i, so i must not advance.
    drop_source(pack, i);
  }
}

bool vram_ok(const uint16_t *vram, uint64_t words) { return vram && words >= kVramWords; }

// The band above, the band below and, within the piece's rows, the parts left and right.
void keep_outside(std::vector<Upload> &out, const Upload &u, const Rect &p) {
  // Expects u and p to overlap; otherwise bottom - top would wrap. For an upload at 0,0 of 64x256
  // and a write at 16,64 of 32x32, top is 64 and bottom 96. The pieces are 64x64 above, 64x160
  // below, and 16x32 at x = 0 and x = 48.
  const Rect &r = u.rect;
  const uint32_t top = std::max(r.y, p.y), bottom = std::min(r.y + r.height, p.y + p.height);
  const Rect parts[4] = {
      {r.x, r.y, r.width, top - r.y},
      {r.x, bottom, r.width, r.y + r.height - bottom},
      {r.x, top, p.x > r.x ? p.x - r.x : 0, bottom - top},
      {std::max(r.x, p.x + p.width), top, r.x + r.width > p.x + p.width ? r.x + r.width - (p.x + p.width) : 0,
       bottom - top},
  };
  for (const Rect &part : parts)
    if (part.width && part.height) out.push_back(Upload{u.source, part, u.splits + 1});
}

bool clut_touches(uint32_t mode, uint32_t clut_x, uint32_t clut_y, uint32_t length, const Rect &p) {
  return mode < 2 && length && overlaps(Rect{clut_x, clut_y, length, 1}, p);
}

// Applies one write that does not cross the edge of VRAM: uploads are cut or dropped, then page
// sources and both caches lose what the write touched. Sources left without a reference remain
// queued until the caller runs retire_unused.
void invalidate_piece(KeyedTexturePack *pack, const Rect &p) {
  std::vector<Upload> kept;
  kept.reserve(pack->uploads.size());
  for (const Upload &u : pack->uploads) {
    if (!overlaps(u.rect, p)) {
      if (kept.size() <= kMaxTracked - 1) kept.push_back(u);
      continue;
    }
    const bool inside = u.rect.x >= p.x && u.rect.y >= p.y && u.rect.x + u.rect.width <= p.x + p.width &&
                        u.rect.y + u.rect.height <= p.y + p.height;
    // Pieces carry one split more than the upload they came from. With the configured maximum at
    // 0, a partial overwrite drops the whole upload. The size test leaves room for the four pieces
    // a cut can yield.
    if (u.splits < pack->config.max_vram_write_splits && !inside && kept.size() <= kMaxTracked - 4)
      keep_outside(kept, u, p);
  }
  pack->uploads.swap(kept);
  // A page source also goes when the write hits a palette it was observed with, even if the page's
  // own words are unchanged.
  std::erase_if(pack->page_sources, [&](const PageSource &ps) {
    if (overlaps(ps.source->rect, p)) return true;
    for (const Observation &o : ps.source->observations)
      if (clut_touches(o.mode, o.clut_x, o.clut_y, o.palette_length, p)) return true;
    return false;
  });
  std::erase_if(pack->hash_cache, [&](const RectHash &h) {
    return overlaps(Rect{(uint32_t)h.x, (uint32_t)h.y, (uint32_t)h.width, (uint32_t)h.height}, p);
  });
  // An answer depends on the page and on the palette row the draw read, so a write to either makes
  // it stale. The page is taken at its full 256 rows, whatever part the draw used.
  std::erase_if(pack->match_cache, [&](const MatchAnswer &a) {
    const HdTextureDrawQuery &q = a.query;
    if (overlaps(Rect{q.page_x, q.page_y, page_words(q.mode), 256}, p)) return true;
    return clut_touches(q.mode, q.clut_x, q.clut_y, palette_length(q.mode, q.clut_x), p);
  });
}

}  // namespace

namespace keyed {

// Copies the rectangle out of VRAM and queues it as a new source. The caller checks that vram is
// large enough and the rectangle inside it, and adds the upload that refers to the source. Null
// means that it did not fit or that an older source could not be finalized.
SourceRef capture_source(KeyedTexturePack *pack, const Rect &rect, const uint16_t *vram, uint8_t kind) {
  const uint64_t size = (uint64_t)rect.width * rect.height * 2;
  if (size > pack->snapshot_budget) {
    pack->error = "upload snapshot exceeds bounded authoring budget";
    return nullptr;
  }
  // Makes room by retiring the oldest sources, even ones still in use, because drop_source removes
  // their uploads too. With a 64 MiB budget, a full 1024x512 capture takes 1 MiB, so 64 of those
  // fit before the first is evicted.
  while (pack->snapshot_bytes + size > pack->snapshot_budget || pack->uploads.size() >= kMaxTracked ||
         pack->queue.size() >= kMaxTracked) {
    if (pack->queue.empty() || !finalize_source(pack, pack->queue.front(), false)) return nullptr;
    drop_source(pack, 0);
  }
  auto source = std::make_shared<Source>();
  source->rect = rect;
  source->snapshot.resize((size_t)rect.width * rect.height);
  for (uint32_t row = 0; row < rect.height; row++)
    std::copy_n(vram + (size_t)(rect.y + row) * kVramWidth + rect.x, rect.width,
                source->snapshot.begin() + (ptrdiff_t)row * rect.width);
  source->hash = keyed_texture_hash_words_le(source->snapshot.data(), source->snapshot.size());
  source->kind = kind;
  source->owner = pack;
  pack->snapshot_bytes += size;
  pack->queue.push_back(source);
  return source;
}

void mark_uploads_used(KeyedTexturePack *pack, const Rect &rect) {
  for (const Upload &u : pack->uploads)
    if (overlaps(u.rect, rect)) u.source->used = 1;
}

}  // namespace keyed

// Entry point for each VRAM write. It wraps the rectangle, cuts the tracked state and bumps the
// revision. A rectangle larger than VRAM resets tracking as a whole.
void keyed_texture_pack_invalidate(KeyedTexturePack *pack, uint32_t x, uint32_t y, uint32_t width, uint32_t height) {
  if (!pack || !width || !height) return;
  if (width > kVramWidth || height > kVramHeight) {
    keyed_texture_pack_reset_tracking(pack);
    return;
  }
  x %= kVramWidth, y %= kVramHeight;
  // Splits a wrapping write into up to four pieces. With x = 1000 and width = 48, w0 is 24 and the
  // other 24 words start at x = 0. Pieces without area are skipped below.
  const uint32_t w0 = std::min(width, kVramWidth - x), h0 = std::min(height, kVramHeight - y);
  const Rect pieces[4] = {{x, y, w0, h0}, {0, y, width - w0, h0}, {x, 0, w0, height - h0}, {0, 0, width - w0, height - h0}};
  pack->revision++;
  try {
    for (const Rect &p : pieces)
      if (p.width && p.height) invalidate_piece(pack, p);
    retire_unused(pack);
  } catch (const std::exception &) {
    // After a failure part-way the lists may still name overwritten data, so they are emptied:
    // losing matches is preferred to wrong ones.
    pack->uploads.clear();
    pack->page_sources.clear();
    pack->hash_cache.clear();
    pack->match_cache.clear();
  }
}

// Must be called once the words are in VRAM, because the snapshot is read from there. Returns 1
// when the upload is tracked. A rectangle crossing an edge still invalidates but is not tracked.
int keyed_texture_pack_track_upload(KeyedTexturePack *pack, uint32_t x, uint32_t y, uint32_t width, uint32_t height,
                                    const uint16_t *vram, uint64_t vram_words) {
  if (!pack) return 0;
  // Comes before the checks so that old uploads are cut even when the new one is refused.
  keyed_texture_pack_invalidate(pack, x, y, width, height);
  if (!vram_ok(vram, vram_words) || !width || !height || x + (uint64_t)width > kVramWidth ||
      y + (uint64_t)height > kVramHeight)
    return 0;
  try {
    Rect rect{x, y, width, height};
    if (!pack->uploads.empty()) {
      const Upload &last = pack->uploads.back();
      const Rect p = last.source->rect;
      // Only the latest upload can grow, and only while it is whole and no draw has used it, as a
      // used source may already have been matched or observed under its own hash.
      const bool open = last.splits == 0 && !last.source->used;
      // The new strip must touch the bottom or the right edge exactly. After 64x16 at 320,0, a
      // 64x16 upload at 320,16 gives one 64x32 upload if the height limit is at least 16. A limit
      // of 0 turns that direction off.
      const bool vertical = x == p.x && width == p.width && y == p.y + p.height &&
                            height <= pack->config.max_vram_write_coalesce_height;
      const bool horizontal = y == p.y && height == p.height && x == p.x + p.width &&
                              width <= pack->config.max_vram_write_coalesce_width;
      if (open && (vertical || horizontal)) {
        // The smaller upload is retired before the joined rectangle is captured afresh, which
        // rereads both parts and gives a hash of the whole. Retiring first frees its share of the
        // budget.
        pack->uploads.pop_back();
        retire_unused(pack);
        rect = Rect{p.x, p.y, vertical ? p.width : p.width + width, vertical ? p.height + height : p.height};
      }
    }
    const SourceRef source = capture_source(pack, rect, vram, 0);
    pack->match_cache.clear();
    if (!source) return 0;
    pack->uploads.push_back(Upload{source, rect, 0});
    return 1;
  } catch (const std::exception &) {
    return 0;
  }
}

int keyed_texture_pack_begin_copy(KeyedTexturePack *pack, uint32_t src_x, uint32_t src_y, uint32_t dst_x,
                                  uint32_t dst_y, uint32_t width, uint32_t height, const uint16_t *vram,
                                  uint64_t vram_words) {
  if (!pack || !vram_ok(vram, vram_words)) return 0;
  pack->pending_copies.clear();
  pack->copy_pending = false;
  if (!width || !height || src_x + (uint64_t)width > kVramWidth || dst_x + (uint64_t)width > kVramWidth ||
      src_y + (uint64_t)height > kVramHeight || dst_y + (uint64_t)height > kVramHeight) {
    keyed_texture_pack_invalidate(pack, dst_x, dst_y, width, height);
    return 0;
  }
  const Rect dst{dst_x, dst_y, width, height};
  try {
    // Uploads under the destination are finalized while their old content is still the current
    // one. Those that contain the whole destination are then moved to pending_copies, which keeps
    // the invalidation below from cutting them.
    if (pack->config.convert_copies_to_writes) {
      for (const Upload &u : pack->uploads)
        if (overlaps(u.rect, dst) && !finalize_source(pack, u.source, false)) return 0;
      std::erase_if(pack->uploads, [&](const Upload &u) {
        const bool contains = u.rect.x <= dst.x && u.rect.y <= dst.y && u.rect.x + u.rect.width >= dst.x + dst.width &&
                              u.rect.y + u.rect.height >= dst.y + dst.height;
        // Remembers the full captured rectangle and the surviving piece separately, so end_copy
        // can hash the former and track the latter.
        if (contains) pack->pending_copies.push_back(CopyUpdate{u.source->rect, u.rect, u.splits});
        return contains;
      });
    }
    keyed_texture_pack_invalidate(pack, dst_x, dst_y, width, height);
    pack->copy_destination = dst;
    pack->copy_pending = true;
    return 1;
  } catch (const std::exception &) {
    pack->pending_copies.clear();
    return 0;
  }
}

// Runs after the copy, when VRAM holds the new words: each remembered rectangle is captured again,
// so its hash includes the copied part, while its split count carries on. Without a begin_copy
// that returned 1 it does nothing.
int keyed_texture_pack_end_copy(KeyedTexturePack *pack, const uint16_t *vram, uint64_t vram_words) {
  if (!pack || !vram_ok(vram, vram_words) || !pack->copy_pending) return 0;
  pack->copy_pending = false;
  try {
    for (const CopyUpdate &update : pack->pending_copies) {
      const SourceRef source = capture_source(pack, update.source_rect, vram, 0);
      if (!source) {
        pack->pending_copies.clear();
        return 0;
      }
      pack->uploads.push_back(Upload{source, update.upload_rect, update.splits});
    }
  } catch (const std::exception &) {
    pack->pending_copies.clear();
    return 0;
  }
  pack->pending_copies.clear();
  pack->match_cache.clear();
  // The copy changed what a draw would match, so the revision moves again after the recaptures.
  pack->revision++;
  return 1;
}

void keyed_texture_pack_reset_tracking(KeyedTexturePack *pack) {
  if (!pack) return;
  const bool flushed = keyed_texture_pack_flush_dumps(pack, nullptr, 0) == 1;
  pack->uploads.clear();
  pack->page_sources.clear();
  pack->pending_copies.clear();
  pack->copy_pending = false;
  // If the flush failed, the queue keeps its unwritten observations, and the byte and record
  // counts stay because they describe that queue.
  if (flushed) {
    pack->queue.clear();
    pack->snapshot_bytes = 0;
    pack->palette_records = 0;
  }
  pack->hash_cache.clear();
  pack->match_cache.clear();
  pack->revision++;
}

// Builds clones in local lists and swaps them in at the end, so a refusal leaves dst's tracking
// lists as the flush left them. src keeps its own tracking. Only sources that an upload or page
// refers to are carried over.
int keyed_texture_pack_copy_tracking(KeyedTexturePack *dst, KeyedTexturePack *src) {
  if (!dst || !src) return 0;
  if (dst == src) return 1;
  try {
    const bool same_root = dst->root == src->root;
    std::vector<Upload> uploads = src->uploads;
    std::vector<PageSource> pages = src->page_sources;
    std::unordered_map<const Source *, SourceRef> clones;
    std::deque<SourceRef> queue;
    uint64_t bytes = 0, records = 0;
    // Several pieces can share one source. The map gives them one clone, so that sharing survives
    // and the bytes are counted once.
    auto clone = [&](SourceRef &ref) {
      auto found = clones.find(ref.get());
      if (found == clones.end()) {
        auto copy = std::make_shared<Source>(*ref);
        copy->owner = dst;
        // A different root has its own dumps folder, so what was already observed is marked for
        // writing again there.
        if (!same_root && !copy->observations.empty()) copy->dirty = 1;
        bytes += copy->bytes();
        records += copy->observations.size();
        queue.push_back(copy);
        found = clones.emplace(ref.get(), copy).first;
      }
      ref = found->second;
    };
    for (Upload &u : uploads) clone(u.source);
    for (PageSource &p : pages) clone(p.source);
    // dst's own pending dumps must be written before its queue is replaced.
    if (bytes > dst->snapshot_budget || keyed_texture_pack_flush_dumps(dst, nullptr, 0) != 1) return 0;
    dst->uploads.swap(uploads);
    dst->page_sources.swap(pages);
    dst->queue.swap(queue);
    dst->snapshot_bytes = bytes;
    dst->palette_records = records;
    // Packs of one root share the history, so names queued through one are known to the other.
    if (same_root) dst->history = src->history;
    dst->pending_copies.clear();
    dst->copy_pending = false;
    dst->hash_cache.clear();
    dst->match_cache.clear();
    dst->revision++;
    return 1;
  } catch (const std::exception &) {
    return 0;
  }
}
