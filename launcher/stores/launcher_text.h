// Small helpers every launcher operation shares: bounded text copies that take a null
// text as empty, whether a path opens for reading, and a path's file name.
#pragma once
#include <cstddef>
#include <algorithm>
#include <cstdio>
#include <cstring>

#include "runtime/support/copy_text.h"

inline void lm_copy(char *out, size_t size, const char *text) { psx_copy_text(out, size, text ? text : ""); }
template <size_t N>
inline void lm_copy(char (&out)[N], const char *text) {
  lm_copy(out, N, text);
}
inline bool lm_opens(const char *path) {
  if (!path || !*path) return false;
  FILE *f = std::fopen(path, "rb");
  if (f) std::fclose(f);
  return f != nullptr;
}
// The part of `path` after its last "/" or "\\" (the whole path when it has none).
inline const char *lm_file_name(const char *path) {
  const char *slash = std::max(std::strrchr(path, '/'), std::strrchr(path, '\\'));
  return slash ? slash + 1 : path;
}
