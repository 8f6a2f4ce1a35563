// The work behind the code-generation host's entry points (psxvarn_host_entry.cpp): the
// setup self-check report, apply (discover the project and fill the launcher's
// code-generation slots, with the game's disc list read from game.toml by a line
// scanner), and the relaunch that ends this process by starting the deferred rebuild
// script in a session of its own or the rebuilt program.
#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <system_error>

#include "runtime/native/codegen_host/host_state.h"

namespace fs = std::filesystem;

// POSIX leaves the declaration of this variable to the program. start_detached walks it to build
// the environment of the new process.
extern char **environ;

// A config counts as linked when both names are non-null. An empty string passes, since the text
// itself is not looked at.
static bool linked(const PsxCodegenConfig *c) { return c && c->cmake_target && c->exe_basename; }

// Null and "" both mean "not configured". The result is one of the two pointers, not a copy, so a
// slot filled from it stays valid only as long as the config's own string does.
static const char *slot_or(const char *v, const char *fallback) { return v && v[0] ? v : fallback; }

// Puts a backslash before each quote and backslash and wraps the result in quotes, so the folder
// a"b\c comes out as "a\"b\\c".
static std::string json_string(const std::string &text) {
  std::string out = "\"";
  for (char c : text) {
    if (c == '"' || c == '\\') out += '\\';
    out += c;
  }
  return out + "\"";
}

// Line scanner for one boolean key. It ignores which table the key stands in, and a later
// assignment overrides an earlier one. A file that can't be opened counts as false.
static bool overlay_cache_configured(const std::string &toml) {
  std::ifstream in(toml);
  if (!in) return false;
  bool value = false;
  for (std::string line; std::getline(in, line);) {
    size_t at = line.find_first_not_of(" \t");
    if (at == std::string::npos || line.compare(at, 13, "overlay_cache") != 0) continue;
    // The next non-blank character after the 13 letters must be "=". That rejects longer keys: in
    // "overlay_cache_dir = 1" the scan lands on "_" and the line is skipped.
    at = line.find_first_not_of(" \t", at + 13);
    if (at == std::string::npos || line[at] != '=') continue;
    at = line.find_first_not_of(" \t", at + 1);
    value = at != std::string::npos && line.compare(at, 4, "true") == 0;
  }
  return value;
}

// Does nothing unless --setup-selfcheck is among the arguments. With it, the function never
// returns: it prints one JSON object to stdout and ends the process. Exit status 1 means no report
// could be made (no config or no project root), 2 means a report with sources missing, 0 a report
// with none missing.
void host_entry_forward_if_built(const PsxCodegenConfig *config, int argc, char **argv) {
  bool asked = false;
  for (int i = 1; i < argc && !asked; i++) asked = argv[i] && std::strcmp(argv[i], "--setup-selfcheck") == 0;
  if (!asked) return;
  if (!linked(config)) {
    std::printf("{\"error\":\"no codegen host config linked\"}\n");
    std::fflush(stdout);
    std::exit(1);
  }
  // Called ahead of the empty-root test below, because nothing earlier in this function fills
  // g_host.project_root.
  const int missing = host_discovery_sources_missing(config);
  if (g_host.project_root.empty()) {
    std::printf("{\"error\":\"project root not found\"}\n");
    std::fflush(stdout);
    std::exit(1);
  }
  const std::string dispatch = host_game_dispatch_rel();
  char crc[16];
  // "0x" plus eight digits plus the terminator takes 11 bytes, which fits the 16 of the buffer.
  std::snprintf(crc, sizeof crc, "0x%08X", host_expected_bios_crc32());
  g_host.tc_repair_note.clear();
  const bool ready = host_toolchain_usable();
  auto b = [](bool v) { return std::string(v ? "true" : "false"); };
  const std::vector<std::pair<const char *, std::string>> members = {
      {"display_name", json_string(slot_or(config->display_name, "Game"))},
      {"project_root", json_string(g_host.project_root)},
      {"expected_bios_stem", json_string("SCPH1001")},
      {"expected_bios_id", json_string("SCPH-1001")},
      {"expected_bios_crc32", json_string(crc)},
      {"game_dispatch", json_string(dispatch)},
      {"game_dispatch_present", b(host_is_file(host_join(g_host.project_root, dispatch)))},
      {"bios_backends_present", b(host_bios_backends_present())},
      {"sources_missing", b(missing != 0)},
      {"overlay_cache_configured", b(overlay_cache_configured(host_join(g_host.project_root, "game.toml")))},
      {"toolchain_ready", b(ready)},
      {"toolchain_note", json_string("")},
  };
  // Every value is worked out before the first brace is printed. The index is needed for the
  // comma, which JSON forbids after the last member.
  std::printf("{\n");
  for (size_t i = 0; i < members.size(); i++)
    std::printf("  \"%s\": %s%s\n", members[i].first, members[i].second.c_str(), i + 1 < members.size() ? "," : "");
  std::printf("}\n");
  std::fflush(stdout);
  std::exit(missing ? 2 : 0);
}

