// The plugin registry: the build-time catalogue of everything a mod package can switch
// on in native code. Plugins are host functions compiled into the program; a manifest
// names one by id and the committed plan activates it. Three catalogues: plugin records
// (four single callbacks and three hook lists per id), media preparers and built-in
// resolvers (declared in mod_media.h, kept here). Each is built on first use, so static
// constructors may register in any order, before main. For every slot and every id the
// first registration wins; nothing is replaced or removed.
// Every registration takes an id of 1-96 characters of a-z, 0-9, '.', '_', '-', not
// starting or ending with '.', and reports a refusal by its result alone.
//
// Activating a plan resets every plugin's session, then activates the plugins the plan
// enables; only those get the VBlank and state-load calls. Main (emulation) thread.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

struct CPUState;

using PsxModPluginFn = void (*)();

// The plugin interface's flat registration: 1 when registered, 0 when refused (a null
// or invalid id, a null callback, or a slot already taken).
extern "C" int psx_mod_register_session_reset_plugin(const char *id, PsxModPluginFn callback);
extern "C" int psx_mod_register_activation_plugin(const char *id, PsxModPluginFn callback);
extern "C" int psx_mod_register_vblank_plugin(const char *id, PsxModPluginFn callback);
extern "C" int psx_mod_register_savestate_plugin(const char *id, PsxModPluginFn callback);

// Whether a title's online-play profile governs the session (mod_netplay_profile.h).
extern "C" int psx_mod_netplay_is_active();

// Activates a plan that enables `enabled`, in plan order (ids that are not registered
// are skipped): every registered plugin's session reset, in id order, then the
// activation callbacks of the enabled ones in the order given, each with its plan
// record current; then the hook tables are rebuilt from what they registered. An empty
// list switches every plugin off and empties the tables.
void mod_runtime_activate_plugins(const std::vector<std::string> &enabled);
// From the GPU's VBlank tick: counts the VBlank, then the VBlank callbacks of the
// enabled plugins in plan order.
void mod_runtime_on_vblank();
// VBlanks seen since start (the frame stamp of the named counters).
uint64_t mod_plugins_vblanks();

// The disc a plugin wants: its provider, installed from its activation callback (null
// removes it; every activation forgets it), gets a pointer to the ready flag and returns
// the disc number (1-based; 0 or less for none).
using PsxModDiscRequestFn = int (*)(int *ready);
extern "C" void psx_mod_set_disc_request_provider(PsxModDiscRequestFn provider);
// The frontend's once-per-VBlank question: the provider's answer with its plugin current,
// once the game proper has started under a valid plan; else 0 and *ready 0.
int mod_runtime_disc_request(int *ready);
// The after-state-load callbacks of the enabled plugins, in plan order.
void mod_runtime_state_loaded_plugins();

namespace PSXVarnV4 {

using ModPluginFn = void (*)();

// One function hook or one guest function.
struct ModFunctionEntryHook {
  uint32_t address = 0;
  void (*entry)(CPUState *, uint32_t) = nullptr;
  int (*filter)(CPUState *, uint32_t) = nullptr;
};

// One instruction or memory-address hook, at a physical address (a multiple of 4).
struct ModInstructionHook {
  uint32_t address = 0;
  uint32_t expected = 0;  // the instruction word the hook was written for
  void (*instruction)(CPUState *, uint32_t) = nullptr;
  // (state, instruction address, instruction word, effective address) -> the address to use
  uint32_t (*memory_address)(const CPUState *, uint32_t, uint32_t, uint32_t) = nullptr;
};

// Single callbacks: false for a bad id, a null function or a slot already set.
bool mod_register_savestate_plugin(const std::string &id, ModPluginFn fn);
bool mod_register_activation_plugin(const std::string &id, ModPluginFn fn);
bool mod_register_session_reset_plugin(const std::string &id, ModPluginFn fn);
bool mod_register_vblank_plugin(const std::string &id, ModPluginFn fn);

// Function hooks: false for a bad id, a null function, address 0, or a function hook of
// this plugin at the same physical address (low 29 bits).
bool mod_register_function_entry_plugin(const std::string &id, uint32_t address, void (*entry)(CPUState *, uint32_t));
bool mod_register_function_filter_plugin(const std::string &id, uint32_t address, int (*filter)(CPUState *, uint32_t));
// A host function guest code calls by jumping to an address where the console has no
// memory: at most 0xBFFFFFFF, a multiple of 4, physical 0x0F000000-0x0FFFFFFF, and no
// plugin's guest function there yet. Kept under its physical address.
bool mod_register_guest_function_plugin(const std::string &id, uint32_t address, void (*fn)(CPUState *, uint32_t));
// Main-RAM instruction hooks (physical address below 0x800000, a multiple of 4, at most
// 0xBFFFFFFF): refused when this plugin has any instruction-list record there.
bool mod_register_instruction_plugin(const std::string &id, uint32_t address, uint32_t expected,
                                     void (*fn)(CPUState *, uint32_t));
// The same for a load or store word (LB..LWR, SB..SW, SWR, LWC2, SWC2); refused only
// when this plugin has a memory-address hook with the same address and word.
bool mod_register_memory_address_plugin(const std::string &id, uint32_t address, uint32_t expected,
                                        uint32_t (*fn)(const CPUState *, uint32_t, uint32_t, uint32_t));

// A record exists with any callback or hook.
bool mod_plugin_registered(const std::string &id);
// Copies in registration order; an unknown id gives an empty list.
std::vector<ModFunctionEntryHook> mod_function_entry_hooks(const std::string &id);
std::vector<ModFunctionEntryHook> mod_guest_functions(const std::string &id);
std::vector<ModInstructionHook> mod_instruction_hooks(const std::string &id);
// Ids, in id order, with an activation, session-reset or VBlank callback, a function
// hook or a guest function (what a plan can run).
std::vector<std::string> mod_registered_plugin_ids();
// The ids the active plan enables that are registered, in id order.
std::vector<std::string> mod_enabled_plugin_ids();

// Calls the callback when it is set; an unknown id or an empty slot does nothing.
void mod_invoke_savestate_plugin(const std::string &id);
void mod_invoke_activation_plugin(const std::string &id);
void mod_invoke_vblank_plugin(const std::string &id);
// Every session-reset callback, in id order.
void mod_reset_plugin_sessions();

}  // namespace PSXVarnV4
