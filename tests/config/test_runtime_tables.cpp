// The runtime tables of game.toml ([localization], [runtime], [tembari_timing],
// [timing], [video], [audio], [controller]) and their value parsers.

#include "runtime/config/runtime_config_reader.h"
#include "runtime/config/toml_access.h"
#include "runtime/config/value_parsers.h"
#include "tests/support/test_support.h"

namespace fs = std::filesystem;
using namespace PSXVarnV4;

// Relative paths are joined to this root, so "cards" becomes /proj/cards, while an absolute path
// such as /abs/cards is kept.
static const fs::path kRoot = "/proj";

// The text is parsed straight from memory, so no game.toml is written for these tests.
static RuntimeConfig rt(const std::string &text) {
  return parse_runtime_block(toml_parse_text(text, "game.toml"), kRoot);
}

// The fixed result "(loaded)" matches none of the expected messages, so a text that is wrongly
// accepted fails its case.
static std::string rt_error(const std::string &text) {
  try {
    rt(text);
    return "(loaded)";
  } catch (const std::exception &e) {
    return e.what();
  }
}

struct Refusal {
  std::string text;
  std::string message;  // "~" + part: the TOML library's wording, only contained
};

// EXPECT does not stop the loop, so one run reports every failing case along with its text. The
// emptiness test has to come before the look at the first character.
static void expect_refusals(const std::vector<Refusal> &cases) {
  for (const Refusal &c : cases) {
    std::string got = rt_error(c.text);
    if (!c.message.empty() && c.message[0] == '~')
      EXPECT_NE(got.find(c.message.substr(1)), std::string::npos) << c.text << "\n got: " << got;
    else
      EXPECT_EQ(got, c.message) << c.text;
  }
}

TEST(RuntimeTables, EmptyDocumentGivesTheDefaults) {
  RuntimeConfig r = rt("");
  EXPECT_EQ(r, RuntimeConfig());
  EXPECT_EQ(r.language, "en");
  EXPECT_TRUE(r.openbios && r.bios_hle && r.hle_scheduler && r.antialiasing && r.pgxp_position_fallback);
  EXPECT_EQ(r.tembari_mode, "stock");
  EXPECT_EQ(r.guest_cycle_scale, 1);
  EXPECT_EQ(r.dynamic_resolution_min, 720);
  EXPECT_EQ(r.buffer_ms, 180);
  // Cross-multiplying checks the ratio and not the terms: 4:3 gives 12 on both sides, and any
  // other pair with the same ratio would pass too.
  EXPECT_EQ(r.aspect_num * 3, r.aspect_den * 4);
  EXPECT_EQ(r.p1_mode, 1);
  // Copies are deep and member-wise.
  RuntimeConfig a = rt("[localization]\nlanguages = [{code = \"en\"}]\n[runtime]\nmemcard_dir = \"m\"\n");
  RuntimeConfig b = a;
  b.languages[0].code = "fr";
  // If the copy shared its list with the source, the edit made through b would show up here.
  EXPECT_EQ(a.languages[0].code, "en");
  // Assigning a record to itself must not empty its lists on the way.
  b = b;
  EXPECT_EQ(b.languages[0].code, "fr");
}

TEST(RuntimeTables, Localization) {
  // Precedence rises from language to default within [localization], and the next check puts
  // [runtime] language above both.
  EXPECT_EQ(rt("[localization]\nlanguage = \"fr\"\ndefault = \"de\"\n").language, "de");
  EXPECT_EQ(rt("[localization]\nlanguage = \"fr\"\ndefault = \"de\"\n[runtime]\nlanguage = \"ja\"\n").language, "ja");
  RuntimeConfig r =
      rt("[localization]\nlanguages = [{code = \"en\", label = \"English\"}, {code = \"fr\"}, "
         "{label = \"none\"}, {code = \"\"}]\n");
  // Four entries go in and two come out: one without a code and one with an empty code are skipped
  // without an error.
  ASSERT_EQ(r.languages.size(), 2u);
  EXPECT_EQ(r.languages[0], (RuntimeConfig::LanguageOption{"en", "English"}));
  // A missing label falls back to the code.
  EXPECT_EQ(r.languages[1], (RuntimeConfig::LanguageOption{"fr", "fr"}));
  // A value that is not an array counts as no list at all, but an array element that is not a
  // table is refused, as the next check shows.
  EXPECT_TRUE(rt("[localization]\nlanguages = \"en\"\n").languages.empty());
  expect_refusals({{"[localization]\nlanguages = [1]\n", "~bad_cast to table"}});
}

