// Save-state slots (see savestate_slots.h).
#include "runtime/state/savestate_slots.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <regex>
#include <string>
#include <system_error>
#include <vector>

#include "runtime/gpu/gpu.h"
#include "runtime/platform/plat_files.h"
#include "runtime/state/boot_state.h"
#include "runtime/state/savestate.h"

namespace fs = std::filesystem;

namespace {

// Maps slot numbers to files and reads, writes and checks them. savestate_configure sets the
// folder and the integrity values, and the disc and content scopes add tokens to the names; all of
// it lives in s. Each file operation on a slot builds its path through slot_file, which answers an
// empty path while the slot, the configuration or the content scope does not allow access. The
// picture and the companions share the state's name and differ only in extension.
constexpr size_t kMaxFolder = 511;
// With its terminator, the longest path just fills the 600-byte buffers that savestate.cpp passes
// to savestate_slot_path.
constexpr size_t kMaxPath = 599;
constexpr uint64_t kMaxSlotFile = 16u << 20;
constexpr uint32_t kThumbMagic = 0x48545350;  // "PSTH"

// The disc and content tokens carry their own leading underscore and are empty when unset, so they
// can be joined into a name directly. The content starts out valid, with no scope.
struct Slots {
  bool configured = false;
  uint32_t bios = 0, entry = 0;
  std::string root, bios_token, folder, disc_token, content_token;
  uint32_t openbios_wordsum = 0;
  bool content_valid = true;
} s;

// Cuts to 511 characters, then strips trailing separators: "saves//" becomes "saves". A lone "/"
// is kept, since stripping it would turn the root into an empty path.
std::string trimmed(const char *path) {
  std::string p = path ? path : "";
  if (p.size() > kMaxFolder) p.resize(kMaxFolder);
  while (p.size() > 1 && (p.back() == '/' || p.back() == '\\')) p.pop_back();
  return p;
}

// Creates the folder and every parent; errors are left to the file operation after it.
void ensure_dir(const std::string &path) {
  if (path.empty()) return;
  std::error_code ec;
  fs::create_directories(trimmed(path.c_str()), ec);
}

bool usable(int slot) { return slot >= 0 && slot < SAVESTATE_SLOTS && s.configured && s.content_valid; }

// The slot's file of `extension`, or empty when the slot is unusable or the path too long.
std::string slot_file(int slot, const char *extension) {
  if (!usable(slot)) return "";
  char name[160];
  // Entry 0x80010000, disc 2 and slot 3 give "state_80010000_disc2_slot03.pst". The number in the
  // name counts from 0, while the menu shows the same slot as 04.
  std::snprintf(name, sizeof name, "state_%08X%s%s_slot%02d.%s", s.entry, s.disc_token.c_str(), s.content_token.c_str(),
                slot, extension);
  // An empty folder leaves a bare name, which resolves against the working directory.
  std::string path = s.folder.empty() ? std::string(name) : s.folder + "/" + name;
  return path.size() > kMaxPath ? "" : path;
}

// Missing, unreadable, non-regular and empty files all give 0, so callers treat an empty file as
// no state.
uint64_t file_size(const std::string &path) {
  std::error_code ec;
  if (path.empty() || !fs::is_regular_file(path, ec)) return 0;
  const uintmax_t n = fs::file_size(path, ec);
  return ec ? 0 : (uint64_t)n;
}

// Names of the time before disc and content tokens: state_<1-8 hex>_slot<2 digits>.pst.
bool legacy_name(const std::string &name) {
  static const std::regex kLegacy("state_[0-9A-Fa-f]{1,8}_slot[0-9]{2}\\.pst");
  // The whole name has to match: "state_80010000_slot03.pst" does, while one with "_disc2" in it
  // does not and stays where it is.
  return std::regex_match(name, kLegacy);
}

// Which BIOS folder an older file belongs in, from its header.
const char *legacy_target(const fs::path &file) {
  uint8_t h[12];
  FILE *f = std::fopen(file.c_str(), "rb");
  const size_t n = f ? std::fread(h, 1, sizeof h, f) : 0;
  if (f) std::fclose(f);
  // The top byte is widened to unsigned before the shift, because a byte of 0x80 or more shifted
  // by 24 would overflow a signed int.
  auto le32 = [&](int at) { return (uint32_t)h[at] | h[at + 1] << 8 | h[at + 2] << 16 | (uint32_t)h[at + 3] << 24; };
  // The length test comes first so that a short file's unset bytes are never read. A word sum of 0
  // means unknown and matches nothing; every file that fails a test goes to the other folder.
  if (n == 12 && le32(0) == BOOT_STATE_MAGIC && le32(4) >= 7 && le32(4) <= 9 && s.openbios_wordsum != 0 &&
      le32(8) == s.openbios_wordsum) {
    return "openbios";
  }
  return "scph1001";
}

// Moves older slot files of the root into their BIOS folder, once per root.
void isolate_legacy() {
  const fs::path root(s.root);
  const fs::path marker = root / ".pst_bios_isolated";
  std::error_code ec;
  if (fs::exists(marker, ec)) return;
  ensure_dir(s.root);
  int moved = 0, skipped = 0;
  for (const fs::directory_entry &e : fs::directory_iterator(root, ec)) {
    std::error_code ec2;
    if (e.is_directory(ec2)) continue;
    const std::string name = e.path().filename().string();
    if (!legacy_name(name)) continue;
    const fs::path dir = root / legacy_target(e.path());
    fs::create_directories(dir, ec2);
    const fs::path to = dir / name;
    // An existing file in the BIOS folder wins. A rename could replace it, so the older file stays
    // in the root and counts as skipped.
    if (fs::exists(to, ec2)) {
      skipped++;
      continue;
    }
    fs::rename(e.path(), to, ec2);
    if (ec2) {
      skipped++;
    } else {
      moved++;
    }
  }
  char text[96];
  std::snprintf(text, sizeof text, "psxvarn-pst-bios-isolated-v1\nmoved=%d\nskipped=%d\n", moved, skipped);
  std::string err;
  // Written after the loop, so an interrupted pass runs again and finds only the files still in
  // the root. It is written after skips too, so skipped files are not tried a second time.
  plat_write_file_atomic(marker.string(), std::string(text), &err);
  if (moved || skipped) {
    std::printf("psxvarn: savestate BIOS isolate \xE2\x80\x94 migrated %d legacy .pst (skipped %d) under %s\n", moved,
                skipped, s.root.c_str());
    std::fflush(stdout);
  }
}

// Slot files without the disc token cannot be told apart by disc: say so once.
void report_discless_files() {
  // Uses the disc token as it stands when savestate_configure runs, so the disc scope must be set
  // earlier for this report to appear.
  if (s.disc_token.empty()) return;
  int count = 0;
  std::error_code ec;
  for (const fs::directory_entry &e : fs::directory_iterator(s.folder, ec)) {
    const std::string name = e.path().filename().string();
    if (name.rfind("state_", 0) == 0 && name.size() > 4 && name.compare(name.size() - 4, 4, ".pst") == 0 &&
        name.find("_disc") == std::string::npos)
      count++;
  }
  if (count) {
    std::printf(
        "psxvarn: %d savestate(s) in %s predate per-disc naming and are not listed; nothing in them says which disc "
        "they were taken on, so rename with the disc token to use one.\n",
        count, s.folder.c_str());
    std::fflush(stdout);
  }
}

}  // namespace

