// The device table: one record per device of the console (serial port, CD-ROM, DMA, root
// counters, GPU, MDEC, SPU), registered at start-up by the libraries above the core. The
// bus routes register accesses through it, the scheduler advances the devices and asks
// them for their next events through it, and the machine reset and the snapshots walk it.
// The core names no device: what it needs of one is a field here.
#pragma once
#include <cstdint>

enum : uint32_t {
  PSX_DEVICE_MAX = 16,  // devices the table holds at most
};

enum : uint32_t {
  // Advanced after the interrupt controller's scheduled events of the same step (the
  // SPU's sample event, which must see a VBlank raised in that step).
  PSX_DEVICE_AFTER_IRQ = 1u << 0,
};

// Null fields are what the device does not have.
struct PsxDevice {
  const char *name;
  uint32_t first, last;  // register window, physical addresses (first > last: none)
  uint32_t flags;        // PSX_DEVICE_*
  // Back to power-on.
  void (*reset)();
  // A register access of `width` bytes (1, 2, 4) inside the window; 0 when the device does
  // not answer in that width (the bus then counts an open-bus access). A narrow read
  // defines only its low 8 or 16 bits.
  int (*read)(uint32_t address, uint32_t width, uint32_t *value);
  int (*write)(uint32_t address, uint32_t value, uint32_t width);
  // A polling access (null: none is): 1 when the access of `width` bytes at `address`
  // (for a write, of `value`) changes nothing in the device and, for a read, answers the
  // same until the device's next event. Asked before the access is made; a guest loop
  // whose only register accesses are such polls may be skipped up to the next event.
  int (*poll_quiet)(uint32_t address, uint32_t width, int write, uint32_t value);
  // Scheduler: `cycles` of guest time have passed (the counter already shows them).
  void (*advance)(uint32_t cycles);
  // Cycles to the next internal event the scheduler must stop at (0xFFFFFFFF: none).
  // Between two events the answer counts down with the cycles advanced: after a step that
  // stops short of the event the scheduler takes the distance from the answer before it.
  uint32_t (*cycles_to_event)();
  // 1 when the device may stay behind guest time up to its next event: advancing it
  // before then changes nothing anyone sees before the next catch-up, and comes out the
  // same however the stretch is cut (a device with `advance` and no such field never may).
  int (*may_lag)();
  // Cycles to the next interrupt the device can raise that `i_mask` enables.
  uint32_t (*cycles_to_irq)(uint32_t i_mask);
  // Cycles to the next event that can wake a guest idling with `i_mask` (null: as
  // cycles_to_irq).
  uint32_t (*cycles_to_idle_wake)(uint32_t i_mask);
  // The display device's once-per-frame step, from the VBlank event.
  void (*vblank_tick)();
  // Interrupt controller notifications: before a read of I_STAT is answered, and after
  // each write of I_MASK.
  void (*istat_read)();
  // 1 when istat_read would change nothing now (null with istat_read set: it may), so a
  // read of I_STAT is a quiet poll: I_STAT moves only at the devices' events and writes.
  int (*istat_read_quiet)();
  void (*imask_written)(uint32_t old_mask, uint32_t new_mask);
  // A transfer that the frame's interrupt must not cut: while open, and while progress
  // keeps moving, the VBlank is held back (for at most ten frames).
  int (*vblank_hold_active)();
  uint32_t (*vblank_hold_progress)();
  // The guest's game has started (the boot's BIOS part is over).
  void (*game_started)();
  // After a state restore: transient state that no image carries is dropped.
  void (*resync_after_restore)();
  // Snapshot image: its size, writer, whole-image check (0: refused) and reader (0:
  // refused, nothing changed).
  uint32_t (*snapshot_bytes)();
  void (*snapshot_write)(uint8_t *buffer);
  int (*snapshot_validate)(const uint8_t *data, uint32_t size);
  int (*snapshot_read)(const uint8_t *data, uint32_t size);
};

