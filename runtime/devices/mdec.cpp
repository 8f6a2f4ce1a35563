// MDEC (not modelled yet: registers read 0). Holds the registers as last written through
// the window, so that narrow writes merge into what the guest wrote (reading back would
// give status or pop output data), its snapshot image (an idle decoder's) and its device
// record.
#include "runtime/devices/mdec.h"

#include <cstring>

#include "runtime/core/device.h"
#include "runtime/support/snap_io.h"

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

// ---- snapshot

// The image's fixed part; the received parameter halfwords and the output bytes follow.
static constexpr uint32_t kMdecImageBase = 340;

uint32_t mdec_snapshot_bytes() { return kMdecImageBase; }

void mdec_snapshot_write(uint8_t *buf) {
  if (!buf) return;
  std::memset(buf, 0, kMdecImageBase);
  snap_put_le32(buf, 2);            // version
  snap_put_le64(buf + 332, ~0ull);  // no colour decode yet
}

int mdec_snapshot_validate(const uint8_t *data, uint32_t size) {
  if (!data || size < kMdecImageBase) return 0;
  const uint32_t version = snap_le32(data), out_pos = snap_le32(data + 48);
  const uint32_t param_count = snap_le32(data + 324), out_size = snap_le32(data + 328);
  if ((version != 1 && version != 2) || param_count > 0x400000 || out_size > 0x800000 || out_pos > out_size) return 0;
  return (uint64_t)size - kMdecImageBase >= (uint64_t)out_size + 2ull * param_count;
}

// Nothing of an accepted image has a place to go until the decoder is modelled.
int mdec_snapshot_read(const uint8_t *data, uint32_t size) { return mdec_snapshot_validate(data, size); }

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
  d.snapshot_bytes = mdec_snapshot_bytes;
  d.snapshot_write = mdec_snapshot_write;
  d.snapshot_validate = mdec_snapshot_validate;
  d.snapshot_read = mdec_snapshot_read;
  psx_device_register(&d);
}
