// Program entry of psxvarn, the runtime that runs Pellacort natively.
#include <cstdio>
#include <cstring>

#include "launcher/launcher.h"
#include "launcher/ui_psx_menu.h"
#include "runtime/frontend/entry.h"
#include "runtime/render_gl/gl_renderer.h"

// Answers --help and --version by itself and hands every other run, with its arguments as they
// came, to entry_main, whose result becomes the exit code. Before that hand-over three install
// calls register the OpenGL renderer, the launcher and the in-game menu, so the runtime can use
// them without main passing them along. The options named in the usage text, apart from --help and
// --version, are not interpreted here, so a change to one of them has to be matched in this text
// by hand.
static void print_usage() {
  std::printf(
      "usage: psxvarn [--disc IMAGE] [--bios FILE] [--game game.toml] [--memcard-dir FOLDER]\n"
      "               [--renderer software|opengl|vulkan] [--window-title TEXT] [--headless]\n"
      "               [--hidden-window] [--headless-opengl] [--launcher | --no-launcher]\n"
      "               [--game-mode | --no-game-mode] [--debug-port PORT]\n"
      "               [--audit-mod-plugins FOLDER...] [BIOS]\n"
      "Runs Pellacort on its translated code with a modelled console around it, booting the\n"
      "game's disc image (.cue, .bin, .img, .iso or .chd) with the BIOS, in a window paced to\n"
      "the console's field rate (--headless: no window, unpaced). Without --disc the disc\n"
      "comes from game.toml, settings.toml or disc.cfg; the built-in BIOS is\n"
      "bios/openbios.bin beside the program. With PSX_FRAME_LIMIT the run ends after that many\n"
      "frames and writes the displayed picture to PSX_FRAME_PNG (default psxvarn-frame.png\n"
      "beside the program). --debug-port starts the debug command server on 127.0.0.1:PORT;\n"
      "each request needs the token it writes to diagnostics/debug-token beside the program.\n"
      "\n"
      "Keys in the game window (keybinds.ini and config.ini's [KeyMap] beside the program\n"
      "change them; a gamepad's own buttons are its pad's):\n"
      "  arrow keys           D-pad\n"
      "  X, S, Z, A           Cross, Circle, Square, Triangle\n"
      "  Return, Right Shift  Start, Select\n"
      "  Q, W / E, R / T, Y   L1, R1 / L2, R2 / L3, R3\n"
      "  F7                   save-state menu, the game held meanwhile (gamepad: Back + R1)\n"
      "  F8                   rewind browser, while rewind is on (Back + right stick)\n"
      "  Tab                  fast forward while held (Back + L1); F9 turns it on or off\n"
      "  F6                   scanlines on or off\n"
      "  F                    frame-rate readout on or off\n"
      "  Alt+Return, Ctrl+F   full screen or windowed\n"
      "  keypad + and -       volume\n"
      "  Ctrl+C               re-insert the disc (the drive's lid opens and closes)\n"
      "  F10, Ctrl+L          the Game menu (Back + left stick) of a game with two or more\n"
      "                       discs; a single-disc game, such as the sample, has none\n"
      "  closing the window   quits\n");
}

int main(int argc, char **argv) {
  // The scan runs before anything is installed, so asking for help or the version starts nothing.
  // The first match from the left wins: "--version --help" prints the version only. Arguments that
  // match neither are passed over without complaint.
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
  // The OpenGL renderer is offered to the GPU model; it is used once a window's context exists.
  gl_renderer_install();
  // The launcher sits above the entry, which reaches it through the slot filled here.
  varn_launcher_install();
  // The game's in-game menu, used when nothing else registers one.
  varn_ui_psx_menu_install();
  // entry_main gets the full argv, including the program name in argv[0], and the same version
  // text that --version prints. The installs have to stay above this call, since main does nothing
  // after it but return.
  return entry_main(argc, argv, PSXVARN_VERSION);
}
