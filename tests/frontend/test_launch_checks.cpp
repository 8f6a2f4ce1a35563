// The launcher's callbacks: the disc check record for each verdict, the BIOS check record
// and its text for each branch (fake 512 KiB images beside the sample BIOS), BIOS
// preparation in a build that cannot build modules, the disc-dump preparation with the
// script run only from the program's own folder, and the text image guard armed at launch
// catching a changed executable text.
#include <cstring>
#include <filesystem>
#include <fstream>

#include "runtime/core/dirty_ram_tracking.h"
#include "runtime/core/memory.h"
#include "runtime/devices/memcard.h"
#include "runtime/frontend/ae_launch_checks.h"
#include "runtime/frontend/text_guard.h"
#include "runtime/support/crc32.h"
#include "tests/support/disc_fixture.h"
#include "tests/support/sample_session.h"
#include "tests/support/test_support.h"

namespace fs = std::filesystem;

namespace {

// The launcher's view: a program in a folder of its own, for a game with serial SLUS-01234.
struct Launcher {
  TempDir dir;
  LaunchContext context;
  Launcher() {
    context.argv0 = dir.file("psxvarn");
    context.exe_dir = dir.path();
    context.expected_serial = "SLUS-01234";
    ae_set_context(context);
  }
  // Keeps the fixture's copy equal to the context handed to the callbacks, so a test can start its
  // next change from l.context.
  void set(const LaunchContext &c) {
    context = c;
    ae_set_context(context);
  }
  // Parent folders are made first, so a name such as "bios/foreign.bin" works. The stream is a
  // temporary that closes at the end of its statement, so the bytes are in the file before the
  // path is returned.
  std::string write(const std::string &name, const std::vector<uint8_t> &bytes) const {
    const std::string path = dir.file(name);
    fs::create_directories(fs::path(path).parent_path());
    std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char *>(bytes.data()), (long)bytes.size());
    return path;
  }
};

// The checks here are EXPECT and not ASSERT because a fatal gtest assertion can only stand in a
// function returning void.
VarnLauncherCDiscVerify verify_disc(const std::string &path) {
  VarnLauncherCDiscVerify r;
  std::memset(&r, 0x5A, sizeof r);  // the check clears what it does not fill
  EXPECT_EQ(ae_disc_verify(path.c_str(), &r), 1);
  return r;
}

VarnLauncherCBiosVerify verify_bios(const char *path) {
  VarnLauncherCBiosVerify r;
  // The nonzero fill makes every expected 0 in the record meaningful, reserved included: a field
  // the check forgot would still hold 0x5A bytes.
  std::memset(&r, 0x5A, sizeof r);
  EXPECT_EQ(ae_bios_verify(path, &r), 1);
  return r;
}

// Pads to eight uppercase digits, so 0xA5 becomes "000000A5". The expected BIOS text and the
// guard's address range both depend on this form.
std::string hex8(uint32_t v) {
  char text[16];
  std::snprintf(text, sizeof text, "%08X", v);
  return text;
}

}  // namespace

