// Host input injection, window and menu commands through a frontend's registered hooks:
// the input commands queue ordinary SDL events.
#include <SDL2/SDL.h>

#include <cstring>
#include <vector>

#include "runtime/debug/diag_files.h"
#include "runtime/debug/handle_host.h"
#include "runtime/platform/sdl/plat_sdl_input.h"
#include "tests/debug_server/server_fixture.h"
#include "tests/support/disc_fixture.h"

namespace {
// Runs debug commands through run_command against a set of test hooks and checks both the reply
// text and what the hooks did. The fixture starts SDL and registers the hooks before each of its
// tests. The input hooks push events into SDL's queue, which queued() empties, while the pause and
// window hooks leave their results in the globals here. Registered hooks are process-wide state,
// so the two tests without the fixture set or clear them themselves before sending a command.
std::vector<std::string> g_pauses;
// Returns 0 and leaves the stack as it was once eight reasons are held, which gives the pause test
// its ninth, refused push.
int push_pause(const char *reason) {
  if (g_pauses.size() >= 8) return 0;
  g_pauses.push_back(reason);
  return 1;
}
// The empty check matters because pop_back on an empty vector is undefined, and the pause test
// sends a release with nothing held.
void pop_pause() {
  if (!g_pauses.empty()) g_pauses.pop_back();
}
int pause_depth() { return (int)g_pauses.size(); }
int g_window_w = 0;
// Accepts any positive height and does not check the width, so the refusal of 63 by 100 in the
// tests has to come from the command's own range check.
int window_size(int w, int h) {
  g_window_w = w;
  return h > 0;
}
// Accepts 4:3 or wider with terms 1..99; 0:0 only for the adaptive range.
int display_aspect(int num, int den, int adaptive) {
  // Must come before the range check, which 0:0 would fail. Without the adaptive flag 0:0 falls
  // through and is refused there.
  if (adaptive && num == 0 && den == 0) return 1;
  // Compares by cross-multiplying, so no fraction is rounded: 16:9 gives 48 >= 36 and passes, 4:3
  // gives 12 >= 12 and just passes, 3:4 gives 9 >= 16 and fails. The range tests run first and
  // keep the products small.
  return num >= 1 && num <= 99 && den >= 1 && den <= 99 && num * 3 >= den * 4;
}
// Writes bare members without braces, because the command places them inside its own reply object
// after id and ok. The result is snprintf's: the length the full text needs, even if size cut it
// short.
int menu_json(char *buf, size_t size) { return std::snprintf(buf, size, "\"provider\":\"test\",\"attached\":1"); }
}  // namespace

class HostCommandTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The dummy video driver gives SDL its default keymap without a display.
    SDL_SetHint(SDL_HINT_VIDEODRIVER, "dummy");
    // A fatal failure here makes GoogleTest skip the test body, while TearDown still runs.
    ASSERT_EQ(SDL_Init(SDL_INIT_VIDEO | SDL_INIT_EVENTS | SDL_INIT_GAMECONTROLLER), 0) << SDL_GetError();
    // Starting SDL can queue events of its own. They are dropped so that the exact event counts in
    // the tests hold.
    SDL_FlushEvents(SDL_FIRSTEVENT, SDL_LASTEVENT);
    DebugHostHooks hooks = {};
    // The lambdas capture nothing, so they convert to plain function pointers. The fixed 7 comes
    // back as the key event's windowID.
    hooks.push_key = [](const char *name, int down) { return plat_sdl_push_key(name, down, 7); };
    // The fixed 3 comes back as the button event's which.
    hooks.push_button = [](const char *name, int down) { return plat_sdl_push_gamepad_button(name, down, 3); };
    hooks.push_mouse = [](float x, float y, int wheel) { return plat_sdl_push_mouse(x, y, wheel, 7); };
    hooks.pause_push = push_pause;
    hooks.pause_pop = pop_pause;
    hooks.pause_depth = pause_depth;
    hooks.window_size = window_size;
    hooks.display_aspect = display_aspect;
    hooks.menu_host_json = menu_json;
    handle_host_set_hooks(&hooks);
    // The vector outlives each test, so reasons left by an earlier one would shift the depths
    // expected here.
    g_pauses.clear();
  }
  void TearDown() override {
    // The hooks go before SDL does, so no registered hook can push into SDL after it has quit.
    handle_host_set_hooks(nullptr);
    SDL_Quit();
  }
  // Takes the events out of the queue, so each call returns just what was queued since the last
  // one, up to 64. SDL_PeepEvents does not gather events itself, hence the pump first.
  std::vector<SDL_Event> queued() {
    SDL_PumpEvents();
    std::vector<SDL_Event> out(64);
    const int n = SDL_PeepEvents(out.data(), 64, SDL_GETEVENT, SDL_FIRSTEVENT, SDL_LASTEVENT);
    // SDL_PeepEvents returns a negative number on error, which becomes an empty list here instead
    // of a huge size.
    out.resize(n > 0 ? (size_t)n : 0);
    return out;
  }
};

