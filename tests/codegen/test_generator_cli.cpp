// The code generator's command line: the same input gives the same output, images it
// cannot read fail with a clear message and leave nothing behind, progress lines are
// one JSON object each, and "generate" reads the game from a disc and verifies it.
#include <sys/stat.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <map>
#include <set>
#include <sstream>

#include "runtime/platform/plat_process.h"
#include "tests/codegen/codegen_fixture.h"

namespace fs = std::filesystem;

namespace {

struct ToolRun {
  int status = -1;
  std::vector<std::string> lines;

  std::string all() const {
    std::string out;
    for (const auto &l : lines) out += l + "\n";
    return out;
  }
};

// One of the project's Python programs (by its path in the sources) with `args`.
ToolRun python_tool(const std::string &program, std::vector<std::string> args) {
  args.insert(args.begin(), {PSX_PYTHON, psx_test_source_dir() + "/" + program});
  ToolRun r;
  std::string err;
  EXPECT_TRUE(plat_spawn_lines(args, {}, [&](const std::string &l) { r.lines.push_back(l); }, &r.status, &err))
      << err;
  return r;
}

ToolRun varngen(std::vector<std::string> args) { return python_tool("tools/varngen.py", std::move(args)); }

std::string guest(const std::string &file) { return psx_test_build_dir() + "/guest/" + file; }

std::map<std::string, std::vector<uint8_t>> folder(const std::string &dir) {
  std::map<std::string, std::vector<uint8_t>> out;
  std::error_code ec;
  for (const auto &e : fs::directory_iterator(dir, ec)) out[e.path().filename()] = psx_test_read_file(e.path());
  return out;
}

void write_text(const std::string &path, const std::string &text) {
  FILE *f = std::fopen(path.c_str(), "wb");
  ASSERT_NE(f, nullptr) << path;
  std::fwrite(text.data(), 1, text.size(), f);
  std::fclose(f);
}

}  // namespace

// The build's own unit for cg_calls was made with these arguments; two more runs give the
// same bytes, file for file.
TEST(GeneratorCli, GeneratingTwiceGivesIdenticalOutput) {
  TempDir a, b;
  for (const TempDir *t : {&a, &b}) {
    ToolRun r = varngen({"game", "--exe", guest("cg_calls.exe"), "--out-dir", t->path(), "--stem", "cg_calls",
                     "--namespace", "cg_calls", "--shards", "8", "--timed-forms", "all"});
    ASSERT_EQ(r.status, 0) << r.all();
  }
  auto first = folder(a.path()), second = folder(b.path());
  auto built = folder(psx_test_build_dir() + "/generated/cg_calls_unit");
  ASSERT_EQ(first.size(), 10u);
  EXPECT_EQ(first, second);
  EXPECT_EQ(first, built);
  for (const TempDir *t : {&a, &b}) {
    ToolRun r = varngen({"bios", "--rom", guest("cg_rom.bin"), "--out-dir", t->path() + "/rom", "--profile",
                     psx_test_source_dir() + "/guest/codegen/rom.toml", "--prefix", "VarnTestROM", "--bundled",
                     "--stem", "cg_rom", "--timed-forms", "all"});
    ASSERT_EQ(r.status, 0) << r.all();
  }
  EXPECT_EQ(folder(a.path() + "/rom"), folder(b.path() + "/rom"));
  EXPECT_EQ(folder(a.path() + "/rom"), folder(psx_test_build_dir() + "/generated/cg_rom_unit"));
}

TEST(GeneratorCli, ImagesItCannotReadFailClearly) {
  TempDir t;
  write_text(t.file("text.exe"), "this is not an executable at all, just some text that is long enough");
  std::vector<uint8_t> exe = psx_test_read_file(guest("cg_calls.exe"));
  ASSERT_GE(exe.size(), 0x1000u);
  exe.resize(0x900);  // the header still claims the whole image
  write_text(t.file("short.exe"), std::string(exe.begin(), exe.end()));
  write_text(t.file("small.rom"), std::string(4096, '\0'));
  write_text(t.file("bad.seeds"), "80010000\nnot-an-address\n");
  struct Case {
    std::vector<std::string> args;
    const char *message;
  } cases[] = {
      {{"game", "--exe", t.file("missing.exe")}, "cannot read program image"},
      {{"game", "--exe", t.file("text.exe")}, "not a PS-X EXE file"},
      {{"game", "--exe", t.file("short.exe")}, "does not match the file"},
      {{"game", "--exe", guest("cg_calls.exe"), "--seeds", t.file("bad.seeds")}, "bad.seeds:2: 'not-an-address'"},
      {{"game", "--exe", guest("cg_calls.exe"), "--overlay", t.file("missing.bin@80100000")}, "cannot read"},
      {{"bios", "--rom", t.file("small.rom")}, "must be exactly 524288 bytes"},
      {{"bios", "--rom", t.file("missing.rom")}, "cannot read BIOS image"},
      {{"bios", "--rom", guest("cg_rom.bin"), "--profile", t.file("text.exe")}, "TOML syntax error"},
  };
  for (auto &c : cases) {
    std::string out = t.file("out");
    c.args.insert(c.args.end(), {"--out-dir", out});
    ToolRun r = varngen(c.args);
    EXPECT_EQ(r.status, 1) << c.message;
    EXPECT_NE(r.all().find(c.message), std::string::npos) << r.all();
    EXPECT_EQ(r.all().find("Traceback"), std::string::npos) << r.all();
    EXPECT_FALSE(fs::exists(out)) << c.message;
  }
}

