// The serial port's snapshot reader (every image size it knows), with a pad and a card
// exchange to go on with from whatever state the image restores.
#include <vector>

#include "runtime/core/interrupts.h"
#include "runtime/core/timing.h"
#include "runtime/devices/memcard.h"
#include "runtime/devices/sio.h"
#include "runtime/devices/sio_pad.h"
#include "tests/fuzz/fuzz_snapshot.h"

static void run_sio() {
  static const uint8_t kBytes[] = {0x01, 0x42, 0x00, 0x00, 0x00, 0x81, 0x52, 0x00, 0x00, 0x00, 0x01};
  sio_write(0x1F80104A, 0x1003);  // select, TX on, ACK interrupts on
  for (uint8_t b : kBytes) {
    sio_write(0x1F801040, b);
    for (int i = 0; i < 8; i++) {
      uint32_t step = sio_cycles_to_irq(0xFFFFFFFF);
      step = step > 2048 ? 2048 : step;
      psx_cycle_count += step;
      sio_advance(step);
    }
    sio_read(0x1F801040);
  }
  sio_write(0x1F80104A, 0);
}

static const FuzzSnapshotReader kSio = {sio_snapshot_bytes, sio_snapshot_write, sio_snapshot_validate,
                                        sio_snapshot_read, run_sio};

extern "C" int LLVMFuzzerInitialize(int *, char ***) {
  memcard_init_slots(fuzz_dir().c_str(), nullptr);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  sio_init();
  sio_set_pad_connected(0, 1);
  sio_set_pad_type(0, PSX_PAD_ANALOG, 0x10, 0x20, 0x30, 0x40);
  i_stat = i_mask = 0;
  psx_cycle_count = 0;
  fuzz_snapshot_input(kSio, data, size);
  for (uint32_t older : {547u, 545u, 537u}) {
    std::vector<uint8_t> image(data, data + size);
    image.resize(older);
    fuzz_snapshot_check(kSio, image);
  }
  return 0;
}
