// The BIOS status: a check that accepts, refuses or asks for preparation, the prompt and
// the provisional BIOS a failed preparation takes back, the first-run gates, and the
// remembered-setup files in the working folder.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <memory>
#include <string>

#include "launcher/jobs/launcher_jobs.h"
#include "launcher/model/launcher_model.h"
#include "launcher/model/launcher_bios_status.h"
#include "tests/support/disc_fixture.h"
#include "tests/support/test_support.h"

namespace {

// The game's check: "good.bin" is usable, "prep.bin" needs preparation, "zero.bin" makes
// the check fail, anything else is refused; the empty path is the built-in BIOS.
int32_t check(const char *path, VarnLauncherCBiosVerify *out) {
  const std::string p = path;
  auto ends = [&](const char *tail) { return p.size() >= std::strlen(tail) && !p.compare(p.size() - std::strlen(tail), std::string::npos, tail); };
  if (ends("zero.bin")) return 0;
  if (p.empty()) {
    out->usable = 1;
    std::strcpy(out->message, "Using bundled OpenBIOS.");
  } else if (ends("good.bin")) {
    out->usable = 1;
    std::strcpy(out->message, "good (CRC OK).");
  } else if (ends("prep.bin")) {
    out->prepare_available = 1;
    std::strcpy(out->message, "prep (CRC OK). Prepare it once.");
  } else {
    out->crc_mismatch = 1;
  }
  return 1;
}

std::string s_told_bios;
int s_told;
void told(void *, const char *, const char *bios) {
  s_told_bios = bios;
  s_told++;
}

int32_t prepare_fails(const char *, char *error, size_t size, VarnLauncherProgress, void *) {
  std::snprintf(error, size, "compiler missing");
  return 0;
}
int32_t prepare_works(const char *, char *, size_t, VarnLauncherProgress progress, void *user) {
  progress(user, 0.5f, "half way");
  return 1;
}

struct Bios {
  TempDir dir;
  std::unique_ptr<LauncherModel> m{new LauncherModel};
  VarnLauncherCGameInfo g{};
  std::string disc;
  Bios() {
    g.system_name = "PLAYSTATION";
    g.media_noun = "Disc";
    g.uses_bios = 1;
    g.bios_verify = check;
    g.no_setup_files = 1;
    g.persist_setup = told;
    disc = dir.file("game.cue");
    psx_test_write_file(disc, "FILE \"game.bin\" BINARY\n");
    s_told = 0;
  }
  void init(const char *bios = "") {
    VarnLauncherCSettings s{};
    std::snprintf(s.bios_path, sizeof s.bios_path, "%s", bios);
    launcher_model_init(m.get(), &s, &g, disc.c_str());
  }
  LauncherModel *operator->() { return m.get(); }
};

void wait_for_job(LauncherModel *m) {
  for (int i = 0; i < 2000 && m->job_running; i++) {
    launcher_model_poll_prepare_disc(m);
    usleep(1000);
  }
}

}  // namespace

TEST(LauncherBios, RequestsByVerdict) {
  const struct {
    const char *what, *path;
    bool ok, rejected, prompt;
    const char *bios_after, *message;
  } cases[] = {
      {"a usable file is taken", "/x/good.bin", true, false, false, "/x/good.bin", "good (CRC OK)."},
      {"a refused file keeps the BIOS", "/x/other.bin", true, true, false, "", "That file is not a usable BIOS."},
      {"a preparable file asks first", "/x/prep.bin", true, false, true, "", "prep (CRC OK). Prepare it once."},
      {"a failing check counts as needing preparation", "/x/zero.bin", true, false, true, "",
       "BIOS verification failed."},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.what);
    Bios t;
    t.init();
    EXPECT_TRUE(t->bios_ok);
    EXPECT_TRUE(t->bios_built_in);
    launcher_model_request_bios_path(t.m.get(), c.path);
    EXPECT_EQ(t->bios_ok != 0, c.ok);
    EXPECT_EQ(t->bios_rejected != 0, c.rejected);
    EXPECT_EQ(t->bios_confirm_prompt != 0, c.prompt);
    EXPECT_STREQ(t->settings.bios_path, c.bios_after);
    EXPECT_STREQ(t->bios_message, c.message);
    EXPECT_STREQ(t->pending_bios_path, c.prompt ? c.path : "");
  }
}

TEST(LauncherBios, SameBiosInOtherCaseChangesNothingAndOpenBiosAlwaysWins) {
  Bios t;
  t.init("/x/good.bin");
  EXPECT_EQ(s_told, 0);
  launcher_model_request_bios_path(t.m.get(), "/X/GOOD.BIN");
  EXPECT_STREQ(t->settings.bios_path, "/x/good.bin");
  EXPECT_EQ(s_told, 0);  // nothing recorded
  launcher_model_request_bios_path(t.m.get(), "");
  EXPECT_STREQ(t->settings.bios_path, "");
  EXPECT_EQ(s_told, 1);
  EXPECT_EQ(s_told_bios, "");
}

TEST(LauncherBios, NoCheckJudgesByTheFile) {
  Bios t;
  t.g.bios_verify = nullptr;
  t.init(t.dir.file("missing.bin").c_str());
  EXPECT_FALSE(t->bios_ok);
  EXPECT_STREQ(t->bios_message, "BIOS file not found.");
  psx_test_write_file(t.dir.file("there.bin"), "x");
  t.init(t.dir.file("there.bin").c_str());
  EXPECT_TRUE(t->bios_ok);
  EXPECT_STREQ(t->bios_message, "");
  t.init();
  EXPECT_STREQ(t->bios_message, "Using OpenBIOS.");
}

