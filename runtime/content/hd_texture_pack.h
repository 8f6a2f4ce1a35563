// Hash-named texture packs: a folder of replacement PNGs named "<texture CRC>-<palette
// CRC>.png" (the CRC-32 of one CPU-to-VRAM upload's words and of the palette a draw
// uses), with optional labels from Hashes.ini. A pack answers key lookups, tracks which
// VRAM areas still hold which upload so a draw can be turned into a key, saves and loads
// that tracking as an "HDT1" blob, and decodes its images on a worker thread of its own
// into a byte-budgeted cache.
//
// Answers: 1 done or found, 0 nothing or not yet, -1 error or refused, 2 ambiguous. A
// null pack is accepted everywhere.
#pragma once
#include <cstddef>
#include <cstdint>

struct HdTexturePack;

// Written by hd_texture_pack_get_info; the texts live as long as the pack.
struct HdTexturePackInfo {
  const char *root;
  const char *replacement_dir;
  uint64_t files;         // numeric PNG files indexed
  uint64_t replacements;  // keys minus ambiguous keys
  uint64_t ambiguous;     // keys claimed by more than one file
  uint64_t labels;        // distinct keys Hashes.ini labels
};

// Written by hd_texture_pack_lookup.
struct HdTextureEntry {
  uint32_t texture_crc;
  uint32_t palette_crc;
  const char *path;
  const char *label;
};

// The lookup key of one textured draw: its texture page, colour mode (0 4-bit palette,
// 1 8-bit palette, 2 15-bit direct), the texel bounds it samples after the texture
// window, its palette position and the VRAM it reads (0x80000 words).
struct HdTextureDrawQuery {
  uint16_t page_x;  // (texpage & 0xF) x 64
  uint16_t page_y;  // 256 when texpage bit 4 is set
  uint8_t mode;
  uint8_t u_min, u_max;
  uint8_t v_min, v_max;
  uint16_t clut_x;
  uint16_t clut_y;
  const uint16_t *vram;
  uint64_t vram_words;
};

// Written by hd_texture_pack_match: the entry, the upload that holds the draw's texels,
// and where the draw's first sampled word lies within that upload.
struct HdTextureMatch {
  uint32_t texture_crc;
  uint32_t palette_crc;
  const char *path;
  const char *label;
  uint64_t upload_id;
  uint16_t upload_width;   // words
  uint16_t upload_height;  // rows
  uint16_t offset_x;       // words
  uint16_t offset_y;       // rows
};

// A lease on decoded RGBA8 pixels (rows top first): valid until released, even when the
// pack evicts the image or is destroyed meanwhile.
struct HdTexturePixels {
  const uint8_t *pixels;
  uint32_t width;
  uint32_t height;
  uint32_t stride;  // width x 4
  void *handle;
};

// ---- The pack and its index ----

// Loads the index of the pack at `root` (an empty root: PSXVARN_HD_TEXTURE_ROOT). 1 with
// the pack in *out; 0 with *out cleared and the reason in `err` (cut to err_size).
int hd_texture_pack_create(const char *root, HdTexturePack **out, char *err, size_t err_size);
// Stops and joins the decode worker and frees everything.
void hd_texture_pack_destroy(HdTexturePack *pack);
void hd_texture_pack_get_info(const HdTexturePack *pack, HdTexturePackInfo *info);
// FNV-1a over the sorted keys: equal for packs with the same set of keys; 0 for null.
uint32_t hd_texture_pack_identity(const HdTexturePack *pack);
int hd_texture_pack_has_texture(const HdTexturePack *pack, uint32_t texture_crc);
int hd_texture_pack_lookup(const HdTexturePack *pack, uint32_t texture_crc, uint32_t palette_crc,
                           HdTextureEntry *entry);
// CRC-32 (zlib's) of 16-bit words taken low byte first; 0 for null words.
uint32_t hd_texture_crc32_words_le(const uint16_t *words, size_t count);
// Palette CRC of 16 (mode 0) or 256 (mode 1) words at (x, y), columns wrapping at 1024.
uint32_t hd_texture_hash_clut(const uint16_t *vram, uint64_t vram_words, uint32_t clut_x, uint32_t clut_y,
                              uint32_t mode);

// ---- Upload tracking ----

// A CPU-to-VRAM upload of w x h words at (x, y) (wrapping at the VRAM edges): 1 when
// tracked, with its CRC-32 in *crc (0 on failure).
int hd_texture_pack_track_upload(HdTexturePack *pack, int x, int y, int w, int h, const uint16_t *words,
                                 size_t word_count, uint32_t *crc);
// Cuts an overwritten VRAM rectangle out of every tracked upload.
void hd_texture_pack_invalidate(HdTexturePack *pack, int x, int y, int w, int h);
void hd_texture_pack_reset_tracking(HdTexturePack *pack);
uint64_t hd_texture_pack_tracking_upload_count(const HdTexturePack *pack);
// The replacement key of a draw: 1 matched, 2 ambiguous, 0 none, -1 bad arguments.
int hd_texture_pack_match(const HdTexturePack *pack, const HdTextureDrawQuery *query, HdTextureMatch *match);
int hd_texture_pack_match_draw(const HdTexturePack *pack, uint32_t texpage, uint32_t clut_x, uint32_t clut_y,
                               uint32_t u_min, uint32_t u_max, uint32_t v_min, uint32_t v_max,
                               const uint16_t *vram, uint64_t vram_words, HdTextureMatch *match);

// ---- Tracking state ("HDT1") ----

// 1 with a malloc'd blob (freed by the caller) and its size; 0 with both cleared.
int hd_texture_pack_tracking_state_save(const HdTexturePack *pack, uint8_t **blob, size_t *size);
int hd_texture_pack_tracking_state_check(const uint8_t *blob, size_t size);
// 1 when the blob is valid and, with a pack, installed; 0 with the pack unchanged.
int hd_texture_pack_tracking_state_load(HdTexturePack *pack, const uint8_t *blob, size_t size);

// ---- Decoding ----

// 1 ready, 0 queued or not yet, -1 no such entry, ambiguous, failed or no budget.
int hd_texture_pack_request_decode(HdTexturePack *pack, uint32_t texture_crc, uint32_t palette_crc);
// 1 with a lease on the ready image; 0 absent or not ready; -1 failed or bad arguments.
int hd_texture_pack_acquire_decoded(HdTexturePack *pack, uint32_t texture_crc, uint32_t palette_crc,
                                    HdTexturePixels *pixels);
void hd_texture_pixels_release(HdTexturePixels *pixels);
// Sets the decoded-byte budget (64 MiB at creation) and evicts until it holds.
void hd_texture_pack_set_decode_budget(HdTexturePack *pack, uint64_t bytes);
