// Threaded effects of a block's instructions, shared by the quick and repeat tiers: each
// instruction's handler is reached through a table by its kind and goes straight on to
// the next one's (the transfer's to its slot's, the slot's to the block's end), with no
// loop, bound check or switch between them. Macros, because the handlers are labels of
// the function that runs them (a function holding label addresses is never inlined).
//
// The function using them declares the table once (PSX_THREADED_TABLE) and, for each
// pass, holds in locals: `e` (an EngineTime with its gate known, see engine_gate), `cpu`,
// `base` (the block's first address), `first` (its first decoded instruction), `d` (the
// instruction running) and `to` (where the transfer goes), and has kThreadedQuiet as
// engine_exec's kQuiet (a constant, its template's). PSX_THREADED_BODY starts the
// pass at `d` and defines the handlers; they leave by threaded_left (`d` declined,
// nothing of it changed) or threaded_end (`d` reached the block's end, kBlockEnd), the two
// labels the function defines.
#pragma once
#include "runtime/core/interp_blocks.h"

// clang-format off
#define PSX_THREADED_KINDS(X)                                                                                 \
  X(kAdd) X(kSub) X(kAnd) X(kOr) X(kXor) X(kNor) X(kSlt) X(kSltu) X(kSll) X(kSrl) X(kSra) X(kSllv) X(kSrlv)     \
  X(kSrav) X(kAddi) X(kSlti) X(kSltiu) X(kAndi) X(kOri) X(kXori) X(kLui) X(kNop) X(kLb) X(kLbu) X(kLh) X(kLhu) \
  X(kLw) X(kLwl) X(kLwr) X(kSb) X(kSh) X(kSw)
#define PSX_THREADED_TRANSFERS(X) X(kBranch) X(kBeq) X(kBne) X(kBlez) X(kBgtz) X(kJ) X(kJr)
// clang-format on
#define PSX_THREADED_LABEL(K) [K] = &&threaded_##K,

// The handlers by kind, in the kinds' order; the engine's decoding never gives a block
// kEngineNone, which declines.
#define PSX_THREADED_TABLE                                                                                    \
  static void *const kThreadedHandlers[kBlockEnd + 1] = {[kEngineNone] = &&threaded_left,                     \
                                                         PSX_THREADED_KINDS(PSX_THREADED_LABEL)               \
                                                             PSX_THREADED_TRANSFERS(PSX_THREADED_LABEL)       \
                                                                 [kBlockEnd] = &&threaded_end}

// Each handler is engine_exec (engine_transfer) with its kind fixed, so its switch folds
// to the one case.
#define PSX_THREADED_HANDLER(K)                                                                      \
  threaded_##K : {                                                                                   \
    EngineInsn fixed = *d;                                                                           \
    fixed.kind = K;                                                                                  \
    if (engine_exec<kModeEffect, false, kThreadedQuiet>(e, cpu, base + 4 * (uint32_t)(d - first), fixed) == \
        kEngineDecline)                                                                              \
      goto threaded_left;                                                                            \
    goto *kThreadedHandlers[(++d)->kind];                                                            \
  }
#define PSX_THREADED_TRANSFER(K)                                                                 \
  threaded_##K : {                                                                               \
    EngineInsn fixed = *d;                                                                       \
    fixed.kind = K;                                                                              \
    if (!engine_transfer<kModeEffect>(e, cpu, base + 4 * (uint32_t)(d - first), fixed, &to))    \
      goto threaded_left;                                                                        \
    goto *kThreadedHandlers[(++d)->kind];                                                        \
  }

#define PSX_THREADED_BODY                     \
  goto *kThreadedHandlers[d->kind];           \
  PSX_THREADED_KINDS(PSX_THREADED_HANDLER)    \
  PSX_THREADED_TRANSFERS(PSX_THREADED_TRANSFER)
