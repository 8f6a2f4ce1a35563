// Headless boot: the program entry's start-up order for the parts of the system that
// exist (memory, BIOS backend, GPU on the software renderer, devices, the guest
// context), a run of the guest for a number of presented frames, and the displayed
// picture, written as a PNG file.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "psx_cpu.h"

// Where the sample BIOS carries the PS-X EXE it boots (see guest/bios/bios.ld).
#define FRONTEND_ROM_PROGRAM_SLOT 0x30000u

// Prepares `cpu` and the machine for a boot from the reset vector with the BIOS image at
// `bios_path`: the image must be 512 KiB and one of the linked BIOS backends must have
// been translated from it. The text of a program the image carries in its program slot
// is registered as the reference the translated game code is checked against. BIOS
// emulation follows "PSX_BIOS_HLE" and "PSX_BIOS_HLE_KEEP_INTRO"; the plan and the thread
// scheduler are reported as the program entry reports them. 0 with the reason when the
// image cannot be used (nothing is changed then).
int frontend_boot_setup(CPUState *cpu, const std::string &bios_path, std::string *err);

// Runs the guest in the run loop until `frames` frames were presented (the headless
// VBlank callback counts them; 0 = no limit) or the guest stops; the frames presented.
uint64_t frontend_run_frames(CPUState *cpu, uint64_t frames);

// The displayed picture: `height` rows of `width` pixels 0xAARRGGBB (alpha 0xFF).
struct FrontendPicture {
  uint32_t width = 0, height = 0;
  std::vector<uint32_t> argb;
};
// Reads the picture the display shows now (black while the display is off).
void frontend_capture_display(FrontendPicture *out);
// Writes the picture as a PNG file (atomically); 0 with the reason on failure.
int frontend_write_png(const std::string &path, const FrontendPicture &picture, std::string *err);

// The program's run on its built-in sample: the bundled BIOS image beside the program
// (bios/openbios.bin), booted headless for "PSX_FRAME_LIMIT" frames (default 120), then
// the displayed picture written to "PSX_FRAME_PNG" (default psxvarn-frame.png beside
// the program) and its path printed. The exit status: 0, or 1 with the reason printed.
int frontend_run_sample();
