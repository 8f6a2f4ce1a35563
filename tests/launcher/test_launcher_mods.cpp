// The launcher's mod rules over an in-memory provider: the prepare and launch state
// machine (at once, queued on the commit worker, cached, failures not retried,
// exceptions), the listing of hidden features, Disable all with its rollback, the
// integer option rule, the resource chain through the built-in browser with its cancel,
// folder URLs and the links a manifest may open.
#include <gtest/gtest.h>
#include <imgui.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <memory>
#include <stdexcept>
#include <utility>
#include <thread>
#include <string>
#include <vector>

#include "launcher/model/launcher_model.h"
#include "launcher/model/launcher_mods.h"
#include "launcher/ui/launcher_mods_view.h"
#include "launcher/ui/launcher_pickers.h"
#include "runtime/support/copy_text.h"
#include "tests/support/disc_fixture.h"
#include "tests/support/test_support.h"

namespace {

// A provider whose answers the test sets; it counts the calls the launcher makes.
struct FakeMods {
  struct Feature {
    std::string package, id;
    bool enabled = false, hidden = false, refuse = false;
    Feature(std::string p, std::string i, bool on = false, bool hide = false)
        : package(std::move(p)), id(std::move(i)), enabled(on), hidden(hide) {}
  };
  std::vector<Feature> features;
  struct Resource {
    std::string id, label, path;
    bool required = true;
  };
  std::vector<Resource> resources;
  int commits = 0, requests = 0, tokens = 0;
  // A commit_result of 0 is a failed commit. For a request, 0 leads to a job on the worker, 1
  // means already prepared, and another value such as 5 is a failure.
  int commit_result = 1, request_result = 0;
  int throw_in = 0;  // 1 commit throws a standard exception, 2 something else, 3 the token throws
  void *token = (void *)1;
  std::string error = "no disc for these mods";
  std::vector<std::string> enable_calls;
  VarnLauncherCModProvider table{};

  static FakeMods &of(void *u) { return *static_cast<FakeMods *>(u); }
  // The lambdas capture nothing, because the slots are plain function pointers; they reach this
  // object through user. A copied FakeMods would still have its table pointing at the original, so
  // tests use each one in place.
  FakeMods() {
    table.user = this;
    table.commit = [](void *u, const char *) -> int32_t {
      FakeMods &f = of(u);
      f.commits++;
      if (f.throw_in == 1) throw std::runtime_error("disc hashing ran out of memory");
      // An int does not derive from std::exception, so only a catch-all handler stops it and there
      // is no text to take from it.
      if (f.throw_in == 2) throw 7;
      return f.commit_result;
    };
    table.error = [](void *u) { return of(u).error.c_str(); };
    table.feature_count = [](void *u) { return (int32_t)of(u).features.size(); };
    table.feature_get = [](void *u, int32_t i, VarnLauncherCModFeature *out) -> int32_t {
      FakeMods &f = of(u);
      if (i < 0 || i >= (int32_t)f.features.size()) return 0;
      *out = {};
      psx_copy_text(out->package_id, sizeof out->package_id, f.features[i].package.c_str());
      psx_copy_text(out->id, sizeof out->id, f.features[i].id.c_str());
      out->enabled = f.features[i].enabled;
      out->hidden = f.features[i].hidden;
      return 1;
    };
    table.feature_enable = [](void *u, const char *pkg, const char *id, int32_t on) -> int32_t {
      FakeMods &f = of(u);
      // Logged before the lookup, so a refused or unknown feature shows up in the list as well;
      // the package is not part of the entry.
      f.enable_calls.push_back(std::string(on ? "+" : "-") + id);
      for (Feature &x : f.features)
        if (x.package == pkg && x.id == id) {
          if (x.refuse) return 0;
          x.enabled = on != 0;
          return 1;
        }
      return 0;
    };
    table.feature_resource_count = [](void *u, const char *, const char *) {
      return (int32_t)of(u).resources.size();
    };
    table.feature_resource_get = [](void *u, const char *, const char *, int32_t i,
                                    VarnLauncherCModResource *out) -> int32_t {
      FakeMods &f = of(u);
      if (i < 0 || i >= (int32_t)f.resources.size()) return 0;
      *out = {};
      psx_copy_text(out->id, sizeof out->id, f.resources[i].id.c_str());
      psx_copy_text(out->label, sizeof out->label, f.resources[i].label.c_str());
      psx_copy_text(out->path, sizeof out->path, f.resources[i].path.c_str());
      psx_copy_text(out->format, sizeof out->format, "file");
      out->required = f.resources[i].required;
      return 1;
    };
    table.feature_resource_set_path = [](void *u, const char *, const char *, const char *id,
                                         const char *path) -> int32_t {
      for (Resource &r : of(u).resources)
        if (r.id == id) r.path = path;
      return 1;
    };
  }
  // Preparation ahead of Play offered.
  void staged() {
    table.prepare_supported = 1;
    table.prepare_request = [](void *u, const char *) -> int32_t {
      FakeMods &f = of(u);
      f.requests++;
      return f.request_result;
    };
    table.prepare_token = [](void *u) -> void * {
      FakeMods &f = of(u);
      f.tokens++;
      if (f.throw_in == 3) throw std::runtime_error("selection unreadable");
      return f.token;
    };
  }
};

// Runs a queued job to its end as the frame loop does.
void finish(LauncherModPreparation &p) {
  // The job begins only at start(); collect() is then polled until it reports the end. No time
  // limit applies, so a worker that never ends hangs the test here.
  p.start();
  while (!p.collect()) std::this_thread::yield();
}

}  // namespace

