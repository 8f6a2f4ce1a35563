// Memory cards: two 128 KiB card images in memory, each bound to a card file that is
// replaced atomically after every accepted sector write.
#pragma once
#include <cstdint>

#define MEMCARD_IMAGE_BYTES 131072u
#define MEMCARD_SECTOR_BYTES 128u
#define MEMCARD_SECTORS 1024u
#define MEMCARD_DIR_ENTRIES 15

// What the program's entry passes in, per slot: the card file (null or empty means
// card1.mcd / card2.mcd in the card folder) and whether the card is inserted.
struct MemcardSlotConfig {
  const char *path[2];
  int inserted[2];
};

// The launcher's view of a card file.
struct MemcardSummary {
  int32_t exists;
  int32_t valid;  // a whole image beginning with "MC"
  int32_t used_entries;
  int32_t entries;  // 15
  uint8_t used[MEMCARD_DIR_ENTRIES];
  int64_t mtime;
  int64_t size;
};

// Optional codec for the extension trailer a card file may carry after its image.
// load: negative on failure. save: the trailer length written to `out`; above
// `capacity` is a failure.
typedef int (*MemcardExtensionLoad)(uint32_t slot, const uint8_t *image, const uint8_t *trailer,
                                    uint32_t trailer_length);
typedef uint32_t (*MemcardExtensionSave)(uint32_t slot, const uint8_t *image, uint8_t *out,
                                         uint32_t capacity);

// Loads both cards; a card file that does not exist yet is created as a blank card. A
// file that exists but cannot be read as a card leaves the slot empty (and is reported);
// it is never replaced. A null config inserts both cards at their default paths.
void memcard_init_slots(const char *folder, const MemcardSlotConfig *config);

// The blank, formatted card layout.
void memcard_format(uint8_t image[MEMCARD_IMAGE_BYTES]);
// Writes a blank card file, replacing any file there: 0, or -1 on failure.
int varnui_memcard_format_file(const char *path);

int memcard_is_present(int slot);
// 0 on success; -1 for a bad slot or sector, or no card. A write marks the card dirty.
int memcard_read_sector(int slot, uint32_t sector, uint8_t out[MEMCARD_SECTOR_BYTES]);
int memcard_write_sector(int slot, uint32_t sector, const uint8_t in[MEMCARD_SECTOR_BYTES]);

// Writes a dirty card back to its file. Last result: 0 written, -1 failed (the file is
// unchanged and the card stays dirty), -2 refused (its trailer could not be kept).
void memcard_flush(int slot);
void memcard_flush_all();
int memcard_last_flush_result(int slot);

// Installs both callbacks, or with either missing clears both.
void memcard_set_extension_codec(MemcardExtensionLoad load, MemcardExtensionSave save);
int memcard_extension_codec_active();

// Copies the card image out: 0, or -1 for no card or no buffer.
int memcard_export_raw(int slot, uint8_t *out);
// Fills `out` for the card file at `path` (zeros and 15 entries when it cannot be read);
// -1 only for a null `out`.
int memcard_summary_path(const char *path, MemcardSummary *out);

// Diagnostics: -1 for a bad slot; null outputs are skipped.
int memcard_debug_info(int slot, const char **path, uint8_t header[2], int *present, int *dirty);
// Bytes copied from the image, clamped to its end.
uint32_t memcard_debug_read_buffer(int slot, uint32_t offset, uint32_t length, uint8_t *out);
