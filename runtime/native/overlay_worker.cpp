// The overlay worker set-up: decides the capture store (environment, .env files, the
// default beside the program), configures the capture history, starts the native
// overlay loader on its cache, finds the overlay toolchain beside the program, builds
// the compile command and configures the autocompile and autocapture. Environment files
// are read only from the project folder and the program's folder, only when the user
// owns them, and the store they name must stay inside their folder.
#include "runtime/native/overlay_worker.h"

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <sys/stat.h>
#include <system_error>
#include <unistd.h>

#include "psx_cpu.h"
#include "runtime/native/autocompile.h"
#include "runtime/native/overlay_capture.h"
#include "runtime/native/overlay_loader.h"
#include "runtime/platform/plat_process.h"
#include "runtime/support/paths.h"
#include "runtime/support/psx_switch.h"

namespace fs = std::filesystem;

// A capture path as given when absolute, else joined to `base`.
static std::string resolve_overlay_capture_path(const std::string &value, const std::string &base);

namespace {

std::string joined(const std::string &folder, const std::string &name) { return (fs::path(folder) / name).string(); }

bool exists(const std::string &path) {
  std::error_code ec;
  return !path.empty() && fs::exists(path, ec);
}

bool is_file(const std::string &path) {
  struct stat st;
  return stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

std::string trim(const std::string &s) {
  const size_t a = s.find_first_not_of(" \t\r\n");
  if (a == std::string::npos) return "";
  return s.substr(a, s.find_last_not_of(" \t\r\n") - a + 1);
}

// Whether `path` lies inside `folder` (both made absolute, links resolved where they exist).
bool inside(const std::string &path, const std::string &folder) {
  std::error_code ec;
  const fs::path p = fs::weakly_canonical(fs::absolute(path, ec), ec);
  const fs::path f = fs::weakly_canonical(fs::absolute(folder, ec), ec);
  if (ec) return false;
  auto fi = f.begin(), pi = p.begin();
  for (; fi != f.end(); ++fi, ++pi)
    if (fi->empty()) continue;
    else if (pi == p.end() || *pi != *fi) return false;
  return true;
}

// The store a pair of values names against `base`: the captures path itself, or the
// root folder with the game's own folder; empty when neither is set.
std::string store_from(const std::string &captures, const std::string &root, const std::string &base,
                       const std::string &game_id) {
  if (!captures.empty()) return resolve_overlay_capture_path(captures, base);
  if (!root.empty()) return joined(joined(resolve_overlay_capture_path(root, base), game_id), "overlay_captures.json");
  return "";
}

std::string first_line(const std::string &path) {
  std::ifstream f(path);
  std::string line;
  if (!f || !std::getline(f, line)) return "";
  while (!line.empty() && (line.back() == ' ' || line.back() == '\r' || line.back() == '\n')) line.pop_back();
  return line.substr(0, 1099);
}

std::string quote_path_arg(const std::string &text) { return "\"" + text + "\""; }

}  // namespace

static std::string resolve_overlay_capture_path(const std::string &value, const std::string &base) {
  if (PSXVarnV4::host_path_is_absolute(value)) return value;
  return joined(base, value);
}

bool overlay_env_file_read(const std::string &path, OverlayEnvFile *out) {
  struct stat st;
  if (lstat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode) || st.st_uid != geteuid()) return false;
  std::ifstream f(path);
  if (!f) return false;
  std::string line;
  while (std::getline(f, line)) {
    line = trim(line);
    if (line.empty() || line[0] == '#') continue;
    const size_t eq = line.find('=');
    if (eq == std::string::npos) continue;
    const std::string key = trim(line.substr(0, eq));
    std::string value = trim(line.substr(eq + 1));
    if (value.size() >= 2 && (value[0] == '"' || value[0] == '\'') && value.back() == value[0])
      value = value.substr(1, value.size() - 2);
    if (key == "PSX_OVERLAY_CAPTURES") out->captures = value;
    if (key == "PSX_OVERLAY_CAPTURE_ROOT") out->capture_root = value;
  }
  return true;
}

