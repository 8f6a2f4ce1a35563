// Save-state files, loaded into the whole standard machine: an image the reader refuses
// changes nothing; one it takes saves again as an image it takes. An input that begins
// with the image's magic is a file as it is; any other input is a list of byte edits
// (and a length) applied to an image of this machine, so that changes reach the
// sections behind the header and the image check. Either way the header's identity
// fields (BIOS, entry, build) are set to this build's, and for some inputs the image
// check is made to fit, so that the section readers are reached too.
#include <xxhash.h>

#include <cstdlib>
#include <cstring>
#include <vector>

#include "runtime/core/machine.h"
#include "runtime/core/memory.h"
#include "runtime/devices/device_set.h"
#include "runtime/state/boot_state.h"
#include "runtime/support/snap_io.h"
#include "tests/fuzz/fuzz_support.h"

static CPUState g_cpu;
static std::vector<uint8_t> g_base[2];  // compressed, raw
static constexpr uint32_t kEntry = 0x80010000;

static uint32_t bios() { return memory_get_bios_checksum(); }

static std::vector<uint8_t> save(bool raw) {
  uint8_t *data = nullptr;
  size_t len = 0;
  const int ok = raw ? boot_state_save_buffer_raw(&g_cpu, bios(), kEntry, &data, &len)
                     : boot_state_save_buffer(&g_cpu, bios(), kEntry, &data, &len);
  FUZZ_CHECK(ok == 1);
  std::vector<uint8_t> image(data, data + len);
  std::free(data);
  return image;
}

// This build's identity in the header: the fields an image of another build differs in.
static void set_identity(std::vector<uint8_t> &image) {
  if (image.size() < BOOT_STATE_HEADER_BYTES) return;
  for (int at : {8, 12, 16, 20, 24, 32}) snap_put_le32(image.data() + at, snap_le32(g_base[0].data() + at));
}

// Where the image check's section header lies when the sections end in one; 0 otherwise.
static size_t image_check_at(const std::vector<uint8_t> &image) {
  if (image.size() < BOOT_STATE_HEADER_BYTES) return 0;
  const uint32_t count = snap_le32(image.data() + 28);
  size_t at = BOOT_STATE_HEADER_BYTES;
  for (uint32_t i = 0; i < count && i < 64 && image.size() - at >= BOOT_STATE_SECTION_HEADER_BYTES; i++) {
    const uint32_t tag = snap_le32(image.data() + at);
    const uint64_t length = snap_le64(image.data() + at + 8);
    if (length > image.size() - at - BOOT_STATE_SECTION_HEADER_BYTES) return 0;
    if (tag == BS_TAG_IMAGE_CHECK && length == 8) return at;
    at += BOOT_STATE_SECTION_HEADER_BYTES + (size_t)length;
  }
  return 0;
}

// The image check made to fit the bytes before it.
static void fit_image_check(std::vector<uint8_t> &image) {
  if (const size_t at = image_check_at(image))
    snap_put_le64(image.data() + at + BOOT_STATE_SECTION_HEADER_BYTES, XXH3_64bits(image.data(), at));
}

extern "C" int LLVMFuzzerInitialize(int *, char ***) {
  psx_devices_install();
  psx_machine_reset();
  g_cpu = CPUState{};
  g_cpu.pc = kEntry;
  g_base[0] = save(false);
  g_base[1] = save(true);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  if (size == 0) return 0;
  std::vector<uint8_t> image;
  bool fit = false;
  if (size >= 4 && snap_le32(data) == BOOT_STATE_MAGIC) {
    image.assign(data, data + size);
  } else {
    // flags: bit 0 the raw image, bits 1 and 2 both set: fit the image check (a quarter of
    // the inputs reach past it); then 4-byte edits: a 24-bit offset and a byte. Offsets
    // from 0xFFFF00 append 1 to 256 copies of the byte; 0xFFFEFF cuts the image there.
    const uint8_t flags = data[0];
    image = g_base[flags & 1];
    fit = (flags & 6) == 6;
    for (size_t i = 1; i + 4 <= size; i += 4) {
      const uint32_t at = (uint32_t)data[i] | (uint32_t)data[i + 1] << 8 | (uint32_t)data[i + 2] << 16;
      if (at >= 0xFFFF00)
        image.resize(image.size() + (at & 0xFF) + 1, data[i + 3]);
      else if (at == 0xFFFEFF)
        image.resize(image.size() / 2);
      else if (!image.empty())
        image[at % image.size()] = data[i + 3];
    }
  }
  set_identity(image);
  if (fit) fit_image_check(image);
  const std::vector<uint8_t> before = save(true);
  if (!boot_state_load_buffer(image.data(), image.size(), bios(), kEntry, &g_cpu)) {
    FUZZ_CHECK(boot_state_last_reject()[0] != 0);
    FUZZ_CHECK(save(true) == before);
    return 0;
  }
  // An image taken ends with its image check: nothing after it.
  const size_t check = image_check_at(image);
  FUZZ_CHECK(check == 0 || check + BOOT_STATE_SECTION_HEADER_BYTES + 8 == image.size());
  const std::vector<uint8_t> taken = save(true);
  FUZZ_CHECK(boot_state_load_buffer(taken.data(), taken.size(), bios(), kEntry, &g_cpu) == 1);
  FUZZ_CHECK(save(true) == taken);
  return 0;
}
