// The disc as the CD-ROM drive sees it: the user's image combined with what a committed
// mod plan adds (data extents after the image, sector patches, a CD-audio track layout).
// The drive holds an opaque handle from iso_open and reaches the disc only through these
// calls. Every call accepts a null handle; none reports in words (0 / null on failure).
// The mod plan's additions reach the reader through a hook record the mod runtime installs.
#pragma once
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

// The mod plan's disc additions, asked on every read and query (their answers may change
// between calls). An empty slot means the plan adds nothing of that kind.
typedef struct IsoDiscAdditions {
  // First LBA of the appended extents; 0 when nothing is appended.
  uint32_t (*extent_start)(void);
  // The larger of base_count and the end of the last appended extent.
  uint32_t (*sector_count)(uint32_t base_count);
  // 1 when lba lies in an appended extent and the sector (2352 bytes raw, else the 2048
  // bytes of user data) was written to out; else 0.
  int (*read_extent)(uint32_t lba, int raw, uint8_t *out, uint32_t length);
  // Applies the plan's patches to a sector just read (length 2352 raw, 2048 cooked).
  int (*patch_sector)(int lba, int raw, uint8_t *buffer, int length);
  // Tracks of the CD-audio layout counting data track 1; 0 when there is no layout.
  int (*cdda_track_count)(void);
  // Index 0: the layout's lead-out; index n >= 2: the start of layout track n; else 0.
  uint32_t (*cdda_track_start)(int index);
  // 1: the layout's own 2352 bytes were copied to out; 2: read image sector *redirect
  // instead; 0: not a layout sector.
  int (*read_cdda_sector)(uint32_t lba, uint8_t *out, uint32_t length, int32_t *redirect);
} IsoDiscAdditions;

// Installs the additions (copied); null removes them, leaving the user's image alone.
void iso_set_disc_additions(const IsoDiscAdditions *additions);

// A new reader on the image at `path` (CUE sheet, CHD or single file), or null when it
// does not open.
void *iso_open(const char *path);
void iso_close(void *handle);

// 1 when out (out_len bytes) now holds the 2048 user-data bytes of lba, else 0.
int iso_read_sector(void *handle, int lba, uint8_t *out, int out_len);
// 1 when out (out_len bytes) now holds the whole 2352-byte sector lba, else 0.
int iso_read_raw_sector(void *handle, int lba, uint8_t *out, int out_len);
// 1 when out (out_len >= 12 bytes) holds the subchannel Q record of lba; *valid says
// whether it is a valid Q record.
int iso_read_subq(void *handle, uint32_t lba, uint8_t *out, int out_len, int *valid);

// Disc length in sectors, appended extents included.
uint32_t iso_sector_count(void *handle);
// Track count, the appended data track included (1 for a null handle).
int iso_track_count(void *handle);
uint32_t iso_track_start_lba(void *handle, int track);
uint32_t iso_track_pregap_lba(void *handle, int track);
int iso_track_is_audio(void *handle, int track);

// The track table as the CD-audio player sees it: a mod plan's CD-audio layout when it
// has one, else the same as the calls above.
int iso_cdda_track_count(void *handle);
uint32_t iso_cdda_track_start_lba(void *handle, int index);
uint32_t iso_cdda_track_pregap_lba(void *handle, int index);
int iso_cdda_track_is_audio(void *handle, int track);
// The lead-out LBA as the CD-audio player sees it.
uint32_t iso_cdda_sector_count(void *handle);
// 1 when out (out_len bytes) holds the 2352-byte audio sector lba, else 0.
int iso_read_cdda_sector(void *handle, int lba, uint8_t *out, int out_len);

#ifdef __cplusplus
}
#endif
