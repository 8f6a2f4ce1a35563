// The playtest CSV writer: the row text, a full ring while the worker is stalled on a
// pipe nobody reads (every queued row still arrives), a folder that does not exist, a
// device that refuses writes, and reopening after a failure.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <sstream>
#include <string>
#include <thread>

#include "runtime/debug/playtest_writer.h"
#include "tests/support/test_support.h"

namespace {

using Writer16 = psx_playtest_diagnostic::Writer<4096, 16>;
using psx_playtest_diagnostic::writer_status_text;

// Binary mode keeps line ends as they are on disk. A file that cannot be opened yields an empty
// string.
std::string slurp(const std::string &path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

TEST(PlaytestWriter, RowsAreWrittenInPushOrderAsPlainDecimals) {
  TempDir dir;
  Writer16 w;
  // The third argument is put before each row but not before the header.
  w.open(dir.file("inputs.csv"), "frame,a,b\n", "N ");
  ASSERT_TRUE(w.is_open);
  Writer16::Row row{};
  row[1] = 65535;
  row[2] = -7;
  // INT64_MIN has no positive counterpart in 64 bits, so formatting it by negating first would
  // overflow.
  row[15] = INT64_MIN;
  w.push(row);
  // The row is reused, so columns 1 and 2 repeat in the second line. The first push must have
  // taken its own copy for line one to keep its old values.
  row[0] = 1;
  row[15] = INT64_MAX;
  w.push(row);
  // Rows are written in the background; the file is compared only after close has returned.
  w.close();
  EXPECT_FALSE(w.is_open);
  EXPECT_EQ(w.status.load(), 0);
  EXPECT_EQ(slurp(dir.file("inputs.csv")),
            "frame,a,b\n"
            "N 0,65535,-7,0,0,0,0,0,0,0,0,0,0,0,0,-9223372036854775808\n"
            "N 1,65535,-7,0,0,0,0,0,0,0,0,0,0,0,0,9223372036854775807\n");
  w.close();  // twice: harmless
  Writer16 never;
  never.close();
  EXPECT_FALSE(never.is_open);
}

TEST(PlaytestWriter, FullRingStopsCaptureButQueuedRowsStillArrive) {
  TempDir dir;
  const std::string fifo = dir.file("stalled");
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  // The read end is opened first and without blocking: opening a FIFO for writing waits for a
  // reader, and a blocking open here would wait for a writer.
  const int reader = ::open(fifo.c_str(), O_RDONLY | O_NONBLOCK);
  ASSERT_GE(reader, 0);
  Writer16 w;
  w.open(fifo, "h\n", "");
  ASSERT_TRUE(w.is_open);
  // Nobody reads the pipe: the worker blocks once it is full and the ring fills up.
  Writer16::Row row{};
  int64_t accepted = 0;
  // The bound only ends the test if the ring never reports being full.
  for (int64_t i = 0; i < 10000000 && w.status.load() == 0; i++) {
    row[0] = i;
    w.push(row);
    // The push that finds the ring full sets the status and loses its row, so it is not counted.
    if (w.status.load() == 0) accepted = i + 1;
  }
  EXPECT_EQ(w.status.load(), psx_playtest_diagnostic::kWriterQueueFull);
  EXPECT_STREQ(writer_status_text(w.status.load()), "background diagnostic queue full; capture stopped");
  // Rows the worker had already moved into the pipe come on top of those in the ring, so only a
  // lower limit is fixed.
  EXPECT_GE(accepted, 4095);
  row[0] = -1;
  w.push(row);  // dropped
  // Closing waits for the worker, which is blocked on the full pipe. It needs its own thread,
  // because this one has to drain the pipe.
  std::thread closer([&] { w.close(); });
  // With O_NONBLOCK cleared, read waits for more data and returns 0 only once the writing end is
  // closed; otherwise an empty pipe would end the loop early.
  ASSERT_EQ(fcntl(reader, F_SETFL, 0), 0);
  std::string text;
  char buf[65536];
  ssize_t n;
  while ((n = ::read(reader, buf, sizeof buf)) > 0) text.append(buf, (size_t)n);
  closer.join();
  ::close(reader);
  std::istringstream lines(text);
  std::string line;
  std::getline(lines, line);
  EXPECT_EQ(line, "h");
  int64_t next = 0;
  while (std::getline(lines, line)) {
    ASSERT_EQ(line.substr(0, line.find(',')), std::to_string(next)) << "in push order";
    next++;
  }
  EXPECT_EQ(next, accepted) << "every accepted row, none after the failure";
}

TEST(PlaytestWriter, FailuresToOpenOrWriteAndReopening) {
  TempDir dir;
  Writer16 w;
  w.open(dir.file("missing/inputs.csv"), "h\n", "");
  EXPECT_EQ(w.status.load(), psx_playtest_diagnostic::kWriterWriteFailed);
  EXPECT_FALSE(w.is_open);
  EXPECT_STREQ(writer_status_text(2), "diagnostic file write failed");
  w.push(Writer16::Row{});  // no ring, no worker: nothing happens
  w.close();
  // /dev/full opens normally and fails on writing. The 65,536-byte header is too large to linger
  // unnoticed in a usual stdio buffer.
  w.open("/dev/full", std::string(1 << 16, 'h'), "");
  EXPECT_EQ(w.status.load(), psx_playtest_diagnostic::kWriterWriteFailed) << "the header cannot be written";
  EXPECT_FALSE(w.is_open);
  w.open(dir.file("ok.csv"), "h\n", "");
  EXPECT_EQ(w.status.load(), 0) << "a new open starts healthy";
  EXPECT_EQ(w.write_index.load(), 0u);
  EXPECT_TRUE(w.is_open);
  w.push(Writer16::Row{});
  w.close();
  EXPECT_EQ(slurp(dir.file("ok.csv")), "h\n0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0\n");
  EXPECT_STREQ(writer_status_text(3), "cannot start diagnostic background writer");
  // Zero and unknown codes both give a null pointer, so callers must test it before printing.
  EXPECT_EQ(writer_status_text(0), nullptr);
  EXPECT_EQ(writer_status_text(9), nullptr);
}

}  // namespace
