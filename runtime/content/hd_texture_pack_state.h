// The record of a hash-named texture pack, shared by its index (hd_texture_pack.cpp),
// upload tracking (hd_upload_index.cpp), tracking state (hd_tracking_state.cpp) and
// decode cache (hd_decode_cache.cpp). Nothing outside those files includes it.
#pragma once
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "runtime/content/hd_texture_pack.h"
#include "runtime/content/texture_image.h"

constexpr int kVramWidth = 1024;
constexpr int kVramHeight = 512;
constexpr uint64_t kVramWords = 0x80000;

struct HdRect {
  int32_t x, y, w, h;
};

// A VRAM rectangle that still holds an upload's words, and where its top-left word lies
// within the upload.
struct HdFragment {
  int32_t x, y, w, h;
  int32_t src_x, src_y;
};

struct HdUpload {
  uint64_t id;
  uint32_t crc;
  uint16_t width, height;
  HdRect bounds;  // union of the fragments
  std::vector<HdFragment> fragments;
  std::vector<uint16_t> cells;  // index cells it is entered in
};

struct HdEntryRecord {
  uint32_t texture_crc;
  uint32_t palette_crc;
  std::string path;
  std::string label;
  uint8_t ambiguous;
};

enum HdDecodeState : uint8_t { HD_DECODE_QUEUED, HD_DECODE_DECODING, HD_DECODE_READY, HD_DECODE_FAILED };

struct HdDecodeItem {
  HdDecodeState state;
  std::string path;
  std::shared_ptr<const DecodedTextureImage> image;  // set only when ready
  uint64_t size;
  uint64_t last_use;
};

// Images decoded on demand by one worker thread; the mutex guards everything here.
struct HdDecodeCache {
  std::mutex mutex;
  std::condition_variable wake;
  std::unordered_map<uint64_t, HdDecodeItem> items;
  std::deque<uint64_t> queue;
  std::thread worker;
  uint64_t budget = 0x4000000;
  uint64_t used = 0;
  uint64_t use_clock = 0;
  bool started = false;
  bool stop = false;
};

struct HdTexturePack {
  std::string root;
  std::string replacement_dir;
  std::unordered_map<uint64_t, HdEntryRecord> entries;
  std::unordered_set<uint32_t> texture_keys;
  uint32_t identity = 0;
  uint64_t file_count = 0;
  uint64_t ambiguous_count = 0;
  uint64_t label_count = 0;

  uint64_t next_upload_id = 1;
  std::vector<HdUpload> uploads;
  std::vector<uint64_t> cells[512];
  std::unordered_map<uint64_t, HdUpload *> upload_map;
  HdRect tracked_bounds{0, 0, 0, 0};

  HdDecodeCache decode;
};

inline uint64_t hd_texture_key(uint32_t texture_crc, uint32_t palette_crc) {
  return ((uint64_t)texture_crc << 32) | palette_crc;
}

// Union of a non-empty fragment list.
HdRect hd_fragments_bounds(const std::vector<HdFragment> &fragments);
// Enters every upload in the cell index again and recomputes the map and tracked bounds.
void hd_upload_index_rebuild(HdTexturePack *pack);
// Ends the decode worker (queued keys stay undecoded) and joins it.
void hd_decode_cache_stop(HdDecodeCache *cache);
