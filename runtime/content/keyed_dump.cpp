// Dumping the textures a game draws into a name-keyed pack's "dumps" folder, named as a
// replacement for them would be named. Draws are recorded on the emulation thread as
// observations of tracked sources (which rectangle, which palette); observations are
// turned into RGBA images and queued for the pack's worker thread, which writes each as a
// PNG under a temporary name and publishes it without replacing an existing file (what a
// killed dump left under a temporary name goes before the first dump into the folder).
// Names already queued are remembered, so each texture is written once.
#include <mutex>
#include <set>
#include <string>

#include "runtime/content/keyed_pack_state.h"
#include "runtime/platform/plat_files.h"
#include "runtime/support/png.h"

namespace {

using namespace keyed;

constexpr size_t kMaxQueuedDumps = 8;
constexpr uint64_t kMaxPendingDumpBytes = 32 * kMiB;
constexpr uint64_t kCheckpointEvery = 256;

// Every PNG write of the process goes through here, one at a time; the dump folders
// already swept of killed dumps' temporary files (under the same lock).
std::mutex png_writer_mutex;
std::set<std::string> swept_folders;

Rect relative(const Rect &r, const Rect &to) { return Rect{r.x - to.x, r.y - to.y, r.width, r.height}; }

// Disjoint rectangles give a zero width or height instead of a wrapped difference: spans 0 to 64
// and 100 to 120 give x 100, r 64, width 0.
Rect intersect(const Rect &a, const Rect &b) {
  const uint32_t x = std::max(a.x, b.x), y = std::max(a.y, b.y);
  const uint32_t r = std::min(a.x + a.width, b.x + b.width), bottom = std::min(a.y + a.height, b.y + b.height);
  return Rect{x, y, r > x ? r - x : 0, bottom > y ? bottom - y : 0};
}

// Grows o to the bounding box of both, so x 0 width 16 joined with x 32 width 16 becomes x 0 width
// 48, gap included. Returns 1 and marks the source dirty only when the box or the semi-transparent
// flag changed; otherwise a new dump would repeat the last one.
int absorb(Observation &o, const Observation &n, const SourceRef &source) {
  int grew = 0;
  if (o.width > 0 && o.height > 0) {
    const int32_t x0 = std::min(o.x, n.x), y0 = std::min(o.y, n.y);
    const int32_t x1 = std::max(o.x + o.width, n.x + n.width), y1 = std::max(o.y + o.height, n.y + n.height);
    grew = x0 != o.x || y0 != o.y || x1 != o.x + o.width || y1 != o.y + o.height;
    o.x = x0, o.y = y0, o.width = x1 - x0, o.height = y1 - y0;
  } else {
    grew = n.width != o.width || n.height != o.height || n.x != o.x || n.y != o.y;
    o.x = n.x, o.y = n.y, o.width = n.width, o.height = n.height;
  }
  const int newly_semi = n.semi_transparent && !o.semi_transparent;
  o.semi_transparent |= n.semi_transparent;
  const int result = grew || newly_semi ? 1 : 0;
  if (result) source->dirty = 1;
  return result;
}

// Returns 1 when the draw told something new and 0 otherwise, including for a palette position
// that can't be used. A real failure is reported through pack->error, which the caller checks.
int record_usage(KeyedTexturePack *pack, const SourceRef &source, const Rect &rect, const HdTextureDrawQuery &q,
                 int semi) {
  source->used = 1;
  Observation n{};
  const Rect r = relative(rect, source->rect);
  n.x = (int32_t)r.x, n.y = (int32_t)r.y, n.width = (int32_t)r.width, n.height = (int32_t)r.height;
  n.clut_x = q.clut_x, n.clut_y = q.clut_y, n.page_x = q.page_x, n.page_y = q.page_y;
  n.mode = q.mode;
  n.semi_transparent = semi ? 1 : 0;
  if (q.mode < 2) {
    if (q.clut_x % 16 || q.clut_x >= kVramWidth || q.clut_y > 511) return 0;
    n.palette_length = (uint16_t)palette_length(q.mode, q.clut_x);
    // The palette is copied now because the game may overwrite it before the image is made. n{}
    // left the tail zero, so the comparison below can run over all 256 entries.
    std::copy_n(q.vram + (size_t)q.clut_y * kVramWidth + q.clut_x, n.palette_length, n.palette);
    n.palette_hash = keyed_texture_hash_words_le(n.palette, n.palette_length);
  }
  for (Observation &o : source->observations) {
    if (o.mode != n.mode) continue;
    // A direct-colour source keeps one observation. Palette modes need one per palette, compared
    // by contents as well as hash and position, because each may give a differently coloured
    // image.
    if (q.mode == 2 || (o.palette_hash == n.palette_hash && o.clut_x == n.clut_x && o.clut_y == n.clut_y &&
                        std::equal(o.palette, o.palette + 256, n.palette)))
      return absorb(o, n, source);
  }
  // At the limit, the earliest queued source of this pack that has observations is finalized
  // early, which empties its list and gives its records back. If that fails or none is left, the
  // error set here makes dump draws report failure until a reset.
  while (pack->palette_records >= kMaxTracked) {
    bool freed = false;
    for (const SourceRef &s : pack->queue) {
      if (s->observations.empty() || s->owner != pack) continue;
      if (!finalize_source(pack, s, false)) break;
      freed = true;
      break;
    }
    if (!freed) {
      pack->error = "palette record budget exhausted";
      return 0;
    }
  }
  source->observations.push_back(n);
  pack->palette_records++;
  source->dirty = 1;
  return 1;
}

// Texels are packed from the low bits up: word 0x4321 holds 1, 2, 3, 4 in mode 0 and 0x21, 0x43 in
// mode 1. In mode 2 the word is itself the colour.
uint32_t texel(uint16_t word, uint32_t mode, uint32_t i) {
  return mode == 0 ? (word >> (i * 4)) & 15 : mode == 1 ? (word >> (i * 8)) & 255 : word;
}

// Rounds to nearest over the full byte range: 0 gives 0, 16 gives 132 and 31 gives 255.
uint8_t expand5(uint32_t c) { return (uint8_t)((c * 255 + 15) / 31); }

// Queues one observation's image; false when the worker reported an error.
bool finalize_observation(KeyedTexturePack *pack, const Source &source, const Observation &o) {
  const KeyedTexturePackConfig &cfg = pack->config;
  // Regions are in 16-bit VRAM words and t turns them into texels, so 64 words in mode 0 are 256
  // texels across.
  const uint32_t t = tpw(o.mode);
  const bool whole_page = source.kind == 1 && cfg.dump_full_texture_pages;
  const Rect region = whole_page ? Rect{0, 0, source.rect.width, source.rect.height}
                                 : Rect{(uint32_t)o.x, (uint32_t)o.y, (uint32_t)o.width, (uint32_t)o.height};
  if (o.mode == 2 && !cfg.dump_c16_textures) return true;
  if (region.width * t < cfg.dump_texture_width_threshold || region.height < cfg.dump_texture_height_threshold)
    return true;
  // Pixels come from the source's snapshot and not from VRAM, which may have changed since the
  // draw.
  const uint16_t *first = source.snapshot.data() + (size_t)region.y * source.rect.width + region.x;
  KeyedTextureKey key{};
  key.is_page = source.kind;
  key.mode = o.mode;
  // With alpha forced, both kinds of draw give the same image, so they share one name.
  key.semi_transparent = cfg.dump_texture_force_alpha_channel ? 0 : o.semi_transparent;
  key.source_width = (uint16_t)source.rect.width;
  key.source_height = (uint16_t)source.rect.height;
  key.x = (uint16_t)(region.x * t), key.y = (uint16_t)region.y;
  key.width = (uint16_t)(region.width * t), key.height = (uint16_t)region.height;
  // An upload is named by the hash of the whole upload, a page part by the hash of just its own
  // rows. collect_uploads and collect_pages look names up in the same two ways.
  key.hash = source.kind == 0 ? source.hash : hash_rows(first, source.rect.width, region.width, region.height);
  if (o.mode < 2) {
    key.palette_max = o.mode == 0 ? 15 : 255;
    key.palette_hash = o.palette_hash;
    // Narrows the name to the indices really used. Indices 3 to 9 give min 3, max 9 and count 7;
    // the hash then covers the first 7 palette words, counted from entry 0 and not from min.
    // palette_matches does the same, so the two have to change together.
    if (cfg.reduce_palette_range) {
      uint32_t lo = 255, hi = 0;
      for (uint32_t row = 0; row < region.height; row++)
        for (uint32_t col = 0; col < region.width; col++)
          for (uint32_t i = 0; i < t; i++) {
            const uint32_t index = texel(first[(size_t)row * source.rect.width + col], o.mode, i);
            lo = std::min(lo, index), hi = std::max(hi, index);
          }
      const uint32_t top = o.palette_length ? o.palette_length - 1u : 0u;
      key.palette_min = (uint8_t)std::min(lo, top);
      key.palette_max = (uint8_t)std::min(hi, top);
      const uint32_t count = (uint32_t)key.palette_max - key.palette_min + 1;
      key.palette_hash = keyed_texture_hash_words_le(o.palette, count);
    }
  }
  const std::string name = stem(key);
  if (name.empty() || pack->history->names.count(name)) return true;
  auto image = std::make_shared<Image>();
  image->width = key.width;
  image->height = key.height;
  image->pixels.resize((size_t)key.width * key.height * 4);
  uint8_t *px = image->pixels.data();
  for (uint32_t row = 0; row < region.height; row++)
    for (uint32_t col = 0; col < region.width; col++)
      for (uint32_t i = 0; i < t; i++) {
        const uint16_t word = first[(size_t)row * source.rect.width + col];
        const uint16_t c = o.mode == 2 ? word : o.palette[texel(word, o.mode, i)];
        px[0] = expand5(c & 31), px[1] = expand5(c >> 5 & 31), px[2] = expand5(c >> 10 & 31);
        // Colour 0 is fully transparent. Bit 15 gives 0x8F only for semi-transparent draws, so
        // 0x8000 is see-through black there and opaque black otherwise.
        px[3] = cfg.dump_texture_force_alpha_channel ? 255
                : c == 0                             ? 0
                : (c & 0x8000) && key.semi_transparent ? 0x8F
                                                     : 255;
        px += 4;
      }
  const uint64_t bytes = image->pixels.size();
  Worker &w = pack->worker;
  std::unique_lock<std::mutex> lock(w.mutex);
  worker_start(pack);
  // The last clause admits an image above the byte limit on its own once the worker is idle;
  // without it that wait would never end. A worker error also ends the wait.
  w.cv.wait(lock, [&] {
    return !w.error.empty() ||
           (w.dump_queue.size() < kMaxQueuedDumps && w.pending_dump_bytes + bytes <= kMaxPendingDumpBytes) ||
           (w.dump_queue.empty() && !w.dump_busy);
  });
  if (!w.error.empty()) {
    pack->error = w.error;
    return false;
  }
  DumpHistory &history = *pack->history;
  // The oldest name is forgotten first. If that texture comes up again it is queued once more, and
  // write_dump finds its file already there.
  if (history.order.size() >= kMaxTracked) {
    history.names.erase(history.order.front());
    history.order.pop_front();
  }
  history.names.insert(name);
  history.order.push_back(name);
  w.pending_dump_bytes += bytes;
  w.dump_queue.push_back(Dump{(pack->dumps / (name + ".png")).string(), std::move(image)});
  pack->dumps_queued++;
  w.cv.notify_one();
  return true;
}

}  // namespace

