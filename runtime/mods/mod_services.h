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

// `length` bytes (a multiple of 4) into main RAM at a word address as a CD-ROM DMA
// transfer would write them, from disc sector `source_lba` (negative: none): 1, or 0.
extern "C" int psx_mod_dma_write_ram(uint32_t address, const void *data, uint32_t length, int32_t source_lba);

// The SPU's sample banks and private voices for plugins (see spu_banks.h): refused in a
// host-output scope except the activity mask, which only reads.
extern "C" int psx_mod_spu_sample_bank(uint32_t bank, const void *data, uint32_t length);
extern "C" int psx_mod_spu_bind_voice_bank(uint32_t voice, uint32_t bank);
extern "C" int psx_mod_spu_private_voice_play(uint32_t voice, uint32_t bank, const uint16_t *registers, uint32_t mode);
extern "C" void psx_mod_spu_private_voice_stop(uint32_t mask);
extern "C" int psx_mod_spu_private_voice_volume(uint32_t voice, uint16_t left, uint16_t right);
extern "C" uint32_t psx_mod_spu_private_voice_active();
// Guest RAM words fed to the SPU's DMA data port from sound RAM address `spu_address`
// (the transfer address and DMA-write mode set first; with `stop`, manual mode after): 1,
// or 0 for misaligned or out-of-range addresses and lengths.
extern "C" int psx_mod_spu_upload(uint32_t spu_address, uint32_t address, uint32_t length, int stop);
