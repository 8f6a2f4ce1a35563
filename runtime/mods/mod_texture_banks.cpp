// Texture banks for plugins: 16-bit texel images a plugin defines (or a resolver defines
// on demand) that the OpenGL renderer draws instead of VRAM texels, the packet ranges in
// the GPU-DMA arena where plugin code builds the triangles that name a bank, and the
// reading of those packets (bank id, optional precision trailer) for the GPU model. Owns
// the banks, the ranges, the resolver and the batching switch. Main (emulation) thread.
#include <cmath>
#include <cstring>
#include <memory>

#include "runtime/core/mod_memory.h"
#include "runtime/gpu/gpu_hooks.h"
#include "runtime/mods/mod_hooks.h"
#include "runtime/mods/mod_runtime.h"
#include "runtime/mods/mod_services.h"

namespace {

constexpr uint64_t kMaxBankBytes = 0x10000000;  // 256 MiB of bank copies at most
constexpr uint32_t kMaxRanges = 16;
constexpr uint32_t kPacketBytes = 36;   // nine words
constexpr uint32_t kTrailerBytes = 40;  // tag, three w, six coordinates
constexpr uint32_t kTrailerTag = 0x48545031;

struct Bank {
  std::unique_ptr<uint16_t[]> pixels;
  uint32_t width = 0, height = 0;
};

struct PacketRange {
  uint32_t start, length;  // physical
};

struct TextureBanks {
  std::unique_ptr<Bank[]> banks;  // indexed by the id's low 16 bits; made on first use
  uint64_t bytes = 0;
  PsxModTextureBankResolver resolver = nullptr;
  bool resolving = false, batching = false;
  PacketRange ranges[kMaxRanges];
  uint32_t range_count = 0;
} s;

Bank *bank_of(uint32_t id) {
  if ((id & 0xFFFF) == 0) return nullptr;
  if (!s.banks) s.banks.reset(new Bank[65536]);
  return &s.banks[id & 0xFFFF];
}

// The registered range holding [physical, physical + need), with more than `floor` bytes.
const PacketRange *range_holding(uint32_t physical, uint32_t need, uint32_t floor) {
  for (uint32_t i = 0; i < s.range_count; i++) {
    const PacketRange &r = s.ranges[i];
    if (r.length > floor && physical >= r.start && (uint64_t)physical + need <= (uint64_t)r.start + r.length) return &r;
  }
  return nullptr;
}

float float_at(uint32_t address) {
  const uint32_t bits = psx_mod_read_word(address);
  float f;
  std::memcpy(&f, &bits, sizeof f);
  return f;
}

}  // namespace

extern "C" int psx_mod_define_texture_bank(uint32_t id, uint32_t width, uint32_t height, const uint16_t *pixels) {
  if (width < 1 || width > 1024 || height < 1 || height > 512 || !pixels) return 0;
  Bank *b = bank_of(id);
  if (!b) return 0;
  const uint64_t bytes = (uint64_t)width * height * 2;
  if (b->pixels) return b->width == width && b->height == height && std::memcmp(b->pixels.get(), pixels, bytes) == 0;
  if (s.bytes + bytes > kMaxBankBytes) return 0;
  b->pixels.reset(new uint16_t[(size_t)width * height]);
  std::memcpy(b->pixels.get(), pixels, bytes);
  b->width = width;
  b->height = height;
  s.bytes += bytes;
  return 1;
}

extern "C" void psx_mod_set_texture_bank_resolver(PsxModTextureBankResolver resolver) { s.resolver = resolver; }
extern "C" void psx_mod_set_texture_bank_batching(int enabled) { s.batching = enabled != 0; }

extern "C" uint32_t psx_mod_alloc_texture_packet_memory(uint32_t size, uint32_t alignment) {
  if (psx_mod_host_output_scope() || size < kTrailerBytes || s.range_count == kMaxRanges) return 0;
  const uint32_t address = psx_mod_gpu_dma_memory_alloc(size, alignment);
  if (!address) return 0;
  s.ranges[s.range_count++] = {address & 0x1FFFFFFF, size};
  return address;
}

void mod_texture_banks_session_reset() {
  s.resolver = nullptr;
  s.batching = false;
  // The ranges lie in the GPU-DMA arena: they go with it, so each launch allocates afresh.
  psx_mod_memory_reset();
  s.range_count = 0;
}

const uint16_t *mod_texture_bank_pixels(uint32_t id, int32_t *width, int32_t *height) {
  if (!width || !height) return nullptr;
  Bank *b = bank_of(id);
  if (!b) return nullptr;
  if (!b->pixels && s.resolver && !s.resolving) {
    s.resolving = true;
    int w = 0, h = 0;
    s.resolver(id, &w, &h);
    s.resolving = false;
  }
  *width = (int32_t)b->width;
  *height = (int32_t)b->height;
  return b->pixels.get();
}

int mod_texture_bank_batchable(int bank_selected, int mask_check, int semi) {
  return s.batching && bank_selected && !mask_check && (semi == 0 || semi == 1 || semi == 3);
}

int mod_texture_packet_bank(uint32_t address, const uint32_t *words, int count) {
  if (count != 9 || !words || ((words[0] >> 24) & 0xFC) != 0x34) return 0;
  if (!range_holding(address & 0x1FFFFFFF, kPacketBytes, 0)) return 0;
  return (int)((words[3] >> 24) | ((words[6] >> 24) << 8));  // bytes 15 and 27
}

int mod_texture_packet_precision(uint32_t address, float w[3], float xy[6]) {
  if (!w || !xy || !range_holding(address & 0x1FFFFFFF, kPacketBytes + kTrailerBytes, 79)) return 0;
  const uint32_t trailer = address + kPacketBytes;
  if (psx_mod_read_word(trailer) != kTrailerTag) return 0;
  for (int i = 0; i < 3; i++) {
    w[i] = float_at(trailer + 4 + 4 * (uint32_t)i);
    if (!std::isfinite(w[i]) || w[i] <= 0.0f || w[i] > 1.0f) return 0;
  }
  for (int i = 0; i < 6; i++) {
    xy[i] = float_at(trailer + 16 + 4 * (uint32_t)i);
    if (!std::isfinite(xy[i]) || std::fabs(xy[i]) > 2048.0f) return 0;
  }
  return 1;
}
