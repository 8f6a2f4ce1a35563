// Turbo loads, movie auto-skip and the per-VBlank audio update. Owns the load and
// release runs, the movie hold, the mute across a skipped movie and its hangover, and the
// 1-in-30 present counters.
#include "runtime/frontend/load_accel.h"

#include <cstdio>

#include "runtime/audio/audio_trace.h"
#include "runtime/audio/host_audio.h"
#include "runtime/audio/spu.h"
#include "runtime/config/video_settings.h"
#include "runtime/core/bios_hle.h"
#include "runtime/core/segment_ledger.h"
#include "runtime/core/memory.h"
#include "runtime/debug/device_commands.h"
#include "runtime/devices/cdrom.h"
#include "runtime/devices/mdec.h"
#include "runtime/devices/sio_pad.h"
#include "runtime/frontend/cadence.h"
#include "runtime/frontend/frame_pacer.h"
#include "runtime/frontend/host_osd.h"
#include "runtime/state/netplay.h"
#include "runtime/state/selfcheck.h"
#include "runtime/support/latency_ring.h"

// Each VBlank, load_accel_vblank samples the disc, MDEC and netplay state, runs the turbo step and
// then the movie step, and hands both verdicts to the audio step, which sets the host audio gate
// to open, sink or muted. The same verdicts set the fast-forward flag, and the two present_due
// functions thin presents with counters of their own. Run state sits in s_la and is wiped by
// load_accel_reset; the settings are separate globals that survive a reset, except the turbo frame
// count.
LoadAccelSettings g_load_accel;
int32_t g_auto_skip_fmv = 0;
int32_t g_fmv_skip_no_xa_hold = 4;

// Leaves the turbo enable, multiplier and release length as they are; load_accel_take_mod_request
// sets those.
void load_accel_configure(const PSXVarnV4::VideoSettings &v) {
  g_load_accel.turbo_audio_sink_enabled = v.turbo_audio_sink;
  g_auto_skip_fmv = v.auto_skip_fmv;
  g_load_accel.fmv_skip_no_xa = v.fmv_skip_no_xa;
  g_fmv_skip_no_xa_hold = v.fmv_skip_no_xa_hold;
  g_load_accel.fmv_skip_total_table = (uint32_t)v.fmv_skip_total_table;
  g_load_accel.fmv_skip_movie_id = (uint32_t)v.fmv_skip_movie_id;
  g_load_accel.fmv_skip_end_total = (uint16_t)v.fmv_skip_end_total;
}

void load_accel_set_auto_skip_fmv(int on) { g_auto_skip_fmv = on; }
void load_accel_take_mod_request(int32_t multiplier, int32_t release_frames) {
  g_load_accel.turbo_loads_enabled = 1;
  g_load_accel.turbo_load_wall_multiplier = multiplier;
  g_load_accel.turbo_load_release_frames = release_frames;
  if (multiplier)
    std::printf("psxvarn: mod selected %dx load acceleration (%d release frames)\n", multiplier, release_frames);
  else
    std::printf("psxvarn: mod selected uncapped load acceleration (%d release frames)\n", release_frames);
}
bool load_accel_wall_paced() { return g_load_accel.turbo_load_wall_multiplier > 1; }

LoadAccelMovieSkip load_accel_movie_skip() {
  return {g_auto_skip_fmv, g_load_accel.fmv_skip_total_table, g_load_accel.fmv_skip_movie_id, g_fmv_skip_no_xa_hold};
}

void load_accel_register_debug_hooks() {
  // Static, so the pointer handed over stays valid after this returns. The members point at the
  // live settings, so a change on either side is seen by the other.
  static const DebugLoadSpeedHooks hooks = {&g_load_accel.turbo_loads_enabled, &g_load_accel.turbo_loads_frames, &g_load_accel.turbo_audio_sink_enabled,
                                            load_accel_sink_active};
  handle_cdrom_set_load_speed_hooks(&hooks);
}

// The load run stops counting here, so a load that never ends cannot overflow it.
#define LOAD_RUN_MAX 0x100000
// After the last skipping VBlank, eight more stay muted and the ninth fades the sound back in.
#define MUTE_HANGOVER 8

static struct {
  int32_t load_run, release_run;
  uint32_t turbo_present_skip;
  uint64_t fmv_last_mdec;
  int32_t fmv_hold;
  uint32_t fmv_present_skip;
  bool muted;
  int32_t hangover;
  bool sink_active;
  bool fast_forward;
} s_la;

int load_accel_sink_active() { return s_la.sink_active ? 1 : 0; }

