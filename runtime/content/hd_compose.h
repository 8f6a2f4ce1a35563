// Composed replacements of the HD texture session: one RGBA8 image for a draw's whole
// texel rectangle, the draw's native texels first at the resolution of the sharpest part,
// then every decoded name-keyed part over the area it covers; cached by a signature of
// the draw and its parts (at most 256 images and 64 MiB, least recently used out).
#pragma once
#include <cstdint>
#include <memory>
#include <vector>

#include "runtime/content/keyed_texture_pack.h"

struct HdComposition {
  std::vector<uint64_t> signature;
  std::vector<uint8_t> pixels;  // RGBA8, rows top first, stride width x 4
  uint32_t width = 0, height = 0;
  uint64_t key = 0;
  uint64_t last_use = 0;
  uint64_t parts_mask = 0;  // bit k: match k contributed
};

struct HdCompositionCache {
  std::vector<std::shared_ptr<HdComposition>> entries;  // insertion order
  uint64_t bytes = 0;
  uint64_t use_clock = 0;
  uint64_t hits = 0, builds = 0, pixels = 0;
};

constexpr size_t kHdMaxParts = 64;

// The draw's signature, and the palette words it read (kept for the base layer).
void hd_composition_signature(const HdTextureDrawQuery &q, const KeyedTextureMatch *matches, size_t count, int linear,
                              std::vector<uint64_t> &signature, uint16_t palette[256]);
// The cached composition of this signature built from exactly the parts in `mask`.
std::shared_ptr<HdComposition> hd_composition_find(HdCompositionCache &cache, const std::vector<uint64_t> &signature,
                                                   uint64_t mask);
// Builds (or finds under the ready parts' mask) the composition from the ready parts
// (those with pixels); none when nothing is ready or it would exceed the limits.
std::shared_ptr<HdComposition> hd_compose(HdCompositionCache &cache, const HdTextureDrawQuery &q,
                                          const KeyedTextureMatch *matches, const KeyedTexturePixels *parts,
                                          size_t count, std::vector<uint64_t> &&signature, const uint16_t palette[256],
                                          int linear);
void hd_composition_clear(HdCompositionCache &cache);
