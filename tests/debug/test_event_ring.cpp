// The guest event ring: wrap-around keeps the newest 65,536 events, the dumps' texts and
// their bounds, and the stamps read from the installed sources.
#include <cstdio>
#include <regex>
#include <string>
#include <vector>

#include "runtime/support/diag_stamp.h"
#include "runtime/support/event_ring.h"
#include "tests/support/test_support.h"

// Every test clears the ring before it records anything, because the ring is shared by the whole
// process and the sequence numbers are asserted as absolute values. Events are then read back
// singly with event_ring_get or as JSON, written to a file or into a caller's buffer, and seqs_in
// pulls the numbers out of that text. The stamps come through pointers registered with
// diag_set_sources, and the test that registers them withdraws them before its locals go away.
static std::string read_text(const std::string &path) {
  std::vector<uint8_t> b = psx_test_read_file(path);
  return std::string(b.begin(), b.end());
}

// Matches the "seq" fields by pattern instead of parsing the JSON, and keeps them in text order,
// so front() is the first event written and back() the last.
static std::vector<unsigned long long> seqs_in(const std::string &text) {
  std::vector<unsigned long long> out;
  std::regex seq("\"seq\":(\\d+)");
  for (auto it = std::sregex_iterator(text.begin(), text.end(), seq); it != std::sregex_iterator(); ++it)
    out.push_back(std::stoull((*it)[1]));
  return out;
}

TEST(EventRing, KeepsTheNewest65536EventsOfSeventyThousand) {
  event_ring_clear();
  // The index goes in twice, whole as aux and cut to its low byte as detail, so a surviving entry
  // proves which event it was.
  for (uint32_t i = 0; i < 70000; i++) event_ring_record_aux(PSX_EV_ENQ, (uint8_t)i, i);
  EXPECT_EQ(event_ring_total(), 70000u);
  TempDir t;
  ASSERT_EQ(event_ring_dump_file(t.file("ring.json").c_str()), 65536);
  const std::vector<unsigned long long> seqs = seqs_in(read_text(t.file("ring.json")));
  ASSERT_EQ(seqs.size(), 65536u);
  // 70,000 recorded less 65,536 kept leaves 4,464 overwritten, numbers 0 to 4463, so the oldest
  // survivor is 4464.
  EXPECT_EQ(seqs.front(), 4464u);
  EXPECT_EQ(seqs.back(), 69999u);
  PsxEventEntry e;
  EXPECT_EQ(event_ring_get(4463, &e), 0);
  ASSERT_EQ(event_ring_get(4464, &e), 1);
  EXPECT_EQ(e.aux, 4464u);
  // 4464 is 17 * 256 + 112, so the detail byte reads 112.
  EXPECT_EQ(e.detail, (uint8_t)4464);
}

TEST(EventRing, EmptyRingDumpsAndUnopenableFile) {
  event_ring_clear();
  TempDir t;
  EXPECT_EQ(event_ring_dump_file(t.file("empty.json").c_str()), 0);
  EXPECT_EQ(read_text(t.file("empty.json")), "[]\n");
  char buf[1024];
  int len = event_ring_dump_json(buf, sizeof buf, 10);
  EXPECT_EQ(std::string(buf, (size_t)len), "{\"total\":0,\"events\":[]}");
  // -1 tells a file that could not be opened from an empty ring, which returns 0 and still writes
  // an array.
  EXPECT_EQ(event_ring_dump_file(t.file("no/such/folder/ring.json").c_str()), -1);
}

