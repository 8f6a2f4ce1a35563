// Recorder devices standing in for the console's in the device table: the catch-up and
// next-event queries of the serial port, CD-ROM, DMA and root counters, the serial
// port's VBlank hold, the root counters' reads, the GPU's VBlank tick and the SPU's step
// after the interrupt controller; and a listener on the event ring.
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
// One event-ring record: kind, detail, value.
struct RingEvent {
  uint16_t kind;
  uint8_t detail;
  uint32_t value;
  bool operator==(const RingEvent &o) const { return kind == o.kind && detail == o.detail && value == o.value; }
};

enum FakeDevice { FAKE_SIO, FAKE_CDROM, FAKE_DMA, FAKE_TIMERS, FAKE_DEVICE_COUNT };

struct TimeFakes {
  bool record = false;                    // log the catch-up calls
  std::vector<TimeCall> calls;
  FakeEvents events[FAKE_DEVICE_COUNT];
  uint32_t sio_seq = 0;   // the serial port's progress
  int card_active = 0;    // a memory-card transfer is open
  uint32_t vblank_ticks = 0;
  std::vector<RingEvent> ring;
  // What the devices answer when asked whether they may stay behind guest time (the SPU
  // recorder always may), by device.
  bool may_lag[FAKE_DEVICE_COUNT] = {};
};
extern TimeFakes g_fakes;

// CoreTest with the recorders registered in place of the devices, the fakes reset,
// VBlank far away and the devices idle.
class TimeTest : public CoreTest {
 protected:
  void SetUp() override;
  void TearDown() override;
};

// The catch-up calls of one chunk of k cycles ending at `end`, in the devices' order (the
// SPU's after the interrupt controller's events).
std::vector<TimeCall> chunk_calls(uint64_t k, uint64_t end);
