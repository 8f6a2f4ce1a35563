// The emoji sprite cache: one sprite per distinct sequence (kept also when its render
// failed, so it is never tried again at this size), its index fixing its private-use
// character for the life of the process, at most 1,024 sprites and about 8 MiB of pixels.
// Those characters come only from the cache: one in the text shown is replaced.
// Launcher UI thread only.
#include "launcher/online/emoji_text.h"

#include <algorithm>
#include <cstring>
#include <string>
#include <unordered_map>
#include <vector>

#include "launcher/online/emoji.h"

namespace {

// Swaps emoji sequences for single private-use characters that the font can draw, and back again.
// emoji_display gets each character from sprite_for, which renders a sequence the first time it is
// seen; emoji_restore uses the character as an index into g_emoji_sprites. Sprites are appended
// and not removed, so characters in existing text keep their meaning when the size changes. New
// pixels mark the atlas dirty. A rebuild calls emoji_atlas_add_glyphs to reserve the rectangles,
// then emoji_atlas_fill to copy the pixels in.
struct EmojiSprite {
  std::string sequence;
  uint32_t code_point;
  int32_t width, height;
  std::vector<uint8_t> pixels;
  bool ready;
};

std::vector<EmojiSprite> g_emoji_sprites;
// Holds indices rather than pointers, since the vector moves its sprites when it grows.
std::unordered_map<std::string, int> g_emoji_lookup;
int g_emoji_px;
size_t g_emoji_sprite_bytes;
bool g_emoji_atlas_dirty;
std::vector<int> s_glyph_rects;  // custom rectangle per sprite in the atlas being built, -1 none

bool render(EmojiSprite &s) {
  VarnEmojiImage img{};
  // The old picture is dropped before the attempt, so a failure leaves the sprite not ready
  // instead of showing pixels of another size.
  s.ready = false;
  s.width = s.height = 0;
  s.pixels.clear();
  if (!varn_emoji_render(s.sequence.data(), s.sequence.size(), g_emoji_px, &img)) return false;
  s.width = img.width;
  s.height = img.height;
  s.pixels.assign(img.pixels, img.pixels + (size_t)img.width * img.height * 4);
  varn_emoji_free(&img);
  // Only ever adds, so whoever renders existing sprites again must first reset the total, as
  // emoji_set_pixel_size does.
  g_emoji_sprite_bytes += s.pixels.size();
  s.ready = true;
  g_emoji_atlas_dirty = true;
  return true;
}

// The sprite character for a sequence, 0 when it has no ready sprite.
uint32_t sprite_for(const std::string &seq) {
  // Returns before anything is cached; otherwise sequences met before a size is set would be
  // recorded as failed.
  if (g_emoji_px < 1) return 0;
  const auto it = g_emoji_lookup.find(seq);
  if (it != g_emoji_lookup.end()) {
    const EmojiSprite &s = g_emoji_sprites[(size_t)it->second];
    return s.ready ? s.code_point : 0;
  }
  // Checked before rendering, so the last sprite may carry the total past the limit. A refused
  // sequence is not entered in the lookup and is shown as its original text.
  if (g_emoji_sprites.size() >= (size_t)kEmojiMaxSprites || g_emoji_sprite_bytes > 0x7FFFFF) return 0;
  // The character is the first code point plus the index this sprite is about to get, so nothing
  // may be appended between here and the push_back. A failed render uses up its index too.
  EmojiSprite s{seq, kEmojiFirstCodePoint + (uint32_t)g_emoji_sprites.size(), 0, 0, {}, false};
  render(s);
  const uint32_t cp = s.ready ? s.code_point : 0;
  g_emoji_lookup.emplace(seq, (int)g_emoji_sprites.size());
  g_emoji_sprites.push_back(std::move(s));
  return cp;
}

// Writes the three-byte form, valid for U+0800 to U+FFFF, without a terminator: U+E000 becomes EE
// 80 80.
size_t encode(uint32_t cp, char *out) {
  out[0] = (char)(0xE0 | (cp >> 12));
  out[1] = (char)(0x80 | ((cp >> 6) & 0x3F));
  out[2] = (char)(0x80 | (cp & 0x3F));
  return 3;
}

}  // namespace

