// The patch readers and the patched-ROM cache. The appliers hold source, patch and result in
// memory at once and never hand back a partial result; every size a patch states is checked
// against the patch's own length and the output cap before it is trusted.
#include "launcher/model/launcher_rom_patch.h"

#include <cstdio>
#include <cstring>
#include <string>

#include "launcher/stores/ini_edit.h"
#include "launcher/model/launcher_model.h"
#include "launcher/stores/launcher_text.h"
#include "launcher/stores/varnui_rom_digest.h"
#include "launcher/model/launcher_media.h"
#include "runtime/platform/plat_files.h"

// Looks at the leading bytes only: 1 is IPS, 2 is IPS32, 3 is BPS and 0 is anything else. A match
// says nothing about the rest of the patch, so the appliers do their own length checks.
int ips_detect_format(const uint8_t *d, size_t n) {
  if (!d) return 0;
  if (n >= 5 && !std::memcmp(d, "PATCH", 5)) return 1;
  if (n >= 5 && !std::memcmp(d, "IPS32", 5)) return 2;
  if (n >= 4 && !std::memcmp(d, "BPS1", 4)) return 3;
  return 0;
}

// The single exit for failures in both appliers. Emptying the output here is what keeps a
// half-patched ROM from reaching the caller; both pointers may be null.
static bool refuse(std::vector<uint8_t> *out, RomPatchError *why, RomPatchError e) {
  if (out) out->clear();
  if (why) *why = e;
  return false;
}

// IPS numbers are big-endian, so the bytes 00 01 00 read as 256. The caller checks that the bytes
// are there; up to four fit the result.
static uint32_t be(const uint8_t *p, int bytes) {
  uint32_t v = 0;
  for (int i = 0; i < bytes; i++) v = v << 8 | p[i];
  return v;
}

// The BPS checksums are little-endian, the reverse of the IPS fields.
static uint32_t le32(const uint8_t *p) {
  return (uint32_t)p[0] | (uint32_t)p[1] << 8 | (uint32_t)p[2] << 16 | (uint32_t)p[3] << 24;
}

bool ips_apply(const uint8_t *src, size_t src_len, const uint8_t *patch, size_t n, std::vector<uint8_t> *out,
               RomPatchError *why, size_t max_output) {
  if (!out) return refuse(out, why, RomPatchError::bad_header);
  if ((!src && src_len) || !patch || n <= 4) return refuse(out, why, RomPatchError::bad_header);
  const int format = ips_detect_format(patch, n);
  const int offset_bytes = format == 1 ? 3 : 4;
  const char *marker = format == 1 ? "EOF" : "EEOF";
  const size_t marker_len = std::strlen(marker);
  // The smallest patch is the five-byte header plus the end marker: 5 + 3 = 8 bytes for IPS, 5 + 4
  // = 9 for IPS32. A BPS patch passed here is refused as well. With this settled, n - at cannot
  // wrap in the loop.
  if ((format == 1 && n < 8) || (format == 2 && n < 9) || (format != 1 && format != 2))
    return refuse(out, why, RomPatchError::bad_header);
  if (src_len > max_output) return refuse(out, why, RomPatchError::too_large);
  out->assign(src, src + src_len);
  size_t at = 5;
  for (;;) {
    // The marker is looked for before an offset is read, and reading stops there; bytes after it
    // are not used.
    if (n - at >= marker_len && !std::memcmp(patch + at, marker, marker_len)) break;
    // No marker and no whole offset: the patch was cut short, and what came before the
    // cut is not the patch.
    if (n - at < (size_t)offset_bytes) return refuse(out, why, RomPatchError::truncated);
    const size_t offset = be(patch + at, offset_bytes);
    at += (size_t)offset_bytes;
    if (n - at < 2) return refuse(out, why, RomPatchError::truncated);
    size_t size = be(patch + at, 2);
    at += 2;
    bool run = false;
    uint8_t fill = 0;
    // A size of zero marks a run: a two-byte count and one fill byte follow instead of data. The
    // bytes 00 00 00 10 FF write sixteen bytes of FF.
    if (!size) {
      if (n - at < 3) return refuse(out, why, RomPatchError::truncated);
      size = be(patch + at, 2);
      fill = patch[at + 2];
      at += 3;
      run = true;
    } else if (n - at < size) {
      return refuse(out, why, RomPatchError::truncated);
    }
    const size_t end = offset + size;
    if (end > max_output) return refuse(out, why, RomPatchError::too_large);
    // A record may lie past the current end. With 4 bytes of output, a record at offset 6 of size
    // 2 grows it to 8 and leaves bytes 4 and 5 zero.
    if (end > out->size()) out->resize(end, 0);
    if (!size) continue;  // an empty run writes nothing (and the output may have no bytes yet)
    if (run) {
      std::memset(out->data() + offset, fill, size);
    } else {
      std::memcpy(out->data() + offset, patch + at, size);
      at += size;
    }
  }
  if (why) *why = RomPatchError::none;
  return true;
}

