// The dynamic-resolution commands: the controller's report, a forced level, and a check
// that stepping the internal scale through levels leaves VRAM as the guest sees it
// unchanged.
#pragma once
#include <cstddef>
#include <cstdint>

// What the renderer's steps report.
struct DebugDynresStats {
  int32_t scale, ceiling;
  double last_ms;  // the last step's time
  int32_t rects;   // rectangles carried over in the last step
};
// What the frontend offers (it owns the controller and the renderer); empty: the
// commands answer unavailable.
struct DebugVideoHooks {
  int (*status_json)(char *buf, size_t size);  // members without braces; the length
  int (*force)(int level);                     // the level applied, -1 while off
  void (*stats)(DebugDynresStats *out);
  int (*step_now)(int level);                  // 1 when the renderer is at it afterwards
};
// Null empties it.
void debug_set_video_hooks(const DebugVideoHooks *hooks);

void handle_dynres(int id, const char *line);
void handle_dynres_force(int id, const char *line);
void handle_dynres_check(int id, const char *line);
// The texture-replacement session: reconfigured when asked, then reported.
void handle_hd_textures(int id, const char *line);
