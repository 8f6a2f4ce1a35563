// Setup persistence and generate: the wizard's disc and BIOS choice in the bios.cfg and
// disc.cfg sidecars (project root, working folder, build folder), the retail BIOS found
// near the project, the SDK's "generate" run with its JSON progress lines turned into
// launcher progress and its failure into one message, the stamp of the last success and
// the note that stops the wizard from looping when a success still left sources missing.
#include <algorithm>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <system_error>

#include "runtime/native/codegen_host/host_state.h"
#include "runtime/support/crc32.h"
#include "runtime/support/log.h"

namespace fs = std::filesystem;

// Both the self-check report and adopt_retail_bios take the value from here, so the dump that is
// reported and the dump that is accepted can't differ.
uint32_t host_expected_bios_crc32() { return 0x37157331u; }  // SCPH-1001

// Writes one value under the same name to up to three places. The bare name means the working
// folder; the other two are skipped while their path is unknown.
void host_write_sidecars(const std::string &name, const std::string &value) {
  if (!g_host.project_root.empty()) host_write_line_file(host_join(g_host.project_root, name), value);
  host_write_line_file(name, value);
  if (!g_host.exe_path.empty()) host_write_line_file(host_join(host_parent(g_host.exe_path), name), value);
}

// An empty string is a choice too: it records that the user wants no BIOS file, and the explicit
// flag then stops host_resolve_bios_arg from searching for one. The path must not be null.
static void persist_bios(const char *bios_path) {
  g_host.wizard_bios_explicit = true;
  g_host.wizard_bios = bios_path[0] ? host_absolutize_existing_file(bios_path) : std::string();
  host_write_sidecars("bios.cfg", g_host.wizard_bios);
}

// A null BIOS path leaves the earlier choice alone, whereas "" clears it. A null or empty disc
// path leaves disc.cfg as it is.
void host_persist_setup(void *, const char *disc_path, const char *bios_path) {
  if (bios_path) persist_bios(bios_path);
  if (disc_path && disc_path[0]) host_write_sidecars("disc.cfg", disc_path);
}

// The BIOS is stored even when the disc list is missing or empty. Of the list, the first eight
// entries are used.
void host_persist_setup_discs(void *, const char *const *disc_paths, int32_t count, const char *bios_path) {
  if (bios_path) persist_bios(bios_path);
  if (!disc_paths || count <= 0) return;
  g_host.wizard_discs.clear();
  size_t last = 0;
  std::string joined;
  for (int32_t i = 0; i < count && i < 8; i++) {
    // A null or overlong path becomes an empty entry instead of being skipped, so the discs after
    // it keep their position in the set.
    std::string d = disc_paths[i] ? disc_paths[i] : "";
    if (d.size() > 1023) d.clear();
    // Remembers the position after the last non-empty entry. For "a", "", "c", "" it ends at 3, so
    // the resize below drops the trailing blank but keeps the gap in the middle.
    if (!d.empty()) last = (size_t)i + 1;
    g_host.wizard_discs.push_back(d);
    joined += (i ? "\n" : "") + d;
  }
  g_host.wizard_discs.resize(last);
  if (last == 0 || joined.size() + 2 > 8239) return;
  host_write_sidecars("disc.cfg", joined);
}

