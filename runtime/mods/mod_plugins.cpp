// The plugin registry's three catalogues (function-local statics, so registration from
// any static constructor finds them built) and the enabled plugins' callbacks, resolved
// once at activation (which also rebuilds the hook tables) so the per-VBlank call walks
// a short array.
#include "runtime/mods/mod_plugins.h"

#include <algorithm>
#include <map>

#include "runtime/core/segment_ledger.h"
#include "runtime/core/mod_patch_sites.h"
#include "runtime/mods/host_launch_timing.h"
#include "runtime/mods/mod_hooks.h"
#include "runtime/mods/mod_media.h"
#include "runtime/mods/mod_netplay_profile.h"
#include "runtime/mods/mod_package.h"
#include "runtime/mods/mod_runtime_state.h"

using namespace PSXVarnV4;

namespace {

// Drops the top three address bits, so the cached and uncached views of one location compare
// equal: 0x80010000 and 0xA0010000 both become 0x00010000.
constexpr uint32_t kPhysicalMask = 0x1FFFFFFF;
constexpr uint32_t kLastMappedAddress = 0xBFFFFFFF;
// The physical window for guest functions. Address 0x8F000010 masks to 0x0F000010 and falls inside
// it; 0x80010000 masks to 0x00010000 and does not.
constexpr uint32_t kGuestFunctionFirst = 0x0F000000, kGuestFunctionLast = 0x0FFFFFFF;
constexpr uint32_t kMainRamEnd = 0x800000;

// Everything one plugin id has registered. The four callbacks hold one function each and are null
// until set; the lists grow with each accepted hook.
struct RegisteredPlugin {
  ModPluginFn savestate = nullptr, activation = nullptr, session_reset = nullptr, vblank = nullptr;
  std::vector<ModFunctionEntryHook> function_hooks;
  std::vector<ModFunctionEntryHook> guest_functions;
  std::vector<ModInstructionHook> instruction_hooks;
};

// References and pointers to the records stay valid as more ids are added, because std::map does
// not move its nodes and nothing here erases one.
std::map<std::string, RegisteredPlugin> &registered_plugins() {
  static std::map<std::string, RegisteredPlugin> plugins;
  return plugins;
}

std::map<std::string, MediaPreparer> &media_preparers() {
  static std::map<std::string, MediaPreparer> preparers;
  return preparers;
}

std::map<std::string, ModBuiltinResolverFn> &builtin_resolvers() {
  static std::map<std::string, ModBuiltinResolverFn> resolvers;
  return resolvers;
}

// Looked up without creating a record; null when there is none.
const RegisteredPlugin *find_plugin(const std::string &id) {
  const auto it = registered_plugins().find(id);
  return it == registered_plugins().end() ? nullptr : &it->second;
}

// One body serves the four single callbacks: the member pointer picks which field of the record to
// test and fill.
bool register_slot(const std::string &id, ModPluginFn fn, ModPluginFn RegisteredPlugin::*slot) {
  if (!valid_mod_id(id) || !fn) return false;
  // operator[] creates the record, so the id and function are tested first; a refused id would
  // otherwise leave an empty record behind.
  RegisteredPlugin &p = registered_plugins()[id];
  if (p.*slot) return false;
  p.*slot = fn;
  return true;
}

bool register_function_hook(const std::string &id, const ModFunctionEntryHook &hook) {
  // Exactly one of entry and filter is set by the two public callers, so this test refuses a null
  // function for either kind.
  if (!valid_mod_id(id) || !hook.address || (!hook.entry && !hook.filter)) return false;
  RegisteredPlugin &p = registered_plugins()[id];
  // Entry hooks and filters share this list, so a plugin cannot have one of each on the same
  // function. After a hook at 0x80012340, one at 0xA0012340 is refused, though another plugin may
  // still take that address.
  for (const ModFunctionEntryHook &h : p.function_hooks)
    if ((h.address & kPhysicalMask) == (hook.address & kPhysicalMask)) return false;
  // The address is kept as given, not masked; code that compares it with another address has to
  // mask both sides, as the loop above does.
  p.function_hooks.push_back(hook);
  return true;
}

// The physical address of a main-RAM instruction hook, or false.
bool instruction_site(uint32_t address, uint32_t *physical) {
  // The range test uses the full address, before masking: 0xC0000000 would otherwise mask to 0 and
  // pass as main RAM.
  if ((address & 3) || address > kLastMappedAddress) return false;
  *physical = address & 0x1FFFFFFC;
  // 0x807FFFFC gives 0x007FFFFC and passes; 0x80800000 gives 0x00800000 and fails. The output is
  // written in both cases, so it has meaning only when the result is true.
  return *physical < kMainRamEnd;
}

bool load_or_store(uint32_t word) {
  // The top six bits of a MIPS instruction are its opcode. 0x8C820004 (a load word) gives 0x23 and
  // passes; 0x24820004 (an immediate add) gives 0x09 and fails.
  const uint32_t op = word >> 26;
  return (op >= 0x20 && op <= 0x26) || (op >= 0x28 && op <= 0x2B) || op == 0x2E || op == 0x32 || op == 0x3A;
}

// The enabled plugins in plan order, each with its plan record (package and feature)
// so its callbacks run with it current; ids beyond the plan get a record of their own.
struct Active {
  // Holds the same ids in the same order as the plugins list; activation uses it to drop repeated
  // ids.
  std::vector<std::string> ids;
  std::vector<ModResolution::Plugin> plugins;
  // The pointers lead into the plugins list above, so that list must not grow or be replaced while
  // these are in use. The functions are copied here so that a VBlank or a state load needs no map
  // lookup.
  std::vector<std::pair<const ModResolution::Plugin *, ModPluginFn>> vblank, savestate;
};
Active s_active;

}  // namespace

