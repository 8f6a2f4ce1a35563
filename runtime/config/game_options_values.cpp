// Persistent game options: the configured fields, the values file and its report.
#include "runtime/config/game_options_values.h"

#include <algorithm>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "runtime/config/config_text.h"
#include "runtime/platform/plat_files.h"
#include "runtime/support/json_writer.h"
#include "runtime/support/log.h"

// Keeps a set of guest RAM fields alive between runs through a text file of name=value lines.
// Configuring fills the parallel arrays, where one index means the same field throughout, and then
// reads the file into g_loaded. While the guest runs, psx_game_option_store swaps in the loaded
// values; at the end game_options_save_now reads the fields back from RAM and rewrites the file.
// Configuration therefore comes before both, and saving also needs the RAM reader to be set.
static int32_t g_count;
static std::string g_path;
static uint32_t g_addr[kGameOptionsMaxFields];
static uint8_t g_size[kGameOptionsMaxFields];
static std::string g_name[kGameOptionsMaxFields];
// Both limits are inclusive and apply to the values read from the file, not to those written.
static int32_t g_vmin[kGameOptionsMaxFields];
static int32_t g_vmax[kGameOptionsMaxFields];
static int32_t g_loaded[kGameOptionsMaxFields];
// Tells whether g_loaded holds an accepted value for the field; a loaded 0 is valid, so the value
// alone cannot show it.
static uint8_t g_loaded_valid[kGameOptionsMaxFields];
// Set once at least one value was accepted; until then stores pass through unchanged.
static uint8_t g_have_file;
static uint8_t g_dbg_fopen;
static int32_t g_dbg_matched;
static int32_t g_dbg_rejected;
static uint8_t g_dbg_ver_bad;
static uint32_t (*s_read_byte)(uint32_t address);

static constexpr int kFormatVersion = 1;
// The values file holds at most 32 short lines; a much larger file is not one.
static constexpr uint64_t kValuesFileCap = 1u << 20;

// 4294967297 becomes 2147483647 here, where a plain cast would wrap it to 1.
static int32_t saturate32(int64_t v) { return (int32_t)std::clamp<int64_t>(v, INT32_MIN, INT32_MAX); }

// strtol with base 0, saturated to 32 bits as on a platform with a 32-bit long.
static int32_t option_value(const char *text) { return saturate32(std::strtoll(text, nullptr, 0)); }

static void read_values_file() {
  plat_remove_stale_temps(g_path);  // left by a save that was killed part-way
  std::vector<uint8_t> bytes;
  if (!plat_read_file(g_path, &bytes, nullptr, kValuesFileCap)) return;
  g_dbg_fopen = 1;
  int accepted = 0;
  // Lines as a reader with a 256-byte buffer hands them over.
  for (const std::string &line : PSXVarnV4::text_lines(std::string(bytes.begin(), bytes.end()), 255)) {
    if (line.empty() || line[0] == '\r' || line[0] == '#') continue;
    size_t eq = line.find('=');
    if (eq == std::string::npos) continue;
    std::string key = line.substr(0, eq);
    // Base 0 reads "0x10" as 16 and "010" as 8; text without digits gives 0, which still has to
    // pass the field's range.
    int32_t v = option_value(line.c_str() + eq + 1);
    if (key == "format_version") {
      if (v > kFormatVersion) {
        g_dbg_ver_bad = 1;
        return;  // nothing read is used
      }
      continue;
    }
    for (int i = 0; i < g_count; i++)
      if (key == g_name[i]) {
        // With limits 0 and 3, a line giving 5 is only counted as rejected. A repeated key
        // replaces the earlier value if the new one is in range.
        if (v < g_vmin[i] || v > g_vmax[i]) {
          g_dbg_rejected++;
        } else {
          g_loaded[i] = v;
          g_loaded_valid[i] = 1;
          accepted++;
        }
        break;
      }
  }
  g_dbg_matched = accepted;
  // Set only after the last line, so a too new format_version found part-way leaves it 0 and the
  // values already stored are not handed out.
  g_have_file = accepted > 0;
}

int game_options_configure(const char *path, const uint32_t *addrs, const uint8_t *sizes, const char *const *names,
                           const int32_t *mins, const int32_t *maxs, int32_t count) {
  // Cleared before the arguments are checked: after a refused call there are no fields, so stores
  // pass through and saving does nothing.
  g_count = 0;
  g_have_file = g_dbg_fopen = g_dbg_ver_bad = 0;
  g_dbg_matched = g_dbg_rejected = 0;
  if (!path || count <= 0 || !addrs || !sizes) return 0;
  g_path = path;
  if (g_path.size() > kGameOptionsPathMax) {
    // A shortened path would name some other file; persistence is off instead.
    psx_log_err("game options values file path is too long (%zu characters); options will not persist\n",
                g_path.size());
    g_path.clear();
    return 0;
  }
  int n = count < kGameOptionsMaxFields ? count : kGameOptionsMaxFields;
  for (int i = 0; i < n; i++) {
    g_addr[i] = addrs[i];
    // Any width other than 2 is taken as 1, so field_value reads at most two bytes.
    g_size[i] = sizes[i] == 2 ? 2 : 1;
    // The cut name is also the one written when saving, so a long name still matches its own line
    // on the next run.
    g_name[i] = names && names[i] ? std::string(names[i]).substr(0, 31) : "f";
    g_vmin[i] = mins ? mins[i] : INT32_MIN;
    g_vmax[i] = maxs ? maxs[i] : INT32_MAX;
    // Drops what an earlier configuration loaded, which would otherwise be attributed to the new
    // field in this slot.
    g_loaded_valid[i] = 0;
  }
  // Must precede the read, which looks up keys only among the first g_count names.
  g_count = n;
  read_values_file();
  return n;
}