void savestate_configure(const char *root, uint32_t bios_checksum, uint32_t entry_pc, const char *bios_token,
                         uint32_t openbios_wordsum) {
  s.bios = bios_checksum;
  s.entry = entry_pc;
  s.configured = true;
  s.root = trimmed(root);
  s.bios_token = bios_token ? std::string(bios_token).substr(0, 31) : "";
  s.openbios_wordsum = openbios_wordsum;
  // An empty root still counts as configured; slot files then go to the working directory, and no
  // older files are moved.
  if (s.root.empty()) {
    s.folder.clear();
    return;
  }
  if (s.bios_token.empty()) {
    s.folder = s.root;
    ensure_dir(s.folder);
    return;
  }
  // Older files move before the new folder is used, so they are already in place when the slots
  // are first looked up.
  isolate_legacy();
  const std::string folder = s.root + "/" + s.bios_token;
  // A folder name over 511 characters falls back to the root.
  s.folder = folder.size() > kMaxFolder ? s.root : folder;
  ensure_dir(s.folder);
  report_discless_files();
}

void savestate_set_disc_scope(int disc) {
  s.disc_token = disc >= 1 ? "_disc" + std::to_string(disc) : "";
  // "_disc" and the ten digits of the largest int make 15 characters, so a number is never cut.
  if (s.disc_token.size() > 15) s.disc_token.resize(15);
}

