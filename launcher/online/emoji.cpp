// Colour emoji: the sequence scanner over UTF-8 text (keycaps, flags, skin tones, tag
// sequences, joined sequences), the flag sheet (its pixels, cell size and the 26 x 26
// presence table; one sheet for the process) and the box filter that draws a flag from
// it. Owns the sheet and the back end's probe answer.
#include "launcher/online/emoji.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <string>

#include "runtime/content/texture_image.h"

namespace {

// Finds emoji sequences in UTF-8 text and turns a sequence into RGBA pixels. For scanning, decode
// reads code points, element measures one emoji by the two range tables, and varn_emoji_scan links
// elements across U+200D joiners. For drawing, a flag whose cell in s_sheet is not blank is scaled
// from the sheet, and everything else goes to the back end. Scanning needs no setup, but flags are
// drawn only after varn_emoji_flags_load has succeeded. The sheet and the probe answer are plain
// statics with no lock.
struct Range {
  uint32_t lo, hi;
};

// Emoji shown as pictures by default.
const Range kPicture[] = {
    {0x231A, 0x231B},   {0x23E9, 0x23EC},   {0x23F0, 0x23F0},   {0x23F3, 0x23F3},   {0x25FD, 0x25FE},
    {0x2614, 0x2615},   {0x2648, 0x2653},   {0x267F, 0x267F},   {0x2693, 0x2693},   {0x26A1, 0x26A1},
    {0x26AA, 0x26AB},   {0x26BD, 0x26BE},   {0x26C4, 0x26C5},   {0x26CE, 0x26CE},   {0x26D4, 0x26D4},
    {0x26EA, 0x26EA},   {0x26F2, 0x26F3},   {0x26F5, 0x26F5},   {0x26FA, 0x26FA},   {0x26FD, 0x26FD},
    {0x2705, 0x2705},   {0x270A, 0x270B},   {0x2728, 0x2728},   {0x274C, 0x274C},   {0x274E, 0x274E},
    {0x2753, 0x2755},   {0x2757, 0x2757},   {0x2795, 0x2797},   {0x27B0, 0x27B0},   {0x27BF, 0x27BF},
    {0x2B1B, 0x2B1C},   {0x2B50, 0x2B50},   {0x2B55, 0x2B55},   {0x1F004, 0x1F004}, {0x1F0CF, 0x1F0CF},
    {0x1F18E, 0x1F18E}, {0x1F191, 0x1F19A}, {0x1F201, 0x1F201}, {0x1F21A, 0x1F21A}, {0x1F22F, 0x1F22F},
    {0x1F232, 0x1F236}, {0x1F238, 0x1F23A}, {0x1F250, 0x1F251}, {0x1F300, 0x1F64F}, {0x1F680, 0x1F6FF},
    {0x1F7E0, 0x1F7EB}, {0x1F900, 0x1F9FF}, {0x1FA70, 0x1FAFF},
};

// Symbols that become emoji only with the presentation selector U+FE0F.
const Range kWithSelector[] = {
    {0x00A9, 0x00A9},   {0x00AE, 0x00AE},   {0x203C, 0x203C},   {0x2049, 0x2049}, {0x2122, 0x2122},
    {0x2139, 0x2139},   {0x2194, 0x2199},   {0x21A9, 0x21AA},   {0x2328, 0x2328}, {0x23CF, 0x23CF},
    {0x23ED, 0x23EF},   {0x23F1, 0x23F2},   {0x23F8, 0x23FA},   {0x24C2, 0x24C2}, {0x25AA, 0x25AB},
    {0x25B6, 0x25B6},   {0x25C0, 0x25C0},   {0x25FB, 0x25FC},   {0x2600, 0x2604}, {0x260E, 0x260E},
    {0x2611, 0x2611},   {0x2618, 0x2618},   {0x261D, 0x261D},   {0x2620, 0x2620}, {0x2622, 0x2623},
    {0x2626, 0x2626},   {0x262A, 0x262A},   {0x262E, 0x262F},   {0x2638, 0x263A}, {0x2640, 0x2640},
    {0x2642, 0x2642},   {0x265F, 0x2660},   {0x2663, 0x2663},   {0x2665, 0x2666}, {0x2668, 0x2668},
    {0x267B, 0x267B},   {0x267E, 0x267E},   {0x2692, 0x2697},   {0x2699, 0x2699}, {0x269B, 0x269C},
    {0x26A0, 0x26A7},   {0x26B0, 0x26B1},   {0x26C8, 0x26CF},   {0x26D1, 0x26D1}, {0x26D3, 0x26D3},
    {0x26E9, 0x26F1},   {0x26F4, 0x26F4},   {0x26F7, 0x26F9},   {0x2702, 0x2704}, {0x2708, 0x2709},
    {0x270C, 0x270D},   {0x270F, 0x270F},   {0x2712, 0x2712},   {0x2714, 0x2714}, {0x2716, 0x2716},
    {0x271D, 0x271D},   {0x2721, 0x2721},   {0x2733, 0x2734},   {0x2744, 0x2744}, {0x2747, 0x2747},
    {0x2763, 0x2764},   {0x27A1, 0x27A1},   {0x2934, 0x2935},   {0x2B05, 0x2B07}, {0x3030, 0x3030},
    {0x303D, 0x303D},   {0x3297, 0x3297},   {0x3299, 0x3299},   {0x1F170, 0x1F171}, {0x1F17E, 0x1F17F},
    {0x1F202, 0x1F202}, {0x1F237, 0x1F237},
};

// Taking the table by reference lets N come from its type. Both ends of a range count, so a single
// character is written with equal ends.
template <size_t N>
bool in(const Range (&table)[N], uint32_t c) {
  for (const Range &r : table)
    if (c >= r.lo && c <= r.hi) return true;
  return false;
}

struct Cp {
  uint32_t value;
  size_t length;  // 0 at the end of the text
};

// One code point; a malformed byte is U+FFFD of length 1.
Cp decode(const unsigned char *s, size_t n, size_t at) {
  // Callers test length before value, because the value 0 here is not a character. Inside the text
  // the length is at least 1, which is what keeps the scan moving.
  if (at >= n) return {0, 0};
  const unsigned b = s[at];
  if (b < 0x80) return {b, 1};
  size_t more = 0;
  uint32_t v = 0;
  // The lead byte gives the number of continuation bytes and the top bits; each later byte adds
  // six. F0 9F 98 80 runs through 0, 0x1F, 0x7D8 and ends as 0x1F600.
  if (b >= 0xC0 && b <= 0xDF) more = 1, v = b & 0x1F;
  else if (b >= 0xE0 && b <= 0xEF) more = 2, v = b & 0x0F;
  else if (b >= 0xF0 && b <= 0xF7) more = 3, v = b & 0x07;
  else return {0xFFFD, 1};
  // The lead byte and its continuation bytes must all fit: with 2 bytes left, a three-byte lead
  // has more = 2 and is malformed.
  if (n - at <= more) return {0xFFFD, 1};
  for (size_t k = 1; k <= more; k++) {
    const unsigned c = s[at + k];
    // Only the lead byte is consumed, so decoding resumes at the byte that broke the sequence and
    // an emoji starting there is still found.
    if ((c & 0xC0) != 0x80) return {0xFFFD, 1};
    v = v << 6 | (c & 0x3F);
  }
  return {v, more + 1};
}

bool regional(uint32_t c) { return c >= 0x1F1E6 && c <= 0x1F1FF; }
bool skin_tone(uint32_t c) { return c >= 0x1F3FB && c <= 0x1F3FF; }

// The byte length of the emoji element at `at`, 0 when none starts there.
size_t element(const unsigned char *s, size_t n, size_t at) {
  const Cp c = decode(s, n, at);
  if (!c.length) return 0;
  size_t end = at + c.length;
  // Two regional indicators pair into one flag of 8 bytes. One without a partner is an element of
  // its own, so three in a row make a flag and a single.
  if (regional(c.value)) {
    const Cp next = decode(s, n, end);
    return next.length && regional(next.value) ? end + next.length - at : end - at;
  }
  // Digits, # and * count only when U+20E3 follows, with or without the selector, so ordinary
  // numbers remain text. "1" with selector and keycap is 1 + 3 + 3 = 7 bytes.
  if (c.value == '#' || c.value == '*' || (c.value >= '0' && c.value <= '9')) {
    Cp next = decode(s, n, end);
    if (next.length && next.value == 0xFE0F) end += next.length, next = decode(s, n, end);
    return next.length && next.value == 0x20E3 ? end + next.length - at : 0;
  }
  if (in(kPicture, c.value)) {
    Cp next = decode(s, n, end);
    if (next.length && next.value == 0xFE0F) end += next.length, next = decode(s, n, end);
    // The tone characters lie inside the 0x1F300 range of kPicture, so one can stand alone as a
    // picture; the first test stops it from absorbing a second tone.
    if (!skin_tone(c.value) && next.length && skin_tone(next.value)) end += next.length, next = decode(s, n, end);
    if (next.length && next.value >= 0xE0020 && next.value <= 0xE007E) {
      // The tags are read ahead with a separate offset. end moves only when the closing U+E007F is
      // found, so an unfinished run leaves the element at its base emoji.
      size_t tags = end;
      while (next.length && next.value >= 0xE0020 && next.value <= 0xE007E) tags += next.length, next = decode(s, n, tags);
      if (next.length && next.value == 0xE007F) end = tags + next.length;
    }
    return end - at;
  }
  if (in(kWithSelector, c.value)) {
    Cp next = decode(s, n, end);
    // Here the selector is required: U+2764 alone is text, and U+2764 U+FE0F is an emoji of 6
    // bytes.
    if (!next.length || next.value != 0xFE0F) return 0;
    end += next.length;
    next = decode(s, n, end);
    if (next.length && skin_tone(next.value)) end += next.length;
    return end - at;
  }
  return 0;
}

struct FlagSheet {
  std::string pixels;  // RGBA
  int width = 0, cell_w = 0, cell_h = 0;
  // Indexed by first letter * 26 + second letter, A being 0: F and R give 5 * 26 + 17 = 147.
  unsigned char present[26 * 26] = {};
  bool loaded = false;
};
FlagSheet s_sheet;

// Both cases map to 0..25 and anything else to -1, which callers must rule out before using the
// result as an index.
int letter(char c) {
  if (c >= 'a' && c <= 'z') return c - 'a';
  if (c >= 'A' && c <= 'Z') return c - 'A';
  return -1;
}

// Two flags, because "not asked yet" has to be told apart from "asked, and there is none".
bool s_probed, s_available;

bool backend_available() {
  if (!s_probed) {
    s_probed = true;
    VarnEmojiImage probe{};
    s_available = varn_emoji_render_win32("\xF0\x9F\x98\x80", 4, 16, &probe) != 0;
    // Also correct after a failed probe: the image is zeroed then, and free accepts a null
    // pointer.
    varn_emoji_free(&probe);
  }
  return s_available;
}

}  // namespace