// The answers of launch() as these tests pin them: 1 to go on into the game, 2 for work queued or
// still running, 3 for a failure whose text is in prepare_error.
TEST(LauncherModPreparation, PlayWithoutStagingCommitsAtOnce) {
  FakeMods f;
  LauncherModPreparation p;
  EXPECT_EQ(p.launch(&f.table, false, "/discs/game.cue"), 1);
  EXPECT_EQ(f.commits, 1);
  EXPECT_FALSE(p.running);
  f.commit_result = 0;
  EXPECT_EQ(p.launch(&f.table, false, "/discs/game.cue"), 3);
  EXPECT_STREQ(p.prepare_error, "no disc for these mods");
  f.error.clear();
  EXPECT_EQ(p.launch(&f.table, false, "/discs/game.cue"), 3);
  EXPECT_STREQ(p.prepare_error, "The mod operation failed.");
  f.throw_in = 2;
  EXPECT_EQ(p.launch(&f.table, false, nullptr), 3);
  EXPECT_STREQ(p.prepare_error, "The mod operation raised an exception.");
  // No provider, or no commit slot: play without mods.
  EXPECT_EQ(p.launch(nullptr, false, "x"), 1);
  f.table.commit = nullptr;
  EXPECT_EQ(p.launch(&f.table, false, "x"), 1);
  EXPECT_FALSE(p.running);
}

TEST(LauncherModPreparation, StagedPlayQueuesTheWorkerAndABusyPlayWaits) {
  FakeMods f;
  f.staged();
  LauncherModPreparation p;
  EXPECT_EQ(p.launch(&f.table, false, "/discs/a.cue"), 2);
  // launch() only marks the job: start_pending waits for start(), so no commit has been counted
  // yet.
  EXPECT_TRUE(p.running && p.start_pending && p.for_launch);
  EXPECT_EQ(f.commits, 0);
  // Play again while it runs: untouched.
  EXPECT_EQ(p.launch(&f.table, false, "/discs/a.cue"), 2);
  // 0 means nothing was done: work ahead of Play does not replace or join a running job.
  EXPECT_EQ(p.prepare_if_changed(&f.table, false, "/discs/a.cue"), 0);
  finish(p);
  EXPECT_EQ(f.commits, 1);
  EXPECT_TRUE(p.succeeded);
  EXPECT_FALSE(p.running);
  // A failing commit on the worker: its text, the standard exception's, the default for others.
  const struct {
    int result, throw_in;
    const char *error, *text;
  } cases[] = {{0, 0, "bad disc", "bad disc"},
               {0, 0, "", "The mod operation failed."},
               {1, 1, "", "disc hashing ran out of memory"},
               {1, 2, "", "The mod operation raised an exception."}};
  for (const auto &c : cases) {
    // Set between jobs, after finish() has collected the previous one, so the worker does not read
    // these fields while they change. In the third row error is empty and the text comes from the
    // exception itself.
    f.commit_result = c.result, f.throw_in = c.throw_in, f.error = c.error;
    // ASSERT, since finish() would have no job to wait for if nothing was queued. The same object
    // takes four failing jobs in a row, so a failure must leave it ready for the next.
    ASSERT_EQ(p.queue(&f.table, "/discs/a.cue", true), 2);
    finish(p);
    EXPECT_FALSE(p.succeeded) << c.text;
    EXPECT_STREQ(p.error_text, c.text);
  }
}

