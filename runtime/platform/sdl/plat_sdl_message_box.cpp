// Message boxes through SDL_ShowSimpleMessageBox, which works before SDL_Init.
#include "runtime/platform/sdl/plat_sdl_message_box.h"

#include <SDL2/SDL.h>

#include <algorithm>

// Characters of a UTF-8 text (continuation bytes do not count).
static size_t chars(const std::string &s) {
  size_t n = 0;
  // Continuation bytes have the form 10xxxxxx: for the bytes C3 A9, C3 counts and A9 does not,
  // giving one character.
  for (unsigned char c : s) n += (c & 0xC0) != 0x80;
  return n;
}

// The byte length of the first `n` characters of `s`.
static size_t bytes_of(const std::string &s, size_t n) {
  size_t at = 0;
  while (at < s.size() && n) {
    // Steps over a lead byte and then its continuation bytes, so a cut never splits a character.
    at++;
    while (at < s.size() && ((unsigned char)s[at] & 0xC0) == 0x80) at++;
    n--;
  }
  return at;
}

std::string plat_message_wrap(const std::string &text, size_t columns) {
  // With 0 columns the cut below would be empty and its loop would never shorten the word.
  if (columns < 1) columns = 1;
  std::string out;
  size_t start = 0;
  while (start <= text.size()) {
    const size_t end = std::min(text.find('\n', start), text.size());
    const std::string line = text.substr(start, end - start);
    std::string row;
    size_t at = 0;
    while (at < line.size()) {
      const size_t space = std::min(line.find(' ', at), line.size());
      std::string word = line.substr(at, space - at);
      at = space + 1;
      // With 4 columns, "ab cdefghij" flushes "ab", emits "cdef" and keeps "ghij" as the word that
      // starts the next row.
      while (chars(word) > columns) {  // a path or other unbroken run: cut it
        if (!row.empty()) out += row + "\n", row.clear();
        const size_t cut = bytes_of(word, columns);
        out += word.substr(0, cut) + "\n";
        word.erase(0, cut);
      }
      // The 1 counts the joining space, so a row of exactly `columns` characters still fits.
      if (!row.empty() && chars(row) + 1 + chars(word) > columns) out += row + "\n", row.clear();
      row += (row.empty() ? "" : " ") + word;
    }
    out += row;
    if (end >= text.size()) break;
    out += "\n";
    start = end + 1;
  }
  return out;
}

int plat_message_box(PlatMessageKind kind, const std::string &title, const std::string &text) {
  const Uint32 flags = kind == PLAT_MESSAGE_ERROR     ? SDL_MESSAGEBOX_ERROR
                       : kind == PLAT_MESSAGE_WARNING ? SDL_MESSAGEBOX_WARNING
                                                      : SDL_MESSAGEBOX_INFORMATION;
  // SDL answers 0 on success; the null last argument means no parent window.
  return SDL_ShowSimpleMessageBox(flags, title.c_str(), plat_message_wrap(text, 72).c_str(), nullptr) == 0;
}
