// Discovery for the code-generation host: the project root (a variable, the working
// folder, the program's folder, each walked upward, and the layout that keeps a project
// beside its released builds), the SDK command line, Python, the toolchain pack's bin
// folder and cmake; the environment children inherit; the readiness and compile-and-link
// smoke tests; pack versions; and whether the generated sources are complete.
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <system_error>

#include "runtime/native/codegen_host/host_state.h"
#include "runtime/platform/plat_files.h"

namespace fs = std::filesystem;

// Finds what a rebuild needs and records it in g_host: project root, Python, toolchain and cmake.
// Searches go through candidates in a fixed order and stop at the first that passes, so the order
// is the precedence. Names that a game can change come from the config record by position, which
// is why g_host.cfg must be set before discovery starts. The toolchain search also looks inside
// the project, so the root should be known first. Activating a toolchain changes this process's
// environment, which later searches and child processes then see.
static const char *slot(int i, const char *fallback) {
  const char *const *slots = g_host.cfg ? &g_host.cfg->display_name : nullptr;
  const char *v = slots ? slots[i] : nullptr;
  return v && v[0] ? v : fallback;
}

// Position 7 is game_dispatch, counting display_name as 0. Reordering the record's fields would
// silently change what these numbers select.
std::string host_game_dispatch_rel() { return slot(7, "generated/SLUS_908.22_dispatch.cpp"); }

// A path too long for the root limit becomes an empty string, which discovery treats as no program
// folder.
std::string host_exe_dir() {
  const std::string dir = plat_exe_dir();
  return dir.size() < kRootCap ? dir : std::string();
}

// The configured script is tried first, then the standard place, so a config that names a script
// this project lacks still finds the usual one. On failure the output is untouched.
bool host_resolve_cli_path(const std::string &root, std::string *out) {
  std::string p;
  if (host_join(&p, kPathCap, root, slot(4, "psxvarn/psxvarn_cli.py")) && host_is_file(p)) return *out = p, true;
  if (host_join(&p, kPathCap, root, "psxvarn/psxvarn_cli.py") && host_is_file(p)) return *out = p, true;
  return false;
}

bool host_looks_like_project_root(const std::string &folder) {
  std::string marker, cli;
  return host_join(&marker, kPathCap, folder, slot(5, "game.toml")) && host_is_file(marker) &&
         host_resolve_cli_path(folder, &cli);
}

// The global root changes only once the folder has passed every test, so a rejected candidate
// leaves an earlier root in place.
static bool adopt_root(const std::string &folder) {
  if (folder.empty() || folder.size() >= kRootCap || !host_looks_like_project_root(folder)) return false;
  g_host.project_root = folder;
  return true;
}

// Tests the starting folder and then its parents, ten folders at the most. A parent equal to the
// folder itself means the top is reached.
static bool walk_up_for_project_root(std::string folder) {
  for (int i = 0; i < 10; i++) {
    if (adopt_root(folder)) return true;
    const std::string parent = host_parent(folder);
    if (parent == folder) break;
    folder = parent;
  }
  return false;
}

static std::string last_component(const std::string &path) {
  // Trailing separators go first, so "/p/releases/" yields "releases" and not an empty name.
  std::string p = path;
  while (!p.empty() && (p.back() == '/' || p.back() == '\\')) p.pop_back();
  const size_t at = p.find_last_of("/\\");
  return at == std::string::npos ? p : p.substr(at + 1);
}

// A project kept beside its released builds: <project>/releases/<version>/<program> has
// its sources in <project>/src/current.
static bool try_releases_src_current(std::string folder) {
  // Starting from /p/releases/1.2, the parent is named "releases", so /p/src/current is tried.
  // Starting from /p/releases, the first test below gives the same folder. The name is compared
  // without regard to case.
  for (int i = 0; i < 8; i++) {
    const std::string parent = host_parent(folder);
    if (host_lower(last_component(folder)) == "releases" && adopt_root(host_join(parent, "src/current"))) return true;
    if (host_lower(last_component(parent)) == "releases" && adopt_root(host_join(host_parent(parent), "src/current")))
      return true;
    if (parent == folder) break;
    folder = parent;
  }
  return false;
}

