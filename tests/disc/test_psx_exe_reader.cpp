// PS-X EXE reader: header checks, sizes, BSS, the analysis guard and the analysis bound.
#include <filesystem>

#include "runtime/disc/psx_exe_reader.h"
#include "tests/support/psx_exe_fixture.h"
#include "tests/support/test_support.h"

using namespace PSXVarn;

// Passes err straight through, so a test can see whether the parser wrote to it.
static std::optional<PS1Executable> parse(const std::vector<uint8_t> &b, std::string &err) {
  return PS1ExeParser::parse_buffer(b, err);
}

TEST(PsxExeReader, SmallestFilesAndAPlainImage) {
  TempDir t;
  PsxExeLayout l;
  // Four bytes, one instruction, is the smallest text: 2048 of header and 4 of payload make the
  // minimum of 2052 bytes.
  l.text_size = 4;
  std::vector<uint8_t> img = psx_exe_image(l);
  std::string err = "untouched";
  psx_exe_write(t.file("ok.exe"), img);
  auto exe = PS1ExeParser::parse_file(t.file("ok.exe"), err);
  ASSERT_TRUE(exe.has_value()) << err;
  // A parse without remarks leaves err as it was. A caller that reuses the string must clear it,
  // or it will see old text after a success.
  EXPECT_EQ(err, "untouched");
  EXPECT_EQ(exe->payload.size(), 4u);
  // One byte under the minimum. The file and the buffer entry points apply the same limit but word
  // it differently.
  img.pop_back();
  psx_exe_write(t.file("short.exe"), img);
  EXPECT_FALSE(PS1ExeParser::parse_file(t.file("short.exe"), err));
  EXPECT_EQ(err, "File too small: 2051 bytes (minimum 2052 bytes)");
  EXPECT_FALSE(parse(img, err));
  EXPECT_EQ(err, "Buffer too small: 2051 bytes (minimum 2052 bytes)");
  EXPECT_FALSE(PS1ExeParser::parse_file(t.file("none.exe"), err));
  EXPECT_EQ(err, "Failed to open file: " + t.file("none.exe"));
  EXPECT_FALSE(PS1ExeParser::parse_file(t.path(), err));  // a folder
  EXPECT_EQ(err, "Failed to open file: " + t.path());

  // The first three layout fields are entry point, load address and text size.
  l = PsxExeLayout{0x80018000, 0x80010000, 0x1A800};
  err = "kept";
  exe = parse(psx_exe_image(l), err);
  ASSERT_TRUE(exe.has_value());
  EXPECT_EQ(err, "kept");
  EXPECT_EQ(exe->header.entry_pc(), 0x80018000u);
  EXPECT_EQ(exe->analysis_guard_bytes, 0u);
}

TEST(PsxExeReader, BuiltGuestProgramParses) {
  std::string err;
  auto exe = PS1ExeParser::parse_file(psx_test_guest_exe("hello"), err);
  ASSERT_TRUE(exe.has_value()) << err;
  EXPECT_EQ(exe->header.load_address(), 0x80010000u);
}

// Each case must give exactly one message, which fixes the order of the checks: a header with
// several faults reports the first one tested.
TEST(PsxExeReader, HeaderRefusalsInOrder) {
  // The limits are met closely: 0x800004 is 8 MiB plus one word, and 0xA07FF000 + 0x2000 ends
  // 0x1000 past RAM. In the last case both addresses are physical 0x10000, yet they are refused
  // because their segments differ.
  struct Case {
    PsxExeLayout l;
    const char *want;
  } cases[] = {
      {{0x80010000, 0x1F000000, 0x800},
       "Invalid load address 0x1F000000. Must be in main RAM: KUSEG 0x00000000-0x007FFFFF, KSEG0 "
       "0x80000000-0x807FFFFF or KSEG1 0xA0000000-0xA07FFFFF"},
      {{0x80010000, 0xC0000000, 0x800},
       "Invalid load address 0xC0000000. Must be in main RAM: KUSEG 0x00000000-0x007FFFFF, KSEG0 "
       "0x80000000-0x807FFFFF or KSEG1 0xA0000000-0xA07FFFFF"},
      {{0x80010000, 0x80010000, 0}, "Invalid file size: 0 bytes"},
      {{0x80010000, 0x80010000, 0x800004}, "Suspicious file size: 8388612 bytes (> 8 MiB main-RAM window)"},
      {{0xA07FF000, 0xA07FF000, 0x2000}, "Load region overflows RAM: 0xA07FF000-0xA0801000 (beyond 0xA0800000)"},
      {{0x00900000, 0x00010000, 0x800}, "Invalid entry point 0x00900000. Must be in main RAM (KUSEG, KSEG0 or KSEG1)"},
      {{0x80010000, 0x00010000, 0x800},
       "Entry point 0x80010000 (KSEG0) and load address 0x00010000 (KUSEG) are in different segments; an image has "
       "one link segment"},
  };
  for (const Case &c : cases) {
    PS1ExeHeader h;
    // The image is built with a 4-byte text and only the size word at 0x1C is changed afterwards.
    // validate_header sees just the 2048 header bytes, so no 8 MiB payload has to be made.
    std::vector<uint8_t> img = psx_exe_image(PsxExeLayout{c.l.entry_pc, c.l.load_address, 4});
    std::copy(img.begin(), img.begin() + 2048, h.bytes);
    h.set_word(0x1C, c.l.text_size);
    std::string err;
    EXPECT_FALSE(PS1ExeParser::validate_header(h, err));
    EXPECT_EQ(err, c.want);
  }
  std::vector<uint8_t> img = psx_exe_image(PsxExeLayout{});
  // The space is replaced by a zero byte. All eight bytes must match, but the message prints the
  // text found only up to that zero, hence 'PS-X'.
  std::memcpy(img.data(), "PS-X\0EXE", 8);
  std::string err;
  EXPECT_FALSE(parse(img, err));
  EXPECT_EQ(err, "Invalid magic identifier. Expected 'PS-X EXE', got 'PS-X'");
}

