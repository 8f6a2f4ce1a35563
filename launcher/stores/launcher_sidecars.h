// The remembered-media files (rom.cfg, disc.cfg, bios.cfg): the path of the last media,
// disc set or BIOS on their first line, in the working folder and beside the program.
#pragma once
#include <cstddef>

// The remembered file `name` names a file that opens: 1 with its path in `out` (1,024
// bytes), looked for in the working folder, then beside the program.
int lm_try_cached_rom_name(const char *name, char *out);
// `name` under `folder` (as given when it is a path or there is no folder): 1 when it fits.
int lm_cache_candidate_path(const char *folder, const char *name, char *out, size_t size);
// Writes `text` as the file's one line (through a temporary file), or removes the file
// when the text is empty.
void lm_write_sidecar_in_dir(const char *folder, const char *name, const char *text);
