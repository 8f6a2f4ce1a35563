// The whole-machine image of the sample machine: its header and sections in order, a
// load that gives back the same image, the refusal table of damaged images (truncated,
// oversized, wrong version, bits flipped, every section damaged on its own), each refused
// with a reason and leaving the running machine exactly as it was, the header's reasons,
// optional and older sections, the VRAM mirror of raw images, and the capture at the
// game's start.
#include <xxhash.h>
#include <zlib.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "runtime/core/dirty_ram_dispatch.h"
#include "runtime/core/guest_cycle_scale.h"
#include "runtime/core/device.h"
#include "runtime/core/dispatch.h"
#include "runtime/core/interrupts.h"
#include "runtime/core/memory.h"
#include "runtime/core/mod_memory.h"
#include "runtime/gpu/gpu.h"
#include "runtime/gpu/gpu_vram_dirty.h"
#include "runtime/platform/plat_files.h"
#include "runtime/state/boot_state.h"
#include "runtime/support/snap_io.h"
#include "tests/state/state_machine.h"
#include "tests/support/test_support.h"

namespace {

std::vector<uint8_t> save_now(bool raw) {
  uint8_t *data = nullptr;
  size_t len = 0;
  const int ok = raw ? boot_state_save_buffer_raw(sm_cpu(), sm_bios(), sm_entry(), &data, &len)
                     : boot_state_save_buffer(sm_cpu(), sm_bios(), sm_entry(), &data, &len);
  EXPECT_EQ(ok, 1);
  std::vector<uint8_t> image(data, data + len);
  std::free(data);
  return image;
}

int load(const std::vector<uint8_t> &image) {
  return boot_state_load_buffer(image.data(), image.size(), sm_bios(), sm_entry(), sm_cpu());
}

// A machine booted and run to `frames`.
void machine_at(uint32_t frames) {
  sm_boot();
  sm_run([&](uint32_t frame) { return frame == frames; });
}

// An image taken apart into its header and sections, and put together again.
struct Section {
  uint32_t tag, encoding;
  std::vector<uint8_t> payload;
};
struct Parsed {
  std::vector<uint8_t> header;
  std::vector<Section> sections;  // the image check left out
};

Parsed parse(const std::vector<uint8_t> &image) {
  Parsed p;
  p.header.assign(image.begin(), image.begin() + BOOT_STATE_HEADER_BYTES);
  size_t at = BOOT_STATE_HEADER_BYTES;
  for (uint32_t i = 0; i < snap_le32(image.data() + 28); i++) {
    Section s{snap_le32(&image[at]), snap_le32(&image[at + 4]), {}};
    const size_t n = (size_t)snap_le64(&image[at + 8]);
    s.payload.assign(image.begin() + (long)at + 16, image.begin() + (long)(at + 16 + n));
    at += 16 + n;
    if (s.tag != BS_TAG_IMAGE_CHECK) p.sections.push_back(std::move(s));
  }
  return p;
}

std::vector<uint8_t> build(const Parsed &p, bool check = true) {
  std::vector<uint8_t> image = p.header;
  snap_put_le32(image.data() + 28, (uint32_t)p.sections.size() + (check ? 1 : 0));
  auto put = [&](uint32_t tag, uint32_t encoding, const std::vector<uint8_t> &payload) {
    uint8_t h[16];
    snap_put_le32(h, tag);
    snap_put_le32(h + 4, encoding);
    snap_put_le64(h + 8, payload.size());
    image.insert(image.end(), h, h + 16);
    image.insert(image.end(), payload.begin(), payload.end());
  };
  for (const Section &s : p.sections) put(s.tag, s.encoding, s.payload);
  if (check) {
    std::vector<uint8_t> sum(8);
    snap_put_le64(sum.data(), XXH3_64bits(image.data(), image.size()));
    put(BS_TAG_IMAGE_CHECK, 0, sum);
  }
  return image;
}

Section *section(Parsed &p, uint32_t tag) {
  for (Section &s : p.sections)
    if (s.tag == tag) return &s;
  ADD_FAILURE() << "no section of tag " << tag;
  static Section none;
  return &none;
}

std::string fmt_hex(uint32_t v) {
  char text[16];
  std::snprintf(text, sizeof text, "%08X", v);
  return text;
}

void drop(Parsed &p, uint32_t tag) {
  std::erase_if(p.sections, [tag](const Section &s) { return s.tag == tag; });
}

// ---- tests ----

TEST(BootState, HeaderAndSectionsInTheWritersOrder) {
  machine_at(10);
  const std::vector<uint8_t> image = save_now(false);
  ASSERT_GE(image.size(), 36u);
  const uint32_t want[] = {0x50535842, 10, sm_bios(), sm_entry(), psx_game_codegen_identity(), 34, 18, 21};
  for (int i = 0; i < 8; i++) EXPECT_EQ(snap_le32(image.data() + 4 * i), want[i]) << "header word " << i;
  EXPECT_NE(psx_game_codegen_identity(), 0u);
  size_t at = 36;
  std::vector<uint32_t> tags;
  for (uint32_t i = 0; i < 21; i++) {
    const uint32_t tag = snap_le32(&image[at]), encoding = snap_le32(&image[at + 4]);
    const uint64_t n = snap_le64(&image[at + 8]);
    tags.push_back(tag);
    // Compressible sections of 256 bytes or more are compressed; the rest never.
    const bool never = tag == 4 || tag == 5 || tag == 6 || tag == 18 || tag == 20 || tag == 22 || tag == 27;
    const uint64_t plain = encoding == 1 ? snap_le32(&image[at + 16]) : n;
    EXPECT_EQ(encoding, !never && plain >= 256 ? 1u : 0u) << "tag " << tag;
    at += 16 + n;
  }
  EXPECT_EQ(at, image.size());
  EXPECT_EQ(tags, (std::vector<uint32_t>{1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 15, 16, 14, 18, 21, 20, 27, 22}));
  // A raw image: every section as it is.
  const Parsed raw = parse(save_now(true));
  for (const Section &s : raw.sections) EXPECT_EQ(s.encoding, 0u) << "tag " << s.tag;
}

TEST(BootState, LoadGivesBackTheSameImage) {
  machine_at(20);
  const std::vector<uint8_t> compressed = save_now(false), raw = save_now(true);
  EXPECT_LT(compressed.size(), raw.size() / 8);
  machine_at(45);
  ASSERT_NE(save_now(true), raw);
  ASSERT_EQ(load(compressed), 1) << boot_state_last_reject();
  EXPECT_STREQ(boot_state_last_reject(), "");
  EXPECT_EQ(save_now(false), compressed);
  EXPECT_EQ(save_now(true), raw);
  machine_at(45);
  ASSERT_EQ(load(raw), 1) << boot_state_last_reject();
  EXPECT_EQ(save_now(true), raw);
}

// Damaged images are refused with a reason, none crashes, and the running machine stays
// exactly as it was.
TEST(BootState, RefusalTable) {
  machine_at(20);
  const std::vector<uint8_t> compressed = save_now(false), raw = save_now(true);
  machine_at(45);
  const std::vector<uint8_t> live = save_now(true);

  size_t tried = 0, refused = 0;
  auto expect_refused = [&](const uint8_t *img, size_t len, const std::string &what) {
    tried++;
    const int ok = boot_state_load_buffer(img, len, sm_bios(), sm_entry(), sm_cpu());
    EXPECT_EQ(ok, 0) << what;
    EXPECT_STRNE(boot_state_last_reject(), "") << what;
    refused += ok == 0;
  };
  for (const std::vector<uint8_t> *img : {&compressed, &raw}) {
    const std::string kind = img == &raw ? "raw " : "compressed ";
    std::vector<uint8_t> v = *img;
    for (size_t len : {(size_t)0, (size_t)35, (size_t)36, (size_t)51, (size_t)52, (size_t)600, v.size() / 2,
                       v.size() - 9, v.size() - 1})
      expect_refused(v.data(), len, kind + "truncated to " + std::to_string(len));
    for (uint32_t version : {0u, 6u, 11u, 0xFFFFFFFFu}) {
      snap_put_le32(v.data() + 4, version);
      expect_refused(v.data(), v.size(), kind + "version " + std::to_string(version));
    }
    v = *img;
    // Every bit of the header and of the first section's header, and bits spread over
    // the whole image.
    std::mt19937 rng(img == &raw ? 1 : 2);
    std::vector<size_t> bits;
    for (size_t b = 0; b < 8 * (36 + 16); b++) bits.push_back(b);
    for (int i = 0; i < (img == &raw ? 600 : 60); i++) bits.push_back(rng() % (8 * v.size()));
    for (size_t b : bits) {
      v[b / 8] ^= (uint8_t)(1u << (b % 8));
      expect_refused(v.data(), v.size(), kind + "bit " + std::to_string(b) + " flipped");
      v[b / 8] ^= (uint8_t)(1u << (b % 8));
    }
  }
  std::vector<uint8_t> big(BOOT_STATE_MAX_BYTES + 1, 0);
  std::memcpy(big.data(), compressed.data(), compressed.size());
  expect_refused(big.data(), big.size(), "64 MiB and one byte");
  // A whole image with bytes after it: one zero byte, or a second image.
  for (const std::vector<uint8_t> *img : {&compressed, &raw}) {
    std::vector<uint8_t> longer = *img;
    longer.push_back(0);
    expect_refused(longer.data(), longer.size(), "one byte after the image");
    EXPECT_STREQ(boot_state_last_reject(), "1 bytes after the image's last section");
    EXPECT_STREQ(boot_state_last_reject_brief(), "file damaged");
    longer.insert(longer.end(), img->begin(), img->end());
    expect_refused(longer.data(), longer.size(), "two images joined");
  }
  expect_refused(compressed.data() + 1, compressed.size() - 1, "a header one byte off");
  EXPECT_STREQ(boot_state_last_reject_brief(), "not a save state");
  EXPECT_EQ(refused, tried);
  EXPECT_GT(tried, 1500u);
  EXPECT_EQ(save_now(true), live);
}

// Each section damaged on its own, its image check made to fit, is refused by its own
// check; the sections before it have not been applied.
TEST(BootState, AnySectionRefusedLeavesTheMachineAsItWas) {
  machine_at(20);
  const Parsed saved = parse(save_now(true));
  machine_at(45);
  const std::vector<uint8_t> live = save_now(true);
  struct Case {
    uint32_t tag;
    int size_change;  // bytes added or removed at the end, or 0 ...
    size_t offset;    // ... and a byte set here
    uint8_t value;
  };
  const Case cases[] = {
      {1, -1, 0, 0},    {2, -4, 0, 0},   {3, -24, 0, 0},  {4, 0, 1, 0x08},      {5, 0, 24, 2},
      {6, -1, 0, 0},    {7, 0, 0, 16},   {8, -2, 0, 0},   {9, 0, 512 + 16, 32}, {10, -1, 0, 0},
      {11, 0, 4939, 8}, {12, 0, 147, 7}, {13, 0, 10, 9},  {14, -1, 0, 0},       {15, 0, 0, 3},
      {16, -4, 0, 0},   {18, 0, 0, 2},   {20, 0, 41, 40}, {21, 0, 0, 5},
  };
  for (const Case &c : cases) {
    Parsed p = saved;
    Section *s = section(p, c.tag);
    if (c.size_change)
      s->payload.resize((size_t)((long)s->payload.size() + c.size_change));
    else
      s->payload[c.offset] = c.value;
    const std::vector<uint8_t> img = build(p);
    EXPECT_EQ(load(img), 0) << "tag " << c.tag;
    const std::string reason = boot_state_last_reject();
    EXPECT_NE(reason.find("(tag " + std::to_string(c.tag) + ","), std::string::npos) << reason;
    EXPECT_EQ(save_now(true), live) << "tag " << c.tag;
  }
  // An unknown encoding, a section twice, the image check not last, a section missing.
  Parsed p = saved;
  section(p, BS_TAG_CD_AUDIO)->encoding = 2;
  EXPECT_EQ(load(build(p)), 0);
  EXPECT_NE(std::string(boot_state_last_reject()).find("unknown encoding 2"), std::string::npos);
  p = saved;
  p.sections.push_back(*section(p, BS_TAG_CYCLES));
  EXPECT_EQ(load(build(p)), 0);
  EXPECT_NE(std::string(boot_state_last_reject()).find("a second section of tag 6"), std::string::npos);
  std::vector<uint8_t> after_check = build(saved);
  const uint8_t unknown[19] = {40, 0, 0, 0, 0, 0, 0, 0, 3, 0, 0, 0, 0, 0, 0, 0, 1, 2, 3};
  after_check.insert(after_check.end(), unknown, unknown + sizeof unknown);
  snap_put_le32(after_check.data() + 28, snap_le32(after_check.data() + 28) + 1);
  EXPECT_EQ(load(after_check), 0);
  EXPECT_NE(std::string(boot_state_last_reject()).find("not last"), std::string::npos);
  p = saved;
  drop(p, BS_TAG_MDEC);
  EXPECT_EQ(load(build(p)), 0);
  EXPECT_STREQ(boot_state_last_reject(), "sections missing: tags 15");
  EXPECT_EQ(save_now(true), live);
}

TEST(BootState, HeaderReasonsInOrder) {
  machine_at(5);
  const std::vector<uint8_t> image = save_now(false);
  char reason[256];
  auto check = [&](const std::vector<uint8_t> &img, uint32_t bios, uint32_t entry) {
    const int ok = boot_state_check_buffer(img.data(), img.size(), bios, entry, reason, sizeof reason);
    return std::to_string(ok) + " " + reason;
  };
  EXPECT_EQ(check(image, sm_bios(), sm_entry()), "1 ");
  EXPECT_EQ(check({image.begin(), image.begin() + 35}, sm_bios(), sm_entry()), "0 missing_or_truncated");
  std::vector<uint8_t> big(BOOT_STATE_MAX_BYTES + 1);
  EXPECT_EQ(check(big, sm_bios(), sm_entry()), "0 too_large");
  std::vector<uint8_t> bad = image;
  snap_put_le32(bad.data(), 0x12345678);
  EXPECT_EQ(check(bad, sm_bios() + 1, 0x80020000), "0 magic=12345678(want 50535842),bios=" + fmt_hex(sm_bios()) +
                                                       "(want " + fmt_hex(sm_bios() + 1) +
                                                       "),entry=80010000(want 80020000)");
  bad = image;
  snap_put_le32(bad.data() + 32, snap_le32(bad.data() + 32) ^ BOOT_STATE_COOKIE_8MIB);
  snap_put_le32(bad.data() + 4, 3);
  EXPECT_EQ(check(bad, sm_bios(), sm_entry()), "0 main_ram=8MiB(want 2MiB)");
  snap_put_le32(bad.data() + 32, snap_le32(bad.data() + 32) ^ 1);
  EXPECT_EQ(check(bad, sm_bios(), sm_entry()), "0 enhancement_memory_layout_or_execution_profile");
  bad = image;
  snap_put_le32(bad.data() + 4, 6);
  snap_put_le32(bad.data() + 16, 0x0BADC0DE);
  snap_put_le32(bad.data() + 20, 33);
  snap_put_le32(bad.data() + 24, 17);
  EXPECT_EQ(check(bad, sm_bios(), sm_entry()), "0 version=6(want 7..10),codegen_hash=0BADC0DE(want " +
                                                   fmt_hex(psx_game_codegen_identity()) +
                                                   "),abi_tag=33(want 34),codegen_ver=17(want 18)");
  // A reason that does not fit is left out, later ones that fit are not; the answer stays 0.
  char small[20];
  EXPECT_EQ(boot_state_check_buffer(bad.data(), bad.size(), sm_bios(), sm_entry(), small, sizeof small), 0);
  EXPECT_STREQ(small, "abi_tag=33(want 34)");
  EXPECT_EQ(boot_state_check_buffer(bad.data(), bad.size(), sm_bios(), sm_entry(), nullptr, 0), 0);
  EXPECT_EQ(load(bad), 0);
  EXPECT_NE(std::string(boot_state_last_reject()).find("version=6(want 7..10)"), std::string::npos);
}

TEST(BootState, OptionalSectionsAndOlderVersions) {
  machine_at(20);
  const Parsed saved = parse(save_now(true));
  machine_at(30);
  // Version 8 loads without the game-started flag and without the image check; version 9
  // needs both.
  Parsed p = saved;
  drop(p, BS_TAG_GAME_STARTED);
  snap_put_le32(p.header.data() + 4, 8);
  EXPECT_EQ(load(build(p, false)), 1) << boot_state_last_reject();
  snap_put_le32(p.header.data() + 4, 9);
  EXPECT_EQ(load(build(p)), 0);
  EXPECT_STREQ(boot_state_last_reject(), "sections missing: tags 18");
  p = saved;
  EXPECT_EQ(load(build(p, false)), 0);
  EXPECT_STREQ(boot_state_last_reject(), "sections missing: tags 22");
  // Version 9 loads without the interrupt checks' section; version 10 needs it.
  p = saved;
  drop(p, BS_TAG_IRQ_CHECKS);
  EXPECT_EQ(load(build(p)), 0);
  EXPECT_STREQ(boot_state_last_reject(), "sections missing: tags 27");
  snap_put_le32(p.header.data() + 4, 9);
  EXPECT_EQ(load(build(p)), 1) << boot_state_last_reject();
  // The instruction cache, the cycle scale, CPU timing and the CD-audio ring may be absent,
  // and a tag this reader does not know is passed over.
  p = saved;
  for (uint32_t tag : {16u, 19u, 20u, 21u}) drop(p, tag);
  p.sections.push_back({40, 0, {1, 2, 3}});
  EXPECT_EQ(load(build(p)), 1) << boot_state_last_reject();
  p.sections.back().encoding = 7;  // passed over, but not in an encoding no reader knows
  EXPECT_EQ(load(build(p)), 0);
  // An interrupt checks' section from before the interpreter's pacing travelled with it.
  p = saved;
  section(p, BS_TAG_IRQ_CHECKS)->payload.resize(234);
  EXPECT_EQ(load(build(p)), 1) << boot_state_last_reject();
  // An 8-byte interrupt controller section: 0 cycles since the VBlank.
  p = saved;
  section(p, BS_TAG_IRQ)->payload.resize(8);
  ASSERT_EQ(load(build(p)), 1) << boot_state_last_reject();
  EXPECT_EQ(interrupts_get_cycles_since_vblank(), 0u);
}

// The interrupt checks' section is checked whole: a damaged one is refused with the
// reason and changes nothing; a whole one gives back the same image.
TEST(BootState, TheInterruptChecksSectionIsCheckedWhole) {
  machine_at(20);
  Parsed saved = parse(save_now(true));
  ASSERT_EQ(section(saved, BS_TAG_IRQ_CHECKS)->payload.size(), 242u);
  machine_at(30);
  const std::vector<uint8_t> live = save_now(true);
  struct Damage {
    const char *what;
    size_t at;     // byte to set, or the size to cut the payload to
    uint8_t value;
    const char *reason;
  };
  const Damage table[] = {
      {"one byte short", 241, 0, "not the size of the checks' counts, the idle detector and the interpreter's pacing"},
      {"fast checks at the polls' distance", 1, 0x40, "a count past the polls' distance"},
      {"full checks at the polls' distance", 5, 0x40, "a count past the polls' distance"},
      {"armed 2", 8, 2, "a flag other than 0 or 1"},
      {"register copy 2", 21, 2, "a flag other than 0 or 1"},
      {"register 0 not zero", 22, 1, "register 0 not zero"},
      {"nine edges", 198, 9, "more edges than the detector follows"},
      {"an iteration too long", 216, 1, "an iteration longer than the detector measures"},
      {"counter register 32", 218, 32, "a counter register beyond the registers"},
      {"polling 2", 229, 2, "a flag other than 0 or 1"},
      {"64 interpreted dispatches", 234, 64, "the interpreter's pacing past its range"},
      {"4,352 instructions since a pump", 239, 0x11, "the interpreter's pacing past its range"},
  };
  for (const Damage &d : table) {
    SCOPED_TRACE(d.what);
    Parsed p = saved;
    std::vector<uint8_t> &payload = section(p, BS_TAG_IRQ_CHECKS)->payload;
    if (std::string(d.what) == "one byte short") payload.resize(d.at);
    else payload[d.at] = d.value;
    EXPECT_EQ(load(build(p)), 0);
    EXPECT_EQ(std::string(boot_state_last_reject()), std::string("section 20 (tag 27, interrupt checks): ") + d.reason);
    EXPECT_EQ(save_now(true), live) << "the machine as it was";
  }
  ASSERT_EQ(load(build(saved)), 1) << boot_state_last_reject();
  Parsed again = parse(save_now(true));
  EXPECT_EQ(section(again, BS_TAG_IRQ_CHECKS)->payload, section(saved, BS_TAG_IRQ_CHECKS)->payload);
}

// The interpreter's interrupt pacing (where its next entry poll and end-of-dispatch pump
// fall) travels with the state.
TEST(BootState, TheInterpretersPacingTravelsWithTheState) {
  machine_at(20);
  const DirtyRamPacing kCases[] = {{0, 0}, {37, 1234}, {63, 4096}};
  for (const DirtyRamPacing &c : kCases) {
    SCOPED_TRACE(c.entries);
    dirty_ram_restore_pacing(c);
    const std::vector<uint8_t> image = save_now(true);
    dirty_ram_restore_pacing({5, 7});
    ASSERT_EQ(load(image), 1) << boot_state_last_reject();
    EXPECT_EQ(dirty_ram_pacing().entries, c.entries);
    EXPECT_EQ(dirty_ram_pacing().since_pump, c.since_pump);
  }
}

// Sections that inflate to more than 64 MiB together are refused before they are
// inflated: a small image cannot claim gigabytes.
TEST(BootState, InflationIsBoundedForTheWholeImage) {
  machine_at(3);
  Parsed p = parse(save_now(true));
  const std::vector<uint8_t> zeros(40u << 20, 0);
  uLongf packed = compressBound((uLong)zeros.size());
  std::vector<uint8_t> z(packed + 4);
  snap_put_le32(z.data(), (uint32_t)zeros.size());
  ASSERT_EQ(compress2(z.data() + 4, &packed, zeros.data(), (uLong)zeros.size(), 1), Z_OK);
  z.resize(packed + 4);
  for (uint32_t tag : {40u, 41u, 42u, 43u}) p.sections.push_back({tag, 1, z});
  const std::vector<uint8_t> image = build(p);
  EXPECT_LT(image.size(), 8u << 20);
  EXPECT_EQ(load(image), 0);
  EXPECT_NE(std::string(boot_state_last_reject()).find("more than 64 MiB together"), std::string::npos)
      << boot_state_last_reject();
}

// One section more with mod memory in use, one more with a cycle scale other than 1. In
// a child process: arena allocations last for the process.
TEST(BootStateDeathTest, SectionCountFollowsModMemoryAndCycleScale) {
  EXPECT_EXIT(
      {
        machine_at(3);
        const uint32_t plain = snap_le32(save_now(true).data() + 28);
        psx_guest_cycle_scale_set(2);
        const uint32_t scaled = snap_le32(save_now(true).data() + 28);
        psx_mod_memory_alloc(64, 4);
        const std::vector<uint8_t> both = save_now(true);
        const int loads = load(both);
        std::exit(plain == 21 && scaled == 22 && snap_le32(both.data() + 28) == 23 && loads == 1 ? 0 : 1);
      },
      ::testing::ExitedWithCode(0), "");
}

TEST(BootState, RawImagesCopyOnlyTheVramRowsDrawn) {
  machine_at(5);
  gpu_vram_dirty_set_tracking(1);
  boot_state_vram_mirror_reset();
  save_now(true);
  EXPECT_EQ(boot_state_last_vram_dirty_rows(), 512u);
  EXPECT_EQ(boot_state_last_vram_incremental(), 0);
  const std::vector<uint8_t> first = save_now(true);
  EXPECT_EQ(boot_state_last_vram_dirty_rows(), 0u);
  EXPECT_EQ(boot_state_last_vram_incremental(), 1);
  gpu_write_gp0(0x02FF0000);  // a fill of 16 x 3 rows at (0, 100)
  gpu_write_gp0(0x00640000);
  gpu_write_gp0(0x00030010);
  const std::vector<uint8_t> second = save_now(true);
  EXPECT_EQ(boot_state_last_vram_dirty_rows(), 3u);
  EXPECT_EQ(boot_state_last_vram_incremental(), 1);
  EXPECT_NE(second, first);
  Parsed p = parse(second);
  const std::vector<uint8_t> &vram = section(p, BS_TAG_VRAM)->payload;
  EXPECT_EQ(std::memcmp(vram.data(), gpu_get_vram(), vram.size()), 0);
  // A compressed image reads the whole VRAM.
  save_now(false);
  EXPECT_EQ(boot_state_last_vram_dirty_rows(), 512u);
  gpu_vram_dirty_set_tracking(0);
}

TEST(BootState, CaptureAtTheGamesStartWritesOnce) {
  TempDir t;
  machine_at(5);
  boot_state_set_capture(t.file("boot.pst").c_str(), sm_bios(), sm_entry());
  boot_state_trigger_capture(sm_cpu());
  ASSERT_TRUE(plat_is_regular_file(t.file("boot.pst")));
  std::remove(t.file("boot.pst").c_str());
  boot_state_trigger_capture(sm_cpu());  // disarmed
  EXPECT_FALSE(plat_is_regular_file(t.file("boot.pst")));
  // A file path the same as the slots use: written atomically, loaded back.
  ASSERT_EQ(boot_state_save(sm_cpu(), sm_bios(), sm_entry(), t.file("slot.pst").c_str()), 1);
  EXPECT_EQ(boot_state_load(t.file("slot.pst").c_str(), sm_bios(), sm_entry(), sm_cpu()), 1);
  EXPECT_EQ(boot_state_load(t.file("missing.pst").c_str(), sm_bios(), sm_entry(), sm_cpu()), 0);
  EXPECT_NE(std::string(boot_state_last_reject()).find("missing"), std::string::npos);
}

// Every device of the standard set writes an image its own check and reader accept, and
// refuses one cut short.
TEST(BootState, EveryDeviceImageRoundTripsThroughTheTable) {
  machine_at(8);
  int devices = 0;
  for (uint32_t i = 0; const PsxDevice *d = psx_device_at(i); i++) {
    SCOPED_TRACE(d->name);
    ASSERT_TRUE(d->snapshot_bytes && d->snapshot_write && d->snapshot_validate && d->snapshot_read);
    std::vector<uint8_t> img(d->snapshot_bytes());
    ASSERT_FALSE(img.empty());
    d->snapshot_write(img.data());
    EXPECT_EQ(d->snapshot_validate(img.data(), (uint32_t)img.size()), 1);
    EXPECT_EQ(d->snapshot_validate(img.data(), (uint32_t)img.size() - 1), 0);
    EXPECT_EQ(d->snapshot_validate(nullptr, (uint32_t)img.size()), 0);
    EXPECT_EQ(d->snapshot_read(img.data(), (uint32_t)img.size()), 1);
    std::vector<uint8_t> again(d->snapshot_bytes());
    d->snapshot_write(again.data());
    EXPECT_EQ(again, img);
    devices++;
  }
  EXPECT_EQ(devices, 7);
}

}  // namespace
