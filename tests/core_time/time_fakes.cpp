// The recorders behind the linker-wrapped entry points of time_fakes.h.
#include "tests/core_time/time_fakes.h"

#include <type_traits>

#include "runtime/audio/spu.h"
#include "runtime/core/interrupts.h"
#include "runtime/core/timing.h"
#include "runtime/support/event_ring.h"
#include "runtime/devices/cdrom.h"
#include "runtime/devices/dma.h"
#include "runtime/devices/sio.h"
#include "runtime/devices/timers.h"
#include "runtime/gpu/gpu.h"

// The wrapped symbols are the mangled names of these signatures: a changed signature must
// fail here rather than silently escape the wrapping.
static_assert(std::is_same_v<decltype(&sio_advance), void (*)(uint32_t)>);
static_assert(std::is_same_v<decltype(&sio_cycles_to_irq), uint32_t (*)(uint32_t)>);
static_assert(std::is_same_v<decltype(&sio_get_seq), uint32_t (*)()>);
static_assert(std::is_same_v<decltype(&sio_card_protocol_active), int (*)()>);
static_assert(std::is_same_v<decltype(&cdrom_advance), void (*)(uint32_t)>);
static_assert(std::is_same_v<decltype(&cdrom_cycles_to_irq), uint32_t (*)(uint32_t)>);
static_assert(std::is_same_v<decltype(&dma_advance), void (*)(uint32_t)>);
static_assert(std::is_same_v<decltype(&dma_cycles_to_internal_event), uint32_t (*)()>);
static_assert(std::is_same_v<decltype(&timers_advance), void (*)(uint32_t)>);
static_assert(std::is_same_v<decltype(&timers_cycles_to_irq), uint32_t (*)(uint32_t)>);
static_assert(std::is_same_v<decltype(&timers_read), uint32_t (*)(uint32_t)>);
static_assert(std::is_same_v<decltype(&interrupts_advance_cycles), void (*)(uint32_t)>);
static_assert(std::is_same_v<decltype(&psx_spu_sample_event_service), void (*)()>);
static_assert(std::is_same_v<decltype(&spu_ctrl_read), uint16_t (*)()>);
static_assert(std::is_same_v<decltype(&gpu_vblank_tick), void (*)()>);
static_assert(std::is_same_v<decltype(&event_ring_record), void (*)(uint16_t, uint8_t)>);
static_assert(std::is_same_v<decltype(&event_ring_record_aux), void (*)(uint16_t, uint8_t, uint32_t)>);

TimeFakes g_fakes;

void PrintTo(const TimeCall &c, std::ostream *os) { *os << c.fn << "(" << c.arg << ")@" << c.at; }

static void note(const char *fn, uint64_t arg) {
  if (g_fakes.record) g_fakes.calls.push_back({fn, arg, psx_cycle_count});
}

static void advance(FakeDevice d, const char *fn, uint32_t k) {
  note(fn, k);
  FakeEvents &e = g_fakes.events[d];
  while (psx_cycle_count >= e.next) e.next = e.period ? e.next + e.period : ~0ull;
}

static uint32_t to_event(FakeDevice d) {
  const uint64_t next = g_fakes.events[d].next;
  if (next == ~0ull) return 0xFFFFFFFFu;
  return next <= psx_cycle_count ? 0 : (uint32_t)(next - psx_cycle_count);
}

extern "C" {
void __real__Z25interrupts_advance_cyclesj(uint32_t);
void __real__Z28psx_spu_sample_event_servicev();

void __wrap__Z11sio_advancej(uint32_t k) { advance(FAKE_SIO, "sio", k); }
uint32_t __wrap__Z17sio_cycles_to_irqj(uint32_t) { return to_event(FAKE_SIO); }
uint32_t __wrap__Z11sio_get_seqv() { return g_fakes.sio_seq; }
int __wrap__Z24sio_card_protocol_activev() { return g_fakes.card_active; }
void __wrap__Z13cdrom_advancej(uint32_t k) { advance(FAKE_CDROM, "cdrom", k); }
uint32_t __wrap__Z19cdrom_cycles_to_irqj(uint32_t) { return to_event(FAKE_CDROM); }
void __wrap__Z11dma_advancej(uint32_t k) { advance(FAKE_DMA, "dma", k); }
uint32_t __wrap__Z28dma_cycles_to_internal_eventv() { return to_event(FAKE_DMA); }
void __wrap__Z14timers_advancej(uint32_t k) { advance(FAKE_TIMERS, "timers", k); }
uint32_t __wrap__Z20timers_cycles_to_irqj(uint32_t) { return to_event(FAKE_TIMERS); }
uint32_t __wrap__Z11timers_readj(uint32_t address) {
  note("timers_read", address);
  return 0;
}
void __wrap__Z25interrupts_advance_cyclesj(uint32_t k) {
  note("irq", k);
  __real__Z25interrupts_advance_cyclesj(k);
}
void __wrap__Z28psx_spu_sample_event_servicev() {
  note("spu", 0);
  __real__Z28psx_spu_sample_event_servicev();
}
uint16_t __wrap__Z13spu_ctrl_readv() { return g_fakes.spu_ctrl; }
void __wrap__Z15gpu_vblank_tickv() {
  g_fakes.vblank_ticks++;
  note("vblank_tick", 0);
}
void __wrap__Z17event_ring_recordth(uint16_t kind, uint8_t detail) { g_fakes.ring.push_back({kind, detail}); }
void __wrap__Z21event_ring_record_auxthj(uint16_t kind, uint8_t, uint32_t value) {
  g_fakes.ring.push_back({kind, value});
}
}

std::vector<TimeCall> chunk_calls(uint64_t k, uint64_t end) {
  std::vector<TimeCall> v;
  for (const char *fn : {"sio", "cdrom", "dma", "timers", "irq"}) v.push_back({fn, k, end});
  v.push_back({"spu", 0, end});
  return v;
}

void TimeTest::SetUp() {
  g_fakes = TimeFakes{};
  g_psx_vblank_cycles = 564480;
  CoreTest::SetUp();
}

void TimeTest::TearDown() {
  g_fakes.record = false;
  psx_set_midframe_audio_pump(nullptr);
  psx_cycles_set_sample_hook(0, nullptr);
  g_event_step_conservative = 0;
  g_ls_replay_active = 0;
  g_psx_vblank_cycles = 564480;
  CoreTest::TearDown();
}
