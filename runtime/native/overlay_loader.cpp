// The native overlay loader: the module cache (tag folders, ABI marker and preflight),
// loading one module with every check of the module contract, the candidates its
// functions become, and the dispatch that runs a candidate while RAM still holds the
// bytes it was compiled from (falling back to the interpreter otherwise), with lazy
// loading on a miss and the shadow diff that proves a candidate against the interpreter
// before it is trusted. Emulation thread only; the loader keeps one last-message buffer
// instead of logging.
#include "runtime/native/overlay_loader.h"

#include <dirent.h>
#include <dlfcn.h>
#include <elf.h>
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <climits>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "runtime/core/dirty_ram_dispatch.h"
#include "runtime/core/dirty_ram_tracking.h"
#include "runtime/core/dispatch.h"
#include "runtime/core/ds_data_shards.h"
#include "runtime/core/gte_precision.h"
#include "runtime/core/hooks.h"
#include "runtime/core/icache.h"
#include "runtime/core/interp_probes.h"
#include "runtime/core/interpreter.h"
#include "runtime/core/interrupts.h"
#include "runtime/core/ls_lockstep.h"
#include "runtime/core/overlay_watch.h"
#include "runtime/native/overlay_steering.h"
#include "runtime/support/crc32.h"
#include "runtime/support/host_profile.h"
#include "runtime/support/log.h"
#include "runtime/support/psx_switch.h"
#include "runtime/support/relaxed.h"

// 1 when the ranges (1 to 16, word-aligned, in RAM) hold no refused jump and every
// branch's delay slot lies inside them and is no branch itself.
static int ranges_delay_slots_hashed(const uint32_t *addresses, const uint32_t *lengths, int count);

namespace {

constexpr uint32_t kRamWindow = 0x800000;
constexpr int kMaxCandidates = 0x8000;
constexpr int kMaxModules = 4096;
constexpr int kActiveDepth = 64;
constexpr uint32_t kDiffPasses = 32;
constexpr int kMaxDivergences = 512;

using AbiFn = uint32_t (*)();
using PairFn = uint64_t (*)();
using InitFn = void (*)(const void *);
using FlushFn = void (*)();

struct Candidate {
  uint32_t entry = 0, segment = 0;
  PsxGenFn function = nullptr;
  uint32_t range_addr[16] = {}, range_len[16] = {};
  int range_count = 0;
  uint32_t expected_crc = 0, validation_sum = 0;
  int state = 1;  // 0 valid, 1 stale, 2 blacklisted
  int owner = -1;
  uint32_t diff_passes = 0;
  int device_touch = 0;
  int ran_native = 0;
};

struct Module {
  std::string path;
  void *handle = nullptr;
  FlushFn flush = nullptr;
  uint64_t pair_id = 0;
  int has_pair = 0;
  int fd = -1;  // the descriptor its name in /proc/self/fd refers to, open while it is loaded
};

// One module the cache holds.
struct CacheEntry {
  uint32_t region = 0, crc = 0, segment = 0x80000000u;
  int manifest_functions = 0, load_failed = 0, loaded = 0, mismatch_noted = 0;
  PsxOverlayManifest manifest;
  std::string path;
};

struct Divergence {
  uint64_t seq;
  uint32_t entry;
  int kind, index;
  uint32_t native_value, interp_value;
  uint64_t cycle_native, cycle_interp;
};

struct Loader {
  int active = 0, native_exec = 1, diff_mode = 0;
  std::string root, game_id, canonical_root;
  uint32_t config_hash = 0;
  std::vector<Candidate> cand;
  std::vector<Module> modules;
  std::vector<CacheEntry> cache;
  std::vector<uint32_t> exact_bitmap = std::vector<uint32_t>(kRamWindow / 4 / 32);
  int valid_count = 0;
  uint64_t native_dispatches = 0, interp_dispatches = 0, invalidations = 0, revalidations = 0, stale = 0,
           no_manifest = 0, rehashes = 0, lazy_loads = 0;
  uint32_t last_crc = 0;
  uint32_t selfmod_pc = 0, selfmod_address = 0, selfmod_size = 0;
  uint64_t selfmod_count = 0;
  int active_stack[kActiveDepth] = {};
  uint64_t active_epoch[kActiveDepth] = {};  // the delivery epoch each native run began in
  int active_depth = 0;
  FlushFn pending_flush = nullptr;
  // The entry of the native function running now (0: none); the debug server's phase
  // sampler reads it from its own thread.
  PsxRelaxed<uint32_t> native_inprogress{0};
  // Shadow diff.
  int in_shadow = 0, shadow_native_exec = 0, shadow_cand = -1;
  uint64_t shadow_epoch = 0;
  uint64_t shadow_calls = 0, shadow_divs = 0, shadow_skipped = 0, shadow_escapes = 0, shadow_escapes_native = 0;
  std::vector<Divergence> divs;
  int detail_captured = 0;
  uint32_t detail_addr = 0, detail_native[32] = {}, detail_interp[32] = {};
  uint32_t detail_hi[2] = {}, detail_lo[2] = {};

