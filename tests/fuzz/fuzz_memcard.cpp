// Memory-card files: a card shorter than an image is refused and left alone; a card is
// loaded with its trailer, and written back the trailer is kept byte for byte (or, when
// it cannot be kept, the file is not written at all). The launcher's summary agrees.
#include <cstring>
#include <string>
#include <vector>

#include "runtime/devices/memcard.h"
#include "tests/fuzz/fuzz_support.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  const std::string input((const char *)data, size);
  const std::string path = fuzz_write("cards/card1.mcd", input);
  MemcardSlotConfig config = {{path.c_str(), nullptr}, {1, 0}};
  memcard_init_slots(nullptr, &config);
  MemcardSummary summary;
  FUZZ_CHECK(memcard_summary_path(path.c_str(), &summary) == 0);
  FUZZ_CHECK(summary.exists);
  if (size < MEMCARD_IMAGE_BYTES) {
    FUZZ_CHECK(!memcard_is_present(0) && !summary.valid);
    FUZZ_CHECK(fuzz_read(path) == input);
    return 0;
  }
  FUZZ_CHECK(memcard_is_present(0));
  FUZZ_CHECK(summary.valid == (data[0] == 'M' && data[1] == 'C'));
  std::vector<uint8_t> image(MEMCARD_IMAGE_BYTES);
  FUZZ_CHECK(memcard_export_raw(0, image.data()) == 0);
  FUZZ_CHECK(std::memcmp(image.data(), data, MEMCARD_IMAGE_BYTES) == 0);
  // The guest writes a sector back unchanged: the file must come out as it went in.
  uint8_t sector[MEMCARD_SECTOR_BYTES];
  const uint32_t at = (uint32_t)(size % MEMCARD_SECTORS);
  FUZZ_CHECK(memcard_read_sector(0, at, sector) == 0);
  FUZZ_CHECK(memcard_write_sector(0, at, sector) == 0);
  memcard_flush(0);
  const bool kept = size <= 2 * (size_t)MEMCARD_IMAGE_BYTES;
  FUZZ_CHECK(memcard_last_flush_result(0) == (kept ? 0 : -2));
  FUZZ_CHECK(fuzz_read(path) == input);
  return 0;
}