void load_accel_reset() {
  // The host audio gate is not touched here; the next audio step sets it.
  s_la = {};
  g_load_accel.turbo_loads_frames = 0;
}

// The first three VBlanks of a load run at normal speed and the fourth starts turbo, so short disc
// reads do not trigger it. With 6 release frames, the six VBlanks after the load stay turbo, and a
// load that begins within them is turbo from its first VBlank. Losing permission zeroes both runs,
// so the wait starts over.
bool load_accel_turbo_loads_step(bool loading, bool allowed, bool boot_turbo) {
  bool turbo = false;
  if (!allowed) {
    s_la.load_run = 0;
    s_la.release_run = 0;
  } else if (loading) {
    const int32_t previous = s_la.load_run;
    if (s_la.load_run < LOAD_RUN_MAX) s_la.load_run++;
    if (previous > 2 || s_la.load_run >= LOAD_RUN_MAX || s_la.release_run > 0) {
      turbo = true;
      // Refilled on each turbo VBlank of the load, so the release is counted from the last loading
      // one.
      s_la.release_run = g_load_accel.turbo_load_release_frames;
    }
  } else {
    s_la.load_run = 0;
    if (s_la.release_run > 0) {
      s_la.release_run--;
      turbo = true;
    }
  }
  return turbo || boot_turbo;
}

// A decode during streaming skips its own VBlank and the next three: the hold goes 4, 3, 2, 1 and
// the skip ends at 0. This bridges the VBlanks between pictures of a movie that decodes slower
// than the display runs.
bool load_accel_movie_skip_step(uint64_t mdec_decodes, bool streaming) {
  const bool new_frame = mdec_decodes != s_la.fmv_last_mdec;
  s_la.fmv_last_mdec = mdec_decodes;
  if (new_frame && streaming) {
    s_la.fmv_hold = 4;
    return true;
  }
  if (new_frame && g_load_accel.fmv_skip_no_xa) {
    s_la.fmv_hold = g_fmv_skip_no_xa_hold;
    // A configured hold of 0 gives no skip, and 1 skips just the VBlank of the decode.
    return s_la.fmv_hold >= 1;
  }
  if (s_la.fmv_hold > 0) {
    s_la.fmv_hold--;
    // If streaming stops during the hold, the skip ends at once unless movies without XA are
    // skipped too; the hold still counts down.
    return s_la.fmv_hold >= 1 && (streaming || g_load_accel.fmv_skip_no_xa);
  }
  return false;
}

void load_accel_movie_skip_apply() {
  if (g_load_accel.fmv_skip_total_table) {
    const uint32_t movie = psx_read_byte(g_load_accel.fmv_skip_movie_id);
    // Entries are halfwords indexed by the movie number: movie 3 is written at table + 6.
    psx_host_write_half(g_load_accel.fmv_skip_total_table + 2u * movie, g_load_accel.fmv_skip_end_total);
  } else {
    sio_set_pad_state_slot(0, 0xFFF7);  // Start held (active low), this frame only
  }
}

void load_accel_audio_fade_out(int16_t *frames, int n, int volume, int fadein_left) {
  // The level the listener hears now, as a gain: volume 80 with half the fade-in still to go gives
  // 0.5 * 0.8 = 0.4. With n = 4 the frames then get 1, 0.75, 0.5 and 0.25 of it. An n of 0 never
  // reaches the division.
  const double start = (1.0 - (double)fadein_left / HOST_AUDIO_FADE_FRAMES) * volume / 100.0;
  for (int k = 0; k < n; k++) {
    const double g = start * (1.0 - (double)k / n);
    frames[2 * k] = (int16_t)(frames[2 * k] * g);
    frames[2 * k + 1] = (int16_t)(frames[2 * k + 1] * g);
  }
}

// The first VBlank of a movie skip: what the SPU still holds is faded from the current
// level to silence across at most 1,764 frames and handed to the device, so the cut does
// not click.
static void fade_out_for_mute() {
  static int16_t frames[HOST_AUDIO_FADE_FRAMES * 2];
  const int volume = host_volume_get();
  // Read before the next line clears it, because the fade-out must start from the level an
  // unfinished fade-in had reached.
  const int f = host_audio_fadein_left();
  host_audio_set_fadein(0);
  spu_catch_up();
  const int n = spu_output_pop(frames, HOST_AUDIO_FADE_FRAMES);
  load_accel_audio_fade_out(frames, n, volume, f);
  host_audio_deliver(frames, n);
  audio_trace_event(AUDIO_TRACE_MUTE, (uint32_t)n, 0);
}

