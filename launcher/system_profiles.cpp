// The eleven console profiles and the choice among them. Only the PlayStation's is live in
// this program; the others are data for other games' system names.
#include "launcher/system_profiles.h"

#include <cstddef>

#include "runtime/frontend/launcher_records.h"

// Holds constant tables describing each console to the launcher and picks one of them for a game.
// The small arrays come first, then one LauncherSystemProfile per console that points into them,
// then launcher_profile_choose, which matches the game's system name and otherwise decides by the
// options the game offers. Several profiles share the same arrays, so editing one array can change
// several consoles. The rows are filled by position, so a value added or dropped in the middle
// shifts those after it.
#define COUNT(a) (int32_t)(sizeof(a) / sizeof((a)[0]))

// In these button tables the number beside a label equals its position in the table, so a new
// button belongs at the end or the ones after it need renumbering.
static const LauncherPadButton kPsxButtons[] = {
    {"Up", 0},           {"Down", 1},           {"Left", 2},           {"Right", 3},
    {"Triangle", 4},     {"Circle", 5},         {"Cross", 6},          {"Square", 7},
    {"L1", 8},           {"L2", 9},             {"R1", 10},            {"R2", 11},
    {"L3", 12},          {"R3", 13},            {"Start", 14},         {"Select", 15},
    {"L-Stick Up", 16},  {"L-Stick Down", 17},  {"L-Stick Left", 18},  {"L-Stick Right", 19},
    {"R-Stick Up", 20},  {"R-Stick Down", 21},  {"R-Stick Left", 22},  {"R-Stick Right", 23}};
// The same order as the controller view in snes_pad_profiles.cpp and kViewIndex in
// varnui_keybinds.cpp: position 10 is Start in all of them. The SNES, DS, Master System and
// Virtual Boy rows share this table, so reordering it touches four profiles and breaks the match
// with those maps.
static const LauncherPadButton kSnesButtons[] = {{"Up", 0}, {"Down", 1}, {"Left", 2},   {"Right", 3},
                                                 {"A", 4},  {"B", 5},    {"X", 6},      {"Y", 7},
                                                 {"L", 8},  {"R", 9},    {"Start", 10}, {"Select", 11}};
static const LauncherPadButton kN64Buttons[] = {
    {"A", 0},           {"B", 1},           {"Z", 2},          {"Start", 3},        {"D-Pad Up", 4},
    {"D-Pad Down", 5},  {"D-Pad Left", 6},  {"D-Pad Right", 7}, {"L", 8},           {"R", 9},
    {"C-Up", 10},       {"C-Down", 11},     {"C-Left", 12},    {"C-Right", 13},     {"Stick Up", 14},
    {"Stick Down", 15}, {"Stick Left", 16}, {"Stick Right", 17}};
// X, Y, Z and Mode stand last so that the 3-button pad is simply the first 8 entries, as
// kGenesisModes counts them.
static const LauncherPadButton kGenesisButtons[] = {{"Up", 0}, {"Down", 1}, {"Left", 2}, {"Right", 3},
                                                    {"A", 4},  {"B", 5},    {"C", 6},    {"Start", 7},
                                                    {"X", 8},  {"Y", 9},    {"Z", 10},   {"Mode", 11}};
// The same ten buttons in the same order as kGbaViewIndex in varnui_keybinds.cpp, so the two have
// to change together.
static const LauncherPadButton kGbaButtons[] = {{"Up", 0}, {"Down", 1}, {"Left", 2}, {"Right", 3},  {"A", 4},
                                                {"B", 5},  {"L", 6},    {"R", 7},    {"Start", 8}, {"Select", 9}};
// Also used by the Game Boy and Game Boy Color rows.
static const LauncherPadButton kNesButtons[] = {{"Up", 0}, {"Down", 1}, {"Left", 2},  {"Right", 3},
                                                {"A", 4},  {"B", 5},    {"Start", 6}, {"Select", 7}};

