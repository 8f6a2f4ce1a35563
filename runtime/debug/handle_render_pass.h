// The debug commands over render passes: their statistics (attempts, refusals by word,
// kept passes, faults, dropped writes by device class, timings) and the stereo pairs'.
#pragma once

// With "x", its "showing" member names the images of the presented in-between generation
// a present at that position of its interval would show (any position: no expiry applies
// to the question).
void handle_render_pass_stats(int id, const char *line);
void handle_stereo_stats(int id, const char *line);
// Arms PNG dumps of the next pairs into a folder of the diagnostics folder.
void handle_stereo_dump(int id, const char *line);
// Arms PNG dumps of the images of the next promoted in-between generations, likewise.
void handle_render_pass_dump(int id, const char *line);
// While on, the renderer refuses every render pass.
void handle_render_pass_refuse(int id, const char *line);
