// Test harness for the guest core: a booted bus with a generated BIOS image file, a
// fresh guest context, and the hand-written units in the generated form (a BIOS-shaped
// unit, a game unit with resume points and overlays with two variants).
#pragma once
#include <cstdint>
#include <string>

#include "psx_dispatch.h"
#include "tests/support/test_support.h"

// The BIOS-shaped unit (registered as built in by its static constructor).
extern PsxBiosBackend TestBIOS_psx_bios_backend;
// A backend translated from the SCPH-1001 image (its CRC): the store filters and the
// GP0 source rule apply while it is active. Not registered.
extern PsxBiosBackend TestSCPH_psx_bios_backend;

// The game unit's tables (register with psx_game_dispatch_register).
const PsxGameDispatchUnit *fixture_game_unit();
// Copies overlay image 'A' or 'B' into RAM at 0x130000; anything else clears it.
void fixture_load_overlay(char image);
// The full overlay function of variant 'A' or 'B' at 0x80131000.
PsxGenFn fixture_overlay_function(char image);
// g_psx_cyc_bb_defer as seen by the game function entered by fall-through.
extern int fixture_defer_seen;

// The word the generated test BIOS image holds at a ROM offset.
uint32_t fixture_rom_word(uint32_t offset);
// Path of the generated 512 KiB test BIOS image.
const std::string &fixture_bios_path();

// Boots the bus on the test image, activates the test BIOS and the game unit, and
// resets the guest context and guest time as the program entry would.
class CoreTest : public ::testing::Test {
 protected:
  void SetUp() override;
  void TearDown() override;
  CPUState cpu{};
};
