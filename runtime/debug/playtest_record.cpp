// Playtest recording: the session folder and its files, the identities, the per-VBlank
// record step (input row, incident check, telemetry row) and the segment's close with
// its cost summary. Owns the two CSV writers and the segment's state; emulation thread,
// except the writers' own threads and the close registered to run at exit.
#include "runtime/debug/playtest_record.h"

#include <pwd.h>
#include <unistd.h>

#include <cctype>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <stdexcept>

#include "runtime/debug/playtest_writer.h"
#include "runtime/devices/cdrom.h"
#include "runtime/devices/memcard.h"
#include "runtime/gpu/gpu.h"
#include "runtime/mods/mod_runtime.h"
#include "runtime/platform/plat_files.h"
#include "runtime/support/sha256.h"

#ifndef PSX_BUILD_COMMIT
// Writes one input row per VBlank, with a telemetry row beside it, into a session folder of its
// own. begin_recording creates the folder, opens both writers and saves the starting state;
// record_step pushes rows and checks the writers' status; close_recording closes them and prints
// the cost summary. A failure of the input writer fails the recording, while a telemetry failure
// stops only the telemetry. All segment state sits in one static Recorder, which recording_reset
// prepares for the next segment once the writers are closed.
#define PSX_BUILD_COMMIT "000000000000"
#endif

namespace fs = std::filesystem;

