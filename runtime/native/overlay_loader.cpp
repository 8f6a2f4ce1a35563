// The native overlay loader: its start-up (settings from the environment, the service
// table, the first cache scan), loading one module with every check of the module
// contract, the candidates its functions become with their indexes (the entry hash with
// tier-ordered chains, the exact-entry bitmap, the range page index), the pairs already
// loaded, the native block list, load freeze, and the choice of compiler backend. The
// cache is overlay_cache.cpp's, dispatch overlay_dispatch.cpp's.
#include <dirent.h>
#include <dlfcn.h>
#include <elf.h>
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "runtime/core/ds_data_shards.h"
#include "runtime/core/hooks.h"
#include "runtime/core/memory.h"
#include "runtime/core/overlay_watch.h"
#include "runtime/native/overlay_internal.h"
#include "runtime/native/overlay_steering.h"
#include "runtime/platform/plat_clock.h"
#include "runtime/state/netplay.h"
#include "runtime/support/crc32.h"
#include "runtime/support/host_profile.h"
#include "runtime/support/log.h"
#include "runtime/support/psx_switch.h"

namespace ovl {

// Shutdown replaces the whole record by a fresh one, so a field added to Loader returns to its
// default there without further code, unless it owns something that must be released by hand.
static Loader g_ovl;
Loader &overlay_state() { return g_ovl; }
static char s_last_msg[256];

// Each message replaces the last one, and text beyond 255 characters is cut.
void loader_log(const char *fmt, ...) {
  va_list ap;
  va_start(ap, fmt);
  vsnprintf(s_last_msg, sizeof s_last_msg, fmt, ap);
  va_end(ap);
}

void loader_log_echo() { psx_log("overlay loader: %s\n", s_last_msg); }

// The sum is made in 64 bits so that a huge length cannot wrap back into RAM. With a 2 MiB mask
// (0x1FFFFF), 0x801FFFF0 with length 0x10 ends exactly at 0x200000 and fits; length 0x11 does not.
// Without RAM set up nothing is inside.
bool in_ram(uint32_t address, uint32_t length) {
  const uint64_t start = phys(address);
  return g_psx_ram && start + length <= (uint64_t)g_psx_ram_mask + 1 && start + length <= kRamWindow;
}

// One CRC runs on through the ranges, so their order matters. No ranges at all give 0 with
// `inside` true; a range outside RAM also gives 0, so callers must look at `inside`.
uint32_t ranges_crc(const uint32_t *addr, const uint32_t *len, int n, bool *inside) {
  uint32_t crc = 0xFFFFFFFFu;
  *inside = true;
  for (int i = 0; i < n; i++) {
    if (!in_ram(addr[i], len[i])) {
      *inside = false;
      return 0;
    }
    crc = crc32_update(crc, g_psx_ram + phys(addr[i]), len[i]);
  }
  return ~crc;
}

// The sum may wrap; it is meant to be compared for equality with an earlier sum over the same
// ranges.
uint32_t ranges_pagegen(const uint32_t *addr, const uint32_t *len, int n) {
  uint32_t sum = 0;
  for (int i = 0; i < n; i++)
    if (in_ram(addr[i], len[i])) sum += overlay_watch_pagegen_sum(phys(addr[i]), len[i]);
  return sum;
}

// One bit stands for one aligned word, 32 words to an element. Entry 0x80010024 has offset
// 0x10024, which is bit 9 of element 0x200. Misaligned entries and those past the window are
// ignored.
void exact_bit_set(uint32_t entry) {
  const uint32_t off = phys(entry);
  if (off < kRamWindow && !(off & 3)) g_ovl.exact_bitmap[off >> 7] |= 1u << ((off >> 2) & 31);
}

// Takes a physical offset and does not strip the segment: 0x80010024 would fail the window test
// and give false.
bool exact_bit(uint32_t off) {
  return off < kRamWindow && !(off & 3) && (g_ovl.exact_bitmap[off >> 7] >> ((off >> 2) & 31) & 1);
}

bool same_path(const std::string &a, const std::string &b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); i++) {
    char x = (char)tolower((unsigned char)a[i]), y = (char)tolower((unsigned char)b[i]);
    if (x == '\\') x = '/';
    if (y == '\\') y = '/';
    if (x != y) return false;
  }
  return true;
}

bool path_loaded(const std::string &path) {
  for (const std::string &p : g_ovl.loaded_paths)
    if (same_path(p, path)) return true;
  return false;
}

// "a/b.so" becomes "a/b.ranges"; a path without that ending has ".ranges" appended.
std::string manifest_path_of(const std::string &path) {
  if (path.size() > 3 && path.compare(path.size() - 3, 3, ".so") == 0)
    return path.substr(0, path.size() - 3) + ".ranges";
  return path + ".ranges";
}

