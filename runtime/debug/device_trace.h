// The device trace: an armed ring of every interrupt a device raises, for comparing two
// runs event by event beside the parity trace (parity_trace.h), whose stamps it shares.
// It runs on the emulation thread; disarmed it costs the core one flag test.
#pragma once
#include <cstdint>

constexpr uint32_t kDeviceRingSize = 1048576;

struct DeviceRecord {
  uint64_t seq, cycle;
  uint32_t frame, source, value;
};

void device_trace_arm(int armed);
int device_trace_is_armed();
uint64_t device_trace_total();
void device_trace_reset();
// "vblank", "gpu", "cdrom", "dma", "timer0".."timer2", "sio0", "sio1", "spu", "pio"; "?".
const char *device_source_str(unsigned source);
// An interrupt bit `source` raised with the raiser's `value` (PsxDebugHooks::device_trace_note).
void device_trace_note(uint32_t source, uint32_t value);
unsigned device_trace_get(DeviceRecord *out, unsigned n);
