// Runs the disc fixture tool and reads its manifest.
#include "tests/support/disc_fixture.h"

#include <filesystem>
#include <fstream>
#include <sstream>

#include "runtime/platform/plat_process.h"
#include "runtime/support/sha256.h"
#include "tests/support/test_support.h"

// The high half of each byte comes first, so the byte 0x0f gives "0f" and the text is exactly
// twice `size` long.
std::string psx_test_hex(const void *data, size_t size) {
  static const char *digits = "0123456789abcdef";
  const uint8_t *p = (const uint8_t *)data;
  std::string s;
  for (size_t i = 0; i < size; i++) {
    s += digits[p[i] >> 4];
    s += digits[p[i] & 15];
  }
  return s;
}

std::string psx_test_sha256_hex(const void *data, size_t size) {
  uint8_t d[32];
  psx_sha256_compute(data, size, d);
  return psx_test_hex(d, sizeof d);
}

// Parses one manifest line by its first word. An unknown word is refused, and so is a blank line,
// since `kind` then stays empty. Missing or malformed fields show only in the stream state tested
// at the end, by which time the record may already be stored: *m is meaningful only when every
// line returned true.
static bool read_record(const std::string &line, DiscManifest *m) {
  std::istringstream in(line);
  std::string kind;
  in >> kind;
  if (kind == "track") {
    DiscManifestTrack t;
    std::string type;
    in >> t.number >> type >> t.pregap_lba >> t.start_lba;
    t.audio = type == "audio";
    m->tracks.push_back(t);
  } else if (kind == "total") {
    in >> m->total;
  } else if (kind == "sector" || kind == "q") {
    uint32_t lba = 0;
    in >> lba;
    auto &first = kind == "q" ? m->q_hex : m->raw_sha256;
    // The vectors are indexed by LBA, so the records of each kind must start at 0 and leave no
    // gap. With two sectors stored, only "sector 2 ..." is taken next; a repeated 1 or a skipped 3
    // is refused.
    if (lba != first.size()) return false;
    std::string a, b;
    in >> a;
    first.push_back(a);
    // Only a sector record has a second hash. Pushing both here keeps raw_sha256 and user_sha256
    // the same length.
    if (kind == "sector") {
      in >> b;
      m->user_sha256.push_back(b);
    }
  } else if (kind == "file") {
    std::string path;
    DiscManifestFile f;
    in >> path >> f.lba >> f.size >> f.sha256;
    m->files[path] = f;
  } else if (kind == "cue" || kind == "image") {
    std::string rest;
    // The rest of the line is taken whole, so that a path with spaces in it survives.
    std::getline(in >> std::ws, rest);
    (kind == "cue" ? m->cue : m->image) = rest;
  } else if (kind == "trackfile") {
    uint32_t n = 0;
    std::string rest;
    in >> n;
    std::getline(in >> std::ws, rest);
    m->track_files[n] = rest;
  } else {
    return false;
  }
  return !in.fail();
}

// *out is reset only once the tool has been run: when the spawn fails it keeps its earlier
// contents, and after an unreadable line it holds the records read so far.
bool psx_test_mkdisc(const std::vector<std::string> &args, DiscManifest *out, std::string *err) {
  std::vector<std::string> argv = {"python3", psx_test_source_dir() + "/tools/mkdisc.py"};
  argv.insert(argv.end(), args.begin(), args.end());
  std::vector<std::string> lines;
  int status = 0;
  std::string spawn_err;
  if (!plat_spawn_lines(argv, {}, [&](const std::string &l) { lines.push_back(l); }, &status, &spawn_err)) {
    *err = spawn_err;
    return false;
  }
  *out = DiscManifest();
  std::string all;
  for (const auto &l : lines) all += l + "\n";
  if (status != 0) {
    *err = "mkdisc.py exited with " + std::to_string(status) + ":\n" + all;
    return false;
  }
  for (const auto &l : lines) {
    if (!read_record(l, out)) {
      *err = "unreadable manifest line: " + l;
      return false;
    }
  }
  return true;
}

void psx_test_build_disc(const std::vector<std::string> &args, DiscManifest *out) {
  std::string err;
  // A fatal assertion returns from this function only. The calling test goes on, unless it checks
  // for the failure itself, with whatever *out then holds.
  ASSERT_TRUE(psx_test_mkdisc(args, out, &err)) << err;
}

void psx_test_write_file(const std::string &path, const std::string &bytes) {
  std::filesystem::create_directories(std::filesystem::path(path).parent_path());
  std::ofstream(path, std::ios::binary) << bytes;
}