TEST(LaunchChecks, DiscRecordForEachVerdict) {
  Launcher l;
  DiscManifest m;
  // A fatal failure inside the builder returns only from the builder, so this wrapper is what
  // stops the test before it uses an unfilled manifest.
  ASSERT_NO_FATAL_FAILURE(psx_test_build_disc(
      {"disc", l.dir.file("game"), "--system-cnf", "BOOT = cdrom:\\SLUS_012.34;1\\r\\nTCB = 4\\r\\n"}, &m));
  const std::vector<uint8_t> track = psx_test_read_file(m.track_files.at(1));
  // Taken over the whole raw track file; the matching row passes only if the disc check sums the
  // same bytes.
  const uint32_t crc = crc32_compute(track.data(), track.size());
  const std::string not_a_disc = l.write("noise.bin", std::vector<uint8_t>(2352 * 40, 0x11));

  VarnLauncherCDiscVerify unused{};
  // A 0 return is kept for calls without a path or a record. A path that names no file still
  // returns 1 and reports through the status, as the last row shows.
  EXPECT_EQ(ae_disc_verify(nullptr, &unused), 0);
  EXPECT_EQ(ae_disc_verify("", &unused), 0);
  EXPECT_EQ(ae_disc_verify(m.cue.c_str(), nullptr), 0);

  const struct {
    const char *what;
    std::string path, expected_serial;
    // expected_crc counts only when this is true: the first row has 0 there and still gets status
    // 1.
    bool has_crc;
    uint32_t expected_crc;
    // A differing CRC gives status 2 but leaves the disc recognized; a different serial, an
    // unreadable volume or a missing file gives 3 and clears recognized. With no serial to read,
    // the record shows the expected one, so the serial text alone does not prove that a disc was
    // identified.
    int32_t status, recognized;
    const char *serial, *region;
  } cases[] = {
      {"the game's disc", m.cue, "SLUS-01234", false, 0, 1, 1, "SLUS-01234", "NTSC-U"},
      {"its CRC configured and matching", m.cue, "SLUS-01234", true, crc, 1, 1, "SLUS-01234", "NTSC-U"},
      {"its CRC configured and differing", m.cue, "SLUS-01234", true, crc ^ 1, 2, 1, "SLUS-01234", "NTSC-U"},
      {"another game's disc", m.cue, "SCES-99999", false, 0, 3, 0, "SLUS-01234", "NTSC-U"},
      {"no ISO9660 volume", not_a_disc, "SLUS-01234", false, 0, 3, 0, "SLUS-01234", "NTSC-U"},
      {"no file", l.dir.file("missing.cue"), "SLUS-01234", false, 0, 3, 0, "SLUS-01234", ""},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.what);
    // The copy carries over what the previous row set, so each row must assign all three fields it
    // depends on; one left out would keep its earlier value.
    LaunchContext ctx = l.context;
    ctx.expected_serial = c.expected_serial;
    ctx.has_crc = c.has_crc;
    ctx.expected_crc = c.expected_crc;
    l.set(ctx);
    const VarnLauncherCDiscVerify r = verify_disc(c.path);
    EXPECT_EQ(r.status, c.status);
    EXPECT_EQ(r.recognized, c.recognized);
    EXPECT_STREQ(r.serial, c.serial);
    EXPECT_STREQ(r.region, c.region);
    EXPECT_STREQ(r.message, "");
    // The path is remembered whatever the verdict, even for the missing file, so a path here does
    // not mean the disc passed.
    EXPECT_EQ(ae_disc_path(), c.path);
  }
}

TEST(LaunchChecks, BiosRecordForEachBranch) {
  Launcher l;
  // Exactly 512 * 1024 = 524288 bytes, so the size test passes and only the content can be
  // refused.
  std::vector<uint8_t> foreign(524288, 0xA5);
  // Writing this file also creates the bios folder that the "a folder" row passes as its path.
  const std::string foreign_path = l.write("bios/foreign.bin", foreign);
  const std::string short_path = l.write("bios/short.bin", std::vector<uint8_t>(524287, 0));
  const std::vector<uint8_t> sample = psx_test_read_file(psx_test_sample_bios());
  // Computed from the image and not written as a constant, so the expected message follows the
  // sample if it changes.
  const std::string sample_crc = hex8(crc32_compute(sample.data(), sample.size()));

  // Only the missing record is refused with 0. An empty path is a real answer here, unlike in the
  // disc check: it means no BIOS was chosen and returns 1 with a filled record.
  EXPECT_EQ(ae_bios_verify("x", nullptr), 0);
  const struct {
    const char *what;
    bool can_regen, openbios;
    std::string path;
    // usable and crc_mismatch are independent: the last row sets both, because the linked backend
    // matches the image although its CRC is not the one the build names. prepare is set only for a
    // full-size unknown image in a build with can_regen; the same image without can_regen gets 0.
    uint32_t usable, crc_mismatch, prepare;
    std::string message;
  } cases[] = {
      {"no BIOS chosen, OpenBIOS allowed", false, true, "", 1, 0, 0, "Using bundled OpenBIOS."},
      {"no BIOS chosen, OpenBIOS not allowed", false, false, "", 0, 0, 0, "PlayStation BIOS required (SCPH1001.BIN)."},
      {"a build that runs its bundled BIOS only", false, true, foreign_path, 0, 0, 0,
       "This build runs its bundled OpenBIOS only; a retail BIOS cannot be selected. Clear the BIOS field to play."},
      {"no such file", true, true, l.dir.file("bios/none.bin"), 0, 0, 0, "BIOS file not found."},
      {"a folder", true, true, l.dir.file("bios"), 0, 0, 0, "BIOS file not found."},
      {"one byte short", true, true, short_path, 0, 0, 0,
       "BIOS must be exactly 524288 bytes (got 524287). Use SCPH1001.BIN."},
      {"a 512 KiB image no backend matches", true, true, foreign_path, 0, 1, 1,
       "This BIOS is not compiled into the current build. Generate & rebuild to switch (or use OpenBIOS)."},
      {"the image the linked backend matches", true, true, psx_test_sample_bios(), 1, 1, 0,
       "CRC32 " + sample_crc + " (this build expects SCPH-1001, CRC32 37157331)."},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.what);
    LaunchContext ctx = l.context;
    ctx.can_regen = c.can_regen;
    ctx.openbios_allowed = c.openbios;
    l.set(ctx);
    const VarnLauncherCBiosVerify r = verify_bios(c.path.c_str());
    EXPECT_EQ(r.usable, c.usable);
    EXPECT_EQ(r.crc_mismatch, c.crc_mismatch);
    EXPECT_EQ(r.prepare_available, c.prepare);
    EXPECT_EQ(std::string(r.message), c.message);
    EXPECT_EQ(r.reserved, 0u);
  }
}