TEST(RuntimeTables, RuntimeKeys) {
  RuntimeConfig r =
      rt("[runtime]\ncontroller = \"DualShock\"\ndebug_port = 65535\nmemcard_dir = \"cards\"\n"
         "window_title = \"W\"\ndisc_speed = \"2x\"\ninstant_max_per_frame = 4096\n"
         "overlay_capture_persist_dir = \"caps/sub\"\nturbo_loads = false\n"
         "idle_skip_store_counter_sites = [\"80010000\", \"0x80010004\"]\n"
         "overlay_native_block = [\"80020000\"]\noverlay_backend = \"native\"\n"
         "overlay_autocompile_cmd = \"cc $(rm -rf /) ; echo\"\noverlay_autocompile_cmd_tcc = \"\"\n");
  EXPECT_EQ(r.controller, "dualshock");
  EXPECT_TRUE(r.has_debug_port);
  EXPECT_EQ(r.debug_port, 65535);
  EXPECT_EQ(r.memcard_dir, kRoot / "cards");
  EXPECT_EQ(r.disc_speed, "2x");
  EXPECT_EQ(r.instant_max_per_frame, 4096);
  EXPECT_EQ(r.overlay_capture_persist_dir, "caps/sub");
  // The has_ flags record that a key was written, not what it says: turbo_loads = false still sets
  // its flag, while offer_turbo_loads, which is absent, does not.
  EXPECT_TRUE(r.has_turbo_loads);
  EXPECT_FALSE(r.has_offer_turbo_loads);
  EXPECT_EQ(r.idle_skip_store_counter_sites, (std::vector<uint32_t>{0x80010000, 0x80010004}));
  EXPECT_EQ(r.overlay_native_block, (std::vector<uint32_t>{0x80020000}));
  // Command texts are kept exactly as written; nothing here runs them.
  EXPECT_TRUE(r.has_overlay_autocompile_cmd);
  EXPECT_EQ(r.overlay_autocompile_cmd, "cc $(rm -rf /) ; echo");
  // An empty command is treated as if the key were missing.
  EXPECT_FALSE(r.has_overlay_autocompile_cmd_tcc);
  EXPECT_EQ(rt("[runtime]\nmemcard_dir = \"/abs/cards\"\n").memcard_dir, fs::path("/abs/cards"));
  // The rule looks at whole path components. "..a" merely begins with two dots, so it passes,
  // while "a/../b" in the refusals below does not.
  EXPECT_EQ(rt("[runtime]\noverlay_capture_persist_dir = \"..a/b\"\n").overlay_capture_persist_dir, "..a/b");

  const std::string persist = "[runtime]\noverlay_capture_persist_dir = ";
  expect_refusals({
      {"[runtime]\ncontroller = \"Analog\"\n", "[runtime] controller must be 'digital' or 'dualshock', got 'analog'"},
      {"[runtime]\ndebug_port = -1\n", "[runtime] debug_port out of range (0..65535): -1"},
      {"[runtime]\ndebug_port = 65536\n", "[runtime] debug_port out of range (0..65535): 65536"},
      {"[runtime]\ninstant_max_per_frame = 0\n", "[runtime] instant_max_per_frame out of range (1..4096): 0"},
      {persist + "\"C:/caps\"\n", "runtime.overlay_capture_persist_dir must be project-relative"},
      {persist + "\"c:caps\"\n", "runtime.overlay_capture_persist_dir must be project-relative"},
      {persist + "\"/caps\"\n", "runtime.overlay_capture_persist_dir must be project-relative"},
      {persist + "'\\caps'\n", "runtime.overlay_capture_persist_dir must be project-relative"},
      {persist + "\"a/../b\"\n", "runtime.overlay_capture_persist_dir must stay inside the project"},
      {persist + "'a\\..'\n", "runtime.overlay_capture_persist_dir must stay inside the project"},
      {persist + "\"a\\u0000b\"\n", "runtime.overlay_capture_persist_dir must not contain a NUL byte"},
      {"[runtime]\nidle_skip_store_counter_sites = [\"zz\"]\n",
       "config field 'runtime.idle_skip_store_counter_sites': expected hex string, got 'zz' (stoull)"},
      {"[runtime]\nfast_boot = 1\n", "~bad_cast to boolean"},
      {"runtime = 3\n", "~contains(key): bad_cast to table"},
  });
}