bool host_discover_project_root() {
  const char *named = host_getenv(slot(1, "PSXVARN_PROJECT_ROOT"));
  // The named folder must be the root itself; it is not walked upward. If it does not qualify, the
  // search goes on with the working folder instead of failing.
  if (named && named[0] && adopt_root(named)) return true;
  std::error_code ec;
  const std::string cwd = fs::current_path(ec).string();
  // The working folder comes before the program's own, so starting the program from inside another
  // project selects that project.
  if (!ec && cwd.size() < kRootCap && (walk_up_for_project_root(cwd) || try_releases_src_current(cwd))) return true;
  const std::string exe = host_exe_dir();
  return !exe.empty() && (walk_up_for_project_root(exe) || try_releases_src_current(exe));
}

// Python: the named interpreters, the pack's own, then what the system runs as python3.
static bool python_usable(const char *path) { return path && path[0] && host_is_file(path); }

// The bin/ names come first, and python3 before python within each place.
static bool python_under(const std::string &folder, std::string *out) {
  if (!host_is_dir(folder)) return false;
  for (const char *name : {"bin/python3", "bin/python", "python3", "python"}) {
    const std::string p = host_join(folder, name);
    if (host_is_file(p)) return *out = p, true;
  }
  return false;
}

bool host_find_python() {
  for (const char *name : {"KESTROM_PYTHON", "PYTHON"}) {
    const char *v = host_getenv(name);
    if (python_usable(v)) return g_host.python = v, true;
  }
  std::string bin, found;
  // The pack's Python is expected beside its bin folder, in <pack>/python.
  if (host_resolve_toolchain_bin(&bin) && python_under(host_join(host_parent(bin), "python"), &found))
    return g_host.python = found, true;
  for (const char *exe : {"python3", "python"}) {
    // The interpreter is asked for its own path, so g_host.python holds a real file and not a bare
    // name that depends on PATH.
    if (host_capture_first_line({exe, "-c", "import sys; print(sys.executable)"}, &found) && host_is_file(found))
      return g_host.python = found, true;
  }
  return false;
}

// Toolchain packs: a folder whose bin/ holds cmake, clang and ld.lld (or lld).
bool host_resolve_toolchain_bin_under(const std::string &folder, std::string *out) {
  if (!host_is_dir(folder)) return false;
  std::string p;
  // Finding cmake is enough at this stage; the compiler and linker are tested in
  // host_toolchain_bin_is_healthy. The folder itself is tried first, then the folders directly
  // inside it, no deeper.
  if (host_join(&p, kToolchainCap, folder, "bin/cmake") && host_is_file(p)) return *out = host_join(folder, "bin"), true;
  std::error_code ec;
  std::vector<std::string> names;
  for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
    const std::string name = it->path().filename().string();
    // A pack the readiness test set aside is never found again.
    const bool broken = name.size() > 7 && name.compare(name.size() - 7, 7, ".broken") == 0;
    if (!name.empty() && name[0] != '.' && !broken) names.push_back(name);
  }
  for (const std::string &name : names) {
    const std::string sub = host_join(folder, name);
    if (host_join(&p, kToolchainCap, sub, "bin/cmake") && host_is_file(p)) return *out = host_join(sub, "bin"), true;
  }
  return false;
}

// The order of the add calls is the order of the search. Variables that are unset or empty add
// nothing, and paths that differ only in case are kept once.
static std::vector<std::string> cache_bases() {
  std::vector<std::string> bases;
  auto add = [&](const char *var, const char *tail) {
    const char *v = host_getenv(var);
    if (!v || !v[0] || bases.size() >= 12) return;
    const std::string b = tail ? host_join(v, tail) : std::string(v);
    if (b.size() >= kToolchainCap) return;
    for (const std::string &have : bases)
      if (host_lower(have) == host_lower(b)) return;
    bases.push_back(b);
  };
  add("KESTROM_TOOLCHAIN_CACHE", nullptr);
  add("KESTROM_DATA_HOME", "toolchains/cmake-clang-v1");
  add("XDG_DATA_HOME", "kestrom/toolchains/cmake-clang-v1");
  add("XDG_DATA_HOME", "psxvarn/toolchains/cmake-clang-v1");
  add("HOME", ".local/share/kestrom/toolchains/cmake-clang-v1");
  add("HOME", ".local/share/psxvarn/toolchains/cmake-clang-v1");
  return bases;
}

