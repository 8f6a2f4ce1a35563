// Text image guard at launch: local EXE first, then the disc's boot file (from its name,
// or from SYSTEM.CNF's cdrom: path).
#include "runtime/frontend/text_guard.h"

#include <cctype>
#include <cstring>
#include <vector>

#include "runtime/core/dirty_ram_tracking.h"
#include "runtime/disc/iso_reader.h"
#include "runtime/platform/plat_files.h"
#include "runtime/support/log.h"

// Gives the dirty-RAM tracking a copy of the game executable's text, without its header, to serve
// as the reference image. text_guard_arm_image tries the local file and then the disc; the first
// source that yields text is registered and logged, and the call returns. When neither does, only
// the closing warning is logged and nothing is registered.
static const uint32_t kHeaderBytes = 2048;
// An executable is far smaller than RAM; a larger "executable" is not one.
static const uint64_t kExeMaxBytes = 8u << 20;

static void register_text(uint32_t load_address, const uint8_t *text, uint32_t length) {
  // The caller's vector is gone once it returns, so the registered image needs its own storage,
  // which is not freed here.
  uint8_t *copy = new uint8_t[length];
  std::memcpy(copy, text, length);
  // The mask strips the MIPS segment bits to give a physical address: 0x80010000 becomes
  // 0x00010000.
  dirty_ram_register_text_image(load_address & 0x1FFFFFFF, copy, length);
}

static std::string last_part(const std::string &path) {
  const size_t slash = path.find_last_of("\\/");
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

// The boot file SYSTEM.CNF names after "cdrom:" (searched in any case), its last part.
static std::string boot_name_from_system_cnf(PS1::ISOReader &disc) {
  std::vector<uint8_t> cnf(2048);
  const uint64_t n = disc.ReadFile("SYSTEM.CNF", cnf.data(), 2047);
  std::string text(cnf.begin(), cnf.begin() + (long)n), lower = text;
  for (char &c : lower) c = (char)std::tolower((unsigned char)c);
  // Found in the lowered copy but used in the original text, which works because both have the
  // same length and keeps the name's own case.
  const size_t at = lower.find("cdrom:");
  if (at == std::string::npos) return std::string();
  size_t p = at + 6;
  while (p < text.size() && (text[p] == '\\' || text[p] == '/')) p++;
  std::string name;
  // Stopping at ';' drops the ISO version: "cdrom:\GAME\MAIN.EXE;1" gives "GAME\MAIN.EXE", and
  // last_part then leaves "MAIN.EXE".
  for (; p < text.size() && name.size() <= 64; p++) {
    const char c = text[p];
    if (c == 0 || c == '\t' || c == '\n' || c == '\r' || c == ' ' || c == ';') break;
    name += c;
  }
  return last_part(name);
}

void text_guard_arm_image(const std::string &exe_path, uint32_t load_address, const std::string &disc_path) {
  if (!exe_path.empty()) {
    std::vector<uint8_t> exe;
    std::string err;
    // A file of 2048 bytes or less has no text, and the subtraction below would wrap or give zero.
    // Any failure here falls through to the disc.
    if (plat_read_file(exe_path, &exe, &err, kExeMaxBytes) && exe.size() > kHeaderBytes) {
      const uint32_t length = (uint32_t)(exe.size() - kHeaderBytes);
      register_text(load_address, exe.data() + kHeaderBytes, length);
      psx_log("text image guard armed (0x%08X..0x%08X, local EXE)\n", load_address, load_address + length);
      return;
    }
  }
  if (!disc_path.empty()) {
    PS1::ISOReader disc;
    if (disc.Open(disc_path)) {
      std::string name = last_part(exe_path);
      PS1::ISOFileEntry entry;
      if (name.empty() || !disc.FindFile(name, &entry)) {
        name = boot_name_from_system_cnf(disc);
        // Clearing the name marks the search as failed, so the test below never uses an entry that
        // was not found.
        if (!name.empty() && !disc.FindFile(name, &entry)) name.clear();
      }
      // The size is checked before it decides how much memory to allocate.
      if (!name.empty() && entry.size > kHeaderBytes && entry.size <= kExeMaxBytes) {
        std::vector<uint8_t> exe(entry.size);
        const uint64_t got = disc.ReadFile(name, exe.data(), exe.size());
        if (got > kHeaderBytes) {
          // The length comes from the bytes actually read, so a short read doesn't register the
          // buffer's zero filling as text.
          const uint32_t length = (uint32_t)(got - kHeaderBytes);
          register_text(load_address, exe.data() + kHeaderBytes, length);
          psx_log("text image guard armed (0x%08X..0x%08X, disc %s)\n", load_address, load_address + length,
                  name.c_str());
          return;
        }
      }
    }
  }
  psx_log(
      "WARNING: text image guard NOT armed (no local EXE, no disc boot EXE) \xE2\x80\x94 native text dispatch will "
      "be conservative\n");
}
