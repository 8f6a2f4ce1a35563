// Program folders for the entry's tests: hard links to the built program and BIOS image
// (copies where the file system cannot link), and the configuration files written there.
#include "tests/frontend/program_tree.h"

#include <filesystem>
#include <fstream>
#include <sstream>

#include "runtime/platform/host_clock.h"
#include "runtime/platform/plat_process.h"
#include "tests/support/disc_fixture.h"
#include "tests/support/loopback_client.h"

namespace fs = std::filesystem;

// A hard link shares its data with the built file, so writing into it in place would change the
// build's copy too. The link's result replaces the error of the folder creation, and a folder that
// is really missing makes copy_file throw.
static void link_or_copy(const std::string &from, const std::string &to) {
  std::error_code ec;
  fs::create_directories(fs::path(to).parent_path(), ec);
  fs::create_hard_link(from, to, ec);
  if (ec) fs::copy_file(from, to, fs::copy_options::overwrite_existing);
}

ProgramTree::ProgramTree(bool with_bios) {
  link_or_copy(psx_test_build_dir() + "/psxvarn", file("psxvarn"));
  if (with_bios) link_or_copy(psx_test_build_dir() + "/bios/openbios.bin", file("bios/openbios.bin"));
  // The launcher's artwork, where an installed program keeps it.
  std::error_code ec;
  // With the error code given, a build without this folder yields an empty loop instead of an
  // exception.
  for (const fs::directory_entry &e : fs::directory_iterator(psx_test_build_dir() + "/assets/img", ec))
    if (e.is_regular_file()) link_or_copy(e.path().string(), file("assets/img/" + e.path().filename().string()));
}

void ProgramTree::write(const std::string &name, const std::string &text) const {
  psx_test_write_file(file(name), text);
}

// The extra tables go last, so keys in them before their first header still belong to [runtime].
// Disc paths are quoted as they are and must hold no quotes or backslashes.
void ProgramTree::write_game_toml(const GameToml &game) const {
  std::string discs;
  for (const std::string &d : game.discs) discs += (discs.empty() ? "\"" : ", \"") + d + "\"";
  write("game.toml", "[game]\nname = \"Pellacort\"\nid = \"" + game.serial + "\"\nexe = \"" + psx_test_sample_exe() +
                         "\"\ndiscs = [" + discs + "]\ndisc_serials = [\"" + game.serial +
                         "\"]\n\n[varniler]\nseeds = \"seeds\"\n\n[runtime]\nopenbios = " +
                         (game.openbios ? "true" : "false") + "\nmemcard_dir = \"cards\"\n" + game.tables);
}

// Takes the files directly in the package's folder, as copies, so a test may edit them without
// touching the build.
void ProgramTree::bundle_mod(const std::string &package) const {
  const std::string folder = "mods/bundled/" + package + "/1.0.0";
  fs::create_directories(file(folder));
  for (const auto &e : fs::directory_iterator(psx_test_build_dir() + "/" + folder))
    fs::copy_file(e.path(), file(folder) + "/" + e.path().filename().string(), fs::copy_options::overwrite_existing);
}

// Appends to an existing state.toml, so calls for different packages add up. TOML ties
// [feature.values] to the latest [[feature]], hence the values follow their own entry; they need a
// closing line break, since the next header is joined straight on.
void ProgramTree::enable_features(const std::string &package,
                                  const std::vector<std::pair<std::string, std::string>> &features) const {
  bundle_mod(package);
  std::string state = text_of(file("mods/state.toml"));
  if (state.empty()) state = "format_version = 2\n";
  state += "[[package]]\nid = \"" + package + "\"\n";
  for (const auto &[feature, values] : features) {
    state += "[[feature]]\npackage_id = \"" + package + "\"\nid = \"" + feature + "\"\nenabled = true\n";
    if (!values.empty()) state += "[feature.values]\n" + values;
  }
  write("mods/state.toml", state);
}

std::string shipped_game_table(const std::string &name) {
  const std::string s = text_of(psx_test_source_dir() + "/game.toml");
  const size_t at = s.find("\n[" + name + "]\n");
  if (at == std::string::npos) return "";
  size_t end = at + 1;
  for (;;) {
    // For the table "a", a following [[a.b]] is stepped over and the search goes on, while [c] or
    // a plain [a.b] ends the block.
    end = s.find("\n[", end + 1);
    if (end == std::string::npos || s.compare(end + 1, name.size() + 3, "[[" + name + ".") != 0) break;
  }
  // Both positions are line breaks: with at = 10 and end = 50 it takes 40 characters, 11 to 50, so
  // the text keeps its last line break.
  return s.substr(at + 1, end == std::string::npos ? std::string::npos : end - at);
}

