// Native BIOS modules: recognising an image, finding its module in the cache or building
// it with the overlay toolchain's builder (a child run with an argument vector, its lines
// turned into progress), and loading, checking and registering the module's backend.
// Owns the progress callback and the last note; modules once registered stay loaded.
#include "runtime/native/bios_module.h"

#include <dlfcn.h>
#include <fcntl.h>
#include <unistd.h>

#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "runtime/config/bios_config.h"
#include "runtime/core/bios_hle.h"
#include "runtime/core/bios_registry.h"
#include "runtime/core/dirty_ram_dispatch.h"
#include "runtime/core/dirty_ram_tracking.h"
#include "runtime/core/dispatch.h"
#include "runtime/core/hooks.h"
#include "runtime/core/interrupts.h"
#include "runtime/core/kernel_bless.h"
#include "runtime/core/machine.h"
#include "runtime/core/memory.h"
#include "runtime/core/segment_ledger.h"
#include "runtime/mods/mod_hooks.h"
#include "runtime/native/autocompile.h"
#include "runtime/native/overlay_loader.h"
#include "runtime/native/overlay_worker.h"
#include "runtime/platform/plat_files.h"
#include "runtime/platform/plat_process.h"
#include "runtime/support/copy_text.h"
#include "runtime/support/crc32.h"
#include "runtime/support/psx_switch.h"

namespace fs = std::filesystem;

