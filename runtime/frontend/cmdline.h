// The command line: one loop over argv that records every option (the later start-up
// steps act on them), the run-mode switches read right after it, and the two options
// handled before it. Matches are exact and case-sensitive.
#pragma once
#include <optional>
#include <string>
#include <vector>

#include "runtime/state/netplay_config.h"

// What the loop found. Values absent from the command line stay empty.
struct EntryOptions {
  std::string bios = "bios/openbios.bin";  // --bios or the first positional argument
  bool bios_given = false;
  std::optional<std::string> disc;          // --disc
  std::optional<std::string> game;          // --game: game.toml
  std::optional<std::string> memcard_dir;   // --memcard-dir: the writable-state folder
  std::optional<std::string> window_title;  // --window-title
  int renderer = -1;                        // --renderer: 0 software, 1 opengl, 2 vulkan
  bool launcher_request = false;            // --launcher, --netplay-query
  bool no_launcher = false;                 // --no-launcher and the headless modes
  int game_mode = -1;                       // --game-mode 1, --no-game-mode 0
  bool headless = false, headless_opengl = false, hidden_window = false;
  int debug_port = 0;  // --debug-port: start the debug command server on 127.0.0.1 (0: off)
  // The user's mistakes that stop the run, each a message naming it: an option the loop
  // does not know, an option whose value is missing.
  std::vector<std::string> mistakes;
};

// Whether any argument from argv[1] on equals `option`.
bool cmdline_has(int argc, const char *const *argv, const char *option);

// The argument loop (argv[1] on). Netplay options fill `netplay`. An unknown option, or
// one whose value would be past the end, goes into `mistakes`; a value that names no
// renderer and a second positional argument draw a warning on standard error. Path values (--bios, --disc, --game, --memcard-dir)
// that a shell split at spaces are joined back: the longest run of following arguments
// (up to one beginning with "--") that names an existing file or folder wins.
void cmdline_parse(int argc, const char *const *argv, EntryOptions *out, PsxNetplayConfig *netplay);

// PSX_HEADLESS (headless, no launcher) and PSX_HIDDEN_WINDOW (hidden window), after the loop.
void cmdline_apply_run_mode(EntryOptions *out);

// --audit-mod-plugins with the folders after it (up to an argument beginning with "--"):
// prints the audit on standard output; 0 for PASS, 1 for FAIL.
int cmdline_audit_mod_plugins(int argc, const char *const *argv);
