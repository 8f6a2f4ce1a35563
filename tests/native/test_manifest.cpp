// The module cache's text rules: the ".ranges" manifest, module file names, the delay-slot
// rule, the loader's text dumps into short buffers, and the ELF check's reading of export
// names and tables.
#include <elf.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include "runtime/native/overlay_loader.h"
#include "tests/support/test_support.h"

namespace {

// One manifest text with the verdict parse_manifest must give. The provenance is compared only for
// accepted texts, so the 0 in refused rows carries no meaning.
struct ManifestCase {
  const char *name;
  std::string text;
  int valid;
  int provenance;  // when valid
};

// The cases wrap their odd line around this accepted text, so a refusal comes from that line
// alone. It ends in a newline so that a record can be appended directly.
const std::string kGood = "F 80130000 1234ABCD\nR 80130000 000000C4\n";

// The length counts the '#' but not the newline, so comment(128) is a line of exactly 128
// characters. It must be at least 1, since length - 1 is unsigned.
std::string comment(size_t length) { return "#" + std::string(length - 1, 'x') + "\n"; }

TEST(OverlayManifest, Rules) {
  // Numbers in the texts are hexadecimal. In the last row the range starts at physical 0x7FFFF0
  // and is 0x20 long, so it ends at 0x800010, 16 bytes beyond 8 MiB.
  const ManifestCase cases[] = {
      {"plain", kGood, 1, 0},
      {"hosted provenance", "# psxvarn overlay provenance hosted-v1\r\n" + kGood, 1, 1},
      {"orphan provenance", "# psxvarn overlay provenance orphan-v1\n" + kGood, 1, 2},
      {"odd provenance", "# psxvarn overlay provenance hosted-v2\n" + kGood, 1, -1},
      {"second provenance", "# psxvarn overlay provenance hosted-v1\n# psxvarn overlay provenance hosted-v1\n" + kGood,
       1, -1},
      {"128-character comment", comment(128) + kGood, 1, 0},
      {"129-character comment", comment(129) + kGood, 0, 0},
      {"8-bit character", "# caf\xC3\xA9\n" + kGood, 0, 0},
      {"NUL byte", std::string("#a\0b\n", 5) + kGood, 0, 0},
      {"two P lines", "P 1\nP 2\n" + kGood, 0, 0},
      {"S after F", kGood + "S 80000000\n", 0, 0},
      {"S 80000001", "S 80000001\n" + kGood, 0, 0},
      {"lower-case s ignored", "s 80000001\n" + kGood, 1, 0},
      {"R before F ignored", "R 80000000 4\n" + kGood, 1, 0},
      {"R length 0", kGood + "R 80131000 0\n", 0, 0},
      {"17 ranges", [] {
         std::string t = "F 80130000 0\n";
         // The decimal sums are written out and then read as hex digits: 80130000, 80130010, up to
         // 80130160. The ranges are 4 bytes long, aligned and disjoint, and the first holds the
         // entry, which leaves their number as the reason for refusal.
         for (int i = 0; i < 17; i++) t += "R " + std::to_string(80130000 + i * 10) + " 4\n";
         return t;
       }(), 0, 0},
      {"entry outside its ranges", "F 80130100 0\nR 80130000 10\n", 0, 0},
      {"two F with one entry", kGood + "F 00130000 1\nR 80130000 4\n", 0, 0},
      {"kuseg entry under the KSEG0 default", "F 00130000 1\nR 80130000 4\n", 0, 0},
      {"kuseg segment", "S 00000000\nF 00130000 1\nR 80130000 4\n", 1, 0},
      {"nine-digit field", "F 080130000 1\nR 80130000 4\n", 0, 0},
      {"trailing garbage", "F 80130000 1 x\nR 80130000 4\n", 0, 0},
      {"missing field", "F 80130000\nR 80130000 4\n", 0, 0},
      {"no F record", "P 12\n", 0, 0},
      {"range past 8 MiB", "F 807FFFF0 1\nR 807FFFF0 20\n", 0, 0},
  };
  TempDir dir;
  for (const ManifestCase &c : cases) {
    const std::string path = dir.file("m.ranges");
    // The temporary stream closes at the end of this statement, so the parser sees the whole text.
    // Each case overwrites the file of the one before.
    std::ofstream(path, std::ios::binary) << c.text;
    PsxOverlayManifest m;
    const int ok = parse_manifest(path.c_str(), &m);
    EXPECT_EQ(ok, c.valid) << c.name;
    if (ok) {
      EXPECT_EQ(m.provenance, c.provenance) << c.name;
      // Only a successful parse is followed by a free; a refused manifest is left alone.
      overlay_manifest_free(&m);
    }
  }
}

TEST(OverlayManifest, RecordsAndPair) {
  TempDir dir;
  const std::string path = dir.file("m.ranges");
  // The indented R line must still count for the F before it. The second function has two ranges
  // with a gap between them, which shows that R lines attach to the latest F.
  std::ofstream(path) << "S 80000000\nP F18CFFF80DDFE40D\nF 80130000 6A0A739E\n  R 80130000 C4\nF 80131000 1\n"
                         "R 80131000 8\nR 80131100 4\n";
  PsxOverlayManifest m;
  ASSERT_EQ(parse_manifest(path.c_str(), &m), 1);
  EXPECT_EQ(m.count, 2);
  EXPECT_EQ(m.has_pair, 1);
  EXPECT_EQ(m.pair_id, 0xF18CFFF80DDFE40Dull);
  EXPECT_EQ(m.records[0].expected_crc, 0x6A0A739Eu);
  EXPECT_EQ(m.records[0].range_len[0], 0xC4u);
  EXPECT_EQ(m.records[1].range_count, 2);
  overlay_manifest_free(&m);
}

TEST(OverlayManifest, ModuleNames) {
  const struct {
    const char *name;
    int ok;
  } cases[] = {
      {"0013A000_1B2C3D4E.so", 1},   {"0013a000_1b2c3d4e_00000001.so", 1}, {"0013A000_1B2C3D4E.SO", 0},
      {"13A000_1B2C3D4E.so", 0},     {"0013A000-1B2C3D4E.so", 0},          {"0013A000_1B2C3D4E.dll", 0},
      {"0013A000_1B2C3D4E_1.so", 0}, {"0013A000_1B2C3D4G.so", 0},
  };
  // Hex digits are accepted in either case, but the extension must be lower case. Both accepted
  // names give the same region and CRC, and the optional third field changes neither.
  for (const auto &c : cases) {
    uint32_t region = 0, crc = 0;
    EXPECT_EQ(psx_overlay_cache_name_parse(c.name, &region, &crc), c.ok) << c.name;
    if (c.ok) {
      EXPECT_EQ(region, 0x0013A000u) << c.name;
      EXPECT_EQ(crc, 0x1B2C3D4Eu) << c.name;
    }
  }
}

TEST(OverlayManifest, StructuralCheck) {
  PsxOverlayManifestFunction f;
  f.entry = 0x80130000u;
  f.range_addr[0] = 0x80130000u;
  f.range_len[0] = 8;
  f.range_count = 1;
  EXPECT_EQ(man_structurally_valid(&f), 1);
  // The first range covers 0x80130000 to 0x80130007, so this one starts inside it.
  f.range_addr[1] = 0x80130004u;  // overlaps the first
  f.range_len[1] = 4;
  f.range_count = 2;
  EXPECT_EQ(man_structurally_valid(&f), 0);
  // Going back to one range takes the overlapping one out of the check, so the entry is the only
  // thing that can fail next.
  f.range_count = 1;
  // The address still lies inside the range, which leaves its alignment as the only fault.
  f.entry = 0x80130002u;  // not word-aligned
  EXPECT_EQ(man_structurally_valid(&f), 0);
  // Entry and range are compared without their segment bits: 0xA0130000 and 0x80130000 are both
  // physical 0x00130000.
  f.entry = 0xA0130000u;  // KSEG1 entries keep KSEG0 ranges
  EXPECT_EQ(man_structurally_valid(&f), 1);
}

TEST(OverlayDumps, ShortBuffersKeepTheirBrackets) {
  // Drops candidates left by earlier tests in the same process; the exact empty texts below depend
  // on it.
  overlay_loader_shutdown();
  char small[100];
  // With no zero byte in the buffer beforehand, the terminator found later must have been written
  // by the dump.
  memset(small, 'x', sizeof small);
  overlay_loader_dump_candidates(small, sizeof small);
  EXPECT_STREQ(small, "[]");
  overlay_loader_dump_shadow(small, sizeof small);
  EXPECT_LT(strlen(small), sizeof small) << "never past the buffer";
  // Even when the text has to fit in 100 bytes, the array and the object around it must be closed.
  EXPECT_EQ(std::string(small).substr(strlen(small) - 2), "]}");
  // There is room for the terminator and nothing else, so not even the brackets fit.
  char one[1] = {'x'};
  overlay_loader_dump_candidates(one, 1);
  EXPECT_EQ(one[0], 0);
  char big[512];
  overlay_loader_dump_shadow_detail(big, sizeof big);
  EXPECT_STREQ(big, "{\"captured\":0,\"addr\":\"0x00000000\",\"regs\":[],\"hi\":{\"native\":\"0x00000000\",\"interp\":"
                    "\"0x00000000\"},\"lo\":{\"native\":\"0x00000000\",\"interp\":\"0x00000000\"}}");
}

TEST(OverlayLoader, RootsTooLongAreRefused) {
  const std::string root(600, 'r');
  EXPECT_EQ(overlay_loader_init(root.c_str(), "GAME", 0), 0);
  EXPECT_EQ(overlay_loader_active(), 0);
  EXPECT_NE(std::string(overlay_loader_last_msg()).find("too long"), std::string::npos);
  // The game id has a limit of its own: 64 characters are refused although the root is short.
  const std::string id(64, 'g');
  EXPECT_EQ(overlay_loader_init("/tmp", id.c_str(), 0), 0);
}

// A small shared object image: its string table at `strtab` holding `names` (cut to
// `strtab_size` bytes when given), one defined symbol per name, the symbol table at
// `symtab` and the section headers at `shdrs`, each offset as given (any alignment).
std::string elf_image(const std::string &names, size_t strtab, size_t symtab, size_t shdrs,
                      size_t strtab_size = std::string::npos) {
  // Index 0 of an ELF symbol table is the reserved null symbol, so the real names start at index
  // 1.
  std::vector<Elf64_Sym> syms(1, Elf64_Sym{});
  // The names begin with a zero byte, so the first one is at offset 1. For the 29-byte pair of
  // names, at goes 1, 15, 29 and the loop ends.
  for (size_t at = 1; at < names.size(); at = names.find('\0', at) + 1) {
    Elf64_Sym s{};
    s.st_name = (uint32_t)at;
    // Any section index other than 0 (SHN_UNDEF) would mark the symbol as defined; no section
    // contents are needed.
    s.st_shndx = 1;
    syms.push_back(s);
    // Without a closing zero byte find returns npos, and npos + 1 wraps to 0, which would start
    // the loop over without end.
    if (names.find('\0', at) == std::string::npos) break;
  }
  Elf64_Shdr sh[3] = {};
  sh[1].sh_type = SHT_STRTAB;
  sh[1].sh_offset = strtab;
  // A smaller size only shortens what the header declares. The bytes of all names stay in the
  // image, so a reader that runs past the table would find them.
  sh[1].sh_size = strtab_size == std::string::npos ? names.size() : strtab_size;
  sh[2].sh_type = SHT_DYNSYM;
  sh[2].sh_offset = symtab;
  sh[2].sh_size = syms.size() * sizeof(Elf64_Sym);
  // Links the symbols to section 1, the string table that st_name offsets refer to.
  sh[2].sh_link = 1;
  sh[2].sh_entsize = sizeof(Elf64_Sym);
  Elf64_Ehdr eh{};
  std::memcpy(eh.e_ident, ELFMAG, SELFMAG);
  eh.e_ident[EI_CLASS] = ELFCLASS64;
  eh.e_ident[EI_DATA] = ELFDATA2LSB;
  eh.e_type = ET_DYN;
  eh.e_machine = EM_X86_64;
  eh.e_phentsize = sizeof(Elf64_Phdr);
  eh.e_shentsize = sizeof(Elf64_Shdr);
  eh.e_shnum = 3;
  eh.e_shoff = shdrs;
  // The image reaches to the end of whichever table lies last, with gaps left zero. The caller
  // must keep the tables apart and behind the 64-byte ELF header, because later copies overwrite
  // earlier ones.
  std::string image(std::max({strtab + names.size(), symtab + sh[2].sh_size, shdrs + sizeof sh}), '\0');
  std::memcpy(&image[0], &eh, sizeof eh);
  std::memcpy(&image[strtab], names.data(), names.size());
  // Copied as bytes because the offset may be odd, where storing through a struct pointer would be
  // misaligned.
  std::memcpy(&image[symtab], syms.data(), sh[2].sh_size);
  std::memcpy(&image[shdrs], sh, sizeof sh);
  return image;
}

// The exports the check reads from the image; "refused: <why>" when it refuses it.
std::vector<uint32_t> exports_of(const std::string &image, std::string *why) {
  TempDir dir;
  const std::string path = dir.file("00130000_00000000.so");
  std::ofstream(path, std::ios::binary) << image;
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  std::vector<uint32_t> exports;
  // Cleared first, so an empty string afterwards means the image was accepted.
  why->clear();
  if (!overlay_module_elf_read(fd, &exports, why)) *why = "refused: " + *why;
  ::close(fd);
  return exports;
}

TEST(OverlayModuleElf, ExportNamesAndTablesAtAnyOffset) {
  // The explicit length keeps the embedded zero bytes, at which a plain literal would end. The
  // second name has lower-case digits and must still read as 0x80140ABC.
  const std::string two = std::string("\0func_00130000\0func_80140abc\0", 29);
  struct Case {
    const char *name;
    std::string image;
    std::vector<uint32_t> exports;
  } cases[] = {
      {"aligned tables", elf_image(two, 64, 96, 176), {0x00130000u, 0x80140ABCu}},
      {"tables at odd offsets", elf_image(two, 67, 101, 179), {0x00130000u, 0x80140ABCu}},
      // The last name ends where the table does: what follows it is no part of it.
      {"a name without its end in the table", elf_image(two.substr(0, 28) + "5", 64, 96, 176, 28), {0x00130000u}},
      {"only eight hex digits",
       elf_image(std::string("\0func_+0130000\0func_ 0130000\0func_0x130000\0func_0013000g\0", 57), 64, 128, 256),
       {}},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    std::string why;
    EXPECT_EQ(exports_of(c.image, &why), c.exports);
    // Names that do not fit are skipped without refusing the module, so this holds for the row
    // with no exports too.
    EXPECT_EQ(why, "");
  }
}

}  // namespace
