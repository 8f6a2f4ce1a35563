// A busy SPU scene pinned by hash: 24 voices (looping and ending samples, noise, fixed
// and sweeping volumes, every envelope phase), reverb, CD audio, capture buffers, voices
// playing from the capture area and the reverb work area while they are written, IRQ
// addresses hit by voices, capture and reverb, key-on/off and register writes between
// catch-ups of many sizes. The hashes were taken from the mixer before voices were
// rendered one at a time, so any changed sample, latch or RAM byte shows.
#include <gtest/gtest.h>

#include <initializer_list>
#include <vector>

#include "tests/spu/spu_test_util.h"

namespace {

uint64_t fnv(const void *data, size_t bytes, uint64_t h) {
  const uint8_t *p = static_cast<const uint8_t *>(data);
  for (size_t i = 0; i < bytes; i++) h = (h ^ p[i]) * 1099511628211ull;
  return h;
}

struct Hasher {
  uint64_t h = 1469598103934665603ull;
  void add(uint32_t v) { h = fnv(&v, sizeof v, h); }
  void add_output() {
    std::vector<int16_t> out = spu_test_pop_all();
    add((uint32_t)out.size());
    h = fnv(out.data(), out.size() * 2, h);
  }
  // Latches, status, voice levels and the IRQ line, then acknowledges a pending IRQ.
  void add_state() {
    add(spu_test_r(0x19C));
    add(spu_test_r(0x19E));
    add(spu_test_r(0x1AE));
    add(i_stat);
    for (int v = 0; v < 24; v++) add(spu_test_r((uint32_t)v * 16 + 0xC));
    // The voices' inner state, which a snapshot keeps.
    for (int v = 0; v < 24; v++) {
      const SpuVoice &s = g_spu.voices[v];
      for (int32_t x : {s.active, s.cur_addr, (int32_t)s.loop_addr, s.sample_index, (int32_t)s.pitch_counter,
                        (int32_t)s.hist1, (int32_t)s.hist2, (int32_t)s.block_flags, (int32_t)s.env_level,
                        s.env_counter, (int32_t)s.env_phase})
        add((uint32_t)x);
      for (const SpuVolumeEnvelope &e : g_spu.voice_env[v]) add((uint32_t)(e.level << 16) ^ (uint32_t)e.counter);
    }
    for (const SpuVolumeEnvelope &e : g_spu.main_env) add((uint32_t)(e.level << 16) ^ (uint32_t)e.counter);
    add(g_spu.noise_lfsr);
    add((uint32_t)g_spu.noise_timer);
    add(g_spu.rev_cur);
    if (spu_test_irq_pending()) {
      spu_test_w(0x1AA, spu_test_r(0x1AA) & ~0x40u);
      spu_test_w(0x1AA, spu_test_r(0x1AA) | 0x40u);
    }
    i_stat = 0;
  }
};

uint32_t lcg(uint32_t &seed) {
  seed = seed * 1103515245u + 12345u;
  return seed >> 16;
}

// Sample blocks: 24 sounds of 8 blocks at 0x1000, looping or ending; a looping sound in
// the capture area (voice 1's half) and one in the reverb work area.
void load_samples() {
  uint32_t seed = 4711;
  std::vector<uint8_t> blocks(24 * 8 * 16);
  for (size_t b = 0; b < blocks.size() / 16; b++) {
    uint8_t *blk = &blocks[b * 16];
    blk[0] = (uint8_t)(((b % 6) << 4) | (b % 13));
    const bool ends = (b / 8) % 5 == 4;
    blk[1] = (b % 8 == 0) ? 0x04 : (b % 8 == 7 ? (ends ? 0x01 : 0x03) : 0x00);
    for (int i = 2; i < 16; i++) blk[i] = (uint8_t)lcg(seed);
  }
  spu_test_ram_store(0x1000, blocks);
  std::vector<uint8_t> loop(64);
  for (auto &x : loop) x = (uint8_t)lcg(seed);
  loop[0] = 0x24, loop[1] = 0x04, loop[16] = 0x13, loop[17] = 0, loop[32] = 0x31, loop[33] = 0, loop[48] = 0x06;
  loop[49] = 0x03;
  spu_test_ram_store(0x800, loop);
  spu_test_ram_store(0x7F000, loop);
}

void setup(Hasher &h) {
  spu_test_reset();
  load_samples();
  spu_test_w(0x1AA, 0x8000 | 0x80 | 0x40 | 0x05 | 0x2300);  // on, reverb, IRQ, CD + CD reverb, noise clock
  spu_test_w(0x180, 0x3FFF);
  spu_test_w(0x182, 0xC000 | 0x28);  // main right sweeping
  spu_test_w(0x184, 0x2000);
  spu_test_w(0x186, 0xE000);
  spu_test_w(0x1B0, 0x5000);
  spu_test_w(0x1B2, 0x6000);
  spu_test_reverb_room();
  spu_test_w(0x198, 0xF0FF);  // reverb voices
  spu_test_w(0x19A, 0x00AB);
  spu_test_w(0x194, 0x0204);  // noise voices 2 and 9
  for (int v = 0; v < 24; v++) {
    const uint32_t vol_l = v % 3 == 0 ? 0x8000 | 0x4000 | (uint32_t)(0x10 + v) : (v % 3 == 1 ? 0x3000 : 0x9000 | 0x20);
    spu_test_voice_w(v, 0x0, vol_l);
    spu_test_voice_w(v, 0x2, v & 1 ? 0x2800 : 0xA000 | 0x2000 | 0x30);
    spu_test_voice_w(v, 0x4, v == 7 ? 0x3FFF : (v == 8 ? 0x0001 : 0x0400 + (uint32_t)v * 0x1A3));
    spu_test_voice_w(v, 0x6, (0x1000 + (uint32_t)v * 8 * 16) / 8);
    spu_test_voice_w(v, 0x8, (uint32_t)(v * 0x0123 + 0x0A0F) | (v & 2 ? 0x8000 : 0));
    spu_test_voice_w(v, 0xA, (uint32_t)(0x5808 ^ (v * 0x0451)));
  }
  spu_test_voice_w(5, 0x6, 0x800 / 8);      // plays the capture area while it is written
  spu_test_voice_w(6, 0x6, 0x7F000 / 8);    // plays the reverb work area
  spu_test_w(0x1A4, (0x1000 + 3 * 8 * 16 + 5 * 16) / 8);  // IRQ in voice 3's sample
  std::vector<int16_t> cd(2 * 6000);
  uint32_t seed = 17;
  for (auto &s : cd) s = (int16_t)lcg(seed);
  spu_cd_audio_push(cd.data(), 6000);
  spu_test_w(0x188, 0xFFFF);
  spu_test_w(0x18A, 0x00FF);
  h.add_state();
}

}  // namespace

