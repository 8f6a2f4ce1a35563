// Snapshot images of the device models: packed little-endian field lists, walked by one
// function per image in all three directions. A cursor without a buffer only counts
// (the image's size), with a buffer it writes; a reader decodes into a record that the
// model checks whole before anything of it becomes live.
#pragma once
#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <type_traits>

// An array of wider integers lies in a little-endian host's memory as the image stores
// it, so it moves as one copy (a device's register file is hundreds of fields).
template <class T>
constexpr bool kSnapCopyWhole = sizeof(T) > 1 && std::is_integral_v<T> && std::endian::native == std::endian::little;

// Writes fields in order, or with no buffer only counts them; stops at the first field
// that does not fit.
struct SnapCursor {
  uint8_t *pos = nullptr;
  uint8_t *end = nullptr;
  uint32_t count = 0;
  bool stopped = false;

  SnapCursor() = default;
  SnapCursor(uint8_t *buffer, uint32_t size) : pos(buffer), end(buffer ? buffer + size : nullptr) {}

  // The low `size` bytes of v.
  void put(uint64_t v, uint32_t size) {
    if (stopped) return;
    if (pos) {
      if ((size_t)(end - pos) < size) {
        stopped = true;
        return;
      }
      for (uint32_t i = 0; i < size; i++) *pos++ = (uint8_t)(v >> (8 * i));
    }
    count += size;
  }
  template <class T>
  void field(const T &v) {
    put((uint64_t)v, sizeof(T));
  }
  template <class T, size_t N>
  void array(const T (&a)[N]) {
    if constexpr (sizeof(T) == 1) {
      return bytes(reinterpret_cast<const uint8_t *>(a), N);
    } else if constexpr (kSnapCopyWhole<T>) {
      // One that does not fit stops after its last whole field, as field by field.
      if (!pos || (size_t)(end - pos) >= sizeof a) return bytes(reinterpret_cast<const uint8_t *>(a), (uint32_t)sizeof a);
    }
    for (const T &v : a) field(v);
  }
  void bytes(const uint8_t *p, uint32_t n) {
    if (stopped) return;
    if (pos) {
      if ((size_t)(end - pos) < n) {
        stopped = true;
        return;
      }
      std::memcpy(pos, p, n);
      pos += n;
    }
    count += n;
  }
  // A field with its name, for field lists that a text dump walks too.
  template <class T>
  void named(const char *, const T &v) {
    field(v);
  }
  template <class T, size_t N>
  void named(const char *, const T (&a)[N]) {
    array(a);
  }
};

// Reads fields in order. A field past the end marks the read short and leaves the field
// (and every later one) as it was.
struct SnapReader {
  const uint8_t *pos;
  const uint8_t *end;
  bool short_read = false;

  SnapReader(const uint8_t *data, uint32_t size) : pos(data), end(data + size) {}

  bool get(uint64_t *v, uint32_t size) {
    if (short_read || (size_t)(end - pos) < size) {
      short_read = true;
      return false;
    }
    *v = 0;
    for (uint32_t i = 0; i < size; i++) *v |= (uint64_t)*pos++ << (8 * i);
    return true;
  }
  template <class T>
  void field(T &v) {
    uint64_t x;
    if (get(&x, sizeof(T))) v = (T)x;
  }
  template <class T, size_t N>
  void array(T (&a)[N]) {
    if constexpr (sizeof(T) == 1) {
      return bytes(reinterpret_cast<uint8_t *>(a), N);
    } else if constexpr (kSnapCopyWhole<T>) {
      // One past the end is read as far as it goes, as field by field.
      if (short_read || (size_t)(end - pos) >= sizeof a) return bytes(reinterpret_cast<uint8_t *>(a), (uint32_t)sizeof a);
    }
    for (T &v : a) field(v);
  }
  void bytes(uint8_t *p, uint32_t n) {
    if (short_read || (size_t)(end - pos) < n) {
      short_read = true;
      return;
    }
    std::memcpy(p, pos, n);
    pos += n;
  }
  template <class T>
  void named(const char *, T &v) {
    field(v);
  }
  template <class T, size_t N>
  void named(const char *, T (&a)[N]) {
    array(a);
  }
  uint32_t left() const { return (uint32_t)(end - pos); }
};

// Little-endian loads and stores of whole images' headers and counts.
inline uint32_t snap_le32(const uint8_t *p) {
  return (uint32_t)p[0] | (uint32_t)p[1] << 8 | (uint32_t)p[2] << 16 | (uint32_t)p[3] << 24;
}
inline uint64_t snap_le64(const uint8_t *p) { return snap_le32(p) | (uint64_t)snap_le32(p + 4) << 32; }
inline void snap_put_le32(uint8_t *p, uint32_t v) {
  for (int i = 0; i < 4; i++) p[i] = (uint8_t)(v >> (8 * i));
}
inline void snap_put_le64(uint8_t *p, uint64_t v) {
  snap_put_le32(p, (uint32_t)v);
  snap_put_le32(p + 4, (uint32_t)(v >> 32));
}