// Reads a BPS number, seven bits a byte with the lowest first, where the high bit marks the last
// byte. 0x81 is 1, and 0x00 0x80 is 128. *at moves forward even when the read fails, so a caller
// must give up rather than retry.
bool bps_read_number(const uint8_t *d, size_t end, size_t *at, uint64_t *out) {
  if (!d || !at || !out) return false;
  uint64_t value = 0, shift = 1;
  for (int i = 0; i < 10; i++) {
    if (*at >= end) return false;
    const uint8_t x = d[(*at)++];
    // By the tenth byte the weight is 2^63, so the only byte accepted is an end mark that carries
    // no digits.
    if (i == 9 && x != 0x80) return false;
    uint64_t part;
    if (__builtin_mul_overflow((uint64_t)(x & 0x7f), shift, &part) || __builtin_add_overflow(value, part, &value))
      return false;
    if (x & 0x80) {
      *out = value;
      return true;
    }
    // Each further byte also adds its own weight, so a longer form never repeats a shorter one's
    // value: the second byte starts at 128, not at 0.
    if (i == 9 || __builtin_mul_overflow(shift, (uint64_t)128, &shift) || __builtin_add_overflow(value, shift, &value))
      return false;
  }
  return false;
}

// Moves a copy cursor by a signed BPS offset (bit 0 the sign); false when it would leave
// 0..limit.
static bool move_cursor(uint64_t number, uint64_t *cursor, uint64_t limit) {
  // The number 4 moves the cursor ahead by 2, and 5 moves it back by 2. Both checks compare before
  // doing the arithmetic, so the unsigned cursor cannot wrap.
  const uint64_t magnitude = number >> 1;
  if (number & 1) {
    if (magnitude > *cursor) return false;
    *cursor -= magnitude;
  } else {
    if (magnitude > limit || *cursor > limit - magnitude) return false;
    *cursor += magnitude;
  }
  return true;
}

