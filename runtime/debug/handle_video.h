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
// The resolution facts the frontend knows: the dynamic-resolution summary, the session's
// resolution set-up and window, and the OpenGL renderer's scale record (gl 0: no OpenGL
// context answered, its fields 0).
struct DebugVideoInfo {
  int dynamic, level, floor;
  int preset, reference_lines, requested_scale, hidpi_window, window_w, window_h, drawable_w, drawable_h;
  int gl, alloc_scale, gl_max_dim, gl_max_scale, gl_swap_interval, gl_clamp_reason, gl_alloc_retries, gl_budget_mib,
      fbo_w, fbo_h;
  int hr_scale, windowed, hires_window_x, hires_window_w, hires_fbo_w, hires_fbo_h, hires_window_grows,
      hires_window_tiles, hires_window_mib;
};
// What the frontend offers (it owns the controller and the renderer); empty: the
// commands answer unavailable.
struct DebugVideoHooks {
  int (*status_json)(char *buf, size_t size);  // members without braces; the length
  int (*force)(int level);                     // the level applied, -1 while off
  void (*stats)(DebugDynresStats *out);
  int (*step_now)(int level);                  // 1 when the renderer is at it afterwards
  void (*info)(DebugVideoInfo *out);
};
// Null empties it.
void handle_video_set_hooks(const DebugVideoHooks *hooks);

void handle_dynres(int id, const char *line);
void handle_dynres_force(int id, const char *line);
void handle_dynres_check(int id, const char *line);
// The resolution summary.
void handle_video_info(int id, const char *line);
// The texture-replacement session: reconfigured when asked, then reported.
void handle_hd_textures(int id, const char *line);