// Hostile configuration and disc files end in the generator's own message and exit
// status: nesting deep enough to exhaust the TOML library's recursion, a CUE time with
// thousands of digits, and files that are FIFOs (an open would wait for a writer).
TEST(GeneratorCli, HostileInputsEndInItsOwnMessage) {
  TempDir t;
  const std::string deep_array = std::string(600, '[') + std::string(600, ']');
  std::string deep_table;
  for (int i = 0; i < 400; i++) deep_table += "{a=";
  deep_table += "1" + std::string(400, '}');
  write_text(t.file("deep_array.toml"), "[game]\nexe = \"cg_calls.exe\"\n[varniler]\nseeds = \"s\"\nx = " +
                                            deep_array + "\n");
  write_text(t.file("deep_table.toml"), "[program]\nrom = \"r.bin\"\nx = " + deep_table + "\n");
  const std::string game_toml =
      "[game]\nname = \"Test\"\nexe = \"bin/SLUS_000.01\"\n\n[varniler]\nseeds = \"seeds.txt\"\n";
  write_text(t.file("game.toml"), game_toml);
  write_text(t.file("seeds.txt"), "# none\n");
  write_text(t.file("long_index.cue"),
             "FILE \"track.bin\" BINARY\n  TRACK 01 MODE2/2352\n    INDEX 01 " + std::string(5000, '7') + ":00:00\n");
  write_text(t.file("fifo_track.cue"), "FILE \"fifo.bin\" BINARY\n  TRACK 01 MODE2/2352\n    INDEX 01 00:00:00\n");
  ASSERT_EQ(::mkfifo(t.file("fifo.bin").c_str(), 0644), 0);
  ASSERT_EQ(::mkfifo(t.file("fifo.cue").c_str(), 0644), 0);
  ASSERT_EQ(::mkfifo(t.file("fifo.toml").c_str(), 0644), 0);
  auto generate = [&](const std::string &disc) {
    return std::vector<std::string>{"generate", "--project-root", t.path(), "--config", "game.toml", "--disc", disc};
  };
  struct Case {
    std::vector<std::string> args;
    const char *message;
  } cases[] = {
      {{"game", "--exe", guest("cg_calls.exe"), "--config", t.file("deep_array.toml"), "--out-dir", t.file("o")},
       "nest too deeply"},
      {{"bios", "--rom", guest("cg_rom.bin"), "--profile", t.file("deep_table.toml"), "--out-dir", t.file("o")},
       "nest too deeply"},
      {{"game", "--exe", guest("cg_calls.exe"), "--config", t.file("fifo.toml"), "--out-dir", t.file("o")},
       "not a regular file"},
      {generate(t.file("long_index.cue")), "is not a CUE time"},
      {generate(t.file("fifo_track.cue")), "fifo.bin: not a regular file"},
      {generate(t.file("fifo.cue")), "fifo.cue: not a regular file"},
      {generate(t.file("fifo.bin")), "fifo.bin: not a regular file"},
  };
  for (const Case &c : cases) {
    ToolRun r = varngen(c.args);
    EXPECT_EQ(r.status, 1) << c.message << "\n" << r.all();
    EXPECT_NE(r.all().find(c.message), std::string::npos) << r.all();
    EXPECT_EQ(r.all().find("Traceback"), std::string::npos) << r.all();
  }
}

TEST(GeneratorCli, ProgressLinesAreOneJsonObjectEach) {
  TempDir t;
  ToolRun ok = varngen({"game", "--exe", guest("cg_loop.exe"), "--out-dir", t.path(), "--json-progress"});
  ASSERT_EQ(ok.status, 0) << ok.all();
  ASSERT_GE(ok.lines.size(), 2u);
  for (const auto &l : ok.lines) {
    EXPECT_EQ(l.front(), '{') << l;
    EXPECT_EQ(l.back(), '}') << l;
    EXPECT_NE(l.find("\"event\":\""), std::string::npos) << l;
  }
  EXPECT_NE(ok.lines.front().find("\"event\":\"phase\""), std::string::npos);
  EXPECT_NE(ok.lines.front().find("\"pct\":"), std::string::npos);
  EXPECT_NE(ok.lines.back().find("\"event\":\"result\""), std::string::npos);

  ToolRun bad = varngen({"game", "--exe", t.file("nothing.exe"), "--out-dir", t.path(), "--json-progress"});
  EXPECT_EQ(bad.status, 1);
  ASSERT_EQ(bad.lines.size(), 1u) << bad.all();
  EXPECT_EQ(bad.lines[0].rfind("{\"event\":\"error\",\"message\":\"cannot read program image", 0), 0u) << bad.all();
}

// "generate" reads the boot executable from the disc (a CUE sheet with raw tracks, a raw
// single-file image, a 2048-byte image), checks it is the game's, writes it into the
// project and translates it and the BIOS into the output folder.
TEST(GeneratorCli, GenerateFromDisc) {
  struct Format {
    const char *name;
    std::vector<std::string> mkdisc;
    const char *disc;
  } formats[] = {
      {"cue", {"disc", "cue"}, "cue/game.cue"},
      {"raw", {"image", "disc.bin"}, "disc.bin"},
      {"iso", {"image", "disc.iso", "--format", "iso"}, "disc.iso"},
  };
  const std::vector<uint8_t> exe = psx_test_read_file(guest("cg_calls.exe"));
  for (const auto &f : formats) {
    TempDir root;
    std::vector<std::string> mk = {PSX_PYTHON, psx_test_source_dir() + "/tools/mkdisc.py", f.mkdisc[0],
                                   root.file(f.mkdisc[1])};
    mk.insert(mk.end(), f.mkdisc.begin() + 2, f.mkdisc.end());
    mk.insert(mk.end(), {"--no-samples", "--file", "SLUS_000.01=" + guest("cg_calls.exe")});
    int status = -1;
    std::string err;
    ASSERT_TRUE(plat_spawn_lines(mk, {}, [](const std::string &) {}, &status, &err)) << err;
    ASSERT_EQ(status, 0) << f.name;
    write_text(root.file("game.toml"),
               "[game]\nname = \"Test\"\nexe = \"bin/SLUS_000.01\"\n\n[varniler]\nseeds = \"seeds.txt\"\n"
               "discovery = \"reachable\"\n");
    write_text(root.file("seeds.txt"), "# none\n");
    ToolRun r = varngen({"generate", "--project-root", root.path(), "--config", "game.toml", "--disc",
                     root.file(f.disc), "--bios", guest("cg_rom.bin"), "--gen-marker", "SLUS_000.01_dispatch.cpp",
                     "--json-progress"});
    ASSERT_EQ(r.status, 0) << f.name << "\n" << r.all();
    EXPECT_EQ(psx_test_read_file(root.file("bin/SLUS_000.01")), exe) << f.name;
    auto files = folder(root.file("generated"));
    EXPECT_EQ(files.size(), 6u) << f.name;
    EXPECT_TRUE(files.count("SLUS_000.01_dispatch.cpp")) << f.name;
    EXPECT_TRUE(files.count("cg_rom_dispatch.cpp")) << f.name;
    EXPECT_NE(r.lines.back().find("\"event\":\"result\""), std::string::npos) << f.name;

    // A configuration that names the build's own executable by another file: the disc's
    // serial stands for it, and the disc's executable goes beside the units.
    fs::remove_all(root.file("generated"));
    write_text(root.file("game.toml"),
               "[game]\nname = \"Test\"\nexe = \"build/test.exe\"\ndisc_serials = [\"SLUS_000.01\"]\n\n"
               "[varniler]\nseeds = \"seeds.txt\"\ndiscovery = \"reachable\"\n");
    ToolRun by_serial = varngen({"generate", "--project-root", root.path(), "--config", "game.toml", "--disc",
                             root.file(f.disc), "--bios", guest("cg_rom.bin"), "--gen-marker",
                             "test_dispatch.cpp", "--json-progress"});
    ASSERT_EQ(by_serial.status, 0) << f.name << "\n" << by_serial.all();
    EXPECT_EQ(psx_test_read_file(root.file("generated/SLUS_000.01")), exe) << f.name;
    EXPECT_FALSE(fs::exists(root.file("build/test.exe"))) << "the named file is left alone";

    // A configuration for another game: disc verification fails (exit 3), nothing is
    // written, and the error event carries the reason.
    fs::remove_all(root.file("generated"));
    write_text(root.file("game.toml"),
               "[game]\nname = \"Other\"\nexe = \"SLUS_999.99\"\n\n[varniler]\nseeds = \"seeds.txt\"\n");
    ToolRun wrong = varngen({"generate", "--project-root", root.path(), "--config", "game.toml", "--disc",
                         root.file(f.disc), "--json-progress"});
    EXPECT_EQ(wrong.status, 3) << wrong.all();
    EXPECT_NE(wrong.lines.back().find("\"event\":\"error\",\"message\":\"the disc boots SLUS_000.01"),
              std::string::npos)
        << wrong.all();
    EXPECT_FALSE(fs::exists(root.file("generated")));
    EXPECT_FALSE(fs::exists(root.file("SLUS_999.99")));
  }
}

