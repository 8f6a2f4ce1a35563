// game.toml loading: the shipped sample file, the loading frame, [game] with the
// executable layout taken from an EXE header, [netplay] and the [varniler] lists.
#include "tests/config/game_toml_fixture.h"
#include "tests/support/psx_exe_fixture.h"

namespace fs = std::filesystem;
using namespace PSXVarnV4;

// What the shipped game.toml says, member by member.
static GameConfig expected_sample(const fs::path &root) {
  // Written out by hand, not taken from the loader, so the comparison is independent of it. A
  // member not assigned here keeps its GameConfig default, so the whole-record comparison also
  // fails when the shipped file sets something this list omits. A new key in game.toml that
  // changes a member needs a line here.
  GameConfig c;
  c.config_path = root / "game.toml";
  c.project_root = root;
  c.name = "Pellacort";
  c.id = "PLCT_000.01";
  c.region = "NTSC-U";
  c.players = 1;
  c.exe = root / "build/guest/pellacort.exe";
  c.load_address = 0x80010000;
  c.entry_pc = 0x80010000;
  c.text_size = 0x70000;
  c.stack_base = 0x801FFFF0;
  c.discs = {root / "build/guest/pellacort.cue"};
  c.disc_serials = {"PLCT_000.01"};
  c.seeds = root / "guest/game/pellacort.seeds";
  c.out_dir = root / "generated";
  // The executable's name alone would give "pellacort", so this stem has to be set apart from the
  // exe path.
  c.out_stem = "PLCT_000.01";
  c.discovery = "reachable";
  c.bios_config = root / "guest/bios/openbios.toml";
  c.mod_function_entry_funcs = {0x80011100};  // geometry_draw_cube
  // hot_blocks: the profile's list (scripts/hot-funcs --blocks), remade with the game's
  // code; ShippedFileLoadsIntoTheExpectedRecord checks its form.
  // The two-view mode as online play shows it (guest/game/split.h: the view-count word).
  c.local_viewport = "vertical_split";
  c.local_viewport_aspect = "16:9";
  c.local_viewport_renderer = "projection";
  c.local_viewport_state_addr = 0x80139800;
  c.local_viewport_state_values = {2};
  c.ws_offer = true;
  c.ws_native_wide = true;
  c.ws_gte_game_mode = true;
  c.ws_precise_nclip = true;
  c.ws_nw_left_hud_packet_lo = 0x80138000;  // the HUD buffer
  c.ws_nw_left_hud_packet_hi = 0x80139000;
  c.ws_nw_backdrop = true;
  c.ws_sprite_tag_funcs = {0x80012CD0};  // hud_add_prim
  c.ws_sprite_anchor_addr = 0x80139000;  // the HUD's anchor word
  c.ws_tiled_strips = {{0x80013620, 160, 16, 16}};  // hud_bar_add
  // List members compare element by element, so the order here has to match the order of the
  // entries in the file, not just the set of sites.
  c.ws_margin_fills = {{0x80013750, "screen_mask", 0}, {0x80013758, "repeat", 16}, {0x80013760, "reveal_clear", 0},
                     {0x80013870, "feedback", 0}};
  c.ws_cull_vxrange_sites = {0x8013F000};
  c.ws_cull_nclip_exact_sites = {0x8013F10C};
  c.ws_cull_auto_backdrop = true;
  // The cloud layer's engine (guest/game/tiles.h, .S).
  c.ws_bg2d_count_site = 0x8013F600;
  c.ws_bg2d_startcol_site = 0x8013F608;
  c.ws_bg2d_startx_site = 0x8013F610;
  c.ws_bg2d_stream_left_site = 0x8013F614;
  c.ws_bg2d_stream_right_site = 0x8013F618;
  c.ws_bg2d_bufbase_site = 0x8013F644;
  c.ws_bg2d_cap_site = 0x8013F650;
  c.ws_bg2d_packet_cap = 40;
  c.ws_bg2d_layer_base = 0x8013B000;
  c.ws_bg2d_ring_base = 0x8013B100;
  c.ws_bg2d_map_size_addr = 0x8013B060;
  c.ws_bg2d_layer_stride_addr = 0x8013B064;
  c.ws_bg2d_layer_count = 1;
  c.ws_bg2d_layer_begin_func = 0x80013990;
  c.ws_bg2d_layer_end_func = 0x80013998;
  // The lamp row's plan (guest/game/lamps.S): its clamp site and its colour's immediate.
  c.draw_distance_clamps = {{0x800147D0, 0x00044203, 4, 1024}};
  c.mod_immediate_sites = {{0x800147DC, 0x340303FF, 0, {0x7E04, 0x089F}}};

  // A reference, so the lines below write into c itself. The has_ flags record that a value was
  // given, apart from the value: has_multitap is true while multitap is false.
  RuntimeConfig &r = c.runtime;
  r.languages = {{"en", "English"}};
  r.has_window_title = true;
  r.window_title = "Pellacort";
  r.has_memcard_dir = true;
  r.memcard_dir = root / "build/memcards";
  r.internal_resolution = 1;
  r.fmv_filter = 1;
  r.pgxp_tolerance = 1.0;  // the GTE floors its positions: a precise one lies up to a pixel off
  r.has_pgxp_tolerance = true;
  r.has_pad_mode = true;
  r.has_deadzone = true;
  r.deadzone = 3277;
  r.has_multitap = true;
  r.multitap = false;
  r.idle_skip = true;

  // Each preset holds a full copy of the runtime settings as they stand at the call, and the lines
  // after each push_back change only what the tier overrides. All of r must therefore be filled in
  // before the first call; a setting added to r later would be missing from the presets already
  // made.
  auto preset = [&](const char *tier, std::vector<std::string> keys) {
    QualityPreset p;
    p.tier = tier;
    p.config = r;
    p.keys = std::move(keys);
    return p;
  };
  // The keys name what the tier mentions, not what it changes. Here texture_filtering and
  // render_thread are listed although their expected values equal the base settings; only
  // antialiasing differs from them.
  c.quality_presets.push_back(preset("low", {"texture_filtering", "antialiasing", "render_thread"}));
  c.quality_presets.back().config.antialiasing = false;
  c.quality_presets.push_back(preset("medium", {"texture_filtering", "antialiasing"}));
  c.quality_presets.back().config.texture_filtering = 1;
  c.quality_presets.push_back(
      preset("high", {"texture_filtering", "antialiasing", "supersample", "anisotropic_filtering"}));
  c.quality_presets.back().config.texture_filtering = 3;
  c.quality_presets.back().config.supersample_milli = 2000;
  c.quality_presets.back().config.anisotropic_filtering = 8;
  c.quality_presets.push_back(
      preset("ultra", {"texture_filtering", "antialiasing", "supersample", "anisotropic_filtering", "dithering"}));
  c.quality_presets.back().config.texture_filtering = 3;
  c.quality_presets.back().config.supersample_milli = 4000;
  c.quality_presets.back().config.anisotropic_filtering = 16;
  c.quality_presets.back().config.dithering = 2;
  return c;
}

