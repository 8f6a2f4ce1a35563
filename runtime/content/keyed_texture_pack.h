// Name-keyed texture packs: a root folder with "replacements" (images named by what the
// replaced texture looked like in VRAM: upload or texture page, colour mode, XXH3 of its
// words and palette, the hashed region's size and the replaced sub-rectangle), a "dumps"
// folder that receives the textures the game draws, and an optional one-level
// config.yaml. A pack tracks which VRAM rectangles still hold which upload, matches
// draws against its names, decodes images and writes dumps on a worker thread of its own.
//
// Answers: 1 done or found, 0 nothing or not yet, -1 error or refused, 2 ambiguous. A
// null pack is accepted everywhere. Messages go to a caller buffer, cut to fit.
#pragma once
#include <cstddef>
#include <cstdint>

#include "runtime/content/hd_texture_pack.h"  // HdTextureDrawQuery

struct KeyedTexturePack;

// The parsed form of a replacement name; keys built here are zeroed before use.
struct KeyedTextureKey {
  uint64_t hash;          // XXH3-64 of the source VRAM words
  uint64_t palette_hash;  // XXH3-64 of the palette words; 0 for C16
  uint16_t source_width;  // hashed region, VRAM words (1..1024)
  uint16_t source_height; // rows (1..512)
  uint16_t x, y;          // replaced sub-rectangle, texels and rows within the region
  uint16_t width, height;
  uint8_t is_page;        // 0 "texupload", 1 "texpage"
  uint8_t mode;           // 0 P4, 1 P8, 2 C16
  uint8_t semi_transparent;
  uint8_t palette_min, palette_max;
};

// 1 with *out written when `name` (with or without an image extension) is a valid name.
int keyed_texture_parse_name(const char *name, KeyedTextureKey *out);
// The canonical name (no extension) of a valid key; 0 when invalid or it does not fit.
int keyed_texture_format_name(const KeyedTextureKey *key, char *buffer, size_t size);
// XXH3-64 of `count` words taken low byte first; 0 beyond 0x80000 words or for null words.
uint64_t keyed_texture_hash_words_le(const uint16_t *words, size_t count);
// XXH3-64 of a VRAM rectangle row by row; 0 when it leaves VRAM or is empty.
uint64_t keyed_texture_hash_rect(const uint16_t *vram, uint64_t vram_words, uint32_t x, uint32_t y, uint32_t w,
                                 uint32_t h);

// ---- The pack ----

struct KeyedTexturePackInfo {
  const char *root;
  const char *notes;  // warnings, then the tracking and the worker error texts
  uint64_t entry_count;
  uint64_t ambiguous_count;
  uint64_t warning_count;
  uint64_t dumps_queued;
  uint64_t pending_dump_sources;
  uint64_t pending_observations;
  uint64_t snapshot_bytes;
  uint64_t decoded_images;
  uint64_t decode_evictions;
  uint64_t decoded_bytes;
};

// config.yaml's settings, in the file's key order (see keyed_config.cpp).
struct KeyedTexturePackConfig {
  uint16_t max_vram_write_splits;
  uint16_t max_vram_write_coalesce_width;
  uint16_t max_vram_write_coalesce_height;
  uint16_t dump_texture_width_threshold;
  uint16_t dump_texture_height_threshold;
  uint16_t dump_vram_write_width_threshold;
  uint16_t dump_vram_write_height_threshold;
  uint8_t dump_texture_pages;
  uint8_t dump_full_texture_pages;
  uint8_t dump_texture_force_alpha_channel;
  uint8_t dump_vram_write_force_alpha_channel;
  uint8_t dump_c16_textures;
  uint8_t reduce_palette_range;
  uint8_t convert_copies_to_writes;
  uint8_t replacement_scale_linear_filter;
};