TEST_F(HostCommandTest, KeyTapQueuesDownAndUp) {
  // With no "down" member the command makes a whole tap, a press and then a release.
  EXPECT_EQ(run_command("{\"cmd\":\"host_key\",\"id\":1,\"name\":\"Return\"}"), "{\"id\":1,\"ok\":true}\n");
  auto events = queued();
  ASSERT_EQ(events.size(), 2u);
  // 0x300 is SDL_KEYDOWN and 0x301 is SDL_KEYUP.
  EXPECT_EQ(events[0].type, 0x300u);
  EXPECT_EQ(events[1].type, 0x301u);
  EXPECT_EQ(events[0].key.keysym.scancode, SDL_SCANCODE_RETURN);
  EXPECT_EQ(events[0].key.keysym.sym, SDLK_RETURN);
  EXPECT_EQ(events[0].key.windowID, 7u);
  // With "down" given, one event is queued. The request has no id, so the reply carries 0.
  EXPECT_EQ(run_command("{\"cmd\":\"host_key\",\"name\":\"Return\",\"down\":1}"), "{\"id\":0,\"ok\":true}\n");
  events = queued();
  ASSERT_EQ(events.size(), 1u);
  EXPECT_EQ(events[0].type, 0x300u);
  EXPECT_EQ(run_command("{\"cmd\":\"host_key\",\"name\":\"NoSuchKey\"}"), "{\"id\":0,\"ok\":false}\n");
  EXPECT_TRUE(queued().empty());
}

TEST_F(HostCommandTest, GamepadButtonAndMouse) {
  EXPECT_EQ(run_command("{\"cmd\":\"host_button\",\"name\":\"start\",\"down\":0}"), "{\"id\":0,\"ok\":true}\n");
  auto events = queued();
  ASSERT_EQ(events.size(), 1u);
  // 0x652 is SDL_CONTROLLERBUTTONUP, as "down" was 0.
  EXPECT_EQ(events[0].type, 0x652u);
  EXPECT_EQ(events[0].cbutton.which, 3);
  EXPECT_EQ(events[0].cbutton.button, SDL_CONTROLLER_BUTTON_START);
  EXPECT_EQ(run_command("{\"cmd\":\"host_button\",\"name\":\"nope\"}"), "{\"id\":0,\"ok\":false}\n");
  // A wheel value turns the command into a move and a scroll, with no click.
  EXPECT_EQ(run_command("{\"cmd\":\"host_mouse\",\"x\":10,\"y\":20,\"wheel\":-2}"), "{\"id\":0,\"ok\":true}\n");
  events = queued();
  ASSERT_EQ(events.size(), 2u);
  EXPECT_EQ(events[0].type, 0x400u);
  EXPECT_EQ(events[0].motion.x, 10);
  EXPECT_EQ(events[1].type, 0x403u);
  EXPECT_EQ(events[1].wheel.y, -2);
  EXPECT_EQ(events[1].wheel.mouseY, 20);
  // Without a wheel value the same command is a left click at the position: motion, press,
  // release.
  EXPECT_EQ(run_command("{\"cmd\":\"host_mouse\",\"x\":1,\"y\":2}"), "{\"id\":0,\"ok\":true}\n");
  events = queued();
  ASSERT_EQ(events.size(), 3u);
  EXPECT_EQ(events[1].type, 0x401u);
  EXPECT_EQ(events[1].button.button, SDL_BUTTON_LEFT);
  EXPECT_EQ(events[1].button.clicks, 1);
  EXPECT_EQ(events[2].type, 0x402u);
}

