// Memory-card images: the two cards in memory, their card files (loaded at start-up,
// created blank when missing, written back atomically after every accepted sector
// write), the extension trailer a file may carry and its optional codec, and the
// launcher's summary of a card file. Owns the card records `cards`.
#include "runtime/devices/memcard.h"

#include <sys/stat.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <new>
#include <string>
#include <vector>

#include "runtime/platform/plat_files.h"
#include "runtime/support/log.h"

struct MemcardImage {
  uint8_t image[MEMCARD_IMAGE_BYTES];
  std::string path;  // empty: no file bound
  int present;
  int dirty;
  std::vector<uint8_t> trailer;  // kept byte for byte and written back after the image
  int trailer_unreadable;        // the card works but is never written back
  int extension_decode_failed;   // likewise: its extra data was never decoded
  int last_result;               // of the last write-back: 0, -1 failed, -2 refused
};

static MemcardImage cards[2];
static MemcardExtensionLoad extension_load = nullptr;
static MemcardExtensionSave extension_save = nullptr;

static int memcard_slot_ok(int slot) { return slot == 0 || slot == 1; }

static void memcard_frame_checksum(uint8_t *frame) {
  uint8_t x = 0;
  for (int i = 0; i < 127; i++) x ^= frame[i];
  frame[127] = x;
}

void memcard_format(uint8_t image[MEMCARD_IMAGE_BYTES]) {
  const uint32_t F = MEMCARD_SECTOR_BYTES;
  std::memset(image, 0, 64 * F);
  std::memset(image + 64 * F, 0xFF, MEMCARD_IMAGE_BYTES - 64 * F);
  image[0] = 'M';
  image[1] = 'C';
  memcard_frame_checksum(image);
  for (int i = 1; i <= 15; i++) {  // directory: every block free, no next block
    uint8_t *d = image + i * F;
    d[0] = 0xA0;
    d[8] = d[9] = 0xFF;
    memcard_frame_checksum(d);
  }
  for (int i = 16; i <= 35; i++) {  // broken-sector list: empty
    uint8_t *d = image + i * F;
    std::memset(d, 0xFF, 4);
    d[8] = d[9] = 0xFF;
    memcard_frame_checksum(d);
  }
  std::memcpy(image + 63 * F, image, F);
}

// Writes the image and trailer to the card file so that a crash leaves either the old
// file or the whole new one. 0, or -1 (reported).
static int publish_card(int slot, const uint8_t *trailer, size_t length) {
  const MemcardImage &card = cards[slot];
  std::vector<uint8_t> file;
  try {
    file.reserve(MEMCARD_IMAGE_BYTES + length);
  } catch (const std::bad_alloc &) {
    psx_log_err("memory card %d: out of memory writing %s\n", slot + 1, card.path.c_str());
    return -1;
  }
  file.insert(file.end(), card.image, card.image + MEMCARD_IMAGE_BYTES);
  file.insert(file.end(), trailer, trailer + length);
  std::string err;
  if (!plat_write_file_atomic(card.path, file.data(), file.size(), &err)) {
    // A card never written before has no file to keep: say that nothing was saved.
    std::error_code ec;
    const bool existed = std::filesystem::exists(card.path, ec);
    psx_log_err("memory card %d: %s; %s\n", slot + 1, err.c_str(),
                existed ? "the card file keeps its previous contents" : "the card is not saved");
    return -1;
  }
  return 0;
}

static void memcard_call_load_codec(int slot) {
  MemcardImage &card = cards[slot];
  if (!extension_load) return;
  const uint8_t *tr = card.trailer.empty() ? nullptr : card.trailer.data();
  if (extension_load((uint32_t)slot, card.image, tr, (uint32_t)card.trailer.size()) < 0)
    card.extension_decode_failed = 1;
}

// Reads a card file: the image, then at most one image's worth of trailer. A trailer
// that cannot be kept whole makes the card read-only on disk. -1 for a short file.
static int load_card_image(int slot, PlatFile *file) {
  MemcardImage &card = cards[slot];
  card.trailer.clear();
  card.trailer_unreadable = 0;
  card.extension_decode_failed = 0;
  if (plat_file_read_at(file, 0, card.image, MEMCARD_IMAGE_BYTES) != MEMCARD_IMAGE_BYTES) return -1;
  try {
    std::vector<uint8_t> rest(MEMCARD_IMAGE_BYTES + 1);
    int64_t n = plat_file_read_at(file, MEMCARD_IMAGE_BYTES, rest.data(), rest.size());
    if (n < 0 || n > MEMCARD_IMAGE_BYTES) {
      card.trailer_unreadable = 1;
    } else {
      rest.resize((size_t)n);
      card.trailer = std::move(rest);
    }
  } catch (const std::bad_alloc &) {
    card.trailer_unreadable = 1;
  }
  if (card.trailer_unreadable)
    psx_log_err("memory card %d: the data after the card image in %s cannot be kept; "
                "the card will not be written back to that file\n",
                slot + 1, card.path.c_str());
  memcard_call_load_codec(slot);
  return 0;
}

