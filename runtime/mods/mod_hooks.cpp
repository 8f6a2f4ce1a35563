// The active hook tables (function entries, guest functions, instructions and memory
// addresses), each a vector sorted by physical address so a lookup is one binary search
// without allocation, and the plugin context saved and restored around every callback.
// The core consults the tables through its mod slots only while their published sizes
// are nonzero, so an empty table costs the dispatch path one load and a branch.
#include "runtime/mods/mod_hooks.h"

#include <algorithm>
#include <cstring>

#include "runtime/core/hooks.h"
#include "runtime/core/memory.h"
#include "runtime/mods/mod_plugins.h"
#include "runtime/mods/mod_runtime.h"
#include "runtime/mods/mod_runtime_state.h"
#include "runtime/state/netplay.h"
#include "runtime/support/fatal.h"
#include "runtime/support/psx_switch.h"

using namespace PSXVarnV4;

namespace {

constexpr uint32_t kPhysicalMask = 0x1FFFFFFF;
constexpr uint32_t kLastMappedAddress = 0xBFFFFFFF;

struct ActiveFunctionEntryHook {
  uint32_t address;
  void (*entry)(CPUState *, uint32_t);
  int (*filter)(CPUState *, uint32_t);
  const ModResolution::Plugin *plugin;
};

struct ActiveInstructionHook {
  uint32_t address, expected;
  void (*instruction)(CPUState *, uint32_t);
  uint32_t (*memory_address)(const CPUState *, uint32_t, uint32_t, uint32_t);
  const ModResolution::Plugin *plugin;
};

std::vector<ActiveFunctionEntryHook> s_function_hooks, s_guest_functions;
// The game's own online-play hooks: no plugin, never removed, run only in online play.
std::vector<ActiveFunctionEntryHook> s_game_hooks;
// The game configuration's entry hooks (widescreen sprite tags): no plugin, replaced as a
// whole when the configuration is applied, never skip the function; they run first, in
// every session.
std::vector<ActiveFunctionEntryHook> s_config_hooks;
std::vector<ActiveInstructionHook> s_instruction_hooks;
ModHookContext s_context;
int s_host_output_depth = 0;

template <typename T>
size_t first_at(const std::vector<T> &table, uint32_t physical) {
  return (size_t)(std::lower_bound(table.begin(), table.end(), physical,
                                   [](const T &h, uint32_t a) { return h.address < a; }) -
                  table.begin());
}

template <typename T>
void sort_by_address(std::vector<T> &table) {
  std::stable_sort(table.begin(), table.end(), [](const T &a, const T &b) { return a.address < b.address; });
}

bool restricted() { return mod_runtime_state().netplay_view_only; }

// The memory slots of the state a host-output hook is handed: reads peek, writes vanish.
uint32_t ho_peek_word(uint32_t address) { return mod_host_output_peek(address & ~3u); }
uint32_t ho_peek_half(uint32_t address) { return mod_host_output_peek(address & ~1u) & 0xFFFF; }
uint32_t ho_peek_byte(uint32_t address) { return mod_host_output_peek(address) & 0xFF; }
void ho_drop(uint32_t, uint32_t) {}

// Restricted online play: only host-output plugins' entry callbacks run, each on a copy
// of the state whose memory slots cannot touch the machine; nothing is skipped.
void host_output_function_entry(CPUState *cpu, uint32_t address) {
  const uint32_t physical = address & kPhysicalMask;
  for (size_t i = first_at(s_function_hooks, physical);
       i < s_function_hooks.size() && s_function_hooks[i].address == physical; i++) {
    const ActiveFunctionEntryHook h = s_function_hooks[i];
    if (!h.entry || !h.plugin->netplay_host_output) continue;
    CPUState copy = *cpu;
    copy.read_word = ho_peek_word;
    copy.read_half = ho_peek_half;
    copy.read_byte = ho_peek_byte;
    copy.write_word = copy.write_half = copy.write_byte = ho_drop;
    const ModHookContext saved = s_context;
    s_context.current_plugin = h.plugin;
    s_context.hook_cpu = &copy;
    s_context.finish_requested = 0;
    s_host_output_depth++;
    h.entry(&copy, address);
    s_host_output_depth--;
    s_context = saved;
  }
}

void update_function_entry_count() {
  g_psx_mod_function_entry_hooks = (uint32_t)(s_function_hooks.size() + s_game_hooks.size() + s_config_hooks.size());
}

// Game hooks run in online play, or offline when the probe switch is exactly "1".
bool game_hooks_run() {
  static const bool probe = [] {
    const char *v = psx_switch_given(PSX_SW_GAME_FILTER_OFFLINE_PROBE);
    return v && std::strcmp(v, "1") == 0;
  }();
  return psx_netplay_active() || probe;
}

int game_netplay_function_entry(CPUState *cpu, uint32_t address) {
  if (s_game_hooks.empty() || !game_hooks_run()) return 0;
  const uint32_t physical = address & kPhysicalMask;
  for (size_t i = first_at(s_game_hooks, physical); i < s_game_hooks.size() && s_game_hooks[i].address == physical;
       i++) {
    const ActiveFunctionEntryHook h = s_game_hooks[i];
    if (h.entry) h.entry(cpu, address);
    if (h.filter && h.filter(cpu, address)) {
      cpu->pc = cpu->gpr[31];
      return 1;
    }
  }
  return 0;
}

int register_game_hook(std::vector<ActiveFunctionEntryHook> &table, uint32_t address,
                       void (*entry)(CPUState *, uint32_t), int (*filter)(CPUState *, uint32_t)) {
  if (!address || (!entry && !filter)) return 0;
  const uint32_t physical = address & kPhysicalMask;
  for (const ActiveFunctionEntryHook &h : table)
    if (h.address == physical && h.entry == entry && h.filter == filter) return 1;
  table.push_back({physical, entry, filter, nullptr});
  sort_by_address(table);
  update_function_entry_count();
  return 1;
}

void config_function_entry(CPUState *cpu, uint32_t address) {
  const uint32_t physical = address & kPhysicalMask;
  for (size_t i = first_at(s_config_hooks, physical);
       i < s_config_hooks.size() && s_config_hooks[i].address == physical; i++)
    s_config_hooks[i].entry(cpu, address);
}

// Runs one callback with `plugin` current and `cpu` as the state a finish request must name.
template <typename F>
void in_hook(const ModResolution::Plugin *plugin, CPUState *cpu, bool function_entry, F &&call) {
  const ModHookContext saved = s_context;
  s_context.current_plugin = plugin;
  s_context.hook_cpu = cpu;
  s_context.finish_requested = 0;
  if (function_entry) s_context.function_entry_depth++;
  call();
  s_context = saved;
}

}  // namespace

