// The launcher's one background job at a time. The job record is program-wide; the job
// thread writes only the record (the game function fills the output and error texts, the
// progress function the progress members under the lock, and the thread sets ok and done
// under the lock), and the launcher's thread reads the results only after it saw done.
// The game functions are copied into the record at the start, so the job thread never
// reads the model. The thread is joined when its result is taken, and a visit that ends
// while a job runs waits for it, so the process never ends in the middle of a build.
#include "launcher/jobs/launcher_jobs.h"

#include <cstdio>
#include <cstring>
#include <mutex>
#include <thread>

#include "launcher/model/launcher_bios_status.h"
#include "launcher/model/launcher_model.h"
#include "launcher/stores/launcher_text.h"
#include "launcher/model/launcher_media.h"

namespace {

// Runs builds and installs on a worker thread and brings each outcome back into the model. A
// request function checks the model and calls start_job, which fills the record and starts the
// thread; the thread calls the function for the kind and sets done last. Repeated calls of
// launcher_model_poll_prepare_disc copy progress out and, once done, join the thread and hand the
// result to apply_result, which may chain a rebuild after a disc. The BIOS functions at the end
// choose which job, if any, a new BIOS needs.
struct PrepJob {
  // The model the job belongs to; null once the result is taken or when the thread could not
  // start, so a poll then ignores the record.
  LauncherModel *owner;
  char input[512];
  char output[512];
  char error[1024];
  char progress_text[256];
  char archive[512];
  // Negative until the job reports a fraction; the poll passes on values from 0 up.
  float progress;
  int32_t kind;
  // Used by the toolchain job: 0 installs from the archive, 1 downloads, 2 downloads an update.
  int32_t mode;
  int32_t ok;
  int32_t done;
  // Set by each progress report and cleared by the poll, so a report is copied to the model once.
  int32_t progress_updated;
  // the game's function for the kind
  VarnLauncherJob job;
  int32_t (*ensure_toolchain)(int32_t, const char *, char *, size_t, VarnLauncherProgress, void *);
  int32_t (*bios_prepare)(const char *, char *, size_t, VarnLauncherProgress, void *);
};

// The job thread; a program that ends with a job still running waits for it rather than
// ending mid-write.
struct JobThread {
  std::thread thread;
  // Destroying a std::thread that is still joinable ends the process through std::terminate, so
  // this join is also needed for a normal exit.
  ~JobThread() {
    if (thread.joinable()) thread.join();
  }
};

PrepJob g_prep_job;
std::mutex g_prep_lock;
// Declared after the record and the lock so that it is destroyed before them: its join lets the
// job finish while both still exist.
JobThread g_prep_thread;

}  // namespace

// The progress function handed to the game (the job record is `job`).
static void prep_progress_cb(void *user, float fraction, const char *text) {
  PrepJob *job = static_cast<PrepJob *>(user);
  if (!job) return;
  std::lock_guard<std::mutex> hold(g_prep_lock);
  job->progress = fraction;
  // A report without text moves the fraction and keeps the last message.
  if (text && *text) lm_copy(job->progress_text, text);
  job->progress_updated = 1;
}

static void prep_thread_main(PrepJob *job) {
  job->output[0] = job->error[0] = 0;
  int32_t ok = 0;
  // Indexed by kind; start_job forces the kind into 0 to 5, which keeps the index inside these six
  // texts.
  static const char *const kMissing[6] = {"No prepare callback.",      "No rebuild callback.",
                                          "No toolchain ensure callback.", "No PGO optimize callback.",
                                          "No FMV timing optimize callback.", "No BIOS prepare callback."};
  const int kind = job->kind;
  if (kind == kJobToolchain && job->ensure_toolchain) {
    // An empty archive path is handed over as null, which is how the download modes arrive here.
    ok = job->ensure_toolchain(job->mode, job->archive[0] ? job->archive : nullptr, job->error, sizeof job->error,
                               prep_progress_cb, job) != 0;
  } else if (kind == kJobBiosPrepare && job->bios_prepare) {
    ok = job->bios_prepare(job->input, job->error, sizeof job->error, prep_progress_cb, job) != 0;
  } else if (kind != kJobToolchain && kind != kJobBiosPrepare && job->job) {
    ok = job->job(job->input, job->output, sizeof job->output, job->error, sizeof job->error, prep_progress_cb,
                  job) != 0;
  } else {
    lm_copy(job->error, kMissing[kind]);
  }
  // These two functions have no output buffer, so a fixed text fills the output.
  if (ok && (kind == kJobToolchain || kind == kJobBiosPrepare)) lm_copy(job->output, "ok");
  // The output and error were written without the lock. Setting done under it makes them visible
  // to the thread that later sees done under the same lock.
  std::lock_guard<std::mutex> hold(g_prep_lock);
  job->ok = ok;
  job->done = 1;
}

