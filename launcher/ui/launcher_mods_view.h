// The mods screens: view 4 (ROM patch, load failures, the Features and Installed
// packages pages), the features page with its Files section and option editors, the
// resource picks (one, or the chain through a feature's missing required files) and the
// links a manifest names. Every change is one mod provider call; outcomes go to the
// model's status line.
#pragma once
#include <cstddef>
#include <functional>
#include <string>
#include <vector>

#include "runtime/mods/mod_provider.h"

struct LauncherModel;
struct LauncherTheme;

void launcher_draw_mods_view(LauncherModel *model, const LauncherTheme *theme);
// What the frame does about a mod preparation each frame: starts and collects the commit
// worker, prepares ahead of Play while the dashboard is idle, and draws the progress
// modal while a job runs. True while a job runs (the frame then draws nothing else).
bool launcher_mod_frame(LauncherModel *model, const LauncherTheme *theme);

bool mod_feature_less(int index_a, const VarnLauncherCModFeature &a, int index_b, const VarnLauncherCModFeature &b);
// A link a manifest names: opened by the system opener only when it is a web address;
// the tooltip shows the whole address (or why it is not opened).
void launcher_draw_mod_link(const char *label, const char *url, const LauncherTheme *theme);

bool draw_mod_integer_option(const VarnLauncherCModOption *option, char out_value[128]);
void draw_mod_feature_option(LauncherModel *model, const VarnLauncherCModFeature *feature,
                             const VarnLauncherCModOption *option);

// Splits a resource's pattern text at its commas (empty pieces dropped, blanks kept).
std::vector<std::string> launcher_mod_resource_patterns(const char *text);
void pick_mod_feature_resource(LauncherModel *model, const char *package_id, const char *feature_id,
                               const VarnLauncherCModResource *resource,
                               std::function<void(const char *path, bool accepted)> done);
void prompt_missing_mod_resources(LauncherModel *model, const char *package_id, const char *feature_id, int start);