namespace PSXVarnV4 {

ModHookContext &mod_hook_context() { return s_context; }

uint32_t mod_host_output_peek(uint32_t address) {
  uint32_t word = 0;
  if (!psx_peek_word(address & ~3u, &word)) word = 0;
  return word >> (8 * (address & 3));
}
const ModResolution::Plugin *mod_current_plugin() { return s_context.current_plugin; }

void mod_build_hook_tables(const std::vector<const ModResolution::Plugin *> &plugins) {
  s_function_hooks.clear();
  s_guest_functions.clear();
  s_instruction_hooks.clear();
  for (const ModResolution::Plugin *p : plugins) {
    for (const ModFunctionEntryHook &h : mod_function_entry_hooks(p->id))
      s_function_hooks.push_back({h.address & kPhysicalMask, h.entry, h.filter, p});
    for (const ModFunctionEntryHook &h : mod_guest_functions(p->id))
      s_guest_functions.push_back({h.address, h.entry, nullptr, p});
    for (const ModInstructionHook &h : mod_instruction_hooks(p->id))
      s_instruction_hooks.push_back({h.address, h.expected, h.instruction, h.memory_address, p});
  }
  sort_by_address(s_function_hooks);
  sort_by_address(s_guest_functions);
  sort_by_address(s_instruction_hooks);
  update_function_entry_count();
  psx_hooks_publish_guest_functions((uint32_t)s_guest_functions.size());
  psx_hooks_publish_instruction_hooks((uint32_t)s_instruction_hooks.size());
}

}  // namespace PSXVarnV4

