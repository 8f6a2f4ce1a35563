// Name-keyed packs as folders: the root and its replacements folder, the recursive scan
// and its ambiguity rule, config.yaml with its settings, notes and aliases, and hostile
// files (links out of the folder among them) refused with their texts while the pack
// still loads.
#include <algorithm>
#include <filesystem>

#include "runtime/content/keyed_pack_state.h"
#include "tests/content_textures/keyed_fixture.h"

namespace {

// Two valid names with different keys, without extension; the tests add folders and extensions to
// them.
const std::string kC16 = "texupload-C16-0000000000000001-64x64-0-0-4x4";
const std::string kPage = "texpage-C16-0000000000000002-256x256-0-0-16x16";

}  // namespace

// Follows how the given path becomes the pack root: unusable paths fail with a text, a path that
// does not exist succeeds as an empty pack, and a path ending in the replacements folder moves the
// root up one level.
TEST(KeyedPack, RootsAndFolders) {
  char err[128] = "";
  KeyedTexturePack *pack = nullptr;
  EXPECT_EQ(keyed_texture_pack_create("", &pack, err, sizeof err), 0);
  EXPECT_STREQ(err, "texture pack root is unset");
  // A null output pointer shares its text with the empty root, so the text alone does not tell the
  // two apart.
  EXPECT_EQ(keyed_texture_pack_create("x", nullptr, err, sizeof err), 0);
  EXPECT_STREQ(err, "texture pack root is unset");
  TempDir dir;
  write_text(dir.file("file"), "x");
  EXPECT_EQ(keyed_texture_pack_create(dir.file("file").c_str(), &pack, err, sizeof err), 0);
  EXPECT_STREQ(err, "texture pack root is not a directory");
  EXPECT_EQ(pack, nullptr);
  // A root that does not exist yet is an empty pack that can receive dumps.
  ASSERT_EQ(keyed_texture_pack_create(dir.file("new/pack").c_str(), &pack, err, sizeof err), 1);
  EXPECT_EQ(pack->entries.size(), 0u);
  keyed_texture_pack_destroy(pack);
  // A root named Replacements (any case) is the replacements folder; its parent the root.
  write_text(dir.file("Replacements/" + kC16 + ".png"), "x");
  // The config lies beside the Replacements folder, not in it. The linear filter check below can
  // pass only if the config was read from the parent.
  write_text(dir.file("config.yaml"), "ReplacementScaleLinearFilter: yes\n");
  ASSERT_EQ(keyed_texture_pack_create(dir.file("Replacements").c_str(), &pack, err, sizeof err), 1);
  KeyedTexturePackInfo info;
  keyed_texture_pack_get_info(pack, &info);
  // The image file holds just the text x and still counts, so creating a pack does not require its
  // images to decode.
  EXPECT_EQ(info.entry_count, 1u);
  EXPECT_EQ(std::string(info.root), dir.path());
  EXPECT_EQ(keyed_texture_pack_linear_filter(pack), 1);
  keyed_texture_pack_destroy(pack);
  // With a trailing separator the last component is empty: looked for inside.
  ASSERT_EQ(keyed_texture_pack_create((dir.file("Replacements") + "/").c_str(), &pack, err, sizeof err), 1);
  keyed_texture_pack_get_info(pack, &info);
  // The path now names Replacements itself as the root. It has no replacements folder inside, so
  // the file that counted a moment ago is not found.
  EXPECT_EQ(info.entry_count, 0u);
  keyed_texture_pack_destroy(pack);
  keyed_texture_pack_get_info(nullptr, &info);
  EXPECT_EQ(info.root, nullptr);
}

