// The native overlay module cache: the tier folders (gcc, then tcc) with their segment
// subfolders, the ABI marker and the preflight sweep that keeps stale modules out, the
// BIOS-resident marker, the cache index and the lazy manifest index (entry chains, per
// module bundles, the page index) that lazy loading searches, the warning when modules
// sit under another build's tag, and the publication handshake through which the
// overlay compiler hands over a module it built. No file in the cache is ever deleted.
#include <dirent.h>
#include <dlfcn.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "runtime/core/overlay_watch.h"
#include "runtime/native/overlay_internal.h"
#include "runtime/state/netplay.h"
#include "runtime/support/host_profile.h"
#include "runtime/support/log.h"
#include "runtime/support/psx_switch.h"

namespace ovl {

namespace {

// Rebuilds the loader's picture of the modules on disk and admits new ones. scan_cache_dir() fills
// the shared Loader from overlay_state(): each tier folder is listed into s.cache, swept for the
// wrong ABI, and then build_lazy_index() reads the manifests of what remains. The lazy index
// stores positions in s.cache, so it has to be rebuilt after anything that moves entries. A
// published module goes from prepare to either commit or discard, while overlay_loader_publish()
// does the work in one call. module_open() checks a file before it is mapped.
constexpr char kResidentMark[] = "psxvarn bios resident shard v1";

// Swaps a trailing ".so" for the extension, so "a/m.so" with ".resident" gives "a/m.resident"; any
// other path gets the extension appended.
std::string companion(const std::string &path, const char *ext) {
  return path.size() > 3 && path.compare(path.size() - 3, 3, ".so") == 0 ? path.substr(0, path.size() - 3) + ext
                                                                         : path + ext;
}

// The ".resident" marker beside a module: its first 255 bytes hold the mark.
bool cache_path_is_bios_resident(const std::string &path) {
  FILE *f = fopen(companion(path, ".resident").c_str(), "rb");
  if (!f) return false;
  char head[256];
  const size_t n = fread(head, 1, 255, f);
  fclose(f);
  head[n] = 0;
  // The search is bounded by the bytes read, so a zero byte ahead of the mark does not end it, and
  // the - 1 leaves the mark's own terminator out of the comparison.
  return memmem(head, n, kResidentMark, sizeof kResidentMark - 1) != nullptr;
}

// The library of an open module file, loaded through its descriptor so that what is
// checked is what is mapped.
void *open_by_fd(int fd) {
  char proc[64];
  snprintf(proc, sizeof proc, "/proc/self/fd/%d", fd);
  // RTLD_NOW makes an unresolved symbol fail here and not at a later call. RTLD_LOCAL keeps names
  // that the modules share, such as overlay_abi, from binding across modules.
  return dlopen(proc, RTLD_NOW | RTLD_LOCAL);
}

// Appends one folder's modules to s.cache without opening the modules themselves; a folder that
// cannot be opened adds nothing.
void scan_one_cache_dir(const std::string &folder, int rank) {
  Loader &s = overlay_state();
  DIR *d = opendir(folder.c_str());
  if (!d) return;
  std::vector<std::string> names;
  while (dirent *ent = readdir(d))
    if (psx_overlay_cache_name_parse(ent->d_name, nullptr, nullptr)) names.push_back(ent->d_name);
  closedir(d);
  // readdir() promises no order. Sorting makes the index order repeatable, and with it the choice
  // of modules that fit under kCacheCap.
  std::sort(names.begin(), names.end());
  // The "/x" stands in for a module's file name, since the segment is worked out from the folder
  // part and is the same for the whole folder.
  const uint32_t seg = segment_of_folder(folder + "/x");
  for (const std::string &n : names) {
    if ((int)s.cache.size() >= kCacheCap) {
      loader_log(
          "*** CACHE INDEX FULL (%d): further DLLs in %s are being IGNORED — their regions will run "
          "interpreted. Raise CACHE_IDX_CAP.",
          kCacheCap, folder.c_str());
      loader_log_echo();
      break;
    }
    const std::string path = folder + "/" + n;
    bool known = false;
    for (const CacheEntry &e : s.cache) known |= same_path(e.path, path);
    if (known) continue;
    CacheEntry e;
    psx_overlay_cache_name_parse(n.c_str(), &e.region, &e.crc);
    e.segment = seg;
    struct stat st;
    if (stat(path.c_str(), &st) == 0)
      e.mtime = (uint64_t)st.st_mtim.tv_sec * 1000000000ull + (uint64_t)st.st_mtim.tv_nsec;
    e.tier = (uint8_t)rank;
    e.resident = cache_path_is_bios_resident(path);
    e.path = path;
    s.cache.push_back(std::move(e));
  }
}

// Opens this folder's indexed modules and drops from s.cache those that do not report the current
// ABI. Only index entries go; the files stay.
void abi_preflight_sweep(const std::string &folder) {
  Loader &s = overlay_state();
  char marker[PATH_MAX];
  if (snprintf(marker, sizeof marker, "%s/.abi_%08x.ok", folder.c_str(), PSX_OVERLAY_MODULE_ABI) >= (int)sizeof marker)
    return;
  // A marker is written only after a sweep that rejected nothing, and its name carries the ABI
  // number, so a new ABI causes a new sweep.
  if (access(marker, F_OK) == 0) return;
  DIR *d = opendir(folder.c_str());
  if (!d) return;
  closedir(d);
  int rejected = 0, kept = 0;
  for (size_t i = 0; i < s.cache.size();) {
    CacheEntry &e = s.cache[i];
    // Only direct children count: while the tag folder is swept, a path such as
    // "tag/seg-kuseg/m.so" has a further slash and is passed over.
    if (e.path.compare(0, folder.size() + 1, folder + "/") != 0 ||
        e.path.find('/', folder.size() + 1) != std::string::npos) {
      i++;
      continue;
    }
    const int fd = open(e.path.c_str(), O_RDONLY | O_CLOEXEC);
    std::string why;
    // The ELF check comes before dlopen(), because loading a library can already run its
    // initialisers.
    void *h = fd >= 0 && overlay_module_elf_read(fd, nullptr, &why) ? open_by_fd(fd) : nullptr;
    auto abi = h ? reinterpret_cast<uint32_t (*)()>(dlsym(h, "overlay_abi")) : nullptr;
    const bool ok = abi && abi() == PSX_OVERLAY_MODULE_ABI;
    if (h) dlclose(h);
    if (fd >= 0) close(fd);
    if (ok) {
      kept++;
      i++;
      continue;
    }
    rejected++;
    // The last entry fills the gap and i stays put, so the moved entry is tested on the next turn.
    // Cache order changes here, which is why the lazy index is built later.
    e = std::move(s.cache.back());
    s.cache.pop_back();
  }
  // With rejected files still on disk no marker is written, so the next scan sweeps this folder
  // again and drops them again.
  if (rejected) {
    loader_log("abi preflight: rejected %d stale DLL(s), kept %d in %s", rejected, kept, folder.c_str());
    loader_log_echo();
    return;
  }
  const int fd = open(marker, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (fd >= 0) close(fd);
}

void scan_tier_cache_dirs(const char *tier, int rank) {
  char tag[PATH_MAX];
  if (!overlay_cache_tag_dir(tier, tag, sizeof tag)) return;
  for (const std::string &folder :
       {std::string(tag), std::string(tag) + "/seg-kuseg", std::string(tag) + "/seg-kseg1"}) {
    scan_one_cache_dir(folder, rank);
    abi_preflight_sweep(folder);
  }
}

// With nothing indexed: modules under another tag of this tier mean the compiler writes
// for another build than this one reads.
void warn_on_cgtag_mismatch(const char *tier) {
  const Loader &s = overlay_state();
  const std::string base = s.root + "/" + s.game_id + "/" + tier + "/" + overlay_loader_arch_abi();
  char mine[128];
  snprintf(mine, sizeof mine, "cg%d_%08x_gc%08x_f%u", kOverlayCodegenSchema, PSX_OVERLAY_CODEGEN_HASH, s.config_hash,
           0u);
  DIR *d = opendir(base.c_str());
  if (!d) return;
  std::vector<std::string> tags;
  while (dirent *ent = readdir(d))
    if (!strncmp(ent->d_name, "cg", 2) && strcmp(ent->d_name, mine)) tags.push_back(ent->d_name);
  closedir(d);
  std::sort(tags.begin(), tags.end());
  for (const std::string &t : tags) {
    DIR *m = opendir((base + "/" + t).c_str());
    if (!m) continue;
    bool modules = false;
    while (dirent *ent = readdir(m))
      if (psx_overlay_cache_name_parse(ent->d_name, nullptr, nullptr)) modules = true;
    closedir(m);
    if (!modules) continue;
    loader_log(
        "*** OVERLAY CACHE HASH MISMATCH: this build reads %s/%s but shards exist under %s/%s. The autocompile "
        "is writing to a DIFFERENT codegen/config hash than this runtime reads -> ALL overlays run "
        "INTERPRETED (slow). Fix overlay_autocompile_cmd's --varniler/--runtime-include to match THIS build's "
        "framework.",
        tier, mine, tier, t.c_str());
    psx_log_err("overlay loader: %s\n", overlay_loader_last_msg());
  }
}

// The lazy manifest index from scratch over every cache entry in order.
void build_lazy_index() {
  Loader &s = overlay_state();
  s.lazy.clear();
  s.lazy_overflow = 0;
  std::fill(s.lazy_head.begin(), s.lazy_head.end(), -1);
  std::fill(s.lazy_tail.begin(), s.lazy_tail.end(), -1);
  s.lazy_pages.clear();
  std::fill(s.exact_bitmap.begin(), s.exact_bitmap.end(), 0u);
  // One bundle head per cache entry, -1 for none, so this must follow the final size and order of
  // s.cache.
  s.lazy_bundle.assign(s.cache.size(), -1);
  for (size_t i = 0; i < s.cache.size(); i++) {
    CacheEntry &e = s.cache[i];
    e.manifest_functions = 0;
    e.indexed_functions = 0;
    e.manifest_valid = 0;
    const std::string mpath = manifest_path_of(e.path);
    PsxOverlayManifest man;
    if (!parse_manifest(mpath.c_str(), &man)) continue;
    // The folder and the manifest must agree on the segment. On a mismatch manifest_valid stays 0
    // and none of its functions are indexed.
    if (man.segment != e.segment) {
      loader_log("manifest %s names segment 0x%08X, its directory 0x%08X -- left to the interpreter", mpath.c_str(),
                 man.segment, e.segment);
      loader_log_echo();
      overlay_manifest_free(&man);
      continue;
    }
    e.manifest_valid = 1;
    e.manifest_functions = man.count;
    for (int k = 0; k < man.count && !s.lazy_overflow; k++) {
      const PsxOverlayManifestFunction &f = man.records[k];
      // Skipped records leave indexed_functions below manifest_functions, which
      // load_bios_resident_shards() later reads as an incomplete module.
      if (!f.valid || f.range_count == 0) continue;
      if ((int)s.lazy.size() >= kLazyCap) {
        s.lazy_overflow = 1;
        break;
      }
      exact_bit_set(f.entry);
      const int li = (int)s.lazy.size();
      LazyEntry le;
      le.cache_index = (int)i;
      le.f = f;
      // Only the low 16 bits of the product survive, so entries 64 KiB apart share a chain:
      // physical 0x4 and 0x10004 both give 4 * 31153 = 124612, less 65536 = 59076. A search must
      // still compare the entry itself.
      const uint32_t chain = (phys(f.entry) * 31153u) & 0xFFFFu;
      // New records go in front, so a walk from the head meets later cache entries first, and the
      // tail stays at the first record inserted. The bundle list below grows the same way.
      le.next_chain = s.lazy_head[chain];
      if (s.lazy_tail[chain] < 0) s.lazy_tail[chain] = li;
      s.lazy_head[chain] = li;
      le.next_bundle = s.lazy_bundle[i];
      s.lazy_bundle[i] = li;
      s.lazy.push_back(le);
      e.indexed_functions++;
      // Only ranges that lie in RAM are put under watch.
      for (int r = 0; r < f.range_count; r++)
        if (in_ram(f.range_addr[r], f.range_len[r])) overlay_watch_set_range(phys(f.range_addr[r]), f.range_len[r]);
      if (!s.lazy_pages.add(li, f.range_addr, f.range_len, f.range_count)) s.lazy_overflow = 1;
    }
    overlay_manifest_free(&man);
    if (s.lazy_overflow) break;
  }
  // Clearing the bitmap above also wiped the bits of candidates already registered, so they are
  // set again here.
  for (const Candidate &c : s.cand) exact_bit_set(c.entry);
}

}  // namespace

// The full rescan: gcc modules are indexed ahead of tcc ones, with the higher rank. The index is
// built only once both tiers have been swept, since a sweep moves entries.
void scan_cache_dir() {
  Loader &s = overlay_state();
  s.cache.clear();
  scan_tier_cache_dirs("gcc", 2);
  scan_tier_cache_dirs("tcc", 1);
  for (CacheEntry &e : s.cache) e.resident = cache_path_is_bios_resident(e.path);
  build_lazy_index();
  if (s.cache.empty()) {
    warn_on_cgtag_mismatch("gcc");
    warn_on_cgtag_mismatch("tcc");
  }
  if (psx_switch_on(PSX_SW_OVERLAY_CACHE_INVENTORY)) {
    fprintf(stderr, "overlay cache scan: %d shared library file(s) indexed [arch=%s]\n", (int)s.cache.size(),
            overlay_loader_arch_abi());
    for (size_t i = 0; i < s.cache.size(); i++) {
      const CacheEntry &e = s.cache[i];
      const size_t slash = e.path.rfind('/');
      fprintf(stderr, "  [%d] %s (region=0x%08X, functions=%d%s)\n", (int)i, e.path.c_str() + slash + 1, e.region,
              e.indexed_functions, e.resident ? ", BIOS-resident" : "");
    }
  }
}

// Loads the marked modules up front instead of on demand.
void load_bios_resident_shards() {
  Loader &s = overlay_state();
  int loaded = 0, candidates = 0;
  for (size_t i = 0; i < s.cache.size(); i++) {
    // A copy, so e.path stays valid whatever loading does to s.cache.
    const CacheEntry e = s.cache[i];
    // Only a completely indexed module qualifies: with 12 functions in the manifest and 11 indexed
    // it is passed over. A count of 0 also covers a missing or refused manifest.
    if (!e.resident || e.manifest_functions == 0 || e.indexed_functions != e.manifest_functions || e.suppressed ||
        path_loaded(e.path))
      continue;
    const int r = load_one_dll(e.path, nullptr);
    if (r > 0) {
      loaded++;
      candidates += r;
    }
  }
  if (loaded) {
    loader_log("preloaded %d exact-guarded BIOS resident shard(s), %d candidates", loaded, candidates);
    loader_log_echo();
  }
}

// On success *out holds both the descriptor and the library, to be given back through
// module_handle_release(). On failure the descriptor is closed and *out is left untouched.
bool module_open(const std::string &path, ModuleHandle *out, bool quiet) {
  const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) {
    if (!quiet) loader_log("cannot open %s: %s", path.c_str(), strerror(errno));
    return false;
  }
  struct stat by_fd, by_path;
  std::string why;
  // Matching inode and device show that the path still names the file that was opened; a file
  // renamed over it in between gives a different inode.
  if (fstat(fd, &by_fd) || stat(path.c_str(), &by_path) || by_fd.st_ino != by_path.st_ino ||
      by_fd.st_dev != by_path.st_dev || !S_ISREG(by_fd.st_mode)) {
    if (!quiet) loader_log("module %s changed while it was opened -- left to the interpreter", path.c_str());
    close(fd);
    return false;
  }
  if (!overlay_module_elf_read(fd, nullptr, &why)) {
    if (!quiet && why == "no export dir")
      loader_log("no export dir in %s", path.c_str());
    else if (!quiet)
      loader_log("corrupt module %s: %s -- left to the interpreter", path.c_str(), why.c_str());
    close(fd);
    return false;
  }
  // The system loader knows a library by the name it was opened under: each loaded module
  // keeps the descriptor its name refers to.
  void *dl = open_by_fd(fd);
  if (!dl) {
    if (!quiet) loader_log("dlopen(%s) failed: %.160s", path.c_str(), dlerror());
    close(fd);
    return false;
  }
  *out = ModuleHandle{fd, dl};
  return true;
}

}  // namespace ovl

