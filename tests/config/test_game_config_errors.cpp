// Every message of the game.toml loader, by a table of bad inputs per table: missing
// tables and keys, wrong types, out-of-range values, misaligned or duplicate sites and
// bad hexadecimal values. A refused file never yields a record.
#include <fmt/format.h>

#include "tests/config/game_toml_fixture.h"

using namespace PSXVarnV4;

// The constant opens with the quote that closes the field name, so a row writes "config field
// 'game.entry_pc" and appends it. The rejected value is part of the text, which is why the rows
// using it pass "zz" as their bad input, while rows with another value, such as "100000000" or
// "-4", spell the message out. It stops at the open parenthesis, so the detail printed after it is
// left out of the expectation.
static const std::string kHex = "': expected hex string, got 'zz' (";

// Missing blocks and keys, wrong TOML types and bad hexadecimal for the [game] block. Rows about
// exe, name, load_address or text_size write the whole block themselves, since TOML forbids giving
// a key twice and a required key can't be taken out of a finished text.
TEST(GameConfigErrors, GameTable) {
  GameTomlProject p;
  // The leading newline lets this be appended straight after a last key that has no line end, as
  // in "game = 3" + vt. With a seeds key in place, a row that breaks [game] has a usable
  // [varniler] block.
  const std::string vt = "\n[varniler]\nseeds = \"s\"\n";
  // A row holds a name, a complete input text and the message it must give. An expectation
  // starting with a tilde quotes just a fragment, which suits wording that comes from the TOML
  // library. The "disc_crc wide" row uses 100000000, which is 2^32 and so one past the largest
  // 32-bit value FFFFFFFF; it must be refused and not cut down to 0. Without load_address or
  // text_size the loader turns to the EXE header, and the last two rows show which key it names
  // when that yields nothing.
  expect_refusals(
      p,
      {
          {"no [game]", "[varniler]\nseeds = \"s\"\n", "{path}: missing [game] (or [program]) block"},
          {"no exe", "[game]\nname = \"T\"\nload_address = \"0\"\ntext_size = \"4\"" + vt,
           "{path}: [game] missing 'exe' or 'rom' field"},
          {"no name", "[game]\nexe = \"t\"\nload_address = \"0\"\ntext_size = \"4\"" + vt, "~key \"name\" not found"},
          {"players text", game_toml("players = \"two\""), "~bad_cast to integer"},
          {"discs number", game_toml("discs = [1]"), "~bad_cast to string"},
          {"game number", "game = 3" + vt, "~bad_cast to table"},
          {"load_address", "[game]\nname = \"T\"\nexe = \"t\"\nload_address = \"zz\"\ntext_size = \"4\"" + vt,
           "config field 'game.load_address" + kHex},
          {"entry_pc", game_toml("entry_pc = \"zz\""), "config field 'game.entry_pc" + kHex},
          {"text_size", "[game]\nname = \"T\"\nexe = \"t\"\nload_address = \"0\"\ntext_size = \"zz\"" + vt,
           "config field 'game.text_size" + kHex},
          {"stack_base", game_toml("stack_base = \"zz\""), "config field 'game.stack_base" + kHex},
          {"disc_crc", game_toml("disc_crc = \"zz\""), "config field 'game.disc_crc" + kHex},
          {"disc_crc wide", game_toml("disc_crc = \"100000000\""),
           "config field 'game.disc_crc': expected hex string, got '100000000' ("},
          {"no layout", "[game]\nname = \"T\"\nexe = \"t\"" + vt,
           "game.toml: missing 'load_address' in [game] and could not auto-detect from EXE header"},
          {"no text_size", "[game]\nname = \"T\"\nexe = \"t\"\nload_address = \"0\"" + vt,
           "game.toml: missing 'text_size' in [game] and could not auto-detect from EXE header"},
      });
}

// Many rows here pin dependencies between keys: aspect, renderer and state keys need
// local_viewport, and width sites need the projection renderer on top of that. Such a row has to
// supply the keys its rule doesn't concern, or an earlier dependency would be reported in its
// place.
TEST(GameConfigErrors, NetplayTable) {
  GameTomlProject p;
  // Appends a [netplay] table after a complete base text, so the given keys are the part under
  // test.
  auto np = [](const std::string &keys) { return game_toml() + "[netplay]\n" + keys + "\n"; };
  // The smallest prefix that satisfies the "requires local_viewport" rules. It ends in a newline
  // so more keys can follow it directly.
  const std::string vs = "local_viewport = \"vertical_split\"\n";
  // Adds the one renderer that width sites accept, which lets the site rows get past the renderer
  // rule to the count, alignment and duplicate rules.
  const std::string proj = vs + "local_viewport_renderer = \"projection\"\n";
  // Seventeen distinct, aligned main RAM addresses, 80010000 to 80010040, so the count is the one
  // rule broken. The limit is 16.
  std::string seventeen = "local_viewport_width_sites = [";
  // The first element gets no comma. The hexadecimal literal is too large for int and therefore
  // unsigned, so the sum doesn't overflow and prints as eight digits.
  for (int i = 0; i < 17; i++) seventeen += (i ? ", \"" : "\"") + fmt::format("{:08X}", 0x80010000 + 4 * i) + "\"";
  seventeen += "]\n";
  // The viewport word is quoted back in lower case, 'horizontal' for "Horizontal", so the loader
  // folds case before it compares. An empty renderer counts as a wrong word and not as an absent
  // key. The two addresses of "duplicate site" differ in text, but 80012340 and 00012340 are one
  // RAM location seen through KSEG0 and KUSEG. In "state without viewport" both values are bad
  // hexadecimal, yet the missing viewport is what gets reported, so the dependency check has to
  // stay ahead of the parsing.
  expect_refusals(
      p,
      {
          {"viewport word", np("local_viewport = \"Horizontal\""),
           "[netplay] local_viewport must be \"vertical_split\", got 'horizontal'"},
          {"aspect word", np(vs + "local_viewport_aspect = \"4:3\""),
           "[netplay] local_viewport_aspect must be \"16:9\", \"21:9\", \"fixed\", or \"adaptive\", got '4:3'"},
          {"aspect alone", np("local_viewport_aspect = \"16:9\""),
           "[netplay] local_viewport_aspect requires local_viewport"},
          {"empty renderer", np(vs + "local_viewport_renderer = \"\""),
           "[netplay] local_viewport_renderer must be \"native_wide\" or \"projection\", got ''"},
          {"renderer alone", np("local_viewport_renderer = \"native_wide\""),
           "[netplay] local_viewport_renderer requires local_viewport"},
          {"sites need projection",
           np(vs + "local_viewport_renderer = \"native_wide\"\nlocal_viewport_width_sites = [\"80012340\"]"),
           "[netplay] local_viewport_width_sites requires projection renderer"},
          {"sites without renderer", np(vs + "local_viewport_width_sites = [\"80012340\"]"),
           "[netplay] local_viewport_width_sites requires projection renderer"},
          {"17 sites", np(proj + seventeen), "[netplay] local_viewport_width_sites supports at most 16 sites"},
          {"misaligned site", np(proj + "local_viewport_width_sites = [\"80012342\"]"),
           "[netplay] local_viewport_width_sites requires aligned main RAM addresses"},
          {"site past RAM", np(proj + "local_viewport_width_sites = [\"80800000\"]"),
           "[netplay] local_viewport_width_sites requires aligned main RAM addresses"},
          {"duplicate site", np(proj + "local_viewport_width_sites = [\"80012340\", \"00012340\"]"),
           "[netplay] duplicate local_viewport_width_sites address"},
          {"site hex", np(proj + "local_viewport_width_sites = [\"zz\"]"),
           "config field 'netplay.local_viewport_width_sites" + kHex},
          {"values alone", np(vs + "local_viewport_state_values = [\"1\"]"),
           "[netplay] local_viewport_state_addr and local_viewport_state_values must be set together"},
          {"addr alone", np(vs + "local_viewport_state_addr = \"800F0000\""),
           "[netplay] local_viewport_state_addr and local_viewport_state_values must be set together"},
          {"state without viewport", np("local_viewport_state_addr = \"zz\"\nlocal_viewport_state_values = [\"zz\"]"),
           "[netplay] local_viewport_state_addr requires local_viewport"},
          {"empty values", np(vs + "local_viewport_state_addr = \"800F0000\"\nlocal_viewport_state_values = []"),
           "[netplay] local_viewport_state_values must not be empty"},
          {"state hex", np(vs + "local_viewport_state_addr = \"zz\"\nlocal_viewport_state_values = [\"1\"]"),
           "config field 'netplay.local_viewport_state_addr" + kHex},
          {"tracks text", np("required_tracks = \"3\""), "~bad_cast to integer"},
      });
  // Sixteen valid sites load.
  std::string sixteen = "local_viewport_width_sites = [";
  // Built the same way as the list of seventeen but one element shorter, ending at 8001003C. Its
  // success shows that the longer list fails for its length and not for the form of its addresses.
  for (int i = 0; i < 16; i++) sixteen += (i ? ", \"" : "\"") + fmt::format("{:08X}", 0x80010000 + 4 * i) + "\"";
  // The load goes through the same project object that served the refused inputs, so this also
  // shows that a refusal leaves nothing behind that spoils a later load.
  EXPECT_EQ(p.load(np(proj + sixteen + "]")).local_viewport_width_sites.size(), 16u);
}