TEST(KeyedPack, ScanKeepsTheFirstOfSameNamesAndWarnsOnOthers) {
  // The first three files differ only in folder and extension, neither of which belongs to the
  // key, so they compete for one entry. The page name makes the second entry.
  KeyedPack pack({"a/" + kC16 + ".png", "b/" + kC16 + ".webp", "c/" + kC16 + ".jpg", kPage + ".png",
                  "TexUpload-bad.png", "texpage-x.txt", "unrelated.png"});
  const KeyedTexturePackInfo info = pack.info();
  EXPECT_EQ(info.entry_count, 2u);
  EXPECT_EQ(info.ambiguous_count, 1u);
  // Repeating a name is counted under ambiguous_count and adds neither a warning nor a note; the
  // two warnings are the two notes below.
  EXPECT_EQ(info.warning_count, 2u);
  EXPECT_EQ(pack.notes(), "unsupported replacement image format; invalid or unsupported replacement filename");
  // The entry keeps the path from a/ and carries the ambiguous flag, which makes a draw that
  // matches it answer 2 instead of handing out a path.
  EXPECT_EQ(pack.get()->entries[0].path, pack.dir().file("replacements/a/" + kC16 + ".png"));
  EXPECT_EQ(pack.get()->entries[0].ambiguous, 1);
}

// The table runs each config alone and compares the whole notes text, so an empty string means the
// config was accepted silently. The larger config after it checks the values that come out.
TEST(KeyedPack, ConfigVariantsAndTheirNotes) {
  struct Case {
    const char *yaml;
    const char *notes;
  };
  // Option names are case-sensitive while boolean values are not, and both names and values may be
  // quoted. 65536 is one past what 16 bits hold, and the twenty nines overflow 64 bits. An
  // indented line outside Aliases counts as nested.
  const Case cases[] = {
      {"", ""},
      {"# comment\n\nDumpTexturePages: Yes # on\n", ""},
      {"DumpTexturePages: maybe\n", "invalid config.yaml boolean: DumpTexturePages"},
      {"MaxVRAMWriteSplits: 65536\n", "invalid config.yaml integer: MaxVRAMWriteSplits"},
      {"MaxVRAMWriteSplits: -1\n", "invalid config.yaml integer: MaxVRAMWriteSplits"},
      {"MaxHashCacheEntries: 99999999999999999999\n", "invalid config.yaml cache limit: MaxHashCacheEntries"},
      {"Unknown: 1\n", "unsupported config.yaml option: Unknown"},
      {"  Nested: 1\n", "unsupported nested config.yaml option: Nested"},
      {"just words\n", "unsupported config.yaml syntax"},
      {"'MaxVRAMWriteSplits': \"3\"\n", ""},
      {"maxvramwritesplits: 3\n", "unsupported config.yaml option: maxvramwritesplits"},
  };
  for (const Case &c : cases) {
    KeyedPack pack({}, c.yaml);
    EXPECT_EQ(pack.notes(), c.notes) << c.yaml;
  }
  // Mixes the awkward spellings that must still parse: 007 is decimal 7, OFF is a boolean, and the
  // last line ends in a carriage return that must not spoil its number.
  KeyedPack pack({}, "MaxVRAMWriteSplits: 3\nDumpTextureWidthThreshold: 007\nReducePaletteRange: OFF\n"
                     "DumpTexturePages: on\nMaxHashCacheEntries: 100000\nMaxReplacementCacheVRAMUsage: 0\n"
                     "MaxHashCacheVRAMUsageMB: 2\r\n");
  KeyedTexturePackConfig cfg;
  keyed_texture_pack_get_config(pack.get(), &cfg);
  EXPECT_EQ(cfg.max_vram_write_splits, 3);
  EXPECT_EQ(cfg.dump_texture_width_threshold, 7);
  // The height threshold, the VRAM write width threshold and the force-alpha option are absent
  // from this config, so their checks pin the defaults: 16, 128 and 1.
  EXPECT_EQ(cfg.dump_texture_height_threshold, 16);
  EXPECT_EQ(cfg.dump_vram_write_width_threshold, 128);
  EXPECT_EQ(cfg.reduce_palette_range, 0);
  EXPECT_EQ(cfg.dump_texture_pages, 1);
  EXPECT_EQ(cfg.dump_vram_write_force_alpha_channel, 1);
  // The config asks for 100000 entries, but the limit comes out as 4096.
  EXPECT_EQ(pack.get()->hash_cache_limit, 4096u);
  // The setting is in megabytes and the budget in bytes: 2 becomes 2097152.
  EXPECT_EQ(pack.get()->snapshot_budget, 2u * 1048576);
  EXPECT_EQ(keyed_texture_pack_request_decode(pack.get(), 1), -1);  // no entries anyway
  keyed_texture_pack_get_config(nullptr, &cfg);
  EXPECT_EQ(cfg.reduce_palette_range, 0);
}

