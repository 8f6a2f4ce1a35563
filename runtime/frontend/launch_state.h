// Launch context the program's entry keeps for the rest of the runtime.
#pragma once

// No message boxes or prompts when either is set (headless run, hidden window).
extern bool g_headless;
extern bool g_hidden_window;
