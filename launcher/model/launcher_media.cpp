// Choosing the media and knowing whether it is the right one: the disc of the roster
// chosen and the finding of a set's other discs, the game's disc check (the fallback
// identity only when the game has no check at all), and the cartridge identification by
// fingerprints with its verdicts and texts.
#include "launcher/model/launcher_media.h"

#include <algorithm>
#include <cctype>
#include <climits>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "launcher/model/launcher_bios_status.h"
#include "launcher/model/launcher_discs.h"
#include "launcher/model/launcher_model.h"
#include "launcher/stores/launcher_text.h"
#include "launcher/stores/varnui_rom_digest.h"
#include "runtime/disc/cue_sheet.h"
#include "runtime/platform/plat_files.h"

// Cartridge identification of a whole file read into memory (below).
static void lm_identify_rom(LauncherModel *m, const uint8_t *data, size_t size);

// Folds ASCII letters and nothing else, whatever the locale, so the bytes of a UTF-8 name pass
// through unchanged.
static char lower(char c) { return c >= 'A' && c <= 'Z' ? (char)(c - 'A' + 'a') : c; }

// The file name up to its last ".", lower-cased, at most 127 characters.
static std::string stem_of(const char *path) {
  std::string name = lm_file_name(path);
  const size_t dot = name.rfind('.');
  // A dot in first place is part of the name, so ".cue" stays whole, while "Game (Disc 1).CUE"
  // becomes "game (disc 1)".
  if (dot != std::string::npos && dot > 0) name.resize(dot);
  if (name.size() > 127) name.resize(127);
  for (char &c : name) c = lower(c);
  return name;
}

static const char *noun(const LauncherModel *m) { return m->media_noun && *m->media_noun ? m->media_noun : "ROM"; }

// Accepts the disc without having looked at it, so check_disc_identity comes here last, and not at
// all when the host supplied a disc_verify callback.
static void disc_identity_fallback(LauncherModel *m) {
  VarnLauncherCDiscVerify &d = m->disc_identity;
  lm_copy(d.serial, "SCUS-90833");
  lm_copy(d.region, m->region && *m->region ? m->region : "NTSC-U");
  d.recognized = 1;
  d.status = 1;
}

// What keeps the checked disc out of online play, in the words the lobby shows.
static void note_netplay_refusal(LauncherModel *m) {
  const VarnLauncherCDiscVerify &d = m->disc_identity;
  const char *why = "";  // without a disc the lobby's own words ask for one
  // The first test that applies gives the text. An accepted disc with good tracks and a
  // fingerprint leaves it empty, which clears the refusal of an earlier disc.
  if (m->media_loaded && d.status != 1)
    why = d.message[0] ? d.message : "Disc image not accepted";
  else if (m->media_loaded && !d.tracks_ok)
    why = "Disc mount / track layout not accepted";
  else if (m->media_loaded && !d.fingerprint[0])
    why = "Disc TOC not valid for netplay.";
  lm_copy(m->netplay_disc_refusal, why);
}

// Asks the host's disc_verify first, then the profile's own check. Starting from a zeroed record
// means that removing the disc also removes its verdict.
static void check_disc_identity(LauncherModel *m) {
  m->disc_identity = VarnLauncherCDiscVerify{};
  if (!m->media_loaded) return;
  if (m->disc_verify) {
    // The callback writes to a local record, so whatever it leaves behind when it answers false
    // does not reach the model.
    VarnLauncherCDiscVerify v{};
    if (m->disc_verify(m->media_path, &v)) {
      VarnLauncherCDiscVerify &d = m->disc_identity;
      lm_copy(d.serial, v.serial);
      lm_copy(d.region, v.region);
      d.recognized = v.recognized != 0;
      d.status = v.status;
      d.track_count = v.track_count;
      d.tracks_ok = v.tracks_ok;
      lm_copy(d.fingerprint, v.fingerprint);
      lm_copy(d.message, v.message);
      return;
    }
    // The game has a check and it could not judge this disc: never an accepted disc.
    if (!(m->profile->disc_identity_check && m->profile->disc_identity_check(m, &m->disc_identity)))
      lm_copy(m->disc_identity.message, "Disc not recognized");
    return;
  }
  if (m->profile->disc_identity_check && m->profile->disc_identity_check(m, &m->disc_identity)) return;
  disc_identity_fallback(m);
}

static void check_disc(LauncherModel *m) {
  check_disc_identity(m);
  note_netplay_refusal(m);
}

