// Colour emoji: finding emoji sequences in UTF-8 text, and drawing one into an RGBA image,
// national flags from the launcher's flag sheet and everything else through the system's
// colour emoji font. This platform has no system colour emoji renderer: the back end is
// "none", so only flags from the sheet are drawn.
#pragma once
#include <cstddef>
#include <cstdint>

struct VarnEmojiImage {
  int32_t width, height;
  uint8_t *pixels;  // width x height x 4 bytes, R, G, B, A, straight alpha, rows top first
};

// 1 with the byte offset and length of the first emoji sequence at or after `from`; 0
// (outputs unchanged) when there is none or a pointer is null.
int varn_emoji_scan(const char *text, size_t length, size_t from, size_t *out_start, size_t *out_length);
// 1 with `image` filled with the sequence drawn `size_px` pixels high; 0 and a zero image
// otherwise. The pixels are released with varn_emoji_free.
int varn_emoji_render(const char *text, size_t length, int size_px, VarnEmojiImage *image);
void varn_emoji_free(VarnEmojiImage *image);
const char *varn_emoji_backend_name();
int varn_emoji_backend_available();
// The system colour-font renderer (the name it has in the Windows build); this platform
// has none, so it always answers 0.
int varn_emoji_render_win32(const char *text, size_t length, int size_px, VarnEmojiImage *image);

// The flag sheet: 26 x 26 cells, row = first letter, column = second letter.
int varn_emoji_flags_load(const char *path);
int varn_emoji_flags_available();
int varn_emoji_flags_has(char first, char second);
// 1 with the two upper-case letters when `text` is exactly two regional indicators.
int varn_emoji_flags_code(const char *text, size_t length, char *out_first, char *out_second);
int varn_emoji_flags_render(char first, char second, int size_px, VarnEmojiImage *image);
