// The whole-machine state image ("BXSP"): a 36-byte header and tagged sections holding
// the CPU context, RAM, scratchpad, mod memory, interrupt controller, root counters, guest
// time, GPU and VRAM, SPU, sound RAM and the CD-audio ring, CD-ROM, DMA, serial port,
// MDEC, instruction-cache tags, the dirty-page map, the game-started flag, CPU timing,
// the guest cycle scale, the interrupt checks' counts with the idle detector, and the
// widescreen packet tags, closed by a check of the whole
// image. Slot saves, rewind and the determinism self-check all write and read this one
// image.
//
// A reader refuses an image before it changes anything: the header, every section's
// framing, compression, size and content (each device checks its own image) and the
// image check are all examined first; a refused image leaves the machine exactly as it
// was, and the reason is kept (boot_state_last_reject) and printed as
// "boot_state: reject — <reason>".
#pragma once
#include <cstddef>
#include <cstdint>

#include "psx_cpu.h"

// Section tags.
enum BootStateTag : uint32_t {
  BS_TAG_CPU = 1,
  BS_TAG_RAM = 2,
  BS_TAG_SCRATCHPAD = 3,
  BS_TAG_IRQ = 4,
  BS_TAG_TIMERS = 5,
  BS_TAG_CYCLES = 6,
  BS_TAG_GPU = 7,
  BS_TAG_VRAM = 8,
  BS_TAG_SPU = 9,
  BS_TAG_SPU_RAM = 10,
  BS_TAG_CDROM = 11,
  BS_TAG_DMA = 12,
  BS_TAG_SIO = 13,
  BS_TAG_DIRTY_RAM = 14,
  BS_TAG_MDEC = 15,
  BS_TAG_ICACHE = 16,
  BS_TAG_MOD_MEMORY = 17,
  BS_TAG_GAME_STARTED = 18,
  BS_TAG_CYCLE_SCALE = 19,
  BS_TAG_CPU_TIMING = 20,
  BS_TAG_CD_AUDIO = 21,
  BS_TAG_IMAGE_CHECK = 22,  // XXH3-64 of every byte before this section; always last
  BS_TAG_WS_TAGS = 23,      // the widescreen packet tags; optional, after the GPU's
  BS_TAG_WS_FRAME = 24,     // the widescreen layer's frame history; optional, after the GPU's
  BS_TAG_PGXP = 25,         // precise geometry's live shadows; optional, after the CPU's
  BS_TAG_WS_MARGINS = 26,   // the wide surfaces' margins of the shown frame buffers; optional, last
  BS_TAG_IRQ_CHECKS = 27,   // the interrupt checks' counts and the idle detector; from version 10
  BS_TAG_LAST = BS_TAG_IRQ_CHECKS,
};

enum : uint32_t {
  BOOT_STATE_MAGIC = 0x50535842,  // "BXSP"
  BOOT_STATE_VERSION = 10,
  BOOT_STATE_OLDEST_VERSION = 7,
  BOOT_STATE_HEADER_BYTES = 36,
  BOOT_STATE_SECTION_HEADER_BYTES = 16,
  BOOT_STATE_ABI_TAG = 34,
  BOOT_STATE_CODEGEN_VER = 18,
  // What the 8 MiB RAM mode contributes to the header's memory-layout cookie.
  BOOT_STATE_COOKIE_8MIB = 0x38D1B5C7,
};
constexpr uint64_t BOOT_STATE_MAX_BYTES = 0x4000000;  // 64 MiB: an image, a section, an inflated payload

// Where an image goes: a growable buffer (malloc'ed; the owner frees it). `raw` writes
// every section uncompressed and takes VRAM from the dirty-row mirror.
struct BootStateSink {
  uint8_t *data = nullptr;
  size_t used = 0, capacity = 0;
  int raw = 0;
};