// Joins a finished thread of an earlier job; false while one still runs.
static bool thread_free() {
  if (!g_prep_thread.thread.joinable()) return true;
  {
    std::lock_guard<std::mutex> hold(g_prep_lock);
    // done still 0 means the thread may yet write the record, so a new job must not replace it.
    if (!g_prep_job.done) return false;
  }
  // Setting done is the thread's last work, so this join is short. It is required because
  // assigning a new thread over a joinable one would end the process.
  g_prep_thread.thread.join();
  return true;
}

static const char *text_or(const char *text, const char *fallback) { return text && *text ? text : fallback; }

// Callers check the model and the job's function first. The input is copied into the record, so
// the model's own path may change while the job runs.
static void start_job(LauncherModel *m, int kind, const char *input, int mode = 0, const char *archive = nullptr) {
  if (!thread_free()) {
    lm_copy(m->notice, "Failed to start prepare thread.");
    return;
  }
  {
    std::lock_guard<std::mutex> hold(g_prep_lock);
    // Clears done, the texts and the function pointers of the job before; only the pointer for the
    // new kind is then set. This must come after thread_free, since an earlier thread writes the
    // same record.
    g_prep_job = PrepJob{};
    g_prep_job.owner = m;
    g_prep_job.progress = -1.0f;
    // An unknown kind falls back to 0: 7 becomes 0, while 5 stays 5.
    g_prep_job.kind = kind >= 0 && kind <= 5 ? kind : 0;
    lm_copy(g_prep_job.input, input);
    g_prep_job.mode = mode;
    lm_copy(g_prep_job.archive, archive);
    switch (g_prep_job.kind) {
      // prepare_generate is preferred when the model has both functions.
      case kJobPrepareDisc: g_prep_job.job = m->prepare_generate ? m->prepare_generate : m->prepare_disc; break;
      case kJobRebuild: g_prep_job.job = m->rebuild; break;
      case kJobPgo: g_prep_job.job = m->pgo_optimize; break;
      case kJobFmvTiming: g_prep_job.job = m->fmv_timing_optimize; break;
      case kJobToolchain: g_prep_job.ensure_toolchain = m->ensure_toolchain; break;
      case kJobBiosPrepare: g_prep_job.bios_prepare = m->bios_prepare; break;
    }
  }
  m->job_running = 1;
  m->job_phase = 0.0f;
  m->job_progress = -1.0f;
  m->notice[0] = 0;
  // The thread has not started yet, so the record can be read here without the lock.
  switch (g_prep_job.kind) {
    case kJobPrepareDisc:
      m->job_title[0] = 0;
      lm_copy(m->job_message, text_or(m->generate_progress_text, "Preparing disc image…"));
      break;
    case kJobRebuild: lm_copy(m->job_message, text_or(m->rebuild_progress_text, "Building game…")); break;
    case kJobToolchain:
      lm_copy(m->job_title, mode == 2 ? "Updating build tools…" : "Installing build tools…");
      lm_copy(m->job_message, mode == 2   ? "Downloading toolchain update…"
                              : mode == 1 ? "Downloading portable cmake/clang…"
                                          : "Installing toolchain from zip…");
      break;
    case kJobPgo:
      lm_copy(m->job_title, "Optimize FMV Playback");
      lm_copy(m->job_message, text_or(m->pgo_progress_text, "Optimizing FMV (instrument → train → rebuild)…"));
      break;
    case kJobFmvTiming:
      lm_copy(m->job_title, "Apply FMV Timing Opt");
      lm_copy(m->job_message, text_or(m->fmv_timing_progress_text, "Regenerating sources and rebuilding…"));
      break;
    case kJobBiosPrepare:
      lm_copy(m->job_title, launcher_model_bios_prepare_title(m));
      lm_copy(m->job_message, text_or(m->bios_prepare_progress_text, "Compiling your BIOS for this build…"));
      break;
  }
  try {
    // The constructor throws when the system can't create a thread; the model then goes back to
    // idle with a notice, and the record loses its owner.
    g_prep_thread.thread = std::thread(prep_thread_main, &g_prep_job);
  } catch (const std::exception &) {
    m->job_running = 0;
    lm_copy(m->notice, "Failed to start prepare thread.");
    m->job_message[0] = 0;
    std::lock_guard<std::mutex> hold(g_prep_lock);
    g_prep_job.owner = nullptr;
  }
}

