// Emoji in text the launcher shows: the wire form (plain UTF-8, as sent to and received
// from other players) and the display form (each emoji sequence with a ready colour
// sprite replaced by that sprite's one private-use character, U+E000 + its index, which
// the font atlas carries as a custom glyph: ImGui's characters are 16-bit).
#pragma once
#include <imgui.h>

#include <cstddef>
#include <cstdint>

constexpr uint32_t kEmojiFirstCodePoint = 0xE000;
constexpr int kEmojiMaxSprites = 1024;

// Wire form to display form: at most out_size - 1 bytes and a NUL; null text is empty.
void emoji_display(const char *text, char *out, size_t out_size);
// Display form back to wire form: out holds 1,024 bytes.
void emoji_restore(const char *text, char *out);
// An input-text callback (ImGuiInputTextFlags_CallbackEdit) keeping the field in display
// form while the user types or pastes; always 0.
int emoji_input_callback(ImGuiInputTextCallbackData *data);

// The frame loop's side: the sprite size follows the interface scale (every sprite is
// rendered again at a new size; 0 turns substitution off), and the atlas is rebuilt with
// every ready sprite while it is marked dirty.
void emoji_set_pixel_size(int px);
int emoji_pixel_size();
int emoji_sprite_count();
bool emoji_atlas_dirty();
// Before the atlas is built: a custom glyph rectangle per ready sprite on `font`.
void emoji_atlas_add_glyphs(ImFontAtlas *atlas, ImFont *font);
// After it is built: the sprites' pixels into their rectangles; clears the dirty mark.
void emoji_atlas_fill(ImFontAtlas *atlas);