TEST(LauncherModPreparation, AheadOfPlayCachedFailuresNotRetriedAndResumeSkips) {
  FakeMods f;
  f.staged();
  LauncherModPreparation p;
  f.request_result = 1;  // already prepared: no worker
  EXPECT_EQ(p.prepare_if_changed(&f.table, false, "/discs/a.cue"), 1);
  EXPECT_FALSE(p.running);
  EXPECT_EQ(p.prepare_if_changed(&f.table, false, "/discs/a.cue"), 0);  // same disc and token
  EXPECT_EQ(f.requests, 1);
  f.token = (void *)2;  // the selection changed
  // A request answered with 0 has work to do, so the new token gives 2 and a queued job. finish()
  // must end it, or the next calls would answer 0 because a job is running.
  f.request_result = 0;
  EXPECT_EQ(p.prepare_if_changed(&f.table, false, "/discs/a.cue"), 2);
  finish(p);
  // A failed request is not asked again every frame; another disc or token tries again.
  f.request_result = 5;
  f.error = "mods need disc 2";
  EXPECT_EQ(p.prepare_if_changed(&f.table, false, "/discs/b.cue"), 3);
  EXPECT_STREQ(p.prepare_error, "mods need disc 2");
  const int asked = f.requests;
  EXPECT_EQ(p.prepare_if_changed(&f.table, false, "/discs/b.cue"), 0);
  EXPECT_EQ(f.requests, asked);
  f.token = (void *)3;
  EXPECT_EQ(p.prepare_if_changed(&f.table, false, "/discs/b.cue"), 3);
  EXPECT_EQ(f.requests, asked + 1);
  // A throwing token: failed, not retried for that disc.
  f.throw_in = 3;
  // The exception leaves no token to compare, so the disc alone has to stop the next call from
  // trying again. Play on that disc answers 3 too.
  EXPECT_EQ(p.prepare_if_changed(&f.table, false, "/discs/c.cue"), 3);
  EXPECT_STREQ(p.prepare_error, "selection unreadable");
  EXPECT_EQ(p.prepare_if_changed(&f.table, false, "/discs/c.cue"), 0);
  EXPECT_EQ(p.launch(&f.table, false, "/discs/c.cue"), 3);
  EXPECT_TRUE(p.failed);
  // Resumed sessions prepare nothing ahead and commit at once on Play.
  f.throw_in = 0;
  EXPECT_EQ(p.prepare_if_changed(&f.table, true, "/discs/d.cue"), 0);
  // The table still offers staging, yet a resumed launch answers 1, not 2: it commits without the
  // worker.
  EXPECT_EQ(p.launch(&f.table, true, "/discs/d.cue"), 1);
  // Nothing to prepare without staging or a disc.
  FakeMods plain;
  EXPECT_EQ(p.prepare_if_changed(&plain.table, false, "/discs/a.cue"), 0);
  EXPECT_EQ(p.prepare_if_changed(&f.table, false, ""), 0);
}

TEST(LauncherMods, HiddenFeaturesAndPackagesListing) {
  FakeMods f;
  f.features = {{"solo", "secret", true, true}, {"solo", "shown", false, false}, {"ghost", "only", false, true}};
  f.table.hide_hidden_features = 0;
  // solo/secret counts because it is enabled, solo/shown because it is not hidden; ghost/only is
  // neither. With the switch at 1 being enabled no longer helps, which leaves 1.
  EXPECT_EQ(launcher_mod_listed_feature_count(&f.table), 2);  // the hidden one is enabled
  EXPECT_EQ(launcher_mod_package_listed(&f.table, "ghost"), 1);
  f.table.hide_hidden_features = 1;
  EXPECT_EQ(launcher_mod_listed_feature_count(&f.table), 1);
  EXPECT_EQ(launcher_mod_package_listed(&f.table, "solo"), 1);
  EXPECT_EQ(launcher_mod_package_listed(&f.table, "ghost"), 0);
  EXPECT_EQ(launcher_mod_package_listed(&f.table, "featureless"), 1);
  VarnLauncherCModFeature hidden{};
  hidden.hidden = 1;
  EXPECT_EQ(launcher_mod_feature_concealed(&f.table, &hidden), 1);
  // A null table acts like a switch at 0: a hidden feature is listed once it is enabled.
  EXPECT_EQ(launcher_mod_feature_listed(nullptr, &hidden), 0);
  hidden.enabled = 1;
  EXPECT_EQ(launcher_mod_feature_listed(nullptr, &hidden), 1);
  EXPECT_EQ(launcher_mod_feature_listed(&f.table, nullptr), 0);
}

