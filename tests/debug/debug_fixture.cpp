// The diagnostics' test harness and the recorders behind the wrapped service entry points.
#include "tests/debug/debug_fixture.h"


#include "runtime/core/segment_ledger.h"
#include "runtime/core/hooks.h"
#include "runtime/core/interpreter.h"
#include "runtime/core/interrupts.h"
#include "runtime/core/memory.h"
#include "runtime/core/timing.h"
#include "runtime/core/traps.h"
#include "runtime/debug/card_trace.h"
#include "runtime/debug/debug_install.h"
#include "runtime/debug/device_trace.h"
#include "runtime/debug/fntrace.h"
#include "runtime/debug/parity_trace.h"
#include "runtime/support/diag_stamp.h"

// Prepares the diagnostics for each test and logs which function-trace services are called.
// SetUp() installs the debug hooks, puts in services that note a name before running the default
// ones, and clears the recorders. Noting stays off until a test sets g_dispatch_calls_on, and
// TearDown() takes hooks, services and stamp sources out again.
std::vector<std::string> g_dispatch_calls;
bool g_dispatch_calls_on = false;

// The wrapped symbols are the mangled names of these signatures.
static void note(const char *what) {
  if (g_dispatch_calls_on) g_dispatch_calls.push_back(what);
}

// The trace's services, each noting its call before it runs the system's own.
static const FntraceServices kNotingServices = {
    [](uint32_t a) {
      note("mod");
      fntrace_default_services().mod_notice(a);
    },
    [](CPUState *cpu, uint32_t a) {
      note("xlate");
      fntrace_default_services().translate(cpu, a);
    },
    [](uint32_t a, uint32_t b, uint32_t c, uint32_t d) {
      note("bail");
      fntrace_default_services().bail_record(a, b, c, d);
    },
    [](CPUState *cpu, uint32_t a) {
      note("game-start");
      fntrace_default_services().mark_game_started(cpu, a);
    }};

void DebugTest::SetUp() {
  CoreTest::SetUp();
  debug_install();
  fntrace_set_services(&kNotingServices);
  // Starts from the sources in force and replaces just the frame pointer, so the other stamps keep
  // coming from where debug_install() left them.
  PsxDiagSources src = diag_sources();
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
  interp_set_insn_log_frozen(0);
  g_dispatch_calls.clear();
  g_dispatch_calls_on = false;
}

void DebugTest::TearDown() {
  psx_hooks_set_debug(nullptr);
  fntrace_set_services(nullptr);
  // The sources point at this fixture's frame member, which is gone once the test object is
  // destroyed.
  diag_set_sources(nullptr);
  memory_set_store_watch(0);
  CoreTest::TearDown();
}
