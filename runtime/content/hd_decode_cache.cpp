// Decode cache of a hash-named texture pack. A draw that finds a replacement asks for
// its image: the first request queues a decode on the pack's own worker thread (started
// on first need, below normal priority) and answers "not yet"; once decoded, requests
// hand out the RGBA pixels under a lease that keeps them alive even when the cache
// evicts the image meanwhile. Ready images are kept within a byte budget, least recently
// used out first; an image that cannot be decoded stays failed for the pack's life, so a
// bad file is read once. The worker holds the mutex only to take a key and to store its
// result, so a draw never waits for a decode.
#include <new>
#include <string>
#include <vector>

#include "runtime/content/hd_texture_pack_state.h"
#include "runtime/platform/plat_files.h"
#include "runtime/platform/plat_thread.h"

namespace {

constexpr size_t kMaxQueued = 32;
constexpr uint64_t kMaxFileBytes = 0x4000000;

// Drops ready images, least recently used first, until `incoming` more bytes fit the
// budget or none is left. Called with the mutex held.
void evict_decode_cache(HdDecodeCache *cache, uint64_t incoming) {
  while (cache->used + incoming > cache->budget) {
    auto oldest = cache->items.end();
    for (auto it = cache->items.begin(); it != cache->items.end(); ++it)
      if (it->second.state == HD_DECODE_READY && (oldest == cache->items.end() || it->second.last_use < oldest->second.last_use))
        oldest = it;
    if (oldest == cache->items.end()) return;
    cache->used -= oldest->second.size;
    cache->items.erase(oldest);
  }
}

std::shared_ptr<const DecodedTextureImage> decode_file(const std::string &path, uint64_t budget) {
  try {
    std::vector<uint8_t> data;
    std::string err;
    if (!plat_read_file(path, &data, &err, kMaxFileBytes) || data.empty()) return nullptr;
    auto image = std::make_shared<DecodedTextureImage>();
    if (!texture_image_decode_any(data.data(), data.size(), budget, *image)) return nullptr;
    return image;
  } catch (const std::exception &) {
    return nullptr;
  }
}

void decode_worker(HdDecodeCache *cache) {
  plat_thread_set_priority(PLAT_PRIO_LOW);
  plat_thread_set_name("hd-decode");
  for (;;) {
    uint64_t key = 0, budget = 0;
    std::string path;
    {
      std::unique_lock<std::mutex> lock(cache->mutex);
      cache->wake.wait(lock, [&] { return cache->stop || !cache->queue.empty(); });
      if (cache->stop) return;
      key = cache->queue.front();
      cache->queue.pop_front();
      const auto it = cache->items.find(key);
      if (it == cache->items.end()) continue;
      it->second.state = HD_DECODE_DECODING;
      path = it->second.path;
      budget = cache->budget;
    }
    std::shared_ptr<const DecodedTextureImage> image = decode_file(path, budget);
    std::lock_guard<std::mutex> lock(cache->mutex);
    const auto it = cache->items.find(key);
    if (it == cache->items.end()) continue;
    HdDecodeItem &item = it->second;
    const uint64_t size = image ? (uint64_t)image->width * image->height * 4 : 0;
    if (image && cache->budget >= size) {
      evict_decode_cache(cache, size);
      if (cache->budget >= cache->used + size) {
        item.state = HD_DECODE_READY;
        item.image = std::move(image);
        item.size = size;
        item.last_use = ++cache->use_clock;
        cache->used += size;
        continue;
      }
    }
    item.state = HD_DECODE_FAILED;
  }
}

}  // namespace

void hd_decode_cache_stop(HdDecodeCache *cache) {
  {
    std::lock_guard<std::mutex> lock(cache->mutex);
    cache->stop = true;
  }
  cache->wake.notify_all();
  if (cache->worker.joinable()) cache->worker.join();
}

int hd_texture_pack_request_decode(HdTexturePack *pack, uint32_t texture_crc, uint32_t palette_crc) {
  if (!pack || pack->entries.empty()) return -1;
  const uint64_t key = hd_texture_key(texture_crc, palette_crc);
  const auto entry = pack->entries.find(key);
  if (entry == pack->entries.end() || entry->second.ambiguous) return -1;
  HdDecodeCache &cache = pack->decode;
  std::lock_guard<std::mutex> lock(cache.mutex);
  const auto it = cache.items.find(key);
  if (it != cache.items.end()) {
    if (it->second.state == HD_DECODE_READY) {
      it->second.last_use = ++cache.use_clock;
      return 1;
    }
    return it->second.state == HD_DECODE_FAILED ? -1 : 0;
  }
  if (cache.budget == 0) return -1;
  if (cache.queue.size() >= kMaxQueued || cache.stop) return 0;
  try {
    cache.items.emplace(key, HdDecodeItem{HD_DECODE_QUEUED, entry->second.path, nullptr, 0, 0});
    cache.queue.push_back(key);
    if (!cache.started) {
      cache.worker = std::thread(decode_worker, &cache);
      cache.started = true;
    }
  } catch (const std::exception &) {
    // Out of memory or threads: forget the request, so a later draw asks again.
    cache.items.erase(key);
    if (!cache.queue.empty() && cache.queue.back() == key) cache.queue.pop_back();
    return 0;
  }
  cache.wake.notify_one();
  return 0;
}

int hd_texture_pack_acquire_decoded(HdTexturePack *pack, uint32_t texture_crc, uint32_t palette_crc,
                                    HdTexturePixels *pixels) {
  if (pixels) *pixels = HdTexturePixels{};
  if (!pixels || !pack) return -1;
  HdDecodeCache &cache = pack->decode;
  std::lock_guard<std::mutex> lock(cache.mutex);
  const auto it = cache.items.find(hd_texture_key(texture_crc, palette_crc));
  if (it == cache.items.end()) return 0;
  HdDecodeItem &item = it->second;
  if (item.state == HD_DECODE_FAILED) return -1;
  if (item.state != HD_DECODE_READY || !item.image) return 0;
  auto *handle = new (std::nothrow) std::shared_ptr<const DecodedTextureImage>(item.image);
  if (!handle) return -1;
  item.last_use = ++cache.use_clock;
  const DecodedTextureImage &image = **handle;
  *pixels = {image.pixels.data(), image.width, image.height, image.width * 4, handle};
  return 1;
}

void hd_texture_pixels_release(HdTexturePixels *pixels) {
  if (!pixels) return;
  delete static_cast<std::shared_ptr<const DecodedTextureImage> *>(pixels->handle);
  *pixels = HdTexturePixels{};
}

void hd_texture_pack_set_decode_budget(HdTexturePack *pack, uint64_t bytes) {
  if (!pack) return;
  std::lock_guard<std::mutex> lock(pack->decode.mutex);
  pack->decode.budget = bytes;
  evict_decode_cache(&pack->decode, 0);
}
