// Drives the serial port as the guest and the scheduler do.
#include "tests/sio/sio_test_util.h"

#include <algorithm>
#include <cstdio>

#include "runtime/core/interrupts.h"
#include "runtime/core/machine.h"
#include "runtime/core/timing.h"
#include "runtime/devices/device_set.h"
#include "runtime/devices/sio.h"
#include "runtime/devices/sio_pad.h"

// Plays both sides of a serial exchange for the tests: register writes as the guest, and clock
// steps as the scheduler. After sio_test_reset, a test selects a slot through the control
// register, and each byte then goes through sio_test_xfer, which runs the clock until the answer
// and the acknowledge interrupt are due. The port and the global cycle count move together in
// sio_test_run, so device events happen at their own times.
uint16_t sio_test_select_ctrl(int slot) { return (uint16_t)(0x1003 | (slot ? 0x2000 : 0)); }

void sio_test_reset() {
  psx_device_set_install();
  psx_machine_reset();
  sio_set_legacy_cfg(0);
  sio_set_pad_connected(0, 1);
}

void sio_test_run(uint32_t cycles) {
  while (cycles > 0) {
    // A step ends at the port's next event or at the end of the budget: with 1088 cycles left and
    // an event in 500, the steps are 500 and then at most 588.
    uint32_t step = std::min(cycles, sio_cycles_to_irq(0xFFFFFFFF));
    psx_cycle_count += step;
    sio_advance(step);
    cycles -= step;
  }
}

SioXfer sio_test_xfer(uint8_t byte) {
  sio_write(SIO_RXTX, byte);
  sio_test_run(1088);
  SioXfer x;
  x.rx = (uint8_t)sio_read(SIO_RXTX);
  sio_test_run(170);
  x.ack = (i_stat & 0x80) != 0;
  if (x.ack) {
    i_stat &= ~0x80u;
    // The OR keeps the selection bits in place, so the next byte reaches the same device.
    sio_write(SIO_CTRL, sio_read(SIO_CTRL) | 0x10);
  }
  return x;
}

std::vector<uint8_t> sio_test_exchange_selected(const std::vector<uint8_t> &bytes, bool *all_acked) {
  std::vector<uint8_t> out;
  bool acked = true;
  for (uint8_t b : bytes) {
    SioXfer x = sio_test_xfer(b);
    out.push_back(x.rx);
    // The answer to the refused byte is already stored, so the result includes it.
    if (!x.ack) {
      acked = false;
      break;
    }
  }
  if (all_acked) *all_acked = acked;
  return out;
}

std::vector<uint8_t> sio_test_exchange(int slot, const std::vector<uint8_t> &bytes) {
  sio_write(SIO_CTRL, sio_test_select_ctrl(slot));
  std::vector<uint8_t> out = sio_test_exchange_selected(bytes);
  sio_write(SIO_CTRL, 0);
  return out;
}

std::string sio_test_hex(const std::vector<uint8_t> &bytes) {
  std::string s;
  char buf[4];
  for (size_t i = 0; i < bytes.size(); i++) {
    std::snprintf(buf, sizeof buf, i ? " %02X" : "%02X", bytes[i]);
    s += buf;
  }
  return s;
}
