// Host input injection, window, menu and present-shot commands: owns the frontend's
// registered hooks and the ten commands that use them. No command keeps state between requests.
#include "runtime/debug/handle_host.h"

#include <sys/stat.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "runtime/debug/debug_command.h"
#include "runtime/debug/diag_files.h"

// Requests are parsed here and passed to the frontend through the function pointers in s_host, and
// the hook's answer becomes the reply. The struct is replaced as a whole, and null empties it. A
// handler tests the pointers it needs before use, since any slot may be empty. The small wrappers
// at the top serve other runtime code and fall back to a plain value, or to exit for the quit.
static DebugHostHooks s_host;

void handle_host_set_hooks(const DebugHostHooks *hooks) { s_host = hooks ? *hooks : DebugHostHooks{}; }

void handle_host_quit() {
  if (s_host.quit) s_host.quit();
  // Reached without a quit hook, and also if the hook should return, which keeps the function's
  // noreturn promise.
  std::exit(0);
}

// The result 1 means that a switch exists and was called. The hook itself reports nothing back.
int handle_host_set_native_wide(int on) {
  if (!s_host.set_native_wide) return 0;
  s_host.set_native_wide(on);
  return 1;
}

// A result of 0 can mean no slow presents or no hook.
uint32_t handle_host_present_slow_count() { return s_host.present_slow_count ? s_host.present_slow_count() : 0; }

int handle_host_present_vsync_disabled() { return s_host.present_vsync_disabled ? s_host.present_vsync_disabled() : 0; }

static void send_unregistered(int id, const char *command) {
  send_unavailable(id, command, "the frontend registered no host hooks");
}

// A key or button event, or without `down` (or a negative one) a press and a release.
static void push_named(int id, const char *line, const char *command, int (*push)(const char *, int)) {
  if (!push) return send_unregistered(id, command);
  char name[64];
  // Without a name the buffer is made an empty string, so the hook does not read uninitialised
  // bytes.
  if (!json_get_str(line, "name", name, sizeof name)) name[0] = 0;
  long down = -1;
  json_get_int(line, "down", &down);
  int ok = 0;
  // A down of 0 sends a release and 5 sends a press, passed on as 1. In the two-event case the
  // release is queued only if the press was accepted, and ok needs both.
  if (down >= 0)
    ok = push(name, down != 0);
  else
    ok = push(name, 1) && push(name, 0);
  debug_server_send_fmt("{\"id\":%d,\"ok\":%s}", id, ok ? "true" : "false");
}

void handle_host_key(int id, const char *line) { push_named(id, line, "host_key", s_host.push_key); }

void handle_host_button(int id, const char *line) { push_named(id, line, "host_button", s_host.push_button); }

void handle_host_mouse(int id, const char *line) {
  if (!s_host.push_mouse) return send_unregistered(id, "host_mouse");
  const int ok = s_host.push_mouse((float)json_int_or(line, "x", 0), (float)json_int_or(line, "y", 0),
                                   (int)json_int_or(line, "wheel", 0));
  debug_server_send_fmt("{\"id\":%d,\"ok\":%s}", id, ok ? "true" : "false");
}

void handle_debug_key(int id, const char *line) {
  char state[256] = "";
  long key = -1;
  int ok = 0;
  // This test also reads the key, so it must come before the one for 110 to 112, which uses the
  // value it stored.
  const bool digit = json_get_int(line, "key", &key) && key >= 0 && key <= 9;
  const bool function = key >= 110 && key <= 112;
  if (digit || function) {
    // Digit 7 becomes the character code 55, and 110 to 112 become 98 to 100.
    const int code = digit ? '0' + (int)key : (int)key - 12;
    if (s_host.toggle_key)
      ok = s_host.toggle_key(code, state, sizeof state);
    else
      std::snprintf(state, sizeof state, "unavailable (debug tools not built)");
  }
  // The state text goes between JSON quotes. Replacing quotes and backslashes by an apostrophe
  // keeps its length, so it can be done in place.
  for (char *c = state; *c; c++)
    if (*c == '"' || *c == '\\') *c = '\'';
  debug_server_send_fmt("{\"id\":%d,\"ok\":%s,\"state\":\"%s\"}", id, ok ? "true" : "false", state);
}

void handle_host_pause(int id, const char *line) {
  if (!s_host.pause_push || !s_host.pause_pop || !s_host.pause_depth) return send_unregistered(id, "host_pause");
  // 1 pushes the reason "debug" and 0 pops. Any other value, or none, changes nothing and just
  // reports the depth. Only a refused push makes ok false.
  long on = -1;
  json_get_int(line, "on", &on);
  int ok = 1;
  if (on == 1)
    ok = s_host.pause_push("debug");
  else if (on == 0)
    s_host.pause_pop();
  debug_server_send_fmt("{\"id\":%d,\"ok\":%s,\"depth\":%d}", id, ok ? "true" : "false", s_host.pause_depth());
}