TEST(KeyedPack, OversizedFilesAndLinesAndTheNotesCap) {
  // One byte over 1 MiB. The content is a single comment, which has no option to complain about,
  // so the note comes from the size.
  KeyedPack big({}, std::string(1048577, '#'));
  EXPECT_EQ(big.notes(), "config.yaml exceeds 1 MiB");
  // The long line gives one note for its length and none for its unknown option, and reading
  // resumes at the next line, as the value 2 shows.
  KeyedPack line({}, "Unknown: " + std::string(5000, 'a') + "\nMaxVRAMWriteSplits: 2\n");
  EXPECT_EQ(line.notes(), "oversized config.yaml line");
  EXPECT_EQ(line.get()->config.max_vram_write_splits, 2);
  std::string many;
  // Each note is 46 to 48 characters plus a separator of two, so 200 of them come to nearly 10000
  // characters, far beyond the cap.
  for (int i = 0; i < 200; i++) many += "UnknownOption" + std::to_string(i) + ": 1\n";
  KeyedPack capped({}, many);
  // The count keeps rising after the text stops growing, so it is the figure to trust for how many
  // problems there were.
  EXPECT_EQ(capped.info().warning_count, 200u);
  // The text may pass 2047 characters by less than 60, enough for the note that crosses the limit
  // to stay whole.
  EXPECT_LT(capped.notes().size(), 2047u + 60);
  EXPECT_GT(capped.notes().size(), 2047u);
}

TEST(KeyedPack, AliasRules) {
  const std::string a1 = "texupload-C16-00000000000000A1-64x64-0-0-4x4";
  const std::string a2 = "texupload-C16-00000000000000A2-64x64-0-0-4x4";
  const std::string a3 = "texupload-C16-00000000000000A3-64x64-0-0-4x4";
  // The a3 key is tried again and again and each attempt must fail for its own reason without
  // claiming the key. The lone > is refused because the line after it is not indented deeper than
  // the key, unlike the block under a2. DumpC16Textures at column 0 ends the alias section, so the
  // last a3 line is a nested option although its target exists.
  const std::string yaml = "Aliases:\n"
                           "  " + a1 + ": art/one.png\n"
                           "  " + kC16 + ": art/one.png\n"        // a real file wins, silently
                           "  " + a2 + ": |\n"
                           "      art/two.webp\n"
                           "  " + a3 + ": ../outside.png\n"
                           "  texupload-bad: art/one.png\n"
                           "  " + a3 + ": /etc/passwd.png\n"
                           "  " + a3 + ": art/missing.png\n"
                           "  " + a3 + ": art/one.txt\n"
                           "  " + a3 + ": >\n"
                           "  short\n"
                           "DumpC16Textures: true\n"
                           "  " + a3 + ": art/one.png\n";
  // The text file is created so that its alias is refused for the extension and not for a missing
  // target. The files under art/ have names that are no keys, so they become entries only through
  // aliases.
  KeyedPack pack({kC16 + ".png", "art/one.png", "art/two.webp", "art/one.txt"}, yaml);
  // The climbing alias now has a real file to point at, so its refusal comes from the path and not
  // from absence. The pack is opened again to read the folder with that file present.
  write_text(pack.dir().file("outside.png"), "x");
  pack.open();
  EXPECT_EQ(pack.notes(), "unsupported alias path; invalid alias key; unsupported alias path; alias target missing; "
                          "unsupported alias path; unsupported alias block; unsupported nested config.yaml option: " + a3);
  // The three are the real C16 file first, then the a1 and a2 aliases in config order.
  ASSERT_EQ(pack.info().entry_count, 3u);
  EXPECT_EQ(pack.get()->entries[1].path, pack.dir().file("replacements/art/one.png"));
  EXPECT_EQ(pack.get()->entries[2].path, pack.dir().file("replacements/art/two.webp"));
  // An alias for a name that already has a file is dropped, not treated as a second file of that
  // name, so the entry stays usable.
  EXPECT_EQ(pack.get()->entries[0].ambiguous, 0);
  EXPECT_EQ(pack.get()->config.dump_c16_textures, 1);
}