// Covers the [varniler] block and its instruction patches, mod sites, function lists and hot
// blocks. Patches are compared twice, by id and by physical address, and the rows keep one of the
// two distinct in order to reach the other check.
TEST(GameConfigErrors, VarnilerTable) {
  GameTomlProject p;
  // Builds one [[varniler.patch]] entry. Calls can be joined, each adding one element to the
  // array; id and address vary because the alignment and duplicate rules look at those two.
  auto patch = [](const char *id, const char *addr) {
    return std::string("[[varniler.patch]]\nid = \"") + id + "\"\naddress = \"" + addr +
           "\"\nexpected = \"0\"\nreplacement = \"1\"\n";
  };
  // A complete [game] block with no [varniler] after it, for the two rows where that block or its
  // seeds key is absent.
  const std::string game = "[game]\nname = \"T\"\nexe = \"t\"\nload_address = \"0\"\ntext_size = \"4\"\n";
  // In "misaligned before duplicate" the second entry repeats the id and is also misaligned, and
  // alignment must win. The address C0000000 would become physical 0 if its segment bits were
  // simply masked off, so the mod site check has to refuse KSEG2 by itself. Single brackets in
  // "patch table" make a table where an array is required. A hot block offset must be a multiple
  // of 4, hence "+2" fails, and 180010000 has nine digits and doesn't fit 32 bits. "-4" needs its
  // own row because C library parsers such as strtoul accept a minus sign and wrap the result.
  expect_refusals(
      p, {
             {"no [varniler]", game, "{path}: missing [varniler] block"},
             {"no seeds", game + "[varniler]\nstrict = true\n", "{path}: [varniler] missing 'seeds' field"},
             {"discovery case", game_toml("", "discovery = \"Reachable\""),
              "{path}: [varniler].discovery must be 'whole-image' or 'reachable'"},
             {"strict text", game_toml("", "strict = \"yes\""), "~bad_cast to boolean"},
             {"empty id", game_toml("", patch("", "80012340")), "varniler.patch.id must not be empty"},
             {"misaligned", game_toml("", patch("a", "80012342")),
              "{path}: varniler patch 'a' address 0x80012342 is not instruction-aligned"},
             {"misaligned before duplicate", game_toml("", patch("a", "80012340") + patch("a", "80012342")),
              "{path}: varniler patch 'a' address 0x80012342 is not instruction-aligned"},
             {"duplicate id", game_toml("", patch("a", "80012340") + patch("a", "80012344")),
              "{path}: duplicate [[varniler.patch]] id 'a'"},
             {"duplicate site", game_toml("", patch("a", "80012340") + patch("b", "00012340")),
              "{path}: duplicate [[varniler.patch]] physical address 0x00012340 (KUSEG/KSEG aliases are one site)"},
             {"no replacement", game_toml("", "[[varniler.patch]]\nid = \"a\"\naddress = \"0\"\nexpected = \"0\""),
              "~key \"replacement\" not found"},
             {"address hex", game_toml("", patch("a", "zz")), "config field 'varniler.patch.address" + kHex},
             {"patch table", game_toml("", "[varniler.patch]\nid = \"a\""), "~bad_cast to array"},
             {"site past RAM", game_toml("", "mod_instruction_sites = [\"80800000\"]"),
              "mod instruction site must be aligned main RAM"},
             {"site KSEG2", game_toml("", "mod_instruction_sites = [\"C0000000\"]"),
              "mod instruction site must be aligned main RAM"},
             {"site misaligned", game_toml("", "mod_instruction_sites = [\"80010002\"]"),
              "mod instruction site must be aligned main RAM"},
             {"site hex", game_toml("", "mod_instruction_sites = [\"zz\"]"),
              "config field 'varniler.mod_instruction_sites" + kHex},
             {"entry funcs hex", game_toml("", "mod_function_entry_funcs = [\"zz\"]"),
              "config field 'varniler.mod_function_entry_funcs" + kHex},
             {"hot funcs hex", game_toml("", "hot_funcs = [\"zz\"]"), "config field 'varniler.hot_funcs" + kHex},
             {"batch funcs hex", game_toml("", "load_charge_batch_funcs = [\"zz\"]"),
              "config field 'varniler.load_charge_batch_funcs" + kHex},
             {"shards hex", game_toml("", "[data_shards]\nfuncs = [\"zz\"]"), "config field 'data_shards.funcs" + kHex},
             {"hot block without offset", game_toml("", "hot_blocks = [\"80010000\"]"),
              "config field 'varniler.hot_blocks': expected FUNCTION+OFFSET (a function, '+' or '-', a hexadecimal "
              "byte offset of a whole instruction), got '80010000'"},
             {"hot block offset not hex", game_toml("", "hot_blocks = [\"80010000+zz\"]"),
              "~got '80010000+zz'"},
             {"hot block half instruction", game_toml("", "hot_blocks = [\"80010000+2\"]"), "~got '80010000+2'"},
             {"hot block no function", game_toml("", "hot_blocks = [\"+10\"]"), "~got '+10'"},
             {"hot block bad name", game_toml("", "hot_blocks = [\"9x+10\"]"), "~got '9x+10'"},
             {"hot block long address", game_toml("", "hot_blocks = [\"180010000+10\"]"), "~got '180010000+10'"},
             {"hot block number", game_toml("", "hot_blocks = [16]"), "~bad_cast to string"},
             {"negative hex", game_toml("", "hot_funcs = [\"-4\"]"),
              "config field 'varniler.hot_funcs': expected hex string, got '-4' ("},
         });
  // Two patches four bytes apart are two sites.
  EXPECT_EQ(p.load(game_toml("", patch("a", "80012340") + patch("b", "80012344"))).patches.size(), 2u);
}

