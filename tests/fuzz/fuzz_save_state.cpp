// Save-state files, loaded into the whole standard machine: an image the reader refuses
// changes nothing; one it takes saves again as an image it takes. An input that begins
// with the image's magic is a file as it is; any other input is a list of byte edits
// (and a length) applied to an image of this machine, so that changes reach the
// sections behind the header and the image check. A file gets this build's identity
// (BIOS, entry, build) in its header, and for some edited inputs the image check is made
// to fit, so that the section readers are reached too.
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
static std::vector<uint8_t> g_base;  // an image of the machine as it starts
static constexpr uint32_t kEntry = 0x80010000;

static uint32_t bios() { return memory_get_bios_checksum(); }

// The machine as an image, into a buffer kept from call to call (images are megabytes:
// a fresh one each time would cost more than the load).
static const BootStateSink &save(BootStateSink *sink, bool raw) {
  sink->used = 0;
  sink->raw = raw;
  FUZZ_CHECK(boot_state_save_to(sink, &g_cpu, bios(), kEntry) == 1);
  return *sink;
}

static bool same(const BootStateSink &a, const BootStateSink &b) {
  return a.used == b.used && std::memcmp(a.data, b.data, a.used) == 0;
}

// This build's identity in the header: the fields an image of another build differs in.
static void set_identity(std::vector<uint8_t> &image) {
  if (image.size() < BOOT_STATE_HEADER_BYTES) return;
  for (int at : {8, 12, 16, 20, 24, 32}) snap_put_le32(image.data() + at, snap_le32(g_base.data() + at));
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
  psx_device_set_install();
  psx_machine_reset();
  g_cpu = CPUState{};
  g_cpu.pc = kEntry;
  BootStateSink sink;
  save(&sink, false);
  g_base.assign(sink.data, sink.data + sink.used);
  std::free(sink.data);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  if (size == 0) return 0;
  static std::vector<uint8_t> image;
  static BootStateSink before, now;
  static bool before_valid = false;  // the machine has not changed since `before` was taken
  bool fit = false;
  const bool file = size >= 4 && snap_le32(data) == BOOT_STATE_MAGIC;
  if (file) {
    image.assign(data, data + size);
  } else {
    // flags: bits 0-2 all set: fit the image check, for one input in eight of those (by
    // a hash of the whole input, which the fuzzer's changes move: an input that gets past
    // the check loads megabytes, and the flags alone would keep most of a corpus there);
    // then 4-byte edits of the compressed image (the raw form, megabytes, is what every
    // image taken is saved and loaded again as): a 24-bit offset and a byte. Offsets from
    // 0xFFFF00 append 1 to 256 copies of the byte; 0xFFFEFF cuts the image in half.
    const uint8_t flags = data[0];
    image = g_base;
    fit = (flags & 7) == 7 && (XXH3_64bits(data, size) & 7) == 0;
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
  if (file) set_identity(image);  // the base image has this build's already; edits to it stay
  // The base image itself loads a whole machine: only as often as a fitted image does.
  if (!file && !fit && image == g_base) return 0;
  if (fit) fit_image_check(image);
  // An edited image whose check was not made to fit is refused at the check, before any
  // section is read; the others may reach the sections, and a refusal must leave the
  // machine as it was.
  const bool deep = fit || file;
  if (deep && !before_valid) save(&before, true);
  before_valid = before_valid || deep;
  if (!boot_state_load_buffer(image.data(), image.size(), bios(), kEntry, &g_cpu)) {
    FUZZ_CHECK(boot_state_last_reject()[0] != 0);
    if (deep) FUZZ_CHECK(same(save(&now, true), before));
    return 0;
  }
  before_valid = false;
  // An image taken ends with its image check: nothing after it.
  const size_t check = image_check_at(image);
  FUZZ_CHECK(check == 0 || check + BOOT_STATE_SECTION_HEADER_BYTES + 8 == image.size());
  save(&now, true);
  FUZZ_CHECK(boot_state_load_buffer(now.data, now.used, bios(), kEntry, &g_cpu) == 1);
  return 0;
}