namespace PSXVarnV4 {

bool mod_register_savestate_plugin(const std::string &id, ModPluginFn fn) {
  return register_slot(id, fn, &RegisteredPlugin::savestate);
}
bool mod_register_activation_plugin(const std::string &id, ModPluginFn fn) {
  return register_slot(id, fn, &RegisteredPlugin::activation);
}
bool mod_register_session_reset_plugin(const std::string &id, ModPluginFn fn) {
  return register_slot(id, fn, &RegisteredPlugin::session_reset);
}
bool mod_register_vblank_plugin(const std::string &id, ModPluginFn fn) {
  return register_slot(id, fn, &RegisteredPlugin::vblank);
}

bool mod_register_function_entry_plugin(const std::string &id, uint32_t address, void (*entry)(CPUState *, uint32_t)) {
  return register_function_hook(id, {address, entry, nullptr});
}

bool mod_register_function_filter_plugin(const std::string &id, uint32_t address, int (*filter)(CPUState *, uint32_t)) {
  return register_function_hook(id, {address, nullptr, filter});
}

bool mod_register_guest_function_plugin(const std::string &id, uint32_t address, void (*fn)(CPUState *, uint32_t)) {
  // The ownership search below compares physical addresses, and the hook is stored with this one,
  // so the mirrors of an address count as a single guest function.
  const uint32_t physical = address & kPhysicalMask;
  if (!valid_mod_id(id) || !fn || (address & 3) || address > kLastMappedAddress || physical < kGuestFunctionFirst ||
      physical > kGuestFunctionLast)
    return false;
  // Unlike function and instruction hooks, a guest function is unique across all plugins, so the
  // whole catalogue is searched and not just this id's record.
  for (const auto &[other, p] : registered_plugins())
    for (const ModFunctionEntryHook &g : p.guest_functions)
      if (g.address == physical) return false;
  registered_plugins()[id].guest_functions.push_back({physical, fn, nullptr});
  return true;
}

bool mod_register_instruction_plugin(const std::string &id, uint32_t address, uint32_t expected,
                                     void (*fn)(CPUState *, uint32_t)) {
  uint32_t physical = 0;
  if (!valid_mod_id(id) || !fn || !instruction_site(address, &physical)) return false;
  RegisteredPlugin &p = registered_plugins()[id];
  // The list holds both instruction and memory-address hooks, and either kind at this address
  // blocks the new one, whatever instruction word it expects.
  for (const ModInstructionHook &h : p.instruction_hooks)
    if (h.address == physical) return false;
  // The last two fields tell the kinds apart: an instruction hook fills the first function and
  // leaves memory_address null.
  p.instruction_hooks.push_back({physical, expected, fn, nullptr});
  return true;
}

bool mod_register_memory_address_plugin(const std::string &id, uint32_t address, uint32_t expected,
                                        uint32_t (*fn)(const CPUState *, uint32_t, uint32_t, uint32_t)) {
  // The address callback has a meaning only where an instruction computes an effective address, so
  // any other word is refused before the record is touched.
  if (!load_or_store(expected)) return false;
  uint32_t physical = 0;
  if (!valid_mod_id(id) || !fn || !instruction_site(address, &physical)) return false;
  RegisteredPlugin &p = registered_plugins()[id];
  // Two hooks at one address are accepted when their expected words differ. An instruction hook
  // already there does not block this one either, because its memory_address is null.
  for (const ModInstructionHook &h : p.instruction_hooks)
    if (h.address == physical && h.expected == expected && h.memory_address) return false;
  p.instruction_hooks.push_back({physical, expected, nullptr, fn});
  return true;
}

bool mod_plugin_registered(const std::string &id) {
  const RegisteredPlugin *p = find_plugin(id);
  // A null pointer from find_plugin and a record with nothing in it both count as not registered.
  // Activation relies on this test before it looks the record up with at().
  return p && (p->savestate || p->activation || p->session_reset || p->vblank || !p->function_hooks.empty() ||
               !p->guest_functions.empty() || !p->instruction_hooks.empty());
}

std::vector<ModFunctionEntryHook> mod_function_entry_hooks(const std::string &id) {
  const RegisteredPlugin *p = find_plugin(id);
  // Returned by value, so the caller's list is unaffected by later registrations.
  return p ? p->function_hooks : std::vector<ModFunctionEntryHook>();
}

std::vector<ModFunctionEntryHook> mod_guest_functions(const std::string &id) {
  const RegisteredPlugin *p = find_plugin(id);
  return p ? p->guest_functions : std::vector<ModFunctionEntryHook>();
}

std::vector<ModInstructionHook> mod_instruction_hooks(const std::string &id) {
  const RegisteredPlugin *p = find_plugin(id);
  return p ? p->instruction_hooks : std::vector<ModInstructionHook>();
}

std::vector<std::string> mod_registered_plugin_ids() {
  std::vector<std::string> ids;
  for (const auto &[id, p] : registered_plugins())
    if (p.activation || p.session_reset || p.vblank || !p.function_hooks.empty() || !p.guest_functions.empty())
      ids.push_back(id);
  return ids;
}

std::vector<std::string> mod_enabled_plugin_ids() { return s_active.ids; }

void mod_invoke_savestate_plugin(const std::string &id) {
  if (const RegisteredPlugin *p = find_plugin(id); p && p->savestate) p->savestate();
}
void mod_invoke_activation_plugin(const std::string &id) {
  if (const RegisteredPlugin *p = find_plugin(id); p && p->activation) p->activation();
}
void mod_invoke_vblank_plugin(const std::string &id) {
  if (const RegisteredPlugin *p = find_plugin(id); p && p->vblank) p->vblank();
}

void mod_reset_plugin_sessions() {
  // Goes through every registered plugin, enabled or not, so one that the new plan switches off
  // also gets its reset. No plugin is made current for these calls.
  for (const auto &[id, p] : registered_plugins())
    if (p.session_reset) p.session_reset();
}

bool mod_register_media_preparer(const std::string &id, ModPrepareFn first, ModPrepareFn alternate) {
  // The first function is required; the alternate may be empty and is stored that way.
  if (!valid_mod_id(id) || !first || media_preparers().count(id)) return false;
  media_preparers()[id] = {std::move(first), std::move(alternate)};
  return true;
}

const MediaPreparer *mod_find_media_preparer(const std::string &id) {
  const auto it = media_preparers().find(id);
  // The pointer stays valid for the rest of the run: map nodes do not move, and no preparer is
  // removed or replaced.
  return it == media_preparers().end() ? nullptr : &it->second;
}

bool mod_register_builtin_resolver(const std::string &id, ModBuiltinResolverFn resolver) {
  if (!valid_mod_id(id) || !resolver || builtin_resolvers().count(id)) return false;
  builtin_resolvers()[id] = std::move(resolver);
  return true;
}

const ModBuiltinResolverFn *mod_find_builtin_resolver(const std::string &id) {
  const auto it = builtin_resolvers().find(id);
  return it == builtin_resolvers().end() ? nullptr : &it->second;
}

}  // namespace PSXVarnV4