void launcher_model_start_prepare_disc(LauncherModel *m, const char *path) {
  if (!m || m->job_running || !(m->prepare_generate || m->prepare_disc) || !path || !*path) return;
  char media[512];
  // The comparison and the job use this copy, so they don't depend on the caller's text staying
  // unchanged through launcher_model_set_rom.
  lm_copy(media, path);
  if (!m->media_path[0] || std::strcmp(m->media_path, media)) launcher_model_set_rom(m, media);
  lm_persist_setup_sidecars(m);
  start_job(m, kJobPrepareDisc, media);
}

void launcher_model_start_rebuild(LauncherModel *m) {
  if (!m || m->job_running || !m->rebuild) return;
  if (!m->media_path[0]) {
    lm_copy(m->notice, "Select a ROM before rebuilding.");
    return;
  }
  m->job_title[0] = 0;
  start_job(m, kJobRebuild, m->media_path);
}

// Checks neither the rebuild function nor the media path. Without the function the job still
// starts and fails with "No rebuild callback.", so the chaining caller tests it first.
void launcher_model_begin_rebuild_locked(LauncherModel *m) {
  if (!m || m->job_running) return;
  start_job(m, kJobRebuild, m->media_path);
}

// The two optimisation builds: a prompt, then the build on the media path.
static void request_build(LauncherModel *m, int32_t LauncherModel::*prompt, VarnLauncherJob LauncherModel::*fn) {
  // Only raises the prompt; the build starts when the prompt is accepted. The member pointers let
  // both optimisations share this code.
  if (m && !m->job_running && m->*fn) m->*prompt = 1;
}
static void accept_build(LauncherModel *m, int32_t LauncherModel::*prompt, VarnLauncherJob LauncherModel::*fn,
                         int kind, const char *no_media) {
  if (!m || m->job_running || !(m->*fn)) return;
  // The prompt closes even when no disc is selected; the notice then says why nothing started.
  m->*prompt = 0;
  if (!m->media_path[0]) return lm_copy(m->notice, no_media);
  start_job(m, kind, m->media_path);
}

void launcher_model_request_pgo_optimize(LauncherModel *m) {
  request_build(m, &LauncherModel::pgo_prompt, &LauncherModel::pgo_optimize);
}
void launcher_model_pgo_confirm_cancel(LauncherModel *m) {
  if (m) m->pgo_prompt = 0;
}
void launcher_model_pgo_confirm_accept(LauncherModel *m) {
  accept_build(m, &LauncherModel::pgo_prompt, &LauncherModel::pgo_optimize, kJobPgo,
               "Select a disc image before optimizing FMV.");
}
void launcher_model_request_fmv_timing_optimize(LauncherModel *m) {
  request_build(m, &LauncherModel::fmv_timing_prompt, &LauncherModel::fmv_timing_optimize);
}
void launcher_model_fmv_timing_confirm_cancel(LauncherModel *m) {
  if (m) m->fmv_timing_prompt = 0;
}
void launcher_model_fmv_timing_confirm_accept(LauncherModel *m) {
  accept_build(m, &LauncherModel::fmv_timing_prompt, &LauncherModel::fmv_timing_optimize, kJobFmvTiming,
               "Select a disc image before applying FMV timing.");
}

