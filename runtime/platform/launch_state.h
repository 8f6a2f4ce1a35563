// How the process meets the user: the program entry sets these once from its command
// line; dialogs and message boxes are never shown when either is set.
#pragma once

// No message boxes or prompts when either is set (headless run, hidden window).
bool launch_headless();
void launch_set_headless(bool v);
bool launch_hidden_window();
void launch_set_hidden_window(bool v);
// Headless with a hidden OpenGL context (the OpenGL renderer without a window).
bool launch_headless_opengl();
void launch_set_headless_opengl(bool v);
