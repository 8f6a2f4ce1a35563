// The eleven console profiles and the choice among them. Only the PlayStation's is live in
// this program; the others are data for other games' system names.
#include "launcher/stores/launcher_system_profiles.h"

#include <cstddef>

#include "runtime/frontend/launcher_records.h"

// Constant tables describe how the launcher presents each console, and one function picks the
// table for a game. The small arrays of buttons, panels and file patterns come first because the
// profiles point into them; several profiles share an array, so an edit to one can reach several
// consoles. launcher_profile_choose compares the game's system name with a list of names through
// lps_streq_ci, then falls back on flags in the game's record. Nothing here changes at run time,
// so calls may come in any order. COUNT works on true arrays only, since the size of a pointer
// says nothing about the elements.
#define COUNT(a) (int32_t)(sizeof(a) / sizeof((a)[0]))

// The ids run from 0 to 23 in table order, with the sixteen buttons first and the eight stick
// directions after them.
static const LauncherPadButton kPsxButtons[] = {{"Up", 0},
                                                {"Down", 1},
                                                {"Left", 2},
                                                {"Right", 3},
                                                {"Triangle", 4},
                                                {"Circle", 5},
                                                {"Cross", 6},
                                                {"Square", 7},
                                                {"L1", 8},
                                                {"L2", 9},
                                                {"R1", 10},
                                                {"R2", 11},
                                                {"L3", 12},
                                                {"R3", 13},
                                                {"Start", 14},
                                                {"Select", 15},
                                                {"L-Stick Up", 16},
                                                {"L-Stick Down", 17},
                                                {"L-Stick Left", 18},
                                                {"L-Stick Right", 19},
                                                {"R-Stick Up", 20},
                                                {"R-Stick Down", 21},
                                                {"R-Stick Left", 22},
                                                {"R-Stick Right", 23}};
// Four profiles point here (SNES, DS, "smsgg" and "vb"), so a button added for one shows up in the
// count of all four. kSnesOrder lists these ids and has to follow.
static const LauncherPadButton kSnesButtons[] = {{"Up", 0}, {"Down", 1}, {"Left", 2},   {"Right", 3},
                                                 {"A", 4},  {"B", 5},    {"X", 6},      {"Y", 7},
                                                 {"L", 8},  {"R", 9},    {"Start", 10}, {"Select", 11}};
// The ids follow this table's order, not the order of the binding grid; kN64Order rearranges them
// for that.
static const LauncherPadButton kN64Buttons[] = {
    {"A", 0},           {"B", 1},           {"Z", 2},           {"Start", 3},    {"D-Pad Up", 4},
    {"D-Pad Down", 5},  {"D-Pad Left", 6},  {"D-Pad Right", 7}, {"L", 8},        {"R", 9},
    {"C-Up", 10},       {"C-Down", 11},     {"C-Left", 12},     {"C-Right", 13}, {"Stick Up", 14},
    {"Stick Down", 15}, {"Stick Left", 16}, {"Stick Right", 17}};
// The order matters to kGenesisModes: the first eight entries, Up to Start, are the 3-button pad,
// and X, Y, Z and Mode must stay behind them.
static const LauncherPadButton kGenesisButtons[] = {{"Up", 0}, {"Down", 1}, {"Left", 2}, {"Right", 3},
                                                    {"A", 4},  {"B", 5},    {"C", 6},    {"Start", 7},
                                                    {"X", 8},  {"Y", 9},    {"Z", 10},   {"Mode", 11}};
static const LauncherPadButton kGbaButtons[] = {{"Up", 0}, {"Down", 1}, {"Left", 2}, {"Right", 3}, {"A", 4},
                                                {"B", 5},  {"L", 6},    {"R", 7},    {"Start", 8}, {"Select", 9}};
// Shared by the NES and both Game Boy profiles, which have the same eight buttons.
static const LauncherPadButton kNesButtons[] = {{"Up", 0}, {"Down", 1}, {"Left", 2},  {"Right", 3},
                                                {"A", 4},  {"B", 5},    {"Start", 6}, {"Select", 7}};