TEST(GameConfigSample, ShippedFileLoadsIntoTheExpectedRecord) {
  fs::path root = psx_test_source_dir();
  GameConfig cfg = load_game_config(root / "game.toml");
  GameConfig want = expected_sample(root);
  EXPECT_GE(cfg.hot_blocks.size(), 20u) << "the profile's hot blocks";
  for (const std::string &b : cfg.hot_blocks) {
    SCOPED_TRACE(b);
    // Eight address digits, a sign and at least one character after it make ten. This is an ASSERT
    // because b[8] is read below, which a shorter string could not support. The form is narrower
    // than the loader's own: it also accepts entries such as "main-0x40".
    ASSERT_GT(b.size(), 9u);
    EXPECT_EQ(b.substr(0, 4), "8001") << "a function of the game's code";
    EXPECT_TRUE(b[8] == '+' || b[8] == '-');
  }
  // The list is regenerated along with the game's code, so it is checked for form above and then
  // copied over. Without the copy the whole-record comparison would fail, since the expected list
  // is empty.
  want.hot_blocks = cfg.hot_blocks;
  // The final comparison covers these members too; comparing them separately first shows which
  // part of the record differs.
  EXPECT_EQ(cfg.project_root, want.project_root);
  EXPECT_EQ(cfg.runtime, want.runtime);
  // The loop below indexes four presets, so a wrong count has to stop the test here.
  ASSERT_EQ(cfg.quality_presets.size(), 4u);
  for (size_t i = 0; i < 4; i++) {
    EXPECT_EQ(cfg.quality_presets[i].keys, want.quality_presets[i].keys) << i;
    EXPECT_EQ(cfg.quality_presets[i].config, want.quality_presets[i].config) << i;
  }
  EXPECT_EQ(cfg, want);
}

