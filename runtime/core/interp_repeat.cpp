// The repeat tier's passes (interp_repeat.h): a block's effects again and again as
// threaded code (interp_threaded.h), the transfer and its slot after the body.
#include "runtime/core/interp_repeat.h"
#include "runtime/core/interp_threaded.h"

template <bool kThreadedQuiet>
__attribute__((noinline)) uint64_t engine_repeat_passes(EngineTime &time, CPUState *cpu, const EngineBlock &b,
                                                        uint64_t limit, uint64_t next, uint32_t step, uint32_t *last,
                                                        uint32_t *target, bool *slot_done) {
  EngineTime e = time;  // a local, held in registers
  if (!e.gate) __builtin_unreachable();
  PSX_THREADED_TABLE;
  const EngineInsn *const first = b.insn;
  const uint32_t base = b.pc;
  uint64_t passes = 0;
  uint32_t i = kPassNotRun, to = *target;
  bool slot = *slot_done;
  for (;; next += step) {
    if (passes == limit || !(next & 0xFFF)) break;
    const EngineInsn *d = first;
    PSX_THREADED_BODY
  threaded_left:
    // The body's instruction or the transfer declined (their count), or the slot (the
    // whole block, the slot not done).
    i = (uint32_t)(d - first);
    if (i == b.count - 1u) {
      slot = false;
      i = b.count;
    }
    break;
  threaded_end:
    slot = true;
    i = b.count;
    if (to != b.pc) break;
    passes++;
  }
  time.gate = e.gate;
  *last = i;
  *target = to;
  *slot_done = slot;
  return passes;
}

template uint64_t engine_repeat_passes<false>(EngineTime &, CPUState *, const EngineBlock &, uint64_t, uint64_t,
                                              uint32_t, uint32_t *, uint32_t *, bool *);
template uint64_t engine_repeat_passes<true>(EngineTime &, CPUState *, const EngineBlock &, uint64_t, uint64_t,
                                             uint32_t, uint32_t *, uint32_t *, bool *);
