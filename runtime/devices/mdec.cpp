// The MDEC movie decoder's register side: the command and parameter port, the control and
// status register, the output port, the DMA side (channel 0 in, channel 1 out), the
// quantisation and scale tables, and the queries through which the frontend sees a movie
// playing. Owns the decoder's record and its two growable host buffers; the decoding
// itself is in mdec_decode.cpp, the snapshot in mdec_snapshot.cpp. The MDEC keeps no time
// of its own: a command completes the moment its last parameter arrives, and the DMA
// channels pace its input and output. Also the bus-side register latch that merges narrow
// writes into what the guest wrote (reading back would give status or pop output data).
#include "runtime/devices/mdec.h"

#include <bit>
#include <cstdlib>
#include <cstring>

#include "runtime/core/device.h"
#include "runtime/core/timing.h"
#include "runtime/devices/mdec_internal.h"

// Parameter halfwords and output bytes move between guest words and the buffers as
// memory copies: guest RAM and the host are both little-endian.
static_assert(std::endian::native == std::endian::little);

MdecState g_mdec;
static struct {
  uint64_t decode_count;
  int64_t last_color_decode_cycle = MDEC_NO_COLOR_DECODE;
} s_mdec;

uint64_t mdec_get_decode_count() { return s_mdec.decode_count; }
void mdec_set_decode_count(uint64_t v) { s_mdec.decode_count = v; }
void mdec_set_last_color_decode(int64_t v) { s_mdec.last_color_decode_cycle = v; }
static uint32_t s_written[2];
static bool s_self_tested;

// Cycles of guest time in 10 ms, and half of that.
static constexpr int64_t TEN_MS_CYCLES = 338688, FIVE_MS_CYCLES = 169344;

template <class T>
static bool grow(T *&buffer, uint32_t &allocated, uint32_t need, uint32_t minimum, uint32_t limit) {
  if (need <= allocated) return true;
  if (need > limit) return false;
  uint32_t n = minimum;
  while (n < need) n *= 2;
  T *p = static_cast<T *>(std::realloc(buffer, (size_t)n * sizeof(T)));
  if (!p) return false;
  buffer = p;
  allocated = n;
  return true;
}

bool mdec_ensure_input_capacity(uint32_t halfwords) {
  return grow(g_mdec.params, g_mdec.params_allocated, halfwords, 256, MDEC_PARAMS_MAX);
}

bool mdec_ensure_output_capacity(uint32_t bytes) {
  return grow(g_mdec.out, g_mdec.out_allocated, bytes, 4096, MDEC_OUTPUT_MAX);
}

void mdec_replace_record(const MdecState &s) {
  MdecState &m = g_mdec;
  MdecState next = s;
  next.params = m.params;
  next.params_allocated = m.params_allocated;
  next.out = m.out;
  next.out_allocated = m.out_allocated;
  next.reserved = 0;
  m = next;
}

// Back to the start state; with `keep_tables` the quantisation and scale tables stay as
// loaded.
static void reset_record(bool keep_tables) {
  MdecState s{};
  if (keep_tables) {
    std::memcpy(s.quant_luma, g_mdec.quant_luma, sizeof s.quant_luma);
    std::memcpy(s.quant_chroma, g_mdec.quant_chroma, sizeof s.quant_chroma);
    std::memcpy(s.scale, g_mdec.scale, sizeof s.scale);
  }
  s.out_depth = 3;
  s.current_block = 4;
  mdec_replace_record(s);
}

void mdec_init() {
  reset_record(false);
  std::memset(g_mdec.quant_luma, 1, sizeof g_mdec.quant_luma);
  std::memset(g_mdec.quant_chroma, 1, sizeof g_mdec.quant_chroma);
  s_mdec.last_color_decode_cycle = MDEC_NO_COLOR_DECODE;
  s_written[0] = s_written[1] = 0;
  if (!s_self_tested) {  // the fast paths do not change while the process runs
    mdec_self_test();
    s_self_tested = true;
  }
}

// ---- commands --------------------------------------------------------------------------