int varn_emoji_scan(const char *text, size_t length, size_t from, size_t *out_start, size_t *out_length) {
  if (!text || !out_start || !out_length) return 0;
  const auto *s = reinterpret_cast<const unsigned char *>(text);
  for (size_t at = from; at < length;) {
    size_t end = at + element(s, length, at);
    if (end > at) {
      // A joiner is taken in only together with an element after it; a trailing U+200D stays
      // outside the sequence. U+1F469 U+200D U+1F4BB gives 4 + 3 + 4 = 11 bytes.
      for (;;) {
        const Cp j = decode(s, length, end);
        if (!j.length || j.value != 0x200D) break;
        const size_t e = element(s, length, end + j.length);
        if (!e) break;
        end += j.length + e;
      }
      *out_start = at;
      *out_length = end - at;
      return 1;
    }
    at += decode(s, length, at).length;
  }
  return 0;
}

int varn_emoji_render_win32(const char *, size_t, int, VarnEmojiImage *image) {
  if (image) *image = VarnEmojiImage{};
  return 0;
}

int varn_emoji_render(const char *text, size_t length, int size_px, VarnEmojiImage *image) {
  if (!image) return 0;
  *image = VarnEmojiImage{};
  // The image is already zeroed at this point, so a refusal leaves nothing stale in it and it can
  // still be passed to varn_emoji_free.
  if (!text || !length || size_px <= 0) return 0;
  char a, b;
  // a and b are set only when varn_emoji_flags_code returns 1, so its test must come first. A pair
  // with a blank cell falls through to the back end.
  if (varn_emoji_flags_code(text, length, &a, &b) && varn_emoji_flags_has(a, b))
    return varn_emoji_flags_render(a, b, size_px, image);
  return backend_available() ? varn_emoji_render_win32(text, length, size_px, image) : 0;
}