bool bps_apply(const uint8_t *src, size_t src_len, const uint8_t *patch, size_t n, std::vector<uint8_t> *out,
               RomPatchError *why, size_t max_output) {
  // The shortest possible patch is 19 bytes: four of magic, three one-byte numbers and three
  // four-byte checksums.
  if (!out || n <= 18 || !patch || (!src && src_len) || std::memcmp(patch, "BPS1", 4))
    return refuse(out, why, RomPatchError::bad_header);
  out->clear();
  // The last 12 bytes hold the checksums of source, target and patch, in that order. Commands end
  // at body, and it is the limit for every read below.
  const size_t body = n - 12;
  // The patch's own checksum covers everything but its last four bytes. It is tested first, so a
  // damaged patch is reported as such and not as a wrong source ROM.
  if (varnui_crc32_compute(patch, n - 4) != le32(patch + n - 4)) return refuse(out, why, RomPatchError::bad_checksum);
  if (varnui_crc32_compute(src, src_len) != le32(patch + body)) return refuse(out, why, RomPatchError::wrong_source);
  size_t at = 4;
  uint64_t source_size, target_size, meta_size;
  if (!bps_read_number(patch, body, &at, &source_size) || !bps_read_number(patch, body, &at, &target_size) ||
      !bps_read_number(patch, body, &at, &meta_size))
    return refuse(out, why, RomPatchError::truncated);
  if (source_size != src_len) return refuse(out, why, RomPatchError::wrong_source);
  if (meta_size > body - at) return refuse(out, why, RomPatchError::truncated);
  at += (size_t)meta_size;
  // Must come before the assign, since the size is the patch's own claim and would otherwise
  // decide how much memory is requested.
  if (target_size > max_output) return refuse(out, why, RomPatchError::too_large);
  out->assign((size_t)target_size, 0);
  uint8_t *t = out->data();
  size_t pos = 0;
  uint64_t source_cursor = 0, target_cursor = 0;
  while (pos < target_size) {
    uint64_t action;
    if (!bps_read_number(patch, body, &at, &action)) return refuse(out, why, RomPatchError::truncated);
    // The low two bits choose the action and the rest is the length less one: 13 is action 1 with
    // a length of 4.
    const uint64_t length = (action >> 2) + 1;
    // Keeps every write inside the output, and also keeps pos + length from overflowing in the
    // cases below.
    if (length > target_size - pos) return refuse(out, why, RomPatchError::bad_copy);
    switch (action & 3) {
      // Copies from the same position in the source, so it needs no offset; the target may be
      // longer than the source, hence the check.
      case 0:
        if (pos + length > src_len) return refuse(out, why, RomPatchError::bad_copy);
        std::memcpy(t + pos, src + pos, (size_t)length);
        break;
      case 1:
        if (length > body - at) return refuse(out, why, RomPatchError::truncated);
        std::memcpy(t + pos, patch + at, (size_t)length);
        at += (size_t)length;
        break;
      // The source cursor carries over between commands: each offset is relative to where the last
      // such copy ended.
      case 2: {
        uint64_t offset;
        if (!bps_read_number(patch, body, &at, &offset)) return refuse(out, why, RomPatchError::truncated);
        if (!move_cursor(offset, &source_cursor, src_len) || length > src_len - source_cursor)
          return refuse(out, why, RomPatchError::bad_copy);
        std::memcpy(t + pos, src + source_cursor, (size_t)length);
        source_cursor += length;
        break;
      }
      default: {
        uint64_t offset;
        if (!bps_read_number(patch, body, &at, &offset)) return refuse(out, why, RomPatchError::truncated);
        // The cursor has to start on a byte already written. It then advances in step with the
        // output and stays behind it: at position 1 with the cursor at 0, a length of 4 repeats
        // the first byte four times.
        if (!move_cursor(offset, &target_cursor, target_size) || target_cursor >= pos)
          return refuse(out, why, RomPatchError::bad_copy);
        // Byte by byte: the copy may overlap the bytes it writes.
        for (uint64_t i = 0; i < length; i++) t[pos + i] = t[target_cursor++];
        break;
      }
    }
    pos += (size_t)length;
  }
  // The commands must use up the patch exactly; bytes left over once the target is full count as a
  // failure.
  if (at != body) return refuse(out, why, RomPatchError::truncated);
  if (varnui_crc32_compute(out->data(), out->size()) != le32(patch + n - 8))
    return refuse(out, why, RomPatchError::bad_checksum);
  if (why) *why = RomPatchError::none;
  return true;
}

bool rom_patch_apply(const uint8_t *src, size_t src_len, const uint8_t *patch, size_t patch_len,
                     std::vector<uint8_t> *out, RomPatchError *why, size_t max_output) {
  // An unknown format goes to ips_apply too, which refuses it as a bad header.
  if (ips_detect_format(patch, patch_len) == 3) return bps_apply(src, src_len, patch, patch_len, out, why, max_output);
  return ips_apply(src, src_len, patch, patch_len, out, why, max_output);
}

static bool lm_read_whole_file(const char *path, std::vector<uint8_t> *out) {
  std::string bytes;
  if (!out || !ini_read_whole(path, &bytes)) return false;
  out->assign(bytes.begin(), bytes.end());
  return true;
}

static const char *file_name_of(const char *path) {
  const char *s = std::strrchr(path, '/'), *b = std::strrchr(path, '\\');
  const char *cut = s > b ? s : b;
  return cut ? cut + 1 : path;
}