// Appends a device (the record must outlive its registration); a device of the same name
// is replaced in its place. At most PSX_DEVICE_MAX devices.
void psx_device_register(const PsxDevice *device);
// Empties the table.
void psx_device_unregister_all();
uint32_t psx_device_count();
// The device at `index` in registration order; null past the end.
const PsxDevice *psx_device_at(uint32_t index);
const PsxDevice *psx_device_find(const char *name);
// The device whose window holds the physical address; null for none.
const PsxDevice *psx_device_for_address(uint32_t address);

// The scheduler's walks, rebuilt at every registration: the fields each calls, in
// registration order. Inline below over the record, whose reference the scheduler's
// step keeps (fetched once at start-up), so it pays no call of its own.
struct PsxDeviceWalks {
  void (*advance[2][PSX_DEVICE_MAX])(uint32_t cycles);  // [0] before the interrupt controller, [1] after
  uint32_t advance_count[2];
  uint32_t (*to_event[PSX_DEVICE_MAX])();
  uint32_t to_event_count;
  int (*may_lag[PSX_DEVICE_MAX])();
  uint32_t may_lag_count;
  bool never_lags;  // a device with `advance` has no may_lag
  const PsxDevice *vblank_holder;  // the first device that can hold the VBlank back
};
const PsxDeviceWalks &psx_device_walks();

// The scheduler step: the devices before the interrupt controller (`after_irq` 0) or
// after it (1).
inline void psx_device_advance_all(const PsxDeviceWalks &w, uint32_t cycles, int after_irq) {
  for (auto *f = w.advance[after_irq], *end = f + w.advance_count[after_irq]; f != end; ++f) (*f)(cycles);
}
// The smallest of the devices' answers; 0xFFFFFFFF when none has one.
inline uint32_t psx_device_cycles_to_event(const PsxDeviceWalks &w) {
  uint32_t e = 0xFFFFFFFFu;
  for (auto *f = w.to_event, *end = f + w.to_event_count; f != end; ++f) {
    const uint32_t c = (*f)();
    if (c < e) e = c;
  }
  return e;
}

// Whether every device may stay behind guest time up to its next event.
inline bool psx_device_may_lag_all(const PsxDeviceWalks &w) {
  if (w.never_lags) return false;
  for (auto *f = w.may_lag, *end = f + w.may_lag_count; f != end; ++f)
    if (!(*f)()) return false;
  return true;
}

// The walks over the table, in registration order.
void psx_device_reset_all();
uint32_t psx_device_cycles_to_irq(uint32_t i_mask);
uint32_t psx_device_cycles_to_idle_wake(uint32_t i_mask);
void psx_device_vblank_tick_all();
void psx_device_istat_read_all();
// Whether every device's istat_read would change nothing now.
int psx_device_istat_read_quiet_all();
void psx_device_imask_written_all(uint32_t old_mask, uint32_t new_mask);
void psx_device_game_started_all();
void psx_device_resync_after_restore_all();

// The part of a 32-bit register a narrow access at `address` sees (low bits of the result).
inline uint32_t psx_device_lane(uint32_t word, uint32_t address, uint32_t width) {
  if (width == 2) return word >> ((address & 2) * 8);
  if (width == 1) return word >> ((address & 3) * 8);
  return word;
}
// The bits of the 32-bit register a write of `width` bytes at `address` covers.
inline uint32_t psx_device_lane_mask(uint32_t address, uint32_t width) {
  if (width == 4) return 0xFFFFFFFFu;
  return (width == 2 ? 0xFFFFu << ((address & 2) * 8) : 0xFFu << ((address & 3) * 8));
}
// A write's value moved into its lane of the 32-bit register.
inline uint32_t psx_device_lane_value(uint32_t value, uint32_t address, uint32_t width) {
  if (width == 4) return value;
  return (value << ((address & (width == 2 ? 2u : 3u)) * 8)) & psx_device_lane_mask(address, width);
}