// Prefers the first base with "kestrom" in its path, else takes the first base, else gives an
// empty string. With just HOME set, the result is
// $HOME/.local/share/kestrom/toolchains/cmake-clang-v1.
std::string host_shared_base() {
  const std::vector<std::string> bases = cache_bases();
  for (const std::string &b : bases)
    if (b.find("kestrom") != std::string::npos) return b;
  return bases.empty() ? std::string() : bases[0];
}

// Precedence runs from the folder given by the command line tool, through the variables and the
// project's own toolchain, to the shared caches. The project steps are skipped while no root is
// known.
bool host_resolve_toolchain_bin(std::string *out) {
  if (!g_host.cli_toolchain_bin.empty() && host_is_file(host_join(g_host.cli_toolchain_bin, "cmake")))
    return *out = g_host.cli_toolchain_bin, true;
  for (const char *var : {"KESTROM_TOOLCHAIN_DIR", "PSXVARN_TOOLCHAIN_DIR", "TOOLCHAIN_DIR", "KWZ_TOOLCHAIN_DIR"}) {
    const char *v = host_getenv(var);
    if (v && v[0] && host_resolve_toolchain_bin_under(v, out)) return true;
  }
  if (!g_host.project_root.empty()) {
    const std::string pointed = host_first_line(host_join(g_host.project_root, "toolchain/.psxvarn-bin"), 1399);
    if (!pointed.empty() && host_is_file(host_join(pointed, "cmake"))) return *out = pointed, true;
    if (host_resolve_toolchain_bin_under(host_join(g_host.project_root, "toolchain"), out)) return true;
  }
  // For each base, "latest" and "offline" are tried before the base as a whole, so a pack under
  // either name wins over its neighbours.
  for (const std::string &base : cache_bases())
    if (host_resolve_toolchain_bin_under(host_join(base, "latest"), out) ||
        host_resolve_toolchain_bin_under(host_join(base, "offline"), out) ||
        host_resolve_toolchain_bin_under(base, out))
      return true;
  return false;
}

bool host_activate_toolchain_path() {
  // Cleared first, so an empty toolchain_bin after the call means that no toolchain is active.
  g_host.toolchain_bin.clear();
  std::string bin;
  if (!host_resolve_toolchain_bin(&bin)) return false;
  g_host.toolchain_bin = bin;
  const std::string pack = host_parent(bin);
  const char *old = host_getenv("PATH");
  std::string front = bin, python;
  if (python_under(host_join(pack, "python"), &python)) {
    // For a pack /packs/v1 with python/bin/python3, the front becomes
    // /packs/v1/python/bin:/packs/v1/bin. Setting KESTROM_PYTHON makes host_find_python choose
    // this interpreter ahead of its other sources.
    front = host_parent(python) + ":" + bin;
    host_setenv("KESTROM_PYTHON", python);
  }
  const std::string path = old && old[0] ? front + ":" + old : front;
  // A PATH that would grow past 8191 characters is left as it was; the other variables are still
  // set.
  if (path.size() <= 8191) host_setenv("PATH", path);
  // host_resolve_toolchain_bin reads this variable before the others, so later searches settle on
  // the same pack unless the command line tool names a folder.
  host_setenv("KESTROM_TOOLCHAIN_DIR", pack);
  host_setenv("ZLIB_ROOT", pack);
  const char *prefix = host_getenv("CMAKE_PREFIX_PATH");
  const std::string prefix_text = prefix ? prefix : "";
  if (prefix_text.find(pack) == std::string::npos)
    host_setenv("CMAKE_PREFIX_PATH", prefix_text.empty() ? pack : pack + ":" + prefix_text);
  return true;
}