namespace {

// Turns a BIOS image file into a registered native backend. psx_bios_module_acquire drives the
// path: the image's CRC-32 and size pick a stem, the registry is searched for a module already
// loaded, then the cache file is tried, and last the toolchain's builder runs and its output is
// loaded. Cached and fresh modules pass through the same load_checked, which registers the backend
// as its final test, so a refusal on the way leaves the registry as it was. Progress and notes go
// through one shared record, so the progress callback must be set before acquire is called if the
// build is to report to it.
constexpr size_t kCachePathMax = 1400;
// first_line sizes its buffer from this limit too, so a longer line in compiler.txt is cut at 1099
// characters.
constexpr size_t kToolPathMax = 1099;
// 8 MiB: a larger file is refused on its size alone, before any of it is read into memory.
constexpr uint64_t kIdentityMax = 8u << 20;
constexpr uint32_t kImageBytes = 0x80000;
// Compared with the display text of the build command, not with the argument vector the child
// receives.
constexpr size_t kCommandMax = 6144;

struct BiosModuleState {
  PsxBiosModuleProgress progress_fn = nullptr;
  void *progress_ctx = nullptr;
  char last_msg[512] = "";
};
BiosModuleState s;

using AbiFn = uint32_t (*)();
using InitFn = int (*)(void *const *callbacks, void *const *hooks);
using BackendFn = PsxBiosBackend *(*)();

// The text is cut to 511 characters and replaces the note before it. The flush makes the line
// appear at once, ahead of a long build.
__attribute__((format(printf, 1, 2))) void note(const char *format, ...) {
  va_list ap;
  va_start(ap, format);
  vsnprintf(s.last_msg, sizeof s.last_msg, format, ap);
  va_end(ap);
  printf("psx_bios_module: %s\n", s.last_msg);
  fflush(stdout);
}

// The text is complete in a local buffer before the error buffer is written, so an argument may
// point into that error buffer. Anything past 511 characters is lost even if the caller's buffer
// is larger.
__attribute__((format(printf, 3, 4))) void fail(char *error, size_t size, const char *format, ...) {
  char text[512];
  va_list ap;
  va_start(ap, format);
  vsnprintf(text, sizeof text, format, ap);
  va_end(ap);
  psx_copy_text(error, size, text);
}

bool file_exists(const std::string &path) { return !path.empty() && plat_is_regular_file(path); }

// The CRC-32 covers the whole file. The outputs are written just before success, so on failure
// they keep the caller's values; an empty file counts as a failure.
bool read_identity(const std::string &path, uint32_t *crc, uint32_t *size) {
  if (!file_exists(path)) return false;
  std::error_code ec;
  const uintmax_t n = fs::file_size(path, ec);
  if (ec || n == 0 || n > kIdentityMax) return false;
  std::vector<uint8_t> bytes;
  std::string err;
  // The length read must equal the length asked for earlier, so a file that changes size in
  // between is refused instead of being identified by a mixed result.
  if (!plat_read_file(path, &bytes, &err) || bytes.size() != n) return false;
  *crc = crc32_compute(bytes.data(), bytes.size());
  *size = (uint32_t)n;
  return true;
}

// The stem a module of this image is built under: a known retail image's, or, when the
// developer asks for it, the built-in image's own (its module then stands in for the
// linked translation).
const char *module_stem(uint32_t crc, uint32_t size) {
  // 0x80000 is 524,288 bytes. With the size settled here, the loop over the known images needs to
  // compare the CRC alone.
  if (size != kImageBytes) return nullptr;
  for (const PsxKnownBiosImage &k : kPsxKnownBiosImages)
    if (k.crc32 == crc) return k.id;
  const PsxBiosBackend *bundled = psx_bios_bundled();
  // Without the switch, the built-in image has a stem only if it is also in the known list. Both
  // CRC and size must match, and the image must carry an id, since the id becomes part of the
  // cache file name.
  if (psx_switch_on(PSX_SW_BIOS_MODULE) && bundled && bundled->image->crc32 == crc &&
      bundled->image->size == size && bundled->image->image_id)
    return bundled->image->image_id;
  return nullptr;
}

// Paths found by probe_toolchain. An empty compiler means compiler.txt named no existing file;
// gcc_usable can still be true then, through the compiler the overlay side finds.
struct Toolchain {
  std::string root, python, builder, generator, tcc, compiler;
  bool tcc_present = false, gcc_usable = false;
};

std::string first_line(const std::string &path) {
  FILE *f = fopen(path.c_str(), "rb");
  if (!f) return std::string();
  char line[kToolPathMax + 1] = "";
  const bool got = fgets(line, sizeof line, f) != nullptr;
  fclose(f);
  if (!got) return std::string();
  std::string text = line;
  while (!text.empty() && (text.back() == ' ' || text.back() == '\r' || text.back() == '\n')) text.pop_back();
  return text;
}

// Fills the record as it goes, so after a false result its fields are partly set and must not be
// used. Python, the builder script and the generator are all required; of the two compilers, one
// is enough.
bool probe_toolchain(const std::string &folder, Toolchain *t) {
  if (folder.empty()) return false;
  t->root = folder + "/overlay_toolchain";
  // The toolchain may bring its own interpreter; the system's serves otherwise.
  const std::string bundled = t->root + "/python/python3";
  t->python = file_exists(bundled) ? bundled : plat_find_on_path("python3");
  t->builder = t->root + "/bios_module_build.py";
  t->generator = t->root + "/psxvarn-bios";
  t->tcc = t->root + "/tcc/tcc";
  for (const std::string *p : {&t->root, &t->python, &t->builder, &t->generator, &t->tcc})
    if (p->size() > kToolPathMax) return false;
  if (!file_exists(t->python) || !file_exists(t->builder) || !file_exists(t->generator)) return false;
  t->tcc_present = file_exists(t->tcc);
  t->compiler = first_line(t->root + "/compiler.txt");
  // A compiler.txt that is absent, empty or names a file that does not exist ends up the same way:
  // no named compiler, and the general check on the next line decides.
  if (!file_exists(t->compiler)) t->compiler.clear();
  t->gcc_usable = !t->compiler.empty() || autocompile_toolchain_available();
  return t->gcc_usable || t->tcc_present;
}

// The builder's lines as progress for whoever prepares the BIOS.
void report_line(const std::string &raw) {
  // Runs for each line the child prints. Leading spaces and line ends are removed first, because
  // the step table matches from the first character.
  if (!s.progress_fn) return;
  size_t at = 0;
  while (at < raw.size() && raw[at] == ' ') at++;
  std::string line = raw.substr(at);
  while (!line.empty() && (line.back() == '\r' || line.back() == '\n')) line.pop_back();
  if (line.empty() || line.find("opcode 0x2F") != std::string::npos) return;
  static const struct {
    const char *prefix;
    float fraction;
    const char *text;  // null: the line itself
  } kSteps[] = {
      {"dump:", 0.05f, nullptr},
      {"emit:", 0.15f, "Varniling your BIOS image\xE2\x80\xA6"},
      {"compile:", 0.3f, "Compiling the BIOS backend (this is the long step)\xE2\x80\xA6"},
      {"self-check:", 0.9f, "Checking the built backend\xE2\x80\xA6"},
      {"PSX_BIOS_MODULE_PUBLISHED", 1.0f, "BIOS backend ready."},
  };
  // Stays -1 for a line that matches no step, which the callback takes as a plain log line. For
  // example "  compile: part 3" gives 0.3 with the fixed compiling text, while "part 3 done" gives
  // -1 with the line itself.
  float fraction = -1.0f;
  const char *text = nullptr;
  for (const auto &k : kSteps)
    if (line.compare(0, strlen(k.prefix), k.prefix) == 0) {
      fraction = k.fraction;
      text = k.text;
      break;
    }
  // Cut after the prefix match, so the limit cannot change which step is recognised.
  if (line.size() > 199) line.resize(199);
  s.progress_fn(s.progress_ctx, fraction, text ? text : line.c_str());
}

// The child's output is echoed and read line by line; its exit status, -1 when it could
// not be started.
int run_command(const std::vector<std::string> &argv) {
  PlatSpawnOptions opt;
  opt.background = true;  // low priority, and it reads nothing of ours
  // Remains -1 unless the spawn sets it, so a caller that tests for zero cannot mistake a missing
  // status for success.
  int status = -1;
  std::string err;
  const int ran = plat_spawn_lines(
      argv, opt,
      [](const std::string &line) {
        printf("%s\n", line.c_str());
        fflush(stdout);
        report_line(line.size() > 1023 ? line.substr(0, 1023) : line);
      },
      &status, &err);
  if (!ran) {
    note("cannot start %s: %s", argv[0].c_str(), err.c_str());
    return -1;
  }
  return status;
}

// Builds the module with the toolchain's builder, every value its own argument.
bool build_module(const Toolchain &t, const std::string &bios_path, const std::string &stem,
                  const std::string &so_path, char *error, size_t size) {
  // The builder hands the generator this image's shipped profile when there is one: a
  // profile that does not read stops the build here, with the reader's text naming the
  // file, before the long generator run.
  const std::string profile = t.root + "/bios_profiles/" + stem + ".toml";
  if (file_exists(profile)) {
    try {
      PSXVarnV4::load_bios_config(profile);
    } catch (const std::exception &e) {
      fail(error, size, "BIOS profile refused: %s", e.what());
      return false;
    }
  }
  // gcc is preferred whenever it is usable; tcc is the fallback, and probe_toolchain has made sure
  // that at least one of them exists.
  const char *compiler = t.gcc_usable ? "gcc" : "tcc";
  std::vector<std::string> argv = {t.python,  t.builder, "--dump",    bios_path, "--toolchain", t.root,
                                   "--stem",  stem,      "--out",     so_path,   "--flavor",    "0",
                                   "--arch-abi", overlay_loader_arch_abi(), "--compiler", compiler};
  if (!t.gcc_usable) argv.insert(argv.end(), {"--tcc", t.tcc});
  // The path is passed only when compiler.txt named one. With gcc found some other way, the
  // builder gets just the word "gcc".
  if (t.gcc_usable && !t.compiler.empty()) argv.insert(argv.end(), {"--gcc", t.compiler});
  const std::string shown = overlay_command_display(argv);
  if (shown.size() >= kCommandMax) {
    fail(error, size, "build command too long");
    return false;
  }
  note("building %s backend from %s with %s (one-time; this can take a while)", stem.c_str(), bios_path.c_str(),
       compiler);
  if (s.progress_fn) s.progress_fn(s.progress_ctx, 0.02f, "Starting the BIOS build\xE2\x80\xA6");
  printf("psx_bios_module: %s\n", shown.c_str());
  fflush(stdout);
  const int code = run_command(argv);
  // -1 here means the child did not start, and run_command has already put the reason in the last
  // note; other values are the builder's own exit status.
  if (code != 0) {
    fail(error, size, "bios_module_build.py exited %d (see log above)", code);
    return false;
  }
  // A zero exit status is not taken as proof: the module must exist at the path the caller is
  // about to load.
  if (!file_exists(so_path)) {
    fail(error, size, "builder reported success but wrote no module");
    return false;
  }
  return true;
}

// Loads one module; with `expect_size` nonzero its backend must describe that image.
PsxBiosBackend *load_checked(const char *path, uint32_t expect_crc, uint32_t expect_size, char *error,
                             size_t size) {
  if (!path || !file_exists(path)) {
    fail(error, size, "module file missing");
    return nullptr;
  }
  const int fd = open(path, O_RDONLY | O_CLOEXEC);
  if (fd < 0) {
    fail(error, size, "cannot open the module (%s)", strerror(errno));
    return nullptr;
  }
  // What is checked is what is mapped: the file is opened once and loaded through its
  // descriptor, which stays open while the module is loaded.
  std::string why;
  // Must come before dlopen, because dlopen runs the module's constructors; a file that is not a
  // fitting module is turned away before any of its code runs.
  if (!overlay_module_elf_read(fd, nullptr, &why)) {
    close(fd);
    fail(error, size, "not a loadable module (%s)", why.c_str());
    return nullptr;
  }
  char proc[64];
  snprintf(proc, sizeof proc, "/proc/self/fd/%d", fd);
  // The path names the open descriptor, not the file's place on disk. RTLD_NOW makes unresolved
  // symbols fail here instead of in the middle of a call, and RTLD_LOCAL keeps the identical
  // export names of several modules apart.
  void *h = dlopen(proc, RTLD_NOW | RTLD_LOCAL);
  if (!h) {
    const char *reason = dlerror();
    fail(error, size, "dlopen failed (%s)", reason ? reason : "unknown");
    close(fd);
    return nullptr;
  }
  // Call this after the error text is formatted, never before: the messages call abi() and hash()
  // or read backend->image, and all of that is unmapped by dlclose.
  auto refuse = [&]() -> PsxBiosBackend * {
    dlclose(h);
    close(fd);
    return nullptr;
  };
  auto abi = reinterpret_cast<AbiFn>(dlsym(h, "psx_bios_module_abi"));
  auto hash = reinterpret_cast<AbiFn>(dlsym(h, "psx_bios_module_codegen_hash"));
  auto init = reinterpret_cast<InitFn>(dlsym(h, "psx_bios_module_init"));
  auto backend_of = reinterpret_cast<BackendFn>(dlsym(h, "psx_bios_module_backend"));
  if (!abi || !hash || !init || !backend_of) {
    fail(error, size, "not a BIOS module (exports missing)");
    return refuse();
  }
  // Tested before init and before the descriptor is read, since both rely on table and structure
  // layouts that the ABI tag stands for.
  if (abi() != kBiosModuleAbi) {
    fail(error, size, "ABI tag %08x != host %08x", abi(), kBiosModuleAbi);
    return refuse();
  }
  if (hash() != overlay_loader_codegen_hash()) {
    fail(error, size, "codegen hash %08x != host %08x", hash(), overlay_loader_codegen_hash());
    return refuse();
  }
  // The module keeps both tables: they stay where they are while it is loaded.
  static void *hooks[kBiosModuleHookSlots];
  psx_bios_module_fill_callbacks(hooks);
  // The module gets its tables before its backend is asked for. The hook table is one static array
  // shared by all loaded modules, so filling it for a later load rewrites the same slots the
  // earlier ones hold.
  if (!init(overlay_loader_callbacks(), hooks)) {
    fail(error, size, "module init refused the callback tables");
    return refuse();
  }
  PsxBiosBackend *backend = backend_of();
  if (!backend || !backend->image || !backend->dispatch || !backend->dispatch_call) {
    fail(error, size, "module descriptor incomplete");
    return refuse();
  }
  // psx_bios_module_load passes zero for both values and so accepts a module for any image;
  // acquire passes the identity it read from the user's file.
  if (expect_size && (backend->image->crc32 != expect_crc || backend->image->size != expect_size)) {
    fail(error, size, "module built for another image (CRC %08X, not %08X)", backend->image->crc32, expect_crc);
    return refuse();
  }
  // Last on purpose of order: after this the registry points into the module, so nothing below may
  // fail or close it. On success neither the handle nor the descriptor is closed.
  if (!psx_bios_register(backend)) {
    fail(error, size, "backend registry full");
    return refuse();
  }
  note("loaded %s (%s, CRC %08X)", path, backend->image->image_id ? backend->image->image_id : "?",
       backend->image->crc32);
  return backend;
}

}  // namespace