void launcher_model_start_ensure_toolchain(LauncherModel *m) {
  if (!m || m->job_running) return;
  // A launcher that offers no toolchain step counts as ready and moves straight to step 1.
  if (!m->toolchain_offered) {
    m->toolchain_ready = 1;
    m->setup_step = 1;
    return;
  }
  bool update = false, use_installed = false;
  // Without a toolchain_is_ready function the answer is no.
  const auto ready_now = [m] { return m->toolchain_is_ready && m->toolchain_is_ready(); };
  // With an update pending, a ready toolchain is updated unless the update was skipped. One not
  // marked ready is updated too, unless skipped; then it is used if the check finds it ready, and
  // otherwise installed afresh.
  if (m->toolchain_update_pending) {
    if (m->toolchain_ready) {
      update = true;
      use_installed = m->toolchain_update_skipped;
    } else {
      update = !m->toolchain_update_skipped;
      use_installed = !update && ready_now();
    }
  } else {
    use_installed = m->toolchain_ready || ready_now();
  }
  // Tested before the update flag, so a skipped update on a ready toolchain, where both flags are
  // set, starts no job.
  if (use_installed) {
    m->toolchain_ready = 1;
    m->setup_step = 1;
    m->notice[0] = 0;
    lm_copy(m->job_message, "Using existing portable toolchain.");
    return;
  }
  if (!m->ensure_toolchain) return lm_copy(m->notice, "Toolchain install is not available in this build.");
  if (!m->toolchain_auto_download && !m->toolchain_zip_path[0])
    return lm_copy(m->notice, "Select a cmake-clang-v1 toolchain zip, or enable automatic download.");
  // Automatic download wins over a selected zip. A pending update that was not skipped gives mode
  // 2 and a first install mode 1; with automatic download off, both install from the zip as mode
  // 0.
  if (m->toolchain_auto_download)
    start_job(m, kJobToolchain, "", update ? 2 : 1);
  else
    start_job(m, kJobToolchain, "", 0, m->toolchain_zip_path);
}

void launcher_model_begin_bios_prepare(LauncherModel *m) {
  if (!m || m->job_running || !m->bios_prepare || !m->settings.bios_path[0]) return;
  start_job(m, kJobBiosPrepare, m->settings.bios_path);
}

static void reopen_setup(LauncherModel *m) {
  // Setup returns only when the job came from it or a build is still required. The flag is cleared
  // either way, so it serves one job.
  if (m->regen_from_setup || m->build_required) {
    m->setup_active = 1;
    m->setup_step = 1;
  }
  m->regen_from_setup = 0;
}

static void fail(LauncherModel *m, const char *error, const char *fallback) {
  lm_bios_revert_uncommitted(m);
  m->job_message[0] = 0;
  // The job's own error text is preferred; the fallback covers a job that failed without one.
  lm_copy(m->notice, error[0] ? error : fallback);
  reopen_setup(m);
}