TEST(LauncherMods, DisableAllRollsBackWhenOneRefuses) {
  FakeMods f;
  f.features = {{"p", "a", true}, {"p", "b", true}, {"p", "c", true}, {"p", "hid", true, true}};
  f.features[1].refuse = true;
  f.table.hide_hidden_features = 1;
  f.error = "b is locked by the lobby";
  std::unique_ptr<LauncherModel> m(new LauncherModel{});
  m->mod_provider = &f.table;
  EXPECT_FALSE(launcher_mod_disable_all(m.get()));
  // a goes off, b refuses, a goes back on; c is never asked. The rollback must cover just what was
  // changed, or the player would be left with half a selection.
  EXPECT_EQ(f.enable_calls, (std::vector<std::string>{"-a", "-b", "+a"}));
  for (const auto &x : f.features) EXPECT_TRUE(x.enabled) << x.id;
  EXPECT_STREQ(m->status_line, "b is locked by the lobby");
  f.features[1].refuse = false;
  f.enable_calls.clear();
  EXPECT_TRUE(launcher_mod_disable_all(m.get()));
  // The concealed feature is left as it was.
  EXPECT_EQ(f.enable_calls, (std::vector<std::string>{"-a", "-b", "-c"}));
  EXPECT_TRUE(f.features[3].enabled);
  EXPECT_STREQ(m->status_line, "All mod features disabled. Changes apply on PLAY.");
}

TEST(LauncherMods, IntegerOptionClampsAndSnaps) {
  VarnLauncherCModOption o{};
  o.min = 10, o.max = 100, o.step = 5;
  EXPECT_EQ(launcher_mod_integer_option_parse(&o, "37"), 37);
  // 42 is 32 above the minimum of 10, and 32 holds six whole steps of 5, so the result is 10 + 30
  // = 40.
  EXPECT_EQ(launcher_mod_integer_option_commit(&o, 37 + 5), 40);  // the step button from 37
  EXPECT_EQ(launcher_mod_integer_option_commit(&o, 200), 100);
  EXPECT_EQ(launcher_mod_integer_option_commit(&o, -3), 10);
  // Text that is not wholly a number, or does not fit 64 bits, gives the minimum and not the
  // nearest bound: the long row of nines gives 10, not 100. A leading space is accepted.
  const struct {
    const char *text;
    int64_t value;
  } reads[] = {{"abc", 10}, {"12x", 10}, {"", 10}, {" 55", 55}, {"-7", 10}, {"99999999999999999999", 10}};
  for (const auto &r : reads) EXPECT_EQ(launcher_mod_integer_option_parse(&o, r.text), r.value) << r.text;
  for (int64_t step : {0, 1}) {
    o.step = step;
    EXPECT_EQ(launcher_mod_integer_option_commit(&o, 37), 37);
  }
  // The whole signed range: the offset from the minimum does not overflow.
  o.min = INT64_MIN, o.max = INT64_MAX, o.step = 3;
  // INT64_MAX - INT64_MIN does not fit a signed 64-bit number but is exactly UINT64_MAX unsigned.
  // That is divisible by 3, so the remainder is 0 and the expected result is INT64_MAX itself.
  EXPECT_EQ(launcher_mod_integer_option_commit(&o, INT64_MAX), INT64_MAX - (int64_t)(UINT64_MAX % 3));
}

