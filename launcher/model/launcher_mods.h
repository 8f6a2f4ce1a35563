// The launcher's side of the game's mods: which features and packages the mod views
// list, the preparation of the mod plan before Play (at once, or on the mod commit
// worker while the frame shows a progress modal), the mod edits the views share
// (Disable all with its rollback, the integer option rule, provider failure texts), and
// the URLs the views hand to the system opener (folders as file URLs, manifest links
// only when they are web addresses).
#pragma once
#include <atomic>
#include <cstdint>
#include <string>
#include <thread>

#include "runtime/mods/mod_provider.h"

struct LauncherModel;

// Fetches the mod provider's package and feature records into model->mods (after the
// game information is taken and after every mod edit); hidden features are left out
// while the provider's hide word is set, else kept only when enabled. The number of
// records kept.
int launcher_model_refresh_mods(LauncherModel *model);
// Whether a feature is hidden from the lists: hidden and the provider hides them.
int launcher_mod_feature_concealed(const VarnLauncherCModProvider *provider, const VarnLauncherCModFeature *feature);
// Whether a feature is listed: not hidden, or hidden while hiding is off and enabled.
int launcher_mod_feature_listed(const VarnLauncherCModProvider *provider, const VarnLauncherCModFeature *feature);
// Whether a package is listed: while hidden features are hidden, a package whose every
// feature is hidden is not (one without features is).
int launcher_mod_package_listed(const VarnLauncherCModProvider *provider, const char *package_id);
int launcher_mod_listed_feature_count(const VarnLauncherCModProvider *provider);

// The commit of the mod plan on its own thread (one per launcher visit).
struct LauncherModCommitJob {
  std::thread thread;
  std::atomic<bool> done{false};
  bool running = false, start_pending = false, succeeded = false;
  int32_t (*commit)(void *, const char *) = nullptr;
  const char *(*error)(void *) = nullptr;
  void *user_data = nullptr;
  std::string argument;
  char error_text[1024] = {};
  // Starts the worker when a job is pending (the frame loop, once a frame).
  void start();
  // The frame loop's collection of a finished job: joins it and clears `running`; true
  // when a job was collected.
  bool collect();
  ~LauncherModCommitJob();
};

// The preparation of the mod plan for the chosen disc, ahead of Play or by Play.
struct LauncherModPreparation : LauncherModCommitJob {
  const VarnLauncherCModProvider *cached_provider = nullptr;
  std::string cached_key;
  void *cached_token = nullptr;
  bool cached = false, for_launch = false, failed = false, close_requested = false;
  char prepare_error[1024] = {};
  // 0 nothing to do, 1 prepared, 2 a job was queued, 3 failed (prepare_error says why).
  int prepare_if_changed(const VarnLauncherCModProvider *provider, bool resume, const char *disc_path);
  // 1 start the game now, 2 busy or queued (the game starts when the job succeeds), 3 failed.
  int launch(const VarnLauncherCModProvider *provider, bool resume, const char *disc_path);
  int request(const VarnLauncherCModProvider *provider, const char *disc_path, bool launching);
  int queue(const VarnLauncherCModProvider *provider, const char *disc_path, bool launching);
  // A new visit: any worker joined, nothing cached.
  void reset();
};
// The visit's preparation (the frame loop and the footer's Play share it).
LauncherModPreparation &launcher_mod_preparation();

// The provider's last error text, or "The mod operation failed.", into the model's
// status line.
void mod_note_error(LauncherModel *model);
// After a mod change: the BIOS status again when the game checks the BIOS (mods can
// change what it must provide).
void launcher_mod_changed(LauncherModel *model);
// Switches off every listed enabled feature; when one refuses, the ones switched off are
// switched on again in reverse order and its text is shown. True when all went off.
bool launcher_mod_disable_all(LauncherModel *model);

// The integer option rule: `text` read as a decimal number (the minimum when it is not
// one), clamped to the bounds.
int64_t launcher_mod_integer_option_parse(const VarnLauncherCModOption *option, const char *text);
// A committed integer: clamped, then lowered onto the grid of the minimum plus whole
// steps (a step below 2 is 1).
int64_t launcher_mod_integer_option_commit(const VarnLauncherCModOption *option, int64_t value);

// The file URL of a folder that exists; false with a message in `error` otherwise.
bool launcher_directory_url(const char *path, std::string &url, std::string &error);
// The file URL of a path, percent-encoded (no existence check).
std::string launcher_directory_path_url(const std::string &path);
// Whether a manifest's link may be opened: an http or https URL with a host and no
// control characters or blanks. Everything else (javascript:, file:, a bare path) is refused.
bool launcher_link_url_allowed(const char *url);