// The finished job's result applied to the model.
static void apply_result(LauncherModel *m, int kind, bool ok, const char *output, const char *error) {
  // Has to be cleared before the switch: the rebuild chained after a disc returns at once while
  // job_running is set.
  m->job_running = 0;
  m->job_progress = -1.0f;
  // Builds and disc preparation must also name their result: success with an empty output is
  // treated as a failure. The toolchain and BIOS cases look at ok alone.
  const bool built = ok && output[0];
  switch (kind) {
    case kJobToolchain:
      m->job_title[0] = 0;
      // Unlike the other kinds this doesn't go through fail, so the BIOS choice and the setup
      // flags stay as they were.
      if (!ok) {
        m->job_message[0] = 0;
        lm_copy(m->notice, error[0] ? error : "Toolchain install failed.");
        return;
      }
      m->toolchain_ready = 1;
      m->toolchain_update_pending = m->toolchain_update_skipped = 0;
      m->setup_step = 1;
      m->notice[0] = 0;
      lm_copy(m->job_message, "Build tools ready — continue with BIOS and disc.");
      return;
    case kJobBiosPrepare:
      m->job_title[0] = 0;
      if (!ok) {
        fail(m, error, "BIOS prepare failed.");
        return;
      }
      launcher_bios_commit(m);
      launcher_model_refresh_bios_status(m);
      m->notice[0] = 0;
      lm_copy(m->job_message, text_or(m->bios_prepare_done_text, "BIOS ready."));
      reopen_setup(m);
      return;
    case kJobRebuild:
    case kJobPgo:
    case kJobFmvTiming: {
      static const char *const kFail[3] = {"Rebuild failed.", "FMV optimize failed.", "FMV timing apply failed."};
      static const char *const kRestart[3] = {"Build complete — restarting…", "FMV optimize complete — restarting…",
                                              "FMV timing applied — restarting…"};
      // Picks the matching entry of the two tables above: 0 rebuild, 1 FMV optimisation, 2 FMV
      // timing.
      const int i = kind == kJobRebuild ? 0 : kind == kJobPgo ? 1 : 2;
      if (!built) return fail(m, error, kFail[i]);
      lm_copy(m->relaunch_exe, output);
      launcher_bios_commit(m);
      m->regen_from_setup = 0;
      lm_persist_setup_sidecars(m);
      m->setup_job_done = 1;
      const char *done = i == 0   ? text_or(m->rebuild_done_text, "Build complete.")
                         : i == 1 ? text_or(m->pgo_done_text, "FMV optimize complete.")
                                  : text_or(m->fmv_timing_done_text, "FMV timing applied.");
      lm_copy(m->job_message, done);
      m->notice[0] = 0;
      // The restart text replaces the done text, and the action is set only when the model asks
      // for a relaunch.
      if (m->rebuild_relaunches) {
        lm_copy(m->job_message, kRestart[i]);
        m->action = 3;
      }
      return;
    }
    default:
      if (!built) return fail(m, error, "Disc prepare failed.");
      // The output of a disc job is the path of the prepared disc, which becomes the model's media
      // and the input of a chained rebuild.
      launcher_model_set_rom(m, output);
      m->notice[0] = 0;
      if (m->rebuild_after_prepare && m->rebuild) {
        // The BIOS stays provisional until the rebuild ends.
        lm_copy(m->job_message, text_or(m->generate_done_text, "Sources ready — starting build…"));
        // Sets job_running again, so the caller sees one continuous job. regen_from_setup is left
        // as it is, so that a failed rebuild can still bring setup back.
        return launcher_model_begin_rebuild_locked(m);
      }
      launcher_bios_commit(m);
      m->regen_from_setup = 0;
      m->setup_job_done = 1;
      lm_copy(m->job_message, text_or(m->generate_done_text, "Disc ready."));
      return;
  }
}

void launcher_model_poll_prepare_disc(LauncherModel *m) {
  if (!m || !m->job_running) return;
  // Advances by 0.02 a call and wraps after about 50 calls, whatever the job reports.
  m->job_phase += 0.02f;
  if (m->job_phase > 1.0f) m->job_phase = 0.0f;
  bool finished = false;
  int kind = 0;
  bool ok = false;
  char output[512] = {}, error[1024] = {};
  {
    std::lock_guard<std::mutex> hold(g_prep_lock);
    // A record that belongs to another model, or to none, is left untouched.
    if (g_prep_job.owner != m) return;
    if (g_prep_job.progress_updated) {
      if (g_prep_job.progress >= 0.0f) m->job_progress = g_prep_job.progress;
      if (g_prep_job.progress_text[0]) lm_copy(m->job_message, g_prep_job.progress_text);
      g_prep_job.progress_updated = 0;
    }
    if (g_prep_job.done) {
      finished = true;
      kind = g_prep_job.kind;
      ok = g_prep_job.ok != 0;
      // Copied out because apply_result may start the next job, which clears the record.
      lm_copy(output, g_prep_job.output);
      lm_copy(error, g_prep_job.error);
      // Marks the result as taken, so no later poll applies it again.
      g_prep_job.owner = nullptr;
    }
  }
  if (!finished) return;
  if (g_prep_thread.thread.joinable()) g_prep_thread.thread.join();
  // Called with the lock released: a chained job takes it again in start_job, and std::mutex can't
  // be locked twice by one thread.
  apply_result(m, kind, ok, output, error);
}

