// The code-generation host: lets a user rebuild the whole program from their own disc. It
// finds the project folder (game.toml and the SDK command line), a Python interpreter and
// a cmake/compiler toolchain, runs the SDK's "generate" to regenerate the game (and BIOS)
// sources from the disc, and writes a deferred rebuild script that, once this process
// has gone, rebuilds the program with cmake and starts it with its launcher. It never
// draws: it fills callback slots of the launcher's game-information record.
#pragma once
#include <cstddef>
#include <cstdint>

struct VarnLauncherCGameInfo;

// Everything game-specific, as 14 texts (null or empty: the default). The record counts
// as linked only when `cmake_target` and `exe_basename` are set.
struct PsxCodegenConfig {
  const char *display_name;        // "Game"
  const char *root_env;            // "PSXVARN_PROJECT_ROOT"
  const char *build_dir_env;       // "PSXVARN_BUILD_DIR"
  const char *force_setup_env;     // "PSXVARN_FORCE_SETUP"
  const char *cli_script;          // "psxvarn/psxvarn_cli.py", relative to the root
  const char *root_marker;         // "game.toml"
  const char *game_toml;           // "game.toml"
  const char *game_dispatch;       // generated game dispatch file, relative to the root
  const char *build_dir_name;      // "build", else "build-release"
  const char *cmake_target;        // required
  const char *exe_basename;        // required
  const char *inprocess_help;      // stored, not read
  const char *rebuild_help;
  const char *manual_help;
};

// 1 when the generated sources are not complete; 0 when they are, or when the config is
// not linked or no project root is found.
int psxvarn_codegen_host_sources_missing(const PsxCodegenConfig *config);
// Answers "--setup-selfcheck" (a JSON report on standard output, exit 0, 1 or 2) and
// otherwise returns at once.
void psxvarn_codegen_host_forward_if_built(const PsxCodegenConfig *config, int argc, char **argv);
// Whether the force-setup variable asks for the set-up wizard (set, not empty, not "0...").
int psxvarn_codegen_host_setup_forced(const PsxCodegenConfig *config);
// Discovers the project and fills the launcher record's code-generation slots.
void psxvarn_codegen_host_apply(VarnLauncherCGameInfo *game_info, const PsxCodegenConfig *config);
// Ends the process by starting the deferred rebuild script (in a session of its own) or
// the rebuilt program; exit code 1 when neither can be started.
// `relaunch_path` is the path the launcher recorded for the relaunch.
[[noreturn]] void psxvarn_codegen_host_relaunch_or_exit(const char *disc_path, const char *relaunch_path);

// The pinned toolchain pack: where the update check and the download look (a base
// address standing for the code-hosting service) and the SHA-256 (64 hex digits) a
// downloaded pack must have before anything in it is extracted; an empty pin refuses
// every download. The build sets them; tests point them at a loopback server.
void psxvarn_codegen_host_set_pack_source(const char *web_base, const char *api_base, const char *sha256_hex);
// The retail BIOS image the BIOS discovery adopts (its CRC-32 over exactly 512 KiB).
uint32_t psxvarn_codegen_host_expected_bios_crc32();