namespace keyed {

// A checkpoint keeps the observations so their rectangles can go on growing; otherwise they are
// dropped and their records returned. On failure the observations and the dirty flag stay for
// another try. The &= has each observation attempted even after one fails.
bool finalize_source(KeyedTexturePack *pack, const SourceRef &source, bool checkpoint) {
  if (source->owner != pack) return true;
  bool ok = true;
  for (const Observation &o : source->observations) ok &= finalize_observation(pack, *source, o);
  if (!ok) return false;
  source->dirty = 0;
  if (!checkpoint) {
    pack->palette_records -= std::min<uint64_t>(pack->palette_records, source->observations.size());
    source->observations.clear();
  }
  return true;
}

// Returns an empty string on success, which includes a file that is already there.
std::string write_dump(const Dump &dump) {
  namespace fs = std::filesystem;
  const fs::path path(dump.path);
  std::error_code ec;
  fs::create_directories(path.parent_path(), ec);
  if (ec) return "cannot create texture dump directory: " + ec.message();
  if (fs::exists(path, ec)) return {};
  std::vector<uint8_t> png;
  std::string err;
  // Held through sweep, encoding and writing, so a sweep can't delete the temporary file another
  // pack's worker is still writing.
  std::lock_guard<std::mutex> lock(png_writer_mutex);
  // What dumps killed part-way left in the folder goes before the first dump into it.
  if (swept_folders.insert(path.parent_path().string()).second)
    plat_remove_stale_temps_in(path.parent_path().string(), ".png");
  if (!png_write_channels(dump.image->pixels.data(), dump.image->width, dump.image->height, 4, &png))
    return "cannot write texture dump PNG";
  if (plat_write_file_new(path.parent_path().string(), path.filename().string(), png.data(), png.size(), &err))
    return {};
  // Another writer publishing the same name first is success: the file is the same texture.
  if (err.rfind("already exists", 0) == 0) return {};
  // Failures are told apart by how the platform's message begins, so these prefixes must follow
  // its wording.
  if (err.rfind("cannot create temporary", 0) == 0) return "cannot create temporary texture dump PNG";
  if (err.rfind("cannot write", 0) == 0) return "cannot write texture dump PNG";
  return "cannot publish texture dump PNG";
}

}  // namespace keyed

