// The launcher model's memory cards, save RAM, players and multitap. Save RAM is the
// user's progress: it is replaced or removed only after a backup that was written whole
// and read back, and a new file reaches its name only after it was checked in a
// temporary file, so a failure at any step leaves the old file as it was.
#include "launcher/model/launcher_saves.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <vector>

#include "launcher/stores/launcher_bind_files.h"
#include "launcher/model/launcher_model.h"
#include "launcher/stores/launcher_text.h"
#include "runtime/devices/memcard.h"
#include "runtime/platform/plat_files.h"

// Save RAM of any console fits well below this; a larger file is not a save.
static constexpr uint64_t kSaveRamMaxBytes = 64ull << 20;

// Non-zero means written. lm_copy_file is the one place that calls through this pointer; the
// password code calls plat_write_file_atomic directly, so a replaced writer does not affect it.
static LmCopyWriter s_writer = [](const std::string &path, const void *data, size_t size, std::string *err) {
  return plat_write_file_atomic(path, data, size, err);
};

void launcher_set_copy_writer(LmCopyWriter writer) {
  // Initialised on the first call, before the assignment below, so it captures the writer the
  // program started with. Moving the assignment above it would make null restore the replacement
  // instead.
  static const LmCopyWriter kDefault = s_writer;
  s_writer = writer ? writer : kDefault;
}

void launcher_model_set_memcard_path(LauncherModel *m, unsigned slot, const char *path) {
  if (!m || slot > 1) return;
  lm_copy(m->settings.memcard_path[slot], path);
  // A newly chosen path is not taken for a card made here; launcher_model_new_memcard sets the
  // flag again after this call.
  m->memcard[slot].created = 0;
  lm_inspect_memcard(m, slot);
}

void launcher_model_toggle_memcard(LauncherModel *m, unsigned slot) {
  if (!m || slot > 1) return;
  // Zero and negative both count as not inserted, so either becomes 1.
  m->settings.memcard_inserted[slot] = m->settings.memcard_inserted[slot] > 0 ? 0 : 1;
}

int launcher_model_new_memcard(LauncherModel *m, unsigned slot, const char *path) {
  // Tested before the model, so a slot above 1 answers 1 even when the model is null. A null model
  // or an empty path answers 0 with nothing written.
  if (slot > 1) return 1;
  if (!m || !path || !*path) return 0;
  const int result = varnui_memcard_format_file(path);
  if (result != 0) return result;
  launcher_model_set_memcard_path(m, slot, path);
  // Must follow the path setter, which clears this flag.
  m->memcard[slot].created = 1;
  return 0;
}

uint16_t launcher_model_memcard_blocks_used(LauncherModel *m, unsigned slot) {
  if (!m || slot > 1) return 0;
  // A successful inspection wins. Failing that, a card just made here, or one the game's inspector
  // could not read, reports no blocks; the profile's own usage hook is asked only when neither
  // applies, and the mask is read after that call.
  if (m->memcard[slot].inspected) return m->memcard[slot].used_mask;
  if (m->memcard[slot].created || m->memcard_inspect) return 0;
  if (m->profile && m->profile->memcard_usage)
    return m->profile->memcard_usage(m, (int)slot, 0) ? m->memcard[slot].used_mask : 0;
  // With neither an inspector nor a usage hook the answer is a fixed mask per slot: 0x25 has bits
  // 0, 2 and 5 set, so blocks 1, 3 and 6; 0x09 gives blocks 1 and 4.
  return slot == 0 ? 0x25 : 0x09;
}

// A whole copy of `from` written to `to` by temporary file and rename, then read back and
// compared: false with the reason in *why when any step fails (`to` is then untouched).
static bool lm_copy_file(const char *from, const char *to, std::string *why) {
  std::string err;
  std::vector<uint8_t> data, back;
  if (!plat_read_file(from, &data, &err, kSaveRamMaxBytes)) {
    *why = "cannot read " + std::string(from) + ": " + err;
    return false;
  }
  // Written under a name of its own first, so that `to` changes only when the whole copy
  // is known to be there.
  const std::string part = std::string(to) + ".part";
  if (!s_writer(part, data.data(), data.size(), &err)) {
    std::remove(part.c_str());
    *why = "cannot write " + std::string(to) + ": " + err;
    return false;
  }
  // Reading back catches a writer that reports success but stored fewer or different bytes. The
  // comparison covers the length as well as the content.
  if (!plat_read_file(part, &back, &err, kSaveRamMaxBytes) || back != data) {
    std::remove(part.c_str());
    *why = "the copy to " + std::string(to) + " did not read back whole";
    return false;
  }
  // The only step that touches `to`; each failure before it just discards the temporary file.
  if (std::rename(part.c_str(), to) != 0) {
    *why = "cannot replace " + std::string(to) + ": " + std::strerror(errno);
    // Removed after the message is built, because remove can change errno and the reason would be
    // lost.
    std::remove(part.c_str());
    return false;
  }
  return true;
}