std::string overlay_capture_store_path(const OverlayWorkerInputs &in) {
  const std::string fallback = joined(in.exe_dir, "overlay_captures.json");
  const std::string env =
      store_from(psx_switch_text(PSX_SW_OVERLAY_CAPTURES), psx_switch_text(PSX_SW_OVERLAY_CAPTURE_ROOT),
                 in.project_root, in.game_id);
  if (!env.empty()) return env;
  const std::pair<std::string, std::string> files[] = {
      {in.project_root, ".psxvarn.env"}, {in.project_root, ".env"}, {in.exe_dir, ".psxvarn.env"}};
  for (const auto &[folder, name] : files) {
    if (folder.empty()) continue;
    OverlayEnvFile e;
    if (!overlay_env_file_read(joined(folder, name), &e) || (e.captures.empty() && e.capture_root.empty())) continue;
    const std::string store = store_from(e.captures, e.capture_root, folder, in.game_id);
    if (inside(store, folder)) return store;
    fprintf(stderr, "psxvarn: %s names a capture store outside %s; using %s\n", joined(folder, name).c_str(),
            folder.c_str(), fallback.c_str());
    return fallback;
  }
  return fallback;
}

std::vector<std::string> build_overlay_compile_command(const OverlayWorkerInputs &in, const std::string &store,
                                                       const std::string &tier, const std::string &compiler) {
  const std::string t = joined(in.exe_dir, "overlay_toolchain");
  const std::string bundled = joined(joined(t, "python"), "python3");
  std::vector<std::string> argv = {is_file(bundled) ? bundled : plat_find_on_path("python3"),
                                   joined(t, "compile_overlays.py"),
                                   "--captures", store,
                                   "--game-toml", in.game_toml.empty() ? "game.toml" : in.game_toml,
                                   "--varniler", joined(t, "psxvarn-game"),
                                   "--runtime-include", joined(t, "include"),
                                   "--project-root", t,
                                   "--out-dir", joined(in.exe_dir, "cache")};
  if (g_psx_cps_mode) argv.push_back("--cps");
  argv.insert(argv.end(), {"--compiler", tier});
  if (tier == "gcc" && !compiler.empty()) argv.insert(argv.end(), {"--gcc", compiler});
  if (tier == "tcc") argv.insert(argv.end(), {"--tcc", joined(joined(t, "tcc"), "tcc")});
  return argv;
}

std::string overlay_command_display(const std::vector<std::string> &argv) {
  std::string out;
  for (size_t i = 0; i < argv.size(); i++) {
    const bool option = argv[i].compare(0, 2, "--") == 0 || (i > 0 && argv[i - 1] == "--compiler");
    out += (i ? " " : "") + (option ? argv[i] : quote_path_arg(argv[i]));
  }
  return out;
}

