// The freeze watchdog: a host thread that watches the emulation thread from outside.
// Every 100 ms it samples the guest's progress counters into a 64-entry ring, rewrites
// "psx_freeze_heartbeat.json" in the reports' folder, and classifies the last 20 samples
// (two seconds) into a wedge kind. A wedge leads, under the dump policy, to at most one
// automatic freeze dump per class for the run, with the emulation thread's native stack;
// a fatal stop writes one final dump of kind "fatal".
#pragma once
#include <cstddef>
#include <cstdint>

enum FreezeWedgeKind : int {
  FREEZE_HEALTHY = 0,
  FREEZE_HARD = 1,           // "hard_freeze": no frame over the window
  FREEZE_REENTRY_STORM = 2,  // "reentry_storm": over 20,000 exception re-entry blocks per frame
  FREEZE_SLOW_FRAMES = 3,    // "slow_frames": fewer than 10 frames over the window
  FREEZE_FATAL = 4,          // "fatal": the final dump (never classified)
  FREEZE_SPIN = 5,           // "spin_freeze": frames advance, the guest's position does not
};
// The kind's name; "unknown" for other values, "" for 0.
const char *freeze_wedge_kind_name(int kind);

constexpr int kFreezeWindow = 20;

// What classification looks at in each sample.
struct FreezeWindowRecord {
  uint64_t frame, reentry_blocks, dirty_insns;
  uint32_t current_func, last_store_pc;
};
// Classifies n records (oldest first; fewer than 2 give 0). `diversity` is the number of
// distinct guest functions sampled over the window (1..8, 9 for more, -1 unknown);
// `mdec_recent(frames)` answers whether movie decoding ran within that many frames.
int freeze_wedge_classify(const FreezeWindowRecord *records, int n, int diversity, int (*mdec_recent)(uint32_t));
// Distinct functions of the guest cycle profile's samples [low, high) that were not taken
// in an exception: 1..8, 9 for nine or more, -1 when there is no usable sample.
int freeze_window_fn_diversity(uint64_t low, uint64_t high);

// The dump policy: at most one automatic dump per class (hard freezes; the other kinds)
// per run, one per episode of trouble.
struct FreezeDumpPolicy {
  uint32_t dumps, failed, suppressed;
  uint32_t healthy_ticks, episode_kind, pending_kind;
  uint32_t class_failures[2], class_closed[2];
  uint32_t in_episode;
};
// Whether the tick's kind asks for a dump (never while a fatal reason is set).
int freeze_dump_policy_observe(FreezeDumpPolicy *policy, int kind, int fatal);
// The outcome of the dump observe asked for: a success closes its class, a third failure
// too.
void freeze_dump_policy_record_result(FreezeDumpPolicy *policy, int success);

// Starts the watchdog once, on the emulation thread (which it then watches), with the
// name its files carry ("psx-runtime"). Later calls do nothing.
void freeze_heartbeat_start(const char *name);
// Non-zero pauses classification while the host holds the guest (menus, pause); the
// next classification needs 20 fresh samples.
void freeze_heartbeat_set_paused(int paused);
// The emulation thread enters (non-zero) or leaves (0) host work between two guest steps:
// the per-VBlank events, present and pacing. The guest's position stands still there by
// design, so ticks take no sample meanwhile (they would all show the guest where the
// frame left it). A section that outlasts the window is sampled again: a host that hangs
// there is a freeze like any other.
void freeze_heartbeat_host_section(int entering);
// One beat of host work that shows progress on the emulation thread (the mod runtime's
// long disc reads): the next tick takes no sample. The count is in the heartbeat file.
void freeze_heartbeat_progress();
// The final dump of a fatal stop, once per process.
void freeze_heartbeat_fatal_dump(const char *reason);

// The CPU block of the dumps and the heartbeat file (registers of the registered CPU
// record, the scratchpad in hexadecimal, the RAM peeks) into buf; its length, 0 for a
// buffer below 64 bytes.
int hb_format_cpu_scratchpad(char *buf, size_t size);