// Only the file name is searched, so /roms.v1/game gives .rom and not the folder's dot. An
// extension longer than twelve characters, dot included, is also replaced by .rom.
const char *lm_path_extension(const char *path) {
  if (!path) return ".rom";
  const char *dot = std::strrchr(file_name_of(path), '.');
  return dot && std::strlen(dot) < 13 ? dot : ".rom";
}

// Puts the tag before the extension: /roms/Game.sfc becomes /roms/Game.msu1.sfc, in the same
// folder. Without an extension the tag goes at the end.
void lm_msu1_target_path(const char *rom_path, char out[600]) {
  const char *path = rom_path ? rom_path : "";
  const char *name = file_name_of(path);
  const char *dot = std::strrchr(name, '.');
  const int folder = (int)(name - path);
  const int stem = dot ? (int)(dot - name) : (int)std::strlen(name);
  std::snprintf(out, 600, "%.*s%.*s.msu1%s", folder, path, stem, name, dot ? dot : "");
}

// These two fields describe the last prepared ROM, so changes to the patch choice empty them;
// otherwise they would still name the result of the earlier choice.
static void clear_prepared(LauncherModel *m) { m->effective_path[0] = m->effective_sha1[0] = 0; }

// Choosing a path also switches the patch on, and an empty path switches it off.
void launcher_model_set_rom_patch(LauncherModel *m, const char *path) {
  if (!m || !m->rom_patch_offered) return;
  lm_copy(m->settings.rom_patch_path, path);
  m->settings.rom_patch_enabled = m->settings.rom_patch_path[0] ? 1 : 0;
  clear_prepared(m);
  m->patch_status[0] = 0;
}

void launcher_model_clear_rom_patch(LauncherModel *m) {
  if (!m) return;
  VarnLauncherCSettings &s = m->settings;
  s.rom_patch_enabled = 0;
  s.rom_patch_path[0] = s.rom_patch_source[0] = s.rom_patch_sha1[0] = s.rom_patch_crc32[0] = 0;
  clear_prepared(m);
  m->patch_status[0] = 0;
}

void launcher_model_toggle_rom_patch(LauncherModel *m) {
  if (!m || !m->rom_patch_offered) return;
  if (m->settings.rom_patch_path[0]) {
    m->settings.rom_patch_enabled = !m->settings.rom_patch_enabled;
    clear_prepared(m);
  } else {
    m->settings.rom_patch_enabled = 0;
    lm_copy(m->patch_status, "Select a patch file first.");
  }
}

static int patch_failed(LauncherModel *m, const char *text) {
  lm_copy(m->patch_status, text);
  return 0;
}