// Both a hex string and an integer are accepted. The range applies to the physical address, but
// the value is stored as written: 0x80010000 passes because its physical part is 0x10000, the
// lowest allowed, and it keeps its prefix.
TEST(RuntimeTables, OverlayRegionFloor) {
  EXPECT_EQ(rt("[runtime]\noverlay_region_floor = \"80010000\"\n").overlay_region_floor, 0x80010000u);
  EXPECT_EQ(rt("[runtime]\noverlay_region_floor = 0x80010000\n").overlay_region_floor, 0x80010000u);
  RuntimeConfig r = rt("[runtime]\noverlay_region_floor = 0x10000\n");
  EXPECT_TRUE(r.has_overlay_region_floor);
  EXPECT_EQ(r.overlay_region_floor, 0x10000u);
  const std::string head =
      "[runtime] overlay_region_floor out of range (0x10000..0x7FFFFF physical, KSEG0/KSEG1 "
      "prefix allowed): ";
  // 0xFFFF and 0x800000 lie one step outside either end. A number that fits in 32 bits is reported
  // as eight hex digits, whereas 4294967296 and -1 do not fit and are reported in decimal.
  expect_refusals({
      {"[runtime]\noverlay_region_floor = 0xFFFF\n", head + "0x0000FFFF"},
      {"[runtime]\noverlay_region_floor = 0x800000\n", head + "0x00800000"},
      {"[runtime]\noverlay_region_floor = 4294967296\n", head + "4294967296"},
      {"[runtime]\noverlay_region_floor = -1\n", head + "-1"},
      {"[runtime]\noverlay_region_floor = true\n", "~bad_cast to string"},
  });
}

// Builds one [[runtime.warm_cd_routes]] entry, so concatenated calls form an array in call order.
// The lbas text goes in unquoted and can therefore be malformed on purpose, and more takes whole
// extra lines.
static std::string route(int arm, const std::string &lbas, const std::string &more = "") {
  return "[[runtime.warm_cd_routes]]\narm_lba = " + std::to_string(arm) + "\nlbas = " + lbas + "\n" + more;
}

