// The "HDT1" blob: a hash-named texture pack's upload tracking in a compact little-endian
// form, so that after a state load (or a reload of the same pack) tracking describes the
// VRAM that was loaded. A blob is parsed whole into new records before anything of the
// pack changes; a bad blob never changes a pack.
//
// Layout: "HDT1", version 1, next upload id (u64), upload count, reserved 0; per upload
// its id (u64), CRC-32, width, height (u16 each) and fragment count, then per fragment
// x, y, w, h, src_x, src_y (u16 each).
#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "runtime/content/hd_texture_pack_state.h"

namespace {

constexpr uint32_t kVersion = 1;
constexpr size_t kHeaderBytes = 24;
constexpr size_t kUploadBytes = 20;
constexpr size_t kFragmentBytes = 12;
constexpr uint32_t kMaxUploads = 8192;
constexpr uint64_t kMaxFragments = 0x40000;
constexpr size_t kMaxBlobBytes = 0x800000;
// Above this many fragments an upload's overlap check marks a VRAM map instead of
// comparing every pair, so no blob costs more than a bounded amount of work.
constexpr uint32_t kPairwiseFragments = 512;

void append_u16_le(std::vector<uint8_t> *out, uint32_t v) {
  out->push_back((uint8_t)v);
  out->push_back((uint8_t)(v >> 8));
}

void append_u32_le(std::vector<uint8_t> *out, uint32_t v) {
  for (int i = 0; i < 4; i++) out->push_back((uint8_t)(v >> (8 * i)));
}

void append_u64_le(std::vector<uint8_t> *out, uint64_t v) {
  append_u32_le(out, (uint32_t)v);
  append_u32_le(out, (uint32_t)(v >> 32));
}

uint32_t read_u16(const uint8_t *p) { return (uint32_t)p[0] | (uint32_t)p[1] << 8; }
uint32_t read_u32(const uint8_t *p) { return read_u16(p) | read_u16(p + 2) << 16; }
uint64_t read_u64(const uint8_t *p) { return (uint64_t)read_u32(p) | (uint64_t)read_u32(p + 4) << 32; }

bool upload_fields_valid(uint64_t id, uint64_t next_id, uint32_t width, uint32_t height) {
  return id != 0 && id < next_id && width >= 1 && width <= (uint32_t)kVramWidth && height >= 1 &&
         height <= (uint32_t)kVramHeight;
}

bool fragment_valid(const HdFragment &f, uint32_t width, uint32_t height) {
  return f.w >= 1 && f.h >= 1 && f.x >= 0 && f.y >= 0 && f.x <= kVramWidth - 1 && f.y <= kVramHeight - 1 &&
         f.x + f.w <= kVramWidth && f.y + f.h <= kVramHeight && f.src_x >= 0 && f.src_y >= 0 &&
         (uint32_t)f.src_x < width && (uint32_t)f.src_y < height && (uint32_t)(f.src_x + f.w) <= width &&
         (uint32_t)(f.src_y + f.h) <= height;
}

bool fragments_overlap(const HdFragment &a, const HdFragment &b) {
  return a.x < b.x + b.w && b.x < a.x + a.w && a.y < b.y + b.h && b.y < a.y + a.h;
}

// Whether any two fragments of one upload overlap. Large lists are marked into a map of
// VRAM words; a word marked twice is an overlap, so marking stops within one VRAM's worth.
bool any_overlap(const std::vector<HdFragment> &fragments, std::vector<uint8_t> *map) {
  if (fragments.size() <= kPairwiseFragments) {
    for (size_t i = 0; i < fragments.size(); i++)
      for (size_t j = 0; j < i; j++)
        if (fragments_overlap(fragments[i], fragments[j])) return true;
    return false;
  }
  map->assign(kVramWords, 0);
  for (const HdFragment &f : fragments)
    for (int row = f.y; row < f.y + f.h; row++) {
      uint8_t *p = map->data() + (size_t)row * kVramWidth + f.x;
      if (std::memchr(p, 1, (size_t)f.w)) return true;
      std::memset(p, 1, (size_t)f.w);
    }
  return false;
}

// The blob's uploads in order, or false when anything about it is wrong.
bool parse_tracking_state(const uint8_t *blob, size_t size, uint64_t *next_id, std::vector<HdUpload> *out) {
  if (!blob || size < kHeaderBytes || size > kMaxBlobBytes) return false;
  if (std::memcmp(blob, "HDT1", 4) != 0 || read_u32(blob + 4) != kVersion) return false;
  const uint64_t next = read_u64(blob + 8);
  const uint32_t count = read_u32(blob + 16);
  if (next == 0 || read_u32(blob + 20) != 0 || count > kMaxUploads) return false;
  std::vector<HdUpload> uploads;
  std::vector<uint64_t> ids;
  std::vector<uint8_t> map;
  uint64_t fragment_total = 0, largest_id = 0;
  size_t at = kHeaderBytes;
  for (uint32_t u = 0; u < count; u++) {
    if (size - at < kUploadBytes) return false;
    HdUpload upload{};
    upload.id = read_u64(blob + at);
    upload.crc = read_u32(blob + at + 8);
    const uint32_t width = read_u16(blob + at + 12), height = read_u16(blob + at + 14);
    const uint32_t fragments = read_u32(blob + at + 16);
    at += kUploadBytes;
    if (upload.id == 0 || width < 1 || width > (uint32_t)kVramWidth || height < 1 || height > (uint32_t)kVramHeight)
      return false;
    if (fragments == 0 || fragments > kMaxFragments - fragment_total) return false;
    if ((size - at) / kFragmentBytes < fragments) return false;
    fragment_total += fragments;
    upload.width = (uint16_t)width;
    upload.height = (uint16_t)height;
    upload.fragments.reserve(fragments);
    for (uint32_t i = 0; i < fragments; i++, at += kFragmentBytes) {
      const uint8_t *p = blob + at;
      const HdFragment f{(int32_t)read_u16(p),     (int32_t)read_u16(p + 2), (int32_t)read_u16(p + 4),
                         (int32_t)read_u16(p + 6), (int32_t)read_u16(p + 8), (int32_t)read_u16(p + 10)};
      if (!fragment_valid(f, width, height)) return false;
      upload.fragments.push_back(f);
    }
    if (any_overlap(upload.fragments, &map)) return false;
    upload.bounds = hd_fragments_bounds(upload.fragments);
    largest_id = std::max(largest_id, upload.id);
    ids.push_back(upload.id);
    uploads.push_back(std::move(upload));
  }
  if (at != size || largest_id >= next) return false;
  std::sort(ids.begin(), ids.end());
  if (std::adjacent_find(ids.begin(), ids.end()) != ids.end()) return false;
  *next_id = next;
  if (out) *out = std::move(uploads);
  return true;
}

}  // namespace

