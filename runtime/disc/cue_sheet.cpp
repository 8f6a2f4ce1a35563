// The lenient CUE sheet parser: unknown lines are skipped, and callers judge the
// result with the sheet's queries.
#include "runtime/disc/cue_sheet.h"

#include <cctype>
#include <cstring>
#include <map>
#include <unordered_map>

#include "runtime/disc/runtime_paths.h"
#include "runtime/platform/plat_files.h"

namespace fs = std::filesystem;

namespace PSXVarnV4 {

bool CueSheet::usable() const {
  if (!ok || files.empty() || bad_time_line != 0 || excess_line != 0) return false;
  for (const auto &f : files)
    if (!f.binary || !f.exists) return false;
  return true;
}

bool CueSheet::has_non_binary_file() const {
  for (const auto &f : files)
    if (!f.binary) return true;
  return false;
}

bool CueSheet::has_refused_file() const {
  for (const auto &f : files)
    if (f.refused) return true;
  return false;
}

uint64_t CueSheet::data_file_index() const {
  for (const auto &t : tracks)
    if (!t.audio && t.file_index < files.size()) return t.file_index;
  return 0;
}

bool path_has_extension_ci(const fs::path &path, std::string_view extension) {
  return upper_c(path.extension().string()) == upper_c(extension);
}

static bool is_sep(char c) { return c == '/' || c == '\\'; }

bool cue_name_is_device_or_network(std::string_view name) { return name.size() >= 2 && is_sep(name[0]) && is_sep(name[1]); }

namespace {

// The folders one parse has listed, by upper-case entry name (the first entry of each
// name in listing order): however many names a sheet looks up, each folder is listed once.
class FolderListings {
 public:
  fs::path find(const fs::path &folder, const std::string &upper_name) {
    const Listing &l = listing(folder);
    auto hit = l.names.find(upper_name);
    return hit == l.names.end() ? fs::path() : hit->second;
  }
  // Whether the folder could be listed to its end (a name it lacks is then missing).
  bool listed_whole(const fs::path &folder) { return listing(folder).whole; }
  // Whether `folder` is a folder, asked of the file system once per parse: a sheet that
  // names a thousand missing files in one folder costs one look, not a thousand.
  bool is_folder(const fs::path &folder) {
    auto [at, fresh] = folders_.try_emplace(folder.native(), false);
    if (fresh) {
      std::error_code ec;
      at->second = fs::is_directory(folder, ec);
    }
    return at->second;
  }

 private:
  struct Listing {
    std::unordered_map<std::string, fs::path> names;
    bool whole = false;
  };
  const Listing &listing(const fs::path &folder) {
    auto [at, fresh] = listed_.try_emplace(folder.native());
    if (fresh) {
      std::error_code ec;
      fs::directory_iterator it(folder, ec), end;
      for (; !ec && it != end; it.increment(ec))
        at->second.names.try_emplace(upper_c(it->path().filename().string()), it->path());
      at->second.whole = !ec;
    }
    return at->second;
  }
  // By the folder's text: comparing paths part by part cost more than the look-ups saved.
  std::map<std::string, Listing> listed_;
  std::map<std::string, bool> folders_;
};

// The file type of `path` (none when it cannot be asked).
fs::file_type type_of(const fs::path &path) {
  std::error_code ec;
  const fs::file_status st = fs::status(path, ec);
  return ec ? fs::file_type::none : st.type();
}

// The file a sheet names, and its type: no look at the file system of its own for a name
// missing under every spelling (a sheet may name a thousand of them), which its folder's
// listing, made once a parse, answers.
fs::path resolve_in(const fs::path &folder, const std::string &name_in, FolderListings &listings,
                    fs::file_type *type_out = nullptr) {
  std::string name = name_in;
  for (char &c : name)
    if (c == '\\') c = '/';
  // A plain file name (the usual case) lies in `folder` itself: no path taken apart again.
  const bool plain = !name.empty() && name != "." && name != ".." && name.find_first_of("/:") == std::string::npos;
  fs::path candidate = plain || !host_path_is_absolute(fs::path(name)) ? folder / name : fs::path(name);
  const fs::path parent = plain ? folder : candidate.parent_path();
  const std::string file = plain ? name : candidate.filename().string();
  fs::file_type type;
  if (file.empty() || file == "." || file == ".." || !listings.is_folder(parent) || !listings.listed_whole(parent)) {
    type = type_of(candidate);
  } else if (const fs::path found = listings.find(parent, upper_c(file)); found.empty()) {
    // The folder's listing holds the name in no spelling: missing, without asking the
    // file system once more for each such name.
    type = fs::file_type::not_found;
  } else {
    type = type_of(candidate);  // the name as written first, then as the folder spells it
    if (type == fs::file_type::none || type == fs::file_type::not_found) {
      candidate = found;
      type = type_of(candidate);
    }
  }
  if (type_out) *type_out = type;
  return candidate;
}

}  // namespace

fs::path resolve_cue_relative_file(const fs::path &folder, const std::string &name) {
  FolderListings listings;
  return resolve_in(folder, name, listings);
}

// A cursor over one line that reads the way the sheet's fields are scanned: blanks
// skipped before words and numbers, literal characters matched exactly.
namespace {

struct LineScan {
  std::string_view s;
  size_t pos = 0;

