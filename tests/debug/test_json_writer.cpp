// The reports' JSON writer: the pieces formatted without printf write what the printf
// forms write, and are cut the same way at every buffer size.
#include <gtest/gtest.h>

#include <string>

#include "runtime/support/json_writer.h"

namespace {

// What a writer of `size` bytes holds after a prefix, one piece and a suffix.
template <typename Piece>
std::string written(size_t size, Piece &&piece) {
  std::string buf(size + 1, '#');
  PsxJsonWriter w(buf.data(), size);
  w.add("ab");
  piece(w);
  w.add("%s", "z");
  EXPECT_EQ(buf[size], '#') << "never past the end";
  EXPECT_EQ(w.len, std::string(buf.data()).size()) << "always terminated";
  return std::string(buf.data(), w.len);
}

}  // namespace

TEST(JsonWriter, FastPiecesMatchTheirPrintfFormsAtEverySize) {
  const uint8_t bytes[] = {0x00, 0x7F, 0xA5, 0xFF, 0x10};
  const uint32_t words[] = {0u, 0xDEADBEEFu, 0x0001F00Au};
  for (size_t size = 1; size < 24; size++) {
    EXPECT_EQ(written(size, [](PsxJsonWriter &w) { w.add_text("q\"r", 3); }),
              written(size, [](PsxJsonWriter &w) { w.add("q\"r"); }))
        << size;
    EXPECT_EQ(written(size, [&](PsxJsonWriter &w) { w.add_hex_bytes(bytes, sizeof bytes); }),
              written(size,
                      [&](PsxJsonWriter &w) {
                        for (uint8_t b : bytes) w.add("%02x", b);
                      }))
        << size;
    for (uint32_t word : words)
      EXPECT_EQ(written(size, [&](PsxJsonWriter &w) { w.add_hex32(word); }),
                written(size, [&](PsxJsonWriter &w) { w.add("0x%08X", word); }))
          << size << " " << word;
  }
  EXPECT_EQ(written(64, [&](PsxJsonWriter &w) { w.add_hex_bytes(bytes, sizeof bytes); }), "ab007fa5ff10z");
  EXPECT_EQ(written(64, [](PsxJsonWriter &w) { w.add_hex32(0x0001F00Au); }), "ab0x0001F00Az");
}

TEST(JsonWriter, HexFormatWritesTheLowDigits) {
  char out[17] = {};
  EXPECT_EQ(psx_hex_format(out, 0x123456789ABCDEFull, 16, false), out + 16);
  EXPECT_STREQ(out, "0123456789abcdef");
  char low[4] = {};
  psx_hex_format(low, 0xABCDu, 3, true);
  EXPECT_STREQ(low, "BCD");
}
