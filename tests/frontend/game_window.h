// The program's game window as the in-game menu tests meet it: waiting for a state the
// debug server reports, the next presented picture through its present shot, the menu
// host's state, settings.toml's values, and real key presses on the virtual X display.
#pragma once
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "tests/frontend/running_game.h"
#include "tests/support/golden_image.h"
#include "tests/support/test_support.h"
#include "tests/support/x11_keys.h"

// Sanitizer builds run the program several times slower.
#ifdef PSX_SANITIZE
constexpr int kWaitMs = 90000;
#else
constexpr int kWaitMs = 20000;
#endif

inline bool wait_for(const std::function<bool()> &done, int ms = kWaitMs) {
  for (int waited = 0; waited < ms; waited += 20) {
    if (done()) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return done();
}

struct Picture {
  std::vector<uint8_t> rgba;
  int w = 0, h = 0;
  const uint8_t *at(int x, int y) const { return &rgba[((size_t)y * w + x) * 4]; }
};

// The next presented picture, through the debug server's present shot.
inline Picture shot(RunningGame &game, const std::string &name) {
  Picture p;
  const std::string reply = game.ask("\"cmd\":\"present_shot\",\"id\":1,\"path\":\"" + name + "\"");
  const long long seq = number_of(reply, "seq");
  EXPECT_GE(seq, 0) << reply;
  EXPECT_TRUE(wait_for([&] { return number_of(game.ask("\"cmd\":\"present_shot_seq\",\"id\":2"), "seq") > seq; }))
      << "no present took the shot";
  EXPECT_TRUE(psx_test_read_png(game.tree().file("diagnostics/" + name), &p.rgba, &p.w, &p.h)) << name;
  return p;
}

inline long long frame(RunningGame &game) { return number_of(game.ask("\"cmd\":\"frame\",\"id\":3"), "frame"); }
inline long long menu(RunningGame &game, const char *key) {
  return number_of(game.ask("\"cmd\":\"menu_host\",\"id\":4"), key);
}

// Pixels near a colour (each channel within 10).
inline size_t count_near(const Picture &p, int r, int g, int b) {
  size_t n = 0;
  for (int y = 0; y < p.h; y++)
    for (int x = 0; x < p.w; x++) {
      const uint8_t *c = p.at(x, y);
      n += std::abs(c[0] - r) <= 10 && std::abs(c[1] - g) <= 10 && std::abs(c[2] - b) <= 10;
    }
  return n;
}

// The value after "key =" in settings.toml ("" when the key is not there).
inline std::string setting(const RunningGame &game, const std::string &key) {
  for (const std::string &line : psx_test_lines(text_of(game.tree().file("settings.toml")))) {
    const size_t eq = line.find('=');
    if (eq == std::string::npos || line.compare(0, key.size(), key) != 0 || line.find_first_not_of(' ', key.size()) != eq)
      continue;
    const size_t v = line.find_first_not_of(' ', eq + 1);
    return v == std::string::npos ? "" : line.substr(v);
  }
  return "";
}

inline void press(X11Keys &keys, const char *key) {
  keys.key(key, true);
  keys.key(key, false);
  std::this_thread::sleep_for(std::chrono::milliseconds(120));  // the menu takes it at the next turn
}

inline void presses(X11Keys &keys, std::initializer_list<const char *> list) {
  for (const char *k : list) press(keys, k);
}

// A key pressed with Control held.
inline void press_ctrl(X11Keys &keys, const char *key) {
  keys.key("Control_L", true);
  press(keys, key);
  keys.key("Control_L", false);
}

inline std::vector<std::string> two_discs() { return {psx_test_sample_disc(), psx_test_sample_disc()}; }