  // The cache entries' manifests are the loader's own: a program that ends without a
  // shutdown must not lose them.
  Loader() = default;
  Loader &operator=(Loader &&) = default;
  ~Loader() {
    for (CacheEntry &e : cache) overlay_manifest_free(&e.manifest);
  }
};

Loader s;
char s_last_msg[256];
void *s_callbacks[kPsxNativeServiceSlots];
void offer_services();

__attribute__((format(printf, 1, 2))) void loader_log(const char *fmt, ...) {
  va_list ap;
  va_start(ap, fmt);
  vsnprintf(s_last_msg, sizeof s_last_msg, fmt, ap);
  va_end(ap);
}

uint32_t phys(uint32_t a) { return a & 0x1FFFFFFFu; }

bool in_ram(uint32_t address, uint32_t length) {
  const uint64_t start = phys(address);
  return start + length <= (uint64_t)g_psx_ram_mask + 1 && start + length <= kRamWindow;
}

uint32_t ranges_crc(const uint32_t *addr, const uint32_t *len, int n, bool *inside) {
  uint32_t crc = 0xFFFFFFFFu;
  *inside = true;
  for (int i = 0; i < n; i++) {
    if (!g_psx_ram || !in_ram(addr[i], len[i])) {
      *inside = false;
      return 0;
    }
    crc = crc32_update(crc, g_psx_ram + phys(addr[i]), len[i]);
  }
  return ~crc;
}

uint32_t ranges_pagegen(const uint32_t *addr, const uint32_t *len, int n) {
  uint32_t sum = 0;
  for (int i = 0; i < n; i++)
    if (in_ram(addr[i], len[i])) sum += overlay_watch_pagegen_sum(phys(addr[i]), len[i]);
  return sum;
}

void bitmap_set(uint32_t entry) {
  const uint32_t off = phys(entry);
  if (off < kRamWindow && !(off & 3)) s.exact_bitmap[off >> 7] |= 1u << ((off >> 2) & 31);
}

// CRC and delay-slot rule against RAM now; the candidate's sum and state follow.
bool validate(Candidate &c) {
  const uint32_t sum = ranges_pagegen(c.range_addr, c.range_len, c.range_count);
  if (c.state == 0 && sum == c.validation_sum) return true;
  bool inside = false;
  const uint32_t crc = ranges_crc(c.range_addr, c.range_len, c.range_count, &inside);
  s.rehashes++;
  s.last_crc = crc;
  c.validation_sum = sum;
  const bool ok = inside && crc == c.expected_crc && ranges_delay_slots_hashed(c.range_addr, c.range_len, c.range_count);
  if (c.state == 2) return false;
  if (ok && c.state == 1) {
    c.state = 0;
    s.valid_count++;
    s.revalidations++;
  } else if (!ok && c.state == 0) {
    c.state = 1;
    s.valid_count--;
    s.invalidations++;
  }
  return ok;
}

int cand_register(uint32_t entry, PsxGenFn fn, const PsxOverlayManifestFunction &rec, int owner) {
  if ((int)s.cand.size() >= kMaxCandidates || !man_structurally_valid(&rec)) return 0;
  Candidate c;
  c.entry = phys(entry);
  c.segment = entry & 0xE0000000u;
  c.function = fn;
  c.range_count = rec.range_count;
  for (int i = 0; i < rec.range_count; i++) {
    c.range_addr[i] = phys(rec.range_addr[i]);
    c.range_len[i] = rec.range_len[i];
    if (in_ram(c.range_addr[i], c.range_len[i])) overlay_watch_set_range(c.range_addr[i], c.range_len[i]);
  }
  c.expected_crc = rec.expected_crc;
  c.owner = owner;
  c.state = 1;
  c.validation_sum = ~0u;
  validate(c);
  s.cand.push_back(c);
  bitmap_set(entry);
  return 1;
}

// ---- ELF exports ---------------------------------------------------------------------------

// Checks the open module file as an ELF shared object for this host before the system
// loader maps it (a file cut short would fault in the loader, not fail) and collects its
// exported "func_XXXXXXXX" names from .dynsym. Empty `why` when it is sound.
}  // namespace

bool overlay_module_elf_read(int fd, std::vector<uint32_t> *exports, std::string *why) {
  struct stat st;
  if (fstat(fd, &st) || st.st_size < (off_t)sizeof(Elf64_Ehdr)) {
    *why = "too short for an ELF header";
    return false;
  }
  const size_t size = (size_t)st.st_size;
  void *map = mmap(nullptr, size, PROT_READ, MAP_PRIVATE, fd, 0);
  if (map == MAP_FAILED) {
    *why = "cannot be mapped";
    return false;
  }
  const auto *b = static_cast<const uint8_t *>(map);
  // Tables may stand at any offset: each record is copied out rather than read in place.
  auto record = [&](auto &out, uint64_t offset) { std::memcpy(&out, b + offset, sizeof out); };
  Elf64_Ehdr eh;
  record(eh, 0);
  auto table_fits = [&](uint64_t off, uint64_t count, uint64_t entsize) {
    return off <= size && count <= (size - off) / entsize;
  };
  *why = "";
  if (memcmp(eh.e_ident, ELFMAG, SELFMAG) || eh.e_ident[EI_CLASS] != ELFCLASS64 || eh.e_ident[EI_DATA] != ELFDATA2LSB ||
      eh.e_type != ET_DYN || eh.e_machine != EM_X86_64)
    *why = "not an x86-64 ELF shared object";
  else if (eh.e_phentsize != sizeof(Elf64_Phdr) || !table_fits(eh.e_phoff, eh.e_phnum, sizeof(Elf64_Phdr)) ||
           eh.e_shentsize != sizeof(Elf64_Shdr) || !table_fits(eh.e_shoff, eh.e_shnum, sizeof(Elf64_Shdr)))
    *why = "header tables outside the file";
  for (int i = 0; i < eh.e_phnum && why->empty(); i++) {
    Elf64_Phdr ph;
    record(ph, eh.e_phoff + (uint64_t)i * sizeof ph);
    if (ph.p_type == PT_LOAD && (ph.p_offset > size || ph.p_filesz > size - ph.p_offset))
      *why = "a loadable segment lies past the end of the file";
  }
  bool dynsym = false;
  if (why->empty()) {
    for (int i = 0; i < eh.e_shnum && !dynsym; i++) {
      Elf64_Shdr sh, str;
      record(sh, eh.e_shoff + (uint64_t)i * sizeof sh);
      if (sh.sh_type != SHT_DYNSYM || sh.sh_link >= eh.e_shnum) continue;
      record(str, eh.e_shoff + (uint64_t)sh.sh_link * sizeof str);
      if (sh.sh_entsize != sizeof(Elf64_Sym) || !table_fits(sh.sh_offset, sh.sh_size, 1) ||
          !table_fits(str.sh_offset, str.sh_size, 1))
        break;
      dynsym = true;
      const char *names = reinterpret_cast<const char *>(b + str.sh_offset);
      for (size_t k = 0; k < sh.sh_size / sizeof(Elf64_Sym); k++) {
        Elf64_Sym sym;
        record(sym, sh.sh_offset + k * sizeof sym);
        if (sym.st_shndx == SHN_UNDEF || sym.st_name >= str.sh_size) continue;
        // "func_" and eight hex digits, ended inside the table: nothing is read past it.
        const char *n = names + sym.st_name;
        const uint64_t room = str.sh_size - sym.st_name;
        if (room < 14 || strnlen(n, 14) != 13 || strncmp(n, "func_", 5)) continue;
        uint32_t v = 0;
        bool hex = true;
        for (int d = 5; d < 13 && hex; d++) {
          const char c = n[d];
          hex = std::isxdigit((unsigned char)c) != 0;
          v = v << 4 | (uint32_t)(c <= '9' ? c - '0' : (c | 0x20) - 'a' + 10);
        }
        if (!hex || v == 0) continue;
        if (exports) exports->push_back(v);
      }
    }
    if (!dynsym) *why = "no export dir";
  }
  munmap(map, size);
  return why->empty();
}

