// The recorder devices: copies of the standard set's names and windows whose fields log
// (the notifications only where the real device takes them). The catch-up before each
// access shows as an "advance" of the first recorder.
#include "tests/core_mmio/recording_devices.h"

#include "runtime/core/device.h"
#include "runtime/devices/device_set.h"

std::vector<DeviceCall> g_device_calls;
uint32_t g_device_read_value = 0;
uint32_t g_device_refused = 0;
bool g_record_syncs = false;
bool g_device_quiet_reads = false;

void PrintTo(const DeviceCall &c, std::ostream *os) {
  *os << c.device << "." << c.fn << "(" << std::hex << c.address << ", " << c.value << ", " << c.width << ")";
}

namespace {

constexpr uint32_t kMaxRecorders = 16;
PsxDevice s_recorders[kMaxRecorders];
std::string s_names[kMaxRecorders];

// Each recorder's fields know their device by their index.
template <uint32_t I>
int rec_read(uint32_t address, uint32_t width, uint32_t *value) {
  g_device_calls.push_back({s_names[I], "read", address, 0, width});
  if (g_device_refused & width) return 0;
  *value = g_device_read_value;
  return 1;
}
template <uint32_t I>
int rec_write(uint32_t address, uint32_t value, uint32_t width) {
  g_device_calls.push_back({s_names[I], "write", address, value, width});
  return (g_device_refused & width) ? 0 : 1;
}
template <uint32_t I>
void rec_istat_read() {
  g_device_calls.push_back({s_names[I], "istat_read"});
}
template <uint32_t I>
void rec_imask_written(uint32_t old_mask, uint32_t new_mask) {
  g_device_calls.push_back({s_names[I], "imask_written", old_mask, new_mask});
}
int rec_poll_quiet(uint32_t, uint32_t, int write, uint32_t) { return g_device_quiet_reads && !write; }
int rec_istat_read_quiet() { return g_device_quiet_reads; }
void rec_advance(uint32_t cycles) {
  if (g_record_syncs) g_device_calls.push_back({"", "advance", 0, cycles});
}

template <uint32_t I>
void fill(const PsxDevice *real) {
  PsxDevice &r = s_recorders[I];
  r = PsxDevice{};
  s_names[I] = real->name;
  r.name = s_names[I].c_str();
  r.first = real->first;
  r.last = real->last;
  r.read = rec_read<I>;
  r.write = rec_write<I>;
  r.poll_quiet = rec_poll_quiet;
  if (real->istat_read) {
    r.istat_read = rec_istat_read<I>;
    r.istat_read_quiet = rec_istat_read_quiet;
  }
  if (real->imask_written) r.imask_written = rec_imask_written<I>;
  if (I == 0) r.advance = rec_advance;
}

template <uint32_t... I>
void fill_all(std::integer_sequence<uint32_t, I...>, const PsxDevice *const *real, uint32_t n) {
  ((I < n ? fill<I>(real[I]) : void()), ...);
}

}  // namespace

void register_recording_devices() {
  psx_device_set_install();
  const uint32_t n = psx_device_count();
  const PsxDevice *real[kMaxRecorders] = {};
  for (uint32_t i = 0; i < n; i++) real[i] = psx_device_at(i);
  fill_all(std::make_integer_sequence<uint32_t, kMaxRecorders>{}, real, n);
  psx_device_unregister_all();
  for (uint32_t i = 0; i < n; i++) psx_device_register(&s_recorders[i]);
}