// Sound resumes: faded in, with a new underrun baseline so the gap is not reported.
static void arm_fade_in(uint32_t cause) {
  host_audio_set_fadein(HOST_AUDIO_FADE_FRAMES);
  // The cause is 0 after a movie mute and 2 after the turbo sink, the same values the matching
  // mute events carry.
  audio_trace_event(AUDIO_TRACE_UNMUTE, HOST_AUDIO_FADE_FRAMES, cause);
  host_audio_request_unmute_resync();
}

// Re-simulated frames (online play, the determinism self-check) are never heard.
static bool resimulating() { return psx_netplay_is_resimulating() || psx_selfcheck_resim_active(); }

void load_accel_audio_step(uint32_t frame, bool turbo, bool movie_skip) {
  // Leaves before any mute or hangover state changes, so replayed frames cannot use up the
  // hangover.
  if (resimulating()) return;
  audio_trace_note_frame(frame);
  if (movie_skip) {
    // Faded once per mute, and before the gate closes: from then on
    // load_accel_spu_output_suppressed answers 1.
    if (!s_la.muted) {
      fade_out_for_mute();
      s_la.muted = true;
    }
    host_audio_set_gate(HOST_AUDIO_MUTED);
    s_la.hangover = MUTE_HANGOVER;
    return;
  }
  // Returning during the hangover keeps the gate muted, so a skip that drops out for a few VBlanks
  // lets no burst of sound through.
  if (s_la.muted) {
    if (s_la.hangover > 0) {
      s_la.hangover--;
      return;
    }
    s_la.muted = false;
    arm_fade_in(0);
  }
  const bool sink = turbo && g_load_accel.turbo_audio_sink_enabled;
  // Events and the fade-in fire on the change of state, not on each turbo VBlank.
  if (sink && !s_la.sink_active) {
    s_la.sink_active = true;
    audio_trace_event(AUDIO_TRACE_MUTE, 0, 2);
  } else if (!sink && s_la.sink_active) {
    s_la.sink_active = false;
    arm_fade_in(2);
  }
  host_audio_set_gate(sink ? HOST_AUDIO_SINK : HOST_AUDIO_OPEN);
  host_audio_pump(sink);
}

LoadAccelOutcome load_accel_vblank(uint32_t frame) {
  LoadAccelOutcome out;
  const bool offline = !psx_netplay_active() && !resimulating();
  const bool loading = fntrace_is_game_started() && (cdrom_load_in_progress() || cdrom_savestate_cd_wait_active());
  out.turbo = load_accel_turbo_loads_step(loading, g_load_accel.turbo_loads_enabled && offline, psx_bios_hle_boot_turbo_active());
  out.loading = loading;
  // Read after the step, so it includes this VBlank. It is 0 whenever turbo loads are not allowed,
  // even with loading true.
  out.load_run = (uint32_t)s_la.load_run;
  if (g_auto_skip_fmv && offline) {
    out.movie_skip = load_accel_movie_skip_step(mdec_get_decode_count(), cdrom_xa_stream_active());
    if (out.movie_skip) load_accel_movie_skip_apply();
  }
  load_accel_audio_step(frame, out.turbo, out.movie_skip);
  // Overwrites whatever load_accel_fast_forward_set stored, so a manual setting lasts until the
  // next VBlank and has to be made again after it.
  s_la.fast_forward = out.turbo || out.movie_skip;
  return out;
}

bool load_accel_turbo_present_due() {
  g_load_accel.turbo_loads_frames++;
  // A multiplier of 4 with a 16.6 ms period waits on 4.15 ms. At 0 there is no wait and turbo runs
  // uncapped.
  if (g_load_accel.turbo_load_wall_multiplier > 1 && cadence_frame_period_ms() > 0.0) {
    frame_pacer_wait(&frame_pacer_state(), cadence_frame_period_ms() / g_load_accel.turbo_load_wall_multiplier);
    latency_ring_mark(LAT_PACED);
  }
  // From zero, the 30th call is the first to present. The count carries over from one load to the
  // next.
  s_la.turbo_present_skip = (s_la.turbo_present_skip + 1) % 30;
  return s_la.turbo_present_skip == 0;
}

bool load_accel_movie_skip_present_due() {
  s_la.fmv_present_skip = (s_la.fmv_present_skip + 1) % 30;
  return s_la.fmv_present_skip == 0;
}

int load_accel_presentation_fast_forward() { return s_la.fast_forward ? 1 : 0; }
void load_accel_fast_forward_set(bool on) { s_la.fast_forward = on; }

// The sink gate does not count as suppressed: its sound is still produced and then drained by the
// pump.
int load_accel_spu_output_suppressed() { return resimulating() || host_audio_gate() == HOST_AUDIO_MUTED; }
