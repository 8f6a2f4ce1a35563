// Live option values of this run, keyed by package, feature and option (separated by
// the unit separator, which no id contains), the plugins' option-changed callbacks, and
// the in-game menu's changes to the user's selection.
#include "runtime/mods/mod_live_options.h"

#include <cstring>
#include <map>
#include <string>

#include "runtime/mods/mod_hooks.h"
#include "runtime/mods/mod_plugins.h"
#include "runtime/mods/mod_runtime_state.h"
#include "runtime/support/log.h"

using namespace PSXVarnV4;

namespace {

using OptionChangedFn = int (*)(const char *, const char *);

// Built on first use, so a registration that runs before this file's own statics are constructed
// still finds a working map.
std::map<std::string, OptionChangedFn> &option_changed_plugins() {
  static std::map<std::string, OptionChangedFn> callbacks;
  return callbacks;
}

// An entry exists only for a value some callback accepted, or for the one being offered while
// psx_mod_set_option_live runs. A missing key means the selection or the default decides.
std::map<std::string, std::string> s_live_values;

// The separator keeps different id triples apart: without it, package "ab" with feature "c" and
// package "a" with feature "bc" would share one key.
std::string live_option_key(const std::string &package, const std::string &feature, const std::string &option) {
  return package + '\x1f' + feature + '\x1f' + option;
}

// Looks at the committed plan, not the preview, so edits in a menu do not change the answer until
// a plan is installed.
bool plan_usable() {
  const RuntimeMods &s = mod_runtime_state();
  return s.initialized && s.plan.ok;
}

// Uses find rather than operator[], so asking about a plugin without a callback adds no empty
// entry. Null can only mean "not registered", because registration refuses null callbacks.
OptionChangedFn callback_of(const std::string &plugin_id) {
  const auto it = option_changed_plugins().find(plugin_id);
  return it == option_changed_plugins().end() ? nullptr : it->second;
}

// Compares text, so both pointers must be non-null; the exported functions check that before they
// get here.
bool feature_of(const ModResolution::Plugin &p, const char *package, const char *feature) {
  return p.package_id == package && p.feature_id == feature;
}

// `size` counts the terminating zero: "true" needs 5 bytes. It must be positive, since a negative
// one would become huge in the cast. On 0 the buffer is not touched, so callers empty it first.
int copy_out(const std::string &value, char *buffer, int size) {
  if (value.empty() || value.size() + 1 > (size_t)size) return 0;
  std::memcpy(buffer, value.c_str(), value.size() + 1);
  return 1;
}

}  // namespace

void PSXVarnV4::mod_reset_live_options() { s_live_values.clear(); }

// Keyed by plugin id alone, so one callback serves the plugin under every feature that lists it.
// The pointer is kept and called later, so the function has to stay loaded.
extern "C" int psx_mod_register_option_changed_plugin(const char *plugin_id,
                                                      int (*callback)(const char *option, const char *value)) {
  if (!plugin_id || !*plugin_id || !callback) return 0;
  option_changed_plugins()[plugin_id] = callback;
  return 1;
}

extern "C" int psx_mod_option_live_capable(const char *package_id, const char *feature_id) {
  if (!package_id || !feature_id || !plan_usable()) return 0;
  for (const ModResolution::Plugin &p : mod_runtime_state().plan.plugins)
    if (feature_of(p, package_id, feature_id) && callback_of(p.id)) return 1;
  return 0;
}

extern "C" int psx_mod_set_option_live(const char *package_id, const char *feature_id, const char *option_id,
                                       const char *value) {
  if (!package_id || !feature_id || !option_id || !value) return 0;
  // Tested before the capability check, so in online play even a feature without callbacks answers
  // -1 rather than 0.
  if (psx_mod_netplay_is_active()) return -1;
  if (!psx_mod_option_live_capable(package_id, feature_id)) return 0;
  const std::string key = live_option_key(package_id, feature_id, option_id);
  const auto before = s_live_values.find(key);
  const bool had = before != s_live_values.end();
  // Copied before the new value is stored, since the iterator would then show the new text. `had`
  // tells a missing entry from an existing one.
  const std::string previous = had ? before->second : std::string();
  // Stored first: the callbacks read the option back through the effective value.
  s_live_values[key] = value;
  bool accepted = false;
  for (const ModResolution::Plugin &p : mod_runtime_state().plan.plugins) {
    const OptionChangedFn fn = feature_of(p, package_id, feature_id) ? callback_of(p.id) : nullptr;
    // The call stands left of `|| accepted` so that every matching plugin hears of the change.
    // With the operands swapped, a first plugin returning 1 would keep the second from being
    // called.
    if (fn) mod_with_plugin(&p, [&] { accepted = fn(option_id, value) != 0 || accepted; });
  }
  if (accepted) return 1;
  if (had)
    s_live_values[key] = previous;
  else
    s_live_values.erase(key);
  return 0;
}