int psx_bios_module_supported(const char *folder) {
  Toolchain t;
  return psx_bios_bundled() != nullptr && folder && probe_toolchain(folder, &t);
}

// Unlike module_stem, which returns the id used in file names, this returns the label meant for
// people, and it compares the length stored with each image.
const char *psx_bios_module_known_id(uint32_t crc, uint64_t length) {
  for (const PsxKnownBiosImage &k : kPsxKnownBiosImages)
    if (k.crc32 == crc && k.size == length) return k.label;
  return nullptr;
}

int psx_bios_module_cache_path(const char *folder, const char *stem, uint32_t crc, char *buffer, size_t size) {
  if (!folder || !*folder || !stem || !buffer) return 0;
  // The ABI number and codegen hash are part of the folder, so a program with another hash looks
  // elsewhere and does not meet these files. The CRC is padded to eight digits: 0xABCD ends the
  // name as "_0000ABCD.so". The 0 after "f" goes with the "--flavor 0" that build_module passes.
  const int n = snprintf(buffer, size, "%s/cache/bios/%s/bm%d_%08x_f%d/%s_%08X.so", folder, overlay_loader_arch_abi(),
                         (int)kBiosModuleAbi, overlay_loader_codegen_hash(), 0, stem, crc);
  // snprintf returns the length it wanted to write, so a value at or above the buffer size means
  // the path was cut.
  return n > 0 && (size_t)n < size && (size_t)n < kCachePathMax;
}

