// The code-generation host's one state record and the helpers its files share: path
// rules, the host's private environment (what children inherit), child processes with
// argument vectors, small file helpers, and the operations one file offers another.
#pragma once
#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "runtime/native/codegen_host/codegen_host.h"

struct CodegenHostState {
  const PsxCodegenConfig *cfg = nullptr;
  std::string project_root, exe_path, cli_path, game_toml, python, cmake, build_dir, helper_path;
  std::string toolchain_bin, cli_toolchain_bin;
  std::string display, cmake_target, exe_basename;
  bool relaunch_is_helper = false, ready = false;
  std::vector<std::string> disc_paths;
  std::vector<const char *> disc_pointers;
  std::string tc_repair_note;
  std::string wizard_bios;
  bool wizard_bios_explicit = false;
  std::vector<std::string> wizard_discs;
  std::string loop_breaker_note;
  // Variables set for children; read before the process environment (no setenv, which
  // races with readers on other threads).
  std::map<std::string, std::string> env;
  // The pinned pack source.
  std::string pack_web_base = "https://github.com", pack_api_base = "https://api.github.com", pack_sha256;
  // A fake clock for the loop breaker's tests: 0 uses the real one.
  int64_t now_override = 0;
};
extern CodegenHostState g_host;

// Capacities of the module's texts: a longer value counts as not found.
constexpr size_t kRootCap = 1024, kPathCap = 1100, kToolchainCap = 1400;

// Path rules: join (A, "/" unless A is empty or ends in a separator, B), parent (trailing
// separators, the last component and the separators before it; "." when nothing is
// left), absolute ("/" or "\" first, or ":" second).
bool host_join(std::string *out, size_t cap, const std::string &a, const std::string &b);
std::string host_join(const std::string &a, const std::string &b);
std::string host_parent(const std::string &path);
bool host_is_absolute(const std::string &path);
bool host_is_file(const std::string &path);
bool host_is_dir(const std::string &path);
// The first line of a file, trailing tabs, line ends and spaces removed; "" when absent.
std::string host_first_line(const std::string &path, size_t max = 4095);
// Writes "value\n" to path (temporary name and rename), or removes the file when the
// value is empty. 1 on success.
bool host_write_line_file(const std::string &path, const std::string &value);
bool host_mkdir_p(const std::string &path);
// The full path of an existing file: the name, then root/name, then beside the program
// the rebuild makes; "" when none exists.
std::string host_absolutize_existing_file(const std::string &name);
std::string host_lower(std::string text);
bool host_off_value(const char *value);  // unset, empty or starting with "0"

// The environment as children see it.
const char *host_getenv(const std::string &name);
void host_setenv(const std::string &name, const std::string &value);
std::vector<std::string> host_child_env();  // "NAME=value" overrides for children

// Runs argv (no shell) and waits; 0 when it could not be started. Output lines go to
// on_line when given (standard error merged), else are dropped.
bool host_run(const std::vector<std::string> &argv, int *exit_code, const std::string &cwd = std::string(),
              void (*on_line)(const std::string &, void *) = nullptr, void *user = nullptr);
// The first line of a command's standard output (non-empty for success).
bool host_capture_first_line(const std::vector<std::string> &argv, std::string *out);
std::string host_find_on_path(const std::string &name);

// Discovery (host_discovery.cpp).
bool host_discover_project_root();
bool host_looks_like_project_root(const std::string &folder);
bool host_resolve_cli_path(const std::string &root, std::string *out);
bool host_find_python();
bool host_resolve_toolchain_bin(std::string *out);
bool host_resolve_toolchain_bin_under(const std::string &folder, std::string *out);
bool host_activate_toolchain_path();
bool host_find_cmake();
bool host_portable_cmake_ready();
bool host_toolchain_bin_is_healthy(const std::string &bin);
bool host_read_pack_version(const std::string &pack_root, std::string *out);
bool host_pack_meets_min_version(const std::string &pack_root);
bool host_min_version_applies();
// <0 when a is older than b, 0 equal, >0 newer.
int host_compare_versions(const char *a, const char *b);
bool host_bios_backends_present();
std::string host_game_dispatch_rel();
std::string host_exe_dir();

// The toolchain pack (host_toolchain.cpp).
int32_t host_toolchain_is_ready();
// The readiness test without repairs: a pack that passes it, or no pack at all and the
// system's cmake and C compiler passing the same smoke test.
bool host_toolchain_usable();
int32_t host_ensure_toolchain_with_progress(int32_t mode, const char *zip_path, char *error, size_t error_size,
                                            PsxCodegenProgress progress, void *user);
// Python for the SDK: the toolchain made ready (always, or only when no Python is found
// yet) and its folder put on PATH; 0 with the reason in `error` when there is none.
int32_t host_ensure_python(bool always_ensure, char *error, size_t error_size, PsxCodegenProgress progress,
                           void *user);
int32_t host_toolchain_update_available(char *current, size_t current_size, char *latest, size_t latest_size);
const char *host_toolchain_repair_note();
bool host_install_toolchain_from_zip(const std::string &zip, PsxCodegenProgress progress, void *user,
                                     std::string *error);
std::string host_sanitise_tag(const std::string &version);
std::string host_shared_base();

// Setup and generate (host_generate.cpp).
void host_persist_setup(void *user, const char *disc_path, const char *bios_path);
void host_persist_setup_discs(void *user, const char *const *disc_paths, int32_t count, const char *bios_path);
int32_t host_prepare_generate(const char *disc_path, char *out, size_t out_size, char *error, size_t error_size,
                              PsxCodegenProgress progress, void *user);
bool host_resolve_bios_arg(std::string *out);
void host_write_sidecars(const std::string &name, const std::string &value);
const char *host_loop_breaker_note();
void host_clear_generate_stamp();
void host_handle_progress_line(const std::string &line, PsxCodegenProgress progress, void *user);
// The value of "name":"value" in a progress line ("" when absent).
std::string host_json_member(const std::string &line, const char *name, size_t max);

// The deferred rebuild (host_rebuild.cpp).
int32_t host_rebuild_game(const char *disc_path, char *out, size_t out_size, char *error, size_t error_size,
                          PsxCodegenProgress progress, void *user);
// The same script with a profile-guided build trained on the disc.
int32_t host_pgo_optimize(const char *disc_path, char *out, size_t out_size, char *error, size_t error_size,
                          PsxCodegenProgress progress, void *user);

// The entry points' work (host_entry.cpp), behind the flat functions of codegen_host.h.
void host_entry_forward_if_built(const PsxCodegenConfig *config, int argc, char **argv);
int host_entry_setup_forced(const PsxCodegenConfig *config);
void host_entry_apply(PsxCodegenSlots *slots, const PsxCodegenConfig *config);
[[noreturn]] void host_entry_relaunch_or_exit(const char *disc_path, const char *relaunch_path);

// Copies text into a caller's buffer (terminated, cut to fit; nothing for a null buffer).
void host_copy_out(char *buffer, size_t size, const std::string &text);
void host_report(PsxCodegenProgress progress, void *user, float fraction, const char *text);
int32_t host_fail(char *error, size_t size, const std::string &message);
