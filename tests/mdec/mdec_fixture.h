// Shared set-up of the MDEC tests: the console's devices registered and reset, and the
// decoder driven through its ports as the processor drives it.
#pragma once
#include <cstdint>
#include <vector>

#include "runtime/core/machine.h"
#include "runtime/devices/device_set.h"
#include "runtime/devices/mdec.h"
#include "tests/mdec/mdec_reference.h"
#include "tests/support/test_support.h"

constexpr uint32_t MDEC_DATA = 0x1F801820;
constexpr uint32_t MDEC_CONTROL = 0x1F801824;
constexpr uint32_t MDEC_STATUS_AFTER_RESET = 0x8604FFFF;

class MdecTest : public ::testing::Test {
 protected:
  void SetUp() override {
    psx_device_set_install();
    psx_machine_reset();
  }

 public:  // the port helpers serve the DMA tests' fixture too

  static uint32_t status() { return mdec_read(MDEC_CONTROL); }
  static void control(uint32_t value) { mdec_write(MDEC_CONTROL, value); }
  static void send(const std::vector<uint32_t> &words) {
    for (uint32_t w : words) mdec_write(MDEC_DATA, w);
  }
  static void load_tables(const RefTables &t) {
    send(ref_quant_command(t, true));
    send(ref_scale_command(t));
  }
  // Reads the data port until the status shows the output empty.
  static std::vector<uint8_t> drain() {
    std::vector<uint8_t> out;
    while (!(status() & 0x80000000u)) {
      const uint32_t w = mdec_read(MDEC_DATA);
      for (int i = 0; i < 4; ++i) out.push_back((uint8_t)(w >> (8 * i)));
    }
    return out;
  }
  static MdecDebugState debug_state() {
    MdecDebugState s{};
    mdec_debug_get_state(&s);
    return s;
  }
  static std::vector<uint8_t> snapshot() {
    std::vector<uint8_t> image(mdec_snapshot_bytes());
    mdec_snapshot_write(image.data());
    return image;
  }
};
