// The gamepad side of the pad's configuration: input.ini beside the executable, which
// says which host gamepad buttons and axes press each pad button and move each stick
// direction, globally and per gamepad model (SDL joystick GUID). Owns the global button
// map, the per-GUID maps and the global deadzone. Emulation thread only.
#pragma once
#include <array>
#include <cstdint>
#include <string>
#include <vector>

// One host input: kind 1 a gamepad button, 2 an axis pushed positive, 3 negative; index
// the SDL gamepad button or axis number (axes 0..3 the sticks, 4 and 5 the triggers).
struct ControllerSource {
  uint32_t kind;
  uint32_t index;
  bool operator==(const ControllerSource &) const = default;
};
enum : uint32_t { kSourceButton = 1, kSourceAxisPlus = 2, kSourceAxisMinus = 3 };

// One row of a button map: the pad bit it presses (active low; 0 for stick rows), its
// input.ini key, its sources (any active source activates the row) and the pad bit it
// also presses on a digital pad (the left-stick rows press the d-pad).
struct PsxButtonMap {
  uint16_t psx_mask;
  const char *name;
  std::vector<ControllerSource> sources;
  uint16_t digital_mask;
};
constexpr int kButtonMapRows = 24;
using ButtonMap = std::array<PsxButtonMap, kButtonMapRows>;
// Rows 16..19 are the left stick (up, down, left, right), 20..23 the right stick.
constexpr int kRowLsUp = 16;
constexpr int kRowRsUp = 20;

// The global map, and the deadzone used when a player carries none (0..32767).
extern ButtonMap controller_map;
int32_t input_config_deadzone();
void input_config_set_deadzone(int32_t v);

// Rebuilds the maps from the defaults and input.ini in the folder of `base` (see
// file_beside), writing the default file when there is none, then loads keybinds.ini
// from the same folder. A malformed line, a key no row has, a source no gamepad has and
// a per-device section beyond the bounds below are reported with their line number.
void input_config_load(const char *base);
// The default input.ini, byte for byte.
std::string input_config_default_text();
// The map for a player's gamepad GUID: the per-device map stored under exactly that
// text, else the global one (also for an empty GUID).
const ButtonMap &input_config_map_for(const char *guid);
// Replaces the sources of the global map's row named `name` (exact match) with a parsed
// source list; unknown names change nothing.
void input_config_apply_sources_to_map(ButtonMap &map, const char *name, const char *sources);
// A comma-separated source list; tokens that name no gamepad input (other than the empty
// ones, "none" and "disabled") go to *dropped when asked, and so do those past the 16
// sources a row keeps.
std::vector<ControllerSource> input_config_parse_source_list(const std::string &text, std::vector<std::string> *dropped = nullptr);
// Per-device sections input.ini may hold, and the longest GUID text they are keyed by.
constexpr size_t kInputDeviceMapsMax = 64;
constexpr size_t kInputGuidMax = 64;
constexpr size_t kInputRowSourcesMax = 16;
std::string input_config_trim_copy(const std::string &text);
