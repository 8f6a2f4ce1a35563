// Program entry of psxvarn, the runtime that runs Pellacort natively.
#include <cstdio>
#include <cstring>

#include "runtime/debug/log.h"

static void print_usage() {
  std::printf(
      "usage: psxvarn [--help] [--version]\n"
      "Runs Pellacort on its translated code with a modelled console around it.\n");
}

int main(int argc, char **argv) {
  for (int i = 1; i < argc; i++) {
    if (!std::strcmp(argv[i], "--help") || !std::strcmp(argv[i], "-h")) {
      print_usage();
      return 0;
    }
    if (!std::strcmp(argv[i], "--version")) {
      std::printf("psxvarn %s\n", PSXVARN_VERSION);
      return 0;
    }
  }
  psx_log("main() entered\n");
  psx_log("psxvarn %s: the Pellacort runtime (translated guest code on a modelled console)\n", PSXVARN_VERSION);
  psx_log("not built yet: guest execution core, GPU, devices, disc, sound, configuration, frontend\n");
  return 0;
}
