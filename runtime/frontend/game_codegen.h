// This game's link to the code-generation host: its configuration record and the three
// calls the program's entry makes (self-check, apply, relaunch).
#pragma once

struct VarnLauncherCGameInfo;

// Answers "--setup-selfcheck" (the process ends) and otherwise returns at once.
void psx_game_codegen_forward_if_built(int argc, char **argv);
// Fills the launcher record's code-generation slots. A program that already links its
// game code is never sent to the set-up for missing sources; it offers the regeneration.
void psx_game_codegen_setup_apply(VarnLauncherCGameInfo *game_info);
// Ends the process by starting the deferred rebuild or the rebuilt program.
[[noreturn]] void psx_game_codegen_relaunch_or_exit(const char *disc_path);