// Pixels must come from the malloc family, as the calloc in varn_emoji_flags_render does. Zeroing
// the image afterwards makes a second call on it harmless.
void varn_emoji_free(VarnEmojiImage *image) {
  if (!image) return;
  std::free(image->pixels);
  *image = VarnEmojiImage{};
}

const char *varn_emoji_backend_name() { return backend_available() ? "directwrite" : "none"; }
int varn_emoji_backend_available() { return backend_available() ? 1 : 0; }

int varn_emoji_flags_load(const char *path) {
  if (!path || !*path) return 0;
  DecodedTextureImage img;
  std::string error;
  // The sheet is one image of at most 8192 pixels a side.
  if (!texture_image_load_file(path, 256ull << 20, img, error)) return 0;
  // The grid needs whole cells of at least one pixel. s_sheet is untouched until this passes, so a
  // rejected file leaves a sheet loaded earlier in use.
  if (img.width < 26 || img.height < 26 || img.width % 26 || img.height % 26) return 0;
  s_sheet.pixels.assign(reinterpret_cast<const char *>(img.pixels.data()), img.pixels.size());
  s_sheet.width = (int)img.width;
  s_sheet.cell_w = (int)img.width / 26;
  s_sheet.cell_h = (int)img.height / 26;
  s_sheet.loaded = true;
  for (int r = 0; r < 26; r++)
    for (int c = 0; c < 26; c++) {
      // A cell counts as present once one of its pixels has a non-zero alpha; both loops stop
      // there.
      unsigned char any = 0;
      for (int y = 0; y < s_sheet.cell_h && !any; y++)
        for (int x = 0; x < s_sheet.cell_w && !any; x++) {
          // The + 3 selects the alpha byte. With 2 x 2 cells the sheet is 52 wide, and the first
          // pixel of row 1, column 2 is (2 * 52 + 4) * 4 + 3 = 435.
          const size_t at = ((size_t)(r * s_sheet.cell_h + y) * s_sheet.width + c * s_sheet.cell_w + x) * 4 + 3;
          any = s_sheet.pixels[at] != 0;
        }
      s_sheet.present[r * 26 + c] = any;
    }
  return 1;
}