  void skip_blanks() {
    while (pos < s.size() && std::isspace((unsigned char)s[pos])) pos++;
  }
  bool keyword(const char *kw) {
    skip_blanks();
    size_t n = std::strlen(kw);
    if (s.substr(pos, n) != kw) return false;
    pos += n;
    return true;
  }
  bool literal(char c) {
    if (pos >= s.size() || s[pos] != c) return false;
    pos++;
    return true;
  }
  // A signed decimal number; magnitudes beyond 10^12 are held there (they are out of
  // every range the sheet allows, and must not overflow).
  bool number(int64_t *out) {
    skip_blanks();
    bool neg = false;
    if (pos < s.size() && (s[pos] == '+' || s[pos] == '-')) neg = s[pos++] == '-';
    size_t start = pos;
    int64_t v = 0;
    while (pos < s.size() && std::isdigit((unsigned char)s[pos])) {
      if (v < 1000000000000LL) v = v * 10 + (s[pos] - '0');
      pos++;
    }
    if (pos == start) return false;
    *out = neg ? -v : v;
    return true;
  }
  // Up to `max` non-blank characters.
  bool word(std::string *out, size_t max) {
    skip_blanks();
    size_t start = pos;
    while (pos < s.size() && !std::isspace((unsigned char)s[pos]) && pos - start < max) pos++;
    if (pos == start) return false;
    *out = std::string(s.substr(start, pos - start));
    return true;
  }
  // mm:ss:ff in sectors; -1 when a field is negative or the time lies beyond a disc.
  bool time(int64_t *sectors) {
    int64_t m, sec, f;
    if (!number(&m) || !literal(':') || !number(&sec) || !literal(':') || !number(&f)) return false;
    int64_t t = (m * 60 + sec) * 75 + f;
    *sectors = (m < 0 || sec < 0 || f < 0 || t > (int64_t)kCueMaxTime) ? -1 : t;
    return true;
  }
};

// The parser's state between lines.
struct CueParse {
  CueSheet sheet;
  fs::path folder;
  FolderListings listings;
  int32_t current = -1;  // TRACK awaiting its INDEX 01
  int32_t last = -1;     // number of the last recorded track, for POSTGAP
  uint32_t pending_pregap = 0, pending_index00 = 0;
  bool pending_has_index00 = false;
  bool mode_audio = false;
  uint32_t mode_size = 0;
  uint32_t line_no = 0;