TEST(LaunchChecks, BiosPreparationSaysWhyItCannot) {
  Launcher l;
  const std::string image = l.write("bios/foreign.bin", std::vector<uint8_t>(524288, 0xA5));
  int reports = 0;
  // Without captures the lambda converts to a plain function pointer, so the counter has to travel
  // through the user argument.
  auto progress = [](void *user, float, const char *) { ++*static_cast<int *>(user); };
  char error[64];
  // The fill leaves no terminator in the buffer, so the string comparisons below hold only if the
  // callee writes its own.
  std::memset(error, 'x', sizeof error);
  EXPECT_FALSE(ae_bios_prepare("", error, sizeof error, progress, &reports));
  EXPECT_STREQ(error, "No BIOS selected.");
  EXPECT_FALSE(ae_bios_prepare(image.c_str(), error, sizeof error, progress, &reports));
  EXPECT_STREQ(error, "no shipped profile matches this image (size/CRC)");
  char tiny[8];
  // Null for the callback and its argument is accepted on this path. Of the eight bytes, seven
  // hold text and one the terminator.
  EXPECT_FALSE(ae_bios_prepare(image.c_str(), tiny, sizeof tiny, nullptr, nullptr));
  EXPECT_STREQ(tiny, "no ship");  // cut to the buffer and terminated
  // Both refusals come before any progress is reported, so a caller must take the outcome from the
  // return value and not wait for a callback.
  EXPECT_EQ(reports, 0);
}

namespace {

// A stand-in for tools/prepare_disc.py: writes `files` (a sheet naming the track, or a
// track of one sector) into the folder after "--out-dir", then exits with `status`.
void write_script(const std::string &path, const std::string &files, int status) {
  // `files` is pasted in as the body of a Python list, so names carry their own quotes and commas,
  // and an empty string gives an empty loop. The doubled backslashes leave \n for Python to
  // interpret; a real line break would cut its string literal in two. The script does not create
  // the output folder, so the caller must have done so.
  psx_test_write_file(path, "import sys, os\n"
                            "out = sys.argv[sys.argv.index('--out-dir') + 1]\n"
                            "for name in [" + files + "]:\n"
                            "    text = 'FILE \"Quorvath (USA).bin\" BINARY\\n  TRACK 01 MODE2/2352\\n"
                            "    INDEX 01 00:00:00\\n' if name.endswith('.cue') else 'x' * 2352\n"
                            "    open(os.path.join(out, name), 'w').write(text)\n"
                            "sys.exit(" + std::to_string(status) + ")\n");
}

}  // namespace