// "<save RAM>.bak" made from the current save RAM (nothing to do when there is none).
static bool back_up(LauncherModel *m, const std::string &sram) {
  if (!lm_opens(sram.c_str())) return true;
  std::string why;
  // The previous backup is replaced only once the new one has been checked, and a single backup is
  // kept.
  if (lm_copy_file(sram.c_str(), (sram + ".bak").c_str(), &why)) return true;
  lm_copy(m->notice, ("Save RAM kept: the backup failed (" + why + ").").c_str());
  return false;
}

bool launcher_model_import_sram(LauncherModel *m, const char *path) {
  if (!m || !m->has_sram || !path || !*path) return false;
  const std::string sram = m->sram_path;
  // Tested before back_up, so a choice that cannot be opened does not cost the existing backup its
  // content.
  if (!lm_opens(path)) {
    lm_copy(m->notice, "Save RAM kept: the chosen file cannot be read.");
    return false;
  }
  if (!back_up(m, sram)) return false;
  std::string why;
  if (!lm_copy_file(path, sram.c_str(), &why)) {
    lm_copy(m->notice, ("Save RAM kept: the import failed (" + why + ").").c_str());
    return false;
  }
  // An earlier failure message would otherwise stay on show after a success.
  m->notice[0] = 0;
  return true;
}

bool launcher_model_clear_sram(LauncherModel *m) {
  // With no save RAM to open, the answer is false and the notice stays as it was.
  if (!m || !m->has_sram || !lm_opens(m->sram_path)) return false;
  const std::string sram = m->sram_path;
  if (!back_up(m, sram)) return false;
  if (std::remove(sram.c_str()) != 0) {
    lm_copy(m->notice, ("Save RAM kept: it cannot be removed (" + std::string(std::strerror(errno)) + ").").c_str());
    return false;
  }
  m->notice[0] = 0;
  return true;
}

// Record layout: bytes 0 to 7 the magic, byte 8 the value 1, bytes 9 to 20 the digits as numbers 1
// to 8 (not characters), byte 21 the check over those digits. Reload and commit both use these
// offsets, so they must change together.
static constexpr size_t kPasswordRecordBytes = 22;
static const char kPasswordMagic[8] = {'V', 'X', 'Q', 'P', 'A', 'S', 'S', 0};

// Each digit is mixed in by exclusive or, then the sum is multiplied by 33 modulo 256, except
// after the last digit. For a first digit 1: 0x9A ^ 1 = 0x9B, and 155 * 33 = 5115 keeps the low
// byte 0xFB. Since 33 is odd the multiplication loses nothing, so changing any single digit
// changes the result.
static uint8_t password_check(const uint8_t digits[12]) {
  uint8_t h = 0x9A;
  for (int i = 0; i < 12; i++) {
    h ^= digits[i];
    if (i < 11) h = (uint8_t)(h * 33);
  }
  return h;
}

void launcher_model_password_reload(LauncherModel *m) {
  if (!m) return;
  // Emptied first, so each early return below leaves an empty password rather than a stale one.
  m->password_text[0] = 0;
  std::vector<uint8_t> file;
  std::string err;
  // A binary path takes precedence: when its record is missing or damaged, the text file is not
  // tried.
  if (m->password_bin_path) {
    if (!plat_read_file(m->password_bin_path, &file, &err, kSaveRamMaxBytes)) return;
    const size_t at = (size_t)m->password_record_offset;
    // The whole record must lie inside the file: at offset 256 it needs at least 278 bytes.
    if (file.size() < at + kPasswordRecordBytes) return;
    const uint8_t *r = file.data() + at;
    if (std::memcmp(r, kPasswordMagic, 8) || r[8] != 1) return;
    for (int i = 0; i < 12; i++)
      if (r[9 + i] < 1 || r[9 + i] > 8) return;
    if (password_check(r + 9) != r[21]) return;
    std::snprintf(m->password_text, sizeof m->password_text, "%u%u%u%u-%u%u%u%u-%u%u%u%u", r[9], r[10], r[11],
                  r[12], r[13], r[14], r[15], r[16], r[17], r[18], r[19], r[20]);
    return;
  }
  if (!m->password_text_path || !plat_read_file(m->password_text_path, &file, &err, kSaveRamMaxBytes)) return;
  std::string line(file.begin(), file.end());
  // Without a newline find answers npos, and substr then keeps the whole file as the line.
  line = line.substr(0, line.find('\n'));
  while (!line.empty() && (line.back() == '\r' || line.back() == '\n')) line.pop_back();
  lm_copy(m->password_text, line.substr(0, 127).c_str());
}