// Null or empty means no scope and is valid. Anything else must be 64 lowercase hex digits;
// otherwise the token is empty and the content invalid, which makes usable() refuse every slot.
int savestate_set_content_scope(const char *id) {
  std::string token;
  bool valid = true;
  if (id && *id) {
    const size_t n = std::strlen(id);
    bool hex = n == 64;
    for (size_t i = 0; hex && i < n; i++) hex = (id[i] >= '0' && id[i] <= '9') || (id[i] >= 'a' && id[i] <= 'f');
    valid = hex;
    if (hex) token = std::string("_mods_") + id;
  }
  // Waiting requests are cancelled while the old scope is still set, so none made for one set of
  // files is served from another.
  if (valid != s.content_valid || token != s.content_token) savestate_cancel_pending();
  s.content_valid = valid;
  s.content_token = token;
  return valid ? 1 : 0;
}

// The buffer is emptied first and so holds a terminated string even on failure. The size must
// cover the path and its terminator.
int savestate_slot_path(int slot, char *buf, size_t size) {
  const std::string path = slot_file(slot, "pst");
  if (buf && size) buf[0] = '\0';
  if (path.empty() || !buf || path.size() + 1 > size) return 0;
  std::memcpy(buf, path.c_str(), path.size() + 1);
  return 1;
}

int savestate_slot_exists(int slot) { return file_size(slot_file(slot, "pst")) > 0 ? 1 : 0; }

int savestate_slot_mtime(int slot, int64_t *out_time) {
  if (out_time) *out_time = 0;
  const std::string path = slot_file(slot, "pst");
  if (file_size(path) == 0) return 0;
  std::string err;
  uint64_t size = 0;
  PlatFile *f = plat_file_open_read(path, &size, &err);
  if (!f) return 0;
  if (out_time) *out_time = plat_file_mtime(f);
  plat_file_close(f);
  return 1;
}

// On success the caller owns the malloc'd bytes and must free them, as savestate_slot_compatible
// does. Both out pointers are written unconditionally and must not be null.
int savestate_read_slot(int slot, uint8_t **out_data, size_t *out_len) {
  *out_data = nullptr;
  *out_len = 0;
  const std::string path = slot_file(slot, "pst");
  if (path.empty()) return 0;
  std::vector<uint8_t> bytes;
  std::string err;
  if (!plat_read_file(path, &bytes, &err, kMaxSlotFile) || bytes.empty()) return 0;
  uint8_t *copy = static_cast<uint8_t *>(std::malloc(bytes.size()));
  if (!copy) return 0;
  std::memcpy(copy, bytes.data(), bytes.size());
  *out_data = copy;
  *out_len = bytes.size();
  return 1;
}

int savestate_write_slot(int slot, const uint8_t *data, size_t len) {
  const std::string path = slot_file(slot, "pst");
  if (path.empty() || !data || len == 0) {
    std::fprintf(stderr, "savestate: write_slot=%d failed (not configured / bad slot) dir='%s' configured=%d\n", slot,
                 s.folder.c_str(), s.configured ? 1 : 0);
    return 0;
  }
  ensure_dir(s.folder);
  // Through a temporary file: a crash or a full disk mid-write keeps the slot's old state.
  std::string err;
  if (!plat_write_file_atomic(path, data, len, &err)) {
    std::fprintf(stderr, "savestate: write_slot fopen('%s') failed: %s\n", path.c_str(), err.c_str());
    return 0;
  }
  return 1;
}

// The reason is cleared first, then set here or by the boot-state check. "missing" also covers a
// bad slot number, an invalid content scope and a file that is empty, too large or unreadable.
int savestate_slot_compatible(int slot, char *reason, size_t size) {
  auto say = [&](const char *text) {
    if (reason && size) std::snprintf(reason, size, "%s", text);
  };
  say("");
  if (!s.configured) {
    say("not_configured");
    return 0;
  }
  uint8_t *data = nullptr;
  size_t len = 0;
  if (!savestate_read_slot(slot, &data, &len)) {
    say("missing");
    return 0;
  }
  const int ok = boot_state_check_buffer(data, len, s.bios, s.entry, reason, size);
  std::free(data);
  return ok;
}

