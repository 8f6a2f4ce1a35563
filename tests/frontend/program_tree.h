// The program in a folder of its own, as a user installs it: psxvarn with bios/ and the
// launcher's assets/img/ beside it
// and, when asked, a game.toml, settings.toml, bios.cfg or disc.cfg; and runs of it there.
#pragma once
#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/sample_session.h"
#include "tests/support/test_support.h"

struct GameToml {
  std::vector<std::string> discs;  // absolute paths
  bool openbios = true;
  std::string serial = "PLCT_000.01";
  std::string tables = "";  // more of game.toml after the minimal one
};

class ProgramTree {
 public:
  // `with_bios`: bios/openbios.bin beside the program.
  explicit ProgramTree(bool with_bios = true);
  const std::string &path() const { return dir_.path(); }
  std::string file(const std::string &name) const { return dir_.file(name); }
  void write(const std::string &name, const std::string &text) const;
  void write_game_toml(const GameToml &game) const;
  // The bundled mod package `package` (as the build writes it) beside the program, with
  // `feature` enabled in mods/state.toml and the option lines `values` (`key = "v"`).
  void enable_mod(const std::string &package, const std::string &feature, const std::string &values = "") const {
    enable_features(package, {{feature, values}});
  }
  // The bundled mod package `package` (as the build writes it) beside the program, as a
  // user's copy of the program has it, without enabling anything.
  void bundle_mod(const std::string &package) const;
  // The same with several features of the package, each with its option lines.
  void enable_features(const std::string &package,
                       const std::vector<std::pair<std::string, std::string>> &features) const;
  // The wide picture without the launcher: the bundled widescreen package at `aspect`.
  void enable_wide_picture(const std::string &aspect = "16:9") const {
    enable_mod("psx.enhancement.widescreen", "widescreen", "aspect = \"" + aspect + "\"\n");
  }
  // Runs the program from its folder for one frame (unless `env` says otherwise) with its
  // picture and its temporary folder (TMPDIR) there; the exit status, output in *out
  // (standard error merged).
  int run(const std::vector<std::string> &args, std::string *out, const std::vector<std::string> &env = {}) const;
  // Runs from now on start the program through this command and its arguments (timeout
  // for runs that could wait for ever if the fault they test came back, setpriv for a run
  // as another user); empty: directly.
  void run_through(const std::vector<std::string> &command) { through_ = command; }

 private:
  TempDir dir_;
  std::vector<std::string> through_;
};

// The program run in the background from a tree with its debug server on a free port,
// driven by requests as a tool drives it. The run must end (a "quit" request, a frame
// limit) before `finish` returns.
class DebugRun {
 public:
  DebugRun(const ProgramTree &tree, const std::vector<std::string> &args, const std::vector<std::string> &env);
  ~DebugRun() { finish(); }
  DebugRun(const DebugRun &) = delete;
  DebugRun &operator=(const DebugRun &) = delete;
  // Whether the server's token was written (the run listens).
  bool connected() const { return token_.size() == 32; }
  // One request of these members (without braces) and the token; the reply.
  std::string ask(const std::string &members) const;
  // Waits for the run to end: its exit status, its output in *out.
  int finish(std::string *out = nullptr);

 private:
  int port_;
  std::string token_, out_;
  int status_ = -1;
  std::atomic<bool> ended_{false};
  std::thread program_;
};

// The table `name` of the game.toml the project ships (from its header line to the next
// table of another name, with the arrays of tables under it): "" when it has none.
std::string shipped_game_table(const std::string &name);
// The whole file as text ("" when it cannot be read).
std::string text_of(const std::string &path);
// What the tree's last session ran with: the "session" object of its last-run report, as
// written ("" when there is none).
std::string session_record(const ProgramTree &tree);
// Whether `lines` appear in `text` in this order.
::testing::AssertionResult appear_in_order(const std::string &text, const std::vector<std::string> &lines);
// How often `needle` occurs in `text`.
size_t occurrences(const std::string &text, const std::string &needle);
