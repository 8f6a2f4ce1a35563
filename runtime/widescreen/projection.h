// Projection capture and replay: during a frame, the GTE rotation and translation each
// perspective transform (RTPS, RTPT) used, keyed by where it came from; at the end of the
// capture each record is paired with the most similar one of the previous capture. While
// a render pass runs the frame's code again, a transform that meets a captured record
// gets, for that one command, a matrix blended between the two frames, so in-between
// frames can be drawn from moving geometry. Sessions are created by their users; all of
// them are reset after a save state loads and when the mod plugins are activated.
#pragma once
#include <cstdint>

#include "psx_cpu.h"

struct PsxProjectionSession;

struct PSXProjectionStats {
  uint32_t records, paired, changed, unmatched, rejected, overflow, replays;
};

// A session holding at most `capacity` records a capture (1..262,144); null otherwise.
PsxProjectionSession *psx_projection_create(uint32_t capacity);
void psx_projection_destroy(PsxProjectionSession *session);
// Forgets both captures, the statistics and the flags (the hook is uninstalled when the
// session held it).
void psx_projection_invalidate(PsxProjectionSession *session);
// Every session invalidated; no hook stays installed.
void psx_projection_reset_session();
// Starts a capture (ignored while a render pass runs); the last capture becomes the
// previous one.
void psx_projection_capture_begin(PsxProjectionSession *session);
// Ends the capture and pairs it with the previous one, `frames` (1..8) frames back, a
// translation moving at most `max_translation` a frame.
void psx_projection_capture_end(PsxProjectionSession *session, uint32_t frames, double max_translation);
// Replays inside a render pass at `fraction` / 65536 (clamped to 1).
void psx_projection_replay_begin(PsxProjectionSession *session, uint32_t fraction);
void psx_projection_replay_end(PsxProjectionSession *session);
void psx_projection_stats(const PsxProjectionSession *session, PSXProjectionStats *out);
// The GTE's projection hook while a session captures or replays: 1 when it replaced the
// matrix for this command.
int psx_projection_command(CPUState *cpu, uint32_t command);
