// Small CHD v5 images made by the tests: header, metadata chain, hunk data and either
// map form, with hunks packed by the cdzs codec, so bad-input cases can be cut from them.
#pragma once
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

struct TestHunk {
  enum Kind { kCodec, kNone, kSelf, kParent } kind = kNone;
  uint8_t slot = 0;           // codec slot of a kCodec hunk
  std::vector<uint8_t> data;  // packed bytes (kCodec) or the hunk itself (kNone; empty = zeros, plain map only)
  uint64_t ref = 0;           // hunk (kSelf) or parent unit (kParent)
  uint16_t crc = 0;           // CRC-16 of the decoded hunk
};

struct TestChdLayout {
  uint32_t hunkbytes = 2448 * 8;
  uint32_t unitbytes = 2448;
  uint32_t compression[4] = {};  // compression[0] == 0: plain map
  uint64_t logicalbytes = 0;     // 0: every hunk full
  bool parent = false;           // a parent SHA-1 in the header
  std::vector<std::pair<uint32_t, std::string>> meta;
  std::vector<TestHunk> hunks;
};

std::vector<uint8_t> test_chd_bytes(const TestChdLayout &layout);
void test_write_bytes(const std::string &path, const std::vector<uint8_t> &bytes);

// A stored hunk and a cdzs hunk of the given decoded bytes (CRC filled in). The cdzs
// packer drops sync and ECC from frames whose ECC checks, as the CD codecs do.
TestHunk test_hunk_none(const std::vector<uint8_t> &hunk);
TestHunk test_hunk_cdzs(const std::vector<uint8_t> &hunk, uint8_t slot = 0);

std::string test_cht2(int track, const std::string &type, int frames, int pregap = 0,
                      const std::string &pgtype = "MODE1");

// A Mode 1 raw sector at `lba` with a byte pattern seeded by `seed` and valid EDC/ECC.
std::vector<uint8_t> test_mode1_sector(uint32_t lba, uint32_t seed);
