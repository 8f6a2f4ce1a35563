// The frontend's present step: the window the OpenGL renderer draws into (hidden for a
// headless OpenGL run) and, once per vertical blank, the picture the display shows put
// into it through the renderer.
#pragma once

// Opens the window and the renderer's context on it; 1 when the OpenGL renderer can be
// the GPU model's backend, 0 with the reason logged (the run then draws in software).
int frontend_present_open(bool hidden);
// Whether frames are presented through the OpenGL renderer.
bool frontend_present_active();
// One vertical blank's present: the display area, a 24-bit picture as a CPU frame, or
// black while the display is off. Nothing without an open window. True when the user
// closed the window (the run then ends).
bool frontend_present_frame();
// The CPU copy of VRAM brought up to date, the renderer shut down, the window closed and
// the software backend in place again.
void frontend_present_close();
