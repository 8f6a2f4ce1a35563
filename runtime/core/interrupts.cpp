// Interrupt controller: owns I_STAT, I_MASK and the CAUSE.IP2 line they drive, the
// VBlank event (one per video frame, held back while a memory-card transfer progresses)
// and the SPU sample event of the device scheduler, and the host audio pump.
#include <cstdlib>
#include <cstring>

#include "runtime/audio/spu.h"
#include "runtime/core/cycle_scale.h"
#include "runtime/core/hooks.h"
#include "runtime/core/irq_internal.h"
#include "runtime/core/timing.h"
#include "runtime/support/event_ring.h"
#include "runtime/devices/cdrom.h"
#include "runtime/devices/dma.h"
#include "runtime/devices/sio.h"
#include "runtime/devices/timers.h"
#include "runtime/gpu/gpu.h"
#include "runtime/support/switches.h"

uint32_t i_stat = 0;
uint32_t i_mask = 0;
static uint32_t *s_cause_ptr = nullptr;
static uint32_t cycles_since_vblank = 0;
static uint32_t last_sio_seq_seen = 0;
static uint64_t last_sio_progress_cycle = 0;
static void (*s_midframe_audio_pump)() = nullptr;
static int s_spu_sample_event_mode = -1;

static PsxSpuSampleEventDiag s_spu_event;

// ---- controller -----------------------------------------------------------------------

void psx_irq_set_cause_ptr(uint32_t *cause) {
  s_cause_ptr = cause;
  psx_irq_refresh_cause_ip2();
}

void psx_irq_refresh_cause_ip2() {
  if (!s_cause_ptr) return;
  if (i_stat & i_mask & 0x7FF)
    *s_cause_ptr |= 0x400;
  else
    *s_cause_ptr &= ~0x400u;
}

void psx_irq_raise(int line, uint32_t source) {
  if (line < 0 || line > 10) return;  // lines 11-31 do not exist
  i_stat |= 1u << line;
  psx_irq_refresh_cause_ip2();
  if (g_psx_debug_hooks.device_trace_note) g_psx_debug_hooks.device_trace_note((uint32_t)line, source);
}

// ---- VBlank -----------------------------------------------------------------------------

static void raise_vblank(uint32_t period) {
  const uint64_t now = psx_get_cycle_count();
  cycles_since_vblank -= period;
  dispatch_count = 0;
  event_ring_record_aux(PSX_EV_DEQ, 0, (uint32_t)now);
  event_ring_record_aux(PSX_EV_ENQ, 0, (uint32_t)(now + period));
  i_stat |= 1;
  psx_irq_refresh_cause_ip2();
  if (g_psx_debug_hooks.device_trace_note) g_psx_debug_hooks.device_trace_note(PSX_IRQ_VBLANK, 0);
  g_vblank_raise_count++;
  event_ring_record(PSX_EV_ISTAT_RAISE, PSX_IRQ_VBLANK);
  gpu_vblank_tick();
  psx_guest_cycle_scale_vblank();
  if (s_midframe_audio_pump) s_midframe_audio_pump();
}

void interrupts_service_scheduled_events() {
  const uint32_t seq = sio_get_seq();
  if (seq != last_sio_seq_seen) {
    last_sio_seq_seen = seq;
    last_sio_progress_cycle = psx_get_cycle_count();
  }
  if (psx_get_in_exception()) return;  // a VBlank waits for the handler to return
  for (;;) {
    const uint32_t period = g_psx_vblank_cycles;
    if (period == 0 || cycles_since_vblank < period) return;
    if (sio_card_protocol_active() && psx_get_cycle_count() - last_sio_progress_cycle < 10ull * period) return;
    raise_vblank(period);
  }
}

void interrupts_advance_cycles(uint32_t cycles) {
  cycles_since_vblank += cycles;
  interrupts_service_scheduled_events();
}

uint32_t interrupts_cycles_to_vblank() {
  const uint32_t period = g_psx_vblank_cycles;
  if (period == 0) return 0xFFFFFFFFu;
  return cycles_since_vblank >= period ? 0 : period - cycles_since_vblank;
}

uint32_t interrupts_get_cycles_since_vblank() { return cycles_since_vblank; }

