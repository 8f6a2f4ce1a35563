// The BIOS of a game session: which file (the command line's or the launcher's explicit
// choice, bios.cfg, a dialog, or the built-in image beside the program) and its
// activation through the backend registry. The generated code was translated from
// particular images, so a file is usable only when a registered backend matches it byte
// for byte (size and CRC-32).
#pragma once
#include <cstdint>
#include <string>

#include "psx_dispatch.h"

// The first registered backend with the file's size and CRC-32; null when none or when
// the file cannot be read. *crc and *length (when given) receive what was found: both
// stay untouched for a file that does not open, *crc for one that cannot be read whole.
PsxBiosBackend *bios_backend_for_file(const std::string &path, uint32_t *crc, uint64_t *length);
// The images this program accepts ("NAME (512 KB), ..."), for messages; "(this build
// ships its own BIOS)" when the built-in one is all there is. `exe_dir` is the program's
// folder, where native BIOS modules would be built.
std::string bios_accepted_images(const std::string &exe_dir);
// Activates the backend that matches the file: true, or false after a "BIOS Mismatch"
// (or "BIOS Not Prepared") message, which ends with `then` (what happens next) when given.
bool bios_select_validate_for_launch(const std::string &path, const std::string &exe_dir, const char *then = nullptr);
// "SCPH1001.BIN": the file name a console BIOS dump usually has.
const char *bios_select_expected_label();

struct BiosRequest {
  const char *argv0 = nullptr;
  std::string path;              // --bios or the launcher's choice
  bool explicit_path = false;    // given, rather than the default
  bool openbios_allowed = true;  // the game permits the built-in BIOS
  std::string game_name = "PSXVarn";
  std::string bundled_rel = "bios/openbios.bin";  // the built-in image beside the program
};

// The BIOS file for the session, validated (its backend is active); empty after saying
// why when there is none. An explicit choice that does not exist, or that this build
// cannot run, is named, and so is the bundled image that then runs in its place.
std::string bios_choose(const BiosRequest &request);
