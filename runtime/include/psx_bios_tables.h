/* The tables of a translated BIOS: its dispatch table, its kernel bodies and patch ranges,
   the image it was translated from and the backend record that names them. The linked
   translation and a native BIOS module (C, compiled against this header and
   psx_cpu_state.h alone) fill the same records; the element formats are an interface with
   the code generator: never reorder or resize their fields. */
#pragma once
#include "psx_cpu_state.h"

// One entry of a BIOS unit's dispatch table, strictly ascending by address.
typedef struct PsxBiosDispatchEntry {
  uint32_t address;   // canonical address: kernel RAM address, shell/ROM physical ROM address
  uint32_t resume;    // handed in pc: 0 for an entry, the block's resume selector for a resume point
  PsxGenFn function;  // the function (for a resume point the one holding it) or untranslated-address stub
} PsxBiosDispatchEntry;

// Kernel routines that run from their RAM copy (sorted by entry address).
typedef struct PsxKernelBody {
  uint32_t entry, start, end;  // RAM addresses; [start, end) is the body
} PsxKernelBody;

// RAM ranges inside kernel bodies that the BIOS patches after copying.
typedef struct PsxKernelPatchRange {
  uint32_t start, end;
} PsxKernelPatchRange;

// The ROM image a BIOS backend was translated from.
typedef struct PsxBiosImage {
  uint32_t kbless_ram_lo;  // kernel window in RAM [lo, hi)
  uint32_t kbless_ram_hi;
  uint32_t kbless_rom_off;     // ROM offset of the bytes copied to kbless_ram_lo
  uint32_t shell_entry_phys;   // 0 = none (no boot skip)
  uint32_t deliver_event_ret;  // 0 = none (no BIOS call emulation)
  uint32_t size;               // bytes of the ROM image file
  uint32_t crc32;              // CRC-32 of the whole file
  uint32_t image_wordsum;      // expected memory_get_bios_checksum()
  const char *sha256;          // 64 lower-case hex digits
  const char *image_id;        // short name, e.g. "OPENBIOS"
  uint32_t bundled;            // non-zero: built in, its image file ships beside the program
} PsxBiosImage;

typedef void (*PsxDispatchFn)(CPUState *cpu, uint32_t pc);
typedef void (*PsxDispatchCallFn)(CPUState *cpu, uint32_t pc, uint32_t return_pc);

// One translated BIOS.
typedef struct PsxBiosBackend {
  const PsxBiosImage *image;  // a backend without one is invalid
  PsxDispatchFn dispatch;
  PsxDispatchCallFn dispatch_call;
  const PsxKernelBody *kernel_bodies;
  uint32_t kernel_body_count;
  const PsxKernelPatchRange *kernel_patch_ranges;
  uint32_t kernel_patch_range_count;
} PsxBiosBackend;
