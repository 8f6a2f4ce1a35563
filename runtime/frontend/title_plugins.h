// The sample game's title plugins, what a port's own plugins give its one game, offered to
// the user as the bundled package "pellacort-title" (off until enabled):
// "pellacort.scenery" caps the lamp row's draw distance at game.toml's clamp site (an
// option the in-game menu changes live) and picks the lamps' colour at its immediate
// site, and the package's built-in resolver writes the row's reach into the game's data
// before it starts; "pellacort.pointer" turns the mouse into the right stick that places
// the game's pointer; "pellacort.chime" plays a bell from a sample bank of its own on a
// private SPU voice, in the left speaker; "pellacort.notice" keeps the notice board's
// file of the disc in a resident pack and writes its record into guest RAM as a CD-ROM
// transfer would. The title's online-play profile runs the scenery plugin with the
// package's scenery options as the settings peers agree on.
#pragma once

#include <cstdint>

// Registers the four plugins, the package's built-in resolver and the online-play
// profile (the program's entry, before anything asks for them; again is harmless).
void title_plugins_register();

// Where the plugins reach into the sample game (they follow its build; the tests check
// them against the executable): the word of its data that holds the lamp row's draw
// distance, and the notice board's RAM record.
inline constexpr uint32_t kTitleLampsDrawDistance = 0x80014800u;
inline constexpr uint32_t kTitleBoardAddress = 0x80139C00u;
inline constexpr uint32_t kTitleBoardMagic = 0x44524250u;  // "PBRD"
