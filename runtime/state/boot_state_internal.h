// What the sections of the whole-machine state hold: one record per section kind (how
// its payload is made, checked and applied), shared by the image writer and reader in
// boot_state.cpp. Nothing else includes this.
#pragma once
#include <cstddef>
#include <cstdint>
#include <vector>

#include "psx_cpu.h"

// A section's payload: memory the section points at, or bytes made for it.
struct BootStatePayload {
  const uint8_t *data = nullptr;
  size_t size = 0;
  std::vector<uint8_t> owned;

  void own(std::vector<uint8_t> bytes) {
    owned = std::move(bytes);
    data = owned.data();
    size = owned.size();
  }
};

struct BootStateSectionKind {
  uint32_t tag;
  const char *name;
  bool compressible;
  // Written at all in the current machine (mod memory in use, a cycle scale other than 1).
  bool (*present)();
  // Makes the payload; `raw` images take VRAM from the mirror. False when it cannot.
  bool (*produce)(BootStatePayload *out, const CPUState *cpu, bool raw);
  // Null when the payload can be applied to this machine; else why not.
  const char *(*check)(const uint8_t *p, size_t n);
  void (*apply)(const uint8_t *p, size_t n, CPUState *cpu);
};

// The kinds in the order the writer emits them (the image check, which the container
// computes, not among them).
const BootStateSectionKind *const *boot_state_section_order(size_t *count);
// The kind with this tag; null for a tag this reader does not know.
const BootStateSectionKind *boot_state_section_kind(uint32_t tag);
// Before the sections of one load are applied: no CPU timing restored yet.
void boot_state_sections_begin_load();
// After the core and the devices are resynchronised from a load: what only the resumed
// machine can take (the interrupt checks' counts, the idle detector, the interpreter's
// pacing), the guest about to resume at `resume_pc`.
void boot_state_sections_resume(uint32_t resume_pc);
// The load-time totals, in milliseconds, by kind: RAM, VRAM, sound RAM, the rest.
enum { BS_APPLY_RAM, BS_APPLY_VRAM, BS_APPLY_SPU_RAM, BS_APPLY_OTHER, BS_APPLY_KINDS };
int boot_state_apply_kind(uint32_t tag);