// The expected record starts from a default GameConfig and sets only what the smallest file gives
// or what is derived from it, such as the stem "t" from t.exe and the out_dir "generated". A
// loader that touched any other compared member would break the equality.
TEST(GameConfigFrame, MinimalFileLeavesEveryOtherMemberAtItsDefault) {
  GameTomlProject p;
  GameConfig cfg = p.load(game_toml());
  GameConfig want;
  want.config_path = p.config();
  want.project_root = p.root();
  want.name = "T";
  want.exe = p.root() / "t.exe";
  want.load_address = 0x80010000;
  want.entry_pc = 0x80010000;  // no header: the load address
  want.text_size = 0x1000;
  want.seeds = p.root() / "seeds.txt";
  want.out_dir = p.root() / "generated";
  want.out_stem = "t";
  EXPECT_EQ(cfg, want);
  // These are spelled out as numbers because want gets its defaults from the same type as cfg: a
  // changed default would alter both sides and pass the comparison above.
  EXPECT_EQ(cfg.stack_base, 0x801FFFF0u);
  EXPECT_EQ(cfg.ws_bg2d_layer_base, 0x800971F8u);
  EXPECT_EQ(cfg.ws_cull_screen_h_imms, (std::vector<uint32_t>{0xE0, 0xF1}));
}

TEST(GameConfigFrame, RelativePathIsMadeAbsoluteAgainstTheCurrentFolder) {
  GameTomlProject p;
  p.write(game_toml());
  // The current folder belongs to the whole process, so it is saved here and put back straight
  // after the load, before the checks and before other tests run.
  fs::path old = fs::current_path();
  fs::current_path(p.root());
  GameConfig cfg = load_game_config("game.toml");
  fs::current_path(old);
  EXPECT_EQ(cfg.config_path, p.config());
  EXPECT_EQ(cfg.seeds, p.root() / "seeds.txt");
}

TEST(GameConfigFrame, MissingFileFolderAndSyntaxErrors) {
  GameTomlProject p;
  fs::path missing = p.root() / "nope" / "game.toml";
  // EXPECT_THROW would check only the type, and here the exact message matters too. ADD_FAILURE is
  // reached only when the load returns without throwing.
  try {
    load_game_config(missing);
    ADD_FAILURE();
  } catch (const std::runtime_error &e) {
    EXPECT_EQ(std::string(e.what()), "game config not found: " + missing.string());
  }
  // A path that exists but is a folder must fail as well, so finding the path is not enough for a
  // load to succeed.
  fs::create_directory(p.root() / "folder.toml");
  EXPECT_THROW(load_game_config(p.root() / "folder.toml"), std::runtime_error);

  // The string on the second line is never closed, which makes this a syntax error and not a wrong
  // value.
  std::string msg = p.error("[game]\nname = \"T\nexe = 1\n");
  std::string head = "TOML syntax error in " + p.config().string() + ": ";
  // rfind with position 0 can match only at the start, so this is a prefix test. The text after
  // the prefix is not compared in full.
  EXPECT_EQ(msg.rfind(head, 0), 0u) << msg;
  EXPECT_NE(msg.find(" 2 |"), std::string::npos) << "the reader's text shows the line: " << msg;
}

TEST(GameConfigFrame, GameWinsOverProgramAndProgramStandsIn) {
  GameTomlProject p;
  // Both tables give a name, and [program] comes first in the text, so the result "T" shows that
  // the choice goes by table and not by position.
  GameConfig cfg =
      p.load("[program]\nname = \"P\"\nexe = \"p.bin\"\nload_address = \"0\"\ntext_size = \"1\"\n" + game_toml());
  EXPECT_EQ(cfg.name, "T");
  // With no [game] table, [program] supplies everything. It also shows rom standing in for exe,
  // and the stem losing the .bin suffix.
  cfg = p.load(
      "[program]\nname = \"P\"\nrom = \"p.bin\"\nload_address = \"10\"\ntext_size = \"20\"\n"
      "[varniler]\nseeds = \"s\"\n");
  EXPECT_EQ(cfg.name, "P");
  EXPECT_EQ(cfg.exe, p.root() / "p.bin");
  EXPECT_EQ(cfg.out_stem, "p");
}

