// The diagnostics' test harness and the recorders behind the wrapped service entry points.
#include "tests/debug/debug_fixture.h"

#include <type_traits>

#include "runtime/content/text_xlate.h"
#include "runtime/core/dispatch_ledger.h"
#include "runtime/core/hooks.h"
#include "runtime/core/interpreter.h"
#include "runtime/core/interrupts.h"
#include "runtime/core/memory.h"
#include "runtime/core/timing.h"
#include "runtime/core/traps.h"
#include "runtime/debug/card_trace.h"
#include "runtime/debug/debug_install.h"
#include "runtime/debug/fntrace.h"
#include "runtime/debug/parity_trace.h"
#include "runtime/mods/mod_runtime.h"
#include "runtime/support/diag_stamp.h"

std::vector<std::string> g_dispatch_calls;
bool g_dispatch_calls_on = false;

// The wrapped symbols are the mangled names of these signatures.
static_assert(std::is_same_v<decltype(&mod_runtime_on_dispatch), void (*)(uint32_t)>);
static_assert(std::is_same_v<decltype(&text_xlate_on_dispatch), void (*)(CPUState *, uint32_t)>);
static_assert(std::is_same_v<decltype(&psx_bail_record), void (*)(uint32_t, uint32_t, uint32_t, uint32_t)>);
static_assert(std::is_same_v<decltype(&fntrace_maybe_mark_game_started), void (*)(CPUState *, uint32_t)>);

static void note(const char *what) {
  if (g_dispatch_calls_on) g_dispatch_calls.push_back(what);
}

extern "C" {
void __real__Z23mod_runtime_on_dispatchj(uint32_t);
void __real__Z22text_xlate_on_dispatchP8CPUStatej(CPUState *, uint32_t);
void __real__Z15psx_bail_recordjjjj(uint32_t, uint32_t, uint32_t, uint32_t);
void __real__Z31fntrace_maybe_mark_game_startedP8CPUStatej(CPUState *, uint32_t);

void __wrap__Z23mod_runtime_on_dispatchj(uint32_t a) {
  note("mod");
  __real__Z23mod_runtime_on_dispatchj(a);
}
void __wrap__Z22text_xlate_on_dispatchP8CPUStatej(CPUState *cpu, uint32_t a) {
  note("xlate");
  __real__Z22text_xlate_on_dispatchP8CPUStatej(cpu, a);
}
void __wrap__Z15psx_bail_recordjjjj(uint32_t a, uint32_t b, uint32_t c, uint32_t d) {
  note("bail");
  __real__Z15psx_bail_recordjjjj(a, b, c, d);
}
void __wrap__Z31fntrace_maybe_mark_game_startedP8CPUStatej(CPUState *cpu, uint32_t a) {
  note("game-start");
  __real__Z31fntrace_maybe_mark_game_startedP8CPUStatej(cpu, a);
}
}

void DebugTest::SetUp() {
  CoreTest::SetUp();
  debug_install();
  PsxDiagSources src = g_diag_sources;
  src.frame = &frame;
  diag_set_sources(&src);
  parity_trace_arm(0);
  parity_trace_config(0, 0, 0, 0, nullptr, 0);
  parity_trace_reset();
  device_trace_arm(0);
  device_trace_reset();
  card_read_summary_reset();
  card_data_writes_reset();
  fntrace_arm_clear();
  fntrace_clear();
  g_insn_log_frozen = 0;
  g_dispatch_calls.clear();
  g_dispatch_calls_on = false;
}

void DebugTest::TearDown() {
  psx_set_debug_hooks(nullptr);
  diag_set_sources(nullptr);
  memory_set_store_watch(0);
  CoreTest::TearDown();
}