// Only the directory directly holding the file counts: "x/seg-kseg1/m.so" gives 0xA0000000. Any
// other name, or no directory, means 0x80000000.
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

// Resetting the handle makes a second release do nothing. An empty descriptor is -1, as 0 is a
// valid one.
void module_handle_release(ModuleHandle *h) {
  if (h->dl) dlclose(h->dl);
  if (h->fd >= 0) close(h->fd);
  *h = ModuleHandle{};
}

void PageIndex::clear() {
  std::fill(head.begin(), head.end(), -1);
  std::fill(tail.begin(), tail.end(), -1);
  links.clear();
  overflow = false;
}

// The pages are first gathered in a bitmap, so two ranges in the same page yield one link. When
// the links run out halfway, those already made for lower pages stay.
bool PageIndex::add(int item, const uint32_t *addr, const uint32_t *len, int count) {
  uint32_t pages[kPages / 32] = {};
  for (int r = 0; r < count; r++) {
    // The last page comes from end - 1, so a range that ends on a page border does not reach into
    // the next page. Start 0x10FF0 with length 0x20 ends at 0x11010 and touches pages 0x10 and
    // 0x11.
    const uint64_t start = phys(addr[r]), end = start + len[r];
    for (uint64_t p = start >> 12; p <= (end - 1) >> 12 && p < (uint64_t)kPages; p++) pages[p >> 5] |= 1u << (p & 31);
  }
  for (int w = 0; w < kPages / 32; w++)
    for (uint32_t bits = pages[w]; bits; bits &= bits - 1) {
      const int p = w * 32 + __builtin_ctz(bits);
      if ((int)links.size() >= cap) {
        overflow = true;
        return false;
      }
      const int l = (int)links.size();
      links.push_back(Link{item, -1});
      // Appending at the tail keeps the items of a page in the order they were added, and the tail
      // array spares the walk to the end.
      if (tail[p] >= 0)
        links[(size_t)tail[p]].next = l;
      else
        head[p] = l;
      tail[p] = l;
    }
  return true;
}

// The mask works as a remainder only while kIdxSlots is a power of two.
static uint32_t idx_slot_of(uint32_t entry) { return (entry * 31153u) & (kIdxSlots - 1); }

// Linear probing: the first free slot ends the search, so a slot once filled must not be emptied
// alone or the entries behind it are lost. Entry 0 marks a free slot and cannot be a key. The
// counter ends the loop when the table is full.
int idx_first(uint32_t entry) {
  for (uint32_t s = idx_slot_of(entry), n = 0; n < (uint32_t)kIdxSlots; s = (s + 1) & (kIdxSlots - 1), n++) {
    const IdxSlot &slot = g_ovl.idx[s];
    if (slot.entry == 0) return -1;
    if (slot.entry == entry) return slot.first;
  }
  return -1;
}

// The candidate into its entry's chain: before the first of equal or lower tier.
static void idx_insert(int index) {
  Candidate &c = g_ovl.cand[(size_t)index];
  for (uint32_t s = idx_slot_of(c.entry), n = 0; n < (uint32_t)kIdxSlots; s = (s + 1) & (kIdxSlots - 1), n++) {
    IdxSlot &slot = g_ovl.idx[s];
    if (slot.entry == 0) {
      slot.entry = c.entry;
      slot.first = index;
      return;
    }
    if (slot.entry != c.entry) continue;
    // `link` points at the index to be changed, whether that is the slot's head or a candidate's
    // `next`, so the front needs no special case. A new tier 1 put into a chain of tiers 2, 1
    // lands between them: the newer of equals comes first.
    int *link = &slot.first;
    while (*link >= 0 && g_ovl.cand[(size_t)*link].tier > c.tier) link = &g_ovl.cand[(size_t)*link].next;
    c.next = *link;
    *link = index;
    return;
  }
}