// The last number is how many entries of kGenesisButtons the mode covers, counted from the start:
// 8 ends at Start, 12 takes in the whole table.
static const LauncherPadMode kGenesisModes[] = {{0, "3-Button", 8}, {1, "6-Button", 12}};
// The order arrays carry no count of their own in the profile. Each must list every button id of
// its pad once and fill the profile's columns times rows, here 3 x 4 = 12.
static const int32_t kSnesOrder[] = {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11};
// Puts the D-pad (4 to 7) first, then A, B, Z and Start (0 to 3), the stick (14 to 17), the C
// buttons (10 to 13) and last L and R (8, 9): 18 ids for a grid of 3 x 6.
static const int32_t kN64Order[] = {4, 5, 6, 7, 0, 1, 2, 3, 14, 15, 16, 17, 10, 11, 12, 13, 8, 9};

// The panel lists have no count in the profile, so the closing nullptr is what marks their end and
// must stay last. Eight of the profiles share this one.
static const char *const kDashGameController[] = {"game", "controller", nullptr};
static const char *const kDashPsx[] = {"game", "controller", "save", nullptr};
static const char *const kDashN64[] = {"game", "controller", "tpak", nullptr};
static const char *const kDashNds[] = {"game", "controller", "identity", nullptr};
static const char *const kSetPsx[] = {"video", "audio", "input", "system", "hotkeys", nullptr};
static const char *const kSetVah[] = {"video", "audio", "hotkeys", nullptr};
// Used by the N64 and Genesis profiles; a panel added here appears in both.
static const char *const kSetVa[] = {"video", "audio", nullptr};
static const char *const kSetGba[] = {"video", "audio", "system", "solar", "hotkeys", nullptr};
static const char *const kSetVas[] = {"video", "audio", "system", nullptr};
static const char *const kSetNds[] = {"video", "audio", "input", nullptr};
// Every profile names this list, so a change here reaches all eleven.
static const char *const kControllerPanels[] = {"controller_config", nullptr};

// The screen name lists are passed with a count and have no closing nullptr, unlike the panel
// lists.
static const char *const kGbaScreens[] = {"Raw", "Unlit", "Frontlit", "Backlit", "Classic"};
static const char *const kGbScreens[] = {"DMG",
                                         "Game Boy Pocket",
                                         "Game Boy Light",
                                         "Black & White",
                                         "Amber (Phosphor)",
                                         "Super Game Boy",
                                         "Super Game Boy (No Border)"};
// This list has no count beside it in the profile, so it ends with nullptr.
static const char *const kNesRenderers[] = {"Accelerated", "Software", nullptr};

// Each profile's picker_description spells out the same extensions by hand, so a pattern added
// here needs adding there as well.
static const char *const kPsxPatterns[] = {"*.cue", "*.bin", "*.car", "*.chd"};
static const char *const kSnesPatterns[] = {"*.sfc", "*.smc", "*.fig", "*.swc"};
static const char *const kN64Patterns[] = {"*.z64", "*.n64", "*.v64"};
// "*.bin" also stands in the PlayStation and Game Boy Advance lists, so an extension alone does
// not tell the console.
static const char *const kGenesisPatterns[] = {"*.bin", "*.md", "*.gen", "*.smd"};
static const char *const kGbaPatterns[] = {"*.gba", "*.agb", "*.bin"};
static const char *const kNesPatterns[] = {"*.nes"};
static const char *const kGbPatterns[] = {"*.gb", "*.gbc", "*.sgb"};
static const char *const kNdsPatterns[] = {"*.nds", "*.srl"};

