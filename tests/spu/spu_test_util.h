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
  psx_devices_install();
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
