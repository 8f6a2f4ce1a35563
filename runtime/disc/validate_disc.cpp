// Disc validation for launch over the disc identification.
#include "runtime/disc/validate_disc.h"

#include "runtime/disc/disc_identity.h"
#include "runtime/support/paths.h"
#include "runtime/support/launcher_message.h"

// Turns one disc identification into a DiscCheck of plain flags, and that into a launch decision
// with its warnings. validate_disc_for_launch calls validate_disc_image first, refuses just the
// image that did not open, and lets the others through after up to two messages. Neither function
// keeps anything between calls.
DiscCheck validate_disc_image(const std::string &path, const std::string &expected_serial) {
  const PSXVarnV4::DiscIdentity id = PSXVarnV4::identify_disc(path, expected_serial, 0, false, false, nullptr);
  DiscCheck check;
  check.readable = id.opened;
  check.has_header = id.has_iso_header;
  check.serial_ok = expected_serial.empty() || id.serial_match;
  check.message = id.message;
  check.volume_sectors = id.volume_sectors;
  check.image_sectors = id.leadout;
  // The lead-out counts as the image's length only once the table of contents was read. The test
  // is strict: a 200,000-sector volume on a 200,000-sector image passes, on 199,999 sectors it is
  // cut short.
  check.cut_short = id.toc_read && id.volume_sectors > id.leadout;
  if (check.readable && check.has_header && !check.serial_ok && check.message.empty())
    check.message = "The disc header is readable, but it does not contain the expected game ID " +
                    PSXVarnV4::upper_c(expected_serial) + " in the early disc metadata.";
  return check;
}

bool validate_disc_for_launch(const std::string &path, const std::string &expected_serial) {
  const DiscCheck check = validate_disc_image(path, expected_serial);
  if (!check.readable) {
    launcher_warning("Disc Image Not Found", check.message + "\n\nSelected path:\n" + path);
    return false;
  }
  // This warning does not end the check. Control goes on to the header and serial test, so a short
  // copy of another game draws both messages.
  if (check.cut_short)
    launcher_warning("Disc Image Warning",
                     "The disc image is shorter than the file system on it: its ISO9660 volume spans " +
                         std::to_string(check.volume_sectors) + " sectors, but the image holds only " +
                         std::to_string(check.image_sectors) +
                         ". It was probably cut short while it was copied; the game stops where it reads past the "
                         "end.\n\nSelected path:\n" + path + "\n\nThe runtime will try to run it anyway.");
  if (check.has_header && check.serial_ok) return true;
  launcher_warning(
      "Disc Image Warning",
      check.message + "\n\nThis may be the wrong game or a corrupt image. The runtime will try to run it anyway.");
  return true;
}
