// launcher-window.ini: where it lives beside config.ini, and which size lines count.
#include <gtest/gtest.h>

#include <string>

#include "launcher/launcher.h"
#include "tests/support/disc_fixture.h"
#include "tests/support/test_support.h"

TEST(LauncherWindowIni, PathBesideConfig) {
  const struct {
    // Each path keeps the separators it came with: the part after the last slash or backslash is
    // replaced, even where both kinds are mixed.
    const char *config, *ini;
  } cases[] = {
      {"/games/pellacort/config.ini", "/games/pellacort/launcher-window.ini"},
      {"C:\\games\\config.ini", "C:\\games\\launcher-window.ini"},
      {"a/b\\config.ini", "a/b\\launcher-window.ini"},
      {"config.ini", "launcher-window.ini"},  // no folder: the working directory
      {"", ""},
      {nullptr, ""},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.config ? c.config : "(null)");
    char out[1100];
    launcher_window_ini_path(c.config, out, sizeof out);
    EXPECT_STREQ(out, c.ini);
  }
  char out[1100];
  // The result would be 1004 + 20 characters and a terminator, 1025 bytes. That fits `out`, so the
  // refusal comes from a limit inside the function and not from the buffer.
  launcher_window_ini_path((std::string(1004, 'x') + "/config.ini").c_str(), out, sizeof out);
  EXPECT_STREQ(out, "");  // the folder is too long
}

TEST(LauncherWindowIni, SizeLines) {
  const struct {
    const char *text;
    // -1 stands for "not set". Width and height are judged apart, so a bad one leaves the other in
    // force. 200 and 16384 are the accepted ends, 199 and 16385 fall outside, and a number too
    // long for an int is refused instead of wrapping. A key must begin its line.
    int width, height;
  } cases[] = {
      {"logical_width=1280\nlogical_height=900\n", 1280, 900},
      {"logical_width=1280\nlogical_height=900\nlogical_width=12x\n", -1, 900},  // a later bad line unsets
      {"logical_width=199\nlogical_height=200 \r\n", -1, 200},
      {"logical_width= \t640\nlogical_height=16384\n", 640, 16384},
      {"logical_width=16385\nlogical_height=-300\n", -1, -1},
      {"logical_width=+640\nlogical_height=\n", 640, -1},
      {"# comment\nwidth=640\n logical_width=640\n", -1, -1},
      {"logical_width=99999999999999999999\n", -1, -1},
  };
  TempDir dir;
  for (const auto &c : cases) {
    SCOPED_TRACE(c.text);
    psx_test_write_file(dir.file("launcher-window.ini"), c.text);
    // Starts at 0, so a -1 must have been written by the reader.
    int w = 0, h = 0;
    launcher_window_ini_read(dir.file("launcher-window.ini").c_str(), &w, &h);
    EXPECT_EQ(w, c.width);
    EXPECT_EQ(h, c.height);
  }
  int w = 0, h = 0;
  launcher_window_ini_read(dir.file("missing.ini").c_str(), &w, &h);
  EXPECT_EQ(w, -1);
  EXPECT_EQ(h, -1);
}

TEST(LauncherWindowIni, WriteReadsBack) {
  TempDir dir;
  const std::string path = dir.file("launcher-window.ini");
  launcher_window_ini_write(path.c_str(), 1366, 768);
  // The heading line is part of the exact text, and the reader has to pass over it to get the
  // sizes back.
  EXPECT_EQ(psx_test_read_text(path),
            "# Launcher dimensions in logical UI units.\nlogical_width=1366\nlogical_height=768\n");
  int w = 0, h = 0;
  launcher_window_ini_read(path.c_str(), &w, &h);
  EXPECT_EQ(w, 1366);
  EXPECT_EQ(h, 768);
}
