// The sample BIOS's kernel running in the core for tests of its services.
#include "tests/boot/boot_fixture.h"

#include <cstring>
#include <fstream>
#include <sstream>
#include <vector>

#include "runtime/core/dirty_ram_tracking.h"
#include "runtime/core/dispatch.h"
#include "runtime/core/interrupts.h"
#include "runtime/core/memory.h"
#include "runtime/frontend/session.h"

// Where test calls return to: never run, only recognised by the dispatcher.
static const uint32_t kReturnAddress = 0x80001000;
// Every call starts from this same stack top, so nothing a guest function leaves on its stack
// outlasts the call.
static const uint32_t kStackTop = 0x801FF000;

// The caller's `runtime` text goes last, so its bare keys fall under [runtime] and it may open
// further tables after them.
std::string boot_game_toml(const std::string &folder, const std::string &runtime) {
  const std::string path = folder + "/game.toml";
  // The temporary stream closes at the end of this statement, so the file is complete before its
  // path is returned.
  std::ofstream(path) << "[game]\nname = \"Pellacort\"\nid = \"PLCT_000.01\"\nexe = \"" << psx_test_sample_exe()
                      << "\"\ndiscs = [\"" << psx_test_sample_disc() << "\"]\n\n[varniler]\nseeds = \"seeds\"\n\n"
                      << "[runtime]\nmemcard_dir = \"cards\"\n" << runtime;
  return path;
}

// Looks for a whole-name match among lines of a hex address and a symbol. An unknown name records
// a test failure and gives 0.
uint32_t boot_bios_function(const std::string &name) {
  std::ifstream seeds(psx_test_build_dir() + "/guest/openbios.seeds");
  std::string line;
  while (std::getline(seeds, line)) {
    std::istringstream fields(line);
    std::string address, symbol;
    if (fields >> address >> symbol && symbol == name) return (uint32_t)std::stoul(address, nullptr, 16);
  }
  ADD_FAILURE() << "the BIOS has no function " << name;
  return 0;
}

// Places the program in RAM without running it; the caller passes the returned entry to call().
uint32_t boot_load_exe(const std::string &name) {
  const std::vector<uint8_t> exe = psx_test_read_file(psx_test_guest_exe(name));
  if (exe.size() < 2048 || std::memcmp(exe.data(), "PS-X EXE", 8) != 0) {
    ADD_FAILURE() << name << ".exe is missing";
    return 0;
  }
  uint32_t entry, text, size;
  std::memcpy(&entry, exe.data() + 0x10, 4);
  std::memcpy(&text, exe.data() + 0x18, 4);
  std::memcpy(&size, exe.data() + 0x1C, 4);
  // Stops at the shorter of the header's size and the file's data: with a size of 0x1000 but 0x800
  // bytes present, the last word goes to offset 0x7FC.
  for (uint32_t o = 0; o + 4 <= size && 2048 + o + 4 <= exe.size(); o += 4) {
    uint32_t w;
    std::memcpy(&w, exe.data() + 2048 + o, 4);
    psx_host_write_word(text + o, w);
  }
  // The mask turns a segment address into a physical one, 0x80010000 into 0x00010000.
  dirty_ram_mark_executable_range(text & 0x1FFFFFFF, size);
  return entry;
}

void KernelTest::SetUp() {
  psx_test_boot_sample(&cpu, disc());
  // What the ROM does first: the kernel copied into its RAM window, then started.
  std::memcpy(memory_get_ram_ptr() + 0x500, memory_get_bios_ptr() + 0x1E4D4, 0x46A0);
  // Runs only once the kernel is in RAM. Emptying the terminal afterwards keeps start-up output
  // out of a test's first tty().
  call(boot_bios_function("kernel_init"));
  psx_guest_tty_reset();
}

void KernelTest::TearDown() { session_release_cpu(); }

// Arguments fill registers 4 upwards and none go on the stack, so pass at most four. Other
// registers keep their values, which bios() relies on for register 9. A pc of 0 marks a completed
// return.
uint32_t KernelTest::call(uint32_t function, std::initializer_list<uint32_t> args) {
  int r = 4;
  for (uint32_t a : args) cpu.gpr[r++] = a;
  cpu.gpr[29] = kStackTop;
  cpu.gpr[31] = kReturnAddress;
  psx_dispatch_call(&cpu, function, kReturnAddress);
  EXPECT_EQ(cpu.pc, 0u) << std::hex << "call of 0x" << function << " did not return";
  return cpu.gpr[2];
}

uint32_t KernelTest::bios(uint32_t vector, uint32_t number, std::initializer_list<uint32_t> args) {
  cpu.gpr[9] = number;
  return call(vector, args);
}

uint32_t KernelTest::word(uint32_t address) { return psx_read_word(address); }

// The loop runs one past the text to write the closing zero.
void KernelTest::put_string(uint32_t address, const std::string &text) {
  for (size_t i = 0; i <= text.size(); i++) psx_write_byte(address + (uint32_t)i, i < text.size() ? text[i] : 0);
}

void KernelTest::put_code(uint32_t address, std::initializer_list<uint32_t> words) {
  for (uint32_t w : words) psx_write_word(address, w), address += 4;
}

// The 4096-character limit ends the read when no zero byte turns up.
std::string KernelTest::string_at(uint32_t address) {
  std::string s;
  for (uint32_t c; (c = psx_read_byte(address) & 0xFF) != 0 && s.size() < 4096; address++) s += (char)c;
  return s;
}

// Reading also empties the terminal, so keep the result if it is needed twice.
std::string KernelTest::tty() {
  char buffer[4096];
  size_t n = psx_guest_tty_snapshot(buffer, sizeof buffer, nullptr);
  psx_guest_tty_reset();
  return std::string(buffer, n);
}