// The last number is how many entries of kGenesisButtons the mode covers: 8 ends at Start, 12
// takes in the whole table.
static const LauncherPadMode kGenesisModes[] = {{0, "3-Button", 8}, {1, "6-Button", 12}};
// The order arrays reach their rows without a COUNT. The two numbers after the array in the row
// multiply to its length, 3 and 4 for these 12 entries, so they have to be kept in step with it.
static const int32_t kSnesOrder[] = {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11};
// Holds button numbers from kN64Buttons: the D-pad (4 to 7) comes first, then A B Z Start, the
// stick, the C buttons and finally L and R. The row gives 3 and 6 for these 18 entries.
static const int32_t kN64Order[] = {4, 5, 6, 7, 0, 1, 2, 3, 14, 15, 16, 17, 10, 11, 12, 13, 8, 9};

// The panel lists from here to kControllerPanels end in nullptr and are passed without a length,
// so that last entry must stay when a list is edited.
static const char *const kDashGameController[] = {"game", "controller", nullptr};
static const char *const kDashPsx[] = {"game", "controller", "save", nullptr};
static const char *const kDashN64[] = {"game", "controller", "tpak", nullptr};
static const char *const kDashNds[] = {"game", "controller", "identity", nullptr};
static const char *const kSetPsx[] = {"video", "audio", "input", "system", "hotkeys", nullptr};
// Shared by the SNES, Master System and Virtual Boy rows; a panel added here appears in all three
// lists.
static const char *const kSetVah[] = {"video", "audio", "hotkeys", nullptr};
static const char *const kSetVa[] = {"video", "audio", nullptr};
static const char *const kSetGba[] = {"video", "audio", "system", "solar", "hotkeys", nullptr};
// Shared by the NES, Game Boy Color and Game Boy rows.
static const char *const kSetVas[] = {"video", "audio", "system", nullptr};
static const char *const kSetNds[] = {"video", "audio", "input", nullptr};
static const char *const kControllerPanels[] = {"controller_config", nullptr};

// The screen lists have no nullptr at the end; their rows pass COUNT, which follows by itself when
// a name is added.
static const char *const kGbaScreens[] = {"Raw", "Unlit", "Frontlit", "Backlit", "Classic"};
static const char *const kGbScreens[] = {"DMG",           "Game Boy Pocket",   "Game Boy Light",
                                         "Black & White", "Amber (Phosphor)",  "Super Game Boy",
                                         "Super Game Boy (No Border)"};
// Ends in nullptr, unlike the screen lists. The 1 after it in the NES row is a column of its own
// and not a length, as the DS row has the same 1 beside a null list.
static const char *const kNesRenderers[] = {"Accelerated", "Software", nullptr};

// Pattern lists are passed with COUNT and need no end mark. "*.bin" occurs for PlayStation,
// Genesis and GBA, so the extension alone does not tell the system.
static const char *const kPsxPatterns[] = {"*.cue", "*.bin", "*.car", "*.chd"};
static const char *const kSnesPatterns[] = {"*.sfc", "*.smc", "*.fig", "*.swc"};
static const char *const kN64Patterns[] = {"*.z64", "*.n64", "*.v64"};
static const char *const kGenesisPatterns[] = {"*.bin", "*.md", "*.gen", "*.smd"};
static const char *const kGbaPatterns[] = {"*.gba", "*.agb", "*.bin"};
static const char *const kNesPatterns[] = {"*.nes"};
static const char *const kGbPatterns[] = {"*.gb", "*.gbc", "*.sgb"};
static const char *const kNdsPatterns[] = {"*.nds", "*.srl"};