// Bytes of the files a CUE sheet names that are there; 0 when it names none.
static long cue_files_size(const char *sheet) {
  uint64_t total = 0;
  for (const PSXVarnV4::CueFileRef &file : PSXVarnV4::parse_cue_sheet(sheet).files) {
    // The error code keeps an unreadable file from throwing. Such a file is left out of the total,
    // since the value returned on failure is not a size.
    std::error_code ec;
    if (!file.exists) continue;
    const uintmax_t n = std::filesystem::file_size(file.path, ec);
    if (!ec) total += n;
  }
  return (long)std::min<uint64_t>(total, (uint64_t)LONG_MAX);
}

// Works in steps that build on one another: forget the previous file's results, measure and
// identify the new one, bring the roster in line, then redo the checks that depend on them.
// m->profile must be set already. An empty path unloads the media.
void launcher_model_set_rom(LauncherModel *m, const char *path) {
  if (!m) return;
  m->notice[0] = 0;
  m->media_loaded = path && *path;
  lm_copy(m->media_path, m->media_loaded ? path : "");
  m->media_sha1[0] = m->effective_path[0] = m->effective_sha1[0] = 0;
  lm_copy(m->file_name, m->media_loaded ? lm_file_name(m->media_path) : "(none)");
  m->size_text[0] = 0;
  // These must start at zero because lm_identify_rom gathers the SHA matches with |=; a match left
  // from the previous file would count for this one.
  m->crc_match = m->sha256_match = m->sha1_match = 0;
  m->identity_status = 0;
  m->sha256_text[0] = m->crc32_text[0] = m->identified_as[0] = m->identity_message[0] = 0;
  const bool cartridge = m->profile->media_kind == 0;
  bool opened = false;
  if (m->media_loaded) {
    if (FILE *f = std::fopen(m->media_path, "rb")) {
      opened = true;
      std::fseek(f, 0, SEEK_END);
      long size = std::ftell(f);
      // A CUE sheet is a few lines of text: the disc's size is its track files' (the
      // sheet's own while they are not there, which keeps it openable).
      if (!cartridge && PSXVarnV4::path_has_extension_ci(m->media_path, ".cue"))
        if (const long files = cue_files_size(m->media_path); files > 0) size = files;
      // One Mbit is 131072 bytes, hence the shift by 17: a file of 4194304 bytes reads "4.00 MB
      // (32 Mbit)".
      if (size > 0)
        std::snprintf(m->size_text, sizeof m->size_text, "%.2f MB (%ld Mbit)", size / 1048576.0, (size >> 17) & 0xFFF);
      if (cartridge && size > 0) {
        // The digests need the whole file in memory. A failed allocation and a short read both
        // leave read false and end in the same verdict, with the file still closed below.
        std::vector<uint8_t> data;
        bool read = false;
        try {
          data.resize((size_t)size);
          std::fseek(f, 0, SEEK_SET);
          read = std::fread(data.data(), 1, data.size(), f) == data.size();
        } catch (const std::bad_alloc &) {
        }
        if (read) {
          lm_identify_rom(m, data.data(), data.size());
        } else {
          m->identity_status = 6;
          lm_copy(m->identity_message, "This file could not be read.");
        }
      }
      std::fclose(f);
    }
  }
  // Status 0 here means that lm_identify_rom did not run, since it sets another status on each of
  // its paths once it has data.
  if (cartridge && m->media_loaded && m->identity_status == 0) {
    m->identity_status = 6;
    lm_copy(m->identity_message,
            opened ? "This file is empty." : "This file could not be opened. It may have been moved or deleted.");
  }
  if (!m->size_text[0]) lm_copy(m->size_text, "--");

  if (m->disc_count > 0) {
    if (m->disc_selected >= m->disc_count || m->disc_selected < 0) m->disc_selected = 0;
    if (m->media_loaded) {
      const std::string stem = stem_of(m->media_path);
      int match = -1;
      // The first entry with the same path or the same stem wins. The stem lets "Game (Disc
      // 2).bin" select the entry whose path ends in "Game (Disc 2).cue".
      for (int i = 0; i < m->disc_count && match < 0; i++) {
        const char *p = launcher_model_disc_path(m, i);
        if (*p && (!std::strcmp(p, m->media_path) || stem_of(p) == stem)) match = i;
      }
      if (match >= 0)
        m->disc_selected = match;
      else
        lm_copy(m->disc_path[m->disc_selected], m->media_path);
    }
    // The settings carry the disc's number, while the model keeps a zero-based index.
    m->settings.disc_selected = launcher_model_disc_number(m, m->disc_selected);
  } else {
    m->disc_selected = -1;
  }
  if (m->profile->media_kind == 1) check_disc(m);
  // Worked out again for each new file: the offer needs a patch to apply and a ROM whose CRC32 is
  // the game's, and stays hidden once it has been handled.
  m->msu1_offer_shown = m->msu1_offered && m->msu1_patch_path && *m->msu1_patch_path && m->media_loaded &&
                        m->crc_match && !m->msu1_offer_handled;
  if (m->uses_bios && m->bios_verify_for_media) launcher_model_refresh_bios_status(m);
}

