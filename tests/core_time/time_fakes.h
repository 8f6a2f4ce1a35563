// Recorders and fakes standing in for what the scheduler and the interrupt controller
// call: the devices' catch-up and next-event queries, the serial port's progress, the
// SPU control register, the GPU's VBlank tick and the event ring.
#pragma once
#include <cstdint>
#include <ostream>
#include <string>
#include <vector>

#include "tests/core/fixtures/core_fixture.h"

// One call into a device: its name, the cycles (or value) and the guest cycle then.
struct TimeCall {
  std::string fn;
  uint64_t arg;
  uint64_t at;
  bool operator==(const TimeCall &o) const { return fn == o.fn && arg == o.arg && at == o.at; }
};
void PrintTo(const TimeCall &c, std::ostream *os);

// A fake device's next event: an absolute guest cycle (none = never), repeating every
// `period` cycles once reached (0 = once).
struct FakeEvents {
  uint64_t next = ~0ull;
  uint64_t period = 0;
};
enum FakeDevice { FAKE_SIO, FAKE_CDROM, FAKE_DMA, FAKE_TIMERS, FAKE_DEVICE_COUNT };

struct TimeFakes {
  bool record = false;                    // log the catch-up calls
  std::vector<TimeCall> calls;
  FakeEvents events[FAKE_DEVICE_COUNT];
  uint32_t sio_seq = 0;
  int card_active = 0;
  uint16_t spu_ctrl = 0;
  uint32_t vblank_ticks = 0;
  std::vector<std::pair<uint16_t, uint32_t>> ring;  // event ring: kind, detail or value
};
extern TimeFakes g_fakes;

// CoreTest with the fakes reset, VBlank far away and the devices idle.
class TimeTest : public CoreTest {
 protected:
  void SetUp() override;
  void TearDown() override;
};

// The six catch-up calls of one chunk of k cycles ending at `end`, in the fixed order.
std::vector<TimeCall> chunk_calls(uint64_t k, uint64_t end);
