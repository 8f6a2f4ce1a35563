// The local mouse policy's state machine on a fake clock and a fake host: install rules,
// when a left press captures, what drops, suspends and resumes capture, the hold
// control, Escape, motion and samples. The events the plugin receives are the record.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "runtime/mods/local_mouse_policy.h"

using namespace psx;

namespace {

constexpr uint64_t kMs = 1000000;

struct Record {
  std::vector<uint32_t> kinds;  // events the plugin got
  std::vector<bool> captures;   // the host's capture calls
  std::vector<uint32_t> suppressed;
  std::vector<std::string> notices;
  bool capture_ok = true;
  int allowed = 1;
  RODAdoMouseSample sample{16, 1, 40, 200};
};
Record g;

int allowed(uint32_t) { return g.allowed; }
void event(const RODAdoMouseEvent *e) { g.kinds.push_back(e->kind); }
void sample(uint64_t, RODAdoMouseSample *s) { *s = g.sample; }

bool capture(void *, bool on) {
  g.captures.push_back(on);
  return !on || g.capture_ok;
}
void suppress(void *, MouseControl c) { g.suppressed.push_back(c); }
void notice(void *, const char *text) { g.notices.push_back(text); }

RODAdoMousePolicy record(uint32_t hold = 1) { return {32, hold, allowed, event, sample}; }

LocalMouseHost ready_host() {
  LocalMouseHost h;
  h.live = h.focused = h.connected = h.analog = true;
  return h;
}

struct Mouse {
  LocalMousePolicy p{{nullptr, capture, suppress, notice}};
  uint64_t now = 1000 * kMs;
  explicit Mouse(uint32_t hold = 1) {
    g = Record{};
    RODAdoMousePolicy r = record(hold);
    EXPECT_TRUE(p.install(&r));
    g.kinds.clear();
  }
  void update(const LocalMouseHost &h = ready_host()) { p.update(now, h); }
  bool press(uint64_t age = 0) { return p.control(now - age, now, kMouseLeft, true, false); }
  bool release(uint64_t age = 0) { return p.control(now - age, now, kMouseLeft, false, false); }
  void step(uint64_t ms = 16) { now += ms * kMs; }
  // Ready, then captured by a fresh left press.
  void capture_now() {
    update();
    ASSERT_TRUE(press());
    ASSERT_TRUE(p.captured());
    g.kinds.clear();
  }
};

}  // namespace

TEST(LocalMousePolicy, InstallRefusesBadRecordsAndASecondPolicy) {
  LocalMousePolicy p{{nullptr, capture, suppress, notice}};
  RODAdoMousePolicy wrong_size = record(), bad_hold = record(3), no_sample = record();
  wrong_size.struct_size = 40;
  no_sample.sample = nullptr;
  EXPECT_FALSE(p.install(nullptr));
  EXPECT_FALSE(p.install(&wrong_size));
  EXPECT_FALSE(p.install(&bad_hold));
  EXPECT_FALSE(p.install(&no_sample));
  RODAdoMousePolicy first = record(2);
  ASSERT_TRUE(p.install(&first));
  RODAdoMousePolicy second = record(1);
  EXPECT_FALSE(p.install(&second));
  EXPECT_EQ(p.hold_control(), kMouseLeftAlt);  // the first stays
  EXPECT_FALSE(LocalMousePolicy({}).persistent_capture(true));
  p.clear();
  EXPECT_FALSE(p.installed());
  EXPECT_TRUE(p.install(&second));
}

// One row per situation at the left press: whether it captures and what the plugin gets.
TEST(LocalMousePolicy, ALeftPressCapturesOnlyWhenReadyAndTimely) {
  const struct {
    const char *what;
    void (*set)(LocalMouseHost &);
    int allowed;
    uint64_t age_ms;
    bool captured;
    std::vector<uint32_t> kinds;
  } cases[] = {
      {"ready", [](LocalMouseHost &) {}, 1, 0, true, {1}},
      {"late", [](LocalMouseHost &) {}, 1, 300, false, {0}},  // refused: a reset
      {"START held", [](LocalMouseHost &h) { h.start_pressed = true; }, 1, 0, false, {}},
      {"digital pad", [](LocalMouseHost &h) { h.analog = false; }, 1, 0, false, {}},
      {"stick off centre", [](LocalMouseHost &h) { h.stick_active = true; }, 1, 0, false, {}},
      {"not allowed", [](LocalMouseHost &) {}, 0, 0, false, {}},
  };
  for (const auto &c : cases) {
    Mouse m;
    g.allowed = c.allowed;
    LocalMouseHost h = ready_host();
    c.set(h);
    m.update(h);
    g.kinds.clear();
    m.press(c.age_ms * kMs);
    EXPECT_EQ(m.p.captured(), c.captured) << c.what;
    EXPECT_EQ(g.kinds, c.kinds) << c.what;
  }
}

