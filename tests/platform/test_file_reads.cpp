// Random-access reads of regular files, and the refusal of folders, devices and FIFOs
// before anything is read (a FIFO must not block the open).
#include <sys/stat.h>

#include <fstream>

#include "runtime/platform/plat_files.h"
#include "tests/support/test_support.h"

TEST(PlatformFileReads, ReadAtAndShortReadAtTheEnd) {
  TempDir t;
  // The temporary stream closes at the end of this statement, so all ten bytes are in the file
  // before it is opened.
  std::ofstream(t.file("f.bin"), std::ios::binary) << "0123456789";
  uint64_t size = 0;
  std::string err;
  PlatFile *f = plat_file_open_read(t.file("f.bin"), &size, &err);
  ASSERT_NE(f, nullptr) << err;
  EXPECT_EQ(size, 10u);
  char buf[8] = {};
  EXPECT_EQ(plat_file_read_at(f, 3, buf, 4), 4);
  EXPECT_EQ(std::string(buf, 4), "3456");
  // Only two of the ten bytes lie after offset 8, so the count is 2. Starting past the end gives
  // 0, while an offset too large for a signed file position is an error, -1.
  EXPECT_EQ(plat_file_read_at(f, 8, buf, 8), 2);
  EXPECT_EQ(plat_file_read_at(f, 100, buf, 8), 0);
  EXPECT_EQ(plat_file_read_at(f, UINT64_MAX, buf, 8), -1);
  EXPECT_EQ(plat_file_read_at(nullptr, 0, buf, 8), -1);
  plat_file_close(f);
  plat_file_close(nullptr);
}

TEST(PlatformFileReads, NonRegularFilesAreRefused) {
  TempDir t;
  ASSERT_EQ(::mkfifo(t.file("fifo").c_str(), 0600), 0);
  std::string err;
  for (const std::string &p : {t.path(), t.file("fifo"), std::string("/dev/zero"), t.file("missing")}) {
    // A marker value: a refused open must leave the caller's size as it was.
    uint64_t size = 77;
    err.clear();
    EXPECT_EQ(plat_file_open_read(p, &size, &err), nullptr) << p;
    EXPECT_FALSE(err.empty()) << p;
    EXPECT_EQ(size, 77u) << p;
  }
  // Reading a whole file must refuse the FIFO too.
  std::vector<uint8_t> out;
  EXPECT_FALSE(plat_read_file(t.file("fifo"), &out, &err));
}