TEST(EventRing, JsonTailTakesTheNewestAndStopsShortOfTheBuffer) {
  event_ring_clear();
  for (int i = 0; i < 1000; i++) event_ring_record(PSX_EV_IRQ_GATE, 1);
  struct Case {
    int n;
    size_t buffer;
    size_t entries;
    unsigned long long first;
  };
  // n <= 0 asks for 256; a buffer of n * 256 + 512 holds them all; a small one holds
  // what fits 600 bytes short of its end.
  const Case cases[] = {{0, 256 * 256 + 512, 256, 744},
                        {-3, 256 * 256 + 512, 256, 744},
                        {5, 5 * 256 + 512, 5, 995},
                        {2000, 1000 * 256 + 512, 1000, 0},
                        {100, 2000, 0, 0}};
  for (const Case &c : cases) {
    std::vector<char> buf(c.buffer);
    const int len = event_ring_dump_json(buf.data(), (int)buf.size(), c.n);
    ASSERT_GT(len, 0);
    ASSERT_LT((size_t)len, buf.size());
    const std::string text(buf.data(), (size_t)len);
    EXPECT_EQ(text.rfind("{\"total\":1000,\"events\":[", 0), 0u) << text.substr(0, 40);
    EXPECT_EQ(text.substr(text.size() - 2), "]}");
    const std::vector<unsigned long long> seqs = seqs_in(text);
    if (c.entries) {
      ASSERT_EQ(seqs.size(), c.entries) << "n=" << c.n;
      EXPECT_EQ(seqs.front(), c.first);
      EXPECT_EQ(seqs.back(), 999u);
    } else {
      // 2000 bytes hold a few of the 100 asked for, the oldest of them first; the last
      // one began before the text reached 1,400 bytes.
      ASSERT_FALSE(seqs.empty());
      EXPECT_LT(seqs.size(), 10u);
      EXPECT_EQ(seqs.front(), 900u);
      // The cut drops events from the newest end and leaves no gap: four entries, for example,
      // would be 900 to 903.
      EXPECT_EQ(seqs.back(), 900u + seqs.size() - 1);
      EXPECT_LT(text.rfind("{\"seq\""), 1400u);
    }
  }
}

TEST(EventRing, EntriesCarryTheStampsOfTheSourcesAndTheirNames) {
  uint64_t cycle = 1000;
  uint32_t batch = 24, frame = 7, store_pc = 0x80012344, function = 0x80010000, istat = 5, imask = 0x0D;
  int interpreting = 1;
  // The sources are pointers, so a later change to a local shows in the next event recorded, while
  // events already in the ring keep the stamps they took.
  const PsxDiagSources src = {&cycle, &batch, &frame, &store_pc, &function, &istat, &imask, &interpreting};
  diag_set_sources(&src);
  event_ring_clear();
  event_ring_record_aux(PSX_EV_DMA_KICK, 2, 0x01000201);
  interpreting = 0;
  // 77 is no known kind, so the entry is still recorded but its name comes out as NONE.
  event_ring_record(77, 9);
  // Without sources the third event is stamped with cycle 0, pc 0 and mode STATIC.
  diag_set_sources(nullptr);
  event_ring_record(PSX_EV_DEQ, 0);
  char buf[4096];
  const std::string text(buf, (size_t)event_ring_dump_json(buf, sizeof buf, 3));
  // The cycle stamp is the committed count plus the pending batch, 1000 + 24 = 1024.
  EXPECT_NE(
      text.find("{\"seq\":0,\"cycle\":1024,\"kind\":\"DMA_KICK\",\"mode\":\"INTERP\",\"pc\":\"0x80012344\","
                "\"func\":\"0x80010000\",\"ovl\":\"0x00000000\",\"istat\":\"0x00000005\",\"imask\":\"0x0000000D\","
                "\"detail\":2,\"aux\":\"0x01000201\"}"),
      std::string::npos)
      << text;
  EXPECT_NE(text.find("{\"seq\":1,\"cycle\":1024,\"kind\":\"NONE\",\"mode\":\"STATIC\""), std::string::npos) << text;
  EXPECT_NE(text.find("{\"seq\":2,\"cycle\":0,\"kind\":\"DEQ\",\"mode\":\"STATIC\",\"pc\":\"0x00000000\""),
            std::string::npos)
      << text;
  // Each row feeds one number to two unrelated name tables; kinds outside the table read NONE,
  // modes UNKNOWN.
  const struct {
    unsigned value;
    const char *kind, *mode;
  } names[] = {{0, "NONE", "UNKNOWN"},       {1, "IRQ_DELIVER", "STATIC"}, {2, "IRQ_GATE", "NATIVE_OVERLAY"},
               {3, "ISTAT_RAISE", "INTERP"}, {7, "MODE", "UNKNOWN"},       {10, "DEQ", "UNKNOWN"},
               {11, "NONE", "UNKNOWN"}};
  for (const auto &n : names) {
    EXPECT_STREQ(event_ring_kind_name(n.value), n.kind);
    EXPECT_STREQ(event_ring_mode_name(n.value), n.mode);
  }
}

TEST(EventRing, ClearRestartsTheNumbering) {
  event_ring_clear();
  for (int i = 0; i < 10; i++) event_ring_record(PSX_EV_ENQ, 0);
  event_ring_clear();
  EXPECT_EQ(event_ring_total(), 0u);
  PsxEventEntry e;
  EXPECT_EQ(event_ring_get(0, &e), 0);
  event_ring_record(PSX_EV_ENQ, 0);
  ASSERT_EQ(event_ring_get(0, &e), 1);
  EXPECT_EQ(e.seq, 0u);
}
