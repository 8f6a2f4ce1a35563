// The snapshot reader of one device of the device table (PSX_FUZZ_DEVICE names it), on
// the whole standard device set: guest RAM holds a display list and the device runs on
// from a restored state through its registers (values from the input's last bytes) and
// its events, so that a state the reader took but no device reaches shows up.
#include <cstring>

#include "runtime/core/device.h"
#include "runtime/core/interrupts.h"
#include "runtime/core/memory.h"
#include "runtime/core/timing.h"
#include "runtime/devices/device_set.h"
#include "runtime/devices/memcard.h"
#include "tests/fuzz/fuzz_snapshot.h"

static const PsxDevice *g_device;
static const uint8_t *g_tail;
static size_t g_tail_size;

static void run_device() {
  const PsxDevice &d = *g_device;
  const uint32_t window = d.last >= d.first ? d.last - d.first + 1 : 0;
  for (size_t k = 0; k + 5 <= g_tail_size && k < 40; k += 5) {
    uint32_t value;
    std::memcpy(&value, g_tail + k + 1, 4);
    if (window && d.write) d.write(d.first + ((g_tail[k] % window) & ~3u), value, 4);
    for (int i = 0; i < 8; i++) {
      uint32_t step = d.cycles_to_event ? d.cycles_to_event() : 64;
      if (step == 0 || step > 4096) step = 4096;
      psx_cycle_count += step;
      if (d.advance) d.advance(step);
    }
  }
}

extern "C" int LLVMFuzzerInitialize(int *, char ***) {
  memcard_init_slots(fuzz_dir().c_str(), nullptr);
  psx_devices_install();
  g_device = psx_device_find(PSX_FUZZ_DEVICE);
  FUZZ_CHECK(g_device && g_device->snapshot_bytes && g_device->snapshot_write && g_device->snapshot_read);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  psx_device_reset_all();
  i_stat = i_mask = 0;
  psx_cycles_reset_for_boot();
  psx_in_device_service = 1;
  std::memset(memory_get_ram_ptr(), 0, g_psx_ram_size);
  psx_write_word(0x4000, 0x02004100);  // a node of two words, then an empty one that ends the list
  psx_write_word(0x4100, 0x00FFFFFF);
  g_tail = data + (size > 40 ? size - 40 : 0);
  g_tail_size = size > 40 ? 40 : size;
  const FuzzSnapshotReader reader = {g_device->snapshot_bytes, g_device->snapshot_write,
                                     g_device->snapshot_validate, g_device->snapshot_read, run_device};
  if (size & 1) run_device();  // a live state that is not the power-on one
  fuzz_snapshot_input(reader, data, size);
  psx_in_device_service = 0;
  return 0;
}
