// The lookups over a package record and the rules the package store shares: ids,
// package-relative names, version folders, the whole-file reader and digest texts.
#include "runtime/mods/mod_package.h"

#include "runtime/platform/plat_files.h"
#include "runtime/support/sha256.h"

namespace fs = std::filesystem;

namespace PSXVarnV4 {

namespace {

// Largest file read whole: archives, overlay payloads, manifests' assets.
constexpr uint64_t kReadFileLimit = 268435456;

struct EncodingInfo {
  const char *name;
  uint64_t width;
  uint64_t max;
};
// Rows stand in the order of ModValueEncoding, because the enum value is the index in both
// directions. A new encoding needs its row at the matching position.
constexpr EncodingInfo kEncodings[] = {
    {"u8", 1, 0xFF}, {"u16le", 2, 0xFFFF}, {"u32le", 4, 0xFFFFFFFFu}, {"mips_lui_ori_u32", 8, 0xFFFFFFFFu}};
// Indexed by ModIntegerPredicateOp in the same way, so the order must follow the enum.
constexpr const char *kPredicateOps[] = {"eq", "ne", "lt", "le", "gt", "ge"};

int hex_digit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

}  // namespace

const ModFeature *find_feature(const ModPackage &package, const std::string &feature) {
  for (const ModFeature &f : package.features)
    if (f.id == feature) return &f;
  return nullptr;
}

// An option id is looked up within its feature, so two features may use the same id. The first
// match in manifest order wins.
const ModOption *find_option(const std::vector<ModOption> &options, const std::string &feature,
                             const std::string &option) {
  for (const ModOption &o : options)
    if (o.feature == feature && o.id == option) return &o;
  return nullptr;
}

const ModOption *find_option(const ModPackage &package, const std::string &feature, const std::string &option) {
  return find_option(package.options, feature, option);
}

const ModResource *find_resource(const ModPackage &package, const std::string &feature, const std::string &resource) {
  for (const ModResource &r : package.resources)
    if (r.feature == feature && r.id == resource) return &r;
  return nullptr;
}

const char *mod_channel_name(ModChannel channel) {
  switch (channel) {
    case ModChannel::experimental:
      return "experimental";
    case ModChannel::developer:
      return "developer";
    // A value outside the enum also reads as "stable".
    default:
      return "stable";
  }
}

bool mod_channel_from_name(const std::string &text, ModChannel &channel) {
  // Compares with the names mod_channel_name gives, so writing and reading a channel share one
  // spelling.
  for (ModChannel c : {ModChannel::stable, ModChannel::experimental, ModChannel::developer})
    if (text == mod_channel_name(c)) {
      channel = c;
      return true;
    }
  return false;
}

bool valid_mod_id(const std::string &text) {
  // The empty test must come first, since front() and back() need at least one character.
  if (text.empty() || text.size() > 96 || text.front() == '.' || text.back() == '.') return false;
  for (char c : text)
    if (!((c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '.' || c == '_')) return false;
  return true;
}

bool safe_archive_name(const std::string &name) {
  if (name.empty() || name.size() > 512 || name[0] == '/' || name[0] == '\\') return false;
  // Refuses a drive prefix on every platform, also the relative form "C:x", which std::filesystem
  // recognises as a drive only on Windows.
  if (name.size() >= 2 && name[1] == ':' && ((name[0] >= 'A' && name[0] <= 'Z') || (name[0] >= 'a' && name[0] <= 'z')))
    return false;
  // A NUL would cut the name short where the operating system reads it.
  if (name.find('\0') != std::string::npos) return false;
  // Backslashes become separators in a copy, so "a\..\..\b" is judged alike on every platform; the
  // caller's name keeps its spelling.
  std::string generic = name;
  for (char &c : generic)
    if (c == '\\') c = '/';
  // Normalising comes first, so "a/../b" passes as "b" while "a/../../b" fails as "../b". A
  // trailing separator leaves an empty last component, so "a/" fails too.
  for (const fs::path &part : fs::path(generic).lexically_normal())
    if (part.empty() || part == "." || part == "..") return false;
  return true;
}

bool mod_version_folder_name(const std::string &version) {
  if (version.empty() || version.size() > 255 || version == "." || version == "..") return false;
  for (char c : version)
    if (!((c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '.' || c == '+' ||
          c == '-'))
      return false;
  return true;
}

// Checks the two names first and then the joined path, so the result does not rest on the
// character rules alone.
bool mod_version_folder(const fs::path &installed_root, const std::string &id, const std::string &version,
                        fs::path &out) {
  if (!valid_mod_id(id) || !mod_version_folder_name(version)) return false;
  // Root and folder are both normalised, as lexically_relative compares components by their text
  // and does not consult the disk.
  const fs::path root = installed_root.lexically_normal();
  const fs::path folder = (installed_root / id / version).lexically_normal();
  const fs::path inside = folder.lexically_relative(root);
  auto step = inside.begin();
  // For id "a" and version "1.0" the relative path is "a/1.0", exactly two components. The empty
  // test has to precede *step, because the first iterator of an empty path is its end.
  if (inside.empty() || *step == ".." || std::distance(inside.begin(), inside.end()) != 2) return false;
  out = folder;
  return true;
}

// Reads into a local buffer and moves it out only on full success, so a failure leaves bytes as
// they were.
bool read_file(const fs::path &path, std::vector<uint8_t> &bytes, std::string *error) {
  auto fail = [&](std::string message) {
    if (error) *error = std::move(message);
    return false;
  };
  uint64_t size = 0;
  std::string why;
  PlatFile *f = plat_file_open_read(path.string(), &size, &why);
  if (!f) return fail("cannot open " + path.string());
  // The limit is tested before the buffer is allocated, so an oversized file costs no memory; a
  // file of exactly the limit is still read.
  if (size > kReadFileLimit) {
    plat_file_close(f);
    return fail("archive is too large");
  }
  std::vector<uint8_t> data(size);
  uint64_t done = 0;
  // One read may return fewer bytes than asked, so the loop goes on from done. An empty file skips
  // it and succeeds with no bytes.
  while (done < size) {
    const int64_t n = plat_file_read_at(f, done, data.data() + done, (size_t)(size - done));
    if (n <= 0) break;
    done += (uint64_t)n;
  }
  plat_file_close(f);
  // The loop also stops on an error or an early end, for example when the file shrank after
  // opening; the byte count reveals both.
  if (done != size) return fail("cannot read " + path.string());
  bytes = std::move(data);
  return true;
}

std::string hex_bytes(const std::vector<uint8_t> &bytes) {
  static const char kDigits[] = "0123456789abcdef";
  std::string out;
  out.reserve(bytes.size() * 2);
  for (uint8_t b : bytes) {
    out.push_back(kDigits[b >> 4]);
    out.push_back(kDigits[b & 15]);
  }
  return out;
}

std::string fingerprint_text(const std::vector<uint8_t> &bytes) {
  std::vector<uint8_t> digest(32);
  psx_sha256_compute(bytes.data(), bytes.size(), digest.data());
  return hex_bytes(digest);
}

// Built from the string's full range, so embedded zero bytes are hashed as well.
std::string fingerprint_text(const std::string &bytes) {
  return fingerprint_text(std::vector<uint8_t>(bytes.begin(), bytes.end()));
}

// Upper case is refused, so an accepted text can be compared directly with the output of
// fingerprint_text.
bool lowercase_sha256(const std::string &text) {
  if (text.size() != 64) return false;
  for (char c : text)
    if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return false;
  return true;
}

// Separators are dropped before pairing and need not fall between bytes: "a_b c d" gives AB CD.
// The output is replaced only when the whole text is valid.
bool parse_hex_bytes(const std::string &text, std::vector<uint8_t> &bytes) {
  std::string digits;
  for (char c : text)
    if (c != '_' && c != ' ' && c != '\t' && c != '\n' && c != '\v' && c != '\f' && c != '\r') digits.push_back(c);
  // Counts all characters left, hexadecimal or not; the loop below then refuses those that are not
  // digits.
  if (digits.size() % 2) return false;
  std::vector<uint8_t> out;
  out.reserve(digits.size() / 2);
  for (size_t i = 0; i < digits.size(); i += 2) {
    const int hi = hex_digit(digits[i]), lo = hex_digit(digits[i + 1]);
    if (hi < 0 || lo < 0) return false;
    out.push_back((uint8_t)(hi << 4 | lo));
  }
  bytes = std::move(out);
  return true;
}

// The matching row's index is the enum value; an unknown name leaves encoding unchanged.
bool parse_value_encoding(const std::string &name, ModValueEncoding &encoding) {
  for (size_t i = 0; i < std::size(kEncodings); i++)
    if (name == kEncodings[i].name) {
      encoding = (ModValueEncoding)i;
      return true;
    }
  return false;
}

bool parse_integer_predicate_op(const std::string &name, ModIntegerPredicateOp &op) {
  for (size_t i = 0; i < std::size(kPredicateOps); i++)
    if (name == kPredicateOps[i]) {
      op = (ModIntegerPredicateOp)i;
      return true;
    }
  return false;
}

// Indexes the table without a range check, so encoding must be one of the enumerators, as
// parse_value_encoding yields.
uint64_t mod_encoding_width(ModValueEncoding encoding) { return kEncodings[(size_t)encoding].width; }
uint64_t mod_encoding_max(ModValueEncoding encoding) { return kEncodings[(size_t)encoding].max; }

}  // namespace PSXVarnV4
