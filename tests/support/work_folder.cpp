// Part of every test program: its working folder is a temporary folder of its own
// (psx_test_work_dir), entered before any test runs: a test's files written by plain name,
// and the files a program it starts writes to its working folder, never land in the build
// tree.
#include "tests/support/test_support.h"

static const bool s_entered = !psx_test_work_dir().empty();