  void end_track() {
    current = -1;
    pending_pregap = 0;
    pending_index00 = 0;
    pending_has_index00 = false;
  }
  // A time that lies off any disc is noted and the line is not taken.
  bool accept_time(int64_t t) {
    if (t >= 0) return true;
    if (!sheet.bad_time_line) sheet.bad_time_line = line_no;
    return false;
  }
  void file_line(std::string_view line, size_t after_keyword);
  void track_line(int64_t number, const std::string &mode);
  // One line as written and the same line in upper case (the keywords are matched there).
  void line(std::string_view text, std::string_view up);
};

}  // namespace

static std::string next_word(std::string_view line, size_t from, size_t *end) {
  size_t b = line.find_first_not_of(" \t", from);
  if (b == std::string_view::npos) return std::string();
  size_t e = line.find_first_of(" \t", b);
  if (e == std::string_view::npos) e = line.size();
  if (end) *end = e;
  return std::string(line.substr(b, e - b));
}

void CueParse::file_line(std::string_view line, size_t after_keyword) {
  std::string name;
  size_t type_from = std::string::npos;
  size_t q1 = line.find('"', after_keyword);
  if (q1 != std::string_view::npos) {
    size_t q2 = line.find('"', q1 + 1);
    if (q2 != std::string_view::npos && q2 > q1 + 1) {
      name = std::string(line.substr(q1 + 1, q2 - q1 - 1));
      type_from = q2 + 1;
    }
  } else {
    size_t end = 0;
    name = next_word(line, after_keyword, &end);
    if (!name.empty()) type_from = end;
  }
  if (!name.empty() && sheet.files.size() >= kCueMaxTracks) {
    if (!sheet.excess_line) sheet.excess_line = line_no;
  } else if (!name.empty()) {
    std::string type = next_word(line, type_from, nullptr);
    CueFileRef f;
    f.name = name;
    f.binary = upper_c(type) == "BINARY";
    if (cue_name_is_device_or_network(name)) {
      f.path = name;
      f.refused = true;
    } else {
      fs::file_type kind = fs::file_type::none;
      f.path = resolve_in(folder, name, listings, &kind);
      f.exists = kind == fs::file_type::regular;
      // A device, FIFO or socket is not a track file; it would block or never end.
      f.refused = kind != fs::file_type::regular && kind != fs::file_type::directory &&
                  kind != fs::file_type::not_found && kind != fs::file_type::none;
    }
    sheet.files.push_back(std::move(f));
  }
  end_track();
  last = -1;
}

void CueParse::track_line(int64_t number, const std::string &mode) {
  end_track();
  current = (int32_t)number;
  last = -1;
  mode_audio = mode.find("AUDIO") != std::string::npos;
  mode_size = 0;
  if (mode_audio) {
    mode_size = 2352;
  } else if (size_t slash = mode.find('/'); slash != std::string::npos) {
    uint32_t v = 0;
    for (size_t i = slash + 1; i < mode.size() && std::isdigit((unsigned char)mode[i]) && v < 100000; i++)
      v = v * 10 + (uint32_t)(mode[i] - '0');
    if (v == 2048 || v == 2336 || v == 2352) mode_size = v;
  }
}

void CueParse::line(std::string_view text, std::string_view up) {
  // FILE is a command only as the line's first word, so CDTEXTFILE and REM lines that
  // mention a file are not taken for one.
  size_t kw = up.find_first_not_of(" \t");
  if (kw != std::string_view::npos && up.compare(kw, 4, "FILE") == 0 &&
      (kw + 4 == up.size() || up[kw + 4] == ' ' || up[kw + 4] == '\t' || up[kw + 4] == '"'))
    return file_line(text, kw + 4);

  // The other commands start with T, P or I (after blanks as the scanner skips them): any
  // other line is skipped at once.
  size_t first = 0;
  while (first < up.size() && std::isspace((unsigned char)up[first])) first++;
  if (first == up.size() || (up[first] != 'T' && up[first] != 'P' && up[first] != 'I')) return;
  LineScan sc{up};
  int64_t n = 0, t = 0;
  std::string mode;
  if (sc.keyword("TRACK") && sc.number(&n) && sc.word(&mode, 31)) {
    if (n >= INT32_MIN && n <= INT32_MAX) track_line(n, mode);
    return;
  }
  sc = LineScan{up};
  if (sc.keyword("PREGAP") && sc.time(&t)) {
    if (current > 0 && accept_time(t)) pending_pregap = (uint32_t)t;
    return;
  }
  sc = LineScan{up};
  if (sc.keyword("POSTGAP") && sc.time(&t)) {
    if (last >= 0 && !sheet.tracks.empty() && sheet.tracks.back().number == last && accept_time(t))
      sheet.tracks.back().postgap = (uint32_t)t;
    return;
  }
  sc = LineScan{up};
  if (sc.keyword("INDEX") && sc.number(&n) && sc.time(&t)) {
    if (current <= 0 || sheet.files.empty() || (n != 0 && n != 1) || !accept_time(t)) return;
    if (n == 1 && sheet.tracks.size() >= kCueMaxTracks) {
      if (!sheet.excess_line) sheet.excess_line = line_no;
      return;
    }
    if (n == 0) {
      pending_index00 = (uint32_t)t;
      pending_has_index00 = true;
      return;
    }
    CueTrackRef tr;
    tr.number = current;
    tr.audio = mode_audio;
    tr.file_index = sheet.files.size() - 1;
    tr.index01 = (uint32_t)t;
    tr.index00 = pending_index00;
    tr.has_index00 = pending_has_index00;
    tr.pregap = pending_pregap;
    tr.sector_size = mode_size;
    sheet.tracks.push_back(tr);
    last = current;
    current = -1;
  }
}

CueSheet parse_cue_sheet(const fs::path &sheet_path) {
  std::vector<uint8_t> bytes;
  std::string err;
  if (!plat_read_file(sheet_path.string(), &bytes, &err, kCueSheetMaxBytes)) return CueSheet();
  CueParse p;
  p.sheet.ok = true;
  p.folder = sheet_path.parent_path();
  std::string_view all((const char *)bytes.data(), bytes.size());
  // Upper-cased once as a whole: the lines are views into both, with nothing copied a line.
  const std::string upper_all = upper_c(all);
  size_t start = 0;
  while (start < all.size()) {
    size_t nl = all.find('\n', start);
    size_t end = nl == std::string_view::npos ? all.size() : nl;
    size_t len = end - start;
    if (len > 0 && all[start + len - 1] == '\r') len--;
    p.line_no++;
    p.line(all.substr(start, len), std::string_view(upper_all).substr(start, len));
    start = end + 1;
  }
  return std::move(p.sheet);
}

}  // namespace PSXVarnV4
