// In-game text translation: the tables read from the translations folder beside the
// program and the hooks that apply them while the game runs (string arguments at every
// dispatch, fixed RAM text, VRAM glyph patches after uploads), with capture of the
// game's untranslated strings for translators and the debug command's JSON.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "psx_cpu.h"

// Start-up, after the user's settings are read: the language ("PSX_LANG" when set and
// not empty, else `language` when not empty, else "en"), the table folder (`exe_dir`
// joined with "translations" when `exe_dir` is not empty), capture ("PSX_XLATE_CAPTURE"
// beginning with 0 or 1), then the tables loaded. Also puts the VRAM patch hook into the
// GPU's content hooks.
void text_xlate_init(const char *exe_dir, const char *language);
// The session's language ("PSX_LANG" still wins; null or empty: none): the tables are
// reloaded when it differs from the current one.
void text_xlate_set_language(const char *language);
// The language codes the loaded tables hold texts in, ascending.
std::vector<std::string> text_xlate_languages();

// Every guest address the dispatcher takes up, before its code runs: may point a0-a3 at
// translated copies below the stack pointer and write fixed text into guest RAM.
void text_xlate_on_dispatch(CPUState *cpu, uint32_t address);
// After a CPU-to-VRAM transfer into (x, y, w, h): the VRAM patches lying wholly inside it
// whose expected image is there are written. Answers how many were.
int text_xlate_vram_upload(int x, int y, int w, int h);

// The JSON text of a debug command ("stats", "glyph", "reload", "vpatch", "todo", any
// other: every captured string) into `buffer`, always terminated; answers its full
// length, so an answer of `size` or more means the text was cut. 0 for a null buffer or
// a size below 1.
int text_xlate_debug_json(const char *command, char *buffer, int size);
