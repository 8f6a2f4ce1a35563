// The worker thread of a name-keyed pack: it writes queued dump PNGs (always first) and
// decodes replacement images into a cache of at most 512 entries within a byte budget,
// least recently used out first. A draw never waits for a decode: it asks, keeps the
// native texture meanwhile, and later takes the pixels under a lease that keeps them
// alive even if the cache evicts them. The worker holds the mutex only to take work and
// to publish results.
#include <new>

#include "runtime/content/keyed_pack_state.h"
#include "runtime/platform/plat_files.h"
#include "runtime/platform/plat_thread.h"

namespace {

using namespace keyed;

constexpr size_t kMaxQueued = 32;
constexpr size_t kMaxCached = 512;
constexpr uint64_t kMaxFileBytes = 64 * kMiB;

uint64_t image_bytes(const Image &image) { return (uint64_t)image.width * image.height * 4; }

// The ready (or, with `failed`, also failed) entry used longest ago; end() when none.
auto oldest(Worker &w, bool failed) {
  auto found = w.cache.end();
  for (auto it = w.cache.begin(); it != w.cache.end(); ++it) {
    // State is 0 queued, 1 decoding, 2 ready, 3 failed. States 0 and 1 are passed over, so entries
    // the worker has yet to finish stay put. Failed entries hold no bytes, so they count only when
    // room for another entry is wanted.
    const bool candidate = it->second.state == 2 || (failed && it->second.state == 3);
    if (candidate && (found == w.cache.end() || it->second.last_use < found->second.last_use)) found = it;
  }
  return found;
}

// Drops the cache's reference only: a lease still holds the pixels, so resident can be lower than
// the memory really in use.
void evict(Worker &w, decltype(w.cache)::iterator it) {
  if (it->second.image) w.resident -= image_bytes(*it->second.image);
  w.cache.erase(it);
}

std::shared_ptr<const Image> decode_file(const std::string &path, uint64_t budget) {
  std::vector<uint8_t> data;
  std::string err;
  if (!plat_read_file(path, &data, &err, kMaxFileBytes) || data.empty()) return nullptr;
  auto image = std::make_shared<Image>();
  if (!texture_image_decode(data.data(), data.size(), budget, *image, err)) return nullptr;
  return image;
}

// Enters and leaves with the lock held. dump_busy covers the time when the job is off the queue
// but not yet written, so a flush that sees an empty queue still waits.
void run_dump(Worker &w, std::unique_lock<std::mutex> &lock) {
  Dump job = std::move(w.dump_queue.front());
  w.dump_queue.pop_front();
  w.dump_busy = 1;
  w.cv.notify_all();
  lock.unlock();
  std::string error;
  try {
    error = write_dump(job);
  } catch (const std::exception &e) {
    error = e.what();
  } catch (...) {
    error = "texture dump allocation failed";
  }
  lock.lock();
  // The first error sticks until a reset and stops further dumps from being queued.
  if (!error.empty() && w.error.empty()) w.error = error;
  w.pending_dump_bytes -= std::min(w.pending_dump_bytes, image_bytes(*job.image));
  w.dump_busy = 0;
  w.cv.notify_all();
}

void run_decode(Worker &w, std::unique_lock<std::mutex> &lock) {
  const uint64_t entry = w.decode_queue.front();
  w.decode_queue.pop_front();
  auto it = w.cache.find(entry);
  if (it == w.cache.end()) return;
  it->second.state = 1;
  const std::string path = it->second.path;
  const uint64_t budget = w.budget;
  lock.unlock();
  std::shared_ptr<const Image> image;
  try {
    image = decode_file(path, budget);
  } catch (...) {
    image = nullptr;
  }
  lock.lock();
  // Requests may insert and evict during the decode, so the entry is found again instead of
  // reusing the iterator.
  it = w.cache.find(entry);
  if (it == w.cache.end()) return;
  if (!image) {
    it->second.state = 3;
    return;
  }
  const uint64_t size = image_bytes(*image);
  // Compares with the present budget, which may have shrunk since the copy. With budget 100,
  // resident 90 and size 20, entries go until resident is 80 or less. This entry is still in state
  // 1, so it can't be its own victim.
  while (w.resident + size > w.budget) {
    const auto victim = oldest(w, false);
    if (victim == w.cache.end()) {
      it->second.state = 3;
      return;
    }
    evict(w, victim);
    w.evictions++;
  }
  it->second.image = std::move(image);
  it->second.state = 2;
  it->second.last_use = ++w.use_stamp;
  w.resident += size;
  w.decodes_completed++;
}

void worker_main(Worker *w) {
  plat_thread_set_priority(PLAT_PRIO_LOW);
  plat_thread_set_name("keyed-worker");
  std::unique_lock<std::mutex> lock(w->mutex);
  for (;;) {
    // Stop doesn't abandon dumps: the loop keeps draining dump_queue and returns once it is empty,
    // leaving queued decodes undone.
    if (!w->stop) w->cv.wait(lock, [&] { return w->stop || !w->dump_queue.empty() || !w->decode_queue.empty(); });
    if (!w->dump_queue.empty()) run_dump(*w, lock);
    else if (w->stop) return;
    else run_decode(*w, lock);
  }
}

// Entry numbers start at 1, so entry 1 is entries[0] and 0 is refused.
bool entry_ok(const KeyedTexturePack *pack, uint64_t entry) {
  return pack && entry >= 1 && entry <= pack->entries.size() && !pack->entries[entry - 1].ambiguous;
}

}  // namespace