// Outside setup a preparable BIOS goes through the prompt; accepting it makes it
// provisional and starts the preparation job, whose failure brings the old BIOS back.
TEST(LauncherBios, ConfirmedPreparationFailsAndReverts) {
  Bios t;
  t.g.setup_host_present = 1;
  t.g.bios_prepare = prepare_fails;
  t.init("/x/good.bin");
  launcher_model_request_bios_path(t.m.get(), "/x/prep.bin");
  ASSERT_TRUE(t->bios_confirm_prompt);
  launcher_model_bios_confirm_accept(t.m.get());
  EXPECT_FALSE(t->bios_confirm_prompt);
  EXPECT_TRUE(t->bios_provisional);
  EXPECT_STREQ(t->settings.bios_path, "/x/prep.bin");
  EXPECT_TRUE(t->job_running);
  EXPECT_FALSE(launcher_model_can_launch(t.m.get()));  // no Play while a job runs
  wait_for_job(t.m.get());
  EXPECT_FALSE(t->bios_provisional);
  EXPECT_STREQ(t->settings.bios_path, "/x/good.bin");
  EXPECT_STREQ(t->notice, "compiler missing");
}

// In setup the preparable BIOS is switched at once; a successful preparation keeps it.
TEST(LauncherBios, PreparationInSetupCommits) {
  Bios t;
  t.g.setup_host_present = 1;
  t.g.bios_prepare = prepare_works;
  t.init("/x/good.bin");
  t->setup_active = 1;
  launcher_model_request_bios_path(t.m.get(), "/x/prep.bin");
  EXPECT_FALSE(t->bios_confirm_prompt);
  EXPECT_TRUE(t->bios_provisional);
  EXPECT_STREQ(t->previous_bios_path, "/x/good.bin");
  EXPECT_TRUE(launcher_model_setup_needs_bios_regen(t.m.get()));
  EXPECT_EQ(launcher_model_setup_bios_regen_blocker(t.m.get()), nullptr);
  launcher_model_setup_start_bios_regen(t.m.get());
  EXPECT_FALSE(t->setup_active);  // closed while the job runs
  wait_for_job(t.m.get());
  EXPECT_FALSE(t->bios_provisional);
  EXPECT_STREQ(t->settings.bios_path, "/x/prep.bin");
  EXPECT_STREQ(t->job_message, "BIOS ready.");
  EXPECT_TRUE(t->setup_active);  // started from setup: it comes back
}

TEST(LauncherBios, BlocksPlayAndGates) {
  Bios t;
  t.init("/x/good.bin");
  EXPECT_FALSE(launcher_model_bios_blocks_play(t.m.get()));
  t->bios_needs_prepare = 1;
  t->disc_identity.status = 1;
  EXPECT_TRUE(launcher_model_bios_blocks_play(t.m.get()));
  t->disc_identity.status = 3;  // a refused disc is the obstacle, not the BIOS
  EXPECT_FALSE(launcher_model_bios_blocks_play(t.m.get()));
  t->disc_identity.status = 1;
  t->settings.bios_path[0] = 0;  // OpenBIOS never blocks
  EXPECT_FALSE(launcher_model_bios_blocks_play(t.m.get()));
}

// Finishing setup: each row breaks one condition of a model that may finish.
TEST(LauncherBios, FinishSetupGateTable) {
  const struct {
    const char *what;
    void (*edit)(LauncherModel *);
    bool can;
  } cases[] = {
      {"everything in place", [](LauncherModel *) {}, true},
      {"a job runs", [](LauncherModel *m) { m->job_running = 1; }, false},
      {"no media", [](LauncherModel *m) { m->media_loaded = 0; }, false},
      {"the BIOS is not usable", [](LauncherModel *m) { m->bios_ok = 0; }, false},
      {"a build is required and none ran", [](LauncherModel *m) { m->build_required = 1; }, false},
      {"a build is required and one ran", [](LauncherModel *m) { m->build_required = m->setup_job_done = 1; }, true},
      {"the disc is not accepted", [](LauncherModel *m) { m->disc_identity.status = 3; }, false},
      {"the disc is not checked", [](LauncherModel *m) { m->disc_identity.status = 0; }, false},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.what);
    Bios t;
    t.init("/x/good.bin");
    t->disc_identity.status = 1;
    c.edit(t.m.get());
    EXPECT_EQ(launcher_model_can_finish_setup(t.m.get()), c.can);
    t->setup_active = 1;
    launcher_model_finish_setup(t.m.get());
    EXPECT_EQ(t->setup_active == 0, c.can);
  }
}

// The three one-line files in the working folder (here a folder of the test's own, and
// the program's folder is the test program's, so only the working folder's are read).
TEST(LauncherBios, SetupFilesWrittenAndRemoved) {
  Bios t;
  t.g.no_setup_files = 0;
  t.init();
  char here[4096];
  ASSERT_NE(getcwd(here, sizeof here), nullptr);
  ASSERT_EQ(chdir(t.dir.path().c_str()), 0);
  launcher_model_set_bios_path(t.m.get(), "/x/good.bin");
  const std::string bios = psx_test_read_text(t.dir.file("bios.cfg"));
  const std::string disc = psx_test_read_text(t.dir.file("disc.cfg"));
  // No media and OpenBIOS: every file goes (in the program's folder too).
  t->media_loaded = 0;
  launcher_model_set_bios_path(t.m.get(), "");
  bool removed = true;
  for (const char *name : {"rom.cfg", "disc.cfg", "bios.cfg"})
    removed = removed && !std::filesystem::exists(t.dir.file(name));
  ASSERT_EQ(chdir(here), 0);
  EXPECT_EQ(bios, "/x/good.bin\n");
  EXPECT_EQ(disc, t.disc + "\n");
  EXPECT_TRUE(removed);
  EXPECT_EQ(s_told, 2);
}