// Links that lead out of the replacements folder are not followed: an alias through a
// folder link, a replacement file that is a link. Links that stay inside are.
TEST(KeyedPack, LinksLeavingTheReplacementsFolderAreRefused) {
  namespace fs = std::filesystem;
  // B1 and B3 are aliases that go through folder links, B2 and B4 are replacement files that are
  // links themselves; the out names end outside the replacements folder, the in names inside it.
  const std::string out1 = "texupload-C16-00000000000000B1-64x64-0-0-4x4";
  const std::string out2 = "texupload-C16-00000000000000B2-64x64-0-0-4x4";
  const std::string in1 = "texupload-C16-00000000000000B3-64x64-0-0-4x4";
  const std::string in2 = "texupload-C16-00000000000000B4-64x64-0-0-4x4";
  // The constructor creates the replacements folder in which the links are placed below. Neither
  // alias target can be reached until those links exist.
  KeyedPack pack({"art/mine.png"}, "Aliases:\n  " + out1 + ": away/secret.png\n  " + in1 + ": near/mine.png\n");
  // The folder is inside the pack root but beside replacements, so being under the root is not
  // enough for a link target to be accepted.
  write_text(pack.dir().file("elsewhere/secret.png"), "x");
  fs::create_directory_symlink(pack.dir().file("elsewhere"), pack.dir().file("replacements/away"));
  fs::create_directory_symlink(pack.dir().file("replacements/art"), pack.dir().file("replacements/near"));
  fs::create_symlink(pack.dir().file("elsewhere/secret.png"), pack.dir().file("replacements/" + out2 + ".png"));
  fs::create_symlink(pack.dir().file("replacements/art/mine.png"), pack.dir().file("replacements/" + in2 + ".png"));
  // Opened again now that the links are in place; the checks below look at this second load.
  pack.open();
  // The note on the linked file precedes the one on the alias, because files are scanned before
  // aliases are resolved.
  EXPECT_EQ(pack.notes(),
            "replacement file leaves the replacements folder; alias target leaves the replacements folder");
  std::vector<std::string> names;
  for (const auto &[name, index] : pack.get()->name_index) names.push_back(name);
  // Sorting keeps the comparison independent of the order in which name_index is walked.
  std::sort(names.begin(), names.end());
  EXPECT_EQ(names, (std::vector<std::string>{in1, in2}));
}

TEST(KeyedPack, DeepFoldersAreNotEnteredButTheirFilesCount) {
  std::string deep;
  // Sixteen folders put the C16 file exactly at the limit and the page file in e/ one level beyond
  // it.
  for (int i = 0; i < 16; i++) deep += "d/";
  KeyedPack pack({deep + kC16 + ".png", deep + "e/" + kPage + ".png"});
  // The file at depth 16 is taken with a note; the folder at that depth is not entered.
  EXPECT_EQ(pack.info().entry_count, 1u);
  // The same text appears twice, once for the file and once for the folder e/. The page file
  // inside e/ is never listed, so it adds no note of its own.
  EXPECT_EQ(pack.notes(), "replacement nesting exceeds 16 levels; replacement nesting exceeds 16 levels");
}