namespace {

using Clock = std::chrono::steady_clock;
using psx_playtest_diagnostic::InputRow;

// Has to equal the number of names in the header below. push_telemetry fills the columns by index,
// so a new column needs the name, this count and the index changed together.
constexpr size_t kTelemetryColumns = 36;
constexpr const char *kTelemetryHeader =
    "sequence,host_elapsed_us,host_interval_us,incident,cd_reading,cd_pending,cd_lba,cd_data_read,cd_xa,"
    "render_passes,render_aborted,render_verify_checks,render_verify_mismatch,gpu_draw_commands,host_presents,"
    "host_present_errors,video_snapshot_valid,video_renderer,video_resolution_preset,video_aspect_num,"
    "video_aspect_den,video_widescreen,composed_renderer,composed_internal_scale,composed_source_width,"
    "composed_source_height,composed_drawable_width,composed_drawable_height,composed_viewport_width,"
    "composed_viewport_height,render_verify_enabled,render_verify_ever_executed,visual_verify_available,"
    "visual_verify_checks,incident_capture_request,host_present_status_available\n";
constexpr const char *kPrefix = "psxvarn.diagnostics: ";
// The execution model this build replays under; a recording made under another is not
// a reproduction here.
constexpr const char *kExecutionIdentity = "5f0c3a9e81d27b46c0e59a13f7d24b88e6a1c30957b2d4f8a9e0c6b17d53f2a4";
constexpr const char *kPortVersion = "0.1.0";
constexpr const char *kRuntimeRevision = "9c41d7e0b2a5";
constexpr size_t kCardBytes = 131072;

PlaytestHostHooks s_hooks{};

struct Stats {
  uint64_t total_ns = 0, largest_ns = 0, rows = 0, start_ns = 0, over_1ms = 0;
};

struct Recorder {
  psx_playtest_diagnostic::Writer<4096, psx_playtest_diagnostic::kInputColumns> recording;
  psx_playtest_diagnostic::Writer<4096, kTelemetryColumns> telemetry;
  fs::path folder;
  bool failed = false, telemetry_failed = false;
  Clock::time_point telemetry_start, telemetry_last;
  uint32_t incident = 0;
  bool incident_held = false;
  std::vector<uint8_t> pending_baseline;
  bool pending_baseline_unavailable = false;
  Stats stats;
  bool exit_registered = false, exit_registration_failed = false;
};
Recorder s;

std::string status_text(int32_t status) {
  const char *t = psx_playtest_diagnostic::writer_status_text(status);
  // A std::string must not be built from a null pointer, so a status without a text becomes an
  // empty string.
  return t ? t : "";
}

// The format must hold exactly one %s. The text is passed as its argument, so a percent sign in a
// path or message is printed as it is.
void say(const char *format, const std::string &text) {
  std::fprintf(stderr, "%s", kPrefix);
  std::fprintf(stderr, format, text.c_str());
  std::fflush(stderr);
}

// A new file of the session folder, written whole under a temporary name first.
void write_file(const fs::path &path, const void *data, size_t size, const char *failure) {
  std::string err;
  if (!plat_write_file_new(path.parent_path().string(), path.filename().string(), data, size, &err))
    throw std::runtime_error(failure);
}

// A settings file to copy: a regular file only (a FIFO there would wait for ever), and
// no larger than a settings file is.
std::string read_file(const fs::path &path) {
  std::vector<uint8_t> bytes;
  std::string err;
  // The last argument limits the read to 16 MiB.
  if (!plat_read_file(path.string(), &bytes, &err, 16u << 20))
    throw std::runtime_error("cannot read " + path.filename().string());
  return std::string(bytes.begin(), bytes.end());
}

// The user's home folder as the environment and the password database name it.
std::vector<std::string> home_folders() {
  std::vector<std::string> homes;
  // Trailing slashes are cut, "/home/u/" becoming "/home/u", because the search in
  // scrub_home_paths expects the separator after the folder's name. The same folder may be listed
  // twice when both sources agree.
  auto add = [&](const char *h) {
    std::string home = h ? h : "";
    while (home.size() > 1 && home.back() == '/') home.pop_back();
    if (home.size() > 1) homes.push_back(home);  // "/" would make every path private
  };
  add(std::getenv("HOME"));
  if (const passwd *pw = getpwuid(getuid())) add(pw->pw_dir);
  return homes;
}

// A copy of a TOML file with home-folder paths replaced; the count added to *replaced.
void copy_scrubbed(const fs::path &from, const fs::path &to, int *replaced) {
  std::string text = read_file(from);
  // Each folder is searched for in the result of the pass before, so a file that mentions both
  // spellings of the home folder has both replaced.
  for (const std::string &home : home_folders()) {
    int n = 0;
    text = psx_playtest_diagnostic::scrub_home_paths(text, home, &n);
    *replaced += n;
  }
  // Tested separately so that the message can tell an existing target from a failed write.
  if (fs::exists(to)) throw std::runtime_error("cannot copy " + from.filename().string() + ": target exists");
  write_file(to, text.data(), text.size(), ("cannot copy " + from.filename().string()).c_str());
}

// Runs even when the segment was closed long before; close_recording zeroes the cost figures once
// they are printed, so the summary does not appear twice.
void close_at_exit() { psx_playtest_diagnostic::close_recording(); }

std::string session_json(bool baseline) {
  const std::string digest =
      "fnv-mix over " + std::to_string(psx_playtest_diagnostic::kDigestWords) + " main-RAM words per VBlank, stride " +
      std::to_string(psx_playtest_diagnostic::kDigestStride) + " words, rotating phase = sequence % " +
      std::to_string(psx_playtest_diagnostic::kDigestStride);
  // The second part of each pair is finished JSON: strings bring their own quotes, numbers and
  // booleans have none. Nothing is escaped here, so a value must contain no quote or backslash.
  std::vector<std::pair<std::string, std::string>> members = {
      {"format_version", "1"},
      {"input_format", "\"" + std::string(psx_playtest_diagnostic::kInputFormat) + "\""},
      {"telemetry_format", "\"psxvarn-telemetry-v2\""},
      {"visual_verification", "\"unavailable: no independent pixel comparison\""},
      {"game_id", "\"" + std::string(psx_playtest_diagnostic::kGameId) + "\""},
      {"boundary", "\"" + std::string(psx_playtest_diagnostic::kInputBoundary) + "\""},
      {"digest", "\"" + digest + "\""},
      {"writer", "\"bounded-background-v1\""},
      {"flush_interval_ms", "100"},
      {"netplay", "false"},
      {"execution", "\"" + psx_playtest_diagnostic::execution_identity() + "\""},
      {"build", "\"" + psx_playtest_diagnostic::build_identity() + "\""},
  };
  // Three cases are told apart: a segment that has its baseline image, one that followed a state
  // load whose image could not be had, and one that began without a load, which gets neither
  // member.
  if (baseline)
    members.emplace_back("baseline", "\"baseline.pst\"");
  else if (s.pending_baseline_unavailable)
    members.emplace_back("baseline_unavailable", "true");
  std::string text = "{\n";
  for (size_t i = 0; i < members.size(); i++)
    text += (i ? ",\n  \"" : "  \"") + members[i].first + "\": " + members[i].second;
  return text + "\n}\n";
}

// The count covers both copied TOML files, so this text can only be made after the two copies.
std::string readme(int replaced) {
  return "Playtest Diagnostics session of " + std::string(psx_playtest_diagnostic::kGameId) +
         "\n\n"
         "inputs.csv      the pad state the game read and a RAM digest, one row per frame\n"
         "telemetry.csv   host and emulation telemetry, one row per frame\n"
         "session.json    the build and recording formats\n"
         "baseline.pst    the save state the session began from (when it began with a load)\n"
         "settings.toml   your settings when the session began\n"
         "mods-state.toml your mod choices when the session began\n"
         "card1/card2     your memory cards when the session began (.absent: no card)\n"
         "incident-N.png  the screen when you marked incident N\n\n"
         "Privacy: every value in settings.toml and mods-state.toml that named a path in your home folder "
         "was replaced by \"" +
         std::string(psx_playtest_diagnostic::kHomePathPlaceholder) + "\" (" + std::to_string(replaced) +
         (replaced == 1 ? " value" : " values") +
         " replaced here). The folder holds no game disc or BIOS; do not add them.\n";
}

void capture_cards() {
  for (int slot = 0; slot < 2; slot++) {
    const std::string stem = "card" + std::to_string(slot + 1);
    // An empty slot gets an empty marker file, which tells "no card" from a card that was not
    // captured. Any failure here throws and so fails the start of the recording.
    if (memcard_is_present(slot)) {
      std::vector<uint8_t> image(kCardBytes, 0);
      if (memcard_export_raw(slot, image.data()) != 0) throw std::runtime_error("cannot capture initial card");
      write_file(s.folder / (stem + ".mcd"), image.data(), image.size(), "cannot write initial card");
    } else {
      write_file(s.folder / (stem + ".absent"), nullptr, 0, "cannot mark absent card");
    }
  }
}

void push_telemetry(uint32_t sequence, int64_t capture_request) {
  const Clock::time_point now = Clock::now();
  using std::chrono::duration_cast;
  using us = std::chrono::microseconds;
  // Starts at zero, and columns 32 and 33 are never assigned: they stay 0, in line with the
  // session file's statement that visual verification is unavailable.
  std::array<int64_t, kTelemetryColumns> t{};
  t[0] = sequence;
  t[1] = duration_cast<us>(now - s.telemetry_start).count();
  // The first row has no row before it, so its interval is 0 instead of the time since the writers
  // were opened.
  t[2] = sequence ? duration_cast<us>(now - s.telemetry_last).count() : 0;
  s.telemetry_last = now;
  t[3] = s.incident;
  CdromDebugSnapshot cd{};
  cdrom_debug_snapshot(&cd);
  t[4] = cd.reading;
  t[5] = cd.pending_active;
  // Turns a minute, second and sector position into a sector number at 75 sectors a second, less
  // the 150 of the two-second lead. Position 0:02:16 gives 2 * 75 + 16 - 150 = 16, and a position
  // below 0:02:00 gives a negative number.
  t[6] = ((int64_t)cd.read_minute * 60 + cd.read_second) * 75 + cd.read_sector - 150;
  t[7] = cdrom_data_read_active();
  t[8] = cdrom_xa_stream_active();
  // Each hook is optional. The structures are zeroed first, so a host without a given hook logs
  // zeros in its columns.
  PlaytestRenderPasses passes{};
  if (s_hooks.render_passes) s_hooks.render_passes(&passes);
  t[9] = (int64_t)passes.passes;
  t[10] = (int64_t)passes.aborted;
  t[11] = (int64_t)passes.verify_checks;
  t[12] = (int64_t)passes.verify_mismatch;
  uint64_t draws = 0;
  gpu_get_gp0_stats(nullptr, nullptr, &draws, nullptr, nullptr);
  t[13] = (int64_t)draws;
  PlaytestVideoTelemetry video{};
  if (s_hooks.video_telemetry) s_hooks.video_telemetry(&video);
  t[14] = (int64_t)video.presents;
  t[15] = (int64_t)video.errors;
  t[16] = video.valid;
  PlaytestVideoConfig config{};
  if (s_hooks.video_config) s_hooks.video_config(&config);
  t[17] = config.renderer;
  t[18] = config.resolution_preset;
  t[19] = config.aspect_num;
  t[20] = config.aspect_den;
  t[21] = config.widescreen;
  // Fills columns 22 to 29, in the order of the composed_ names in the header.
  for (size_t i = 0; i < 8; i++) t[22 + i] = video.composed[i];
  t[30] = passes.verify_enabled;
  t[31] = passes.verify_checks != 0;
  t[34] = capture_request;
  t[35] = video.status_available;
  s.telemetry.push(t);
}

// Marks an incident when both stick buttons of pad 1 go down together; the screenshot
// request's answer (1 accepted, 0 refused), or -1 when no incident was marked.
int64_t incident_check(const InputRow &row) {
  // Bits 1 and 2 are the stick buttons, and a clear bit means held. 0xFFF9 & 0x6 is 0, so both are
  // down; 0xFFFB & 0x6 is 2, so one is still up.
  const bool held = (row[psx_playtest_diagnostic::kColP1Buttons] & 0x6) == 0;
  int64_t request = -1;
  // Counts only the change from not held to held, so keeping both buttons down for many frames
  // marks one incident; one of them must be released before the next.
  if (held && !s.incident_held) {
    s.incident++;
    // Absolute, so the presenter writes it into this folder whatever the current folder is.
    std::error_code ec;
    const std::string path = fs::absolute(s.folder / ("incident-" + std::to_string(s.incident) + ".png"), ec).string();
    request = s_hooks.request_screenshot && s_hooks.request_screenshot(path.c_str()) ? 1 : 0;
    const std::string notice = "Playtest incident " + std::to_string(s.incident) + " marked";
    if (s_hooks.notice) s_hooks.notice(notice.c_str(), 2000);
  }
  s.incident_held = held;
  return request;
}

}  // namespace

