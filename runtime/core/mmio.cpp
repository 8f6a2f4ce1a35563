// Register window routing: brings the devices up to the access's guest time, routes
// each access to the registered device whose window holds it (the device answers or
// refuses the width), and owns the memory-control words, the RAM-size register, the
// I_STAT/I_MASK accesses with the I_MASK write trace, the GP0 source tag, and the guest
// TTY's transmit register.
#include "runtime/core/mmio.h"

#include "runtime/core/device.h"
#include "runtime/core/hooks.h"
#include "runtime/core/idle_skip.h"
#include "runtime/core/interrupts.h"
#include "runtime/core/machine.h"
#include "runtime/core/memory.h"
#include "runtime/core/timing.h"
#include "runtime/support/ring.h"

// The installed hook records, read on hot paths: the references are fetched once.
static const PsxDebugHooks &s_debug_hooks = psx_hooks_debug();
static const PsxRenderPassHooks &s_render_pass_hooks = psx_hooks_render_pass();

static uint32_t mem_ctrl[16];
static uint32_t ram_size_reg = 0;

static uint64_t s_shadow_mmio_hits = 0;  // grows by the watch value on every access
static uint64_t s_shadow_mmio_watch = 0;

void mmio_shadow_watch_set(uint64_t watch) { s_shadow_mmio_watch = watch; }
uint64_t mmio_shadow_watch() { return s_shadow_mmio_watch; }
uint64_t mmio_shadow_hits() { return s_shadow_mmio_hits; }
static MmioCounts s_counts;

static PsxRing<PsxImaskTraceEntry, 4096> s_imask_trace;
static uint64_t s_imask_bit7_set = 0, s_imask_bit7_clear = 0;

enum : uint32_t {
  kMemCtrl = 0x1F801000, kMemCtrlEnd = 0x1F80103F,
  kRamSize = 0x1F801060, kRamSizeEnd = 0x1F801063,
  kIStat = 0x1F801070, kIMask = 0x1F801074, kIrqEnd = 0x1F801077,
  kGp0 = 0x1F801810,
  kExp2 = 0x1F802000, kExp2End = 0x1F802FFF,
  kTtyTx = 0x1F802023  // debug UART channel A transmit register: the guest TTY
};

const MmioCounts &mmio_counts() { return s_counts; }

void mmio_note_openbus(bool write) { ++(write ? s_counts.openbus_writes : s_counts.openbus_reads); }

void mmio_restore_accesses(uint64_t accesses) { s_counts.accesses = accesses; }

static bool in(uint32_t a, uint32_t lo, uint32_t hi) { return a >= lo && a <= hi; }

// An I_STAT read is one too while no device's notification of it would change anything:
// the register moves only at device events (and writes).
static int poll_quiet(const PsxDevice *device, uint32_t a, uint32_t width, int write, uint32_t value) {
  if (in(a, kIStat, kIMask - 1)) return !write && psx_device_istat_read_quiet_all();
  return device->poll_quiet(a, width, write, value);
}

// Brings the devices up to the access and counts it, apart as a quiet poll when the
// device that owns the address says it is one (asked before the access is made).
// A quiet poll with no device event due up to now leaves the devices behind: the next
// catch-up crosses the same events, and a guest polling a drive's status or I_STAT no
// longer pays a catch-up of every device per read. Returns 1 for a quiet poll.
static int account_access(const PsxDevice *device, uint32_t a, uint32_t width, int write, uint32_t value) {
  const bool polls = (device && device->poll_quiet) || (!write && in(a, kIStat, kIMask - 1));
  const bool lag = polls && timing_devices_quiet_poll_may_lag() && poll_quiet(device, a, width, write, value);
  if (!lag) timing_devices_mmio_sync();
  s_counts.accesses++;
  s_shadow_mmio_hits += s_shadow_mmio_watch;
  if (lag || (polls && poll_quiet(device, a, width, write, value))) {
    s_counts.quiet_writes += write;
    psx_idle_wait_arm();  // a poll: likely a wait the detector may run whole
    return 1;
  }
  s_counts.loud++;
  return 0;
}

// Registers that read the same in every width (narrow reads take their lane).
static bool read_held_register(uint32_t a, uint32_t width, uint32_t *value) {
  uint32_t word;
  if (in(a, kMemCtrl, kMemCtrlEnd)) {
    word = mem_ctrl[(a - kMemCtrl) >> 2];
  } else if (in(a, kRamSize, kRamSizeEnd)) {
    word = ram_size_reg;
  } else if (in(a, kIStat, kIMask - 1)) {
    if (!timing_render_pass_active()) psx_device_istat_read_all();
    word = i_stat;
  } else if (in(a, kIMask, kIrqEnd)) {
    word = i_mask;
  } else {
    return false;
  }
  *value = psx_device_lane(word, a, width);
  return true;
}

// Decodes a read; false for an address no one answers in this width.
static bool decode_read(const PsxDevice *device, uint32_t a, uint32_t width, uint32_t *value) {
  if (read_held_register(a, width, value)) return true;
  return device && device->read && device->read(a, width, value);
}

