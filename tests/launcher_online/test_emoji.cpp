// The emoji scanner over the sequence kinds, the flag sheet's cells and its box filter,
// and the display form of text with flag sprites mapped to U+E000 and up.
#include <gtest/gtest.h>
#include <imgui.h>

#include <cstring>
#include <string>
#include <vector>

#include "launcher/online/emoji.h"
#include "launcher/online/emoji_text.h"
#include "runtime/platform/plat_files.h"
#include "runtime/support/png.h"
#include "tests/support/test_support.h"

namespace {

// Encodes code points as UTF-8 by hand, in one to four bytes. U+20E3 takes three: E0|2, 80|3,
// 80|23 gives E2 83 A3. Nothing is checked for validity, so a surrogate such as U+DFFF is encoded
// too, which one test below relies on.
std::string u8(std::initializer_list<uint32_t> cps) {
  std::string s;
  for (uint32_t c : cps) {
    if (c < 0x80) s += (char)c;
    else if (c < 0x800) s += (char)(0xC0 | c >> 6), s += (char)(0x80 | (c & 0x3F));
    else if (c < 0x10000)
      s += (char)(0xE0 | c >> 12), s += (char)(0x80 | ((c >> 6) & 0x3F)), s += (char)(0x80 | (c & 0x3F));
    else
      s += (char)(0xF0 | c >> 18), s += (char)(0x80 | ((c >> 12) & 0x3F)), s += (char)(0x80 | ((c >> 6) & 0x3F)),
          s += (char)(0x80 | (c & 0x3F));
  }
  return s;
}

// Regional indicators run from U+1F1E6 for A, so D and E become U+1F1E9 and U+1F1EA, eight bytes
// together. Pass capitals: the offset is taken from 'A' with no check.
std::string flag(char a, char b) { return u8({0x1F1E6u + (uint32_t)(a - 'A'), 0x1F1E6u + (uint32_t)(b - 'A')}); }

// A sheet of `w` x `h` pixels with the flags named by `present` filled: the left half of a
// cell red, the right half blue, fully opaque.
std::string write_sheet(const TempDir &dir, int w, int h, std::vector<std::pair<char, char>> present) {
  // Zero is also alpha 0, so a cell that is not in `present` stays transparent and counts as
  // having no flag.
  std::vector<uint8_t> px((size_t)w * h * 4, 0);
  // 26 rows and 26 columns, one for each letter. 520 x 390 gives cells of 20 x 15. 500 gives 19
  // with a remainder, which still makes a valid picture for the loader to refuse.
  const int cw = w / 26, ch = h / 26;
  for (auto [a, b] : present)
    for (int y = 0; y < ch; y++)
      for (int x = 0; x < cw; x++) {
        // The first letter picks the row and the second the column. DE in the 520 x 390 sheet
        // starts at x = 4 * 20 = 80, y = 3 * 15 = 45.
        uint8_t *p = &px[((size_t)((a - 'A') * ch + y) * w + (b - 'A') * cw + x) * 4];
        p[0] = x < cw / 2 ? 255 : 0, p[2] = x < cw / 2 ? 0 : 255, p[3] = 255;
      }
  std::vector<uint8_t> png;
  // EXPECT and not ASSERT, because a fatal assertion needs a function that returns void.
  EXPECT_TRUE(png_write_channels(px.data(), (uint32_t)w, (uint32_t)h, 4, &png));
  const std::string path = dir.file("flags_" + std::to_string(w) + "x" + std::to_string(h) + ".png");
  std::string err;
  EXPECT_TRUE(plat_write_file_atomic(path, png.data(), png.size(), &err)) << err;
  return path;
}

}  // namespace

