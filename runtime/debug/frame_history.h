// Frame history: once per recorded frame a compact record of the machine (registers,
// interrupt and serial-port state, display geometry, up to four 128-byte windows of
// guest memory) in a ring of the last 36,000 frames once the server has started (of the
// last 3,600, what a freeze dump lists, before), a copy of VRAM for each of the last
// 64 frames (the display ring), and a per-frame fingerprint. Debug commands query any
// frame still held; the freeze dumps list the newest records. Emulation thread, except
// the freeze dump's read.
#pragma once
#include <cstdint>

#include "runtime/support/json_writer.h"

constexpr uint32_t kFrameHistorySize = 36000;
constexpr uint32_t kFrameHistoryRecentSize = 3600;
constexpr uint32_t kDisplayRingSize = 64;
constexpr uint32_t kFingerprintRingSize = 32768;
constexpr uint32_t kFrameSnapshotBytes = 128;

// Allocates the full history and the fingerprint ring once and empties them, with the
// snapshot slots (at every start of the server).
void frame_history_allocate();
// Records the current frame (the frame counter) and advances the counter by one: a
// frontend that records frames calls this instead of advancing the frame count itself.
// Before the server has started the record goes into the short ring. Without the guest
// context (or memory for the ring) nothing happens and 0 is returned, so the caller
// advances the counter; in movie-quiet mode only the counter advances. 1 when the
// counter advanced.
int frame_history_record_frame();
// After a state load: empties the fingerprint ring when a client armed that reset.
void frame_history_note_savestate_loaded();
// The newest `count` records as a JSON array (the freeze dump's "frame_history").
void debug_server_freeze_dump_frame_history_json(PsxJsonWriter &w, int count);

// The display ring's entry for `frame`: its VRAM copy (1024 x 512 pixels) and, when
// `info` is given, the frame's display; null while the ring does not hold that frame.
struct GpuDisplayInfo;
const uint16_t *frame_history_display_vram(uint32_t frame, GpuDisplayInfo *info = nullptr);
// 1 once the display ring has storage (after its first recorded frame).
int frame_history_display_started();
// The frames the display ring holds: how many, and the oldest and newest (0 when none).
uint32_t frame_history_display_span(uint32_t *oldest, uint32_t *newest);

// Command handlers.
void frame_history_cmd_frame(int id, const char *line);
void frame_history_cmd_history(int id, const char *line);
void frame_history_cmd_get_frame(int id, const char *line);
void frame_history_cmd_frame_range(int id, const char *line);
void frame_history_cmd_frame_timeseries(int id, const char *line);
void frame_history_cmd_first_failure(int id, const char *line);
void frame_history_cmd_read_frame_ram(int id, const char *line);
void frame_history_cmd_set_snapshot(int id, const char *line);
void frame_history_cmd_get_snapshots(int id, const char *line);
void frame_history_cmd_frame_fingerprint(int id, const char *line);
