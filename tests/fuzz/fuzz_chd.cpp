// CHD images: an image opens or is refused with a reason; an opened one describes a disc
// no longer than a CD, every sector it reports reads or fails cleanly, and the disc image
// reader agrees about opening it.
#include <string>

#include "runtime/disc/chd.h"
#include "runtime/disc/chd_cd.h"
#include "runtime/disc/iso_reader.h"
#include "tests/fuzz/fuzz_support.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  const std::string path = fuzz_write("image.chd", data, size);
  chd_cd *cd = nullptr;
  std::string why;
  const chd_error err = chd_cd_open(path.c_str(), &cd, &why);
  PS1::ISOReader reader;
  FUZZ_CHECK(reader.Open(path) == (err == CHDERR_NONE));
  if (err != CHDERR_NONE) {
    FUZZ_CHECK(!cd && !why.empty());
    return 0;
  }
  const uint32_t count = chd_cd_sector_count(cd);
  FUZZ_CHECK(count <= 100u * 60 * 75);
  FUZZ_CHECK(!chd_cd_tracks(cd).empty() && chd_cd_tracks(cd).size() <= 99);
  uint8_t sector[2352], subcode[96];
  // The first sectors (a hunk of the usual eight frames) and the last: every hunk type and
  // codec can be reached so, and reading more decodes more of the same. (The read-ahead a
  // run of hunks starts has tests of its own, also under ThreadSanitizer.)
  for (uint32_t lba = 0; lba < count && lba < 8; lba++) chd_cd_read_sector(cd, lba, sector, subcode);
  chd_cd_read_sector(cd, count - 1, sector, subcode);
  FUZZ_CHECK(chd_cd_read_sector(cd, count, sector, nullptr) != CHDERR_NONE);
  char text[64];
  uint32_t length = 0, tag = 0;
  uint8_t flags = 0;
  for (uint32_t i = 0; i < 8; i++)
    chd_get_metadata(chd_cd_file(cd), CHDMETATAG_WILDCARD, i, text, sizeof text, &length, &tag, &flags);
  chd_cd_close(cd);
  return 0;
}
