// Interrupt controller: owns I_STAT, I_MASK and the CAUSE.IP2 line they drive, the
// VBlank event (one per video frame, held back while a device's transfer progresses), and
// the host audio pump.
#include <cstring>

#include "runtime/core/guest_cycle_scale.h"
#include "runtime/core/device.h"
#include "runtime/core/hooks.h"
#include "runtime/core/irq_internal.h"
#include "runtime/core/timing.h"
#include "runtime/core/video_timing.h"
#include "runtime/support/event_ring.h"

// The installed hook records, read on hot paths: the references are fetched once.
static const PsxDebugHooks &s_debug_hooks = psx_hooks_debug();

// The frame length and the devices' walks, read on every event: the references are
// fetched once.
static const uint32_t &s_vblank_cycles = psx_video_timing_vblank_cycles();
static const PsxDeviceWalks &s_device_walks = psx_device_walks();

uint32_t i_stat = 0;
uint32_t i_mask = 0;

struct IrqState {
  uint32_t *cause;               // the CPU's CAUSE register, null when none is attached
  uint32_t cycles_since_vblank;
  // The VBlank holder's progress as last seen, and when it last moved.
  uint32_t hold_progress_seen;
  uint64_t hold_progress_cycle;
  PsxAudioPump midframe_audio_pump;
  int (*cdrom_dma_probe)();
};
static IrqState s_irq;

// ---- controller -----------------------------------------------------------------------

void interrupts_set_cause_ptr(uint32_t *cause) {
  s_irq.cause = cause;
  psx_irq_refresh_cause_ip2();
}

void psx_irq_refresh_cause_ip2() {
  if (!s_irq.cause) return;
  if (i_stat & i_mask & 0x7FF)
    *s_irq.cause |= 0x400;
  else
    *s_irq.cause &= ~0x400u;
}

void interrupts_irq_raise(int line, uint32_t source) {
  if (line < 0 || line > 10) return;  // lines 11-31 do not exist
  i_stat |= 1u << line;
  psx_irq_refresh_cause_ip2();
  if (s_debug_hooks.device_trace_note) s_debug_hooks.device_trace_note((uint32_t)line, source);
}

// ---- VBlank -----------------------------------------------------------------------------

static void raise_vblank(uint32_t period) {
  const uint64_t now = psx_get_cycle_count();
  s_irq.cycles_since_vblank -= period;
  exception_delivery_vblank();
  event_ring_record_aux(PSX_EV_DEQ, 0, (uint32_t)now);
  event_ring_record_aux(PSX_EV_ENQ, 0, (uint32_t)(now + period));
  i_stat |= 1;
  psx_irq_refresh_cause_ip2();
  if (s_debug_hooks.device_trace_note) s_debug_hooks.device_trace_note(PSX_IRQ_VBLANK, 0);
  exception_delivery_note_vblank_raise();
  event_ring_record(PSX_EV_ISTAT_RAISE, PSX_IRQ_VBLANK);
  psx_device_vblank_tick_all();
  psx_guest_cycle_scale_vblank();
  if (s_irq.midframe_audio_pump) s_irq.midframe_audio_pump();
}

// The holder's progress counter; 0 without a holder.
static uint32_t hold_progress() {
  const PsxDevice *holder = s_device_walks.vblank_holder;
  return holder ? holder->vblank_hold_progress() : 0;
}

static int hold_active() {
  const PsxDevice *holder = s_device_walks.vblank_holder;
  return holder ? holder->vblank_hold_active() : 0;
}

// A frame's length has passed since the last VBlank.
static bool vblank_due() { return s_vblank_cycles != 0 && s_irq.cycles_since_vblank >= s_vblank_cycles; }

