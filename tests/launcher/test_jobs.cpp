// The background job: progress reported from the job thread reaches the model through the
// poll (a negative fraction changes only the text), a disc preparation chains the rebuild
// on the prepared image, a relaunching build ends the visit with action 3, a failure
// reverts a provisional BIOS, and a visit that ends while a job runs waits for it. These
// tests also run under ThreadSanitizer.
#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>

#include "launcher/jobs/launcher_jobs.h"
#include "launcher/model/launcher_model.h"

namespace {

std::atomic<int> s_step;      // the test lets the game function go on step by step
std::atomic<int> s_reached;   // how far the game function got
std::string s_rebuilt_from;   // written by the job thread, read after the job ended

void wait_until(int step) {
  while (s_step.load() < step) usleep(200);
}

int32_t prepare(const char *input, char *out, size_t size, char *, size_t, VarnLauncherProgress progress,
                void *user) {
  progress(user, 0.25f, "reading");
  s_reached = 1;
  wait_until(1);
  progress(user, -1.0f, "still reading");
  s_reached = 2;
  wait_until(2);
  std::snprintf(out, size, "%s.prepared.cue", input);
  return 1;
}
int32_t rebuild(const char *input, char *out, size_t size, char *, size_t, VarnLauncherProgress, void *) {
  s_rebuilt_from = input;
  std::snprintf(out, size, "/opt/game/new-build");
  return 1;
}
int32_t rebuild_fails(const char *, char *, size_t, char *, size_t, VarnLauncherProgress, void *) { return 0; }
int32_t slow_rebuild(const char *, char *out, size_t size, char *, size_t, VarnLauncherProgress, void *) {
  s_reached = 1;
  usleep(50000);
  std::snprintf(out, size, "/opt/game/new-build");
  return 1;
}

struct Jobs {
  std::unique_ptr<LauncherModel> m{new LauncherModel};
  VarnLauncherCGameInfo g{};
  Jobs() {
    s_step = s_reached = 0;
    s_rebuilt_from.clear();
    g.system_name = "PLAYSTATION";
    g.setup_host_present = 1;
    g.no_setup_files = 1;
  }
  void init() { launcher_model_init(m.get(), nullptr, &g, nullptr); }
  LauncherModel *operator->() { return m.get(); }
  void poll_until_reached(int n) {
    while (s_reached.load() < n) usleep(200);
    usleep(2000);
    launcher_model_poll_prepare_disc(m.get());
  }
  void finish() {
    for (int i = 0; i < 5000 && m->job_running; i++) {
      launcher_model_poll_prepare_disc(m.get());
      usleep(500);
    }
  }
};

}  // namespace

TEST(LauncherJobs, ProgressThenTheRebuildChainAndRelaunch) {
  Jobs t;
  t.g.prepare_disc = prepare;
  t.g.rebuild = rebuild;
  t.g.rebuild_after_prepare = t.g.rebuild_relaunches = 1;
  t.init();
  launcher_model_start_prepare_disc(t.m.get(), "/discs/raw.bin");
  ASSERT_TRUE(t->job_running);
  EXPECT_STREQ(t->job_message, "Preparing disc image…");
  launcher_model_start_rebuild(t.m.get());  // one job at a time: ignored
  t.poll_until_reached(1);
  EXPECT_FLOAT_EQ(t->job_progress, 0.25f);
  EXPECT_STREQ(t->job_message, "reading");
  s_step = 1;
  t.poll_until_reached(2);
  EXPECT_FLOAT_EQ(t->job_progress, 0.25f);  // a negative fraction keeps the bar
  EXPECT_STREQ(t->job_message, "still reading");
  s_step = 2;
  t.finish();
  EXPECT_EQ(s_rebuilt_from, "/discs/raw.bin.prepared.cue");
  EXPECT_STREQ(t->media_path, "/discs/raw.bin.prepared.cue");
  EXPECT_STREQ(t->relaunch_exe, "/opt/game/new-build");
  EXPECT_STREQ(t->job_message, "Build complete — restarting…");
  EXPECT_EQ(t->action, 3);
  EXPECT_TRUE(t->setup_job_done);
}

TEST(LauncherJobs, FailedRebuildRevertsAndReopensSetup) {
  Jobs t;
  t.g.rebuild = rebuild_fails;
  t.g.build_required = 1;
  t.init();
  std::strcpy(t->media_path, "/discs/game.cue");
  std::strcpy(t->settings.bios_path, "/x/new.bin");
  std::strcpy(t->previous_bios_path, "/x/old.bin");
  t->bios_provisional = 1;
  t->setup_active = 0;
  launcher_model_start_rebuild(t.m.get());
  t.finish();
  EXPECT_STREQ(t->notice, "Rebuild failed.");
  EXPECT_STREQ(t->settings.bios_path, "/x/old.bin");
  EXPECT_FALSE(t->bios_provisional);
  EXPECT_TRUE(t->setup_active);
  EXPECT_EQ(t->setup_step, 1);
  EXPECT_EQ(t->action, 0);
}

TEST(LauncherJobs, MissingFunctionsAndToolchainChoices) {
  Jobs t;
  t.g.toolchain_offered = 1;
  t.init();
  t->toolchain_auto_download = 0;
  launcher_model_start_ensure_toolchain(t.m.get());
  EXPECT_STREQ(t->notice, "Toolchain install is not available in this build.");
  t->toolchain_ready = 1;
  launcher_model_start_ensure_toolchain(t.m.get());
  EXPECT_STREQ(t->job_message, "Using existing portable toolchain.");
  EXPECT_FALSE(t->job_running);
  launcher_model_start_rebuild(t.m.get());  // no rebuild function: nothing starts
  EXPECT_FALSE(t->job_running);
}

// Closing the window while a build runs: the visit's end waits for the job and applies
// its result, instead of leaving the game's function to be cut off at exit.
TEST(LauncherJobs, CloseDuringAJobWaitsForIt) {
  Jobs t;
  t.g.rebuild = slow_rebuild;
  t.init();
  std::strcpy(t->media_path, "/discs/game.cue");
  launcher_model_start_rebuild(t.m.get());
  ASSERT_TRUE(t->job_running);
  t->action = 2;  // the window was closed
  launcher_model_wait_job(t.m.get());
  EXPECT_EQ(s_reached.load(), 1);
  EXPECT_FALSE(t->job_running);
  EXPECT_STREQ(t->relaunch_exe, "/opt/game/new-build");
  EXPECT_STREQ(t->job_message, "Build complete.");
}
