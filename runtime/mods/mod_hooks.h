// The active hook tables the committed plan's plugins fill at activation, and the plugin
// context every plugin callback runs in: which plugin is current, the processor state a
// function-entry hook was handed, whether it asked to skip the guest function, and how
// deep function-entry callbacks are nested. Main (emulation) thread only.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "runtime/mods/mod_plan.h"

struct CPUState;

namespace PSXVarnV4 {

// The four context values; saved before and restored after every plugin callback.
struct ModHookContext {
  const ModResolution::Plugin *current_plugin = nullptr;
  CPUState *hook_cpu = nullptr;
  uint32_t finish_requested = 0;
  uint32_t function_entry_depth = 0;
};

// The plugin whose callback runs now (null outside callbacks).
const ModResolution::Plugin *mod_current_plugin();
// Runs `call` with `plugin` current and no hook state; the context is restored after.
template <typename F>
void mod_with_plugin(const ModResolution::Plugin *plugin, F &&call);
ModHookContext &mod_hook_context();
// The aligned word holding `address`, shifted down by its byte offset, peeked without side
// effects (0 where nothing can be peeked): how host-output code reads guest memory.
uint32_t mod_host_output_peek(uint32_t address);

// Rebuilds the three tables from the hooks the plugins `plugins` registered, in that
// order (each kept sorted by physical address; equal addresses keep plugin order), and
// publishes their sizes to the dispatcher and the interpreter. An empty list empties them.
void mod_build_hook_tables(const std::vector<const ModResolution::Plugin *> &plugins);

// Installs the hook entry points in the core's mod slots (start-up).
void mod_hooks_install();

template <typename F>
void mod_with_plugin(const ModResolution::Plugin *plugin, F &&call) {
  ModHookContext &c = mod_hook_context();
  const ModHookContext saved = c;
  c.current_plugin = plugin;
  c.hook_cpu = nullptr;
  c.finish_requested = 0;
  call();
  c = saved;
}

}  // namespace PSXVarnV4

// The hook entry points the core calls through its mod slots (and native modules
// through their service table). A function-entry hook or a filter returning nonzero
// skips the guest function: 1, pc = r31.
extern "C" int psx_mod_function_entry(CPUState *cpu, uint32_t address);
extern "C" int psx_mod_dispatch_guest_function(CPUState *cpu, uint32_t address);
extern "C" void psx_mod_instruction(CPUState *cpu, uint32_t pc, uint32_t word);
extern "C" uint32_t psx_mod_memory_address(CPUState *cpu, uint32_t pc, uint32_t word, uint32_t address);
// From inside a function-entry callback, for the state it was handed: skip the function.
extern "C" int psx_mod_finish_function(CPUState *cpu);
extern "C" int psx_mod_function_entry_active();
extern "C" int psx_mod_host_output_scope();
// The game's own online-play hooks (not a plugin's): 0 for a null function or address 0,
// else 1 (the same hook again is kept once). They run after the plugin hooks, and only
// in online play (never in this build) or with PSX_GAME_FILTER_OFFLINE_PROBE exactly 1.
extern "C" int psx_game_register_netplay_function_entry(uint32_t address, void (*entry)(CPUState *, uint32_t));
extern "C" int psx_game_register_netplay_function_filter(uint32_t address, int (*filter)(CPUState *, uint32_t));
// The game configuration's own entry hooks: `entry` at each of `addresses` (address 0
// and repeats left out), replacing the previous set (none: empty). They run before every
// other hook, in any session, and never skip the function.
extern "C" void mod_hooks_set_function_entries(const uint32_t *addresses, int count,
                                              void (*entry)(CPUState *, uint32_t));

// Flat registration for plugins; a hook takes effect at the next activation.
extern "C" int psx_mod_register_function_entry_plugin(const char *id, uint32_t address,
                                                      void (*entry)(CPUState *, uint32_t));
extern "C" int psx_mod_register_function_filter_plugin(const char *id, uint32_t address,
                                                       int (*filter)(CPUState *, uint32_t));
extern "C" int psx_mod_register_guest_function_plugin(const char *id, uint32_t address,
                                                      void (*fn)(CPUState *, uint32_t));
extern "C" int psx_mod_register_instruction_plugin(const char *id, uint32_t address, uint32_t expected,
                                                   void (*fn)(CPUState *, uint32_t));
extern "C" int psx_mod_register_memory_address_plugin(const char *id, uint32_t address, uint32_t expected,
                                                      uint32_t (*fn)(const CPUState *, uint32_t, uint32_t, uint32_t));