TEST(GameConfigFrame, FirstFailingTableInReadingOrderIsReported) {
  GameTomlProject p;
  // [varniler] and [widescreen] both hold errors; the patch list is read first.
  std::string text = game_toml("", "discovery = \"Reachable\"\n[widescreen]\nauto_ui_anchor = \"x\"\n");
  EXPECT_EQ(p.error(text), p.expand("{path}: [varniler].discovery must be 'whole-image' or 'reachable'"));
  text = game_toml("", "[widescreen]\nauto_ui_anchor = \"x\"\n[video]\nsupersampling = 0\n");
  EXPECT_EQ(p.error(text),
            p.expand("{path}: [widescreen] auto_ui_anchor must be \"edges\" or \"in_place\", got \"x\""));
  text = game_toml("", "[video]\nsupersampling = 0\n[quality]\nbad = {}\n");
  // Unlike the two messages above, this one carries no path in front.
  EXPECT_EQ(p.error(text), "[video] supersampling out of range (1..32): 0");
}

TEST(GameConfigGame, IdentityDiscsAndDigests) {
  GameTomlProject p;
  // Several keys compete or need converting here: exe against rom, discs against disc, a relative
  // path against an absolute one, and hex strings without 0x.
  GameConfig cfg = p.load(game_toml(
      "id = \"PLCT_000.01\"\nregion = \"NTSC-U\"\nplayers = 2\nrom = \"other.bin\"\nentry_pc = \"80010100\"\n"
      "stack_base = \"801FFF00\"\ndiscs = [\"a.cue\", \"/abs/b.cue\"]\ndisc = \"ignored.cue\"\n"
      "disc_serials = [\"PLCT_000.01\", \"plct_000.02\"]\ndisc_crc = \"DEADBEEF\"\ndisc_sha1 = \"ABCdef01\"\n"));
  EXPECT_EQ(cfg.id, "PLCT_000.01");
  EXPECT_EQ(cfg.players, 2);
  EXPECT_EQ(cfg.exe, p.root() / "t.exe");  // exe wins over rom
  EXPECT_EQ(cfg.entry_pc, 0x80010100u);
  EXPECT_EQ(cfg.stack_base, 0x801FFF00u);
  EXPECT_EQ(cfg.discs, (std::vector<fs::path>{p.root() / "a.cue", "/abs/b.cue"}));
  // Serials keep their case as written, whereas the SHA-1 text below is lowered.
  EXPECT_EQ(cfg.disc_serials, (std::vector<std::string>{"PLCT_000.01", "plct_000.02"}));
  EXPECT_TRUE(cfg.has_disc_crc);
  EXPECT_EQ(cfg.disc_crc, 0xDEADBEEFu);
  EXPECT_EQ(cfg.disc_sha1, "abcdef01");

  // An empty discs list still counts as given, so disc is not consulted. Only when discs is
  // absent, as in the next load, does disc fill the list.
  cfg = p.load(game_toml("discs = []\ndisc = \"one.cue\"\n"));
  EXPECT_TRUE(cfg.discs.empty());
  cfg = p.load(game_toml("disc = \"one.cue\"\n"));
  EXPECT_EQ(cfg.discs, (std::vector<fs::path>{p.root() / "one.cue"}));
  EXPECT_FALSE(cfg.has_disc_crc);
}

// [game] naming an executable whose header gives the layout.
static std::string exe_game(const std::string &keys) {
  // The keys go in before the [varniler] header so that they belong to [game]. Each must end with
  // a newline, or the header would run on from the last value.
  return "[game]\nname = \"T\"\nexe = \"bin/GAME.EXE\"\n" + keys + "[varniler]\nseeds = \"s\"\n";
}