// The code-generation table's inputs shape the output: a patch replaces an instruction
// before translation, a mod instruction site starts a block that always asks precise
// slicing, a seed list's "restore" line marks a context-restoring return. A SYSCALL
// hands its own address to the trap and leaves when an exception was delivered.
// Timed forms go to the blocks that run often: by default those of loops that call
// nothing (cg_calls' start-up loops) and of small functions that call nothing, not the
// rest of a function that calls (start-up's call of main); every block of a function the
// configuration's hot_funcs names; every block with --timed-forms all.
TEST(GeneratorCli, TimedFormsGoToHotBlocks) {
  GuestProgram p = guest_program("cg_calls");
  const uint32_t start = p.symbol("_start"), leaf = p.symbol("mix");
  TempDir t;
  char text[256];
  std::snprintf(text, sizeof text, "[game]\nname = \"calls\"\nexe = \"cg_calls.exe\"\n\n[varniler]\nseeds = \"seeds.txt\"\n"
                "hot_funcs = [\"%08X\"]\n", start);
  write_text(t.file("game.toml"), text);
  write_text(t.file("seeds.txt"), "");
  // The timed forms of each listed function in one generation's output.
  auto timed = [&](std::vector<std::string> extra, std::vector<uint32_t> fns) {
    std::vector<std::string> args = {"game", "--exe", guest("cg_calls.exe"), "--out-dir", t.file("out"), "--stem", "c"};
    args.insert(args.end(), extra.begin(), extra.end());
    ToolRun r = varngen(args);
    EXPECT_EQ(r.status, 0) << r.all();
    std::vector<uint8_t> src = psx_test_read_file(t.file("out/c_funcs_0.cpp"));
    std::string code(src.begin(), src.end());
    std::vector<int> out;
    for (uint32_t fn : fns) {
      char head[64];
      std::snprintf(head, sizeof head, "void func_%08X(", fn);
      size_t at = code.find(head), end = code.find("\n}\n", at);
      EXPECT_NE(at, std::string::npos) << head;
      int n = 0;
      for (size_t i = code.find("psx_tf_chain_start", at); i < end; i = code.find("psx_tf_chain_start", i + 1)) n++;
      out.push_back(n);
    }
    return out;
  };
  const std::vector<int> all = timed({"--timed-forms", "all"}, {start, leaf});
  const std::vector<int> hot = timed({}, {start, leaf});
  EXPECT_GT(hot[0], 0) << "the loops of start-up";
  EXPECT_LT(hot[0], all[0]) << "start-up's blocks outside its loops";
  EXPECT_EQ(hot[1], all[1]) << "a small function that calls nothing";
  EXPECT_GT(hot[1], 0);
  EXPECT_EQ(timed({"--config", t.file("game.toml")}, {start})[0], all[0]) << "a function the profile names";
}

// The timed blocks of each function of a unit's source: the blocks whose timed form
// starts a chain (the first instruction the form's comments name after its start).
std::map<uint32_t, std::set<uint32_t>> timed_blocks(const std::string &code) {
  std::map<uint32_t, std::set<uint32_t>> out;
  uint32_t fn = 0;
  bool started = false;
  std::istringstream in(code);
  for (std::string line; std::getline(in, line);) {
    unsigned a = 0;
    char tail = 0;
    if (std::sscanf(line.c_str(), "void func_%8X(CPUState *cpu) %c", &a, &tail) == 2 && tail == '{') {
      fn = a;
      out[fn];
    } else if (fn && line.find("psx_tf_chain_start(&ch, cpu)") != std::string::npos) {
      started = true;
    } else if (started && std::sscanf(line.c_str(), " // %8X%c", &a, &tail) == 2 && tail == ':') {
      out[fn].insert(a);
      started = false;
    }
  }
  return out;
}

std::string read_text(const std::string &path) {
  std::vector<uint8_t> bytes = psx_test_read_file(path);
  return std::string(bytes.begin(), bytes.end());
}

