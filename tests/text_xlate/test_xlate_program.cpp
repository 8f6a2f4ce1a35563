// Translation through the program: the sample game's greeting line in the presented
// picture shows the language's text (English standing in for a language the table
// lacks, the game's own text without a table; French with a font glyph redrawn in VRAM
// for its accent), and a malformed table file beside the
// game's is named with its line while the game's table still works.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "tests/frontend/program_tree.h"
#include "tests/support/disc_fixture.h"
#include "tests/support/golden_image.h"

namespace {

constexpr int kFrames = 100;
// The rows the greeting line and its shadow take.
constexpr int kTextTop = 216, kTextEnd = 228;

struct Picture {
  std::vector<uint8_t> rgba;
  int w = 0, h = 0;
};

// A program folder with the sample game's configuration and, when asked, its table.
void set_up(ProgramTree &tree, bool with_table) {
  tree.write_game_toml(GameToml{{psx_test_sample_disc()}});
  if (!with_table) return;
  std::filesystem::create_directories(tree.file("translations"));
  std::filesystem::copy_file(std::string(PSX_XLATE_TABLES_DIR) + "/pellacort.toml",
                             tree.file("translations/pellacort.toml"));
}

Picture run(const ProgramTree &tree, std::vector<std::string> env, std::string *out) {
  env.push_back("PSX_FRAME_LIMIT=" + std::to_string(kFrames));
  Picture p;
  EXPECT_EQ(tree.run({"--headless"}, out, env), 0) << *out;
  EXPECT_TRUE(psx_test_read_png(tree.file("frame.png"), &p.rgba, &p.w, &p.h)) << *out;
  return p;
}

// Whether the rows [top, end) of two pictures are the same.
bool same_rows(const Picture &a, const Picture &b, int top, int end) {
  if (a.w != b.w || a.h != b.h || a.rgba.size() != b.rgba.size()) return false;
  const size_t row = (size_t)a.w * 4;
  return std::equal(a.rgba.begin() + (ptrdiff_t)(top * row), a.rgba.begin() + (ptrdiff_t)(end * row),
                    b.rgba.begin() + (ptrdiff_t)(top * row));
}

TEST(XlateProgram, GreetingShowsTheLanguagesText) {
  ProgramTree bare, tables;
  set_up(bare, false);
  set_up(tables, true);
  std::string out;
  const Picture original = run(bare, {"PSX_LANG=fr"}, &out);
  EXPECT_EQ(out.find("[xlate]"), std::string::npos) << out;  // no folder: nothing said
  const Picture en = run(tables, {}, &out);
  EXPECT_NE(out.find("[xlate] loaded 1 entries + 0 glyph-labels + 0 vram-patches + 0 msg-inplace from 1 file(s) in " +
                     tables.file("translations") + " (lang=en apply=on)\n"),
            std::string::npos)
      << out;
  // French also redraws a glyph of the game's font for its accented letter.
  const Picture fr = run(tables, {"PSX_LANG=fr"}, &out);
  EXPECT_NE(out.find("+ 1 vram-patches + 0 msg-inplace from 1 file(s) in " + tables.file("translations") +
                     " (lang=fr apply=on)\n"),
            std::string::npos)
      << out;
  const Picture de = run(tables, {"PSX_LANG=de"}, &out);
  EXPECT_NE(out.find("(lang=de apply=on)"), std::string::npos) << out;

  EXPECT_EQ(psx_test_golden_rgba(PSX_XLATE_GOLDEN_DIR, "greeting_original", original.rgba, original.w, original.h), "");
  EXPECT_EQ(psx_test_golden_rgba(PSX_XLATE_GOLDEN_DIR, "greeting_en", en.rgba, en.w, en.h), "");
  EXPECT_EQ(psx_test_golden_rgba(PSX_XLATE_GOLDEN_DIR, "greeting_fr", fr.rgba, fr.w, fr.h), "");
  EXPECT_EQ(de.rgba, en.rgba);  // the table has no German: English stands in
  // Only the text line differs, and it differs for each language.
  for (const Picture *p : {&en, &fr}) {
    EXPECT_TRUE(same_rows(*p, original, 0, kTextTop));
    EXPECT_TRUE(same_rows(*p, original, kTextEnd, original.h));
    EXPECT_FALSE(same_rows(*p, original, kTextTop, kTextEnd));
  }
  EXPECT_FALSE(same_rows(en, fr, kTextTop, kTextEnd));
}

TEST(XlateProgram, MalformedTableIsNamedAndTheGameStillTranslates) {
  ProgramTree tree;
  set_up(tree, true);
  tree.write("translations/extra.toml", "# more text\n[[entry]\nsrc_hex = \"82a0\"\n");
  std::string out;
  const Picture fr = run(tree, {"PSX_LANG=fr"}, &out);
  const std::string message = "[xlate] skipped " + tree.file("translations/extra.toml") + " line 2: ";
  EXPECT_EQ(occurrences(out, "[xlate] skipped"), 1u) << out;
  EXPECT_NE(out.find(message), std::string::npos) << out;
  EXPECT_NE(out.find("from 1 file(s)"), std::string::npos) << out;
  EXPECT_EQ(psx_test_golden_rgba(PSX_XLATE_GOLDEN_DIR, "greeting_fr", fr.rgba, fr.w, fr.h), "");
}

}  // namespace