TEST(LauncherMods, ResourceChainAsksInTurnAndStopsOnCancel) {
  const char *old_path = std::getenv("PATH");
  // Copied at once, because the setenv below may invalidate the pointer getenv returned.
  const std::string kept = old_path ? old_path : "";
  ::setenv("PATH", "/nonexistent", 1);  // no dialog program: the built-in browser answers
  FakeMods f;
  f.resources = {{"disc", "Game disc", ""}, {"music", "Music folder", ""}, {"art", "Artwork", ""}, {"extra", "Extra", "", false}};
  std::unique_ptr<LauncherModel> m(new LauncherModel{});
  m->mod_provider = &f.table;
  prompt_missing_mod_resources(m.get(), "p", "feat", 0);
  ASSERT_TRUE(g_picker.open);
  EXPECT_EQ(g_picker.title, "Game disc");
  // Stands for the player's choice: the path goes to the provider through
  // feature_resource_set_path, and the chain then opens the picker for the next resource.
  builtin_picker_finish("/discs/game.cue");
  EXPECT_EQ(f.resources[0].path, "/discs/game.cue");
  ASSERT_TRUE(g_picker.open);  // the next missing one at once
  EXPECT_EQ(g_picker.title, "Music folder");
  // A null path is a cancel and ends the chain, so the player is not led through further dialogs
  // after refusing one.
  builtin_picker_finish(nullptr);
  EXPECT_FALSE(g_picker.open);  // the third is not asked for
  EXPECT_STREQ(m->status_line, "Music folder not selected. Select it under Files before PLAY.");
  EXPECT_EQ(launcher_mod_resource_patterns("*.bin,*.img"), (std::vector<std::string>{"*.bin", "*.img"}));
  // Splitting is on commas alone: the blank before *.img stays in the pattern, while the empty
  // parts at the end are dropped.
  EXPECT_EQ(launcher_mod_resource_patterns("*.bin, *.img,,"), (std::vector<std::string>{"*.bin", " *.img"}));
  ::setenv("PATH", kept.c_str(), 1);
}

TEST(LauncherMods, FolderUrls) {
  // A drive letter keeps its colon and gets three slashes, while a network path turns its server
  // into the host after two. Elsewhere a colon becomes %3A, and each byte of a UTF-8 letter is
  // escaped on its own. Dot parts are resolved, so /a/./b/../c becomes /a/c.
  const struct {
    const char *path, *url;
  } cases[] = {{"C:\\Games\\My Mods", "file:///C:/Games/My%20Mods"},
               {"\\\\server\\share\\dir", "file://server/share/dir"},
               {"/home/ann/Mods caf\xC3\xA9", "file:///home/ann/Mods%20caf%C3%A9"},
               {"/data/a:b", "file:///data/a%3Ab"},
               {"/a/./b/../c", "file:///a/c"}};
  for (const auto &c : cases) EXPECT_EQ(launcher_directory_path_url(c.path), c.url) << c.path;
  TempDir dir;
  std::string url, error;
  EXPECT_TRUE(launcher_directory_url(dir.path().c_str(), url, error)) << error;
  EXPECT_EQ(url, launcher_directory_path_url(dir.path()));
  psx_test_write_file(dir.file("file.txt"), "x");
  EXPECT_FALSE(launcher_directory_url(dir.file("file.txt").c_str(), url, error));
  EXPECT_EQ(error, "The selected folder does not exist.");
  // url still held the folder from the success above, so a failure has to clear it; otherwise a
  // caller could open the earlier folder.
  EXPECT_TRUE(url.empty());
  EXPECT_FALSE(launcher_directory_url("", url, error));
  EXPECT_EQ(error, "No folder selected.");
}

TEST(LauncherMods, OnlyWebLinksFromManifestsOpen) {
  const struct {
    const char *url;
    bool allowed;
  } cases[] = {{"https://example.org/mods", true},
               {"HTTP://example.org", true},
               {"javascript:alert(1)", false},
               {"file:///etc/passwd", false},
               {"/usr/bin/xterm", false},
               {"https://", false},
               {"https:///etc", false},
               {"https://example.org/a b", false},
               {"https://example.org/\n--help", false},
               {"ftp://example.org", false},
               {"", false}};
  for (const auto &c : cases) EXPECT_EQ(launcher_link_url_allowed(c.url), c.allowed) << c.url;
  EXPECT_FALSE(launcher_link_url_allowed(nullptr));
}

