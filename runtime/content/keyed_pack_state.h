// The record of a name-keyed texture pack, shared by its names (keyed_names.cpp), the
// pack and its scan (keyed_texture_pack.cpp), config.yaml (keyed_config.cpp), tracking
// (keyed_tracking.cpp), matching (keyed_match.cpp), the worker (keyed_decode.cpp) and
// dumping (keyed_dump.cpp). Nothing outside those files includes it.
#pragma once
#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <filesystem>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "runtime/content/keyed_texture_pack.h"
#include "runtime/content/texture_image.h"

namespace keyed {

constexpr uint64_t kVramWords = 0x80000;
constexpr uint32_t kVramWidth = 1024;
constexpr uint32_t kVramHeight = 512;
constexpr size_t kNameMax = 192;
constexpr uint64_t kMiB = 1048576;
constexpr size_t kMaxTracked = 8192;  // uploads, sources, palette records, dump history

// Texels per VRAM word and its shift, and the page width in words, by mode.
inline uint32_t tpw(uint32_t mode) { return mode == 0 ? 4 : mode == 1 ? 2 : 1; }
inline uint32_t shift(uint32_t mode) { return mode == 0 ? 2 : mode == 1 ? 1 : 0; }
inline uint32_t page_words(uint32_t mode) { return mode == 0 ? 64 : mode == 1 ? 128 : 256; }
// CLUT words a palettised mode reads at clut_x, cut at the right edge of VRAM.
inline uint32_t palette_length(uint32_t mode, uint32_t clut_x) {
  const uint32_t full = mode == 0 ? 16 : 256;
  return clut_x >= kVramWidth ? 0 : std::min(full, kVramWidth - clut_x);
}

struct Rect {
  uint32_t x, y, width, height;
  friend bool operator==(const Rect &, const Rect &) = default;
};
inline bool overlaps(const Rect &a, const Rect &b) {
  return a.x < b.x + b.width && b.x < a.x + a.width && a.y < b.y + b.height && b.y < a.y + a.height;
}

bool valid_key(const KeyedTextureKey &key);
bool image_extension(std::string_view ext);  // ".png" ... with the dot, any case
std::string stem(const KeyedTextureKey &key);
// XXH3-64 of h rows of w words, `stride` words apart, low byte first.
uint64_t hash_rows(const uint16_t *first, size_t stride, uint32_t w, uint32_t h);
// Whole-string unsigned number of `base`; false when empty, not digits or too large.
bool number(std::string_view text, int base, uint64_t max, uint64_t &out);
void error_text(const std::string &message, char *buffer, size_t size);

using Image = DecodedTextureImage;

struct Observation {
  int32_t x, y, width, height;
  uint16_t palette[256];
  uint64_t palette_hash;
  uint16_t palette_length;
  uint16_t clut_x, clut_y, page_x, page_y;
  uint8_t mode, semi_transparent;
};

struct Source {
  Rect rect;
  uint64_t hash = 0;
  std::vector<uint16_t> snapshot;
  std::vector<Observation> observations;
  const KeyedTexturePack *owner = nullptr;
  uint8_t kind = 0;  // 0 upload, 1 whole texture page
  uint8_t used = 0;
  uint8_t dirty = 0;
  uint64_t bytes() const { return (uint64_t)rect.width * rect.height * 2; }
};
using SourceRef = std::shared_ptr<Source>;

struct Upload {
  SourceRef source;
  Rect rect;
  int32_t splits;
};

struct PageSource {
  SourceRef source;
  uint8_t mode;
  uint16_t clut_x, clut_y;
};

struct CopyUpdate {
  Rect source_rect, upload_rect;
  int32_t splits;
};

struct Entry {
  KeyedTextureKey key;
  std::string path;
  uint8_t ambiguous;
};

struct PageGroup {
  uint32_t x, y, width, height;
  std::unordered_map<uint64_t, std::vector<size_t>> by_hash;
};

struct MatchAnswer {
  HdTextureDrawQuery query;
  uint8_t semi_transparent;
  int result;
  std::vector<KeyedTextureMatch> parts;
};

struct RectHash {
  int32_t x, y, width, height;
  uint64_t hash;
  const uint16_t *vram;
};

struct Dump {
  std::string path;
  std::shared_ptr<const Image> image;
};

// Names already queued for writing, shared by the packs of one root.
struct DumpHistory {
  std::unordered_set<std::string> names;
  std::deque<std::string> order;
};

struct Decode {
  int32_t state;  // 0 queued, 1 decoding, 2 ready, 3 failed
  std::string path;
  std::shared_ptr<const Image> image;
  uint64_t last_use;
};

// The pack's worker thread: one mutex guards everything here.
struct Worker {
  std::mutex mutex;
  std::condition_variable cv;
  std::unordered_map<uint64_t, Decode> cache;
  std::deque<uint64_t> decode_queue;
  std::deque<Dump> dump_queue;
  std::thread thread;
  uint64_t budget = 64 * kMiB;
  uint64_t resident = 0;
  uint64_t pending_dump_bytes = 0;
  uint64_t use_stamp = 0, decodes_completed = 0, evictions = 0;
  uint8_t stop = 0, dump_busy = 0;
  std::string error;
};

}  // namespace keyed

