// Load acceleration, movie skip and the per-VBlank audio update: whether the host runs
// the guest faster than real time while the game loads from disc (turbo loads), whether
// it skips a full-motion movie, and what happens to the sound meanwhile (drained unplayed
// during turbo, faded out and muted across a skipped movie, faded back in afterwards).
// Emulation thread, inside the VBlank callback.
#pragma once
#include <cstdint>

// Settings (game.toml and settings.toml) and the turbo count, one record.
struct LoadAccelSettings {
  int32_t turbo_loads_enabled = 0;
  int32_t turbo_load_release_frames = 6;   // VBlanks of turbo after a load ends
  int32_t turbo_load_wall_multiplier = 0;  // above 1: turbo paces at period / multiplier
  int32_t turbo_audio_sink_enabled = 0;    // drain audio silently during turbo
  int32_t fmv_skip_no_xa = 0;              // also skip movies without XA streaming
  uint32_t fmv_skip_total_table = 0;       // guest table of per-movie frame totals, 0 none
  uint32_t fmv_skip_movie_id = 0;          // guest byte holding the current movie's number
  uint16_t fmv_skip_end_total = 0;         // the total that marks a movie finished
  uint64_t turbo_loads_frames = 0;         // VBlanks run in turbo
};
extern LoadAccelSettings g_load_accel;
extern int32_t g_auto_skip_fmv;
extern int32_t g_fmv_skip_no_xa_hold;  // hold for movies without XA streaming

namespace PSXVarnV4 {
struct VideoSettings;
}
// The sound sink and the movie skip as start-up decided them.
void load_accel_configure(const PSXVarnV4::VideoSettings &v);
// A mod's word: automatic movie skipping on or off; load acceleration on, with a load's
// wall-clock multiplier (0 uncapped) and the VBlanks of turbo after a load ends.
void load_accel_set_auto_skip_fmv(int on);
void load_accel_take_mod_request(int32_t multiplier, int32_t release_frames);
// Whether a turbo VBlank is paced to a fraction of the frame period.
bool load_accel_wall_paced();
// The movie skip's settings as the debug server shows them.
struct LoadAccelMovieSkip {
  int32_t auto_skip;
  uint32_t total_table, movie_id;
  int32_t no_xa_hold;
};
LoadAccelMovieSkip load_accel_movie_skip();
// Gives the debug server's load-speed command the turbo settings and counters.
void load_accel_register_debug_hooks();

// Back to the start: counters, holds, mute and present thinning.
void load_accel_reset();
// 1 while the turbo audio sink drains the sound unplayed.
int load_accel_sink_active();

// Turbo for this VBlank. `loading`: the game has started and the disc is loading;
// `allowed`: turbo loads on, offline, no resimulation; `boot_turbo`: the BIOS boot runs in
// turbo whatever the rest says.
bool load_accel_turbo_loads_step(bool loading, bool allowed, bool boot_turbo);
// Whether this VBlank skips a movie, from the MDEC's decode count and XA streaming.
bool load_accel_movie_skip_step(uint64_t mdec_decodes, bool streaming);
// A skipping VBlank's action: the end total into the game's table, else Start held.
void load_accel_movie_skip_apply();
// The fade to silence across a movie skip's first frames: from the level the sound had
// (the host volume, less a fade-in not yet done) linearly toward 0, truncating.
void load_accel_audio_fade_out(int16_t *frames, int n, int volume, int fadein_left);
// The audio update of a VBlank (nothing while resimulating).
void load_accel_audio_step(uint32_t frame, bool turbo, bool movie_skip);
// The three steps as the VBlank callback runs them, reading the machine: sets what
// load_accel_presentation_fast_forward answers.
struct LoadAccelOutcome {
  bool turbo = false;
  bool movie_skip = false;
  bool loading = false;   // the game has started and the disc is loading
  uint32_t load_run = 0;  // VBlanks of the current load
};
LoadAccelOutcome load_accel_vblank(uint32_t frame);

// Present thinning: true on the one VBlank in 30 that presents while turbo / a movie skip
// runs. The turbo one counts the VBlank and, with a multiplier, paces it first.
bool load_accel_turbo_present_due();
bool load_accel_movie_skip_present_due();

// 1 while turbo loads, movie skipping or manual fast forward run this VBlank.
int load_accel_presentation_fast_forward();
void load_accel_fast_forward_set(bool on);

// The SPU's output gate: muted output and resimulated audio never reach the output ring.
int load_accel_spu_output_suppressed();