TEST(PsxExeReader, EntryOutsideTheImageIsAWarningOnly) {
  std::string err;
  auto exe = parse(psx_exe_image(PsxExeLayout{0x80000000, 0x80010000, 0x800}), err);
  ASSERT_TRUE(exe.has_value());
  // The parse succeeds and err is filled all the same. Callers must decide by the returned
  // optional, not by whether err is empty.
  EXPECT_EQ(err,
            "Warning: Entry point 0x80000000 is outside loaded range [0x80010000, 0x80010800). This may indicate "
            "overlay-based loading.");
}

TEST(PsxExeReader, SizeMismatchAndOversizedFiles) {
  std::vector<uint8_t> img = psx_exe_image(PsxExeLayout{0x80010000, 0x80010000, 0x800});
  // The header now promises 0x1000 bytes of text, 6144 in all, while the file still has 2048 +
  // 2048 = 4096.
  psx_exe_put32(img, 0x1C, 0x1000);
  std::string err;
  EXPECT_FALSE(parse(img, err));
  EXPECT_EQ(err, "File size mismatch: header specifies 6144 bytes total (2048 + 4096), got 4096");
  // A file longer than any image is refused from its header, with the same words.
  TempDir t;
  // One byte more than a header plus the full 8 MiB window: 2048 + 8388608 + 1 = 8390657.
  img.resize(2048 + 0x800000 + 1);
  psx_exe_write(t.file("big.exe"), img);
  EXPECT_FALSE(PS1ExeParser::parse_file(t.file("big.exe"), err));
  EXPECT_EQ(err, "File size mismatch: header specifies 6144 bytes total (2048 + 4096), got 8390657");
  // The word at 0x18 is the load address. Its fault is reported ahead of the size mismatch, so the
  // header is checked first for oversized files too.
  psx_exe_put32(img, 0x18, 0xC0000000);
  psx_exe_write(t.file("big.exe"), img);
  EXPECT_FALSE(PS1ExeParser::parse_file(t.file("big.exe"), err));
  EXPECT_EQ(err.rfind("Invalid load address 0xC0000000.", 0), 0u) << err;
}

TEST(PsxExeReader, BssChecks) {
  // The last two fields are the BSS start and size. The BSS runs from 0x80010400 to 0x80011400 and
  // so covers the second half of the text, which is accepted while that half is zero.
  PsxExeLayout l{0x80010000, 0x80010000, 0x800, 0x80010400, 0x1000};
  std::string err;
  EXPECT_TRUE(parse(psx_exe_image(l), err)) << err;  // over zero bytes of the text
  std::vector<uint8_t> payload(0x800, 0);
  // The text's last byte, at 0x800107FF, lies inside the BSS. Clearing it at startup would destroy
  // loaded data, so the image is refused.
  payload[0x7FF] = 1;
  EXPECT_FALSE(parse(psx_exe_image(l, payload), err));
  EXPECT_EQ(err, "BSS section [0x80010400, 0x80011400) overlaps non-zero code/data [0x80010000, 0x80010800)");
  payload[0x7FF] = 0;
  payload[0x3FF] = 1;  // before the BSS: fine
  EXPECT_TRUE(parse(psx_exe_image(l, payload), err));
  // The BSS ends at 0x10000, exactly where the text begins physically. Nothing overlaps, but a BSS
  // that starts below the code is refused anyway.
  l.bss_start = 0x0000F000;  // physical compare: before the text
  EXPECT_FALSE(parse(psx_exe_image(l), err));
  EXPECT_EQ(err, "BSS section [0x0000F000, 0x00010000) begins before code [0x80010000, 0x80010800)");
  // Physically 0x10800, the first byte after the text. The payload is all 0xFF, so an overlap of
  // even one byte would be refused.
  l.bss_start = 0xA0010800;  // KSEG1 form of the text's end
  EXPECT_TRUE(parse(psx_exe_image(l, std::vector<uint8_t>(0x800, 0xFF)), err));

  PS1Executable exe = *parse(psx_exe_image(PsxExeLayout{}), err);
  // validate compares payload and header again, so code that edits a parsed executable has to keep
  // the two in step.
  exe.payload.pop_back();
  EXPECT_FALSE(exe.validate(err));
  EXPECT_EQ(err, "Code data size mismatch: header specifies 2048 bytes, got 2047");
}