// A profile's hot blocks (game.toml's hot_blocks, FUNCTION+OFFSET with the function by
// its seed-list name or address) are the whole hot set: a listed block gets its timed
// form with the rest of the small loop that calls nothing it lies in (a region needs all
// its blocks), and no other block has one, not even those the structural choice would
// give. Entries that name no block fail with a message that says which and why.
TEST(GeneratorCli, HotBlocksAreTheWholeHotSet) {
  GuestProgram p = guest_program("cg_calls");
  const uint32_t start = p.symbol("_start"), leaf = p.symbol("mix");
  TempDir t;
  write_text(t.file("seeds.txt"), "");
  auto generate = [&](const std::string &varniler, const std::string &seeds) {
    write_text(t.file("seeds.txt"), seeds);
    write_text(t.file("game.toml"), "[game]\nname = \"calls\"\nexe = \"cg_calls.exe\"\n\n[varniler]\n"
                                    "seeds = \"seeds.txt\"\n" + varniler);
    fs::remove_all(t.file("out"));
    return varngen({"game", "--exe", guest("cg_calls.exe"), "--config", t.file("game.toml"), "--out-dir",
                    t.file("out"), "--stem", "c", "--shards", "1"});
  };
  ToolRun r = generate("", "");
  ASSERT_EQ(r.status, 0) << r.all();
  const auto structural = timed_blocks(read_text(t.file("out/c_funcs_0.cpp")));
  ASSERT_GE(structural.at(start).size(), 2u) << "start-up's loops";
  ASSERT_FALSE(structural.at(leaf).empty()) << "a small function that calls nothing";
  const uint32_t looped = *structural.at(start).begin();  // the first block of start-up's first loop
  ASSERT_GT(looped, start);

  char list[160];
  std::snprintf(list, sizeof list, "hot_blocks = [\"start_up+%X\"]\n", looped - start);
  r = generate(list, "");
  EXPECT_EQ(r.status, 1) << "the name is not in the seed list yet: " << r.all();
  char seeds[64];
  std::snprintf(seeds, sizeof seeds, "%08X start_up\n", start);
  r = generate(list, seeds);
  ASSERT_EQ(r.status, 0) << r.all();
  const auto listed = timed_blocks(read_text(t.file("out/c_funcs_0.cpp")));
  EXPECT_TRUE(listed.at(start).count(looped));
  EXPECT_GE(listed.at(start).size(), 2u) << "the rest of its loop";
  EXPECT_LT(listed.at(start).size(), structural.at(start).size()) << "start-up's other loops";
  EXPECT_TRUE(std::includes(structural.at(start).begin(), structural.at(start).end(), listed.at(start).begin(),
                            listed.at(start).end()));
  for (const auto &[fn, blocks] : listed) {
    if (fn != start) {
      EXPECT_TRUE(blocks.empty()) << std::hex << fn << ": no listed block, no timed form";
    }
  }

  char text[64];
  auto entry = [&](uint32_t fn, const char *sign, uint32_t offset) {
    std::snprintf(text, sizeof text, "\"%08X%s%X\"", fn, sign, offset);
    return std::string(text);
  };
  struct Bad {
    std::string list, message;
  } bad[] = {
      {"\"" + std::to_string(start) + "\"", "is not FUNCTION+OFFSET"},
      {"16", "hot block 16 is not FUNCTION+OFFSET"},
      {entry(start, "+", 2), "the offset +0x2 is not a whole instruction"},
      {entry(start, "+", looped - start + 4), "starts no block of function"},
      {entry(start, "+", 0) + ", " + entry(start, "+", 0), "is listed twice"},
      {entry(leaf + 4, "+", 0), "is no function of the translated game"},
      {entry(0xFFFFFFF0, "+", 0), "the function is not in the translated image"},
      {"\"no_such+0\"", "'no_such' is neither a function of the seed list nor a hexadecimal address"},
  };
  for (const Bad &b : bad) {
    SCOPED_TRACE(b.list);
    r = generate("hot_blocks = [" + b.list + "]\n", seeds);
    EXPECT_EQ(r.status, 1) << r.all();
    EXPECT_NE(r.all().find(b.message), std::string::npos) << r.all();
    EXPECT_EQ(r.all().find("Traceback"), std::string::npos) << r.all();
  }
}

// scripts/hot-funcs --blocks remakes the list from a profile of a run with timed forms
// off: each block's runs are the calls of the ordinary forms' routine at its own call
// site (the profile's lines in the unit's sources); the blocks that ran most are taken
// until they hold the share asked of the guest instructions run, and the list it writes
// into game.toml is one the generator takes.
TEST(GeneratorCli, TheHotBlockListIsRemadeFromAProfile) {
  GuestProgram p = guest_program("cg_calls");
  const uint32_t start = p.symbol("_start");
  TempDir t;
  ToolRun r = varngen({"game", "--exe", guest("cg_calls.exe"), "--out-dir", t.file("unit"), "--stem", "c",
                       "--shards", "1", "--timed-forms", "all"});
  ASSERT_EQ(r.status, 0) << r.all();
  // The lines of the routine's calls that run start-up's blocks from their start.
  const std::string code = read_text(t.file("unit/c_funcs_0.cpp"));
  std::vector<std::pair<uint32_t, int>> sites;  // (block, line)
  {
    std::istringstream in(code);
    uint32_t fn = 0, first = 0;  // the first instruction of the comments just before
    int number = 0;
    for (std::string line; std::getline(in, line);) {
      number++;
      unsigned a = 0;
      char tail = 0;
      if (std::sscanf(line.c_str(), "void func_%8X(CPUState *cpu) %c", &a, &tail) == 2) fn = a;
      if (std::sscanf(line.c_str(), " // %8X%c", &a, &tail) == 2 && tail == ':') {
        if (!first) first = a;
        continue;
      }
      char kind = 0;
      if (std::sscanf(line.c_str(), "%c_%8X%c", &kind, &a, &tail) == 3 && tail == ':') continue;  // a label
      // A call after the block's instructions runs it (an entry further in has none).
      if (fn == start && first && line.find("psx_ordinary_run(cpu, ord_tab + ") != std::string::npos)
        sites.push_back({first, number});
      first = 0;
    }
  }
  ASSERT_GE(sites.size(), 3u);
  // A profile: the first block runs 1,000 times, the second 10, the third once (the
  // unit's file named first as a callee's, as callgrind may).
  std::string prof = "# callgrind format\nversion: 1\npositions: line\nevents: Ir\n\nfl=(3) crt.c\nfn=(3) caller\n"
                     "cfi=(1) /elsewhere/c_funcs_0.cpp\ncfn=(1) func_start\ncalls=1 10\n5 100\n\nfl=(1)\nfn=(1)\n";
  const int runs[3] = {1000, 10, 1};
  for (int i = 0; i < 3; i++)
    prof += "cfi=(2) ordinary_run.cpp\ncfn=(2) psx_ordinary_run(CPUState*, unsigned int const*, unsigned int)\n"
            "calls=" + std::to_string(runs[i]) + " 256\n" + std::to_string(sites[i].second) + " 5000\n";
  write_text(t.file("p.out"), prof);
  write_text(t.file("game.toml"), "[game]\nname = \"calls\"\nexe = \"cg_calls.exe\"\n\n[varniler]\n"
                                  "seeds = \"seeds.txt\"\nhot_blocks = [\"stale+0\"]\n");
  write_text(t.file("seeds.txt"), "");
  auto remake = [&](const char *cover) {
    return python_tool("scripts/hot-funcs", {psx_test_build_dir(), "--blocks", "--profile", t.file("p.out"), "--unit",
                                             t.file("unit"), "--cover", cover, "--write", t.file("game.toml")});
  };
  auto entry = [&](int i) {
    char text[32];
    std::snprintf(text, sizeof text, "\"%08X+%X\"", start, sites[i].first - start);
    return std::string(text);
  };
  r = remake("0.9");
  ASSERT_EQ(r.status, 0) << r.all();
  std::string toml = read_text(t.file("game.toml"));
  EXPECT_EQ(toml.find("stale"), std::string::npos) << toml;
  EXPECT_NE(toml.find(entry(0)), std::string::npos) << toml;
  EXPECT_EQ(toml.find(entry(1)), std::string::npos) << "the first holds 90 % of the runs: " << toml;
  r = remake("1");
  ASSERT_EQ(r.status, 0) << r.all();
  toml = read_text(t.file("game.toml"));
  for (int i = 0; i < 3; i++) EXPECT_NE(toml.find(entry(i)), std::string::npos) << i << ": " << toml;
  r = varngen({"game", "--exe", guest("cg_calls.exe"), "--config", t.file("game.toml"), "--out-dir", t.file("out"),
               "--stem", "c", "--shards", "1"});
  ASSERT_EQ(r.status, 0) << r.all();
  const auto timed = timed_blocks(read_text(t.file("out/c_funcs_0.cpp")));
  for (int i = 0; i < 3; i++) EXPECT_TRUE(timed.at(start).count(sites[i].first)) << std::hex << sites[i].first;

  // A profile of another build of the unit (a call where this one has none) is refused,
  // the list left alone.
  const std::string before = read_text(t.file("game.toml"));
  write_text(t.file("p.out"), prof + "cfi=(2)\ncfn=(2)\ncalls=5 256\n" + std::to_string(sites[0].second + 1) + " 50\n");
  r = remake("1");
  EXPECT_EQ(r.status, 1) << r.all();
  EXPECT_NE(r.all().find("runs no block there: the profile is not of this unit"), std::string::npos) << r.all();
  EXPECT_EQ(read_text(t.file("game.toml")), before);
}