// Inlined into each width's entry point.
__attribute__((always_inline)) static inline uint32_t mmio_read(uint32_t a, uint32_t width) {
  if (timing_render_pass_active() && s_render_pass_hooks.mmio_read_allowed &&
      !s_render_pass_hooks.mmio_read_allowed(a, width))
    return 0;
  const PsxDevice *device = psx_device_for_address(a);
  const int quiet = account_access(device, a, width, 0, 0);
  uint32_t value = 0;
  if (!decode_read(device, a, width, &value)) {
    value = 0;
    if (width == 2 || !in(a, kExp2, kExp2End)) s_counts.openbus_reads++;
  }
  if (!quiet) timing_devices_note_changed();
  if (s_debug_hooks.trace_mmio_read) s_debug_hooks.trace_mmio_read(a, value, width);
  return value;
}

uint32_t mmio_read32(uint32_t address) { return mmio_read(address, 4); }
uint32_t mmio_read16(uint32_t address) { return mmio_read(address, 2); }
uint32_t mmio_read8(uint32_t address) { return mmio_read(address, 1); }

void mmio_write_mask_masked(uint32_t value, uint32_t lane_mask, uint32_t width) {
  uint32_t old = i_mask;
  uint32_t now = (old ^ (lane_mask & (value ^ old))) & 0x7FF;
  i_mask = now;
  uint8_t set7 = (lane_mask & value & 0x80) && !(old & 0x80);
  uint8_t clear7 = (old & 0x80) && !(now & 0x80);
  s_imask_trace.push() = PsxImaskTraceEntry{old,    now,    memory_current_function(), g_debug_last_store_pc,
                                            (uint8_t)width, set7, clear7, (uint8_t)(psx_get_in_exception() != 0)};
  s_imask_bit7_set += set7;
  s_imask_bit7_clear += clear7;
  psx_device_imask_written_all(old, now);
  psx_irq_refresh_cause_ip2();
}

// Acknowledges I_STAT bits written as 0 within the lane; bits above 10 are not touched.
static void acknowledge_istat(uint32_t lane_value, uint32_t lane_mask) {
  uint32_t old = i_stat;
  i_stat &= ~lane_mask | lane_value | ~0x7FFu;
  if ((old & 1) && !(i_stat & 1)) s_counts.vblank_acks++;
  psx_irq_refresh_cause_ip2();
}

// The SCPH-1001 routine that copies packets from RAM to the port stores at this PC.
uint32_t mmio_gp0_source() {
  if (psx_machine_cpu() && g_debug_last_store_pc == 0x80050B1Cu && memory_scph1001_code_at(0x80050B1Cu, 0x38B1C))
    return mod_memory_gpu_packet_key(psx_machine_cpu()->gpr[4] - 4);
  return kGp0;
}

// Decodes a write; false for an address no one takes in this width. `d` and `m` are the
// value and mask of the accessed lanes within the 32-bit register.
static bool decode_write(const PsxDevice *device, uint32_t a, uint32_t value, uint32_t width, uint32_t d,
                         uint32_t m) {
  if (in(a, kMemCtrl, kMemCtrlEnd)) {
    uint32_t &w = mem_ctrl[(a - kMemCtrl) >> 2];
    w = (w & ~m) | (d & m);
  } else if (in(a, kRamSize, kRamSizeEnd)) {
    ram_size_reg = (ram_size_reg & ~m) | (d & m);
  } else if (in(a, kIStat, kIMask - 1)) {
    acknowledge_istat(d, m);
  } else if (in(a, kIMask, kIrqEnd)) {
    mmio_write_mask_masked(d, m, width * 8);
  } else if (a == kTtyTx && width == 1) {
    psx_guest_tty_putchar((int)(value & 0xFF));
  } else {
    return device && device->write && device->write(a, value, width);
  }
  return true;
}

// Inlined into each width's entry point.
__attribute__((always_inline)) static inline void mmio_write(uint32_t a, uint32_t value, uint32_t width) {
  const PsxDevice *device = psx_device_for_address(a);
  const int quiet = account_access(device, a, width, 1, value);
  if (s_debug_hooks.trace_mmio_write) s_debug_hooks.trace_mmio_write(a, value, width);
  const uint32_t m = psx_device_lane_mask(a, width);
  const uint32_t d = psx_device_lane_value(value, a, width);
  if (!decode_write(device, a, value, width, d, m) && (width == 2 || !in(a, kExp2, kExp2End))) s_counts.openbus_writes++;
  if (!quiet) timing_devices_note_changed();
}

void mmio_write32(uint32_t address, uint32_t value) { mmio_write(address, value, 4); }
void mmio_write16(uint32_t address, uint32_t value) { mmio_write(address, value, 2); }
void mmio_write8(uint32_t address, uint32_t value) { mmio_write(address, value, 1); }

void render_pass_mmio_write(uint32_t address, uint32_t value, uint32_t width) {
  if (width == 2) mmio_write16(address, value);
  else if (width == 4) mmio_write32(address, value);
  else mmio_write8(address, value);
}

void mmio_reset_registers() {
  for (uint32_t &w : mem_ctrl) w = 0;
  ram_size_reg = 0;
  i_stat = 0;
  i_mask = 0;
}

uint64_t mmio_imask_bit7_set_count() { return s_imask_bit7_set; }
uint64_t mmio_imask_bit7_clear_count() { return s_imask_bit7_clear; }

const PsxImaskTraceEntry *mmio_imask_trace(uint32_t *next, uint64_t *total) {
  if (next) *next = (uint32_t)s_imask_trace.slot_of(s_imask_trace.total());
  if (total) *total = s_imask_trace.total();
  return s_imask_trace.slots;
}
