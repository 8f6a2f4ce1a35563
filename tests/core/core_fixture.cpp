// The core test harness: the generated BIOS image file and the boot sequence of the
// program entry, replayed for every test.
#include "tests/core/core_fixture.h"

#include <cstring>
#include <vector>

#include "runtime/core/bios_hle.h"
#include "runtime/core/bios_registry.h"
#include "runtime/core/dispatch.h"
#include "runtime/core/dispatch_ledger.h"
#include "runtime/core/interrupts.h"
#include "runtime/core/memory.h"
#include "runtime/core/timing.h"
#include "runtime/debug/debug_server.h"
#include "runtime/devices/dma.h"
#include "runtime/mods/mod_runtime.h"
#include "runtime/platform/files.h"

// The top byte stays 5A for offsets inside the 512 KiB image, and each aligned offset gives its
// own word: 0x10 holds 0x5A000010.
uint32_t fixture_rom_word(uint32_t offset) { return 0x5A000000u ^ offset; }

// The image is written on the first call only; the statics keep the folder object and the returned
// reference alive across tests.
const std::string &fixture_bios_path() {
  static TempDir dir;
  static std::string path;
  if (path.empty()) {
    std::vector<uint8_t> image(0x80000);
    for (uint32_t o = 0; o < image.size(); o += 4) {
      uint32_t w = fixture_rom_word(o);
      std::memcpy(&image[o], &w, 4);
    }
    std::string err;
    path = dir.file("testbios.bin");
    // A non-fatal failure, because gtest's fatal macros need a function returning void.
    if (!plat_write_file_atomic(path, image.data(), image.size(), &err)) ADD_FAILURE() << err;
  }
  return path;
}

void CoreTest::SetUp() {
  psx_ram_reset_size_request();
  memory_init(fixture_bios_path().c_str());
  std::memset(&cpu, 0, sizeof cpu);
  // Registers are numbered 0 to 31, so 32 matches none; the zero left by memset would be a real
  // register number.
  cpu.load_pending_reg = 32;
  cpu.read_word = psx_read_word;
  cpu.write_word = psx_write_word;
  cpu.read_half = psx_read_half;
  cpu.write_half = psx_write_half;
  cpu.read_byte = psx_read_byte;
  cpu.write_byte = psx_write_byte;
  cpu.pc = 0xBFC00000;
  // Bit 22 is BEV, which a MIPS reset sets to keep the exception vectors in ROM.
  cpu.cop0[PSX_COP0_SR] = 0x00400000;
  memory_set_sr_ptr(&cpu.cop0[PSX_COP0_SR]);
  psx_irq_set_cause_ptr(&cpu.cop0[PSX_COP0_CAUSE]);
  // On failure this leaves SetUp at once; gtest then skips the test body but still runs TearDown.
  ASSERT_EQ(psx_bios_activate(&TestBIOS_psx_bios_backend), 1);
  psx_game_dispatch_register(fixture_game_unit());
  fntrace_restore_game_started(0);
  // These globals outlive a test, so values left by the previous one are cleared here.
  psx_cycle_count = 0;
  g_psx_cyc_batch = 0;
  psx_next_service_cycle = 0;
  g_psx_cyc_bb_defer = 0;
  g_psx_dispatch_depth = 0;
  g_psx_call_bail = 0;
  g_psx_bios_hle_hook = nullptr;
  g_psx_mod_guest_functions = 0;
  g_dma_exec_depth = 0;
  g_host_store_depth = 0;
  debug_server_set_cpu(nullptr);
}

// gtest destroys the fixture, and cpu with it, after each test; the registered pointers into
// cpu.cop0 would dangle.
void CoreTest::TearDown() {
  memory_set_sr_ptr(nullptr);
  psx_irq_set_cause_ptr(nullptr);
}
