// The last check of a disc image before the guest boots: identified and compared with
// the game this program was built for.
#pragma once
#include <string>

struct DiscCheck {
  bool readable = false;    // the image opened
  bool has_header = false;  // the ISO9660 "CD001" volume descriptor is there
  bool serial_ok = false;   // the expected serial was found, or none was expected
  std::string message;      // what to tell the user, or empty
};

// Identifies the image at `path` against `expected_serial` (may be empty).
DiscCheck validate_disc_image(const std::string &path, const std::string &expected_serial);

// True when the image may be used. An image that does not open is refused with "Disc
// Image Not Found". When a serial is expected, an image without the header or without
// that serial is refused too ("Wrong Disc Image"): the translated code and the game's
// configuration belong to one game. Without an expected serial a headerless image only
// draws the "Disc Image Warning". Messages follow the common rule (standard error, and a
// warning box unless headless or hidden).
bool validate_disc_for_launch(const std::string &path, const std::string &expected_serial);