TEST(EmojiScan, FindsEachKindOfSequence) {
  const uint32_t ri_a = 0x1F1E6, tag_g = 0xE0067, cancel = 0xE007F, zwj = 0x200D;
  const struct {
    const char *what;
    std::string text;
    int found;
    // Both count bytes, not characters. The keycap with a selector is 1 + 3 + 3 = 7, and the
    // joined family is 4 + 3 + 4 + 3 + 4 = 18.
    size_t start, length;
  } cases[] = {
      {"number sign keycap", u8({'#', 0x20E3}), 1, 0, 4},
      {"number sign alone", "#", 0, 0, 0},
      {"digit one, selector, keycap", u8({'1', 0xFE0F, 0x20E3}), 1, 0, 7},
      {"heart alone", u8({0x2764}), 0, 0, 0},
      {"heart with selector", u8({0x2764, 0xFE0F}), 1, 0, 6},
      {"lone regional indicator then a letter", u8({ri_a, 'x'}), 1, 0, 4},
      {"two regional indicators", u8({ri_a, ri_a + 1}), 1, 0, 8},
      {"three regional indicators: a flag first", u8({ri_a, ri_a + 1, ri_a + 2}), 1, 0, 8},
      {"thumbs up with a skin tone", u8({0x1F44D, 0x1F3FD}), 1, 0, 8},
      {"two skin tones are two elements", u8({0x1F3FD, 0x1F3FD}), 1, 0, 4},
      {"tag sequence with cancel tag", u8({0x1F3F4, tag_g, tag_g + 1, cancel}), 1, 0, 16},
      {"tag sequence without cancel tag", u8({0x1F3F4, tag_g, tag_g + 1}), 1, 0, 4},
      {"family joined", u8({0x1F468, zwj, 0x1F469, zwj, 0x1F467}), 1, 0, 18},
      {"joiner before a letter", u8({0x1F468, zwj, 'a'}), 1, 0, 4},
      {"plain text around an emoji", u8({'a', 'b', 0x1F600, 'c'}), 1, 2, 4},
      {"a stray continuation byte is skipped", std::string("\x80") + u8({0x1F600}), 1, 1, 4},
      {"no emoji", "plain text", 0, 0, 0},
  };
  for (const auto &c : cases) {
    // 99 fits none of the rows, so it shows whether a scan that finds nothing has left the outputs
    // alone.
    size_t start = 99, length = 99;
    EXPECT_EQ(varn_emoji_scan(c.text.data(), c.text.size(), 0, &start, &length), c.found) << c.what;
    if (c.found) {
      EXPECT_EQ(start, c.start) << c.what;
      EXPECT_EQ(length, c.length) << c.what;
    } else {
      EXPECT_EQ(start, 99u) << c.what << ": outputs unchanged";
    }
  }
  // Continuing at byte 8, right behind the first flag, finds the third indicator as an element of
  // its own. A caller can walk through a text this way, each time from start + length.
  const std::string three = u8({ri_a, ri_a + 1, ri_a + 2});
  size_t start = 0, length = 0;
  ASSERT_EQ(varn_emoji_scan(three.data(), three.size(), 8, &start, &length), 1);
  EXPECT_EQ(start, 8u);
  EXPECT_EQ(length, 4u);
  // A null text is refused even with a length that is not zero.
  EXPECT_EQ(varn_emoji_scan(nullptr, 3, 0, &start, &length), 0);
}

TEST(EmojiBackend, IsNoneAndRendersNothingButFlags) {
  EXPECT_STREQ(varn_emoji_backend_name(), "none");
  EXPECT_EQ(varn_emoji_backend_available(), 0);
  const std::string grin = u8({0x1F600});
  // Starts with a size of 1 x 1, so the zero width below proves that a failed render resets the
  // image.
  VarnEmojiImage img{1, 1, nullptr};
  EXPECT_EQ(varn_emoji_render(grin.data(), grin.size(), 16, &img), 0);
  EXPECT_EQ(img.width, 0);
  EXPECT_EQ(img.pixels, nullptr);
}

