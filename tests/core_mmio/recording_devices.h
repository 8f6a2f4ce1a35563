// Recorder devices: each of the console's devices replaced in the device table by one
// with the same name and window that logs every access and notification.
#pragma once
#include <cstdint>
#include <ostream>
#include <string>
#include <vector>

// One call into a recorder: the device, what was called ("read", "write", "istat_read",
// "imask_written", or "advance" with the cycles as value), and its address (or old mask),
// value (or new mask) and width.
struct DeviceCall {
  std::string device, fn;
  uint32_t address = 0, value = 0, width = 0;
  bool operator==(const DeviceCall &o) const {
    return device == o.device && fn == o.fn && address == o.address && value == o.value && width == o.width;
  }
};
void PrintTo(const DeviceCall &c, std::ostream *os);

extern std::vector<DeviceCall> g_device_calls;
extern uint32_t g_device_read_value;  // what every recorded read answers
extern uint32_t g_device_refused;     // widths (bit 1, 2, 4) every recorder refuses
extern bool g_record_syncs;           // also record the scheduler's steps
extern bool g_device_quiet_reads;     // every recorder calls its reads (and I_STAT reads) quiet polls

// Registers a recorder for every device of the standard set, in its place.
void register_recording_devices();
