// The sample machine as a game session sets it up, for tests: the build's sample BIOS,
// the sample game's disc (or an empty drive) with its executable as the text image, and
// the processor at the reset vector.
#pragma once
#include <functional>
#include <string>

#include "psx_cpu.h"
#include "runtime/frontend/session.h"

std::string psx_test_sample_bios();
// The sample disc as the build makes it: "cue" (with its BIN) or "chd".
std::string psx_test_sample_disc(const char *extension = "cue");
std::string psx_test_sample_exe();
// The session set-up of the sample game with `disc` mounted, no memory cards.
SessionSetup psx_test_sample_setup(const std::string &disc);
// Boots `cpu` (which the core keeps pointers into until session_release_cpu) with `disc`
// mounted (empty: no disc); fails the current test when the BIOS or the disc cannot be
// used.
void psx_test_boot_sample(CPUState *cpu, const std::string &disc);
// The same with the set-up changed first by `edit` (renderer, video settings).
void psx_test_boot_sample_with(CPUState *cpu, const std::string &disc, const std::function<void(SessionSetup &)> &edit);
// Rewind recording the booted sample game afresh: a snapshot every 4 frames, 50 kept.
void psx_test_rewind_afresh();