// Returns 1 when a candidate was added, 0 when the table is full or the record is malformed. A
// candidate whose bytes are not in RAM now is still added, as stale.
int cand_register(uint32_t entry, PsxGenFn function, const PsxOverlayManifestFunction &rec, int owner, int tier) {
  Loader &s = g_ovl;
  if ((int)s.cand.size() >= kMaxCandidates) {
    s.cand_overflow++;
    return 0;
  }
  if (!man_structurally_valid(&rec)) return 0;
  Candidate c;
  // Address and segment are kept apart: 0x80012340 is stored as entry 0x12340 and segment
  // 0x80000000, and the hash is keyed by the entry alone.
  c.entry = phys(entry);
  c.segment = entry & 0xE0000000u;
  c.function = function;
  c.range_count = rec.range_count;
  c.lowest = 0xFFFFFFFFu;
  for (int i = 0; i < rec.range_count; i++) {
    c.range_addr[i] = phys(rec.range_addr[i]);
    c.range_len[i] = rec.range_len[i];
    if (c.range_addr[i] < c.lowest) c.lowest = c.range_addr[i];
    // The ranges are put under watch before the generation sum and the CRC are taken, so the
    // stored sum belongs to ranges already watched.
    if (in_ram(c.range_addr[i], c.range_len[i])) overlay_watch_set_range(c.range_addr[i], c.range_len[i]);
  }
  c.expected_crc = rec.expected_crc;
  c.owner = owner;
  c.tier = (uint8_t)tier;
  c.validation_sum = ranges_pagegen(c.range_addr, c.range_len, c.range_count);
  bool inside = false;
  const uint32_t crc = ranges_crc(c.range_addr, c.range_len, c.range_count, &inside);
  c.state =
      inside && crc == c.expected_crc && ranges_delay_slots_hashed(c.range_addr, c.range_len, c.range_count) ? 0 : 1;
  if (c.state == 0) s.valid_count++;
  const int index = (int)s.cand.size();
  s.cand.push_back(c);
  // The candidate has to be in the table by now, since idx_insert looks it up by index.
  idx_insert(index);
  exact_bit_set(entry);
  s.range_pages.add(index, c.range_addr, c.range_len, c.range_count);
  // Generation 0 is skipped because empty range-cache slots carry it and would pass for current
  // ones.
  if (++s.range_generation == 0) s.range_generation = 1;
  return 1;
}

static bool same_records(const std::vector<PsxOverlayManifestFunction> &a, const PsxOverlayManifestFunction *b,
                         int count) {
  if ((int)a.size() != count) return false;
  for (int i = 0; i < count; i++) {
    const PsxOverlayManifestFunction &x = a[(size_t)i], &y = b[i];
    // Entries are compared with their segment bits, range addresses without them.
    if (x.entry != y.entry || x.expected_crc != y.expected_crc || x.valid != y.valid || x.range_count != y.range_count)
      return false;
    for (int r = 0; r < x.range_count; r++)
      if (phys(x.range_addr[r]) != phys(y.range_addr[r]) || x.range_len[r] != y.range_len[r]) return false;
  }
  return true;
}

// Both the id and the full records must agree, so an equal id alone does not make a duplicate.
// Provenance -1 matches nothing.
int loaded_pair_find(int tier, int provenance, uint64_t pair_id, const PsxOverlayManifestFunction *records, int count) {
  if (provenance == -1) return -1;
  for (size_t i = 0; i < g_ovl.pairs.size(); i++) {
    const LoadedPair &p = g_ovl.pairs[i];
    if (p.tier == tier && p.provenance == provenance && p.id == pair_id && same_records(p.records, records, count))
      return (int)i;
  }
  return -1;
}

void loaded_pair_commit(int tier, int provenance, uint64_t pair_id, const PsxOverlayManifestFunction *records,
                        int count) {
  // With the table full the pair is simply not recorded; it stays usable, but a later copy will
  // not be recognised as a duplicate.
  if (provenance == -1 || count <= 0 || (int)g_ovl.pairs.size() >= kMaxPairs ||
      loaded_pair_find(tier, provenance, pair_id, records, count) >= 0)
    return;
  g_ovl.pairs.push_back(
      LoadedPair{pair_id, std::vector<PsxOverlayManifestFunction>(records, records + count), tier, provenance});
}

}  // namespace ovl

using namespace ovl;

// ---- ELF exports ---------------------------------------------------------------------------

