// The mod runtime's disc additions. No mod plan can be committed yet, so the disc is
// exactly the user's image: no extents, no patches, no CD-audio layout.
#include "runtime/mods/mod_runtime.h"

uint32_t mod_runtime_disc_extent_start() { return 0; }

uint32_t mod_runtime_disc_sector_count(uint32_t base_count) { return base_count; }

int mod_runtime_read_disc_extent(uint32_t, int, uint8_t *, uint32_t) { return 0; }

int mod_runtime_patch_disc_sector(int, int, uint8_t *, int) { return 0; }

int mod_runtime_cdda_track_count() { return 0; }

uint32_t mod_runtime_cdda_track_start(int) { return 0; }

int mod_runtime_read_cdda_sector(uint32_t, uint8_t *, uint32_t, int32_t *) { return 0; }