namespace {

std::string manifest_path_of(const std::string &path) {
  if (path.size() > 3 && path.compare(path.size() - 3, 3, ".so") == 0) return path.substr(0, path.size() - 3) + ".ranges";
  return path + ".ranges";
}

uint32_t segment_of_folder(const std::string &path) {
  const size_t slash = path.rfind('/');
  const std::string dir = slash == std::string::npos ? std::string() : path.substr(0, slash);
  const size_t s2 = dir.rfind('/');
  std::string leaf = s2 == std::string::npos ? dir : dir.substr(s2 + 1);
  for (char &ch : leaf) ch = (char)tolower((unsigned char)ch);
  if (leaf == "seg-kuseg") return 0;
  if (leaf == "seg-kseg1") return 0xA0000000u;
  return 0x80000000u;
}

// The library of an open module file, loaded through its descriptor so that what is
// checked is what is mapped.
void *open_by_fd(int fd) {
  char proc[64];
  snprintf(proc, sizeof proc, "/proc/self/fd/%d", fd);
  return dlopen(proc, RTLD_NOW | RTLD_LOCAL);
}

int load_module_fd(const std::string &path, int fd) {
  PsxOverlayManifest man;
  const std::string mpath = manifest_path_of(path);
  if (!parse_manifest(mpath.c_str(), &man) || man.count == 0) {
    loader_log("no/empty manifest %s — module left to interpreter", mpath.c_str());
    return 0;
  }
  struct Release {
    PsxOverlayManifest *m;
    ~Release() { overlay_manifest_free(m); }
  } release{&man};
  const uint32_t folder = segment_of_folder(path);
  if (man.segment != folder) {
    loader_log("manifest %s names segment 0x%08X, not its directory's 0x%08X -- module left to interpreter",
               mpath.c_str(), man.segment, folder);
    return 0;
  }
  for (const Module &m : s.modules)
    if (m.has_pair && man.has_pair && m.pair_id == man.pair_id) {
      loader_log("validated duplicate overlay pair in %s -- reusing canonical candidate bundle", path.c_str());
      return -1;
    }
  if ((int)s.modules.size() >= kMaxModules) {
    loader_log("overlay module owner table full for %s", path.c_str());
    return 0;
  }
  std::vector<uint32_t> exports;
  std::string why;
  if (!overlay_module_elf_read(fd, &exports, &why)) {
    if (why == "no export dir")
      loader_log("no export dir in %s", path.c_str());
    else
      loader_log("corrupt module %s: %s -- left to the interpreter", path.c_str(), why.c_str());
    return 0;
  }
  // The system loader knows a library by the name it was opened under: a descriptor
  // number used again would hand back the module loaded under it before, so each loaded
  // module keeps a descriptor of its own.
  const int keep = fcntl(fd, F_DUPFD_CLOEXEC, 0);
  void *h = keep >= 0 ? open_by_fd(keep) : nullptr;
  if (!h) {
    loader_log("dlopen(%s) failed: %.160s", path.c_str(), keep >= 0 ? dlerror() : strerror(errno));
    if (keep >= 0) close(keep);
    return 0;
  }
  auto refuse = [&](int r) {
    dlclose(h);
    close(keep);
    return r;
  };
  auto abi = reinterpret_cast<AbiFn>(dlsym(h, "overlay_abi"));
  const uint32_t got = abi ? abi() : 0;
  if (got != kOverlayModuleAbi) {
    loader_log("ABI/flavor mismatch in %s: dll=0x%X runtime=0x%X — rejecting without pathname deletion", path.c_str(),
               got, kOverlayModuleAbi);
    return refuse(0);
  }
  auto pair = reinterpret_cast<PairFn>(dlsym(h, "overlay_pair_id"));
  if ((pair != nullptr) != (man.has_pair != 0) || (pair && pair() != man.pair_id)) {
    loader_log("DLL/manifest pair mismatch in %s -- rejecting without deleting (publication may be in progress)",
               path.c_str());
    return refuse(0);
  }
  auto init = reinterpret_cast<InitFn>(dlsym(h, "overlay_init"));
  if (!init) {
    loader_log("no overlay_init in %s", path.c_str());
    return refuse(0);
  }
  for (int i = 0; i < man.count; i++) {
    char name[16];
    snprintf(name, sizeof name, "func_%08X", man.records[i].entry);
    if (!dlsym(h, name)) {
      loader_log("manifest/export mismatch in %s: missing %s -- rejecting whole module", path.c_str(), name);
      return refuse(0);
    }
  }
  auto flush = reinterpret_cast<FlushFn>(dlsym(h, "overlay_flush_cycles"));
  if (!flush) {
    loader_log("no ABI-v11 cycle flush export in %s", path.c_str());
    return refuse(0);
  }
  if (man.count > kMaxCandidates - (int)s.cand.size()) {
    loader_log("*** CANDIDATE TABLE SHORTFALL (%d): rejecting complete %s pair (%d manifest candidates)", kMaxCandidates,
               path.c_str(), man.count);
    return refuse(0);
  }
  offer_services();
  init(s_callbacks);
  const int owner = (int)s.modules.size();
  int registered = 0;
  for (uint32_t e : exports) {
    const PsxOverlayManifestFunction *rec = nullptr;
    for (int i = 0; i < man.count && !rec; i++)
      if (man.records[i].entry == e && man.records[i].range_count > 0) rec = &man.records[i];
    char name[16];
    snprintf(name, sizeof name, "func_%08X", e);
    if (!rec) {
      s.no_manifest++;
      continue;
    }
    registered += cand_register(e, reinterpret_cast<PsxGenFn>(dlsym(h, name)), *rec, owner);
  }
  loader_log("loaded %s -> %d candidates (%llu no-manifest)", path.c_str(), registered,
             (unsigned long long)s.no_manifest);
  if (registered == 0) return refuse(0);
  s.modules.push_back(Module{path, h, flush, man.pair_id, man.has_pair, keep});
  return registered;
}

// ---- the cache ---------------------------------------------------------------------------

void abi_preflight_sweep(const std::string &folder) {
  char marker[PATH_MAX];
  if (snprintf(marker, sizeof marker, "%s/.abi_%08x.ok", folder.c_str(), kOverlayModuleAbi) >= (int)sizeof marker)
    return;
  if (access(marker, F_OK) == 0) return;
  int rejected = 0, kept = 0;
  for (size_t i = 0; i < s.cache.size();) {
    CacheEntry &e = s.cache[i];
    if (e.path.compare(0, folder.size() + 1, folder + "/") != 0 || e.path.find('/', folder.size() + 1) != std::string::npos) {
      i++;
      continue;
    }
    const int fd = open(e.path.c_str(), O_RDONLY | O_CLOEXEC);
    std::string why;
    void *h = fd >= 0 && overlay_module_elf_read(fd, nullptr, &why) ? open_by_fd(fd) : nullptr;
    auto abi = h ? reinterpret_cast<AbiFn>(dlsym(h, "overlay_abi")) : nullptr;
    const bool ok = abi && abi() == kOverlayModuleAbi;
    if (h) dlclose(h);
    if (fd >= 0) close(fd);
    if (ok) {
      kept++;
      i++;
      continue;
    }
    rejected++;
    overlay_manifest_free(&e.manifest);
    e = std::move(s.cache.back());
    s.cache.pop_back();
  }
  if (rejected) {
    loader_log("abi preflight: rejected %d stale module(s), kept %d in %s", rejected, kept, folder.c_str());
    psx_log("overlay loader: %s\n", s_last_msg);
    return;
  }
  const int fd = open(marker, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (fd >= 0) close(fd);
}

void scan_one_cache_dir(const std::string &folder) {
  DIR *d = opendir(folder.c_str());
  if (!d) return;
  std::vector<std::string> names;
  while (dirent *ent = readdir(d)) {
    if (psx_overlay_cache_name_parse(ent->d_name, nullptr, nullptr)) names.push_back(ent->d_name);
  }
  closedir(d);
  const uint32_t seg = segment_of_folder(folder + "/x");
  for (const std::string &n : names) {
    if ((int)s.cache.size() >= kMaxModules) break;
    CacheEntry e;
    psx_overlay_cache_name_parse(n.c_str(), &e.region, &e.crc);
    e.segment = seg;
    e.path = folder + "/" + n;
    s.cache.push_back(std::move(e));
  }
  abi_preflight_sweep(folder);
}

void scan_cache_dir() {
  for (CacheEntry &e : s.cache) overlay_manifest_free(&e.manifest);
  s.cache.clear();
  char tag[PATH_MAX];
  if (!overlay_cache_tag_dir("gcc", tag, sizeof tag)) return;
  const std::string base = tag;
  scan_one_cache_dir(base);
  scan_one_cache_dir(base + "/seg-kuseg");
  scan_one_cache_dir(base + "/seg-kseg1");
  for (CacheEntry &e : s.cache) {
    const std::string mpath = manifest_path_of(e.path);
    if (!parse_manifest(mpath.c_str(), &e.manifest)) continue;
    if (e.manifest.segment != e.segment) {
      loader_log("manifest %s names segment 0x%08X, its directory 0x%08X -- left to the interpreter", mpath.c_str(),
                 e.manifest.segment, e.segment);
      overlay_manifest_free(&e.manifest);
      continue;
    }
    e.manifest_functions = e.manifest.count;
    for (int i = 0; i < e.manifest.count; i++) bitmap_set(e.manifest.records[i].entry);
  }
  for (const Module &m : s.modules)
    for (CacheEntry &e : s.cache)
      if (e.path == m.path) e.loaded = 1;
}

// A module file opened and checked to be the file the path names now (its inode), then
// loaded through the descriptor.
int load_path(const std::string &path) {
  const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) {
    loader_log("cannot open %s: %s", path.c_str(), strerror(errno));
    return 0;
  }
  struct stat by_fd, by_path;
  int r = 0;
  if (fstat(fd, &by_fd) || stat(path.c_str(), &by_path) || by_fd.st_ino != by_path.st_ino ||
      by_fd.st_dev != by_path.st_dev || !S_ISREG(by_fd.st_mode))
    loader_log("module %s changed while it was opened -- left to the interpreter", path.c_str());
  else
    r = load_module_fd(path, fd);
  close(fd);
  psx_log("overlay loader: %s\n", s_last_msg);
  return r;
}

bool lazy_entry_matches(const PsxOverlayManifestFunction &f) {
  if (!man_structurally_valid(&f)) return false;
  bool inside = false;
  const uint32_t crc = ranges_crc(f.range_addr, f.range_len, f.range_count, &inside);
  s.last_crc = crc;
  return inside && crc == f.expected_crc && ranges_delay_slots_hashed(f.range_addr, f.range_len, f.range_count);
}

// A dispatch miss at `pc`: loads the module whose function has this entry and whose
// bytes are in RAM now (all of its functions matching first; newer region CRC breaks ties
// by index order). 1 when it registered candidates.
int try_load_region(uint32_t pc) {
  for (int attempt = 0; attempt < (int)s.cache.size(); attempt++) {
    CacheEntry *best = nullptr;
    bool best_complete = false;
    for (CacheEntry &e : s.cache) {
      if (e.loaded || e.load_failed || !e.manifest_functions) continue;
      const PsxOverlayManifestFunction *hit = nullptr;
      for (int i = 0; i < e.manifest.count && !hit; i++)
        if (e.manifest.records[i].entry == pc) hit = &e.manifest.records[i];
      if (!hit) continue;
      if (!lazy_entry_matches(*hit)) {
        if (!e.mismatch_noted) {
          e.mismatch_noted = 1;
          loader_log("%s was built from other bytes than RAM holds at 0x%08X -- left to the interpreter",
                     e.path.c_str(), pc);
          psx_log("overlay loader: %s\n", s_last_msg);
        }
        continue;
      }
      bool complete = true;
      for (int i = 0; i < e.manifest.count && complete; i++) complete = lazy_entry_matches(e.manifest.records[i]);
      if (!best || (complete && !best_complete)) {
        best = &e;
        best_complete = complete;
      }
    }
    if (!best) return 0;
    s.lazy_loads++;
    const int r = load_path(best->path);
    if (r >= 1) {
      best->loaded = 1;
      return 1;
    }
    best->load_failed = 1;
  }
  return 0;
}

// ---- running a candidate ---------------------------------------------------------------------

void run_candidate(CPUState *cpu, int index) {
  Candidate &c = s.cand[(size_t)index];
  s.native_dispatches++;
  if (!c.ran_native && !s.in_shadow) {
    c.ran_native = 1;
    psx_log("overlay loader: 0x%08X runs natively\n", c.entry);
  }
  if (s.active_depth < kActiveDepth) {
    s.active_stack[s.active_depth] = index;
    s.active_epoch[s.active_depth] = psx_exception_setjmp_epoch();
  }
  s.active_depth++;
  FlushFn prev = s.pending_flush;
  if (prev) prev();
  s.pending_flush = c.owner >= 0 ? s.modules[(size_t)c.owner].flush : nullptr;
  const int phase = psx_exec_phase_exchange(kExecPhaseNativeModule);
  const uint32_t outer_native = s.native_inprogress;
  s.native_inprogress = c.entry;
  const uint64_t ring_seq = overlay_steer_ring_begin(c.entry, c.expected_crc);
  c.function(cpu);
  overlay_steer_ring_returned(ring_seq);
  if (s.pending_flush) s.pending_flush();
  s.pending_flush = prev;
  s.native_inprogress = outer_native;
  psx_exec_phase_exchange(phase);
  s.active_depth--;
}

void add_divergence(const Candidate &c, int kind, int index, uint32_t native_value, uint32_t interp_value,
                    uint64_t cn, uint64_t ci) {
  if ((int)s.divs.size() >= kMaxDivergences) return;
  int per_entry = 0;
  for (const Divergence &d : s.divs) per_entry += d.entry == c.entry;
  if (per_entry >= 16) return;
  s.divs.push_back(Divergence{s.shadow_calls, c.entry, kind, index, native_value, interp_value, cn, ci});
}

// The interpreter runs the call for real while the bus records it; the candidate then
// replays it on a private copy of the registers against that recording, and the two
// outcomes are compared. Answers 1 (the interpreter's run stands) or 0 to fall back.
int shadow_run(CPUState *cpu, int index, uint32_t pc) {
  if (psx_get_in_exception()) return 0;
  Candidate &c = s.cand[(size_t)index];
  s.in_shadow = 1;
  s.shadow_epoch = psx_exception_setjmp_epoch();
  const int native = s.native_exec;
  s.shadow_native_exec = native;
  s.native_exec = 0;
  const CPUState start = *cpu;
  const uint64_t cycle0 = psx_cycle_count;
  // The instruction cache is recorded and replayed with the bus: the candidate's re-run
  // fetches against the cache the interpreter's run began with, and leaves the live one
  // as that run left it.
  const int recording = ls_shadow_record_begin();
  if (recording) psx_icache_shadow_record_begin();
  dirty_ram_dispatch(cpu, pc, cpu->gpr[31]);
  uint32_t trace_ops = 0;
  int saw_exception = 0;
  const int replayable = recording && ls_shadow_record_end(&trace_ops, &saw_exception) && !saw_exception;
  s.shadow_calls++;
  const uint64_t cycle_interp = psx_cycle_count - cycle0;
  if (!replayable) {
    psx_icache_shadow_abort();
    s.shadow_skipped++;
    s.native_exec = native;
    s.in_shadow = 0;
    return 1;
  }
  CPUState mine = start;
  mine.pc = 0;
  int ok = ls_shadow_replay_begin();
  if (ok) psx_icache_shadow_replay_begin();
  const uint64_t cycle_before = psx_cycle_count;
  if (ok) {
    s.shadow_cand = index;
    // The replay's GTE work leaves no precise values, caches or statistics behind: the
    // interpreter's run already made them.
    const int sandbox = gte_replay_side_effects_begin();
    run_candidate(&mine, index);
    if (sandbox) gte_replay_side_effects_end();
    s.shadow_cand = -1;
    ok = ls_shadow_replay_end(nullptr, nullptr, nullptr, nullptr, nullptr, nullptr);
  }
  psx_icache_shadow_replay_end();
  const uint64_t cycle_native = psx_cycle_count - cycle_before;
  // The replay's time is not guest time: the interpreter's run already counted it.
  psx_cycle_count = cycle_before;
  s.native_exec = native;
  s.in_shadow = 0;
  int kind = 0, idx = -1;
  uint32_t nv = 0, iv = 0;
  if (!ok) {
    kind = 16;
  } else if (mine.pc != cpu->pc && !(mine.pc == 0 && cpu->pc == start.gpr[31])) {
    kind = 1, nv = mine.pc, iv = cpu->pc;
  } else {
    for (int r = 0; r < 32 && !kind; r++)
      if (mine.gpr[r] != cpu->gpr[r]) kind = 2, idx = r, nv = mine.gpr[r], iv = cpu->gpr[r];
    if (!kind && mine.hi != cpu->hi) kind = 3, nv = mine.hi, iv = cpu->hi;
    if (!kind && mine.lo != cpu->lo) kind = 4, nv = mine.lo, iv = cpu->lo;
  }
  if (!kind) {
    if (c.diff_passes < kDiffPasses && ++c.diff_passes == kDiffPasses)
      psx_log("overlay loader: 0x%08X matched the interpreter %u times\n", c.entry, kDiffPasses);
    return 1;
  }
  c.diff_passes = 0;
  c.device_touch = 1;
  s.shadow_divs++;
  if (!s.detail_captured) {
    s.detail_captured = 1;
    s.detail_addr = c.entry;
    memcpy(s.detail_native, mine.gpr, sizeof mine.gpr);
    memcpy(s.detail_interp, cpu->gpr, sizeof cpu->gpr);
    s.detail_hi[0] = mine.hi, s.detail_hi[1] = cpu->hi;
    s.detail_lo[0] = mine.lo, s.detail_lo[1] = cpu->lo;
  }
  add_divergence(c, kind, idx, nv, iv, cycle_native, cycle_interp);
  psx_log("overlay loader: 0x%08X diverged from the interpreter (kind %d, index %d: 0x%08X against 0x%08X)\n",
          c.entry, kind, idx, nv, iv);
  return 1;
}

// The first usable candidate for `pc` (exact entry, same segment), or -1.
int find_exact(uint32_t pc) {
  for (size_t i = 0; i < s.cand.size(); i++) {
    Candidate &c = s.cand[i];
    if (c.entry != phys(pc) || c.segment != (pc & 0xE0000000u) || c.state == 2) continue;
    if (validate(c)) return (int)i;
    s.stale++;
  }
  return -1;
}

// ---- the core's hook record ----------------------------------------------------------------

void note_code_write() {}

void active_write_check(uint32_t address, uint32_t size) {
  const uint32_t a = phys(address);
  for (int d = 0; d < s.active_depth && d < kActiveDepth; d++) {
    Candidate &c = s.cand[(size_t)s.active_stack[d]];
    if (c.state == 2) continue;
    for (int r = 0; r < c.range_count; r++) {
      if (a < c.range_addr[r] + c.range_len[r] && c.range_addr[r] < a + size) {
        if (c.state == 0) s.valid_count--;
        c.state = 2;
        s.selfmod_count++;
        s.selfmod_pc = g_debug_last_store_pc;
        s.selfmod_address = address;
        s.selfmod_size = size;
        loader_log("blacklist self-mod entry 0x%08X (write 0x%08X)", c.entry, address);
        break;
      }
    }
  }
}

void resync_after_restore() {
  for (Candidate &c : s.cand) c.validation_sum ^= 0x80000000u;
}

int resident_crc_at(uint32_t, uint32_t *crc) {
  *crc = s.last_crc;
  return 0;
}

// A long jump out of a shadow run: the interpreter's part stands where it got to, the
// recording or replay is dropped, and a candidate whose replay was cut short is not
// trusted again.
void shadow_escape_cleanup() {
  ls_shadow_abort();
  gte_replay_side_effects_end();
  gte_precision_speculative_end();
  psx_icache_shadow_abort();
  s.shadow_escapes++;
  if (s.shadow_cand >= 0) {
    Candidate &c = s.cand[(size_t)s.shadow_cand];
    c.device_touch = 1;
    c.diff_passes = 0;
    s.shadow_escapes_native++;
  }
  s.shadow_cand = -1;
  s.native_exec = s.shadow_native_exec;
  s.in_shadow = 0;
}

// A long jump to a delivery set up at `epoch` leaves every native run that began in that
// epoch or a later one (a jump to a newer one stays inside the runs).
void escape_fixup(uint64_t epoch) {
  if (s.pending_flush) s.pending_flush();
  s.pending_flush = nullptr;
  while (s.active_depth > 0 &&
         (s.active_depth > kActiveDepth || epoch <= s.active_epoch[s.active_depth - 1]))
    s.active_depth--;
  if (s.in_shadow && epoch <= s.shadow_epoch) shadow_escape_cleanup();
}

void scheduler_escape_fixup() {
  if (s.pending_flush) s.pending_flush();
  s.pending_flush = nullptr;
  s.active_depth = 0;
  if (s.in_shadow) shadow_escape_cleanup();
}

int is_candidate_hook(uint32_t p) { return overlay_loader_is_candidate(p); }
int shadow_diff_active() { return s.in_shadow; }

void install_hooks() {
  PsxNativeHooks h{};
  h.is_candidate = is_candidate_hook;
  h.dispatch = overlay_loader_dispatch;
  h.call_native = overlay_loader_call_native;
  h.note_code_write = note_code_write;
  h.active_write_check = active_write_check;
  h.resync_validation_after_restore = resync_after_restore;
  h.resident_crc_at = resident_crc_at;
  h.shadow_escape_fixup = escape_fixup;
  h.shadow_scheduler_escape_fixup = scheduler_escape_fixup;
  h.shadow_diff_active = shadow_diff_active;
  psx_hooks_set_native(&h);
}

// The services a module may call (slot order of the module contract: 0 guest call,
// 1 and 2 interrupt checks, 3 cycle charge, 16 bad entry, 46 the last-store PC word, 50
// NCLIP's exact sign);
// the widescreen margin and rewrites come from the core's offered slots.
// A guest call out of a module crosses from native code into the dispatcher and back:
// the crossing probe notes it on the way out and on the way back.
void cb_dispatch_call(CPUState *cpu, uint32_t target, uint32_t return_pc) {
  interp_probes_xprobe_call_note(cpu, target, return_pc, 0);
  const int phase = psx_exec_phase_exchange(kExecPhaseCalledFromInterpreter);
  psx_dispatch_call(cpu, target, return_pc);
  psx_exec_phase_exchange(phase);
  interp_probes_xprobe_call_note(cpu, target, return_pc, 1);
}
void cb_check_interrupts(CPUState *cpu) {
  if (!overlay_steer_irq_skip()) psx_check_interrupts(cpu);
}
void cb_check_interrupts_at(CPUState *cpu, uint32_t resume) {
  if (!overlay_steer_irq_skip()) psx_check_interrupts_at(cpu, resume);
}
void cb_charge(uint32_t cycles) { psx_advance_cycles(cycles); }

void fill_callbacks() {
  memset(s_callbacks, 0, sizeof s_callbacks);
  s_callbacks[0] = reinterpret_cast<void *>(cb_dispatch_call);
  s_callbacks[1] = reinterpret_cast<void *>(cb_check_interrupts);
  s_callbacks[2] = reinterpret_cast<void *>(cb_check_interrupts_at);
  s_callbacks[3] = reinterpret_cast<void *>(cb_charge);
  s_callbacks[16] = reinterpret_cast<void *>(psx_native_bad_entry);
  s_callbacks[46] = static_cast<void *>(&g_debug_last_store_pc);
  s_callbacks[50] = reinterpret_cast<void *>(gte_nclip_exact_sign);
}

// The slots the layers above the core offer (they may install after the loader's init).
void offer_services() {
  for (int i = 0; i < kPsxNativeServiceSlots; i++)
    if (void *fn = psx_hooks_native_service(i)) s_callbacks[i] = fn;
}

// Appends to a dump, never past its buffer; `total` sums what the formats produced.
struct Dump {
  char *buf;
  int size, used = 0, total = 0;
  __attribute__((format(printf, 2, 3))) void add(const char *fmt, ...) {
    va_list ap;
    va_start(ap, fmt);
    const int room = size - used > 0 ? size - used : 0;
    const int n = vsnprintf(room ? buf + used : nullptr, (size_t)room, fmt, ap);
    va_end(ap);
    if (n < 0) return;
    total += n;
    used += n < room ? n : (room ? room - 1 : 0);
  }
  int left() const { return size - used; }
  // The closing text always goes in: records already written give way to it.
  void close(const char *tail) {
    const int need = (int)strlen(tail);
    if (used + need >= size) used = size - 1 - need > 0 ? size - 1 - need : 0;
    add("%s", tail);
  }
};

const char *const kRegNames[32] = {"zero", "at", "v0", "v1", "a0", "a1", "a2", "a3", "t0", "t1", "t2",
                                   "t3",   "t4", "t5", "t6", "t7", "s0", "s1", "s2", "s3", "s4", "s5",
                                   "s6",   "s7", "t8", "t9", "k0", "k1", "gp", "sp", "fp", "ra"};

}  // namespace