void savestate_sample_thumb(uint32_t *pixels, uint32_t disabled_pixel) {
  GpuDisplayInfo info{};
  gpu_get_display_info(&info);
  // A zero size falls back to 320 x 240; left at 0, every sample would land on pixel 0, 0. At 320
  // wide, column 127 samples 127 * 320 / 128 = 317.
  const uint32_t w = info.width ? info.width : 320, h = info.height ? info.height : 240;
  for (uint32_t y = 0; y < (uint32_t)SAVESTATE_THUMB_H; y++) {
    for (uint32_t x = 0; x < (uint32_t)SAVESTATE_THUMB_W; x++) {
      pixels[y * SAVESTATE_THUMB_W + x] =
          info.disabled ? disabled_pixel
                        : gpu_display_pixel_argb(&info, x * w / SAVESTATE_THUMB_W, y * h / SAVESTATE_THUMB_H) |
                              0xFF000000u;
    }
  }
}

int savestate_capture_thumb(int slot) {
  const std::string path = slot_file(slot, "thumb");
  if (path.empty()) return 0;
  // Three header words and then the pixels: 12 + 4 * 128 * 96 = 49164 bytes, the exact size
  // savestate_read_thumb asks for.
  std::vector<uint32_t> file(3 + SAVESTATE_THUMB_W * SAVESTATE_THUMB_H);
  file[0] = kThumbMagic;
  file[1] = SAVESTATE_THUMB_W;
  file[2] = SAVESTATE_THUMB_H;
  savestate_sample_thumb(file.data() + 3, 0xFF000000u);
  ensure_dir(s.folder);
  std::string err;
  return plat_write_file_atomic(path, file.data(), file.size() * 4, &err);
}

int savestate_read_thumb(int slot, uint32_t *pixels, int width, int height) {
  if (!pixels || width != SAVESTATE_THUMB_W || height != SAVESTATE_THUMB_H) return 0;
  const std::string path = slot_file(slot, "thumb");
  if (path.empty()) return 0;
  std::vector<uint8_t> bytes;
  std::string err;
  const size_t want = 12 + 4 * SAVESTATE_THUMB_W * SAVESTATE_THUMB_H;
  if (!plat_read_file(path, &bytes, &err, want) || bytes.size() != want) return 0;
  uint32_t head[3];
  std::memcpy(head, bytes.data(), 12);
  if (head[0] != kThumbMagic || head[1] != SAVESTATE_THUMB_W || head[2] != SAVESTATE_THUMB_H) return 0;
  // Copied only after every check, so a failed read leaves the caller's pixels untouched.
  std::memcpy(pixels, bytes.data() + 12, want - 12);
  return 1;
}

int savestate_write_companion(int slot, const char *extension, const uint8_t *data, size_t len) {
  const std::string path = slot_file(slot, extension);
  if (path.empty()) return 0;
  ensure_dir(s.folder);
  std::string err;
  return plat_write_file_atomic(path, data, len, &err);
}

int savestate_read_companion(int slot, const char *extension, size_t max_len, std::vector<uint8_t> *out) {
  const std::string path = slot_file(slot, extension);
  std::string err;
  if (path.empty() || !plat_read_file(path, out, &err, max_len)) return 0;
  // An empty companion counts as none.
  return !out->empty() && out->size() <= max_len ? 1 : 0;
}

void savestate_remove_companion(int slot, const char *extension) {
  const std::string path = slot_file(slot, extension);
  std::error_code ec;
  // The error code overload keeps a missing file or a failed removal from throwing; neither is
  // reported.
  if (!path.empty()) fs::remove(path, ec);
}

// These strings point into s and hold only until the next savestate_configure.
const char *savestate_dir() { return s.folder.c_str(); }
const char *savestate_root_dir() { return s.root.c_str(); }
const char *savestate_bios_token() { return s.bios_token.c_str(); }
uint32_t savestate_openbios_wordsum() { return s.openbios_wordsum; }
// Either pointer may be null; both values are 0 until the first configuration.
void savestate_get_integrity(uint32_t *out_bios, uint32_t *out_entry) {
  if (out_bios) *out_bios = s.bios;
  if (out_entry) *out_entry = s.entry;
}
int savestate_configured() { return s.configured ? 1 : 0; }
int savestate_content_valid() { return s.content_valid ? 1 : 0; }
