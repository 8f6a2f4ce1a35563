// Register window routing: brings the devices up to the access's guest time, routes
// each access by address and width to the serial port, DMA, root counters, CD-ROM, GPU,
// MDEC and SPU models and the guest TTY, merges narrow writes into whole registers, and owns the
// memory-control words, the RAM-size register, the I_STAT/I_MASK accesses and the
// I_MASK write trace.
#include "runtime/core/machine.h"
#include "runtime/core/mmio.h"

#include "runtime/audio/spu.h"
#include "runtime/core/interrupts.h"
#include "runtime/core/memory.h"
#include "runtime/core/timing.h"
#include "runtime/debug/debug_server.h"
#include "runtime/devices/cdrom.h"
#include "runtime/devices/dma.h"
#include "runtime/devices/mdec.h"
#include "runtime/devices/sio.h"
#include "runtime/devices/timers.h"
#include "runtime/gpu/gpu.h"
#include "runtime/render_passes/render_pass_access.h"

static uint32_t mem_ctrl[16];
static uint32_t ram_size_reg = 0;
// The MDEC registers as last written through the window, so that narrow writes merge
// into what the guest wrote (reading back would give status or pop output data).
static uint32_t s_mdec_written[2];

uint64_t g_mmio_access_count = 0;
uint64_t g_shadow_mmio_hits = 0;
uint64_t g_shadow_mmio_watch = 0;
uint64_t g_io_openbus_reads = 0;
uint64_t g_io_openbus_writes = 0;
uint64_t g_vblank_ack_count = 0;

static PsxImaskTraceEntry s_imask_trace[4096];
static uint32_t s_imask_trace_next = 0;
static uint64_t s_imask_trace_total = 0;
static uint64_t s_imask_bit7_set = 0, s_imask_bit7_clear = 0;

enum : uint32_t {
  kMemCtrl = 0x1F801000, kMemCtrlEnd = 0x1F80103F,
  kSio = 0x1F801040, kSioByteEnd = 0x1F80104F, kSioEnd = 0x1F80105F,
  kRamSize = 0x1F801060, kRamSizeEnd = 0x1F801063,
  kIStat = 0x1F801070, kIMask = 0x1F801074, kIrqEnd = 0x1F801077,
  kDma = 0x1F801080, kDmaEnd = 0x1F8010FF,
  kTimers = 0x1F801100, kTimersEnd = 0x1F80112F,
  kCdrom = 0x1F801800, kCdromEnd = 0x1F801803,
  kGp0 = 0x1F801810, kGp1 = 0x1F801814,
  kMdec = 0x1F801820, kMdecEnd = 0x1F801827,
  kSpu = 0x1F801C00, kSpuEnd = 0x1F801FFF,
  kExp2 = 0x1F802000, kExp2End = 0x1F802FFF,
  kTtyTx = 0x1F802023  // debug UART channel A transmit register: the guest TTY
};

static bool in(uint32_t a, uint32_t lo, uint32_t hi) { return a >= lo && a <= hi; }

// The part of a 32-bit register a narrow access sees.
static uint32_t lane_of(uint32_t word, uint32_t address, uint32_t width) {
  if (width == 2) return word >> ((address & 2) * 8);
  if (width == 1) return word >> ((address & 3) * 8);
  return word;
}

static void account_access() {
  psx_devices_mmio_sync();
  g_mmio_access_count++;
  g_shadow_mmio_hits += g_shadow_mmio_watch;
}

// Registers that read the same in every width (narrow reads take their lane).
static bool read_held_register(uint32_t a, uint32_t width, uint32_t *value) {
  uint32_t word;
  if (in(a, kMemCtrl, kMemCtrlEnd)) {
    word = mem_ctrl[(a - kMemCtrl) >> 2];
  } else if (in(a, kRamSize, kRamSizeEnd)) {
    word = ram_size_reg;
  } else if (in(a, kIStat, kIMask - 1)) {
    if (!g_psx_render_pass_active) sio_tick(0);
    word = i_stat;
  } else if (in(a, kIMask, kIrqEnd)) {
    word = i_mask;
  } else {
    return false;
  }
  *value = lane_of(word, a, width);
  return true;
}