TEST(GameConfigGame, LayoutComesFromTheExecutableHeader) {
  GameTomlProject p;
  fs::create_directory(p.root() / "bin");
  PsxExeLayout l;
  l.entry_pc = 0x80018000;
  // Deliberately not a multiple of 0x1000: 0x1A800 lies between 0x1A000 and 0x1B000, and rounding
  // up gives the 0x1B000 expected below.
  l.text_size = 0x1A800;
  psx_exe_write((p.root() / "bin/GAME.EXE").string(), psx_exe_image(l));
  GameConfig cfg = p.load(exe_game(""));
  EXPECT_EQ(cfg.load_address, 0x80010000u);
  EXPECT_EQ(cfg.entry_pc, 0x80018000u);
  EXPECT_EQ(cfg.text_size, 0x1B000u);  // page-rounded
  EXPECT_EQ(cfg.stack_base, 0x801FFFF0u);
  EXPECT_EQ(cfg.out_stem, "GAME");
  // Keys win one by one, not as a group: text_size comes from the file while entry_pc still comes
  // from the header.
  cfg = p.load(exe_game("text_size = \"2000\"\n"));  // keys still win over the header
  EXPECT_EQ(cfg.text_size, 0x2000u);
  EXPECT_EQ(cfg.entry_pc, 0x80018000u);

  // A non-zero word at 0x38 is taken as the stack base.
  std::vector<uint8_t> img = psx_exe_image(l);
  psx_exe_put32(img, 0x38, 0x801FF000);
  psx_exe_write((p.root() / "bin/GAME.EXE").string(), img);
  EXPECT_EQ(p.load(exe_game("")).stack_base, 0x801FF000u);
}

TEST(GameConfigGame, ABuiltGuestProgramGivesItsLayout) {
  fs::path exe = psx_test_guest_exe("hello");
  // The test needs the guest program to have been built beforehand. Without this stop, the load
  // would fail over missing layout keys and hide the real cause.
  ASSERT_TRUE(fs::exists(exe)) << "guest program hello.exe not built";
  GameTomlProject p;
  GameConfig cfg = p.load("[game]\nname = \"T\"\nexe = \"" + exe.string() + "\"\n[varniler]\nseeds = \"s\"\n");
  EXPECT_EQ(cfg.load_address, 0x80010000u);
  EXPECT_EQ(cfg.entry_pc, 0x80010000u);
  EXPECT_EQ(cfg.text_size % 0x1000, 0u);
  // Together with the page check above, this means at least one whole page, since 0x1000 is the
  // smallest multiple that is not below 0x800.
  EXPECT_GE(cfg.text_size, 0x800u);
  EXPECT_EQ(cfg.stack_base, 0x801FFFF0u);
  EXPECT_EQ(cfg.out_stem, "hello");
}

TEST(GameConfigGame, WithoutAReadableHeaderMissingLayoutKeysFail) {
  GameTomlProject p;
  // All four keys given: the (missing) file is never needed.
  GameConfig cfg = p.load(exe_game("load_address = \"1\"\nentry_pc = \"2\"\ntext_size = \"3\"\nstack_base = \"4\"\n"));
  EXPECT_EQ(cfg.stack_base, 4u);
  // load_address is looked for before text_size, so it is the one named when both are absent. The
  // next case supplies it and the message moves on to text_size.
  EXPECT_EQ(p.error(exe_game("")),
            "game.toml: missing 'load_address' in [game] and could not auto-detect from EXE header");
  EXPECT_EQ(p.error(exe_game("load_address = \"80010000\"\n")),
            "game.toml: missing 'text_size' in [game] and could not auto-detect from EXE header");
  // These two keys are enough without a header, because entry_pc falls back to the load address.
  cfg = p.load(exe_game("load_address = \"80010000\"\ntext_size = \"800\"\n"));
  EXPECT_EQ(cfg.entry_pc, 0x80010000u);
  // A file that is there but refused by the reader is the same as none.
  fs::create_directory(p.root() / "bin");
  // The stream is a temporary, so the file is flushed and closed at the end of this statement,
  // before the load reads it.
  std::ofstream(p.root() / "bin/GAME.EXE") << "not an executable";
  EXPECT_EQ(p.error(exe_game("")),
            "game.toml: missing 'load_address' in [game] and could not auto-detect from EXE header");
}