// The [game] table's discs = [...] list (a line scanner: strings without escapes,
// "#" ends a line, "]" ends the list and the scan).
static std::vector<std::string> scan_disc_list(const std::string &toml) {
  // For discs = ["a.cue", "b.cue"] the result is a.cue, b.cue in file order, and the list may run
  // over several lines. If the file ends before "]", what was collected so far is returned. A
  // missing file gives an empty list.
  std::vector<std::string> discs;
  std::ifstream in(toml);
  bool in_game = false, in_list = false;
  for (std::string line; std::getline(in, line);) {
    if (line.size() > 1599) line.resize(1599);
    size_t at = line.find_first_not_of(" \t");
    // A blank line gets at == size, so inside a list the character loop below runs zero times and
    // the list stays open.
    if (at == std::string::npos) at = line.size();
    if (!in_list) {
      if (at == line.size() || line[at] == '#') continue;
      if (line[at] == '[') {
        // Each table heading resets this flag, so a discs key under another table is not picked
        // up.
        in_game = line.compare(at, 6, "[game]") == 0;
        continue;
      }
      if (!in_game || line.compare(at, 5, "discs") != 0) continue;
      size_t eq = line.find_first_not_of(" \t", at + 5);
      if (eq == std::string::npos || line[eq] != '=') continue;
      in_list = true;
      // Scanning resumes right after "=". The opening "[" needs no test of its own, as the loop
      // passes over whatever is not "#", "]" or a quote.
      at = eq + 1;
    }
    for (size_t i = at; i < line.size(); i++) {
      const char c = line[i];
      if (c == '#') break;
      if (c == ']') return discs;
      if (c != '"') continue;
      const size_t close = line.find('"', i + 1);
      if (close == std::string::npos) break;  // a string cut by its line is dropped
      const std::string s = line.substr(i + 1, close - i - 1);
      // Entries past the eighth, or of 1024 bytes and more, are dropped, but the scan goes on to
      // the closing bracket.
      if (discs.size() < 8 && s.size() < 1024) discs.push_back(s);
      // Jumps to the closing quote, so a "#" or "]" inside a disc name neither ends the line nor
      // the list.
      i = close;
    }
  }
  return discs;
}

// A null config is never forced. The config may name its own variable; otherwise
// PSXVARN_FORCE_SETUP is read, and host_off_value decides which values count as off.
int host_entry_setup_forced(const PsxCodegenConfig *config) {
  return config && !host_off_value(host_getenv(slot_or(config->force_setup_env, "PSXVARN_FORCE_SETUP")));
}

