// Developer switches: the PSX_ environment variables that change how the runtime runs,
// declared once in psx_switch.cpp (name, type, default, one line of doc) and listed in
// docs/SWITCHES.md. All are read together at the first query; tests give a switch another
// value through the same table (psx_switch_override) and take it back (psx_switch_restore).
#pragma once

#include <cstdint>

// One id per switch; the variable is "PSX_" followed by what follows PSX_SW_.
enum PsxSwitch : int {
  PSX_SW_AA_MODE,
  PSX_SW_ACCURATE_BLENDING,
  PSX_SW_ANISO,
  PSX_SW_AUDIO_SHADOW,
  PSX_SW_BENCH_WINDOW,
  PSX_SW_BIOS_HLE,
  PSX_SW_BIOS_HLE_KEEP_INTRO,
  PSX_SW_BIOS_MODULE,
  PSX_SW_BIOS_MODULE_OPT,
  PSX_SW_BLOOM,
  PSX_SW_BUILD_DIR,
  PSX_SW_CD_DMA_TRACE,
  PSX_SW_CYC_WATCH,
  PSX_SW_CYC_WATCH_N,
  PSX_SW_DEBUG_FMV_QUIET,
  PSX_SW_DEBUG_INITIAL_PAD_TYPE,
  PSX_SW_DEBUG_REPLY_WAIT_MS,
  PSX_SW_DEFER_SWITCH,
  PSX_SW_DEVTRACE,
  PSX_SW_DEV_INPUT,
  PSX_SW_DIAGNOSTIC_BASELINE,
  PSX_SW_DIAGNOSTIC_INPUT_ONLY,
  PSX_SW_DIAGNOSTIC_REPLAY,
  PSX_SW_DIAG_RECORD,
  PSX_SW_DIRTY_ENTRY_POLL,
  PSX_SW_DISPLAY_RING,
  PSX_SW_DITHERING,
  PSX_SW_DYNRES,
  PSX_SW_DYNRES_FORCE,
  PSX_SW_DYNRES_GPU_TIMER,
  PSX_SW_DYNRES_MIN,
  PSX_SW_DYNRES_TIMING,
  PSX_SW_DYNRES_TRACE,
  PSX_SW_EVENT_STEP_CONSERVATIVE,
  PSX_SW_EXC_CLEAR_RESUME_LATCH,
  PSX_SW_EXIT_HALT,
  PSX_SW_FAIL_FAST_UNKNOWN_DISPATCH,
  PSX_SW_FAST_FORMS,
  PSX_SW_FAST_FORWARD_SPEED,
  PSX_SW_FIBER_STACK_KB,
  PSX_SW_FIXTURES_DIR,
  PSX_SW_FMV_CHROMA,
  PSX_SW_FNTRACE_ALL,
  PSX_SW_FNTRACE_ARM,
  PSX_SW_FORCE_INTERP,
  PSX_SW_FPS_TELEMETRY,
  PSX_SW_FRAME_BLEND,
  PSX_SW_FRAME_GEN,
  PSX_SW_FRAME_GEN_FORCE,
  PSX_SW_FRAME_GEN_METHOD,
  PSX_SW_FRAME_INTERPOLATION,
  PSX_SW_FRAME_INTERPOLATION_FPS,
  PSX_SW_FRAME_LIMIT,
  PSX_SW_FRAME_PNG,
  PSX_SW_FRAME_REPORT_MS,
  PSX_SW_GAME_FILTER_OFFLINE_PROBE,
  PSX_SW_GAME_MODE,
  PSX_SW_GCP_PERIOD,
  PSX_SW_GCS_BATCH,
  PSX_SW_GEOMETRY_CORRECTION,
  PSX_SW_GLORV_CARD_EVCB_PROTECT,
  PSX_SW_GL_FORCE_CPU_PRESENT,
  PSX_SW_GL_HIRES_WINDOW,
  PSX_SW_GL_INTERP_DIAG,
  PSX_SW_GL_MAX_DIM,
  PSX_SW_GL_PRESENT_PROBE,
  PSX_SW_GL_TEXWIN_BATCH,
  PSX_SW_GL_VRAM_BUDGET_MB,
  PSX_SW_GL_WIDE_QUEUE,
  PSX_SW_GL_WIDE_STENCIL_FULL,
  PSX_SW_GTE_FOV_SCALE,
  PSX_SW_GUEST_CYCLE_SCALE,
  PSX_SW_HEADLESS,
  PSX_SW_HIDDEN_WINDOW,
  PSX_SW_HLE_SCHEDULER,
  PSX_SW_HOLD_PADS,
  PSX_SW_HOST_REFRESH_HZ,
  PSX_SW_HOST_REFRESH_MAX_HZ,
  PSX_SW_ICACHE,
  PSX_SW_IDLE_SKIP,
  PSX_SW_IDLE_SKIP_EXT,
  PSX_SW_INTERNAL_RESOLUTION,
  PSX_SW_KERNEL_BLESS,
  PSX_SW_KERNEL_PATCH_RANGES,
  PSX_SW_LANG,
  PSX_SW_LAUNCHER_BOOT_TIMING,
  PSX_SW_LOAD_DELAY,
  PSX_SW_LOAD_SLOT,
  PSX_SW_LOW_LATENCY_INPUT,
  PSX_SW_MIXED_OWNER,
  PSX_SW_MIXED_STACK_KB,
  PSX_SW_MMIO_WAIT,
  PSX_SW_NETPLAY,
  PSX_SW_NET_BIND,
  PSX_SW_NET_DELAY,
  PSX_SW_NET_FORCE_TURN,
  PSX_SW_NET_GUEST_MEMCARD,
  PSX_SW_NET_HOST_SPECTATES,
  PSX_SW_NET_INPUT_PLAYER,
  PSX_SW_NET_LOBBY_URL,
  PSX_SW_NET_MODE,
  PSX_SW_NET_PEER,
  PSX_SW_NET_PREDICTION,
  PSX_SW_NET_SESSION_ID,
  PSX_SW_NET_SLOT,
  PSX_SW_NET_SLOTS,
  PSX_SW_NET_TRANSPORT,
  PSX_SW_NET_VRAM_DIRTY_VERIFY,
  PSX_SW_NO_DIALOGS,
  PSX_SW_NO_LAUNCHER,
  PSX_SW_OVERLAY,
  PSX_SW_OVERLAY_ALLOW_STALE_TOOLCHAIN,
  PSX_SW_OVERLAY_AUTOCOMPILE_CMD,
  PSX_SW_OVERLAY_AUTOCOMPILE_CWD,
  PSX_SW_OVERLAY_AUTOCOMPILE_OFF,
  PSX_SW_OVERLAY_CACHE_ROOT,
  PSX_SW_OVERLAY_CAPTURES,
  PSX_SW_OVERLAY_CAPTURE_ROOT,
  PSX_SW_OVERLAY_DIFF,
  PSX_SW_OVERLAY_FP_LOG,
  PSX_SW_OVERLAY_NATIVE_OFF,
  PSX_SW_OVERLAY_REGION_FLOOR,
  PSX_SW_PARITY_TCB,
  PSX_SW_PARITY_TRACE,
  PSX_SW_PARITY_TRIGGER,
  PSX_SW_PARITY_WATCH,
  PSX_SW_PC_PROBE,
  PSX_SW_PERSPECTIVE_TEXTURING,
  PSX_SW_PGXP_COLOR,
  PSX_SW_PGXP_CPU_MODE,
  PSX_SW_PGXP_CULLING,
  PSX_SW_PGXP_DEPTH,
  PSX_SW_PGXP_DEPTH_NEAR,
  PSX_SW_PGXP_DEPTH_THRESHOLD,
  PSX_SW_PGXP_DEPTH_TOL,
  PSX_SW_PGXP_SEAM,
  PSX_SW_PGXP_SEAM_PX,
  PSX_SW_PGXP_TRI_LOG,
  PSX_SW_PLAYTEST_DIAGNOSTICS,
  PSX_SW_POLLHACK_VBLANK,
  PSX_SW_POLL_PROOF,
  PSX_SW_POST_LOAD_PROBE,
  PSX_SW_POST_SHADER,
  PSX_SW_PRECISE_ALWAYS,
  PSX_SW_PRECISE_MARGIN,
  PSX_SW_PRECISE_SLICE,
  PSX_SW_PRESENT_IMAGE_RING,
  PSX_SW_PRESENT_SHOT_BURST,
  PSX_SW_PRESENT_THREAD,
  PSX_SW_PRESENT_THREAD_SLOTS,
  PSX_SW_QOVN_INTRO_PROBE,
  PSX_SW_QUALITY,
  PSX_SW_QUALITY_REDETECT,
  PSX_SW_RB_CD_BISECT,
  PSX_SW_RB_SELFCHECK,
  PSX_SW_RB_SELFCHECK_FAULT,
  PSX_SW_RB_SELFCHECK_INTERVAL,
  PSX_SW_RB_SELFCHECK_MASH,
  PSX_SW_RB_SELFCHECK_MASH_RATE,
  PSX_SW_RB_SELFCHECK_MASH_SEED,
  PSX_SW_RB_SELFCHECK_PRIME,
  PSX_SW_RB_SELFCHECK_SPAN,
  PSX_SW_RB_SPU_DIG_REGS_ONLY,
  PSX_SW_READ_WATCH,
  PSX_SW_RECORD_FRAME,
  PSX_SW_RECURSION_LIMIT,
  PSX_SW_RENDER_PASS_BUDGET,
  PSX_SW_RENDER_PASS_REFUSE,
  PSX_SW_RENDER_PASS_VERIFY,
  PSX_SW_RENDER_PASS_WATCHDOG,
  PSX_SW_RENDER_THREAD,
  PSX_SW_RENDER_THREAD_FRAMES,
  PSX_SW_RESIDENT_CACHE,
  PSX_SW_REWIND,
  PSX_SW_REWIND_DEPTH,
  PSX_SW_REWIND_FMV_INTERVAL,
  PSX_SW_REWIND_INTERVAL,
  PSX_SW_RP_DEBUG,
  PSX_SW_RP_NOPREV,
  PSX_SW_RUMBLE_TRACE,
  PSX_SW_RUNTIME_PERF_DIAG,
  PSX_SW_RUNTIME_PERF_DIAG_MS,
  PSX_SW_SAME_THREAD_RESTORE,
  PSX_SW_SCANLINES,
  PSX_SW_SCANLINE_STRENGTH,
  PSX_SW_SCREEN,
  PSX_SW_SHELLWIN_INTERP,
  PSX_SW_SIO_PAD_SYNC_RX,
  PSX_SW_SMOOTH_60FPS,
  PSX_SW_SPU_SAMPLE_EVENTS,
  PSX_SW_START_BISECT,
  PSX_SW_START_CONSUMER,
  PSX_SW_SUPERSAMPLE,
  PSX_SW_SW_THREAD,
  PSX_SW_TEXTURE_FILTER,
  PSX_SW_TEXTURE_LOD,
  PSX_SW_UPDATE_GOLDEN,
  PSX_SW_VSYNC,
  PSX_SW_WAIT_LOOPS,
  PSX_SW_WS_FORCE_2D,
  PSX_SW_XLATE_ALLOW_NUL,
  PSX_SW_XLATE_CAPTURE,
  PSX_SW_XLATE_LE,
  PSX_SW_XPROBE_FRAME_TRIP,
  PSX_SW_XPROBE_STK_KB,
  PSX_SW_XPROBE_WARMUP,
  PSX_SW_XPROBE_WATCH,
  PSX_SW_COUNT
};