TEST(GameConfigNetplay, DiscExpectationsAndLocalViewport) {
  GameTomlProject p;
  // Mixed case is used on purpose: fingerprints and viewport words are expected in lower case.
  // Addresses are hex strings, while the track count and lead-out are plain TOML integers.
  GameConfig cfg = p.load(game_toml() +
                          "[netplay]\ncontent_negotiation = true\nrequire_cue = true\nrequired_tracks = 3\n"
                          "required_leadout_lba = 123456\nrequired_disc_fp = \"ABCDEF\"\n"
                          "required_disc_fps = [\"00FF\", \"\"]\nlocal_viewport = \"Vertical_Split\"\n"
                          "local_viewport_aspect = \"ADAPTIVE\"\nlocal_viewport_renderer = \"Projection\"\n"
                          "local_viewport_width_sites = [\"80012340\", \"C0012344\"]\n"
                          "local_viewport_state_addr = \"800F0000\"\nlocal_viewport_state_values = [\"1\", \"3\"]\n");
  EXPECT_TRUE(cfg.content_negotiation);
  EXPECT_TRUE(cfg.require_cue);
  EXPECT_EQ(cfg.required_tracks, 3);
  EXPECT_TRUE(cfg.has_required_leadout_lba);
  EXPECT_EQ(cfg.required_leadout_lba, 123456);
  EXPECT_EQ(cfg.required_disc_fp, "abcdef");
  // An empty entry keeps its place in the list and is not dropped.
  EXPECT_EQ(cfg.required_disc_fps, (std::vector<std::string>{"00ff", ""}));
  EXPECT_EQ(cfg.local_viewport, "vertical_split");
  EXPECT_EQ(cfg.local_viewport_aspect, "adaptive");
  EXPECT_EQ(cfg.local_viewport_renderer, "projection");
  EXPECT_EQ(cfg.local_viewport_width_sites, (std::vector<uint32_t>{0x80012340, 0xC0012344}));
  EXPECT_EQ(cfg.local_viewport_state_addr, 0x800F0000u);
  EXPECT_EQ(cfg.local_viewport_state_values, (std::vector<uint32_t>{1, 3}));

  // An empty viewport name is accepted and does not raise an error. The later loads also show that
  // nothing carries over from the full file loaded first.
  cfg = p.load(game_toml() + "[netplay]\nlocal_viewport = \"\"\n");
  EXPECT_EQ(cfg.local_viewport, "");
  EXPECT_FALSE(cfg.has_required_leadout_lba);
  cfg = p.load(game_toml());
  EXPECT_FALSE(cfg.require_cue);
  EXPECT_EQ(cfg.required_tracks, 0);
  EXPECT_TRUE(cfg.required_disc_fps.empty());
}

TEST(GameConfigVarniler, ScalarsPatchesAndLists) {
  GameTomlProject p;
  // The second argument is placed under [varniler], so its plain keys must come before the first
  // [[varniler.patch]] header; after it they would belong to that patch.
  GameConfig cfg = p.load(game_toml(
      "",
      "bios_thunks = \"bios/thunks.toml\"\nbios_config = \"/abs/bios.toml\"\nout_dir = \"out\"\nstrict = false\n"
      "discovery = \"reachable\"\nout_stem = \"stem\"\n"
      "mod_instruction_sites = [\"80010000\", \"A0010000\", \"00010000\"]\n"
      "mod_function_entry_funcs = [\"80011000\", \"80011000\"]\nhot_funcs = [\"80020000\", \"80010000\"]\n"
      "load_charge_batch = true\n"
      "[[varniler.patch]]\nid = \"a\"\naddress = \"80012340\"\nexpected = \"24020001\"\n"
      "replacement = \"24020002\"\nnote = \"fix\"\n"
      "[[varniler.patch]]\nid = \"b\"\naddress = \"80012344\"\nexpected = \"0\"\nreplacement = \"1\"\n"
      "[data_shards]\nfuncs = [\"80030000\"]\n"));
  EXPECT_EQ(cfg.bios_thunks, p.root() / "bios/thunks.toml");
  EXPECT_EQ(cfg.bios_config, fs::path("/abs/bios.toml"));
  EXPECT_EQ(cfg.out_dir, p.root() / "out");
  EXPECT_FALSE(cfg.strict);
  EXPECT_EQ(cfg.discovery, "reachable");
  EXPECT_EQ(cfg.out_stem, "stem");
  ASSERT_EQ(cfg.patches.size(), 2u);
  EXPECT_EQ(cfg.patches[0], (DadaveraPatch{"a", 0x80012340, 0x24020001, 0x24020002, "fix"}));
  // The second patch has no note, which loads as an empty string.
  EXPECT_EQ(cfg.patches[1], (DadaveraPatch{"b", 0x80012344, 0, 1, ""}));
  EXPECT_EQ(cfg.data_shard_funcs, (std::vector<uint32_t>{0x80030000}));
  // On MIPS these three name the same physical memory through different segments. They stay three
  // separate values: the loader neither masks the top bits nor merges them.
  EXPECT_EQ(cfg.mod_instruction_sites, (std::vector<uint32_t>{0x80010000, 0xA0010000, 0x00010000}));
  EXPECT_EQ(cfg.mod_function_entry_funcs, (std::vector<uint32_t>{0x80011000, 0x80011000}));  // kept as written
  EXPECT_EQ(cfg.load_charge_batch_funcs, (std::vector<uint32_t>{0x80020000, 0x80010000}));   // from hot_funcs
  cfg = p.load(game_toml("", "hot_blocks = [\"80010000+1C\", \"main-0x40\", \"0x80010000+0\"]\n"));
  EXPECT_EQ(cfg.hot_blocks, (std::vector<std::string>{"80010000+1C", "main-0x40", "0x80010000+0"}));  // as written
  // An explicit false leaves the batch list empty even though hot_funcs is filled.
  cfg = p.load(game_toml("", "hot_funcs = [\"80020000\"]\nload_charge_batch = false\n"));
  EXPECT_TRUE(cfg.load_charge_batch_funcs.empty());
  // A list of its own takes the place of hot_funcs entirely; the two are not merged, so 80020000
  // does not appear.
  cfg = p.load(game_toml("",
                         "hot_funcs = [\"80020000\"]\nload_charge_batch = true\n"
                         "load_charge_batch_funcs = [\"80040000\"]\n"));
  EXPECT_EQ(cfg.load_charge_batch_funcs, (std::vector<uint32_t>{0x80040000}));
}

