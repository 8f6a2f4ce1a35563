// Reading and writing "HDT1" tracking blobs in the tests: the uploads and fragments a
// pack tracks, seen through its saved state, and hand-made blobs.
#pragma once
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "runtime/content/hd_texture_pack.h"

struct BlobFragment {
  uint16_t x, y, w, h, src_x, src_y;
  bool operator==(const BlobFragment &) const = default;
};
struct BlobUpload {
  uint64_t id;
  uint32_t crc;
  uint16_t width, height;
  std::vector<BlobFragment> fragments;
};
struct BlobState {
  uint64_t next_id = 1;
  std::vector<BlobUpload> uploads;
};

inline std::vector<uint8_t> saved_blob(const HdTexturePack *pack) {
  uint8_t *blob = nullptr;
  size_t size = 0;
  if (!hd_texture_pack_tracking_state_save(pack, &blob, &size)) return {};
  std::vector<uint8_t> out(blob, blob + size);
  std::free(blob);
  return out;
}

inline uint64_t blob_le(const std::vector<uint8_t> &b, size_t at, int bytes) {
  uint64_t v = 0;
  for (int i = 0; i < bytes; i++) v |= (uint64_t)b[at + i] << (8 * i);
  return v;
}

// The tracking of a pack as its blob records it (a well-formed blob assumed).
inline BlobState tracked(const HdTexturePack *pack) {
  const std::vector<uint8_t> b = saved_blob(pack);
  BlobState s;
  if (b.size() < 24) return s;
  s.next_id = blob_le(b, 8, 8);
  size_t at = 24;
  for (uint64_t u = blob_le(b, 16, 4); u > 0; u--) {
    BlobUpload up{blob_le(b, at, 8), (uint32_t)blob_le(b, at + 8, 4), (uint16_t)blob_le(b, at + 12, 2),
                  (uint16_t)blob_le(b, at + 14, 2), {}};
    const uint64_t count = blob_le(b, at + 16, 4);
    at += 20;
    for (uint64_t f = 0; f < count; f++, at += 12) {
      BlobFragment fr;
      uint16_t *fields[] = {&fr.x, &fr.y, &fr.w, &fr.h, &fr.src_x, &fr.src_y};
      for (int i = 0; i < 6; i++) *fields[i] = (uint16_t)blob_le(b, at + 2 * i, 2);
      up.fragments.push_back(fr);
    }
    s.uploads.push_back(up);
  }
  return s;
}

inline void put_le(std::vector<uint8_t> *b, uint64_t v, int bytes) {
  for (int i = 0; i < bytes; i++) b->push_back((uint8_t)(v >> (8 * i)));
}

// A blob of the given state, written field by field.
inline std::vector<uint8_t> make_blob(const BlobState &s, uint32_t version = 1, uint32_t reserved = 0) {
  std::vector<uint8_t> b = {'H', 'D', 'T', '1'};
  put_le(&b, version, 4);
  put_le(&b, s.next_id, 8);
  put_le(&b, s.uploads.size(), 4);
  put_le(&b, reserved, 4);
  for (const BlobUpload &u : s.uploads) {
    put_le(&b, u.id, 8);
    put_le(&b, u.crc, 4);
    put_le(&b, u.width, 2);
    put_le(&b, u.height, 2);
    put_le(&b, u.fragments.size(), 4);
    for (const BlobFragment &f : u.fragments)
      for (uint16_t v : {f.x, f.y, f.w, f.h, f.src_x, f.src_y}) put_le(&b, v, 2);
  }
  return b;
}
