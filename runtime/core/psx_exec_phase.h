// The execution phase: what the CPU thread is doing, kept by the emulation thread and
// sampled from the debug server's phase sampler thread (the numbers are its report's).
#pragma once
#include "runtime/support/relaxed.h"

enum PsxExecPhase : int {
  kExecPhaseTranslated = 0,  // translated code, the default
  kExecPhaseInterpreting = 1,
  kExecPhaseNativeModule = 2,           // a native overlay module
  kExecPhaseCalledFromInterpreter = 3,  // translated code called from the interpreter
  kExecPhaseGp0 = 4,                    // GPU GP0 processing
};
// The current phase, and setting it: returns the phase it replaces. Frames a guest
// exception handler's long jump may cross (dispatches, the interpreter, calls into guest
// code) own nothing with a destructor, so they set and restore the phase through this.
// Inline for the GPU's every GP0 word and the dispatcher's every run: the value is
// psx_exec_phase.cpp's, and the reference to it is fetched once, at start-up.
int psx_exec_phase();
PsxRelaxed<int> &psx_exec_phase_slot();
inline PsxRelaxed<int> &psx_exec_phase_ref = psx_exec_phase_slot();
inline int psx_exec_phase_exchange(int phase) {
  const int old = psx_exec_phase_ref;
  psx_exec_phase_ref = phase;
  return old;
}
// Holds a phase for a scope and puts the one it replaced back at its end: for host work
// that runs no guest code (GP0 processing).
class PsxExecPhaseScope {
  int saved_;

 public:
  explicit PsxExecPhaseScope(PsxExecPhase phase) : saved_(psx_exec_phase_exchange(phase)) {}
  ~PsxExecPhaseScope() { psx_exec_phase_exchange(saved_); }
  PsxExecPhaseScope(const PsxExecPhaseScope &) = delete;
  PsxExecPhaseScope &operator=(const PsxExecPhaseScope &) = delete;
};