TEST(GameConfigVarniler, OutStemFollowsTheExecutableName) {
  GameTomlProject p;
  auto stem = [&](const char *exe) {
    return p
        .load(std::string("[game]\nname = \"T\"\nexe = \"") + exe +
              "\"\nload_address = \"0\"\ntext_size = \"4\"\n[varniler]\nseeds = \"s\"\n")
        .out_stem;
  };
  // The folder is dropped but ".17" stays, because it is part of the name and not a known suffix.
  // The cases below show that .bin and .exe are removed whatever their case.
  EXPECT_EQ(stem("bin/SLUS_908.17"), "SLUS_908.17");
  EXPECT_EQ(stem("game.Bin"), "game");
  EXPECT_EQ(stem("GAME.EXE"), "GAME");
}

TEST(GameConfigVsyncQuery, AllFiveOrNone) {
  GameTomlProject p;
  // The five scalars are kept in one string so that they can be loaded alone and then with the
  // optional event-horizon keys added.
  std::string five =
      "func = \"80020000\"\ncounter_addr = \"800F0000\"\ngpustat_ptr_addr = \"800F0004\"\n"
      "timer1_ptr_addr = \"800F0008\"\ntimer1_cache_addr = \"800F000C\"\n";
  GameConfig cfg = p.load(game_toml() + "[load_accel.vsync_query]\n" + five);
  EXPECT_EQ(cfg.vsync_query_func, 0x80020000u);
  EXPECT_EQ(cfg.vsync_query_timer1_cache_addr, 0x800F000Cu);
  EXPECT_TRUE(cfg.vsync_query_event_horizon_sites.empty());
  EXPECT_FALSE(cfg.vsync_query_event_horizon_any);
  cfg = p.load(game_toml() + "[load_accel.vsync_query]\n" + five +
               "event_horizon_sites = [\"80020010\", \"80020010\"]\nevent_horizon_extra_sites = [\"80020020\"]\n"
               "event_horizon_any = true\n");
  // The repeated site stays twice, and the extra sites go to a list of their own and are not
  // appended to this one.
  EXPECT_EQ(cfg.vsync_query_event_horizon_sites, (std::vector<uint32_t>{0x80020010, 0x80020010}));
  EXPECT_EQ(cfg.vsync_query_event_horizon_extra_sites, (std::vector<uint32_t>{0x80020020}));
  EXPECT_TRUE(cfg.vsync_query_event_horizon_any);
  // Event-horizon keys without the five scalars are not read at all.
  cfg = p.load(game_toml() + "[load_accel.vsync_query]\nevent_horizon_sites = [\"zz\"]\nevent_horizon_any = 3\n");
  // The values "zz" and 3 would be wrong for their keys, so a load without an error shows that
  // they were skipped. A func of 0 is what a record without the query holds.
  EXPECT_EQ(cfg.vsync_query_func, 0u);
  EXPECT_TRUE(cfg.vsync_query_event_horizon_sites.empty());
}
