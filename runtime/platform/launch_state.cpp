// Launch context of the program's entry; set from the command line at start-up.
#include "runtime/platform/launch_state.h"

bool g_headless = false;
bool g_hidden_window = false;
bool g_headless_opengl = false;
