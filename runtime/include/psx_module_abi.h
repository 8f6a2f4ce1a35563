/* The contract between the runtime and a native overlay module: the module ABI tag, the
   build's code-generation identity and the 54 slots of the service table
   (PsxOverlayCallbacks) a module receives from overlay_init and reaches every runtime
   service through. A module links nothing of the program: what it may rely on is this
   header, psx_cpu_state.h and the exports the loader looks up. The slot order is fixed;
   a change to it, to a slot's arguments or to CPUState is a new codegen hash. */
#pragma once
#include "psx_cpu_state.h"

/* The value every module's overlay_abi returns; the cache's marker files carry it. */
#define PSX_OVERLAY_MODULE_ABI 0x25u
/* The identity of the code generator and this contract the program was built with: the
   cache's tag folders carry it, so modules made for another contract are never read. */
#define PSX_OVERLAY_CODEGEN_HASH 0x6B2D0F24u

enum PsxOverlaySlot {
  PSX_SLOT_DISPATCH_CALL = 0,        /* (CPUState*, u32 target, u32 return_pc) */
  PSX_SLOT_CI = 1,                   /* (CPUState*) */
  PSX_SLOT_CI_AT = 2,                /* (CPUState*, u32 resume_pc) */
  PSX_SLOT_CPU_CHARGE = 3,           /* (u32 cycles) */
  PSX_SLOT_GTE_EXECUTE = 4,          /* (CPUState*, u32 command) */
  PSX_SLOT_SYSCALL = 5,              /* (CPUState*, u32 code) -> int */
  PSX_SLOT_UNKNOWN_DISPATCH = 6,     /* (CPUState*, u32 target, u32 phys) */
  PSX_SLOT_RESERVED = 7,             /* always null */
  PSX_SLOT_RESTORE_STATE_ESCAPE = 8, /* () */
  PSX_SLOT_CALL_BAIL = 9,            /* data: int flag */
  PSX_SLOT_BAIL_BEGUN = 10,          /* data: u64 counter */
  PSX_SLOT_BAIL_RESOLVED = 11,       /* data: u64 counter */
  PSX_SLOT_WS_BACKDROP_X = 12,
  PSX_SLOT_WS_X_MARGIN = 13,
  PSX_SLOT_WS_SPRITE_TAG = 14,
  PSX_SLOT_WS_BACKDROP_VALUE = 15,
  PSX_SLOT_BAD_ENTRY = 16, /* (CPUState*, u32 function_entry, u32 pc) */
  PSX_SLOT_LOAD_WORD = 17, /* (CPUState*, u32 address, u32 rt, u32 mask) -> u32 */
  PSX_SLOT_LOAD_HALF = 18,
  PSX_SLOT_LOAD_BYTE = 19,
  PSX_SLOT_LWC2_READ = 20,    /* (CPUState*, u32 address) -> u32 */
  PSX_SLOT_ICACHE_FETCH = 21, /* (CPUState*, u32 pc, u32 *pending) -> i32: 1 when it stalled (load credit gone, shadow
                                 register 0); a miss may take the module's uncharged cycles from *pending first */
  PSX_SLOT_MULDIV_SET = 22,   /* (CPUState*, u32 latency) */
  PSX_SLOT_MULDIV_STALL = 23, /* (CPUState*) */
  PSX_SLOT_MULT_LATENCY_S = 24, /* (i32) -> u32 */
  PSX_SLOT_MULT_LATENCY_U = 25, /* (u32) -> u32 */
  PSX_SLOT_GTE_STALL = 26,      /* (CPUState*) */
  PSX_SLOT_GTE_READ = 27,       /* (CPUState*, u32 reg) */
  PSX_SLOT_SLICE_BLOCK = 28,    /* (CPUState*, u32 block, u32 count, i32 force) -> i32 */
  PSX_SLOT_GTE_READ_DATA = 29,  /* (CPUState*, u32 reg) -> u32 */
  PSX_SLOT_GTE_READ_CTRL = 30,
  PSX_SLOT_GTE_WRITE_DATA = 31, /* (CPUState*, u32 reg, u32 value) */
  PSX_SLOT_GTE_WRITE_CTRL = 32,
  PSX_SLOT_RFE_MARK_ESCAPE = 33, /* () */
  PSX_SLOT_WS_PLAYER_X_BOUND = 34,
  PSX_SLOT_GTE_PRECISION_STORE = 35, /* (u32 address, u32 gte_reg) */
  PSX_SLOT_WS_DEPTH_BOUND = 36,
  PSX_SLOT_WS_PLANE_NX = 37,
  PSX_SLOT_WS_XCLIP_BOUND = 38,
  PSX_SLOT_WS_CULL_KEEP_RESULT = 39,
  PSX_SLOT_WS_ASPECT_CONE_RESULT = 40,
  PSX_SLOT_WS_ANGLE_WIDEN = 41,
  PSX_SLOT_GAME_TEXT_NATIVE_OK = 42, /* (u32 address) -> i32 */
  PSX_SLOT_PGXP_TABLE = 43,          /* data: 5 report functions, each null while precise geometry is off */
  PSX_SLOT_WS_SCREEN_X_BOUND = 44,
  PSX_SLOT_MOD_FUNCTION_ENTRY = 45, /* (CPUState*, u32 address) -> i32 */
  PSX_SLOT_LAST_STORE_PC = 46,      /* data: u32 word */
  PSX_SLOT_WS_MASKED_REJECT = 47,
  PSX_SLOT_WS_NCLIP_BRANCH = 48,
  PSX_SLOT_WS_CULL_SCALE = 49,
  PSX_SLOT_GTE_NCLIP_EXACT_SIGN = 50, /* (i32 value, u32 site) -> i32 */
  PSX_SLOT_MOD_INSTRUCTION = 51,      /* (CPUState*, u32 address, u32 word) */
  PSX_SLOT_MOD_MEMORY_ADDRESS = 52,   /* (CPUState*, u32 pc, u32 word, u32 address) -> u32 */
  PSX_SLOT_MOD_IMMEDIATE_SELECT = 53, /* (u32 index) -> u32 */
  PSX_SLOT_COUNT = 54
};

