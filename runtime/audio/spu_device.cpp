// The SPU as a device of the core's table: its register window, its reset, its snapshot
// (sound RAM and the CD-audio ring travel apart) and its sample event, which brings the
// host audio pump in every 768 guest cycles while the SPU is on. Owns the sample event's
// mode switch and its diagnostics.
#include "runtime/audio/spu.h"
#include "runtime/audio/spu_state.h"
#include "runtime/core/device.h"
#include "runtime/core/interrupts.h"
#include "runtime/core/timing.h"
#include "runtime/support/psx_switch.h"

static int s_sample_event_mode = 1;  // "PSX_SPU_SAMPLE_EVENTS", read at the reset
static PsxSpuSampleEventDiag s_sample_event;

uint32_t psx_spu_sample_event_cycles_to_next() {
  s_sample_event.queries++;
  if (!s_sample_event_mode) {
    s_sample_event.mode_rejects++;
    return 0xFFFFFFFFu;
  }
  if (!interrupts_midframe_audio_pump()) {
    s_sample_event.pump_rejects++;
    return 0xFFFFFFFFu;
  }
  if (!(g_spu.regs[SPU_R_CTRL] & SPU_CTRL_IRQ_ENABLE)) {
    s_sample_event.ctrl_rejects++;
    return 0xFFFFFFFFu;
  }
  s_sample_event.enabled_queries++;
  const uint32_t phase = (uint32_t)(psx_get_cycle_count() % SPU_CYCLES_PER_SAMPLE);
  s_sample_event.last_phase = phase;
  s_sample_event.last_distance = SPU_CYCLES_PER_SAMPLE - phase;
  return SPU_CYCLES_PER_SAMPLE - phase;
}

void psx_spu_sample_event_service() {
  const PsxAudioPump pump = interrupts_midframe_audio_pump();
  if (!s_sample_event_mode || !pump) return;
  if (!(g_spu.regs[SPU_R_CTRL] & SPU_CTRL_IRQ_ENABLE)) return;
  const uint32_t phase = (uint32_t)(psx_get_cycle_count() % SPU_CYCLES_PER_SAMPLE);
  const bool raw_boundary = psx_cycle_count % SPU_CYCLES_PER_SAMPLE == 0;
  s_sample_event.raw_boundaries += raw_boundary;
  s_sample_event.disagreements += raw_boundary != (phase == 0);
  s_sample_event.last_service_phase = phase;
  if (phase != 0) return;
  s_sample_event.services++;
  pump();
}

void psx_spu_sample_event_diag(PsxSpuSampleEventDiag *out) { *out = s_sample_event; }

// ---- device record

// Power-on: the SPU, the sample event's switch and its counts.
static void spu_reset() {
  s_sample_event_mode = psx_switch_on(PSX_SW_SPU_SAMPLE_EVENTS);
  spu_init();
  s_sample_event = {};
}

// Halfwords and words; byte accesses are not answered.
static int spu_bus_read(uint32_t address, uint32_t width, uint32_t *value) {
  if (width == 1) return 0;
  *value = spu_read(address);
  return 1;
}

static int spu_bus_write(uint32_t address, uint32_t value, uint32_t width) {
  if (width == 1) return 0;
  spu_write(address, value);
  return 1;
}

// The sample event runs after the interrupt controller's events of the same step.
static void spu_advance(uint32_t) { psx_spu_sample_event_service(); }
// The advance only serves the sample event, which is an event of its own.
static int spu_may_lag() { return 1; }

// An idle guest that enabled the SPU interrupt wakes for the sample event.
static uint32_t spu_cycles_to_idle_wake(uint32_t i_mask) {
  return (i_mask & (1u << PSX_IRQ_SPU)) ? psx_spu_sample_event_cycles_to_next() : 0xFFFFFFFFu;
}

void spu_device_register() {
  static PsxDevice d = {};
  d.name = "spu";
  d.first = 0x1F801C00;
  d.last = 0x1F801FFF;
  d.flags = PSX_DEVICE_AFTER_IRQ;
  d.reset = spu_reset;
  d.read = spu_bus_read;
  d.write = spu_bus_write;
  d.advance = spu_advance;
  d.may_lag = spu_may_lag;
  d.cycles_to_event = psx_spu_sample_event_cycles_to_next;
  d.cycles_to_idle_wake = spu_cycles_to_idle_wake;
  d.snapshot_bytes = spu_snapshot_bytes;
  d.snapshot_write = spu_snapshot_write;
  d.snapshot_validate = spu_snapshot_validate;
  d.snapshot_read = spu_snapshot_read;
  psx_device_register(&d);
}