int keyed_texture_pack_create(const char *root, KeyedTexturePack **out, char *err, size_t err_size);
// Writes pending dumps, stops and joins the worker, frees the pack.
void keyed_texture_pack_destroy(KeyedTexturePack *pack);
void keyed_texture_pack_get_info(KeyedTexturePack *pack, KeyedTexturePackInfo *info);
void keyed_texture_pack_get_config(const KeyedTexturePack *pack, KeyedTexturePackConfig *config);
int keyed_texture_pack_linear_filter(const KeyedTexturePack *pack);
// Grows on every invalidation, completed copy, tracking reset and transfer; 0 for null.
uint64_t keyed_texture_pack_revision(const KeyedTexturePack *pack);

// ---- Upload tracking (VRAM words and rows; vram holds at least 0x80000 words) ----

int keyed_texture_pack_track_upload(KeyedTexturePack *pack, uint32_t x, uint32_t y, uint32_t width, uint32_t height,
                                    const uint16_t *vram, uint64_t vram_words);
void keyed_texture_pack_invalidate(KeyedTexturePack *pack, uint32_t x, uint32_t y, uint32_t width, uint32_t height);
// Before a VRAM-to-VRAM copy (positions already wrapped); 1 asks for end_copy after it.
int keyed_texture_pack_begin_copy(KeyedTexturePack *pack, uint32_t src_x, uint32_t src_y, uint32_t dst_x,
                                  uint32_t dst_y, uint32_t width, uint32_t height, const uint16_t *vram,
                                  uint64_t vram_words);
int keyed_texture_pack_end_copy(KeyedTexturePack *pack, const uint16_t *vram, uint64_t vram_words);
void keyed_texture_pack_reset_tracking(KeyedTexturePack *pack);
// Moves an old pack's tracking into a new one (when the session reconfigures).
int keyed_texture_pack_copy_tracking(KeyedTexturePack *dst, KeyedTexturePack *src);

// ---- Matching ----

// One part of an answer: which entry covers which page texels of the draw.
struct KeyedTextureMatch {
  KeyedTextureKey key;
  uint64_t entry;    // counted from 1; the key of decode requests
  const char *path;  // owned by the pack
  int32_t origin_x, origin_y;  // page texel of the replaced sub-rectangle's top-left
  uint16_t image_width, image_height;
  int32_t cover_u, cover_v;
  uint16_t covered_width, covered_height;
};

int keyed_texture_pack_match_parts(KeyedTexturePack *pack, const HdTextureDrawQuery *query, int semi_transparent,
                                   KeyedTextureMatch *out, size_t capacity, size_t *count);
// The one part that alone covers the whole draw (2 when several do).
int keyed_texture_pack_match_draw(KeyedTexturePack *pack, const HdTextureDrawQuery *query, int semi_transparent,
                                  KeyedTextureMatch *out);
int keyed_texture_pack_match(KeyedTexturePack *pack, const HdTextureDrawQuery *query, KeyedTextureMatch *out);

// ---- Decoding ----

// A lease on decoded RGBA8 pixels, valid until released even if the cache evicts them.
struct KeyedTexturePixels {
  const uint8_t *rgba;
  uint32_t width;
  uint32_t height;
  uint32_t stride;
  void *lease;
};

int keyed_texture_pack_request_decode(KeyedTexturePack *pack, uint64_t entry);
int keyed_texture_pack_acquire_decoded(KeyedTexturePack *pack, uint64_t entry, KeyedTexturePixels *pixels);
void keyed_texture_pixels_release(KeyedTexturePixels *pixels);
void keyed_texture_pack_set_decode_budget(KeyedTexturePack *pack, uint64_t bytes);

// ---- Dumping ----

int keyed_texture_pack_dump_draw(KeyedTexturePack *pack, const HdTextureDrawQuery *query, int semi_transparent,
                                 char *err, size_t err_size);
int keyed_texture_pack_checkpoint_dumps(KeyedTexturePack *pack, char *err, size_t err_size);
int keyed_texture_pack_flush_dumps(KeyedTexturePack *pack, char *err, size_t err_size);
// Flushes, then forgets what was dumped and clears the error texts.
void keyed_texture_pack_reset_dump(KeyedTexturePack *pack);
