// The moderation list: up to 512 entries in insertion order, the path of moderation.ini
// and whether it was loaded (saving needs a load first). Account ids are checked against
// a narrow character set and length, and labels lose their control characters, so that
// neither can add a line or a section to the file.
#include "launcher/stores/moderation.h"

#include <cstdio>
#include <cstring>
#include <string>

#include "launcher/stores/ini_edit.h"
#include "runtime/platform/plat_files.h"
#include "runtime/support/copy_text.h"

namespace {

// Keeps the list in memory and mirrors it to disk: loading empties it and refills it from the
// file, the queries scan it, and a change through varn_moderation_set rewrites the whole file. The
// functions share s_mod, whose live entries are packed in 0 to count - 1. No id occurs twice,
// because both places that add an entry look it up with find first. Loading has to come first:
// until then a change stays in memory, and the next load discards it.
struct VarnModerationEntry {
  // Holds the 39 characters varn_moderation_valid_id admits plus the closing null, so the two
  // limits have to change together.
  char account_id[40];
  char label[64];
  int level;
};

struct ModerationState {
  VarnModerationEntry entries[512];
  int count = 0;
  char path[1024] = {};
  bool loaded = false;
};
ModerationState s_mod;

const char kHeader[] =
    "# Players you have chosen not to hear from, or not to meet.\n"
    "#\n"
    "# The key on the left is an opaque account id from the lobby server.\n"
    "# The name on the right is only a LABEL, so this file is readable --\n"
    "# it is never matched on, and it is whatever the player was last\n"
    "# called. Renaming does not escape this list, and nobody inherits an\n"
    "# entry by taking a name.\n"
    "#\n"
    "#   [ignored]  their chat is hidden\n"
    "#   [blocked]  hidden everywhere, and the matchmaker is asked not to\n"
    "#              pair you\n"
    "#\n"
    "# Written by the launcher; safe to edit by hand while it is closed.\n";
// sizeof counts the closing null, hence the minus one; an edit to the text above has to update the
// number.
static_assert(sizeof kHeader - 1 == 561, "the comment block is fixed");

int find(const char *id) {
  for (int i = 0; i < s_mod.count; i++)
    if (!std::strcmp(s_mod.entries[i].account_id, id)) return i;
  return -1;
}

// A label as stored: cut to 63 bytes, without control characters (a line break would
// start a new line of the file).
void store_label(char (&out)[64], const char *label) {
  size_t n = 0;
  // The cast keeps bytes from 0x80 up, such as UTF-8 letters, which a signed char would make
  // negative and drop. Blanks are skipped while n is 0, so " \tBob\n" is stored as "Bob".
  for (const char *p = label; *p && n < sizeof out - 1; p++)
    if ((unsigned char)*p >= 0x20 && *p != 0x7F && (n || (*p != ' ' && *p != '\t'))) out[n++] = *p;
  // Blanks the dropped characters left at either end would not read back from the file.
  while (n && (out[n - 1] == ' ' || out[n - 1] == '\t')) n--;
  out[n] = 0;
}

std::string trim(const std::string &s) {
  size_t a = 0, b = s.size();
  while (a < b && (s[a] == ' ' || s[a] == '\t')) a++;
  while (b > a && (s[b - 1] == ' ' || s[b - 1] == '\t' || s[b - 1] == '\r' || s[b - 1] == '\n')) b--;
  return s.substr(a, b - a);
}

// Whole lines however long (a long line never becomes two entries).
void read_file(const std::string &text) {
  int level = 0;
  for (const std::string &raw : ini_split_lines(text)) {
    const std::string line = trim(raw);
    if (line.empty() || line[0] == '#' || line[0] == ';') continue;
    if (line[0] == '[') {
      // An unknown section sets level 0, and its lines are then skipped like those before the
      // first section.
      level = line == "[ignored]" ? 1 : line == "[blocked]" ? 2 : 0;
      continue;
    }
    if (!level) continue;
    if (s_mod.count >= 512) break;
    // The first "=" separates, since an id cannot contain one: "abc = x=y" gives id "abc" and
    // label "x=y". A line without "=" is an id with an empty label.
    const size_t eq = line.find('=');
    const std::string key = trim(line.substr(0, eq));
    const std::string label = eq == std::string::npos ? "" : trim(line.substr(eq + 1));
    // For a repeated id the first line wins, even when a later one stands under the other section.
    if (!varn_moderation_valid_id(key.c_str()) || find(key.c_str()) >= 0) continue;
    VarnModerationEntry &e = s_mod.entries[s_mod.count++];
    e = VarnModerationEntry{};
    psx_copy_text(e.account_id, sizeof e.account_id, key.c_str());
    store_label(e.label, label.c_str());
    e.level = level;
  }
}

}  // namespace

