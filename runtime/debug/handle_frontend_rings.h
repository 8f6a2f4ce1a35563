// The debug commands that read the frontend's own rings: the host stack profile, the
// present ring and the load-transition log. The frontend sits above the diagnostics, so
// it registers readers here at start-up; a command whose reader is missing answers that
// it is unavailable.
#pragma once
#include <cstddef>
#include <cstdint>

// One present-ring record as the commands report it.
struct DebugPresentEntry {
  uint32_t frame;  // the widescreen frame counter at the present
  uint16_t presented_w, display_w, display_h;
  uint8_t path;  // 0 blank, 1 native43, 2 wide, 3 canonical
  uint8_t game_mode, native_43;
  int32_t since_tag;
  uint16_t nw_extra, gte_verts, ovh_prims;
  uint8_t backdrop;
};

// One load-state edge.
struct DebugLoadEdge {
  uint32_t frame, host_ms;
  uint8_t read, load, turbo;
  uint16_t load_run;
};

struct DebugFrontendRings {
  // The stack profile object; the formatted length.
  int (*stack_profile_json)(char *buf, size_t size);
  // Records ever written, and 1 with the record while the ring still holds seq.
  uint64_t (*present_total)();
  int (*present_get)(uint64_t seq, DebugPresentEntry *out);
  uint64_t (*load_total)();
  int (*load_get)(uint64_t seq, DebugLoadEdge *out);
};

// Null empties it.
void handle_frontend_rings_set(const DebugFrontendRings *rings);
// The registered stack profile object for the crash report: its length, 0 without a reader.
int handle_frontend_rings_stack_profile_fragment(char *buf, int size);

// Command handlers.
void handle_stack_profile(int id, const char *line);
void handle_present_ring(int id, const char *line);
void handle_load_transitions(int id, const char *line);
