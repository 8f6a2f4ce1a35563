// The MDEC's snapshot image for save states, rewind and state digests, and the views the
// debug tools and the DMA model have of the decoder. The image (version 2, little-endian,
// no padding) is 340 bytes of registers, counters and tables, then the parameter
// halfwords received so far and the output bytes, so a state taken in the middle of a
// movie frame resumes exactly. The reader decodes and checks the whole image, and makes
// room for its buffers, before it changes anything.
#include <cstring>
#include <initializer_list>

#include "runtime/core/timing.h"
#include "runtime/devices/mdec.h"
#include "runtime/devices/mdec_internal.h"
#include "runtime/support/snap_io.h"

static constexpr uint32_t MDEC_SNAPSHOT_VERSION = 2;
static constexpr uint32_t MDEC_SNAPSHOT_HEADER_BYTES = 340;
// A version 1 image marked "no colour decode yet" with this age.
static constexpr int64_t MDEC_V1_NO_COLOR_AGE = 1000;

namespace {
// The fixed part of an image: the record's fields, the reserved bytes (written as zeros,
// ignored when read) and the colour-decode age.
struct MdecImageHeader {
  uint32_t version;
  MdecState s;
  uint64_t reserved8;
  uint8_t reserved1;
  int64_t color_age;
};
}  // namespace

// The layout, in order, once for every direction.
template <class Io>
static void header_fields(Io &io, MdecImageHeader &h) {
  MdecState &s = h.s;
  io.field(h.version);
  for (uint32_t *v : {&s.command, &s.param_capacity, &s.last_status, &s.blocks_done, &s.blocks_started, &s.result,
                      &s.consumed, &s.supplied, &s.dma_in_words, &s.words_read, &s.empty_reads, &s.out_pos})
    io.field(*v);
  io.field(h.reserved8);
  for (uint8_t *v : {&s.out_bit15, &s.out_signed, &s.out_depth, &s.current_block, &s.busy, &h.reserved1,
                     &s.dma_in_enabled, &s.dma_out_enabled})
    io.field(*v);
  io.array(s.quant_luma);
  io.array(s.quant_chroma);
  io.array(s.scale);
  io.field(s.param_count);
  io.field(s.out_size);
  io.field(h.color_age);
}

// States no command sequence reaches: flags other than 0 and 1, a depth or block number
// the status word cannot show, a command collecting other than its own parameter count.
// Restoring one would let later words run past what the command's buffer was sized for.
static bool state_reachable(const MdecState &s) {
  for (uint8_t flag : {s.out_bit15, s.out_signed, s.busy, s.dma_in_enabled, s.dma_out_enabled})
    if (flag > 1) return false;
  if (s.out_depth > 3 || s.current_block > 7) return false;
  return !s.busy || (s.param_capacity == mdec_command_params(s.command) && s.param_count < s.param_capacity);
}

static bool decode_image(const uint8_t *data, uint32_t size, MdecImageHeader *h) {
  if (!data || size < MDEC_SNAPSHOT_HEADER_BYTES) return false;
  *h = MdecImageHeader{};
  SnapReader in(data, MDEC_SNAPSHOT_HEADER_BYTES);
  header_fields(in, *h);
  const MdecState &s = h->s;
  if (h->version != 1 && h->version != MDEC_SNAPSHOT_VERSION) return false;
  if (s.param_count > MDEC_PARAMS_MAX || s.out_pos > s.out_size || s.out_size > MDEC_OUTPUT_MAX) return false;
  if ((uint64_t)size - MDEC_SNAPSHOT_HEADER_BYTES < (uint64_t)s.out_size + 2ull * s.param_count) return false;
  return state_reachable(s);
}

uint32_t mdec_snapshot_bytes() {
  const uint64_t n = MDEC_SNAPSHOT_HEADER_BYTES + 2ull * g_mdec.param_count + g_mdec.out_size;
  return n > 0xFFFFFFFFu ? 0 : (uint32_t)n;
}

void mdec_snapshot_write(uint8_t *buffer) {
  if (!buffer || !mdec_snapshot_bytes()) return;
  const MdecState &m = g_mdec;
  MdecImageHeader h{MDEC_SNAPSHOT_VERSION, m, 0, 0, mdec_color_age_cycles()};
  SnapCursor out(buffer, MDEC_SNAPSHOT_HEADER_BYTES);
  header_fields(out, h);
  uint8_t *tail = buffer + MDEC_SNAPSHOT_HEADER_BYTES;
  if (m.param_count) std::memcpy(tail, m.params, 2 * (size_t)m.param_count);
  if (m.out_size && m.out) std::memcpy(tail + 2 * (size_t)m.param_count, m.out, m.out_size);
}

int mdec_snapshot_validate(const uint8_t *data, uint32_t size) {
  MdecImageHeader h;
  return decode_image(data, size, &h);
}

int mdec_snapshot_read(const uint8_t *data, uint32_t size) {
  MdecImageHeader h;
  if (!decode_image(data, size, &h)) return 0;
  const MdecState &s = h.s;
  uint32_t params = s.busy ? s.param_capacity : s.param_count;
  if (params == 0) params = 1;
  if (!mdec_ensure_input_capacity(params) || !mdec_ensure_output_capacity(s.out_size ? s.out_size : 1)) return 0;

  mdec_replace_record(s);
  const MdecState &m = g_mdec;
  const uint8_t *tail = data + MDEC_SNAPSHOT_HEADER_BYTES;
  if (m.param_count) std::memcpy(m.params, tail, 2 * (size_t)m.param_count);
  if (m.out_size) std::memcpy(m.out, tail + 2 * (size_t)m.param_count, m.out_size);

  const int64_t now = (int64_t)psx_get_cycle_count(), age = h.color_age;
  const bool none = age < 0 || age > now || (h.version == 1 && age == MDEC_V1_NO_COLOR_AGE);
  mdec_set_last_color_decode(none ? MDEC_NO_COLOR_DECODE : now - age);
  return 1;
}

// ---- diagnostics ---------------------------------------------------------------------------

void mdec_debug_get_state(MdecDebugState *out) {
  if (!out) return;
  const MdecState &m = g_mdec;
  *out = MdecDebugState{m.command,        m.param_capacity, m.param_count,     m.out_size,        m.out_pos,
                        m.out_depth,      m.out_signed,     m.out_bit15,       m.busy,            m.reserved,
                        m.dma_in_enabled, m.dma_out_enabled, m.last_status,    m.blocks_done,     m.blocks_started,
                        m.result,         m.consumed,       m.supplied,        m.dma_in_words,    m.words_read,
                        m.empty_reads};
}

void mdec_debug_dma_in_start(uint32_t) {}
void mdec_debug_dma_out_start(uint32_t) {}
void mdec_debug_dma_in_end(uint32_t, uint32_t words) { g_mdec.dma_in_words += words; }
void mdec_debug_dma_out_end(uint32_t, uint32_t) {}
