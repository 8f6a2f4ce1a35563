// Internal resolution arithmetic: supersampling texts, preset labels, the renderer's
// integer scale from a target line count, and merging the launcher's choice. Pure
// functions; the session applies their results to the renderer.
#pragma once

#include <cstdint>

// What internal_res_adopt_launcher chose.
struct PsxIrChoice {
  int32_t code;            // -1 the display's height, 1 native, else lines
  int32_t gl_scale;        // the OpenGL renderer's scale
  int32_t software_scale;  // the same limited to 4
  int32_t line_value;      // the code again, kept by the launcher settings
};

// "1.5", "2x", "2.25X", "4.0009": the factor in thousandths (1000..4000), else 0.
int32_t internal_res_ss_parse_milli(const char *text);
// The preset label of a preset code, else null.
const char *internal_res_label_for(int32_t code);
// The scale for an internal-resolution code (0: no choice, returns 0 so the caller keeps
// its scale) against `ref_lines` (240 when below 1), limited to `max_scale`.
int32_t internal_res_resolve_ss(int32_t code, int32_t ref_lines, int32_t display_lines, int32_t max_scale,
                                      int32_t ss_milli);
// Merges the launcher's code or scale with the configured code; returns the OpenGL scale.
int32_t internal_res_adopt_launcher(PsxIrChoice *out, int32_t configured_code, int32_t launcher_scale, int32_t launcher_code,
                              int32_t ref_lines, int32_t display_lines, int32_t max_scale);