// Checks the open module file as an ELF shared object for this host before the system
// loader maps it (a file cut short would fault in the loader, not fail) and collects its
// exported "func_XXXXXXXX" names from .dynsym, in table order. Empty `why` when sound.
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
  // Subtracting and dividing avoids the overflow that off + count * entsize could have. In a file
  // of 1000 bytes, offset 900 leaves 100 bytes, room for one 64-byte entry. `off <= size` must
  // come first or the subtraction would wrap.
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
  // Every loadable segment has to be backed by file bytes, as touching a mapped page past the end
  // of the file raises a signal instead of an error.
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
      // The link field names the section header of the string table, so it is checked against the
      // header count before it is used as an index.
      if (sh.sh_type != SHT_DYNSYM || sh.sh_link >= eh.e_shnum) continue;
      record(str, eh.e_shoff + (uint64_t)sh.sh_link * sizeof str);
      // Leaving here keeps `dynsym` false, so a damaged symbol table is reported just like an
      // absent one.
      if (sh.sh_entsize != sizeof(Elf64_Sym) || !table_fits(sh.sh_offset, sh.sh_size, 1) ||
          !table_fits(str.sh_offset, str.sh_size, 1))
        break;
      dynsym = true;
      const char *names = reinterpret_cast<const char *>(b + str.sh_offset);
      // The division leaves out a partial record at the end of the table.
      for (size_t k = 0; k < sh.sh_size / sizeof(Elf64_Sym); k++) {
        Elf64_Sym sym;
        record(sym, sh.sh_offset + k * sizeof sym);
        // Undefined symbols are imports, not functions this module provides.
        if (sym.st_shndx == SHN_UNDEF || sym.st_name >= str.sh_size) continue;
        // "func_" and eight hex digits, ended inside the table: nothing is read past it.
        const char *n = names + sym.st_name;
        const uint64_t room = str.sh_size - sym.st_name;
        // 14 bytes are 5 for the prefix, 8 digits and the closing zero. A length of exactly 13
        // also turns away longer names that merely begin this way.
        if (room < 14 || strnlen(n, 14) != 13 || strncmp(n, "func_", 5)) continue;
        uint32_t v = 0;
        bool hex = true;
        for (int d = 5; d < 13 && hex; d++) {
          const char c = n[d];
          hex = std::isxdigit((unsigned char)c) != 0;
          // Each digit shifts the value by four bits; setting 0x20 turns 'A' to 'F' into lower
          // case first. "func_80012340" gives 0x80012340.
          v = v << 4 | (uint32_t)(c <= '9' ? c - '0' : (c | 0x20) - 'a' + 10);
        }
        if (!hex || v == 0) continue;
        if (exports) exports->push_back(v);
      }
    }
    if (!dynsym) *why = "no export dir";
  }
  munmap(map, size);
  // Names are collected only after the last check that can set `why`, so on failure `exports` has
  // gained nothing.
  return why->empty();
}