static bool output_pending() { return g_mdec.out_pos < g_mdec.out_size; }
static bool short_of_parameters() { return g_mdec.busy && g_mdec.param_count < g_mdec.param_capacity; }
static bool input_ready() { return !output_pending() && (!g_mdec.busy || short_of_parameters()); }

static void end_command() {
  g_mdec.busy = 0;
  g_mdec.param_capacity = g_mdec.param_count = 0;
}

static void execute_command() {
  MdecState &m = g_mdec;
  const uint8_t *bytes = reinterpret_cast<const uint8_t *>(m.params);
  switch (m.command >> 29) {
    case 1: mdec_decode_run(); break;
    case 2:
      std::memcpy(m.quant_luma, bytes, 64);
      std::memcpy(m.quant_chroma, m.command & 1 ? bytes + 64 : bytes, 64);
      break;
    case 3:
      for (int e = 0; e < 64; ++e) m.scale[(e % 8) * 8 + e / 8] = (int16_t)((int16_t)m.params[e] >> 3);
      break;
  }
  end_command();
}

uint32_t mdec_command_params(uint32_t word) {
  switch (word >> 29) {
    case 1: return 2 * (word & 0xFFFF);  // decode
    case 2: return word & 1 ? 64 : 32;   // quantisation tables: luma, and chroma with bit 0
    case 3: return 64;                   // scale table
    default: return 0;
  }
}

static void start_command(uint32_t word) {
  MdecState &m = g_mdec;
  m.command = word;
  m.out_bit15 = (word >> 25) & 1;
  m.out_signed = (word >> 26) & 1;
  m.out_depth = (word >> 27) & 3;
  m.current_block = 4;
  m.param_count = 0;
  m.busy = 1;
  m.param_capacity = mdec_command_params(word);
  // No parameters: ends at once. A parameter buffer that cannot grow drops the command.
  if (!m.param_capacity || !mdec_ensure_input_capacity(m.param_capacity)) end_command();
}

// A command or parameter word, from the port or from DMA.
static void write_data(uint32_t word) {
  MdecState &m = g_mdec;
  if (!short_of_parameters()) {
    start_command(word);
    return;
  }
  m.params[m.param_count++] = (uint16_t)word;
  if (m.param_count < m.param_capacity) m.params[m.param_count++] = (uint16_t)(word >> 16);
  if (m.param_count == m.param_capacity) execute_command();
}

static void write_control(uint32_t value) {
  if (value & 0x80000000u) reset_record(true);
  g_mdec.dma_in_enabled = (value >> 30) & 1;
  g_mdec.dma_out_enabled = (value >> 29) & 1;
}

static uint32_t status_word() {
  const MdecState &m = g_mdec;
  const bool ready = input_ready();
  uint32_t s = short_of_parameters() ? ((m.param_capacity - m.param_count + 1) / 2 - 1) & 0xFFFF : 0xFFFF;
  s |= (uint32_t)(m.current_block & 7) << 16;
  s |= (uint32_t)m.out_bit15 << 23 | (uint32_t)m.out_signed << 24 | (uint32_t)(m.out_depth & 3) << 25;
  if (output_pending() && m.dma_out_enabled) s |= 1u << 27;
  if (ready && m.dma_in_enabled) s |= 1u << 28;
  if (m.busy || m.out_size - m.out_pos > 128) s |= 1u << 29;
  if (!ready) s |= 1u << 30;
  if (m.out_pos >= m.out_size) s |= 1u << 31;
  return s;
}

// ---- output --------------------------------------------------------------------------------

// The next output word: four bytes, or the last few in the low byte lanes; the buffer
// empties when all of it has been read.
static uint32_t read_output_word() {
  MdecState &m = g_mdec;
  ++m.words_read;
  uint32_t word = 0;
  if (m.out_pos >= m.out_size) {
    ++m.empty_reads;
  } else {
    const uint32_t n = m.out_size - m.out_pos < 4 ? m.out_size - m.out_pos : 4;
    std::memcpy(&word, m.out + m.out_pos, n);
    m.out_pos += n;
  }
  if (m.out_pos >= m.out_size) m.out_pos = m.out_size = 0;
  return word;
}

