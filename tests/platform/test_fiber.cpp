// Fibers: conversion (and the already-a-fiber case), creation, explicit switches that
// resume each fiber where it left, stack bounds and the guard page, deletion rules.
#include <cstdint>
#include <string>
#include <thread>
#include <unistd.h>

#include "runtime/platform/plat_fiber.h"
#include "runtime/platform/plat_thread.h"
#include "tests/support/test_support.h"

namespace {

PlatFiber *main_fiber() {
  // A thread can be converted only once and a second try returns null, so the tests share this one
  // result. The first call decides which thread is converted, so it must come from the thread that
  // runs the tests.
  static PlatFiber *f = plat_fiber_convert_thread();
  return f;
}

struct PingPong {
  // Must be set before the first switch, because the entry switches to it after its first letter.
  PlatFiber *back = nullptr;
  std::string log;
  uintptr_t local_at = 0, base_seen = 0, thread_base_seen = 0;
};

// Never returns: each pass ends in a switch back, and the fiber is deleted while suspended there.
void ping_pong_entry(void *param) {
  PingPong *p = (PingPong *)param;
  int local = 0;
  p->local_at = (uintptr_t)&local;
  p->base_seen = plat_fiber_current_stack_base();
  p->thread_base_seen = plat_thread_stack_base();
  // The counter lives on the fiber's own stack, so it continues with the next letter only if that
  // stack survives each switch.
  for (char c = 'a';; c++) {
    p->log += c;
    plat_fiber_switch(p->back);
  }
}

}  // namespace

TEST(Fiber, ConvertingTwiceReportsAlreadyAFiber) {
  PlatFiber *m = main_fiber();
  ASSERT_NE(m, nullptr);
  EXPECT_EQ(plat_fiber_current(), m);
  EXPECT_EQ(plat_fiber_convert_thread(), nullptr);
  EXPECT_EQ(plat_fiber_last_error(), PLAT_FIBER_ERROR_ALREADY_FIBER);
  EXPECT_EQ(plat_fiber_current(), m);  // still the same fiber
  uintptr_t lo = 0, hi = 0;
  ASSERT_EQ(plat_fiber_stack(m, &lo, &hi), 1);  // the thread's own stack
  int here = 0;
  EXPECT_GE((uintptr_t)&here, lo);
  // The range is half-open: lo belongs to the stack and hi is one past it. Stacks grow downwards
  // here, so the base is the high end.
  EXPECT_LT((uintptr_t)&here, hi);
  EXPECT_EQ(plat_thread_stack_base(), hi);
  uintptr_t own_lo = 0, own_hi = 0;
  ASSERT_EQ(plat_thread_own_stack(&own_lo, &own_hi), 1);
  EXPECT_EQ(own_lo, lo);
  EXPECT_EQ(own_hi, hi);
}

TEST(Fiber, SwitchesResumeEachFiberWhereItLeft) {
  PingPong p;
  p.back = main_fiber();
  PlatFiber *f = plat_fiber_create(64 * 1024, ping_pong_entry, &p);
  ASSERT_NE(f, nullptr);
  EXPECT_EQ(p.log, "");  // not started before the first switch
  for (int i = 0; i < 3; i++) {
    // Runs the fiber up to its next switch back. The first round adds "a" there and "." here, and
    // three rounds give "a.b.c.".
    ASSERT_EQ(plat_fiber_switch(f), 1);
    EXPECT_EQ(plat_fiber_current(), main_fiber());
    p.log += '.';
  }
  EXPECT_EQ(p.log, "a.b.c.");
  uintptr_t lo = 0, hi = 0;
  ASSERT_EQ(plat_fiber_stack(f, &lo, &hi), 1);
  EXPECT_EQ(hi - lo, 64u * 1024);
  EXPECT_EQ(p.base_seen, hi);  // the running fiber's stack base, seen from inside it
  EXPECT_EQ(p.thread_base_seen, hi);  // and what stack-depth checks measure from there
  EXPECT_GE(p.local_at, lo);
  EXPECT_LT(p.local_at, hi);
  EXPECT_EQ(plat_fiber_delete(f), 1);  // its suspended frames are abandoned
}

TEST(Fiber, StackSizesRoundUpToPagesAndZeroMeansOneMebibyte) {
  // Asked of the system, as pages are not 4096 bytes everywhere. With 4096, asking for 1 gives
  // 4096 and asking for 4097 gives 8192.
  const size_t page = (size_t)sysconf(_SC_PAGESIZE);
  const struct {
    size_t asked, got;
  } cases[] = {{1, page}, {page + 1, 2 * page}, {0, 1u << 20}};
  for (const auto &c : cases) {
    // The null parameter is never read, because these fibers are deleted without being switched
    // to.
    PlatFiber *f = plat_fiber_create(c.asked, ping_pong_entry, nullptr);
    ASSERT_NE(f, nullptr);
    uintptr_t lo = 0, hi = 0;
    plat_fiber_stack(f, &lo, &hi);
    EXPECT_EQ(hi - lo, c.got) << c.asked;
    plat_fiber_delete(f);
  }
  EXPECT_EQ(plat_fiber_create(4096, nullptr, nullptr), nullptr);
  EXPECT_EQ(plat_fiber_last_error(), PLAT_FIBER_ERROR_INVALID_PARAMETER);
}

TEST(Fiber, GuardPageBelowTheStackFaults) {
  PlatFiber *f = plat_fiber_create(16 * 1024, ping_pong_entry, nullptr);
  ASSERT_NE(f, nullptr);
  uintptr_t lo = 0;
  plat_fiber_stack(f, &lo, nullptr);
  // One byte below the stack is the last byte of the guard page. The write happens in a child
  // process, so this one goes on to delete the fiber, and volatile keeps the compiler from
  // dropping it.
  EXPECT_DEATH(*(volatile char *)(lo - 1) = 1, "");
  plat_fiber_delete(f);
}

TEST(Fiber, DeletionRulesAndSwitchesFromAPlainThread) {
  EXPECT_EQ(plat_fiber_delete(nullptr), 1);
  EXPECT_EQ(plat_fiber_delete(main_fiber()), 0);  // the running fiber stays
  EXPECT_EQ(plat_fiber_last_error(), PLAT_FIBER_ERROR_INVALID_PARAMETER);
  EXPECT_EQ(plat_fiber_switch(nullptr), 0);
  PlatFiber *f = plat_fiber_create(4096, ping_pong_entry, nullptr);
  // The starting values differ from the expected ones, so the checks pass only if the thread has
  // written its results.
  int switched = -1, error = 0;
  PlatFiber *current = main_fiber();
  uintptr_t base = 0, local = 0;
  std::thread t([&] {  // a thread that is no fiber cannot switch
    int here = 0;
    local = (uintptr_t)&here;
    base = plat_thread_stack_base();  // its own stack's
    current = plat_fiber_current();
    switched = plat_fiber_switch(f);
    error = plat_fiber_last_error();
  });
  t.join();
  EXPECT_EQ(current, nullptr);
  EXPECT_GT(base, local);
  // A distance under 64 KiB from a local variable shows that the base belongs to this thread's
  // stack and not to the main fiber's.
  EXPECT_LT(base - local, 64u * 1024);
  EXPECT_EQ(switched, 0);
  EXPECT_EQ(error, PLAT_FIBER_ERROR_NOT_A_FIBER);
  plat_fiber_delete(f);
}