struct KeyedTexturePack {
  std::string root;
  std::string notes;
  std::string info_notes;
  std::filesystem::path replacements, dumps;
  std::vector<keyed::Entry> entries;
  std::unordered_map<uint64_t, std::vector<size_t>> upload_index[3];
  std::unordered_map<uint64_t, keyed::PageGroup> page_index[3];
  std::unordered_map<std::string, size_t> name_index;

  std::vector<keyed::Upload> uploads;
  std::vector<keyed::PageSource> page_sources;
  std::deque<keyed::SourceRef> queue;
  std::vector<keyed::CopyUpdate> pending_copies;
  keyed::Rect copy_destination{0, 0, 0, 0};
  bool copy_pending = false;

  std::deque<keyed::RectHash> hash_cache;
  std::deque<keyed::MatchAnswer> match_cache;
  std::shared_ptr<keyed::DumpHistory> history = std::make_shared<keyed::DumpHistory>();

  KeyedTexturePackConfig config{0, 0, 0, 16, 16, 128, 128, 0, 0, 0, 1, 0, 1, 0, 0};

  uint64_t snapshot_bytes = 0;
  uint64_t palette_records = 0;
  uint64_t dumps_queued = 0;
  uint64_t snapshot_budget = 64 * keyed::kMiB;
  uint64_t hash_cache_limit = 256;
  uint64_t revision = 1;
  uint64_t warnings = 0;
  uint64_t ambiguous_count = 0;
  bool candidate_budget_noted = false;
  uint64_t draws = 0;
  std::chrono::steady_clock::time_point next_checkpoint = std::chrono::steady_clock::now() + std::chrono::seconds(1);
  std::string error;

  keyed::Worker worker;
};

namespace keyed {

void note(KeyedTexturePack *pack, const std::string &text);
// Adds a replacement; throws on the entry limit.
void add_entry(KeyedTexturePack *pack, const KeyedTextureKey &key, const std::string &path);
void read_config(KeyedTexturePack *pack);

// Tracking (keyed_tracking.cpp) shared with dumping.
SourceRef capture_source(KeyedTexturePack *pack, const Rect &rect, const uint16_t *vram, uint8_t kind);
void mark_uploads_used(KeyedTexturePack *pack, const Rect &rect);
// Matching (keyed_match.cpp): the VRAM rectangle a draw samples; false when refused.
bool query_rect(const HdTextureDrawQuery &query, Rect &out);

// Dumping (keyed_dump.cpp): writes the source's observations; false on failure.
bool finalize_source(KeyedTexturePack *pack, const SourceRef &source, bool checkpoint);
// Writes one job's PNG (worker thread, without the worker mutex): empty or the error.
std::string write_dump(const Dump &dump);

// Worker (keyed_decode.cpp): starts the thread if it is not running; mutex held.
void worker_start(KeyedTexturePack *pack);
void worker_stop(KeyedTexturePack *pack);

}  // namespace keyed
