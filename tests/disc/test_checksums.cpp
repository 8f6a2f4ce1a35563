// CRC-32 and SHA-256: check values, standard vectors, any split of the data, files.
#include <cstring>
#include <fstream>

#include "runtime/support/crc32.h"
#include "runtime/support/sha256.h"
#include "tests/support/disc_fixture.h"
#include "tests/support/test_support.h"

// Slow reference that works one bit at a time and shares no code with crc32_compute. It starts
// from all ones and inverts at the end, so n = 0 returns ~0xFFFFFFFF, which is 0.
static uint32_t crc32_bitwise(const uint8_t *p, size_t n) {
  uint32_t c = 0xFFFFFFFFu;
  for (size_t i = 0; i < n; i++) {
    c ^= p[i];
    // Bits go through lowest first, so the register shifts right and the polynomial is in its
    // reflected form.
    for (int k = 0; k < 8; k++) c = (c & 1) ? 0xEDB88320u ^ (c >> 1) : c >> 1;
  }
  return ~c;
}

static std::string sha_hex(const std::string &m) { return psx_test_sha256_hex(m.data(), m.size()); }

TEST(Crc32, CheckValueAndSplits) {
  const char *digits = "123456789";
  EXPECT_EQ(crc32_compute(digits, 9), 0xCBF43926u);
  EXPECT_EQ(crc32_compute(digits, 0), 0u);
  // crc32_update takes and returns the raw register: the caller seeds it with all ones and inverts
  // once, after the last piece. Inverting between pieces would break the chain.
  uint32_t c = crc32_update(0xFFFFFFFFu, digits, 4);
  EXPECT_EQ(~crc32_update(c, digits + 4, 5), 0xCBF43926u);
}

TEST(Crc32, EveryLengthAndSplitMatchesBytewise) {
  std::vector<uint8_t> data(300);
  for (size_t i = 0; i < data.size(); i++) data[i] = (uint8_t)(i * 131 + 7);
  for (size_t n = 0; n <= 40; n++) EXPECT_EQ(crc32_compute(data.data(), n), crc32_bitwise(data.data(), n)) << n;
  uint32_t want = crc32_bitwise(data.data(), data.size());
  // Splits run 0, 13, ... 299. The first hands over an empty piece, which must leave the register
  // as it was; the last leaves a single byte.
  for (size_t split = 0; split <= data.size(); split += 13) {
    uint32_t c = crc32_update(0xFFFFFFFFu, data.data(), split);
    EXPECT_EQ(~crc32_update(c, data.data() + split, data.size() - split), want) << split;
  }
}

TEST(Sha256, StandardVectors) {
  EXPECT_EQ(sha_hex(""), "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");
  EXPECT_EQ(sha_hex("abc"), "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
  EXPECT_EQ(sha_hex("abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq"),
            "248d6a61d20638b8e5c026930c3e6039a33ce45964ff2167f6ecedd419db06c1");
  // Padding adds one marker byte and an 8-byte length. 55 + 1 + 8 = 64 just fills one block, 56
  // bytes spill into a second, and 64 leave a second block of padding alone.
  EXPECT_EQ(sha_hex(std::string(55, 'a')), "9f4390f8d30c2dd92ec9f095b65e2b9ae9b0a925a5258e241c9f1e910f734318");
  EXPECT_EQ(sha_hex(std::string(56, 'a')), "b35439a4ac6f0948b6d6f9e3c6af0f5f590ce20f1bde7090ef7970686ec6738a");
  EXPECT_EQ(sha_hex(std::string(64, 'a')), "ffe054fe7ae0cb6dc65c3af9b61d5209f439851db43d0ba5997337df154668eb");
}

TEST(Sha256, StreamingInAnyPiecesAgrees) {
  std::string million(1000000, 'a');
  const std::string want = "cdc76e5c9914fb9281a1c7e284d73e67f1809a48a497200e046d39ccc7112cd0";
  EXPECT_EQ(sha_hex(million), want);
  for (size_t piece : {1u, 3u, 63u, 64u, 65u, 1000u}) {
    PsxSha256Ctx ctx;
    psx_sha256_init(&ctx);
    for (size_t off = 0; off < million.size(); off += piece) {
      // The last piece may be short: pieces of 65 end with 40 bytes, those of 3 with 1.
      size_t n = std::min(piece, million.size() - off);
      psx_sha256_update(&ctx, million.data() + off, n);
    }
    uint8_t d[32];
    psx_sha256_final(&ctx, d);
    EXPECT_EQ(psx_test_hex(d, 32), want) << piece;
  }
}

TEST(Sha256, WholeFiles) {
  TempDir t;
  uint8_t d[32];
  // A known fill, so the check after the three failing calls can tell that the digest was not
  // written.
  std::memset(d, 0xAA, sizeof d);
  EXPECT_EQ(psx_sha256_file(t.file("missing.bin").c_str(), d), 1);
  EXPECT_EQ(psx_sha256_file(t.path().c_str(), d), 1);  // a folder is not a file
  EXPECT_EQ(psx_sha256_file(nullptr, d), 1);
  EXPECT_EQ(d[0], 0xAA);  // untouched by failures
  std::ofstream(t.file("empty.bin")).close();
  EXPECT_EQ(psx_sha256_file(t.file("empty.bin").c_str(), d), 0);
  EXPECT_EQ(psx_test_hex(d, 32), "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");
  // Larger than one 1 MiB read.
  std::string big(0x100000 + 12345, '\0');
  for (size_t i = 0; i < big.size(); i++) big[i] = (char)(i * 7);
  // The temporary stream closes at the end of this statement, so the file is complete before it is
  // hashed.
  std::ofstream(t.file("big.bin"), std::ios::binary) << big;
  EXPECT_EQ(psx_sha256_file(t.file("big.bin").c_str(), d), 0);
  EXPECT_EQ(psx_test_hex(d, 32), sha_hex(big));
}