extern "C" int psx_mod_register_session_reset_plugin(const char *id, PsxModPluginFn callback) {
  // The null test has to come first, because building the std::string parameter from a null
  // pointer is undefined. Other refusals come from the registration itself.
  return id && mod_register_session_reset_plugin(id, callback);
}
extern "C" int psx_mod_register_activation_plugin(const char *id, PsxModPluginFn callback) {
  return id && mod_register_activation_plugin(id, callback);
}
extern "C" int psx_mod_register_vblank_plugin(const char *id, PsxModPluginFn callback) {
  return id && mod_register_vblank_plugin(id, callback);
}
extern "C" int psx_mod_register_savestate_plugin(const char *id, PsxModPluginFn callback) {
  return id && mod_register_savestate_plugin(id, callback);
}

static struct {
  uint64_t mod_vblanks = 0;
} s_mod_plugins;

uint64_t mod_plugins_vblanks() { return s_mod_plugins.mod_vblanks; }

static PsxModDiscRequestFn s_disc_request_provider;
// The plugin that was current when the provider was installed; the provider is later called with
// it current again.
static const ModResolution::Plugin *s_disc_request_owner;

extern "C" void psx_mod_set_disc_request_provider(PsxModDiscRequestFn provider) {
  s_disc_request_provider = provider;
  // Has to run inside a plugin callback to record an owner, since the owner is whichever plugin is
  // current at this moment.
  s_disc_request_owner = provider ? mod_current_plugin() : nullptr;
}

