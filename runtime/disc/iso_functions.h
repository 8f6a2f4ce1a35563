// The disc as the CD-ROM drive sees it: the user's image combined with what a committed
// mod plan adds (data extents after the image, sector patches, a CD-audio track layout).
// The drive holds an opaque handle from iso_open and reaches the disc only through these
// calls. Every call accepts a null handle; none reports in words (0 / null on failure).
#pragma once
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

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
