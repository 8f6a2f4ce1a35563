// The device trace: owns its armed flag and its ring (a static array of its full
// capacity, left untouched until records arrive).
#include "runtime/debug/device_trace.h"

#include "runtime/debug/parity_trace.h"
#include "runtime/support/ring.h"

static bool s_device_armed = false;
static PsxRing<DeviceRecord, kDeviceRingSize> s_device_ring;

void device_trace_arm(int armed) { s_device_armed = armed != 0; }
int device_trace_is_armed() { return s_device_armed; }
uint64_t device_trace_total() { return s_device_ring.total(); }
void device_trace_reset() { s_device_ring.clear(); }

const char *device_source_str(unsigned source) {
  static const char *const kNames[] = {"vblank", "gpu",  "cdrom", "dma", "timer0", "timer1",
                                       "timer2", "sio0", "sio1",  "spu", "pio"};
  return source < sizeof kNames / sizeof kNames[0] ? kNames[source] : "?";
}

void device_trace_note(uint32_t source, uint32_t value) {
  if (!s_device_armed) return;
  uint64_t seq;
  DeviceRecord &r = s_device_ring.push(&seq);
  r = DeviceRecord{seq, parity_host_cycle(), parity_host_frame(), source, value};
}

unsigned device_trace_get(DeviceRecord *out, unsigned n) {
  return out ? (unsigned)s_device_ring.copy_newest(out, n) : 0;
}