namespace ovl {

// The tier of a module at `path`: its cache entry's, else a path component "gcc" or "tcc".
static int tier_of(const std::string &path) {
  // The cache entry's tier goes before the one read from the path.
  for (const CacheEntry &e : g_ovl.cache)
    if (same_path(e.path, path)) return e.tier;
  int tier = 0;
  size_t start = 0;
  while (start <= path.size()) {
    size_t end = path.find_first_of("/\\", start);
    if (end == std::string::npos) end = path.size();
    std::string part = path.substr(start, end - start);
    for (char &ch : part) ch = (char)tolower((unsigned char)ch);
    // "gcc" ends the search at once while "tcc" only notes a tier, so a path with both components
    // is tier 2 in either order.
    if (part == "gcc") return 2;
    if (part == "tcc") tier = 1;
    start = end + 1;
  }
  return tier;
}

// The pointer goes into the cache vector and lasts only until that vector is changed.
static CacheEntry *cache_entry_of(const std::string &path) {
  for (CacheEntry &e : g_ovl.cache)
    if (same_path(e.path, path)) return &e;
  return nullptr;
}

static uint64_t now_us() { return plat_monotonic_ns() / 1000; }

// The load's own steps once its library may be mapped (steps 7 to 16 of a load).
static int load_mapped(const std::string &path, ModuleHandle *given, const PsxOverlayManifest &man, int tier) {
  Loader &s = g_ovl;
  ModuleHandle h;
  // Takes the handle over and empties the caller's copy; otherwise the release at the end of
  // load_one_dll would unmap a library whose functions are now registered.
  if (given && given->dl) {
    h = *given;
    *given = ModuleHandle{};
  } else {
    if (given) module_handle_release(given);
    if (!module_open(path, &h)) return 0;
  }
  // Each refusal after the mapping goes through here, so that the library and its descriptor are
  // given back.
  auto refuse = [&](int r) {
    module_handle_release(&h);
    return r;
  };
  using AbiFn = uint32_t (*)();
  using PairFn = uint64_t (*)();
  using InitFn = void (*)(const PsxOverlayCallbacks *);
  auto abi = reinterpret_cast<AbiFn>(dlsym(h.dl, "overlay_abi"));
  // A module without the export counts as version 0 and is turned away by the same comparison.
  const uint32_t got = abi ? abi() : 0;
  if (got != PSX_OVERLAY_MODULE_ABI) {
    loader_log("ABI/flavor mismatch in %s: dll=0x%X runtime=0x%X — rejecting without pathname deletion", path.c_str(),
               got, PSX_OVERLAY_MODULE_ABI);
    return refuse(0);
  }
  auto pair = reinterpret_cast<PairFn>(dlsym(h.dl, "overlay_pair_id"));
  // Module and manifest must both carry a pair id or both lack one, and two ids must be equal. An
  // id on one side only is a mismatch.
  if ((pair != nullptr) != (man.has_pair != 0) || (pair && pair() != man.pair_id)) {
    loader_log("DLL/manifest pair mismatch in %s -- rejecting without deleting (publication may be in progress)",
               path.c_str());
    return refuse(0);
  }
  auto init = reinterpret_cast<InitFn>(dlsym(h.dl, "overlay_init"));
  if (!init) {
    loader_log("no overlay_init in %s", path.c_str());
    return refuse(0);
  }
  // All names are looked up before anything is registered, so a missing one refuses the module
  // while no candidate refers to it yet.
  for (int i = 0; i < man.count; i++) {
    char name[16];
    snprintf(name, sizeof name, "func_%08X", man.records[i].entry);
    if (!dlsym(h.dl, name)) {
      loader_log("manifest/export mismatch in %s: missing %s -- rejecting whole DLL", path.c_str(), name);
      return refuse(0);
    }
  }
  auto flush = reinterpret_cast<FlushFn>(dlsym(h.dl, "overlay_flush_cycles"));
  if (!flush) {
    loader_log("no ABI-v11 cycle flush export in %s", path.c_str());
    return refuse(0);
  }
  // The answer is -1 rather than 0: the same code is already registered, so the caller notes the
  // path as loaded but counts no owner. This comes before overlay_init, so the duplicate is not
  // initialised.
  if (man.has_pair && loaded_pair_find(tier, man.provenance, man.pair_id, man.records, man.count) >= 0) {
    s.pair_aliases++;
    loader_log("validated duplicate overlay pair in %s -- reusing canonical candidate bundle", path.c_str());
    return refuse(-1);
  }
  // The slot is only borrowed here; load_one_dll raises the count after a successful load, so a
  // refused module leaves the slot to the next one.
  const int owner = s.nowners;
  if (owner >= kMaxOwners) {
    loader_log("overlay DLL owner table full for %s", path.c_str());
    return refuse(0);
  }
  // All or nothing: with 10 slots free a manifest of 12 functions is refused whole instead of
  // being registered in part.
  if (man.count > kMaxCandidates - (int)s.cand.size()) {
    s.cand_overflow += (uint64_t)man.count;
    loader_log(
        "*** CANDIDATE TABLE SHORTFALL (%d): rejecting complete %s pair (%d manifest candidates); native "
        "coverage is falling back to the interpreter",
        kMaxCandidates, path.c_str(), man.count);
    return refuse(0);
  }
  std::vector<uint32_t> exports;
  std::string why;
  if (!overlay_module_elf_read(h.fd, &exports, &why)) {
    loader_log("no export dir in %s", path.c_str());
    return refuse(0);
  }
  // The module gets its service table before any of its functions becomes a candidate that could
  // be run.
  init(services());
  if ((int)s.owners.size() <= owner) s.owners.resize((size_t)owner + 1);
  s.owners[(size_t)owner] = Owner{flush, h};
  int registered = 0;
  uint64_t dropped = 0;
  // Registration follows the order of the export table. An export without a manifest record, or
  // with one that has no ranges, is counted and left out, as there are no bytes to check it
  // against.
  for (uint32_t e : exports) {
    const PsxOverlayManifestFunction *rec = nullptr;
    for (int i = 0; i < man.count && !rec; i++)
      if (man.records[i].entry == e) rec = &man.records[i];
    if (!rec || rec->range_count == 0) {
      s.no_manifest++;
      continue;
    }
    char name[16];
    snprintf(name, sizeof name, "func_%08X", e);
    if (cand_register(e, reinterpret_cast<PsxGenFn>(dlsym(h.dl, name)), *rec, owner, tier))
      registered++;
    else if ((int)s.cand.size() >= kMaxCandidates)
      dropped++;
  }
  // Only a completely registered pair is remembered. Remembering a partial one would have a later
  // full copy refused as a duplicate, and the missing functions would stay interpreted.
  if (man.has_pair && registered == man.count)
    loaded_pair_commit(tier, man.provenance, man.pair_id, man.records, man.count);
  if (dropped)
    loader_log(
        "*** CANDIDATE TABLE FULL (%d): loaded %s -> %d registered, %llu dropped; native coverage is falling "
        "back to the interpreter. Raise CAND_CAP.",
        kMaxCandidates, path.c_str(), registered, (unsigned long long)dropped);
  else
    loader_log("loaded %s -> %d candidates (%llu no-manifest)", path.c_str(), registered,
               (unsigned long long)s.no_manifest);
  if (registered == 0) {
    // The owner slot is emptied before the refusal releases the library; otherwise shutdown would
    // close the same handle a second time. No candidate refers to it, since none was registered.
    s.owners[(size_t)owner] = Owner{};
    return refuse(0);
  }
  return registered;
}

// Returns the number of candidates registered, 0 for a refusal, or -1 for a duplicate of a loaded
// pair. A handle passed in is used up in each case: taken over by load_mapped or released by
// `finish`.
int load_one_dll(const std::string &path, ModuleHandle *handle) {
  Loader &s = g_ovl;
  const uint64_t span = host_span_begin();
  auto finish = [&](int r) {
    if (handle) module_handle_release(handle);
    loader_log_echo();
    host_span_end(HOST_SPAN_DLL_REGISTER, span, r);
    return r;
  };
  if ((int)s.loaded_paths.size() >= kMaxLoadedPaths) {
    loader_log("*** LOADED-DLL TABLE FULL (%d): refusing %s -- its region stays interpreted. Raise MAX_LOADED_DLLS.",
               kMaxLoadedPaths, path.c_str());
    return finish(0);
  }
  const int tier = tier_of(path);
  const uint64_t t0 = now_us();
  PsxOverlayManifest man;
  const std::string mpath = manifest_path_of(path);
  if (!parse_manifest(mpath.c_str(), &man) || man.count == 0) {
    loader_log("no/empty manifest %s — DLL left to interpreter", mpath.c_str());
    return finish(0);
  }
  // Frees the manifest on every return below, so the records must not be used after this call;
  // candidates and pairs hold their own copies.
  struct Release {
    PsxOverlayManifest *m;
    ~Release() { overlay_manifest_free(m); }
  } release{&man};
  const uint32_t folder = segment_of_folder(path);
  if (man.segment != folder) {
    loader_log("manifest %s names segment 0x%08X, not its directory's 0x%08X -- DLL left to interpreter", mpath.c_str(),
               man.segment, folder);
    return finish(0);
  }
  // A known pair needs no new slots, so it skips the capacity test and reaches the duplicate
  // answer even with a full table.
  const bool known_pair =
      man.has_pair && loaded_pair_find(tier, man.provenance, man.pair_id, man.records, man.count) >= 0;
  CacheEntry *entry = cache_entry_of(path);
  if (!known_pair && entry) {
    const int free_slots = kMaxCandidates - (int)s.cand.size();
    const bool full = free_slots <= 0;
    int needed = man.count;
    // With the table full, at least 1 is needed against 0 free slots, so the module is suppressed
    // even if its counts are zero.
    if (full) needed = std::max(1, entry->indexed_functions ? entry->indexed_functions : entry->manifest_functions);
    if (entry->suppressed) return finish(0);
    if (needed > free_slots) {
      // Modules mapped ahead of use go first: this one's alone while there is room left,
      // every one once the table is full.
      if (!full)
        image_warm_release((int)(entry - s.cache.data()));
      else if (!s.capacity_warm_dropped) {
        image_warm_release(-1);
        s.capacity_warm_dropped = 1;
      }
      // The mark keeps lazy loading from choosing this module again and repeating the failure at
      // each miss.
      entry->suppressed = 1;
      s.cand_overflow += (uint64_t)needed;
      loader_log(
          "*** CANDIDATE TABLE SHORTFALL (%d): suppressing %s (%d manifest candidates, %d slots remain); native "
          "coverage is falling back to the interpreter",
          kMaxCandidates, path.c_str(), needed, free_slots);
      return finish(0);
    }
  }
  const int r = load_mapped(path, handle, man, tier);
  const uint64_t us = now_us() - t0;
  s.load_us_total += us;
  s.load_us_last = us;
  if (us > s.load_us_max) s.load_us_max = us;
  // A duplicate (-1) is listed as loaded too, but only a real load uses up an owner slot. The
  // generation is raised because addresses that missed before may now have a candidate.
  if (r != 0) {
    lazy_loader_gen_raise();
    s.loaded_paths.push_back(path);
    if (r > 0) s.nowners++;
  }
  return finish(r);
}

}  // namespace ovl