// Decodes a read; false for an address no one answers in this width.
static bool decode_read(uint32_t a, uint32_t width, uint32_t *value) {
  if (read_held_register(a, width, value)) return true;
  if (in(a, kSio, kSioEnd)) {
    if (width == 1 && a > kSioByteEnd) return false;
    *value = sio_read(width == 1 ? a & ~3u : a);
    return true;
  }
  if (in(a, kDma, kDmaEnd)) {
    *value = width == 4 ? dma_read(a) : lane_of(dma_read(a & ~3u), a, width);
    return true;
  }
  if (in(a, kTimers, kTimersEnd)) {
    if (width == 1) return false;
    *value = timers_read(a);
    return true;
  }
  if (in(a, kCdrom, kCdromEnd)) {
    if (width == 2) return false;
    *value = cdrom_read(a);
    return true;
  }
  if (width == 4 && (a == kGp0 || a == kGp1)) {
    *value = a == kGp0 ? gpu_read_gpuread() : gpu_read_gpustat();
    return true;
  }
  if (in(a, kMdec, kMdecEnd)) {
    *value = width == 4 ? mdec_read(a) : lane_of(mdec_read(a & ~3u), a, width);
    return true;
  }
  if (in(a, kSpu, kSpuEnd)) {
    if (width == 1) return false;
    *value = spu_read(a);
    return true;
  }
  return false;
}

static uint32_t mmio_read(uint32_t a, uint32_t width) {
  if (g_psx_render_pass_active && !render_pass_mmio_read_allowed(a, width)) return 0;
  account_access();
  uint32_t value = 0;
  if (!decode_read(a, width, &value)) {
    value = 0;
    if (width == 2 || !in(a, kExp2, kExp2End)) g_io_openbus_reads++;
  }
  debug_server_trace_mmio_read(a, value, width);
  return value;
}

uint32_t mmio_read32(uint32_t address) { return mmio_read(address, 4); }
uint32_t mmio_read16(uint32_t address) { return mmio_read(address, 2); }
uint32_t mmio_read8(uint32_t address) { return mmio_read(address, 1); }

void interrupt_write_mask_masked(uint32_t value, uint32_t lane_mask, uint32_t width) {
  uint32_t old = i_mask;
  uint32_t now = (old ^ (lane_mask & (value ^ old))) & 0x7FF;
  i_mask = now;
  uint8_t set7 = (lane_mask & value & 0x80) && !(old & 0x80);
  uint8_t clear7 = (old & 0x80) && !(now & 0x80);
  s_imask_trace[s_imask_trace_next] = PsxImaskTraceEntry{old,     now,    g_debug_current_func_addr,
                                                         g_debug_last_store_pc, (uint8_t)width, set7,
                                                         clear7,  (uint8_t)(psx_get_in_exception() != 0)};
  s_imask_trace_next = (s_imask_trace_next + 1) & 4095;
  s_imask_trace_total++;
  s_imask_bit7_set += set7;
  s_imask_bit7_clear += clear7;
  sio_card_handoff_on_imask(old, now);
  psx_irq_refresh_cause_ip2();
}

// Acknowledges I_STAT bits written as 0 within the lane; bits above 10 are not touched.
static void acknowledge_istat(uint32_t lane_value, uint32_t lane_mask) {
  uint32_t old = i_stat;
  i_stat &= ~lane_mask | lane_value | ~0x7FFu;
  if ((old & 1) && !(i_stat & 1)) g_vblank_ack_count++;
  psx_irq_refresh_cause_ip2();
}