int launcher_model_prepare_rom_patch(LauncherModel *m) {
  if (!m) return 0;
  VarnLauncherCSettings &s = m->settings;
  // With no patch in use the call still succeeds: the source recorded is the chosen ROM itself and
  // the patched checksums are emptied.
  if (!m->rom_patch_offered || !s.rom_patch_enabled) {
    clear_prepared(m);
    s.rom_patch_sha1[0] = s.rom_patch_crc32[0] = 0;
    lm_copy(s.rom_patch_source, m->media_path);
    return 1;
  }
  if (!launcher_model_rom_verified(m) || !m->media_sha1[0])
    return patch_failed(m, "The source ROM must verify before applying a patch.");
  if (!s.rom_patch_path[0] || !m->rom_patch_cache_dir || !*m->rom_patch_cache_dir)
    return patch_failed(m, "Patch file or cache directory is unavailable.");
  std::vector<uint8_t> rom, patch, out;
  if (!lm_read_whole_file(m->media_path, &rom) || !lm_read_whole_file(s.rom_patch_path, &patch))
    return patch_failed(m, "Could not read the source ROM or patch file.");
  RomPatchError why = RomPatchError::none;
  if (!rom_patch_apply(rom.data(), rom.size(), patch.data(), patch.size(), &out, &why))
    return patch_failed(m, why == RomPatchError::too_large
                               ? "Patch rejected: the patched ROM would be larger than 64 MiB."
                               : "Patch rejected: wrong source, invalid data, or checksum failure.");
  // One digest buffer serves both files, so the patch's hash is turned into text before the
  // output's is computed.
  uint8_t digest[20];
  char patch_sha1[41], out_sha1[41];
  varnui_sha1_compute(patch.data(), patch.size(), digest);
  varnui_sha1_hex(digest, patch_sha1);
  varnui_sha1_compute(out.data(), out.size(), digest);
  varnui_sha1_hex(digest, out_sha1);
  // An expected hash is optional; when set, it must match the patched result, not the patch file.
  // The comparison is case-sensitive.
  if (m->rom_patch_expected_sha1 && *m->rom_patch_expected_sha1 && std::strcmp(m->rom_patch_expected_sha1, out_sha1))
    return patch_failed(m, "This executable was built for a different patch release.");
  std::snprintf(s.rom_patch_crc32, sizeof s.rom_patch_crc32, "%08x", varnui_crc32_compute(out.data(), out.size()));
  const char *dir = m->rom_patch_cache_dir;
  const size_t dl = std::strlen(dir);
  // The index is valid because an empty cache directory was refused above.
  const bool sep = dir[dl - 1] == '/' || dir[dl - 1] == '\\';
  char cache[600];
  // Both hashes are in the name, so another ROM or another patch gets its own cache file instead
  // of replacing this one.
  const int len = std::snprintf(cache, sizeof cache, "%s%s%s-%s%s", dir, sep ? "" : "/", m->media_sha1, patch_sha1,
                                lm_path_extension(m->media_path));
  if (len < 0 || len >= 512 || len + 4 >= 520) return patch_failed(m, "The patched-ROM cache path is too long.");
  // The cache file appears whole under its name or not at all.
  std::string err;
  if (!plat_write_file_atomic(cache, out.data(), out.size(), &err))
    return patch_failed(m, "Could not write the patched-ROM cache.");
  // The prepared path and hash are set only once the file is written, so they never name a cache
  // file whose write just failed.
  lm_copy(m->effective_path, cache);
  lm_copy(m->effective_sha1, out_sha1);
  lm_copy(s.rom_patch_source, m->media_path);
  lm_copy(s.rom_patch_sha1, out_sha1);
  lm_copy(m->patch_status, "Patch prepared and checksum-verified.");
  return 1;
}

// Each early return leaves the offer standing, so the user can try again or skip. The patched ROM
// goes to a new name beside the source, which is not modified.
void launcher_model_apply_msu1_patch(LauncherModel *m) {
  if (!m || !m->msu1_offer_shown || !launcher_model_rom_verified(m) || !m->msu1_patch_path || !*m->msu1_patch_path)
    return;
  std::vector<uint8_t> rom, patch, out;
  if (!lm_read_whole_file(m->media_path, &rom) || !lm_read_whole_file(m->msu1_patch_path, &patch)) return;
  // Takes IPS and IPS32 only, because it calls ips_apply directly instead of choosing by format.
  if (!ips_apply(rom.data(), rom.size(), patch.data(), patch.size(), &out)) {
    std::fprintf(stderr, "launcher: IPS patch failed (%s)\n", m->msu1_patch_path);
    return;
  }
  char target[600];
  lm_msu1_target_path(m->media_path, target);
  // Written under a temporary name and renamed, so a failed write never leaves half a ROM
  // under the name the game would load.
  std::string err;
  if (!plat_write_file_atomic(target, out.data(), out.size(), &err)) {
    std::fprintf(stderr, "launcher: cannot write %s\n", target);
    return;
  }
  std::fprintf(stderr, "launcher: wrote MSU-1 patched ROM: %s\n", target);
  // The offer is marked as handled before the model is switched to the new ROM, so
  // launcher_model_set_rom already sees it as settled.
  m->msu1_offer_shown = 0;
  m->msu1_offer_handled = 1;
  launcher_model_set_rom(m, target);
}

// Settles the offer with the same two flags as a successful patch, but keeps the chosen ROM.
void launcher_model_skip_msu1_patch(LauncherModel *m) {
  if (!m || !m->msu1_offer_shown) return;
  m->msu1_offer_shown = 0;
  m->msu1_offer_handled = 1;
}