TEST(RuntimeTables, WarmCdRoutes) {
  // Two routes may share an arm LBA as long as their first LBAs differ, here 200 and 300.
  RuntimeConfig r = rt(route(100, "[200, 201]", "instant_max_per_frame = 4\n") + route(100, "[300]"));
  ASSERT_EQ(r.warm_cd_routes.size(), 2u);
  EXPECT_EQ(r.warm_cd_routes[0], (RuntimeConfig::WarmCdRoute{100, {200, 201}, 4}));
  // A route without its own limit gets 32.
  EXPECT_EQ(r.warm_cd_routes[1].instant_max_per_frame, 32);
  // The deprecated single route still loads, ahead of the array's.
  r = rt("[runtime.warm_cd_route]\narm_lba = 7\nlbas = [8]\n" + route(9, "[10]"));
  ASSERT_EQ(r.warm_cd_routes.size(), 2u);
  EXPECT_EQ(r.warm_cd_routes[0].arm_lba, 7u);

  std::string sixteen, seventeen;
  // The sixteen routes differ in their arm LBA, 0 to 15, so the shared [1] does not make them
  // duplicates and only the count is put to the test.
  for (int i = 0; i < 16; i++) sixteen += route(i, "[1]");
  seventeen = sixteen + route(16, "[1]");
  EXPECT_EQ(rt(sixteen).warm_cd_routes.size(), 16u);
  const std::string e0 = "[[runtime.warm_cd_routes]] entry 0";
  std::string lbas65 = "[";
  // Writes 65 numbers, one more than a route may hold. The comma left after the last one is legal
  // in a TOML array, so the length is the only thing wrong.
  for (int i = 0; i < 65; i++) lbas65 += std::to_string(i) + ",";
  lbas65 += "]";
  // The LBA 2147483648 is 2^31, one past the largest signed 32-bit value. Duplicates are judged by
  // arm and first LBA alone, so [200] and [200, 5] clash, and the deprecated route takes part in
  // that comparison. Entry numbers count the array from 0, so the seventeenth route in all is
  // entry 15 when the deprecated one comes first.
  expect_refusals({
      {"[runtime]\nwarm_cd_routes = []\n", "[[runtime.warm_cd_routes]] must contain 1..16 routes"},
      {seventeen, "[[runtime.warm_cd_routes]] must contain 1..16 routes"},
      {"[runtime]\nwarm_cd_routes = 3\n", "[[runtime.warm_cd_routes]] must contain 1..16 routes"},
      {"[runtime]\nwarm_cd_routes = [1]\n", "[[runtime.warm_cd_routes]] entries must be tables"},
      {route(100, "[]"), e0 + " lbas must contain 1..64 entries"},
      {route(100, lbas65), e0 + " lbas must contain 1..64 entries"},
      {"[[runtime.warm_cd_routes]]\nlbas = [1]\n", e0 + " arm_lba and lbas are required"},
      {route(-1, "[1]"), e0 + " arm_lba out of range: -1"},
      {route(1, "[2147483648]"), e0 + " LBA out of range: 2147483648"},
      {route(1, "[2]", "instant_max_per_frame = 4097\n"), e0 + " instant_max_per_frame out of range (1..4096): 4097"},
      {route(100, "[200]") + route(100, "[200, 5]"),
       "[[runtime.warm_cd_routes]] entry 1 duplicates route arm 100 / first LBA 200"},
      {"[runtime.warm_cd_route]\narm_lba = 100\nlbas = [200]\n" + route(100, "[200]"),
       "[[runtime.warm_cd_routes]] entry 0 duplicates route arm 100 / first LBA 200"},
      {route(1, "[\"2\"]"), "~bad_cast to integer"},
      // The deprecated route and sixteen more would make a 17th the CD-ROM model cannot hold.
      {"[runtime.warm_cd_route]\narm_lba = 100\nlbas = [200]\n" + sixteen,
       "[[runtime.warm_cd_routes]] entry 15 would be route 17: at most 16 read-ahead routes in all "
       "([runtime.warm_cd_route] counts as one)"},
  });
}

TEST(RuntimeTables, TembariAndTiming) {
  RuntimeConfig r = rt("[tembari_timing]\n");
  // An empty table already counts as present, though its mode is still the default.
  EXPECT_TRUE(r.has_tembari_timing);
  EXPECT_EQ(r.tembari_mode, "stock");
  r = rt("[tembari_timing]\nmode = \"Wide\"\nextra_early = 0\nextra_late = 60\n");
  // The mode name is put in lower case, so "Wide" is stored as "wide".
  EXPECT_EQ(r.tembari_mode, "wide");
  EXPECT_EQ(r.tembari_extra_late, 60);
  r =
      rt("[timing]\nguest_cycle_scale = 64\nguest_cycle_scale_gated = true\n"
         "guest_cycle_scale_gate = { addr = 0x80010001, size = 1, value = 3 }\n");
  EXPECT_EQ(r.guest_cycle_scale, 64);
  // The gate was written as a single inline table and not as an array, and it still becomes a list
  // of one predicate.
  ASSERT_EQ(r.guest_cycle_scale_gate.size(), 1u);
  // The odd address is valid because the size is 1; the same address with size 2 is among the
  // refusals. A missing mask becomes all ones, which compares every bit.
  EXPECT_EQ(r.guest_cycle_scale_gate[0], (RuntimeConfig::GuestCycleScaleGatePred{0x80010001, 1, 0xFFFFFFFF, 3}));
  EXPECT_TRUE(rt("[timing]\nguest_cycle_scale_gate = []\n").guest_cycle_scale_gate.empty());

  std::string nine = "[timing]\nguest_cycle_scale_gate = [";
  // Nine predicates are one over the limit of eight.
  for (int i = 0; i < 9; i++) nine += "{addr = 0, value = 0},";
  nine += "]\n";
  const std::string gate = "[timing]\nguest_cycle_scale_gate = ";
  const std::string where =
      "[timing] guest_cycle_scale_gate: addr must be an aligned main-RAM address and size 1, 2 or 4";
  // Address 0x00800000 is the first one past the 8 MiB accepted as main RAM. The mask and the
  // address must also fit in 32 bits, so -1 and 0x100000000 are refused and not wrapped.
  expect_refusals({
      {"[tembari_timing]\nextra_late = 61\n", "[tembari_timing] extra_late out of range (0..60): 61"},
      {"[tembari_timing]\nextra_early = -1\n", "[tembari_timing] extra_early out of range (0..60): -1"},
      {"[timing]\nguest_cycle_scale = 0\n", "[timing] guest_cycle_scale must be 1..64"},
      {"[timing]\nguest_cycle_scale = 65\n", "[timing] guest_cycle_scale must be 1..64"},
      {gate + "{ addr = 0x80010001, size = 2, value = 0 }\n", where},
      {gate + "{ addr = 0x80010000, size = 3, value = 0 }\n", where},
      {gate + "{ addr = 0x00800000, value = 0 }\n", where},
      {nine, "[timing] guest_cycle_scale_gate: at most 8 predicates"},
      {gate + "{ addr = 0, value = 0, mask = -1 }\n", "[timing] guest_cycle_scale_gate: mask must be 0..0xFFFFFFFF"},
      {gate + "{ addr = 0x100000000, value = 0 }\n", "[timing] guest_cycle_scale_gate: addr must be 0..0xFFFFFFFF"},
      {gate + "{ addr = 0 }\n", "~key \"value\" not found"},
      {gate + "3\n", "~bad_cast to array"},
  });
}

