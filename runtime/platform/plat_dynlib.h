// Dynamic libraries (native modules are .so files built for "linux-x64").
#pragma once
#include <string>

struct PlatLibrary;

// Opens a shared library; null on failure with the loader's reason in *err.
PlatLibrary *plat_dl_open(const std::string &path, std::string *err);
// Looks up a symbol; null when absent.
void *plat_dl_sym(PlatLibrary *lib, const char *name);
void plat_dl_close(PlatLibrary *lib);
// The architecture tag native module manifests carry.
const char *plat_arch_tag();