void emoji_display(const char *text, char *out, size_t out_size) {
  if (!out || !out_size) return;
  out[0] = 0;
  if (!text) return;
  const size_t n = std::strlen(text);
  size_t in = 0, len = 0;
  // Text as it came, except the sprites' own characters: only the mapping below writes
  // them, so a received one cannot show as an emoji nobody sent (it shows as U+FFFD).
  auto copy = [&](const char *p, size_t k) {
    for (size_t i = 0; i < k && len + 1 < out_size;) {
      const uint32_t cp = k - i >= 3 && ((unsigned char)p[i] & 0xF0) == 0xE0
                              ? ((unsigned char)p[i] & 0x0F) << 12 | ((unsigned char)p[i + 1] & 0x3F) << 6 |
                                    ((unsigned char)p[i + 2] & 0x3F)
                              : 0;
      if (cp >= kEmojiFirstCodePoint && cp < kEmojiFirstCodePoint + (uint32_t)kEmojiMaxSprites) {
        // The replacement needs three bytes plus room for the terminator, and is left out whole
        // when they do not fit.
        if (len + 3 >= out_size) break;
        std::memcpy(out + len, "\xEF\xBF\xBD", 3);
        len += 3;
        i += 3;
      } else {
        out[len++] = p[i++];
      }
    }
  };
  while (in < n && len + 1 < out_size) {
    size_t start = n, slen = 0;
    // With no further emoji, start becomes the end of the text, so the copy below takes all that
    // remains.
    if (!varn_emoji_scan(text, n, in, &start, &slen)) start = n;
    copy(text + in, start - in);
    in = start;
    if (start >= n || len + 1 >= out_size) break;
    const uint32_t cp = sprite_for(std::string(text + start, slen));
    if (cp) {
      char enc[4];
      const size_t k = encode(cp, enc);
      if (len + k >= out_size) break;  // a sprite is never written in part
      std::memcpy(out + len, enc, k);
      len += k;
    } else {
      copy(text + start, slen);
    }
    in = start + slen;
  }
  out[len] = 0;
}

// out must hold 1024 bytes: up to 1023 of text and the terminator. The size is not passed in.
void emoji_restore(const char *text, char *out) {
  if (!out) return;
  out[0] = 0;
  if (!text) return;
  const size_t n = std::strlen(text), cap = 1023;
  size_t in = 0, len = 0;
  while (in < n && len < cap) {
    const unsigned b = (unsigned char)text[in];
    size_t k = 1;
    // A lead byte whose continuation bytes are cut off by the end of the text is copied as a
    // single byte, so nothing is read past the terminator.
    if (b >= 0xC0 && b <= 0xDF && n - in >= 2) k = 2;
    else if (b >= 0xE0 && b <= 0xEF && n - in >= 3) k = 3;
    else if (b >= 0xF0 && b <= 0xF7 && n - in >= 4) k = 4;
    const char *piece = text + in;
    size_t plen = k;
    if (k == 3) {
      const uint32_t cp = (b & 0x0F) << 12 | ((unsigned char)text[in + 1] & 0x3F) << 6 | ((unsigned char)text[in + 2] & 0x3F);
      // The bound is the number of sprites that exist, not the maximum, so a character without a
      // sprite is copied unchanged and the index stays valid.
      if (cp >= kEmojiFirstCodePoint && cp < kEmojiFirstCodePoint + g_emoji_sprites.size()) {
        const std::string &seq = g_emoji_sprites[cp - kEmojiFirstCodePoint].sequence;
        piece = seq.data();
        plen = seq.size();
      }
    }
    // Restoring can lengthen the text, for example 3 bytes into the 8 of a flag. A piece that does
    // not fit ends the output and is not split.
    if (len + plen > cap) break;
    std::memcpy(out + len, piece, plen);
    len += plen;
    in += k;
  }
  out[len] = 0;
}