void interrupts_set_cycles_since_vblank(uint32_t cycles) { cycles_since_vblank = cycles; }

// ---- SPU sample event -----------------------------------------------------------------

static int spu_sample_event_mode() {
  if (s_spu_sample_event_mode < 0) s_spu_sample_event_mode = psx_switch_on(PSX_SW_SPU_SAMPLE_EVENTS);
  return s_spu_sample_event_mode;
}

uint32_t psx_spu_sample_event_cycles_to_next() {
  s_spu_event.queries++;
  if (!spu_sample_event_mode()) {
    s_spu_event.mode_rejects++;
    return 0xFFFFFFFFu;
  }
  if (!s_midframe_audio_pump) {
    s_spu_event.pump_rejects++;
    return 0xFFFFFFFFu;
  }
  if (!(spu_ctrl_read() & 0x40)) {
    s_spu_event.ctrl_rejects++;
    return 0xFFFFFFFFu;
  }
  s_spu_event.enabled_queries++;
  const uint32_t phase = (uint32_t)(psx_get_cycle_count() % SPU_CYCLES_PER_SAMPLE);
  s_spu_event.last_phase = phase;
  s_spu_event.last_distance = SPU_CYCLES_PER_SAMPLE - phase;
  return SPU_CYCLES_PER_SAMPLE - phase;
}

void psx_spu_sample_event_service() {
  if (!spu_sample_event_mode() || !s_midframe_audio_pump) return;
  if (!(spu_ctrl_read() & 0x40)) return;
  const uint32_t phase = (uint32_t)(psx_get_cycle_count() % SPU_CYCLES_PER_SAMPLE);
  const bool raw_boundary = psx_cycle_count % SPU_CYCLES_PER_SAMPLE == 0;
  s_spu_event.raw_boundaries += raw_boundary;
  s_spu_event.disagreements += raw_boundary != (phase == 0);
  s_spu_event.last_service_phase = phase;
  if (phase != 0) return;
  s_spu_event.services++;
  s_midframe_audio_pump();
}

void psx_spu_sample_event_diag(PsxSpuSampleEventDiag *out) { *out = s_spu_event; }

void psx_set_midframe_audio_pump(void (*pump)()) { s_midframe_audio_pump = pump; }

// ---- queries and lifecycle ------------------------------------------------------------

uint32_t cycles_to_next_event() {
  uint32_t e = (i_mask & 1) ? interrupts_cycles_to_vblank() : 0xFFFFFFFFu;
  const uint32_t others[] = {timers_cycles_to_irq(i_mask), cdrom_cycles_to_irq(i_mask), dma_cycles_to_irq(i_mask),
                             sio_cycles_to_irq(i_mask)};
  for (uint32_t c : others)
    if (c < e) e = c;
  return e;
}

static void sample_serial_progress() {
  last_sio_seq_seen = sio_get_seq();
  last_sio_progress_cycle = psx_get_cycle_count();
}

void interrupts_init() {
  i_stat = 0;
  i_mask = 0;
  cycles_since_vblank = 0;
  sample_serial_progress();
  irq_delivery_clear_counters();
  irq_delivery_reset();
  psx_irq_refresh_cause_ip2();
}

void interrupts_resync_after_restore() {
  sample_serial_progress();
  irq_delivery_reset();
  gpu_vblank_clear_deferred_present();
}

// ---- diagnostics ------------------------------------------------------------------------

uint64_t interrupts_cosim_hash(uint64_t seed) {
  uint8_t bytes[13];
  const uint8_t in = (uint8_t)psx_get_in_exception();
  std::memcpy(bytes, &cycles_since_vblank, 4);
  std::memcpy(bytes + 4, &last_sio_progress_cycle, 8);
  bytes[12] = in;
  uint64_t h = seed;
  for (uint8_t b : bytes) {
    h ^= b;
    h *= 0x100000001B3ull;
  }
  return h;
}

void interrupts_cosim_dump(uint32_t *out_cycles_since_vblank, uint8_t *out_in_exception) {
  if (out_cycles_since_vblank) *out_cycles_since_vblank = cycles_since_vblank;
  if (out_in_exception) *out_in_exception = (uint8_t)psx_get_in_exception();
}
