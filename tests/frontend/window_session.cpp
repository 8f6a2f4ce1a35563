#include "tests/frontend/window_session.h"

#include "runtime/frontend/cadence.h"
#include "runtime/frontend/host_window.h"
#include "runtime/frontend/session.h"
#include "runtime/frontend/session_run.h"
#include "runtime/platform/launch_state.h"
#include "runtime/platform/sdl/plat_sdl_window.h"

void end_window_session() {
  session_run_teardown_keep_lobby();
  session_release_cpu();
  plat_sdl_quit();
  host_window_set_video_aa(1);
  // The next session's window takes its shape from the aspect: it starts at 4:3, as a
  // new process does.
  host_window_set_video_aspect_num(4);
  host_window_set_video_aspect_den(3);
  launch_set_hidden_window(false);
  cadence_set_frame_period_ms(cadence_guest_frame_period_ms());
}