// A cmake named by the CMAKE variable wins, then the active or findable pack, then PATH. The old
// result is cleared first, so a failure leaves an empty name.
bool host_find_cmake() {
  g_host.cmake.clear();
  const char *named = host_getenv("CMAKE");
  if (named && host_is_file(named)) return g_host.cmake = named, true;
  std::string bin;
  if ((!g_host.toolchain_bin.empty() || host_resolve_toolchain_bin(&bin)) &&
      host_is_file(host_join(g_host.toolchain_bin.empty() ? bin : g_host.toolchain_bin, "cmake")))
    return g_host.cmake = host_join(g_host.toolchain_bin.empty() ? bin : g_host.toolchain_bin, "cmake"), true;
  if (!host_find_on_path("cmake").empty()) return g_host.cmake = "cmake", true;  // a bare name: not a pack
  return false;
}

// True needs both a child that started and a zero exit status; the code begins at 1 so an unset
// status does not pass.
static bool exits_zero(const std::vector<std::string> &argv) {
  int code = 1;
  return host_run(argv, &code) && code == 0;
}

// Goes from cheap to costly: the files exist, the tools start, and then a tiny program is compiled
// and linked. The last step finds a pack whose tools answer "--version" but cannot produce a
// program.
bool host_toolchain_bin_is_healthy(const std::string &bin) {
  const std::string cmake = host_join(bin, "cmake"), clang = host_join(bin, "clang");
  if (!host_is_file(cmake) || !exits_zero({cmake, "--version"})) return false;
  if (!host_is_file(clang) || !(host_is_file(host_join(bin, "ld.lld")) || host_is_file(host_join(bin, "lld"))))
    return false;
  if (!exits_zero({clang, "--version"})) return false;
  // The probe lives in a private folder of its own, so nobody can swap it.
  const std::string dir = plat_make_temp_dir("psxvarn-tc-probe-");
  if (dir.empty()) return false;
  const std::string source = dir + "/probe.c", output = dir + "/probe";
  std::string err;
  bool ok = plat_write_file_atomic(source, std::string("int main(void){return 0;}\n"), &err) != 0;
  if (ok) {
    const std::string saved = host_getenv("PATH") ? host_getenv("PATH") : "";
    // The pack's folder leads PATH during the probe so that clang can find the linker beside it.
    // This affects the whole process, so the saved value is put back straight after the run.
    host_setenv("PATH", saved.empty() ? bin : bin + ":" + saved);
    ok = exits_zero({clang, source, "-o", output});
    host_setenv("PATH", saved);
  }
  std::error_code ec;
  fs::remove_all(dir, ec);
  return ok;
}

// A plain text search in the first 4095 bytes, not a JSON parse. The 9 skips the key with its
// quotes, so {"version": "1.0.20"} gives 1.0.20. An empty version counts as a failure.
bool host_read_pack_version(const std::string &pack_root, std::string *out) {
  std::ifstream in(host_join(pack_root, "kestrom-toolchain.json"), std::ios::binary);
  if (!in) return false;
  std::string text(4095, '\0');
  in.read(text.data(), (std::streamsize)text.size());
  // A shorter file is normal here: gcount gives the bytes really read, and the rest of the buffer
  // is dropped.
  text.resize((size_t)in.gcount());
  size_t at = text.find("\"version\"");
  if (at == std::string::npos) return false;
  at = text.find('"', at + 9);
  if (at == std::string::npos) return false;
  const size_t end = text.find('"', at + 1);
  if (end == std::string::npos) return false;
  *out = text.substr(at + 1, end - at - 1);
  return !out->empty();
}

