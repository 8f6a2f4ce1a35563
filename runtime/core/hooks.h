// What the core tells and asks the libraries above it, as hook records: one record per
// upper library, filled through its psx_set_*_hooks call by that library's install
// function at start-up (tests fill what they exercise). An empty slot means the feature
// is absent; the core then makes no call and takes the answer a missing feature gives
// (noted at each slot). Hot paths test the slot and call nothing while it is empty.
#pragma once
#include <stdint.h>

#include "psx_dispatch.h"

struct GteMvmvaRecord;
struct GteRtpVertex;

// ---- debug command server and diagnostics ----------------------------------------------

// Kinds of parity-trace events: dispatches come from the function-entry trace, guest
// thread switches from the scheduler (yield), the trigger from the trace itself.
enum PsxParityKind : uint32_t {
  PSX_PARITY_DISPATCH = 0, PSX_PARITY_CHANGETHREAD = 1, PSX_PARITY_RFE = 2, PSX_PARITY_YIELD = 3,
  PSX_PARITY_SAVE = 4, PSX_PARITY_RESTORE = 5, PSX_PARITY_TRIGGER = 6
};

struct PsxDebugHooks {
  // The diagnostics read the developer switches they keep; the machine reset calls it.
  void (*read_switches)();
  // Every address the dispatcher takes up, before anything else; changes no guest register.
  void (*fntrace_record)(CPUState *cpu, uint32_t address);
  // Every address the dispatcher runs from the BIOS table.
  void (*trace_dispatch)(uint32_t address);
  // Register-window accesses.
  void (*trace_mmio_read)(uint32_t address, uint32_t value, uint32_t width);
  void (*trace_mmio_write)(uint32_t address, uint32_t value, uint32_t width);
  // A 32-bit RAM read while g_ram_read_watch_active is set.
  void (*trace_ram_read_watch)(uint32_t address, uint32_t value);
  // A dispatch target no code covers; the crash trace and run report of a fail-fast stop
  // (`exception_record` may be null).
  void (*unknown_dispatch_record)(uint32_t address, uint32_t phys, uint32_t ra, uint32_t a0, uint32_t a1);
  void (*crash_trace_dump)(const char *origin, const void *exception_record);
  // The server's heartbeat at safe points, and the pause point of long interpreted runs.
  void (*poll)();
  void (*wait_if_paused)();
  // An interrupt line raised by a device.
  void (*device_trace_note)(uint32_t line, uint32_t source);
  // A guest thread switch (PSX_PARITY_YIELD, where it was made, its target; `read_word`
  // reads guest words through the context); the parity trace keeps it while armed.
  void (*parity_trace_record)(uint32_t kind, uint32_t pc, uint32_t ra, uint32_t sp, uint32_t target,
                              uint32_t (*read_word)(CPUState *cpu, uint32_t address), CPUState *cpu);
  // A RAM store of `size` bytes at physical `address` while the store watch is armed
  // (memory_set_store_watch): the parity trace, then the memory-card data watch (1 when
  // it logged the store), then the write trace.
  void (*parity_trace_note_write)(uint32_t address, unsigned size, uint32_t pc);
  int (*card_data_writes_check)(uint32_t address, uint32_t value, uint8_t size);
  // The same store for the debug server's write trace and watchpoints.
  void (*write_trace_note)(uint32_t address, uint32_t value, uint32_t size, uint32_t pc);
  // The memory-card protocol: a sector read completed (its first 16 data bytes), and a
  // data byte the guest read from the card while it sends sector data.
  void (*card_read_summary_record)(uint8_t slot, uint8_t command, uint16_t sector, uint8_t checksum,
                                   uint8_t data_index, const uint8_t *data);
  void (*card_data_writes_arm)(uint8_t value, int state, uint8_t data_index, uint8_t slot);
};

// ---- mod runtime ------------------------------------------------------------------------