// Tests that the file exists, without loading it; acquire may still reject that same file and
// build again.
int psx_bios_module_is_cached(const char *path, const char *folder) {
  uint32_t crc = 0, size = 0;
  if (!path || !read_identity(path, &crc, &size)) return 0;
  const char *stem = module_stem(crc, size);
  char so[kCachePathMax];
  return stem && psx_bios_module_cache_path(folder, stem, crc, so, sizeof so) && file_exists(so);
}

// The checks run from cheap to costly, and the builder is reached only when the registry and the
// cache have both failed to serve. Without allow_build the call never starts a child.
PsxBiosBackend *psx_bios_module_acquire(const char *path, const char *folder, int allow_build, char *error,
                                        size_t error_size) {
  if (!psx_bios_bundled()) {
    fail(error, error_size, "no bundled backend (setup host)");
    return nullptr;
  }
  uint32_t crc = 0, size = 0;
  if (!path || !read_identity(path, &crc, &size)) {
    fail(error, error_size, "cannot read the BIOS file");
    return nullptr;
  }
  const char *stem = module_stem(crc, size);
  if (!stem) {
    fail(error, error_size, "no shipped profile matches this image (size/CRC)");
    return nullptr;
  }
  // A module registered before serves again; the linked translation is not a module.
  for (uint32_t i = 0; i < psx_bios_registry_seeded_count(); i++) {
    const PsxBiosImage *img = psx_bios_registry_at(i)->image;
    if (img && !img->bundled && img->crc32 == crc && img->size == kImageBytes) return psx_bios_registry_at(i);
  }
  char so[kCachePathMax];
  if (!folder || !*folder || !psx_bios_module_cache_path(folder, stem, crc, so, sizeof so)) {
    fail(error, error_size, "cache path too long");
    return nullptr;
  }
  // Kept apart from the caller's error buffer, so that the load's reason can be placed inside a
  // longer message.
  char why[256];
  if (file_exists(so)) {
    if (PsxBiosBackend *b = load_checked(so, crc, size, why, sizeof why)) return b;
    note("cached module %s rejected: %s (rebuilding)", so, why);
    std::error_code ec;
    // A rejected file is deleted even when building is not allowed, in which case the call then
    // ends with "not built yet". A failed delete is ignored.
    fs::remove(so, ec);
  }
  if (!allow_build) {
    fail(error, error_size, "not built yet");
    return nullptr;
  }
  Toolchain t;
  if (!probe_toolchain(folder, &t)) {
    fail(error, error_size, "no overlay toolchain beside the executable (or no compiler)");
    return nullptr;
  }
  std::error_code ec;
  fs::create_directories(fs::path(so).parent_path(), ec);
  if (ec) {
    fail(error, error_size, "cannot create %s (%s)", fs::path(so).parent_path().c_str(), ec.message().c_str());
    return nullptr;
  }
  if (!build_module(t, path, stem, so, error, error_size)) return nullptr;
  // The new file gets the same tests as a cached one, including the image's CRC and size, so a
  // builder that translated the wrong image is caught here.
  if (PsxBiosBackend *b = load_checked(so, crc, size, why, sizeof why)) return b;
  fail(error, error_size, "freshly built module rejected: %s", why);
  return nullptr;
}