// The parsers are called directly here, which reaches cases that a TOML text cannot express, such
// as a null pointer.
TEST(RuntimeTables, InternalResolutionAndAspectParsers) {
  // Display is coded as -1 and native as 1. The text "1" is refused all the same, so it is not
  // another way to write native. Letter case does not matter, but a trailing blank does.
  struct Ir {
    const char *text;
    int ok;
    int32_t lines;
  } irs[] = {{"4K", 1, 2160}, {"display", 1, -1}, {"Native", 1, 1},  {"1080P", 1, 1080}, {"1080", 1, 1080},
             {"4", 1, 4},     {"240", 1, 240},    {"8640", 1, 8640}, {"1", 0, 0},        {"0", 0, 0},
             {"8641", 0, 0},  {"720 ", 0, 0},     {"", 0, 0},        {"-720", 0, 0},     {"99999999999999", 0, 0}};
  for (const Ir &c : irs) {
    // The starting value 12345 is not a result that any case expects, so finding it afterwards
    // proves that a refused text leaves the output alone.
    int32_t out = 12345;
    EXPECT_EQ(value_parsers_ir_parse(c.text, &out), c.ok) << c.text;
    EXPECT_EQ(out, c.ok ? c.lines : 12345) << c.text;
  }
  int32_t out = 7;
  EXPECT_EQ(value_parsers_ir_parse(nullptr, &out), 0);
  // With a null text, the output pointer may be null as well.
  EXPECT_EQ(value_parsers_ir_parse(nullptr, nullptr), 0);
  for (const PsxIrPreset &p : k_psx_ir_presets) {  // every preset key reads back as its lines
    ASSERT_EQ(value_parsers_ir_parse(p.key, &out), 1) << p.key;
    EXPECT_EQ(out, p.lines) << p.key;
  }

  // The limits apply to the ratio: 64:18 equals 32:9 and passes, 33:9 is about 3.67 and too wide,
  // and 5:4 is 1.25 and too narrow. The spelling counts too, since 100:75 equals 4:3 but is
  // refused. A leading blank is accepted, a trailing one is not.
  struct Aspect {
    const char *text;
    bool ok;
  } aspects[] = {{"16:9", true},  {"21:9", true},          {"32:9", true},    {"4:3", true},    {" 16:9", true},
                 {"64:18", true}, {"5:4", false},          {"33:9", false},   {"16:9a", false}, {"16:9 ", false},
                 {":9", false},   {"16:", false},          {"100:75", false}, {"4:4", false},   {"37:10", false},
                 {"16", false},   {"99999999999:1", false}, {"x", false}};
  for (const Aspect &c : aspects) {
    // The parser takes w and h by reference. Starting them at -1 shows below that a refused text
    // has not written a width.
    int32_t w = -1, h = -1;
    EXPECT_EQ(parse_aspect_ratio(c.text, w, h), c.ok) << c.text;
    if (!c.ok) {
      EXPECT_EQ(w, -1) << c.text;
    }
  }
}