void handle_menu_host(int id, const char *) {
  if (!s_host.menu_host_json) return send_unregistered(id, "menu_host");
  char members[2048];
  const int n = s_host.menu_host_json(members, sizeof members);
  // A length from 1 to 2047 ends the text there. Anything else empties it, since members cut in
  // the middle would break the JSON. The reply adds its comma only when there are members.
  members[n > 0 && (size_t)n < sizeof members ? n : 0] = 0;
  debug_server_send_fmt("{\"id\":%d,\"ok\":true%s%s}", id, members[0] ? "," : "", members);
}

void handle_window_size(int id, const char *line) {
  // The default of -1 lies outside the range, so a missing size is refused like a bad one. The
  // range is tested before the values are narrowed to int.
  const long w = json_int_or(line, "w", -1), h = json_int_or(line, "h", -1);
  const bool in_range = w >= 64 && w <= 16384 && h >= 64 && h <= 16384;
  if (!in_range || !s_host.window_size || !s_host.window_size((int)w, (int)h))
    return send_error(id, "need a window and 64<=w,h<=16384");
  debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"w\":%ld,\"h\":%ld}", id, w, h);
}

void handle_display_aspect(int id, const char *line) {
  if (!s_host.display_aspect) return send_unregistered(id, "display_aspect");
  // Missing terms become -1 and are left to the hook to judge, because which values are valid
  // depends on adaptive.
  const long num = json_int_or(line, "num", -1), den = json_int_or(line, "den", -1);
  const int adaptive = json_int_or(line, "adaptive", 0) != 0;
  if (!s_host.display_aspect((int)num, (int)den, adaptive))
    return send_error(id, "invalid display aspect (4:3 or wider, terms 1..99)");
  debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"num\":%ld,\"den\":%ld,\"adaptive\":%d}", id, num, den, adaptive);
}

// The next presented picture as a new PNG file in the diagnostics folder, where every
// file a command writes goes. A client names only the file: a path could write outside
// that folder. The default name is numbered when it is taken ("psx_present_shot_2.png");
// a name given that is taken is refused, since the presenter never writes over a file.
void handle_present_shot(int id, const char *line) {
  if (!s_host.present_shot_request || !s_host.present_shot_seq) return send_unregistered(id, "present_shot");
  char name[256];
  const bool numbered = !json_get_str(line, "path", name, sizeof name);
  if (numbered) std::snprintf(name, sizeof name, "psx_present_shot.png");
  // The name is checked before any path is built from it, the default name included.
  if (const char *why = diag_name_refusal(name)) return send_error(id, (std::string("refused path: ") + why).c_str());
  std::string err;
  if (!diag_open_folder(&err)) return send_error(id, ("cannot open file: " + err).c_str());
  const std::string folder = diag_folder_path() + "/";
  std::string path = folder + name;
  struct stat st;
  // lstat does not follow links, so even a dangling link counts as a taken name. If the plain name
  // and number 2 exist, number 3 is used. A name given by the client skips the loop.
  for (int k = 2; numbered && ::lstat(path.c_str(), &st) == 0 && k < 10000; k++) {
    std::snprintf(name, sizeof name, "psx_present_shot_%d.png", k);
    path = folder + name;
  }
  // Catches a given name that is taken, and the default one when every number up to 9999 is.
  if (::lstat(path.c_str(), &st) == 0)
    return send_error(id, (std::string("cannot open file: ") + name + " already exists").c_str());
  // Read before the request, so the count cannot already include this shot. A client waits until
  // handle_present_shot_seq reports a higher number and then looks at "wrote".
  const uint32_t seq = s_host.present_shot_seq();
  if (!s_host.present_shot_request(path.c_str()))
    return send_error(id, "present_shot unavailable (headless, or the Vulkan backend which has no present readback)");
  // Only the file name is returned, without its folder. "staged" means that the request was
  // accepted; the picture comes with a later present.
  debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"path\":\"%s\",\"staged\":true,\"seq\":%u}", id, name, seq);
}

void handle_present_shot_seq(int id, const char *) {
  if (!s_host.present_shot_seq || !s_host.present_shot_ok) return send_unregistered(id, "present_shot_seq");
  debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"seq\":%u,\"wrote\":%s}", id, s_host.present_shot_seq(),
                        s_host.present_shot_ok() ? "true" : "false");
}
