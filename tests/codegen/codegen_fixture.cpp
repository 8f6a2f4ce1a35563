// The translated-program harness: guest images, ELF symbols and the boot on the test ROM.
#include "tests/codegen/codegen_fixture.h"

#include <cstring>

#include "runtime/core/bios_registry.h"
#include "runtime/core/dirty_ram_tracking.h"
#include "runtime/core/dirty_ram_dispatch.h"
#include "runtime/core/dispatch.h"
#include "runtime/core/memory.h"

// An out-of-range read gives 0 instead of failing, so the ELF and EXE parsers can follow offsets
// from a damaged file without a check at each step. The top byte is widened to unsigned before its
// shift because a value of 0x80 or more would not fit a signed int.
static uint32_t rd32(const std::vector<uint8_t> &b, size_t off) {
  return off + 4 <= b.size() ? b[off] | (b[off + 1] << 8) | (b[off + 2] << 16) | ((uint32_t)b[off + 3] << 24) : 0;
}

static uint16_t rd16(const std::vector<uint8_t> &b, size_t off) {
  return off + 2 <= b.size() ? (uint16_t)(b[off] | (b[off + 1] << 8)) : 0;
}

// The symbol table of a 32-bit little-endian ELF file (name -> value).
static std::map<std::string, uint32_t> elf_symbols(const std::vector<uint8_t> &elf) {
  std::map<std::string, uint32_t> out;
  // 52 bytes is the size of a 32-bit ELF header. A missing or foreign file gives an empty map, and
  // the failure shows later, when symbol() is asked for a name.
  if (elf.size() < 52 || std::memcmp(elf.data(), "\x7f" "ELF", 4) != 0) return out;
  uint32_t shoff = rd32(elf, 32);
  uint16_t shentsize = rd16(elf, 46), shnum = rd16(elf, 48);
  for (uint32_t i = 0; i < shnum; i++) {
    size_t sh = shoff + (size_t)i * shentsize;
    if (rd32(elf, sh + 4) != 2) continue;  // SHT_SYMTAB
    uint32_t off = rd32(elf, sh + 16), size = rd32(elf, sh + 20), link = rd32(elf, sh + 24);
    // A symbol table's link field is the index of the section holding its names, so the string
    // table's file offset comes from that section's own header.
    uint32_t strtab = rd32(elf, shoff + (size_t)link * shentsize + 16);
    for (uint32_t s = off; s + 16 <= off + size && s + 16 <= elf.size(); s += 16) {
      uint32_t name = strtab + rd32(elf, s);
      if (name >= elf.size()) continue;
      // The length is capped at the end of the file, since a name there may lack its terminating
      // zero.
      std::string n(reinterpret_cast<const char *>(&elf[name]), strnlen(reinterpret_cast<const char *>(&elf[name]),
                                                                      elf.size() - name));
      if (!n.empty()) out[n] = rd32(elf, s + 4);
    }
  }
  return out;
}

uint32_t GuestProgram::symbol(const std::string &n) const {
  auto it = symbols.find(n);
  EXPECT_NE(it, symbols.end()) << name << " has no symbol " << n;
  return it == symbols.end() ? 0 : it->second;
}

GuestProgram guest_program(const std::string &name) {
  GuestProgram p;
  p.name = name;
  std::vector<uint8_t> exe = psx_test_read_file(psx_test_guest_exe(name));
  EXPECT_GE(exe.size(), 0x800u) << "guest program " << name << " not built";
  if (exe.size() < 0x800) return p;
  p.entry = rd32(exe, 0x10);
  p.load = rd32(exe, 0x18);
  p.stack = rd32(exe, 0x30);
  p.image.assign(exe.begin() + 0x800, exe.end());
  p.symbols = elf_symbols(psx_test_read_file(psx_test_build_dir() + "/guest/" + name + ".elf"));
  // The scan begins at the entry point and takes the first match. With load 0x80010000, entry
  // 0x80010100 and the BREAK 0x20 bytes further on, off is 0x120 and stop 0x80010120. Without a
  // match stop stays 0, which run() rejects.
  for (uint32_t off = p.entry - p.load; off + 4 <= p.image.size(); off += 4)
    if (rd32(p.image, off) == 0x03FF000Du) {  // break 0x3ff
      p.stop = p.load + off;
      break;
    }
  return p;
}

std::string test_rom_path() { return psx_test_build_dir() + "/guest/cg_rom.bin"; }

void TranslatedTest::SetUp() {
  CoreTest::SetUp();
  memory_init(test_rom_path().c_str());
  ASSERT_EQ(psx_bios_activate(&VarnTestROM_psx_bios_backend), 1);
  psx_game_dispatch_register(nullptr);
}

void TranslatedTest::poke(uint32_t address, const std::vector<uint8_t> &bytes) {
  uint8_t *ram = memory_get_ram_ptr();
  // Dropping the segment bits turns a guest address into a RAM offset: 0x80010000 and 0xA0010000
  // both become 0x10000.
  uint32_t phys = address & 0x1FFFFFFF;
  ASSERT_LE(phys + bytes.size(), memory_get_ram_bytes());
  std::memcpy(ram + phys, bytes.data(), bytes.size());
}

void TranslatedTest::load(const GuestProgram &p, const PsxGameDispatchUnit *unit) {
  poke(p.load, p.image);
  // As the program entry does for the game: the loaded text is the reference image
  // translated code is checked against.
  uint8_t *image = new uint8_t[p.image.size()];
  std::memcpy(image, p.image.data(), p.image.size());
  dirty_ram_register_text_image(p.load & 0x1FFFFFFF, image, (uint32_t)p.image.size());
  // Without a translation the code counts as written at run time: it is interpreted.
  if (!unit) dirty_ram_mark_executable_range(p.load & 0x1FFFFFFF, (uint32_t)p.image.size());
  // Registering null also matters: it replaces the unit of an earlier load in the same test, as
  // when a program runs translated and then interpreted.
  psx_game_dispatch_register(unit);
}

void TranslatedTest::run(const GuestProgram &p) {
  ASSERT_NE(p.stop, 0u) << p.name << ": no BREAK after the call of main";
  cpu.gpr[29] = p.stack;
  // The stop address is both the initial return address and the address at which the dispatcher is
  // told to end the call.
  cpu.gpr[31] = p.stop;
  cpu.cop0[PSX_COP0_SR] |= PSX_SR_CU2;  // as the BIOS starts programs: the GTE usable
  psx_dispatch_call(&cpu, p.entry, p.stop);
  EXPECT_EQ(cpu.pc, 0u);
  EXPECT_EQ(g_psx_cyc_bb_defer, 0);
  EXPECT_EQ(g_psx_dispatch.depth, 0);
}

uint32_t TranslatedTest::word(uint32_t address) { return psx_read_word(address); }