void launcher_model_password_commit(LauncherModel *m, const char *text) {
  if (!m) return;
  if (!text) text = "";
  std::string err;
  if (m->password_bin_path) {
    uint8_t digits[12];
    int count = 0;
    for (const char *p = text; *p; p++) {
      if (*p == ' ' || *p == '\t' || *p == '\r' || *p == '\n' || *p == '-') continue;
      // Refuses 0, 9, letters and a thirteenth digit before any file is touched, so a bad entry
      // leaves the stored password alone. "1234-5678-1234" passes with its dashes skipped.
      if (*p < '1' || *p > '8' || count == 12) return;
      digits[count++] = (uint8_t)(*p - '0');
    }
    if (count != 12) return;
    // The whole file is rebuilt in memory and replaced at once: the rest of the save
    // around the record is kept, and a failed write leaves the old file.
    std::vector<uint8_t> file;
    if (!plat_read_file(m->password_bin_path, &file, &err, kSaveRamMaxBytes)) file.clear();
    const size_t at = (size_t)m->password_record_offset;
    // The file never shrinks, and added bytes are zero. An empty start with a file size of 8192
    // and offset 256 gives max(0, 8192, 278) = 8192 bytes. The pointer into the data is taken
    // afterwards because resize may move the buffer.
    file.resize(std::max({file.size(), (size_t)m->password_file_size, at + kPasswordRecordBytes}), 0);
    uint8_t *r = file.data() + at;
    std::memcpy(r, kPasswordMagic, 8);
    r[8] = 1;
    std::memcpy(r + 9, digits, 12);
    r[21] = password_check(digits);
    if (!plat_write_file_atomic(m->password_bin_path, file.data(), file.size(), &err))
      lm_copy(m->notice, ("The password was not saved: " + err).c_str());
  } else if (m->password_text_path) {
    // The text is stored as typed, without the digit check of the binary form; reload then takes
    // only its first line.
    if (!plat_write_file_atomic(m->password_text_path, std::string(text) + "\n", &err))
      lm_copy(m->notice, ("The password was not saved: " + err).c_str());
  } else {
    return;
  }
  // Runs after a failed write too, so the model shows what the file holds and not what was typed.
  launcher_model_password_reload(m);
}

// Reads the model unchecked: callers test it for null first.
static bool psx_profile(const LauncherModel *m) { return m->profile && !std::strcmp(m->profile->id, "psx"); }

int launcher_model_visible_player_count(const LauncherModel *m) {
  if (!m) return 1;
  const int most = std::clamp(m->max_players, 1, 8);
  // A PlayStation game for 5 players shows 2 until the multitap is on, then 5.
  return psx_profile(m) && most > 2 && !m->settings.multitap ? 2 : most;
}
bool launcher_model_multitap_available(const LauncherModel *m) { return m && m->max_players > 2 && psx_profile(m); }
bool launcher_model_multitap_enabled(const LauncherModel *m) {
  return launcher_model_multitap_available(m) && m->settings.multitap;
}
void launcher_model_toggle_multitap(LauncherModel *m) {
  if (!launcher_model_multitap_available(m)) return;
  m->settings.multitap = !m->settings.multitap;
  const int limit = m->settings.multitap ? std::min(m->max_players, 8) : 2;
  // The player being configured is a zero-based index and must stay among the visible ones: with
  // index 4 selected, switching the multitap off sets the limit to 2 and moves the selection to 1.
  if (m->config_player >= limit) m->config_player = limit - 1;
}
bool launcher_model_multitap_analog_available(const LauncherModel *m) {
  // Equivalent to: a pad mode choice is offered, or the fixed mode is not 2.
  return launcher_model_multitap_available(m) && !(!m->pad_mode_choice_offered && m->pad_mode_fixed == 2);
}
bool launcher_model_multitap_analog_enabled(const LauncherModel *m) {
  return launcher_model_multitap_analog_available(m) && m->settings.multitap_analog;
}
void launcher_model_toggle_multitap_analog(LauncherModel *m) {
  if (launcher_model_multitap_analog_available(m)) m->settings.multitap_analog = !m->settings.multitap_analog;
}