extern "C" int psx_mod_function_entry(CPUState *cpu, uint32_t address) {
  if (!cpu) return 0;
  if (!s_config_hooks.empty()) config_function_entry(cpu, address);
  if (restricted()) {
    host_output_function_entry(cpu, address);
    return game_netplay_function_entry(cpu, address);
  }
  const uint32_t physical = address & kPhysicalMask;
  // Indexed afresh after each callback: a callback may activate plugins again.
  for (size_t i = first_at(s_function_hooks, physical);
       i < s_function_hooks.size() && s_function_hooks[i].address == physical; i++) {
    const ActiveFunctionEntryHook h = s_function_hooks[i];
    bool skip = false;
    in_hook(h.plugin, cpu, true, [&] {
      if (h.entry) {
        h.entry(cpu, address);
        skip = s_context.finish_requested != 0;
      }
      if (!skip && h.filter) skip = h.filter(cpu, address) != 0;
    });
    if (skip) {
      cpu->pc = cpu->gpr[31];
      return 1;
    }
  }
  return game_netplay_function_entry(cpu, address);
}

extern "C" int psx_mod_dispatch_guest_function(CPUState *cpu, uint32_t address) {
  if (!cpu || address > kLastMappedAddress || s_guest_functions.empty() || restricted()) return 0;
  const uint32_t physical = address & kPhysicalMask;
  const size_t i = first_at(s_guest_functions, physical);
  if (i == s_guest_functions.size() || s_guest_functions[i].address != physical) return 0;
  const ActiveFunctionEntryHook h = s_guest_functions[i];
  in_hook(h.plugin, cpu, false, [&] { h.entry(cpu, address); });
  cpu->pc = cpu->gpr[31];
  return 1;
}

// The hooks at `pc` written for `word`, when the word in memory there is still that word.
template <typename F>
static void each_instruction_hook(uint32_t pc, uint32_t word, F &&visit) {
  const uint32_t physical = pc & kPhysicalMask;
  for (size_t i = first_at(s_instruction_hooks, physical);
       i < s_instruction_hooks.size() && s_instruction_hooks[i].address == physical; i++) {
    const ActiveInstructionHook h = s_instruction_hooks[i];
    if (h.expected != word || psx_mod_read_word(pc) != h.expected) continue;
    visit(h);
  }
}

extern "C" void psx_mod_instruction(CPUState *cpu, uint32_t pc, uint32_t word) {
  if (!cpu || restricted()) return;
  each_instruction_hook(pc, word, [&](const ActiveInstructionHook &h) {
    if (!h.instruction) return;
    const uint32_t before = cpu->pc;
    in_hook(h.plugin, nullptr, false, [&] { h.instruction(cpu, pc); });
    if (cpu->pc != before)
      psx_fatal_haltf("mod plugin %s changed the program counter in its instruction hook at 0x%08X",
                      h.plugin->id.c_str(), pc);
    cpu->gpr[0] = 0;
  });
}

extern "C" uint32_t psx_mod_memory_address(CPUState *cpu, uint32_t pc, uint32_t word, uint32_t address) {
  if (!cpu || pc > kLastMappedAddress || s_instruction_hooks.empty() || restricted()) return address;
  each_instruction_hook(pc, word, [&](const ActiveInstructionHook &h) {
    if (!h.memory_address) return;
    uint32_t redirected = address;
    in_hook(h.plugin, nullptr, false, [&] { redirected = h.memory_address(cpu, pc, word, address); });
    if ((redirected & 3) != (address & 3)) {
      psx_mod_counter_add("mod.memory_address.bad_alignment", 1);
      return;
    }
    address = redirected;
  });
  return address;
}

