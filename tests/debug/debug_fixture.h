// The diagnostics' tests: a booted bus (the core tests' harness) with the diagnostics
// installed and every recorder reset, and a log of the per-dispatch services the
// function trace drives (their entry points are linker-wrapped in this program).
#pragma once
#include <string>
#include <vector>

#include "tests/core/fixtures/core_fixture.h"

// The services called, in order, while recording is on.
extern std::vector<std::string> g_dispatch_calls;
extern bool g_dispatch_calls_on;

class DebugTest : public CoreTest {
 protected:
  void SetUp() override;
  void TearDown() override;
  uint32_t frame = 0;  // the presented-frame source of the stamps
};