const char *launcher_model_rom_path(const LauncherModel *m) { return m ? m->media_path : ""; }

// launcher_model_set_rom empties effective_path, so a newly chosen file stands for itself until
// that field is filled.
const char *launcher_model_effective_rom_path(const LauncherModel *m) {
  if (!m) return "";
  return m->effective_path[0] ? m->effective_path : m->media_path;
}

bool launcher_model_rom_verified(const LauncherModel *m) { return m && m->media_loaded && m->identity_status == 1; }

// Optional entries of the accepted list do not count, since matching one does not verify a ROM.
// launcher_model_commit asks this to decide whether an unverified file may be remembered.
bool launcher_model_rom_check_available(const LauncherModel *m) {
  if (!m) return false;
  if (m->has_rom_crc32 || m->rom_sha256_count > 0 || m->rom_sha1_count > 0) return true;
  for (int i = 0; i < m->accepted_rom_count; i++)
    if (m->accepted_roms[i].required) return true;
  return false;
}

// Returns what snprintf returns, the length of the full text, which exceeds size - 1 when the
// buffer was too small.
int launcher_model_rom_headline(const LauncherModel *m, char *buffer, size_t size) {
  if (!m || !buffer || !size) return 0;
  const char *n = noun(m);
  // lm_identify_rom sets 1 to 5: 2 when the game states nothing to compare with, 3 for a listed
  // ROM other than a required one, 4 for an unknown one. launcher_model_set_rom sets 6 itself.
  switch (m->identity_status) {
    case 1: return std::snprintf(buffer, size, "%s verified", n);
    case 2: return std::snprintf(buffer, size, "%s not verified", n);
    case 3: return std::snprintf(buffer, size, "Wrong %s", n);
    case 4: return std::snprintf(buffer, size, "%s not recognized", n);
    case 5: return std::snprintf(buffer, size, "Archive, not a %s", n);
    case 6: return std::snprintf(buffer, size, "%s unreadable", n);
    default:
      return m->media_loaded ? std::snprintf(buffer, size, "%s not recognized", n)
                             : std::snprintf(buffer, size, "No %s loaded", n);
  }
}

// Appends while room remains.
static void append(char *out, size_t size, const char *text) {
  const size_t at = std::strlen(out);
  if (at + 1 >= size) return;
  lm_copy(out + at, size - at, text);
}

// Gives a text such as "A (SHA-1 ...) or B (CRC32 ...)" from the required entries, or from the
// game's own fingerprints when no entry is required. It stays empty when there are neither. out is
// a plain pointer here, so 640 is repeated where sizeof would not give it.
static void lm_rom_requirement(const LauncherModel *m, char out[640]) {
  out[0] = 0;
  if (!m) return;
  bool any = false;
  char piece[640];
  for (int i = 0; i < m->accepted_rom_count; i++) {
    const VarnLauncherCRomEntry &e = m->accepted_roms[i];
    if (!e.required) continue;
    if (any) append(out, 640, " or ");
    any = true;
    append(out, 640, e.name && *e.name ? e.name : "the supported ROM");
    if (e.sha256 && *e.sha256)
      std::snprintf(piece, sizeof piece, " (SHA-256 %s)", e.sha256);
    else if (e.sha1 && *e.sha1)
      std::snprintf(piece, sizeof piece, " (SHA-1 %s)", e.sha1);
    else if (e.crc32 && *e.crc32)
      std::snprintf(piece, sizeof piece, " (CRC32 %s)", e.crc32);
    else
      piece[0] = 0;
    append(out, 640, piece);
  }
  if (any) return;
  if (m->rom_sha256_count > 0) {
    std::string hex;
    // The SHA-256 list holds raw bytes, unlike the SHA-1 list of ready hex text, so each byte is
    // written as two digits: 0xA5 gives "a5".
    for (uint8_t b : m->rom_sha256[0]) {
      static const char kDigits[] = "0123456789abcdef";
      hex += kDigits[b >> 4];
      hex += kDigits[b & 15];
    }
    std::snprintf(out, 640, "the ROM it was built from (SHA-256 %s)", hex.c_str());
  } else if (m->rom_sha1_count > 0) {
    std::snprintf(out, 640, "the ROM it was built from (SHA-1 %s)", m->rom_sha1[0] ? m->rom_sha1[0] : "");
  } else if (m->has_rom_crc32) {
    std::snprintf(out, 640, "the ROM it was built from (CRC32 %08X)", m->rom_crc32);
  }
}