// The five addresses of the query are usable only as a group, so giving some of them is an error
// and not a partial setup.
TEST(GameConfigErrors, VsyncQuery) {
  GameTomlProject p;
  // Four of the five keys, with timer1_cache_addr left out. The closing newline lets a row add the
  // fifth and complete the group.
  std::string four =
      "[load_accel.vsync_query]\nfunc = \"1\"\ncounter_addr = \"2\"\ngpustat_ptr_addr = \"3\"\n"
      "timer1_ptr_addr = \"4\"\n";
  // The "hex" row completes the group first, otherwise the "must be set together" message would
  // hide the bad value. In the last row "load_accel = 1" stands before the base text because a
  // TOML key belongs to the table header above it; placed at the end it would land in the last
  // table and not at top level.
  expect_refusals(p, {
                         {"four of five", game_toml() + four,
                          "{path}: [load_accel.vsync_query] func, counter_addr, gpustat_ptr_addr, timer1_ptr_addr, and "
                          "timer1_cache_addr must be set together"},
                         {"hex", game_toml() + four + "timer1_cache_addr = \"zz\"\n",
                          "config field 'load_accel.vsync_query.timer1_cache_addr" + kHex},
                         {"load_accel number", "load_accel = 1\n" + game_toml(), "~contains(key): bad_cast to table"},
                     });
}

// A clamp names a register and a maximum for one instruction, and the loader decodes the expected
// word to confirm that the instruction reads that register.
TEST(GameConfigErrors, DrawDistanceClamps) {
  GameTomlProject p;
  // ADDIU $2, $4, 16 reads register 4.
  auto clamp = [](const char *addr, const char *expected, const char *reg, const char *max = "100") {
    // Address and expected word are quoted hexadecimal strings, while reg and max go in bare as
    // TOML integers. Passing them as text lets a row use numbers that don't fit a C++ int, such as
    // 4294967300.
    return std::string("[[draw_distance.clamp]]\naddress = \"") + addr + "\"\nexpected = \"" + expected +
           "\"\nreg = " + reg + "\nmax = " + max + "\n";
  };
  // Adds entries after a complete base text, so they open their own tables and disturb none of its
  // keys.
  auto t = [](const std::string &s) { return game_toml() + s; };
  // Register 4294967300 is 2^32 + 4: cut to 32 bits it would be 4, which the instruction does
  // read, so the range check must come before any narrowing. In 00851100 (SLL) register 4 sits in
  // the rs field, but SLL reads only rt, here 5, so finding the number in a field isn't enough.
  // The word 00851028 has function code 40, which isn't an ALU operation on this processor,
  // although its rs is 4. A maximum of 2147483648 is one past the signed 32-bit range.
  expect_refusals(
      p, {
             {"misaligned", t(clamp("8004A002", "24820010", "4")),
              "{path}: draw-distance clamp address 0x8004A002 is not instruction-aligned"},
             {"duplicate", t(clamp("8004A000", "24820010", "4") + clamp("A004A000", "24820010", "4")),
              "{path}: duplicate draw-distance clamp address 0xA004A000"},
             {"reg 0", t(clamp("8004A000", "24820010", "0")),
              "{path}: draw-distance clamp at 0x8004A000: reg must be 1..31"},
             {"reg 32", t(clamp("8004A000", "24820010", "32")),
              "{path}: draw-distance clamp at 0x8004A000: reg must be 1..31"},
             {"reg 2^32+4", t(clamp("8004A000", "24820010", "4294967300")),
              "{path}: draw-distance clamp at 0x8004A000: reg must be 1..31"},
             {"max wide", t(clamp("8004A000", "24820010", "4", "2147483648")),
              "{path}: draw-distance clamp at 0x8004A000: max is not a signed 32-bit value"},
             {"reads other reg", t(clamp("8004A000", "24820010", "5")),
              "{path}: draw-distance clamp at 0x8004A000: expected 0x24820010 must be an ALU instruction that reads "
              "reg 5"},
             {"SLL rs only", t(clamp("8004A000", "00851100", "4")),
              "{path}: draw-distance clamp at 0x8004A000: expected 0x00851100 must be an ALU instruction that reads "
              "reg 4"},
             {"function 40", t(clamp("8004A000", "00851028", "4")),
              "{path}: draw-distance clamp at 0x8004A000: expected 0x00851028 must be an ALU instruction that reads "
              "reg 4"},
             {"no max", t("[[draw_distance.clamp]]\naddress = \"0\"\nexpected = \"0\"\nreg = 1\n"),
              "~key \"max\" not found"},
             {"hex", t(clamp("zz", "24820010", "4")), "config field 'draw_distance.clamp.address" + kHex},
         });
  // Three accepted forms to set against the refusals: ADDIU reading register 4 through rs, SLL
  // (00041100) reading 4 through rt, and SLTU (0085102B) reading 5 through rt. The first also
  // carries the lowest maximum allowed, -2^31.
  GameConfig cfg = p.load(t(clamp("8004A000", "24820010", "4", "-2147483648") + clamp("8004A004", "00041100", "4") +
                            clamp("8004A008", "0085102B", "5")));
  // ASSERT ends the test here on a wrong count, so the index on the next line can't run past the
  // vector.
  ASSERT_EQ(cfg.draw_distance_clamps.size(), 3u);
  // The address is kept as written, segment bits included, although duplicates are found across
  // segments. The extra parentheses stop the preprocessor from splitting the braced value at its
  // commas.
  EXPECT_EQ(cfg.draw_distance_clamps[0], (DrawDistanceClampSite{0x8004A000, 0x24820010, 4, INT32_MIN}));
}

