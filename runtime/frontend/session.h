// A game session's machine, in the order the program entry builds it: the BIOS
// activated with guest memory initialised; then the renderer backend, the GPU, the
// devices, player 1's pad, the CD-ROM drive with the mounted disc, the disc roster and
// its tray, the read-ahead routes, the disc's region and power-on video standard, the
// disc speed, the memory cards and the exit handlers; then the processor at the reset
// vector with the BIOS emulation plan.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "psx_cpu.h"
#include "runtime/config/runtime_config.h"
#include "runtime/frontend/startup_config.h"

// Player 1's pad as the session starts it.
struct SessionPad {
  std::string device = "keyboard";  // "" or "none", "keyboard", "gamepad"/"controller"/"auto", or a gamepad id
  int mode = 1;                     // 1 analog, 2 digital
  int deadzone = 3277;              // stick deadzone, 0..32767 (below 1: input.ini's)
};

struct SessionSetup {
  int renderer = 0;  // requested: 0 software, 1 OpenGL, 2 Vulkan
  // Everything start-up decided about the picture (the video switches of session set-up
  // are read over a copy of it).
  PSXVarnV4::VideoSettings video;
  std::string disc;             // the image to mount; empty for an empty drive
  std::string expected_serial;  // what identifies the disc's region
  // The game's discs: with two or more the tray can change them. The mounted disc is the
  // roster entry of the same file stem, else `selected_disc` (1-based).
  std::vector<std::string> roster;
  int32_t selected_disc = 1;
  std::string settings_file;  // settings.toml, where a changed disc is remembered; empty: nowhere
  // The drive's read-ahead routes from game.toml.
  std::vector<PSXVarnV4::RuntimeConfig::WarmCdRoute> warm_routes;
  std::string disc_speed;      // "instant", "4x", "2x"; anything else console speed
  int32_t instant_rate = 0;    // sectors per frame of instant loads; 0 keeps it
  std::string memcard_folder;  // card1.mcd and card2.mcd by default
  std::string card_path[2];    // empty: the default names
  bool card_inserted[2] = {true, true};
  SessionPad pad;
  bool has_game_config = false;  // the game's executable and entry below are known
  std::string game_exe;          // the local executable (text image guard)
  uint32_t load_address = 0;
  uint32_t game_entry = 0;
};

// What the set-up decided, for the entry's report and for tests.
struct SessionReport {
  int backend = 0;     // the renderer backend in use
  std::string region;  // "NTSC-U", "PAL", "NTSC-J" or empty
  int pal = 0;         // the power-on video standard
  int disc_speed = 1;  // the divisor applied once the game starts (0 instant)
};

// "psxvarn runtime: loading BIOS from ...", the per-boot resets, the backend matching the
// file activated and guest memory initialised from it. 0 after "BIOS activate failed".
int session_activate_bios(const std::string &bios_path, const std::string &exe_dir);

// Builds the machine around the active BIOS. 0 after the "Disc Could Not Be Mounted"
// warning when the disc does not mount.
int session_set_up(const SessionSetup &setup, SessionReport *report);

// What start-up decided for the processor's start: the BIOS emulation plan's requests and
// the guest thread scheduler's default.
struct SessionStart {
  bool bios_hle = false;   // call-level BIOS emulation ("PSX_BIOS_HLE" beats it when given)
  bool fast_boot = false;  // skip the BIOS intro
  bool hle_scheduler = true;
  // Save states and rewind, set up only with a game entry address.
  uint32_t game_entry = 0;
  std::string state_dir;  // the writable-state folder the slots live under
  int disc_scope = 0;     // the selected disc of a roster of two or more, else 0
  bool rewind = false;
  int32_t rewind_depth = 50, rewind_interval = 15;
};

// The processor at the reset vector, the BIOS emulation plan and the core's pointers into
// `cpu`, which must outlive the run.
void session_start_cpu(CPUState *cpu, const SessionStart &start = SessionStart());

// Every pointer into a context is dropped (the context of an earlier boot may be gone).
void session_release_cpu();
