// Guest services for plugins: calls into the game's own functions (charged to the guest
// clock, or uncharged so they take no guest time), host loads into guest RAM, and VRAM
// uploads done as the graphics library's load-image does them. Every service that
// changes guest-visible state is refused in a host-output scope. Main (emulation) thread.
#pragma once
#include <cstdint>

struct CPUState;

// Calls the guest function at `function` with a0-a3 and ra = `return_address`, until it
// returns there; the processor's registers, pc, hi and lo are restored afterwards and v0
// is the result. 0 in a host-output scope.
extern "C" uint32_t psx_mod_call_guest(CPUState *cpu, uint32_t function, uint32_t return_address, uint32_t a0,
                                       uint32_t a1, uint32_t a2, uint32_t a3);
// The same inside an uncharged window of `budget` cycles (0: no limit): when the call
// stays within it, the guest clock, device deadlines and the processor's timing fields
// are as before and *charged is 0; past it the cycles count and *charged is 1. A call
// nested in another uncharged call runs in the outer window (*charged and *counted 0).
extern "C" uint32_t psx_mod_call_guest_uncharged(CPUState *cpu, uint32_t function, uint32_t return_address,
                                                 uint32_t a0, uint32_t a1, uint32_t a2, uint32_t a3, uint32_t budget,
                                                 int *charged);
extern "C" uint32_t psx_mod_call_guest_uncharged_counted(CPUState *cpu, uint32_t function, uint32_t return_address,
                                                         uint32_t a0, uint32_t a1, uint32_t a2, uint32_t a3,
                                                         uint32_t budget, int *charged, uint64_t *counted);
// `length` bytes into main RAM through the host write path (not marked as changed code):
// 1, or 0 for null data, an address past KSEG1 or a range past the end of RAM.
extern "C" int psx_mod_host_write_ram(uint32_t address, const void *data, uint32_t length);
// The load-image upload of width x height texels at (x, y) from guest RAM as GP1/GP0
// words: 1, or 0 for a bad rectangle or source range.
extern "C" int psx_mod_psyq_load_image(uint32_t x, uint32_t y, uint32_t width, uint32_t height, uint32_t address);
