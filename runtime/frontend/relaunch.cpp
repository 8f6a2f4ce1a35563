// Relaunch, command-line quoting and the window icon's file (see relaunch.h).
#include "runtime/frontend/relaunch.h"

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <vector>

#include "runtime/content/texture_image.h"
#include "runtime/platform/plat_files.h"

namespace fs = std::filesystem;

// The full quoted form is built first and only then cut to fit, so a result of size or more means
// the text in dst was truncated. A null arg counts as empty.
size_t relaunch_win_cmdline_quote(const char *arg, char *dst, size_t size) {
  const std::string a = arg ? arg : "";
  std::string out;
  // An empty argument needs its quotes or it would vanish from the line. Backslashes alone do not
  // call for any, so C:\dir passes through unchanged.
  if (!a.empty() && a.find_first_of(" \t\n\v\"") == std::string::npos) {
    out = a;
  } else {
    out.push_back('"');
    for (size_t i = 0; i < a.size();) {
      size_t run = 0;
      while (i + run < a.size() && a[i + run] == '\\') run++;
      if (i + run == a.size()) {
        out.append(2 * run, '\\');  // doubled so they do not escape the closing quote
        break;
      }
      // Backslashes are special only in front of a quote: each is doubled and one more escapes the
      // quote itself, so a\"b gets three backslashes before its quote.
      if (a[i + run] == '"') {
        out.append(2 * run + 1, '\\');
        out.push_back('"');
      } else {
        out.append(run, '\\');
        out.push_back(a[i + run]);
      }
      i += run + 1;
    }
    out.push_back('"');
  }
  if (dst && size) {
    const size_t n = out.size() < size - 1 ? out.size() : size - 1;
    std::memcpy(dst, out.data(), n);
    dst[n] = '\0';
  }
  return out.size();
}

char *relaunch_win_cmdline_join(int argc, const char *const *argv) {
  // One byte for the NUL, then each quoted length plus a separator. For a and b c that is 1 + 2 +
  // 6 = 9, one more than the 8 used, as no space follows the last argument.
  size_t need = 1;
  for (int i = 0; i < argc; i++) need += relaunch_win_cmdline_quote(argv[i], nullptr, 0) + 1;
  char *text = static_cast<char *>(std::malloc(need));
  if (!text) return nullptr;
  size_t at = 0;
  text[0] = '\0';
  for (int i = 0; i < argc; i++) {
    // Nothing is truncated here, so the returned length is also the number of characters written;
    // the space then replaces the NUL.
    at += relaunch_win_cmdline_quote(argv[i], text + at, need - at);
    if (i + 1 < argc) text[at++] = ' ';
  }
  text[at] = '\0';
  return text;
}

void psx_relaunch_self(int argc, char **argv, const char *extra) {
  if (argc <= 0 || !argv) return;
  std::vector<char *> args(argv, argv + argc);
  // The search starts at 1, so a program name equal to extra does not count as the option.
  bool given = !extra;
  for (int i = 1; i < argc && !given; i++) given = std::strcmp(argv[i], extra) == 0;
  if (!given) args.push_back(const_cast<char *>(extra));
  args.push_back(nullptr);
  // A successful execv discards this process's stdio buffers, so pending output is written out
  // first.
  std::fflush(nullptr);
  // The program's own image, whatever name it was started by; the arguments go through
  // unchanged as a vector, so nothing in them is interpreted.
  execv("/proc/self/exe", args.data());
}

const std::string &relaunch_window_icon_path(const char *argv0) {
  // Only the first call's argv0 matters; later calls get the stored path, even an empty one.
  static const std::string path = [argv0] {
    // One base folder: the program's, else the AppImage's, else argv0's, else here.
    std::error_code ec;
    fs::path base = plat_exe_dir();
    const char *appimage = std::getenv("APPIMAGE");
    if (base.empty() && appimage && *appimage) base = fs::absolute(appimage, ec).parent_path();
    if (base.empty() && argv0 && *argv0) base = fs::absolute(argv0, ec).parent_path();
    if (base.empty()) base = ".";
    for (const fs::path &c :
         {base / "assets" / "psxvarn.png", base / "psxvarn.png", base / ".." / "assets" / "psxvarn.png"}) {
      if (plat_is_regular_file(c.string())) return c.string();
    }
    return std::string();
  }();
  return path;
}

constexpr uint64_t kIconBytes = 4u << 20;  // a 1024 x 1024 icon at most

int relaunch_apply_window_icon(SDL_Window *window, const char *argv0) {
  return relaunch_apply_window_icon_file(window, relaunch_window_icon_path(argv0));
}

int relaunch_apply_window_icon_file(SDL_Window *window, const std::string &path) {
  // An empty path is how the lookup reports that no icon exists.
  if (!window || path.empty()) return 0;
  DecodedTextureImage icon;
  std::string err;
  return texture_image_load_file(path, kIconBytes, icon, err) &&
         plat_sdl_set_window_icon(window, icon.pixels.data(), (int)icon.width, (int)icon.height);
}
