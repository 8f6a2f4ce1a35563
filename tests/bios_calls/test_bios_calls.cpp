// The sample BIOS's call tables through the real core: bios_calls.exe (guest/tests)
// checks every family of calls itself, translated and interpreted; the file it left on
// the memory card must be in the card's image as the card's format lays it out; then
// the pad service it left running must follow the pad port's input at each vertical
// blank.
#include <cstring>

#include "bios_calls_decls.h"
#include "guest/lib/psx_bios_calls.h"
#include "runtime/core/dirty_ram_tracking.h"
#include "runtime/core/icache.h"
#include "runtime/core/memory.h"
#include "runtime/devices/memcard.h"
#include "runtime/devices/sio_pad.h"
#include "tests/boot/boot_fixture.h"

namespace {

// struct results of bios_calls.c
enum : uint32_t { kChecks = 0, kFailed = 4, kFirstFailedLine = 8, kVBlankEvent = 12, kPadButtons = 16,
                  kExitTaken = 20, kRcntFired = 24 };

class BiosCallsTest : public KernelTest, public ::testing::WithParamInterface<bool> {
 protected:
  std::string disc() const override { return psx_test_sample_disc(); }

  // Loads the program into RAM, translated (its unit published) or not (interpreted), and
  // calls its start; the address of its results.
  uint32_t run_program() {
    std::vector<uint8_t> exe = psx_test_read_file(psx_test_guest_exe("bios_calls"));
    EXPECT_GT(exe.size(), 0x800u) << "bios_calls.exe not built";
    if (exe.size() <= 0x800) return 0;
    auto le32 = [&](size_t at) { uint32_t v; std::memcpy(&v, &exe[at], 4); return v; };
    const uint32_t entry = le32(0x10), load = le32(0x18) & 0x1FFFFFFF, size = (uint32_t)exe.size() - 0x800;
    std::memcpy(memory_get_ram_ptr() + load, exe.data() + 0x800, size);
    uint8_t *image = new uint8_t[size];  // the text image lives as long as the machine
    std::memcpy(image, exe.data() + 0x800, size);
    dirty_ram_register_text_image(load, image, size);
    if (GetParam()) {
      psx_game_dispatch_register(bios_calls_game_dispatch_unit());
    } else {
      psx_game_dispatch_register(nullptr);
      dirty_ram_mark_executable_range(load, size);
    }
    sio_set_pad_connected(0, 1);
    const MemcardSlotConfig cards = {{nullptr, nullptr}, {1, 0}};  // a card in port 1 only
    memcard_init_slots(card_folder_.path().c_str(), &cards);
    cpu.cop0[PSX_COP0_SR] = 0x400;  // as the ROM leaves it: the kernel's vectors, interrupts off
    return call(entry);
  }
  TempDir card_folder_;
};

// The card's directory entry `i` (1-15) and a frame of the image.
const uint8_t *card_frame(const std::vector<uint8_t> &image, uint32_t frame) { return &image[frame * 128]; }

TEST_P(BiosCallsTest, EveryFamilyAnswersAsDocumented) {
  const uint32_t r = run_program();
  ASSERT_NE(r, 0u);
  const std::string out = tty();
  EXPECT_EQ(word(r + kFailed), 0u) << "first failed check at bios_calls.c line " << word(r + kFirstFailedLine) << "\n"
                                   << out;
  EXPECT_GT(word(r + kChecks), 60u);
  EXPECT_NE(out.find("tty file\n"), std::string::npos) << out;
  EXPECT_NE(out.find(" checks, 0 failed"), std::string::npos) << out;
  EXPECT_EQ(word(r + kRcntFired), 1u);  // the root counter's interrupt event
  EXPECT_EQ(word(r + kExitTaken), 1u);  // the custom exit from an interrupt

  // The renamed, erased and restored file: one directory entry naming it with its size
  // and a chain of two blocks holding what was written across the first one's end.
  std::vector<uint8_t> image(MEMCARD_IMAGE_BYTES);
  ASSERT_EQ(memcard_export_raw(0, image.data()), 0);
  EXPECT_EQ(std::string((const char *)card_frame(image, 0), 2), "MC");
  int found = 0;
  for (uint32_t i = 1; i <= 15; i++) {
    const uint8_t *e = card_frame(image, i);
    uint8_t sum = 0;
    for (int b = 0; b < 127; b++) sum ^= e[b];
    EXPECT_EQ(e[127], sum) << "entry " << i;
    if (e[0] != 0x51) continue;
    found++;
    EXPECT_EQ(std::string((const char *)e + 10), "BEPLCT-00001DATA");
    EXPECT_EQ(e[4] | e[5] << 8 | e[6] << 16, 16384);
    const uint32_t second = (e[8] | e[9] << 8) + 1u;
    ASSERT_TRUE(second >= 1 && second <= 15);
    EXPECT_EQ(card_frame(image, second)[0], 0x53);  // the chain's last block
    for (int b = 0; b < 256; b++) {
      const uint8_t got = b < 128 ? card_frame(image, i * 64 + 63)[b] : card_frame(image, second * 64)[b - 128];
      ASSERT_EQ(got, (uint8_t)(b * 7 + 3)) << "byte " << b;
    }
  }
  EXPECT_EQ(found, 1);

  // The old pad call writes both pads' buttons at each vertical blank as the pads send
  // them, active low: pad 1's in the low half, all ones for the absent pad 2.
  const uint32_t vblank = word(r + kVBlankEvent);
  const struct {
    uint16_t port;  // active low, as the pad sends it
    uint32_t word;
  } steps[] = {{0xFFFF, 0xFFFFFFFF}, {0xFFBF, 0xFFFFFFBF}, {0xEFF7, 0xFFFFEFF7}, {0xFFFF, 0xFFFFFFFF}};
  for (const auto &s : steps) {
    sio_set_pad_state(s.port);
    EXPECT_EQ(bios(0xB0, B0_WAIT_EVENT, {vblank}), 1u);
    EXPECT_EQ(word(r + kPadButtons), s.word) << std::hex << s.port;
    EXPECT_EQ(bios(0xB0, B0_PAD_GET_BUTTONS), s.word) << std::hex << s.port;
  }
}

// FlushCache invalidates the instruction cache's lines the console's way (isolated stores
// into the tags): only the few lines the kernel fetches on its way back hold code after it.
TEST_P(BiosCallsTest, FlushCacheInvalidatesTheInstructionCache) {
  ASSERT_NE(run_program(), 0u);
  ASSERT_GT(g_psx_icache_active, 0);
  auto valid_words = [] {
    int n = 0;
    for (uint32_t tag : g_psx_icache_tv) n += (tag & 3) == 0;
    return n;
  };
  EXPECT_GT(valid_words(), 256);
  bios(0xA0, A0_FLUSH_CACHE);
  EXPECT_LT(valid_words(), 64);
}

INSTANTIATE_TEST_SUITE_P(Runs, BiosCallsTest, ::testing::Values(true, false),
                         [](const ::testing::TestParamInfo<bool> &i) { return i.param ? "Translated" : "Interpreted"; });

}  // namespace
