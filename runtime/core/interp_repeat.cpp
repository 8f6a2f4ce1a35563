// The repeat tier's passes (interp_repeat.h): a block's effects again and again, each
// instruction's handler reached through a table by its kind (threaded code: the handler
// goes straight on to the next one's), the transfer and its slot after the body.
#include "runtime/core/interp_repeat.h"

__attribute__((noinline)) uint64_t engine_repeat_passes(EngineTime &time, CPUState *cpu, const EngineBlock &b,
                                                        uint64_t limit, uint64_t next, uint32_t step, uint32_t *last,
                                                        uint32_t *target, bool *slot_done) {
  EngineTime e = time;  // a local, held in registers
  if (!e.gate) __builtin_unreachable();
  // Each handler is engine_exec with its kind fixed, so its switch folds to the one case.
  // clang-format off
#define PSX_REPEAT_KINDS(X)                                                                                   \
  X(kAdd) X(kSub) X(kAnd) X(kOr) X(kXor) X(kNor) X(kSlt) X(kSltu) X(kSll) X(kSrl) X(kSra) X(kSllv) X(kSrlv)     \
  X(kSrav) X(kAddi) X(kSlti) X(kSltiu) X(kAndi) X(kOri) X(kXori) X(kLui) X(kNop) X(kLb) X(kLbu) X(kLh) X(kLhu) \
  X(kLw) X(kLwl) X(kLwr) X(kSb) X(kSh) X(kSw)
  // clang-format on
#define PSX_REPEAT_TRANSFERS(X) X(kBranch) X(kBeq) X(kBne) X(kBlez) X(kBgtz) X(kJ) X(kJr)
#define PSX_REPEAT_LABEL(K) [K] = &&run_##K,
#define PSX_REPEAT_OTHER(K) [K] = &&run_other,
#define PSX_REPEAT_TRANSFER_LABEL(K) [K - kBranch] = &&transfer_##K,
  // By kind, in the kinds' order; kinds a block's body never holds go to the general
  // switch, which declines them. A block's transfer is one from kBranch on.
  static void *const kHandlers[kJr + 1] = {[kEngineNone] = &&run_other,
                                           PSX_REPEAT_KINDS(PSX_REPEAT_LABEL) PSX_REPEAT_TRANSFERS(PSX_REPEAT_OTHER)};
  static void *const kTransfers[kJr + 1 - kBranch] = {PSX_REPEAT_TRANSFERS(PSX_REPEAT_TRANSFER_LABEL)};
  const EngineInsn *const first = b.insn, *const end = b.insn + (b.count - 2u);
  const uint32_t at = b.pc + 4 * (b.count - 2u);
  uint64_t passes = 0;
  uint32_t i = kPassNotRun, to = *target;
  bool slot = *slot_done;
  for (;; next += step) {
    if (passes == limit || !(next & 0xFFF)) break;
    const EngineInsn *d = first;
    if (d == end) goto transfer;
    goto *kHandlers[d->kind];
#define PSX_REPEAT_HANDLER(K)                                                                                   \
  run_##K : {                                                                                                   \
    EngineInsn fixed = *d;                                                                                      \
    fixed.kind = K;                                                                                             \
    if (engine_exec<kModeEffect>(e, cpu, b.pc + 4 * (uint32_t)(d - first), fixed) == kEngineDecline) goto left; \
    if (++d == end) goto transfer;                                                                              \
    goto *kHandlers[d->kind];                                                                                   \
  }
    PSX_REPEAT_KINDS(PSX_REPEAT_HANDLER)
  run_other:
    if (engine_exec<kModeEffect>(e, cpu, b.pc + 4 * (uint32_t)(d - first), *d) == kEngineDecline) goto left;
    if (++d == end) goto transfer;
    goto *kHandlers[d->kind];
  left:
    i = (uint32_t)(d - first);
    break;
  transfer:
    goto *kTransfers[end->kind - kBranch];
#define PSX_REPEAT_TRANSFER(K)                                               \
  transfer_##K : {                                                           \
    EngineInsn fixed = *end;                                                 \
    fixed.kind = K;                                                          \
    if (engine_transfer<kModeEffect>(e, cpu, at, fixed, &to)) goto run_slot; \
    i = b.count - 2u;                                                        \
    break;                                                                   \
  }
    PSX_REPEAT_TRANSFERS(PSX_REPEAT_TRANSFER)
  run_slot:
    slot = engine_exec<kModeEffect>(e, cpu, at + 4, end[1]) == kEngineDone;
    i = b.count;
    if (!slot || to != b.pc) break;
    passes++;
  }
#undef PSX_REPEAT_TRANSFER
#undef PSX_REPEAT_TRANSFER_LABEL
#undef PSX_REPEAT_TRANSFERS
#undef PSX_REPEAT_HANDLER
#undef PSX_REPEAT_OTHER
#undef PSX_REPEAT_LABEL
#undef PSX_REPEAT_KINDS
  time.gate = e.gate;
  *last = i;
  *target = to;
  *slot_done = slot;
  return passes;
}