// Uses the model and port unchecked; the callers here validate both. The result and flag are
// cleared before anything else, so an empty ROM path or a failed inspection leaves nothing from
// the previous ROM.
void launcher_inspect_tpak(LauncherModel *m, int port) {
  std::memset(m->tpak_result[port], 0, sizeof m->tpak_result[port]);
  m->tpak_valid[port] = 0;
  const VarnLauncherCSettings &s = m->settings;
  if (m->tpak_inspect && s.tpak_rom[port][0] &&
      m->tpak_inspect(s.tpak_rom[port], s.tpak_save[port][0] ? s.tpak_save[port] : nullptr, m->tpak_result[port]))
    m->tpak_valid[port] = 1;
}

int launcher_model_set_tpak_rom(LauncherModel *m, int port, const char *path) {
  // launcher_model_pak_ports accepts null and answers 0, which is why it may run before the test.
  const int ports = launcher_model_pak_ports(m);
  if (!m || port < 0 || port >= ports) return ports;
  lm_copy(m->settings.tpak_rom[port], path);
  // Choosing a ROM switches the pak on, even after an explicit off; an empty path leaves the
  // switch alone.
  if (path && *path) m->settings.tpak_enabled[port] = 1;
  launcher_inspect_tpak(m, port);
  return 0;
}
int launcher_model_set_tpak_save(LauncherModel *m, int port, const char *path) {
  const int ports = launcher_model_pak_ports(m);
  if (!m || port < 0 || port >= ports) return ports;
  lm_copy(m->settings.tpak_save[port], path);
  launcher_inspect_tpak(m, port);
  return 0;
}
void launcher_model_clear_tpak(LauncherModel *m, int port) {
  if (!m || port < 0 || port >= launcher_model_pak_ports(m)) return;
  m->settings.tpak_rom[port][0] = m->settings.tpak_save[port][0] = 0;
  // Zero means no explicit choice, which without a ROM reads as off.
  m->settings.tpak_enabled[port] = 0;
  launcher_inspect_tpak(m, port);
}
bool launcher_model_tpak_enabled(const LauncherModel *m, int port) {
  if (!m || port < 0 || port > 3) return false;
  const int32_t e = m->settings.tpak_enabled[port];
  // Three states: positive is on, negative is off, and zero follows whether a ROM is chosen.
  return e > 0 || (e == 0 && m->settings.tpak_rom[port][0]);
}
void launcher_model_toggle_tpak(LauncherModel *m, int port) {
  if (!m || port < 0 || port >= launcher_model_pak_ports(m)) return;
  // Writes -1 rather than 0 for off, since 0 with a ROM chosen would still read as on.
  m->settings.tpak_enabled[port] = launcher_model_tpak_enabled(m, port) ? -1 : 1;
}