// ---- start-up and switches -------------------------------------------------------------------

// "PSX_NATIVE_BLOCK": addresses in C notation separated by spaces, tabs or commas.
static void native_block_from_environment() {
  const char *text = psx_switch_text(PSX_SW_NATIVE_BLOCK);
  if (!text || !*text) return;
  int seeded = 0;
  for (const char *p = text; *p;) {
    while (*p == ' ' || *p == '\t' || *p == ',') p++;
    if (!*p) break;
    char *end = nullptr;
    // Base 0 accepts 0x for hexadecimal and reads a leading 0 as octal, so addresses want their
    // 0x.
    const unsigned long v = strtoul(p, &end, 0);
    if (end == p) {  // not a number: skip the word
      while (*p && *p != ' ' && *p != '\t' && *p != ',') p++;
      continue;
    }
    p = end;
    if (v == 0) continue;
    const int before = g_ovl.block_n;
    // The add function returns the old count for a duplicate and -1 for a full list, so only a
    // larger count means a new entry.
    if (overlay_loader_native_block_add((uint32_t)v) > before) seeded++;
  }
  loader_log("PSX_NATIVE_BLOCK seeded %d native-block entr%s from '%s'", seeded, seeded == 1 ? "y" : "ies", text);
}

// Returns 1 when the loader is on. A refused argument returns 0 after the old state is already
// gone, so a failed restart leaves no loader running.
int overlay_loader_init(const char *cache_root, const char *game_id, uint32_t config_hash) {
  // Begins from default settings and joins the old warm thread, which must be done before
  // image_warm_prepare starts another.
  overlay_loader_shutdown();
  Loader &s = g_ovl;
  if (!cache_root || !game_id || strlen(cache_root) > 511 || strlen(game_id) > 63) {
    loader_log("cache root or game identifier too long for the loader -- native overlays off");
    return 0;
  }
  s.perf_diag = psx_switch_on(PSX_SW_RUNTIME_PERF_DIAG);
  if (s.perf_diag) s.hot.assign(kHotSlots, HotSlot{});
  s.range_pages.clear();
  range_cache_invalidate();
  s.root = cache_root;
  while (s.root.size() > 1 && s.root.back() == '/') s.root.pop_back();
  s.game_id = game_id;
  s.config_hash = config_hash;
  ds_init(s.root.c_str(), s.game_id.c_str());
  // The scan goes before pre-warming, which picks its modules from the cache index.
  scan_cache_dir();
  load_bios_resident_shards();
  image_warm_prepare();
  native_block_from_environment();
  if (psx_switch_on(PSX_SW_OVERLAY_NATIVE_OFF)) {
    s.native_exec = 0;
    loader_log("PSX_OVERLAY_NATIVE_OFF set: native overlay exec OFF from boot");
  }
  irq_settings_from_environment();
  diff_settings_from_environment();
  overlay_loader_install_hooks();
  // Publication threads compare against it, so it is fixed before the loader answers.
  char canonical[PATH_MAX];
  if (realpath(s.root.c_str(), canonical)) s.canonical_root = canonical;
  s.active = 1;
  return 1;
}

