// Program entry of psxvarn, the runtime that runs Pellacort natively.
#include <cstdio>
#include <cstring>

#include "runtime/frontend/headless_boot.h"
#include "runtime/render_gl/gl_renderer.h"
#include "runtime/support/log.h"

static void print_usage() {
  std::printf(
      "usage: psxvarn [--help] [--version]\n"
      "Runs Pellacort on its translated code with a modelled console around it.\n"
      "For now it boots its built-in sample (the bundled BIOS and the scene in its ROM)\n"
      "headless for PSX_FRAME_LIMIT frames (default 120) and writes the displayed picture\n"
      "to PSX_FRAME_PNG (default psxvarn-frame.png beside the program).\n");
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
  // The OpenGL renderer is offered to the GPU model; it is used once a window's context exists.
  gl_renderer_install();
  psx_log("psxvarn %s: the Pellacort runtime (translated guest code on a modelled console)\n", PSXVARN_VERSION);
  psx_log("not built yet: the window, input, sound output and disc boot; running the built-in sample headless\n");
  return frontend_run_sample();
}