TEST(LaunchChecks, DiscPreparationRunsOnlyTheInstalledScript) {
  Launcher l;
  const std::string dump = l.write("dump.img", std::vector<uint8_t>(2448 * 4, 0));
  char out[512], error[256];
  // Refusals that touch no buffer.
  std::strcpy(out, "kept");
  EXPECT_FALSE(ae_prepare_disc("", out, sizeof out, error, sizeof error));
  // The stated capacity is 0 although the array is larger, so even writing a terminator would
  // break the contract.
  EXPECT_FALSE(ae_prepare_disc(dump.c_str(), out, 0, error, sizeof error));
  EXPECT_STREQ(out, "kept");

  EXPECT_FALSE(ae_prepare_disc(l.dir.file("none.img").c_str(), out, sizeof out, error, sizeof error));
  EXPECT_STREQ(error, "Source dump not found.");
  // Once the arguments are usable, a failure also empties out, so the earlier "kept" cannot be
  // mistaken for a result.
  EXPECT_STREQ(out, "");

  // A script in a folder above the program is not part of the installation: not run.
  TempDir outer;
  const std::string nested = outer.file("install");
  fs::create_directories(nested);
  // This script would succeed and write a sheet if it were run, so the refusal below can only come
  // from not running it.
  write_script(outer.file("tools/prepare_disc.py"), "'Quorvath (USA).cue'", 0);
  LaunchContext ctx = l.context;
  ctx.exe_dir = nested;
  l.set(ctx);
  EXPECT_FALSE(ae_prepare_disc(dump.c_str(), out, sizeof out, error, sizeof error));
  EXPECT_STREQ(error, "tools/prepare_disc.py not found near the executable.");
  // Output goes to zelb in the program's own folder, as the rows below show; one here would mean
  // that outer had been taken for that folder.
  EXPECT_FALSE(fs::exists(outer.file("zelb")));
  // The rows below install their script under l.dir, so the program's folder must point there
  // again.
  ctx.exe_dir = l.dir.path();
  l.set(ctx);

  const std::string script = l.dir.file("tools/prepare_disc.py");
  const std::string made = l.dir.file("zelb");
  const struct {
    const char *what;
    std::string files;
    int status;
    bool ok;
    // Holds the output path when ok is true and the error text when it is false; the comparison
    // below picks the buffer to match.
    std::string result;
  } cases[] = {
      {"failing script", "", 3, false, "prepare_disc.py failed (exit 3). Check the dump is 2448 bytes/sector."},
      {"nothing written", "", 0, false, "prepare_disc finished but no .cue/.bin was written."},
      {"only the track", "'Quorvath (USA).bin'", 0, true, made + "/Quorvath (USA).bin"},
      {"sheet and track: the sheet", "'Quorvath (USA).bin', 'Quorvath (USA).cue'", 0, true,
       made + "/Quorvath (USA).cue"},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.what);
    // Files from an earlier row would otherwise satisfy a later one, for example by leaving a
    // sheet where only a track is expected. It also makes each call create the folder anew.
    fs::remove_all(made);
    write_script(script, c.files, c.status);
    // A success must clear the error buffer, which shows only if something was in it beforehand.
    std::strcpy(error, "stale");
    EXPECT_EQ(ae_prepare_disc(dump.c_str(), out, sizeof out, error, sizeof error), c.ok);
    EXPECT_EQ(c.ok ? std::string(out) : std::string(error), c.result);
    if (c.ok) {
      EXPECT_STREQ(error, "");
    }
  }
  // A source name a shell would act on reaches the script as one argument.
  const std::string odd = l.write("a b;touch pwned.img", std::vector<uint8_t>(16, 0));
  // If the name were split at the space or the semicolon, the assert would end Python with a
  // nonzero status and the call would return false, as in the failing script row. The sheet holds
  // just "x", so success depends on the file being there and not on its content.
  psx_test_write_file(script, "import sys, os\n"
                              "out = sys.argv[sys.argv.index('--out-dir') + 1]\n"
                              "assert sys.argv[1].endswith('a b;touch pwned.img'), sys.argv\n"
                              "open(os.path.join(out, 'Quorvath (USA).cue'), 'w').write('x')\n");
  EXPECT_TRUE(ae_prepare_disc(odd.c_str(), out, sizeof out, error, sizeof error)) << error;
  EXPECT_FALSE(fs::exists(l.dir.file("pwned.img")));
}

TEST(TextImageGuard, CatchesAChangedExecutableText) {
  memory_init(psx_test_sample_bios().c_str());  // RAM cleared, no text image yet
  const std::string exe = psx_test_sample_exe();
  const std::vector<uint8_t> file = psx_test_read_file(exe);
  // The subtraction below is unsigned: a file shorter than the 2048-byte header would wrap to a
  // huge length and the copy would run far out of bounds.
  ASSERT_GT(file.size(), 2048u);
  const uint32_t load = 0x80010000, length = (uint32_t)file.size() - 2048;
  // The mask turns the address into an offset within 2 MiB of RAM, 0x80010000 into 0x10000. RAM
  // must hold the same text as the file, or the native check below would not start from a match.
  std::memcpy(memory_get_ram_ptr() + (load & 0x1FFFFF), file.data() + 2048, length);

  testing::internal::CaptureStdout();
  // With an empty disc path the local file is the only source, which the words "local EXE" in the
  // message confirm.
  text_guard_arm_image(exe, load, "");
  const std::string said = testing::internal::GetCapturedStdout();
  EXPECT_EQ(said, "psxvarn: text image guard armed (0x" + hex8(load) + "..0x" + hex8(load + length) +
                      ", local EXE)\n");
  ASSERT_TRUE(dirty_ram_text_image_registered());
  // psx_write_word takes this full address, while the native check takes the physical one: masking
  // with 0x1FFFFFFF turns 0x80010100 into 0x00010100.
  const uint32_t word = load + 0x100;
  EXPECT_EQ(dirty_ram_text_native_ok(word & 0x1FFFFFFF), 1);
  // The game stores a different instruction into its own text: native code there is off.
  uint32_t old = 0;
  std::memcpy(&old, memory_get_ram_ptr() + (word & 0x1FFFFF), 4);
  // Flipping one bit guarantees a value different from the old one, whatever the sample holds. The
  // store goes through psx_write_word and not through the RAM pointer, as a store by the game
  // would.
  psx_write_word(word, old ^ 0x00010000u);
  EXPECT_EQ(dirty_ram_text_native_ok(word & 0x1FFFFFFF), 0);
}