void launcher_model_wait_job(LauncherModel *m) {
  // A prepared disc may chain a rebuild, which sets job_running again; the loop then waits a
  // second time.
  while (m && m->job_running) {
    {
      std::lock_guard<std::mutex> hold(g_prep_lock);
      // No result can come for this model, so the flag is cleared; otherwise the loop would never
      // end.
      if (g_prep_job.owner != m) {
        m->job_running = 0;
        return;
      }
    }
    std::fprintf(stderr, "[launcher] waiting for the running job to finish\n");
    // Joined without the lock, because the job thread needs it to report progress and to set done;
    // holding it here would block both for ever.
    if (g_prep_thread.thread.joinable()) g_prep_thread.thread.join();
    launcher_model_poll_prepare_disc(m);  // may chain the next job
  }
}

// Starts the work that makes a BIOS needing preparation usable.
static void lm_bios_kick_generate(LauncherModel *m) {
  if (!m || m->job_running) return;
  // Without a setup host nothing is prepared, and the uncommitted BIOS choice is given up.
  if (!m->setup_host_present) {
    lm_bios_revert_uncommitted(m);
    m->regen_from_setup = 0;
    return;
  }
  m->setup_active = m->bios_confirm_prompt = m->bios_play_prompt = 0;
  // The BIOS's own preparation goes first, before the toolchain and the disc are looked at; the
  // steps below serve a model without that function or without a BIOS path.
  if (m->bios_prepare && m->settings.bios_path[0]) return launcher_model_begin_bios_prepare(m);
  if (m->toolchain_offered) {
    if (m->toolchain_is_ready && m->toolchain_is_ready()) m->toolchain_ready = 1;
    if (!m->toolchain_ready) {
      // With setup involved, it reopens at step 0 for the toolchain and the new BIOS is kept;
      // otherwise the choice is reverted.
      if (m->regen_from_setup || m->build_required) {
        m->setup_active = 1;
        m->setup_step = 0;
        m->regen_from_setup = 0;
      } else {
        m->regen_from_setup = 0;
        lm_bios_revert_uncommitted(m);
      }
      return;
    }
  }
  // Preparing the loaded disc again is the fallback; without a disc or a prepare function the
  // choice is reverted and setup opens at step 1.
  if (m->media_loaded && m->media_path[0] && (m->prepare_generate || m->prepare_disc)) {
    lm_persist_setup_sidecars(m);
    char media[512];
    lm_copy(media, m->media_path);
    return launcher_model_start_prepare_disc(m, media);
  }
  lm_bios_revert_uncommitted(m);
  m->regen_from_setup = 0;
  m->setup_active = 1;
  m->setup_step = 1;
}

void launcher_model_bios_confirm_accept(LauncherModel *m) {
  if (!m || m->job_running) return;
  m->bios_confirm_prompt = 0;
  // The old path has to be saved before the next line overwrites it. The new one counts as
  // provisional until a job's result commits it.
  lm_copy(m->previous_bios_path, m->settings.bios_path);
  lm_copy(m->settings.bios_path, m->pending_bios_path);
  m->bios_provisional = 1;
  launcher_model_refresh_bios_status(m);
  lm_bios_kick_generate(m);
}

void launcher_model_bios_play_generate(LauncherModel *m) {
  if (!m || m->job_running) return;
  m->bios_play_prompt = 0;
  lm_bios_kick_generate(m);
}
void launcher_model_setup_start_bios_regen(LauncherModel *m) {
  if (!launcher_model_can_start_bios_regen(m)) return;
  // Recorded before the call because lm_bios_kick_generate clears setup_active; reopen_setup later
  // needs to know that the job came from setup.
  if (m->setup_active) m->regen_from_setup = 1;
  lm_bios_kick_generate(m);
}
