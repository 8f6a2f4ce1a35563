// The launcher's INI stores where their readers and writers meet in one file: when a key
// or a section appears twice, the line a change replaces is the one the reader counts
// (the SNES config.ini, the NES keybinds.ini, the Game Boy runtime_prefs.ini, the Genesis
// settings.ini), a header without "]" is no section for either; and every reader of the
// launcher's INI files refuses a FIFO in the file's place instead of waiting on it.
#include <SDL.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <csignal>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <thread>

#include "launcher/stores/console_binds.h"
#include "launcher/launcher.h"
#include "launcher/model/launcher_model.h"
#include "launcher/stores/launcher_snes_config.h"
#include "launcher/stores/moderation.h"
#include "launcher/online/np_lobby_ops.h"
#include "launcher/stores/psx_binds.h"
#include "runtime/frontend/launcher_records.h"
#include "tests/support/disc_fixture.h"
#include "tests/support/test_support.h"

namespace {

// A SNES profile over a config.ini.
struct Snes {
  VarnLauncherCGameInfo game{};
  explicit Snes(const std::string &path) {
    game.system_name = "Super Nintendo";
    game.config_path = path.c_str();
  }
};

std::string snes_summary(const std::string &path) {
  Snes snes(path);
  VarnLauncherCSettings s{};
  launcher_settings_load(&s, &snes.game);
  return std::to_string(s.window_scale) + "/" + std::to_string(s.volume);
}

// Offers `text` to whoever opens the FIFO at `path` for reading, until the object goes: a
// reader that refuses anything but a regular file never takes it, and one that opens the
// FIFO gets it and an end instead of waiting forever (so the test fails rather than hangs).
class FifoFeeder {
 public:
  FifoFeeder(const std::string &path, const std::string &text) {
    old_ = std::signal(SIGPIPE, SIG_IGN);  // a reader that closes at once
    feeder_ = std::thread([this, path, text] {
      while (!stop_) {
        const int fd = ::open(path.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
        struct stat st;
        if (fd >= 0 && ::fstat(fd, &st) == 0 && S_ISFIFO(st.st_mode)) {
          const ssize_t w = ::write(fd, text.data(), text.size());
          (void)w;
        }
        if (fd >= 0) ::close(fd);
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
      }
    });
  }
  ~FifoFeeder() {
    stop_ = true;
    feeder_.join();
    std::signal(SIGPIPE, old_);
  }

 private:
  std::atomic<bool> stop_{false};
  std::thread feeder_;
  void (*old_)(int);
};

}  // namespace

// Each store's file with a key (or its section) twice, the value the reader takes, a
// change through the store and the value read back from the file afterwards.
TEST(IniStores, TheLineAChangeReplacesIsTheOneTheReaderCounts) {
  struct Case {
    const char *name, *file;
    std::string before;
    std::function<int(const std::string &)> read;
    std::function<void(const std::string &)> change;
    int was, now;
  };
  auto snes_scale = [](const std::string &p) {
    Snes snes(p);
    VarnLauncherCSettings s{};
    launcher_settings_load(&s, &snes.game);
    return s.window_scale;
  };
  auto snes_volume = [](const std::string &p) {
    Snes snes(p);
    VarnLauncherCSettings s{};
    s.volume = 100;
    launcher_settings_load(&s, &snes.game);
    return s.volume;
  };
  auto snes_set = [](const std::string &p, int scale, int volume) {
    Snes snes(p);
    VarnLauncherCSettings base{};
    base.volume = 100;
    launcher_settings_load(&base, &snes.game);
    VarnLauncherCSettings live = base;
    if (scale) live.window_scale = scale;
    if (volume) live.volume = volume;
    launcher_settings_save(&live, &base, &snes.game);
  };
  const Case cases[] = {
      {"SNES key twice", "config.ini", "[Graphics]\nWindowScale = 2\nWindowScale = 3\n", snes_scale,
       [&](const std::string &p) { snes_set(p, 5, 0); }, 3, 5},
      {"SNES section twice", "config.ini", "[Graphics]\nWindowScale = 2\n[Sound]\n[graphics]\nWindowScale = 4\n",
       snes_scale, [&](const std::string &p) { snes_set(p, 6, 0); }, 4, 6},
      {"SNES header without ]", "config.ini", "[Sound\nVolume = 40\n", snes_volume,
       [&](const std::string &p) { snes_set(p, 0, 60); }, 100, 60},
      {"NES key twice", "keybinds.ini", "[player1]\nup = W\nup = E\n",
       [](const std::string &p) {
         rui_nes_binds_init(p.c_str());
         return rui_nes_binds_get(p.c_str(), 0, 0);
       },
       [](const std::string &p) { rui_nes_binds_set(p.c_str(), 0, 0, SDL_SCANCODE_Q); }, SDL_SCANCODE_E,
       SDL_SCANCODE_Q},
      {"NES section twice", "keybinds.ini", "[player1]\nup = W\n[player2]\n[player1]\nup = E\n",
       [](const std::string &p) {
         rui_nes_binds_init(p.c_str());
         return rui_nes_binds_get(p.c_str(), 0, 0);
       },
       [](const std::string &p) { rui_nes_binds_set(p.c_str(), 0, 0, SDL_SCANCODE_Q); }, SDL_SCANCODE_E,
       SDL_SCANCODE_Q},
      // The game reads its sections by exact name: [Player1] is none of its players.
      {"NES section in other letters", "keybinds.ini", "[Player1]\nup = W\n",
       [](const std::string &p) {
         rui_nes_binds_init(p.c_str());
         return rui_nes_binds_get(p.c_str(), 0, 0);
       },
       [](const std::string &p) { rui_nes_binds_set(p.c_str(), 0, 0, SDL_SCANCODE_Q); }, SDL_SCANCODE_UP,
       SDL_SCANCODE_Q},
      // What the readers trim and skip, the writer passes over too.
      {"NES key after a carriage return", "keybinds.ini", "[player1]\nup = W\n\rup = E\n",
       [](const std::string &p) {
         rui_nes_binds_init(p.c_str());
         return rui_nes_binds_get(p.c_str(), 0, 0);
       },
       [](const std::string &p) { rui_nes_binds_set(p.c_str(), 0, 0, SDL_SCANCODE_Q); }, SDL_SCANCODE_E,
       SDL_SCANCODE_Q},
      {"SNES header longer than the game reads", "config.ini",
       "[Graphics]\nWindowScale = 2\n[" + std::string(3000, 'x') + "]\nWindowScale = 3\n", snes_scale,
       [&](const std::string &p) { snes_set(p, 5, 0); }, 3, 5},
      {"Game Boy key twice", "runtime_prefs.ini", "keyboard.up.0=key:20\nkeyboard.up.0=key:26\n",
       [](const std::string &p) {
         rui_gb_binds_init(p.c_str());
         return rui_gb_binds_get_slot(p.c_str(), 0, 0);
       },
       [](const std::string &p) { rui_gb_binds_set_slot(p.c_str(), 0, 0, 4); }, 26, 4},
      {"Genesis key twice", "settings.ini", "[input.p1]\nkey.Up = 5\nkey.Up = 6\n",
       [](const std::string &p) {
         rui_genesis_binds_init(p.c_str());
         return rui_genesis_binds_get_key(p.c_str(), 0, 0);
       },
       [](const std::string &p) { rui_genesis_binds_set_key(p.c_str(), 0, 0, 30); }, 6, 30},
      {"Genesis section twice", "settings.ini", "[input.p1]\nkey.Up = 5\n[video]\nscale = 2\n[input.p1]\nkey.Up = 6\n",
       [](const std::string &p) {
         rui_genesis_binds_init(p.c_str());
         return rui_genesis_binds_get_key(p.c_str(), 0, 0);
       },
       [](const std::string &p) { rui_genesis_binds_set_key(p.c_str(), 0, 0, 30); }, 6, 30},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    const std::string path = dir.file(c.file);
    psx_test_write_file(path, c.before);
    EXPECT_EQ(c.read(path), c.was);
    c.change(path);
    EXPECT_EQ(c.read(path), c.now) << psx_test_read_text(path);
  }
}

// Every reader of the launcher's INI files with a FIFO in its file's place reads what it
// reads of a missing file, and returns.
TEST(IniStores, EveryReaderRefusesAFifo) {
  struct Case {
    const char *name, *file, *text;
    std::function<std::string(const std::string &)> summary;
  };
  auto folder_of = [](const std::string &p) { return std::filesystem::path(p).parent_path().string(); };
  const Case cases[] = {
      {"SNES config.ini", "config.ini", "[Graphics]\nWindowScale = 5\n[Sound]\nVolume = 7\n", snes_summary},
      {"NES keybinds.ini", "keybinds.ini", "[player1]\nup = Q\n",
       [](const std::string &p) {
         rui_nes_binds_init(p.c_str());
         return std::to_string(rui_nes_binds_get(p.c_str(), 0, 0));
       }},
      {"Game Boy runtime_prefs.ini", "runtime_prefs.ini", "keyboard.up.0=key:20\n",
       [](const std::string &p) {
         rui_gb_binds_init(p.c_str());
         return std::to_string(rui_gb_binds_get_slot(p.c_str(), 0, 0));
       }},
      {"N64 input.cfg", "input.cfg", "kb.A.0=key:99\n",
       [](const std::string &p) {
         rui_n64_binds_init(p.c_str());
         int kind = 0, value = 0;
         rui_n64_binds_get(p.c_str(), 0, 0, 0, &kind, &value);
         return std::to_string(kind) + "/" + std::to_string(value);
       }},
      {"Genesis settings.ini", "settings.ini", "[input.p1]\nkey.Up = 99\n",
       [](const std::string &p) {
         rui_genesis_binds_init(p.c_str());
         return std::to_string(rui_genesis_binds_get_key(p.c_str(), 0, 0));
       }},
      {"generic keybinds.ini", "keybinds.ini", "[player1]\na = Q\n",
       [&](const std::string &p) {
         varnui_keybinds_reset_player(1);
         varnui_keybinds_init((folder_of(p) + "/game.sfc").c_str());
         return std::to_string(varnui_keybinds_get_button(1, 0));
       }},
      {"PlayStation keybinds.ini", "keybinds.ini", "[player1]\ncross = K\n",
       [](const std::string &p) {
         rui_psx_binds_init(p.c_str());
         return std::to_string(rui_psx_binds_get_slot(p.c_str(), 0, 6, 0));
       }},
      {"PlayStation pad input.ini", "input.ini", "[mapping]\ncross = x\n",
       [](const std::string &p) {
         rui_psx_pad_binds_init(p.c_str());
         char label[32];
         rui_psx_pad_binds_label(p.c_str(), "03000000de2800000112000001000000", 6, label, sizeof label);
         return std::string(label);
       }},
      {"launcher-window.ini", "launcher-window.ini", "logical_width=800\nlogical_height=600\n",
       [](const std::string &p) {
         int w = 0, h = 0;
         launcher_window_ini_read(p.c_str(), &w, &h);
         return std::to_string(w) + "x" + std::to_string(h);
       }},
      {"moderation.ini", "moderation.ini", "[blocked]\nabc = Someone\n",
       [&](const std::string &p) {
         varn_moderation_load(folder_of(p).c_str());
         return std::to_string(varn_moderation_count());
       }},
      {"lobby network settings", "saves/netplay/network settings", "lobby_url=https://example.invalid/\n",
       [&](const std::string &p) {
         auto m = std::make_unique<LauncherModel>();
         const std::string base = std::filesystem::path(p).parent_path().parent_path().parent_path().string();
         np_load_network_settings(m.get(), base.c_str());
         return std::string(m->lobby.lobby_url);
       }},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    TempDir missing, regular, fifo;
    for (const TempDir *d : {&missing, &regular, &fifo})
      std::filesystem::create_directories(std::filesystem::path(d->file(c.file)).parent_path());
    const std::string none = c.summary(missing.file(c.file));
    psx_test_write_file(regular.file(c.file), c.text);
    EXPECT_NE(c.summary(regular.file(c.file)), none) << "the file's text is what the reader takes";
    const std::string path = fifo.file(c.file);
    ASSERT_EQ(::mkfifo(path.c_str(), 0600), 0);
    std::string got;
    {
      FifoFeeder feeder(path, c.text);
      got = c.summary(path);
    }
    EXPECT_EQ(got, none);
  }
}
