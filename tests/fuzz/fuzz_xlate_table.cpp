// Translation table files: every record read passes the acceptance rules (entries keyed
// by the hash of their non-empty source and holding text, glyph labels as wide as their
// source, VRAM patches inside VRAM with both images whole, separators with an address),
// or the text is refused as a whole with one line naming the file.
#include <string>

#include "runtime/content/text_xlate_tables.h"
#include "tests/fuzz/fuzz_support.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  const std::string text(reinterpret_cast<const char *>(data), size);
  for (const char *language : {"en", "fr"}) {
    XlateTableFile t;
    std::string error;
    if (!text_xlate_table_read(text, "fuzz.toml", language, true, &t, &error)) {
      FUZZ_CHECK(error.rfind("fuzz.toml", 0) == 0);
      FUZZ_CHECK(error.find('\n') == std::string::npos);
      FUZZ_CHECK(t.entries.empty() && t.glyph_labels.empty() && t.vram_patches.empty() && t.msg_seps.empty());
      continue;
    }
    for (const XlateEntry &e : t.entries) {
      FUZZ_CHECK(!e.src.empty() && !e.text.empty());
      FUZZ_CHECK(e.hash == text_xlate_hash(e.src.data(), e.src.size()));
      FUZZ_CHECK(e.term <= XLATE_TERM_FFFF);
    }
    for (const GlyphLabel &g : t.glyph_labels) FUZZ_CHECK(g.address && !g.src.empty() && g.width >= g.src.size());
    for (const VramPatch &p : t.vram_patches) {
      FUZZ_CHECK(p.x >= 0 && p.y >= 0 && p.w > 0 && p.h > 0 && p.x + p.w <= 1024 && p.y + p.h <= 512);
      FUZZ_CHECK(p.expected.size() == (size_t)p.w * p.h && p.replacement.size() == p.expected.size());
    }
    for (const MsgSep &s : t.msg_seps) FUZZ_CHECK(s.address != 0);
  }
  return 0;
}
