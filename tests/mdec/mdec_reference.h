// A reference for the MDEC tests, written here from the console's formulas and nothing
// of the model's code: run-length decoding and dequantisation, the zigzag order, the
// two-pass integer IDCT, YCrCb to RGB with the 9-bit wrap, and the output packings. Also
// builders of run-length streams and command word lists.
#pragma once
#include <cstdint>
#include <vector>

// Tables as the game sends them: quantisation bytes in zigzag order and the scale
// halfwords row by row.
struct RefTables {
  uint8_t luma[64], chroma[64];
  int16_t scale[64];
};

// The conventional scale table (cosine basis, 1/sqrt(2) on the first row, 2^15 scale).
std::vector<int16_t> ref_standard_scale();
// Quantisation tables that rise with the zigzag position.
RefTables ref_standard_tables();

struct RefDecode {
  std::vector<uint8_t> out;
  uint32_t result = 0, blocks_done = 0, blocks_started = 0, consumed = 0;
};

// Command 1 on `stream` with the output depth (0-3), signed output and bit 15.
RefDecode ref_decode(const std::vector<uint16_t> &stream, const RefTables &t, int depth, bool out_signed,
                     bool bit15);

// A run-length stream: each block a DC word (quantiser scale, DC), then (run, AC) pairs,
// then the end code FE00h.
struct RefCoefficient {
  int run, value;
};
struct RefBlock {
  int scale, dc;
  std::vector<RefCoefficient> ac;
  bool end_code = true;
};
void ref_append_block(std::vector<uint16_t> *stream, const RefBlock &b);
// Blocks of random coefficients (a few to a few dozen per block), seeded; an even count of
// halfwords (padded in front).
std::vector<uint16_t> ref_random_stream(uint32_t seed, uint32_t blocks);

// A synthetic picture (smooth shading, stripes and a sharp-edged disc) of columns x rows
// macroblocks, coded as a movie encoder does: forward DCT, quantisation by the tables and
// `qscale`, zigzag run-length codes; macroblocks column by column, as in the console's
// movie files.
std::vector<uint16_t> ref_picture_stream(const RefTables &t, uint32_t columns, uint32_t rows, int qscale);

// Command words: the command, then the halfwords two by two (an odd count is padded
// with FE00h).
std::vector<uint32_t> ref_decode_command(const std::vector<uint16_t> &stream, int depth, bool out_signed, bool bit15);
std::vector<uint32_t> ref_quant_command(const RefTables &t, bool with_chroma);
std::vector<uint32_t> ref_scale_command(const RefTables &t);