int overlay_loader_active() { return g_ovl.active; }

// Does nothing while loading is frozen or netplay resimulates. The miss generation is raised
// because earlier misses were judged against the old index.
void overlay_loader_rescan() {
  Loader &s = g_ovl;
  if (!s.active || s.load_freeze || psx_netplay_is_resimulating()) return;
  const uint64_t span = host_span_begin();
  scan_cache_dir();
  load_bios_resident_shards();
  s.nchecked = 0;
  lazy_loader_gen_raise();
  host_span_end(HOST_SPAN_LOADER_RESCAN, span, (int)s.cache.size());
}

void overlay_loader_shutdown() {
  // The order matters: the warm thread stops while its slots still exist, the hooks are removed
  // before the libraries are unmapped, and the handles are released before the record goes, since
  // ModuleHandle has no destructor to do it.
  image_warm_stop();
  psx_hooks_set_native(nullptr);
  for (Owner &o : g_ovl.owners) module_handle_release(&o.handle);
  g_ovl = Loader{};
  s_last_msg[0] = 0;
  overlay_steer_reset();
}

int overlay_loader_set_native_exec(int on) { return g_ovl.native_exec = on ? 1 : 0; }
int overlay_loader_get_native_exec() { return g_ovl.native_exec; }
int overlay_loader_native_exec() { return g_ovl.native_exec; }
int overlay_loader_set_load_freeze(int on) { return g_ovl.load_freeze = on ? 1 : 0; }
int overlay_loader_load_frozen() { return g_ovl.load_freeze; }

// Returns the number of entries, or -1 when the list is full. Segments are dropped, so 0x80012340
// and 0xA0012340 are one entry, and adding the second leaves the count as it was.
int overlay_loader_native_block_add(uint32_t address) {
  Loader &s = g_ovl;
  const uint32_t a = phys(address);
  for (int i = 0; i < s.block_n; i++)
    if (s.block[i] == a) return s.block_n;
  if (s.block_n >= kBlockMax) return -1;
  s.block[s.block_n++] = a;
  return s.block_n;
}

