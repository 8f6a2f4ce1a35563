// BIOS profiles: every member read with its default, the refusals with their messages, and
// the code generator's reader (tools/varngen/config.py) giving the same record and the
// same refusals for the same files, so the one format has one meaning.
#include <fmt/format.h>

#include <filesystem>
#include <fstream>

#include "runtime/config/bios_config.h"
#include "tests/support/test_support.h"

namespace fs = std::filesystem;
using PSXVarnV4::BiosConfig;

namespace {

// A project folder (marked by ".git") holding one profile, bios/profile.toml.
class BiosProject {
 public:
  // The profile lies one level below the marked root. Relative paths in it count from the root,
  // not from its own folder: "bios/image.BIN" becomes root/bios/image.BIN, not
  // root/bios/bios/image.BIN.
  BiosProject() {
    fs::create_directories(root() / ".git");
    fs::create_directories(root() / "bios");
  }
  fs::path root() const { return fs::path(dir_.path()); }
  fs::path profile() const { return root() / "bios" / "profile.toml"; }
  // The temporary stream closes at the end of the statement, so the text is on disk before a
  // reader opens it. Each write replaces the previous profile, and binary mode leaves line ends as
  // given.
  void write(const std::string &text) const { std::ofstream(profile(), std::ios::binary) << text; }
  // The runtime's record as text, or "error <message>".
  std::string runtime(const std::string &text) const {
    write(text);
    try {
      return describe(PSXVarnV4::load_bios_config(profile()));
    } catch (const std::exception &e) {
      // Matches Python's print('error', e), which puts one space between the two, so a refusal
      // compares equal from either reader.
      return std::string("error ") + e.what();
    }
  }
  // The generator's reading of the same file in the same form.
  std::string generator(const std::string &text) const {
    // Written again so that this call does not depend on runtime() having run first.
    write(text);
    // The print calls must follow describe() below field for field and in the same order; a member
    // added to one needs adding to the other. Only GenError becomes an "error" line with exit code
    // 0. Any other Python exception ends the script with a nonzero code and fails the check on the
    // run.
    static const char kDump[] = R"(import sys
from varngen import config
h = lambda v: '0x%x' % v
try:
    p = config.load_bios_profile(sys.argv[1])
except config.GenError as e:
    print('error', e)
    sys.exit(0)
print(p['name'], p['id'], p['rom'], h(p['load_address']), h(p['entry_pc']), h(p['text_size']), p['image_sha256'],
      p['redistributable'], p['seeds'], p['out_dir'], p['strict'], p['out_stem'])
for v in p['vectors']:
    print('vec', h(v['ram_addr']), v['index_reg'], h(v['table_rom_addr']), v['table_count'], h(v['table_ram_addr']))
for a, t in p['aliases']:
    print('alias', h(a), h(t))
for c in p['copies']:
    print('copy', c['name'], h(c['rom_lo']), h(c['rom_hi']), h(c['ram_lo']), h(c['runtime_base']), c['dispatch_ram'],
          c['kernel_bless'])
for s in p['install_slots']:
    print('slot', h(s['ram_addr']), h(s['len']), s['resume'])
print('exports', h(p['shell_entry_phys']), h(p['deliver_event_ret']))
for lo, hi in p['kernel_patch_ranges']:
    print('patch', h(lo), h(hi))
)";
    std::string out;
    // With -c the profile path arrives as sys.argv[1], and PYTHONPATH lets "from varngen import
    // config" find the package under tools.
    EXPECT_EQ(psx_test_run({"python3", "-c", kDump, profile().string()},
                           {"PYTHONPATH=" + psx_test_source_dir() + "/tools"}, &out),
              0)
        << out;
    while (!out.empty() && out.back() == '\n') out.pop_back();
    return out;
  }

