// The hook records the upper libraries fill (see hooks.h), and the mod runtime's
// published table sizes that the dispatcher and the interpreter read before asking.
#include "runtime/core/hooks.h"

PsxDebugHooks g_psx_debug_hooks;
PsxModHooks g_psx_mod_hooks;
PsxNativeHooks g_psx_native_hooks;
PsxStateHooks g_psx_state_hooks;
PsxRenderPassHooks g_psx_render_pass_hooks;
PsxGeometryHooks g_psx_geometry_hooks;
PsxCullHooks g_psx_cull_hooks;
int g_pgxp_active = 0;

uint32_t g_psx_mod_guest_functions = 0;
uint32_t g_psx_mod_function_entry_hooks = 0;
uint32_t g_psx_mod_instruction_hooks = 0;

template <typename Record>
static void install(Record *slot, const Record *hooks) {
  *slot = hooks ? *hooks : Record{};
}

void psx_hooks_set_debug(const PsxDebugHooks *hooks) { install(&g_psx_debug_hooks, hooks); }
void psx_hooks_set_mod(const PsxModHooks *hooks) { install(&g_psx_mod_hooks, hooks); }
void psx_hooks_set_native(const PsxNativeHooks *hooks) { install(&g_psx_native_hooks, hooks); }
void psx_hooks_set_state(const PsxStateHooks *hooks) { install(&g_psx_state_hooks, hooks); }
void psx_hooks_set_render_pass(const PsxRenderPassHooks *hooks) { install(&g_psx_render_pass_hooks, hooks); }
void psx_hooks_set_geometry(const PsxGeometryHooks *hooks) { install(&g_psx_geometry_hooks, hooks); }
const PsxStateHooks &psx_hooks_state() { return g_psx_state_hooks; }
const PsxRenderPassHooks &psx_hooks_render_pass() { return g_psx_render_pass_hooks; }
const PsxGeometryHooks &psx_hooks_geometry() { return g_psx_geometry_hooks; }
void psx_hooks_publish_guest_functions(uint32_t count) { g_psx_mod_guest_functions = count; }
uint32_t *psx_hooks_guest_functions_slot() { return &g_psx_mod_guest_functions; }
void psx_hooks_set_cull(const PsxCullHooks *hooks) { install(&g_psx_cull_hooks, hooks); }

static void *s_native_services[kPsxNativeServiceSlots];

void psx_hooks_native_service_offer(int slot, void *fn) {
  if (slot >= 0 && slot < kPsxNativeServiceSlots) s_native_services[slot] = fn;
}
void *psx_hooks_native_service(int slot) {
  return slot >= 0 && slot < kPsxNativeServiceSlots ? s_native_services[slot] : nullptr;
}