void overlay_loader_native_block_clear() {
  g_ovl.block_n = 0;
  g_ovl.block_hits = 0;
}

// Returns the full count even when `capacity` is smaller, so a caller can tell that the list was
// cut.
int overlay_loader_native_block_list(uint32_t *out, int capacity) {
  for (int i = 0; i < g_ovl.block_n && i < capacity; i++) out[i] = g_ovl.block[i];
  return g_ovl.block_n;
}

uint64_t overlay_loader_native_block_hits() { return g_ovl.block_hits; }

// Asking has an effect: each match raises the hit counter.
int overlay_native_blocked(uint32_t address) {
  const uint32_t a = phys(address);
  for (int i = 0; i < g_ovl.block_n; i++)
    if (g_ovl.block[i] == a) {
      g_ovl.block_hits++;
      return 1;
    }
  return 0;
}

uint32_t overlay_loader_codegen_hash() { return PSX_OVERLAY_CODEGEN_HASH; }
const char *overlay_loader_arch_abi() { return "linux-x64"; }

int overlay_cache_tag_dir(const char *tier, char *out, size_t size) {
  const int n =
      snprintf(out, size, "%s/%s/%s/%s/cg%d_%08x_gc%08x_f%u", g_ovl.root.c_str(), g_ovl.game_id.c_str(), tier,
               overlay_loader_arch_abi(), kOverlayCodegenSchema, PSX_OVERLAY_CODEGEN_HASH, g_ovl.config_hash, 0u);
  // snprintf returns the length it wanted to write, so a value equal to `size` already means the
  // path was cut, the closing zero having taken the last byte.
  return n > 0 && (size_t)n < size;
}

const char *overlay_loader_last_msg() { return s_last_msg; }

// A matching region and CRC are not enough: every function must be indexed and match RAM at this
// moment. Unlike complete(), the walk stops at the first mismatch.
int overlay_loader_has_cached_crc(uint32_t region, uint32_t crc) {
  Loader &s = g_ovl;
  for (size_t i = 0; i < s.cache.size(); i++) {
    const CacheEntry &e = s.cache[i];
    if (e.region != region || e.crc != crc || !e.manifest_valid || e.load_failed ||
        e.indexed_functions != e.manifest_functions || e.manifest_functions == 0)
      continue;
    bool all = true;
    for (int l = s.lazy_bundle[i]; l >= 0 && all; l = s.lazy[(size_t)l].next_bundle)
      all = lazy_man_matches(s.lazy[(size_t)l]) != 0;
    if (all) return 1;
  }
  return 0;
}

int overlay_unit_defer_enabled() {
  // The switch is read once; -1 marks it as unread, and shutdown brings that back.
  if (g_ovl.unit_defer < 0) g_ovl.unit_defer = psx_switch_on(PSX_SW_OVERLAY_UNIT_DEFER) ? 1 : 0;
  return g_ovl.unit_defer;
}

// ---- compiler backend ------------------------------------------------------------------------

static int s_backend_active = 0;
static char s_backend_msg[256];

int overlay_backend_resolve(const std::string &requested, int gcc_available) {
  // Unknown text counts as automatic (2), which takes gcc when it is available and tcc otherwise.
  // An explicit "gcc" is kept even when none is available.
  const int want = requested == "gcc" ? 1 : requested == "tcc" ? 3 : requested == "auto-no-gcc" ? 4 : 2;
  int effective = want == 1 ? 1 : (want == 3 || want == 4) ? 3 : gcc_available ? 1 : 3;
  const std::string env = psx_switch_text(PSX_SW_OVERLAY_BACKEND);
  // The environment goes before the request; any other text there leaves the choice alone. The
  // message still names the requested backend as `want`.
  if (env == "gcc")
    effective = 1;
  else if (env == "tcc" || env == "auto-no-gcc")
    effective = 3;
  else if (env == "auto")
    effective = gcc_available ? 1 : 3;
  s_backend_active = effective;
  snprintf(s_backend_msg, sizeof s_backend_msg, "backend resolved: want=%s effective=%s (gcc_toolchain=%d)",
           overlay_backend_name(want), effective == 1 ? "gcc" : "tcc", gcc_available ? 1 : 0);
  return effective;
}

const char *overlay_backend_name(int code) {
  switch (code) {
    case 1: return "gcc";
    case 3: return "tcc";
    case 4: return "auto-no-gcc";
    default: return "auto";
  }
}

int overlay_backend_active() { return s_backend_active; }
const char *overlay_backend_last_msg() { return s_backend_msg; }