extern "C" int psx_mod_option_value(const char *package_id, const char *feature_id, const char *option_id,
                                    char *buffer, int size) {
  if (buffer && size > 0) buffer[0] = 0;
  if (!package_id || !feature_id || !option_id || !buffer || size <= 0 || !plan_usable()) return 0;
  const auto live = s_live_values.find(live_option_key(package_id, feature_id, option_id));
  // A live value that does not fit gives 0; it does not fall back to the selection, which would
  // report a value not in effect.
  if (live != s_live_values.end()) return copy_out(live->second, buffer, size);
  const RuntimeMods &s = mod_runtime_state();
  return copy_out(s.manager.feature_option_value(s.plan, package_id, feature_id, option_id), buffer, size);
}

// Inside an option-changed callback this returns the value just offered, because mod_with_plugin
// has made that plugin current and the value is already stored.
extern "C" int psx_mod_current_option_value(const char *option_id, char *buffer, int size) {
  if (buffer && size > 0) buffer[0] = 0;
  const ModResolution::Plugin *p = mod_current_plugin();
  if (!p) return 0;
  return psx_mod_option_value(p->package_id.c_str(), p->feature_id.c_str(), option_id, buffer, size);
}

// The result tells whether the edit was taken, not whether the new preview resolved: a preview
// with errors still gives 1 and carries them itself.
int PSXVarnV4::mod_runtime_selection_changed(bool ok, const std::string &error) {
  RuntimeMods &s = mod_runtime_state();
  if (!ok) {
    s.last_error = error;
    return 0;
  }
  s.preview_plan = s.disc_path.empty() ? ModResolution()
                                       : s.manager.resolve(s.game_id, s.exe_sha256, s.disc_sha256, true);
  s.last_error.clear();
  return 1;
}

// True for the feature read_features makes up for a package without [[feature]] tables; its edits
// go through the package-wide setters. An unknown feature gives false, and the feature setter then
// has to answer for it.
static bool legacy_feature(const char *package_id, const char *feature_id) {
  const ModFeature *f = mod_runtime_state().manager.selected_feature(package_id, feature_id);
  return f && f->legacy;
}

extern "C" int psx_mod_feature_enable(const char *package_id, const char *feature_id, int enabled) {
  if (!package_id || !feature_id) return 0;
  ModPackageManager &m = mod_runtime_state().manager;
  std::string error;
  const bool ok = legacy_feature(package_id, feature_id) ? m.set_enabled(package_id, enabled != 0, &error)
                                                         : m.set_feature_enabled(package_id, feature_id, enabled != 0,
                                                                                 &error);
  return mod_runtime_selection_changed(ok, error);
}

extern "C" int psx_mod_feature_set_option(const char *package_id, const char *feature_id, const char *option_id,
                                          const char *value) {
  if (!package_id || !feature_id || !option_id || !value) return 0;
  ModPackageManager &m = mod_runtime_state().manager;
  std::string error;
  const bool ok = legacy_feature(package_id, feature_id)
                      ? m.set_option(package_id, option_id, value, &error)
                      : m.set_feature_option(package_id, feature_id, option_id, value, &error);
  return mod_runtime_selection_changed(ok, error);
}

extern "C" int psx_mod_save_selection() {
  RuntimeMods &s = mod_runtime_state();
  if (!s.initialized) return 0;
  std::string error;
  // A failure goes to the log only; the runtime's last error stays as it was.
  if (s.manager.save_state(&error)) return 1;
  psx_log_err("mods: could not save state.toml: %s\n", error.c_str());
  return 0;
}