// ---- public operations ------------------------------------------------------------------------

uint32_t overlay_loader_codegen_hash() { return kOverlayCodegenHash; }

void *const *overlay_loader_callbacks() {
  // A BIOS module may be loaded before (or without) the overlay loader's start.
  fill_callbacks();
  offer_services();
  return s_callbacks;
}
const char *overlay_loader_arch_abi() { return "linux-x64"; }

int overlay_cache_tag_dir(const char *tier, char *out, size_t size) {
  const int n = snprintf(out, size, "%s/%s/%s/%s/cg%d_%08x_gc%08x_f%u", s.root.c_str(), s.game_id.c_str(), tier,
                         overlay_loader_arch_abi(), kOverlayCodegenSchema, kOverlayCodegenHash, s.config_hash, 0u);
  return n > 0 && (size_t)n < size;
}

int overlay_loader_init(const char *cache_root, const char *game_id, uint32_t config_hash) {
  overlay_loader_shutdown();
  if (!cache_root || !game_id || strlen(cache_root) > 511 || strlen(game_id) > 63) {
    loader_log("cache root or game identifier too long for the loader -- native overlays off");
    return 0;
  }
  s.root = cache_root;
  while (s.root.size() > 1 && s.root.back() == '/') s.root.pop_back();
  s.game_id = game_id;
  s.config_hash = config_hash;
  // The game's data-shard folder lives beside its module cache.
  ds_init(s.root.c_str(), s.game_id.c_str());
  fill_callbacks();
  scan_cache_dir();
  if (psx_switch_on(PSX_SW_OVERLAY_NATIVE_OFF)) {
    s.native_exec = 0;
    loader_log("PSX_OVERLAY_NATIVE_OFF set: native overlay exec OFF from boot");
  }
  if (psx_switch_on(PSX_SW_OVERLAY_DIFF)) {
    s.diff_mode = 1;
    loader_log("PSX_OVERLAY_DIFF set: native/interp shadow diff ON from boot");
  }
  install_hooks();
  // Publication threads compare against it, so it is fixed before the loader answers.
  char canonical[PATH_MAX];
  if (realpath(s.root.c_str(), canonical)) s.canonical_root = canonical;
  s.active = 1;
  return 1;
}