// Members a profile leaves out are 0 or none; the PlayStation's row is written in full.
const LauncherSystemProfile kSystemProfilePsx = {
    .id = "psx",
    .pad_buttons = kPsxButtons,
    .pad_button_count = COUNT(kPsxButtons),
    .pad_image = "pad.png",
    .pad_image_analog = "pad_analog.png",
    .pad_image_digital = "pad_digital.png",
    .max_players = 8,
    .key_slots = 2,
    .pad_modes = nullptr,
    .pad_mode_count = 0,
    .gamepad_rebind = 0,
    .gamepad_bind_order = nullptr,
    .per_port_paks = 0,
    .save_kind = 2,
    .save_slots = 2,
    .memcard_usage = nullptr,
    .widescreen_cells = 0,
    .media_kind = 1,
    .disc_identity_check = nullptr,
    .hotkey_mask = 0x2C391,
    .dashboard_panels = kDashPsx,
    .settings_panels = kSetPsx,
    .controller_panels = kControllerPanels,
    .screen_kind_names = nullptr,
    .picker_patterns = kPsxPatterns,
    .picker_pattern_count = COUNT(kPsxPatterns),
    .picker_description = "PlayStation disc (.cue .bin .car .chd)",
    .renderer_labels = nullptr,
    .fixed_audio_rate = 0,
    .brand_image = "brand_psx.png",
    .wordmark_image = nullptr,
};
// Designated initialisers must keep the order in which the structure declares its members, so a
// new line has to go in at its declared place. This profile is also the answer when nothing
// identifies the game.
const LauncherSystemProfile kSystemProfileSnes = {
    .id = "snes",
    .pad_buttons = kSnesButtons,
    .pad_button_count = COUNT(kSnesButtons),
    .pad_image = "pad.tga",
    .max_players = 2,
    .key_slots = 1,
    .gamepad_rebind = 1,
    .gamepad_bind_order = kSnesOrder,
    .gamepad_bind_columns = 3,
    .gamepad_bind_rows = 4,
    .save_kind = 1,
    .save_slots = 1,
    .hotkey_mask = 0xC7FF,
    .dashboard_panels = kDashGameController,
    .settings_panels = kSetVah,
    .controller_panels = kControllerPanels,
    .picker_patterns = kSnesPatterns,
    .picker_pattern_count = COUNT(kSnesPatterns),
    .picker_description = "SNES ROM (.sfc .smc .fig .swc)",
};
// The one profile with per_port_paks and a wordmark image. Like the SNES profile it turns
// gamepad_rebind on, and so also gives an order and a grid size.
const LauncherSystemProfile kSystemProfileN64 = {
    .id = "n64",
    .pad_buttons = kN64Buttons,
    .pad_button_count = COUNT(kN64Buttons),
    .pad_image = "pad_n64.tga",
    .max_players = 4,
    .key_slots = 1,
    .gamepad_rebind = 1,
    .gamepad_bind_order = kN64Order,
    .gamepad_bind_columns = 3,
    .gamepad_bind_rows = 6,
    .per_port_paks = 1,
    .save_kind = 1,
    .save_slots = 1,
    .hotkey_mask = 0x7FF,
    .dashboard_panels = kDashN64,
    .settings_panels = kSetVa,
    .controller_panels = kControllerPanels,
    .picker_patterns = kN64Patterns,
    .picker_pattern_count = COUNT(kN64Patterns),
    .picker_description = "N64 ROM (.z64 .n64 .v64)",
    .wordmark_image = "wordmark_n64.tga",
};
// The one profile with pad modes. gamepad_rebind is left out and so is 0, which is why there is no
// binding order or grid either.
const LauncherSystemProfile kSystemProfileGenesis = {
    .id = "genesis",
    .pad_buttons = kGenesisButtons,
    .pad_button_count = COUNT(kGenesisButtons),
    .pad_image = "pad_genesis.tga",
    .max_players = 4,
    .key_slots = 1,
    .pad_modes = kGenesisModes,
    .pad_mode_count = COUNT(kGenesisModes),
    .save_kind = 1,
    .save_slots = 1,
    .widescreen_cells = 1,
    .hotkey_mask = 0x7FF,
    .dashboard_panels = kDashGameController,
    .settings_panels = kSetVa,
    .controller_panels = kControllerPanels,
    .picker_patterns = kGenesisPatterns,
    .picker_pattern_count = COUNT(kGenesisPatterns),
    .picker_description = "Genesis ROM (.bin .md .gen .smd)",
    .brand_image = "brand_genesis.tga",
};
// key_slots is left out here and is therefore 0, while the two Game Boy profiles set it to 2.
const LauncherSystemProfile kSystemProfileGba = {
    .id = "gba",
    .pad_buttons = kGbaButtons,
    .pad_button_count = COUNT(kGbaButtons),
    .pad_image = "pad_gba.tga",
    .max_players = 1,
    .save_kind = 1,
    .save_slots = 1,
    .hotkey_mask = 0x3F5,
    .dashboard_panels = kDashGameController,
    .settings_panels = kSetGba,
    .controller_panels = kControllerPanels,
    .screen_kind_names = kGbaScreens,
    .screen_kind_count = COUNT(kGbaScreens),
    .picker_patterns = kGbaPatterns,
    .picker_pattern_count = COUNT(kGbaPatterns),
    .picker_description = "GBA ROM (.gba .agb .bin)",
};
// The one profile with renderer labels; fixed_audio_rate is shared with the DS profile.
const LauncherSystemProfile kSystemProfileNes = {
    .id = "nes",
    .pad_buttons = kNesButtons,
    .pad_button_count = COUNT(kNesButtons),
    .pad_image = "pad_nes.tga",
    .max_players = 4,
    .save_kind = 1,
    .save_slots = 1,
    .hotkey_mask = 0x7FF,
    .dashboard_panels = kDashGameController,
    .settings_panels = kSetVas,
    .controller_panels = kControllerPanels,
    .picker_patterns = kNesPatterns,
    .picker_pattern_count = COUNT(kNesPatterns),
    .picker_description = "NES ROM (.nes)",
    .renderer_labels = kNesRenderers,
    .fixed_audio_rate = 1,
    .brand_image = "brand_nes.tga",
};
// Differs from the Game Boy profile below only in its id, pad image, picker description and brand
// image; a change meant for both has to be made twice.
const LauncherSystemProfile kSystemProfileGbc = {
    .id = "gbc",
    .pad_buttons = kNesButtons,
    .pad_button_count = COUNT(kNesButtons),
    .pad_image = "pad_gbc.tga",
    .max_players = 1,
    .key_slots = 2,
    .save_kind = 1,
    .save_slots = 1,
    .hotkey_mask = 0x7FF,
    .dashboard_panels = kDashGameController,
    .settings_panels = kSetVas,
    .controller_panels = kControllerPanels,
    .screen_kind_names = kGbScreens,
    .screen_kind_count = COUNT(kGbScreens),
    .picker_patterns = kGbPatterns,
    .picker_pattern_count = COUNT(kGbPatterns),
    .picker_description = "Game Boy Color ROM (.gb .gbc .sgb)",
    .brand_image = "brand_gbc.tga",
};
const LauncherSystemProfile kSystemProfileGb = {
    .id = "gb",
    .pad_buttons = kNesButtons,
    .pad_button_count = COUNT(kNesButtons),
    .pad_image = "pad_gb.tga",
    .max_players = 1,
    .key_slots = 2,
    .save_kind = 1,
    .save_slots = 1,
    .hotkey_mask = 0x7FF,
    .dashboard_panels = kDashGameController,
    .settings_panels = kSetVas,
    .controller_panels = kControllerPanels,
    .screen_kind_names = kGbScreens,
    .screen_kind_count = COUNT(kGbScreens),
    .picker_patterns = kGbPatterns,
    .picker_pattern_count = COUNT(kGbPatterns),
    .picker_description = "Game Boy ROM (.gb .gbc .sgb)",
    .brand_image = "brand_gb.tga",
};
// Borrows the SNES button table, whose twelve names fit this console too. The save members are
// left out, so its save kind and slot count are 0.
const LauncherSystemProfile kSystemProfileNds = {
    .id = "nds",
    .pad_buttons = kSnesButtons,
    .pad_button_count = COUNT(kSnesButtons),
    .pad_image = "pad_nds.tga",
    .max_players = 1,
    .hotkey_mask = 0x7FF,
    .dashboard_panels = kDashNds,
    .settings_panels = kSetNds,
    .controller_panels = kControllerPanels,
    .picker_patterns = kNdsPatterns,
    .picker_pattern_count = COUNT(kNdsPatterns),
    .picker_description = "Nintendo DS ROM (.nds .srl)",
    .fixed_audio_rate = 1,
    .brand_image = "brand_nds.tga",
};
// Without picker patterns the pointer is null and the count 0, so code that walks them must go by
// the count.
const LauncherSystemProfile kSystemProfileSmsgg = {
    .id = "smsgg",
    .pad_buttons = kSnesButtons,
    .pad_button_count = COUNT(kSnesButtons),
    .pad_image = "pad.tga",
    .max_players = 2,
    .hotkey_mask = 0x7FF,
    .dashboard_panels = kDashGameController,
    .settings_panels = kSetVah,
    .controller_panels = kControllerPanels,
};
// Apart from the id, the same values as the "smsgg" profile.
const LauncherSystemProfile kSystemProfileVb = {
    .id = "vb",
    .pad_buttons = kSnesButtons,
    .pad_button_count = COUNT(kSnesButtons),
    .pad_image = "pad.tga",
    .max_players = 2,
    .hotkey_mask = 0x7FF,
    .dashboard_panels = kDashGameController,
    .settings_panels = kSetVah,
    .controller_panels = kControllerPanels,
};