int ProgramTree::run(const std::vector<std::string> &args, std::string *out,
                     const std::vector<std::string> &env) const {
  std::vector<std::string> argv = through_;
  argv.push_back(file("psxvarn"));
  argv.insert(argv.end(), args.begin(), args.end());
  std::vector<std::string> e = env;
  // The run's temporary files (a compile it ends part-way leaves some) stay in the tree.
  for (std::string fallback :
       {std::string("PSX_FRAME_LIMIT=1"), "PSX_FRAME_PNG=" + file("frame.png"), "TMPDIR=" + file("tmp")}) {
    // The name keeps its "=", so a longer variable that merely starts alike does not count as
    // given.
    const std::string name = fallback.substr(0, fallback.find('=') + 1);
    bool given = false;
    for (const std::string &v : env) given = given || v.rfind(name, 0) == 0;
    if (given) continue;
    e.push_back(fallback);
    // Only the fallback folder is created here; a caller passing TMPDIR provides its own.
    if (name == "TMPDIR=") {
      std::error_code ec;
      fs::create_directories(file("tmp"), ec);
    }
  }
  out->clear();
  // Run from the program's folder: a game.toml in the tests' own folder must not count.
  PlatSpawnOptions opt;
  opt.env = e;
  opt.cwd = path();
  int status = -1;
  std::string err;
  if (!plat_spawn_lines(
          argv, opt, [&](const std::string &l) { *out += l + "\n"; }, &status, &err))
    ADD_FAILURE() << err;
  return status;
}

// The thread holds the tree by reference, so the tree must outlive this object; arguments and
// environment are copied. Construction blocks until a token is read, the run ends or the tries run
// out.
DebugRun::DebugRun(const ProgramTree &tree, const std::vector<std::string> &args, const std::vector<std::string> &env)
    : port_(free_loopback_port()) {
  std::vector<std::string> argv = args;
  argv.push_back("--debug-port");
  argv.push_back(std::to_string(port_));
  program_ = std::thread([this, &tree, argv, env] {
    status_ = tree.run(argv, &out_, env);
    ended_ = true;
  });
  // A loaded machine can take long to start the program; one that ended will not listen.
  for (int i = 0; i < 12000 && token_.size() != 32 && !ended_; i++) {
    std::ifstream f(tree.file("diagnostics/debug-token"));
    std::getline(f, token_);
    if (token_.size() != 32) psx_host_sleep_ms(10);
  }
}

std::string DebugRun::ask(const std::string &members) const {
  return send_raw(port_, "{" + members + ",\"token\":\"" + token_ + "\"}\n");
}

// Sends no quit itself. The join makes out_ and status_ complete before they are read, and the
// joinable check lets the destructor call this again after a test did.
int DebugRun::finish(std::string *out) {
  if (program_.joinable()) program_.join();
  if (out) *out = out_;
  return status_;
}

std::string text_of(const std::string &path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

std::string session_record(const ProgramTree &tree) {
  const std::string report = text_of(tree.file("psx_last_run_report.json"));
  const size_t at = report.find("\"session\": {");
  // Cuts at the first closing brace, so the session object must hold no nested object; the + 1
  // keeps that brace.
  return at == std::string::npos ? "" : report.substr(at, report.find('}', at) - at + 1);
}

::testing::AssertionResult appear_in_order(const std::string &text, const std::vector<std::string> &lines) {
  size_t at = 0;
  for (const std::string &line : lines) {
    const size_t found = text.find(line, at);
    if (found == std::string::npos)
      return ::testing::AssertionFailure() << "\"" << line << "\" missing or out of order in:\n" << text;
    // Searching on from the end of the match means a line listed twice must occur twice. Other
    // text may stand between matches.
    at = found + line.size();
  }
  return ::testing::AssertionSuccess();
}

size_t occurrences(const std::string &text, const std::string &needle) {
  size_t n = 0;
  // Moving on by one character counts overlapping matches too: "aa" occurs twice in "aaa", at 0
  // and 1.
  for (size_t at = text.find(needle); at != std::string::npos; at = text.find(needle, at + 1)) n++;
  return n;
}
