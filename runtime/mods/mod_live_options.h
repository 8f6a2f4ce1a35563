// Live option changes: the in-game menu offers a new option value to the plugins of its
// feature while the game runs; it stays only when one of them accepts it. Kept in memory
// for this run only. Selection changes go into the user's selection instead (saved to
// state.toml on request) and reach the game with the next commit. Main (emulation)
// thread; texts are zero-terminated UTF-8.
#pragma once
#include <string>

// Stores or replaces the callback of a plugin id: 1, or 0 for an empty id or null callback.
extern "C" int psx_mod_register_option_changed_plugin(const char *plugin_id,
                                                      int (*callback)(const char *option, const char *value));
// 1 when a plugin of the committed plan with this package and feature has a callback.
extern "C" int psx_mod_option_live_capable(const char *package_id, const char *feature_id);
// 1 when a plugin accepted the value (it stays); 0 when none did (the previous live
// value, or its absence, is back) or the change cannot be offered; -1 in online play.
extern "C" int psx_mod_set_option_live(const char *package_id, const char *feature_id, const char *option_id,
                                       const char *value);
// The effective value: the live one, else the plan's selection, else the default. 0 and
// an empty buffer when there is none or it does not fit with its terminating zero.
extern "C" int psx_mod_option_value(const char *package_id, const char *feature_id, const char *option_id,
                                    char *buffer, int size);
// The same for the feature of the plugin whose callback runs now.
extern "C" int psx_mod_current_option_value(const char *option_id, char *buffer, int size);

// A feature switched on or off, or one of its options set, in the user's selection (for
// a package without declared features, its implicit feature stands for the package): 1,
// and the launcher's preview plan refreshed; 0 with the manager's message as the
// runtime's last error. The committed plan does not change.
extern "C" int psx_mod_feature_enable(const char *package_id, const char *feature_id, int enabled);
extern "C" int psx_mod_feature_set_option(const char *package_id, const char *feature_id, const char *option_id,
                                          const char *value);
// Writes the selection to state.toml: 1, or 0 (with a line on standard error).
extern "C" int psx_mod_save_selection();

namespace PSXVarnV4 {
// After an edit of the user's selection: on success the launcher's preview plan is
// resolved again (empty before any disc was committed) and the last error cleared, 1;
// on failure `error` becomes the last error and the preview stays, 0.
int mod_runtime_selection_changed(bool ok, const std::string &error);
// Forgets every live value (initialisation and each plan install).
void mod_reset_live_options();
}  // namespace PSXVarnV4