TEST(EmojiFlags, SheetCellsAndBoxFilter) {
  TempDir dir;
  // 26 * 19 is 494, so 500 leaves 6 pixels over. The height of 390 would be fine.
  EXPECT_EQ(varn_emoji_flags_load(write_sheet(dir, 500, 390, {{'D', 'E'}}).c_str()), 0) << "width not / 26";
  ASSERT_EQ(varn_emoji_flags_load(write_sheet(dir, 520, 390, {{'D', 'E'}, {'F', 'R'}}).c_str()), 1);
  EXPECT_EQ(varn_emoji_flags_available(), 1);
  EXPECT_EQ(varn_emoji_flags_has('D', 'E'), 1);
  EXPECT_EQ(varn_emoji_flags_has('f', 'r'), 1) << "either case";
  // DE is filled and ED is not, so this also catches a lookup that swaps row and column.
  EXPECT_EQ(varn_emoji_flags_has('E', 'D'), 0) << "an empty cell";
  EXPECT_EQ(varn_emoji_flags_has('1', 'R'), 0);
  EXPECT_EQ(varn_emoji_flags_load(dir.file("missing.png").c_str()), 0);
  EXPECT_EQ(varn_emoji_flags_has('D', 'E'), 1) << "a failed load keeps the sheet";

  char a = 0, b = 0;
  const std::string de = flag('D', 'E');
  ASSERT_EQ(varn_emoji_flags_code(de.data(), de.size(), &a, &b), 1);
  EXPECT_EQ(a, 'D');
  EXPECT_EQ(b, 'E');
  // Four bytes hold just the first indicator, and a flag needs both.
  EXPECT_EQ(varn_emoji_flags_code(de.data(), 4, &a, &b), 0);

  VarnEmojiImage img{};
  // The size asked for is the height. 30 is twice the cell's 15, so the width doubles from 20 to
  // 40.
  ASSERT_EQ(varn_emoji_flags_render('D', 'E', 30, &img), 1);  // a 20 x 15 cell
  EXPECT_EQ(img.width, 40);
  EXPECT_EQ(img.height, 30);
  // The first and last pixel of the top row. They lie far from the seam between the halves, where
  // the filter may mix red and blue.
  const uint8_t *left = img.pixels, *right = img.pixels + (size_t)(img.width - 1) * 4;
  EXPECT_EQ(left[0], 255);
  EXPECT_EQ(left[2], 0);
  EXPECT_EQ(left[3], 255);
  EXPECT_EQ(right[0], 0);
  EXPECT_EQ(right[2], 255);
  // A successful render hands over pixels that the caller has to free. Freeing also nulls the
  // pointer.
  varn_emoji_free(&img);
  EXPECT_EQ(img.pixels, nullptr);
  EXPECT_EQ(varn_emoji_flags_render('E', 'D', 30, &img), 0);
  EXPECT_EQ(varn_emoji_flags_render('D', 'E', 0, &img), 0);
  EXPECT_EQ(varn_emoji_flags_render('D', 'E', 2147483647, &img), 0) << "no image of absurd size";
  // Goes through the general call: the back end draws nothing, yet a flag works because the sheet
  // serves it. At the cell's own height the width stays 20.
  ASSERT_EQ(varn_emoji_render(de.data(), de.size(), 15, &img), 1) << "a flag renders from the sheet";
  EXPECT_EQ(img.width, 20);
  varn_emoji_free(&img);
}

TEST(EmojiText, DisplayFormUsesPrivateUseSprites) {
  TempDir dir;
  ASSERT_EQ(varn_emoji_flags_load(write_sheet(dir, 520, 390, {{'D', 'E'}, {'F', 'R'}, {'I', 'T'}}).c_str()), 1);
  char out[64];
  // Size 0 turns substitution off: text passes through unchanged and no sprite is made.
  emoji_set_pixel_size(0);
  const std::string text = "hi " + flag('D', 'E') + "!";
  emoji_display(text.c_str(), out, sizeof out);
  EXPECT_EQ(std::string(out), text) << "no substitution before the fonts are built";
  EXPECT_EQ(emoji_sprite_count(), 0);

  emoji_set_pixel_size(16);
  emoji_display(text.c_str(), out, sizeof out);
  // The newest sprite has the highest index, and its character is U+E000 plus that index.
  const int first = emoji_sprite_count() - 1;
  ASSERT_GE(first, 0);
  EXPECT_EQ(std::string(out), "hi " + u8({0xE000u + (uint32_t)first}) + "!");
  EXPECT_TRUE(emoji_atlas_dirty());
  // Restoring can lengthen the text, as a sprite character of three bytes turns back into a flag
  // of eight. The call takes no size, so the buffer has to be generous.
  char back[1024];
  emoji_restore(out, back);
  EXPECT_EQ(std::string(back), text) << "display form and back";
  // One past the last sprite in use, so there is nothing to turn it back into.
  const std::string beyond = u8({0xE000u + (uint32_t)emoji_sprite_count()});
  emoji_restore(beyond.c_str(), back);
  EXPECT_EQ(std::string(back), beyond) << "a private-use character without a sprite stays";
  // A sprite's character in received text is not that sprite: only the mapping makes them.
  const std::string sent = "x" + u8({0xE000u + (uint32_t)first, 0xE3FFu, 0xE400u, 0xDFFFu}) + "y";
  // The 1,024 sprite slots cover U+E000 to U+E3FF. Characters in that range become U+FFFD whether
  // or not a sprite exists there yet, while the neighbours on both sides pass through.
  emoji_display(sent.c_str(), out, sizeof out);
  EXPECT_EQ(std::string(out), "x" + u8({0xFFFDu, 0xFFFDu, 0xE400u, 0xDFFFu}) + "y");

  // A sprite that does not fit is dropped whole, and nothing after it is written.
  char small[6];
  // "hi " takes 3 bytes, the sprite 3 and the terminator 1, which is 7 for a buffer of 6. The "!"
  // would still fit, but writing it would hide that something was left out.
  emoji_display(text.c_str(), small, sizeof small);
  EXPECT_STREQ(small, "hi ");
  char one[1];
  emoji_display(text.c_str(), one, sizeof one);
  EXPECT_STREQ(one, "");
  emoji_display(nullptr, out, sizeof out);
  EXPECT_STREQ(out, "");
  // The size includes the terminator, so 4 leaves room for three characters.
  emoji_display("plain", out, 4);
  EXPECT_STREQ(out, "pla");

  // An emoji the "none" back end cannot draw is kept in wire form, and never tried again.
  const std::string grin = u8({0x1F600});
  const int before = emoji_sprite_count();
  emoji_display(grin.c_str(), out, sizeof out);
  emoji_display(grin.c_str(), out, sizeof out);
  EXPECT_EQ(std::string(out), grin);
  // The failure takes a slot of its own. That is how the second call knows not to try again, and
  // why two calls add just one.
  EXPECT_EQ(emoji_sprite_count(), before + 1);

  // At most 1,024 sprites: after that a new flag is shown in wire form.
  for (uint32_t c = 0x1F300; emoji_sprite_count() < kEmojiMaxSprites; c++) {
    // Relies on the same rule: emoji that cannot be drawn use up slots too, so walking through
    // code points fills the table without a picture for each.
    const std::string e = u8({c});
    emoji_display(e.c_str(), out, sizeof out);
  }
  // This flag is in the sheet but has not been shown yet, so the full table alone keeps it from
  // becoming a sprite.
  const std::string it = flag('I', 'T');
  emoji_display(it.c_str(), out, sizeof out);
  EXPECT_EQ(std::string(out), it);
  EXPECT_EQ(emoji_sprite_count(), kEmojiMaxSprites);
}