namespace {

// Frames of a window holding one integer editor; `input` sets the frame's input (frame
// number, the step-up button's centre, the field's centre) and the editor's answers are
// collected ("" where it answered false).
std::vector<std::string> integer_frames(VarnLauncherCModOption &o, int frames,
                                        const std::function<void(int, ImVec2, ImVec2)> &input) {
  ImGui::CreateContext();
  ImGuiIO &io = ImGui::GetIO();
  io.IniFilename = nullptr;
  io.Fonts->AddFontDefault();
  unsigned char *pixels;
  int w, h;
  // Asking for the pixels builds the font atlas, which NewFrame() needs; no renderer is there to
  // do it, and the pixels themselves are not used.
  io.Fonts->GetTexDataAsRGBA32(&pixels, &w, &h);
  io.DisplaySize = ImVec2(640, 200);
  io.KeyMap[ImGuiKey_Enter] = 13;
  std::vector<std::string> answers;
  // Both start at 0,0 and are known only after the editor was drawn once; input() therefore sees
  // the positions of the frame before.
  ImVec2 up, field;
  for (int f = 0; f < frames; f++) {
    io.DeltaTime = 1.0f / 60.0f;
    input(f, up, field);
    ImGui::NewFrame();
    ImGui::SetNextWindowPos(ImVec2(0, 0));
    ImGui::SetNextWindowSize(ImVec2(640, 200));
    ImGui::Begin("editor", nullptr, ImGuiWindowFlags_NoDecoration);
    char out[128] = {};
    const bool changed = draw_mod_integer_option(&o, out);
    // The last item the editor draws is the step-up button, so its rectangle gives the button's
    // centre; a widget drawn after it would move the click.
    const ImVec2 a = ImGui::GetItemRectMin(), b = ImGui::GetItemRectMax();
    up = ImVec2((a.x + b.x) / 2, (a.y + b.y) / 2);
    // The field shares the button's row; 270 is a fixed x that has to stay within the field in
    // this 640 wide window.
    field = ImVec2(270, up.y);
    ImGui::End();
    ImGui::Render();
    answers.push_back(changed ? out : "");
    // Written back so that the next frame starts from the committed value: after the click the
    // field shows 40.
    if (changed) psx_copy_text(o.value, sizeof o.value, out);  // the provider keeps it
  }
  ImGui::DestroyContext();
  return answers;
}

}  // namespace

// The editor of an option 10..100 in steps of 5 showing 37: its step-up button gives 42,
// committed as 40; typing 200 and pressing Enter commits 100.
TEST(LauncherMods, IntegerEditorStepsAndClamps) {
  VarnLauncherCModOption o{};
  psx_copy_text(o.id, sizeof o.id, "level");
  psx_copy_text(o.label, sizeof o.label, "Level");
  psx_copy_text(o.value, sizeof o.value, "37");
  o.type = 2, o.min = 10, o.max = 100, o.step = 5;
  // The mouse rests on the button up to frame 3, goes down in frame 2 and up in frame 3, and an
  // ImGui button fires on release: hence 40 at index 3. The click of frame 5 puts the field into
  // editing, 200 is typed in frame 7, and Enter in frame 9 gives 100 at index 9.
  const std::vector<std::string> answers = integer_frames(o, 12, [](int f, ImVec2 up, ImVec2 field) {
    ImGuiIO &io = ImGui::GetIO();
    io.MousePos = f < 4 ? up : field;
    io.MouseDown[0] = f == 2 || f == 5;
    if (f == 7) io.AddInputCharactersUTF8("200");
    io.KeysDown[13] = f == 9;
  });
  // Nothing is committed while the user types; Enter ends the edit.
  EXPECT_EQ(answers, (std::vector<std::string>{"", "", "", "40", "", "", "", "", "", "100", "", ""}));
}

// The general group (no group, or the "General" the manifest reader gives it) sorts first;
// then group, name, package and feature byte by byte.
TEST(LauncherMods, FeatureListOrder) {
  auto feature = [](const char *group, const char *name, const char *pkg = "p", const char *id = "f") {
    VarnLauncherCModFeature f{};
    psx_copy_text(f.group, sizeof f.group, group);
    psx_copy_text(f.name, sizeof f.name, name);
    psx_copy_text(f.package_id, sizeof f.package_id, pkg);
    psx_copy_text(f.id, sizeof f.id, id);
    return f;
  };
  // The first rows set name against group: Zed comes before Alpha because its group is the general
  // one. Two equal features give false, as a strict ordering for sorting requires. Video before
  // audio shows that case counts, since V is 0x56 and a is 0x61.
  const struct {
    VarnLauncherCModFeature a, b;
    bool less;
  } cases[] = {{feature("General", "Zed"), feature("Audio", "Alpha"), true},
               {feature("", "Zed"), feature("Audio", "Alpha"), true},
               {feature("Audio", "Alpha"), feature("General", "Zed"), false},
               {feature("Audio", "b"), feature("Audio", "a"), false},
               {feature("Audio", "a", "p1"), feature("Audio", "a", "p2"), true},
               {feature("Audio", "a", "p", "x"), feature("Audio", "a", "p", "y"), true},
               {feature("Audio", "a"), feature("Audio", "a"), false},
               {feature("Video", "a"), feature("audio", "a"), true}};
  for (const auto &c : cases) EXPECT_EQ(mod_feature_less(0, c.a, 1, c.b), c.less) << c.a.group << "/" << c.a.name;
}