// The ordinary forms' rows carry what the routine would otherwise decode from the word:
// every row of every block record (found by the routine's calls) of a program with many
// kinds of instruction agrees with its word and its address (the block's start + 4 per
// row): its registers, its immediate as the instruction extends it, its target.
TEST(GeneratorCli, OrdinaryRowsAgreeWithTheirWords) {
  TempDir t;
  ToolRun r = varngen({"game", "--exe", guest("cg_isa.exe"), "--out-dir", t.file("out"), "--stem", "i", "--shards",
                       "1", "--discovery", "reachable"});
  ASSERT_EQ(r.status, 0) << r.all();
  std::vector<uint8_t> src = psx_test_read_file(t.file("out/i_funcs_0.cpp"));
  const std::string code(src.begin(), src.end());
  auto num = [](const std::string &cell) { return (uint32_t)std::stoul(cell.substr(cell.find("0x")), nullptr, 16); };
  std::map<std::string, int> seen;
  size_t records = 0;
  for (size_t fn = code.find("static const uint32_t ord_tab["); fn != std::string::npos;
       fn = code.find("static const uint32_t ord_tab[", fn + 1)) {
    const size_t open = code.find('{', fn), close = code.find('}', open);
    std::vector<std::string> cells;
    for (size_t i = open + 1; i < close;) {
      const size_t comma = std::min(code.find(',', i), close);
      cells.push_back(code.substr(i, comma - i));
      i = comma + 1;
    }
    const size_t body_end = code.find("\n}\n", close);
    for (size_t c = code.find("psx_ordinary_run(cpu, ord_tab + ", close); c < body_end;
         c = code.find("psx_ordinary_run(cpu, ord_tab + ", c + 1)) {
      const size_t off = std::stoul(code.substr(c + 32));
      ASSERT_LT(off + 2, cells.size());
      const uint32_t start = num(cells[off]), count = (uint32_t)std::stoul(cells[off + 1]);
      records++;
      for (uint32_t k = 0; k < count; k++) {
        ASSERT_LE(off + 3 + 4 * k + 3, cells.size());
        const std::string &c0 = cells[off + 3 + 4 * k];
        const std::string kind = c0.substr(c0.find("PSX_ORD_") + 8, c0.find(" |") - c0.find("PSX_ORD_") - 8);
        const uint32_t fields = num(c0), x = num(cells[off + 5 + 4 * k]), w = num(cells[off + 6 + 4 * k]);
        const uint32_t pc = start + 4 * k, a = fields >> 8 & 31, b = fields >> 16 & 31, d = fields >> 24;
        const uint32_t rs = w >> 21 & 31, rt = w >> 16 & 31, rd = w >> 11 & 31, uimm = w & 0xFFFF;
        const uint32_t simm = (uint32_t)(int32_t)(int16_t)uimm;
        SCOPED_TRACE(kind + " at " + std::to_string(pc));
        seen[kind]++;
        if (kind == "BEQ" || kind == "BNE" || kind == "BLEZ" || kind == "BGTZ" || kind == "BLTZ" || kind == "BGEZ" ||
            kind == "BLTZAL" || kind == "BGEZAL") {
          EXPECT_EQ(x, pc + 4 + (simm << 2));
          EXPECT_EQ(a, rs);
          EXPECT_EQ(b, rt);
          EXPECT_EQ(d, kind.size() == 6 ? 31u : 0u);
        } else if (kind == "J" || kind == "JAL") {
          EXPECT_EQ(x, ((pc + 4) & 0xF0000000u) | (w & 0x03FFFFFFu) << 2);
          EXPECT_EQ(d, kind == "JAL" ? 31u : 0u);
        } else if (kind == "ANDI" || kind == "ORI" || kind == "XORI" || kind == "LUI") {
          EXPECT_EQ(x, kind == "LUI" ? uimm << 16 : uimm);
          EXPECT_EQ(a, rs);
          EXPECT_EQ(d, rt);
        } else if (kind == "ADDIU" || kind == "SLTI" || kind == "SLTIU" || kind == "ADDI") {
          EXPECT_EQ(x, simm);
          EXPECT_EQ(a, rs);
          EXPECT_EQ(d, rt);
        } else if (kind == "LB" || kind == "LBU" || kind == "LH" || kind == "LHU" || kind == "LW" || kind == "LWL" ||
                   kind == "LWR" || kind == "SB" || kind == "SH" || kind == "SW" || kind == "SWL" || kind == "SWR") {
          EXPECT_EQ(x, simm);
          EXPECT_EQ(a, rs);
          EXPECT_EQ(b, rt);
        } else if (kind == "SLL" || kind == "SRL" || kind == "SRA" || kind == "ADDU" || kind == "SUBU" ||
                   kind == "AND" || kind == "OR" || kind == "XOR" || kind == "NOR" || kind == "SLT" ||
                   kind == "SLTU" || kind == "SLLV" || kind == "SRLV" || kind == "SRAV") {
          EXPECT_EQ(x, kind == "SLL" || kind == "SRL" || kind == "SRA" ? (w >> 6 & 31) : 0u);
          EXPECT_EQ(a, rs);
          EXPECT_EQ(b, rt);
          EXPECT_EQ(d, rd);
          EXPECT_NE(d, 0u) << "a result into register 0 is a step alone";
        } else if (kind == "NOP") {
          EXPECT_EQ(fields, 0u);
          EXPECT_TRUE((w >> 26 == 0 && rd == 0) || (w >> 26 != 0 && rt == 0)) << "a result into register 0";
        }
      }
    }
  }
  EXPECT_GT(records, 20u);
  for (const char *kind : {"BEQ", "BNE", "ADDIU", "ANDI", "ORI", "LUI", "LW", "SW", "SLL", "ADDU", "NOP"})
    EXPECT_GT(seen[kind], 0) << kind << " rows";
}