struct PsxModHooks {
  // Runs the plugin function replacing the guest function at `address`: pc then holds
  // r31 and the result is 1. Empty: 0.
  int (*dispatch_guest_function)(CPUState *cpu, uint32_t address);
  // 1 when a function-entry hook skipped the guest function at `address` (pc then holds
  // r31). Empty: 0.
  int (*function_entry)(CPUState *cpu, uint32_t address);
  // Before the interpreter executes the word fetched at `pc`.
  void (*instruction)(CPUState *cpu, uint32_t pc, uint32_t word);
  // The effective address of a load or store at `pc` (a hook may redirect it). Empty:
  // `address`.
  uint32_t (*memory_address)(CPUState *cpu, uint32_t pc, uint32_t word, uint32_t address);
  // The function-entry context (active entry and current entry pointer) as a 32-byte
  // record: interrupt delivery keeps it across a handler that leaves by a long jump, and
  // the run loop restores an all-zero one after a long jump into it.
  void (*function_entry_context_save)(uint8_t out[32]);
  void (*function_entry_context_restore)(const uint8_t record[32]);
  // Non-zero while a function-entry hook runs (save states are refused then). Empty: 0.
  int (*function_entry_active)();
  // Non-zero while a mod's host output scope is open: mod calls must not change guest
  // timing. Empty: 0.
  int (*host_output_scope)();
};

// ---- native overlay loader --------------------------------------------------------------

struct PsxNativeHooks {
  // Whether a loaded module covers the code at physical `phys`; runs its function at
  // `address` (1 when it ran). Empty: nothing runs natively.
  int (*is_candidate)(uint32_t phys);
  int (*dispatch)(CPUState *cpu, uint32_t address);
  // An interpreted call into a loaded module: 1 when the callee ran.
  int (*call_native)(CPUState *cpu, uint32_t target);
  // Code was written into a watched page; then the store that did it.
  void (*note_code_write)();
  void (*active_write_check)(uint32_t address, uint32_t width);
  // After RAM was replaced wholesale.
  void (*resync_validation_after_restore)();
  // CRC-32 of the static overlay resident at physical `phys` into *crc; 0 when none is
  // known. Empty: 0 and a zero CRC.
  int (*resident_crc_at)(uint32_t phys, uint32_t *crc);
  // Before every long jump into an exception delivery: ends a shadow run started at or
  // before the delivery `epoch` and runs a pending escape callback.
  void (*shadow_escape_fixup)(uint64_t epoch);
  // 1 while a thread switch must not happen now (a speculative shadow run is active).
  // Empty: 0.
  int (*shadow_native_thread_switch_bail)();
  // After a long jump into the run loop: ends any active shadow run.
  void (*shadow_scheduler_escape_fixup)();
  // 1 while a shadow run compares a module with the interpreter. Empty: 0.
  int (*shadow_diff_active)();
  // The code check of the linked overlay variants (with the loader's cache). Empty: the
  // plain check.
  int (*static_code_matches)(const PsxCodeRange *ranges, uint32_t count, uint32_t expected_crc);
  // Native nesting (active depth, running entry) a render-pass checkpoint saves and restores.
  void (*native_nesting)(int *depth, uint32_t *inprogress);
  void (*set_native_nesting)(int depth, uint32_t inprogress);
  // Before the determinism self-check loads a state: forget the misses lazy loading
  // remembers; no module loads while the freeze is on.
  void (*clear_lazy_miss)();
  int (*set_load_freeze)(int on);
};

// ---- save states, rewind, self-check, netplay -------------------------------------------

struct PsxStateHooks {
  // The safe-point polls, each given the context and the PC the interrupted code resumes
  // at (0 when there is none); a poll may restore a state and resume elsewhere.
  void (*savestate_poll)(CPUState *cpu, uint32_t resume_pc);
  void (*netplay_poll_snap)(CPUState *cpu, uint32_t resume_pc);
  int (*selfcheck_poll)(CPUState *cpu, uint32_t resume_pc);
  void (*rewind_poll)(CPUState *cpu, uint32_t resume_pc);
  // 1 while a determinism self-check mode is active. Empty: 0.
  int (*selfcheck_enabled)();
  // Writes the armed boot-state capture; called once, when the game is marked started.
  void (*boot_state_trigger_capture)(CPUState *cpu);
};

// ---- render passes ----------------------------------------------------------------------

// Built by the bus for every guest store while a render pass runs.
struct RenderPassStoreContext {
  uint8_t *ram;
  uint32_t ram_size;
  uint8_t *scratchpad;
  uint32_t scratchpad_size;  // 1024
  uint32_t cache_isolated;   // the store belongs to the instruction-cache model
  void (*mmio_write)(uint32_t address, uint32_t value, uint32_t width);
};

// The store hand-off's answer when no pass policy is installed: dropped, unclassified.
constexpr int kRenderPassDropUnclassified = 5;