void interrupts_service_scheduled_events() {
  const uint32_t seq = hold_progress();
  if (seq != s_irq.hold_progress_seen) {
    s_irq.hold_progress_seen = seq;
    s_irq.hold_progress_cycle = psx_get_cycle_count();
  }
  // Nearly every step has no VBlank due: that is asked before the handler's state.
  if (!vblank_due() || psx_get_in_exception()) return;  // a VBlank waits for the handler to return
  do {
    const uint32_t period = s_vblank_cycles;
    if (hold_active() && psx_get_cycle_count() - s_irq.hold_progress_cycle < 10ull * period) return;
    raise_vblank(period);
  } while (vblank_due());
}

void interrupts_advance_cycles(uint32_t cycles) {
  s_irq.cycles_since_vblank += cycles;
  interrupts_service_scheduled_events();
}

uint32_t interrupts_cycles_to_vblank() {
  const uint32_t period = s_vblank_cycles;
  if (period == 0) return 0xFFFFFFFFu;
  return s_irq.cycles_since_vblank >= period ? 0 : period - s_irq.cycles_since_vblank;
}

uint32_t interrupts_get_cycles_since_vblank() { return s_irq.cycles_since_vblank; }

void interrupts_set_cycles_since_vblank(uint32_t cycles) { s_irq.cycles_since_vblank = cycles; }

void interrupts_restore_registers(uint32_t istat, uint32_t imask, uint32_t cycles_since_vblank) {
  i_stat = istat & 0x7FF;
  i_mask = imask & 0x7FF;
  s_irq.cycles_since_vblank = cycles_since_vblank;
  psx_irq_refresh_cause_ip2();
}

// ---- host audio pump ------------------------------------------------------------------

void interrupts_set_midframe_audio_pump(PsxAudioPump pump) { s_irq.midframe_audio_pump = pump; }

PsxAudioPump interrupts_midframe_audio_pump() { return s_irq.midframe_audio_pump; }

// ---- queries and lifecycle ------------------------------------------------------------

uint32_t interrupts_cycles_to_next_event() {
  timing_devices_settle_polls();
  const uint32_t vblank = (i_mask & 1) ? interrupts_cycles_to_vblank() : 0xFFFFFFFFu;
  const uint32_t others = psx_device_cycles_to_irq(i_mask);
  return others < vblank ? others : vblank;
}

static void sample_hold_progress() {
  s_irq.hold_progress_seen = hold_progress();
  s_irq.hold_progress_cycle = psx_get_cycle_count();
}

void interrupts_init() {
  exception_delivery_read_switches();
  i_stat = 0;
  i_mask = 0;
  s_irq.cycles_since_vblank = 0;
  sample_hold_progress();
  exception_delivery_clear_counters();
  exception_delivery_reset();
  psx_irq_refresh_cause_ip2();
}

void interrupts_resync_after_restore() {
  sample_hold_progress();
  exception_delivery_reset();
  psx_device_resync_after_restore_all();
}

void interrupts_set_cdrom_dma_probe(int (*probe)()) { s_irq.cdrom_dma_probe = probe; }

int interrupts_cdrom_dma_active() { return s_irq.cdrom_dma_probe ? s_irq.cdrom_dma_probe() : 0; }

// ---- diagnostics ------------------------------------------------------------------------

uint64_t interrupts_cosim_hash(uint64_t seed) {
  uint8_t bytes[13];
  const uint8_t in = (uint8_t)psx_get_in_exception();
  std::memcpy(bytes, &s_irq.cycles_since_vblank, 4);
  std::memcpy(bytes + 4, &s_irq.hold_progress_cycle, 8);
  bytes[12] = in;
  uint64_t h = seed;
  for (uint8_t b : bytes) {
    h ^= b;
    h *= 0x100000001B3ull;
  }
  return h;
}

void interrupts_cosim_dump(uint32_t *out_cycles_since_vblank, uint8_t *out_in_exception) {
  if (out_cycles_since_vblank) *out_cycles_since_vblank = s_irq.cycles_since_vblank;
  if (out_in_exception) *out_in_exception = (uint8_t)psx_get_in_exception();
}