int keyed_texture_pack_dump_draw(KeyedTexturePack *pack, const HdTextureDrawQuery *query, int semi_transparent,
                                 char *err, size_t err_size) {
  if (!pack || !query) return -1;
  try {
    Rect draw;
    if (!query_rect(*query, draw)) return 0;
    {
      // Write errors arise on the worker, so they surface on a later draw. The lock ends with this
      // block because recording may take the same mutex while queueing an image.
      std::lock_guard<std::mutex> lock(pack->worker.mutex);
      if (!pack->worker.error.empty()) {
        error_text(pack->worker.error, err, err_size);
        return -1;
      }
    }
    mark_uploads_used(pack, draw);
    const HdTextureDrawQuery &q = *query;
    if (q.mode == 2 && !pack->config.dump_c16_textures) return 0;
    int result = 0;
    if (pack->config.dump_texture_pages) {
      SourceRef source;
      for (const PageSource &p : pack->page_sources)
        if (p.mode == q.mode && p.source->rect.x == q.page_x && p.source->rect.y == q.page_y &&
            (q.mode == 2 || (p.clut_x == q.clut_x && p.clut_y == q.clut_y)))
          source = p.source;
      if (!source) {
        source = capture_source(pack, Rect{q.page_x, q.page_y, page_words(q.mode), 256}, q.vram, 1);
        if (source) pack->page_sources.push_back(PageSource{source, q.mode, q.clut_x, q.clut_y});
      }
      if (source) result = record_usage(pack, source, draw, q, semi_transparent);
    } else {
      const std::vector<Upload> uploads = pack->uploads;
      for (const Upload &u : uploads) {
        const Rect part = intersect(u.rect, draw);
        if (part.width && part.height && record_usage(pack, u.source, part, q, semi_transparent)) result = 1;
      }
    }
    if (!pack->error.empty()) {
      error_text(pack->error, err, err_size);
      return -1;
    }
    const auto now = std::chrono::steady_clock::now();
    // Both tests must pass: if draw 256 comes too soon, the next chance is draw 512. The time
    // moves on only after a checkpoint succeeds.
    if (++pack->draws % kCheckpointEvery == 0 && now >= pack->next_checkpoint) {
      if (keyed_texture_pack_checkpoint_dumps(pack, err, err_size) != 1) return -1;
      pack->next_checkpoint = now + std::chrono::seconds(1);
    }
    return result;
  } catch (const std::exception &e) {
    error_text(e.what(), err, err_size);
  } catch (...) {
    error_text("texture dump allocation failed", err, err_size);
  }
  return -1;
}