// Looks near the project and then near the program for a file that is exactly the expected dump.
// From each start it tries the folder itself and up to five parents, so the nearest match wins. A
// hit is stored in g_host and in the bios.cfg sidecars, and later calls find it there without a
// search.
static bool adopt_retail_bios(std::string *out) {
  std::vector<std::string> starts;
  if (!g_host.project_root.empty()) starts.push_back(g_host.project_root);
  if (!g_host.exe_path.empty()) starts.push_back(host_parent(g_host.exe_path));
  for (std::string folder : starts) {
    for (int up = 0; up <= 5; up++) {
      for (const char *sub : {"bios", "", "system", "firmware", "psxvarn/bios", "psxvarn-v4/bios"})
        for (const char *name : {"SCPH1001.BIN", "scph1001.bin", "SCPH-1001.BIN", "scph-1001.bin"}) {
          const std::string candidate = host_join(sub[0] ? host_join(folder, sub) : folder, name);
          std::error_code ec;
          // The size is compared first, so that only files of exactly 512 KB (524288 bytes) are
          // read and run through the checksum.
          if (!host_is_file(candidate) || fs::file_size(candidate, ec) != 524288 || ec) continue;
          std::ifstream in(candidate, std::ios::binary);
          std::string bytes(524288, '\0');
          if (!in.read(bytes.data(), (std::streamsize)bytes.size())) continue;
          // The name and size prove little; the checksum is what decides. A file that fails it is
          // passed over and the search goes on.
          if (crc32_compute(bytes.data(), bytes.size()) != host_expected_bios_crc32()) continue;
          *out = g_host.wizard_bios = host_absolutize_existing_file(candidate);
          if (!g_host.project_root.empty()) host_write_line_file(host_join(g_host.project_root, "bios.cfg"), *out);
          host_write_line_file("bios.cfg", *out);
          if (!g_host.exe_path.empty()) host_write_line_file(host_join(host_parent(g_host.exe_path), "bios.cfg"), *out);
          std::fprintf(stderr, "psxvarn-codegen: setup adopted retail BIOS %s\n", out->c_str());
          return true;
        }
      const std::string parent = host_parent(folder);
      // At the top of the file system the parent is the folder itself, and going on would only
      // repeat the same lookups.
      if (parent == folder) break;
      folder = parent;
    }
  }
  return false;
}

// Tries the wizard's choice, then each bios.cfg (project, program folder, working folder), and
// searches the disk last. It returns false with *out empty when nothing is found.
bool host_resolve_bios_arg(std::string *out) {
  out->clear();
  if (!g_host.wizard_bios.empty()) {
    const std::string full = host_absolutize_existing_file(g_host.wizard_bios);
    if (!full.empty()) return *out = g_host.wizard_bios = full, true;
  }
  std::vector<std::string> cfgs;
  if (!g_host.project_root.empty()) cfgs.push_back(host_join(g_host.project_root, "bios.cfg"));
  if (!g_host.exe_path.empty()) cfgs.push_back(host_join(host_parent(g_host.exe_path), "bios.cfg"));
  cfgs.push_back("bios.cfg");
  bool any = false;
  for (const std::string &c : cfgs) {
    // The mere presence of a bios.cfg counts, even if it is empty or names a file that is gone. It
    // shows that a choice was recorded before, so no BIOS is adopted on the user's behalf.
    any = any || host_is_file(c);
    const std::string full = host_absolutize_existing_file(host_first_line(c, 1099));
    if (!full.empty()) return *out = full, true;
  }
  if (!g_host.wizard_bios_explicit && !any) return adopt_retail_bios(out);
  return false;
}

// Passes a set of several discs to the SDK's script, which is given game.toml to work on. This
// step is optional: whatever is missing makes it return quietly, and a failed run is only
// reported, since generating needs just the boot disc.
static void update_disc_set(PsxCodegenProgress progress, void *user) {
  if (g_host.wizard_discs.size() < 2 || g_host.python.empty() || g_host.cli_path.empty() || g_host.game_toml.empty())
    return;
  const std::string script = host_join(host_parent(g_host.cli_path), "tools/new_project_layout/update_disc_set.py");
  if (script.size() > 1199 || !host_is_file(script)) return;
  std::vector<std::string> argv{g_host.python, script, "--game-toml", g_host.game_toml};
  for (const std::string &d : g_host.wizard_discs) {
    // A gap in the set cancels the whole update, because the arguments are positional and closing
    // the gap would renumber the later discs.
    if (d.empty()) return;
    argv.push_back(d);
  }
  host_report(progress, user, 0.03f, "Recording the disc set…");
  int code = 1;
  if (!host_run(argv, &code, g_host.project_root) || code != 0)
    host_report(progress, user, 0.03f, "Could not record every disc — continuing with the boot disc.");
}

// Not a JSON parser: it finds the first "name":" written without spaces and copies up to the
// closing quote. A missing member and an empty one both give "".
std::string host_json_member(const std::string &line, const char *name, size_t max) {
  const std::string key = std::string("\"") + name + "\":\"";
  size_t at = line.find(key);
  if (at == std::string::npos) return "";
  std::string out;
  for (at += key.size(); at < line.size() && line[at] != '"'; at++) {
    char c = line[at];
    // A backslash is dropped and the character after it is taken literally, so \" adds a quote
    // instead of ending the value.
    if (c == '\\' && at + 1 < line.size()) c = line[++at];
    // Text beyond max bytes is discarded.
    if (out.size() < max) out += c;
  }
  return out;
}

