// MDEC (not modelled yet: registers read 0). Holds the registers as last written through
// the window, so that narrow writes merge into what the guest wrote (reading back would
// give status or pop output data), and its device record.
#include "runtime/devices/mdec.h"

#include "runtime/core/device.h"

static uint32_t s_written[2];

uint32_t mdec_read(uint32_t address) {
  (void)address;
  return 0;
}
void mdec_write(uint32_t address, uint32_t value) {
  (void)address;
  (void)value;
}
int mdec_dma_write_ready() { return 0; }
void mdec_dma_write_word(uint32_t word) { (void)word; }
uint32_t mdec_dma_write_words(const uint32_t *words, uint32_t n) {
  (void)words;
  (void)n;
  return 0;
}
int mdec_dma_read_ready() { return 0; }
uint32_t mdec_dma_read_word() { return 0; }
uint32_t mdec_dma_read_words(uint32_t *dst, uint32_t n) {
  (void)dst;
  (void)n;
  return 0;
}
void mdec_debug_dma_in_start(uint32_t address) { (void)address; }
void mdec_debug_dma_out_start(uint32_t address) { (void)address; }
void mdec_debug_dma_in_end(uint32_t address, uint32_t words) {
  (void)address;
  (void)words;
}
void mdec_debug_dma_out_end(uint32_t address, uint32_t words) {
  (void)address;
  (void)words;
}

uint32_t mdec_written_register(uint32_t address) { return s_written[(address >> 2) & 1]; }

// ---- device record

static void mdec_reset() { s_written[0] = s_written[1] = 0; }

static int mdec_bus_read(uint32_t address, uint32_t width, uint32_t *value) {
  *value = width == 4 ? mdec_read(address) : psx_device_lane(mdec_read(address & ~3u), address, width);
  return 1;
}

static int mdec_bus_write(uint32_t address, uint32_t value, uint32_t width) {
  uint32_t &w = s_written[(address >> 2) & 1];
  const uint32_t lanes = psx_device_lane_mask(address, width);
  w = (w & ~lanes) | psx_device_lane_value(value, address, width);
  mdec_write(address & ~3u, w);
  return 1;
}

void mdec_device_register() {
  static PsxDevice d = {};
  d.name = "mdec";
  d.first = 0x1F801820;
  d.last = 0x1F801827;
  d.reset = mdec_reset;
  d.read = mdec_bus_read;
  d.write = mdec_bus_write;
  psx_device_register(&d);
}
