// One launcher visit: the online-play hand-off (refused without an online-play table), the
// window at the size launcher-window.ini keeps, the model built over the caller's records,
// the frame loop, then the size written back, the model committed into the caller's
// settings and the result. Owns the relaunch executable of the last visit.
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>

#include "launcher/stores/ini_edit.h"
#include "launcher/launcher.h"
#include "launcher/model/launcher_console_bind_model.h"
#include "launcher/jobs/launcher_jobs.h"
#include "launcher/model/launcher_model.h"
#include "launcher/stores/launcher_snes_config.h"
#include "launcher/stores/launcher_text.h"
#include "launcher/ui/launcher_frame.h"
#include "launcher/ui/launcher_pickers.h"
#include "launcher/window/launcher_window.h"
#include "launcher/model/launcher_media.h"
#include "runtime/platform/plat_files.h"
#include "runtime/support/launcher_boot_timing.h"

static char g_last_relaunch_exe[512];
// The settings of the last visit as the launcher opened on them (loaded and normalised,
// before the user changed anything).
static VarnLauncherCSettings g_last_opened;
static bool g_last_opened_set = false;

void varn_launcher_set_preserve_sdl(int preserve) { launcher_platform_set_quit_sdl(!preserve); }

int varn_launcher_opened_settings(VarnLauncherCSettings *out) {
  if (!out || !g_last_opened_set) return 0;
  *out = g_last_opened;
  return 1;
}

int varn_launcher_relaunch_exe(char *buffer, size_t size) {
  if (!buffer || !size || !g_last_relaunch_exe[0]) return 0;
  std::snprintf(buffer, size, "%s", g_last_relaunch_exe);
  return 1;
}

void handoff_status(const char *record, bool ok, const char *why) {
  if (!record || !*record) return;
  char name[1100];
  std::snprintf(name, sizeof name, "%s.status", record);
  std::string text;
  if (ok) {
    text = "{\"ok\":true}\n";
  } else {
    text = "{\"ok\":false,\"why\":\"";
    for (const char *p = why ? why : ""; *p; p++) {
      const unsigned char c = (unsigned char)*p;
      if (c == '\\' || c == '"') text += '\\';
      text += c < 0x21 ? ' ' : (char)c;
    }
    text += "\"}\n";
  }
  plat_write_file_atomic(name, text, nullptr);
}

// The match a game negotiated elsewhere, handed over without a window: 0 accepted, 1 refused.
static int netplay_handoff(const char *record, VarnLauncherCSettings *settings, const VarnLauncherCGameInfo *g,
                           const char *current_path, char *out_path, size_t out_size) {
  char why[512] = {};
  std::unique_ptr<char[]> text;
  VarnLauncherCNetplayLaunch launch{};
  const VarnLauncherCNetplayCallbacks *np = g ? g->netplay_callbacks : nullptr;
  auto fail = [&]() {
    std::fprintf(stderr, "netplay handoff: %s\n", why);
    handoff_status(record, false, why);
    return 1;
  };
  if (!np || !np->accept_launch_record || !np->fill_launch) {
    lm_copy(why, sizeof why,
            "this build of the game cannot start a match it did not negotiate itself; update the game");
    return fail();
  }
  FILE *f = std::fopen(record, "rb");
  if (!f) {
    lm_copy(why, sizeof why, (std::string("cannot read the launch record ") + record).c_str());
    return fail();
  }
  std::fseek(f, 0, SEEK_END);
  const long size = std::ftell(f);
  if (size <= 0 || size > 4194304) {
    std::fclose(f);
    lm_copy(why, sizeof why, (std::string("the launch record ") + record + " is empty or too large").c_str());
    return fail();
  }
  text.reset(new char[(size_t)size + 1]);
  std::fseek(f, 0, SEEK_SET);
  const bool read = std::fread(text.get(), 1, (size_t)size, f) == (size_t)size;
  std::fclose(f);
  if (!read) {
    lm_copy(why, sizeof why, (std::string("cannot read the launch record ") + record).c_str());
    return fail();
  }
  text[(size_t)size] = 0;
  if (np->accept_launch_record(np->user, text.get(), why, sizeof why) != 0) {
    if (!why[0]) lm_copy(why, sizeof why, "the game refused the launch record");
    return fail();
  }
  if (!np->fill_launch(np->user, &launch) || !launch.valid) {
    const char *error = np->last_error ? np->last_error(np->user) : nullptr;
    const bool has = error && *error;
    std::snprintf(why, sizeof why, "the game could not settle the match%s%s", has ? ": " : "", has ? error : "");
    return fail();
  }
  if (g->mod_provider && g->mod_provider->commit_netplay &&
      !g->mod_provider->commit_netplay(g->mod_provider->user, current_path ? current_path : "")) {
    lm_copy(why, sizeof why, "the game's mods could not be cleared for the match");
    return fail();
  }
  if (np->launch_accepted) np->launch_accepted(np->user);
  if (settings) settings->netplay_launch = launch;
  if (out_path && out_size) lm_copy(out_path, out_size, current_path);
  std::fprintf(stderr, "netplay handoff: %s -> session %u, slot %d\n", record, launch.session, launch.slot);
  handoff_status(record, true, nullptr);
  return 0;
}

