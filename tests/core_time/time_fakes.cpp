// The recorder devices of time_fakes.h, registered in the device table in the console's
// order, and the event-ring listener.
#include "tests/core_time/time_fakes.h"

#include "runtime/core/device.h"
#include "runtime/core/interrupts.h"
#include "runtime/core/timing.h"
#include "runtime/core/video_timing.h"
#include "runtime/support/event_ring.h"

// Stands in for the console's devices so that tests can decide when events fall due and see which
// calls the scheduler makes. The recorders share g_fakes: they answer timing questions from its
// events and flags and append their calls to its log while recording is on. Advancing a scheduled
// device logs the call and then moves its event beyond the current cycle. TimeTest::SetUp() resets
// this state and fills the device table, and chunk_calls() builds the log expected for one chunk
// of time.
TimeFakes g_fakes;

void PrintTo(const TimeCall &c, std::ostream *os) { *os << c.fn << "(" << c.arg << ")@" << c.at; }

static void note(const char *fn, uint64_t arg) {
  if (g_fakes.record) g_fakes.calls.push_back({fn, arg, psx_cycle_count});
}

// Uses up the events already due. A single event becomes "never"; a periodic one steps on until it
// lies after the clock. With next 100, period 50 and the clock at 220, next goes to 150, 200 and
// then 250.
static void advance(FakeDevice d, const char *fn, uint32_t k) {
  note(fn, k);
  FakeEvents &e = g_fakes.events[d];
  while (psx_cycle_count >= e.next) e.next = e.period ? e.next + e.period : ~0ull;
}

static uint32_t to_event(FakeDevice d) {
  const uint64_t next = g_fakes.events[d].next;
  if (next == ~0ull) return 0xFFFFFFFFu;
  // An event at or before the clock gives 0; subtracting there would wrap round to a huge
  // distance.
  return next <= psx_cycle_count ? 0 : (uint32_t)(next - psx_cycle_count);
}

// One recorder per device the scheduler drives: its advance is noted, its next event is
// the fake's, its next interrupt too.
template <FakeDevice D>
static void fake_advance(uint32_t k) {
  // Indexed by FakeDevice, so the order must follow that enum; chunk_calls() expects the same
  // names.
  static const char *const kNames[] = {"sio", "cdrom", "dma", "timers"};
  advance(D, kNames[D], k);
}
template <FakeDevice D>
static uint32_t fake_to_event() {
  return to_event(D);
}
template <FakeDevice D>
static uint32_t fake_to_irq(uint32_t) {
  return to_event(D);
}
template <FakeDevice D>
static int fake_may_lag() {
  return g_fakes.may_lag[D];
}

static int sio_card_active() { return g_fakes.card_active; }
static uint32_t sio_progress() { return g_fakes.sio_seq; }
static int timers_read(uint32_t address, uint32_t, uint32_t *value) {
  note("timers_read", address);
  *value = 0;
  return 1;
}
// Logs 0 in place of the cycle count, which is why chunk_calls() expects 0 for the SPU.
static void spu_advance(uint32_t) { note("spu", 0); }
static int spu_may_lag() { return 1; }
static void gpu_vblank_tick() {
  g_fakes.vblank_ticks++;
  note("vblank_tick", 0);
}

template <FakeDevice D>
static PsxDevice scheduled(const char *name, uint32_t first, uint32_t last) {
  PsxDevice d = {};
  d.name = name;
  d.first = first;
  d.last = last;
  d.advance = fake_advance<D>;
  d.cycles_to_event = fake_to_event<D>;
  d.cycles_to_irq = fake_to_irq<D>;
  d.may_lag = fake_may_lag<D>;
  return d;
}

static void register_recorders() {
  // Static because the table is handed pointers to these objects; later setups register the same
  // ones again.
  static PsxDevice sio = scheduled<FAKE_SIO>("sio", 0x1F801040, 0x1F80105F);
  static PsxDevice cdrom = scheduled<FAKE_CDROM>("cdrom", 0x1F801800, 0x1F801803);
  static PsxDevice dma = scheduled<FAKE_DMA>("dma", 0x1F801080, 0x1F8010FF);
  static PsxDevice timers = scheduled<FAKE_TIMERS>("timers", 0x1F801100, 0x1F80112F);
  static PsxDevice gpu = {};
  static PsxDevice spu = {};
  sio.vblank_hold_active = sio_card_active;
  sio.vblank_hold_progress = sio_progress;
  timers.read = timers_read;
  gpu.name = "gpu";
  // With last left at 0 the range is empty, so no address falls inside it.
  gpu.first = 1;  // no window
  gpu.vblank_tick = gpu_vblank_tick;
  spu.name = "spu";
  spu.first = 1;
  spu.flags = PSX_DEVICE_AFTER_IRQ;
  spu.advance = spu_advance;
  spu.may_lag = spu_may_lag;
  psx_device_unregister_all();
  for (const PsxDevice *d : {&sio, &cdrom, &dma, &timers, &gpu, &spu}) psx_device_register(d);
}

static void ring_listener(uint16_t kind, uint8_t detail, uint32_t value) {
  g_fakes.ring.push_back({kind, detail, value});
}

std::vector<TimeCall> chunk_calls(uint64_t k, uint64_t end) {
  std::vector<TimeCall> v;
  for (const char *fn : {"sio", "cdrom", "dma", "timers"}) v.push_back({fn, k, end});
  v.push_back({"spu", 0, end});
  return v;
}

void TimeTest::SetUp() {
  g_fakes = TimeFakes{};
  CoreTest::SetUp();
  // Has to follow the base setup, so that the recorders replace whatever devices are in the table
  // by then.
  register_recorders();
  g_psx_video_timing.vblank_cycles = 564480;
  event_ring_set_listener(ring_listener);
}

void TimeTest::TearDown() {
  event_ring_set_listener(nullptr);
  g_fakes.record = false;
  interrupts_set_midframe_audio_pump(nullptr);
  timing_set_sample_hook(0, nullptr);
  timing_set_event_step_conservative(0);
  timing_set_replay_active(0);
  g_psx_video_timing.vblank_cycles = 564480;
  CoreTest::TearDown();
}
