// The remembered-media files: rom.cfg, disc.cfg and bios.cfg name the last media, disc set
// and BIOS on their first line, written in the working folder and beside the program so
// that the next start finds them from either.
#include "launcher/stores/launcher_sidecars.h"

#include <cstdio>
#include <cstring>
#include <string>

#include "launcher/stores/launcher_text.h"
#include "runtime/platform/plat_files.h"

int lm_cache_candidate_path(const char *folder, const char *name, char *out, size_t size) {
  if (!name || !*name || !out || !size) return 0;
  const bool named_path =
      std::strchr(name, '/') || std::strchr(name, '\\') || (std::strlen(name) >= 3 && name[1] == ':');
  const int n = named_path || !folder || !*folder ? std::snprintf(out, size, "%s", name)
                                                  : std::snprintf(out, size, "%s/%s", folder, name);
  return n > 0 && (size_t)n < size;
}

// The first line of a remembered-media file when it names a file that opens.
static bool read_remembered(const char *file, char *out) {
  FILE *f = std::fopen(file, "r");
  if (!f) return false;
  char line[1024] = {};
  const bool got = std::fgets(line, sizeof line, f) != nullptr;
  std::fclose(f);
  if (!got) return false;
  size_t n = std::strlen(line);
  while (n && (line[n - 1] == '\r' || line[n - 1] == '\n')) line[--n] = 0;
  if (!n || !lm_opens(line)) return false;
  lm_copy(out, 1024, line);
  return true;
}

int lm_try_cached_rom_name(const char *name, char *out) {
  char at[1100];
  if (lm_cache_candidate_path(nullptr, name, at, sizeof at) && read_remembered(at, out)) return 1;
  const std::string exe = plat_exe_dir();
  return lm_cache_candidate_path(exe.c_str(), name, at, sizeof at) && read_remembered(at, out);
}

void lm_write_sidecar_in_dir(const char *folder, const char *name, const char *text) {
  if (!name || !*name) return;
  std::string path;
  if (folder && *folder) {
    path = folder;
    if (path.back() != '/' && path.back() != '\\') path += '/';
  }
  path += name;
  if (path.size() > 1099) return;
  if (text && *text)
    plat_write_file_atomic(path, std::string(text) + "\n", nullptr);
  else
    std::remove(path.c_str());
}