struct PsxRenderPassHooks {
  // One guest store during a pass: -1 when stored, forwarded or swallowed; else the
  // dropped-write class 0..5. Empty: kRenderPassDropUnclassified.
  int (*store_to)(const RenderPassStoreContext *ctx, uint32_t address, uint32_t value, uint32_t width);
  // 1 to allow a device-register read during a pass. Empty: 1.
  int (*mmio_read_allowed)(uint32_t address, uint32_t width);
};

// ---- precise geometry and widescreen ----------------------------------------------------

// g_pgxp.active (psx_cpu.h) is set only through here: the timed forms' gates follow it.
// Precise geometry's report functions as native modules call them (slot 43 of their service
// table): each null while precise geometry is off.
void *const *psx_geometry_native_reports();
void psx_geometry_native_reports_refresh(int on);
inline void psx_pgxp_set_active(int on) {
  g_pgxp.active = on;
  psx_tf_gate_set(PSX_TFG_GEOMETRY, on);
  psx_geometry_native_reports_refresh(on);
}
// Precise geometry's modes as its reports see them (g_pgxp, psx_cpu.h): arithmetic
// followed (CPU mode), and every store reported.
inline void psx_pgxp_set_report_modes(int cpu_mode, int every_store) {
  g_pgxp.cpu_mode = cpu_mode;
  g_pgxp.store_trace = every_store;
}

struct PsxGeometryHooks {
  // A guest write to a GTE data register (while g_pgxp.active): its precise shadow
  // follows (SXYP pushes the screen FIFO).
  void (*pgxp_gte_reg_written)(uint32_t reg, uint32_t value);
  // The CPU's instructions as precise geometry follows them (psx_cpu.h, psx_geometry_*).
  void (*pgxp_load)(uint32_t word, uint32_t address, uint32_t value);
  void (*pgxp_store)(uint32_t word, uint32_t address, uint32_t value);
  void (*pgxp_alu)(uint32_t word, uint32_t result, uint32_t a, uint32_t b);
  void (*pgxp_muldiv)(uint32_t word, uint32_t hi, uint32_t lo, uint32_t a, uint32_t b);
  void (*pgxp_cop2)(uint32_t word, uint32_t value, uint32_t address);
  // A vertex RTPS/RTPT projected: 16.16 screen position, SZ3 and the packed SXY2; the
  // full-precision projection when preserve projection asks for it (1: x16/y16 replaced).
  void (*pgxp_gte_push_sxy)(int32_t x16, int32_t y16, uint16_t z, uint32_t sxy);
  int (*pgxp_project_precise)(const GteRtpVertex *vertex, int32_t *x16, int32_t *y16);
  // The precise vertex of a guest word holding `word` (GPU packets); 1 with x, y, z.
  int (*pgxp_load_precise_word)(uint32_t address, uint32_t word, int32_t *x16, int32_t *y16, uint16_t *z);
  // NCLIP's precise winding of the three screen FIFO entries (32 fractional bits); 1 when
  // all three are precise. Culling with it only when `culling` answers 1.
  int (*pgxp_gte_nclip_precise)(uint32_t sxy0, uint32_t sxy1, uint32_t sxy2, int64_t *out);
  int (*pgxp_culling)();
  void (*pgxp_note_nclip)(int disagree, int corrected);
  // The precise 16.16 position of screen FIFO entry `index` when it was made for the
  // native word `value` (checked when `check`); 1 with x and y.
  int (*pgxp_get_gte_sxy_checked)(int index, uint32_t value, int check, int32_t *x16, int32_t *y16);
  // SWC2 of GTE data register 12-15: the guest word's shadow takes the register's.
  void (*pgxp_store_gte_reg)(uint32_t address, uint32_t reg);
  // End of a GTE command (its number); MVMVA operands and results.
  void (*pgxp_gte_op_end)(uint32_t command);
  void (*pgxp_gte_mvmva)(const GteMvmvaRecord *record);
  // A guest store to the RAM word at physical `address`; every precise value at once.
  void (*pgxp_invalidate_word)(uint32_t address);
  void (*pgxp_invalidate_all)();
  // Suppression while the GTE replays or speculates (nesting; the end answers the new
  // depth, or the active state at the outermost end), and the render passes' checkpoints.
  void (*pgxp_suppress_begin)();
  int (*pgxp_suppress_end)();
  void (*pgxp_checkpoint_begin)();
  void (*pgxp_checkpoint_rollback)();
  // Projection records of RTPS (four floats for SXY2), while `projection_tracking`
  // answers 1; the cache fallback's switch (`position_fallback`). Empty: 0.
  int (*pgxp_projection_tracking)();
  void (*pgxp_gte_set_projection)(const float record[4]);
  int (*pgxp_position_fallback)();
  // Whether precise geometry must run, decided again after geometry correction changed;
  // answers whether it is active.
  int (*pgxp_rederive)();
  // Vertices projected by RTPS (1) or RTPT (3), for the widescreen layer's 3D detection.
  void (*ws_note_gte_project)(int count);
  // Non-zero while the widescreen layer presents the picture at 4:3. Empty: 0.
  int (*ws_present_native_43)();
  // Non-zero while the widescreen layer's cull sites want NCLIP's precise sign. Empty: 0.
  int (*ws_precise_nclip)();
};

