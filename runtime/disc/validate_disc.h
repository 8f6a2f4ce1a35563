// The last check of a disc image before the guest boots: identified and compared with
// the game this program was built for.
#pragma once
#include <string>

struct DiscCheck {
  bool readable = false;    // the image opened
  bool has_header = false;  // the ISO9660 "CD001" volume descriptor is there
  bool serial_ok = false;   // the expected serial was found, or none was expected
  std::string message;      // what to tell the user, or empty
  // The image was mounted and its ISO9660 volume is longer than the image: a copy cut
  // short, whose missing sectors the game will read as nothing.
  bool cut_short = false;
  uint32_t volume_sectors = 0, image_sectors = 0;
};

// Identifies the image at `path` against `expected_serial` (may be empty).
DiscCheck validate_disc_image(const std::string &path, const std::string &expected_serial);

// True when the image may be used. An image that does not open is refused with "Disc
// Image Not Found". A readable image without the header or without the expected serial
// (another game, or a damaged copy) draws the "Disc Image Warning" and is used: code the
// translation does not know runs in the interpreter. So is an image cut short below its
// file system, with its own warning text. Messages follow the common rule (standard
// error, and a warning box unless headless or hidden).
bool validate_disc_for_launch(const std::string &path, const std::string &expected_serial);
