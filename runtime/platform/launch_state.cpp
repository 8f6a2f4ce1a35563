// Launch context of the program's entry; set from the command line at start-up.
#include "runtime/platform/launch_state.h"

static struct {
  bool headless = false;
  bool hidden_window = false;
  bool headless_opengl = false;
} s_launch_state;

bool launch_headless() { return s_launch_state.headless; }
void launch_set_headless(bool v) { s_launch_state.headless = v; }
bool launch_hidden_window() { return s_launch_state.hidden_window; }
void launch_set_hidden_window(bool v) { s_launch_state.hidden_window = v; }
bool launch_headless_opengl() { return s_launch_state.headless_opengl; }
void launch_set_headless_opengl(bool v) { s_launch_state.headless_opengl = v; }