uint32_t mdec_read(uint32_t address) {
  if (!(address & 4)) return read_output_word();
  g_mdec.last_status = status_word();
  return g_mdec.last_status;
}

void mdec_write(uint32_t address, uint32_t value) {
  if (address & 4)
    write_control(value);
  else
    write_data(value);
}

// ---- DMA side --------------------------------------------------------------------------------

int mdec_dma_write_ready() { return input_ready(); }
void mdec_dma_write_word(uint32_t word) { write_data(word); }

uint32_t mdec_dma_write_words(const uint32_t *words, uint32_t n) {
  MdecState &m = g_mdec;
  uint32_t taken = 0;
  while (taken < n && !output_pending()) {
    if (!short_of_parameters()) {
      start_command(words[taken++]);
      continue;
    }
    const uint32_t missing = m.param_capacity - m.param_count;
    uint32_t k = (missing + 1) / 2;
    if (k > n - taken) k = n - taken;
    const uint32_t halfwords = 2 * k < missing ? 2 * k : missing;
    std::memcpy(m.params + m.param_count, words + taken, (size_t)halfwords * 2);
    m.param_count += halfwords;
    taken += k;
    if (m.param_count == m.param_capacity) execute_command();
  }
  return taken;
}

int mdec_dma_read_ready() { return output_pending(); }
uint32_t mdec_dma_read_word() { return read_output_word(); }

uint32_t mdec_dma_read_words(uint32_t *dst, uint32_t n) {
  MdecState &m = g_mdec;
  const uint32_t left = output_pending() ? (m.out_size - m.out_pos) / 4 : 0;
  const uint32_t whole = n < left ? n : left;
  if (whole) {
    std::memcpy(dst, m.out + m.out_pos, (size_t)whole * 4);
    m.out_pos += whole * 4;
    m.words_read += whole;
  }
  uint32_t i = whole;
  if (i < n && output_pending()) dst[i++] = read_output_word();  // a last word of fewer than 4 bytes
  if (m.out_pos >= m.out_size) m.out_pos = m.out_size = 0;
  return i;
}

// ---- queries --------------------------------------------------------------------------------


int64_t mdec_color_age_cycles() {
  const int64_t last = s_mdec.last_color_decode_cycle, now = (int64_t)psx_get_cycle_count();
  if (last == MDEC_NO_COLOR_DECODE || last > now) return -1;
  return now - last;
}

int mdec_recently_active(uint32_t n) {
  const int64_t age = mdec_color_age_cycles();
  return age >= 0 && age <= (int64_t)n * TEN_MS_CYCLES + FIVE_MS_CYCLES;
}

// ---- device record --------------------------------------------------------------------------

uint32_t mdec_written_register(uint32_t address) { return s_written[(address >> 2) & 1]; }

static int mdec_bus_read(uint32_t address, uint32_t width, uint32_t *value) {
  *value = width == 4 ? mdec_read(address) : psx_device_lane(mdec_read(address & ~3u), address, width);
  return 1;
}

static int mdec_bus_write(uint32_t address, uint32_t value, uint32_t width) {
  uint32_t &w = s_written[(address >> 2) & 1];
  const uint32_t lanes = psx_device_lane_mask(address, width);
  w = (w & ~lanes) | psx_device_lane_value(value, address, width);
  mdec_write(address & ~3u, w);
  return 1;
}

void mdec_device_register() {
  static PsxDevice d = {};
  d.name = "mdec";
  d.first = 0x1F801820;
  d.last = 0x1F801827;
  d.reset = mdec_init;
  d.read = mdec_bus_read;
  d.write = mdec_bus_write;
  d.snapshot_bytes = mdec_snapshot_bytes;
  d.snapshot_write = mdec_snapshot_write;
  d.snapshot_validate = mdec_snapshot_validate;
  d.snapshot_read = mdec_snapshot_read;
  psx_device_register(&d);
}
