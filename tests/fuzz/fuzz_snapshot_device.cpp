// The snapshot reader of one device of the device table (PSX_FUZZ_DEVICE names it), on
// the whole standard device set: guest RAM holds a display list, and the device runs on
// from a restored state through its events, register reads and the register traffic a
// guest sends it (the serial port: a pad poll and a card read), so that a state the reader
// took but no device reaches shows up. Register values beyond that traffic are not sent:
// some (a DMA block longer than RAM) stop the program by design.
#include <cstring>

#include "runtime/core/device.h"
#include "runtime/core/interrupts.h"
#include "runtime/core/memory.h"
#include "runtime/core/timing.h"
#include "runtime/devices/device_set.h"
#include "runtime/devices/memcard.h"
#include "runtime/devices/sio_pad.h"
#include "tests/fuzz/fuzz_snapshot.h"

static const PsxDevice *g_device;

static void advance_device(int events) {
  const PsxDevice &d = *g_device;
  for (int i = 0; i < events; i++) {
    uint32_t step = d.cycles_to_event ? d.cycles_to_event() : 64;
    if (step == 0 || step > 4096) step = 4096;
    psx_cycle_count += step;
    if (d.advance) d.advance(step);
  }
}

static void run_device() {
  const PsxDevice &d = *g_device;
  if (std::strcmp(d.name, "sio") == 0) {
    static const uint8_t kBytes[] = {0x01, 0x42, 0x00, 0x00, 0x00, 0x81, 0x52, 0x00, 0x00, 0x00, 0x01};
    d.write(0x1F80104A, 0x1003, 2);  // select, TX on, ACK interrupts on
    for (uint8_t b : kBytes) {
      d.write(0x1F801040, b, 1);
      advance_device(8);
      uint32_t rx = 0;
      d.read(0x1F801040, 1, &rx);
    }
    d.write(0x1F80104A, 0, 2);
  }
  advance_device(64);
  for (uint32_t a = d.first; d.read && a <= d.last && a - d.first < 256; a += 4) {
    uint32_t value = 0;
    d.read(a, 4, &value);
  }
}

extern "C" int LLVMFuzzerInitialize(int *, char ***) {
  memcard_init_slots(fuzz_dir().c_str(), nullptr);
  sio_set_pad_connected(0, 1);
  sio_set_pad_type(0, PSX_PAD_ANALOG, 0x10, 0x20, 0x30, 0x40);
  psx_device_set_install();
  g_device = psx_device_find(PSX_FUZZ_DEVICE);
  FUZZ_CHECK(g_device && g_device->snapshot_bytes && g_device->snapshot_write && g_device->snapshot_read);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  psx_device_reset_all();
  i_stat = i_mask = 0;
  timing_reset_for_boot();
  timing_set_in_device_service(1);
  std::memset(memory_get_ram_ptr(), 0, memory_get_ram_bytes());
  psx_write_word(0x4000, 0x02004100);  // a node of two words, then an empty one that ends the list
  psx_write_word(0x4100, 0x00FFFFFF);
  const FuzzSnapshotReader reader = {g_device->snapshot_bytes, g_device->snapshot_write,
                                     g_device->snapshot_validate, g_device->snapshot_read, run_device};
  if (size & 1) run_device();  // a live state that is not the power-on one
  fuzz_snapshot_input(reader, data, size);
  timing_set_in_device_service(0);
  return 0;
}
