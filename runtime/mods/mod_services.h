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

// Texture banks: 16-bit texel images (1..1024 x 1..512) named by the low 16 bits of an
// id, drawn by the OpenGL renderer for the triangles of plugin packets that name them.
// A bank is defined once (again only with identical texels: 1); the resolver defines
// missing ones on demand. Packets go in ranges of the GPU-DMA arena from
// psx_mod_alloc_texture_packet_memory (16 at most; 0 for under 40 bytes).
using PsxModTextureBankResolver = void (*)(uint64_t id, int *width, int *height);
extern "C" int psx_mod_define_texture_bank(uint32_t id, uint32_t width, uint32_t height, const uint16_t *pixels);
extern "C" void psx_mod_set_texture_bank_resolver(PsxModTextureBankResolver resolver);
extern "C" void psx_mod_set_texture_bank_batching(int enabled);
extern "C" uint32_t psx_mod_alloc_texture_packet_memory(uint32_t size, uint32_t alignment);
// Before each launch of the game: no resolver, no batching, and the mod arenas empty with
// the packet ranges in them (a relaunch allocates afresh).
void mod_texture_banks_session_reset();
// For the GPU model and the OpenGL renderer (their mod hooks): a bank's texels (sizes
// always written; null while undefined, after asking the resolver once), whether a bank
// draw may batch, the bank a 9-word gouraud textured triangle in a packet range names
// (0: an ordinary triangle) and its precision trailer (1 when all nine values pass).
const uint16_t *mod_texture_bank_pixels(uint32_t id, int32_t *width, int32_t *height);
int mod_texture_bank_batchable(int bank_selected, int mask_check, int semi);
int mod_texture_packet_bank(uint32_t address, const uint32_t *words, int count);
int mod_texture_packet_precision(uint32_t address, float w[3], float xy[6]);
