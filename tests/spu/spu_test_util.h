// Driving the SPU in tests: a fresh SPU at cycle 0, register access by offset, guest
// time advanced in whole samples, output frames popped.
#pragma once
#include <cstdint>
#include <vector>

#include "runtime/audio/spu.h"
#include "runtime/audio/spu_state.h"
#include "runtime/core/device.h"
#include "runtime/core/interrupts.h"
#include "runtime/core/machine.h"
#include "runtime/core/timing.h"
#include "runtime/devices/device_set.h"

inline void spu_test_reset() {
  psx_device_set_install();
  psx_machine_reset();
  spu_set_output_gate(nullptr);
  spu_catch_up();  // starts the mixing clock at cycle 0
}

inline void spu_test_w(uint32_t offset, uint32_t value) { spu_write(0x1F801C00u + offset, value); }
inline uint32_t spu_test_r(uint32_t offset) { return spu_read(0x1F801C00u + offset); }
// Status bit 6: an SPU interrupt is pending.
inline bool spu_test_irq_pending() { return (spu_test_r(0x1AE) >> 6) & 1; }
inline void spu_test_voice_w(int voice, uint32_t reg_offset, uint32_t value) {
  spu_test_w((uint32_t)voice * 16 + reg_offset, value);
}

// Advances guest time by whole samples and mixes them.
inline void spu_test_run(uint64_t samples) {
  psx_cycle_count += samples * SPU_CYCLES_PER_SAMPLE;
  spu_catch_up();
}

// A room's reverb configuration (the 32 registers from 0x1DC0) with the work area at
// 0x70000-0x7FFFF.
inline void spu_test_reverb_room() {
  static const uint16_t rev[32] = {0x00E0, 0x00A0, 0x7000, 0x5000, 0x4C00, 0xB800, 0xBC00, 0x6000,
                                   0x5C00, 0x5800, 0x0F00, 0x0E00, 0x0C80, 0x0B80, 0x0A00, 0x0980,
                                   0x0E40, 0x0D40, 0x0C00, 0x0B00, 0x0900, 0x0800, 0x0700, 0x0600,
                                   0x0D00, 0x0C20, 0x0500, 0x0400, 0x0200, 0x0100, 0x7000, 0x7000};
  spu_test_w(0x1A2, 0xE000);
  for (int i = 0; i < 32; i++) spu_test_w(0x1C0 + 2 * (uint32_t)i, rev[i]);
}

inline std::vector<int16_t> spu_test_pop_all() {
  std::vector<int16_t> out((size_t)spu_output_available() * 2);
  out.resize((size_t)spu_output_pop(out.data(), spu_output_available()) * 2);
  return out;
}

inline int16_t spu_test_ram16(uint32_t address) {
  const uint8_t *ram = spu_get_ram_ptr();
  return (int16_t)(uint16_t)(ram[address] | ram[address + 1] << 8);
}

inline void spu_test_ram_store(uint32_t address, const std::vector<uint8_t> &bytes) {
  for (size_t i = 0; i < bytes.size(); i++) spu_get_ram_ptr()[address + i] = bytes[i];
}