// Two null pointers do not count as equal, so a game without a system name matches no entry. Only
// the letters A to Z are folded, which keeps the result independent of the locale.
bool lps_streq_ci(const char *a, const char *b) {
  if (!a || !b) return false;
  for (;; a++, b++) {
    char x = *a, y = *b;
    if (x >= 'A' && x <= 'Z') x = (char)(x - 'A' + 'a');
    if (y >= 'A' && y <= 'Z') y = (char)(y - 'A' + 'a');
    // This test comes before the end test, so a shorter name fails at its ending zero and neither
    // text is read past its end: "NINTENDO" against "NINTENDO 64" stops at zero against a space.
    if (x != y) return false;
    if (!x) return true;
  }
}

// Never returns null, and the result points at constant data that the caller must not free. The
// steps go from sure to vague: the name, then the flags, then the SNES profile.
const LauncherSystemProfile *launcher_profile_choose(const VarnLauncherCGameInfo *g) {
  if (!g) return &kSystemProfileSnes;
  // Several names may lead to one profile, as the four for the NES do. Names are compared whole,
  // so "GAME BOY" cannot catch "GAME BOY COLOR" and the order of the entries does not matter.
  static const struct {
    const char *name;
    const LauncherSystemProfile *profile;
  } kNames[] = {{"PLAYSTATION", &kSystemProfilePsx},
                {"SUPER NINTENDO", &kSystemProfileSnes},
                {"NINTENDO 64", &kSystemProfileN64},
                {"SEGA GENESIS", &kSystemProfileGenesis},
                {"GENESIS", &kSystemProfileGenesis},
                {"GAME BOY ADVANCE", &kSystemProfileGba},
                {"NINTENDO ENTERTAINMENT SYSTEM", &kSystemProfileNes},
                {"NINTENDO", &kSystemProfileNes},
                {"FAMICOM", &kSystemProfileNes},
                {"FAMICOM DISK SYSTEM", &kSystemProfileNes},
                {"GAME BOY COLOR", &kSystemProfileGbc},
                {"GAME BOY", &kSystemProfileGb},
                {"NINTENDO DS", &kSystemProfileNds},
                {"MASTER SYSTEM", &kSystemProfileSmsgg},
                {"VIRTUAL BOY", &kSystemProfileVb}};
  for (const auto &n : kNames)
    if (lps_streq_ci(g->system_name, n.name)) return n.profile;
  // Reached when the name is missing or unknown. Any one of these five flags is enough to take the
  // PlayStation profile.
  const bool psx_rows = g->pad_modes_offered || g->window_size_offered || g->renderer_offered ||
                        g->internal_resolution_offered || g->uses_bios;
  // Getting the SNES profile this way does not turn on the SNES settings file:
  // launcher_settings_supported looks at the system name itself, not at the profile chosen here.
  return psx_rows ? &kSystemProfilePsx : &kSystemProfileSnes;
}
