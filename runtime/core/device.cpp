// The device table: owns the registered records and, for the scheduler's hot walks, the
// lists of the fields each walk calls, rebuilt at every registration.
#include "runtime/core/device.h"

#include <cstring>

#include "runtime/support/fatal.h"

static PsxDeviceWalks s_walks;
const PsxDeviceWalks &psx_device_walks() { return s_walks; }

namespace {

using MaskQueryFn = uint32_t (*)(uint32_t);

// The register block most windows lie in, looked up by word: the guest alternates between
// windows (a port's status, then I_STAT), where one remembered hit keeps missing.
enum : uint32_t { kBlockFirst = 0x1F801000, kBlockWords = 0x400, kNoDevice = 0xFF };

struct DeviceTable {
  const PsxDevice *devices[PSX_DEVICE_MAX];
  uint32_t count;
  MaskQueryFn to_irq[PSX_DEVICE_MAX];
  uint32_t to_irq_count;
  // The interrupt controller's notifications and the idle wake queries, in registration
  // order: the devices that have them.
  const PsxDevice *istat_readers[PSX_DEVICE_MAX];
  uint32_t istat_reader_count;
  MaskQueryFn to_idle_wake[PSX_DEVICE_MAX];
  uint32_t to_idle_wake_count;
  // The device of the last address looked up, kept while no two register windows overlap
  // (then it is the only device whose window holds an address in its own).
  bool windows_disjoint;
  const PsxDevice *last_hit;
  // The device index of each word of the block (kNoDevice: none), used while the windows
  // are disjoint and each one inside the block covers whole words.
  bool block_words_exact;
  uint8_t block_word_device[kBlockWords];
};

DeviceTable s_table;

// The block's word table, or none when some window cuts a word or only partly lies in
// the block.
void rebuild_block_words() {
  DeviceTable &t = s_table;
  std::memset(t.block_word_device, kNoDevice, sizeof t.block_word_device);
  t.block_words_exact = t.windows_disjoint;
  const uint32_t block_last = kBlockFirst + kBlockWords * 4 - 1;
  for (uint32_t i = 0; i < t.count && t.block_words_exact; i++) {
    const PsxDevice *d = t.devices[i];
    if (d->first > d->last || d->last < kBlockFirst || d->first > block_last) continue;
    if (d->first < kBlockFirst || d->last > block_last || (d->first & 3) || ((d->last + 1) & 3)) {
      t.block_words_exact = false;
      break;
    }
    for (uint32_t a = d->first; a <= d->last; a += 4) t.block_word_device[(a - kBlockFirst) >> 2] = (uint8_t)i;
  }
}

void rebuild_walks() {
  DeviceTable &t = s_table;
  PsxDeviceWalks &w = s_walks;
  w.advance_count[0] = w.advance_count[1] = w.to_event_count = w.may_lag_count = t.to_irq_count = 0;
  t.istat_reader_count = t.to_idle_wake_count = 0;
  w.never_lags = false;
  w.vblank_holder = nullptr;
  for (uint32_t i = 0; i < t.count; i++) {
    const PsxDevice *d = t.devices[i];
    if (d->advance) {
      const int late = (d->flags & PSX_DEVICE_AFTER_IRQ) ? 1 : 0;
      w.advance[late][w.advance_count[late]++] = d->advance;
    }
    if (d->cycles_to_event) w.to_event[w.to_event_count++] = d->cycles_to_event;
    if (d->may_lag) w.may_lag[w.may_lag_count++] = d->may_lag;
    else if (d->advance) w.never_lags = true;
    if (d->cycles_to_irq) t.to_irq[t.to_irq_count++] = d->cycles_to_irq;
    if (d->istat_read) t.istat_readers[t.istat_reader_count++] = d;
    if (MaskQueryFn wake = d->cycles_to_idle_wake ? d->cycles_to_idle_wake : d->cycles_to_irq)
      t.to_idle_wake[t.to_idle_wake_count++] = wake;
    if (!w.vblank_holder && d->vblank_hold_active && d->vblank_hold_progress) w.vblank_holder = d;
  }
  t.windows_disjoint = true;
  for (uint32_t i = 0; i < t.count; i++)
    for (uint32_t j = i + 1; j < t.count; j++) {
      const PsxDevice *a = t.devices[i], *b = t.devices[j];
      if (a->first <= a->last && b->first <= b->last && a->first <= b->last && b->first <= a->last)
        t.windows_disjoint = false;
    }
  t.last_hit = nullptr;
  rebuild_block_words();
}

uint32_t min_of(uint32_t a, uint32_t b) { return b < a ? b : a; }

}  // namespace