// Binds the slot to its file and loads it. Only a path where nothing exists gets a new
// blank card: anything already there is the user's and is never replaced.
static void memcard_open_bound(int slot) {
  MemcardImage &card = cards[slot];
  plat_remove_stale_temps(card.path);  // left by a write-back that was killed part-way
  struct stat st;
  if (::lstat(card.path.c_str(), &st) != 0) {
    if (errno != ENOENT) {
      psx_log_err("memory card %d: cannot examine %s: %s; the slot stays empty\n", slot + 1,
                  card.path.c_str(), std::strerror(errno));
      return;
    }
    memcard_format(card.image);
    if (publish_card(slot, nullptr, 0) != 0) return;
    card.present = 1;
    memcard_call_load_codec(slot);
    return;
  }
  if (S_ISLNK(st.st_mode)) {
    // Write-backs replace the file itself, so follow the link once and bind its target.
    char resolved[PATH_MAX];
    if (!::realpath(card.path.c_str(), resolved)) {
      psx_log_err("memory card %d: %s is a link that cannot be followed (%s); the slot stays empty\n",
                  slot + 1, card.path.c_str(), std::strerror(errno));
      return;
    }
    card.path = resolved;
  }
  // Only a regular file is opened: a FIFO or a device would block start-up or never end.
  uint64_t size = 0;
  std::string err;
  PlatFile *f = plat_file_open_read(card.path, &size, &err);
  if (!f) {
    psx_log_err("memory card %d: %s; the slot stays empty and the file is left as it is\n", slot + 1,
                err.c_str());
    return;
  }
  if (load_card_image(slot, f) != 0) {
    psx_log_err("memory card %d: %s is shorter than a card image (%llu bytes); the slot stays empty "
                "and the file is left as it is\n",
                slot + 1, card.path.c_str(), (unsigned long long)size);
  } else {
    card.present = 1;
  }
  plat_file_close(f);
}

void memcard_init_slots(const char *folder, const MemcardSlotConfig *config) {
  std::string dir = folder ? folder : "";
  for (MemcardImage &card : cards) {
    card.trailer.clear();
    card.path.clear();
    card.present = 0;
    card.dirty = 0;
    card.trailer_unreadable = 0;
    card.extension_decode_failed = 0;
    card.last_result = 0;
  }
  if (!dir.empty()) {
    std::error_code ec;  // a folder that cannot be made shows up as cards that cannot be created
    std::filesystem::create_directories(dir, ec);
  }
  for (int slot = 0; slot < 2; slot++) {
    if (config && !config->inserted[slot]) continue;
    const char *given = config ? config->path[slot] : nullptr;
    if (given && given[0])
      cards[slot].path = given;
    else if (!dir.empty())
      cards[slot].path = dir + "/card" + std::to_string(slot + 1) + ".mcd";
    else
      continue;
    memcard_open_bound(slot);
  }
}

int varnui_memcard_format_file(const char *path) {
  if (!path || !path[0]) return -1;
  std::vector<uint8_t> image;
  try {
    image.resize(MEMCARD_IMAGE_BYTES);
  } catch (const std::bad_alloc &) {
    return -1;
  }
  memcard_format(image.data());
  std::string err;
  if (!plat_write_file_atomic(path, image.data(), image.size(), &err)) {
    psx_log_err("cannot create memory card: %s\n", err.c_str());
    return -1;
  }
  return 0;
}

int memcard_is_present(int slot) { return memcard_slot_ok(slot) && cards[slot].present; }

static uint8_t *memcard_sector_ptr(int slot, uint32_t sector) {
  if (!memcard_is_present(slot) || sector >= MEMCARD_SECTORS) return nullptr;
  return cards[slot].image + sector * MEMCARD_SECTOR_BYTES;
}

int memcard_read_sector(int slot, uint32_t sector, uint8_t out[MEMCARD_SECTOR_BYTES]) {
  const uint8_t *p = memcard_sector_ptr(slot, sector);
  if (!p) return -1;
  std::memcpy(out, p, MEMCARD_SECTOR_BYTES);
  return 0;
}

