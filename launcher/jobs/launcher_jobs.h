// The launcher's background jobs: one game function at a time (disc preparation, rebuild,
// toolchain, the two optimisation builds, BIOS preparation) on a job thread, its progress
// under one lock, and the result applied to the model by the frame loop's poll. Every
// start does nothing for a null model or while a job runs.
#pragma once

struct LauncherModel;

enum LauncherJobKind {
  kJobPrepareDisc = 0,
  kJobRebuild = 1,
  kJobToolchain = 2,
  kJobPgo = 3,
  kJobFmvTiming = 4,
  kJobBiosPrepare = 5,
};

void launcher_model_start_prepare_disc(LauncherModel *model, const char *path);
void launcher_model_start_rebuild(LauncherModel *model);
// The rebuild without the checks (the chain after a disc preparation).
void launcher_model_begin_rebuild_locked(LauncherModel *model);
void launcher_model_request_pgo_optimize(LauncherModel *model);
void launcher_model_pgo_confirm_accept(LauncherModel *model);
void launcher_model_pgo_confirm_cancel(LauncherModel *model);
void launcher_model_request_fmv_timing_optimize(LauncherModel *model);
void launcher_model_fmv_timing_confirm_accept(LauncherModel *model);
void launcher_model_fmv_timing_confirm_cancel(LauncherModel *model);
void launcher_model_start_ensure_toolchain(LauncherModel *model);
void launcher_model_begin_bios_prepare(LauncherModel *model);
// Advances the shown progress and applies a finished job; every frame while a job runs.
void launcher_model_poll_prepare_disc(LauncherModel *model);
// The visit is ending: waits for a running job of this model to finish (the game's
// function is never cut off mid-write) and applies its result.
void launcher_model_wait_job(LauncherModel *model);

// The BIOS operations that start the work a BIOS needing preparation asks for (its
// preparation, or the disc's regeneration with it, or the setup when the toolchain is
// missing): the chosen BIOS accepted in the "Switch BIOS?" prompt, the play prompt's
// generate, and the setup's regeneration.
void launcher_model_bios_confirm_accept(LauncherModel *model);
void launcher_model_bios_play_generate(LauncherModel *model);
void launcher_model_setup_start_bios_regen(LauncherModel *model);