int overlay_loader_active() { return s.active; }

void overlay_loader_rescan() {
  if (s.active) scan_cache_dir();
}

void overlay_loader_shutdown() {
  psx_hooks_set_native(nullptr);
  for (Module &m : s.modules) {
    if (m.handle) dlclose(m.handle);
    if (m.fd >= 0) close(m.fd);
  }
  for (CacheEntry &e : s.cache) overlay_manifest_free(&e.manifest);
  s = Loader{};
  s_last_msg[0] = 0;
  overlay_steer_reset();
}

// One module: candidates registered, -1 for a validated duplicate pair, 0 when refused.
static int load_one_dll(const char *path) {
  if ((int)s.modules.size() >= kMaxModules) {
    loader_log("*** LOADED-DLL TABLE FULL (%d): refusing %s -- its region stays interpreted.", kMaxModules, path);
    return 0;
  }
  for (const Module &m : s.modules)
    if (m.path == path) return -1;
  return load_path(path);
}

int published_path_valid(const char *path, char *canonical, size_t size) {
  if (!path || !*path || !s.active) return 0;
  if (s.canonical_root.empty()) {
    char root[PATH_MAX];
    if (!realpath(s.root.c_str(), root)) {
      loader_log("publication rejected: cache root %s does not canonicalize", s.root.c_str());
      return 0;
    }
    s.canonical_root = root;
  }
  char real[PATH_MAX];
  if (strlen(path) >= PATH_MAX || !realpath(path, real)) return 0;
  const std::string &root = s.canonical_root;
  if (strncmp(real, root.c_str(), root.size()) != 0 || real[root.size()] != '/') return 0;
  const char *leaf = strrchr(real, '/') + 1;
  if (!psx_overlay_cache_name_parse(leaf, nullptr, nullptr)) return 0;
  if (strlen(real) >= size) return 0;  // refused, never cut short
  memcpy(canonical, real, strlen(real) + 1);
  return 1;
}