// Rows in member order; the columns every profile shares are written out once per row.
const LauncherSystemProfile kSystemProfilePsx = {
    "psx", kPsxButtons, COUNT(kPsxButtons), "pad.tga", "pad_analog.tga", "pad_digital.tga", 8, 2, nullptr, 0, 0,
    nullptr, 0, 0, 0, 2, 2, nullptr, 0, 1, nullptr, 0x2C391, kDashPsx, kSetPsx, kControllerPanels, nullptr, 0,
    kPsxPatterns, COUNT(kPsxPatterns), "PlayStation disc (.cue .bin .car .chd)", nullptr, 0, "brand_psx.tga",
    nullptr};
const LauncherSystemProfile kSystemProfileSnes = {
    "snes", kSnesButtons, COUNT(kSnesButtons), "pad.tga", nullptr, nullptr, 2, 1, nullptr, 0, 1, kSnesOrder, 3, 4,
    0, 1, 1, nullptr, 0, 0, nullptr, 0xC7FF, kDashGameController, kSetVah, kControllerPanels, nullptr, 0,
    kSnesPatterns, COUNT(kSnesPatterns), "SNES ROM (.sfc .smc .fig .swc)", nullptr, 0, nullptr, nullptr};
const LauncherSystemProfile kSystemProfileN64 = {
    "n64", kN64Buttons, COUNT(kN64Buttons), "pad_n64.tga", nullptr, nullptr, 4, 1, nullptr, 0, 1, kN64Order, 3, 6,
    1, 1, 1, nullptr, 0, 0, nullptr, 0x7FF, kDashN64, kSetVa, kControllerPanels, nullptr, 0, kN64Patterns,
    COUNT(kN64Patterns), "N64 ROM (.z64 .n64 .v64)", nullptr, 0, nullptr, "wordmark_n64.tga"};
const LauncherSystemProfile kSystemProfileGenesis = {
    "genesis", kGenesisButtons, COUNT(kGenesisButtons), "pad_genesis.tga", nullptr, nullptr, 4, 1, kGenesisModes,
    COUNT(kGenesisModes), 0, nullptr, 0, 0, 0, 1, 1, nullptr, 1, 0, nullptr, 0x7FF, kDashGameController, kSetVa,
    kControllerPanels, nullptr, 0, kGenesisPatterns, COUNT(kGenesisPatterns), "Genesis ROM (.bin .md .gen .smd)",
    nullptr, 0, "brand_genesis.tga", nullptr};
// The id is spelled exactly as is_gba in varnui_keybinds.cpp compares it, with case counting, and
// that test is what selects the ten-button view.
const LauncherSystemProfile kSystemProfileGba = {
    "gba", kGbaButtons, COUNT(kGbaButtons), "pad_gba.tga", nullptr, nullptr, 1, 0, nullptr, 0, 0, nullptr, 0, 0, 0,
    1, 1, nullptr, 0, 0, nullptr, 0x3F5, kDashGameController, kSetGba, kControllerPanels, kGbaScreens,
    COUNT(kGbaScreens), kGbaPatterns, COUNT(kGbaPatterns), "GBA ROM (.gba .agb .bin)", nullptr, 0, nullptr,
    nullptr};
const LauncherSystemProfile kSystemProfileNes = {
    "nes", kNesButtons, COUNT(kNesButtons), "pad_nes.tga", nullptr, nullptr, 4, 0, nullptr, 0, 0, nullptr, 0, 0, 0,
    1, 1, nullptr, 0, 0, nullptr, 0x7FF, kDashGameController, kSetVas, kControllerPanels, nullptr, 0, kNesPatterns,
    COUNT(kNesPatterns), "NES ROM (.nes)", kNesRenderers, 1, "brand_nes.tga", nullptr};
const LauncherSystemProfile kSystemProfileGbc = {
    "gbc", kNesButtons, COUNT(kNesButtons), "pad_gbc.tga", nullptr, nullptr, 1, 2, nullptr, 0, 0, nullptr, 0, 0, 0,
    1, 1, nullptr, 0, 0, nullptr, 0x7FF, kDashGameController, kSetVas, kControllerPanels, kGbScreens,
    COUNT(kGbScreens), kGbPatterns, COUNT(kGbPatterns), "Game Boy Color ROM (.gb .gbc .sgb)", nullptr, 0,
    "brand_gbc.tga", nullptr};