TEST(PsxExeReader, AnalysisGuard) {
  // Builds a header with the eight-character marker at 0x7E0 and the byte count in the word after
  // it.
  auto guard = [](uint32_t count, uint32_t text_size, const char *magic = "PSXVGRD1") {
    PS1ExeHeader h;
    std::memcpy(h.bytes + 0x7E0, magic, 8);
    h.set_word(0x7E8, count);
    return decode_analysis_guard_bytes(h, text_size);
  };
  // The guard must leave at least one instruction of text: 4096 + 4 fits in 4100 but not in 4099.
  // The count must also be a nonzero multiple of 4 and at most 4096; anything else reads as no
  // guard.
  EXPECT_EQ(guard(4096, 4100), 4096u);
  EXPECT_EQ(guard(4096, 4099), 0u);
  EXPECT_EQ(guard(6, 100), 0u);
  EXPECT_EQ(guard(0, 100), 0u);
  EXPECT_EQ(guard(4100, 9000), 0u);
  EXPECT_EQ(guard(4, 8), 4u);
  EXPECT_EQ(guard(4, 8, "PSXVGRD2"), 0u);
  std::vector<uint8_t> img = psx_exe_image(PsxExeLayout{0x80010000, 0x80010000, 0x2000});
  std::memcpy(img.data() + 0x7E0, "PSXVGRD1", 8);
  psx_exe_put32(img, 0x7E8, 0x100);
  std::string err;
  EXPECT_EQ(parse(img, err)->analysis_guard_bytes, 0x100u);
}

TEST(PsxExeReader, StaticAnalysisBound) {
  std::string err;
  auto make = [&](uint32_t entry = 0x80010000) {
    return *parse(psx_exe_image(PsxExeLayout{entry, 0x80010000, 0x1A800}), err);
  };
  // The text is 0x1A800 bytes, so 0x1B000 is its size rounded up to 4 KiB and the only larger
  // bound accepted here. 0x7F0004 fails because the load offset 0x10000 is added, giving 0x800004.
  // With a bound of 0x1000 the range ends just before entry 0x80011000.
  struct Case {
    uint32_t bound;
    uint32_t entry;
    const char *want;  // null: accepted
  } cases[] = {
      {0x1B000, 0x80010000, nullptr},
      {0x1A800, 0x80010000, nullptr},
      {0x1C000, 0x80010000,
       "game.text_size 0x1C000 exceeds PS-X EXE size 0x1A800 and is not its canonical page-rounded reservation"},
      {0, 0x80010000, "game.text_size must be nonzero"},
      {0x1002, 0x80010000, "game.text_size 0x1002 is not instruction-aligned"},
      {0x7F0004, 0x80010000, "game.text_size 0x7F0004 extends past PS1 RAM"},
      {0x1000, 0x80011000, "game.text_size 0x1000 excludes entry_pc 0x80011000"},
      {0x1004, 0x80010000, "truncated game.text_size 0x1004 must be 4 KiB page-aligned"},
  };
  for (const Case &c : cases) {
    PS1Executable exe = make(c.entry);
    err.clear();
    bool ok = apply_static_analysis_bound(exe, c.bound, err);
    EXPECT_EQ(ok, c.want == nullptr) << std::hex << c.bound;
    if (c.want) {
      EXPECT_EQ(err, c.want);
    }
    // A refused bound changes nothing, and neither does an accepted one that is equal to the text
    // size or its rounded form.
    EXPECT_EQ(exe.header.text_size(), 0x1A800u);
  }
  PS1Executable exe = make();
  // Truncation cuts the header size and the payload together and drops the guard, which described
  // the end of the longer text.
  exe.analysis_guard_bytes = 8;
  ASSERT_TRUE(apply_static_analysis_bound(exe, 0x10000, err));
  EXPECT_EQ(exe.header.text_size(), 0x10000u);
  EXPECT_EQ(exe.payload.size(), 0x10000u);
  EXPECT_EQ(exe.analysis_guard_bytes, 0u);
  exe = make();
  // The payload no longer matches the header's 0x1A800 = 108544 bytes, so the bound is refused
  // before anything is cut.
  exe.payload.resize(16);
  EXPECT_FALSE(apply_static_analysis_bound(exe, 0x10000, err));
  EXPECT_EQ(err, "cannot apply analysis bound: EXE payload is 16 bytes, header is 108544");
}