using namespace ovl;

void overlay_loader_check_cache(uint32_t, uint32_t, const uint8_t *) {}

// Returns 1 and the canonical path when the file lies inside the cache root and has a module's
// name. The caller should go on with the canonical form, which is what path_loaded() and the
// commit compare.
int published_path_valid(const char *path, char *canonical, size_t size) {
  if (!path || !*path || !overlay_state().active) return 0;
  if (overlay_state().canonical_root.empty()) {
    loader_log("publication rejected: cache root %s does not canonicalize", overlay_state().root.c_str());
    return 0;
  }
  char real[PATH_MAX];
  // realpath() resolves links and ".." first, so the prefix test below sees the real location; it
  // also fails for a file that does not exist.
  if (strlen(path) >= PATH_MAX || !realpath(path, real)) return 0;
  const std::string &root = overlay_state().canonical_root;
  // The slash test stops a sibling from matching: with root "/c/ov", the path "/c/ov2/m.so" shares
  // the prefix but has '2' at that position.
  if (strncmp(real, root.c_str(), root.size()) != 0 || real[root.size()] != '/') return 0;
  const char *leaf = strrchr(real, '/') + 1;
  if (!psx_overlay_cache_name_parse(leaf, nullptr, nullptr)) return 0;
  if (strlen(real) >= size) return 0;  // refused, never cut short
  memcpy(canonical, real, strlen(real) + 1);
  return 1;
}

