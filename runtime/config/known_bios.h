// The retail BIOS images this system knows by their published digest: BIOS validation,
// native modules and online play's BIOS agreement all name them from this one table.
#pragma once
#include <cstdint>

// A retail BIOS image by its published digest: identifier, label, CRC-32, size.
struct PsxKnownBiosImage {
  const char *id;
  const char *label;
  uint32_t crc32;
  uint32_t size;
};
constexpr int kPsxKnownBiosImageCount = 4;
// SCPH-1001, SCPH-5500, SCPH-5501, SCPH-5552, in this order; the first is the image the
// bundled profiles expect.
extern const PsxKnownBiosImage kPsxKnownBiosImages[kPsxKnownBiosImageCount];