int keyed_texture_pack_checkpoint_dumps(KeyedTexturePack *pack, char *err, size_t err_size) {
  if (!pack) {
    error_text("texture pack is unset", err, err_size);
    return -1;
  }
  try {
    const std::deque<SourceRef> queue = pack->queue;
    // The first failure ends the pass; sources not reached stay dirty for the next checkpoint.
    for (const SourceRef &s : queue)
      if (s->dirty && !finalize_source(pack, s, true)) {
        error_text(pack->error, err, err_size);
        return -1;
      }
    return 1;
  } catch (const std::exception &e) {
    error_text(e.what(), err, err_size);
  } catch (...) {
    error_text("texture dump checkpoint allocation failed", err, err_size);
  }
  return -1;
}

int keyed_texture_pack_flush_dumps(KeyedTexturePack *pack, char *err, size_t err_size) {
  if (!pack) {
    error_text("texture pack is unset", err, err_size);
    return -1;
  }
  try {
    bool failed = false;
    const std::deque<SourceRef> queue = pack->queue;
    for (const SourceRef &s : queue) failed |= !finalize_source(pack, s, false);
    Worker &w = pack->worker;
    std::unique_lock<std::mutex> lock(w.mutex);
    // Without a running worker nothing would signal, so that case ends the wait too.
    w.cv.wait(lock, [&] { return (w.dump_queue.empty() && !w.dump_busy) || !w.thread.joinable(); });
    if (!w.error.empty()) {
      error_text(w.error, err, err_size);
      return -1;
    }
    if (failed) {
      error_text(pack->error, err, err_size);
      return -1;
    }
    return 1;
  } catch (const std::exception &e) {
    error_text(e.what(), err, err_size);
  } catch (...) {
    error_text("texture dump finalization allocation failed", err, err_size);
  }
  return -1;
}

// Flushes first, ignoring the result, then forgets names and errors so dumping can resume.
// Textures seen again are queued again, and existing files are kept.
void keyed_texture_pack_reset_dump(KeyedTexturePack *pack) {
  if (!pack) return;
  keyed_texture_pack_flush_dumps(pack, nullptr, 0);
  pack->history = std::make_shared<DumpHistory>();
  pack->error.clear();
  std::lock_guard<std::mutex> lock(pack->worker.mutex);
  pack->worker.error.clear();
}