 private:
  // Spelled the way Python prints its booleans, since the generator's dump prints them directly.
  static std::string flag(bool b) { return b ? "True" : "False"; }
  static std::string describe(const BiosConfig &c) {
    // Empty values still take their place between two spaces, as Python's print does: a profile
    // without an id gives "Open", two spaces, then the image path. The later lines each begin with
    // their own newline, so the record ends without one.
    std::string s = fmt::format("{} {} {} 0x{:x} 0x{:x} 0x{:x} {} {} {} {} {} {}", c.name, c.id, c.rom.string(),
                                c.load_address, c.entry_pc, c.text_size, c.image_sha256, flag(c.redistributable),
                                c.seeds.string(), c.out_dir.string(), flag(c.strict), c.out_stem);
    for (const auto &v : c.bios_vectors)
      s += fmt::format("\nvec 0x{:x} {} 0x{:x} {} 0x{:x}", v.ram_addr, v.index_reg, v.table_rom_addr, v.table_count,
                       v.table_ram_addr);
    for (const auto &a : c.bios_aliases) s += fmt::format("\nalias 0x{:x} 0x{:x}", a.ram_addr, a.target_key);
    for (const auto &k : c.address_copies)
      s += fmt::format("\ncopy {} 0x{:x} 0x{:x} 0x{:x} 0x{:x} {} {}", k.name, k.rom_lo, k.rom_hi, k.ram_lo,
                       k.runtime_base, flag(k.dispatch_ram), flag(k.kernel_bless));
    // resume is printed as a number: 0 when the key is absent, 1 for "fallthrough", 2 for "none".
    // The length defaults to 0x10, so { ram_addr = "C80" } gives "slot 0xc80 0x10 0".
    for (const auto &t : c.install_slots) s += fmt::format("\nslot 0x{:x} 0x{:x} {}", t.ram_addr, t.len, t.resume);
    // Printed even when the profile has no exports table, as "exports 0x0 0x0".
    s += fmt::format("\nexports 0x{:x} 0x{:x}", c.shell_entry_phys, c.deliver_event_ret);
    for (const auto &r : c.kernel_patch_ranges) s += fmt::format("\npatch 0x{:x} 0x{:x}", r.first, r.second);
    return s;
  }
  TempDir dir_;
};

// Numbers in quotes are hexadecimal with or without "0x": the text_size "80000" is read as
// 0x80000, which is 524288, not eighty thousand.
const char kProgram[] = "[program]\nname = \"Open\"\nrom = \"bios/image.BIN\"\nload_address = \"BFC00000\"\n"
                        "text_size = \"80000\"\n";
// The leading newline lets this block follow any program text, even one that does not end its last
// line.
const char kVarniler[] = "\n[varniler]\nseeds = \"bios/seeds.txt\"\n";

}  // namespace