struct PsxOverlayPrepared {
  std::string path;
  int fd = -1;
};

PsxOverlayPrepared *overlay_loader_prepare_published(const char *path) {
  char real[PATH_MAX];
  if (!published_path_valid(path, real, sizeof real)) return nullptr;
  const int fd = open(real, O_RDONLY | O_CLOEXEC);
  if (fd < 0) return nullptr;
  struct stat by_fd, by_path;
  std::string why;
  if (fstat(fd, &by_fd) || stat(real, &by_path) || by_fd.st_ino != by_path.st_ino || by_fd.st_dev != by_path.st_dev ||
      !S_ISREG(by_fd.st_mode) || !overlay_module_elf_read(fd, nullptr, &why)) {
    close(fd);
    return nullptr;
  }
  return new PsxOverlayPrepared{real, fd};
}

int overlay_loader_commit_published(PsxOverlayPrepared *p) {
  if (!p) return 0;
  const uint64_t t0 = host_span_begin();
  int r = 0;
  char real[PATH_MAX];
  bool loaded = false;
  for (const Module &m : s.modules) loaded |= m.path == p->path;
  if (!loaded && (int)s.modules.size() < kMaxModules && published_path_valid(p->path.c_str(), real, sizeof real) &&
      p->path == real) {
    r = load_module_fd(p->path, p->fd);
    psx_log("overlay loader: %s\n", s_last_msg);
    for (CacheEntry &e : s.cache)
      if (e.path == p->path && r != 0) e.loaded = 1;
  }
  overlay_loader_discard_prepared(p);
  host_span_end(HOST_SPAN_PUBLISH_COMMIT, t0, r);
  return r;
}