// The sample game's hot set (game.toml's hot_blocks, from a profile) is what gets timed
// forms: every listed block has one, the game's blocks outside the list and the small
// loops it brings have none, and there are fewer than when every block gets one.
TEST(GeneratorCli, TheSampleGameHotSetKeepsItsTimedForms) {
  const std::string root = psx_test_source_dir();
  const std::string cfg = read_text(root + "/game.toml");
  const size_t line = cfg.find("\nhot_blocks = [");
  ASSERT_NE(line, std::string::npos);
  std::set<std::pair<uint32_t, uint32_t>> hot;  // (function, block)
  for (size_t q = cfg.find('"', line); q < cfg.find(']', line); q = cfg.find('"', cfg.find('"', q + 1) + 1)) {
    const std::string e = cfg.substr(q + 1, cfg.find('"', q + 1) - q - 1);
    const uint32_t fn = (uint32_t)std::stoul(e.substr(0, 8), nullptr, 16);
    const uint32_t offset = (uint32_t)std::stoul(e.substr(9), nullptr, 16);
    hot.insert({fn, e[8] == '-' ? fn - offset : fn + offset});
  }
  ASSERT_GE(hot.size(), 20u) << "the profile names the game's busy blocks";
  TempDir t;
  auto forms = [&](const char *mode) {
    ToolRun r = varngen({"game", "--exe", guest("pellacort.exe"), "--config", root + "/game.toml", "--out-dir",
                         t.file(mode), "--stem", "g", "--shards", "1", "--timed-forms", mode});
    EXPECT_EQ(r.status, 0) << r.all();
    return timed_blocks(read_text(t.file(std::string(mode) + "/g_funcs_0.cpp")));
  };
  const auto by_profile = forms("hot"), all = forms("all");
  size_t timed = 0, every = 0;
  for (const auto &[fn, block] : hot) {
    SCOPED_TRACE(std::to_string(fn) + " " + std::to_string(block));
    ASSERT_TRUE(by_profile.count(fn));
    // (A block no timed form can run, one that starts with a call's delay slot say, has
    // none however it is chosen.)
    EXPECT_EQ(by_profile.at(fn).count(block), all.at(fn).count(block)) << "a listed block has its timed form";
  }
  for (const auto &[fn, blocks] : all) {
    every += blocks.size();
    if (!by_profile.count(fn)) continue;
    timed += by_profile.at(fn).size();
    for (uint32_t b : by_profile.at(fn)) EXPECT_TRUE(blocks.count(b));
  }
  EXPECT_LE(hot.size(), timed);
  EXPECT_LT(timed, hot.size() * 5 / 4) << "the loops the list brings are few";
  EXPECT_LT(timed, every) << "blocks that are not hot have no timed form";
}

// Occurrences of `what` in each generated function of `code`, by its name.
std::map<std::string, int> per_function(const std::string &code, const std::string &what) {
  std::map<std::string, int> out;
  for (size_t at = code.find("\nvoid "); at != std::string::npos; at = code.find("\nvoid ", at + 1)) {
    const size_t name_end = code.find('(', at);
    const size_t end = std::min(code.find("\n}\n", at), code.find("\nvoid ", at + 1));
    int n = 0;
    for (size_t i = code.find(what, at); i < end; i = code.find(what, i + 1)) n++;
    out[code.substr(at + 6, name_end - at - 6)] += n;
  }
  return out;
}

