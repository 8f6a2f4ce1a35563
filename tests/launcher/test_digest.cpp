// The launcher's fingerprints against known vectors: CRC-32's check value, SHA-1 and
// SHA-256 of the standard messages and of inputs at every padding boundary.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "launcher/stores/varnui_rom_digest.h"

// Runs the CRC-32, SHA-1 and SHA-256 functions over fixed inputs and compares the results with
// known values. The SHA functions fill a caller's buffer of 20 or 32 bytes, which the local helper
// turns into lower-case hex, high nibble first (0xA5 becomes "a5"), so a mismatch prints readably.
// The same helper is the yardstick for the store's own hex formatter in the last test.
static std::string hex(const uint8_t *d, size_t n) {
  static const char kDigits[] = "0123456789abcdef";
  std::string s;
  for (size_t i = 0; i < n; i++) s += {kDigits[d[i] >> 4], kDigits[d[i] & 15]};
  return s;
}

TEST(RomDigest, Crc32CheckValueAndEmpty) {
  EXPECT_EQ(varnui_crc32_compute("123456789", 9), 0xCBF43926u);
  // With no input, CRC-32's all-ones start value and its final inversion cancel out to 0.
  EXPECT_EQ(varnui_crc32_compute("", 0), 0u);
}

TEST(RomDigest, StandardMessages) {
  const struct {
    std::string text, sha1, sha256;
  } cases[] = {
      {"", "da39a3ee5e6b4b0d3255bfef95601890afd80709",
       "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855"},
      {"abc", "a9993e364706816aba3e25717850c26c9cd0d89d",
       "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"},
      {"abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq", "84983e441c3bd26ebaae4aa1f95129e5e54670f1",
       "248d6a61d20638b8e5c026930c3e6039a33ce45964ff2167f6ecedd419db06c1"},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.text);
    uint8_t d1[20], d256[32];
    varnui_sha1_compute(c.text.data(), c.text.size(), d1);
    varnui_sha256_compute(c.text.data(), c.text.size(), d256);
    EXPECT_EQ(hex(d1, 20), c.sha1);
    EXPECT_EQ(hex(d256, 32), c.sha256);
  }
}

// Bytes (i * 7 + 3) mod 256: tails that need one or two final blocks.
TEST(RomDigest, PaddingBoundaries) {
  // Padding adds at least 9 bytes, a marker and a 64-bit length. 55 + 9 = 64 just fits one block,
  // while 56 + 9 = 65 spills into a second. At 64 the padding gets a block to itself, and 1000 is
  // 15 full blocks plus a tail of 40.
  const struct {
    size_t n;
    const char *sha1, *sha256;
  } cases[] = {
      {55, "ddf57317ef34bfee3b6df83d359098930eb278bc",
       "e7313d333c272e639f790978283f9eb392e843d0f29b7016828bb1daa4aac70b"},
      {56, "a0d492bb0fc889d0eca3bc137066ab6f4f74f369",
       "4324d65f3c103567f5589c710bc08f8523f929a9272e3af36fc968e52abc6c27"},
      {63, "c55856749bef509bdfe6bfebfc7bf4e793e82132",
       "81c80242132f230c3bd41b3e63bbcff16107339549214a99614ff26664625055"},
      {64, "bede92be29c3874e1b54ddc77988d606fc857a8e",
       "39e3d7b6b5d075d37d053ad89b24b41bef4f3c29760c84447cab3f3be1882241"},
      {65, "b05a80522b053d6dc7e0a517d0e70212c7dad11f",
       "aacca6ff74fdbb296d165a45cecfa04e5127bc008770fbbdd48006f2d2fae95e"},
      {1000, "4231a8a50a10fa9758db8ec71fdef855b751048a",
       "1e9bc38cbf860b9ec31918b065f9b52476c549a782e0e7990bed8ce3868d2371"},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.n);
    std::vector<uint8_t> data(c.n);
    // 7 is odd, so the bytes repeat only after 256 steps and neighbouring blocks differ; a skipped
    // or repeated block would change the digest.
    for (size_t i = 0; i < c.n; i++) data[i] = (uint8_t)(i * 7 + 3);
    uint8_t d1[20], d256[32];
    varnui_sha1_compute(data.data(), data.size(), d1);
    varnui_sha256_compute(data.data(), data.size(), d256);
    EXPECT_EQ(hex(d1, 20), c.sha1);
    EXPECT_EQ(hex(d256, 32), c.sha256);
  }
}

TEST(RomDigest, Sha1HexIsFortyLowercaseDigits) {
  uint8_t d[20];
  // The byte wraps to 0 at i = 7 (165 + 91 = 256), so leading zeros are covered too: it must come
  // out as "00".
  for (int i = 0; i < 20; i++) d[i] = (uint8_t)(0xA5 + i * 13);
  char out[48];
  // The filler is neither a hex digit nor a terminator, so a length of 40 proves that the function
  // wrote the closing zero itself.
  std::memset(out, 'x', sizeof out);
  varnui_sha1_hex(d, out);
  EXPECT_EQ(std::strlen(out), 40u);
  EXPECT_EQ(std::string(out).find_first_not_of("0123456789abcdef"), std::string::npos);
  EXPECT_EQ(std::string(out), hex(d, 20));
}