// Every array of instruction sites checks an entry in one order: its own keys and the
// rules on them, then the address (alignment, then duplicates), then the rules that
// come after the address.
TEST(GameConfigErrors, SiteChecksComeInOrder) {
  // Each of the first four rows breaks two rules at once, and the message shows which is checked
  // first. Reordering the checks in the loader changes these messages even though the input is
  // still refused.
  GameTomlProject p;
  // The expected word is fixed to ADDIU $2, $4, 16, so register "4" satisfies the late rules and
  // "0" breaks them, without touching the address.
  auto clamp = [](const char *addr, const char *reg, const char *max = "100") {
    return std::string("[[draw_distance.clamp]]\naddress = \"") + addr + "\"\nexpected = \"24820010\"\nreg = " +
           reg + "\nmax = " + max + "\n";
  };
  // For angles the rule on the expected word runs before the address rules, the reverse of the
  // register rule on clamps.
  auto angle = [](const char *addr, const char *expected) {
    return std::string("[[widescreen.cull.angle]]\naddress = \"") + addr + "\"\nexpected = \"" + expected + "\"\n";
  };
  auto t = [](const std::string &s) { return game_toml() + s; };
  // Opens [widescreen.cull] explicitly before the entries, as the array of angles lives beneath
  // it.
  auto cull = [](const std::string &s) { return game_toml() + "[widescreen.cull]\n" + s; };
  // Traced for "clamp: duplicate before its register": the first entry at 8004A000 is good, and
  // the second, 0004A000, is the same physical word and has register 0; the duplicate is named and
  // the register isn't mentioned. For "angle: instruction before a misaligned address", 20020400
  // is ADDI with immediate 0x400 = 1024, one over the limit, at an address ending in 2; the
  // immediate is named.
  expect_refusals(
      p, {
             {"clamp: missing key before a misaligned address",
              t("[[draw_distance.clamp]]\naddress = \"8004A002\"\nexpected = \"0\"\nreg = 1\n"),
              "~key \"max\" not found"},
             {"clamp: misaligned before its register", t(clamp("8004A002", "0")),
              "{path}: draw-distance clamp address 0x8004A002 is not instruction-aligned"},
             {"clamp: duplicate before its register", t(clamp("8004A000", "4") + clamp("0004A000", "0")),
              "{path}: duplicate draw-distance clamp address 0x0004A000"},
             {"angle: instruction before a misaligned address", cull(angle("80012342", "20020400")),
              "{path}: [[widescreen.cull.angle]] expected must be ADDI/ADDIU rt,zero,imm with imm in [1, 1023]"},
             {"angle: misaligned before duplicate", cull(angle("80012340", "24020100") + angle("80012342", "24020100")),
              "{path}: cull-angle address 0x80012342 is not instruction-aligned"},
         });
}

// A site lists replacement immediates for one instruction. The rows pin the limits of the values,
// the group and the count, and which opcodes have an immediate that may be replaced.
TEST(GameConfigErrors, ModImmediateSites) {
  GameTomlProject p;
  // Group and values are inserted as raw TOML, so a row can pass an empty array, an array of
  // strings or a number beyond 32 bits.
  auto site = [](const char *addr, const char *expected, const char *group, const char *values) {
    return std::string("[[mod_immediate.sites]]\naddress = \"") + addr + "\"\nexpected = \"" + expected +
           "\"\ngroup = " + group + "\nvalues = " + values + "\n";
  };
  auto t = [](const std::string &s) { return game_toml() + s; };
  // ADDIU $2, $0, 16: an accepted opcode, so rows using it fail for their other fields.
  const char *addiu = "24020010";
  // Opcode 0x27 (9C820000) lies numerically between LB and SW but is no instruction here, so the
  // opcode check can't be a plain range from 0x20 to 0x2B. SWR, 0x2E, lies just beyond that span.
  // Group 4294967296 would turn into the valid group 0 if narrowed before its check. The duplicate
  // row changes group and values along with the segment and is refused all the same, so neither of
  // those makes a second site.
  expect_refusals(
      p, {
             {"value 65536", t(site("80010000", addiu, "0", "[65536]")),
              "{path}: mod_immediate site 0x80010000: value 65536 does not fit 16 bits"},
             {"value -32769", t(site("80010000", addiu, "0", "[-32769]")),
              "{path}: mod_immediate site 0x80010000: value -32769 does not fit 16 bits"},
             {"value text", t(site("80010000", addiu, "0", "[\"1\"]")), "~bad_cast to integer"},
             {"misaligned", t(site("80010002", addiu, "0", "[1]")),
              "{path}: mod_immediate site 0x80010002: address is not instruction-aligned"},
             {"past RAM", t(site("80800000", addiu, "0", "[1]")),
              "{path}: mod_immediate site 0x80800000: address is not main RAM"},
             {"KSEG2", t(site("C0010000", addiu, "0", "[1]")),
              "{path}: mod_immediate site 0xC0010000: address is not main RAM"},
             {"SWR", t(site("80010000", "B8820000", "0", "[1]")),
              "{path}: mod_immediate site 0x80010000: expected is not an I-type ALU/load/store instruction (ADDI..LUI "
              "or LB..SW)"},
             {"opcode 0x27", t(site("80010000", "9C820000", "0", "[1]")),
              "{path}: mod_immediate site 0x80010000: expected is not an I-type ALU/load/store instruction (ADDI..LUI "
              "or LB..SW)"},
             {"group 64", t(site("80010000", addiu, "64", "[1]")),
              "{path}: mod_immediate site 0x80010000: group must be 0..63"},
             {"group -1", t(site("80010000", addiu, "-1", "[1]")),
              "{path}: mod_immediate site 0x80010000: group must be 0..63"},
             {"group 2^32", t(site("80010000", addiu, "4294967296", "[1]")),
              "{path}: mod_immediate site 0x80010000: group must be 0..63"},
             {"no values", t(site("80010000", addiu, "0", "[]")),
              "{path}: mod_immediate site 0x80010000: values must list at least one immediate"},
             {"16 values", t(site("80010000", addiu, "0", "[1,2,3,4,5,6,7,8,9,10,11,12,13,14,15,16]")),
              "{path}: mod_immediate site 0x80010000: at most 15 values"},
             {"duplicate", t(site("80010000", addiu, "0", "[1]") + site("A0010000", addiu, "1", "[2]")),
              "{path}: duplicate mod_immediate site 0xA0010000"},
             {"hex", t(site("80010000", "zz", "0", "[1]")), "config field 'mod_immediate.sites.expected" + kHex},
         });
  // Both entries use address 80010000 but expect different words, ADDIU and LUI, and both load;
  // the refused pair above expects one word twice. The expected word therefore takes part in
  // telling sites apart. This input also sits on the edges: 65535 is the highest value and 63 the
  // highest group.
  GameConfig cfg = p.load(t(site("80010000", addiu, "0", "[-1, 65535]") + site("80010000", "3C020010", "63", "[1]")));
  ASSERT_EQ(cfg.mod_immediate_sites.size(), 2u);
  // Values may be written signed or unsigned: -1 and 65535 both end up as the 16 bits FFFF. The
  // list keeps both, so equal values within a site aren't merged and positions stay as written.
  EXPECT_EQ(cfg.mod_immediate_sites[0].values, (std::vector<uint16_t>{0xFFFF, 0xFFFF}));
  EXPECT_EQ(cfg.mod_immediate_sites[1].group, 63);
}

