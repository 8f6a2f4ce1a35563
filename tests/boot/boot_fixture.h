// The sample BIOS in the core: the machine set up as a game session sets it up (with the
// sample disc, or an empty drive), the kernel in its RAM window as the ROM leaves it, and
// calls of the kernel's services through the call vectors, all running as translated
// code.
#pragma once
#include <cstdint>
#include <initializer_list>
#include <string>

#include "psx_cpu.h"
#include "tests/support/sample_session.h"
#include "tests/support/test_support.h"

// A game.toml in `folder` naming this build's sample executable and disc (absolute
// paths, so the program finds this build's files whatever the build folder is called);
// its path, for --game. `runtime`: more lines of its [runtime] table.
std::string boot_game_toml(const std::string &folder, const std::string &runtime = "");
// The address of a BIOS function, from the seed list the build writes beside the image.
uint32_t boot_bios_function(const std::string &name);

// Loads a guest program of the build (a PS-X EXE) into RAM as a loader does; its entry,
// or 0 (and a test failure) when it is missing.
uint32_t boot_load_exe(const std::string &name);

class KernelTest : public ::testing::Test {
 protected:
  CPUState cpu;
  // The disc in the drive (empty: none).
  virtual std::string disc() const { return ""; }
  void SetUp() override;
  void TearDown() override;
  // Calls a guest function with up to four arguments; its v0.
  uint32_t call(uint32_t function, std::initializer_list<uint32_t> args = {});
  // Calls function `number` of the table behind vector 0xA0, 0xB0 or 0xC0.
  uint32_t bios(uint32_t vector, uint32_t number, std::initializer_list<uint32_t> args = {});
  // Guest memory access.
  uint32_t word(uint32_t address);
  void put_string(uint32_t address, const std::string &text);
  // Guest code of a test: runs interpreted (no translation covers it).
  void put_code(uint32_t address, std::initializer_list<uint32_t> words);
  std::string string_at(uint32_t address);
  // What the guest printed since the last call.
  std::string tty();
};