extern "C" int psx_mod_finish_function(CPUState *cpu) {
  if (!cpu || !s_context.current_plugin || cpu != s_context.hook_cpu || s_host_output_depth > 0) return 0;
  s_context.finish_requested = 1;
  return 1;
}

extern "C" int psx_mod_function_entry_active() { return s_context.function_entry_depth != 0; }

extern "C" int psx_mod_host_output_scope() { return s_host_output_depth > 0 && restricted(); }

static_assert(sizeof(ModHookContext) <= 32, "the core keeps the context in 32 bytes");

static void context_save(uint8_t out[32]) {
  std::memset(out, 0, 32);
  std::memcpy(out, &s_context, sizeof s_context);
}

static void context_restore(const uint8_t record[32]) {
  std::memcpy(&s_context, record, sizeof s_context);
  s_context.finish_requested = s_context.finish_requested ? 1 : 0;
}

void PSXVarnV4::mod_hooks_install() {
  PsxModHooks hooks{};
  hooks.dispatch_guest_function = psx_mod_dispatch_guest_function;
  hooks.function_entry = psx_mod_function_entry;
  hooks.instruction = psx_mod_instruction;
  hooks.memory_address = psx_mod_memory_address;
  hooks.function_entry_context_save = context_save;
  hooks.function_entry_context_restore = context_restore;
  hooks.function_entry_active = psx_mod_function_entry_active;
  hooks.host_output_scope = psx_mod_host_output_scope;
  psx_hooks_set_mod(&hooks);
}

extern "C" int psx_mod_register_function_entry_plugin(const char *id, uint32_t address,
                                                      void (*entry)(CPUState *, uint32_t)) {
  return id && entry && address && mod_register_function_entry_plugin(id, address, entry);
}
extern "C" int psx_mod_register_function_filter_plugin(const char *id, uint32_t address,
                                                       int (*filter)(CPUState *, uint32_t)) {
  return id && filter && address && mod_register_function_filter_plugin(id, address, filter);
}
extern "C" int psx_mod_register_guest_function_plugin(const char *id, uint32_t address,
                                                      void (*fn)(CPUState *, uint32_t)) {
  return id && mod_register_guest_function_plugin(id, address, fn);
}
extern "C" int psx_mod_register_instruction_plugin(const char *id, uint32_t address, uint32_t expected,
                                                   void (*fn)(CPUState *, uint32_t)) {
  return id && mod_register_instruction_plugin(id, address, expected, fn);
}
extern "C" int psx_mod_register_memory_address_plugin(const char *id, uint32_t address, uint32_t expected,
                                                      uint32_t (*fn)(const CPUState *, uint32_t, uint32_t, uint32_t)) {
  return id && mod_register_memory_address_plugin(id, address, expected, fn);
}

extern "C" int psx_game_register_netplay_function_entry(uint32_t address, void (*entry)(CPUState *, uint32_t)) {
  return entry ? register_game_hook(s_game_hooks, address, entry, nullptr) : 0;
}

extern "C" int psx_game_register_netplay_function_filter(uint32_t address, int (*filter)(CPUState *, uint32_t)) {
  return filter ? register_game_hook(s_game_hooks, address, nullptr, filter) : 0;
}

extern "C" void mod_hooks_set_function_entries(const uint32_t *addresses, int count,
                                              void (*entry)(CPUState *, uint32_t)) {
  s_config_hooks.clear();
  update_function_entry_count();
  for (int i = 0; entry && addresses && i < count; i++)
    register_game_hook(s_config_hooks, addresses[i], entry, nullptr);
}