TEST(RuntimeTables, VideoValues) {
  // Puts the keys under a [video] header, so each check can state just the line it is about.
  auto v = [](const std::string &keys) { return rt("[video]\n" + keys + "\n"); };
  EXPECT_EQ(v("internal_resolution = \"4K\"").internal_resolution, 2160);
  EXPECT_EQ(v("internal_resolution = \"display\"").internal_resolution, -1);
  EXPECT_EQ(v("internal_resolution = \"4\"").internal_resolution, 4);
  // The key takes a bare integer as well as a string, and 2 is the smallest number accepted here,
  // since 1 is refused below.
  EXPECT_EQ(v("internal_resolution = 2").internal_resolution, 2);
  EXPECT_EQ(v("dynamic_resolution_min = \"1440p\"").dynamic_resolution_min, 1440);
  // The factor is rounded to the nearest thousandth: 1.2345 makes 1234.5, which is stored as 1235
  // and not cut to 1234.
  EXPECT_EQ(v("supersample = 1.2345").supersample_milli, 1235);
  EXPECT_EQ(v("supersample = 4").supersample_milli, 4000);
  EXPECT_EQ(v("bloom = 2").bloom, 2.0f);
  // Scanline strength is pulled into 0 to 1 instead of being refused: 3 becomes 1.0, -0.5 becomes
  // 0.0, and so does nan, which fails every ordinary comparison. Bloom treats the same kind of
  // input as an error.
  EXPECT_EQ(v("scanline_strength = 3").scanline_strength, 1.0);
  EXPECT_EQ(v("scanline_strength = -0.5").scanline_strength, 0.0);
  EXPECT_EQ(v("scanline_strength = nan").scanline_strength, 0.0);
  EXPECT_EQ(v("scanline_strength = 0.25").scanline_strength, 0.25);
  // "scaled" is accepted as a further name for 1, although the refusal message does not list it.
  // The same holds for "vsync" in the next check.
  EXPECT_EQ(v("dithering = \"scaled\"").dithering, 1);
  EXPECT_EQ(v("vsync = \"vsync\"").vsync, 1);
  EXPECT_EQ(v("vsync = \"adaptive\"").vsync, -1);
  EXPECT_EQ(v("texture_filtering = \"xbr\"").texture_filtering, 3);
  EXPECT_EQ(v("frame_interpolation_fps = 120").frame_interpolation_fps, 120);
  // Zero stands for the display's own rate, so it is allowed although other values must be at
  // least 90.
  EXPECT_EQ(v("frame_interpolation_fps = 0").frame_interpolation_fps, 0);
  EXPECT_EQ(v("fmv_skip_no_xa_hold = 3600").fmv_skip_no_xa_hold, 3600);
  EXPECT_EQ(v("anisotropic_filtering = 16").anisotropic_filtering, 16);
  RuntimeConfig r =
      v("aspect_ratio = \" 16:9\"\npgxp_tolerance = 1\npost_shader = \"fx/crt.pfx\"\n"
        "fmv_skip_total_table = 0x800A0000\nfmv_skip_movie_id = -1\nrenderer = \"vulkan\"");
  EXPECT_EQ(r.aspect_num, 16);
  EXPECT_EQ(r.aspect_den, 9);
  EXPECT_TRUE(r.has_pgxp_tolerance);
  // The integer 1 is accepted for a floating value.
  EXPECT_EQ(r.pgxp_tolerance, 1.0);
  EXPECT_EQ(r.post_shader, kRoot / "fx/crt.pfx");
  // Seen as a signed 32-bit number, 0x800A0000 is negative, so the cast compares the bit pattern.
  EXPECT_EQ((uint32_t)r.fmv_skip_total_table, 0x800A0000u);
  EXPECT_EQ(r.fmv_skip_movie_id, -1);
  EXPECT_EQ(r.renderer, 2);
  // An empty shader path has to stay empty. Joined to the root it would become the root folder and
  // look like a chosen shader.
  EXPECT_TRUE(v("post_shader = \"\"").post_shader.empty());

  // Both resolution keys share this ending, so a refusal is the key's name plus this text.
  const std::string ir = " must be native, 720p, 1080p, 1440p, 4k, 5k, 8k, display, or a number of lines";
  auto bad = [](const std::string &keys, const std::string &msg) { return Refusal{"[video]\n" + keys + "\n", msg}; };
  expect_refusals({
      bad("supersampling = 33", "[video] supersampling out of range (1..32): 33"),
      bad("depth24_trailing_margin = 65", "[video] depth24_trailing_margin out of range (0..64): 65"),
      bad("internal_resolution = 1", "[video] internal_resolution" + ir),
      bad("internal_resolution = 8641", "[video] internal_resolution" + ir),
      bad("internal_resolution = \"720 \"", "[video] internal_resolution" + ir),
      bad("internal_resolution = true", "[video] internal_resolution" + ir),
      bad("internal_resolution = \"720\\u0000x\"", "[video] internal_resolution" + ir),
      bad("dynamic_resolution_min = 1.5", "[video] dynamic_resolution_min" + ir),
      bad("resolution_reference_lines = 119", "[video] resolution_reference_lines out of range (120..1024): 119"),
      bad("window_width = 7681", "[video] window_width out of range (640..7680): 7681"),
      bad("antialiasing_mode = \"smaa\"", "[video] antialiasing_mode must be \"off\", \"fxaa\" or \"fxaa_hq\": smaa"),
      bad("bloom = 2.5", "[video] bloom out of range (0.0..2.0): 2.5"),
      bad("bloom = nan", "[video] bloom out of range (0.0..2.0): nan"),
      bad("bloom = \"x\"", "~bad_cast to floating"),
      bad("supersample = 0.99", "[video] supersample out of range (1.0..4.0): 0.99"),
      bad("texture_filtering = \"Bilinear\"",
          "[video] texture_filtering must be \"nearest\", \"bilinear\" or \"xbr\": Bilinear"),
      bad("fmv_filter = \"lanczos\"",
          "[video] fmv_filter must be \"nearest\", \"bilinear\", \"sharp\" or \"bicubic\": lanczos"),
      bad("renderer = \"d3d\"", "[video] renderer must be \"software\", \"opengl\" or \"vulkan\": d3d"),
      bad("texture_lod = \"on\"", "[video] texture_lod must be \"off\" or \"mipmap\": on"),
      bad("anisotropic_filtering = 17", "[video] anisotropic_filtering must be 1..16: 17"),
      bad("anisotropic_filtering = 4294967300", "[video] anisotropic_filtering must be 1..16: 4294967300"),
      bad("dithering = \"yes\"", "[video] dithering must be \"on\", \"fine\" or \"off\": yes"),
      bad("pgxp_seam = \"x\"", "[video] pgxp_seam must be \"off\", \"fine\" or \"wide\""),
      bad("crt_filter = \"pvm\"", "[video] crt_filter must be \"raw\"|\"crt\"|\"composite\"|\"trinitron\": pvm"),
      bad("fmv_skip_no_xa_hold = 3", "[video] fmv_skip_no_xa_hold must be between 4 and 3600 vblanks"),
      bad("fmv_skip_no_xa_hold = 3601", "[video] fmv_skip_no_xa_hold must be between 4 and 3600 vblanks"),
      bad("fmv_skip_no_xa_hold = 4294967300", "[video] fmv_skip_no_xa_hold must be between 4 and 3600 vblanks"),
      bad("fmv_skip_total_table = 4294967296", "[video] fmv_skip_total_table must be a 32-bit integer: 4294967296"),
      bad("frame_generation_method = \"warp\"",
          "[video] frame_generation_method must be \"redraw\"|\"reprojection\": warp"),
      bad("vsync = \"VRR\"", "[video] vsync must be \"on\"|\"off\"|\"immediate\"|\"adaptive\"|\"vrr\": VRR"),
      bad("frame_interpolation_fps = 60", "[video] frame_interpolation_fps must be 0 (display) or >= 90"),
      bad("frame_interpolation_fps = -1", "[video] frame_interpolation_fps must be 0 (display) or >= 90"),
      bad("frame_interpolation_fps = 4294967386", "[video] frame_interpolation_fps must be 0 (display) or >= 90"),
      bad("aspect_ratio = \"16:9 \"",
          "[video] aspect_ratio must be \"W:H\", no narrower than 4:3 and no wider than 32:9 (e.g. \"4:3\", \"16:9\"): "
          "16:9 "),
      bad("pgxp_tolerance = \"x\"", "~bad_cast to floating"),
  });
}

