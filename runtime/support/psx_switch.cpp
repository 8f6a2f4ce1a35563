// The table of developer switches and their values: every switch is read from the
// environment once, at the first query of any, parsed by its type's one rule, and kept
// here with the text it was given. docs/SWITCHES.md lists the same table (a test holds
// the two together).
#include "runtime/support/psx_switch.h"

#include <strings.h>

#include <cerrno>
#include <cstdlib>
#include <string>

#include "runtime/support/fatal.h"
#include "runtime/support/log.h"

// Builds one table entry from a bare id, so the enumerator and the environment name cannot drift
// apart: SWITCH(VSYNC, INT, "1", ...) becomes { PSX_SW_VSYNC, "PSX_VSYNC", PSX_SWITCH_INT, "1",
// ... }. The id and type are used only with # and ##, so a macro that happens to be called INT or
// TEXT is not expanded first. The five values must stay in the order of PsxSwitchInfo's members.
#define SWITCH(id, type, fallback, doc) \
  { PSX_SW_##id, "PSX_" #id, PSX_SWITCH_##type, fallback, doc }

// Indexed directly by switch id, so a new entry goes at the place its id has in the enumeration.
// The fallback is text and passes through the same parser as a given value, so an INT entry needs
// a plain decimal one. Ranges named in the descriptions are not enforced here: the querying code
// gets the number as parsed. Where a description gives "unset" a meaning of its own, as
// AUDIO_SHADOW does, the fallback alone cannot show it and the caller has to ask psx_switch_state.
static constexpr PsxSwitchInfo kSwitches[] = {
    SWITCH(
        AA_MODE, TEXT, "",
        "Session set-up: post anti-aliasing of the OpenGL window's picture: off, fxaa or fxaa_hq (beats the settings)"),
    SWITCH(ACCURATE_BLENDING, FLAG, "on",
           "Session set-up: the OpenGL renderer's accurate semi-transparent blending (beats the settings)"),
    SWITCH(ANISO, INT, "1",
           "Session set-up: anisotropic filtering 1..16 of the OpenGL renderer's texture LOD (beats the settings)"),
    SWITCH(AUDIO_SHADOW, FLAG, "off",
           "Turn the verified high-quality SPU mix on or off whatever the settings say (unset: the setting)"),
    SWITCH(BENCH_WINDOW, TEXT, "",
           "With PSX_RUNTIME_PERF_DIAG, frames start:end whose work one [BENCH] line sums (start >= 1, end > start)"),
    SWITCH(BIOS_HLE, FLAG, "off",
           "Ask for the high-level BIOS kernel-call tier, which also skips the BIOS intro unless kept"),
    SWITCH(BIOS_HLE_KEEP_INTRO, FLAG, "off", "With PSX_BIOS_HLE, play the BIOS intro instead of skipping the shell"),
    SWITCH(BIOS_MODULE, FLAG, "off",
           "Run the built-in BIOS image from a native module built on this machine (else its linked translation)"),
    SWITCH(BIOS_MODULE_OPT, INT, "2",
           "Optimisation level 0..3 the native BIOS module builder compiles with (read by bios_module_build.py)"),
    SWITCH(BLOOM, TEXT, "",
           "Bloom strength 0..2 over the OpenGL window's 3D (precise-depth) and additive primitives, replacing the "
           "setting"),
    SWITCH(BUILD_DIR, TEXT, "",
           "Tests: the build tree holding guest programs (CTest sets it; else the configured one)"),
    SWITCH(CD_DMA_TRACE, FLAG, "off", "Record every word CD-ROM DMA reads from the drive in the drive's trace"),
    SWITCH(CYC_WATCH, TEXT, "",
           "Arm the cycle watch from the debug server's start: a guest address, optionally -end (C numbers)"),
    SWITCH(CYC_WATCH_N, TEXT, "16", "Hits the start-up cycle watch keeps, a C number (1 to 1024)"),
    SWITCH(DEBUG_FMV_QUIET, FLAG, "on", "Allow the frame recorder's movie-quiet mode (off: asking for it is refused)"),
    SWITCH(DEBUG_INITIAL_PAD_TYPE, TEXT, "",
           "At the debug server's start, force pad type 0, 1 or 2 with no button held and centred sticks"),
    SWITCH(DEBUG_REPLY_WAIT_MS, INT, "31000",
           "How long a debug client waits for the emulation thread's reply before it is told busy (100 at least)"),
    SWITCH(DEFER_SWITCH, FLAG, "on",
           "Let an interrupt that switches guest threads inside nested host calls finish those calls first"),
    SWITCH(DEVTRACE, FLAG, "off", "Arm the device-event trace (interrupts raised, with their sources) for the session"),
    SWITCH(DEV_INPUT, FLAG, "off",
           "Player 1 also takes input from every gamepad and the keyboard, whatever its device"),
    SWITCH(DIAGNOSTIC_BASELINE, TEXT, "",
           "Playtest replay: the state image (a session's baseline.pst) it must start from"),
    SWITCH(DIAGNOSTIC_INPUT_ONLY, TEXT, "", "Playtest diagnostics: exactly 1 refuses to run (input-only routes)"),
    SWITCH(DIAGNOSTIC_REPLAY, TEXT, "",
           "Playtest replay: the recorded inputs.csv to replay instead of recording (enables the diagnostics)"),
    SWITCH(DIAG_RECORD, FLAG, "off",
           "Keep the diagnostic records only the debug server reads (traces, profiles, stamps) without it"),
    SWITCH(DIRTY_ENTRY_POLL, FLAG, "on", "Check for interrupts on entry to interpreted (dirty RAM) code"),
    SWITCH(DISPLAY_RING, FLAG, "on", "Keep a copy of VRAM for each of the last 64 recorded frames (64 MiB)"),
    SWITCH(DITHERING, INT, "1",
           "Session set-up: OpenGL dithering 0 off, 1 in native pixels, 2 in output pixels (as 1 at 1x; beats the "
           "settings)"),
    SWITCH(DYNRES, FLAG, "off", "Session set-up: dynamic resolution on or off (beats the settings)"),
    SWITCH(DYNRES_FORCE, INT, "0", "Hold dynamic resolution at this level (0: the controller chooses)"),
    SWITCH(DYNRES_GPU_TIMER, TEXT, "",
           "Time the render thread's frames on the GPU as well (0: CPU time only; unset: when the driver can)"),
    SWITCH(DYNRES_MIN, TEXT, "",
           "Session set-up: dynamic resolution's floor, a resolution name or lines (beats the settings)"),
    SWITCH(DYNRES_TIMING, FLAG, "off",
           "Wait for the GPU after each phase of a dynamic-resolution step and print the phase times"),
    SWITCH(DYNRES_TRACE, TEXT, "", "File that dynamic resolution writes its samples, windows and steps to (CSV)"),
    SWITCH(EVENT_STEP_CONSERVATIVE, FLAG, "off", "Charge every cycle through the slow device-event path"),
    SWITCH(EXC_CLEAR_RESUME_LATCH, INT, "1", "Non-zero clears the latched safe resume PC when an exception is taken"),
    SWITCH(EXIT_HALT, FLAG, "off",
           "Stop with a fatal halt, after the exit trace, when the guest's top-level dispatch returns"),
    SWITCH(FAIL_FAST_UNKNOWN_DISPATCH, FLAG, "on",
           "Stop with a report on a dispatch to an address no code covers (off: log it and go on)"),
    SWITCH(FAST_FORMS, FLAG, "on",
           "Run translated blocks in their timed forms and interpreted code in its block engine (off: every "
           "instruction through the ordinary helpers)"),
    SWITCH(FAST_FORWARD_SPEED, TEXT, "",
           "Fast-forward speed: 2 to 16 times, or \"max\" (or 0) for as fast as possible; else 4"),
    SWITCH(FIBER_STACK_KB, INT, "1024", "Host stack of each guest thread's fiber, in KiB (256 to 4194304)"),
    SWITCH(FIXTURES_DIR, TEXT, "", "Tests: the fixtures folder (CTest sets it; else the configured one, tests/fixtures)"),
    SWITCH(FMV_CHROMA, FLAG, "off",
           "Session set-up: chroma smoothing of movie frames under OpenGL (beats the settings)"),
    SWITCH(FNTRACE_ALL, FLAG, "off", "Log every dispatch in the function trace, not only the armed targets"),
    SWITCH(FNTRACE_ARM, TEXT, "", "Function-trace targets armed at the debug server's start (C numbers, or all)"),
    SWITCH(FN_FILTER, TEXT, "",
           "Function-trace filter window from the debug server's start: lo, then , - : or ; and hi (C numbers)"),
    SWITCH(FORCE_INTERP, FLAG, "off", "Run the game's code in the interpreter instead of its translation"),
    SWITCH(FPS_TELEMETRY, FLAG, "off", "Start with the frame-rate readout on"),
    SWITCH(FRAME_BLEND, FLAG, "off", "Blend each presented software frame with the one before (4:3 frames at scale 1)"),
    SWITCH(FRAME_GEN, FLAG, "off", "Session set-up: ask for frame generation (beats the settings)"),
    SWITCH(FRAME_GEN_FORCE, TEXT, "",
           "Frame generation: a first character 1 starts a run at every paired frame, past the plan's checks"),
    SWITCH(FRAME_GEN_METHOD, TEXT, "", "Session set-up: frame generation's method, redraw or reprojection"),
    SWITCH(FRAME_INTERPOLATION, INT, "0",
           "Start-up: non-zero turns frame interpolation on (beats settings.toml and the mod-owned reset)"),
    SWITCH(FRAME_INTERPOLATION_FPS, INT, "0",
           "Start-up: frame interpolation's output rate (0, or 90 and above; other values are ignored)"),
    SWITCH(FRAME_LIMIT, INT, "0",
           "Frames a run shows before it writes the displayed picture and ends (positive; unset: no limit)"),
    SWITCH(FRAME_PNG, TEXT, "",
           "Where a run writes its last displayed picture (unset: psxvarn-frame.png beside the program)"),
    SWITCH(FRAME_REPORT_MS, INT, "0", "Print a frame-rate and busy-share report this often, in ms (below 1: off)"),
    SWITCH(GAME_FILTER_OFFLINE_PROBE, TEXT, "",
           "Game online-play hooks run offline too when exactly 1 (a probe of the game's own filters)"),
    SWITCH(GAME_MODE, TEXT, "",
           "Start-up: game mode (fullscreen, no launcher) unless exactly 0; unset: the session decides"),
    SWITCH(GCP_PERIOD, TEXT, "4096",
           "Guest cycles between cycle-profile samples, in any C base (0x hex, 0 octal); 0 turns sampling off"),
    SWITCH(GCS_BATCH, FLAG, "off",
           "Scaled guest cycles still use the cycle batch (beats [timing] guest_cycle_scale_batch)"),
    SWITCH(GEOMETRY_CORRECTION, TEXT, "",
           "Session set-up: precise geometry's sub-pixel vertices (beats the settings; empty or 0 is off)"),
    SWITCH(GLORV_CARD_EVCB_PROTECT, FLAG, "off",
           "Drop the BIOS store that clobbers a memory-card event block's status"),
    SWITCH(GL_FORCE_CPU_PRESENT, FLAG, "off",
           "Present through the software path's frame buffer instead of the OpenGL surface"),
    SWITCH(GL_HIRES_WINDOW, TEXT, "",
           "High-resolution window mode of the OpenGL renderer: 0 forbids it, 1 forces it when a 2x window fits"),
    SWITCH(GL_INTERP_DIAG, FLAG, "off",
           "Print the temporal-blend cadence (captures and presents per second) every 5 s"),
    SWITCH(GL_MAX_DIM, INT, "0",
           "Largest surface side the OpenGL renderer uses (0: the GPU's limit; a larger one is ignored)"),
    SWITCH(GL_PRESENT_PROBE, FLAG, "off",
           "Record the window and surface pixels at each OpenGL present's centre in the present log"),
    SWITCH(GL_TEXWIN_BATCH, FLAG, "off",
           "Session set-up: the OpenGL renderer batches texture-window draws (unset: game.toml)"),
    SWITCH(GL_VRAM_BUDGET_MB, INT, "2048",
           "GPU memory in MiB the OpenGL renderer's VRAM surface may take (0: no limit; at most 16777216)"),
    SWITCH(GL_WIDE_QUEUE, FLAG, "on",
           "The OpenGL renderer queues each batch's second draw into the wide surface (off: draws it at once)"),
    SWITCH(GL_WIDE_STENCIL_FULL, TEXT, "",
           "Starting with 1: rebuild the mask stencil of wide surfaces whole, never by stale rectangle"),
    SWITCH(GTE_FOV_SCALE, TEXT, "",
           "Field-of-view scale of the GTE's projection, a number > 0 and <= 8 (beats settings.toml)"),
    SWITCH(GUEST_CYCLE_SCALE, INT, "0",
           "Guest cycle scale 1..64 (beats [timing] guest_cycle_scale; 0 or less keeps it)"),
    SWITCH(HEADLESS, FLAG, "off", "Run without a window, dialogs or message boxes, and skip the launcher"),
    SWITCH(HIDDEN_WINDOW, FLAG, "off", "Keep the game window hidden and show no dialogs or message boxes"),
    SWITCH(HLE_SCHEDULER, FLAG, "on",
           "Run guest threads on the deterministic scheduler (off: host fibers); beats the start-up default"),
    SWITCH(HOLD_PADS, TEXT, "", "Hold pad 1 at this button word every frame (hexadecimal, \"first[,second]\")"),
    SWITCH(HOST_REFRESH_HZ, TEXT, "",
           "The host display's refresh in Hz instead of the probed one (a positive decimal)"),
    SWITCH(HOST_REFRESH_MAX_HZ, TEXT, "",
           "The display's highest refresh at its resolution in Hz instead of the probed one"),
    SWITCH(ICACHE, FLAG, "on", "Model the instruction cache's fetch timing"),
    SWITCH(IDLE_SKIP, FLAG, "off",
           "Skip guest loops that only wait for an interrupt or poll a device register quietly (unset: as the "
           "game's [runtime] idle_skip says)"),
    SWITCH(IDLE_SKIP_EXT, FLAG, "off", "Idle skip also recognises loops that count a store in memory"),
    SWITCH(INTERNAL_RESOLUTION, TEXT, "",
           "Session set-up: internal resolution native, 720p, 1080p, 1440p, 4k, 5k, 8k, display or lines (beats all)"),
    SWITCH(KERNEL_BLESS, FLAG, "on", "Let kernel code in RAM run translated while it still matches the BIOS ROM"),
    SWITCH(KERNEL_PATCH_RANGES, FLAG, "on", "Kernel bless accepts the BIOS's known patch ranges as matching"),
    SWITCH(LANG, TEXT, "",
           "Language of the in-game text translation, whatever the settings and the launcher say (jp or off: none)"),
    SWITCH(LAUNCHER_BOOT_TIMING, FLAG, "off", "Print the time start-up takes to reach each boot-timing mark"),
    SWITCH(LOAD_DELAY, FLAG, "on", "Model load timing (off: timed loads charge nothing)"),
    SWITCH(LOAD_SLOT, INT, "-1", "Start-up: load this save-state slot (0 to 11) once the game runs"),
    SWITCH(LOW_LATENCY_INPUT, INT, "1",
           "Start-up: 0 turns low-latency input off, anything else on (beats settings.toml)"),
    SWITCH(MIXED_OWNER, FLAG, "on", "Guard the host stack when interpreted code calls translated code"),
    SWITCH(MIXED_STACK_KB, INT, "700", "Host stack in KiB past which that guard unwinds (64 at least)"),
    SWITCH(MMIO_WAIT, FLAG, "on", "Charge the wait states of register-window loads"),
    SWITCH(NATIVE_BLOCK, TEXT, "",
           "Native overlay modules: addresses (C numbers, separated by spaces, tabs or commas) never run natively"),
    SWITCH(NETPLAY, FLAG, "off", "Request online play (this build refuses it: the start fails with exit code 1)"),
    SWITCH(NET_BIND, TEXT, "", "Online play: the local listen address, host:port (at most 63 characters)"),
    SWITCH(NET_DELAY, INT, "2", "Online play: input delay in frames"),
    SWITCH(NET_FORCE_TURN, FLAG, "off", "Online play: force relayed traversal"),
    SWITCH(NET_GUEST_MEMCARD, FLAG, "off", "Online play: bring the guest's memory card into the session"),
    SWITCH(NET_HOST_SPECTATES, FLAG, "off", "Online play: the host watches instead of playing"),
    SWITCH(NET_INPUT_PLAYER, INT, "-1", "Online play: the session player the local pad supplies (-1: the local seat)"),
    SWITCH(NET_LOBBY_URL, TEXT, "", "The online lobby's address (this build has no lobby client)"),
    SWITCH(NET_MODE, TEXT, "", "Online play: rollback (or rb), or delay (or delay-sync)"),
    SWITCH(NET_PEER, TEXT, "", "Online play: the other player's address (at most 63 characters)"),
    SWITCH(NET_PREDICTION, INT, "4", "Online play: frames of input prediction"),
    SWITCH(NET_SESSION_ID, INT, "1", "Online play: the session identifier (unsigned 32 bits)"),
    SWITCH(NET_SLOT, INT, "0", "Online play: the local player's seat"),
    SWITCH(NET_SLOTS, INT, "2", "Online play: the number of session slots"),
    SWITCH(NET_TRANSPORT, TEXT, "", "Online play: ice or lan (all lower or all upper case)"),
    SWITCH(NET_VRAM_DIRTY_VERIFY, FLAG, "off",
           "Check the VRAM dirty-row mirror against the whole VRAM when states are written"),
    SWITCH(NO_DIALOGS, FLAG, "off",
           "Show no message boxes or file dialogs: user messages go to standard error only (tests run with it)"),
    SWITCH(NO_LAUNCHER, FLAG, "off", "Skip the launcher and start the game"),
    SWITCH(OVERLAY, TEXT, "", "The in-game menu overlay: a value beginning with 0 keeps it off"),
    SWITCH(OVERLAY_ALLOW_STALE_TOOLCHAIN, FLAG, "off",
           "Overlay compiler: use the toolchain beside the program even when its code-generation hash differs"),
    SWITCH(OVERLAY_AUTOCOMPILE_CMD, TEXT, "",
           "Overlay compiler: the command line run (through sh -c) in place of the configured one"),
    SWITCH(OVERLAY_AUTOCOMPILE_CWD, TEXT, "",
           "Overlay compiler: the command's working folder (default: the project's)"),
    SWITCH(OVERLAY_AUTOCOMPILE_OFF, FLAG, "off", "Overlay compiler: configure nothing (overlays stay interpreted)"),
    SWITCH(OVERLAY_BACKEND, TEXT, "",
           "Overlay compiler: gcc, tcc, auto or auto-no-gcc in place of game.toml's overlay_backend"),
    SWITCH(OVERLAY_CACHE_INVENTORY, FLAG, "off",
           "Native overlay modules: list every module the cache scan indexed on standard error"),
    SWITCH(OVERLAY_CACHE_ROOT, TEXT, "",
           "Native overlay modules: the module cache's root folder (beats [runtime] overlay_cache)"),
    SWITCH(OVERLAY_CAPTURES, TEXT, "", "Overlay capture: the capture store's path (relative: to the project folder)"),
    SWITCH(OVERLAY_CAPTURE_ROOT, TEXT, "",
           "Overlay capture: a folder holding <game id>/overlay_captures.json (relative: to the project folder)"),
    SWITCH(OVERLAY_DIFF, FLAG, "off",
           "Native overlay modules: prove each against the interpreter on its first 32 calls (shadow diff)"),
    SWITCH(OVERLAY_DIFF_ADDR, TEXT, "",
           "Native overlay modules: the shadow diff only for the candidates related to this address (C number)"),
    SWITCH(OVERLAY_FP_LOG, FLAG, "off",
           "Native overlay modules: log the registers around each candidate dispatch (overlay_fp_dump)"),
    SWITCH(OVERLAY_IMAGE_WARM, FLAG, "on",
           "Native overlay modules: map small low-region modules ahead of use on a thread of their own"),
    SWITCH(OVERLAY_IRQ_BUDGET, INT, "0",
           "Native overlay modules: at most one interrupt check from native code per this many guest cycles"),
    SWITCH(OVERLAY_IRQ_DEFER_CDROM, FLAG, "off",
           "Native overlay modules: hold the CD-ROM interrupt back while native code delivers interrupts"),
    SWITCH(OVERLAY_IRQ_NO_CDROM, FLAG, "off",
           "Native overlay modules: no interrupt check from native code when only the CD-ROM line is pending"),
    SWITCH(OVERLAY_IRQ_POST_PUMP, FLAG, "off", "Native overlay modules: check interrupts after every native call"),
    SWITCH(OVERLAY_IRQ_RATELIMIT, INT, "0",
           "Native overlay modules: let only every n-th interrupt check from native code through (0 as 1)"),
    SWITCH(OVERLAY_IRQ_SUPPRESS, FLAG, "off", "Native overlay modules: no interrupt check from native code at all"),
    SWITCH(OVERLAY_NATIVE_OFF, FLAG, "off", "Native overlay modules: load them but run their code interpreted"),
    SWITCH(OVERLAY_REGION_FLOOR, TEXT, "",
           "Physical start of the overlay region, in any C base; below 0x10000 it is ignored"),
    SWITCH(OVERLAY_UNIT_DEFER, FLAG, "on",
           "Native overlay modules: an interpreted call into a module runs as one call unit"),
    SWITCH(OVERLAY_UNIT_IRQ_DEFER, FLAG, "off",
           "Native overlay modules: no interrupt check from native code inside a call unit"),
    SWITCH(PARITY_TCB, TEXT, "0xA000E35C", "Parity trace: the guest thread control block it follows, in any C base"),
    SWITCH(PARITY_TRACE, FLAG, "off",
           "Arm the parity trace (thread switches, watched stores) and the device-event trace"),
    SWITCH(PARITY_TRIGGER, TEXT, "0x800CD3F8", "Parity trace: the guest address that freezes it, in any C base"),
    SWITCH(PARITY_WATCH, TEXT, "",
           "Parity trace: up to 6 watched guest addresses, comma-separated, any C base (unset: its own)"),
    SWITCH(PC_PROBE, TEXT, "",
           "Guest code addresses the PC probe watches from the debug server's start (C numbers, up to 16)"),
    SWITCH(PERSPECTIVE_TEXTURING, TEXT, "",
           "Session set-up: perspective-correct texturing from precise depths (empty or 0 is off)"),
    SWITCH(PGXP_COLOR, FLAG, "off",
           "Session set-up: precise geometry's colour perspective correction (beats the settings)"),
    SWITCH(PGXP_CPU_MODE, TEXT, "", "Session set-up: precise geometry follows CPU arithmetic too (empty or 0 is off)"),
    SWITCH(PGXP_CULLING, TEXT, "", "Session set-up: NCLIP decides on precise vertices (with geometry correction only)"),
    SWITCH(PGXP_DEPTH, FLAG, "off", "Session set-up: precise geometry's depth buffer (beats the settings)"),
    SWITCH(PGXP_DEPTH_NEAR, TEXT, "", "Nearest screen Z the precise depth buffer tests (a number; default 1024)"),
    SWITCH(PGXP_DEPTH_THRESHOLD, TEXT, "",
           "Session set-up: precise geometry's depth threshold, a number (beats the settings)"),
    SWITCH(PGXP_DEPTH_TOL, TEXT, "", "Tolerance of the precise depth test, 0 to 0.5 (a number; default 0.02)"),
    SWITCH(PGXP_SEAM, INT, "0", "Session set-up: precise geometry's seam mode (beats the settings)"),
    SWITCH(PGXP_SEAM_PX, TEXT, "", "Fine seam expansion width in output pixels (a number >= 0; default 1)"),
    SWITCH(PGXP_TRI_LOG, TEXT, "",
           "Precise-depth triangle log file; logs while the same path with .on appended exists"),
    SWITCH(PLAYTEST_DIAGNOSTICS, FLAG, "off",
           "Enable the Playtest Diagnostics plugins: record the session and show the pad overlay"),
    SWITCH(POLLHACK_VBLANK, FLAG, "off", "Deliver a VBlank when the guest polls GPUSTAT 1000 times within a frame"),
    SWITCH(POLL_PROOF, INT, "0", "Cycles added to every RAM load (0 to 65535)"),
    SWITCH(POST_GAMMA, TEXT, "", "Session set-up: output gamma 0.5..3.0 of the OpenGL picture (other values ignored)"),
    SWITCH(POST_LOAD_PROBE, TEXT, "",
           "After a state load, print the CD-ROM post-load boost (1: also every pending delay it cuts and a report of "
           "each of the next 300 VBlanks)"),
    SWITCH(POST_SHADER, TEXT, "",
           "A \"pfx 1\" post-effect preset file for the OpenGL window's picture; fixes the path for the run"),
    SWITCH(PRECISE_ALWAYS, FLAG, "off", "With precise slicing, slice every block"),
    SWITCH(PRECISE_MARGIN, INT, "0", "Cycles before a device event at which precise slicing starts (0 or more)"),
    SWITCH(PRECISE_SLICE, FLAG, "off",
           "Interpret translated blocks that a device event falls in, to take it at its instruction"),
    SWITCH(PRESENT_IMAGE_RING, FLAG, "on",
           "Keep thumbnails of the last 600 presented images (about 100 MB) while the diagnostics are armed"),
    SWITCH(PRESENT_SHOT_BURST, INT, "0", "Presents one present-shot request captures (1 to 240; 0 or less: one shot)"),
    SWITCH(PRESENT_SHOT_GENERATED, FLAG, "off",
           "A present-shot request without a burst waits for a generated in-between frame"),
    SWITCH(PRESENT_THREAD, FLAG, "off",
           "Start-up: swaps on a present thread of their own under the OpenGL render thread (beats settings.toml)"),
    SWITCH(PRESENT_THREAD_SLOTS, INT, "3", "Start-up: the present thread's image slots (2 to 4; below 1: 3)"),
    SWITCH(QOVN_INTRO_PROBE, TEXT, "", "Arm the PC probe with a built-in set of intro addresses: 1 to 5 (0: none)"),
    SWITCH(QUALITY, TEXT, "", "Graphics preset for this run only: low, medium, high or ultra (never saved)"),
    SWITCH(QUALITY_REDETECT, FLAG, "off", "Classify the host again instead of keeping the stored graphics preset"),
    SWITCH(RB_CD_BISECT, FLAG, "off", "Print every CD-ROM read start with its delay, mode and position"),
    SWITCH(RB_SELFCHECK, FLAG, "off",
           "Run the determinism self-check: record spans of play and replay them from a snapshot"),
    SWITCH(RB_SELFCHECK_FAULT, INT, "0",
           "Self-check: non-zero spoils one recorded digest, to show a difference is caught"),
    SWITCH(RB_SELFCHECK_INTERVAL, INT, "600", "Self-check: frames between windows (120 to 1000000)"),
    SWITCH(RB_SELFCHECK_MASH, INT, "0",
           "Self-check: non-zero drives the game with seeded random button presses, windowed or headless"),
    SWITCH(RB_SELFCHECK_MASH_RATE, INT, "75", "Self-check: percentage of mash decisions that press buttons (1 to 100)"),
    SWITCH(RB_SELFCHECK_MASH_SEED, INT, "12648430", "Self-check: the mash generator's seed (0 taken as 1)"),
    SWITCH(RB_SELFCHECK_PRIME, INT, "1", "Self-check: warm-up replays before the counted ones (0 to 4)"),
    SWITCH(RB_SELFCHECK_SPAN, INT, "32", "Self-check: frames recorded per window (4 to 120)"),
    SWITCH(RB_SPU_DIG_REGS_ONLY, TEXT, "",
           "Determinism digests: \"1\" leaves sound RAM out of the SPU and aux digests"),
    SWITCH(READ_WATCH, TEXT, "", "RAM read watch window lo,hi (C numbers) armed at the debug server's start"),
    SWITCH(RECORD_FRAME, TEXT, "", "Presented frame whose watched RAM reads the debug server records (a C number)"),
    SWITCH(RECURSION_LIMIT, INT, "256", "Dispatch nesting depth that stops the run as runaway recursion (32 at least)"),
    SWITCH(RENDER_PASS_BUDGET, INT, "80",
           "Percent of a frame's spare time render-pass in-between frames may use (5..100)"),
    SWITCH(RENDER_PASS_REFUSE, FLAG, "off", "The OpenGL renderer refuses every render pass (debug)"),
    SWITCH(RENDER_PASS_VERIFY, FLAG, "off", "Check every render pass restores the guest state it began from"),
    SWITCH(RENDER_PASS_WATCHDOG, INT, "0",
           "Guest cycles a render pass may run (1000 to 7999999 lowers the 8000000 limit; other values keep it)"),
    SWITCH(RENDER_THREAD, FLAG, "off",
           "Start-up: the OpenGL renderer draws on a render thread of its own (beats settings.toml)"),
    SWITCH(RENDER_THREAD_FRAMES, INT, "2",
           "Start-up: guest frames the render thread may run behind (1 to 8; below 1: 2)"),
    SWITCH(RESIDENT_CACHE, TEXT, "",
           "Folder holding the resident disc-file packs, one subfolder per title (unset: the user's data folder)"),
    SWITCH(REWIND, TEXT, "", "Rewind on or off, beating the settings (off when it begins with 0)"),
    SWITCH(REWIND_DEPTH, TEXT, "", "Rewind snapshots kept, beating the settings (snapped to 50, 100, 150 or 200)"),
    SWITCH(REWIND_FMV_INTERVAL, TEXT, "", "Frames between rewind snapshots while a movie plays (1 to 16; 4 unset)"),
    SWITCH(REWIND_INTERVAL, TEXT, "",
           "Frames between rewind snapshots, beating the settings (snapped to 1, 4, 8, 12 or 15)"),
    SWITCH(RP_DEBUG, INT, "0", "Depth reprojection: 1 shows the warp's source positions, 2 the ID image"),
    SWITCH(RP_NOPREV, FLAG, "off", "Depth reprojection: moving 2D elements from the newer real frame only"),
    SWITCH(RUMBLE_TRACE, FLAG, "off",
           "Log rumble and force-feedback changes; given at all, headless runs update rumble too"),
    SWITCH(RUNTIME_PERF_DIAG, FLAG, "off",
           "Print the runtime cadence report (guest, audio, OpenGL uploads, work per second) every interval"),
    SWITCH(RUNTIME_PERF_DIAG_MS, TEXT, "5000",
           "The runtime cadence report's interval in ms (250 to 600000; not a whole number: ignored)"),
    SWITCH(SAME_THREAD_RESTORE, INT, "-1",
           "Same-thread restore rule after an exception, 0 to 3 (-1: 3 under the self-check, else 1)"),
    SWITCH(SCANLINES, FLAG, "off", "Session set-up: scanlines over the OpenGL window's picture (beats the settings)"),
    SWITCH(SCANLINE_STRENGTH, TEXT, "", "Session set-up: scanline strength 0..1 (other values ignored)"),
    SWITCH(SCREEN, TEXT, "",
           "Screen colour response of the 1x software picture and read-out pixels: raw, crt, composite or trinitron "
           "(beats crt_filter)"),
    SWITCH(SHELLWIN_INTERP, FLAG, "off", "Interpret the BIOS shell's RAM window (0x30000-0x5AFFF)"),
    SWITCH(SIO_PAD_SYNC_RX, FLAG, "off", "Answer pad bytes at once instead of after their time on the wire"),
    SWITCH(SMOOTH_60FPS, INT, "0", "Start-up: non-zero turns 60 FPS smoothing on"),
    SWITCH(SPU_SAMPLE_EVENTS, FLAG, "on", "Schedule an event at every SPU sample"),
    SWITCH(START_BISECT, FLAG, "off", "Trace the Start bit of every pad sample on its way into the serial port"),
    SWITCH(START_CONSUMER, FLAG, "off", "Trace each change of the Start bit the serial port presents, frame by frame"),
    SWITCH(
        SUPERSAMPLE, TEXT, "",
        "Session set-up: supersampling 1.0..4.0 of an internal-resolution target in lines or display (none at native)"),
    SWITCH(SW_THREAD, FLAG, "on", "Session set-up: the software renderer draws on a worker thread of its own"),
    SWITCH(TEXTURE_FILTER, INT, "0",
           "Session set-up: texture filter 0 nearest, 1 bilinear, 2 stable (precise geometry only), 3 xBR (beats the "
           "settings)"),
    SWITCH(TEXTURE_LOD, INT, "0",
           "Session set-up: the OpenGL renderer's texture LOD on precise-geometry primitives (beats the settings)"),
    SWITCH(UPDATE_GOLDEN, FLAG, "off", "Tests: write the golden pictures instead of comparing with them"),
    SWITCH(VR_DESKTOP_MIRROR, TEXT, "",
           "What the window shows of a stereo pair while a headset runs: 0 nothing of it, 2/sbs/both the eyes side "
           "by side, 3/r/right the right eye, anything else the left eye (read once)"),
    SWITCH(VSYNC, INT, "1",
           "Start-up: the presentation's vsync mode (0 immediate, 1 on, 2 vrr, -1 adaptive; beats settings.toml)"),
    SWITCH(WAIT_LOOPS, FLAG, "on",
           "With idle skip off, loops that only wait still run as whole iterations, up to the next device event "
           "(timing unchanged)"),
    SWITCH(WS_FORCE_2D, TEXT, "", "Beginning with 1: widescreen stays on in 2D scenes (read once)"),
    SWITCH(WTRACE_BOOT_RANGES, TEXT, "",
           "Debug server's start: up to 8 extra hex lo-hi ranges, comma-separated, of the boot/transition traces"),
    SWITCH(XLATE_ALLOW_NUL, TEXT, "",
           "Beginning with 1: translate strings ending in a 0x00 byte even when they hold control bytes"),
    SWITCH(XLATE_CAPTURE, TEXT, "",
           "Beginning with 1: record the game's untranslated Japanese strings for translators (0: do not)"),
    SWITCH(XLATE_LE, TEXT, "", "Beginning with 1: translated string copies store each Shift-JIS code low byte first"),
    SWITCH(XPROBE_FRAME_TRIP, INT, "0",
           "Stop the run when a frame has more watched interpreted/native crossings than this (0: never)"),
    SWITCH(XPROBE_STK_KB, INT, "0",
           "Stop the run when a watched crossing finds more host stack in use than this, in KiB (0: never)"),
    SWITCH(XPROBE_WARMUP, INT, "0", "First frame in which the crossing probe may stop the run"),
    SWITCH(XPROBE_WATCH, TEXT, "",
           "Guest addresses whose interpreted/native crossings the probe records (C numbers, up to 32)"),
};

#undef SWITCH

// Runs at compile time and compares each entry's id with its position, counted in i. If the
// entries for BENCH_WINDOW (4) and BIOS_HLE (5) changed places, position 4 would hold id 5 and the
// result would be false. A repeated or skipped id fails in the same way.
static constexpr bool table_in_id_order() {
  int i = 0;
  for (const PsxSwitchInfo &s : kSwitches)
    if (s.id != i++) return false;
  // Catches what the loop cannot: entries missing from the end of the table, where all ids present
  // are in place but the count falls short.
  return i == PSX_SW_COUNT;
}
// The lookups below rest on this. kSwitches[id] is read without a search, and values() fills its
// array through the entries' ids, so a gap would leave a switch with a value that was never
// settled.
static_assert(table_in_id_order(), "one table entry per switch, in the order of their ids");

// The current value of one switch. values() writes `env` once; settle() rewrites the other members
// at start-up and on each override or restore. Only the member that fits the switch's type is
// parsed, so `on` means nothing for an INT switch and `number` nothing for a FLAG.
struct SwitchValue {
  std::string env;   // what the environment gave at start-up, which psx_switch_restore brings back
  std::string text;  // as given; empty when unset
  // SET means non-empty text was given, UNSET that none was. BAD arises only for an INT switch
  // whose text did not parse; the rejected text stays in `text` while `number` holds the fallback.
  PsxSwitchState state = PSX_SWITCH_UNSET;
  bool on = false;
  // Holds the fallback's number when the switch is unset or bad, so a query needs no check of the
  // state first.
  int64_t number = 0;
};

// Only an empty or null text takes the fallback. Other text is on unless it is one of the four off
// words, so "2", "yes" and even "disabled" turn a flag on, and no text is ever reported as bad.
bool psx_switch_parse_flag(const char *text, bool fallback) {
  if (!text || !text[0]) return fallback;
  // The whole text must match, in any mix of case: "OFF" and "False" are off, but "0 " with a
  // trailing space is on.
  for (const char *off : {"0", "false", "off", "no"})
    if (strcasecmp(text, off) == 0) return false;
  return true;
}

// Accepts a whole decimal number with an optional sign and nothing around it. "+12" gives 12 and
// "010" gives 10, not octal 8; "", " 5", "12ms" and "0x10" are refused. *out is written only on
// success, so after a refusal the caller still has its old value and must supply another if it
// needs one.
bool psx_switch_parse_int(const char *text, int64_t *out) {
  if (!text) return false;
  // The comparison adds 1 when there is a sign and 0 otherwise, so the next test looks at the
  // first character after it. This also refuses a lone "-" and a doubled sign such as "+-5".
  const char *digits = text + (text[0] == '+' || text[0] == '-');
  if (*digits < '0' || *digits > '9') return false;  // strtoll would skip spaces and take hex
  char *end = nullptr;
  // strtoll sets errno on overflow but does not clear it on success. Without this line an ERANGE
  // left by an earlier library call would make a good number look out of range.
  errno = 0;
  const long long n = std::strtoll(text, &end, 10);
  // Overflow is refused and not clamped: 9223372036854775808, one above the 64-bit maximum, fails.
  // A character left at `end` means the digits did not reach the end of the text, as with the "ms"
  // of "12ms".
  if (errno == ERANGE || *end) return false;
  *out = n;
  return true;
}

// Gives a switch the text `given` (null or empty: unset) and parses it.
static void settle(SwitchValue &v, const PsxSwitchInfo &info, const char *given) {
  // Takes a copy, so the value does not depend on how long the caller's string lives. A variable
  // that exists but is empty becomes the same as one that is absent.
  v.text = given ? given : "";
  v.state = v.text.empty() ? PSX_SWITCH_UNSET : PSX_SWITCH_SET;
  // An unset switch parses its fallback here, which is why `on` and `number` are usable in every
  // state. The pointer stays good to the end of the function because v.text is not changed again.
  const char *text = v.state == PSX_SWITCH_SET ? v.text.c_str() : info.fallback;
  switch (info.type) {
    // The `false` matters only for a flag whose fallback in the table is itself empty; otherwise
    // the text is never empty at this point.
    case PSX_SWITCH_FLAG: v.on = psx_switch_parse_flag(text, false); break;
    case PSX_SWITCH_INT:
      // A refused text leaves v.number as it was, which after an earlier override may be that
      // override's number, so the branch has to set it again.
      if (!psx_switch_parse_int(text, &v.number)) {
        psx_log_err("%s=\"%s\" is not a whole number; taken as unset\n", info.name, text);
        // BAD keeps a mistyped value distinct from an absent one. With PSX_VSYNC="fast" the state
        // is BAD, the number is the fallback 1, and psx_switch_given still returns "fast".
        v.state = PSX_SWITCH_BAD;
        // The result is not checked: this relies on each INT entry's fallback being a valid whole
        // number. A new entry with a fallback such as "" would keep whatever number was there
        // before.
        psx_switch_parse_int(info.fallback, &v.number);
      }
      break;
    // Nothing to parse: the text is kept as given, and code that wants a number or a list out of
    // it reads it by its own rules. psx_switch_text picks between this text and the fallback.
    case PSX_SWITCH_TEXT: break;
  }
}

// The values, read from the environment at the first call. Built inside the function, and
// never destroyed, so that queries from other files' static initialisers and destructors
// find them ready.
static SwitchValue *values() {
  // The language runs this initialiser once, even if several threads make the first query
  // together; the others wait until it is done. Later calls only return the pointer, so a change
  // to the process environment after the first query is not noticed.
  static SwitchValue *const loaded = [] {
    // One element for each id, created with the default members: unset, off and 0. The loop then
    // settles them all, which the check on the table's order guarantees.
    SwitchValue *v = new SwitchValue[PSX_SW_COUNT];
    for (const PsxSwitchInfo &s : kSwitches) {
      const char *given = std::getenv(s.name);
      // Kept apart from `text` because an override replaces `text`, and psx_switch_restore needs
      // the start-up value after that.
      v[s.id].env = given ? given : "";
      // May log a bad number while the table is still being built. Logging must therefore not
      // query a switch on this path: entering values() again before the initialiser has finished
      // is undefined behaviour.
      settle(v[s.id], s, given);
    }
    return v;
  }();
  return loaded;
}

// A switch's value; halts on an id that is not one.
static SwitchValue &value_of(PsxSwitch id) {
  // The cast lets one comparison cover both ends, since a negative id turns into a very large
  // unsigned number. The next line indexes the array with no further check, so it relies on the
  // halt not returning.
  if ((unsigned)id >= PSX_SW_COUNT) psx_fatal_haltf("no developer switch has the id %d", (int)id);
  return values()[id];
}

// The common path of the three typed queries. value_of comes first because it checks the id, which
// makes the kSwitches[id] reads below it stay within the table.
static const SwitchValue &typed_value_of(PsxSwitch id, PsxSwitchType type) {
  const SwitchValue &v = value_of(id);
  // Without this test a query of the wrong type would quietly return a member that settle() never
  // wrote. As it is, psx_switch_on(PSX_SW_VSYNC) halts and reports that PSX_VSYNC is of type
  // integer but was asked for as flag.
  if (kSwitches[id].type != type)
    psx_fatal_haltf("%s is a switch of type %s, asked for as %s", kSwitches[id].name,
                    psx_switch_type_name(kSwitches[id].type), psx_switch_type_name(type));
  return v;
}

// Gives null for a bad id where the value queries halt, so a caller can count ids up from 0 until
// it gets null. It reads only the constant table and does not cause the environment to be read.
// The entry lasts for the whole run.
const PsxSwitchInfo *psx_switch_info(PsxSwitch id) { return (unsigned)id < PSX_SW_COUNT ? &kSwitches[id] : nullptr; }

// Gives the words used in the type-mismatch report. The strings are literals, so the result need
// not be copied or freed.
const char *psx_switch_type_name(PsxSwitchType type) {
  switch (type) {
    case PSX_SWITCH_FLAG: return "flag";
    case PSX_SWITCH_INT: return "integer";
    case PSX_SWITCH_TEXT: return "text";
  }
  // Reached only by a value outside the three types. The switch has no default label, so a
  // compiler that warns about unhandled enumerators can point here when a type is added.
  return "?";
}

// An unset flag answers with its fallback: ICACHE is on and HEADLESS off when neither is given.
// The answer does not tell "given as off" from "not given"; psx_switch_state does.
bool psx_switch_on(PsxSwitch id) { return typed_value_of(id, PSX_SWITCH_FLAG).on; }

// Returns the full 64-bit number with no range applied, so "5000000000" comes back as it is and a
// caller that stores it in an int should limit it first. Unset and bad text both give the
// fallback.
int64_t psx_switch_int(PsxSwitch id) { return typed_value_of(id, PSX_SWITCH_INT).number; }

// Never null when the table's fallback is a string: GCP_PERIOD gives "4096" when unset, and most
// others give "". A given text is returned as a pointer into the stored value, so it holds only
// until the next override or restore of that switch; copy it to keep it longer.
const char *psx_switch_text(PsxSwitch id) {
  const SwitchValue &v = typed_value_of(id, PSX_SWITCH_TEXT);
  // The fallback is chosen here because settle() keeps only given text in `text`, which stays
  // empty for an unset switch.
  return v.state == PSX_SWITCH_SET ? v.text.c_str() : kSwitches[id].fallback;
}

// Works for a switch of any type. This is how a caller lets a setting decide when the switch was
// not given, since the value queries would hand it the fallback.
PsxSwitchState psx_switch_state(PsxSwitch id) { return value_of(id).state; }

// Returns the raw text for any type, with no fallback in its place, and null when nothing was
// given. A flag given as "0" yields "0" and not null, and text that failed to parse is returned
// too. The pointer goes stale at the next override or restore of the switch.
const char *psx_switch_given(PsxSwitch id) {
  const SwitchValue &v = value_of(id);
  return v.text.empty() ? nullptr : v.text.c_str();
}

// Parsed and logged by the same rules as the environment, but `env` and the process environment
// stay as they are. Null or "" makes the switch unset, which is not the same as restoring it. If
// PSX_VSYNC=0 was given at start-up, an override with "2" makes the number 2, one with null makes
// it the fallback 1, and psx_switch_restore makes it 0 again. Nothing here takes a lock, so it
// must not overlap a query of the same switch on another thread.
void psx_switch_override(PsxSwitch id, const char *value) { settle(value_of(id), kSwitches[id], value); }

// Undoes any number of overrides in one step, since they never touch `env`. On a switch that was
// not overridden it settles the same value again, and logs again if that text was bad.
void psx_switch_restore(PsxSwitch id) {
  SwitchValue &v = value_of(id);
  const std::string env = v.env;
  // An empty `env` settles as unset, so a switch that the environment did not give returns to its
  // fallback.
  settle(v, kSwitches[id], env.c_str());
}