int memcard_write_sector(int slot, uint32_t sector, const uint8_t in[MEMCARD_SECTOR_BYTES]) {
  uint8_t *p = memcard_sector_ptr(slot, sector);
  if (!p) return -1;
  std::memcpy(p, in, MEMCARD_SECTOR_BYTES);
  cards[slot].dirty = 1;
  return 0;
}

void memcard_flush(int slot) {
  if (!memcard_slot_ok(slot)) return;
  MemcardImage &card = cards[slot];
  if (!card.dirty || card.path.empty()) return;
  if (card.trailer_unreadable || card.extension_decode_failed) {
    card.last_result = -2;
    return;
  }
  std::vector<uint8_t> coded;
  if (extension_save) {
    try {
      coded.resize(MEMCARD_IMAGE_BYTES);
    } catch (const std::bad_alloc &) {
      card.last_result = -1;
      return;
    }
    uint32_t n = extension_save((uint32_t)slot, card.image, coded.data(), MEMCARD_IMAGE_BYTES);
    if (n > MEMCARD_IMAGE_BYTES) {
      card.last_result = -2;
      return;
    }
    coded.resize(n);
  }
  const std::vector<uint8_t> &trailer = extension_save ? coded : card.trailer;
  card.last_result = publish_card(slot, trailer.data(), trailer.size());
  if (card.last_result != 0) return;
  card.dirty = 0;
  if (extension_save) card.trailer = std::move(coded);
}

void memcard_flush_all() {
  memcard_flush(0);
  memcard_flush(1);
}

int memcard_last_flush_result(int slot) { return memcard_slot_ok(slot) ? cards[slot].last_result : -1; }

void memcard_set_extension_codec(MemcardExtensionLoad load, MemcardExtensionSave save) {
  int install = load && save;
  extension_load = install ? load : nullptr;
  extension_save = install ? save : nullptr;
  // A newly installed codec never saw the cards' extra data, so they must not be
  // written back until they are loaded again.
  for (MemcardImage &card : cards) card.extension_decode_failed = install && card.present;
}

int memcard_extension_codec_active() { return extension_load && extension_save; }

int memcard_export_raw(int slot, uint8_t *out) {
  if (!out || !memcard_is_present(slot)) return -1;
  std::memcpy(out, cards[slot].image, MEMCARD_IMAGE_BYTES);
  return 0;
}

int memcard_summary_path(const char *path, MemcardSummary *out) {
  if (!out) return -1;
  *out = MemcardSummary{};
  out->entries = MEMCARD_DIR_ENTRIES;
  if (!path || !path[0]) return 0;
  uint64_t size = 0;
  PlatFile *f = plat_file_open_read(path, &size, nullptr);  // regular files only
  if (!f) return 0;
  out->exists = 1;
  out->mtime = plat_file_mtime(f);
  out->size = (int64_t)size;
  std::vector<uint8_t> image(MEMCARD_IMAGE_BYTES);
  int64_t n = plat_file_read_at(f, 0, image.data(), image.size());
  plat_file_close(f);
  out->valid = n == (int64_t)MEMCARD_IMAGE_BYTES && image[0] == 'M' && image[1] == 'C';
  if (!out->valid) return 0;
  for (int i = 0; i < MEMCARD_DIR_ENTRIES; i++) {
    // Directory frames 1-15: 0x51-0x53 mark a block in use.
    out->used[i] = (image[(i + 1) * MEMCARD_SECTOR_BYTES] & 0xF0) == 0x50;
    out->used_entries += out->used[i];
  }
  return 0;
}

int memcard_debug_info(int slot, const char **path, uint8_t header[2], int *present, int *dirty) {
  if (!memcard_slot_ok(slot)) return -1;
  const MemcardImage &card = cards[slot];
  if (path) *path = card.path.c_str();
  if (header) {
    header[0] = card.image[0];
    header[1] = card.image[1];
  }
  if (present) *present = card.present;
  if (dirty) *dirty = card.dirty;
  return 0;
}

uint32_t memcard_debug_read_buffer(int slot, uint32_t offset, uint32_t length, uint8_t *out) {
  if (!memcard_is_present(slot) || offset >= MEMCARD_IMAGE_BYTES || !length || !out) return 0;
  uint32_t n = length < MEMCARD_IMAGE_BYTES - offset ? length : MEMCARD_IMAGE_BYTES - offset;
  std::memcpy(out, cards[slot].image + offset, n);
  return n;
}