TEST(RuntimeTables, AudioAndController) {
  EXPECT_EQ(rt("[audio]\nbuffer_ms = 30\n").buffer_ms, 30);
  EXPECT_EQ(rt("[audio]\nbuffer_ms = 500\nspu_hq = true\n").buffer_ms, 500);
  RuntimeConfig r = rt("[controller]\ndefault_analog = false\np1_mode = \"analog\"\n");
  EXPECT_TRUE(r.has_pad_mode);
  // A pad's own mode outranks default_analog: the default of false gives mode 2, which the second
  // pad keeps, while "analog" puts the first pad at 1.
  EXPECT_EQ(r.p1_mode, 1);
  EXPECT_EQ(r.p2_mode, 2);
  r = rt("[controller]\np1_mode = \"dualshock\"\np2_analog = false\n");
  // "dualshock" is another word for mode 1, and p2_analog = false has the same effect as digital
  // mode.
  EXPECT_EQ(r.p1_mode, 1);
  EXPECT_EQ(r.p2_mode, 2);
  r =
      rt("[controller]\ndirect_shortcut_button = \"l3\"\np1_device = \"\"\np2_device = \"gamepad\"\n"
         "anti_deadzone = 0\nmultitap_port = 2\nmultitap_analog = false\n");
  // A button without a shortcut is dropped quietly. The reverse, a shortcut without a button, is
  // an error, as the refusals show.
  EXPECT_TRUE(r.direct_shortcut_button.empty());
  // An empty device name counts as not given, but an anti_deadzone of 0 counts as given, because 0
  // is a valid setting.
  EXPECT_FALSE(r.has_p1_device);
  EXPECT_TRUE(r.has_p2_device);
  EXPECT_TRUE(r.has_anti_deadzone);
  EXPECT_EQ(r.multitap_port, 2);
  // As with turbo_loads, the flag says that the key was there, even though its value is false.
  EXPECT_TRUE(r.has_multitap_analog);
  EXPECT_FALSE(r.multitap_analog);
  r = rt("[controller]\ndirect_shortcut = \"fast_forward_toggle\"\ndirect_shortcut_button = \"select\"\n");
  EXPECT_EQ(r.direct_shortcut, "fast_forward_toggle");
  EXPECT_EQ(r.direct_shortcut_button, "select");

  // The limits are tried one step outside, such as 29 and 501 for a range of 30 to 500. "Rewind"
  // fails on its spelling before the missing button is reported, so the name is checked first.
  expect_refusals({
      {"[audio]\nbuffer_ms = 29\n", "[audio] buffer_ms out of range (30..500): 29"},
      {"[audio]\nbuffer_ms = 501\n", "[audio] buffer_ms out of range (30..500): 501"},
      {"[controller]\np2_mode = \"hybrid\"\n",
       "[controller] pad mode \"hybrid\" is not selectable. Hybrid is a game-owned mod policy, not a game.toml value. "
       "Use \"analog\" or \"digital\" here."},
      {"[controller]\ndirect_shortcut = \"rewind\"\n", "[controller] direct_shortcut needs direct_shortcut_button"},
      {"[controller]\ndirect_shortcut = \"Rewind\"\n",
       "[controller] direct_shortcut must be rewind, save_state_menu, fast_forward or fast_forward_toggle, got "
       "'Rewind'"},
      {"[controller]\ndeadzone = 32768\n", "[controller] deadzone out of range (0..32767): 32768"},
      {"[controller]\nanti_deadzone = -1\n", "[controller] anti_deadzone out of range (0..32767): -1"},
      {"[controller]\nmultitap_port = 3\n", "[controller] multitap_port must be 1 or 2, got 3"},
      {"[controller]\nlock_mode = \"yes\"\n", "~bad_cast to boolean"},
  });
}