TEST_F(HostCommandTest, PauseStackHoldsEight) {
  for (int i = 1; i <= 8; i++)
    EXPECT_EQ(run_command("{\"cmd\":\"host_pause\",\"on\":1}"),
              "{\"id\":0,\"ok\":true,\"depth\":" + std::to_string(i) + "}\n");
  EXPECT_EQ(run_command("{\"cmd\":\"host_pause\",\"on\":1}"), "{\"id\":0,\"ok\":false,\"depth\":8}\n");
  // The reason is supplied by the command, since the request names none.
  EXPECT_EQ(g_pauses.front(), "debug");
  // Empties the stack behind the command's back, so the release below meets depth 0 and still
  // answers ok.
  g_pauses.clear();
  EXPECT_EQ(run_command("{\"cmd\":\"host_pause\",\"on\":0}"), "{\"id\":0,\"ok\":true,\"depth\":0}\n");
  // A value other than 0 or 1 pushes nothing: the depth stays 0.
  EXPECT_EQ(run_command("{\"cmd\":\"host_pause\",\"on\":5}"), "{\"id\":0,\"ok\":true,\"depth\":0}\n");
}

TEST_F(HostCommandTest, DebugKeysWindowAspectAndMenu) {
  EXPECT_EQ(run_command("{\"cmd\":\"debug_key\",\"key\":5}"),
            "{\"id\":0,\"ok\":false,\"state\":\"unavailable (debug tools not built)\"}\n");
  EXPECT_EQ(run_command("{\"cmd\":\"debug_key\",\"key\":50}"), "{\"id\":0,\"ok\":false,\"state\":\"\"}\n");
  EXPECT_EQ(run_command("{\"cmd\":\"window_size\",\"w\":63,\"h\":100}"),
            "{\"id\":0,\"ok\":false,\"error\":\"need a window and 64<=w,h<=16384\"}\n");
  EXPECT_EQ(run_command("{\"cmd\":\"window_size\",\"w\":640,\"h\":480}"),
            "{\"id\":0,\"ok\":true,\"w\":640,\"h\":480}\n");
  EXPECT_EQ(g_window_w, 640);
  EXPECT_EQ(run_command("{\"cmd\":\"display_aspect\",\"num\":3,\"den\":4}"),
            "{\"id\":0,\"ok\":false,\"error\":\"invalid display aspect (4:3 or wider, terms 1..99)\"}\n");
  EXPECT_EQ(run_command("{\"cmd\":\"display_aspect\",\"num\":16,\"den\":9,\"adaptive\":1}"),
            "{\"id\":0,\"ok\":true,\"num\":16,\"den\":9,\"adaptive\":1}\n");
  // The same pair the hook takes for the adaptive range is refused here because "adaptive" is
  // missing.
  EXPECT_EQ(run_command("{\"cmd\":\"display_aspect\",\"num\":0,\"den\":0}"),
            "{\"id\":0,\"ok\":false,\"error\":\"invalid display aspect (4:3 or wider, terms 1..99)\"}\n");
  EXPECT_EQ(run_command("{\"cmd\":\"menu_host\",\"id\":2}"),
            "{\"id\":2,\"ok\":true,\"provider\":\"test\",\"attached\":1}\n");
}

