// How the process meets the user: the program entry sets these once from its command
// line; dialogs and message boxes are never shown when either is set.
#pragma once

// No message boxes or prompts when either is set (headless run, hidden window).
extern bool g_headless;
extern bool g_hidden_window;
// Headless with a hidden OpenGL context (the OpenGL renderer without a window).
extern bool g_headless_opengl;