TEST(TextImageGuard, SourcesInTurnAndTheWarning) {
  TempDir t;
  DiscManifest m;
  // The 1024 bytes after the header are 0x400, which gives the end address 0x80010400 in the
  // messages; that end is exclusive.
  psx_test_write_file(t.file("main.exe"), std::string(2048, 'H') + std::string(1024, 'T'));
  // With nothing after the header there is no text to guard, so this file exists but must not
  // count as a source.
  psx_test_write_file(t.file("header_only.exe"), std::string(2048, 'H'));
  // The boot line names a GAMES folder while the file is added as plain MAIN.EXE, so the rows pass
  // only if the lookup goes by the file name.
  ASSERT_NO_FATAL_FAILURE(psx_test_build_disc({"image", t.file("d.bin"), "--no-samples", "--system-cnf",
                                               "BOOT = CDROM:\\\\GAMES\\\\MAIN.EXE;1\\r\\n", "--file",
                                               "MAIN.EXE=" + t.file("main.exe")},
                                              &m));
  const struct {
    const char *what;
    std::string exe, disc, line;
  } cases[] = {
      {"header-only local file: the disc", t.file("header_only.exe"), t.file("d.bin"),
       "psxvarn: text image guard armed (0x80010000..0x80010400, disc MAIN.EXE)\n"},
      {"a local name the disc lacks: SYSTEM.CNF's boot file", t.file("nowhere/OTHER.EXE"), t.file("d.bin"),
       "psxvarn: text image guard armed (0x80010000..0x80010400, disc MAIN.EXE)\n"},
      {"no paths", "", "",
       "psxvarn: WARNING: text image guard NOT armed (no local EXE, no disc boot EXE) \xE2\x80\x94 native text "
       "dispatch will be conservative\n"},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.what);
    testing::internal::CaptureStdout();
    text_guard_arm_image(c.exe, 0x80010000, c.disc);
    // The whole captured output is compared, so falling back from one source to the next must
    // print nothing of its own.
    EXPECT_EQ(testing::internal::GetCapturedStdout(), c.line);
  }
}

// The launcher's card summary: a blank card is formatted with no block used; a file that
// is not a card reads as not formatted; no path or record gives 0.
TEST(LaunchChecks, MemcardInspection) {
  TempDir dir;
  const std::string card = dir.file("card1.mcd"), junk = dir.file("junk.mcd");
  // Formatting reports success as 0, while the inspection below reports it as 1.
  ASSERT_EQ(varnui_memcard_format_file(card.c_str()), 0);
  psx_test_write_file(junk, std::string(100, 'x'));
  VarnLauncherCMemcard r;
  std::memset(&r, 0xEE, sizeof r);
  ASSERT_EQ(ae_memcard_inspect(card.c_str(), &r), 1);
  EXPECT_EQ(r.formatted, 1);
  EXPECT_EQ(r.used_count, 0);
  for (uint8_t used : r.block_used) EXPECT_EQ(used, 0);
  // A file that is no card is still a completed inspection, so the return is 1 and formatted
  // carries the answer. The record is reused, so the earlier 1 must be overwritten.
  ASSERT_EQ(ae_memcard_inspect(junk.c_str(), &r), 1);
  EXPECT_EQ(r.formatted, 0);
  EXPECT_EQ(ae_memcard_inspect("", &r), 0);
  EXPECT_EQ(ae_memcard_inspect(card.c_str(), nullptr), 0);
}