TEST(SpuScene, TwentyFourVoicesWithReverbAndEventsMatchTheirHash) {
  Hasher h;
  setup(h);
  const uint32_t runs[] = {1, 2, 27, 28, 29, 100, 2048, 3000, 777, 5, 4096, 1500, 64, 2049, 9000};
  uint32_t step = 0;
  for (uint32_t n : runs) {
    spu_test_run(n);
    h.add_output();
    h.add_state();
    switch (step++ % 6) {
      case 0: spu_test_w(0x18C, 0x0110); break;  // key-off two voices
      case 1: spu_test_w(0x188, 0x0011); spu_test_w(0x18A, 0x0040); break;
      case 2: spu_test_voice_w(12, 0x4, 0x1234); spu_test_voice_w(3, 0x0, 0x8000 | 0x7F); break;
      case 3: spu_test_w(0x1A4, 0x0800 / 8 + 2); break;  // IRQ in the capture area
      case 4: spu_test_w(0x1A4, 0x7F800 / 8); spu_test_voice_w(0, 0xE, 0x1000 / 8); break;
      default: spu_test_w(0x18E, 0x00FF); spu_test_w(0x194, 0x8001); break;
    }
  }
  const uint8_t *ram = spu_get_ram_ptr();
  h.h = fnv(ram, SPU_RAM_BYTES, h.h);
  EXPECT_EQ(h.h, 0xe65b5b04169f1a9eull) << std::hex << "0x" << h.h;
}