// The sample BIOS's profile lists its whole hot set by the functions' names in its seed
// list: each listed function has as many timed forms as when every block gets one, and
// no other function has any. A name that is no function of the seed list fails clearly.
TEST(GeneratorCli, TheBiosHotListIsItsWholeHotSet) {
  const std::string root = psx_test_source_dir(), profile = root + "/guest/bios/openbios.toml";
  const std::string seeds = psx_test_build_dir() + "/guest/openbios.seeds";
  std::vector<uint8_t> bytes = psx_test_read_file(profile);
  const std::string cfg(bytes.begin(), bytes.end());
  const size_t line = cfg.find("\nhot_funcs = [");
  ASSERT_NE(line, std::string::npos);
  std::set<std::string> listed;
  for (size_t q = cfg.find('"', line); q < cfg.find(']', line); q = cfg.find('"', cfg.find('"', q + 1) + 1))
    listed.insert(cfg.substr(q + 1, cfg.find('"', q + 1) - q - 1));
  ASSERT_GE(listed.size(), 5u) << "the event wait and delivery, the interrupt chains, the memory clear";
  ASSERT_TRUE(listed.count("k_wait_event") && listed.count("k_deliver_event") && listed.count("run_chains"));
  // The generated names of the listed functions, from the seed list (the kernel's by RAM
  // address, the ROM's by physical address).
  bytes = psx_test_read_file(seeds);
  std::set<std::string> hot;
  std::istringstream in(std::string(bytes.begin(), bytes.end()));
  for (std::string text; std::getline(in, text);) {
    std::istringstream fields(text);
    std::string addr, name;
    if (text.empty() || text[0] == '#' || !(fields >> addr >> name) || !listed.count(name)) continue;
    {
      char fn[64];
      std::snprintf(fn, sizeof fn, "OpenBIOS_func_%08X", (unsigned)(std::stoul(addr, nullptr, 16) & 0x1FFFFFFF));
      hot.insert(fn);
    }
  }
  ASSERT_EQ(hot.size(), listed.size()) << "every listed name is a function of the seed list";
  TempDir t;
  auto timed = [&](std::vector<std::string> extra) {
    std::vector<std::string> args = {"bios", "--rom", psx_test_build_dir() + "/bios/openbios.bin", "--profile",
                                     profile, "--seeds", seeds, "--prefix", "OpenBIOS", "--out-dir", t.file("out"),
                                     "--stem", "b", "--shards", "1"};
    args.insert(args.end(), extra.begin(), extra.end());
    ToolRun r = varngen(args);
    EXPECT_EQ(r.status, 0) << r.all();
    std::vector<uint8_t> src = psx_test_read_file(t.file("out/b_funcs_0.cpp"));
    return per_function(std::string(src.begin(), src.end()), "psx_tf_chain_start");
  };
  const std::map<std::string, int> by_profile = timed({}), all = timed({"--timed-forms", "all"});
  int listed_forms = 0, other_forms = 0;
  for (const auto &[fn, n] : all) {
    SCOPED_TRACE(fn);
    if (hot.count(fn)) {
      EXPECT_EQ(by_profile.at(fn), n) << "a listed function has all its timed forms";
      listed_forms += n;
    } else {
      EXPECT_EQ(by_profile.at(fn), 0) << "a function the profile does not list has ordinary rows alone";
      other_forms += n;
    }
  }
  EXPECT_GT(listed_forms, 0);
  EXPECT_GT(other_forms, listed_forms) << "the structure would have given many more";

  write_text(t.file("typo.toml"), cfg.substr(0, line) + "\nhot_funcs = [\"k_wait_evnet\"]\n");
  ToolRun r = varngen({"bios", "--rom", psx_test_build_dir() + "/bios/openbios.bin", "--profile", t.file("typo.toml"),
                       "--seeds", seeds, "--out-dir", t.file("typo")});
  EXPECT_EQ(r.status, 1) << r.all();
  EXPECT_NE(r.all().find("'k_wait_evnet' is neither a function of the seed list nor a hexadecimal address"),
            std::string::npos)
      << r.all();
  EXPECT_EQ(r.all().find("Traceback"), std::string::npos) << r.all();
}

// The sample BIOS's resume points are rows of its dispatch table naming the function that
// holds them and the pc it is handed: every row's pc is a case of that function's resume
// switch going to the block the row's address names (kernel code by its RAM address, ROM
// and shell code by their ROM address), an entry's row hands 0, and the table has one row
// per distinct case (every block is resumable, no function's entry is missing).
TEST(GeneratorCli, BiosResumeRowsNameTheirBlocks) {
  TempDir t;
  ToolRun r = varngen({"bios", "--rom", psx_test_build_dir() + "/bios/openbios.bin", "--profile",
                       psx_test_source_dir() + "/guest/bios/openbios.toml", "--seeds",
                       psx_test_build_dir() + "/guest/openbios.seeds", "--prefix", "OpenBIOS", "--out-dir",
                       t.file("out"), "--stem", "b", "--shards", "1"});
  ASSERT_EQ(r.status, 0) << r.all();
  std::map<std::string, std::map<uint32_t, uint32_t>> cases;  // function -> case -> block
  std::set<uint32_t> selectors;
  {
    std::vector<uint8_t> src = psx_test_read_file(t.file("out/b_funcs_0.cpp"));
    std::istringstream in(std::string(src.begin(), src.end()));
    std::string fn;
    for (std::string line; std::getline(in, line);) {
      unsigned sel, block;
      if (line.rfind("void ", 0) == 0) fn = line.substr(5, line.find('(') - 5);
      else if (std::sscanf(line.c_str(), " case 0x%8Xu: goto b_%8X;", &sel, &block) == 2) {
        cases[fn][sel] = block;
        selectors.insert(sel);
      }
    }
  }
  ASSERT_GT(cases.size(), 100u);
  std::vector<uint8_t> src = psx_test_read_file(t.file("out/b_dispatch.cpp"));
  std::istringstream in(std::string(src.begin(), src.end()));
  std::string line;
  while (std::getline(in, line) && line.find("PsxBiosDispatchEntry") == std::string::npos) {
  }
  size_t rows = 0, resumes = 0;
  for (; std::getline(in, line) && line != "};"; rows++) {
    SCOPED_TRACE(line);
    unsigned key, pc = 0;
    char name[80] = {};
    ASSERT_TRUE(std::sscanf(line.c_str(), " {0x%8Xu, 0x%8Xu, %79[A-Za-z0-9_]}", &key, &pc, name) == 3 ||
                std::sscanf(line.c_str(), " {0x%8Xu, 0u, %79[A-Za-z0-9_]}", &key, name) == 2);
    if (!pc) {
      char entry[40];
      std::snprintf(entry, sizeof entry, "OpenBIOS_func_%08X", key);
      EXPECT_EQ(std::string(name), entry);
      continue;
    }
    resumes++;
    ASSERT_TRUE(cases.count(name) && cases[name].count(pc)) << "the pc is a case of the function's switch";
    const uint32_t block = cases[name][pc];
    EXPECT_TRUE(key == (block & 0x1FFFFFFFu) || key == (pc & 0x1FFFFFFFu)) << std::hex << block;
  }
  EXPECT_EQ(rows, selectors.size());
  EXPECT_GT(resumes, 1000u);
}