TEST(LocalMousePolicy, ALeftReleaseEndsCaptureUnlessPersistent) {
  Mouse m;
  m.capture_now();
  m.step();
  EXPECT_TRUE(m.release());
  EXPECT_FALSE(m.p.captured());
  EXPECT_EQ(g.kinds, (std::vector<uint32_t>{0}));
  EXPECT_EQ(g.captures.back(), false);
  // Events stamped before the release are refused from now on.
  EXPECT_FALSE(m.p.valid_time(m.now - kMs, m.now));

  Mouse k;
  ASSERT_TRUE(k.p.persistent_capture(true));
  k.capture_now();
  k.step();
  EXPECT_TRUE(k.release());  // the capture's own press was pending
  EXPECT_TRUE(k.p.captured());
  EXPECT_TRUE(g.kinds.empty());
}

TEST(LocalMousePolicy, AcrossTransitionsSuspendsAndResumes) {
  Mouse m;
  ASSERT_TRUE(m.p.persistent_capture(true));
  ASSERT_TRUE(m.p.capture_across_transitions(true));
  m.capture_now();
  LocalMouseHost start = ready_host();
  start.start_pressed = true;
  m.step();
  m.update(start);
  m.step();
  m.update(start);
  EXPECT_TRUE(m.p.captured());
  EXPECT_EQ(g.kinds, (std::vector<uint32_t>{0}));  // one reset for the suspension
  m.p.motion(m.now - kMs, m.now, 3, 4);             // not ready: stays suspended
  m.step();
  m.update();  // ready again: resumed
  m.p.motion(m.now - 2 * kMs, m.now, 3, 4);  // older than the resume: ignored
  m.p.motion(m.now, m.now, 3, 4);
  EXPECT_EQ(g.kinds, (std::vector<uint32_t>{0, 2}));
  // A host pause still drops.
  LocalMouseHost paused = ready_host();
  paused.live = false;
  m.step();
  m.update(paused);
  EXPECT_FALSE(m.p.captured());
}

TEST(LocalMousePolicy, TheHoldControlAndItsBinding) {
  Mouse m;
  m.capture_now();
  EXPECT_FALSE(m.p.control(m.now, m.now, kMouseRight, true, false));
  EXPECT_FALSE(m.p.control(m.now, m.now, kMouseRight, false, false));
  EXPECT_EQ(g.kinds, (std::vector<uint32_t>{3, 4}));
  g.kinds.clear();
  m.p.control(m.now, m.now, kMouseRight, true, false);
  LocalMouseHost bound = ready_host();
  bound.hold_bound = true;
  m.step();
  m.update(bound);  // the active hold is released and the notice shown once
  m.step();
  m.update(bound);
  m.p.control(m.now, m.now, kMouseRight, false, false);
  m.p.control(m.now, m.now, kMouseRight, true, false);  // bound: never starts
  EXPECT_EQ(g.kinds, (std::vector<uint32_t>{3, 4}));
  EXPECT_EQ(g.notices, (std::vector<std::string>{"Mouse hold disabled: control is bound to P1"}));
}

TEST(LocalMousePolicy, EscapeTakesTheMouseBackOnlyWhileCaptured) {
  Mouse m;
  m.update();
  EXPECT_FALSE(m.p.control(m.now, m.now, kMouseEscape, true, false));
  m.capture_now();
  EXPECT_TRUE(m.p.control(m.now, m.now, kMouseEscape, true, false));
  EXPECT_FALSE(m.p.captured());
  EXPECT_EQ(g.suppressed, (std::vector<uint32_t>{kMouseLeft, kMouseEscape}));
}

TEST(LocalMousePolicy, MotionSamplesAndStaleUpdates) {
  const struct {
    const char *what;
    double dx;
    bool captured;
    std::vector<uint32_t> kinds;
  } motions[] = {{"zero", 0, true, {}}, {"move", 5, true, {2}}, {"huge", 2e9, false, {0}}};
  for (const auto &c : motions) {
    Mouse m;
    m.capture_now();
    m.p.motion(m.now, m.now, c.dx, 0);
    EXPECT_EQ(m.p.captured(), c.captured) << c.what;
    EXPECT_EQ(g.kinds, c.kinds) << c.what;
  }
  Mouse s;
  s.capture_now();
  uint8_t x = 128, y = 128;
  s.p.sample(s.now, x, y);
  EXPECT_EQ(x, 40);
  EXPECT_EQ(y, 200);
  g.sample = {16, 1, 300, 0};
  s.p.sample(s.now, x, y);
  EXPECT_FALSE(s.p.captured());
  EXPECT_EQ(x, 40);  // the stick bytes stay
  // Two updates 0.3 s apart drop capture.
  Mouse t;
  t.capture_now();
  t.step(300);
  t.update();
  EXPECT_FALSE(t.p.captured());
  // A refused host capture is reported once.
  Mouse f;
  g.capture_ok = false;
  f.update();
  EXPECT_TRUE(f.press());
  f.step();
  f.release();
  f.step();
  EXPECT_TRUE(f.press());
  EXPECT_FALSE(f.p.captured());
  EXPECT_EQ(g.notices, (std::vector<std::string>{"Mouse capture failed; native controls remain active"}));
}