int emoji_input_callback(ImGuiInputTextCallbackData *data) {
  if (!data || data->EventFlag != ImGuiInputTextFlags_CallbackEdit) return 0;
  char wire[1024], shown[1024];
  emoji_restore(data->Buf, wire);
  emoji_display(wire, shown, sizeof shown);
  // Nothing to convert, so the buffer, cursor and selection are left alone.
  if (!std::strcmp(shown, data->Buf)) return 0;
  const size_t shown_len = std::strlen(shown);
  if ((int)shown_len >= data->BufSize) return 0;
  char prefix[1024];
  const int cursor = std::clamp(data->CursorPos, 0, std::min(data->BufTextLen, 1023));
  // The new cursor is found by converting the text before it in the same way. After "hi" and a
  // flag the cursor is at 2 + 8 = 10; once the flag is a sprite character it belongs at 2 + 3 = 5.
  // This has to happen before the buffer is changed.
  std::memcpy(prefix, data->Buf, (size_t)cursor);
  prefix[cursor] = 0;
  char pw[1024], pd[1024];
  emoji_restore(prefix, pw);
  emoji_display(pw, pd, sizeof pd);
  const int at = (int)std::strlen(pd);
  data->DeleteChars(0, data->BufTextLen);
  data->InsertChars(0, shown);
  data->CursorPos = data->SelectionStart = data->SelectionEnd = at;
  return 0;
}

void emoji_set_pixel_size(int px) {
  g_emoji_px = std::max(0, px);
  // Must come before the loop, which adds up every sprite again at the new size. Sprites that
  // failed earlier get another attempt here; at size 0 all of them fail and become not ready.
  g_emoji_sprite_bytes = 0;
  for (EmojiSprite &s : g_emoji_sprites) render(s);
  // Set even if no sprite rendered, because the pictures of the old size still have to leave the
  // atlas.
  g_emoji_atlas_dirty = true;
}

int emoji_pixel_size() { return g_emoji_px; }
int emoji_sprite_count() { return (int)g_emoji_sprites.size(); }
bool emoji_atlas_dirty() { return g_emoji_atlas_dirty; }

void emoji_atlas_add_glyphs(ImFontAtlas *atlas, ImFont *font) {
  // Done before the null check, so indices belonging to an earlier atlas cannot be used by a later
  // fill.
  s_glyph_rects.assign(g_emoji_sprites.size(), -1);
  if (!atlas || !font) return;
  for (size_t i = 0; i < g_emoji_sprites.size(); i++) {
    const EmojiSprite &s = g_emoji_sprites[i];
    if (s.ready)
      s_glyph_rects[i] = atlas->AddCustomRectFontGlyph(font, (ImWchar)s.code_point, s.width, s.height,
                                                       (float)s.width + 1.0f, ImVec2(0, 0));
  }
}

void emoji_atlas_fill(ImFontAtlas *atlas) {
  g_emoji_atlas_dirty = false;
  if (!atlas) return;
  unsigned char *tex = nullptr;
  int tw = 0, th = 0;
  // Dear ImGui builds the atlas here if that has not been done yet, and rectangles have positions
  // only after the build, so they are read below this call.
  atlas->GetTexDataAsRGBA32(&tex, &tw, &th);
  for (size_t i = 0; i < s_glyph_rects.size() && i < g_emoji_sprites.size(); i++) {
    const ImFontAtlasCustomRect *r = s_glyph_rects[i] >= 0 ? atlas->GetCustomRectByIndex(s_glyph_rects[i]) : nullptr;
    const EmojiSprite &s = g_emoji_sprites[i];
    // A sprite rendered again since its rectangle was reserved may have another size; copying it
    // would write over neighbouring glyphs.
    if (!r || !tex || !s.ready || r->Width != s.width || r->Height != s.height) continue;
    for (int y = 0; y < s.height; y++)
      std::memcpy(tex + ((size_t)(r->Y + y) * tw + r->X) * 4, s.pixels.data() + (size_t)y * s.width * 4,
                  (size_t)s.width * 4);
  }
}