int launcher_model_rom_report(const LauncherModel *m, char *buffer, size_t size) {
  if (!m || !buffer || !size) return 0;
  buffer[0] = 0;
  char headline[128], line[1200], requirement[640];
  launcher_model_rom_headline(m, headline, sizeof headline);
  std::snprintf(line, sizeof line, "%s: %s\n", m->title ? m->title : "", headline);
  append(buffer, size, line);
  std::snprintf(line, sizeof line, "File: %s\n", m->media_loaded ? m->media_path : "(none)");
  append(buffer, size, line);
  if (m->sha256_text[0]) {
    std::snprintf(line, sizeof line, "SHA-256: %s\nSHA-1: %s\nCRC32: %s\n", m->sha256_text, m->media_sha1,
                  m->crc32_text);
    append(buffer, size, line);
  }
  if (m->identified_as[0]) {
    std::snprintf(line, sizeof line, "Identified as: %s\n", m->identified_as);
    append(buffer, size, line);
  }
  lm_rom_requirement(m, requirement);
  if (requirement[0]) {
    std::snprintf(line, sizeof line, "Required: %s\n", requirement);
    append(buffer, size, line);
  }
  if (m->identity_message[0]) {
    append(buffer, size, m->identity_message);
    append(buffer, size, "\n");
  }
  return (int)std::strlen(buffer);
}

void launcher_model_select_disc(LauncherModel *m, int i) {
  if (!m || i < 0 || i >= m->disc_count || i == m->disc_selected) return;
  // Set before the call, because launcher_model_set_rom stores a path that matches no entry under
  // the selected one. The path is copied since that call writes to the buffers it may point into.
  m->disc_selected = i;
  const std::string path = launcher_model_disc_path(m, i);
  launcher_model_set_rom(m, path.c_str());
}

int launcher_model_set_disc_path(LauncherModel *m, int i, const char *path) {
  if (!m) return 1;
  if (i < 0 || i >= m->disc_count) return 0;
  lm_copy(m->disc_path[i], path);
  // The path is asked for again because storing an empty one has put the entry back on its
  // default. For the selected entry the media follows.
  if (i == m->disc_selected) {
    const std::string p = launcher_model_disc_path(m, i);
    launcher_model_set_rom(m, p.c_str());
  }
  return 1;
}

// `path` with every "<word><sep><from>" (word matched ignoring case, not followed by a
// digit) replaced by the word as written, the separator and `to`; empty when none was.
static std::string replace_disc_number(const std::string &path, const char *word, const char *sep, int from, int to) {
  // Letters of the path are lower-cased for the comparison and the pattern's are not, so word has
  // to be given in lower case.
  const std::string pattern = std::string(word) + sep + std::to_string(from);
  std::string out;
  bool replaced = false;
  size_t i = 0;
  while (i < path.size()) {
    bool hit = i + pattern.size() <= path.size();
    for (size_t k = 0; hit && k < pattern.size(); k++) hit = lower(path[i + k]) == pattern[k];
    // Keeps "Disc 1" from matching the start of "Disc 10".
    if (hit && i + pattern.size() < path.size() && std::isdigit((unsigned char)path[i + pattern.size()])) hit = false;
    if (!hit) {
      out += path[i++];
      continue;
    }
    // The word is copied from the path to keep its case: from 1 to 2, "DISC 1/Game (Disc 1).cue"
    // becomes "DISC 2/Game (Disc 2).cue", folders included.
    out += path.substr(i, std::strlen(word));
    out += sep;
    out += std::to_string(to);
    i += pattern.size();
    replaced = true;
  }
  return replaced ? out : std::string();
}