// Fills the slots in stages and stops at the first thing that is missing: project root, then CLI,
// then game.toml. Each early return leaves g_host.ready false, which makes host_prepare_generate
// refuse to run. g_host keeps the config pointer and some slots point at its strings, so the
// config has to outlive both.
void host_entry_apply(PsxCodegenSlots *g, const PsxCodegenConfig *config) {
  if (!g || !linked(config)) return;
  g_host.cfg = config;
  g_host.ready = g_host.relaunch_is_helper = false;
  // Clears what an earlier call may have left, so that an early return below can't leave old paths
  // in place. The wizard's BIOS and disc choices are not reset here.
  g_host.project_root.clear(), g_host.exe_path.clear(), g_host.cli_path.clear(), g_host.game_toml.clear();
  g_host.python.clear(), g_host.cmake.clear(), g_host.build_dir.clear(), g_host.helper_path.clear();
  g_host.toolchain_bin.clear();
  g_host.display = slot_or(config->display_name, "Game");
  g_host.cmake_target = config->cmake_target;
  g_host.exe_basename = config->exe_basename;
  const bool forced = host_entry_setup_forced(config) != 0;
  g->host_present = 1;
  auto require = [g] { g->setup_required = g->build_required = 1; };
  if (!host_discover_project_root()) {
    if (forced) require();
    return;
  }
  if (!host_resolve_cli_path(g_host.project_root, &g_host.cli_path)) {
    // Without the CLI nothing can be generated, so setup is asked for only when it is forced or
    // sources are really missing. A project with its sources in place can still start.
    if (forced || host_discovery_sources_missing(config)) require();
    return;
  }
  g_host.game_toml = host_join(g_host.project_root, slot_or(config->game_toml, "game.toml"));
  if (!host_is_file(g_host.game_toml)) return;
  g_host.ready = true;
  host_activate_toolchain_path();
  host_find_python();
  g->persist_setup = host_persist_setup;
  g_host.disc_paths = scan_disc_list(g_host.game_toml);
  // Relative entries are taken from the project root, not the working folder. One whose joined
  // path would reach 1024 bytes stays as written.
  for (std::string &d : g_host.disc_paths)
    if (!host_is_absolute(d) && host_join(g_host.project_root, d).size() < 1024) d = host_join(g_host.project_root, d);
  g_host.disc_pointers.clear();
  // The list is published for sets of two or more discs only. disc_pointers holds c_str() pointers
  // into disc_paths, so changing disc_paths after this point would leave the launcher with
  // dangling pointers.
  if (g_host.disc_paths.size() >= 2) {
    for (const std::string &d : g_host.disc_paths) g_host.disc_pointers.push_back(d.c_str());
    g->disc_paths = g_host.disc_pointers.data();
    g->disc_count = (int32_t)g_host.disc_pointers.size();
    g->persist_setup_discs = host_persist_setup_discs;
  }
  g->generate = host_prepare_generate;
  g->generate_offered = 1;
  g->generate_label = "Generate BIOS + game C & rebuild";
  g->generate_progress_text = "Generating BIOS + game sources…";
  g->generate_done_text = "Sources ready — building…";
  // The build folder: the variable, else the first that exists, else the configured name.
  const char *named = host_getenv(slot_or(config->build_dir_env, "PSXVARN_BUILD_DIR"));
  std::string build;
  // A value from the environment is used as it stands, without the project root in front and
  // without a check that the folder exists.
  if (named && named[0]) {
    build = named;
  } else {
    for (const char *name : {slot_or(config->build_dir_name, "build"), "build-release", "build", "build-ci"})
      if (host_is_dir(host_join(g_host.project_root, name))) {
        build = host_join(g_host.project_root, name);
        break;
      }
    // Reached when no candidate folder exists yet. The path names a folder still to be made, so a
    // first build gets a definite place.
    if (build.empty()) build = host_join(g_host.project_root, slot_or(config->build_dir_name, "build-release"));
  }
  std::string exe;
  bool rebuild = build.size() < kPathCap;
  if (rebuild) {
    std::string name = g_host.exe_basename;
    // The build folder may hold a file that names the real executable: for the target "game" it is
    // psxvarn_exe_name-game.txt. Its first line replaces the configured basename unless it is
    // empty or contains "/", which would lead out of the build folder.
    const std::string published =
        host_first_line(host_join(build, "psxvarn_exe_name-" + g_host.cmake_target + ".txt"), 255);
    if (!published.empty() && published.find('/') == std::string::npos) name = published;
    // This form of host_join reports false when the result does not fit the cap, and the rebuild
    // slots then stay unset.
    rebuild = host_join(&exe, kPathCap, build, name);
  }
  if (rebuild) {
    // build_dir and exe_path are set together or not at all. Other functions take an empty
    // exe_path to mean that there is no program folder to write sidecars to.
    g_host.build_dir = build;
    g_host.exe_path = exe;
    g->rebuild = host_rebuild_game;
    g->rebuild_after_generate = 1;
    g->restart_after_rebuild = 1;
    g->rebuild_progress_text = "Scheduling rebuild…";
    g->rebuild_exit_text = "Exiting for the rebuild — a helper will finish the build…";
    g->pgo_optimize = host_pgo_optimize;
    g->pgo_progress_text = "Scheduling FMV PGO optimize…";
    g->pgo_exit_text = "Exiting for PGO train + rebuild — a helper will finish the build…";
    g->toolchain_offered = 1;
    g->toolchain_is_ready = host_toolchain_is_ready;
    g->toolchain_ensure = host_ensure_toolchain_with_progress;
    g->toolchain_update_available = host_toolchain_update_available;
    g->toolchain_repair_note = host_toolchain_repair_note;
    g->step_label = "Generate & rebuild…";
    g->step_help = slot_or(config->rebuild_help,
                           "Uses your disc with the local psxvarn SDK to regenerate generated/, then quits and "
                           "rebuilds via a helper so the running program is not replaced while it runs.");
  } else {
    g->step_label = "Generate sources…";
    g->step_help = slot_or(config->manual_help,
                           "Regenerates generated/ with the local psxvarn SDK. Build dir could not be resolved — "
                           "rebuild manually, then relaunch.");
    g->generate_done_text = "Sources generated. Rebuild manually, then relaunch.";
  }
  g->persist_setup = host_persist_setup;
  // With all sources present the last success did its job, so its stamp goes and can't raise a
  // loop warning later. Otherwise setup is required, and if a recent success still left files
  // missing, the note takes the place of the help text. A forced setup skips that note.
  if (!host_discovery_sources_missing(config) && !forced) {
    host_clear_generate_stamp();
  } else {
    require();
    if (!forced && host_loop_breaker_note()) g->step_help = g_host.loop_breaker_note.c_str();
  }
}

