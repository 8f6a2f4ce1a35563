// The launcher model's memory cards, save RAM, players and multitap. Save RAM is the
// user's progress: it is replaced or removed only after a backup that was written whole
// and read back, and a new file reaches its name only after it was checked in a
// temporary file, so a failure at any step leaves the old file as it was.
#include "launcher/saves.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <vector>

#include "launcher/launcher_model.h"
#include "launcher/launcher_text.h"
#include "runtime/devices/memcard.h"
#include "runtime/platform/files.h"

// Save RAM of any console fits well below this; a larger file is not a save.
static constexpr uint64_t kSaveRamMaxBytes = 64ull << 20;

static LmCopyWriter s_writer = [](const std::string &path, const void *data, size_t size, std::string *err) {
  return plat_write_file_atomic(path, data, size, err);
};

void lm_set_copy_writer(LmCopyWriter writer) {
  static const LmCopyWriter kDefault = s_writer;
  s_writer = writer ? writer : kDefault;
}

void launcher_model_set_memcard_path(LauncherModel *m, unsigned slot, const char *path) {
  if (!m || slot > 1) return;
  lm_copy(m->settings.memcard_path[slot], path);
  m->memcard[slot].created = 0;
  lm_inspect_memcard(m, slot);
}

void launcher_model_toggle_memcard(LauncherModel *m, unsigned slot) {
  if (!m || slot > 1) return;
  m->settings.memcard_inserted[slot] = m->settings.memcard_inserted[slot] > 0 ? 0 : 1;
}

int launcher_model_new_memcard(LauncherModel *m, unsigned slot, const char *path) {
  if (slot > 1) return 1;
  if (!m || !path || !*path) return 0;
  const int result = varnui_memcard_format_file(path);
  if (result != 0) return result;
  launcher_model_set_memcard_path(m, slot, path);
  m->memcard[slot].created = 1;
  return 0;
}

uint16_t launcher_model_memcard_blocks_used(LauncherModel *m, unsigned slot) {
  if (!m || slot > 1) return 0;
  if (m->memcard[slot].inspected) return m->memcard[slot].used_mask;
  if (m->memcard[slot].created || m->memcard_inspect) return 0;
  if (m->profile && m->profile->memcard_usage)
    return m->profile->memcard_usage(m, (int)slot, 0) ? m->memcard[slot].used_mask : 0;
  return slot == 0 ? 0x25 : 0x09;
}

bool lm_copy_file(const char *from, const char *to, std::string *why) {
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
  if (!plat_read_file(part, &back, &err, kSaveRamMaxBytes) || back != data) {
    std::remove(part.c_str());
    *why = "the copy to " + std::string(to) + " did not read back whole";
    return false;
  }
  if (std::rename(part.c_str(), to) != 0) {
    *why = "cannot replace " + std::string(to) + ": " + std::strerror(errno);
    std::remove(part.c_str());
    return false;
  }
  return true;
}

// "<save RAM>.bak" made from the current save RAM (nothing to do when there is none).
static bool back_up(LauncherModel *m, const std::string &sram) {
  if (!lm_opens(sram.c_str())) return true;
  std::string why;
  if (lm_copy_file(sram.c_str(), (sram + ".bak").c_str(), &why)) return true;
  lm_copy(m->notice, ("Save RAM kept: the backup failed (" + why + ").").c_str());
  return false;
}

bool launcher_model_import_sram(LauncherModel *m, const char *path) {
  if (!m || !m->has_sram || !path || !*path) return false;
  const std::string sram = m->sram_path;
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
  m->notice[0] = 0;
  return true;
}

bool launcher_model_clear_sram(LauncherModel *m) {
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

static bool psx_profile(const LauncherModel *m) { return m->profile && !std::strcmp(m->profile->id, "psx"); }

int launcher_model_visible_player_count(const LauncherModel *m) {
  if (!m) return 1;
  const int most = std::clamp(m->max_players, 1, 8);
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
  if (m->config_player >= limit) m->config_player = limit - 1;
}
bool launcher_model_multitap_analog_available(const LauncherModel *m) {
  return launcher_model_multitap_available(m) && !(!m->pad_mode_choice_offered && m->pad_mode_fixed == 2);
}
bool launcher_model_multitap_analog_enabled(const LauncherModel *m) {
  return launcher_model_multitap_analog_available(m) && m->settings.multitap_analog;
}
void launcher_model_toggle_multitap_analog(LauncherModel *m) {
  if (launcher_model_multitap_analog_available(m)) m->settings.multitap_analog = !m->settings.multitap_analog;
}