// Compares number by number, not as text: "1.0.9" is below "1.0.14" because 9 is less than 14. A
// leading v before a digit is ignored. Neither argument may be null.
int host_compare_versions(const char *a, const char *b) {
  auto skip_v = [](const char *&p) {
    if ((p[0] == 'v' || p[0] == 'V') && p[1] >= '0' && p[1] <= '9') p++;
  };
  skip_v(a);
  skip_v(b);
  for (;;) {
    auto number = [](const char *&p, bool *had) {
      uint64_t v = 0;
      *had = *p >= '0' && *p <= '9';
      // Digits stop counting once the value reaches 10^17, which keeps it below 10^18 and so
      // within 64 bits.
      for (; *p >= '0' && *p <= '9'; p++)
        if (v < 100000000000000000ull) v = v * 10 + (uint64_t)(*p - '0');  // longer numbers saturate
      return v;
    };
    bool ha, hb;
    const uint64_t va = number(a, &ha), vb = number(b, &hb);
    if (va != vb) return va > vb ? 1 : -1;
    // Reached with equal values. If just one side still has a number, that side is newer, so
    // "1.0.0" is above "1.0". If neither has one the versions are equal, and a suffix is ignored:
    // "1.0.14-rc1" equals "1.0.14".
    if (!ha || !hb) return ha == hb ? 0 : (ha ? 1 : -1);
    if (*a == '.') a++;
    if (*b == '.') b++;
  }
}

static const char *min_version() {
  const char *v = host_getenv("KESTROM_TOOLCHAIN_MIN_VERSION");
  return v && v[0] ? v : "1.0.14";
}

// "0", "off" or "none", in any case, in the minimum-version variable switches the test off.
bool host_min_version_applies() {
  const std::string v = host_lower(min_version());
  return !(v == "0" || v == "off" || v == "none");
}

// With the test on, a pack whose version cannot be read, or is longer than 63 characters, does not
// pass. With it off, such a pack does.
bool host_pack_meets_min_version(const std::string &pack_root) {
  if (!host_min_version_applies()) return true;
  std::string version;
  if (!host_read_pack_version(pack_root, &version) || version.size() > 63) return false;
  return host_compare_versions(version.c_str(), min_version()) >= 0;
}

bool host_portable_cmake_ready() {
  // Demands a file path, which keeps out the bare "cmake" that host_find_cmake stores for a system
  // copy on PATH.
  if (!host_find_cmake() || !host_is_file(g_host.cmake) || !exits_zero({g_host.cmake, "--version"})) return false;
  std::string bin = g_host.toolchain_bin;
  if (bin.empty() && !host_resolve_toolchain_bin(&bin)) return false;
  // The version test comes first because it reads one small file, while the health test starts
  // several processes.
  return host_pack_meets_min_version(host_parent(bin)) && host_toolchain_bin_is_healthy(bin);
}

// The BIOS backends sit beside the game's dispatch file: <stem>_dispatch.cpp naming the
// backend record <prefix>_psx_bios_backend, with its first function shard.
bool host_bios_backends_present() {
  // One complete backend is enough. File names are tried as written and in lower case, and the
  // record's name is matched in lower case, so openbios_psx_bios_backend is found however the
  // source spells it.
  const std::string dir = host_parent(host_join(g_host.project_root, host_game_dispatch_rel()));
  for (const char *name : {"OpenBIOS", "SCPH1001"}) {
    for (const std::string &stem : {std::string(name), host_lower(name)}) {
      if (!host_is_file(host_join(dir, stem + "_funcs_0.cpp"))) continue;
      std::ifstream in(host_join(dir, stem + "_dispatch.cpp"));
      const std::string symbol = host_lower(std::string(name) + "_psx_bios_backend");
      for (std::string line; std::getline(in, line);)
        if (host_lower(line).find(symbol) != std::string::npos) return true;
    }
  }
  return false;
}

static bool linked(const PsxCodegenConfig *c) { return c && c->cmake_target && c->exe_basename; }

int host_discovery_sources_missing(const PsxCodegenConfig *config) {
  if (!linked(config)) return 0;
  // Must precede the discovery, which reads the root variable and marker names through it. The
  // pointer is kept, so the config has to outlive this call.
  g_host.cfg = config;
  // A root found earlier is reused without a new search. Having no root gives 0, since there is no
  // project whose sources could be generated.
  if (g_host.project_root.empty() && !host_discover_project_root()) return 0;
  std::string dispatch;
  if (!host_join(&dispatch, kPathCap, g_host.project_root, host_game_dispatch_rel()) || !host_is_file(dispatch))
    return 1;
  return host_bios_backends_present() ? 0 : 1;
}