int varn_emoji_flags_available() { return s_sheet.loaded ? 1 : 0; }

int varn_emoji_flags_has(char first, char second) {
  const int a = letter(first), b = letter(second);
  return s_sheet.loaded && a >= 0 && b >= 0 && s_sheet.present[a * 26 + b] ? 1 : 0;
}

int varn_emoji_flags_code(const char *text, size_t length, char *out_first, char *out_second) {
  // Each regional indicator takes four bytes in UTF-8, F0 9F 87 and then A6 to BF for A to Z. A
  // last byte of AB is 5 past A6, hence F.
  if (!text || length != 8) return 0;
  const auto *s = reinterpret_cast<const unsigned char *>(text);
  for (int k = 0; k < 2; k++)
    if (s[k * 4] != 0xF0 || s[k * 4 + 1] != 0x9F || s[k * 4 + 2] != 0x87 || s[k * 4 + 3] < 0xA6 || s[k * 4 + 3] > 0xBF)
      return 0;
  if (out_first) *out_first = (char)('A' + (s[3] - 0xA6));
  if (out_second) *out_second = (char)('A' + (s[7] - 0xA6));
  return 1;
}

int varn_emoji_flags_render(char first, char second, int size_px, VarnEmojiImage *image) {
  if (!image) return 0;
  *image = VarnEmojiImage{};
  // varn_emoji_flags_has also ensures that a sheet is loaded and both letters are valid, so the
  // cell height divided by below is not zero and r and c are in range.
  if (size_px <= 0 || !varn_emoji_flags_has(first, second)) return 0;
  const int r = letter(first), c = letter(second);
  const int ch = s_sheet.cell_h, cw = s_sheet.cell_w, H = size_px;
  // The width follows the cell's proportions, rounded to nearest: a 40 x 30 cell at 20 pixels
  // gives 26.67 + 0.5, cut to 27. Bounding both sides at 16384 keeps the allocation within 1 GiB.
  const double w = (double)size_px * cw / ch + 0.5;
  if (w < 1 || w > 16384 || size_px > 16384) return 0;  // far beyond any glyph
  const int W = (int)w;
  auto *out = static_cast<uint8_t *>(std::calloc((size_t)W * H, 4));
  if (!out) return 0;
  const auto *src = reinterpret_cast<const uint8_t *>(s_sheet.pixels.data());
  // Maps output pixel i to the source pixels lo up to but not including hi. Shrinking 30 to 20,
  // pixel 1 covers 1 and 2. Enlarging 2 to 5, pixel 3 would get an empty span from 1 to 1, so hi
  // is raised to 2.
  auto span = [](int i, int cell, int n, int *lo, int *hi) {
    *lo = (int)((long long)i * cell / n);
    *hi = std::min(cell, std::max(*lo + 1, (int)((long long)(i + 1) * cell / n)));
  };
  for (int y = 0; y < H; y++) {
    int y0, y1;
    span(y, ch, H, &y0, &y1);
    for (int x = 0; x < W; x++) {
      int x0, x1;
      span(x, cw, W, &x0, &x1);
      double sa = 0, sc[3] = {0, 0, 0};
      int n = 0;
      for (int sy = y0; sy < y1; sy++)
        for (int sx = x0; sx < x1; sx++, n++) {
          const uint8_t *p = src + ((size_t)(r * ch + sy) * s_sheet.width + c * cw + sx) * 4;
          const double a = p[3] / 255.0;
          sa += a;
          // Colours are weighted by alpha so that the hidden colour of transparent pixels does not
          // bleed into the flag's edges.
          for (int k = 0; k < 3; k++) sc[k] += p[k] * a;
        }
      // A fully transparent area would divide by zero below; calloc has already left this pixel
      // clear.
      if (!n || sa == 0) continue;
      uint8_t *o = out + ((size_t)y * W + x) * 4;
      auto clamp8 = [](double v) { return (uint8_t)std::min(255.0, std::max(0.0, v + 0.5)); };
      for (int k = 0; k < 3; k++) o[k] = clamp8(sc[k] / sa);
      // Colour is divided by the summed alpha, but alpha by the pixel count. One opaque red and
      // one clear pixel give red 255 with alpha 127.5, rounded to 128.
      o[3] = clamp8(sa / n * 255.0);
    }
  }
  image->width = W;
  image->height = H;
  // Ownership passes to the caller here.
  image->pixels = out;
  return 1;
}