bool varn_moderation_valid_id(const char *id) {
  if (!id || !*id) return false;
  size_t n = 0;
  for (const char *p = id; *p; p++, n++) {
    const char c = *p;
    const bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' ||
                    c == '_' || c == '.' || c == ':' || c == '@';
    // n counts the characters already accepted, so the 40th arrives with n at 39 and is refused.
    if (!ok || n >= 39) return false;
  }
  return true;
}

void varn_moderation_load(const char *folder) {
  s_mod.count = 0;
  std::snprintf(s_mod.path, sizeof s_mod.path, "%s/moderation.ini", folder && *folder ? folder : ".");
  // Set even when no file exists, so that the first save can create it.
  s_mod.loaded = true;
  plat_remove_stale_temps(s_mod.path);
  std::string text;
  if (ini_read_whole(s_mod.path, &text)) read_file(text);
}

int varn_moderation_save() {
  if (!s_mod.loaded) return -1;
  // The text is rebuilt from the list alone, so comments added to the file by hand do not survive
  // a save. Entries come out grouped by level, which is also their order after the next load.
  std::string text = kHeader;
  for (int level = 1; level <= 2; level++) {
    bool any = false;
    for (int i = 0; i < s_mod.count; i++) {
      const VarnModerationEntry &e = s_mod.entries[i];
      if (e.level != level) continue;
      if (!any) text += level == 1 ? "\n[ignored]\n" : "\n[blocked]\n";
      any = true;
      text += std::string(e.account_id) + " = " + e.label + "\n";
    }
  }
  std::string err;
  return plat_write_file_atomic(s_mod.path, text, &err) ? 0 : -1;
}

int varn_moderation_level(const char *id) {
  if (!id || !*id) return 0;
  const int i = find(id);
  return i < 0 ? 0 : s_mod.entries[i].level;
}

int varn_moderation_is_ignored(const char *id) { return varn_moderation_level(id) != 0 ? 1 : 0; }
int varn_moderation_is_blocked(const char *id) { return varn_moderation_level(id) == 2 ? 1 : 0; }

void varn_moderation_set(const char *id, const char *label, int level) {
  if (!varn_moderation_valid_id(id)) return;
  int i = find(id);
  if (level) {
    if (i < 0) {
      if (s_mod.count >= 512) return;
      i = s_mod.count++;
      s_mod.entries[i] = VarnModerationEntry{};
      psx_copy_text(s_mod.entries[i].account_id, sizeof s_mod.entries[i].account_id, id);
    }
    // A null or empty label leaves the stored name alone, so a level can be changed without
    // knowing the name.
    if (label && *label) store_label(s_mod.entries[i].label, label);
    s_mod.entries[i].level = level;
  } else {
    if (i < 0) return;
    // The last entry fills the gap, so its index changes and a caller walking the list by index
    // must not assume the old order after a removal.
    s_mod.entries[i] = s_mod.entries[--s_mod.count];
  }
  varn_moderation_save();
}

int varn_moderation_count() { return s_mod.count; }

int varn_moderation_get(int index, char *id_buffer, size_t id_size, char *label_buffer, size_t label_size,
                        int *out_level) {
  if (index < 0 || index >= s_mod.count) return 0;
  const VarnModerationEntry &e = s_mod.entries[index];
  if (id_buffer && id_size) psx_copy_text(id_buffer, id_size, e.account_id);
  if (label_buffer && label_size) psx_copy_text(label_buffer, label_size, e.label);
  if (out_level) *out_level = e.level;
  return 1;
}

size_t varn_moderation_blocked_list(char *buffer, size_t size) {
  if (buffer && size) buffer[0] = 0;
  size_t length = 0, written = 0;
  for (int i = 0; i < s_mod.count; i++) {
    const VarnModerationEntry &e = s_mod.entries[i];
    if (e.level != 2) continue;
    const size_t id = std::strlen(e.account_id);
    // need is the joined length including this id. With "ab", "cdef", "g" and size 6, "ab" is
    // written, "cdef" needs 7 plus the null, and "g" is skipped because written (2) no longer
    // equals length (7); the result is 9.
    const size_t need = length + (length ? 1 : 0) + id;
    // The list stops at the last whole id that fits, even when a shorter one would.
    if (buffer && size && written == length && need + 1 <= size) {
      if (length) buffer[written++] = ';';
      std::memcpy(buffer + written, e.account_id, id);
      written += id;
      buffer[written] = 0;
    }
    length = need;
  }
  return length;
}