// Writes the whole machine, with `cpu` as the CPU context (callers that save at a resume
// point pass a copy whose pc is that point), `bios` (the active BIOS image's checksum)
// and `entry` (the game's entry PC) in the header. 1 on success; 0 on the first failure.
int boot_state_save_to(BootStateSink *sink, const CPUState *cpu, uint32_t bios, uint32_t entry);
// A compressed image written to `path` atomically (a failed save leaves the file as it
// was). 1 on success.
int boot_state_save(const CPUState *cpu, uint32_t bios, uint32_t entry, const char *path);
// A compressed (or, _raw, uncompressed) image in a new malloc'ed buffer the caller frees;
// 0 with both outputs null/0 on failure.
int boot_state_save_buffer(const CPUState *cpu, uint32_t bios, uint32_t entry, uint8_t **out_data, size_t *out_len);
int boot_state_save_buffer_raw(const CPUState *cpu, uint32_t bios, uint32_t entry, uint8_t **out_data, size_t *out_len);

// The header alone: 1 when acceptable. Otherwise the reasons, comma-separated, go to
// `reason` (may be null; a reason that does not fit is dropped).
int boot_state_check_buffer(const uint8_t *data, size_t len, uint32_t bios, uint32_t entry, char *reason,
                            size_t reason_size);
// Checks the whole image, then restores the machine from it into `cpu`. 1 on success;
// 0 when refused, with nothing changed. The caller resynchronises the core and resumes
// (boot_state_resume).
int boot_state_load_buffer(const uint8_t *data, size_t len, uint32_t bios, uint32_t entry, CPUState *cpu);
// The same from a file of 36 bytes to 64 MiB.
int boot_state_load(const char *path, uint32_t bios, uint32_t entry, CPUState *cpu);
// Why the last load or header check refused its image ("" after a success).
const char *boot_state_last_reject();
// The same in a few words for the screen ("slot is empty", "file damaged", "made by
// another build, BIOS or game" and the like; "" after a success).
const char *boot_state_last_reject_brief();

// After a successful load: the core, the interrupt controller and the devices drop what
// no image carries, and the guest resumes at cpu->pc through the run loop (does not
// return; must be called from inside the run loop, at a safe point).
[[noreturn]] void boot_state_resume(CPUState *cpu);
// Whether the machine can resume at `pc`: non-zero, word aligned, dispatchable and none
// of the exception vectors.
int boot_state_resume_pc_ok(uint32_t pc);

// An optional section a library above this one keeps in the images made while it holds
// anything (`present`): its size, writer, whole-image check (why it cannot be applied,
// or null) and reader. The frontend installs it; an image without the section loads as
// before (the GPU's restore leaves the library as its reset does).
struct BootStateSectionHooks {
  int (*present)();
  uint32_t (*bytes)();
  void (*write)(uint8_t *buffer);
  const char *(*problem)(const uint8_t *data, uint32_t size);
  int (*read)(const uint8_t *data, uint32_t size);
};
// The sections libraries above keep: the widescreen tags, the widescreen frame history,
// precise geometry's shadows, the wide surfaces' margins.
enum BootStateLibrarySection { BS_LIB_WS_TAGS, BS_LIB_WS_FRAME, BS_LIB_PGXP, BS_LIB_WS_MARGINS, BS_LIB_SECTIONS };
// The hooks of one of them (null: none kept).
void boot_state_set_section_hooks(BootStateLibrarySection which, const BootStateSectionHooks *hooks);

// Monotonic milliseconds.
double boot_state_mono_ms();

// The VRAM mirror of raw images: invalid again; the last mirror sync's row count (512
// for a full copy) and whether it copied only dirty rows.
void boot_state_vram_mirror_reset();
uint32_t boot_state_last_vram_dirty_rows();
int boot_state_last_vram_incremental();

// A one-shot image written when the game is marked started (the core's state hook).
void boot_state_set_capture(const char *path, uint32_t bios, uint32_t entry);
void boot_state_trigger_capture(CPUState *cpu);