// Takes the first disc that opens as the pattern and puts the other discs' numbers into its path.
// Returns 0 for fewer than two entries or when no disc opens.
int launcher_model_autofill_sibling_discs(LauncherModel *m) {
  if (!m || m->disc_count < 2) return 0;
  int found = -1;
  for (int i = 0; i < m->disc_count && found < 0; i++)
    if (launcher_model_disc_ready(m, i)) found = i;
  if (found < 0) return 0;
  const std::string p = launcher_model_disc_path(m, found);
  const int n = launcher_model_disc_number(m, found);
  int filled = 0;
  for (int e = 0; e < m->disc_count; e++) {
    const int number = launcher_model_disc_number(m, e);
    if (e == found || number == n) continue;
    if (m->disc_path[e][0] && lm_opens(m->disc_path[e])) continue;
    static const struct { const char *word, *sep; } kForms[] = {{"disc", " "}, {"disc", ""}, {"cd", " "}, {"cd", ""}};
    for (const auto &form : kForms) {
      const std::string candidate = replace_disc_number(p, form.word, form.sep, n, number);
      // Empty means that this form does not occur in the path. A guess counts once the file opens,
      // so a missing disc leaves its entry as it was.
      if (candidate.empty() || candidate.size() > 511 || !lm_opens(candidate.c_str())) continue;
      launcher_model_set_disc_path(m, e, candidate.c_str());
      filled++;
      break;
    }
  }
  return filled;
}

static bool equal_ci(const char *a, const char *b) { return lps_streq_ci(a, b); }

// Looks at the leading bytes alone and tests the length before each comparison, so a tiny file is
// not read past its end. Null means no known archive.
static const char *archive_kind(const uint8_t *d, size_t n) {
  if (n >= 4 && d[0] == 'P' && d[1] == 'K' &&
      ((d[2] == 3 && d[3] == 4) || (d[2] == 5 && d[3] == 6) || (d[2] == 7 && d[3] == 8)))
    return "ZIP";
  static const uint8_t k7z[6] = {0x37, 0x7A, 0xBC, 0xAF, 0x27, 0x1C};
  if (n >= 6 && !std::memcmp(d, k7z, 6)) return "7-Zip";
  if (n >= 6 && !std::memcmp(d, "Rar!\x1A\x07", 6)) return "RAR";
  if (n >= 2 && d[0] == 0x1F && d[1] == 0x8B) return "gzip";
  return nullptr;
}