int game_options_configure(const char *path, const PSXVarnV4::GameOptions &options) {
  const size_t n = std::min(options.size(), (size_t)kGameOptionsMaxFields);
  uint32_t addrs[kGameOptionsMaxFields];
  uint8_t sizes[kGameOptionsMaxFields];
  const char *names[kGameOptionsMaxFields];
  int32_t mins[kGameOptionsMaxFields], maxs[kGameOptionsMaxFields];
  for (size_t i = 0; i < n; i++) {
    const PSXVarnV4::GameOption &o = options[i];
    addrs[i] = o.addr;
    sizes[i] = (uint8_t)o.size;
    // Borrowed from the caller's list; this is enough because the other overload copies each name
    // before it returns.
    names[i] = o.name.c_str();
    mins[i] = o.has_range ? saturate32(o.min) : INT32_MIN;
    maxs[i] = o.has_range ? saturate32(o.max) : INT32_MAX;
  }
  return game_options_configure(path, addrs, sizes, names, mins, maxs, (int32_t)n);
}

uint32_t psx_game_option_store(uint32_t address, uint32_t value) {
  if (g_have_file != 1) return value;
  // The exclusive or leaves the differing bits and the mask ignores the top three, so 0x80012345
  // and 0x00012345 are the same field. Only a field's first address matches, and the first match
  // decides even if nothing was loaded for it.
  for (int i = 0; i < g_count; i++)
    if (((g_addr[i] ^ address) & 0x1FFFFFFF) == 0) return g_loaded_valid[i] ? (uint32_t)g_loaded[i] : value;
  return value;
}

void game_options_set_ram_reader(uint32_t (*read_byte)(uint32_t address)) { s_read_byte = read_byte; }

static uint32_t field_value(int i) {
  if (!s_read_byte) return 0;
  uint32_t v = 0;
  // The lowest address holds the low byte: 0x34 followed by 0x12 gives 0x1234.
  for (int b = 0; b < g_size[i]; b++) v |= (s_read_byte(g_addr[i] + (uint32_t)b) & 0xFF) << (8 * b);
  return v;
}

void game_options_save_now() {
  // Without a reader the fields' values are unknown: writing zeros would lose the saved ones.
  if (g_count <= 0 || !s_read_byte) return;
  uint32_t values[kGameOptionsMaxFields];
  bool any = false;
  for (int i = 0; i < g_count; i++) {
    values[i] = field_value(i);
    any |= values[i] != 0;
  }
  // Once values were loaded, all zeros are written too; otherwise the old values would come back
  // on the next run.
  if (!any && !g_have_file) return;
  std::string text = "# Persistent game options (issue #5). Written by the runtime on exit.\n";
  text += "format_version=" + std::to_string(kFormatVersion) + "\n";
  for (int i = 0; i < g_count; i++) text += g_name[i] + "=" + std::to_string(values[i]) + "\n";
  std::string err;
  if (!plat_write_file_atomic(g_path, text, &err)) psx_log_err("game options not saved: %s\n", err.c_str());
}

int game_options_debug_json(char *buffer, size_t capacity) {
  std::string path = g_path;
  for (char &c : path)
    if (c == '\\') c = '/';
  // Each piece goes into the space left; the total is what the whole text needs.
  size_t total = 0;
  auto piece = [&](const std::string &s) {
    // With capacity 10, a piece of 8 characters and then one of 5 stores 9 characters and the
    // terminator, while total reaches 13. Later pieces only add to the length.
    if (total < capacity) std::snprintf(buffer + total, capacity - total, "%s", s.c_str());
    total += s.size();
  };
  char head[512];
  std::snprintf(head, sizeof head,
                "{\"count\":%d,\"have_file\":%d,\"fopen\":%d,\"matched\":%d,\"rejected\":%d,\"version_rejected\":%d,"
                "\"format_version\":%d,\"path\":\"",
                g_count, g_have_file, g_dbg_fopen, g_dbg_matched, g_dbg_rejected, g_dbg_ver_bad, kFormatVersion);
  piece(std::string(head) + psx_json_escaped(path) + "\",\"fields\":[");
  for (int i = 0; i < g_count; i++) {
    // Begins with the quote that closes the name, because the escaped name is joined separately
    // and takes no room in this buffer.
    char field[256];
    std::snprintf(field, sizeof field,
                  "\",\"addr\":\"0x%08X\",\"size\":%d,\"min\":%d,\"max\":%d,\"loaded\":%u,\"valid\":%d,\"cur\":%u}",
                  g_addr[i], g_size[i], g_vmin[i], g_vmax[i], (uint32_t)g_loaded[i], g_loaded_valid[i],
                  field_value(i));
    piece(std::string(i ? "," : "") + "{\"name\":\"" + psx_json_escaped(g_name[i]) + field);
  }
  piece("]}");
  return (int)total;
}