// A [quality.<tier>] table holds [video] keys for a preset. The rows cover the shape of the tables
// first, then which keys are allowed, then the values as judged by the runtime's own reader.
TEST(GameConfigErrors, QualityTable) {
  GameTomlProject p;
  auto t = [](const std::string &s) { return game_toml() + s; };
  // "quality = 3" and "video = 1" come before the base text to stay top-level keys. The "extreme"
  // row puts a valid tier first, so one good table doesn't stop the search for unknown names. The
  // texture_filtering row shows that preset words are case-sensitive and that the reader's message
  // is passed on with the tier name in front. An integer 1 isn't taken as true for offer_vulkan.
  expect_refusals(
      p, {
             {"number", "quality = 3\n" + game_toml(), "{path}: [quality] must be a table"},
             {"extreme", t("[quality.low]\n[quality.extreme]\n"),
              "{path}: [quality.extreme] is not a preset (low, medium, high, ultra)"},
             {"tier value", t("[quality]\nlow = 3\n"), "{path}: [quality.low] must be a table of [video] keys"},
             {"table value", t("[quality.high]\nbloom = { x = 1 }\n"),
              "{path}: [quality.high] bloom must be a [video] value, not a table"},
             {"not a preset key", t("[quality.high]\ninternal_resolution = \"4k\"\n"),
              "{path}: [quality.high] internal_resolution is not a preset key (docs/QUALITY_PRESETS.md lists the "
              "supported set)"},
             {"runtime reader refuses", t("[quality.medium]\ntexture_filtering = \"Bilinear\"\n"),
              "[quality.medium]: [video] texture_filtering must be \"nearest\", \"bilinear\" or \"xbr\": Bilinear"},
             {"runtime reader type", t("[quality.medium]\nbloom = \"x\"\n"), "~[quality.medium]: [error]"},
             {"offer_vulkan type", t("[video]\noffer_vulkan = 1\n"), "~bad_cast to boolean"},
             {"video number", "video = 1\n" + game_toml(), "~contains(key): bad_cast to table"},
         });
}

// Rules for keys directly under [widescreen] and for its margin_fill, tiled_strip and
// signed_x_bound arrays.
TEST(GameConfigErrors, WidescreenTopLevel) {
  GameTomlProject p;
  // Opens [widescreen] for plain keys. The rows for fills and strips skip it, as TOML creates the
  // parent table when a [[widescreen.x]] header appears.
  auto ws = [](const std::string &s) { return game_toml() + "[widescreen]\n" + s + "\n"; };
  // The last argument takes extra keys as complete lines ending in a newline, because another
  // entry may be joined on behind it.
  auto fill = [](const char *func, const char *kind, const char *more) {
    return std::string("[[widescreen.margin_fill]]\nfunc = \"") + func + "\"\nkind = \"" + kind + "\"\n" + more;
  };
  // Period and tile width are the two numbers whose relation is checked; the anchor stays fixed.
  auto strip = [](const char *func, int period, int tile_w) {
    return std::string("[[widescreen.tiled_strip]]\nfunc = \"") + func + "\"\nanchor = 160\nperiod = " +
           std::to_string(period) + "\ntile_width = " + std::to_string(tile_w) + "\n";
  };
  // The loader decodes the expected word to find out whether it loads a screen edge, so the rows
  // vary that word one field at a time.
  auto sxb = [](const char *addr, const char *expected) {
    return std::string("[[widescreen.signed_x_bound]]\naddress = \"") + addr + "\"\nexpected = \"" + expected + "\"\n";
  };
  // An anchor address of "0" counts as unset and gives the same message as no key. The auto_ui
  // words are compared exactly: "Edges" and a trailing blank both fail, unlike the case-folded
  // viewport word in [netplay]. Equal packet bounds make an empty range, so hi must lie above lo.
  // A second fill for one function is refused even when its kind differs. Among the bounds,
  // 30010010 is ANDI, while 24200010 has rs = 1 and rt = 0 and so breaks two rules, of which rs is
  // reported.
  expect_refusals(
      p, {
             {"anchor zero", ws("sprite_tag_funcs = [\"80010000\"]\nsprite_anchor_addr = \"0\""),
              "{path}: [widescreen] sprite_tag_funcs requires sprite_anchor_addr"},
             {"anchor absent", ws("sprite_tag_funcs = [\"80010000\"]"),
              "{path}: [widescreen] sprite_tag_funcs requires sprite_anchor_addr"},
             {"strip period", game_toml() + strip("80010000", 8, 16),
              "{path}: [[widescreen.tiled_strip]] needs 1 <= tile_width <= 256 and tile_width <= period <= 4096"},
             {"strip tile width", game_toml() + strip("80010000", 16, 0),
              "{path}: [[widescreen.tiled_strip]] needs 1 <= tile_width <= 256 and tile_width <= period <= 4096"},
             {"strip func", game_toml() + strip("80010002", 16, 16),
              "{path}: [[widescreen.tiled_strip]] func 0x80010002 is not a function address"},
             {"strip twice", game_toml() + strip("80010000", 16, 16) + strip("00010000", 16, 16),
              "{path}: duplicate [[widescreen.tiled_strip]] func 0x00010000"},
             {"fill kind", game_toml() + fill("80010000", "mask", ""),
              "{path}: [[widescreen.margin_fill]] kind must be \"reveal_clear\", \"repeat\", \"screen_mask\" or \"feedback\", "
              "got \"mask\""},
             {"fill repeat without period", game_toml() + fill("80010000", "repeat", ""),
              "{path}: [[widescreen.margin_fill]] period (1 to 4096) goes with kind \"repeat\" alone"},
             {"fill period elsewhere", game_toml() + fill("80010000", "screen_mask", "period = 8\n"),
              "{path}: [[widescreen.margin_fill]] period (1 to 4096) goes with kind \"repeat\" alone"},
             {"fill period too big", game_toml() + fill("80010000", "repeat", "period = 5000\n"),
              "{path}: [[widescreen.margin_fill]] period (1 to 4096) goes with kind \"repeat\" alone"},
             {"fill twice", game_toml() + fill("80010000", "reveal_clear", "") + fill("80010000", "repeat", "period = 4\n"),
              "{path}: duplicate [[widescreen.margin_fill]] func 0x80010000"},
             {"anchor case", ws("auto_ui_anchor = \"Edges\""),
              "{path}: [widescreen] auto_ui_anchor must be \"edges\" or \"in_place\", got \"Edges\""},
             {"anchor blank", ws("auto_ui_anchor = \"in_place \""),
              "{path}: [widescreen] auto_ui_anchor must be \"edges\" or \"in_place\", got \"in_place \""},
             {"size", ws("auto_ui_size = \"big\""),
              "{path}: [widescreen] auto_ui_size must be \"original\" or \"proportional\", got \"big\""},
             {"state values empty", ws("gameplay_state_addr = \"800F0000\"\ngameplay_state_values = []"),
              "{path}: [widescreen] gameplay_state_values must not be empty"},
             {"state addr alone", ws("gameplay_state_addr = \"800F0000\""),
              "{path}: [widescreen] gameplay_state_addr and gameplay_state_values must be set together"},
             {"packet lo alone", ws("nw_left_hud_packet_lo = \"80010000\""),
              "{path}: [widescreen] nw_left_hud_packet_lo and nw_left_hud_packet_hi must be set together"},
             {"packet empty", ws("nw_left_hud_packet_lo = \"80010000\"\nnw_left_hud_packet_hi = \"80010000\""),
              "{path}: [widescreen] nw_left_hud_packet range is empty or reversed"},
             {"view camera alone", ws("view_camera_addr = \"800F0000\""),
              "{path}: [widescreen] view_camera_addr, view_min_addr, view_max_addr and view_active_addr must be "
              "set together"},
             {"edge scale 99", ws("nw_textured_edge_scale = 99"),
              "{path}: [widescreen] nw_textured_edge_scale must be 0 or in [100, 400]"},
             {"edge scale 401", ws("nw_textured_edge_scale = 401"),
              "{path}: [widescreen] nw_textured_edge_scale must be 0 or in [100, 400]"},
             {"edge scale -1", ws("nw_textured_edge_scale = -1"),
              "{path}: [widescreen] nw_textured_edge_scale must be 0 or in [100, 400]"},
             {"sxb opcode", ws(sxb("80012340", "30010010")),
              "{path}: [[widescreen.signed_x_bound]] expected must be LUI or ADDIU/ORI"},
             {"sxb imm 0", ws(sxb("80012340", "24010000")),
              "{path}: [[widescreen.signed_x_bound]] ADDIU/ORI expected must have a non-zero signed screen edge"},
             {"sxb rs", ws(sxb("80012340", "24200010")),
              "{path}: [[widescreen.signed_x_bound]] ADDIU/ORI expected must use rs=$zero"},
             {"sxb rt zero", ws(sxb("80012340", "34000010")),
              "{path}: [[widescreen.signed_x_bound]] ADDIU/ORI expected must not write $zero"},
             {"sxb duplicate", ws(sxb("80012340", "3C01FFFF") + sxb("A0012340", "3C01FFFF")),
              "{path}: duplicate [[widescreen.signed_x_bound]] address 0xA0012340"},
             {"sxb no expected", ws("[[widescreen.signed_x_bound]]\naddress = \"80012340\""),
              "~key \"expected\" not found"},
             {"sxb hex", ws(sxb("zz", "3C01FFFF")), "config field 'widescreen.signed_x_bound.address" + kHex},
             {"tag funcs hex", ws("sprite_tag_funcs = [\"zz\"]"), "config field 'widescreen.sprite_tag_funcs" + kHex},
         });
}

