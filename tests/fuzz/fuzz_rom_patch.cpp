// The cartridge patch readers (IPS, IPS32, BPS and the BPS numbers): the first input byte
// picks the length of a fixed source image, the rest is the patch. A refused patch leaves
// no result; an accepted one is within the output cap, the same on a second run, and a
// BPS result matches the checksum its patch names.
#include <cstring>
#include <vector>

#include "launcher/stores/varnui_rom_digest.h"
#include "launcher/model/launcher_rom_patch.h"
#include "tests/fuzz/fuzz_support.h"

// A lower output cap than the launcher's: the same refusal, without filling 64 MiB an input.
constexpr size_t kCap = size_t(1) << 20;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  if (!size) return 0;
  std::vector<uint8_t> src(data[0]);
  for (size_t i = 0; i < src.size(); i++) src[i] = (uint8_t)(i * 7 + 3);
  const uint8_t *patch = data + 1;
  const size_t n = size - 1;
  std::vector<uint8_t> out, again;
  RomPatchError why = RomPatchError::none;
  const bool ok = rom_patch_apply(src.data(), src.size(), patch, n, &out, &why, kCap);
  FUZZ_CHECK(ok == (why == RomPatchError::none));
  FUZZ_CHECK(ok || out.empty());
  FUZZ_CHECK(out.size() <= kCap);
  FUZZ_CHECK(rom_patch_apply(src.data(), src.size(), patch, n, &again, nullptr, kCap) == ok && again == out);
  const int format = ips_detect_format(patch, n);
  if (ok && format != 3) FUZZ_CHECK(out.size() >= src.size());
  if (ok && format == 3) {
    const uint8_t *crc = patch + n - 8;
    const uint32_t want = (uint32_t)crc[0] | (uint32_t)crc[1] << 8 | (uint32_t)crc[2] << 16 | (uint32_t)crc[3] << 24;
    FUZZ_CHECK(varnui_crc32_compute(out.data(), out.size()) == want);
  }
  size_t at = 0;
  uint64_t value;
  while (at < n && bps_read_number(patch, n, &at, &value)) FUZZ_CHECK(at <= n);
  return 0;
}
