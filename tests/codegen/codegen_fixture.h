// Harness for running guest programs translated by the code generator: their PS-X EXE
// images and ELF symbols, the generated BIOS unit of the test ROM as the active backend,
// and a run through the dispatcher from the program's entry to the BREAK after main.
#pragma once
#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "psx_dispatch.h"
#include "tests/core/fixtures/core_fixture.h"

// A guest program built by the build: its image, header fields and symbols.
struct GuestProgram {
  std::string name;
  std::vector<uint8_t> image;  // the bytes loaded at `load`
  uint32_t load = 0, entry = 0, stack = 0;
  uint32_t stop = 0;           // the BREAK after crt0's call of main
  std::map<std::string, uint32_t> symbols;

  uint32_t symbol(const std::string &name) const;
};

// Reads <build>/guest/<name>.exe and .elf; fails the test when they are missing.
GuestProgram guest_program(const std::string &name);
// The generated BIOS unit of the test ROM (cg_rom.bin) and the ROM's path.
extern PsxBiosBackend VarnTestROM_psx_bios_backend;
std::string test_rom_path();

// The core booted on the test ROM with its generated backend active.
class TranslatedTest : public CoreTest {
 protected:
  void SetUp() override;
  // Copies the program into RAM and publishes `unit` (null: no translated game code).
  void load(const GuestProgram &p, const PsxGameDispatchUnit *unit);
  // Copies raw bytes into RAM at a guest address.
  void poke(uint32_t address, const std::vector<uint8_t> &bytes);
  // Runs the loaded program from its entry until main returns to crt0.
  void run(const GuestProgram &p);
  uint32_t word(uint32_t address);
};
