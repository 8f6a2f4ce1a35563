// The disc fixture tool: its sector encoders check themselves, and bad requests fail
// with a message instead of a half-built disc.
#include <fstream>

#include "tests/support/disc_fixture.h"
#include "tests/support/test_support.h"

// Each test runs the disc tool and judges it by its result, its text or the manifest it returns.
// Requests that should fail go through this wrapper, which exposes the result and the printed
// message; those that should succeed use psx_test_mkdisc, which fills a DiscManifest whose file
// sizes and hashes are then compared.
static int run_mkdisc(const std::vector<std::string> &args, std::string *out) {
  return psx_test_run_tool("mkdisc.py", args, out);
}

TEST(Mkdisc, SelfTestOfEdcEccAndIso9660) {
  std::string out;
  EXPECT_EQ(run_mkdisc({"selftest"}, &out), 0) << out;
  EXPECT_NE(out.find("selftest: ok"), std::string::npos) << out;
}

TEST(Mkdisc, BadRequestsFailWithAMessage) {
  TempDir t;
  std::string out;
  EXPECT_EQ(run_mkdisc({"image", t.file("a.iso"), "--format", "iso", "--xa", "2"}, &out), 1);
  EXPECT_NE(out.find("mkdisc: XA Form 2 sectors need raw storage"), std::string::npos) << out;
  // Emptied between runs so that a message from the previous request cannot satisfy the next
  // search.
  out.clear();
  // Three pregaps are given for two audio tracks, so the list does not match the track count.
  EXPECT_EQ(run_mkdisc({"disc", t.path(), "--audio", "2", "--pregap", "1,2,3"}, &out), 1);
  EXPECT_NE(out.find("--pregap"), std::string::npos) << out;
  out.clear();
  EXPECT_EQ(run_mkdisc({"image", t.file("b.bin"), "--file", "X.BIN=" + t.file("missing")}, &out), 1);
  EXPECT_NE(out.find("mkdisc: "), std::string::npos) << out;
}

TEST(Mkdisc, AddedFilesAndSystemCnf) {
  TempDir t;
  // The temporary stream closes at the end of this statement, so all 3000 bytes are written before
  // the tool reads the file.
  std::ofstream(t.file("main.exe"), std::ios::binary) << std::string(3000, 'M');
  DiscManifest m;
  std::string err;
  ASSERT_TRUE(psx_test_mkdisc({"image", t.file("c.bin"), "--no-samples", "--volume-id", "OTHER", "--system-cnf",
                               "BOOT = cdrom:\\\\MAIN.EXE;1\\r\\n", "--file", "MAIN.EXE=" + t.file("main.exe")},
                              &m, &err))
      << err;
  // With --no-samples the image holds just MAIN.EXE and SYSTEM.CNF.
  ASSERT_EQ(m.files.size(), 2u);
  EXPECT_EQ(m.files["MAIN.EXE"].size, 3000u);
  // The argument reaches the tool with its escapes spelled out, 29 characters; decoding the
  // doubled backslash, \r and \n leaves the 26 bytes expected here.
  EXPECT_EQ(m.files["SYSTEM.CNF"].size, std::string("BOOT = cdrom:\\MAIN.EXE;1\r\n").size());
}

TEST(Mkdisc, SystemCnfFromAFileByteForByte) {
  TempDir t;
  const std::string cnf = "BOOT = cdrom:\\GAME.EXE;1\r\nTCB = 4\r\n";
  psx_test_write_file(t.file("SYSTEM.CNF"), cnf);
  DiscManifest m;
  std::string err;
  ASSERT_TRUE(
      psx_test_mkdisc({"image", t.file("c.bin"), "--no-samples", "--system-cnf-file", t.file("SYSTEM.CNF")}, &m, &err))
      << err;
  EXPECT_EQ(m.files["SYSTEM.CNF"].size, cnf.size());
  // The size alone would miss changed line endings or escapes of equal length; the hash pins the
  // content.
  EXPECT_EQ(m.files["SYSTEM.CNF"].sha256, psx_test_sha256_hex(cnf.data(), cnf.size()));
  std::string out;
  EXPECT_EQ(
      run_mkdisc({"image", t.file("d.bin"), "--system-cnf", "X", "--system-cnf-file", t.file("SYSTEM.CNF")}, &out), 1);
  EXPECT_NE(out.find("mkdisc: give --system-cnf or --system-cnf-file, not both"), std::string::npos) << out;
}
