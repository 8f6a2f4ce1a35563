// The hook records the upper libraries fill (see hooks.h), and the mod runtime's
// published table sizes that the dispatcher and the interpreter read before asking.
#include "runtime/core/hooks.h"

PsxPgxpState g_pgxp = {0, 0, 0, 0, ~0ull, {0}};
uint32_t g_psx_mod_function_entry_hooks = 0;

// Static storage starts zeroed, so every slot is null until its setter runs.
static struct {
  PsxDebugHooks debug;
  PsxModHooks mod;
  PsxNativeHooks native;
  PsxStateHooks state;
  PsxRenderPassHooks render_pass;
  PsxGeometryHooks geometry;
  PsxCullHooks cull;
  uint32_t cull_generation;
  uint32_t mod_guest_functions;
  uint32_t mod_instruction_hooks;
  void *native_services[kPsxNativeServiceSlots];
} s_hooks;

// Copies the whole record into the existing slot, so references that callers fetched earlier see
// the new hooks at once. The caller's record need not outlive the call. Slots left null in the new
// record replace hooks installed before; nothing is merged.
template <typename Record>
static void install(Record *slot, const Record *hooks) {
  *slot = hooks ? *hooks : Record{};
}

void psx_hooks_set_debug(const PsxDebugHooks *hooks) { install(&s_hooks.debug, hooks); }
void psx_hooks_set_mod(const PsxModHooks *hooks) { install(&s_hooks.mod, hooks); }
void psx_hooks_set_native(const PsxNativeHooks *hooks) { install(&s_hooks.native, hooks); }
void psx_hooks_set_state(const PsxStateHooks *hooks) { install(&s_hooks.state, hooks); }
void psx_hooks_set_render_pass(const PsxRenderPassHooks *hooks) { install(&s_hooks.render_pass, hooks); }
void psx_hooks_set_geometry(const PsxGeometryHooks *hooks) { install(&s_hooks.geometry, hooks); }
void psx_hooks_set_cull(const PsxCullHooks *hooks) {
  install(&s_hooks.cull, hooks);
  // Steps on removal as well as installation, because answers cached from the old `site` hook no
  // longer hold in either case. It follows the copy, so the new count goes with the new record.
  s_hooks.cull_generation++;
}
const PsxDebugHooks &psx_hooks_debug() { return s_hooks.debug; }
const PsxModHooks &psx_hooks_mod() { return s_hooks.mod; }
const PsxNativeHooks &psx_hooks_native() { return s_hooks.native; }
const PsxStateHooks &psx_hooks_state() { return s_hooks.state; }
const PsxRenderPassHooks &psx_hooks_render_pass() { return s_hooks.render_pass; }
const PsxGeometryHooks &psx_hooks_geometry() { return s_hooks.geometry; }
const PsxCullHooks &psx_hooks_cull() { return s_hooks.cull; }
const uint32_t &psx_hooks_cull_generation() { return s_hooks.cull_generation; }
void psx_hooks_publish_guest_functions(uint32_t count) { s_hooks.mod_guest_functions = count; }
// Unlike the instruction-hook slot below, this pointer is writable, so its holder can change the
// count without the publish call.
uint32_t *psx_hooks_guest_functions_slot() { return &s_hooks.mod_guest_functions; }
void psx_hooks_publish_instruction_hooks(uint32_t count) { s_hooks.mod_instruction_hooks = count; }
const uint32_t *psx_hooks_instruction_hooks_slot() { return &s_hooks.mod_instruction_hooks; }

// Offering null empties a slot again, and a later offer for the same slot replaces the earlier
// one.
void psx_hooks_native_service_offer(int slot, void *fn) {
  if (slot >= 0 && slot < kPsxNativeServiceSlots) s_hooks.native_services[slot] = fn;
}
void *psx_hooks_native_service(int slot) {
  return slot >= 0 && slot < kPsxNativeServiceSlots ? s_hooks.native_services[slot] : nullptr;
}