// Where a GP0 word came from: the port itself, or, for the SCPH-1001
// routine that copies packets from RAM to the port, the packet it copies.
static void tag_gp0_source() {
  uint32_t source = kGp0;
  if (debug_cpu_ptr && g_debug_last_store_pc == 0x80050B1Cu && memory_scph1001_code_at(0x80050B1Cu, 0x38B1C))
    source = psx_gpu_packet_key(debug_cpu_ptr->gpr[4] - 4);
  gpu_set_gp0_source(source);
}

// Decodes a write; false for an address no one takes in this width. `d` and `m` are the
// value and mask of the accessed lanes within the 32-bit register.
static bool decode_write(uint32_t a, uint32_t value, uint32_t width, uint32_t d, uint32_t m) {
  if (in(a, kMemCtrl, kMemCtrlEnd)) {
    uint32_t &w = mem_ctrl[(a - kMemCtrl) >> 2];
    w = (w & ~m) | (d & m);
  } else if (in(a, kSio, kSioEnd)) {
    if (width == 4) sio_write(a, value);
    else if (width == 2) sio_write(a, value & 0xFFFF);
    else sio_write(a & ~3u, value & 0xFF);
  } else if (in(a, kRamSize, kRamSizeEnd)) {
    ram_size_reg = (ram_size_reg & ~m) | (d & m);
  } else if (in(a, kIStat, kIMask - 1)) {
    acknowledge_istat(d, m);
  } else if (in(a, kIMask, kIrqEnd)) {
    interrupt_write_mask_masked(d, m, width * 8);
  } else if (in(a, kDma, kDmaEnd)) {
    if (width == 4) dma_write(a, value);
    else dma_write_masked(a & ~3u, d, m);
  } else if (in(a, kTimers, kTimersEnd)) {
    if (width == 4) timers_write(a, value);
    else if (width == 2) timers_write(a, value & 0xFFFF);
    else timers_write(a & ~3u, d | (~m & timers_read(a & ~3u)));
  } else if (in(a, kCdrom, kCdromEnd)) {
    if (width == 2) return false;
    cdrom_write(a, width == 4 ? value : value & 0xFF);
  } else if (a == kGp0 || a == kGp1) {
    if (width != 4) return false;
    if (a == kGp0) {
      tag_gp0_source();
      gpu_write_gp0(value);
    } else {
      gpu_write_gp1(value);
    }
  } else if (in(a, kMdec, kMdecEnd)) {
    uint32_t &w = s_mdec_written[(a >> 2) & 1];
    w = (w & ~m) | (d & m);
    mdec_write(a & ~3u, w);
  } else if (in(a, kSpu, kSpuEnd)) {
    if (width == 1) return false;
    spu_write(a, value);
  } else if (a == kTtyTx && width == 1) {
    psx_guest_tty_putchar((int)(value & 0xFF));
  } else {
    return false;
  }
  return true;
}

static void mmio_write(uint32_t a, uint32_t value, uint32_t width) {
  account_access();
  debug_server_trace_mmio_write(a, value, width);
  uint32_t shift = width == 4 ? 0 : width == 2 ? (a & 2) * 8 : (a & 3) * 8;
  uint32_t m = width == 4 ? 0xFFFFFFFFu : (width == 2 ? 0xFFFFu : 0xFFu) << shift;
  uint32_t d = (value << shift) & m;
  if (!decode_write(a, value, width, d, m) && (width == 2 || !in(a, kExp2, kExp2End))) g_io_openbus_writes++;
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
  s_mdec_written[0] = s_mdec_written[1] = 0;
  i_stat = 0;
  i_mask = 0;
}

uint64_t memory_get_imask_bit7_set_count() { return s_imask_bit7_set; }
uint64_t memory_get_imask_bit7_clear_count() { return s_imask_bit7_clear; }

const PsxImaskTraceEntry *memory_get_imask_trace(uint32_t *next, uint64_t *total) {
  if (next) *next = s_imask_trace_next;
  if (total) *total = s_imask_trace_total;
  return s_imask_trace;
}