void overlay_loader_discard_prepared(PsxOverlayPrepared *p) {
  if (!p) return;
  if (p->fd >= 0) close(p->fd);
  delete p;
}

int overlay_loader_publish(const char *path) {
  char real[PATH_MAX];
  if (!published_path_valid(path, real, sizeof real)) {
    loader_log("publication rejected: %.200s is not a module inside the cache", path ? path : "(null)");
    return 0;
  }
  const int r = load_one_dll(real);
  for (CacheEntry &e : s.cache)
    if (e.path == real && r != 0) e.loaded = 1;
  return r;
}

int overlay_loader_is_candidate(uint32_t address) {
  const uint32_t off = phys(address);
  return s.active && off < kRamWindow && !(off & 3) && (s.exact_bitmap[off >> 7] >> ((off >> 2) & 31) & 1);
}

// The probe's view of one dispatch at its address: the candidate chosen (index -1: none)
// and how many usable candidates cover the address.
static void probe_note(uint32_t pc, int index) {
  const uint32_t off = phys(pc);
  int in_range = 0;
  for (const Candidate &c : s.cand) {
    if (c.state == 2) continue;
    for (int r = 0; r < c.range_count; r++)
      if (off - phys(c.range_addr[r]) < c.range_len[r]) {
        in_range++;
        break;
      }
  }
  const Candidate *c = index >= 0 ? &s.cand[(size_t)index] : nullptr;
  overlay_steer_probe_found(c ? c->entry : 0, index, c ? c->range_count : -1, in_range);
}

static int dispatch_candidate(CPUState *cpu, uint32_t pc) {
  if (!s.active) return 0;
  const uint32_t seg = pc & 0xE0000000u;
  if (seg != 0 && seg != 0x80000000u && seg != 0xA0000000u) {
    s.interp_dispatches++;
    return 0;
  }
  if (!overlay_loader_is_candidate(pc)) return 0;
  int index = find_exact(pc);
  if (index < 0 && try_load_region(pc)) index = find_exact(pc);
  const bool probed = overlay_steer_probe_armed(pc);
  if (probed) probe_note(pc, index);
  if (index < 0) {
    s.interp_dispatches++;
    return 0;
  }
  Candidate &c = s.cand[(size_t)index];
  if (c.device_touch) {
    if (probed) overlay_steer_probe_outcome(1, 3);
    s.interp_dispatches++;
    return 0;
  }
  if (s.diff_mode && !s.in_shadow && c.diff_passes < kDiffPasses) {
    if (probed) overlay_steer_probe_outcome(1, 5);
    if (shadow_run(cpu, index, pc)) return 1;
    s.interp_dispatches++;
    return 0;
  }
  if (!s.native_exec || overlay_steer_blocked(c.entry, pc)) {
    if (probed && s.native_exec) overlay_steer_probe_outcome(1, 4);
    overlay_steer_would_run();
    s.interp_dispatches++;
    return 0;
  }
  if (probed) overlay_steer_probe_outcome(1, 2);
  run_candidate(cpu, index);
  return 1;
}

// With the fingerprint log on, each dispatch of a candidate address records the registers
// it began and ended with.
int overlay_loader_dispatch(CPUState *cpu, uint32_t pc) {
  if (!overlay_fp_enabled() || !overlay_loader_is_candidate(pc)) return dispatch_candidate(cpu, pc);
  OverlayRegs in;
  overlay_regs_snap(&in, cpu);
  const int ran = dispatch_candidate(cpu, pc);
  overlay_fp_log(pc, &in, cpu, ran);
  return ran;
}

int overlay_loader_call_native(CPUState *cpu, uint32_t target) {
  if (!s.active || !s.native_exec || !overlay_loader_is_candidate(target)) return 0;
  cpu->pc = 0;
  return overlay_loader_dispatch(cpu, target);
}

static int ranges_delay_slots_hashed(const uint32_t *addresses, const uint32_t *lengths, int count) {
  if (count < 1 || count > 16 || !g_psx_ram) return 0;
  auto inside = [&](uint32_t a) {
    for (int i = 0; i < count; i++)
      if (a >= phys(addresses[i]) && a < phys(addresses[i]) + lengths[i]) return true;
    return false;
  };
  auto branch_kind = [](uint32_t w) {  // 0 none, 1 branch, -1 refused
    const uint32_t op = w >> 26;
    if (op == 0) return ((w & 0x3F) == 8 || (w & 0x3F) == 9) ? 1 : 0;
    if (op == 1) {
      const uint32_t rt = (w >> 16) & 0x1F;
      return (rt == 0 || rt == 1 || rt == 16 || rt == 17) ? 1 : -1;
    }
    if (op >= 2 && op <= 7) return 1;
    if (op >= 0x14 && op <= 0x17) return -1;
    if ((op & 0x3C) == 0x10 && ((w >> 21) & 0x1F) == 8) return -1;
    return 0;
  };
  for (int i = 0; i < count; i++) {
    const uint32_t a0 = phys(addresses[i]), n = lengths[i];
    if ((a0 & 3) || n < 4 || (n & 3) || !in_ram(a0, n)) return 0;
    for (uint32_t a = a0; a < a0 + n; a += 4) {
      uint32_t w;
      memcpy(&w, g_psx_ram + a, 4);
      const int k = branch_kind(w);
      if (k < 0) return 0;
      if (k == 0) continue;
      const uint32_t slot = a + 4;
      if (slot > 0x7FFFFCu || !inside(slot)) return 0;
      uint32_t sw;
      memcpy(&sw, g_psx_ram + slot, 4);
      if (branch_kind(sw) != 0) return 0;
    }
  }
  return 1;
}