// Hashes the image, compares it with the game's own fingerprints and with the accepted list, then
// settles on one verdict. The order of the tests decides which verdict a file gets when several
// would fit.
static void lm_identify_rom(LauncherModel *m, const uint8_t *data, size_t size) {
  if (!m || !data) return;
  size_t skip = 0;
  // A header in front of the image would change the digests, so it is left out: 524800 bytes leave
  // 512 when divided by 1024, and the 524288 after the first 512 are hashed. The size test before
  // memcmp keeps the read inside the data.
  if (size % 1024 == 512)
    skip = 512;
  else if (size > 16 && !std::memcmp(data, "NES\x1A", 4))
    skip = 16;
  const uint8_t *image = data + skip;
  const size_t len = size - skip;
  const uint32_t crc = varnui_crc32_compute(image, len);
  uint8_t sha256[32], sha1[20];
  varnui_sha256_compute(image, len, sha256);
  varnui_sha1_compute(image, len, sha1);
  static const char kDigits[] = "0123456789abcdef";
  for (int i = 0; i < 32; i++) {
    m->sha256_text[2 * i] = kDigits[sha256[i] >> 4];
    m->sha256_text[2 * i + 1] = kDigits[sha256[i] & 15];
  }
  m->sha256_text[64] = 0;
  std::snprintf(m->crc32_text, sizeof m->crc32_text, "%08X", crc);
  varnui_sha1_hex(sha1, m->media_sha1);

  m->crc_match = m->has_rom_crc32 && crc == m->rom_crc32;
  for (int64_t i = 0; i < m->rom_sha256_count; i++) m->sha256_match |= !std::memcmp(m->rom_sha256[i], sha256, 32);
  for (int64_t i = 0; i < m->rom_sha1_count; i++) m->sha1_match |= equal_ci(m->rom_sha1[i], m->media_sha1);

  const VarnLauncherCRomEntry *best = nullptr;
  for (int i = 0; i < m->accepted_rom_count; i++) {
    const VarnLauncherCRomEntry &e = m->accepted_roms[i];
    int score = 0;
    bool sha256_hit = false;
    // A fingerprint that an entry states has to match, or the entry is out even if another one
    // matched. An entry that states none keeps score 0 and cannot be chosen.
    if (e.sha256 && *e.sha256) {
      if (!equal_ci(e.sha256, m->sha256_text)) continue;
      score = 1;
      sha256_hit = true;
    }
    if (e.sha1 && *e.sha1) {
      if (!equal_ci(e.sha1, m->media_sha1)) continue;
      score = sha256_hit ? 2 : 1;
    }
    if (e.crc32 && *e.crc32) {
      if (!equal_ci(e.crc32, m->crc32_text)) continue;
      score++;
    }
    // The first match stays, except that a required entry takes the place of an optional one, so a
    // file listed both ways is verified.
    if (score > 0 && (!best || (e.required && !best->required))) best = &e;
  }
  if (best) lm_copy(m->identified_as, best->name);

  const bool declares = m->has_rom_crc32 || m->rom_sha256_count > 0 || m->rom_sha1_count > 0;
  // Each kind of fingerprint that the game states has to match, but one hit per list will do: with
  // a CRC32 and two SHA-256 values, the CRC32 and either of the two are needed.
  if (declares && (!m->has_rom_crc32 || m->crc_match) && (m->rom_sha256_count == 0 || m->sha256_match) &&
      (m->rom_sha1_count == 0 || m->sha1_match)) {
    m->identity_status = 1;
    return;
  }
  if (!best) {
    // Tested on the file as it is, not on the image behind the header, and after the list, so a
    // listed file is not refused for its first bytes.
    if (const char *kind = archive_kind(data, size)) {
      m->identity_status = 5;
      std::snprintf(m->identity_message, sizeof m->identity_message,
                    "This is a %s archive, not a %s. Extract it first, then select the %s file that was inside.", kind,
                    noun(m), noun(m));
      return;
    }
  } else if (best->required) {
    // A required entry verifies the file even where the game's own fingerprints did not match.
    m->identity_status = 1;
    return;
  }
  bool any_required = false;
  for (int i = 0; i < m->accepted_rom_count; i++) any_required = any_required || m->accepted_roms[i].required;
  // With nothing stated and nothing required, the file can be neither confirmed nor refused, and
  // no message is left.
  if (!declares && !any_required) {
    m->identity_status = 2;
    return;
  }
  char requirement[640];
  lm_rom_requirement(m, requirement);
  const char *game = m->title && *m->title ? m->title : "This game";
  char *msg = m->identity_message;
  const size_t cap = sizeof m->identity_message;
  if (!best) {
    m->identity_status = 4;
    char name[256] = {};
    if (m->rom_lookup && m->rom_lookup(m->rom_lookup_user, image, len, name, sizeof name) && name[0])
      std::snprintf(msg, cap, "This file matches no known dump. %s %s needs %s.", name, game, requirement);
    else
      std::snprintf(msg, cap,
                    "This file matches no known dump: it may be another revision or region, a hack, a translation or "
                    "a bad dump. %s needs %s.",
                    game, requirement);
  } else {
    m->identity_status = 3;
    std::snprintf(msg, cap, "This is %s. %s needs %s.", best->name && *best->name ? best->name : "a different ROM",
                  game, requirement);
    if (best->note && *best->note) {
      append(msg, cap, " ");
      append(msg, cap, best->note);
    }
  }
  if (m->rom_mismatch_note && *m->rom_mismatch_note) {
    append(msg, cap, " ");
    append(msg, cap, m->rom_mismatch_note);
  }
}

// The texts are constants, so the caller has nothing to free. flag is read for relay_unavailable
// alone, where it chooses between waiting for a guest's connection and checking the host's port.
const char *launcher_model_relay_error_text(const char *code, int flag) {
  if (!code || !*code) return nullptr;
  if (!std::strcmp(code, "ice_not_connected"))
    return "Couldn't start: not every player has a connection to the host yet. Wait for each seat to show connected, "
           "remove anyone stuck, and press Play again. Spectators can't join a match carried by the host.";
  if (!std::strcmp(code, "host_relay_unproven"))
    return "Couldn't start through the host: a guest hasn't proven it can reach you. Wait for every seat to show "
           "connected, then press Play again.";
  if (!std::strcmp(code, "host_relay_spectators"))
    return "A match carried by the host can't include spectators. Remove them and press Play again.";
  if (!std::strcmp(code, "relay_unavailable"))
    return flag ? "Couldn't start through the host. A guest has no connection to you yet. Wait for each seat to show "
                  "connected and remove any spectators."
                : "Couldn't start through the host. A guest can't reach your port, or no public endpoint was found. "
                  "Check port forwarding/UPnP and remove any spectators.";
  return nullptr;
}