int mod_runtime_disc_request(int *ready) {
  if (!ready) return 0;
  *ready = 0;
  const RuntimeMods &s = mod_runtime_state();
  // These tests run on each call, so a provider that stays installed gives no answer while online
  // play is active or the session is view-only, and resumes once those conditions end.
  if (!s_disc_request_provider || !s.initialized || !s.plan.ok || s.netplay_view_only || psx_mod_netplay_is_active() ||
      !fntrace_is_game_started())
    return 0;
  int wanted = 0;
  const PsxModDiscRequestFn provider = s_disc_request_provider;
  // The provider gets the caller's own ready pointer, already set to 0, so a provider that never
  // writes it reports not ready.
  mod_with_plugin(s_disc_request_owner, [&] { wanted = provider(ready); });
  return wanted;
}

void mod_runtime_activate_plugins(const std::vector<std::string> &enabled) {
  HostLaunchTimingScope timing(kLaunchPluginActivation);
  // Ends the previous activation: the old records go away together with the callback lists that
  // point into them. The disc provider and its owner are cleared next, as the owner may refer to
  // one of those records.
  s_active = Active();
  s_disc_request_provider = nullptr;
  s_disc_request_owner = nullptr;
  // Runs before any activation callback, so what a callback sets up for the new session is not
  // wiped by its own reset.
  mod_reset_plugin_sessions();
  const ModResolution &plan = mod_runtime_state().plan;
  for (const std::string &id : enabled) {
    // An enabled list of a, b, a gives a, b; without the count, a would be activated twice and
    // called twice per VBlank.
    if (!mod_plugin_registered(id) || std::count(s_active.ids.begin(), s_active.ids.end(), id)) continue;
    s_active.ids.push_back(id);
    ModResolution::Plugin record;
    // Starts with just the id, so an id that the plan has no record for still has something to be
    // current with.
    record.id = id;
    for (const ModResolution::Plugin &p : plan.plugins)
      if (p.id == id) record = p;
    s_active.plugins.push_back(record);
  }
  // Pointers into the list only once it is complete.
  std::vector<const ModResolution::Plugin *> plugins;
  for (const ModResolution::Plugin &p : s_active.plugins) {
    // at() finds every id here, because only registered ids were put in the list and no record is
    // ever erased.
    const RegisteredPlugin &r = registered_plugins().at(p.id);
    plugins.push_back(&p);
    if (r.vblank) s_active.vblank.push_back({&p, r.vblank});
    if (r.savestate) s_active.savestate.push_back({&p, r.savestate});
  }
  // Disc additions exist only as this activation's callbacks add them.
  RuntimeMods &s = mod_runtime_state();
  s.disc_extents.clear();
  s.audio_tracks.clear();
  s.extent_base_lba = 0;
  s.activating = true;
  psx_mod_immediate_begin_activation();  // only now may plugins choose immediate values
  // A callback that asks for its resources here gets those of its own feature, because
  // mod_with_plugin makes its record current around the call.
  for (const ModResolution::Plugin *p : plugins) {
    HostLaunchTimingScope callback(kLaunchPluginCallback, p->package_id.c_str(), p->feature_id.c_str());
    mod_with_plugin(p, [&] { mod_invoke_activation_plugin(p->id); });
    callback.ok = 1;
  }
  psx_mod_immediate_end_activation();
  s.activating = false;
  // Comes after the callbacks and uses the same record pointers, which remain good until the next
  // activation replaces the list.
  mod_build_hook_tables(plugins);
  timing.ok = 1;
}

void mod_runtime_on_vblank() {
  // Counted before the view-only test, so the number keeps rising while the callbacks are held
  // back. Activation does not reset it.
  s_mod_plugins.mod_vblanks++;
  if (mod_runtime_state().netplay_view_only) return;
  // A callback must not activate a plan from here: that replaces the list this loop is walking.
  // The same holds for the state-load loop below.
  for (const auto &[plugin, f] : s_active.vblank) mod_with_plugin(plugin, f);
}

void mod_runtime_state_loaded_plugins() {
  for (const auto &[plugin, f] : s_active.savestate) mod_with_plugin(plugin, f);
}
