// Disc validation for launch over the disc identification.
#include "runtime/disc/disc_launch.h"

#include "runtime/disc/disc_identity.h"
#include "runtime/support/paths.h"
#include "runtime/support/user_message.h"

// Passes no CRC request and no online-play expectations, so the image is never read through for a
// checksum and the serial search stays within its first 16 MiB.
DiscCheck validate_disc_image(const std::string &path, const std::string &expected_serial) {
  const PSXVarnV4::DiscIdentity id = PSXVarnV4::identify_disc(path, expected_serial, 0, false, false, nullptr);
  DiscCheck check;
  check.readable = id.opened;
  check.has_header = id.has_iso_header;
  // With no expected serial, serial_match stays false, so the empty case has to pass here.
  check.serial_ok = expected_serial.empty() || id.serial_match;
  check.message = id.message;
  // Identification reports no message for a plain serial mismatch; one it did set, such as a
  // failed scan, is kept.
  if (check.readable && check.has_header && !check.serial_ok && check.message.empty())
    check.message = "The disc header is readable, but it does not contain the expected game ID " +
                    PSXVarnV4::upper_c(expected_serial) + " in the early disc metadata.";
  return check;
}

bool validate_disc_for_launch(const std::string &path, const std::string &expected_serial) {
  const DiscCheck check = validate_disc_image(path, expected_serial);
  // Tested first because an unopened image also lacks a header and would otherwise be reported as
  // the wrong disc.
  if (!check.readable) {
    launcher_warning("Disc Image Not Found", check.message + "\n\nSelected path:\n" + path);
    return false;
  }
  if (check.has_header && check.serial_ok) return true;
  if (!expected_serial.empty()) {
    launcher_warning("Wrong Disc Image", check.message + "\n\nThis is not the " + PSXVarnV4::upper_c(expected_serial) +
                                             " disc (or the image is damaged), so the game cannot start from it.");
    return false;
  }
  // Reached only without an expected serial and with no ISO9660 header found; launch still
  // proceeds.
  launcher_warning(
      "Disc Image Warning",
      check.message + "\n\nThis may be the wrong game or a corrupt image. The runtime will try to run it anyway.");
  return true;
}
