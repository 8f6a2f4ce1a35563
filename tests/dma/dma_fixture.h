// Shared set-up of the DMA tests: a reset controller and guest RAM, register helpers and a
// stand-in for the device scheduler that steps guest time event by event.
#pragma once
#include <cstdint>
#include <cstring>

#include "runtime/core/interrupts.h"
#include "runtime/core/machine.h"
#include "runtime/core/memory.h"
#include "runtime/core/timing.h"
#include "runtime/devices/device_set.h"
#include "runtime/devices/dma.h"
#include "runtime/devices/dma_debug.h"
#include "tests/support/test_support.h"

constexpr uint32_t DMA_MADR(int ch) { return 0x1F801080 + 16 * ch; }
constexpr uint32_t DMA_BCR(int ch) { return 0x1F801084 + 16 * ch; }
constexpr uint32_t DMA_CHCR(int ch) { return 0x1F801088 + 16 * ch; }
constexpr uint32_t DMA_DPCR_ADDR = 0x1F8010F0;
constexpr uint32_t DMA_DICR_ADDR = 0x1F8010F4;
constexpr uint32_t DICR_MASTER_BIT = 1u << 23;
constexpr uint32_t IRQ_DMA_BIT = 1u << 3;

// CHCR values: start bit, direction from RAM, sync mode.
constexpr uint32_t CHCR_BLOCK_FROM_RAM = 0x01000201;
constexpr uint32_t CHCR_BLOCK_TO_RAM = 0x01000200;
constexpr uint32_t CHCR_IMMEDIATE_FROM_RAM = 0x01000001;
constexpr uint32_t CHCR_LIST = 0x01000401;
constexpr uint32_t CHCR_OTC = 0x11000002;

class DmaTest : public ::testing::Test {
 protected:
  void SetUp() override {
    psx_device_set_install();
    psx_machine_reset();
    g_psx_cyc_batch_limit = 64;
    // Register writes come from the scheduler's side here, so a list walk does not hold the
    // CPU inside the write; the tests step guest time themselves.
    timing_set_in_device_service(1);
    std::memset(memory_get_ram_ptr(), 0, memory_get_ram_bytes());
  }
  void TearDown() override { timing_set_in_device_service(0); }

  static void enable_channel(int ch) { dma_write(DMA_DPCR_ADDR, dma_get_dpcr() | (8u << (4 * ch))); }
  // Master enable plus the channel's interrupt enable.
  static void enable_irq(int ch) { dma_write(DMA_DICR_ADDR, DICR_MASTER_BIT | (1u << (16 + ch))); }
  static void start(int ch, uint32_t madr, uint32_t bcr, uint32_t chcr) {
    dma_write(DMA_MADR(ch), madr);
    dma_write(DMA_BCR(ch), bcr);
    dma_write(DMA_CHCR(ch), chcr);
  }
  static bool busy(int ch) { return dma_read(DMA_CHCR(ch)) & (1u << 24); }
  static void put(uint32_t address, uint32_t word) { psx_write_word(address, word); }
  static uint32_t get(uint32_t address) { return psx_read_word(address); }

  // Guest time as the device scheduler runs it: steps bounded by the next DMA event.
  static void run(uint64_t cycles) {
    while (cycles) {
      uint64_t step = dma_cycles_to_internal_event();
      if (step > cycles) step = cycles;
      psx_cycle_count += step;
      dma_advance((uint32_t)step);
      cycles -= step;
    }
  }
  // Runs until channel ch finishes; returns the guest cycle of its completion.
  static uint64_t run_until_done(int ch, uint64_t limit = 1u << 24) {
    while (busy(ch) && limit--) run(1);
    return psx_cycle_count;
  }
};
