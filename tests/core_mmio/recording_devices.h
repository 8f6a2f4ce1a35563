// Recorders standing in for the device entry points the register window calls.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

struct DeviceCall {
  std::string fn;
  uint32_t address, value;
  uint32_t mask = 0;  // the lane mask of dma_write_masked
  bool operator==(const DeviceCall &o) const {
    return fn == o.fn && address == o.address && value == o.value && mask == o.mask;
  }
};

extern std::vector<DeviceCall> g_device_calls;
extern uint32_t g_device_read_value;  // what every recorded read answers
extern bool g_record_syncs;           // also record the device catch-up before each access
