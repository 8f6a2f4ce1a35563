// Guest calls made for plugins on the booted sample machine: a small guest function
// written into RAM is called with its arguments, the caller's registers come back as
// they were, a charged call moves the guest clock and an uncharged one leaves it where
// it was; RAM loads and load-image uploads refuse ranges outside RAM; sample banks and
// sound RAM uploads check their banks and alignment. A triangle packet that names a
// texture bank is left undrawn by the software renderer; with no bank named it draws.
#include <gtest/gtest.h>

#include <vector>

#include "runtime/core/memory.h"
#include "runtime/core/timing.h"
#include "runtime/gpu/gpu.h"
#include "runtime/gpu/gr_backend.h"
#include "runtime/frontend/session.h"
#include "runtime/mods/mod_runtime.h"
#include "runtime/mods/mod_services.h"
#include "tests/support/sample_session.h"

namespace {

constexpr uint32_t kFunction = 0x80100000, kReturn = 0x80100100;

// v0 = a0 + a1, after a short loop so the call takes guest time.
void write_function() {
  const uint32_t code[] = {
      0x24080040,  // addiu t0, zero, 64
      0x2508FFFF,  // loop: addiu t0, t0, -1
      0x1500FFFE,  // bnez t0, loop
      0x00000000,  // nop
      0x00851021,  // addu v0, a0, a1
      0x03E00008,  // jr ra
      0x00000000,  // nop
  };
  for (uint32_t i = 0; i < sizeof code / 4; i++) psx_mod_write_code_word(kFunction + i * 4, code[i]);
}

}  // namespace

TEST(ModServices, GuestCallsReturnTheResultAndUnchargedOnesTakeNoGuestTime) {
  static CPUState cpu;  // the interrupt controller and the bus keep pointers into it
  psx_test_boot_sample(&cpu, "");
  write_function();
  cpu.gpr[4] = 0x1111;
  cpu.gpr[8] = 0x2222;
  cpu.gpr[31] = 0x3333;
  cpu.pc = 0xBFC00000;

  const uint64_t before = psx_get_cycle_count();
  EXPECT_EQ(psx_mod_call_guest(&cpu, kFunction, kReturn, 40, 2, 0, 0), 42u);
  const uint64_t after = psx_get_cycle_count();
  EXPECT_GT(after, before) << "a charged call takes guest time";
  EXPECT_EQ(cpu.gpr[4], 0x1111u);
  EXPECT_EQ(cpu.gpr[8], 0x2222u) << "the callee's temporaries do not leak";
  EXPECT_EQ(cpu.gpr[31], 0x3333u);
  EXPECT_EQ(cpu.pc, 0xBFC00000u);

  int charged = -1;
  uint64_t counted = 0;
  EXPECT_EQ(psx_mod_call_guest_uncharged_counted(&cpu, kFunction, kReturn, 5, 6, 0, 0, 0, &charged, &counted), 11u);
  EXPECT_EQ(psx_get_cycle_count(), after) << "no guest time passed";
  EXPECT_EQ(charged, 0);
  EXPECT_GT(counted, 0u);

  const uint8_t bytes[6] = {1, 2, 3, 4, 5, 6};
  EXPECT_EQ(psx_mod_host_write_ram(0x80100201, bytes, 6), 1);
  EXPECT_EQ(psx_mod_read_word(0x80100200) & 0xFFFFFF00u, 0x03020100u);
  EXPECT_EQ(psx_mod_read_word(0x80100204), 0x00060504u);
  EXPECT_EQ(psx_mod_host_write_ram(0x801FFFFE, bytes, 6), 0) << "past the end of RAM";
  EXPECT_EQ(psx_mod_host_write_ram(0xC0000000, bytes, 1), 0);
  EXPECT_EQ(psx_mod_psyq_load_image(0, 0, 16, 16, 0x801FFFC0), 0) << "the texels would pass the end of RAM";
  EXPECT_EQ(psx_mod_psyq_load_image(0, 0, 0, 16, 0x80100000), 0);

  const std::vector<uint8_t> adpcm(32, 0x11);
  EXPECT_EQ(psx_mod_spu_sample_bank(5, adpcm.data(), 32), 1);
  EXPECT_EQ(psx_mod_spu_sample_bank(5, adpcm.data(), 32), 1) << "the same bytes again";
  EXPECT_EQ(psx_mod_spu_sample_bank(32, adpcm.data(), 32), 0);
  EXPECT_EQ(psx_mod_spu_bind_voice_bank(3, 5), 1);
  EXPECT_EQ(psx_mod_spu_upload(0x1000, 0x80100000, 16, 1), 1);
  EXPECT_EQ(psx_mod_spu_upload(0x1004, 0x80100000, 16, 1), 0) << "sound RAM is addressed in 8-byte units";
  const uint32_t words[2] = {0xAABBCCDD, 0x11223344};
  EXPECT_EQ(psx_mod_dma_write_ram(0x80100300, words, 8, -1), 1);
  EXPECT_EQ(psx_mod_read_word(0x80100304), 0x11223344u);
  EXPECT_EQ(psx_mod_dma_write_ram(0x80100302, words, 8, -1), 0);
  session_release_cpu();
}

// The packet (in a packet range) as GP0 words with their guest addresses, as GPU DMA
// hands them over: a shaded textured triangle over (8,8)-(72,8)-(8,72) from 15-bit texels
// at x 512.
static void draw_bank_triangle(uint32_t at, uint16_t bank) {
  const uint32_t words[9] = {0x34808080u, 8 | 8u << 16, 0, (uint32_t)(bank & 0xFF) << 24 | 0x808080u, 72 | 8u << 16,
                             0x108u << 16 | 63, (uint32_t)(bank >> 8) << 24 | 0x808080u, 8 | 72u << 16, 63u << 8};
  for (uint32_t i = 0; i < 9; i++) psx_write_word(at + 4 * i, words[i]);
  gpu_write_gp0(0x02000000u);  // the target black again
  gpu_write_gp0(0);
  gpu_write_gp0(128 | 128u << 16);
  for (uint32_t i = 0; i < 9; i++) {
    gpu_set_gp0_source(psx_read_word(at + 4 * i) == words[i] ? at + 4 * i : 0);
    gpu_write_gp0(words[i]);
  }
}

TEST(ModServices, BankTrianglesAreLeftToTheOpenGLRenderer) {
  static CPUState cpu;
  psx_test_boot_sample(&cpu, "");
  const uint32_t range = psx_mod_alloc_texture_packet_memory(64, 4);
  ASSERT_NE(range, 0u);
  for (uint32_t w : {0xE3000000u, 0xE4000000u | 511u << 10 | 1023u, 0xE5000000u, 0xE1000000u | 0x108u}) gpu_write_gp0(w);
  gpu_write_gp0(0x020000FFu);  // red texels
  gpu_write_gp0(512);
  gpu_write_gp0(64 | 64u << 16);
  draw_bank_triangle(range, 0x0102);
  EXPECT_EQ(gr_vram_read(16, 16) & 0x7FFF, 0u) << "a bank triangle draws nothing in software";
  draw_bank_triangle(range, 0);
  EXPECT_EQ(gr_vram_read(16, 16) & 0x7FFF, 0x001Fu) << "with no bank named it is an ordinary triangle";
  session_release_cpu();
}