// The frame loop's atlas: every ready sprite is a custom glyph of the font at its
// private-use character, carrying the sprite's pixels.
TEST(EmojiText, SpritesBecomeAtlasGlyphs) {
  TempDir dir;
  ASSERT_EQ(varn_emoji_flags_load(write_sheet(dir, 520, 390, {{'D', 'E'}}).c_str()), 1);
  // Equal to the cell height, so the sprite keeps the sheet's pixels unscaled and is 20 wide.
  emoji_set_pixel_size(15);
  char out[32];
  emoji_display(flag('D', 'E').c_str(), out, sizeof out);
  // The first sprite has to land on U+E000. This needs an empty table, also when the test before
  // has filled it in the same process.
  ASSERT_EQ(std::string(out), u8({0xE000}));
  ImGui::CreateContext();
  ImFontAtlas *atlas = ImGui::GetIO().Fonts;
  ImFont *font = atlas->AddFontDefault();
  // The order matters: glyph space is requested before Build, which lays out the texture, and
  // pixels can be copied only once that texture exists. The fill also clears the dirty mark.
  emoji_atlas_add_glyphs(atlas, font);
  ASSERT_TRUE(atlas->Build());
  emoji_atlas_fill(atlas);
  EXPECT_FALSE(emoji_atlas_dirty());
  // The ordinary lookup would return the fallback glyph for a missing character, and the null
  // check would prove nothing.
  const ImFontGlyph *g = font->FindGlyphNoFallback((ImWchar)0xE000);
  ASSERT_NE(g, nullptr);
  EXPECT_EQ(g->X1 - g->X0, 20.0f);  // a 20 x 15 cell at 15 pixels
  unsigned char *tex = nullptr;
  int tw = 0, th = 0;
  atlas->GetTexDataAsRGBA32(&tex, &tw, &th);
  // Texture coordinates run from 0 to 1. Multiplying by the texture size and adding one half
  // rounds to the glyph's top left pixel.
  const int x = (int)(g->U0 * tw + 0.5f), y = (int)(g->V0 * th + 0.5f);
  const unsigned char *p = tex + ((size_t)y * tw + x) * 4;
  EXPECT_EQ(p[0], 255) << "the flag's red half";
  EXPECT_EQ(p[3], 255);
  // Frees the atlas along with the context, so `font`, `g` and `tex` must not be used after this.
  ImGui::DestroyContext();
}