bool launcher_model_virtual_stylus_available(const LauncherModel *m) { return m && m->virtual_stylus_offered; }
bool launcher_model_virtual_stylus_enabled(const LauncherModel *m) {
  // Zero, the unset value, counts as on here; only a negative value is off.
  return launcher_model_virtual_stylus_available(m) && m->settings.virtual_stylus >= 0;
}
void launcher_model_toggle_virtual_stylus(LauncherModel *m) {
  if (launcher_model_virtual_stylus_available(m)) m->settings.virtual_stylus = m->settings.virtual_stylus >= 0 ? -1 : 1;
}
void launcher_model_toggle_msu1(LauncherModel *m) {
  if (m && m->msu1_offered) m->settings.msu1_enabled = !m->settings.msu1_enabled;
}
void launcher_model_set_msu1_dir(LauncherModel *m, const char *path) {
  if (m) lm_copy(m->settings.msu1_dir, path);
}
// A code without blanks and tabs at either end.
template <size_t N>
static void set_trimmed(char (&out)[N], const char *text) {
  std::string t = text ? text : "";
  const size_t first = t.find_first_not_of(" \t");
  // For two blanks, "12345" and one blank, first is 2 and the last kept index is 6, so 5
  // characters are taken. Text of blanks alone has no first character and becomes empty.
  t = first == std::string::npos ? "" : t.substr(first, t.find_last_not_of(" \t") - first + 1);
  lm_copy(out, t.c_str());
}
void launcher_model_set_solar_zip(LauncherModel *m, const char *text) {
  if (m && m->solar_sensor_offered) set_trimmed(m->settings.solar_zip, text);
}
void launcher_model_set_solar_country(LauncherModel *m, const char *text) {
  if (m && m->solar_sensor_offered) set_trimmed(m->settings.solar_country, text);
}
void launcher_model_set_solar_source(LauncherModel *m, int v) {
  if (m && m->solar_sensor_offered) m->settings.solar_source = v != 0;
}
void launcher_model_set_solar_manual_step(LauncherModel *m, int n) {
  if (m && m->solar_sensor_offered) m->settings.solar_manual_step = std::clamp(n, 0, 8);
}
void launcher_model_set_solar_full_sun(LauncherModel *m, int n) {
  // Out-of-range readings move to the nearest end: 250 becomes 300 and 5000 becomes 1200.
  if (m && m->solar_sensor_offered) m->settings.solar_full_sun = std::clamp(n, 300, 1200);
}
void launcher_model_toggle_hdpack(LauncherModel *m) {
  if (m && m->hd_pack_offered) m->settings.hdpack_enabled = !m->settings.hdpack_enabled;
}
void launcher_model_set_hdpack_dir(LauncherModel *m, const char *path) {
  if (m) lm_copy(m->settings.hdpack_dir, path);
}

// The light gun's two switches: in the settings record when the game keeps its binds
// there (1 on, -1 off), else in the NES binds file.
static void zapper_store(LauncherModel *m) {
  // Both switches are written on each call, so a toggle must update the model's flag before
  // calling this.
  if (m->binds_in_settings) {
    m->settings.zapper_mouse = m->zapper_mouse_on ? 1 : -1;
    m->settings.zapper_crosshair = m->zapper_crosshair_on ? 1 : -1;
  } else {
    launcher_binds_set_zapper(m->zapper_mouse_on, m->zapper_crosshair_on);
  }
}
void launcher_model_toggle_zapper_mouse(LauncherModel *m) {
  if (!m || !m->zapper_offered) return;
  m->zapper_mouse_on = !m->zapper_mouse_on;
  zapper_store(m);
}
void launcher_model_toggle_zapper_crosshair(LauncherModel *m) {
  if (!m || !m->zapper_offered) return;
  m->zapper_crosshair_on = !m->zapper_crosshair_on;
  zapper_store(m);
}

void lm_inspect_memcard(LauncherModel *m, unsigned slot) {
  if (!m || slot > 1) return;
  // used_mask is not reset; the inspected flag decides whether it counts, so it is set last, once
  // the mask is filled.
  m->memcard[slot].formatted = m->memcard[slot].inspected = 0;
  const char *path = m->settings.memcard_path[slot];
  if (!m->memcard_inspect || !path[0]) return;
  VarnLauncherCMemcard card{};
  if (!m->memcard_inspect(path, &card)) return;
  uint16_t mask = 0;
  // Blocks 1 and 3 in use give binary 101, the value 5. Bit 15 stays clear, as a card has 15
  // blocks here.
  for (int i = 0; i < 15; i++)
    if (card.block_used[i]) mask |= (uint16_t)(1u << i);
  m->memcard[slot].used_mask = mask;
  m->memcard[slot].formatted = card.formatted != 0;
  m->memcard[slot].inspected = 1;
}

int launcher_model_pak_ports(LauncherModel *m) {
  if (!m) return 0;
  int visible = std::clamp((int)m->max_players, 1, 8);
  // The same two-port rule as launcher_model_visible_player_count; keep the two in step.
  if (m->max_players > 2 && m->profile && !std::strcmp(m->profile->id, "psx") && !m->settings.multitap) visible = 2;
  if (m->profile && m->profile->per_port_paks) return std::min(visible, 4);
  // A negative pak count is taken as 0. Four players with a count of 2 give min(4, 2, 4) = 2
  // ports.
  return std::min({visible, std::max(0, m->pak_port_count), 4});
}
