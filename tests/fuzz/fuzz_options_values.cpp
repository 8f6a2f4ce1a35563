// The persistent game options' values file: any text configures the fields without
// harm, and what the runtime writes from guest RAM reads back as those values.
#include <climits>
#include <cstring>
#include <string>

#include "runtime/config/game_options_values.h"
#include "tests/fuzz/fuzz_support.h"

namespace {

constexpr int kFields = 4;
const uint32_t kAddrs[kFields] = {0x80010000, 0x80010002, 0x00010004, 0xA0010006};
const uint8_t kSizes[kFields] = {1, 2, 1, 2};
const char *const kNames[kFields] = {"volume", "mode", "format_version2", "x"};
const int32_t kMins[kFields] = {0, 0, INT32_MIN, -5};
const int32_t kMaxs[kFields] = {255, 65535, INT32_MAX, 70000};
uint8_t g_ram[16];

uint32_t read_byte(uint32_t address) { return g_ram[(address & 0x1FFFFFFF) - 0x10000]; }

int configure(const std::string &path) {
  return game_options_configure(path.c_str(), kAddrs, kSizes, kNames, kMins, kMaxs, kFields);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  const std::string path = fuzz_write("values/game.values", data, size);
  FUZZ_CHECK(configure(path) == kFields);
  char json[64];
  FUZZ_CHECK(game_options_debug_json(json, sizeof json) >= (int)std::strlen(json));
  // Guest RAM holds what the loaded values made of the fields' initialising stores.
  std::memset(g_ram, 0, sizeof g_ram);
  for (int i = 0; i < kFields; i++) {
    const uint32_t v = psx_game_option_store(kAddrs[i], 0);
    const uint32_t at = (kAddrs[i] & 0x1FFFFFFF) - 0x10000;
    for (int b = 0; b < kSizes[i]; b++) g_ram[at + b] = (uint8_t)(v >> (8 * b));
  }
  game_options_set_ram_reader(read_byte);
  game_options_save_now();
  FUZZ_CHECK(configure(path) == kFields);
  for (int i = 0; i < kFields; i++) {
    const uint32_t at = (kAddrs[i] & 0x1FFFFFFF) - 0x10000;
    const uint32_t in_ram = kSizes[i] == 1 ? g_ram[at] : (uint32_t)(g_ram[at] | g_ram[at + 1] << 8);
    const bool in_range = (int64_t)in_ram >= kMins[i] && (int64_t)in_ram <= kMaxs[i];
    if (in_range) FUZZ_CHECK(psx_game_option_store(kAddrs[i], in_ram ^ 0x5A5A) == in_ram || in_ram == 0);
  }
  game_options_set_ram_reader(nullptr);
  return 0;
}
