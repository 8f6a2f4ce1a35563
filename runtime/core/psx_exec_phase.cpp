// The execution phase (psx_exec_phase.h): the emulation thread sets it, the phase
// sampler thread reads it, so it is a relaxed value.
#include "runtime/core/psx_exec_phase.h"

static PsxRelaxed<int> s_exec_phase{kExecPhaseTranslated};

int psx_exec_phase() { return s_exec_phase; }
PsxRelaxed<int> &psx_exec_phase_slot() { return s_exec_phase; }