void launcher_window_ini_path(const char *config_path, char *out, size_t size) {
  if (!out || !size) return;
  out[0] = 0;
  if (!config_path || !*config_path) return;
  const char *slash = std::max(std::strrchr(config_path, '/'), std::strrchr(config_path, '\\'));
  const size_t folder = slash ? (size_t)(slash - config_path) + 1 : 0;
  if (folder >= 1005) return;
  std::snprintf(out, size, "%.*s%s", (int)folder, config_path, "launcher-window.ini");
}

// A size value: a decimal number after optional white space, in 200..16384, followed
// only by spaces, tabs and line ends.
static int size_value(const char *text) {
  errno = 0;
  char *end = nullptr;
  const long v = std::strtol(text, &end, 10);
  if (errno || end == text || v < 200 || v > 16384) return -1;
  for (const char *p = end; *p; p++)
    if (*p != ' ' && *p != '\t' && *p != '\r' && *p != '\n') return -1;
  return (int)v;
}

void launcher_window_ini_read(const char *path, int *width, int *height) {
  *width = *height = -1;
  if (!path || !*path) return;
  std::string text;
  if (!ini_read_whole(path, &text)) return;
  for (const std::string &line : ini_split_lines(text)) {
    if (!line.compare(0, 14, "logical_width=")) *width = size_value(line.c_str() + 14);
    if (!line.compare(0, 15, "logical_height=")) *height = size_value(line.c_str() + 15);
  }
}

void launcher_window_ini_write(const char *path, int width, int height) {
  if (!path || !*path) return;
  char text[160];
  std::snprintf(text, sizeof text, "# Launcher dimensions in logical UI units.\nlogical_width=%d\nlogical_height=%d\n",
                width, height);
  plat_write_file_atomic(path, text, nullptr);
}

int varn_launcher_run_window(const char *title, VarnLauncherCSettings *settings, const VarnLauncherCGameInfo *g,
                             const char * /*reserved*/, const char *current_path, char *out_path, size_t out_size) {
  g_last_relaunch_exe[0] = 0;
  g_last_opened_set = false;
  if (launcher_file_picker_selftest()) return 1;
  const char *record = std::getenv("VARN_NETPLAY_LAUNCH");
  if (record && *record) {
    char path[1024];
    lm_copy(path, sizeof path, record);
    ::setenv("VARN_NETPLAY_LAUNCH", "", 1);
    return netplay_handoff(path, settings, g, current_path, out_path, out_size);
  }
  launcher_boot_timing_mark("rui:run_window:enter");
  char ini[1100] = {};
  if (g) launcher_window_ini_path(g->config_path, ini, sizeof ini);
  int w = -1, h = -1;
  launcher_window_ini_read(ini, &w, &h);
  if (w < 0 || h < 0) {
    w = 1100;
    h = 880;
  }
  LauncherPlatform platform;
  if (!launcher_platform_open(&platform, title ? title : "Launcher", w, h)) return 2;
  if (g) launcher_platform_set_icon(&platform, g->window_icon_path);
  // The model is large; it lives for this visit only.
  std::unique_ptr<LauncherModel> model(new LauncherModel);
  if (settings) launcher_settings_load(settings, g);
  launcher_model_init(model.get(), settings, g, current_path);
  launcher_binds_load(model.get(), g ? g->config_path : nullptr, g ? g->keybinds_path : nullptr);
  // What the settings file already says: only values changed against it are written back.
  const VarnLauncherCSettings baseline = model->settings;
  g_last_opened = baseline;
  g_last_opened_set = true;
  launcher_boot_timing_mark("rui:model+binds_ready");
  int action = launcher_backend_run(&platform, model.get(), launcher_theme_default());
  launcher_model_wait_job(model.get());  // a closed window never cuts a job off
  launcher_browser_drop_completion();
  if (model->action == 3) action = 3;
  launcher_platform_refresh_metrics(&platform);
  const int fw = platform.logical_width, fh = platform.logical_height;
  if (fw >= 200 && fw <= 16384 && fh >= 200 && fh <= 16384 &&
      ini[0])
    launcher_window_ini_write(ini, fw, fh);
  launcher_platform_close(&platform);
  launcher_boot_timing_mark("rui:platform_closed");
  launcher_model_commit(model.get(), settings);
  launcher_settings_save(settings ? settings : &model->settings, &baseline, g);
  if (action != 1 && action != 3) {
    if (settings) settings->netplay_launch = VarnLauncherCNetplayLaunch{};
    return 1;
  }
  if (out_path && out_size) {
    const char *chosen = launcher_model_effective_rom_path(model.get());
    lm_copy(out_path, out_size, *chosen ? chosen : current_path);
  }
  if (action == 1) return 0;
  lm_copy(g_last_relaunch_exe, sizeof g_last_relaunch_exe, model->relaunch_exe);
  return 3;
}

void varn_launcher_install() {
  static const LauncherEntry kEntry = {varn_launcher_run_window, varn_launcher_set_preserve_sdl,
                                      varn_launcher_relaunch_exe, varn_launcher_opened_settings};
  launcher_entry_register(&kEntry);
}
