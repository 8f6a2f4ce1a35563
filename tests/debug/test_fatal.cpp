// The fatal halt: message on standard error, status 1, first reason kept.
#include "runtime/support/fatal.h"
#include "runtime/support/log.h"
#include "tests/support/test_support.h"

// Each halt runs in the child process that EXPECT_EXIT starts, so ending it leaves the test run
// alive, and the text is matched as a regular expression, hence the escaped parentheses.
TEST(FatalHalt, PrintsMessageAndExitsWithStatusOne) {
  EXPECT_EXIT(psx_fatal_halt("GPU GP0 unknown command 0xE7 (word 0xE7000000)"), testing::ExitedWithCode(1),
              "psxvarn: FATAL: GPU GP0 unknown command 0xE7 \\(word 0xE7000000\\)");
}

TEST(FatalHalt, NullMessageAndFormattedMessage) {
  EXPECT_EXIT(psx_fatal_halt(nullptr), testing::ExitedWithCode(1), "\\(fatal\\)");
  EXPECT_EXIT(psx_fatal_haltf("bad thing at 0x%08X", 0x80010000u), testing::ExitedWithCode(1),
              "bad thing at 0x80010000");
}

TEST(Log, UsesTheProductPrefix) {
  // Ordinary log lines go to standard output, unlike the halt's message.
  testing::internal::CaptureStdout();
  psx_log("main() entered\n");
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "psxvarn: main() entered\n");
}
