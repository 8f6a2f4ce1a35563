// The code-generation host: lets a user rebuild the whole program from their own disc. It
// finds the project folder (game.toml and the SDK command line), a Python interpreter and
// a cmake/compiler toolchain, runs the SDK's "generate" to regenerate the game (and BIOS)
// sources from the disc, and writes a deferred rebuild script that, once this process
// has gone, rebuilds the program with cmake and starts it with its launcher. It never
// draws: it fills callback slots of the launcher's game-information record.
#pragma once
#include <cstddef>
#include <cstdint>

// The launcher's progress callback (user data, fraction or -1, text) and job callback
// (input, output buffer, error buffer, progress; 1 on success) as the host offers them.
typedef void (*PsxCodegenProgress)(void *user, float fraction, const char *text);
typedef int32_t (*PsxCodegenJob)(const char *input, char *out, size_t out_size, char *error, size_t error_size,
                                 PsxCodegenProgress progress, void *user);

// What apply fills for the launcher (the frontend copies it into the launcher's record).
struct PsxCodegenSlots {
  int32_t host_present, setup_required, build_required;
  void (*persist_setup)(void *user, const char *disc_path, const char *bios_path);
  void (*persist_setup_discs)(void *user, const char *const *disc_paths, int32_t count, const char *bios_path);
  const char *const *disc_paths;  // the configuration's discs, disc 1 first (two or more)
  int32_t disc_count;
  int32_t generate_offered;
  const char *generate_label, *generate_progress_text, *generate_done_text;
  PsxCodegenJob generate, rebuild, pgo_optimize;
  int32_t rebuild_after_generate, restart_after_rebuild;
  const char *rebuild_progress_text, *rebuild_exit_text, *pgo_progress_text, *pgo_exit_text;
  int32_t toolchain_offered;
  int32_t (*toolchain_is_ready)(void);
  int32_t (*toolchain_ensure)(int32_t mode, const char *zip_path, char *error, size_t error_size,
                              PsxCodegenProgress progress, void *user);
  int32_t (*toolchain_update_available)(char *current, size_t current_size, char *latest, size_t latest_size);
  const char *(*toolchain_repair_note)(void);
  const char *step_label, *step_help;  // the set-up step's label and help (or the loop-breaker note)
};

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
int host_discovery_sources_missing(const PsxCodegenConfig *config);
// Answers "--setup-selfcheck" (a JSON report on standard output, exit 0, 1 or 2) and
// otherwise returns at once.
void psxvarn_codegen_host_forward_if_built(const PsxCodegenConfig *config, int argc, char **argv);
// Whether the force-setup variable asks for the set-up wizard (set, not empty, not "0...").
int psxvarn_codegen_host_setup_forced(const PsxCodegenConfig *config);
// Discovers the project and fills the launcher record's code-generation slots.
void psxvarn_codegen_host_apply(PsxCodegenSlots *slots, const PsxCodegenConfig *config);
// Ends the process by starting the deferred rebuild script (in a session of its own) or
// the rebuilt program; exit code 1 when neither can be started.
// `relaunch_path` is the path the launcher recorded for the relaunch.
[[noreturn]] void psxvarn_codegen_host_relaunch_or_exit(const char *disc_path, const char *relaunch_path);

// The pinned toolchain pack: where the update check and the download look (a base
// address standing for the code-hosting service) and the SHA-256 (64 hex digits) a
// downloaded pack must have before anything in it is extracted; an empty pin refuses
// every download. The build sets them; tests point them at a loopback server.
void host_set_pack_source(const char *web_base, const char *api_base, const char *sha256_hex);
// The retail BIOS image the BIOS discovery adopts (its CRC-32 over exactly 512 KiB).
uint32_t host_expected_bios_crc32();