// Rules for the culling adjustments. Masked_reject, keep, scale and angle each accept their own
// small set of instructions, so a word that is valid for one may be refused by another.
TEST(GameConfigErrors, WidescreenCull) {
  GameTomlProject p;
  auto cull = [](const std::string &s) { return game_toml() + "[widescreen.cull]\n" + s + "\n"; };
  // Shared by the helpers below, which capture it by reference; the array name completes the
  // [[widescreen.cull.…]] header.
  auto entry = [](const char *array, const std::string &keys) {
    return std::string("[[widescreen.cull.") + array + "]]\n" + keys + "\n";
  };
  // The mask defaults to a nonzero value, so rows that leave it out fail for their address or
  // instruction.
  auto mr = [&](const char *addr, const char *expected, const char *mask = "1") {
    return entry("masked_reject", std::string("address = \"") + addr + "\"\nexpected = \"" + expected +
                                      "\"\nreject_mask = \"" + mask + "\"");
  };
  // A keep entry fixes the result of a comparison, so only 0 and 1 make sense for it.
  auto keep = [&](const char *addr, const char *expected, const char *result = "1") {
    return entry("keep",
                 std::string("address = \"") + addr + "\"\nexpected = \"" + expected + "\"\nresult = " + result);
  };
  // The defaults for operand and half_extent are valid; a row overrides just the one it tests.
  auto scale = [&](const char *addr, const char *expected, const char *operand = "rs", const char *half = "16") {
    return entry("scale", std::string("address = \"") + addr + "\"\nexpected = \"" + expected + "\"\noperand = \"" +
                              operand + "\"\nhalf_extent = " + half);
  };
  // No further keys: the limit comes from the immediate inside the expected word.
  auto angle = [&](const char *addr, const char *expected) {
    return entry("angle", std::string("address = \"") + addr + "\"\nexpected = \"" + expected + "\"");
  };
  std::string many_mr;
  // Addresses run from 80010000 to 80010400, 257 in all, one over the limit of 256. The temporary
  // string behind c_str() lives until the end of the whole statement, and by then mr has copied
  // its text.
  for (int i = 0; i < 257; i++) many_mr += mr(fmt::format("{:08X}", 0x80010000 + 4 * i).c_str(), "14400003");
  // One message covers four faults: a misaligned address, register zero in rs, a nonzero rt and a
  // zero mask. It carries no path prefix, unlike most other messages in this table.
  const std::string bne = "masked_reject needs aligned BNE reg,zero and nonzero reject_mask";
  const std::string angle_msg =
      "{path}: [[widescreen.cull.angle]] expected must be ADDI/ADDIU rt,zero,imm with imm in [1, 1023]";
  // A width of 4294967297 is 2^32 + 1 and would pass as 1 if narrowed first. The word 0041082A is
  // SLT $1, $2, $1; changing its function code to 2C gives something that isn't a comparison. SLTI
  // is fine for keep but refused for scale, which needs two register operands to choose between.
  // Angle words fail in three ways: 20020400 has immediate 1024, 2402FFFF has -1 once
  // sign-extended, and 24220010 adds to register 1 instead of zero.
  expect_refusals(
      p,
      {
          {"width 0", cull("clip_edge_width = 0"), "{path}: [widescreen.cull] clip_edge_width must be 1..1024"},
          {"width 1025", cull("clip_edge_width = 1025"), "{path}: [widescreen.cull] clip_edge_width must be 1..1024"},
          {"width 2^32+1", cull("clip_edge_width = 4294967297"),
           "{path}: [widescreen.cull] clip_edge_width must be 1..1024"},
          {"mr misaligned", cull(mr("80012342", "14400003")), bne},
          {"mr rs zero", cull(mr("80012340", "14000003")), bne},
          {"mr rt", cull(mr("80012340", "14410003")), bne},
          {"mr mask 0", cull(mr("80012340", "14400003", "0")), bne},
          {"mr duplicate", cull(mr("80012340", "14400003") + mr("A0012340", "14400003")),
           "duplicate masked_reject address"},
          {"mr 257", cull(many_mr), "masked_reject supports at most 256 sites"},
          {"keep SLTU?", cull(keep("80012340", "0041082C")),
           "{path}: [[widescreen.cull.keep]] expected must be SLT/SLTU/SLTI/SLTIU"},
          {"keep result 2", cull(keep("80012340", "0041082A", "2")),
           "{path}: [[widescreen.cull.keep]] result must be 0 or 1"},
          {"keep result -1", cull(keep("80012340", "2841FFF0", "-1")),
           "{path}: [[widescreen.cull.keep]] result must be 0 or 1"},
          {"keep duplicate", cull(keep("80012340", "0041082A") + keep("00012340", "0041082A")),
           "{path}: duplicate [[widescreen.cull.keep]] address 0x00012340"},
          {"scale RS", cull(scale("80012340", "0041082A", "RS")),
           "{path}: [[widescreen.cull.scale]] operand must be rs or rt"},
          {"scale half 0", cull(scale("80012340", "0041082A", "rt", "0")),
           "{path}: [[widescreen.cull.scale]] half_extent must be 1..1024"},
          {"scale half 1025", cull(scale("80012340", "0041082A", "rt", "1025")),
           "{path}: [[widescreen.cull.scale]] half_extent must be 1..1024"},
          {"scale SLTI", cull(scale("80012340", "28410100")),
           "{path}: [[widescreen.cull.scale]] expected must be SLT/SLTU"},
          {"scale duplicate", cull(scale("80012341", "0041082A") + scale("A0012341", "0041082B")),
           "{path}: duplicate [[widescreen.cull.scale]] address 0xA0012341"},
          {"angle 1024", cull(angle("80012340", "20020400")), angle_msg},
          {"angle -1", cull(angle("80012340", "2402FFFF")), angle_msg},
          {"angle rs", cull(angle("80012340", "24220010")), angle_msg},
          {"angle misaligned", cull(angle("80012342", "24020100")),
           "{path}: cull-angle address 0x80012342 is not instruction-aligned"},
          {"angle duplicate", cull(angle("80012340", "24020100") + angle("00012340", "24020100")),
           "{path}: duplicate cull-angle address 0x00012340"},
          {"guard 257", cull("guard_pixels = 257"), "{path}: [widescreen.cull] guard_pixels must be in [0, 256]"},
          {"guard -1", cull("guard_pixels = -1"), "{path}: [widescreen.cull] guard_pixels must be in [0, 256]"},
          {"activation guard", cull("activation_guard_pixels = 300"),
           "{path}: [widescreen.cull] activation_guard_pixels must be in [0, 256]"},
          {"list hex", cull("bgez_sites = [\"zz\"]"), "config field 'widescreen.cull.bgez_sites" + kHex},
          {"w imms hex", cull("screen_w_imms = [\"zz\"]"), "config field 'widescreen.cull.screen_w_imms" + kHex},
          {"list integer", cull("bias_sites = [1]"), "~bad_cast to string"},
          {"cull number", game_toml() + "[widescreen]\ncull = 3\n", "~toml::value::contains(key): "},
      });
}

