// Translation table files: the records one ".toml" file of the translations folder gives
// for a language (entries, glyph labels, VRAM patches, message separators), kept only when
// they pass the acceptance rules, and the string hash that keys entries and captured
// strings alike.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

// Terminator kinds of a string: none, one 0x00 byte, two 0xFF bytes.
enum : uint32_t { XLATE_TERM_NONE = 0, XLATE_TERM_NUL = 1, XLATE_TERM_FFFF = 2 };

// A translated string: looked up by the hash of its source bytes; with a non-zero RAM
// address it is also written in place there.
struct XlateEntry {
  uint64_t hash = 0;
  std::vector<uint8_t> src;
  std::string text;  // UTF-8
  uint32_t term = XLATE_TERM_NUL;
  uint32_t ram_addr = 0;
};

// A fixed-width label in guest RAM, rewritten once its source bytes are there.
struct GlyphLabel {
  uint32_t address = 0;
  uint32_t width = 0;  // bytes available
  std::vector<uint8_t> src;
  std::string text;
  bool patched = false;
};

// A message rewritten in place at a RAM address once its source bytes are there.
struct MsgInplace {
  uint32_t address = 0;
  std::vector<uint8_t> src;
  std::string text;
  uint32_t term = XLATE_TERM_NUL;
  bool patched = false;
};

// A full-width space at a RAM address that becomes a message separator.
struct MsgSep {
  uint32_t address = 0;
  bool done = false;
};

// A VRAM rectangle overwritten with `replacement` whenever it holds `expected`
// (16-bit pixels, row by row).
struct VramPatch {
  int32_t x = -1, y = -1, w = 0, h = 0;
  std::vector<uint16_t> expected, replacement;
  uint64_t applied = 0;
};

struct XlateTableFile {
  // The language codes the file gives texts or glyph pixels in, ascending, once each.
  std::vector<std::string> languages;
  std::vector<XlateEntry> entries;
  std::vector<GlyphLabel> glyph_labels;
  std::vector<VramPatch> vram_patches;
  std::vector<MsgSep> msg_seps;
};

// 64-bit FNV-1a of the bytes (the string without its terminator).
uint64_t text_xlate_hash(const uint8_t *bytes, size_t n);

// Reads one table file's `text` (`name` names it in messages) for `language` ("en" texts
// stand in for missing ones) into *out; glyph labels, VRAM patches and separators only
// when `with_patches`. Records that fail the acceptance rules are left out in silence.
// Text that is not TOML leaves *out empty and answers false with one line naming the
// file and the line in *error.
bool text_xlate_table_read(const std::string &text, const std::string &name, const std::string &language,
                      bool with_patches, XlateTableFile *out, std::string *error);
// The same for the file at `path`, which must be a readable regular file of at most the
// configuration files' size.
bool text_xlate_table_read_file(const std::string &path, const std::string &language, bool with_patches,
                           XlateTableFile *out, std::string *error);