int overlay_loader_set_native_exec(int on) { return s.native_exec = on ? 1 : 0; }
int overlay_loader_native_exec() { return s.native_exec; }
int overlay_loader_set_diff_mode(int on) { return s.diff_mode = on ? 1 : 0; }

uint32_t overlay_loader_native_inprogress() { return s.native_inprogress; }

const char *overlay_loader_last_msg() { return s_last_msg; }

void overlay_loader_get_counters(int *modules, uint64_t *invalidations, uint64_t *no_manifest,
                                 uint64_t *native_dispatches, uint64_t *interp_dispatches, uint64_t *stale_refusals,
                                 uint32_t *selfmod_pc, uint32_t *selfmod_address, uint32_t *selfmod_size,
                                 uint64_t *revalidations) {
  if (modules) *modules = (int)s.modules.size();
  if (invalidations) *invalidations = s.invalidations;
  if (no_manifest) *no_manifest = s.no_manifest;
  if (native_dispatches) *native_dispatches = s.native_dispatches;
  if (interp_dispatches) *interp_dispatches = s.interp_dispatches;
  if (stale_refusals) *stale_refusals = s.stale;
  if (selfmod_pc) *selfmod_pc = s.selfmod_pc;
  if (selfmod_address) *selfmod_address = s.selfmod_address;
  if (selfmod_size) *selfmod_size = s.selfmod_size;
  if (revalidations) *revalidations = s.revalidations;
}

void overlay_loader_get_status(int *active, int *valid, char *root, size_t root_size, char *game_id,
                               size_t game_size, uint32_t *last_crc, int *lazy_tried) {
  auto copy = [](char *out, size_t size, const std::string &text) {
    if (!out || !size) return;
    const size_t n = text.size() < size - 1 ? text.size() : size - 1;
    memcpy(out, text.data(), n);
    out[n] = 0;
  };
  if (active) *active = s.active;
  if (valid) *valid = s.valid_count;
  copy(root, root_size, s.root);
  copy(game_id, game_size, s.game_id);
  if (last_crc) *last_crc = s.last_crc;
  if (lazy_tried) *lazy_tried = s.lazy_loads != 0;
}

int overlay_loader_registered_count() { return s.valid_count; }
int overlay_loader_candidate_count() { return (int)s.cand.size(); }

void overlay_loader_get_shadow_summary(uint64_t *runs, uint64_t *divergences, uint32_t *first_entry) {
  if (runs) *runs = s.shadow_calls;
  if (divergences) *divergences = s.shadow_divs;
  if (first_entry) *first_entry = s.detail_captured ? s.detail_addr : 0;
}

int overlay_loader_dump_candidates(char *buf, int size) {
  if (!buf || size <= 0) return 0;
  Dump d{buf, size};
  d.add("[");
  const char *sep = "";
  for (const Candidate &c : s.cand) {
    if (d.left() < 160) break;
    bool inside = false;
    const uint32_t live = ranges_crc(c.range_addr, c.range_len, c.range_count, &inside);
    d.add("%s{\"addr\":\"0x%08X\",\"state\":%d,\"nranges\":%d,\"crc\":\"0x%08X\",\"live\":\"0x%08X\",\"match\":%d,"
          "\"val_gen\":%u,\"gen\":%u,\"dll\":%d,\"diff_passes\":%u}",
          sep, c.entry, c.state, c.range_count, c.expected_crc, live, inside && live == c.expected_crc,
          c.validation_sum, ranges_pagegen(c.range_addr, c.range_len, c.range_count), c.owner, c.diff_passes);
    sep = ",";
  }
  d.close("]");
  return d.total;
}

int overlay_loader_dump_shadow(char *buf, int size) {
  if (!buf || size <= 0) return 0;
  Dump d{buf, size};
  d.add("{\"diff_mode\":%d,\"shadow_calls\":%llu,\"divergences\":%llu,\"skipped_device\":%llu,\"in_shadow\":%d,"
        "\"native_exec\":%d,\"escapes\":%llu,\"escapes_native\":%llu,\"records\":[",
        s.diff_mode, (unsigned long long)s.shadow_calls, (unsigned long long)s.shadow_divs,
        (unsigned long long)s.shadow_skipped, s.in_shadow, s.native_exec, (unsigned long long)s.shadow_escapes,
        (unsigned long long)s.shadow_escapes_native);
  const char *sep = "";
  for (const Divergence &v : s.divs) {
    if (d.left() < 200) break;
    d.add("%s{\"seq\":%llu,\"addr\":\"0x%08X\",\"kind\":%d,\"index\":%d,\"reg\":%d,\"reg_native\":\"0x%08X\","
          "\"reg_interp\":\"0x%08X\",\"cycle_native\":%llu,\"cycle_interp\":%llu}",
          sep, (unsigned long long)v.seq, v.entry, v.kind, v.index, v.kind == 2 ? v.index : -1, v.native_value,
          v.interp_value, (unsigned long long)v.cycle_native, (unsigned long long)v.cycle_interp);
    sep = ",";
  }
  d.close("]}");
  return d.total;
}

int overlay_loader_dump_shadow_detail(char *buf, int size) {
  if (!buf || size <= 0) return 0;
  Dump d{buf, size};
  d.add("{\"captured\":%d,\"addr\":\"0x%08X\",\"regs\":[", s.detail_captured, s.detail_addr);
  const char *sep = "";
  for (int r = 0; r < 32 && s.detail_captured; r++) {
    if (s.detail_native[r] == s.detail_interp[r] || d.left() < 120) continue;
    d.add("%s{\"r\":%d,\"name\":\"%s\",\"native\":\"0x%08X\",\"interp\":\"0x%08X\"}", sep, r, kRegNames[r],
          s.detail_native[r], s.detail_interp[r]);
    sep = ",";
  }
  char tail[160];
  snprintf(tail, sizeof tail,
           "],\"hi\":{\"native\":\"0x%08X\",\"interp\":\"0x%08X\"},\"lo\":{\"native\":\"0x%08X\",\"interp\":\"0x%08X\"}}",
           s.detail_hi[0], s.detail_hi[1], s.detail_lo[0], s.detail_lo[1]);
  d.close(tail);
  return d.total;
}