// The launcher's test driving (its script, its hidden window) is for this process's
// launcher only: the rebuilt program's launcher is the user's again.
static const char *const kLauncherDrivingVars[] = {"QLX_SCRIPT", "QLX_TEST_HIDDEN"};

// Starts argv in a new session with the host's environment, from `cwd`; true once the
// program is running (an exec failure comes back through a close-on-exec pipe).
static bool start_detached(const std::vector<std::string> &argv, const std::string &cwd) {
  std::vector<std::string> env_text;
  for (char **e = environ; e && *e; e++) {
    const char *eq = std::strchr(*e, '=');
    if (!eq) continue;
    const std::string name(*e, (size_t)(eq - *e));
    bool driving = false;
    for (const char *v : kLauncherDrivingVars) driving = driving || name == v;
    // Names that the host sets itself are left out here and come from host_child_env() below, so
    // the inherited value does not end up beside the host's own.
    if (driving || g_host.env.count(name)) continue;
    env_text.push_back(*e);
  }
  for (const std::string &e : host_child_env()) env_text.push_back(e);
  // The pointers refer to the strings in argv and env_text, so they are gathered only after
  // env_text is complete; a later push_back could move the strings. Both arrays need the closing
  // null that execve looks for.
  std::vector<char *> args, envp;
  for (const std::string &a : argv) args.push_back(const_cast<char *>(a.c_str()));
  args.push_back(nullptr);
  for (const std::string &e : env_text) envp.push_back(const_cast<char *>(e.c_str()));
  envp.push_back(nullptr);
  int fds[2];
  // Close-on-exec is what makes the pipe tell success from failure: a successful execve closes the
  // child's write end and the parent reads end-of-file, while a failure sends errno through it.
  if (::pipe2(fds, O_CLOEXEC) != 0) return false;
  std::fflush(nullptr);
  const pid_t pid = ::fork();
  if (pid < 0) {
    ::close(fds[0]);
    ::close(fds[1]);
    return false;
  }
  if (pid == 0) {
    ::close(fds[0]);
    ::setsid();
    int err = 0;
    if (!cwd.empty() && ::chdir(cwd.c_str()) != 0) err = errno;
    // execve returns only on failure. It does no PATH search, so args[0] has to be a usable path,
    // and after the chdir above a relative one is resolved from cwd.
    if (!err) ::execve(args[0], args.data(), envp.data());
    err = err ? err : errno;
    (void)!::write(fds[1], &err, sizeof err);
    ::_exit(127);
  }
  ::close(fds[1]);
  int err = 0;
  ssize_t n;
  // The read is retried when a signal interrupts it. Zero bytes mean that the exec went through.
  while ((n = ::read(fds[0], &err, sizeof err)) < 0 && errno == EINTR) {
  }
  ::close(fds[0]);
  // Bytes arrived, so the child is about to exit. Waiting for it here keeps it from staying behind
  // as a zombie.
  if (n > 0) {
    ::waitpid(pid, nullptr, 0);
    return false;
  }
  return true;
}