void psx_device_register(const PsxDevice *device) {
  if (!device || !device->name) psx_fatal_halt("device table: a device without a name");
  DeviceTable &t = s_table;
  uint32_t i = 0;
  while (i < t.count && std::strcmp(t.devices[i]->name, device->name) != 0) i++;
  if (i == t.count) {
    if (t.count == PSX_DEVICE_MAX) psx_fatal_halt("device table: more than 16 devices");
    t.count++;
  }
  t.devices[i] = device;
  rebuild_walks();
}

void psx_device_unregister_all() {
  s_table.count = 0;
  rebuild_walks();
}

uint32_t psx_device_count() { return s_table.count; }

const PsxDevice *psx_device_at(uint32_t index) { return index < s_table.count ? s_table.devices[index] : nullptr; }

const PsxDevice *psx_device_find(const char *name) {
  if (!name) return nullptr;
  for (uint32_t i = 0; i < s_table.count; i++)
    if (std::strcmp(s_table.devices[i]->name, name) == 0) return s_table.devices[i];
  return nullptr;
}

const PsxDevice *psx_device_for_address(uint32_t address) {
  const uint32_t word = (address - kBlockFirst) >> 2;
  if (word < kBlockWords && s_table.block_words_exact) {
    const uint8_t i = s_table.block_word_device[word];
    return i == kNoDevice ? nullptr : s_table.devices[i];
  }
  const PsxDevice *hit = s_table.last_hit;
  if (hit && address >= hit->first && address <= hit->last) return hit;
  for (uint32_t i = 0; i < s_table.count; i++) {
    const PsxDevice *d = s_table.devices[i];
    if (address >= d->first && address <= d->last) {
      if (s_table.windows_disjoint) s_table.last_hit = d;
      return d;
    }
  }
  return nullptr;
}

void psx_device_reset_all() {
  for (uint32_t i = 0; i < s_table.count; i++)
    if (s_table.devices[i]->reset) s_table.devices[i]->reset();
}

// The walks run over local bounds: a device called in between does not change the table.
uint32_t psx_device_cycles_to_irq(uint32_t i_mask) {
  uint32_t e = 0xFFFFFFFFu;
  for (MaskQueryFn *f = s_table.to_irq, *end = f + s_table.to_irq_count; f != end; ++f) e = min_of(e, (*f)(i_mask));
  return e;
}

uint32_t psx_device_cycles_to_idle_wake(uint32_t i_mask) {
  uint32_t e = 0xFFFFFFFFu;
  for (MaskQueryFn *f = s_table.to_idle_wake, *end = f + s_table.to_idle_wake_count; f != end; ++f)
    e = min_of(e, (*f)(i_mask));
  return e;
}

void psx_device_vblank_tick_all() {
  for (uint32_t i = 0; i < s_table.count; i++)
    if (s_table.devices[i]->vblank_tick) s_table.devices[i]->vblank_tick();
}

void psx_device_istat_read_all() {
  for (const PsxDevice **d = s_table.istat_readers, **end = d + s_table.istat_reader_count; d != end; ++d)
    (*d)->istat_read();
}

int psx_device_istat_read_quiet_all() {
  for (const PsxDevice **d = s_table.istat_readers, **end = d + s_table.istat_reader_count; d != end; ++d)
    if (!((*d)->istat_read_quiet && (*d)->istat_read_quiet())) return 0;
  return 1;
}

void psx_device_imask_written_all(uint32_t old_mask, uint32_t new_mask) {
  for (uint32_t i = 0; i < s_table.count; i++)
    if (s_table.devices[i]->imask_written) s_table.devices[i]->imask_written(old_mask, new_mask);
}

void psx_device_game_started_all() {
  for (uint32_t i = 0; i < s_table.count; i++)
    if (s_table.devices[i]->game_started) s_table.devices[i]->game_started();
}

void psx_device_resync_after_restore_all() {
  for (uint32_t i = 0; i < s_table.count; i++)
    if (s_table.devices[i]->resync_after_restore) s_table.devices[i]->resync_after_restore();
}