PsxBiosBackend *psx_bios_module_load(const char *path, char *error, size_t error_size) {
  return load_checked(path, 0, 0, error, error_size);
}

// The table must have room for kBiosModuleHookSlots pointers. Positions are a contract with
// psx_module_abi.h: moving an entry would make modules call or read the wrong thing. Clearing
// first leaves unassigned slots null.
void psx_bios_module_fill_callbacks(void **table) {
  memset(table, 0, sizeof(void *) * kBiosModuleHookSlots);
  table[0] = reinterpret_cast<void *>((uintptr_t)(sizeof(void *) * kBiosModuleHookSlots));
  table[1] = reinterpret_cast<void *>(psx_arith_overflow);
  table[2] = reinterpret_cast<void *>(psx_break);
  table[3] = reinterpret_cast<void *>(psx_unaligned_access);
  table[4] = reinterpret_cast<void *>(psx_rfe_escape_check);
  table[5] = reinterpret_cast<void *>(dirty_ram_dispatch);
  table[6] = reinterpret_cast<void *>(dirty_ram_is_dirty);
  table[7] = reinterpret_cast<void *>(dirty_ram_text_native_ok);
  table[8] = reinterpret_cast<void *>(psx_kernel_bless_dispatchable);
  table[9] = reinterpret_cast<void *>(psx_game_address_in_text);
  table[10] = reinterpret_cast<void *>(fntrace_is_game_started);
  // This hook and the next are read from the debug hooks now, so a change there reaches the table
  // only when it is filled again.
  table[11] = reinterpret_cast<void *>(psx_hooks_debug().fntrace_record);
  table[12] = reinterpret_cast<void *>(psx_hooks_debug().trace_dispatch);
  // 13: the debug server's probe log has no slot of its own here.
  table[14] = reinterpret_cast<void *>(psx_segment_miss_record_kind);
  // From here to slot 22 the entries are addresses of the host's variables rather than functions,
  // so modules see the current values through them.
  table[15] = static_cast<void *>(psx_bios_hle_hook_slot());
  table[16] = static_cast<void *>(psx_dispatch_depth_slot());
  table[17] = static_cast<void *>(psx_dispatch_static_hits_slot());
  table[18] = static_cast<void *>(memory_current_function_slot());
  table[19] = static_cast<void *>(psx_dispatch_bail_flattened_slot());
  table[20] = static_cast<void *>(&g_psx_ram_mask);
  table[21] = static_cast<void *>(psx_machine_frame_slot());
  table[22] = static_cast<void *>(psx_hooks_guest_functions_slot());
  table[23] = reinterpret_cast<void *>(psx_mod_dispatch_guest_function);
  table[PSX_BIOS_HOOK_DISPATCH] = reinterpret_cast<void *>(psx_dispatch_impl);
  table[PSX_BIOS_HOOK_FN_DEPTH] = static_cast<void *>(&g_psx_cyc_bb_defer);
  table[PSX_BIOS_HOOK_LAST_FN_ENTRY] = static_cast<void *>(&g_psx_last_fn_entry);
  table[PSX_BIOS_HOOK_FN_EPILOGUE] = reinterpret_cast<void *>(psx_fn_epilogue_cold);
  table[PSX_BIOS_HOOK_GTE_UNUSABLE] = reinterpret_cast<void *>(traps_gte_unusable);
}

// Removing the callback also drops the user pointer, so no stale pointer stays behind.
void psx_bios_module_set_progress(PsxBiosModuleProgress callback, void *user) {
  s.progress_fn = callback;
  s.progress_ctx = callback ? user : nullptr;
}

// Points at the shared buffer, whose text changes with the next note; it is an empty string before
// the first one.
const char *psx_bios_module_last_message() { return s.last_msg; }
