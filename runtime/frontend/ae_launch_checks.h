// The launcher's checks of a disc image and a BIOS while the user chooses them, the
// preparation of a BIOS that needs a native module, and the conversion of a raw disc
// dump into a sheet and track: the callbacks of the launcher's game-information record.
// They never show message boxes; they report only through the caller's records and text
// buffers (texts cut to the buffer and always terminated).
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "runtime/frontend/launcher_records.h"

// What the program's entry knows when the launcher calls back.
struct LaunchContext {
  std::string argv0;              // argument 0, for the BIOS path search
  std::string exe_dir;            // the program's folder: modules and tools/prepare_disc.py live here
  bool can_regen = false;         // the build can be regenerated with another BIOS
  bool openbios_allowed = true;   // the game allows its built-in BIOS
  std::string expected_serial;    // the game's disc serial
  bool has_crc = false;           // a disc CRC-32 is configured
  uint32_t expected_crc = 0;
  std::vector<std::string> roster, serials;  // the game's discs and their serials
};
void ae_set_context(const LaunchContext &context);
// The path the last disc check was given (the launcher's disc path).
const std::string &ae_disc_path();

// 0 for an absent or empty path or an absent record, else 1 with the record filled.
int ae_disc_verify(const char *path, VarnLauncherCDiscVerify *out);
// 0 for an empty path or an absent record, else 1 with the card's formatted flag, its
// used-block count and the 15 used flags (an unreadable card reads as not formatted).
int ae_memcard_inspect(const char *path, VarnLauncherCMemcard *out);
// 0 only for an absent record, else 1 with the record filled (an empty path asks about
// the built-in BIOS).
int ae_bios_verify(const char *path, VarnLauncherCBiosVerify *out);
// Builds the native module a known retail BIOS needs, reporting progress on the calling
// thread; false with the reason in `error`. The new backend is activated at launch.
bool ae_bios_prepare(const char *path, char *error, size_t error_size,
                     void (*progress)(void *user, float fraction, const char *text), void *user);
// Converts a raw disc dump with tools/prepare_disc.py, which is run only from the
// program's own folder (never searched for in the folders above it), as a child process
// with an argument vector and no shell; on success `out` holds the image to mount.
bool ae_prepare_disc(const char *source, char *out, size_t out_size, char *error, size_t error_size);