// "pct": then optional spaces and a number; false when there is none.
static bool json_pct(const std::string &line, float *out) {
  size_t at = line.find("\"pct\":");
  if (at == std::string::npos) return false;
  at += 6;
  while (at < line.size() && line[at] == ' ') at++;
  const char *start = line.c_str() + at;
  char *end = nullptr;
  // strtof leaves end at start when it finds no number, which tells a missing value from a real 0.
  const float v = std::strtof(start, &end);
  if (end == start) return false;
  *out = v;
  return true;
}

// Takes one line of the CLI's output. Lines that don't begin with "{" are plain text and are left
// to cli_tail_note.
void host_handle_progress_line(const std::string &line, PsxCodegenProgress progress, void *user) {
  if (line.empty() || line[0] != '{') return;
  const std::string event = host_json_member(line, "event", 63);
  // Handled before the test for a progress callback, so the toolchain folder is recorded even when
  // nobody listens. The variable gets the parent of the bin folder, and only if that bin folder
  // exists.
  if (event == "result") {
    const std::string bin = host_json_member(line, "toolchain_bin", kToolchainCap - 1);
    if (host_is_dir(bin)) {
      g_host.cli_toolchain_bin = bin;
      host_setenv("PSXVARN_TOOLCHAIN_DIR", host_parent(bin));
    }
    return;
  }
  if (!progress) return;
  if (event == "phase") {
    std::string text = host_json_member(line, "message", 239);
    if (text.empty()) text = host_json_member(line, "phase", 63);
    float pct = -1;
    // A percentage of -1 stands for "not known". Log and error lines below pass the same value, so
    // they change the text without claiming any progress.
    if (!json_pct(line, &pct)) pct = -1;
    progress(user, pct, text.empty() ? nullptr : text.c_str());
  } else if (event == "log" || event == "error") {
    const std::string text = host_json_member(line, "message", 239);
    if (!text.empty()) progress(user, -1, text.c_str());
  }
}

// What is kept of the output to explain a failed run: the newest message, and the newest one that
// looked like an error. The second matters because ordinary lines often follow the real cause.
struct TailNotes {
  std::string last, last_error;
};

static bool has_error_word(const std::string &s) {
  // The first letter is left off so that "rror" matches both "Error" and "error", and "ailed" both
  // "Failed" and "failed". The all-capitals form needs an entry of its own.
  for (const char *w : {"rror", "ailed", "FAILED", "Traceback", "fatal", "Fatal"})
    if (s.find(w) != std::string::npos) return true;
  return false;
}

// A JSON line counts by its message and is ignored without one, so progress events that carry no
// text don't wipe out an earlier note. An "error" event is kept as an error whatever its wording.
static void cli_tail_note(TailNotes *notes, const std::string &line) {
  if (line.empty()) return;
  if (line[0] == '{') {
    const std::string message = host_json_member(line, "message", 479);
    if (message.empty()) return;
    notes->last = message;
    if (line.find("\"event\":\"error\"") != std::string::npos || has_error_word(message)) notes->last_error = message;
    return;
  }
  notes->last = line.substr(0, 479);
  if (has_error_word(line)) notes->last_error = notes->last;
}

static std::string stamp_path() { return host_join(g_host.project_root, ".psxvarn_last_generate"); }

// A non-zero now_override replaces the clock, for writing the stamp as well as for judging its
// age.
static int64_t now_seconds() { return g_host.now_override ? g_host.now_override : (int64_t)std::time(nullptr); }

void host_clear_generate_stamp() {
  std::error_code ec;
  // The error_code overload doesn't throw, so an absent stamp is no problem.
  fs::remove(stamp_path(), ec);
}