// Differs from the Game Boy Color row only in id, pad picture, file description and brand picture,
// so a change to one usually concerns the other.
const LauncherSystemProfile kSystemProfileGb = {
    "gb", kNesButtons, COUNT(kNesButtons), "pad_gb.tga", nullptr, nullptr, 1, 2, nullptr, 0, 0, nullptr, 0, 0, 0, 1,
    1, nullptr, 0, 0, nullptr, 0x7FF, kDashGameController, kSetVas, kControllerPanels, kGbScreens,
    COUNT(kGbScreens), kGbPatterns, COUNT(kGbPatterns), "Game Boy ROM (.gb .gbc .sgb)", nullptr, 0,
    "brand_gb.tga", nullptr};
const LauncherSystemProfile kSystemProfileNds = {
    "nds", kSnesButtons, COUNT(kSnesButtons), "pad_nds.tga", nullptr, nullptr, 1, 0, nullptr, 0, 0, nullptr, 0, 0,
    0, 0, 0, nullptr, 0, 0, nullptr, 0x7FF, kDashNds, kSetNds, kControllerPanels, nullptr, 0, kNdsPatterns,
    COUNT(kNdsPatterns), "Nintendo DS ROM (.nds .srl)", nullptr, 1, "brand_nds.tga", nullptr};
// No file patterns are given, so the list is null with length 0 and the description is null as
// well. The Virtual Boy row is the same apart from its id.
const LauncherSystemProfile kSystemProfileSmsgg = {
    "smsgg", kSnesButtons, COUNT(kSnesButtons), "pad.tga", nullptr, nullptr, 2, 0, nullptr, 0, 0, nullptr, 0, 0, 0,
    0, 0, nullptr, 0, 0, nullptr, 0x7FF, kDashGameController, kSetVah, kControllerPanels, nullptr, 0, nullptr, 0,
    nullptr, nullptr, 0, nullptr, nullptr};
const LauncherSystemProfile kSystemProfileVb = {
    "vb", kSnesButtons, COUNT(kSnesButtons), "pad.tga", nullptr, nullptr, 2, 0, nullptr, 0, 0, nullptr, 0, 0, 0, 0,
    0, nullptr, 0, 0, nullptr, 0x7FF, kDashGameController, kSetVah, kControllerPanels, nullptr, 0, nullptr, 0,
    nullptr, nullptr, 0, nullptr, nullptr};

// Compares whole strings, folding only A to Z, so the result does not depend on the locale. A null
// argument equals nothing, not even another null.
bool lps_streq_ci(const char *a, const char *b) {
  if (!a || !b) return false;
  for (;; a++, b++) {
    char x = *a, y = *b;
    if (x >= 'A' && x <= 'Z') x = (char)(x - 'A' + 'a');
    if (y >= 'A' && y <= 'Z') y = (char)(y - 'A' + 'a');
    // This also catches a string that ends early: "GAME BOY" against "GAME BOY COLOR" meets the
    // end mark against a space and returns false.
    if (x != y) return false;
    if (!x) return true;
  }
}

const LauncherSystemProfile *launcher_profile_choose(const VarnLauncherCGameInfo *g) {
  if (!g) return &kSystemProfileSnes;
  // Names must match in full apart from case, so the order of rows does not matter, although some
  // names begin with another one. Several names may lead to the same profile, as the four NES rows
  // do.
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
  // Reached when the system name is null or not in the table. One offered option out of these five
  // is enough for the PlayStation profile: an unlisted name with uses_bios set gives PlayStation,
  // and the same name with none of them set gives SNES.
  const bool psx_rows = g->pad_modes_offered || g->window_size_offered || g->renderer_offered ||
                        g->internal_resolution_offered || g->uses_bios;
  return psx_rows ? &kSystemProfilePsx : &kSystemProfileSnes;
}