// A program no one profiled gets timed forms within a budget: at most one instruction in
// eight (the small call-free functions and innermost loops, smallest first), where the
// sample game's profile, its busy blocks, gives about a fifth of them and
// --timed-forms all nearly every one. The generator reports the count.
TEST(GeneratorCli, AProgramWithoutAProfileGetsABoundedHotSet) {
  TempDir t;
  auto timed = [&](std::vector<std::string> extra) {
    std::vector<std::string> args = {"game", "--exe", guest("pellacort.exe"), "--out-dir", t.file("out"), "--stem", "g",
                                     "--discovery", "reachable"};
    args.insert(args.end(), extra.begin(), extra.end());
    ToolRun r = varngen(args);
    EXPECT_EQ(r.status, 0) << r.all();
    const std::string text = r.all();
    const size_t at = text.find(" instructions with timed forms");
    EXPECT_NE(at, std::string::npos) << text;
    const size_t of = text.rfind(" of ", at), comma = text.rfind(", ", of);
    return std::make_pair(std::stoi(text.substr(comma + 2, of - comma - 2)), std::stoi(text.substr(of + 4, at - of - 4)));
  };
  const auto [bounded, insns] = timed({});
  const auto profiled = timed({"--config", psx_test_source_dir() + "/game.toml"});
  const auto all = timed({"--timed-forms", "all"});
  ASSERT_GT(insns, 2000);
  EXPECT_GT(bounded, 0) << "the program's tight loops";
  EXPECT_LE(bounded, insns / 8);
  EXPECT_GT(profiled.first, bounded * 3 / 2);
  EXPECT_LT(profiled.first, insns / 3);
  EXPECT_GT(all.first, insns * 9 / 10);
}

TEST(GeneratorCli, CodeGenerationInputsShapeTheOutput) {
  GuestProgram p = guest_program("cg_isa");
  const uint32_t leaf = p.symbol("leaf_add7"), ret_t5 = p.symbol("leaf_ret_t5");
  const uint32_t site = p.symbol("main") + 8, sys = p.symbol("issue_syscall");
  TempDir t;
  char text[512];
  std::snprintf(text, sizeof text, "restore %08X\n", ret_t5);
  write_text(t.file("seeds.txt"), text);
  auto config = [&](uint32_t expected, bool strict) {
    std::snprintf(text, sizeof text,
                  "[game]\nname = \"isa\"\nexe = \"cg_isa.exe\"\n\n[varniler]\nseeds = \"seeds.txt\"\n"
                  "discovery = \"reachable\"\nstrict = %s\nmod_instruction_sites = [\"%08X\"]\n\n"
                  "[[varniler.patch]]\nid = \"leaf-adds-nine\"\naddress = \"%08X\"\nexpected = \"%08X\"\n"
                  "replacement = \"24630009\"\n",
                  strict ? "true" : "false", site, leaf + 4, expected);
    write_text(t.file("game.toml"), text);
  };
  auto generate = [&]() {
    return varngen({"game", "--exe", guest("cg_isa.exe"), "--config", t.file("game.toml"), "--out-dir", t.file("out"),
                    "--stem", "isa"});
  };

  config(0x24630007u, true);
  ToolRun ok = generate();
  ASSERT_EQ(ok.status, 0) << ok.all();
  std::vector<uint8_t> src = psx_test_read_file(t.file("out/isa_funcs_0.cpp"));
  std::string code(src.begin(), src.end());
  char want[160];
  std::snprintf(want, sizeof want, "// %08X: addiu v1, v1, 9", leaf + 4);
  EXPECT_NE(code.find(want), std::string::npos) << "the patched instruction";
  // The mod instruction site starts a block whose slicing check is forced: the one its
  // ordinary form's routine makes first (the segment's header in the function's table:
  // the site's address, then its count and end with the force flag).
  std::snprintf(want, sizeof want, "// %08X: ", site);
  const size_t insn = code.find(want), table = code.rfind("static const uint32_t ord_tab[", insn);
  ASSERT_NE(insn, std::string::npos) << "a block at the mod instruction site";
  ASSERT_NE(table, std::string::npos) << "its table";
  const size_t open = code.find('{', table), close = code.find('}', open);
  const std::string cells = code.substr(open + 1, close - open - 1);
  std::snprintf(want, sizeof want, "0x%08Xu, ", site);
  size_t head = cells.find(want);
  while (head != std::string::npos) {
    const std::string flags = cells.substr(head + 13, cells.find(',', head + 13) - head - 13);
    if (flags.find("PSX_ORD_SLICE_FORCED") != std::string::npos) break;
    head = cells.find(want, head + 1);
  }
  ASSERT_NE(head, std::string::npos) << "the site's block with slicing forced: " << cells.substr(0, 200);
  const size_t k = (size_t)std::count(cells.begin(), cells.begin() + (long)head, ',');
  std::snprintf(want, sizeof want, "ord_r = psx_ordinary_run(cpu, ord_tab + %zu, 0u);", k);
  const size_t call = code.find(want, table);
  ASSERT_NE(call, std::string::npos) << "the routine running the site's block";
  // The call follows the block's instruction comments, the site's first.
  std::snprintf(want, sizeof want, "  // %08X: ", site);
  const size_t mark = code.rfind(want, call);
  ASSERT_NE(mark, std::string::npos);
  for (size_t l = mark; l + 2 < call; l = code.find('\n', l) + 1)
    EXPECT_EQ(code.compare(l, 5, "  // "), 0) << code.substr(mark, call - mark);
  std::snprintf(want, sizeof want, "void func_%08X(", ret_t5);
  size_t fn = code.find(want);
  ASSERT_NE(fn, std::string::npos);
  // The return that reloads a context and the SYSCALL: in C++ where a timed form leaves
  // for them in a delay slot, else in the ordinary form's table.
  const size_t next_fn = code.find("\nvoid ", fn + 1);
  const std::string body = code.substr(fn, next_fn - fn);
  EXPECT_TRUE(body.find("psx_restore_state_escape();") != std::string::npos ||
              body.find("| PSX_ORD_RESTORE") != std::string::npos)
      << body;
  std::snprintf(want, sizeof want, "cpu->pc = 0x%08Xu;\n  if (psx_syscall(cpu, 0x00000012u)) {", sys);
  // A row of the table: the kind with its register fields, the mask, the code, the word.
  const size_t syscall_row = code.find("u, 0x00000012u, 0x0000048Cu");
  EXPECT_TRUE(code.find(want) != std::string::npos ||
              (syscall_row != std::string::npos &&
               code.rfind("PSX_ORD_SYSCALL | 0x00000000u, ", syscall_row) + 45 > syscall_row))
      << "the SYSCALL form";

  // An image that does not hold the expected word: strict generation stops, lenient
  // generation goes on without the patch.
  config(0x12345678u, true);
  ToolRun strict = generate();
  EXPECT_EQ(strict.status, 1);
  EXPECT_NE(strict.all().find("patch 'leaf-adds-nine': image holds 0x24630007"), std::string::npos) << strict.all();
  config(0x12345678u, false);
  ToolRun lenient = generate();
  EXPECT_EQ(lenient.status, 0) << lenient.all();
  EXPECT_NE(lenient.all().find("(skipped)"), std::string::npos) << lenient.all();
}