TEST(BiosConfig, EveryMemberWithItsDefault) {
  BiosProject p;
  const std::string root = p.root().string();
  // The expected records fix the fallbacks. entry_pc takes the load address, out_dir is
  // "generated" under the root, strict is on, and out_stem is the image name without its
  // extension, so "k.exe" gives "k". The full profile also carries an exe next to rom and a [game]
  // next to [program], and neither may leak into its record.
  const struct {
    const char *what;
    std::string text, record;
  } cases[] = {
      {"the smallest profile: defaults everywhere", std::string(kProgram) + kVarniler,
       "Open  " + root + "/bios/image.BIN 0xbfc00000 0xbfc00000 0x80000  False " + root + "/bios/seeds.txt " + root +
           "/generated True image\nexports 0x0 0x0"},
      {"[game] when there is no [program]; exe when there is no rom",
       "[game]\nname = \"G\"\nexe = \"k.exe\"\nload_address = \"1000\"\ntext_size = \"10\"\n" + std::string(kVarniler),
       "G  " + root + "/k.exe 0x1000 0x1000 0x10  False " + root + "/bios/seeds.txt " + root +
           "/generated True k\nexports 0x0 0x0"},
      {"every member given",
       "[program]\nname = \"Full\"\nid = \"FULL1\"\nrom = \"/abs/full.rom\"\nexe = \"ignored.exe\"\n"
       "load_address = \"0xBFC00000\"\nentry_pc = \"BFC00180\"\ntext_size = \"80000\"\n"
       "image = { sha256 = \"ab12\", redistributable = true }\n"
       "[game]\nname = \"Not read\"\n"
       "[varniler]\nseeds = \"s.txt\"\nout_dir = \"/out\"\nstrict = false\nout_stem = \"stem\"\n"
       "bios_vectors = [{ ram_addr = \"A0\", index_reg = 9, table_rom_addr = \"BFC00100\", table_count = 2 },\n"
       "  { ram_addr = \"B0\", index_reg = 9, table_rom_addr = \"BFC00200\", table_count = 3, table_ram_addr = "
       "\"874\" }]\n"
       "bios_aliases = [{ ram_addr = \"600\", target_key = \"BFC00600\" }]\n"
       "install_slots = [{ ram_addr = \"C80\" }, { ram_addr = \"D00\", len = \"20\", resume = \"fallthrough\" },\n"
       "  { ram_addr = \"D40\", resume = \"none\" }]\n"
       "kernel_patch_ranges = [[\"0x520\", \"0x524\"]]\n"
       "[varniler.address_model]\nnormalize_mask = \"0x1fffffff\"\n"
       "copy = [{ name = \"kernel\", rom_lo = \"1FC1E4D4\", rom_hi = \"1FC22B73\", ram_lo = \"500\", runtime_base = "
       "\"500\", dispatch_key = \"ram\", kernel_bless = true },\n"
       "  { name = \"shell\", rom_lo = \"1FC0A500\", rom_hi = \"1FC1E243\", ram_lo = \"30000\", runtime_base = "
       "\"80030000\", dispatch_key = \"rom\" }]\n"
       "[varniler.runtime_exports]\nshell_entry_phys = \"30000\"\ndeliver_event_ret = \"1234\"\n",
       "Full FULL1 /abs/full.rom 0xbfc00000 0xbfc00180 0x80000 ab12 True " + root +
           "/s.txt /out False stem\nvec 0xa0 9 0xbfc00100 2 0x0\nvec 0xb0 9 0xbfc00200 3 0x874\n"
           "alias 0x600 0xbfc00600\n"
           "copy kernel 0x1fc1e4d4 0x1fc22b73 0x500 0x500 True True\n"
           "copy shell 0x1fc0a500 0x1fc1e243 0x30000 0x80030000 False False\n"
           "slot 0xc80 0x10 0\nslot 0xd00 0x20 1\nslot 0xd40 0x10 2\nexports 0x30000 0x1234\npatch 0x520 0x524"},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.what);
    // Both readers are held to a written-out record rather than to each other, so a mistake they
    // share still fails.
    EXPECT_EQ(p.runtime(c.text), c.record);
    EXPECT_EQ(p.generator(c.text), c.record);
  }
}

TEST(BiosConfig, TheImageInsideAFolderIsPicked) {
  BiosProject p;
  fs::create_directories(p.root() / "roms" / "bios");
  // One byte is enough although the profile declares a text_size of 0x10: loading a profile does
  // not compare the image's size with it.
  std::ofstream(p.root() / "roms" / "bios" / "Sony-SCPH1001.bin") << "x";
  // No file has the exact name roms/SCPH1001.BIN. The only candidate lies one folder deeper, with
  // a prefix and a lower-case extension, and both readers must settle on it.
  const std::string text = "[program]\nname = \"R\"\nrom = \"roms/SCPH1001.BIN\"\nload_address = \"0\"\n"
                           "text_size = \"10\"\n" + std::string(kVarniler);
  const std::string picked = (p.root() / "roms" / "bios" / "Sony-SCPH1001.bin").string();
  // The spaces on both sides make the path match as a complete field, not as part of a longer one.
  EXPECT_NE(p.runtime(text).find(" " + picked + " "), std::string::npos) << p.runtime(text);
  EXPECT_NE(p.generator(text).find(" " + picked + " "), std::string::npos) << p.generator(text);
}

