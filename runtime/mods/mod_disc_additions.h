// What a committed mod plan adds to the disc the guest reads: data extents appended
// after the image (one more data track), CD-audio tracks in a layout of their own, and
// the plan's disc writes and overlays patched into every sector read; and the file view
// of the mounted disc (ISO9660 over the patched sectors) for plugins and the resident
// packs. The disc reader asks through the hook record installed at start-up; it sees
// nothing until the session switched the additions on. Main (emulation) thread.
#pragma once
#include <stdint.h>

// Once per launch, after the disc's region is known and before the guest starts.
void mod_runtime_enable_disc_patches();

// Plugin services, honoured only during activation: the sectors come from the current
// plugin's loaded resource. An extent is `count` mode-2 sectors of 2336 bytes (subheader
// and its copy, then 2328 bytes) at `offset` in the resource: 1 with its first LBA in
// *start_lba (the image's end for the first extent, the previous one's end after).
extern "C" int psx_mod_append_disc_extent(const char *resource_id, uint64_t offset, uint32_t count,
                                          uint32_t *start_lba);

// One added CD-audio track: raw 2352-byte sectors from a resource (source_track 0), or,
// with a null resource id (offset and count 0), the sectors of audio track
// `source_track` of the image.
typedef struct PsxModCddaTrack {
  const char *resource_id;
  uint64_t offset;
  uint32_t sector_count;
  int32_t source_track;
} PsxModCddaTrack;
// All or none: 1 with each track's start LBA and sector count; 0 with both outputs zeroed.
extern "C" int psx_mod_append_cdda_tracks(const PsxModCddaTrack *tracks, uint32_t count, uint32_t *start_lbas,
                                          int32_t *sector_counts);

// A whole file of the mounted disc into `buffer`: 1 with its length. A null buffer with
// size 0 only looks it up. 0 for a missing file, a too small buffer or a bad sector.
extern "C" int psx_mod_read_disc_file(const char *path, void *buffer, uint32_t size, uint32_t *length);

// The disc reader's questions (also its hook record's slots).
uint32_t mod_runtime_disc_extent_start();
uint32_t mod_runtime_disc_sector_count(uint32_t image_sectors);
int mod_runtime_read_disc_extent(uint32_t lba, int raw, uint8_t *buffer, uint32_t size);
int mod_runtime_cdda_track_count();
uint32_t mod_runtime_cdda_track_start(int index);
int mod_runtime_read_cdda_sector(uint32_t lba, uint8_t *buffer, uint32_t size, int32_t *image_lba);
int mod_runtime_patch_disc_sector(int lba, int raw, uint8_t *data, int length);

// Installs the hook record in the disc reader (start-up).
void mod_disc_additions_install();
