// Helpers of the game.toml tests: a project folder holding one game.toml, loading
// texts written into it, and tables of bad inputs with their exact messages.
#pragma once
#include <filesystem>
#include <fstream>
#include <string>

#include "runtime/config/game_config.h"
#include "tests/support/test_support.h"

// A project folder (marked by ".git") with game.toml in it.
class GameTomlProject {
 public:
  GameTomlProject() { std::filesystem::create_directory(root() / ".git"); }
  std::filesystem::path root() const { return std::filesystem::path(dir_.path()); }
  std::filesystem::path config() const { return root() / "game.toml"; }

  void write(const std::string &text) const { std::ofstream(config(), std::ios::binary) << text; }
  PSXVarnV4::GameConfig load(const std::string &text) const {
    write(text);
    return PSXVarnV4::load_game_config(config());
  }
  // The message of a load that fails, "(loaded)" when it does not.
  std::string error(const std::string &text) const {
    try {
      load(text);
      return "(loaded)";
    } catch (const std::exception &e) {
      return e.what();
    }
  }
  // `message` with "{path}" standing for the absolute game.toml path.
  std::string expand(std::string message) const {
    size_t at = message.find("{path}");
    if (at != std::string::npos) message.replace(at, 6, config().string());
    return message;
  }

 private:
  TempDir dir_;
};

// A minimal valid game.toml: [game] with `game_keys` added, then [varniler] with its
// seeds and then `tail` (keys there go into [varniler] until the next table header).
inline std::string game_toml(const std::string &game_keys = "", const std::string &tail = "") {
  return "[game]\nname = \"T\"\nexe = \"t.exe\"\nload_address = \"80010000\"\ntext_size = \"1000\"\n" + game_keys +
         "\n[varniler]\nseeds = \"seeds.txt\"\n" + tail + "\n";
}

// One bad input and what the load must say. A message starting with "~" need only be
// contained in the error (the TOML library's own wording); one ending in "(" is a
// prefix (parse_hex quoting the conversion's own reason).
struct BadToml {
  const char *what;
  std::string text;
  std::string message;
};

inline void expect_refusals(const GameTomlProject &p, const std::vector<BadToml> &cases) {
  for (const BadToml &c : cases) {
    std::string got = p.error(c.text);
    std::string want = p.expand(c.message);
    if (!want.empty() && want[0] == '~')
      EXPECT_NE(got.find(want.substr(1)), std::string::npos) << c.what << "\n got: " << got;
    else if (!want.empty() && want.back() == '(')
      EXPECT_EQ(got.rfind(want, 0), 0u) << c.what << "\n got: " << got;
    else
      EXPECT_EQ(got, want) << c.what;
  }
}
