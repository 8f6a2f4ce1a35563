// Text translation on its own: the loader's summary line and its message for a malformed
// file, string arguments redirected to Shift-JIS copies, each fixed-text patch kind, VRAM
// patches after uploads, capture and the debug command's JSON.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "runtime/content/text_xlate.h"
#include "runtime/core/memory.h"
#include "runtime/gpu/gpu.h"
#include "tests/support/disc_fixture.h"
#include "tests/support/test_support.h"

namespace {

using Bytes = std::vector<uint8_t>;

// Full-width Shift-JIS of ASCII letters, the space and "!", high byte first.
Bytes wide(const std::string &ascii) {
  Bytes out;
  for (char c : ascii) {
    uint16_t code = 0x8140;
    if (c >= 'A' && c <= 'Z') code = (uint16_t)(0x8260 + (c - 'A'));
    if (c >= 'a' && c <= 'z') code = (uint16_t)(0x8281 + (c - 'a'));
    if (c == '!') code = 0x8149;
    out.push_back((uint8_t)(code >> 8));
    out.push_back((uint8_t)code);
  }
  return out;
}

Bytes cat(Bytes a, const Bytes &b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

std::string hex(const Bytes &b) {
  std::string s;
  char d[3];
  for (uint8_t v : b) {
    std::snprintf(d, sizeof d, "%02x", v);
    s += d;
  }
  return s;
}

uint64_t fnv(const Bytes &b) {
  uint64_t h = 0x14650FB0739D0383ull;
  for (uint8_t v : b) h = (h ^ v) * 0x100000001B3ull;
  return h;
}

const Bytes kYokoso = {0x82, 0xE6, 0x82, 0xA4, 0x82, 0xB1, 0x82, 0xBB};   // "yokoso", hiragana
const Bytes kAiue = {0x82, 0xA0, 0x82, 0xA2, 0x82, 0xA4, 0x82, 0xA6};     // "a i u e"
const Bytes kPerakoto = {0x83, 0x79, 0x83, 0x89, 0x83, 0x52, 0x81, 0x5B, 0x83, 0x67};  // katakana

uint8_t *ram(uint32_t address) { return g_psx_ram + (address & 0x1FFFFFFF & g_psx_ram_mask); }

void poke(uint32_t address, const Bytes &b) { std::memcpy(ram(address), b.data(), b.size()); }

Bytes peek(uint32_t address, size_t n) { return Bytes(ram(address), ram(address) + n); }

std::string debug_json(const char *command) {
  std::vector<char> buf(1 << 20);
  text_xlate_debug_json(command, buf.data(), (int)buf.size());
  return buf.data();
}

class TextXlate : public testing::Test {
 protected:
  void SetUp() override {
    std::memset(g_psx_ram, 0, memory_get_ram_bytes());
    std::filesystem::create_directories(dir_.file("translations"));
  }
  void TearDown() override {
    // Capture off and the tables gone with this test's folder.
    ScopedSwitch capture(PSX_SW_XLATE_CAPTURE, "0");
    testing::internal::CaptureStderr();
    text_xlate_init("", "en");
    testing::internal::GetCapturedStderr();
  }
  std::string tables() const { return dir_.file("translations"); }
  void write(const std::string &name, const std::string &text) const {
    psx_test_write_file(tables() + "/" + name, text);
  }
  // Starts translation on this test's folder; what it said.
  std::string init(const char *language = "en") const {
    testing::internal::CaptureStderr();
    text_xlate_init(dir_.path().c_str(), language);
    return testing::internal::GetCapturedStderr();
  }
  std::string summary(size_t entries, size_t glyphs, size_t vram, size_t inplace, size_t files, const char *lang,
                      bool apply) const {
    return "[xlate] loaded " + std::to_string(entries) + " entries + " + std::to_string(glyphs) + " glyph-labels + " +
           std::to_string(vram) + " vram-patches + " + std::to_string(inplace) + " msg-inplace from " +
           std::to_string(files) + " file(s) in " + tables() + " (lang=" + lang + " apply=" + (apply ? "on" : "off") +
           ")\n";
  }
  void dispatch(uint32_t a0, uint32_t a1 = 0x1F800000, uint32_t sp = 0x801F0004) {
    cpu_.gpr[4] = a0;
    cpu_.gpr[5] = a1;
    cpu_.gpr[6] = cpu_.gpr[7] = 0x1F800000;  // outside RAM: never looked at
    cpu_.gpr[29] = sp;
    cpu_.gpr[31] = 0x80010234;
    text_xlate_on_dispatch(&cpu_, 0x80012000);
  }
  // Enough dispatches for the fixed-text passes, which run every 512th.
  void run_passes() {
    for (int i = 0; i < 512; i++) dispatch(0x1F800000);
  }

  TempDir dir_;
  CPUState cpu_ = {};
};

const char kTwoEntries[] = R"([[entry]]
src_hex = "82e682a482b182bb"
en = "Hi there!"
[[entry]]
src_hex = "82a082a282a482a6"
en = "Yo"
)";

TEST_F(TextXlate, SummaryLineCountsWhatEachFileGave) {
  write("a.toml", R"([[entry]]
src_hex = "82a082a2"
en = "Hi"
[[entry]]
src_hex = "82a482a6"
en = "Yo"
ram_addr = 0x80120000
[[entry]]
src_hex = "82a0 82a2"
en = "a space in the digits"
[[entry]]
src_hex = "82a882aa"
fr = "neither this language nor en"
)");
  write("b.toml", R"([[entry]]
src_hex = "82a082a2"
en = "Hello"
[[glyph_label]]
addr = 0x80121000
src_hex = "82a082a2"
en = "AB"
[[glyph_label]]
addr = 0x80121010
src_hex = "82a082a2"
width = 2
en = "narrower than its source"
[[vram_patch]]
x = 0
y = 0
w = 1
h = 1
src_hex = "0100"
en_hex = "0200"
[[vram_patch]]
x = 1020
y = 0
w = 8
h = 1
src_hex = "00000000000000000000000000000000"
en_hex = "00000000000000000000000000000000"
[[msg_sep]]
addr = 0x80122000
)");
  write("notes.txt", "[[entry]]\nsrc_hex = \"82a0\"\nen = \"not a table file\"\n");
  write("sub/c.toml", "[[entry]]\nsrc_hex = \"82a0\"\nen = \"in a sub-folder\"\n");
  // The entry read later wins and both count; the two files of the folder itself count.
  EXPECT_EQ(init("en"), summary(3, 1, 1, 1, 2, "en", true));
  EXPECT_NE(debug_json("stats").find("\"table_entries\":2,"), std::string::npos) << debug_json("stats");
  // The languages the tables hold texts in, whatever the one chosen (the launcher offers them).
  EXPECT_EQ(text_xlate_languages(), (std::vector<std::string>{"en", "fr"}));
  // Japanese: entries still load (capture uses them), the patches do not, nothing applies.
  EXPECT_EQ(init("jp"), summary(3, 0, 0, 1, 2, "jp", false));
  // The same language again does not reload; another one does; PSX_LANG beats both.
  testing::internal::CaptureStderr();
  text_xlate_set_language("jp");
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
  testing::internal::CaptureStderr();
  text_xlate_set_language("en");
  EXPECT_EQ(testing::internal::GetCapturedStderr(), summary(3, 1, 1, 1, 2, "en", true));
  {
    ScopedSwitch lang(PSX_SW_LANG, "fr");
    EXPECT_EQ(init("de"), summary(4, 1, 1, 1, 2, "fr", true));  // one entry has French only
    testing::internal::CaptureStderr();
    text_xlate_set_language("en");
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
  }
  // Without the folder nothing is said and nothing applies.
  std::filesystem::remove_all(tables());
  EXPECT_EQ(init("en"), "");
  EXPECT_NE(debug_json("stats").find("\"apply\":false"), std::string::npos);
}

TEST_F(TextXlate, MalformedFileIsNamedWithItsLineAndTheOthersLoad) {
  write("a_broken.toml", "[[entry]]\nsrc_hex = \"82a0\"\nen = \n");
  write("b_good.toml", kTwoEntries);
  const std::string said = init("en");
  const std::string message = "[xlate] skipped " + tables() + "/a_broken.toml line 3: ";
  EXPECT_EQ(said.rfind(message, 0), 0u) << said;
  EXPECT_EQ(std::count(said.begin(), said.end(), '\n'), 2) << said;  // the message, then the summary
  EXPECT_NE(said.find(summary(2, 0, 0, 0, 1, "en", true)), std::string::npos) << said;
}

TEST_F(TextXlate, ArgumentsPointAtShiftJisCopiesBelowTheStack) {
  write("t.toml", kTwoEntries);
  init("en");
  poke(0x80100000, kYokoso);
  poke(0x80100100, kAiue);
  const std::string before = debug_json("stats");
  dispatch(0x80100000, 0x80100100, 0x801F0004);
  // a0 gets the area 0x900 below the 8-aligned stack pointer, a1 the one below it; both
  // copies stay whole.
  const uint32_t s = 0x801F0000 - 0x900;
  EXPECT_EQ(cpu_.gpr[4], s);
  EXPECT_EQ(cpu_.gpr[5], s - 520);
  EXPECT_EQ(peek(s, 19), cat(wide("Hi there!"), {0x00}));
  EXPECT_EQ(peek(s - 520, 5), cat(wide("Yo"), {0x00}));
  EXPECT_EQ(peek(0x80100000, 8), kYokoso);  // the game's own string is untouched
  // The copies themselves are never translated again.
  dispatch(s, s - 520, 0x801E0004);
  EXPECT_EQ(cpu_.gpr[4], s);
  EXPECT_EQ(cpu_.gpr[5], s - 520);
  EXPECT_NE(debug_json("stats"), before);
}

// Each of a0-a3 is looked at, on a dispatch that also runs the fixed-text passes (every
// 512th) and on the others.
TEST_F(TextXlate, EachArgumentRegisterIsLookedAtOnEveryDispatch) {
  write("t.toml", kTwoEntries);
  init("en");
  poke(0x80100000, kYokoso);
  auto calls = [&] {
    const std::string stats = debug_json("stats");
    return std::stoull(stats.substr(stats.find("\"calls\":") + 8));
  };
  const uint32_t s = 0x801F0000 - 0x900;
  for (bool passes : {true, false})
    for (int r = 4; r <= 7; r++) {
      SCOPED_TRACE(std::string(passes ? "with" : "without") + " the passes, register " + std::to_string(r));
      while ((calls() % 512 == 0) != passes) dispatch(0x1F800000);
      for (int q = 4; q <= 7; q++) cpu_.gpr[q] = 0x1F800000;
      cpu_.gpr[r] = 0x80100000;
      cpu_.gpr[29] = 0x801F0004;
      text_xlate_on_dispatch(&cpu_, 0x80012000);
      EXPECT_EQ(cpu_.gpr[r], s);
      EXPECT_EQ(peek(s, 19), cat(wide("Hi there!"), {0x00}));
    }
}

TEST_F(TextXlate, ACopyHandedBackIsNotTranslatedAgainThoughItsTextIsInTheTable) {
  // The second entry's source is the first's translation: only the ring of recent copies
  // keeps the copy, passed on by the game, from turning into the second translation.
  write("t.toml", "[[entry]]\nsrc_hex = \"" + hex(kAiue) + "\"\nen = \"Yo\"\n[[entry]]\nsrc_hex = \"" +
                      hex(wide("Yo")) + "\"\nen = \"No\"\n");
  init("en");
  poke(0x80100100, cat(kAiue, {0x00}));
  dispatch(0x80100100, 0x1F800000, 0x801F0004);
  const uint32_t s = 0x801F0000 - 0x900;
  ASSERT_EQ(cpu_.gpr[4], s);
  ASSERT_EQ(peek(s, 5), cat(wide("Yo"), {0x00}));
  dispatch(s, 0x1F800000, 0x801E0004);
  EXPECT_EQ(cpu_.gpr[4], s);
  // The same text away from the copies is the game's own and is translated.
  poke(0x80100200, cat(wide("Yo"), {0x00}));
  dispatch(0x80100200, 0x1F800000, 0x801E0004);
  EXPECT_EQ(peek(cpu_.gpr[4], 5), cat(wide("No"), {0x00}));
}

TEST_F(TextXlate, CopiesCarryTheTerminatorAndMessageCodes) {
  write("t.toml", R"([[entry]]
src_hex = "82a082a2"
en = "A"
term = "none"
[[entry]]
src_hex = "82a482a6"
en = "A\nB"
[[entry]]
src_hex = "82a882aa"
en = "A\r\fB\n"
)");
  init("en");
  struct Case {
    Bytes string;  // in RAM, with its terminator
    Bytes copy;    // what the register points at afterwards
  } cases[] = {
      {{0x82, 0xA0, 0x82, 0xA2, 0x00}, {0x82, 0x60, 0x00}},
      {{0x82, 0xA4, 0x82, 0xA6, 0xFF, 0xFF}, {0x82, 0x60, 0xFE, 0xFF, 0x82, 0x61, 0xFF, 0xFF}},
      {{0x82, 0xA4, 0x82, 0xA6, 0x00}, {0x82, 0x60, 0x82, 0x61, 0x00}},
      {{0x82, 0xA8, 0x82, 0xAA, 0x00}, {0x82, 0x60, 0x10, 0xFC, 0x30, 0xFC, 0x82, 0x61, 0x00}},
  };
  uint32_t sp = 0x801F0004;
  for (const Case &c : cases) {
    std::memset(g_psx_ram, 0, memory_get_ram_bytes());
    poke(0x80100001, c.string);
    dispatch(0x80100001, 0x1F800000, sp);
    EXPECT_EQ(peek(cpu_.gpr[4], c.copy.size()), c.copy) << hex(c.string);
    sp -= 0x10000;  // away from the copies the ring remembers
  }
  // Low byte first when the switch asks for it.
  ScopedSwitch le(PSX_SW_XLATE_LE, "1");
  init("en");
  poke(0x80100001, {0x82, 0xA4, 0x82, 0xA6, 0x00});
  dispatch(0x80100001, 0x1F800000, sp);
  EXPECT_EQ(peek(cpu_.gpr[4], 5), (Bytes{0x60, 0x82, 0x61, 0x82, 0x00}));
}

TEST_F(TextXlate, StringsThatDoNotQualifyOrFitStayAsTheyAre) {
  write("t.toml", "[[entry]]\nsrc_hex = \"82a041\"\nen = \"one wide character and a letter\"\n"
                  "[[entry]]\nsrc_hex = \"82a082a2\"\nen = \"" + std::string(300, 'A') + "\"\n"
                  "[[entry]]\nsrc_hex = \"82a482a601\"\nen = \"a stray control byte\"\n"
                  "[[entry]]\nsrc_hex = \"82a882aa\"\nen = \"fits\"\n");
  init("en");
  const struct {
    Bytes string;
    uint32_t sp;
  } cases[] = {
      {{0x82, 0xA0, 0x41, 0x00}, 0x801F0004},
      {{0x82, 0xA0, 0x82, 0xA2, 0x00}, 0x801F0004},  // 600 bytes: more than a copy holds
      {{0x82, 0xA4, 0x82, 0xA6, 0x01, 0x00}, 0x801F0004},
      {{0x82, 0xA8, 0x82, 0xAA, 0x00}, 0x80000F00},  // the stack pointer too low
  };
  for (const auto &c : cases) {
    poke(0x80100001, c.string);
    dispatch(0x80100001, 0x1F800000, c.sp);
    EXPECT_EQ(cpu_.gpr[4], 0x80100001u) << hex(c.string);
  }
}

TEST_F(TextXlate, EachPatchKindWritesOnceItsBytesAreThere) {
  write("t.toml", R"([[glyph_label]]
addr = 0x80130000
src_hex = "82a082a2"
en = "ABC"
[[glyph_label]]
addr = 0x80130010
src_hex = "82a082a2"
width = 7
en = "A"
[[glyph_label]]
addr = 0x80130020
src_hex = "82a482a6"
en = "Z"
[[entry]]
src_hex = "82a082a282a482a6"
en = "Hi"
ram_addr = 0x80131000
[[entry]]
src_hex = "82a882aa82ac82ae"
en = "Hi"
term = "none"
ram_addr = 0x80131010
[[msg_sep]]
addr = 0x80132000
[[msg_sep]]
addr = 0x80132010
)");
  init("en");
  const Bytes ai = {0x82, 0xA0, 0x82, 0xA2};
  poke(0x80130000, ai);
  poke(0x80130010, cat(ai, {0x11, 0x22, 0x33, 0x44}));
  poke(0x80131000, {0x82, 0xA0, 0x82, 0xA2, 0x82, 0xA4, 0x82, 0xA6, 0x00});
  poke(0x80131010, {0x82, 0xA8, 0x82, 0xAA, 0x82, 0xAC, 0x82, 0xAE, 0x00});
  poke(0x80132000, {0x40, 0x81});
  poke(0x80132010, {0x41, 0x81});
  run_passes();
  // Glyph labels, low byte first: cut to the width, or padded with full-width spaces to
  // it, an odd width leaving its last byte.
  EXPECT_EQ(peek(0x80130000, 4), (Bytes{0x60, 0x82, 0x61, 0x82}));
  EXPECT_EQ(peek(0x80130010, 8), (Bytes{0x60, 0x82, 0x40, 0x81, 0x40, 0x81, 0x33, 0x44}));
  EXPECT_EQ(peek(0x80130020, 4), (Bytes{0, 0, 0, 0}));  // its bytes are not there yet
  // In-place messages: padded and terminated, or with "none" written bare.
  EXPECT_EQ(peek(0x80131000, 9), (Bytes{0x67, 0x82, 0x89, 0x82, 0x40, 0x81, 0x40, 0x81, 0x00}));
  EXPECT_EQ(peek(0x80131010, 9), (Bytes{0x67, 0x82, 0x89, 0x82, 0x82, 0xAC, 0x82, 0xAE, 0x00}));
  // Separators: a full-width space becomes FF FF; other bytes wait.
  EXPECT_EQ(peek(0x80132000, 2), (Bytes{0xFF, 0xFF}));
  EXPECT_EQ(peek(0x80132010, 2), (Bytes{0x41, 0x81}));
  std::string stats = debug_json("stats");
  EXPECT_NE(stats.find("\"glyph_patched\":2,\"glyph_pending\":1,"), std::string::npos) << stats;
  EXPECT_NE(stats.find("\"msg_inplace_patched\":2,\"msg_inplace_pending\":0}"), std::string::npos) << stats;

  // The bytes arrive: the next passes write them; the ones written stay as they are.
  poke(0x80130020, {0x82, 0xA4, 0x82, 0xA6});
  poke(0x80132010, {0x40, 0x81});
  poke(0x80130000, ai);
  run_passes();
  EXPECT_EQ(peek(0x80130020, 4), (Bytes{0x79, 0x82, 0x40, 0x81}));
  EXPECT_EQ(peek(0x80132010, 2), (Bytes{0xFF, 0xFF}));
  EXPECT_EQ(peek(0x80130000, 4), ai);  // written once per load
  stats = debug_json("stats");
  EXPECT_NE(stats.find("\"glyph_patched\":3,\"glyph_pending\":0,"), std::string::npos) << stats;
}

TEST_F(TextXlate, VramPatchFollowsUploadsThatBringItsImage) {
  write("t.toml", R"([[vram_patch]]
x = 100
y = 100
w = 2
h = 1
src_hex = "34120100"
en_hex = "ff7f0000"
fr_hex = "22220000"
)");
  gpu_init();
  init("en");
  auto upload = [](uint32_t x, uint32_t y, std::initializer_list<uint16_t> pixels) {
    gpu_write_gp0(0xA0000000);
    gpu_write_gp0(y << 16 | x);
    gpu_write_gp0(1u << 16 | (uint32_t)pixels.size());
    std::vector<uint16_t> p(pixels);
    for (size_t i = 0; i < p.size(); i += 2) gpu_write_gp0(p[i] | (uint32_t)p[i + 1] << 16);
  };
  auto pixels = [] { return std::vector<uint16_t>{gpu_vram_peek(100, 100), gpu_vram_peek(101, 100)}; };
  upload(100, 100, {0x1234, 0x0001});
  EXPECT_EQ(pixels(), (std::vector<uint16_t>{0x7FFF, 0x0000}));
  upload(98, 100, {0, 0, 0x1234, 0x0001});  // a larger upload holding the image again
  EXPECT_EQ(pixels(), (std::vector<uint16_t>{0x7FFF, 0x0000}));
  // Two uploads that each cover the patch only partly bring the image back: no patch.
  upload(99, 100, {0, 0x1234});
  upload(101, 100, {0x0001, 0});
  EXPECT_EQ(pixels(), (std::vector<uint16_t>{0x1234, 0x0001}));
  // The debug command applies every patch whatever was uploaded.
  EXPECT_EQ(debug_json("vpatch"), "{\"applied_now\":1,\"patches\":[{\"x\":100,\"y\":100,\"w\":2,\"h\":1,\"applied\":3}]}");
  EXPECT_EQ(pixels(), (std::vector<uint16_t>{0x7FFF, 0x0000}));
  // Another language's image.
  init("fr");
  upload(100, 100, {0x1234, 0x0001});
  EXPECT_EQ(pixels(), (std::vector<uint16_t>{0x2222, 0x0000}));
}

TEST_F(TextXlate, CaptureRecordsJapaneseStringsAsJson) {
  ScopedSwitch capture(PSX_SW_XLATE_CAPTURE, "1");
  write("t.toml", kTwoEntries);
  init("en");
  poke(0x80140001, kPerakoto);             // the byte before it is 0x00: it starts a string
  poke(0x80140101, kYokoso);               // translated
  poke(0x80140201, {0x41, 0x42, 0x43, 0x44, 0x45});  // ASCII: not Japanese
  dispatch(0x80140001, 0x80140101);
  dispatch(0x80140201);
  dispatch(0x80140001);
  char h[17];
  std::snprintf(h, sizeof h, "%016llx", (unsigned long long)fnv(kPerakoto));
  const std::string perakoto = std::string("{\"hash\":\"") + h +
                               "\",\"addr\":\"80140001\",\"pc\":\"80012000\",\"ra\":\"80010234\",\"len\":10,"
                               "\"count\":2,\"term\":\"nul\",\"xl\":false,\"hex\":\"" +
                               hex(kPerakoto) + "\"}";
  EXPECT_EQ(debug_json("todo"), "[" + perakoto + "]");
  std::snprintf(h, sizeof h, "%016llx", (unsigned long long)fnv(kYokoso));
  const std::string yokoso = std::string("{\"hash\":\"") + h +
                             "\",\"addr\":\"80140101\",\"pc\":\"80012000\",\"ra\":\"80010234\",\"len\":8,"
                             "\"count\":1,\"term\":\"nul\",\"xl\":true,\"hex\":\"" +
                             hex(kYokoso) + "\"}";
  const std::string all = debug_json("all");
  EXPECT_TRUE(all == "[" + perakoto + "," + yokoso + "]" || all == "[" + yokoso + "," + perakoto + "]") << all;
  EXPECT_NE(debug_json("stats").find("\"capture\":true,\"table_entries\":2,\"distinct_captured\":2,"),
            std::string::npos);
}

TEST_F(TextXlate, TableAndEnvironmentTextsAreEscapedInTheJson) {
  write("t.toml", R"([[glyph_label]]
addr = 0x80130000
src_hex = "82a0"
en = 'say "hi" \ '
)");
  ScopedSwitch lang(PSX_SW_LANG, "x\"y");
  init("en");
  EXPECT_EQ(debug_json("stats").rfind("{\"lang\":\"x\\\"y\",\"apply\":true,", 0), 0u) << debug_json("stats");
  EXPECT_EQ(debug_json("glyph"), "[{\"addr\":\"80130000\",\"width\":2,\"patched\":false,\"en\":\"say \\\"hi\\\" \\\\ \"}]");
  EXPECT_EQ(debug_json("reload").rfind("{\"reloaded\":true,\"entries\":0}", 0), 0u);
  // A small buffer: cut and terminated, the full length answered.
  char small[10];
  EXPECT_GT(text_xlate_debug_json("stats", small, sizeof small), (int)sizeof small);
  EXPECT_EQ(std::strlen(small), sizeof small - 1);
  EXPECT_EQ(text_xlate_debug_json("stats", nullptr, 10), 0);
}

}  // namespace
