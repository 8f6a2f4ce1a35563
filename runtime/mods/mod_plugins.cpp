// The built-in plugin registry (by id, in id order) and the enabled plugins' callbacks,
// resolved once at activation so the per-VBlank call walks a short array.
#include "runtime/mods/mod_plugins.h"

#include <map>

#include "runtime/mods/mod_package.h"

namespace {

struct RegisteredPlugin {
  PsxModPluginFn session_reset = nullptr, activation = nullptr, vblank = nullptr, savestate = nullptr;
};

// Built on first use: plugins register from static constructors in any order.
std::map<std::string, RegisteredPlugin> &registry() {
  static std::map<std::string, RegisteredPlugin> plugins;
  return plugins;
}

struct Active {
  std::vector<std::string> ids;
  std::vector<PsxModPluginFn> vblank, savestate;
};
Active s_active;

int register_slot(const char *id, PsxModPluginFn callback, PsxModPluginFn RegisteredPlugin::*slot) {
  if (!id || !PSXVarnV4::valid_mod_id(id) || !callback) return 0;
  RegisteredPlugin &p = registry()[id];
  if (p.*slot) return 0;
  p.*slot = callback;
  return 1;
}

}  // namespace

extern "C" int psx_mod_register_session_reset_plugin(const char *id, PsxModPluginFn callback) {
  return register_slot(id, callback, &RegisteredPlugin::session_reset);
}
extern "C" int psx_mod_register_activation_plugin(const char *id, PsxModPluginFn callback) {
  return register_slot(id, callback, &RegisteredPlugin::activation);
}
extern "C" int psx_mod_register_vblank_plugin(const char *id, PsxModPluginFn callback) {
  return register_slot(id, callback, &RegisteredPlugin::vblank);
}
extern "C" int psx_mod_register_savestate_plugin(const char *id, PsxModPluginFn callback) {
  return register_slot(id, callback, &RegisteredPlugin::savestate);
}

extern "C" int psx_mod_netplay_is_active() { return 0; }

void mod_runtime_activate_plugins(const std::vector<std::string> &enabled) {
  s_active = Active();
  for (const auto &[id, p] : registry())
    if (p.session_reset) p.session_reset();
  for (const auto &[id, p] : registry()) {
    bool wanted = false;
    for (const std::string &e : enabled) wanted = wanted || e == id;
    if (!wanted || !PSXVarnV4::mod_plugin_registered(id)) continue;
    s_active.ids.push_back(id);
    if (p.vblank) s_active.vblank.push_back(p.vblank);
    if (p.savestate) s_active.savestate.push_back(p.savestate);
  }
  for (const std::string &id : s_active.ids)
    if (PsxModPluginFn f = registry()[id].activation) f();
}

void mod_runtime_vblank_plugins() {
  for (PsxModPluginFn f : s_active.vblank) f();
}

void mod_runtime_state_loaded_plugins() {
  for (PsxModPluginFn f : s_active.savestate) f();
}

namespace PSXVarnV4 {

bool mod_plugin_registered(const std::string &id) {
  const auto it = registry().find(id);
  if (it == registry().end()) return false;
  const RegisteredPlugin &p = it->second;
  return p.session_reset || p.activation || p.vblank || p.savestate;
}

std::vector<std::string> mod_registered_plugin_ids() {
  std::vector<std::string> ids;
  for (const auto &[id, p] : registry())
    if (p.activation || p.session_reset || p.vblank) ids.push_back(id);
  return ids;
}

std::vector<std::string> mod_enabled_plugin_ids() { return s_active.ids; }

}  // namespace PSXVarnV4
