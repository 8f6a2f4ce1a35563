// Save-state, rewind and self-check notices and the resets after a load (see
// state_glue.h).
#include "runtime/frontend/state_glue.h"

#include <cstdio>

#include "runtime/audio/host_audio.h"
#include "runtime/devices/cdrom.h"
#include "runtime/devices/mdec.h"
#include "runtime/frontend/dynres_session.h"
#include "runtime/frontend/frame_pacer.h"
#include "runtime/frontend/host_osd.h"
#include "runtime/frontend/local_mouse.h"
#include "runtime/frontend/post_load_probe.h"
#include "runtime/frontend/present.h"
#include "runtime/frontend/present_smooth.h"
#include "runtime/frontend/savestate_input_guard.h"
#include "runtime/gpu/gpu.h"
#include "runtime/mods/mod_plugins.h"
#include "runtime/mods/mod_runtime.h"
#include "runtime/render_gl/gl_renderer.h"
#include "runtime/state/boot_state.h"
#include "runtime/state/savestate.h"
#include "runtime/state/savestate_menu.h"
#include "runtime/widescreen/pgxp.h"
#include "runtime/widescreen/projection.h"
#include "runtime/widescreen/widescreen.h"
#include "runtime/widescreen/ws_margins.h"
#include "runtime/widescreen/ws_tags.h"

namespace {

void notify(int load, int slot, int ok) {
  char text[96];
  std::snprintf(text, sizeof text, "%s slot %d",
                load ? (ok ? "Loaded" : "Load failed") : (ok ? "Saved" : "Save failed"), slot + 1);
  // A failed load says why in a few words; the whole reason went to standard error.
  if (load && !ok && savestate_last_load_failure()[0])
    std::snprintf(text, sizeof text, "Load failed slot %d: %s", slot + 1, savestate_last_load_failure());
  host_osd_push(text, 2000);
  if (ok && !load) psx_savestate_menu_note_slots_changed();
  // Buttons held as the loaded moment begins would act in it at once.
  if (ok && load) savestate_input_guard_start();
}

void refused(int, int, const char *text) { host_osd_push(text, 3000); }

// The renderer's copy of VRAM and its last present no longer match the machine.
void restage_renderer() {
  if (!present_active()) return;
  gl_renderer_restage_vram_after_savestate();
  gl_renderer_invalidate_present();
}

void loaded() {
  present_set_disabled_frame_presented(0);
  present_set_force_after_load(1);
  present_smooth_reset();
  frame_pacer_state() = FramePacer();
  gpu_depth24_on_savestate_loaded();
  present_smooth_d24_cutover_after_load(gpu_display_is_depth24());
  restage_renderer();
  post_load_probe_arm();
  dynres_note_state_load();  // the restore's restaging is not the game's load on the renderer
  host_audio_request_resync();  // what the SPU buffered belongs to the moment left behind
  psx_projection_reset_session();  // captured projections belong to the moment left behind
  psx_local_mouse_reset();  // the mouse belongs to the moment left behind
  mod_runtime_on_savestate_loaded();
}

void rb_snap_loaded() {
  host_audio_request_resync();
  const int movie =
      gpu_display_is_depth24() || mdec_recently_active(8) || cdrom_fmv_stream_pending() || cdrom_xa_stream_active();
  present_smooth_d24_cutover_after_snap_load(movie);
  if (movie) {
    present_set_disabled_frame_presented(0);
    present_set_force_after_load(1);
  }
  restage_renderer();
}

}  // namespace

void state_glue_install() {
  const SavestateFrontendHooks hooks{notify, refused, loaded, host_osd_push, rb_snap_loaded};
  savestate_set_frontend_hooks(&hooks);
  const BootStateSectionHooks tags{ws_tags_in_use, ws_tags_snapshot_bytes, ws_tags_snapshot_write,
                                   ws_tags_snapshot_problem, ws_tags_snapshot_read};
  boot_state_set_section_hooks(BS_LIB_WS_TAGS, &tags);
  const BootStateSectionHooks frame{widescreen_frame_in_use, widescreen_frame_snapshot_bytes,
                                    widescreen_frame_snapshot_write, widescreen_frame_snapshot_problem,
                                    widescreen_frame_snapshot_read};
  boot_state_set_section_hooks(BS_LIB_WS_FRAME, &frame);
  const BootStateSectionHooks shadows{pgxp_snapshot_in_use, pgxp_snapshot_bytes, pgxp_snapshot_write,
                                      pgxp_snapshot_problem, pgxp_snapshot_read};
  boot_state_set_section_hooks(BS_LIB_PGXP, &shadows);
  const BootStateSectionHooks margins{ws_margins_in_use, ws_margins_snapshot_bytes, ws_margins_snapshot_write,
                                      ws_margins_snapshot_problem, ws_margins_snapshot_read};
  boot_state_set_section_hooks(BS_LIB_WS_MARGINS, &margins);
}