// Never returns. It records the disc and BIOS choice where the next launch will look, starts the
// helper or the program, and exits with 0 only once start_detached has confirmed the start;
// otherwise with 1.
void host_entry_relaunch_or_exit(const char *disc_path, const char *relaunch_path) {
  if (!relaunch_path || !relaunch_path[0]) {
    std::fprintf(stderr, "psxvarn-codegen: relaunch requested but no path\n");
    std::exit(1);
  }
  const std::string path = relaunch_path;
  // When the helper is to run, relaunch_path is a script, so the sidecars are placed beside the
  // known executable and fall back to that path's folder only if there is none.
  const std::string anchor = g_host.exe_path.empty() ? path : g_host.exe_path;
  const std::string beside = host_parent(anchor);
  const std::string disc = disc_path ? disc_path : "";
  if (!disc.empty()) {
    host_write_line_file(host_join(beside, "disc.cfg"), disc);
    host_write_line_file("disc.cfg", disc);
    if (!g_host.project_root.empty()) host_write_line_file(host_join(g_host.project_root, "disc.cfg"), disc);
  }
  std::string bios = g_host.wizard_bios.empty() ? "" : host_absolutize_existing_file(g_host.wizard_bios);
  // An explicit choice that gives no existing file blanks the bios.cfg files, so an older path in
  // them does not come back at the next launch.
  if (bios.empty() && g_host.wizard_bios_explicit) {
    for (const std::string &p : {host_join(beside, "bios.cfg"), std::string("bios.cfg"),
                                 g_host.project_root.empty() ? "" : host_join(g_host.project_root, "bios.cfg"),
                                 g_host.build_dir.empty() ? "" : host_join(g_host.build_dir, "bios.cfg")})
      if (!p.empty()) host_write_line_file(p, "");
  } else {
    if (bios.empty()) {
      // No explicit choice was made, so an earlier one is looked up, in the working folder first
      // and then in the project root. A path found this way is written back to each place, which
      // brings the copies into line.
      std::string line = host_first_line("bios.cfg", 1099);
      if (line.empty() && !g_host.project_root.empty())
        line = host_first_line(host_join(g_host.project_root, "bios.cfg"), 1099);
      bios = host_absolutize_existing_file(line);
    }
    if (!bios.empty()) {
      g_host.wizard_bios = bios;
      host_write_line_file(host_join(beside, "bios.cfg"), bios);
      host_write_line_file("bios.cfg", bios);
      if (!g_host.project_root.empty()) host_write_line_file(host_join(g_host.project_root, "bios.cfg"), bios);
    }
  }
  bool started;
  // The helper is handed to /bin/sh as an argument, so the script needs no execute permission.
  if (g_host.relaunch_is_helper) {
    std::fprintf(stderr, "psxvarn-codegen: starting deferred rebuild helper\n");
    started = start_detached({"/bin/sh", path}, g_host.project_root);
  } else {
    std::fprintf(stderr, "psxvarn-codegen: relaunching %s\n", path.c_str());
    started = start_detached({path, "--launcher"}, g_host.project_root);
  }
  if (!started) {
    std::fprintf(stderr, "psxvarn-codegen: the process could not be started\n");
    std::exit(1);
  }
  std::fflush(nullptr);
  std::exit(0);
}