/* The order of the five precise-geometry reports slot 43 points at. */
enum { PSX_PGXP_LOAD = 0, PSX_PGXP_STORE = 1, PSX_PGXP_ALU = 2, PSX_PGXP_MULDIV = 3, PSX_PGXP_COP2 = 4 };

typedef struct PsxOverlayCallbacks {
  void *slot[PSX_SLOT_COUNT];
} PsxOverlayCallbacks;

/* ---- native BIOS modules ---------------------------------------------------------------
   A BIOS module's psx_bios_module_abi answers PSX_BIOS_MODULE_ABI; its psx_bios_module_init
   receives the service table above and this hook table (slot 0: its size in bytes). The
   module's two dispatch entries run the runtime's dispatcher with the module's table
   (slot 24); slots 4 to 23 are the dispatcher's own bindings. */
#define PSX_BIOS_MODULE_ABI 4u

enum PsxBiosHookSlot {
  PSX_BIOS_HOOK_SIZE = 0,
  PSX_BIOS_HOOK_ARITH_OVERFLOW = 1, /* (CPUState*) */
  PSX_BIOS_HOOK_BREAK = 2,          /* (CPUState*, u32 code, u32 pc) */
  PSX_BIOS_HOOK_UNALIGNED = 3,      /* (CPUState*, u32 address, u32 pc) */
  PSX_BIOS_HOOK_RFE_ESCAPE_CHECK = 4,
  PSX_BIOS_HOOK_DIRTY_RAM_DISPATCH = 5,
  PSX_BIOS_HOOK_DIRTY_RAM_IS_DIRTY = 6,
  PSX_BIOS_HOOK_TEXT_NATIVE_OK = 7,
  PSX_BIOS_HOOK_KERNEL_BLESS_DISPATCHABLE = 8,
  PSX_BIOS_HOOK_GAME_ADDRESS_IN_TEXT = 9,
  PSX_BIOS_HOOK_GAME_STARTED = 10,
  PSX_BIOS_HOOK_FNTRACE_RECORD = 11,
  PSX_BIOS_HOOK_TRACE_DISPATCH = 12,
  PSX_BIOS_HOOK_LOG_PROBE = 13,
  PSX_BIOS_HOOK_SEGMENT_MISS = 14,
  PSX_BIOS_HOOK_HLE_HOOK = 15,         /* data */
  PSX_BIOS_HOOK_DISPATCH_DEPTH = 16,   /* data */
  PSX_BIOS_HOOK_STATIC_HITS = 17,      /* data */
  PSX_BIOS_HOOK_CURRENT_FUNCTION = 18, /* data */
  PSX_BIOS_HOOK_BAIL_FLATTENED = 19,   /* data */
  PSX_BIOS_HOOK_RAM_MASK = 20,         /* data */
  PSX_BIOS_HOOK_FRAME_COUNT = 21,      /* data */
  PSX_BIOS_HOOK_GUEST_FUNCTIONS = 22,  /* data */
  PSX_BIOS_HOOK_DISPATCH_GUEST_FUNCTION = 23,
  PSX_BIOS_HOOK_DISPATCH = 24, /* (const PsxBiosDispatchEntry *table, u32 count, CPUState*, u32 pc, u32 return_pc) */
  PSX_BIOS_HOOK_FN_DEPTH = 25, /* data: int, the generated-function nesting */
  PSX_BIOS_HOOK_LAST_FN_ENTRY = 26, /* data: uint32_t, the function last entered */
  PSX_BIOS_HOOK_FN_EPILOGUE = 27,   /* (void): a generated function's end */
  PSX_BIOS_HOOK_GTE_UNUSABLE = 28,  /* (CPUState*, u32 pc) */
  PSX_BIOS_HOOK_COUNT = 29
};
