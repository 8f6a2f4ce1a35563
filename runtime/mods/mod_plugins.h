// The registry of built-in mod plugins and the calls the runtime makes into them. A
// plugin registers, by id, up to four callbacks: session reset, activation, per guest
// VBlank and after a restored save state. Registration works during static construction
// (the registry is built on first use) and the first registration of a slot wins.
// Activating a plan resets every plugin's session, then activates the plugins the plan
// enables; only those get the VBlank and state-load calls. Emulation thread.
#pragma once

#include <string>
#include <vector>

using PsxModPluginFn = void (*)();

// 1 when registered; 0 for a null or invalid id (1-96 characters of a-z, 0-9, '.', '_',
// '-', not starting or ending with '.'), a null callback, or a slot already taken.
extern "C" int psx_mod_register_session_reset_plugin(const char *id, PsxModPluginFn callback);
extern "C" int psx_mod_register_activation_plugin(const char *id, PsxModPluginFn callback);
extern "C" int psx_mod_register_vblank_plugin(const char *id, PsxModPluginFn callback);
extern "C" int psx_mod_register_savestate_plugin(const char *id, PsxModPluginFn callback);

// Online play forbids the diagnostics plugins' work; no online play runs in this build.
extern "C" int psx_mod_netplay_is_active();

// Activates a plan that enables `enabled` (ids that are not registered are skipped):
// every registered plugin's session reset, in id order, then the activation callbacks
// of the enabled ones, in id order. An empty list switches every plugin off.
void mod_runtime_activate_plugins(const std::vector<std::string> &enabled);
// The VBlank callbacks of the enabled plugins, in id order, once per guest VBlank.
void mod_runtime_vblank_plugins();
// The after-state-load callbacks of the enabled plugins, after a state was restored.
void mod_runtime_state_loaded_plugins();

namespace PSXVarnV4 {
// Whether a plugin with this id has a callback registered.
bool mod_plugin_registered(const std::string &id);
// The ids whose plugin has an activation, session-reset or VBlank callback, in id order.
std::vector<std::string> mod_registered_plugin_ids();
// The ids the active plan enables that are registered, in id order.
std::vector<std::string> mod_enabled_plugin_ids();
}  // namespace PSXVarnV4