// An opened module waiting to be committed, with its canonical path. It owns the handle until
// commit or discard.
struct PsxOverlayPrepared {
  std::string path;
  ModuleHandle handle;
};

// Does the opening and checking ahead of the commit and registers nothing. A null result leaves
// nothing to discard.
PsxOverlayPrepared *overlay_loader_prepare_published(const char *path) {
  char real[PATH_MAX];
  if (!published_path_valid(path, real, sizeof real)) return nullptr;
  ModuleHandle h;
  if (!module_open(real, &h)) return nullptr;
  return new PsxOverlayPrepared{real, h};
}

// Consumes p whether or not the load happens, so the pointer is dead afterwards. The result is 0
// when nothing was loaded.
int overlay_loader_commit_published(PsxOverlayPrepared *p) {
  if (!p) return 0;
  const uint64_t span = host_span_begin();
  int r = 0;
  char real[PATH_MAX];
  // The path is checked again because the file may have been moved or replaced by a link since the
  // prepare; loading is also held back during a freeze or a netplay resimulation.
  if (!overlay_state().load_freeze && !psx_netplay_is_resimulating() &&
      published_path_valid(p->path.c_str(), real, sizeof real) && p->path == real && !path_loaded(p->path))
    r = load_one_dll(p->path, &p->handle);
  overlay_loader_discard_prepared(p);
  host_span_end(HOST_SPAN_PUBLISH_COMMIT, span, r);
  return r;
}

void overlay_loader_discard_prepared(PsxOverlayPrepared *p) {
  if (!p) return;
  module_handle_release(&p->handle);
  delete p;
}

// The one-step form: 0 for a refused path, -1 for a module already loaded, otherwise the result of
// load_one_dll().
int overlay_loader_publish(const char *path) {
  char real[PATH_MAX];
  if (!published_path_valid(path, real, sizeof real)) {
    loader_log("publication rejected: %.200s is not a module inside the cache", path ? path : "(null)");
    return 0;
  }
  if (path_loaded(real)) return -1;
  return load_one_dll(real, nullptr);
}