void overlay_worker_setup(const OverlayWorkerInputs &in) {
  const std::string fallback = joined(in.exe_dir, "overlay_captures.json");
  std::string store = overlay_capture_store_path(in);
  std::error_code ec;
  const fs::path folder = fs::path(store).parent_path();
  if (!folder.empty()) fs::create_directories(folder, ec);
  if (ec) {
    fprintf(stderr, "psxvarn: cannot create overlay capture store %s: %s\n", folder.string().c_str(),
            ec.message().c_str());
    store = fallback;
  } else {
    store = fs::path(store).lexically_normal().string();
  }
  if (!overlay_capture_set_path(store.c_str())) {
    store = fallback;
    if (!overlay_capture_set_path(store.c_str())) throw std::runtime_error("overlay capture path exceeds runtime limit");
  }
  overlay_capture_set_enabled(1);
  printf("psxvarn: additive overlay capture store = %s (+ .d history)\n", store.c_str());

  std::string persist;
  if (in.capture_history && !in.capture_persist_dir.empty()) {
    persist = joined(in.project_root, in.capture_persist_dir);
    fs::create_directories(persist, ec);
    if (ec) {
      fprintf(stderr, "psxvarn: cannot create overlay capture history %s: %s\n", persist.c_str(), ec.message().c_str());
      persist.clear();
    }
  }
  overlay_capture_configure_history(in.capture_history, persist.empty() ? nullptr : persist.c_str(),
                                    in.game_id.c_str());

  const std::string given_root = psx_switch_text(PSX_SW_OVERLAY_CACHE_ROOT);
  const std::string cache = given_root.empty() ? joined(in.exe_dir, "cache") : given_root;
  fs::create_directories(cache, ec);
  if (!overlay_loader_init(cache.c_str(), in.game_id.c_str(), in.codegen_config_hash)) {
    fprintf(stderr, "psxvarn: overlay loader: %s\n", overlay_loader_last_msg());
    return;
  }
  for (uint32_t address : in.native_block) overlay_loader_native_block_add(address);
  char tag[1024];
  if (overlay_cache_tag_dir("gcc", tag, sizeof tag)) printf("psxvarn: overlay loader: modules from %s\n", tag);
  overlay_autocapture_set_enabled(0);

  const std::string t = joined(in.exe_dir, "overlay_toolchain");
  const bool interpreter = is_file(joined(joined(t, "python"), "python3")) || !plat_find_on_path("python3").empty();
  const bool usable = interpreter && is_file(joined(t, "compile_overlays.py")) &&
                      (psx_switch_on(PSX_SW_OVERLAY_ALLOW_STALE_TOOLCHAIN) ||
                       autocompile_check_toolchain_hash(joined(t, "include").c_str(), overlay_loader_codegen_hash()) == 1);
  std::string compiler = first_line(joined(t, "compiler.txt"));
  if (!exists(compiler)) compiler.clear();
  const bool gcc_available = (usable || in.has_autocompile_cmd) && (autocompile_toolchain_available() || !compiler.empty());
  const int tier = overlay_backend_resolve(in.backend, gcc_available);

  std::string shell_cmd;
  std::vector<std::string> argv;
  if (tier == 3) {
    if (in.has_autocompile_cmd_tcc && !in.autocompile_cmd_tcc.empty()) {
      shell_cmd = in.autocompile_cmd_tcc;
    } else if (usable) {
      argv = build_overlay_compile_command(in, store, "tcc", compiler);
      printf("psxvarn: tcc tier using bundled toolchain (%s)\n", t.c_str());
    } else {
      printf("psxvarn: tcc tier active but no bundled toolchain at %s (overlay gaps -> interpreter)\n", t.c_str());
    }
  } else if (in.has_autocompile_cmd && !in.autocompile_cmd.empty()) {
    shell_cmd = in.autocompile_cmd;
  } else if (usable) {
    argv = build_overlay_compile_command(in, store, "gcc", compiler);
    printf("psxvarn: gcc tier using bundled toolchain (%s) with %s\n", t.c_str(),
           compiler.empty() ? "gcc from PATH" : compiler.c_str());
  }
  const std::string env_cmd = psx_switch_text(PSX_SW_OVERLAY_AUTOCOMPILE_CMD);
  if (!env_cmd.empty()) {
    shell_cmd = env_cmd;
    argv.clear();
    printf("psxvarn: overlay autocompile command overridden by environment\n");
  }
  if (psx_switch_on(PSX_SW_OVERLAY_AUTOCOMPILE_OFF)) {
    printf("psxvarn: overlay autocompile disabled by environment\n");
  } else if (!shell_cmd.empty() || !argv.empty()) {
    // The child writes into the folder the loader reads for its tier.
    char tier_tag[1024];
    if (!overlay_cache_tag_dir(tier == 3 ? "tcc" : "gcc", tier_tag, sizeof tier_tag)) snprintf(tier_tag, sizeof tier_tag, "%s", tag);
    autocompile_set_cache_paths(tier_tag, store.c_str());
    const std::string cwd_switch = psx_switch_text(PSX_SW_OVERLAY_AUTOCOMPILE_CWD);
    const std::string cwd = cwd_switch.empty() ? in.project_root : cwd_switch;
    if (!argv.empty())
      autocompile_configure_argv(argv, cwd.c_str());
    else
      autocompile_configure(shell_cmd.c_str(), cwd.c_str());
    overlay_autocapture_set_enabled(1);
    printf("psxvarn: overlay autocompile enabled (%s); cache=%s; captures=%s\n", overlay_backend_name(tier),
           cache.c_str(), store.c_str());
  }
  fflush(stdout);
}