// ---- widescreen cull sites --------------------------------------------------------------

// The interpreter's results at the game's screen-cull code while widescreen widens it.
// Installed only while a site or the automatic recognition is configured (the
// interpreter's engine calls them where its decoder does, so every candidate instruction
// passes here).
struct PsxCullHooks {
  // The value an immediate ALU form, LUI, SUB/SUBU or SLT/SLTU stores, from the registers
  // before the store.
  uint32_t (*alu)(const CPUState *cpu, uint32_t pc, uint32_t word, uint32_t result);
  // Whether a conditional branch is taken; `rs` its first operand's value.
  int (*branch)(uint32_t pc, uint32_t word, uint32_t rs, int taken);
  // The value LW, LH or LHU loads (extended as the load extends it).
  uint32_t (*load)(uint32_t pc, uint32_t word, uint32_t value);
  // The value SH stores (its low half is written).
  uint32_t (*store)(uint32_t pc, uint32_t word, uint32_t value);
  // Whether the four above may change what `word` at `pc` leaves under what is configured
  // now, the automatic recognition's verdicts as the code around pc stands: the engine
  // runs blocks that hold no such instruction without the hooks. The answer stands until
  // the hooks are installed again (psx_hooks_cull_generation) or the code generation
  // steps (dirty_ram_code_gen). Empty: every instruction may be one.
  int (*site)(uint32_t pc, uint32_t word);
};

// The records as installed, this module's own: written only by the setters (a null
// argument empties every slot).
void psx_hooks_set_debug(const PsxDebugHooks *hooks);
void psx_hooks_set_mod(const PsxModHooks *hooks);
void psx_hooks_set_native(const PsxNativeHooks *hooks);
void psx_hooks_set_state(const PsxStateHooks *hooks);
void psx_hooks_set_render_pass(const PsxRenderPassHooks *hooks);
void psx_hooks_set_geometry(const PsxGeometryHooks *hooks);
void psx_hooks_set_cull(const PsxCullHooks *hooks);
// The records for the call sites; hot ones keep the reference, fetched once at start-up.
const PsxDebugHooks &psx_hooks_debug();
const PsxModHooks &psx_hooks_mod();
const PsxNativeHooks &psx_hooks_native();
const PsxStateHooks &psx_hooks_state();
const PsxRenderPassHooks &psx_hooks_render_pass();
const PsxGeometryHooks &psx_hooks_geometry();
const PsxCullHooks &psx_hooks_cull();
// Steps with every psx_hooks_set_cull: answers of the cull record's `site` stand until then.
const uint32_t &psx_hooks_cull_generation();
// The published sizes of the mod runtime's tables: the dispatcher and the interpreter
// consult the matching slots only while they are non-zero (the mod runtime publishes
// them; g_psx_mod_function_entry_hooks is in psx_cpu.h, where translated code reads it).
// The dispatcher, the interpreter and the BIOS module's slot read them by address.
void psx_hooks_publish_guest_functions(uint32_t count);
uint32_t *psx_hooks_guest_functions_slot();
void psx_hooks_publish_instruction_hooks(uint32_t count);
const uint32_t *psx_hooks_instruction_hooks_slot();

// ---- services offered to native modules -------------------------------------------------

// Slots of the native modules' table of core services (psx_module_abi.h) that layers above
// the core fill (the widescreen layer's hooks); the module loader copies them into the
// table it hands each module. A slot outside the table is ignored; an empty one reads null.
constexpr int kPsxNativeServiceSlots = 54;
void psx_hooks_native_service_offer(int slot, void *fn);
void *psx_hooks_native_service(int slot);