TEST(BiosConfig, RefusalsNameTheFile) {
  BiosProject p;
  const std::string path = p.profile().string();
  // Copied into strings because two char arrays cannot be joined with "+" in the table below.
  const std::string program(kProgram), varniler(kVarniler);
  // Each text breaks one rule and keeps the parts checked before it valid, so the message shows
  // which check fired. Some wording is easy to miss: a bad address under [game] is still reported
  // as program.load_address, a slot address is padded to eight digits (c80 becomes 0x00000C80),
  // and "RAM" or "JALR" in capitals is refused rather than folded.
  const struct {
    const char *what;
    std::string text, message;
  } cases[] = {
      {"a [runtime] table, before anything else", "[runtime]\nidle_skip = true\n",
       path + ": a BIOS profile has no [runtime] block \xE2\x80\x94 it describes an image, not a preference. Runtime "
              "options belong in game.toml / settings.toml. (The BIOS-dependent HLE gating is expressed by "
              "[varniler.runtime_exports]: shell_entry_phys enables the boot-skip, deliver_event_ret enables the "
              "kernel-call HLE tier.)"},
      {"no program table", varniler, path + ": missing [program] (or [game]) block"},
      {"no image", "[program]\nname = \"N\"\nload_address = \"0\"\ntext_size = \"1\"\n" + varniler,
       path + ": [program] missing 'rom' or 'exe' field"},
      {"no [varniler]", program, path + ": missing [varniler] block"},
      {"no seeds", program + "[varniler]\nstrict = true\n", path + ": [varniler] missing 'seeds' field"},
      {"a bad load address under [game]",
       "[game]\nname = \"N\"\nrom = \"r\"\nload_address = \"zz\"\ntext_size = \"1\"\n" + varniler,
       "config field 'program.load_address': expected hex string, got 'zz' ("},
      {"another normalize mask", program + varniler + "[varniler.address_model]\nnormalize_mask = \"0x0FFFFFFF\"\n",
       path + ": address_model.normalize_mask must be 0x1FFFFFFF"},
      {"an upper-case dispatch key",
       program + varniler +
           "[varniler.address_model]\ncopy = [{ name = \"k\", rom_lo = \"0\", rom_hi = \"4\", ram_lo = \"0\", "
           "runtime_base = \"0\", dispatch_key = \"RAM\" }]\n",
       path + ": address_model.copy 'k': dispatch_key must be \"ram\" or \"rom\", got 'RAM'"},
      {"an upper-case resume",
       program + "[varniler]\nseeds = \"s\"\ninstall_slots = [{ ram_addr = \"c80\", resume = \"JALR\" }]\n",
       path + ": install_slots 0x00000C80: resume must be \"jalr\", \"fallthrough\" or \"none\", got 'JALR'"},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.what);
    const std::string mine = p.runtime(c.text), theirs = p.generator(c.text);
    // The C++ and Python conversions word their reasons differently, so such a message is compared
    // only up to the bracket. back() needs a message that is not empty, which holds for every row
    // above.
    if (c.message.back() == '(') {  // parse_hex quotes the conversion's own reason
      // rfind with position 0 can match only at the very start, which makes it a test for a
      // prefix.
      EXPECT_EQ(mine.rfind("error " + c.message, 0), 0u) << mine;
      EXPECT_EQ(theirs.rfind("error " + c.message, 0), 0u) << theirs;
    } else {
      EXPECT_EQ(mine, "error " + c.message);
      EXPECT_EQ(theirs, "error " + c.message);
    }
  }
  // Failures of the file itself: a missing one, a syntax error, a value of the wrong type.
  const fs::path none = p.root() / "bios" / "none.toml";
  try {
    // Called directly because runtime() would write a profile first, and always to profile.toml.
    // For the same reason the message checked below has no "error " in front.
    PSXVarnV4::load_bios_config(none);
    // Without this line a load that returned normally would pass unnoticed.
    ADD_FAILURE() << "a missing profile was read";
  } catch (const std::exception &e) {
    EXPECT_EQ(std::string(e.what()), "config file not found: " + none.string());
  }
  // The header lacks its closing bracket. What follows the path is the TOML library's own wording,
  // so the comparison stops there.
  EXPECT_EQ(p.runtime("[program\n").rfind("error TOML syntax error in " + path + ": ", 0), 0u);
  // seeds is a number where a string belongs. The test asks only that the load is refused and
  // leaves the message open.
  EXPECT_EQ(p.runtime(program + "[varniler]\nseeds = 3\n").rfind("error ", 0), 0u);
}
