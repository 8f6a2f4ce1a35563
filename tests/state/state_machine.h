// The sample machine for whole-machine state tests: the sample disc booted from the
// bundled BIOS as a game session, run frame by frame with a callback at every VBlank, and whole-
// machine saves and loads served at the core's safe points the way a save-slot poll
// serves them (a load resumes the guest at the saved PC).
#pragma once
#include <cstdint>
#include <functional>
#include <vector>

#include "psx_cpu.h"

// The machine's one guest context.
CPUState *sm_cpu();
// A fresh machine at the reset vector (fails the test when the BIOS cannot be used).
void sm_boot();
// The header's BIOS checksum and entry of this machine's images.
uint32_t sm_bios();
uint32_t sm_entry();

// Frames counted from the boot; a load sets it back to the frame its image was saved in.
uint32_t sm_frame();
// Runs the guest, calling `each` at every VBlank with the new frame count, until it
// answers true (it may request a save or a load meanwhile). The guest cannot go on after
// a run: the next run starts with sm_boot.
void sm_run(const std::function<bool(uint32_t frame)> &each);

// A save (raw: uncompressed) or a load of `image`, served at the next safe point.
void sm_request_save(bool raw);
void sm_request_load(const std::vector<uint8_t> &image, uint32_t saved_frame);
// The last saved image, the frame it was saved in, and whether the last load was refused.
const std::vector<uint8_t> &sm_saved_image();
uint32_t sm_saved_frame();
bool sm_load_refused();
