// Shared libraries through dlopen/dlsym.
#include "runtime/platform/plat_dynlib.h"

#include <dlfcn.h>
#include <sys/stat.h>

struct PlatLibrary {
  void *handle;
};

PlatLibrary *plat_dl_open(const std::string &path, std::string *err) {
  struct stat st;
  if (::stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) {
    if (err) *err = "library not found: " + path;
    return nullptr;
  }
  void *h = ::dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (!h) {
    const char *e = ::dlerror();
    if (err) *err = std::string("cannot load ") + path + ": " + (e ? e : "unknown error");
    return nullptr;
  }
  return new PlatLibrary{h};
}

void *plat_dl_sym(PlatLibrary *lib, const char *name) { return lib && name ? ::dlsym(lib->handle, name) : nullptr; }

void plat_dl_close(PlatLibrary *lib) {
  if (!lib) return;
  ::dlclose(lib->handle);
  delete lib;
}

const char *plat_arch_tag() { return "linux-x64"; }
