// The MDEC's record, shared by its register side (mdec.cpp), its decoding pipeline
// (mdec_decode.cpp) and its snapshot (mdec_snapshot.cpp). Nothing outside the module
// includes this.
#pragma once
#include <cstdint>

// Buffer limits: what the snapshot format allows. A decode command carries at most 0xFFFF
// words (0x1FFFE halfwords); its output never grows past 8 MiB, so every state the model
// reaches has an image the snapshot reader takes back.
constexpr uint32_t MDEC_PARAMS_MAX = 0x400000;  // halfwords
constexpr uint32_t MDEC_OUTPUT_MAX = 0x800000;  // bytes
constexpr int64_t MDEC_NO_COLOR_DECODE = -1000;  // the last colour decode cycle: none yet

struct MdecState {
  uint32_t command;
  uint32_t param_capacity;  // halfwords the command expects
  uint32_t param_count;     // halfwords received
  uint16_t *params;
  uint32_t params_allocated;
  uint8_t *out;
  uint32_t out_size, out_pos, out_allocated;
  uint8_t quant_luma[64], quant_chroma[64];  // zigzag order
  int16_t scale[64];                         // transposed and divided by 8 when loaded
  uint8_t out_bit15, out_signed, out_depth, current_block, busy, reserved;
  uint8_t dma_in_enabled, dma_out_enabled;
  uint32_t last_status;
  uint32_t blocks_done, blocks_started, result, consumed, supplied;
  uint32_t dma_in_words, words_read, empty_reads;
};

extern MdecState g_mdec;
uint64_t mdec_get_decode_count();
void mdec_set_decode_count(uint64_t v);
void mdec_set_last_color_decode(int64_t v);

// Sets every field from `s` but the buffers, which keep their allocations and contents
// (the sizes and positions in `s` say how much of them counts).
void mdec_replace_record(const MdecState &s);
// Grow the buffers (power-of-two sizes, at least 256 halfwords / 4,096 bytes, keeping
// their contents) to hold `n`; false when that is past the limits above or memory is short.
bool mdec_ensure_input_capacity(uint32_t halfwords);
bool mdec_ensure_output_capacity(uint32_t bytes);

// Parameter halfwords a command word asks for (0: none, the command ends at once).
uint32_t mdec_command_params(uint32_t word);
// Command 1 on the received parameters: decodes them into the output buffer.
void mdec_decode_run();
// Checks the fast IDCT and row packing against the plain formulas; halts on a mismatch.
void mdec_self_test();