// Returns null unless a generate succeeded within the last 21600 seconds (six hours) and the game
// dispatch file or the BIOS backends are still missing. The text is held in g_host, so the pointer
// lasts until the note is next replaced.
const char *host_loop_breaker_note() {
  const std::string text = host_first_line(stamp_path());
  if (text.empty()) return nullptr;
  const int64_t stamp = std::strtoll(text.c_str(), nullptr, 10), now = now_seconds();
  // A stamp of 0, which is also what unreadable text gives, and one from the future are both
  // ignored. With a stamp of 1000 the note can appear up to the time 22600, but not at 22601.
  if (!(stamp > 0 && now >= stamp && now - stamp <= 21600)) return nullptr;
  std::string dispatch;
  // A dispatch path too long to build counts as missing, just like a file that isn't there.
  const bool d = !host_join(&dispatch, kPathCap, g_host.project_root, host_game_dispatch_rel()) ||
                 !host_is_file(dispatch);
  const bool b = !host_bios_backends_present();
  if (!d && !b) return nullptr;
  std::vector<std::string> names;
  std::error_code ec;
  for (fs::directory_iterator it(host_parent(host_join(g_host.project_root, host_game_dispatch_rel())), ec), end;
       !ec && it != end; it.increment(ec)) {
    const std::string n = it->path().filename().string();
    // 13 is the length of "_dispatch.cpp"; the size has to be greater, so a file with just that
    // name and nothing in front is not listed.
    if (n.size() > 13 && n.compare(n.size() - 13, 13, "_dispatch.cpp") == 0) names.push_back(n);
  }
  // Directory order is unspecified; sorting gives the same note for the same files.
  std::sort(names.begin(), names.end());
  std::string listing;
  for (const std::string &n : names) listing += (listing.empty() ? "" : ", ") + n;
  // Cutting the list before the note is put together leaves room for the advice that follows it,
  // as the whole note is cut at 1023 bytes.
  if (listing.size() > 511) listing.resize(511);
  if (listing.empty()) listing = "no *_dispatch.cpp at all";
  std::string note = "A Generate completed here recently, yet the launcher still cannot find " +
                     (d ? host_game_dispatch_rel() : std::string()) + (d && b ? " and " : "") +
                     (b ? "the BIOS backends under generated/" : "") + ". generated/ contains: " + listing +
                     ". Running Generate again will very likely loop — " +
                     (d ? "please report this to the port maintainer: the project's boot-EXE names disagree"
                        : "Generate produced the game code but no BIOS backend, which normally means it had no "
                          "retail BIOS to work from. Select the PlayStation BIOS dump this port requires (named in "
                          "the README; it must be exactly 512 KB) in the launcher, then run Generate again") +
                     ".";
  if (note.size() > 1023) note.resize(1023);
  g_host.loop_breaker_note = note;
  std::fprintf(stderr, "psxvarn-codegen: %s\n", note.c_str());
  return g_host.loop_breaker_note.c_str();
}

static std::string temp_folder() {
  const char *t = host_getenv("TMPDIR");
  return t && t[0] ? t : "/tmp";
}

// Carried through host_run's untyped user pointer to the line callback, which is a lambda without
// captures and can't see the locals of host_prepare_generate.
struct GenerateRun {
  PsxCodegenProgress progress;
  void *user;
  TailNotes notes;
};

