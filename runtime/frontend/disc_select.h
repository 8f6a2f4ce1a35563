// The disc image of a game session: the command line's, the configured one (game.toml's
// first disc, replaced by settings.toml's [disc] path), the remembered one (disc.cfg), or
// one the user picks, each validated against the game before it is taken.
#pragma once
#include <optional>
#include <string>
#include <vector>

// The serial a disc image must carry: the one listed for its file stem in the game's
// disc roster (parallel lists of images and serials), else the game's own id.
std::string disc_expected_serial(const std::string &disc, const std::vector<std::string> &roster,
                                 const std::vector<std::string> &serials, const std::string &game_id);

struct DiscRequest {
  const char *argv0 = nullptr;
  std::optional<std::string> cli_disc;  // --disc: when given, the only source tried
  std::string configured;               // empty when nothing is configured
  bool has_game_config = false;         // without one, no disc is a valid choice
  std::string game_name = "PSXVarn";
  std::vector<std::string> roster, serials;  // the game's discs and their serials
  std::string game_id;
};

// The chosen disc image (normalised: the file really mounted), or empty for none. Said
// on standard output with where it came from. nullopt after "no disc image selected;
// exiting." when a game configuration is in use or --disc was given, and no disc was
// chosen.
std::optional<std::string> disc_choose(const DiscRequest &request);