// The hooks are copied, so the caller's structure need not outlive the call, though the functions
// it points to must. Null empties all of them.
void playtest_set_host_hooks(const PlaytestHostHooks *hooks) { s_hooks = hooks ? *hooks : PlaytestHostHooks{}; }
const PlaytestHostHooks &playtest_host_hooks() { return s_hooks; }

fs::path psx_playtest_diagnostic_application_directory() {
  const std::string dir = plat_exe_dir();
  return dir.empty() ? fs::current_path() : fs::path(dir);
}

fs::path psx_playtest_diagnostic_executable() {
  std::error_code ec;
  // Linux names the running program's file through this link, whatever the current folder or the
  // command line was.
  const fs::path exe = fs::read_symlink("/proc/self/exe", ec);
  if (ec || exe.empty()) throw std::runtime_error("cannot locate executable");
  return exe;
}

fs::path psx_playtest_diagnostic_session_directory(const fs::path &app, const std::string &game_id,
                                                   const std::string &name) {
  auto create = [](const fs::path &dir) {
    std::error_code ec;
    // create_directories returns false for a folder that already exists. Such a folder therefore
    // counts as refused, and no session is written into an older one.
    return fs::create_directories(dir, ec) && !ec;
  };
  const fs::path first = app / "saves" / "diagnostics" / name;
  if (create(first)) return first;
  std::string sanitised = game_id;
  // Keeps letters, digits and '-' and turns the rest into '_', so a separator in the id cannot add
  // a folder level: "AB/C 1" becomes "AB_C_1".
  for (char &c : sanitised)
    if (!((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-')) c = '_';
  std::error_code ec;
  const fs::path temp = fs::temp_directory_path(ec);
  if (!ec) {
    // The temporary folder is used only when the application's own folder refuses, for example
    // because it is read-only.
    const fs::path second = temp / "psxvarn-diagnostics" / sanitised / name;
    if (create(second)) return second;
  }
  throw std::runtime_error("session directory unavailable in application and temporary directories");
}

namespace psx_playtest_diagnostic {

const std::string &execution_identity() {
  static const std::string identity = kExecutionIdentity;
  return identity;
}

std::string plan_identity() {
  // The portable fingerprint is preferred; the other one stands in when it is empty.
  const std::string portable = PSXVarnV4::mod_runtime_plan_fingerprint_portable();
  return portable.empty() ? PSXVarnV4::mod_runtime_fingerprint() : portable;
}

const std::string &build_identity() {
  // Filled only after the hash succeeded, so the file is read once per process, while a call that
  // threw leaves it empty and the next call tries again.
  static std::string identity;
  if (!identity.empty()) return identity;
  uint8_t digest[32];
  if (psx_sha256_file(psx_playtest_diagnostic_executable().c_str(), digest) != 0)
    throw std::runtime_error("cannot hash diagnostic executable identity");
  std::string text =
      std::string(kGameId) + "/" + kPortVersion + "+" + PSX_BUILD_COMMIT + "/psxvarn-" + kRuntimeRevision + "/sha256-";
  static const char kHex[] = "0123456789abcdef";
  // Two digits per byte, high half first: 0x3F becomes "3f".
  for (uint8_t b : digest) text += {kHex[b >> 4], kHex[b & 15]};
  identity = text;
  return identity;
}

fs::path application_directory() {
  const fs::path &root = PSXVarnV4::mod_runtime_root();
  // The mod folder lies inside the application's folder, so its parent is taken: "/games/app/mods"
  // gives "/games/app". A bare "mods" has an empty parent and falls through to the executable's
  // folder.
  if (!root.empty() && !root.parent_path().empty()) return root.parent_path();
  return psx_playtest_diagnostic_application_directory();
}

void recording_location(const std::string &text) {
  try {
    const fs::path app = application_directory();
    if (app.empty()) return;
    plat_write_file_atomic((app / "diagnostics-location.txt").string(), text + "\n", nullptr);
  } catch (const std::exception &) {
    // The location file is a convenience; the recording goes on without it.
  }
}

namespace {

// Appends code point `cp` as UTF-8 (a value no character has as U+FFFD).
void append_utf8(std::string *out, uint32_t cp) {
  if (cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) cp = 0xFFFD;
  // The value's size decides the number of bytes. U+00E9 takes the two-byte branch: 0xC0 | 3 and
  // 0x80 | 0x29 give C3 A9.
  if (cp < 0x80) {
    *out += (char)cp;
  } else if (cp < 0x800) {
    *out += (char)(0xC0 | (cp >> 6));
    *out += (char)(0x80 | (cp & 0x3F));
  } else if (cp < 0x10000) {
    *out += (char)(0xE0 | (cp >> 12));
    *out += (char)(0x80 | ((cp >> 6) & 0x3F));
    *out += (char)(0x80 | (cp & 0x3F));
  } else {
    *out += (char)(0xF0 | (cp >> 18));
    *out += (char)(0x80 | ((cp >> 12) & 0x3F));
    *out += (char)(0x80 | ((cp >> 6) & 0x3F));
    *out += (char)(0x80 | (cp & 0x3F));
  }
}

// The escape of a basic string at toml[j] (a backslash) decoded onto *value; the index
// after it. Unknown escapes keep their character, which is enough to find a path.
size_t decode_escape(const std::string &toml, size_t j, bool multi, std::string *value) {
  // A backslash that ends the text counts as an escaped backslash. The index returned then lies
  // one past the end, which the caller has to allow for.
  const char e = j + 1 < toml.size() ? toml[j + 1] : '\\';
  const size_t digits = e == 'u' ? 4 : e == 'U' ? 8 : 0;
  if (digits) {
    uint32_t cp = 0;
    size_t k = j + 2;
    // Stops early at the first character that is no hexadecimal digit. Eight digits just fill 32
    // bits, so the sum cannot overflow, and append_utf8 replaces values that are too large.
    for (; k < j + 2 + digits && k < toml.size() && std::isxdigit((unsigned char)toml[k]); k++)
      cp = cp * 16 + (uint32_t)(std::isdigit((unsigned char)toml[k]) ? toml[k] - '0' : (toml[k] | 0x20) - 'a' + 10);
    append_utf8(value, cp);
    return k;
  }
  if (multi && (e == ' ' || e == '\t' || e == '\r' || e == '\n')) {  // a line-ending backslash
    // The backslash, the line break and the indentation after it are dropped together, so a path
    // broken across lines is still seen in one piece.
    size_t k = j + 1;
    while (k < toml.size() && std::strchr(" \t\r\n", toml[k])) k++;
    return k;
  }
  static const char kFrom[] = "btnfr", kTo[] = "\b\t\n\f\r";
  // strchr also finds its string's terminator, so the test of e keeps a NUL character from being
  // taken as a listed escape. "\t" gives a tab, while an escaped quote gives the quote itself.
  const char *at = std::strchr(kFrom, e);
  *value += at && e ? kTo[at - kFrom] : e;
  return j + 2;
}

}  // namespace

std::string scrub_home_paths(const std::string &toml, const std::string &home, int *replaced) {
  // Whether a string value names `home` or a path below it, or a path under "~".
  auto names_home = [&](const std::string &v) {
    if (v == "~" || v.rfind("~/", 0) == 0) return true;
    // Every occurrence is tried, since an early one may be only a prefix. With home "/home/u", the
    // value "/home/u2:/home/u" fails at 0 because a '2' follows, then matches at 9. In
    // "/mnt/home/u" the 't' before the match rules it out. An empty home would be found everywhere
    // and is left out.
    for (size_t at = v.find(home); !home.empty() && at != std::string::npos; at = v.find(home, at + 1)) {
      const size_t end = at + home.size();
      const unsigned char before = at ? (unsigned char)v[at - 1] : ' ';
      const bool starts = !(std::isalnum(before) || std::strchr("._-/\\", before));
      if (starts && (end == v.size() || v[end] == '/' || v[end] == '\\')) return true;
    }
    return false;
  };
  // Keys that named home paths get placeholders of their own, one per distinct key, so
  // that two of them never become one key twice; a number the text already holds is
  // passed over.
  std::vector<std::string> key_names;
  auto key_placeholder = [&](const std::string &key) {
    size_t n = 0;
    while (n < key_names.size() && key_names[n] != key) n++;
    if (n == key_names.size()) key_names.push_back(key);
    std::string text;
    for (size_t k = n + 1;; k++) {
      text = std::string(kHomePathPlaceholder, std::strlen(kHomePathPlaceholder) - 1) + " " + std::to_string(k) + ">";
      if (toml.find(text) == std::string::npos) break;
    }
    return "\"" + text + "\"";
  };
  std::string out;
  // line_start survives blanks and '[', so an indented bracket still opens a table header;
  // in_header then lasts to the newline.
  bool line_start = true, in_header = false;
  size_t i = 0;
  while (i < toml.size()) {
    const char c = toml[i];
    if (c == '#') {  // a comment runs to the line's end
      // Passed over in one piece, because an apostrophe in a comment would otherwise open a string
      // and upset the parsing of the lines after it.
      const size_t eol = toml.find('\n', i);
      const size_t end = eol == std::string::npos ? toml.size() : eol;
      out.append(toml, i, end - i);
      i = end;
      continue;
    }
    if (c != '"' && c != '\'') {
      if (c == '\n') {
        line_start = true;
        in_header = false;
      } else if (c == '[' && line_start) {
        in_header = true;  // a table header: its quoted parts are keys
      } else if (c != ' ' && c != '\t' && c != '[') {
        line_start = false;
      }
      out += c;
      i++;
      continue;
    }
    // The empty string "" has only two quotes in a row and so stays a single-line string.
    const bool multi = toml.compare(i, 3, std::string(3, c)) == 0;
    const std::string quote = multi ? std::string(3, c) : std::string(1, c);
    size_t j = i + quote.size();
    // TOML drops a newline right after the opening delimiter of a multi-line string.
    if (multi) j += toml.compare(j, 1, "\n") == 0 ? 1 : toml.compare(j, 2, "\r\n") == 0 ? 2 : 0;
    std::string value;
    while (j < toml.size() && toml.compare(j, quote.size(), quote) != 0) {
      // Only double-quoted strings have escapes; between single quotes a backslash is an ordinary
      // character.
      if (c == '"' && toml[j] == '\\') {
        j = decode_escape(toml, j, multi, &value);
        continue;
      }
      // A single-line string that is never closed ends at its line, so the strings on later lines
      // are still recognised.
      if (!multi && toml[j] == '\n') break;
      value += toml[j++];
    }
    // The closing delimiter is consumed only if it was found; at a newline or at the end of the
    // text there is none. The minimum also catches the index past the end that decode_escape can
    // return.
    size_t end = std::min(toml.size(), j + (j < toml.size() && toml[j] != '\n' ? quote.size() : 0));
    // One or two quotes just inside the closing delimiter belong to the string.
    for (int extra = 0; multi && extra < 2 && end < toml.size() && toml[end] == c; extra++, end++) value += c;
    size_t next = end;
    while (next < toml.size() && (toml[next] == ' ' || toml[next] == '\t')) next++;
    // A quoted key can only be told from a value by what follows it: '=' or, in a dotted key, '.'.
    // Multi-line strings cannot be keys in TOML.
    const bool key = !multi && (in_header || (next < toml.size() && (toml[next] == '=' || toml[next] == '.')));
    if (names_home(value)) {
      out += key ? key_placeholder(value) : "\"" + std::string(kHomePathPlaceholder) + "\"";
      if (replaced) ++*replaced;
    } else {
      // Copies the original characters and not the decoded value, so the escapes, quotes and line
      // breaks of an unaffected string come through unchanged.
      out.append(toml, i, end - i);
    }
    line_start = false;
    i = end;
  }
  return out;
}

void begin_recording() {
  try {
    // Registered once per process, as each atexit call would add another run of the handler. A
    // refusal is remembered, and every later recording fails without asking again.
    if (!s.exit_registered && !s.exit_registration_failed) {
      s.exit_registered = std::atexit(close_at_exit) == 0;
      s.exit_registration_failed = !s.exit_registered;
    }
    if (s.exit_registration_failed) throw std::runtime_error("cannot register diagnostic shutdown");
    // Microseconds make two sessions in the same second get different names; should a name repeat
    // all the same, the existing folder is refused.
    const auto since_epoch = std::chrono::system_clock::now().time_since_epoch();
    const std::string name =
        "session-" + std::to_string(std::chrono::duration_cast<std::chrono::microseconds>(since_epoch).count());
    s.folder = psx_playtest_diagnostic_session_directory(application_directory(), kGameId, name);

    s.recording.open(s.folder / "inputs.csv", input_header(execution_identity(), plan_identity(), build_identity()),
                     std::string(kInputRowPrefix));
    // Without input rows there is no recording, so this failure throws, while the telemetry's
    // failure below is noted and the session goes on.
    if (s.recording.status.load() != kWriterHealthy) throw std::runtime_error(status_text(s.recording.status.load()));
    s.telemetry.open(s.folder / "telemetry.csv", kTelemetryHeader, "");
    s.telemetry_failed = s.telemetry.status.load() != kWriterHealthy;
    if (s.telemetry_failed)
      say("telemetry unavailable: %s; input capture continues\n", status_text(s.telemetry.status.load()));
    s.telemetry_start = s.telemetry_last = Clock::now();
    s.incident = 0;
    s.incident_held = false;

    // Decided once, before anything is written, so that the baseline file and the member naming it
    // in session.json agree.
    const bool baseline = !s.pending_baseline.empty();
    if (baseline)
      write_file(s.folder / "baseline.pst", s.pending_baseline.data(), s.pending_baseline.size(),
                 "cannot capture restored-state baseline");
    {
      const std::string json = session_json(baseline);
      write_file(s.folder / "session.json", json.data(), json.size(), "cannot capture session metadata");
    }
    const fs::path app = application_directory();
    int replaced = 0;
    if (fs::exists(app / "settings.toml")) copy_scrubbed(app / "settings.toml", s.folder / "settings.toml", &replaced);
    const fs::path &mods = PSXVarnV4::mod_runtime_root();
    if (!mods.empty() && fs::exists(mods / "state.toml")) {
      copy_scrubbed(mods / "state.toml", s.folder / "mods-state.toml", &replaced);
    } else {
      // Without a state file the folder still gets a minimal one, so every complete session holds
      // mods-state.toml.
      static const char kDefault[] = "format_version = 2\n";
      write_file(s.folder / "mods-state.toml", kDefault, sizeof kDefault - 1, "cannot capture default mod choices");
    }
    capture_cards();
    const std::string text = readme(replaced);
    write_file(s.folder / "README.txt", text.data(), text.size(), "cannot write the session's README");

    const std::string shown = fs::absolute(s.folder).make_preferred().string();
    recording_location("Recording: " + shown +
                       "\nAfter reproducing the bug, quit normally and zip this entire session folder.\n"
                       "Press both stick buttons together to mark an incident.\n"
                       "It includes starting game saves; do not include the game disc or BIOS.");
    say("recording %s\n", s.folder.string());
    // Dropped only here, after the image is on disk and session_json has read the flag. If an
    // earlier step throws, both stay until recording_reset.
    s.pending_baseline.clear();
    s.pending_baseline_unavailable = false;
  } catch (const std::exception &e) {
    // Closing the writers and setting the failed flag together is what makes the VBlank tick stop
    // early from now on. Nothing here removes the files already written.
    s.recording.close();
    s.telemetry.close();
    recording_fail(e.what());
    say("recording unavailable: %s\n", e.what());
    psx_mod_counter_add("psxvarn.diagnostics.recording-failed", 1);
  }
}

void recording_fail(const std::string &reason) {
  // Only sets the flag; an open writer stays open until close_recording. The flag keeps further
  // rows away from it.
  s.failed = true;
  recording_location("Recording FAILED: " + reason);
}

void record_step(const InputRow &row) {
  s.recording.push(row);
  if (!s.telemetry_failed && s.telemetry.is_open) {
    // incident_check runs first, as an argument, so the row of the frame that marks an incident
    // already carries the new incident number.
    push_telemetry((uint32_t)row[kColSequence], incident_check(row));
    if (s.telemetry.status.load() != kWriterHealthy) {
      s.telemetry_failed = true;
      say("telemetry stopped: %s; input capture continues\n", status_text(s.telemetry.status.load()));
      psx_mod_counter_add("psxvarn.diagnostics.telemetry-failed", 1);
    }
  }
  // The writer's own thread reports trouble through its status, so an error may be noticed here
  // some rows after the one it struck.
  if (s.recording.status.load() != kWriterHealthy) {
    const std::string text = status_text(s.recording.status.load());
    psx_mod_counter_add("psxvarn.diagnostics.recording-failed", 1);
    recording_fail(text);
    say("%s\n", text);
  }
}

void close_recording() {
  s.recording.close();
  s.telemetry.close();
  // Read after the close, so that an error in the last writes is noticed too. The failed flag
  // prevents a second message for a failure record_step has already reported.
  if (s.telemetry.status.load() != kWriterHealthy && !s.telemetry_failed) {
    s.telemetry_failed = true;
    say("telemetry close failed: %s\n", status_text(s.telemetry.status.load()));
  }
  // Skips the summary when no tick was measured since the last one. The mean is the total over the
  // rows: 3,000,000 ns in 200 rows prints as 15.0 us, and a segment with only its first tick
  // prints 0.0.
  if (s.stats.rows || s.stats.start_ns) {
    std::fprintf(stderr,
                 "%s%llu VBlank rows, game-thread cost mean %.1f us max %.1f us (%llu over 1 ms); session start "
                 "%.1f us\n",
                 kPrefix, (unsigned long long)s.stats.rows,
                 s.stats.rows ? (double)s.stats.total_ns / 1000.0 / (double)s.stats.rows : 0.0,
                 (double)s.stats.largest_ns / 1000.0, (unsigned long long)s.stats.over_1ms,
                 (double)s.stats.start_ns / 1000.0);
    std::fflush(stderr);
    s.stats = Stats();
  }
  if (s.recording.status.load() != kWriterHealthy && !s.failed) {
    const std::string text = status_text(s.recording.status.load());
    recording_fail(text);
    say("%s\n", text);
  }
}

void recording_set_pending_baseline(std::vector<uint8_t> image) {
  // Taken before the move, which leaves the argument's content unspecified. An empty image means a
  // load happened but its state could not be read.
  s.pending_baseline_unavailable = image.empty();
  s.pending_baseline = std::move(image);
}

void recording_reset() {
  // An open writer's indexes are in use by its own thread, so they are reset only when it is
  // closed.
  if (!s.recording.is_open) {  // a closed writer keeps its status until told otherwise
    s.recording.status.store(kWriterHealthy);
    s.recording.read_index.store(0);
    s.recording.write_index.store(0);
    s.recording.flush_markers_done.store(0);
  }
  s.failed = false;
  s.pending_baseline.clear();
  s.pending_baseline_unavailable = false;
}

bool recording_open() { return s.recording.is_open; }
bool recording_failed() { return s.failed; }
const fs::path &recording_folder() { return s.folder; }

void recording_note_cost(uint64_t ns, bool segment_start) {
  // Kept apart because creating the folder and its files would swamp the mean and the maximum of
  // the ordinary rows.
  if (segment_start) {
    s.stats.start_ns = ns;
    return;
  }
  s.stats.total_ns += ns;
  if (ns > s.stats.largest_ns) s.stats.largest_ns = ns;
  s.stats.rows++;
  // Strictly more than 1 ms, so a tick of exactly 1,000,000 ns is not counted.
  if (ns > 1000000) s.stats.over_1ms++;
}

}  // namespace psx_playtest_diagnostic