enum PsxSwitchType : int { PSX_SWITCH_FLAG, PSX_SWITCH_INT, PSX_SWITCH_TEXT };

// How a switch was given: not at all (unset or empty), with a value its type takes, or
// with one it cannot take (an integer switch given "12x"); a bad value counts as unset.
enum PsxSwitchState : int { PSX_SWITCH_UNSET, PSX_SWITCH_SET, PSX_SWITCH_BAD };

struct PsxSwitchInfo {
  PsxSwitch id;
  const char *name;  // the environment variable
  PsxSwitchType type;
  const char *fallback;  // the default, written as a value would be ("on", "256", "")
  const char *doc;       // one line
};

// The table entry of a switch; psx_switch_type_name gives "flag", "integer" or "text".
const PsxSwitchInfo *psx_switch_info(PsxSwitch id);
const char *psx_switch_type_name(PsxSwitchType type);

// The value of a flag, an integer or a text switch: the one given, else the default.
// Asking a switch for another type than its own is a programming error that halts.
bool psx_switch_on(PsxSwitch id);
int64_t psx_switch_int(PsxSwitch id);
const char *psx_switch_text(PsxSwitch id);
PsxSwitchState psx_switch_state(PsxSwitch id);
// The text a switch of any type was given, null when unset or empty.
const char *psx_switch_given(PsxSwitch id);

// The one rule for flags: null or empty gives `fallback`; "0", "false", "off" and "no"
// (any case) are off; anything else is on.
bool psx_switch_parse_flag(const char *text, bool fallback);
// The one rule for integers: an optional sign and decimal digits, nothing else, within
// 64 bits. False (and *out untouched) for anything else.
bool psx_switch_parse_int(const char *text, int64_t *out);

// Tests: the switch takes `value` (null: as if unset) until psx_switch_restore gives it
// back the environment's. A module that keeps a switch's value takes an override at its
// next reset (the machine reset passes through them all).
void psx_switch_override(PsxSwitch id, const char *value);
void psx_switch_restore(PsxSwitch id);