TEST(HostCommandsUnregistered, AnswerUnavailableByName) {
  handle_host_set_hooks(nullptr);
  EXPECT_EQ(run_command("{\"cmd\":\"host_pause\",\"on\":1}"),
            "{\"id\":0,\"ok\":false,\"error\":\"host_pause is not available in this build (the frontend registered no "
            "host hooks)\"}\n");
  // The size is within the range, so this time the shared error text stands for the absent window
  // hook.
  EXPECT_EQ(run_command("{\"cmd\":\"window_size\",\"w\":640,\"h\":480}"),
            "{\"id\":0,\"ok\":false,\"error\":\"need a window and 64<=w,h<=16384\"}\n");
  EXPECT_NE(run_command("{\"cmd\":\"host_key\",\"name\":\"Return\"}").find("host_key is not available"),
            std::string::npos);
}

// present_shot stages the presenter's next picture as a new file of the diagnostics folder
// under a bare file name only (a path could write outside it); a taken default name is
// numbered, a taken name given refused; the presenter's refusal has its text.
TEST(HostCommandsPresentShot, StagesABareNameAndRefusesPaths) {
  TempDir dir;
  diag_set_folder(dir.path());
  // Static, because a lambda used as a plain function pointer cannot capture locals but can use
  // static ones.
  static std::string staged;
  static int accept = 1;
  DebugHostHooks hooks = {};
  hooks.present_shot_request = [](const char *path) {
    staged = path;
    return accept;
  };
  hooks.present_shot_seq = [] { return 7u; };
  hooks.present_shot_ok = [] { return 1; };
  handle_host_set_hooks(&hooks);
  EXPECT_EQ(run_command("{\"cmd\":\"present_shot\",\"id\":3,\"path\":\"menu.png\"}"),
            "{\"id\":3,\"ok\":true,\"path\":\"menu.png\",\"staged\":true,\"seq\":7}\n");
  // The hook gets the full path in the diagnostics folder, while the reply names the bare file.
  EXPECT_EQ(staged, dir.file("menu.png"));
  EXPECT_EQ(run_command("{\"cmd\":\"present_shot\"}"),
            "{\"id\":0,\"ok\":true,\"path\":\"psx_present_shot.png\",\"staged\":true,\"seq\":7}\n");
  // The test hook writes no file, so the default name is still free after the request above.
  // Creating it makes the name taken.
  psx_test_write_file(dir.file("psx_present_shot.png"), "taken");
  EXPECT_EQ(run_command("{\"cmd\":\"present_shot\"}"),
            "{\"id\":0,\"ok\":true,\"path\":\"psx_present_shot_2.png\",\"staged\":true,\"seq\":7}\n");
  EXPECT_EQ(staged, dir.file("psx_present_shot_2.png"));
  EXPECT_EQ(run_command("{\"cmd\":\"present_shot\",\"path\":\"psx_present_shot.png\"}"),
            "{\"id\":0,\"ok\":false,\"error\":\"cannot open file: psx_present_shot.png already exists\"}\n");
  // Cleared so that the check after the loop proves no refused path reached the hook.
  staged.clear();
  for (const char *path : {"/tmp/x.png", "../x.png", "a/b.png", "..", "a\\\\b.png"}) {
    EXPECT_EQ(run_command(std::string("{\"cmd\":\"present_shot\",\"path\":\"") + path + "\"}")
                  .rfind("{\"id\":0,\"ok\":false,\"error\":\"refused path: ", 0),
              0u)
        << path;
  }
  EXPECT_TRUE(staged.empty());
  accept = 0;
  EXPECT_EQ(run_command("{\"cmd\":\"present_shot\",\"path\":\"x.png\"}"),
            "{\"id\":0,\"ok\":false,\"error\":\"present_shot unavailable (headless, or the Vulkan backend which has no "
            "present readback)\"}\n");
  accept = 1;
  EXPECT_EQ(run_command("{\"cmd\":\"present_shot_seq\",\"id\":4}"), "{\"id\":4,\"ok\":true,\"seq\":7,\"wrote\":true}\n");
  // Hooks and folder are global, so both are reset for the tests that follow.
  handle_host_set_hooks(nullptr);
  EXPECT_NE(run_command("{\"cmd\":\"present_shot\"}").find("present_shot is not available"), std::string::npos);
  diag_set_folder("");
}
