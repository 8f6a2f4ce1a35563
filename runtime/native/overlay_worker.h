// The overlay worker set-up: where the capture store lives, the native overlay loader
// with its cache, the overlay toolchain beside the program, the compile command and the
// autocompile and autocapture. Runs once, on a thread of its own beside the launcher.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

struct OverlayWorkerInputs {
  std::string exe_dir, project_root, game_id, game_toml;
  bool capture_history = false;
  std::string capture_persist_dir;
  uint32_t codegen_config_hash = 0;
  std::string backend;  // "gcc", "tcc", "auto", "auto-no-gcc" or empty
  bool has_autocompile_cmd = false, has_autocompile_cmd_tcc = false;
  std::string autocompile_cmd, autocompile_cmd_tcc;
  std::vector<uint32_t> native_block;  // [runtime] overlay_native_block: never run natively
};

// The thread body; throws std::runtime_error("overlay capture path exceeds runtime limit")
// when no capture path can be used.
void overlay_worker_setup(const OverlayWorkerInputs &in);

// The capture store's path from the environment, the .env files and the default.
std::string overlay_capture_store_path(const OverlayWorkerInputs &in);
// One environment file's capture keys; false when it cannot be used (missing, not a
// regular file, not the user's own).
struct OverlayEnvFile {
  std::string captures, capture_root;
};
bool overlay_env_file_read(const std::string &path, OverlayEnvFile *out);
// The compile command for the tier "gcc" or "tcc" as an argument vector.
std::vector<std::string> build_overlay_compile_command(const OverlayWorkerInputs &in, const std::string &store,
                                                       const std::string &tier, const std::string &compiler);
// The vector as a command line for messages: every path between double quotes.
std::string overlay_command_display(const std::vector<std::string> &argv);