namespace keyed {

// Called with the worker mutex held, which keeps two threads from being started.
void worker_start(KeyedTexturePack *pack) {
  if (!pack->worker.thread.joinable()) pack->worker.thread = std::thread(worker_main, &pack->worker);
}

// The mutex is released before the join, since the worker needs it to finish; holding it would
// deadlock.
void worker_stop(KeyedTexturePack *pack) {
  Worker &w = pack->worker;
  {
    std::lock_guard<std::mutex> lock(w.mutex);
    w.stop = 1;
  }
  w.cv.notify_all();
  if (w.thread.joinable()) w.thread.join();
}

}  // namespace keyed

// Returns 1 when the image is ready, 0 when it is pending or refused for now, and -1 when it can't
// be had.
int keyed_texture_pack_request_decode(KeyedTexturePack *pack, uint64_t entry) {
  if (!entry_ok(pack, entry)) return -1;
  try {
    Worker &w = pack->worker;
    std::lock_guard<std::mutex> lock(w.mutex);
    const auto it = w.cache.find(entry);
    if (it != w.cache.end()) {
      it->second.last_use = ++w.use_stamp;
      return it->second.state == 2 ? 1 : it->second.state == 3 ? -1 : 0;
    }
    if (w.budget == 0) return -1;
    // Nothing is recorded here, so the caller can simply ask again later.
    if (w.decode_queue.size() >= kMaxQueued || w.stop) return 0;
    if (w.cache.size() >= kMaxCached) {
      // Here the entry count matters, not bytes, so failed entries may go too; an evicted one is
      // decoded afresh when next asked for.
      const auto victim = oldest(w, true);
      if (victim == w.cache.end()) return 0;
      evict(w, victim);
    }
    worker_start(pack);
    w.cache.emplace(entry, Decode{0, pack->entries[entry - 1].path, nullptr, 0});
    w.decode_queue.push_back(entry);
    w.cv.notify_one();
    return 0;
  } catch (...) {
    return -1;
  }
}

int keyed_texture_pack_acquire_decoded(KeyedTexturePack *pack, uint64_t entry, KeyedTexturePixels *pixels) {
  if (pixels) *pixels = KeyedTexturePixels{};
  if (!pixels || !pack) return -1;
  try {
    Worker &w = pack->worker;
    std::lock_guard<std::mutex> lock(w.mutex);
    const auto it = w.cache.find(entry);
    if (it == w.cache.end()) return 0;
    if (it->second.state == 3) return -1;
    if (it->second.state != 2 || !it->second.image) return 0;
    // The heap-held shared_ptr is the lease: it must go to keyed_texture_pixels_release once, or
    // the image is never freed.
    auto *lease = new std::shared_ptr<const Image>(it->second.image);
    it->second.last_use = ++w.use_stamp;
    const Image &image = **lease;
    *pixels = KeyedTexturePixels{image.pixels.data(), image.width, image.height, image.width * 4, lease};
    return 1;
  } catch (...) {
    return -1;
  }
}

void keyed_texture_pixels_release(KeyedTexturePixels *pixels) {
  if (!pixels) return;
  delete static_cast<std::shared_ptr<const Image> *>(pixels->lease);
  *pixels = KeyedTexturePixels{};
}

// A budget of 0 drops the ready images and makes requests refuse entries that aren't cached yet.
void keyed_texture_pack_set_decode_budget(KeyedTexturePack *pack, uint64_t bytes) {
  if (!pack) return;
  Worker &w = pack->worker;
  std::lock_guard<std::mutex> lock(w.mutex);
  w.budget = bytes;
  while (w.resident > w.budget) {
    const auto victim = oldest(w, false);
    if (victim == w.cache.end()) break;
    evict(w, victim);
    w.evictions++;
  }
}
