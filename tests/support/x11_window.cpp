// Closing another process's window on the virtual X display (see x11_window.h).
#include "tests/support/x11_window.h"

#include <X11/Xlib.h>
#include <dlfcn.h>
#include <unistd.h>

#include <cstring>

namespace {

// The few Xlib calls, looked up at run time as the key presses do.
struct Xlib {
  // Opened when the object is built and never closed here, so the pointers looked up from it stay
  // valid. Null when the library is missing, which load() reports as false.
  void *lib = dlopen("libX11.so.6", RTLD_NOW);
  Display *(*open)(const char *) = nullptr;
  int (*close)(Display *) = nullptr;
  int (*query_tree)(Display *, Window, Window *, Window *, Window **, unsigned *) = nullptr;
  int (*fetch_name)(Display *, Window, char **) = nullptr;
  int (*free)(void *) = nullptr;
  Atom (*intern_atom)(Display *, const char *, int) = nullptr;
  int (*send_event)(Display *, Window, int, long, XEvent *) = nullptr;
  int (*sync)(Display *, int) = nullptr;
  XFontStruct *(*load_query_font)(Display *, const char *) = nullptr;
  int (*free_font)(Display *, XFontStruct *) = nullptr;

  // All or nothing: one missing symbol gives false, so callers need not check single pointers.
  // Calling it again only repeats the look-ups.
  bool load() {
    if (!lib) return false;
    open = (decltype(open))dlsym(lib, "XOpenDisplay");
    close = (decltype(close))dlsym(lib, "XCloseDisplay");
    query_tree = (decltype(query_tree))dlsym(lib, "XQueryTree");
    fetch_name = (decltype(fetch_name))dlsym(lib, "XFetchName");
    free = (decltype(free))dlsym(lib, "XFree");
    intern_atom = (decltype(intern_atom))dlsym(lib, "XInternAtom");
    send_event = (decltype(send_event))dlsym(lib, "XSendEvent");
    sync = (decltype(sync))dlsym(lib, "XSync");
    load_query_font = (decltype(load_query_font))dlsym(lib, "XLoadQueryFont");
    free_font = (decltype(free_font))dlsym(lib, "XFreeFont");
    return open && close && query_tree && fetch_name && free && intern_atom && send_event && sync &&
           load_query_font && free_font;
  }
};

// The top-level window titled `title`, or 0.
Window find_titled(Xlib &x, Display *d, const std::string &title) {
  // Only the root's direct children are compared, and the first match wins.
  Window root = DefaultRootWindow(d), parent = 0, *children = nullptr, found = 0;
  unsigned n = 0;
  if (!x.query_tree(d, root, &root, &parent, &children, &n)) return 0;
  for (unsigned i = 0; i < n && !found; i++) {
    char *name = nullptr;
    // Xlib allocates the name, so it is freed whether or not it matches; windows without a name
    // are passed over.
    if (x.fetch_name(d, children[i], &name) && name) {
      if (title == name) found = children[i];
      x.free(name);
    }
  }
  if (children) x.free(children);
  return found;
}

}  // namespace

// Loaded on first use.
static Xlib &xlib() {
  static Xlib x;
  return x;
}

bool x11_has_fonts() {
  Xlib &x = xlib();
  if (!x.load()) return false;
  Display *d = x.open(nullptr);
  if (!d) return false;
  XFontStruct *font = x.load_query_font(d, "fixed");
  if (font) x.free_font(d, font);
  x.close(d);
  // The font is already freed here; its pointer is only compared with null.
  return font != nullptr;
}

bool x11_close_window_titled(const std::string &title, int timeout_ms) {
  Xlib &x = xlib();
  if (!x.load()) return false;
  Display *d = x.open(nullptr);
  if (!d) return false;
  Window w = 0;
  // Looks before it checks the time, so a timeout of 0 still gives one look. With 50 it looks at
  // 0, 20, 40 and 60 ms, sleeping three times.
  for (int waited = 0; !(w = find_titled(x, d, title)) && waited < timeout_ms; waited += 20) usleep(20000);
  if (w) {
    XEvent e;
    std::memset(&e, 0, sizeof e);
    e.xclient.type = ClientMessage;
    e.xclient.window = w;
    e.xclient.message_type = x.intern_atom(d, "WM_PROTOCOLS", False);
    // Format 32 makes the receiver read the data as longs: first the protocol asked for, then a
    // time.
    e.xclient.format = 32;
    e.xclient.data.l[0] = (long)x.intern_atom(d, "WM_DELETE_WINDOW", False);
    e.xclient.data.l[1] = CurrentTime;
    // With an empty event mask the server sends the event to the client that created the window.
    x.send_event(d, w, False, NoEventMask, &e);
    // Sends the buffered request out and waits until the server has handled it.
    x.sync(d, False);
  }
  x.close(d);
  // True means the request was sent, not that the window has closed.
  return w != 0;
}
