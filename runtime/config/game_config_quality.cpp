// game.toml's quality presets: one runtime record per tier of [quality], built from the
// game's document with the tier's [video] keys written over it; also [video]
// offer_vulkan, the one [video] key the game configuration reads itself.
#include <fmt/format.h>

#include "runtime/config/game_config_reader.h"
#include "runtime/config/quality_decide.h"
#include "runtime/config/runtime_config_reader.h"
#include "runtime/config/toml_access.h"

namespace fs = std::filesystem;

namespace PSXVarnV4 {

// Builds each quality tier by writing its keys over the [video] table of a private copy of the
// game's document and running the ordinary runtime parser on the result, so a preset obeys the
// same value rules as the settings it replaces. Key names are checked first, against the menu rows
// plus the list below. Tier names are all checked before any tier is built.
static const char *const kPresetOnlyKeys[] = {
    "supersample", "texture_lod", "anisotropic_filtering", "fmv_chroma_smoothing",
    "bloom",       "dithering",   "pgxp_depth_buffer",     "pgxp_color_correction",
    "pgxp_seam",
};

// Exact, case-sensitive search of the half-open range from `begin` to `end`.
static bool listed(const std::string &key, const char *const *begin, const char *const *end) {
  for (const char *const *k = begin; k != end; k++)
    if (key == *k) return true;
  return false;
}

// The player-editable keys are the rows of the launcher and the in-game menu.
bool quality_key_player_editable(const std::string &key) { return psxq::row_index(key) >= 0; }

bool quality_key_supported(const std::string &key) {
  return quality_key_player_editable(key) || listed(key, std::begin(kPresetOnlyKeys), std::end(kPresetOnlyKeys));
}

void game_config_read_offer_vulkan(const toml::value &doc, GameConfig &cfg) {
  if (const toml::value *video = toml_entry(doc, "video")) toml_opt(*video, "offer_vulkan", cfg.offer_vulkan);
}

std::vector<QualityPreset> parse_quality_presets(const toml::value &doc, const fs::path &config_path,
                                                 const fs::path &project_root) {
  static const char *const kNames[] = {"low", "medium", "high", "ultra"};
  std::vector<QualityPreset> presets;
  const toml::value *quality = toml_entry(doc, "quality");
  if (!quality) return presets;
  const std::string path = config_path.string();
  if (!quality->is_table()) config_fail(fmt::format("{}: [quality] must be a table", path));
  // A separate first pass, so a misspelled tier fails even though the loop below looks up known
  // names only and would pass over it.
  for (const auto &[name, value] : toml_entries_in_file_order(*quality)) {
    if (!listed(name, std::begin(kNames), std::end(kNames)))
      config_fail(fmt::format("{}: [quality.{}] is not a preset (low, medium, high, ultra)", path, name));
    if (!value->is_table()) config_fail(fmt::format("{}: [quality.{}] must be a table of [video] keys", path, name));
  }
  // Presets come out in the order of kNames, whatever their order in the file. A tier without a
  // table adds no entry, while an empty table adds a preset equal to the base document.
  for (const char *tier : kNames) {
    const toml::value *tier_table = toml_entry(*quality, tier);
    if (!tier_table) continue;
    QualityPreset preset;
    preset.tier = tier;
    // A fresh copy for each tier keeps the keys of one tier from leaking into the next.
    toml::value copy = doc;
    // Indexing creates the entry when the document has no [video]. The next line then makes it a
    // table, without which writing the keys below would fail.
    toml::value &video = copy.as_table()["video"];
    if (!video.is_table()) video = toml::table();
    for (const auto &[key, value] : toml_entries_in_file_order(*tier_table)) {
      if (value->is_table())
        config_fail(fmt::format("{}: [quality.{}] {} must be a [video] value, not a table", path, tier, key));
      if (!quality_key_supported(key))
        config_fail(
            fmt::format("{}: [quality.{}] {} is not a preset key (docs/QUALITY_PRESETS.md lists the supported set)",
                        path, tier, key));
      video.as_table()[key] = *value;
      // Records which keys the tier sets itself, since `config` alone cannot tell them from
      // inherited values.
      preset.keys.push_back(key);
    }
    // The parser's error is thrown again with the tier's name, because the parser sees only a
    // merged document and cannot say which tier supplied the bad value.
    try {
      preset.config = parse_runtime_block(copy, project_root);
    } catch (const std::exception &e) {
      config_fail(fmt::format("[quality.{}]: {}", tier, e.what()));
    }
    presets.push_back(std::move(preset));
  }
  return presets;
}

}  // namespace PSXVarnV4