// Returns 1 on success and copies the disc path to out. The checks run from cheap to costly, and
// the folder has to prove usable before Python is fetched or a sidecar is written.
int32_t host_prepare_generate(const char *disc_path, char *out, size_t out_size, char *error, size_t error_size,
                              PsxCodegenProgress progress, void *user) {
  if (!g_host.ready) return host_fail(error, error_size, "Local codegen tools are not available.");
  if (!disc_path || !disc_path[0]) return host_fail(error, error_size, "No disc selected.");
  const std::string &root = g_host.project_root;
  std::string tmp = temp_folder();
  while (tmp.size() > 1 && tmp.back() == '/') tmp.pop_back();
  // Case is ignored, and the match has to end at a folder boundary: with /tmp, the root /tmp/game
  // is refused but /tmpgame is not. The trailing slashes were removed above so that this boundary
  // test works.
  if (tmp.size() >= 1 && tmp.size() <= 259 && host_lower(root).rfind(host_lower(tmp), 0) == 0 &&
      (root.size() == tmp.size() || root[tmp.size()] == '/'))
    return host_fail(error, error_size,
                     "This game is running from a temporary folder (" + root +
                         "), usually because the downloaded ZIP was opened without extracting it. Extract the whole "
                         "ZIP to a normal folder, then run the game from there.");
  {
    // Creating a file is the direct test, as it also catches read-only mounts that permission bits
    // don't show. The probe is removed at once.
    const std::string probe = host_join(root, ".psxvarn_write_probe");
    std::FILE *f = std::fopen(probe.c_str(), "wb");
    if (!f)
      return host_fail(error, error_size,
                       "The install folder is not writable: " + root +
                           ". Move the game folder somewhere writable (e.g. your user folder) or fix its "
                           "permissions, then retry.");
    std::fclose(f);
    std::error_code ec;
    fs::remove(probe, ec);
  }
  if (!host_ensure_python(false, error, error_size, progress, user)) return 0;
  host_report(progress, user, 0.02f, "Starting psxvarn generate…");
  update_disc_set(progress, user);
  // A staged BIOS that has disappeared stops the run instead of being quietly replaced. Only when
  // the user made no choice at all is one looked up, and finding none is allowed: the run then
  // goes ahead without --bios.
  if (!g_host.wizard_bios.empty()) {
    const std::string full = host_absolutize_existing_file(g_host.wizard_bios);
    if (full.empty()) return host_fail(error, error_size, "Staged BIOS not found: " + g_host.wizard_bios);
    g_host.wizard_bios = full;
  } else if (!g_host.wizard_bios_explicit) {
    std::string found;
    host_resolve_bios_arg(&found);
    g_host.wizard_bios = found;
  }
  // Written before the run, so the choice survives a failed generate.
  host_persist_setup(nullptr, disc_path, g_host.wizard_bios.c_str());
  std::fprintf(stderr, "psxvarn-codegen: generate disc=%s bios=%s\n", disc_path,
               g_host.wizard_bios.empty() ? "(OpenBIOS)" : g_host.wizard_bios.c_str());
  const std::string dispatch = host_game_dispatch_rel();
  // Keeps only the file name, so generated/x_dispatch.cpp is passed on as x_dispatch.cpp.
  const std::string marker = dispatch.substr(dispatch.find_last_of("/\\") == std::string::npos
                                                 ? 0
                                                 : dispatch.find_last_of("/\\") + 1);
  std::vector<std::string> argv{g_host.python, g_host.cli_path, "generate", "--project-root", root,
                                "--config",    g_host.game_toml, "--disc",  disc_path};
  if (!g_host.wizard_bios.empty()) argv.insert(argv.end(), {"--bios", g_host.wizard_bios});
  argv.insert(argv.end(), {"--gen-marker", marker, "--json-progress"});
  GenerateRun run{progress, user, {}};
  int code = 1;
  if (!host_run(argv, &code, root,
                [](const std::string &raw, void *u) {
                  GenerateRun *r = static_cast<GenerateRun *>(u);
                  std::string line = raw.substr(0, 16383);
                  // Removes carriage returns, which would otherwise end up in the launcher's text
                  // and in the failure note.
                  line.erase(std::remove(line.begin(), line.end(), '\r'), line.end());
                  host_handle_progress_line(line, r->progress, r->user);
                  cli_tail_note(&r->notes, line);
                },
                &run))
    return host_fail(error, error_size, "Failed to spawn psxvarn generate.");
  if (code != 0) {
    // Prefers the last line that looked like an error and falls back to the last line of any kind.
    // Exit code 3 gets its own wording, because the user then needs a different disc image, not a
    // repair of the tools.
    const std::string note = run.notes.last_error.empty() ? run.notes.last : run.notes.last_error;
    if (code == 3)
      return host_fail(error, error_size,
                       note.empty() ? "Disc verification failed (wrong dump)." : "Disc verification failed: " + note);
    return host_fail(error, error_size,
                     "psxvarn generate failed (exit " + std::to_string(code) + ")" +
                         (note.empty() ? std::string(".") : ": " + note));
  }
  // Reached only after exit code 0. host_loop_breaker_note compares this time with the clock at
  // the next launch, and host_entry_apply removes the stamp once the sources are found.
  host_write_line_file(stamp_path(), std::to_string(now_seconds()));
  host_copy_out(out, out_size, disc_path);
  host_report(progress, user, 1.0f, "Generate complete");
  return 1;
}