// An aspect cone whose pieces a case may replace.
struct Cone {
  // Each piece is a run of complete lines, so a case can replace one or append to it. Replacing
  // this one means repeating the registers that should stay; the "no y_reg" case simply leaves one
  // out.
  std::string regs = "object_reg = 4\nx_reg = 5\nz_reg = 6\ny_reg = 7\n";
  // The two keys share a piece, so a case that changes one must restate the other or it would fail
  // for the missing key.
  std::string extra = "object_type_offset = 8\nforward_addr = \"800F0000\"\n";
  // Three addresses two bytes apart, because the counts are halfwords: even is enough, and a
  // multiple of four isn't required.
  std::string counts = "queue_count_addrs = [\"800F0010\", \"800F0012\", \"800F0014\"]\n";
  // All three queues may have equal capacity. queue_reserve and hysteresis_pixels are left out and
  // are added by the cases that test them.
  std::string caps = "queue_capacities = [5, 5, 5]\n";
  // The masks are hexadecimal: 3 is bits 0 and 1, C is bits 2 and 3, 30 is bits 4 and 5. No bit
  // appears twice, as the overlap rule demands.
  std::string masks = "queue_type_masks = [\"3\", \"C\", \"30\"]\n";
  // SLTI with immediate 0x100, so the cosine threshold of 256 comes from the instruction and no
  // separate key is needed.
  std::string sites = "[[widescreen.cull.aspect_cone.sites]]\naddress = \"80012340\"\nexpected = \"28410100\"\n";
  // The sites must come last. Their [[...]] header ends the parent table, and any key written
  // after it would belong to the site entry and not to the cone.
  std::string text() const {
    return game_toml() + "[widescreen.cull.aspect_cone]\n" + regs + extra + counts + caps + masks + sites;
  }
};