int hd_texture_pack_tracking_state_save(const HdTexturePack *pack, uint8_t **blob, size_t *size) {
  if (blob) *blob = nullptr;
  if (size) *size = 0;
  if (!blob || !size) return 0;
  try {
    const uint64_t next_id = pack ? pack->next_upload_id : 1;
    if (next_id == 0 || (pack && pack->uploads.size() > kMaxUploads)) return 0;
    std::vector<uint8_t> out;
    out.insert(out.end(), {'H', 'D', 'T', '1'});
    append_u32_le(&out, kVersion);
    append_u64_le(&out, next_id);
    append_u32_le(&out, pack ? (uint32_t)pack->uploads.size() : 0);
    append_u32_le(&out, 0);
    uint64_t fragment_total = 0;
    if (pack)
      for (const HdUpload &upload : pack->uploads) {
        if (!upload_fields_valid(upload.id, next_id, upload.width, upload.height) || upload.fragments.empty())
          return 0;
        fragment_total += upload.fragments.size();
        if (fragment_total > kMaxFragments) return 0;
        append_u64_le(&out, upload.id);
        append_u32_le(&out, upload.crc);
        append_u16_le(&out, upload.width);
        append_u16_le(&out, upload.height);
        append_u32_le(&out, (uint32_t)upload.fragments.size());
        for (const HdFragment &f : upload.fragments) {
          if (!fragment_valid(f, upload.width, upload.height)) return 0;
          for (int32_t v : {f.x, f.y, f.w, f.h, f.src_x, f.src_y}) append_u16_le(&out, (uint32_t)v);
        }
        if (out.size() > kMaxBlobBytes) return 0;
      }
    uint8_t *copy = (uint8_t *)std::malloc(out.size());
    if (!copy) return 0;
    std::memcpy(copy, out.data(), out.size());
    *blob = copy;
    *size = out.size();
    return 1;
  } catch (const std::exception &) {
    return 0;
  }
}

int hd_texture_pack_tracking_state_check(const uint8_t *blob, size_t size) {
  try {
    uint64_t next_id = 0;
    return parse_tracking_state(blob, size, &next_id, nullptr) ? 1 : 0;
  } catch (const std::exception &) {
    return 0;
  }
}

int hd_texture_pack_tracking_state_load(HdTexturePack *pack, const uint8_t *blob, size_t size) {
  try {
    uint64_t next_id = 0;
    std::vector<HdUpload> uploads;
    if (!parse_tracking_state(blob, size, &next_id, pack ? &uploads : nullptr)) return 0;
    if (pack) {
      pack->next_upload_id = next_id;
      pack->uploads = std::move(uploads);
      hd_upload_index_rebuild(pack);
    }
    return 1;
  } catch (const std::exception &) {
    return 0;
  }
}
