// The guest state that diagnostic records are stamped with. The recorders sit in this
// library, below the core that owns that state, so the core's words are reached through
// pointers the diagnostics install at start-up (debug_install); until then every
// pointer reads a zero, and records carry zero stamps.
#pragma once
#include <cstdint>

struct PsxDiagSources {
  const uint64_t *cycle;          // committed guest cycles
  const uint32_t *batch;          // guest cycles charged, not yet committed
  const uint32_t *frame;          // presented frames
  const uint32_t *store_pc;       // PC of the last guest store
  const uint32_t *function;       // guest function being run
  const uint32_t *istat, *imask;  // the interrupt controller's registers
  const int *interpreting;        // non-zero while the RAM-code interpreter runs
};

// Installs the sources; null slots (or a null record) read zero.
void diag_set_sources(const PsxDiagSources *sources);
// The installed sources (every slot points at a word, zero when none was installed).
const PsxDiagSources &diag_sources();

// Guest cycles including the pending batch; the committed count alone; the frame. Taken
// once per record, so a call is cheap beside the record itself.
uint64_t diag_guest_cycle();
uint64_t diag_committed_cycle();
uint32_t diag_frame();

// Whether the recorders that only diagnostics read keep records: the debug server's start
// arms them, and so does PSX_DIAG_RECORD. Unarmed they record nothing, so their rings
// (tens of MiB at full capacity) take no memory in a plain run however long it goes.
bool diag_armed();
// Arms the recorders from now on (the debug server's start).
void diag_arm();
// Reads PSX_DIAG_RECORD again (the machine reset does, so a test's override takes effect);
// an arming by diag_arm stays.
void diag_read_switch();