// Rules that tie the cone's lists together (three queues, disjoint masks, reserve below capacity)
// and rules on its comparison sites.
TEST(GameConfigErrors, AspectCone) {
  GameTomlProject p;
  // Starts from a fresh Cone on each call, so an edit can't leak into the next case. The edit must
  // take its parameter by reference, since a copy would leave the text unchanged.
  auto with = [](auto edit) {
    Cone c;
    edit(c);
    return c.text();
  };
  // Single brackets mark rules on the cone's own keys; the double-bracket prefix below marks rules
  // on one entry of its sites.
  const std::string pre = "{path}: [widescreen.cull.aspect_cone] ";
  const std::string site_pre = "{path}: [[widescreen.cull.aspect_cone.sites]] ";
  // The last argument holds optional keys, such as cosine_threshold or a register override, as
  // complete lines.
  auto site = [](const char *addr, const char *expected, const std::string &more = "") {
    return std::string("[[widescreen.cull.aspect_cone.sites]]\naddress = \"") + addr + "\"\nexpected = \"" + expected +
           "\"\n" + more;
  };
  // Masks 3, C, 9 overlap only through the third: 9 shares bit 0 with 3 and bit 3 with C, so
  // comparing just the first two would miss it. The reserve must be strictly smaller, hence 4
  // against 4 fails. Capacity 0 and -1 give different messages, so the sign is checked apart from
  // the range. For SLTI the threshold is the signed immediate, making FFF0 equal -16; SLT has no
  // immediate and needs the key. The word 0041086A is SLT with a nonzero shift field, which must
  // be zero.
  expect_refusals(
      p,
      {
          {"two capacities", with([&](Cone &c) { c.caps = "queue_capacities = [4, 8]\n"; }),
           pre + "queue_capacities must contain exactly three values"},
          {"capacity 0", with([&](Cone &c) { c.caps = "queue_capacities = [4, 0, 8]\n"; }),
           pre + "queue_capacities values must be in [1, 32767]"},
          {"capacity -1", with([&](Cone &c) { c.caps = "queue_capacities = [4, -1, 8]\n"; }),
           pre + "queue_capacities values must be non-negative"},
          {"reserve = capacity", with([&](Cone &c) { c.caps = "queue_capacities = [4, 4, 4]\nqueue_reserve = 4\n"; }),
           pre + "queue_reserve must be smaller than every queue capacity"},
          {"masks 3 6", with([&](Cone &c) { c.masks = "queue_type_masks = [\"3\", \"6\", \"30\"]\n"; }),
           pre + "queue_type_masks must not overlap"},
          {"masks 3 C 9", with([&](Cone &c) { c.masks = "queue_type_masks = [\"3\", \"C\", \"9\"]\n"; }),
           pre + "queue_type_masks must not overlap"},
          {"two count addrs", with([&](Cone &c) { c.counts = "queue_count_addrs = [\"800F0010\", \"800F0012\"]\n"; }),
           pre + "queue_count_addrs must contain exactly three values"},
          {"odd count addr",
           with([&](Cone &c) { c.counts = "queue_count_addrs = [\"800F0010\", \"800F0013\", \"800F0014\"]\n"; }),
           pre + "queue_count_addrs values must be halfword-aligned"},
          {"no sites", with([&](Cone &c) { c.sites = ""; }), pre + "requires at least one [[...sites]] entry"},
          {"empty sites", with([&](Cone &c) { c.sites = "sites = []\n"; }),
           pre + "requires at least one [[...sites]] entry"},
          {"offset 65536", with([&](Cone &c) { c.extra = "object_type_offset = 65536\nforward_addr = \"0\"\n"; }),
           pre + "object_type_offset must be in [0, 65535]"},
          {"cone reg 32", with([&](Cone &c) { c.regs = "object_reg = 4\nx_reg = 32\nz_reg = 6\ny_reg = 7\n"; }),
           pre + "register indices must be in [0, 31]"},
          {"cone reg 2^32+5",
           with([&](Cone &c) { c.regs = "object_reg = 4\nx_reg = 4294967301\nz_reg = 6\ny_reg = 7\n"; }),
           pre + "register indices must be in [0, 31]"},
          {"hysteresis 257", with([&](Cone &c) { c.caps += "hysteresis_pixels = 257\n"; }),
           pre + "hysteresis_pixels and queue_reserve must be in [0, 256]"},
          {"odd forward", with([&](Cone &c) { c.extra = "object_type_offset = 8\nforward_addr = \"800F0001\"\n"; }),
           pre + "forward_addr must be halfword-aligned"},
          {"no y_reg", with([&](Cone &c) { c.regs = "object_reg = 4\nx_reg = 5\nz_reg = 6\n"; }),
           "~key \"y_reg\" not found"},
          {"SLTI big imm", with([&](Cone &c) { c.sites = site("80012340", "2841FFF0"); }),
           site_pre + "cosine_threshold must be in [1, 1023] (and is required for SLT)"},
          {"SLT no threshold", with([&](Cone &c) { c.sites = site("80012340", "0041082A"); }),
           site_pre + "cosine_threshold must be in [1, 1023] (and is required for SLT)"},
          {"SLTU", with([&](Cone &c) { c.sites = site("80012340", "0041082B"); }),
           site_pre + "expected must be signed SLTI or SLT"},
          {"SLTIU", with([&](Cone &c) { c.sites = site("80012340", "2C410100"); }),
           site_pre + "expected must be signed SLTI or SLT"},
          {"SLT shamt", with([&](Cone &c) { c.sites = site("80012340", "0041086A", "cosine_threshold = 5\n"); }),
           site_pre + "expected must be signed SLTI or SLT"},
          {"site y_reg 32", with([&](Cone &c) { c.sites = site("80012340", "28410100", "y_reg = 32\n"); }),
           site_pre + "y_reg must be in [0, 31]"},
          {"site x_reg -1", with([&](Cone &c) { c.sites = site("80012340", "28410100", "x_reg = -1\n"); }),
           site_pre + "x_reg must be in [0, 31]"},
          {"site misaligned", with([&](Cone &c) { c.sites = site("80012342", "28410100"); }),
           "{path}: aspect-cone address 0x80012342 is not instruction-aligned"},
          {"site duplicate",
           with([&](Cone &c) { c.sites = site("80012340", "28410100") + site("A0012340", "28410200"); }),
           "{path}: duplicate aspect-cone address 0xA0012340"},
          {"mask hex", with([&](Cone &c) { c.masks = "queue_type_masks = [\"3\", \"zz\", \"30\"]\n"; }),
           "config field 'widescreen.cull.aspect_cone.queue_type_masks" + kHex},
          {"site hex", with([&](Cone &c) { c.sites = site("80012340", "zz"); }),
           "config field 'widescreen.cull.aspect_cone.sites.expected" + kHex},
      });
}

// The three remaining widescreen tables. The rules beyond hexadecimal syntax concern the ring
// size, the packet cap and the host memory range of bg2d.
TEST(GameConfigErrors, Bg2dBackdropDome) {
  GameTomlProject p;
  // Takes the table name as well, so one helper serves bg2d, backdrop and dome.
  auto ws = [](const char *table, const std::string &s) {
    return game_toml() + "[widescreen." + table + "]\n" + s + "\n";
  };
  // The number 48 is 32 + 16, two bits set, so it isn't a power of two. Zero and 2^32 are caught
  // earlier by the positive 32-bit rule; 2^32 would otherwise shrink to 0. The two host range rows
  // share a message but break one half each: 80180010 is 16 bytes off a 32-byte boundary with a
  // good size of 64, and 80180000 is aligned with a size of only 16.
  expect_refusals(
      p,
      {
          {"ring cols 48", ws("bg2d", "ring_cols = 48"), "widescreen.bg2d.ring_cols must be a power of two"},
          {"ring cols 0", ws("bg2d", "ring_cols = 0"), "widescreen.bg2d.ring_cols must be a positive 32-bit integer"},
          {"ring cols 2^32", ws("bg2d", "ring_cols = 4294967296"),
           "widescreen.bg2d.ring_cols must be a positive 32-bit integer"},
          {"packet cap 0", ws("bg2d", "packet_cap = 0"),
           "widescreen.bg2d.packet_cap must be a positive 32-bit integer"},
          {"host base alone", ws("bg2d", "host_base = \"80180000\""),
           "{path}: [widescreen.bg2d] host_base and host_size must be set together"},
          {"host base unaligned", ws("bg2d", "host_base = \"80180010\"\nhost_size = 64"),
           "{path}: [widescreen.bg2d] host_base must be 32-byte aligned and host_size at least 32"},
          {"host size 16", ws("bg2d", "host_base = \"80180000\"\nhost_size = 16"),
           "{path}: [widescreen.bg2d] host_base must be 32-byte aligned and host_size at least 32"},
          {"init func hex", ws("bg2d", "init_func = \"zz\""), "config field 'widescreen.bg2d.init_func" + kHex},
          {"layer begin hex", ws("bg2d", "layer_begin_func = \"zz\""),
           "config field 'widescreen.bg2d.layer_begin_func" + kHex},
          {"layer end hex", ws("bg2d", "layer_end_func = \"zz\""), "config field 'widescreen.bg2d.layer_end_func" + kHex},
          {"layer base hex", ws("bg2d", "layer_base = \"zz\""), "config field 'widescreen.bg2d.layer_base" + kHex},
          {"backdrop hex", ws("backdrop", "x_sites = [\"zz\"]"), "config field 'widescreen.backdrop.x_sites" + kHex},
          {"unsquash hex", ws("backdrop", "unsquash_funcs = [\"zz\"]"),
           "config field 'widescreen.backdrop.unsquash_funcs" + kHex},
          {"dome hex", ws("dome", "call_sites = [\"zz\"]"), "config field 'widescreen.dome.call_sites" + kHex},
          {"bg2d number", game_toml() + "[widescreen]\nbg2d = 1\n", "~toml::value::contains(key): "},
      });
}
